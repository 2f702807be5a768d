/*
 * Maps alias or directory names plus table names to table files on disk and pools one shared
 * connection per resolved file path. The pool in open_ holds weak pointers, so a file closes when
 * its last user drops it, unless a KeepOpen scope pins it in kept_. Tables are created or copied
 * into a ".db.tmp" file beside the target, which is then renamed over it. Any operation that
 * replaces, renames or deletes a file first calls ensureFree, which refuses a file still in use
 * and drops the session's own connection. Transaction wraps one file's connection in a uniquely
 * named savepoint.
 */
#include "session.h"

#include "error.h"
#include "query.h"
#include "sql.h"
#include "sqlite.h"

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace db {

namespace {

// Folds byte by byte with std::tolower; every alias key goes through this, so adding and looking
// up an alias always fold the same way.
std::string lower(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// The name a file is known by in the session: two names for one file (an
// alias and its directory, a link) share one connection.
std::string resolvedPath(const fs::path& p)
{
    // If weakly_canonical fails, the path is used exactly as given, so the key is whatever string
    // the caller passed.
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return (ec ? p : c).string();
}

// Primary key columns are written with the field's own spelling from def.fields, because
// fieldIndex matches without case: a key listed as "id" for a field "ID" is written as "ID". A key
// naming no field throws UnknownField here.
std::string createSql(const TableDef& def)
{
    std::string sql = "CREATE TABLE " + quoteIdent(def.name) + " (";
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        if (i)
            sql += ", ";
        sql += quoteIdent(def.fields[i].name) + " " + sqlTypeOf(def.fields[i]);
    }
    if (!def.primaryKey.empty()) {
        sql += ", PRIMARY KEY (";
        for (std::size_t i = 0; i < def.primaryKey.size(); ++i)
            sql += (i ? ", " : "") + quoteIdent(def.fields[def.fieldIndex(def.primaryKey[i])].name);
        sql += ")";
    }
    return sql + ")";
}

// Rejects a table with no fields, a field with an empty name, and two fields whose names differ
// only in case, for example "Name" and "NAME".
void checkDef(const TableDef& def)
{
    if (def.fields.empty())
        throw Error(Error::Kind::BadStatement, "Table " + def.name + " has no fields", def.name);
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        const std::string& n = def.fields[i].name;
        if (n.empty())
            throw Error(Error::Kind::BadStatement, "Table " + def.name + " has a field without a name", def.name);
        for (std::size_t j = 0; j < i; ++j)
            if (iequals(def.fields[j].name, n))
                throw Error(Error::Kind::BadStatement, "Table " + def.name + " defines field " + n + " twice",
                            def.name, n);
    }
    // fieldIndex is called only for its UnknownField throw; the result is discarded, and the same
    // holds for the index fields below.
    for (const auto& k : def.primaryKey)
        def.fieldIndex(k);
    for (const auto& ix : def.indexes) {
        if (ix.fields.empty())
            throw Error(Error::Kind::BadStatement, "Index " + ix.name + " of table " + def.name + " has no fields",
                        def.name);
        for (const auto& f : ix.fields)
            def.fieldIndex(f);
    }
}

} // namespace

// Trims trailing blanks only, since locate strips the leading ones. Example: "Orders.DB  " becomes
// "Orders".
std::string canonicalTableName(std::string_view table)
{
    std::string t(table);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
        t.pop_back();
    // The size test keeps a name that is just ".db": with nothing before the suffix, it is not
    // removed.
    if (t.size() > 3 && iequals(std::string_view(t).substr(t.size() - 3), ".db"))
        t.resize(t.size() - 3);
    // Separators, a drive colon, "." and ".." are refused so that the name cannot leave its
    // directory; an embedded NUL is refused because it would cut the path when passed to the
    // system.
    if (t.empty() || t.find_first_of("/\\:") != std::string::npos || t == "." || t == ".." ||
        t.find('\0') != std::string::npos)
        throw Error(Error::Kind::MissingTable, "Invalid table name '" + std::string(table) + "'", std::string(table));
    return t;
}

