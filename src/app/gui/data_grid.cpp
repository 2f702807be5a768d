/*
 * Binds a QTableView to a TableModel so the view's current row and the model's cursor row follow
 * each other. setModel wires the model's cursorMoved, modelReset and columnWidthChanged signals,
 * puts the shared lookup delegate on lookup columns and sizes columns from their character widths.
 * A row change made by the user goes to the model through currentChanged, while one coming from
 * the model goes through followCursor, and the following_ flag keeps the two from echoing each
 * other. order_ records selected rows in pick order for selectedRowsInOrder. Focus leaving the
 * grid for another control of its window posts the pending edit, and Esc cancels it.
 */
#include "data_grid.h"

#include "lookup_combo_delegate.h"
#include "table_model.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>
#include <set>

namespace gui {

namespace {
// Room for the cell's margins and grid line beside the text.
constexpr int kCellPadding = 8;
} // namespace

// One delegate is created for the grid's lifetime, parented to it, and shared by every lookup
// column of whatever model is set.
DataGrid::DataGrid(QWidget* parent) : QTableView(parent), lookupDelegate_(new LookupComboDelegate(this))
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DataGrid::onTitleClicked);
    // focusChanged is application-wide, so onFocusChanged sees every focus move in the program and
    // must filter for moves out of this grid.
    connect(qApp, &QApplication::focusChanged, this, &DataGrid::onFocusChanged);
}

void DataGrid::setModel(QAbstractItemModel* model)
{
    // Connections, column delegates and pick order all belong to the previous model; they are
    // dropped before the swap so its signals no longer steer this grid and stale row numbers are
    // not reused.
    for (auto& c : modelConnections_)
        disconnect(c);
    modelConnections_.clear();
    for (int c = 0; model_ && c < model_->columnCount(); ++c)
        setItemDelegateForColumn(c, nullptr);
    order_.clear();

    QTableView::setModel(model);
    // Any other model type casts to null, and the grid then works as a plain table view with no
    // cursor following.
    model_ = qobject_cast<TableModel*>(model);
    if (!model_)
        return;
    model_->setErrorParent(this);
    modelConnections_.push_back(connect(model_, &TableModel::cursorMoved, this, &DataGrid::followCursor));
    modelConnections_.push_back(connect(model_, &QAbstractItemModel::modelReset, this, &DataGrid::onModelReset));
    modelConnections_.push_back(connect(model_, &TableModel::columnWidthChanged, this, [this](int c) {
        setColumnWidth(c, widthForChars(model_->column(c).width));
    }));
    installLookupDelegates();
    applyColumnWidths();
    // Brings the view onto the cursor's row the model already has.
    followCursor(model_->cursorRow());
}

void DataGrid::installLookupDelegates()
{
    for (int c = 0; c < model_->columnCount(); ++c)
        if (model_->column(c).kind == GridColumn::Kind::Lookup)
            setItemDelegateForColumn(c, lookupDelegate_);
}

int DataGrid::widthForChars(int chars) const
{
    // For example, a column 10 characters wide in a font whose average character is 7 px gets 10 *
    // 7 + 8 = 78 px.
    return chars * fontMetrics().averageCharWidth() + kCellPadding;
}

void DataGrid::applyColumnWidths()
{
    if (!model_)
        return;
    for (int c = 0; c < model_->columnCount(); ++c)
        setColumnWidth(c, widthForChars(model_->column(c).width));
}

