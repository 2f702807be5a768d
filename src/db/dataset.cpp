/*
 * Implements the cursor that tables and query results share: rowids_ lists the rows in order,
 * cells_ holds their values row by row, and pos_ with bof_ and eof_ marks the current record.
 * Field is a small handle of dataset and column index; its reads go through the dataset's
 * current-record accessors and fall back on coerce when the stored kind differs from the one asked
 * for. Navigation calls the virtual prepareMove first, and counting and valueAt call sync, so
 * subclasses can post edits and refresh before the row vectors are used. Moves report
 * Change::Scroll through notify, which listeners receive unless controls are disabled. Lazy
 * columns are filled on first read through loadLazy.
 */
#include "dataset.h"

#include "error.h"

#include <istream>
#include <iterator>
#include <ostream>

namespace db {

const FieldDef& Field::def() const
{
    return ds_->fields()[std::size_t(index_)];
}

bool Field::isNull() const
{
    return value().isNull();
}

Value Field::value() const
{
    return ds_->currentValue(index_);
}

// Null reads as 0 and integers pass straight through; a real is truncated by the cast (3.9 gives
// 3, -3.9 gives -3); any other kind is coerced as a Long field, and a null result reads as 0.
std::int64_t Field::asInt64() const
{
    const Value& v = ds_->currentRef(index_);
    if (v.isNull())
        return 0;
    if (v.isInteger())
        return v.integer();
    if (v.isReal())
        return static_cast<std::int64_t>(v.real());
    Value c = coerce(FieldDef{def().name, FieldType::Long, 0}, v, ds_->name());
    return c.isNull() ? 0 : c.integer();
}

int Field::asInteger() const
{
    return static_cast<int>(asInt64());
}

std::string Field::asString() const
{
    const Value& v = ds_->currentRef(index_);
    // Logical fields print as "True" or "False", any nonzero integer being True, and a null prints
    // as an empty string rather than False.
    if (def().type == FieldType::Logical)
        return v.isNull() ? std::string() : (v.isInteger() && v.integer() ? "True" : "False");
    return v.toString();
}

bool Field::asBoolean() const
{
    const Value& v = ds_->currentRef(index_);
    if (v.isNull())
        return false;
    if (v.isInteger())
        return v.integer() != 0;
    Value c = coerce(FieldDef{def().name, FieldType::Logical, 0}, v, ds_->name());
    return !c.isNull() && c.integer() != 0;
}

double Field::asFloat() const
{
    const Value& v = ds_->currentRef(index_);
    if (v.isNull())
        return 0;
    if (v.isReal())
        return v.real();
    if (v.isInteger())
        return double(v.integer());
    Value c = coerce(FieldDef{def().name, FieldType::Float, 0}, v, ds_->name());
    return c.isNull() ? 0 : c.real();
}

Time Field::asTime() const
{
    Time t;
    Value v = value();
    // Only text is parsed, and text that Time::parse rejects raises WrongType naming both the
    // table and the field.
    if (v.isText() && !Time::parse(v.text(), t))
        throw Error(Error::Kind::WrongType, "Field '" + name() + "' of table " + ds_->name() + " does not hold a time",
                    ds_->name(), name());
    return t;
}

Date Field::asDate() const
{
    Date d;
    Value v = value();
    if (v.isText() && !Date::parse(v.text(), d))
        throw Error(Error::Kind::WrongType, "Field '" + name() + "' of table " + ds_->name() + " does not hold a date",
                    ds_->name(), name());
    return d;
}

Blob Field::asBlob() const
{
    Value v = value();
    if (v.isBlob())
        return v.blob();
    std::string s = v.toString();
    return Blob(s.begin(), s.end());
}

void Field::saveToStream(std::ostream& out) const
{
    Blob b = asBlob();
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

void Field::setValue(const Value& v)
{
    ds_->setCurrentValue(index_, v);
}

void Field::loadFromStream(std::istream& in)
{
    // The stream is read to its end; a Blob field takes the bytes as they are, any other field
    // takes them as text.
    Blob b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (def().type == FieldType::Blob)
        setBlob(std::move(b));
    else
        setString(std::string(b.begin(), b.end()));
}

Dataset::~Dataset() = default;

std::optional<int> Dataset::findField(std::string_view n) const
{
    // Literals lie next to each other, a few bytes apart: mix the address
    // so that the names one loop asks for land in different places.
    const std::uint64_t mixed = std::uint64_t(reinterpret_cast<std::uintptr_t>(n.data())) * 0x9E3779B97F4A7C15ull;
    // The top five bits of the mixed product pick one of the 32 slots (2^64 / 2^59 = 32), so the
    // modulo only matters if the array size changes.
    NameHit& hit = nameHits_[std::size_t(mixed >> 59) % nameHits_.size()];
    // A slot is trusted only when pointer, length, index range and the stored column name all
    // still match, so a reused address or a changed field list falls through to the slow search.
    if (hit.data == n.data() && hit.size == n.size() && hit.index < int(cols_.size()) &&
        cols_[std::size_t(hit.index)].name == n)
        return hit.index;
    auto found = findFieldSlow(n);
    if (found)
        hit = {n.data(), n.size(), *found};
    return found;
}

std::optional<int> Dataset::findFieldSlow(std::string_view n) const
{
    // Exact spelling first (what code nearly always passes), then any case.
    for (std::size_t i = 0; i < cols_.size(); ++i)
        if (cols_[i].name == n)
            return int(i);
    // The second pass ignores case, so "name" finds a column "Name" only when no column is spelled
    // exactly "name".
    for (std::size_t i = 0; i < cols_.size(); ++i)
        if (iequals(cols_[i].name, n))
            return int(i);
    return std::nullopt;
}

Field Dataset::field(std::string_view n)
{
    auto i = findField(n);
    if (!i)
        throw Error(Error::Kind::UnknownField, "Field '" + std::string(n) + "' not found in table " + name_, name_,
                    std::string(n));
    return Field(*this, *i);
}

Field Dataset::field(int index)
{
    if (index < 0 || index >= fieldCount())
        throw Error(Error::Kind::UnknownField, "Field number " + std::to_string(index) + " not found in table " + name_,
                    name_);
    return Field(*this, index);
}

void Dataset::positionAt(int row)
{
    pos_ = row;
    bof_ = false;
    eof_ = false;
}

void Dataset::first()
{
    prepareMove();
    // On an empty dataset pos_ is -1 and both bof and eof are set; otherwise the cursor sits on
    // row 0 with bof set.
    pos_ = rowCount() ? 0 : -1;
    bof_ = true;
    eof_ = rowCount() == 0;
    notify(Change::Scroll);
}

void Dataset::last()
{
    prepareMove();
    pos_ = rowCount() - 1;
    eof_ = true;
    bof_ = rowCount() == 0;
    notify(Change::Scroll);
}

void Dataset::next()
{
    prepareMove();
    // Past the last row the position stays on that row and only eof is set; on an empty dataset
    // both flags are set.
    if (pos_ + 1 >= rowCount()) {
        eof_ = true;
        if (rowCount() == 0)
            bof_ = true;
    } else {
        positionAt(pos_ + 1);
    }
    notify(Change::Scroll);
}

void Dataset::prior()
{
    prepareMove();
    if (pos_ <= 0) {
        bof_ = true;
        if (rowCount() == 0)
            eof_ = true;
    } else {
        positionAt(pos_ - 1);
    }
    notify(Change::Scroll);
}

void Dataset::moveBy(int distance)
{
    // Stops early at either end: from index 2 of 4 rows, moveBy(5) moves to index 3, the next call
    // sets eof, and the loop ends with 3 steps unused.
    for (; distance > 0 && !eof_; --distance)
        next();
    for (; distance < 0 && !bof_; ++distance)
        prior();
}

bool Dataset::isEmpty()
{
    sync();
    return rowCount() == 0;
}

int Dataset::recordCount()
{
    sync();
    return rowCount();
}

int Dataset::recNo()
{
    sync();
    return pos_ >= 0 && pos_ < rowCount() ? pos_ + 1 : 0;
}

void Dataset::setRecNo(int n)
{
    prepareMove();
    if (n < 1 || n > rowCount())
        return;
    positionAt(n - 1);
    notify(Change::Scroll);
}

Bookmark Dataset::bookmark()
{
    sync();
    if (pos_ < 0 || pos_ >= rowCount())
        return -1;
    return rowids_[std::size_t(pos_)];
}

bool Dataset::bookmarkValid(Bookmark b)
{
    sync();
    for (std::int64_t r : rowids_)
        if (r == b)
            return true;
    return false;
}

void Dataset::gotoBookmark(Bookmark b)
{
    prepareMove();
    for (int i = 0; i < rowCount(); ++i)
        if (rowids_[std::size_t(i)] == b) {
            positionAt(i);
            notify(Change::Scroll);
            return;
        }
    throw Error(Error::Kind::MissingTable, "Record not found in table " + name_ + " (bookmark)", name_);
}

bool Dataset::locate(const std::vector<std::string>& fields, const Args& values, bool caseInsensitive)
{
    if (fields.size() != values.size() || fields.empty())
        throw Error(Error::Kind::BadFilter, "Locate on table " + name_ + " needs one value per field", name_);
    prepareMove();
    std::vector<int> idx;
    std::vector<Value> want;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        Field f = field(fields[i]);
        idx.push_back(f.index());
        // Each search value is coerced once to its field's type before the row scan; an unknown
        // field name throws from field().
        want.push_back(coerceForSearch(f.def(), values[i], name_));
    }
    auto lowerText = [](std::string s) {
        for (char& c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (int r = 0; r < rowCount(); ++r) {
        bool match = true;
        for (std::size_t k = 0; k < idx.size() && match; ++k) {
            const Value& v = cell(r, idx[k]);
            // Case is folded only when both sides are text, byte by byte with std::tolower;
            // otherwise Value::compare decides.
            if (caseInsensitive && v.isText() && want[k].isText())
                match = lowerText(v.text()) == lowerText(want[k].text());
            else
                match = Value::compare(v, want[k]) == 0;
        }
        // The first matching row in order wins; with no match the cursor stays where it was and no
        // Scroll is sent.
        if (match) {
            positionAt(r);
            notify(Change::Scroll);
            return true;
        }
    }
    return false;
}

int Dataset::addListener(Listener l)
{
    int id = nextListener_++;
    listeners_[id] = std::move(l);
    return id;
}

void Dataset::removeListener(int id)
{
    listeners_.erase(id);
}

void Dataset::disableControls()
{
    ++disabled_;
}

void Dataset::enableControls()
{
    // Each disableControls needs its own enableControls; a call with nothing disabled does
    // nothing, and only the call that reaches zero sends the missed Data change.
    if (disabled_ > 0 && --disabled_ == 0 && missed_) {
        missed_ = false;
        notify(Change::Data);
    }
}

void Dataset::notify(Change c)
{
    if (disabled_ > 0) {
        missed_ = true;
        return;
    }
    // Listeners are called on a copy of the map, so one that adds or removes listeners does not
    // disturb this loop.
    auto copy = listeners_;
    for (auto& [id, l] : copy)
        l(c);
}

Value Dataset::valueAt(int row, int index)
{
    sync();
    if (row < 0 || row >= rowCount() || index < 0 || index >= fieldCount())
        return Value();
    return cell(row, index);
}

const Value& Dataset::currentRef(int index)
{
    if (pos_ < 0 || pos_ >= rowCount())
        return none_;
    return cell(pos_, index);
}

Value Dataset::currentValue(int index)
{
    return currentRef(index);
}

void Dataset::setCurrentValue(int, const Value&)
{
    throw Error(Error::Kind::NotEditing, "Table " + name_ + " is read-only", name_);
}

Value Dataset::loadLazy(std::int64_t, int)
{
    return Value();
}

void Dataset::setRows(std::vector<std::int64_t> rowids, std::vector<Value> cells)
{
    rowids_ = std::move(rowids);
    cells_ = std::move(cells);
    hasLazy_ = false;
    for (auto& c : cols_)
        hasLazy_ = hasLazy_ || c.isLazy();
    // lazyLoaded_ gets one flag per cell only when some column is lazy; cell() checks hasLazy_
    // first, so the empty vector is never indexed.
    lazyLoaded_.assign(hasLazy_ ? cells_.size() : 0, 0);
}

void Dataset::clearRows()
{
    rowids_.clear();
    cells_.clear();
    lazyLoaded_.clear();
    pos_ = -1;
    bof_ = eof_ = true;
}

const Value& Dataset::loadCell(std::size_t i, int row, int col)
{
    // The loaded value replaces the cell and its flag is set, so later reads of that cell skip
    // loadLazy.
    cells_[i] = loadLazy(rowids_[std::size_t(row)], col);
    lazyLoaded_[i] = 1;
    return cells_[i];
}

} // namespace db
