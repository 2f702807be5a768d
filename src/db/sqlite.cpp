#include "sqlite.h"

#include "error.h"

#include <sqlite3.h>

#include <optional>
#include <string_view>

namespace db {

void configureSqlite()
{
    // Only possible before SQLite starts; later calls change nothing.
    static const bool done = [] {
        // No count of SQLite's memory is kept (nothing here reads it): each of
        // its allocations would otherwise take a process-wide lock.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)done;
}

namespace {

Error::Text message(const char* englishFormat, std::string argument)
{
    return Error::Text{englishFormat, {std::move(argument)}};
}

// The name a user knows the file by: Object.db, also while its copy is being
// built beside it as Object.db.tmp.
std::string shownName(const std::string& file, const std::string& table)
{
    std::string name = std::filesystem::path(file).filename().string();
    if (name.size() > 7 && name.ends_with(".db.tmp"))
        name.resize(name.size() - 4);
    return name.empty() ? table + ".db" : name;
}

// What the user can do about a failure that lies in the file or the disk
// rather than in the statement; nothing for the others. SQLite's own text
// never reaches the user: it names neither the file nor a remedy.
std::optional<Error> fileFailure(int code, const std::string& file, const std::string& table)
{
    const std::string name = shownName(file, table);
    const std::string t = table.empty() ? std::filesystem::path(name).stem().string() : table;
    switch (code & 0xff) {
    case SQLITE_NOTADB:
        return Error(Error::Kind::Damaged,
                     message("%s is not a table file: the project is damaged; open a saved version.", name), t);
    case SQLITE_CORRUPT:
        return Error(Error::Kind::Damaged, message("%s is damaged: open a saved version of the project.", name), t);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Error(Error::Kind::InUse, message("%s is in use by another program: close it and try again.", name),
                     t);
    case SQLITE_READONLY:
        return Error(Error::Kind::ReadOnly,
                     message("%s is read-only: allow changes to the file and its folder, then try again.", name), t);
    case SQLITE_FULL:
        return Error(Error::Kind::DiskFull,
                     message("There is no room on the disk for %s: free some space and try again.", name), t);
    case SQLITE_IOERR:
        return Error(Error::Kind::Io,
                     message("The disk reported an error reading or writing %s: check the disk and try again.", name),
                     t);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return Error(Error::Kind::Io,
                     message("%s cannot be opened: check that it exists and that you may read and change it.", name),
                     t);
    default:
        return std::nullopt;
    }
}

} // namespace

void throwSqlite(sqlite3* db, int rc, const std::string& what, const std::string& table)
{
    int ext = db ? sqlite3_extended_errcode(db) : rc;
    if (ext == SQLITE_OK)
        ext = rc;
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    if (auto e = fileFailure(ext, file ? file : "", table))
        throw *e;
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    Error::Kind kind = Error::Kind::Io;
    if ((ext & 0xff) == SQLITE_CONSTRAINT)
        kind = Error::Kind::KeyViolation;
    else if ((ext & 0xff) == SQLITE_ERROR)
        kind = Error::Kind::BadStatement;
    std::string text = what;
    if (!table.empty())
        text += " (table " + table + ")";
    text += ": " + msg;
    throw Error(kind, text, table);
}

Statement::Statement(sqlite3* db, const std::string& sql) : db_(db)
{
    int rc = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK)
        throwSqlite(db, rc, "Cannot prepare statement");
}

Statement::~Statement()
{
    sqlite3_finalize(stmt_);
}

void Statement::bind(int index, const Value& v)
{
    int rc = SQLITE_OK;
    switch (v.storage().index()) {
    case 0: rc = sqlite3_bind_null(stmt_, index); break;
    case 1: rc = sqlite3_bind_int64(stmt_, index, v.integer()); break;
    case 2: rc = sqlite3_bind_double(stmt_, index, v.real()); break;
    case 3: rc = sqlite3_bind_text(stmt_, index, v.text().data(), int(v.text().size()), SQLITE_TRANSIENT); break;
    default:
        rc = sqlite3_bind_blob(stmt_, index, v.blob().empty() ? "" : (const void*)v.blob().data(),
                               int(v.blob().size()), SQLITE_TRANSIENT);
        break;
    }
    if (rc != SQLITE_OK)
        throwSqlite(db_, rc, "Cannot bind a value");
}

void Statement::bindAll(const Args& args)
{
    for (std::size_t i = 0; i < args.size(); ++i)
        bind(int(i) + 1, args[i]);
}

bool Statement::step()
{
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    sqlite3_reset(stmt_);
    throwSqlite(db_, rc, "Statement failed");
}

void Statement::reset()
{
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(stmt_);
}

namespace {

// Hands a column's value to make in the type SQLite holds it in (nothing for
// NULL), and returns what make returns.
template <class Make>
decltype(auto) withColumnValue(sqlite3_value* v, Make&& make)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return make(static_cast<long long>(sqlite3_value_int64(v)));
    case SQLITE_FLOAT: return make(sqlite3_value_double(v));
    case SQLITE_TEXT: {
        auto p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return make(std::string_view(p, std::size_t(sqlite3_value_bytes(v))));
    }
    case SQLITE_BLOB: {
        auto p = static_cast<const std::uint8_t*>(sqlite3_value_blob(v));
        return make(Blob(p, p + sqlite3_value_bytes(v)));
    }
    default: return make();
    }
}

} // namespace

