#pragma once

// moc cannot parse <compare>, which the table engine's headers use; it needs
// none of their types.
#ifndef Q_MOC_RUN
#include "db/dataset.h"
#include "db/table.h"
#include "lookup_source.h"
#include "store/app_state.h"
#endif

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

// One column of a grid. Title and width stay editable after construction:
// the language switch rewrites titles and widths of every grid.
struct GridColumn {
    enum class Kind { Field, Check, Lookup, Calculated };
    using Display = std::function<std::string(db::Dataset&, int row)>;
    using Setter = std::function<void(db::Table&, const std::string&)>;

    Kind kind = Kind::Field;
    std::string field; // a field of this table; the key field of a lookup; optional for calculated
    std::string title; // English; translated when shown
    int width = 10;    // display width in characters
    bool readOnly = false;

    LookupSource lookup; // Lookup columns

    Display display; // Calculated columns
    Setter setter;   // Calculated columns; none = read-only
};

GridColumn fieldColumn(std::string field, std::string title, int width, bool readOnly = false);
// A logical field shown and toggled as a check box; a toggle is posted at once.
GridColumn checkColumn(std::string field, std::string title, int width, bool readOnly = false);
// A key field of this table shown as the text of the lookup's row with that
// key; choosing a text writes the key.
GridColumn lookupColumn(std::string keyField, std::string title, int width, db::Dataset& lookup,
                        std::string lookupKey, std::string lookupResult, bool readOnly = false);
// A text computed from a row; the setter, when given, stores typed text on the
// current record (which is in edit by then).
GridColumn calculatedColumn(std::string title, int width, GridColumn::Display display,
                            GridColumn::Setter setter = {});

// The grid model every form uses: rows of a dataset read with valueAt (so that
// painting never moves the cursor or posts), edits made on the cursor's row.
// The dataset must outlive the model; lookup datasets must be alive whenever
// the model is painted.
class TableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The texts of a lookup column's list, in the lookup's order (QStringList).
    static constexpr int LookupListRole = Qt::UserRole + 1;

    using ErrorHandler = std::function<void(const std::exception&)>;

    TableModel(db::Dataset& dataset, std::vector<GridColumn> columns, const store::AppState& app,
               QObject* parent = nullptr);
    ~TableModel() override;

    db::Dataset& dataset() const { return *ds_; }
    db::Table* table() const { return table_; } // null when the rows cannot be edited
    const store::AppState& appState() const { return app_; }

    const std::vector<GridColumn>& columns() const { return columns_; }
    const GridColumn& column(int c) const { return columns_.at(std::size_t(c)); }
    int columnOfField(std::string_view field) const; // -1 when no column shows it
    void setColumnTitle(int c, std::string title);
    void setColumnWidth(int c, int chars);

    void setReadOnly(bool on);
    bool readOnly() const { return readOnly_; }

    // Errors of edits and posts go here; by default to the error box over
    // errorParent(). The edited row stays in edit either way.
    void setErrorHandler(ErrorHandler handler) { onError_ = std::move(handler); }
    void setErrorParent(QWidget* parent) { errorParent_ = parent; }
    void reportError(const std::exception& e);

    // The cursor as the grid sees it: 0-based; an inserted record is the row
    // after the last one; -1 when there is no current row.
    int cursorRow() const;
    bool editing() const;
    // Moves the cursor (posting a pending edit). False after an error, which
    // has been reported; the cursor then stays where it was.
    bool moveToRow(int row);
    bool postPending();
    void cancelPending();
    // Bookmarks of grid rows, in the order given. The cursor ends where it was.
    std::vector<db::Bookmark> bookmarksAt(const std::vector<int>& rows);

    QStringList lookupTexts(int column) const;
    // Rereads the row count and repaints; done on every Data and State change.
    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The cursor moved to this grid row (a Scroll, or a post that re-sorted it).
    void cursorMoved(int row);
    void columnWidthChanged(int column);

private:
    class Busy;

    void onChange(db::Dataset::Change change);
    int liveRowCount() const;
    bool insertRow(int row) const;
    int fieldIndex(int column) const;
    db::Value cellValue(int row, int column) const;
    std::string displayText(int row, int column) const;
    bool editable(const GridColumn& c, int column) const;
    void moveCursorTo(int row);
    void enterEdit(int row);
    void writeText(int column, const std::string& text);
    void emitRowChanged(int row);
    void emitCursor();
    void applyPendingReset();

    db::Dataset* ds_;
    db::Table* table_;
    std::vector<GridColumn> columns_;
    const store::AppState& app_;
    int listener_ = 0;
    int rows_ = 0;
    int lastCursor_ = -1;
    int busy_ = 0;
    bool resetPending_ = false;
    bool readOnly_ = false;
    ErrorHandler onError_;
    QPointer<QWidget> errorParent_;
};

} // namespace gui
