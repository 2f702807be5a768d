#pragma once

#include "dataset.h"
#include "session.h"

#include <memory>
#include <string>
#include <vector>

namespace db {

// A cursor over one table: rows in key (or index) order, narrowed by a filter
// and by a master link, with a current record that can be edited, appended,
// posted, cancelled and deleted. Moving away from an edited record posts it.
class Table : public Dataset {
public:
    Table(Session& session, std::string aliasOrDir, std::string tableName);
    ~Table() override;

    void open();
    void close();
    void refresh();
    const TableDef& def() const;
    std::shared_ptr<TableFile> file() const { return file_; }
    Session& session() const { return session_; }

    // Filter in the system's text form; values come as arguments, never inside the text.
    void setFilter(std::string_view format, const Args& args = {});
    template <class... A>
    void filter(std::string_view format, A&&... args)
    {
        setFilter(format, Args{Value(std::forward<A>(args))...});
    }
    void clearFilter() { setFilter({}); }
    const std::string& filterText() const { return filterFormat_; }
    void setFiltered(bool on);
    bool filtered() const { return filtered_; }
    void setCaseInsensitive(bool on); // text tests of the filter ignore case

    // Narrows the rows to those whose leading key fields (of the primary key,
    // or of the named index) equal the values, as a filter on them would but
    // without a filter text to read each time; no values lift it. Changing
    // the index lifts it too.
    void setRange(const Args& values);

    // "" or the name of a named secondary index; rows follow its fields.
    void setIndexName(std::string_view name);
    const std::string& indexName() const { return indexName_; }
    const std::vector<std::string>& keyFields() const;

    // Exact search on the current key (primary or named index), all or leading fields.
    bool findKey(const Args& values);
    template <class... A>
    bool find(A&&... values)
    {
        return findKey(Args{Value(std::forward<A>(values))...});
    }
    // The first row at or after the values (the last row when none is).
    void findNearest(const Args& values);
    // Whether the table holds a row with these primary key values (every key
    // field), whatever the cursor's filter, range or master link: one lookup
    // through the key index, nothing read into the cursor.
    bool hasKey(const Args& values) const;

    // Detail of a master: shows the rows whose fields equal the master's current
    // values. The master must outlive the link.
    void setMasterSource(Dataset* master, const std::vector<std::string>& masterFields,
                         const std::vector<std::string>& detailFields = {});
    void clearMasterSource();

    void append();
    void insert() { append(); }
    void edit();
    void post();
    void cancel();
    void deleteRecord();
    void emptyTable();
    bool modified() const;

    Value valueAt(int row, int index) override;
    Value currentValue(int index) override;
    const Value& currentRef(int index) override;
    void setCurrentValue(int index, const Value& v) override;

protected:
    void prepareMove() override;
    void sync() override;
    Value loadLazy(std::int64_t rowid, int index) override;

private:
    void requireOpen() const;
    void checkBrowseMode();
    bool stale() const;
    void reload();
    const std::string& selectClause();
    void readRows(const std::string& sql, const Args& params);
    // Key values in the types of the leading order fields, as searches compare them.
    std::vector<Value> searchKey(const Args& values) const;
    void compileFilter();
    std::vector<Value> masterValues() const;
    bool masterMoved() const;
    bool needsReloadForRead() const;
    void resolveOrder();
    const std::string& orderClause();
    void raiseKeyViolation(const std::vector<Value>& row) const;
    bool keyTaken(const std::vector<Value>& row, std::int64_t exceptRowid) const;
    std::int64_t currentRowid() const;
    // A field of the row being edited or appended, read first if it is still unread.
    Value& editedValue(int index);
    // Fills blank autoincrement fields with one more than the largest value.
    void fillAutoInc();

    Session& session_;
    std::string aliasOrDir_;
    std::string tableName_;
    std::shared_ptr<TableFile> file_;
    TableDef def_;

    std::string filterFormat_;
    Args filterArgs_;
    bool filtered_ = true;
    bool caseInsensitive_ = false;
    std::string filterSql_;
    Args filterParams_;
    std::vector<int> filterFields_;
    std::vector<Value> range_; // values of the leading order fields

    std::string indexName_;
    std::vector<int> orderFields_;
    std::string selectSql_; // made once per opening
    std::string orderSql_;  // made once per order

    Dataset* master_ = nullptr;
    std::vector<int> masterFields_;
    std::vector<int> detailFields_;
    std::vector<Value> linkValues_;

    std::uint64_t seenVersion_ = 0;
    bool stale_ = true;
    // After a post that moved the row out of the loaded order, the row itself
    // stays current until the next move reloads the rows.
    bool detached_ = false;
    std::int64_t detachedRowid_ = -1;
    std::vector<Value> detachedRow_;
    int relocateIndex_ = -1;

    std::string insertSql_;
    std::string keyTakenSql_;
    std::vector<int> keyFieldIndexes_; // of the primary key's fields
    std::vector<Value> buffer_;
    // Per field of the row being edited: read on demand and not read yet.
    std::vector<char> lazyPending_;
    std::vector<bool> changed_;
    std::int64_t editRowid_ = -1;
    int savedPos_ = -1;
};

} // namespace db