// The definition is read at once; if the file holds no table, readTableDef throws and the object
// is never built, so acquirePath never registers it.
TableFile::TableFile(fs::path path, std::unique_ptr<Connection> conn)
    : path_(std::move(path)), conn_(std::move(conn))
{
    reloadDef();
}

TableFile::~TableFile() = default;

std::int64_t TableFile::schemaVersion()
{
    Statement& st = conn_->cached("PRAGMA schema_version");
    const std::int64_t v = st.step() ? st.columnInt(0) : -1;
    st.reset();
    return v;
}

// The schema version is taken before the definition is read, so a change made between the two
// reads still differs at the next refreshDef. bump marks cursors' rows as out of date, because the
// fields may have changed.
void TableFile::reloadDef()
{
    defSchema_ = schemaVersion();
    def_ = readTableDef(*conn_, path_);
    bump();
}

void TableFile::refreshDef()
{
    if (schemaVersion() != defSchema_)
        reloadDef();
}

TableDef readTableDef(Connection& conn, const fs::path& path)
{
    TableDef def;
    {
        Statement s(conn.handle(),
                    "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid");
        // An empty file opens as a table file without a table: the table it
        // stood for is lost all the same.
        if (!s.step())
            throw Error(Error::Kind::MissingTable,
                        Error::Text{"%s holds no table: the project is damaged; open a saved version.",
                                    {path.filename().string()}},
                        path.stem().string());
        def.name = std::get<std::string>(s.column(0).storage());
    }
    std::vector<std::pair<int, std::string>> pk;
    {
        Statement s(conn.handle(), "SELECT name, type, pk FROM pragma_table_info(?)");
        s.bind(1, Value(def.name));
        while (s.step()) {
            std::string name = s.column(0).toString();
            auto f = fieldFromSqlType(name, s.column(1).toString());
            if (!f)
                throw Error(Error::Kind::BadStatement,
                            "Field " + name + " of table " + def.name + " has an unknown type " + s.column(1).toString(),
                            def.name, name);
            def.fields.push_back(*f);
            if (s.columnInt(2) > 0)
                pk.emplace_back(int(s.columnInt(2)), name);
        }
    }
    std::sort(pk.begin(), pk.end());
    for (auto& k : pk)
        def.primaryKey.push_back(k.second);
    {
        // Only indexes with origin 'c', made by CREATE INDEX, are read. The automatic index behind
        // the primary key is left out, since the key is already kept in primaryKey.
        Statement s(conn.handle(), "SELECT name FROM pragma_index_list(?) WHERE origin = 'c' ORDER BY name");
        s.bind(1, Value(def.name));
        std::vector<std::string> names;
        while (s.step())
            names.push_back(s.column(0).toString());
        for (auto& n : names) {
            IndexDef ix;
            ix.name = n;
            Statement c(conn.handle(), "SELECT name FROM pragma_index_info(?) ORDER BY seqno");
            c.bind(1, Value(n));
            while (c.step())
                ix.fields.push_back(c.column(0).toString());
            def.indexes.push_back(std::move(ix));
        }
    }
    return def;
}

Session::Session() = default;
Session::~Session() = default;

// Rebinding replaces the stored spelling and directory. The scratch entry is set or erased on
// every call, so rebinding without the scratch flag clears an earlier one.
void Session::addAlias(const std::string& name, const fs::path& directory, bool scratch)
{
    if (name.empty())
        throw Error(Error::Kind::MissingAlias, "An alias needs a name");
    aliases_[lower(name)] = {name, directory};
    if (scratch)
        scratchDirs_[lower(name)] = resolvedPath(directory);
    else
        scratchDirs_.erase(lower(name));
}

void Session::removeAlias(std::string_view name)
{
    aliases_.erase(lower(name));
    scratchDirs_.erase(lower(name));
}

