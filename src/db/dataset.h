#pragma once

#include "schema.h"
#include "value.h"

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

class Dataset;

// A field of the current record, read and written by name as the forms and
// builders need it. Blank reads as 0, "", False.
class Field {
public:
    Field(Dataset& ds, int index) : ds_(&ds), index_(index) {}

    const FieldDef& def() const;
    const std::string& name() const { return def().name; }
    int index() const { return index_; }

    bool isNull() const;
    Value value() const;
    int asInteger() const;
    std::int64_t asInt64() const;
    std::string asString() const;
    bool asBoolean() const;
    double asFloat() const;
    Time asTime() const;
    Date asDate() const;
    Blob asBlob() const;
    void saveToStream(std::ostream& out) const;

    void setValue(const Value& v);
    void setInteger(std::int64_t v) { setValue(Value(static_cast<long long>(v))); }
    void setString(std::string_view v) { setValue(Value(v)); }
    void setBoolean(bool v) { setValue(Value(v)); }
    void setFloat(double v) { setValue(Value(v)); }
    void setTime(const Time& t) { setValue(Value(t)); }
    void setDate(const Date& d) { setValue(Value(d)); }
    void setBlob(Blob b) { setValue(Value(std::move(b))); }
    void loadFromStream(std::istream& in);
    void clear() { setValue(Value()); }

private:
    Dataset* ds_;
    int index_;
};

using Bookmark = std::int64_t;

// Rows in order with a current position: what tables and query results share.
// Navigation follows the usual cursor rules: first() sets bof, last() sets eof,
// next() past the last row sets eof and stays on it.
class Dataset {
public:
    enum class State { Inactive, Browse, Edit, Insert };
    enum class Change { Data, Scroll, State };
    using Listener = std::function<void(Change)>;

    virtual ~Dataset();

    bool active() const { return state_ != State::Inactive; }
    State state() const { return state_; }
    const std::string& name() const { return name_; }
    const std::vector<FieldDef>& fields() const { return cols_; }
    int fieldCount() const { return int(cols_.size()); }
    std::optional<int> findField(std::string_view name) const;
    std::optional<int> findFieldSlow(std::string_view name) const;
    Field field(std::string_view name);
    Field field(int index);
    Field operator[](std::string_view name) { return field(name); }

    virtual void first();
    virtual void next();
    virtual void prior();
    virtual void last();
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    bool isEmpty();
    int recordCount();
    int recNo(); // 1-based position, 0 without a current row
    void moveBy(int distance);
    void setRecNo(int recNo);

    Bookmark bookmark();
    bool bookmarkValid(Bookmark b);
    void gotoBookmark(Bookmark b); // throws when the row has gone

    // Finds the first row whose fields equal the values; stays put otherwise.
    bool locate(const std::vector<std::string>& fields, const Args& values, bool caseInsensitive = false);

    // Observers for the grids. While controls are disabled nothing is told; the
    // last enableControls() reports one Data change if anything happened.
    int addListener(Listener l);
    void removeListener(int id);
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return disabled_ > 0; }

    // A value of any row in the current order, 0-based, without moving the
    // cursor or posting anything: what a grid paints. The record being edited
    // shows its edited values.
    virtual Value valueAt(int row, int index);

    // Current record access used by Field.
    virtual Value currentValue(int index);
    // The same without a copy; valid until the cursor moves or the record changes.
    virtual const Value& currentRef(int index);
    virtual void setCurrentValue(int index, const Value& v);

protected:
    Dataset() = default;

    virtual void prepareMove() {} // tables post pending edits and refresh here
    virtual void sync() {}        // tables refresh stale rows here (no posting)
    virtual Value loadLazy(std::int64_t rowid, int index);
    void notify(Change c);
    void setRows(std::vector<std::int64_t> rowids, std::vector<Value> cells);
    int rowCount() const { return int(rowids_.size()); }
    const Value& cell(int row, int col)
    {
        std::size_t i = std::size_t(row) * cols_.size() + std::size_t(col);
        if (hasLazy_ && !lazyLoaded_[i] && cols_[std::size_t(col)].isLazy())
            return loadCell(i, row, col);
        return cells_[i];
    }
    const Value& loadCell(std::size_t i, int row, int col);
    void positionAt(int row); // clears bof/eof
    void clearRows();

    std::string name_;
    std::vector<FieldDef> cols_;
    std::vector<std::int64_t> rowids_;
    std::vector<Value> cells_;     // row-major, cols_.size() per row
    std::vector<char> lazyLoaded_; // per cell, only when some field is lazy
    bool hasLazy_ = false;
    Value none_;
    int pos_ = -1;
    bool eof_ = true;
    bool bof_ = true;
    State state_ = State::Inactive;

private:
    // Code asks for fields by name on every row, nearly always with the same
    // literal: remember where each name was found, keyed by its address, and
    // check the name before trusting it.
    struct NameHit {
        const char* data = nullptr;
        std::size_t size = 0;
        int index = -1;
    };
    mutable std::array<NameHit, 32> nameHits_{};

    std::map<int, Listener> listeners_;
    int nextListener_ = 1;
    int disabled_ = 0;
    bool missed_ = false;
};

} // namespace db
