#pragma once

#include "value.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// Thin RAII wrappers over the SQLite C API; the rest of the engine never calls
// sqlite3_* directly.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const Value& v); // 1-based
    void bindAll(const Args& args);
    bool step(); // true while a row is available
    void reset();
    int columnCount() const;
    Value column(int i) const;
    // Appends what column(i) returns to cells, made in place.
    void appendColumn(std::vector<Value>& cells, int i) const;
    std::int64_t columnInt(int i) const;
    std::string columnName(int i) const;
    std::string declaredType(int i) const;
    sqlite3_stmt* handle() const { return stmt_; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
public:
    // Opens an existing file (create = false) or creates it, in journal mode
    // DELETE with normal locking. Throws db::Error.
    Connection(const std::filesystem::path& file, bool create);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void exec(const std::string& sql);
    // For scratch tables only: commits are not forced to the disk and the
    // rollback journal is kept in memory; with withoutJournal (a brand-new
    // file, or one being overwritten whole) there is no rollback journal at all.
    void relaxDurability(bool withoutJournal = false);
    // A prepared statement kept for the life of the connection, reset and unbound.
    Statement& cached(const std::string& sql);
    std::int64_t lastInsertRowid() const;
    int changes() const;
    std::string errorMessage() const;
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    std::map<std::string, std::unique_ptr<Statement>> cache_;
};

// Settles how SQLite runs in this process; done by the first connection, or
// earlier by a program that calls SQLite itself first.
void configureSqlite();

// Throws db::Error for a failed SQLite call; the message names what was attempted.
[[noreturn]] void throwSqlite(sqlite3* db, int rc, const std::string& what, const std::string& table = {});

} // namespace db