// Compares strings exactly with the file's parent, so only files directly inside a scratch
// directory count. The argument must already be resolved, as the stored directories are.
bool Session::inScratchDir(const fs::path& resolvedFile) const
{
    const std::string dir = resolvedFile.parent_path().string();
    for (const auto& [alias, scratch] : scratchDirs_)
        if (scratch == dir)
            return true;
    return false;
}

bool Session::hasAlias(std::string_view name) const
{
    return aliases_.count(lower(name)) != 0;
}

fs::path Session::aliasPath(std::string_view name) const
{
    auto it = aliases_.find(lower(name));
    if (it == aliases_.end())
        throw Error(Error::Kind::MissingAlias, "Unknown alias " + std::string(name));
    return it->second.second;
}

// Names come in the order of their lower-case keys, each in the spelling it was added with.
std::vector<std::string> Session::aliasNames() const
{
    std::vector<std::string> r;
    for (auto& [k, v] : aliases_)
        r.push_back(v.first);
    return r;
}

// An alias always wins, so a string that matches an alias is never taken as a directory path.
// addAlias refuses empty names, so an empty argument always reaches the throw.
fs::path Session::directory(std::string_view aliasOrDir) const
{
    auto it = aliases_.find(lower(aliasOrDir));
    if (it != aliases_.end())
        return it->second.second;
    if (aliasOrDir.empty())
        throw Error(Error::Kind::MissingAlias, "No alias or directory given");
    return fs::path(std::string(aliasOrDir));
}

// In the ":Alias:Table" form the part between the colons must be an alias, because aliasPath
// throws on anything else. Example: " :Work:Orders.db" gives Work's directory and table "Orders";
// ":Work" without a second colon throws.
Session::Where Session::locate(std::string_view aliasOrDir, std::string_view table) const
{
    std::string_view t = table;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
        t.remove_prefix(1);
    if (!t.empty() && t.front() == ':') {
        auto second = t.find(':', 1);
        if (second == std::string_view::npos)
            throw Error(Error::Kind::MissingTable, "Invalid table name '" + std::string(table) + "'");
        return {aliasPath(t.substr(1, second - 1)), canonicalTableName(t.substr(second + 1))};
    }
    return {directory(aliasOrDir), canonicalTableName(t)};
}

