/*
 * Implements a table cursor. It opens a table file through the session, reads the rows that pass
 * its filter, range and master link into memory in index or key order, and moves over them. Edits
 * collect in buffer_ and changed_ and are written by post(). post() either patches the cached row
 * in place or, when the row may have moved or dropped out, keeps it as a detached row and marks
 * the cursor stale. A version counter on the file, compared with seenVersion_, shows when the file
 * changed, and reload() then reads the rows again while trying to stay on the same rowid. Setters
 * for the filter, index, range and master post any pending edit before they reload, and a setter
 * that fails puts back the previous setting.
 */
#include "table.h"

#include "error.h"
#include "expression.h"
#include "sqlite.h"

#include <algorithm>

namespace db {

namespace {

// Drops an alias prefix: ":Data:Orders" becomes the canonical form of "Orders". A name that starts
// with a colon but has no second colon is canonicalized whole.
std::string stripAliasPart(const std::string& t)
{
    if (!t.empty() && t.front() == ':') {
        auto second = t.find(':', 1);
        if (second != std::string::npos)
            return canonicalTableName(t.substr(second + 1));
    }
    return canonicalTableName(t);
}

// How a row's leading order fields compare with a key of as many values.
int compareKey(const Value* row, const std::vector<int>& order, const std::vector<Value>& key)
{
    // Compares only as many leading order fields as the key has, so a shorter key matches on a
    // prefix.
    for (std::size_t k = 0; k < key.size(); ++k)
        if (int c = Value::compare(row[order[k]], key[k]))
            return c;
    return 0;
}

// Rows in the order of `order`, `width` cells each: the first whose leading
// fields are not below the key.
std::size_t keyBound(const std::vector<Value>& cells, std::size_t rows, std::size_t width,
                     const std::vector<int>& order, const std::vector<Value>& key)
{
    // Lower-bound binary search; it needs the rows sorted by the order fields, as reload() reads
    // them. For first-field values 1, 3, 3, 5, the key 3 gives 1, the key 4 gives 3, and the key 9
    // gives 4, one past the last row.
    std::size_t lo = 0, hi = rows;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (compareKey(cells.data() + mid * width, order, key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool contains(const std::vector<int>& v, int x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

} // namespace

Table::Table(Session& session, std::string aliasOrDir, std::string tableName)
    : session_(session), aliasOrDir_(std::move(aliasOrDir)), tableName_(std::move(tableName))
{
    // A provisional name for messages until open() takes the name from the definition.
    name_ = stripAliasPart(tableName_);
}

// A record still being edited when the cursor goes away is discarded: its
// owner posts what it means to keep.
Table::~Table() = default;

void Table::requireOpen() const
{
    if (!active())
        throw Error(Error::Kind::NotOpen, "Table " + name_ + " is not open", name_);
}

const TableDef& Table::def() const
{
    requireOpen();
    return def_;
}

bool Table::modified() const
{
    return std::find(changed_.begin(), changed_.end(), true) != changed_.end();
}

// Does nothing on an open cursor. If the order, filter or range cannot be resolved, the file is
// released again and the cursor stays closed.
void Table::open()
{
    if (active())
        return;
    file_ = session_.acquire(aliasOrDir_, tableName_);
    def_ = file_->def();
    selectSql_.clear();
    name_ = def_.name;
    cols_ = def_.fields;
    try {
        resolveOrder();
        compileFilter();
        // A range set while the cursor was closed is stored raw, so its length is only checked now
        // against the order fields in use.
        if (range_.size() > orderFields_.size())
            throw Error(Error::Kind::BadFilter, "A range on table " + name_ + " has too many values", name_);
        range_ = searchKey(range_);
    } catch (...) {
        file_.reset();
        throw;
    }
    insertSql_ = "INSERT INTO " + quoteIdent(def_.name) + " (";
    std::string marks;
    for (std::size_t i = 0; i < cols_.size(); ++i) {
        insertSql_ += (i ? ", " : "") + quoteIdent(cols_[i].name);
        marks += i ? ", ?" : "?";
    }
    insertSql_ += ") VALUES (" + marks + ")";
    // IS also matches NULL, so this finds rows whose key equals the given one even with blank key
    // fields, leaving out the row with the given rowid; post() binds -1 for a new record.
    keyTakenSql_ = "SELECT 1 FROM " + quoteIdent(def_.name) + " WHERE rowid <> ?";
    keyFieldIndexes_.clear();
    for (const auto& k : def_.primaryKey) {
        keyTakenSql_ += " AND " + quoteIdent(k) + " IS ?";
        keyFieldIndexes_.push_back(def_.fieldIndex(k));
    }
    state_ = State::Browse;
    detached_ = false;
    relocateIndex_ = -1;
    // Leaves reload() no row to stay on, so the cursor starts at the first row.
    pos_ = -1;
    reload();
    pos_ = rowCount() ? 0 : -1;
    bof_ = true;
    eof_ = rowCount() == 0;
    notify(Change::State);
}

void Table::close()
{
    if (!active())
        return;
    // A pending edit is posted, not dropped, before the rows are let go.
    checkBrowseMode();
    clearRows();
    detached_ = false;
    detachedRow_.clear();
    file_.reset();
    state_ = State::Inactive;
    notify(Change::State);
}

void Table::refresh()
{
    requireOpen();
    checkBrowseMode();
    reload();
    notify(Change::Data);
}

// Clearing orderSql_ makes orderClause() build the clause again. An unknown index throws and
// leaves orderFields_ empty.
void Table::resolveOrder()
{
    orderFields_.clear();
    orderSql_.clear();
    const std::vector<std::string>* names = &def_.primaryKey;
    if (!indexName_.empty()) {
        const IndexDef* ix = def_.findIndex(indexName_);
        if (!ix)
            throw Error(Error::Kind::UnknownField, "Index " + indexName_ + " not found in table " + name_, name_);
        names = &ix->fields;
    }
    for (const auto& n : *names)
        orderFields_.push_back(def_.fieldIndex(n));
}

const std::vector<std::string>& Table::keyFields() const
{
    requireOpen();
    if (!indexName_.empty())
        return def_.findIndex(indexName_)->fields;
    return def_.primaryKey;
}

// Values without a filter text are refused even while filtering is off. The filter is compiled
// only while filtered_ is on. filterFields_ lists the fields the filter reads, so post() can tell
// when an edit may take a row out of the filter.
void Table::compileFilter()
{
    filterSql_.clear();
    filterParams_.clear();
    filterFields_.clear();
    if (filterFormat_.empty() && !filterArgs_.empty())
        throw Error(Error::Kind::BadFilter, "Invalid filter on table " + name_ + ": values without a filter", name_);
    if (!filtered_ || filterFormat_.empty())
        return;
    CompiledExpr c = db::compileFilter(filterFormat_, filterArgs_, def_, caseInsensitive_);
    filterSql_ = std::move(c.sql);
    filterParams_ = std::move(c.params);
    filterFields_ = std::move(c.fields);
}

void Table::setFilter(std::string_view format, const Args& args)
{
    if (active())
        checkBrowseMode();
    std::string oldFormat = filterFormat_;
    Args oldArgs = filterArgs_;
    filterFormat_ = std::string(format);
    filterArgs_ = args;
    // While closed the filter is only stored; open() compiles it.
    if (!active())
        return;
    try {
        compileFilter();
    } catch (...) {
        // A bad filter leaves the previous one in force.
        filterFormat_ = oldFormat;
        filterArgs_ = oldArgs;
        // Compiling the restored filter again brings the compiled SQL and parameters back in line
        // with it.
        compileFilter();
        throw;
    }
    reload();
    first();
}

void Table::setFiltered(bool on)
{
    // Setting the same value again neither posts nor reloads.
    if (on == filtered_)
        return;
    filtered_ = on;
    if (active()) {
        checkBrowseMode();
        compileFilter();
        reload();
        first();
    }
}

void Table::setCaseInsensitive(bool on)
{
    caseInsensitive_ = on;
    if (active()) {
        checkBrowseMode();
        compileFilter();
        reload();
        first();
    }
}

void Table::setIndexName(std::string_view name)
{
    std::string old = indexName_;
    indexName_ = std::string(name);
    // The range is cleared in both cases because its values belong to the fields of the previous
    // order.
    if (!active()) {
        range_.clear();
        return;
    }
    checkBrowseMode();
    try {
        resolveOrder();
    } catch (...) {
        indexName_ = old;
        resolveOrder();
        throw;
    }
    range_.clear();
    reload();
    notify(Change::Data);
}

void Table::setRange(const Args& values)
{
    if (active())
        checkBrowseMode();
    if (!active()) {
        range_ = values;
        return;
    }
    // More values than order fields cannot form a prefix of the key.
    if (values.size() > orderFields_.size())
        throw Error(Error::Kind::BadFilter,
                    "A range on table " + name_ + " takes at most " + std::to_string(orderFields_.size()) + " values",
                    name_);
    range_ = searchKey(values);
    reload();
    first();
}

// Links this cursor as a detail of master. Detail fields default to the master's field names. All
// names are resolved to indexes before anything changes, so an unknown field leaves the existing
// link as it was. While closed, the fields are looked up in the table's definition from the
// session.
void Table::setMasterSource(Dataset* master, const std::vector<std::string>& masterFields,
                            const std::vector<std::string>& detailFields)
{
    if (!master || masterFields.empty())
        throw Error(Error::Kind::BadFilter, "A master link of table " + name_ + " needs a master and fields", name_);
    const std::vector<std::string>& mine = detailFields.empty() ? masterFields : detailFields;
    if (mine.size() != masterFields.size())
        throw Error(Error::Kind::BadFilter, "The master link of table " + name_ + " needs as many fields on each side",
                    name_);
    std::vector<int> m, d;
    for (const auto& f : masterFields)
        m.push_back(master->field(f).index());
    TableDef probe = active() ? def_ : session_.tableDef(aliasOrDir_, tableName_);
    for (const auto& f : mine)
        d.push_back(probe.fieldIndex(f));
    if (active())
        checkBrowseMode();
    master_ = master;
    masterFields_ = m;
    detailFields_ = d;
    if (active()) {
        reload();
        first();
    }
}

void Table::clearMasterSource()
{
    master_ = nullptr;
    masterFields_.clear();
    detailFields_.clear();
    linkValues_.clear();
    if (active()) {
        checkBrowseMode();
        reload();
        first();
    }
}

// Empty while the master is closed, or while it browses at record number 0. reload() treats an
// empty list as no match, so the detail then shows no rows.
std::vector<Value> Table::masterValues() const
{
    std::vector<Value> v;
    if (!master_ || !master_->active())
        return v;
    if (master_->state() == State::Browse && master_->recNo() == 0)
        return v;
    for (int i : masterFields_)
        v.push_back(master_->currentValue(i));
    return v;
}

bool Table::masterMoved() const
{
    // True when the master's current key values differ from those the rows were last read with.
    return master_ && masterValues() != linkValues_;
}

// Built once per order. For order fields Name and Id it reads ORDER BY Name, Id, rowid with each
// name quoted; rowid fixes the order of rows equal on every order field.
const std::string& Table::orderClause()
{
    if (orderSql_.empty()) {
        orderSql_ = " ORDER BY ";
        for (int i : orderFields_)
            orderSql_ += quoteIdent(cols_[std::size_t(i)].name) + ", ";
        orderSql_ += "rowid";
    }
    return orderSql_;
}

std::int64_t Table::currentRowid() const
{
    // After a post the detached row is the current one, even if it is not among the cached rows.
    if (detached_)
        return detachedRowid_;
    if (pos_ >= 0 && pos_ < rowCount())
        return rowids_[std::size_t(pos_)];
    return -1;
}

// Any of these means the cached rows may not match the file. A detached row counts too, since the
// cached rows may not hold it.
bool Table::stale() const
{
    return stale_ || detached_ || seenVersion_ != file_->version() || masterMoved();
}

bool Table::needsReloadForRead() const
{
    // Unlike stale(), a detached row alone forces no reload here: its values are read from
    // detachedRow_.
    return seenVersion_ != file_->version() || (stale_ && !detached_) || (master_ && masterMoved());
}

// Reads the rows again and tries to stay on the same record: first by rowid, then by index, then
// on the first row. Suppose the cursor was on index 7 of 10 rows and that row was deleted
// elsewhere. The rowid is then not found, and the cursor lands on min(7, 8) = 7.
void Table::reload()
{
    std::int64_t keep = currentRowid();
    // relocateIndex_ is used once, then reset.
    int keepIndex = relocateIndex_ >= 0 ? relocateIndex_ : pos_;
    relocateIndex_ = -1;

    const std::string& select = selectClause();
    std::string where;
    Args params;
    if (!filterSql_.empty()) {
        where = filterSql_;
        params = filterParams_;
    }
    if (!range_.empty()) {
        std::string terms;
        for (std::size_t k = 0; k < range_.size(); ++k) {
            // IS lets a range value of NULL match blank fields.
            terms += (k ? " AND " : "") + quoteIdent(cols_[std::size_t(orderFields_[k])].name) + " IS ?";
            params.push_back(range_[k]);
        }
        where = where.empty() ? terms : "(" + where + ") AND " + terms;
    }
    if (master_) {
        linkValues_ = masterValues();
        std::string link;
        if (linkValues_.size() != detailFields_.size()) {
            // The master has no usable record, so no detail row matches.
            link = "0";
        } else {
            for (std::size_t k = 0; k < detailFields_.size(); ++k) {
                link += (k ? " AND " : "") + quoteIdent(cols_[std::size_t(detailFields_[k])].name) + " IS ?";
                params.push_back(linkValues_[k]);
            }
        }
        where = where.empty() ? link : "(" + where + ") AND " + link;
    }
    const std::string& order = orderClause();
    const std::string sql = where.empty() ? select + order : select + " WHERE " + where + order;

    readRows(sql, params);
    stale_ = false;
    detached_ = false;
    detachedRow_.clear();
    // Taken from the file after reading, so a change made before this point no longer counts as
    // unseen.
    seenVersion_ = file_->version();

    int found = -1;
    if (keep >= 0)
        for (int i = 0; i < rowCount(); ++i)
            if (rowids_[std::size_t(i)] == keep) {
                found = i;
                break;
            }
    // The old index is clamped to the new last row; with no rows it gives -1.
    if (found < 0 && keepIndex >= 0)
        found = std::min(keepIndex, rowCount() - 1);
    if (found < 0 && rowCount() > 0)
        found = 0;
    pos_ = found;
    if (rowCount() == 0) {
        bof_ = eof_ = true;
    } else {
        bof_ = eof_ = false;
    }
}

// Column 0 is the rowid, so field i is read from column i + 1. Fields read on demand are selected
// as NULL and fetched row by row through loadLazy().
const std::string& Table::selectClause()
{
    if (selectSql_.empty()) {
        selectSql_ = "SELECT rowid";
        for (const auto& c : cols_)
            selectSql_ += c.isLazy() ? ", NULL" : ", " + quoteIdent(c.name);
        selectSql_ += " FROM " + quoteIdent(def_.name);
    }
    return selectSql_;
}

// Coerces each value to the type of the order field at the same position. Callers check that there
// are no more values than order fields.
std::vector<Value> Table::searchKey(const Args& values) const
{
    std::vector<Value> key;
    for (std::size_t k = 0; k < values.size(); ++k)
        key.push_back(coerceForSearch(cols_[std::size_t(orderFields_[k])], values[k], name_));
    return key;
}

void Table::readRows(const std::string& sql, const Args& params)
{
    Statement& st = file_->conn().cached(sql);
    st.bindAll(params);
    std::vector<std::int64_t> rowids;
    std::vector<Value> cells;
    // Room for at least as many rows as last time, and never less than 16.
    rowids.reserve(std::size_t(std::max(rowCount(), 16)));
    cells.reserve(rowids.capacity() * cols_.size());
    const int n = int(cols_.size());
    // Read to the end and reset: the statement holds no lock afterwards.
    while (st.step()) {
        rowids.push_back(st.columnInt(0));
        for (int i = 0; i < n; ++i)
            st.appendColumn(cells, i + 1);
    }
    st.reset();
    setRows(std::move(rowids), std::move(cells));
}

void Table::sync()
{
    requireOpen();
    // Only a browsing cursor reloads; during an edit the rows stay as they are.
    if (state_ == State::Browse && stale())
        reload();
}

void Table::prepareMove()
{
    requireOpen();
    checkBrowseMode();
    if (stale())
        reload();
}

void Table::checkBrowseMode()
{
    // Moving or changing the view posts the pending edit rather than losing it.
    if (state_ == State::Edit || state_ == State::Insert)
        post();
}

Value Table::loadLazy(std::int64_t rowid, int index)
{
    Statement& st = file_->conn().cached("SELECT " + quoteIdent(cols_[std::size_t(index)].name) + " FROM " +
                                         quoteIdent(def_.name) + " WHERE rowid = ?");
    st.bind(1, Value(static_cast<long long>(rowid)));
    // NULL when the row no longer exists.
    Value v = st.step() ? st.column(0) : Value();
    st.reset();
    return v;
}

// Returns NULL for a row or field out of range rather than throwing. sync() may reload first, so
// row numbers refer to the rows as freshly read.
Value Table::valueAt(int row, int index)
{
    sync();
    if (row < 0 || row >= rowCount() || index < 0 || index >= fieldCount())
        return Value();
    // The row being edited shows its edited values; a new record is no row yet.
    if (state_ == State::Edit && rowids_[std::size_t(row)] == editRowid_)
        return editedValue(index);
    return cell(row, index);
}

// Returns a reference into the cursor's own storage: the cached cells, the edit buffer or the
// detached row. currentValue() copies it.
const Value& Table::currentRef(int index)
{
    // The common case first: browsing fresh rows.
    if (state_ == State::Browse && !detached_ && !stale_ && master_ == nullptr && file_ &&
        seenVersion_ == file_->version() && index >= 0 && index < fieldCount() && pos_ >= 0 && pos_ < rowCount())
        return cell(pos_, index);
    requireOpen();
    if (index < 0 || index >= fieldCount())
        throw Error(Error::Kind::UnknownField, "Field number out of range in table " + name_, name_);
    if (state_ == State::Edit || state_ == State::Insert)
        return editedValue(index);
    if (needsReloadForRead())
        reload();
    if (detached_) {
        // A field read on demand that the last edit left unread.
        Value& v = detachedRow_[std::size_t(index)];
        // A field read on demand is fetched once and then kept in the detached row.
        if (v.isNull() && cols_[std::size_t(index)].isLazy())
            v = loadLazy(detachedRowid_, index);
        return v;
    }
    return Dataset::currentRef(index);
}

Value Table::currentValue(int index)
{
    return currentRef(index);
}

void Table::setCurrentValue(int index, const Value& v)
{
    requireOpen();
    if (state_ != State::Edit && state_ != State::Insert)
        throw Error(Error::Kind::NotEditing, "Table " + name_ + " is not in edit or insert mode", name_,
                    cols_[std::size_t(index)].name);
    // The value is coerced to the field's type when set, not when posted.
    buffer_[std::size_t(index)] = coerce(cols_[std::size_t(index)], v, name_);
    changed_[std::size_t(index)] = true;
    // Clearing the pending flag keeps a later read from overwriting the new value with the stored
    // one.
    if (std::size_t(index) < lazyPending_.size())
        lazyPending_[std::size_t(index)] = 0;
}

Value& Table::editedValue(int index)
{
    const std::size_t i = std::size_t(index);
    // On the first read of a field read on demand, its stored value is fetched by the edited row's
    // rowid.
    if (i < lazyPending_.size() && lazyPending_[i]) {
        buffer_[i] = loadLazy(editRowid_, index);
        lazyPending_[i] = 0;
    }
    return buffer_[i];
}

void Table::append()
{
    requireOpen();
    checkBrowseMode();
    buffer_.assign(cols_.size(), Value());
    changed_.assign(cols_.size(), false);
    // A new record has nothing stored to fetch.
    lazyPending_.clear();
    if (master_) {
        // A new detail row belongs to the master's current record.
        std::vector<Value> mv = masterValues();
        // Detail link fields are filled from the master and marked changed, so the insert writes
        // them.
        for (std::size_t k = 0; k < detailFields_.size() && k < mv.size(); ++k) {
            buffer_[std::size_t(detailFields_[k])] = coerce(cols_[std::size_t(detailFields_[k])], mv[k], name_);
            changed_[std::size_t(detailFields_[k])] = true;
        }
    }
    // -1: the new record has no rowid until it is posted.
    editRowid_ = -1;
    savedPos_ = pos_;
    state_ = State::Insert;
    notify(Change::State);
}

void Table::edit()
{
    requireOpen();
    // Calling edit() while editing or inserting keeps the current buffer.
    if (state_ == State::Edit || state_ == State::Insert)
        return;
    if (!detached_)
        sync();
    else if (needsReloadForRead())
        reload();
    // With no current row, editing starts a new record instead.
    if (!detached_ && (pos_ < 0 || pos_ >= rowCount())) {
        append();
        return;
    }
    // Fields read on demand stay unread until asked for: an edit that only
    // replaces one (an image, say) never reads the old value.
    buffer_.assign(cols_.size(), Value());
    lazyPending_.assign(cols_.size(), 0);
    const std::size_t n = cols_.size();
    for (std::size_t i = 0; i < n; ++i) {
        const bool lazy = cols_[i].isLazy();
        if (detached_) {
            if (lazy && detachedRow_[i].isNull())
                lazyPending_[i] = 1;
            else
                buffer_[i] = detachedRow_[i];
        } else if (lazy && hasLazy_ && !lazyLoaded_[std::size_t(pos_) * n + i]) {
            lazyPending_[i] = 1;
        } else {
            buffer_[i] = cell(pos_, int(i));
        }
    }
    changed_.assign(cols_.size(), false);
    editRowid_ = currentRowid();
    state_ = State::Edit;
    notify(Change::State);
}

// Gives each blank autoincrement field one more than the largest value in the table, or 1 in an
// empty table; a largest value of 41 gives 42. A value already set is kept.
void Table::fillAutoInc()
{
    for (int i = 0; i < fieldCount(); ++i) {
        Value& v = buffer_[std::size_t(i)];
        if (cols_[std::size_t(i)].type != FieldType::AutoInc || !v.isNull())
            continue;
        Statement& st = file_->conn().cached("SELECT IFNULL(MAX(" + quoteIdent(cols_[std::size_t(i)].name) +
                                             "), 0) + 1 FROM " + quoteIdent(def_.name));
        st.step();
        v = Value(static_cast<long long>(st.columnInt(0)));
        st.reset();
    }
}

// Takes exactly one value per primary-key field. Only the key positions of the probe row are
// filled, since keyTaken() reads nothing else.
bool Table::hasKey(const Args& values) const
{
    requireOpen();
    const auto& key = def_.primaryKey;
    if (key.empty() || values.size() != key.size())
        throw Error(Error::Kind::BadFilter,
                    "A key of table " + name_ + " takes " + std::to_string(key.size()) + " values", name_);
    std::vector<Value> row(cols_.size());
    for (std::size_t k = 0; k < key.size(); ++k) {
        const std::size_t i = std::size_t(keyFieldIndexes_[k]);
        row[i] = coerceForSearch(cols_[i], values[k], name_);
    }
    return keyTaken(row, -1);
}

bool Table::keyTaken(const std::vector<Value>& row, std::int64_t exceptRowid) const
{
    Statement& st = file_->conn().cached(keyTakenSql_);
    st.bind(1, Value(static_cast<long long>(exceptRowid)));
    int p = 2;
    for (int i : keyFieldIndexes_)
        st.bind(p++, row[std::size_t(i)]);
    bool taken = st.step();
    st.reset();
    return taken;
}

void Table::raiseKeyViolation(const std::vector<Value>& row) const
{
    std::string key;
    // Lists the key as name = value pairs, for example "Id = 7, Line = 2".
    for (const auto& k : def_.primaryKey)
        key += (key.empty() ? "" : ", ") + k + " = " + row[std::size_t(def_.fieldIndex(k))].toString();
    throw Error(Error::Kind::KeyViolation,
                "Key violation in table " + name_ + ": a record with " + key + " already exists", name_);
}

// Posting while browsing does nothing.
void Table::post()
{
    requireOpen();
    if (state_ == State::Browse)
        return;
    Connection& c = file_->conn();
    bool keyHasNull = false;
    for (const auto& k : def_.primaryKey)
        keyHasNull = keyHasNull || buffer_[std::size_t(def_.fieldIndex(k))].isNull();

    // The key lookup runs only when a key field is blank; any other duplicate is caught by the
    // insert itself.
    if (state_ == State::Insert) {
        fillAutoInc();
        // The key index lets blank key fields repeat; the tables do not.
        if (keyHasNull && keyTaken(buffer_, -1))
            raiseKeyViolation(buffer_);
        Statement& st = c.cached(insertSql_);
        st.bindAll(buffer_);
        try {
            st.step();
        } catch (const Error& e) {
            st.reset();
            if (e.kind() == Error::Kind::KeyViolation)
                raiseKeyViolation(buffer_);
            throw;
        }
        st.reset();
        // The cached rows do not hold the new record. It becomes the detached current row and the
        // cursor is marked stale, so the next reload finds it by this rowid through
        // currentRowid().
        detachedRowid_ = c.lastInsertRowid();
        file_->bump();
        detached_ = true;
        detachedRow_ = std::move(buffer_);
        // Taken after this cursor's own bump, so its own write is not seen as an outside change.
        seenVersion_ = file_->version();
        stale_ = true;
    } else {
        std::vector<int> changedFields;
        for (int i = 0; i < fieldCount(); ++i)
            if (changed_[std::size_t(i)])
                changedFields.push_back(i);
        // With no field changed, nothing is written and the cursor simply returns to browsing.
        if (!changedFields.empty()) {
            bool keyChanged = false;
            for (const auto& k : def_.primaryKey)
                keyChanged = keyChanged || changed_[std::size_t(def_.fieldIndex(k))];
            if (keyChanged && keyHasNull && keyTaken(buffer_, editRowid_))
                raiseKeyViolation(buffer_);
            std::string sql = "UPDATE " + quoteIdent(def_.name) + " SET ";
            for (std::size_t k = 0; k < changedFields.size(); ++k)
                sql += (k ? ", " : "") + quoteIdent(cols_[std::size_t(changedFields[k])].name) + " = ?";
            sql += " WHERE rowid = ?";
            Statement& st = c.cached(sql);
            int p = 1;
            for (int i : changedFields)
                st.bind(p++, buffer_[std::size_t(i)]);
            st.bind(p, Value(static_cast<long long>(editRowid_)));
            try {
                st.step();
            } catch (const Error& e) {
                st.reset();
                if (e.kind() == Error::Kind::KeyViolation)
                    raiseKeyViolation(buffer_);
                throw;
            }
            st.reset();
            // No row changed means the record with this rowid is gone.
            if (c.changes() == 0)
                throw Error(Error::Kind::MissingTable, "The record of table " + name_ + " has been deleted meanwhile",
                            name_);
            // The cached row is patched only while it is fresh and current and no changed field
            // decides its order, its filter or its master link. Otherwise the row may have moved
            // or dropped out, and it is kept detached until the next reload relocates it by rowid.
            bool inPlace = !detached_ && !stale_ && seenVersion_ == file_->version() && pos_ >= 0 &&
                           pos_ < rowCount() && rowids_[std::size_t(pos_)] == editRowid_;
            for (int i : changedFields)
                inPlace = inPlace && !contains(orderFields_, i) && !contains(filterFields_, i) &&
                          !contains(detailFields_, i);
            file_->bump();
            if (inPlace) {
                for (int i : changedFields) {
                    std::size_t at = std::size_t(pos_) * cols_.size() + std::size_t(i);
                    cells_[at] = buffer_[std::size_t(i)];
                    // A value written here is the field's value now, so it needs no fetch on
                    // demand.
                    if (hasLazy_)
                        lazyLoaded_[at] = 1;
                }
            } else {
                detached_ = true;
                detachedRowid_ = editRowid_;
                detachedRow_ = buffer_;
                stale_ = true;
            }
            seenVersion_ = file_->version();
        }
    }
    buffer_.clear();
    changed_.clear();
    lazyPending_.clear();
    state_ = State::Browse;
    notify(Change::Data);
}

void Table::cancel()
{
    requireOpen();
    if (state_ == State::Browse)
        return;
    buffer_.clear();
    changed_.clear();
    lazyPending_.clear();
    state_ = State::Browse;
    notify(Change::State);
}

void Table::deleteRecord()
{
    requireOpen();
    // A record that was never posted is just dropped. A pending edit is dropped before the current
    // row is deleted.
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    if (state_ == State::Edit)
        cancel();
    if (stale())
        reload();
    if (pos_ < 0 || pos_ >= rowCount())
        throw Error(Error::Kind::NotEditing, "Cannot delete from an empty table " + name_, name_);
    // The row is removed from memory without a reload, and the cursor stays on the same index. If
    // the deleted row was the last one, the cursor moves to the new last row with eof set:
    // deleting index 2 of 3 rows leaves the cursor on index 1.
    std::int64_t rowid = rowids_[std::size_t(pos_)];
    Statement& st = file_->conn().cached("DELETE FROM " + quoteIdent(def_.name) + " WHERE rowid = ?");
    st.bind(1, Value(static_cast<long long>(rowid)));
    st.step();
    st.reset();
    file_->bump();
    seenVersion_ = file_->version();
    const std::size_t n = cols_.size();
    rowids_.erase(rowids_.begin() + pos_);
    cells_.erase(cells_.begin() + std::ptrdiff_t(std::size_t(pos_) * n),
                 cells_.begin() + std::ptrdiff_t(std::size_t(pos_ + 1) * n));
    if (hasLazy_)
        lazyLoaded_.erase(lazyLoaded_.begin() + std::ptrdiff_t(std::size_t(pos_) * n),
                          lazyLoaded_.begin() + std::ptrdiff_t(std::size_t(pos_ + 1) * n));
    if (rowCount() == 0) {
        pos_ = -1;
        bof_ = eof_ = true;
    } else if (pos_ >= rowCount()) {
        pos_ = rowCount() - 1;
        eof_ = true;
        bof_ = false;
    } else {
        bof_ = eof_ = false;
    }
    notify(Change::Data);
}

void Table::emptyTable()
{
    requireOpen();
    // A pending edit is dropped, not posted, before every row is deleted.
    cancel();
    file_->conn().exec("DELETE FROM " + quoteIdent(def_.name));
    file_->bump();
    reload();
    notify(Change::Data);
}

// Looks for the first row whose leading order fields equal the values; fewer values than order
// fields match on a prefix. If no row matches, the position stays where it was and false is
// returned.
bool Table::findKey(const Args& values)
{
    requireOpen();
    checkBrowseMode();
    if (stale())
        reload();
    if (orderFields_.empty())
        throw Error(Error::Kind::BadFilter, "Table " + name_ + " has no key to search", name_);
    if (values.empty() || values.size() > orderFields_.size())
        throw Error(Error::Kind::BadFilter,
                    "A key search on table " + name_ + " takes 1 to " + std::to_string(orderFields_.size()) + " values",
                    name_);
    const std::vector<Value> key = searchKey(values);
    const std::size_t n = cols_.size();
    const std::size_t lo = keyBound(cells_, rowids_.size(), n, orderFields_, key);
    if (lo < rowids_.size() && compareKey(cells_.data() + lo * n, orderFields_, key) == 0) {
        positionAt(int(lo));
        notify(Change::Scroll);
        return true;
    }
    return false;
}

// Moves to the first row not below the values, or to the last row when every row is below them. An
// empty table leaves the position unchanged.
void Table::findNearest(const Args& values)
{
    requireOpen();
    checkBrowseMode();
    if (stale())
        reload();
    if (orderFields_.empty() || values.empty() || values.size() > orderFields_.size())
        throw Error(Error::Kind::BadFilter, "A key search on table " + name_ + " needs key values", name_);
    const std::size_t lo = keyBound(cells_, rowids_.size(), cols_.size(), orderFields_, searchKey(values));
    if (rowCount() == 0)
        return;
    positionAt(std::min(int(lo), rowCount() - 1));
    notify(Change::Scroll);
}

} // namespace db
