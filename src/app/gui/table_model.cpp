/*
 * Adapts a db::Dataset to Qt's table model. The builder functions describe GridColumns. Cells are
 * read by row through valueAt, or from the current record for an inserted row, and edits are
 * written by moving the dataset cursor to the row, putting the table in edit and setting fields. A
 * dataset listener turns Scroll changes into cursorMoved and every other change into refresh.
 * refresh resets the model when the row count changes. Busy guards count grid-started work in
 * busy_; a count change seen during that work waits in resetPending_ and is applied from the event
 * loop.
 */
#include "table_model.h"

#include "error_box.h"
#include "platform/progress.h"

#include <stdexcept>

namespace gui {

GridColumn fieldColumn(std::string field, std::string title, int width, bool readOnly)
{
    GridColumn c;
    c.kind = GridColumn::Kind::Field;
    c.field = std::move(field);
    c.title = std::move(title);
    c.width = width;
    c.readOnly = readOnly;
    return c;
}

GridColumn checkColumn(std::string field, std::string title, int width, bool readOnly)
{
    // Check and lookup columns reuse the field builder and then only change the kind.
    GridColumn c = fieldColumn(std::move(field), std::move(title), width, readOnly);
    c.kind = GridColumn::Kind::Check;
    return c;
}

GridColumn lookupColumn(std::string keyField, std::string title, int width, db::Dataset& lookup,
                        std::string lookupKey, std::string lookupResult, bool readOnly)
{
    GridColumn c = fieldColumn(std::move(keyField), std::move(title), width, readOnly);
    c.kind = GridColumn::Kind::Lookup;
    // The lookup dataset is kept by address, so it has to stay alive as long as the column may be
    // painted.
    c.lookup = LookupSource{&lookup, std::move(lookupKey), std::move(lookupResult)};
    return c;
}

GridColumn calculatedColumn(std::string title, int width, GridColumn::Display display, GridColumn::Setter setter)
{
    // No field is set, so fieldIndex gives -1 and editing depends only on the setter.
    GridColumn c;
    c.kind = GridColumn::Kind::Calculated;
    c.title = std::move(title);
    c.width = width;
    c.display = std::move(display);
    c.setter = std::move(setter);
    return c;
}

// Marks work started by the grid itself (an edit, a row change). A reset in
// the middle of it would pull the open editor and the current index from
// under the view, so a change of row count is applied once control is back
// in the event loop.
class TableModel::Busy {
public:
    // Guards nest: busy_ counts open guards.
    explicit Busy(TableModel& m) : m_(m) { ++m_.busy_; }
    ~Busy()
    {
        // Only the last guard to close schedules the reset. It is queued so that it runs after the
        // grid's call has returned to the event loop, and applyPendingReset checks busy_ again
        // because new work may have started by then.
        if (--m_.busy_ == 0 && m_.resetPending_)
            QMetaObject::invokeMethod(&m_, [m = &m_] { m->applyPendingReset(); }, Qt::QueuedConnection);
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    TableModel& m_;
};

// table_ is null when the dataset is not a db::Table, and editable() then refuses every column.
TableModel::TableModel(db::Dataset& dataset, std::vector<GridColumn> columns, const store::AppState& app,
                       QObject* parent)
    : QAbstractTableModel(parent), ds_(&dataset), table_(dynamic_cast<db::Table*>(&dataset)),
      columns_(std::move(columns)), app_(app)
{
    // The listener id is kept so the destructor can remove exactly this listener.
    listener_ = ds_->addListener([this](db::Dataset::Change c) { onChange(c); });
    rows_ = liveRowCount();
    lastCursor_ = cursorRow();
}

TableModel::~TableModel()
{
    ds_->removeListener(listener_);
}

// Matching ignores case, skips columns without a field, and the first matching column wins.
int TableModel::columnOfField(std::string_view field) const
{
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (!columns_[i].field.empty() && db::iequals(columns_[i].field, field))
            return int(i);
    return -1;
}

void TableModel::setColumnTitle(int c, std::string title)
{
    // at() throws std::out_of_range for a bad column index rather than writing past the vector.
    columns_.at(std::size_t(c)).title = std::move(title);
    emit headerDataChanged(Qt::Horizontal, c, c);
}

void TableModel::setColumnWidth(int c, int chars)
{
    columns_.at(std::size_t(c)).width = chars;
    emit columnWidthChanged(c);
}

void TableModel::setReadOnly(bool on)
{
    readOnly_ = on;
    // Repainting every cell makes views reread them after the change.
    if (rows_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
}

void TableModel::reportError(const std::exception& e)
{
    if (onError_)
        onError_(e);
    else
        showErrorBox(errorParent_, e, app_);
}

void TableModel::onChange(db::Dataset::Change change)
{
    // A Scroll leaves the count and contents alone, so only the cursor is reported.
    if (change == db::Dataset::Change::Scroll)
        emitCursor();
    else
        refresh();
}

int TableModel::liveRowCount() const
{
    try {
        if (!ds_->active())
            return 0;
        // An inserted record is not yet in recordCount, so it adds one row. For example, 5 records
        // in Insert give 6 rows, the new one at row 5. Any exception counts as no rows.
        return ds_->recordCount() + (ds_->state() == db::Dataset::State::Insert ? 1 : 0);
    } catch (const std::exception&) {
        return 0;
    }
}

bool TableModel::insertRow(int row) const
{
    // During Insert only the row just past the stored records is the insert row, e.g. row 5 when
    // recordCount is 5.
    return ds_->state() == db::Dataset::State::Insert && row == ds_->recordCount();
}

int TableModel::cursorRow() const
{
    try {
        if (!ds_->active())
            return -1;
        if (ds_->state() == db::Dataset::State::Insert)
            return ds_->recordCount();
        // recNo is 1-based: recNo 3 is grid row 2.
        return ds_->recNo() - 1;
    } catch (const std::exception&) {
        return -1;
    }
}

bool TableModel::editing() const
{
    return ds_->state() == db::Dataset::State::Edit || ds_->state() == db::Dataset::State::Insert;
}

void TableModel::refresh()
{
    const int n = liveRowCount();
    // Example: rows_ is 5, the dataset now has 6 and busy_ is 1. No reset happens; resetPending_
    // is set and the 5 known rows are repainted until the guard closes.
    if (n != rows_ && busy_ == 0) {
        beginResetModel();
        rows_ = n;
        resetPending_ = false;
        endResetModel();
    } else {
        if (n != rows_)
            resetPending_ = true;
        if (rows_ > 0 && columnCount() > 0)
            emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
    }
    emitCursor();
}

void TableModel::applyPendingReset()
{
    if (!resetPending_ || busy_ > 0)
        return;
    beginResetModel();
    // The count is read again rather than taken from refresh, since it may have changed while the
    // reset waited.
    rows_ = liveRowCount();
    resetPending_ = false;
    endResetModel();
    emitCursor();
}

void TableModel::emitCursor()
{
    // Emitted even when the row is unchanged, so listeners always resync.
    lastCursor_ = cursorRow();
    emit cursorMoved(lastCursor_);
}

void TableModel::emitRowChanged(int row)
{
    if (row >= 0 && row < rows_ && columnCount() > 0)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int TableModel::fieldIndex(int column) const
{
    const GridColumn& c = columns_[std::size_t(column)];
    if (c.field.empty())
        return -1;
    // The field is looked up by name on each call; a missing name gives -1 like an empty one.
    auto i = ds_->findField(c.field);
    return i ? *i : -1;
}

db::Value TableModel::cellValue(int row, int column) const
{
    const int fi = fieldIndex(column);
    if (fi < 0)
        return {};
    if (insertRow(row))
        return ds_->currentValue(fi);
    return ds_->valueAt(row, fi);
}

std::string TableModel::displayText(int row, int column) const
{
    const GridColumn& c = columns_[std::size_t(column)];
    switch (c.kind) {
    case GridColumn::Kind::Field: {
        db::Value v = cellValue(row, column);
        if (v.isNull())
            return {};
        const int fi = fieldIndex(column);
        // A logical field holding an integer shows a translated word, e.g. 1 gives
        // Translate("True").
        if (ds_->fields()[std::size_t(fi)].type == db::FieldType::Logical && v.isInteger())
            return app_.Translate(v.integer() ? "True" : "False");
        return v.toString();
    }
    case GridColumn::Kind::Check:
        // Check columns show their state through CheckStateRole, not text.
        return {};
    case GridColumn::Kind::Lookup:
        return c.lookup.textFor(cellValue(row, column));
    case GridColumn::Kind::Calculated:
        return c.display ? c.display(*ds_, row) : std::string();
    }
    return {};
}

bool TableModel::editable(const GridColumn& c, int column) const
{
    if (!table_ || readOnly_ || c.readOnly)
        return false;
    // A calculated column is editable only when it has a setter; other kinds need an existing
    // field.
    if (c.kind == GridColumn::Kind::Calculated)
        return bool(c.setter);
    return fieldIndex(column) >= 0;
}

int TableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int TableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant TableModel::data(const QModelIndex& index, int role) const
{
    // Rows past rows_ can be asked for while a reset waits; they stay blank.
    if (!index.isValid() || index.row() >= rows_ || !ds_->active())
        return {};
    const GridColumn& c = columns_[std::size_t(index.column())];
    // Painting must never throw into Qt: a row that cannot be read shows blank.
    try {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            if (c.kind == GridColumn::Kind::Check)
                return {};
            return QString::fromStdString(displayText(index.row(), index.column()));
        case Qt::CheckStateRole: {
            if (c.kind != GridColumn::Kind::Check)
                return {};
            db::Value v = cellValue(index.row(), index.column());
            // Only a nonzero integer is checked; null and non-integer values show unchecked.
            bool on = v.isInteger() && v.integer() != 0;
            return on ? Qt::Checked : Qt::Unchecked;
        }
        case Qt::TextAlignmentRole: {
            const int fi = fieldIndex(index.column());
            if (c.kind == GridColumn::Kind::Field && fi >= 0) {
                const db::FieldDef& f = ds_->fields()[std::size_t(fi)];
                // Numbers are right-aligned, except logical fields, which count as numeric here.
                if (f.isNumeric() && f.type != db::FieldType::Logical)
                    return int(Qt::AlignRight | Qt::AlignVCenter);
            }
            return {};
        }
        case LookupListRole:
            if (c.kind != GridColumn::Kind::Lookup)
                return {};
            return lookupTexts(index.column());
        default:
            return {};
        }
    } catch (const std::exception&) {
        return {};
    }
}

QStringList TableModel::lookupTexts(int column) const
{
    QStringList out;
    const GridColumn& c = columns_.at(std::size_t(column));
    if (c.kind != GridColumn::Kind::Lookup)
        return out;
    for (const auto& t : c.lookup.texts())
        out << QString::fromStdString(t);
    return out;
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const GridColumn& c = columns_[std::size_t(index.column())];
    if (!editable(c, index.column()))
        return f;
    // Editable check columns are toggled, not opened in an editor.
    return f | (c.kind == GridColumn::Kind::Check ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= columnCount())
            return {};
        return QString::fromStdString(app_.Translate(columns_[std::size_t(section)].title));
    }
    // During Insert the last row's header is "*"; the others are numbered from 1.
    if (section == rows_ - 1 && ds_->state() == db::Dataset::State::Insert)
        return QStringLiteral("*");
    return section + 1;
}

void TableModel::moveCursorTo(int row)
{
    // Skipping the move when already there avoids a needless setRecNo.
    if (row == cursorRow())
        return;
    ds_->setRecNo(row + 1);
}

bool TableModel::moveToRow(int row)
{
    if (row < 0 || row >= rows_)
        return false;
    Busy busy(*this);
    try {
        moveCursorTo(row);
        // Success is judged by where the cursor ended up, since the dataset may stay elsewhere
        // without throwing.
        return cursorRow() == row;
    } catch (const platform::Cancelled&) {
    } catch (const std::exception& e) {
        reportError(e);
    }
    return false;
}

void TableModel::enterEdit(int row)
{
    moveCursorTo(row);
    // The thrown error reaches setData's handler and is reported there.
    if (cursorRow() != row)
        throw std::runtime_error(app_.Translate("The record is no longer in the list."));
    if (!editing())
        table_->edit();
}

void TableModel::writeText(int column, const std::string& text)
{
    const GridColumn& c = columns_[std::size_t(column)];
    switch (c.kind) {
    case GridColumn::Kind::Field:
        // Empty text stores a null value rather than an empty string.
        table_->field(c.field).setValue(text.empty() ? db::Value() : db::Value(text));
        break;
    case GridColumn::Kind::Lookup: {
        if (text.empty()) {
            table_->field(c.field).clear();
            break;
        }
        // Typed text must match one of the lookup's texts. Its key is stored, and unknown text
        // raises an error.
        auto key = c.lookup.keyFor(text);
        if (!key)
            throw std::runtime_error(app_.format("'%s' is not a valid value.", text));
        table_->field(c.field).setValue(*key);
        break;
    }
    case GridColumn::Kind::Calculated:
        c.setter(*table_, text);
        break;
    case GridColumn::Kind::Check:
        break;
    }
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= rows_)
        return false;
    const int row = index.row();
    const int col = index.column();
    const GridColumn& c = columns_[std::size_t(col)];
    if (!editable(c, col))
        return false;
    const bool check = c.kind == GridColumn::Kind::Check;
    // Check columns take either CheckStateRole or EditRole; the others take only EditRole.
    if (check ? (role != Qt::CheckStateRole && role != Qt::EditRole) : role != Qt::EditRole)
        return false;