// The exact name is tried first. Otherwise the directory is scanned and the first case-insensitive
// match in iteration order is returned. An unreadable or missing directory yields nullopt.
std::optional<fs::path> Session::findTable(std::string_view aliasOrDir, std::string_view table) const
{
    Where w = locate(aliasOrDir, table);
    std::string wanted = w.table + ".db";
    fs::path exact = w.dir / wanted;
    std::error_code ec;
    if (fs::is_regular_file(exact, ec))
        return exact;
    // File names are matched without regard to case, whatever the file system does.
    std::optional<fs::path> found;
    for (fs::directory_iterator it(w.dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (iequals(it->path().filename().string(), wanted) && it->is_regular_file(ec)) {
            found = it->path();
            break;
        }
    }
    return found;
}

// locate is called again only to build the error message.
fs::path Session::tablePath(std::string_view aliasOrDir, std::string_view table) const
{
    auto p = findTable(aliasOrDir, table);
    if (!p) {
        Where w = locate(aliasOrDir, table);
        throw Error(Error::Kind::MissingTable,
                    "Table " + w.table + " does not exist in " + w.dir.string(), w.table);
    }
    return *p;
}

bool Session::tableExists(std::string_view aliasOrDir, std::string_view table) const
{
    return findTable(aliasOrDir, table).has_value();
}

// Returns a copy. If nothing else holds the file, it is opened for this call and closed again when
// the call ends, unless a KeepOpen scope is alive.
TableDef Session::tableDef(std::string_view aliasOrDir, std::string_view table)
{
    return acquire(aliasOrDir, table)->def();
}

// The pool key is the resolved path, but the connection opens the path as given. A live pooled
// file is reused after checking its schema version. emplace leaves an existing kept_ entry in
// place, so kept_ never holds more than one reference per file.
std::shared_ptr<TableFile> Session::acquirePath(const fs::path& file)
{
    const std::string key = resolvedPath(file);
    if (auto it = open_.find(key); it != open_.end())
        if (auto p = it->second.lock()) {
            p->refreshDef();
            if (keepDepth_ > 0)
                kept_.emplace(key, p);
            return p;
        }
    auto conn = std::make_unique<Connection>(file, false);
    // The scratch test uses the resolved key, matching the resolved directories stored by
    // addAlias.
    if (inScratchDir(key))
        conn->relaxDurability();
    auto tf = std::make_shared<TableFile>(file, std::move(conn));
    // open_ is only written after TableFile's constructor succeeds, so a file without a table
    // leaves no entry.
    open_[key] = tf;
    if (keepDepth_ > 0)
        kept_.emplace(key, tf);
    // Forget files nobody holds any more.
    for (auto i = open_.begin(); i != open_.end();)
        i = i->second.expired() ? open_.erase(i) : std::next(i);
    return tf;
}

std::shared_ptr<TableFile> Session::acquire(std::string_view aliasOrDir, std::string_view table)
{
    return acquirePath(tablePath(aliasOrDir, table));
}

// kept_ holds at most one reference per key, so a file is in use when anything besides that
// reference owns it. Example: kept and held by one cursor gives use_count 2, which is more than 1,
// so the file is in use.
bool Session::inUse(const fs::path& file) const
{
    const std::string key = resolvedPath(file);
    auto it = open_.find(key);
    if (it == open_.end())
        return false;
    // A file only kept open is not in use.
    return it->second.use_count() > long(kept_.count(key));
}

// Erasing the kept_ entry drops what may be the last reference, which closes the connection before
// the caller touches the file.
void Session::ensureFree(const fs::path& file, const std::string& table)
{
    if (inUse(file))
        throw Error(Error::Kind::InUse, "Table " + table + " is in use", table);
    const std::string key = resolvedPath(file);
    kept_.erase(key);
    open_.erase(key);
}

void Session::release(const fs::path& directory)
{
    // A resolved path ending in a separator has no filename; taking its parent makes it compare
    // equal to the parent paths of the keys.
    fs::path dir = resolvedPath(directory);
    if (!dir.has_filename())
        dir = dir.parent_path();
    // Keys are collected first, and the maps are only changed after every file has passed the
    // inUse check.
    std::vector<std::string> files;
    for (const auto& [key, file] : open_)
        if (fs::path(key).parent_path() == dir)
            files.push_back(key);
    // All or nothing: a file in use leaves every connection as it was.
    for (const auto& key : files)
        if (inUse(key))
            throw Error(Error::Kind::InUse, "Table " + fs::path(key).stem().string() + " is in use",
                        fs::path(key).stem().string());
    for (const auto& key : files) {
        kept_.erase(key);
        open_.erase(key);
    }
}

// While keepDepth_ is above zero, acquirePath pins every file it hands out in kept_.
KeepOpen::KeepOpen(Session& session) : session_(session)
{
    ++session_.keepDepth_;
}

KeepOpen::~KeepOpen()
{
    // Only the outermost scope clears kept_; files with no other owner close at that point.
    if (--session_.keepDepth_ == 0)
        session_.kept_.clear();
}

namespace {

// Puts a table file built beside its target in place; an old file of the
// same table in another letter case goes.
void swapIn(const fs::path& tmp, const fs::path& target, const std::optional<fs::path>& old, const char* failure,
            const std::string& table)
{
    // An old file under another letter case is removed only when it differs from the target;
    // errors from that removal are ignored. The rename then replaces any file named exactly as the
    // target.
    std::error_code ec;
    if (old && *old != target)
        fs::remove(*old, ec);
    fs::rename(tmp, target, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw Error(Error::Kind::Io, failure + table + ": " + ec.message(), table);
    }
}

} // namespace

// The name is made canonical and the definition checked before any file is touched. An old table
// of this name must not be in use; ensureFree also drops the session's connection to it.
void Session::createTable(std::string_view aliasOrDir, const TableDef& defIn)
{
    TableDef def = defIn;
    def.name = canonicalTableName(def.name);
    checkDef(def);
    Where w = locate(aliasOrDir, def.name);
    std::error_code ec;
    if (!fs::is_directory(w.dir, ec))
        throw Error(Error::Kind::Io, "Directory " + w.dir.string() + " does not exist", def.name);
    auto old = findTable(aliasOrDir, def.name);
    if (old)
        ensureFree(*old, def.name);
    // Build beside the target and rename over it: a failure leaves the old table.
    fs::path target = w.dir / (def.name + ".db");
    fs::path tmp = w.dir / (def.name + ".db.tmp");
    // Removes a temporary file left behind by an earlier failed build; errors are ignored.
    fs::remove(tmp, ec);
    try {
        Connection c(tmp, true);
        // Scratch directories get relaxed durability here too, as in acquirePath.
        if (inScratchDir(resolvedPath(tmp)))
            c.relaxDurability(true);
        // Table and indexes are created in one transaction, so the temporary file holds either all
        // of them or none.
        c.exec("BEGIN");
        c.exec(createSql(def));
        for (const auto& ix : def.indexes) {
            std::string sql = "CREATE INDEX " + quoteIdent(ix.name) + " ON " + quoteIdent(def.name) + " (";
            for (std::size_t i = 0; i < ix.fields.size(); ++i)
                sql += (i ? ", " : "") + quoteIdent(def.fields[def.fieldIndex(ix.fields[i])].name);
            c.exec(sql + ")");
        }
        c.exec("COMMIT");
    } catch (...) {
        fs::remove(tmp, ec);
        throw;
    }
    swapIn(tmp, target, old, "Cannot create table ", def.name);
}

// Fields, key and indexes are copied from the source definition; only the name is replaced, taken
// through locate so that it is canonical.
void Session::createTableLike(std::string_view dstAliasOrDir, std::string_view dstTable,
                              std::string_view srcAliasOrDir, std::string_view srcTable)
{
    TableDef def = tableDef(srcAliasOrDir, srcTable);
    def.name = locate(dstAliasOrDir, dstTable).table;
    createTable(dstAliasOrDir, def);
}

void Session::copyTable(std::string_view srcAliasOrDir, std::string_view table, std::string_view dstAliasOrDir)
{
    // The source stays acquired for the whole copy, so its connection remains open while the
    // backup reads it.
    auto src = acquire(srcAliasOrDir, table);
    Where w = locate(dstAliasOrDir, src->name());
    std::error_code ec;
    if (!fs::is_directory(w.dir, ec))
        throw Error(Error::Kind::Io, "Directory " + w.dir.string() + " does not exist", src->name());
    // A missing target makes equivalent fail through ec and return false, so only an existing file
    // that is the source itself is refused.
    if (fs::equivalent(src->path(), w.dir / (src->name() + ".db"), ec))
        throw Error(Error::Kind::BadStatement, "Cannot copy table " + src->name() + " onto itself", src->name());
    auto old = findTable(dstAliasOrDir, src->name());
    if (old)
        ensureFree(*old, src->name());
    fs::path target = w.dir / (src->name() + ".db");
    fs::path tmp = w.dir / (src->name() + ".db.tmp");
    fs::remove(tmp, ec);
    try {
        // SQLite's online backup copies the pages as the source connection sees them.
        Connection c(tmp, true);
        if (inScratchDir(resolvedPath(tmp)))
            c.relaxDurability(true);
        sqlite3_backup* b = sqlite3_backup_init(c.handle(), "main", src->conn().handle(), "main");
        if (!b)
            throw Error(Error::Kind::Io, "Cannot copy table " + src->name() + ": " + c.errorMessage(), src->name());
        // A page count of -1 copies the whole database in one step; finish is called before the
        // result is checked, so the backup handle is always released.
        const int rc = sqlite3_backup_step(b, -1);
        sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE)
            throw Error(Error::Kind::Io, "Cannot copy table " + src->name() + ": " + sqlite3_errstr(rc),
                        src->name());
    } catch (...) {
        fs::remove(tmp, ec);
        throw;
    }
    swapIn(tmp, target, old, "Cannot copy table ", src->name());
}