void DataGrid::setMultiSelect(bool on)
{
    multiSelect_ = on;
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    // Leaving multi-select collapses the selection to the current row, the single-select rule; the
    // old pick order no longer means anything.
    if (!on && selectionModel()) {
        clearSelection();
        order_.clear();
        if (currentIndex().isValid())
            selectionModel()->select(currentIndex(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void DataGrid::followCursor(int row)
{
    if (!model_ || !selectionModel() || row < 0 || row >= model_->rowCount())
        return;
    // Already on that row: the column and selection are left as they are.
    if (currentIndex().isValid() && currentIndex().row() == row)
        return;
    // Keeps the column the user was in; column 0 when there is no current cell.
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    const QModelIndex target = model_->index(row, std::max(column, 0));
    // Marks this change as coming from the model so currentChanged does not send it back through
    // moveToRow.
    following_ = true;
    // In single-select mode the selection is the current row; a multi-row
    // selection is the user's and a cursor move leaves it alone.
    selectionModel()->setCurrentIndex(target, multiSelect_ ? QItemSelectionModel::NoUpdate
                                                           : QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows);
    following_ = false;
    scrollTo(target);
}

void DataGrid::onModelReset()
{
    // After a reset, row numbers may stand for other records, so the pick order is discarded.
    order_.clear();
    if (model_)
        followCursor(model_->cursorRow());
}

void DataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // Moves within the cursor's row (another column) and moves made by followCursor do not touch
    // the model.
    if (following_ || !model_ || !current.isValid() || current.row() == model_->cursorRow())
        return;
    if (!model_->moveToRow(current.row())) {
        // The pending edit could not be posted (the error has been shown):
        // the grid goes back to the row still in edit once this click or key
        // has been handled.
        QMetaObject::invokeMethod(
            this, [this] { if (model_) followCursor(model_->cursorRow()); }, Qt::QueuedConnection);
    }
}

void DataGrid::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTableView::selectionChanged(selected, deselected);
    if (!model_)
        return;
    // Rows are tested by their column 0 cell; a deselected index can still be covered by another
    // selected range, so a row leaves order_ only when nothing selects it any more.
    auto stillSelected = [this](int r) { return selectionModel()->isSelected(model_->index(r, 0)); };
    for (const QModelIndex& i : deselected.indexes())
        if (!stillSelected(i.row()))
            order_.erase(std::remove(order_.begin(), order_.end(), i.row()), order_.end());
    // A std::set collapses the several column indexes of each row into one entry and sorts them
    // ascending.
    std::set<int> added;
    for (const QModelIndex& i : selected.indexes())
        if (std::find(order_.begin(), order_.end(), i.row()) == order_.end())
            added.insert(i.row());
    std::vector<int> rows(added.begin(), added.end());
    // A range picked upwards (the clicked row above the anchor) runs from the
    // anchor up to the clicked row.
    if (rows.size() > 1 && currentIndex().isValid() && currentIndex().row() == rows.front())
        std::reverse(rows.begin(), rows.end());
    order_.insert(order_.end(), rows.begin(), rows.end());
}

std::vector<int> DataGrid::selectedRowsInOrder() const
{
    std::vector<int> out;
    if (!model_ || !selectionModel())
        return out;
    // Rows past the model's end or no longer selected are skipped, so a shrunk model or a stale
    // entry cannot yield a bad row.
    for (int r : order_)
        if (r < model_->rowCount() && selectionModel()->isSelected(model_->index(r, 0)))
            out.push_back(r);
    return out;
}

std::vector<db::Bookmark> DataGrid::selectedBookmarks()
{
    if (!model_)
        return {};
    return model_->bookmarksAt(selectedRowsInOrder());
}

void DataGrid::keyPressEvent(QKeyEvent* event)
{
    // While a cell editor is open Esc goes to the view, which closes the editor; only a second Esc
    // cancels the row's pending edit, and accepting it keeps it from reaching the parent window.
    if (event->key() == Qt::Key_Escape && state() != QAbstractItemView::EditingState && model_ &&
        model_->editing()) {
        model_->cancelPending();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DataGrid::onFocusChanged(QWidget* old, QWidget* now)
{
    // Posting is for moving to another control of the same window: a popup
    // list, a message box or another application leaves the edit pending.
    if (!model_ || !old || !now || (old != this && !isAncestorOf(old)))
        return;
    // Focus moving inside the grid (into a cell editor), to another window, or while a popup is
    // open leaves the edit pending.
    if (now == this || isAncestorOf(now) || now->window() != window() || QApplication::activePopupWidget())
        return;
    model_->postPending();
}

void DataGrid::onTitleClicked(int section)
{
    // Receivers get the field's name rather than a section number.
    if (model_ && section >= 0 && section < model_->columnCount())
        emit titleClicked(QString::fromStdString(model_->column(section).field));
}

} // namespace gui
