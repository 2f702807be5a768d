#pragma once

// moc cannot parse <compare>, which the table engine uses; it needs none of its types.
#ifndef Q_MOC_RUN
#include "db/table.h"
#include "store/app_state.h"
#endif

#include <QDialog>

#include <memory>

class QCheckBox;
class QSpinBox;
class QTabWidget;

namespace db {
class Session;
}
namespace gui {
class DataGrid;
class TableModel;
}

namespace app {

// Debugging options, reachable only with the debug flag: load addresses of the
// images, link timing and a few tuning values of the project.
class TDebugOptionsForm : public QDialog {
    Q_OBJECT

public:
    TDebugOptionsForm(db::Session& session, store::AppState& state, QWidget* parent = nullptr);
    ~TDebugOptionsForm() override;

    // Posts every table that is being edited, then closes with OK.
    void okClicked();

private:
    QSpinBox* spin(const char* name, db::Table& table, const char* field, int step, int maximum);
    QCheckBox* check(const char* name, const char* caption, db::Table& table, const char* field);

    store::AppState& state_;
    db::Table binary_;
    db::Table debug_;
    db::Table project_;
    std::unique_ptr<gui::TableModel> model_;
    gui::DataGrid* grid_ = nullptr;
    QTabWidget* pages_ = nullptr;
    bool loading_ = true;
};

// "2B0000" for 0x2B0000; the text typed into the grid reads back the same way.
std::string hexAddress(std::int64_t address);
std::int64_t parseHexAddress(const std::string& text); // throws on anything but 1..8 hex digits

} // namespace app