int Session::copyRows(std::string_view srcAliasOrDir, std::string_view srcTable, std::string_view dstAliasOrDir,
                      std::string_view dstTable)
{
    auto src = acquire(srcAliasOrDir, srcTable);
    auto dst = acquire(dstAliasOrDir, dstTable);
    // The pointers compare equal when both names reach one file, because the pool shares one
    // TableFile per resolved path.
    if (src == dst)
        throw Error(Error::Kind::BadStatement, "Cannot copy table " + src->name() + " onto itself", src->name());
    const TableDef& sd = src->def();
    const TableDef& dd = dst->def();
    // Fields are paired by name; every field of the source must have a place.
    std::vector<std::pair<int, int>> pairs;
    for (std::size_t i = 0; i < sd.fields.size(); ++i) {
        auto j = dd.findField(sd.fields[i].name);
        if (!j)
            throw Error(Error::Kind::UnknownField,
                        "Field '" + sd.fields[i].name + "' of table " + sd.name + " not found in table " + dd.name,
                        dd.name, sd.fields[i].name);
        pairs.emplace_back(int(i), *j);
    }
    std::string sel = "SELECT ";
    std::string ins = "INSERT INTO " + quoteIdent(dd.name) + " (";
    std::string marks;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        sel += (k ? ", " : "") + quoteIdent(sd.fields[pairs[k].first].name);
        ins += (k ? ", " : "") + quoteIdent(dd.fields[pairs[k].second].name);
        marks += k ? ", ?" : "?";
    }
    sel += " FROM " + quoteIdent(sd.name) + " ORDER BY rowid";
    ins += ") VALUES (" + marks + ")";

    // Only the destination takes part in the transaction. Any exception leaves the loop and the
    // destructor rolls back every row inserted so far.
    Transaction tx(dst);
    Statement s(src->conn().handle(), sel);
    Statement& put = dst->conn().cached(ins);
    int n = 0;
    while (s.step()) {
        // Reset comes before binding, because the cached statement may still hold the previous row
        // or an earlier caller's state.
        put.reset();
        for (std::size_t k = 0; k < pairs.size(); ++k)
            put.bind(int(k) + 1, coerce(dd.fields[pairs[k].second], s.column(int(k)), dd.name));
        try {
            put.step();
        } catch (const Error& e) {
            if (e.kind() == Error::Kind::KeyViolation)
                throw Error(Error::Kind::KeyViolation, "Key violation copying " + sd.name + " into " + dd.name,
                            dd.name);
            throw;
        }
        ++n;
    }
    tx.commit();
    // Cursors are told of the change only after the commit succeeded.
    dst->bump();
    return n;
}

