#pragma once

#include "schema.h"
#include "value.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

class Connection;
class Query;

// One open table file, shared by every cursor and statement of this process
// that uses it, so that they see one another's changes and never lock each
// other out. It closes when the last user lets go.
class TableFile {
public:
    TableFile(std::filesystem::path path, std::unique_ptr<Connection> conn);
    ~TableFile();

    const std::filesystem::path& path() const { return path_; }
    Connection& conn() { return *conn_; }
    const TableDef& def() const { return def_; }
    const std::string& name() const { return def_.name; }
    void reloadDef();
    // Reads the definition again when the file's schema version moved since
    // it was read (another program changed the table's structure).
    void refreshDef();

    // Grows with every change made through this process; cursors compare it to
    // know when their rows are out of date.
    std::uint64_t version() const { return version_; }
    void bump() { ++version_; }

private:
    std::int64_t schemaVersion();

    std::filesystem::path path_;
    std::unique_ptr<Connection> conn_;
    TableDef def_;
    std::int64_t defSchema_ = -1; // the schema version def_ was read at
    std::uint64_t version_ = 1;
};

// Reads the definition (fields, key, named indexes) stored in a table file.
TableDef readTableDef(Connection& conn, const std::filesystem::path& path);

// Aliases, table files and the SQL subset. One per program run; it holds the
// name-to-directory bindings and the pool of open table files.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Alias names are matched without regard to case; adding an existing alias rebinds it.
    // A scratch directory holds tables rebuilt from the others whenever they
    // are needed: its writes are not forced to the disk.
    void addAlias(const std::string& name, const std::filesystem::path& directory, bool scratch = false);
    void removeAlias(std::string_view name);
    bool hasAlias(std::string_view name) const;
    std::filesystem::path aliasPath(std::string_view name) const;
    std::vector<std::string> aliasNames() const;

    // "Tivel_Work" or a directory path. A table name may carry ".db" and may be
    // written ":Alias:Table", which overrides the first argument.
    std::filesystem::path directory(std::string_view aliasOrDir) const;
    std::optional<std::filesystem::path> findTable(std::string_view aliasOrDir, std::string_view table) const;
    std::filesystem::path tablePath(std::string_view aliasOrDir, std::string_view table) const;
    bool tableExists(std::string_view aliasOrDir, std::string_view table) const;
    TableDef tableDef(std::string_view aliasOrDir, std::string_view table);

    // Creates (or replaces) a table file from a definition; def.name names the file.
    void createTable(std::string_view aliasOrDir, const TableDef& def);
    // Creates a table with the fields, key and indexes of another one.
    void createTableLike(std::string_view dstAliasOrDir, std::string_view dstTable, std::string_view srcAliasOrDir,
                         std::string_view srcTable);
    // Appends every row of one table to another with the same fields, in one
    // transaction: all rows or none. Returns the number of rows copied.
    int copyRows(std::string_view srcAliasOrDir, std::string_view srcTable, std::string_view dstAliasOrDir,
                 std::string_view dstTable);
    // Replaces (or creates) the table of the same name in another directory
    // with a copy of the whole table: definition, indexes and rows. The copy is
    // made beside the target and renamed over it; a target in use is refused.
    void copyTable(std::string_view srcAliasOrDir, std::string_view table, std::string_view dstAliasOrDir);
    void deleteTable(std::string_view aliasOrDir, std::string_view table);
    void renameTable(std::string_view aliasOrDir, std::string_view table, std::string_view newName);
    void emptyTable(std::string_view aliasOrDir, std::string_view table);
    // The number of rows of a table, without reading them.
    int rowCount(std::string_view aliasOrDir, std::string_view table);

    // The SQL subset: update, delete, insert ... select * from ":Alias:Table",
    // alter table ... add. Values come as arguments for the placeholders. Returns
    // the number of rows changed.
    int execSql(std::string_view aliasOrDir, std::string_view sql, const Args& args = {});
    template <class... A>
    int exec(std::string_view aliasOrDir, std::string_view sql, A&&... args)
    {
        return execSql(aliasOrDir, sql, Args{Value(std::forward<A>(args))...});
    }
    // select [distinct] ... from ... [where ...] [order by ...]: a read-only cursor.
    std::unique_ptr<Query> query(std::string_view aliasOrDir, std::string_view sql, const Args& args = {});
    template <class... A>
    std::unique_ptr<Query> select(std::string_view aliasOrDir, std::string_view sql, A&&... args)
    {
        return query(aliasOrDir, sql, Args{Value(std::forward<A>(args))...});
    }

    // The shared open file of a table; throws MissingTable.
    std::shared_ptr<TableFile> acquire(std::string_view aliasOrDir, std::string_view table);
    std::shared_ptr<TableFile> acquirePath(const std::filesystem::path& file);
    // Whether a cursor, statement or transaction of this session uses the file.
    bool inUse(const std::filesystem::path& file) const;

    // Before the files of a directory are copied, zipped, replaced or deleted:
    // closes every connection the session holds on them, and refuses (InUse)
    // a file that something still uses. An open file cannot be replaced on
    // every system, and a copy must not catch a table half-written.
    void release(const std::filesystem::path& directory);

    friend class KeepOpen;

private:
    struct Where {
        std::filesystem::path dir;
        std::string table; // without ".db"
    };
    Where locate(std::string_view aliasOrDir, std::string_view table) const;
    // Closes the session's own connection to the file; refuses a file in use.
    void ensureFree(const std::filesystem::path& file, const std::string& table);
    bool inScratchDir(const std::filesystem::path& resolvedFile) const;

    std::map<std::string, std::pair<std::string, std::filesystem::path>> aliases_; // lower-case key
    std::map<std::string, std::string> scratchDirs_; // lower-case alias, resolved directory
    std::map<std::string, std::weak_ptr<TableFile>> open_; // by resolved path
    // Files held open by the KeepOpen scopes alive, by resolved path.
    std::map<std::string, std::shared_ptr<TableFile>> kept_;
    int keepDepth_ = 0;
};

// Keeps every table file that the session opens while it lives open, so one
// computation that opens the same tables again and again (the validation and
// an image per panel) connects to each and reads its definition once. It keeps
// connections, not locks: other programs may read and write the files
// meanwhile. Scopes nest; the outermost lets the files go, and so does
// Session::release for the files of its directory.
class KeepOpen {
public:
    explicit KeepOpen(Session& session);
    ~KeepOpen();
    KeepOpen(const KeepOpen&) = delete;
    KeepOpen& operator=(const KeepOpen&) = delete;

private:
    Session& session_;
};

// A transaction on one table file, nested freely; rolled back unless committed.
class Transaction {
public:
    explicit Transaction(std::shared_ptr<TableFile> file);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();
    void rollback();

private:
    std::shared_ptr<TableFile> file_;
    std::string name_;
    bool open_ = true;
};

// Table name as given, without ".db"; refuses names that would reach outside
// their directory.
std::string canonicalTableName(std::string_view table);

} // namespace db