    Busy busy(*this);
    try {
        if (check) {
            // CheckStateRole carries a Qt::CheckState, and EditRole a boolean.
            const bool on = role == Qt::CheckStateRole ? value.toInt() == Qt::Checked : value.toBool();
            db::Value now = cellValue(row, col);
            // An unchanged state returns success without putting the row in edit.
            if ((now.isInteger() && now.integer() != 0) == on)
                return true;
            enterEdit(row);
            table_->field(c.field).setBoolean(on);
            // A toggle is a complete change: it is posted at once.
            table_->post();
        } else {
            const std::string text = value.toString().toStdString();
            // The editor commits on close even when nothing was typed; that
            // must not put the row in edit.
            if (text == displayText(row, col))
                return true;
            enterEdit(row);
            writeText(col, text);
        }
        emitRowChanged(row);
        return true;
    } catch (const platform::Cancelled&) {
    } catch (const std::exception& e) {
        reportError(e);
    }
    // After a failure the row is repainted so the view shows the dataset's value, not the rejected
    // input.
    emitRowChanged(row);
    return false;
}

bool TableModel::postPending()
{
    // Nothing to post counts as success; false means an error or a cancel.
    if (!table_ || !editing())
        return true;
    try {
        table_->post();
        return true;
    } catch (const platform::Cancelled&) {
    } catch (const std::exception& e) {
        reportError(e);
    }
    return false;
}

void TableModel::cancelPending()
{
    if (table_ && editing())
        table_->cancel();
}

std::vector<db::Bookmark> TableModel::bookmarksAt(const std::vector<int>& rows)
{
    std::vector<db::Bookmark> out;
    // A pending edit is posted first. If that fails, no bookmarks are returned and the cursor is
    // not walked.
    if (!ds_->active() || !postPending())
        return out;
    try {
        // The walk is invisible: the grid hears one Data change at the end.
        ds_->disableControls();
        // The guard re-enables controls even when a move throws.
        struct Enable {
            db::Dataset* ds;
            ~Enable() { ds->enableControls(); }
        } enable{ds_};
        const db::Bookmark home = ds_->bookmark();
        const int n = ds_->recordCount();
        for (int r : rows) {
            // Out-of-range rows are skipped, so the result can be shorter than the request.
            if (r < 0 || r >= n)
                continue;
            ds_->setRecNo(r + 1);
            out.push_back(ds_->bookmark());
        }
        // The cursor goes back only when the starting bookmark is still valid.
        if (home >= 0 && ds_->bookmarkValid(home))
            ds_->gotoBookmark(home);
    } catch (const std::exception& e) {
        reportError(e);
        // After an error no partial list is returned.
        out.clear();
    }
    return out;
}

} // namespace gui