Value Statement::column(int i) const
{
    // One call that takes the connection mutex; the sqlite3_value_* reads that
    // follow do not (the value is only read here, by the thread that stepped).
    return withColumnValue(sqlite3_column_value(stmt_, i), [](auto&&... v) { return Value(std::move(v)...); });
}

void Statement::appendColumn(std::vector<Value>& cells, int i) const
{
    withColumnValue(sqlite3_column_value(stmt_, i), [&](auto&&... v) { cells.emplace_back(std::move(v)...); });
}

std::int64_t Statement::columnInt(int i) const
{
    return sqlite3_column_int64(stmt_, i);
}

std::string Statement::columnName(int i) const
{
    const char* n = sqlite3_column_name(stmt_, i);
    return n ? n : "";
}

std::string Statement::declaredType(int i) const
{
    const char* n = sqlite3_column_decltype(stmt_, i);
    return n ? n : "";
}

Connection::Connection(const std::filesystem::path& file, bool create)
{
    configureSqlite();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(file.string().c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const int ext = db_ ? sqlite3_extended_errcode(db_) : rc;
        sqlite3_close(db_);
        db_ = nullptr;
        auto e = fileFailure(ext, file.string(), {});
        throw e ? *e : *fileFailure(SQLITE_CANTOPEN, file.string(), {});
    }
    // The destructor does not run for a constructor that throws: whatever
    // fails from here on (a file that is no table file fails at the first
    // reading, below) closes the handle itself.
    try {
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, 2000);
        // One file per table, copied and zipped as a whole: no side files may stay behind.
        exec("PRAGMA journal_mode=DELETE");
    } catch (...) {
        cache_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

void Connection::relaxDurability(bool withoutJournal)
{
    exec("PRAGMA synchronous=OFF");
    // The rollback journal stays in memory: transactions still roll back,
    // and no journal file is made and removed at every one of them.
    exec(withoutJournal ? "PRAGMA journal_mode=OFF" : "PRAGMA journal_mode=MEMORY");
}

Connection::~Connection()
{
    cache_.clear();
    sqlite3_close(db_);
}

void Connection::exec(const std::string& sql)
{
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        sqlite3_free(err);
        throwSqlite(db_, rc, "Statement failed");
    }
}

Statement& Connection::cached(const std::string& sql)
{
    auto it = cache_.find(sql);
    if (it == cache_.end())
        it = cache_.emplace(sql, std::make_unique<Statement>(db_, sql)).first;
    it->second->reset();
    return *it->second;
}

std::int64_t Connection::lastInsertRowid() const
{
    return sqlite3_last_insert_rowid(db_);
}

int Connection::changes() const
{
    return sqlite3_changes(db_);
}

std::string Connection::errorMessage() const
{
    return sqlite3_errmsg(db_);
}

} // namespace db
