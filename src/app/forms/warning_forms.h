#pragma once

// Plain lists of warnings shown while a panel's database is retrieved. They
// show the lines they are given and decide nothing themselves.

#ifndef Q_MOC_RUN
#include "store/app_state.h"
#endif

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace app {

// "Upload Warning": what could not be retrieved, in a maximised window.
class TUploadWarningForm : public QDialog {
    Q_OBJECT

public:
    explicit TUploadWarningForm(const store::AppState& state, QWidget* parent = nullptr);

    // Replaces the lines of the list.
    void setLines(const std::vector<std::string>& lines);
    QListWidget* list() const { return list_; }

    // Shows the lines until the user closes the window.
    static void Show(const std::vector<std::string>& lines, const store::AppState& state, QWidget* parent = nullptr);

private:
    QListWidget* list_ = nullptr;
    QPushButton* close_ = nullptr;
};

// "Annunciator Warnings": the remote annunciators whose information was not
// retrieved, with the reasons, asking whether to go on without it.
class TAnnunciatorWarningForm : public QDialog {
    Q_OBJECT

public:
    explicit TAnnunciatorWarningForm(const store::AppState& state, QWidget* parent = nullptr);

    // Replaces the lines of the list.
    void setLines(const std::vector<std::string>& lines);
    QListWidget* list() const { return list_; }

    // Shows the lines and asks; true only when the user answers Yes.
    static bool Ask(const std::vector<std::string>& lines, const store::AppState& state, QWidget* parent = nullptr);

private:
    QListWidget* list_ = nullptr;
    QPushButton* yes_ = nullptr;
    QPushButton* no_ = nullptr;
};

} // namespace app