void Session::deleteTable(std::string_view aliasOrDir, std::string_view table)
{
    fs::path p = tablePath(aliasOrDir, table);
    ensureFree(p, std::string(table));
    std::error_code ec;
    // SQLite's rollback journal beside the file is removed as well; an error there is ignored,
    // unlike the error for the table file itself.
    fs::remove(p, ec);
    if (ec)
        throw Error(Error::Kind::Io, "Cannot delete table " + std::string(table) + ": " + ec.message(),
                    std::string(table));
    fs::path journal = p;
    journal += "-journal";
    fs::remove(journal, ec);
}

void Session::renameTable(std::string_view aliasOrDir, std::string_view table, std::string_view newName)
{
    fs::path p = tablePath(aliasOrDir, table);
    std::string to = canonicalTableName(newName);
    ensureFree(p, std::string(table));
    // A clash that is the same file, as in a rename that changes only letter case, is allowed.
    if (auto clash = findTable(aliasOrDir, to); clash && !fs::equivalent(*clash, p))
        throw Error(Error::Kind::InUse, "Table " + to + " already exists", to);
    fs::path target = p.parent_path() / (to + ".db");
    {
        // The table inside the file carries the file's name.
        Connection c(p, false);
        TableDef def = readTableDef(c, p);
        if (def.name != to) {
            std::string tmpName = def.name + "_renaming";
            // A change of letter case alone goes through an intermediate name: orders becomes
            // orders_renaming, then Orders.
            if (iequals(def.name, to)) {
                c.exec("ALTER TABLE " + quoteIdent(def.name) + " RENAME TO " + quoteIdent(tmpName));
                c.exec("ALTER TABLE " + quoteIdent(tmpName) + " RENAME TO " + quoteIdent(to));
            } else {
                c.exec("ALTER TABLE " + quoteIdent(def.name) + " RENAME TO " + quoteIdent(to));
            }
        }
    }
    std::error_code ec;
    fs::rename(p, target, ec);
    if (ec)
        throw Error(Error::Kind::Io, "Cannot rename table " + std::string(table) + ": " + ec.message(),
                    std::string(table));
}

