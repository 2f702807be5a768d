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

// One open table file, shared by every cursor and statement that uses it, so
// that they see one another's changes and never lock each other out. It closes
// when the last user lets go (the session may keep it connected, unlocked, for
// a while: see Session::idle_); unlocked, the file is free to be copied or zipped.
class TableFile {
public:
    // kept: the connection already holds the file alone (see KeepOpen).
    // known: the definition, when it is already known; read from the file otherwise.
    TableFile(std::filesystem::path path, std::unique_ptr<Connection> conn, bool kept = false,
              const TableDef* known = nullptr);
    ~TableFile();

    const std::filesystem::path& path() const { return path_; }
    Connection& conn() { return *conn_; }
    // Hands the connection over to whoever closes this file for good.
    std::unique_ptr<Connection> takeConnection();
    const TableDef& def() const { return def_; }
    const std::string& name() const { return def_.name; }
    void reloadDef();

    // Grows with every change made through this process; cursors compare it to
    // know when their rows are out of date.
    std::uint64_t version() const { return version_; }
    void bump()
    {
        ++version_;
        snapshots_.clear();
    }

    // Rows read by one cursor, handed to the next cursor that reads the same
    // rows in the same order before anything changes. Only while the session
    // keeps the file open (see KeepOpen); the key is the statement with its
    // arguments.
    struct Snapshot {
        std::vector<std::int64_t> rowids;
        std::shared_ptr<std::vector<Value>> cells;
        bool whole = false; // every row of the table: kept before any narrowed reading
    };
    bool sharesReads() const { return shareReads_; }
    void setShareReads(bool on);
    // The schema cookie read as the file was last given back (nothing when
    // it was given back within a transaction).
    std::optional<std::int64_t> schemaGivenBack() const { return schemaGivenBack_; }
    const Snapshot* snapshot(const std::string& key) const;
    void keepSnapshot(std::string key, Snapshot s);
    // A page-for-page copy of from (same definition, same rowids) shows what
    // from showed: its readings become this file's.
    void adoptSnapshots(const TableFile& from);

    // The next value of an autoincrement field, remembered like the shared
    // readings: only while the file is kept, and until anything changes it.
    std::optional<long long> nextAutoInc(int field) const;
    void rememberAutoInc(int field, long long next);

private:
    std::filesystem::path path_;
    std::unique_ptr<Connection> conn_;
    TableDef def_;
    std::uint64_t version_ = 1;
    bool shareReads_ = false;
    std::optional<std::int64_t> schemaGivenBack_;
    std::map<std::string, Snapshot> snapshots_;
    struct AutoIncNext {
        std::uint64_t version = 0;
        long long next = 0;
    };
    std::map<int, AutoIncNext> autoInc_;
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

    // Definitions read from table files are remembered with the file's
    // identity (device, inode, size, times, schema cookie) and read again when
    // it changes; whatever changes a table's structure in place says so here.
    void forgetDefinition(const std::filesystem::path& file);

    // The shared open file of a table; throws MissingTable.
    std::shared_ptr<TableFile> acquire(std::string_view aliasOrDir, std::string_view table);
    std::shared_ptr<TableFile> acquirePath(const std::filesystem::path& file);
    bool inUse(const std::filesystem::path& file) const;

    // While a KeepOpen lives, every table file acquired stays open until it
    // ends (see KeepOpen); readings are shared meanwhile.
    friend class KeepOpen;
    bool keepsOpen() const { return kept_ != nullptr; }

    // Closes the files the outermost KeepOpen left connected for the next one
    // (those in use stay open with their users).
    void closeIdle();

private:
    struct Where {
        std::filesystem::path dir;
        std::string table; // without ".db"
    };
    Where locate(std::string_view aliasOrDir, std::string_view table) const;
    // Closes an idle connection to the file; refuses a file still in use.
    void ensureFree(const std::filesystem::path& file, const std::string& table);
    bool inScratchDir(const std::filesystem::path& canonicalFile) const;

    std::map<std::string, std::pair<std::string, std::filesystem::path>> aliases_; // lower-case key
    std::map<std::string, std::string> scratchDirs_; // lower-case alias, canonical directory
    struct KnownDef {
        std::vector<std::int64_t> identity;
        TableDef def;
    };
    std::map<std::string, KnownDef> knownDefs_; // canonical path
    std::map<std::string, std::weak_ptr<TableFile>> open_;
    std::map<std::string, std::shared_ptr<TableFile>>* kept_ = nullptr;
    // While kept: "directory/table" as asked for, to the file it named.
    std::map<std::string, std::shared_ptr<TableFile>> keptByName_;
    // While kept: directories as named, resolved (links, "." and "..").
    mutable std::map<std::string, std::string> keptDirs_;
    // Files the outermost KeepOpen gave back stay connected, unlocked, for the
    // next scope: work done again and again (validate and build before every
    // send) connects to each table and reads its definition once. Such a file
    // is taken up again only while nothing has touched it (the identity of
    // knownDefs_); the session closes it before deleting, renaming or
    // replacing the table.
    struct IdleFile {
        std::shared_ptr<TableFile> file;
        std::vector<std::int64_t> identity;
        std::uint64_t lastUse = 0;
    };
    std::map<std::string, IdleFile> idle_; // by file key
    std::uint64_t idleTick_ = 0;
    void keepIdle(const std::string& key, std::shared_ptr<TableFile> file);
    // The idle file under key when it may be taken up again; closed otherwise.
    std::shared_ptr<TableFile> takeUpIdle(const std::string& key);
    // The name of a table file in the pool: its resolved path.
    // resolved, when given, tells whether the key is a resolved absolute name.
    std::string fileKey(const std::filesystem::path& file, bool* resolved = nullptr) const;
};

// Keeps every table file that the session opens while it lives open, so work
// that opens the same tables again and again (one image per panel) connects
// and reads each file's definition once. Tables cannot be deleted, renamed or
// recreated while kept; scopes nest.
//
// Meanwhile the session holds the kept files alone (other programs wait for
// them, or give up after the busy timeout), cursors that read the same rows of
// an unchanged table share them instead of reading them again, and a table
// asked for again by the same name is found without going back to the file
// system. The outermost scope gives the files back.
class KeepOpen {
public:
    explicit KeepOpen(Session& session);
    ~KeepOpen();
    KeepOpen(const KeepOpen&) = delete;
    KeepOpen& operator=(const KeepOpen&) = delete;

private:
    Session& session_;
    std::map<std::string, std::shared_ptr<TableFile>>* outer_;
    std::map<std::string, std::shared_ptr<TableFile>> files_;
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
