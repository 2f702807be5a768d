#pragma once

// moc cannot parse <compare>, which the table engine's headers use; it needs
// none of their types.
#ifndef Q_MOC_RUN
#include "db/dataset.h"
#endif

#include <QPointer>
#include <QTableView>

#include <vector>

namespace gui {

class LookupComboDelegate;
class TableModel;

// The grid of every form: a view of a TableModel whose current row is the
// cursor's row. Leaving a row (or the grid) posts its pending edit; Esc
// cancels it. Selected rows are kept in the order the user picked them.
class DataGrid : public QTableView {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    TableModel* tableModel() const { return model_; }
    LookupComboDelegate* lookupDelegate() const { return lookupDelegate_; }

    void setMultiSelect(bool on);
    bool multiSelect() const { return multiSelect_; }
    // Selected rows in selection order; a shift-click range runs from the
    // anchor to the clicked row.
    std::vector<int> selectedRowsInOrder() const;
    // The cursor's bookmarks of those rows (a pending edit is posted first).
    std::vector<db::Bookmark> selectedBookmarks();

    // Pixels of a column the given number of characters wide.
    int widthForChars(int chars) const;
    void applyColumnWidths();

signals:
    void titleClicked(const QString& fieldName);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void followCursor(int row);
    void onModelReset();
    void onFocusChanged(QWidget* old, QWidget* now);
    void onTitleClicked(int section);
    void installLookupDelegates();

    QPointer<TableModel> model_;
    LookupComboDelegate* lookupDelegate_;
    std::vector<QMetaObject::Connection> modelConnections_;
    std::vector<int> order_;
    bool multiSelect_ = false;
    bool following_ = false;
};

} // namespace gui