void Session::emptyTable(std::string_view aliasOrDir, std::string_view table)
{
    auto f = acquire(aliasOrDir, table);
    // Deletes every row in one statement, without a Transaction object.
    f->conn().exec("DELETE FROM " + quoteIdent(f->name()));
    f->bump();
}

int Session::rowCount(std::string_view aliasOrDir, std::string_view table)
{
    auto f = acquire(aliasOrDir, table);
    // count(*) is computed by SQLite, so no rows are read into the program; the statement is reset
    // for its next use.
    Statement& st = f->conn().cached("SELECT count(*) FROM " + quoteIdent(f->name()));
    st.step();
    const int n = int(st.columnInt(0));
    st.reset();
    return n;
}

int Session::execSql(std::string_view aliasOrDir, std::string_view sql, const Args& args)
{
    return sql::execute(*this, aliasOrDir, sql, args);
}

std::unique_ptr<Query> Session::query(std::string_view aliasOrDir, std::string_view sql, const Args& args)
{
    return sql::select(*this, aliasOrDir, sql, args);
}

Transaction::Transaction(std::shared_ptr<TableFile> file) : file_(std::move(file))
{
    // The counter is shared by the whole process, so every savepoint gets a new name and nested
    // transactions on one connection never share one.
    static std::atomic<unsigned> counter{0};
    name_ = "tx" + std::to_string(++counter);
    // SQLite starts a transaction when a savepoint opens outside one, and releasing that outermost
    // savepoint commits it.
    file_->conn().exec("SAVEPOINT " + name_);
}

Transaction::~Transaction()
{
    // An uncommitted transaction is rolled back, and any exception is swallowed because a
    // destructor must not throw.
    if (open_) {
        try {
            rollback();
        } catch (...) {
        }
    }
}

void Transaction::commit()
{
    if (!open_)
        return;
    // If RELEASE throws, open_ stays true and the destructor rolls back.
    file_->conn().exec("RELEASE " + name_);
    open_ = false;
}

void Transaction::rollback()
{
    if (!open_)
        return;
    // open_ is cleared first, so if a statement below throws, the destructor does not try the
    // rollback again.
    open_ = false;
    // ROLLBACK TO undoes the changes but keeps the savepoint, so RELEASE is still needed to remove
    // it. bump then makes cursors drop the undone rows.
    file_->conn().exec("ROLLBACK TO " + name_);
    file_->conn().exec("RELEASE " + name_);
    file_->bump();
}

} // namespace db
