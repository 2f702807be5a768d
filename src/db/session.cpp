#include "session.h"

#include "error.h"
#include "query.h"
#include "sql.h"
#include "sqlite.h"

#include "platform/file_stamp.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace db {

namespace {

std::string lower(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

std::string resolvedPath(const fs::path& p, bool* resolved = nullptr)
{
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    if (resolved)
        *resolved = !ec && c.is_absolute();
    return (ec ? p : c).string();
}

std::vector<std::int64_t> identityOf(const platform::FileStamp& st, std::int64_t schemaCookie)
{
    return {std::int64_t(st.identity.device), std::int64_t(st.identity.inode), std::int64_t(st.size),
            st.modified, st.changed, schemaCookie};
}

std::optional<std::int64_t> schemaCookie(Connection& conn)
{
    Statement& st = conn.cached("PRAGMA schema_version");
    std::optional<std::int64_t> cookie;
    if (st.step())
        cookie = st.columnInt(0);
    st.reset();
    return cookie;
}

// What tells one state of a table file from another without reading its
// tables: the file's place, size and times, and the schema cookie that every
// change of structure advances. Empty when the file cannot be examined. (The
// file itself is not opened here: closing a second handle would drop the
// locks SQLite holds on it.)
std::vector<std::int64_t> fileIdentity(const fs::path& file, Connection& conn)
{
    const auto st = platform::fileStamp(file);
    if (!st)
        return {};
    const auto cookie = schemaCookie(conn);
    return cookie ? identityOf(*st, *cookie) : std::vector<std::int64_t>{};
}

// Files left connected between scopes, at most: well within the descriptors
// a process has, and more than a build opens.
constexpr std::size_t kMaxIdleFiles = 96;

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

std::string canonicalTableName(std::string_view table)
{
    std::string t(table);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
        t.pop_back();
    if (t.size() > 3 && iequals(std::string_view(t).substr(t.size() - 3), ".db"))
        t.resize(t.size() - 3);
    if (t.empty() || t.find_first_of("/\\:") != std::string::npos || t == "." || t == ".." ||
        t.find('\0') != std::string::npos)
        throw Error(Error::Kind::MissingTable, "Invalid table name '" + std::string(table) + "'", std::string(table));
    return t;
}

TableFile::TableFile(fs::path path, std::unique_ptr<Connection> conn, bool kept, const TableDef* known)
    : path_(std::move(path)), conn_(std::move(conn)), shareReads_(kept)
{
    def_ = known ? *known : readTableDef(*conn_, path_);
}

TableFile::~TableFile() = default;

std::unique_ptr<Connection> TableFile::takeConnection()
{
    return std::move(conn_);
}

void TableFile::setShareReads(bool on)
{
    if (on == shareReads_)
        return;
    shareReads_ = on;
    if (on) {
        // Meanwhile the file is this process's alone: no locking and no
        // checking for other writers at every statement.
        conn_->exec("PRAGMA locking_mode=EXCLUSIVE");
        return;
    }
    snapshots_.clear();
    autoInc_.clear();
    // Back to sharing the file: the locks go with the next access (within a
    // transaction, with its end). That access reads the schema cookie the
    // session compares when it takes the file up again.
    conn_->exec("PRAGMA locking_mode=NORMAL");
    schemaGivenBack_.reset();
    if (!conn_->inTransaction())
        schemaGivenBack_ = schemaCookie(*conn_);
}

std::optional<long long> TableFile::nextAutoInc(int field) const
{
    auto it = autoInc_.find(field);
    if (!shareReads_ || it == autoInc_.end() || it->second.version != version_)
        return std::nullopt;
    return it->second.next;
}

void TableFile::rememberAutoInc(int field, long long next)
{
    if (shareReads_)
        autoInc_[field] = AutoIncNext{version_, next};
}

const TableFile::Snapshot* TableFile::snapshot(const std::string& key) const
{
    auto it = snapshots_.find(key);
    return it == snapshots_.end() ? nullptr : &it->second;
}

void TableFile::keepSnapshot(std::string key, Snapshot s)
{
    if (!shareReads_)
        return;
    // Narrowed readings are cheap to make again from the whole table: past a
    // few dozen, they go and the whole readings stay.
    if (snapshots_.size() >= 64)
        std::erase_if(snapshots_, [](const auto& e) { return !e.second.whole; });
    snapshots_.insert_or_assign(std::move(key), std::move(s));
}

void TableFile::adoptSnapshots(const TableFile& from)
{
    if (!shareReads_ || !from.shareReads_)
        return;
    snapshots_ = from.snapshots_;
}

void TableFile::reloadDef()
{
    def_ = readTableDef(*conn_, path_);
    bump();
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

void Session::addAlias(const std::string& name, const fs::path& directory, bool scratch)
{
    if (name.empty())
        throw Error(Error::Kind::MissingAlias, "An alias needs a name");
    // Another project's files need not stay connected.
    if (auto it = aliases_.find(lower(name)); it != aliases_.end() && it->second.second != directory)
        closeIdle();
    aliases_[lower(name)] = {name, directory};
    if (scratch)
        scratchDirs_[lower(name)] = resolvedPath(directory);
    else
        scratchDirs_.erase(lower(name));
}

void Session::removeAlias(std::string_view name)
{
    if (hasAlias(name))
        closeIdle();
    aliases_.erase(lower(name));
    scratchDirs_.erase(lower(name));
}

bool Session::inScratchDir(const fs::path& canonicalFile) const
{
    const std::string dir = canonicalFile.parent_path().string();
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

std::vector<std::string> Session::aliasNames() const
{
    std::vector<std::string> r;
    for (auto& [k, v] : aliases_)
        r.push_back(v.first);
    return r;
}

fs::path Session::directory(std::string_view aliasOrDir) const
{
    auto it = aliases_.find(lower(aliasOrDir));
    if (it != aliases_.end())
        return it->second.second;
    if (aliasOrDir.empty())
        throw Error(Error::Kind::MissingAlias, "No alias or directory given");
    return fs::path(std::string(aliasOrDir));
}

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

TableDef Session::tableDef(std::string_view aliasOrDir, std::string_view table)
{
    return acquire(aliasOrDir, table)->def();
}

std::string Session::fileKey(const fs::path& file, bool* resolved) const
{
    // Resolving a path looks at every directory above it. While files are
    // kept their directories stay where they are, so each directory is
    // resolved once and only the file itself is looked at (it may be a link).
    if (!kept_ || !file.has_parent_path() || !file.has_filename() || file.filename() == "." ||
        file.filename() == "..")
        return resolvedPath(file, resolved);
    std::error_code linkError;
    if (fs::is_symlink(fs::symlink_status(file, linkError)) || linkError)
        return resolvedPath(file, resolved);
    const std::string dir = file.parent_path().string();
    auto it = keptDirs_.find(dir);
    if (it == keptDirs_.end()) {
        bool ok = false;
        std::string r = resolvedPath(file.parent_path(), &ok);
        if (!ok) {
            if (resolved)
                *resolved = false;
            return (fs::path(r) / file.filename()).string();
        }
        it = keptDirs_.emplace(dir, std::move(r)).first;
    }
    if (resolved)
        *resolved = true;
    return (fs::path(it->second) / file.filename()).string();
}

std::shared_ptr<TableFile> Session::acquirePath(const fs::path& file)
{
    bool resolved = false;
    std::string key = fileKey(file, &resolved);
    auto it = open_.find(key);
    if (it != open_.end()) {
        auto p = it->second.lock();
        // Held by nobody but the idle pool: taken up only if still the same file.
        if (p && p.use_count() == 2 && idle_.count(key)) {
            p.reset();
            p = takeUpIdle(key);
        }
        if (p) {
            if (kept_) {
                kept_->emplace(key, p);
                p->setShareReads(true);
            }
            return p;
        }
    }
    // A resolved name spares SQLite resolving it again.
    auto conn = resolved ? std::make_unique<Connection>(key, false, kept_ != nullptr, true)
                         : std::make_unique<Connection>(file, false, kept_ != nullptr);
    if (inScratchDir(key))
        conn->relaxDurability();
    // Taken after the connection opened it: a file changed until then is read anew.
    const std::vector<std::int64_t> identity = fileIdentity(file, *conn);
    const KnownDef* known = nullptr;
    if (auto k = knownDefs_.find(key); !identity.empty() && k != knownDefs_.end() && k->second.identity == identity)
        known = &k->second;
    auto tf = std::make_shared<TableFile>(file, std::move(conn), kept_ != nullptr, known ? &known->def : nullptr);
    if (!known && !identity.empty())
        knownDefs_[key] = {identity, tf->def()};
    open_[key] = tf;
    if (kept_)
        kept_->emplace(key, tf);
    // Forget files nobody holds any more.
    for (auto i = open_.begin(); i != open_.end();)
        i = i->second.expired() ? open_.erase(i) : std::next(i);
    return tf;
}

std::shared_ptr<TableFile> Session::acquire(std::string_view aliasOrDir, std::string_view table)
{
    if (!kept_)
        return acquirePath(tablePath(aliasOrDir, table));
    // Kept files cannot be deleted, renamed or replaced, so a name found once
    // names the same file until the outermost KeepOpen ends.
    Where w = locate(aliasOrDir, table);
    std::string name = w.dir.string() + '\0' + lower(w.table);
    if (auto it = keptByName_.find(name); it != keptByName_.end())
        return it->second;
    auto tf = acquirePath(tablePath(aliasOrDir, table));
    keptByName_.emplace(std::move(name), tf);
    return tf;
}

KeepOpen::KeepOpen(Session& session) : session_(session), outer_(session.kept_)
{
    session_.kept_ = &files_;
}

KeepOpen::~KeepOpen()
{
    session_.kept_ = outer_;
    if (outer_) {
        outer_->insert(files_.begin(), files_.end());
        return;
    }
    session_.keptByName_.clear();
    session_.keptDirs_.clear();
    for (auto& [key, file] : files_) {
        try {
            file->setShareReads(false);
        } catch (const Error&) {
            // A lock that cannot be given back now goes when the file closes.
            continue;
        }
        session_.keepIdle(key, std::move(file));
    }
}

void Session::keepIdle(const std::string& key, std::shared_ptr<TableFile> file)
{
    const auto cookie = file->schemaGivenBack();
    const auto st = cookie ? platform::fileStamp(key) : std::nullopt;
    if (!st)
        return;
    idle_.insert_or_assign(key, IdleFile{std::move(file), identityOf(*st, *cookie), ++idleTick_});
    // Past the limit, the longest unused go.
    while (idle_.size() > kMaxIdleFiles)
        idle_.erase(std::min_element(idle_.begin(), idle_.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        }));
}

std::shared_ptr<TableFile> Session::takeUpIdle(const std::string& key)
{
    auto it = idle_.find(key);
    if (it == idle_.end())
        return nullptr;
    IdleFile& idle = it->second;
    // Anything done to the file meanwhile (written, replaced, deleted and
    // made again, its structure changed): the connection goes and the file
    // is opened afresh.
    bool same = false;
    try {
        // Taken up by a kept scope, the file is held alone from this reading on.
        if (kept_)
            idle.file->setShareReads(true);
        same = fileIdentity(key, idle.file->conn()) == idle.identity;
    } catch (const Error&) {
    }
    if (!same) {
        idle_.erase(it);
        return nullptr;
    }
    idle.lastUse = ++idleTick_;
    return idle.file;
}

void Session::closeIdle()
{
    idle_.clear();
}

void Session::forgetDefinition(const fs::path& file)
{
    knownDefs_.erase(fileKey(file));
}

bool Session::inUse(const fs::path& file) const
{
    const std::string key = fileKey(file);
    auto it = open_.find(key);
    if (it == open_.end())
        return false;
    // A file that is only idle is not in use.
    return it->second.use_count() > (idle_.count(key) ? 1 : 0);
}

void Session::ensureFree(const fs::path& file, const std::string& table)
{
    idle_.erase(fileKey(file));
    if (inUse(file))
        throw Error(Error::Kind::InUse, "Table " + table + " is in use", table);
}

namespace {

// Puts a table file built beside its target in place; an old file of the
// same table in another letter case goes.
void swapIn(const fs::path& tmp, const fs::path& target, const std::optional<fs::path>& old, const char* failure,
            const std::string& table)
{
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
    fs::remove(tmp, ec);
    try {
        Connection c(tmp, true);
        if (inScratchDir(fileKey(tmp)))
            c.relaxDurability(true);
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
    forgetDefinition(target);
    if (old)
        forgetDefinition(*old);
}

void Session::createTableLike(std::string_view dstAliasOrDir, std::string_view dstTable,
                              std::string_view srcAliasOrDir, std::string_view srcTable)
{
    TableDef def = tableDef(srcAliasOrDir, srcTable);
    def.name = locate(dstAliasOrDir, dstTable).table;
    createTable(dstAliasOrDir, def);
}

void Session::copyTable(std::string_view srcAliasOrDir, std::string_view table, std::string_view dstAliasOrDir)
{
    auto src = acquire(srcAliasOrDir, table);
    Where w = locate(dstAliasOrDir, src->name());
    std::error_code ec;
    if (!fs::is_directory(w.dir, ec))
        throw Error(Error::Kind::Io, "Directory " + w.dir.string() + " does not exist", src->name());
    if (fs::equivalent(src->path(), w.dir / (src->name() + ".db"), ec))
        throw Error(Error::Kind::BadStatement, "Cannot copy table " + src->name() + " onto itself", src->name());
    auto old = findTable(dstAliasOrDir, src->name());
    fs::path target = w.dir / (src->name() + ".db");
    bool resolved = false;
    const std::string key = fileKey(target, &resolved);
    const bool inPlace = old && *old == target && inScratchDir(key);
    // A scratch table overwritten where it is may be written through the
    // connection left idle on it, when nothing else holds that and the file
    // there is still the one it is connected to.
    std::unique_ptr<Connection> idleConn;
    if (auto it = idle_.find(key); inPlace && it != idle_.end() && it->second.file.use_count() == 1) {
        // The same device and inode; what is in it does not matter.
        const auto st = platform::fileStamp(key);
        const auto& was = it->second.identity;
        if (st && std::int64_t(st->identity.device) == was[0] && std::int64_t(st->identity.inode) == was[1])
            idleConn = it->second.file->takeConnection();
        idle_.erase(it);
    }
    if (old)
        ensureFree(*old, src->name());
    // SQLite's online backup copies the pages as the source connection sees them.
    auto copyInto = [&](Connection& c) {
        sqlite3_backup* b = sqlite3_backup_init(c.handle(), "main", src->conn().handle(), "main");
        if (!b)
            throw Error(Error::Kind::Io, "Cannot copy table " + src->name() + ": " + c.errorMessage(), src->name());
        const int rc = sqlite3_backup_step(b, -1);
        sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE)
            throw Error(Error::Kind::Io, "Cannot copy table " + src->name() + ": " + sqlite3_errstr(rc),
                        src->name());
    };
    // A scratch table is overwritten where it is: it is rebuilt whenever it is
    // needed, so a copy that stops half-way loses nothing, and the file system
    // is spared a new file and a rename over the old one.
    if (inPlace) {
        std::unique_ptr<Connection> c;
        try {
            if (idleConn) {
                c = std::move(idleConn);
                if (kept_)
                    c->exec("PRAGMA locking_mode=EXCLUSIVE");
            } else {
                c = resolved ? std::make_unique<Connection>(key, false, kept_ != nullptr, true)
                             : std::make_unique<Connection>(target, false, kept_ != nullptr);
            }
            c->relaxDurability(true);
            copyInto(*c);
        } catch (const Error&) {
            // A spoilt scratch file: the copy is built beside it instead.
            c.reset();
        }
        if (c) {
            // The copy has the source's definition. While files are kept, the
            // connection that wrote it stays open for the cursors to come.
            knownDefs_.erase(key);
            if (auto identity = fileIdentity(target, *c); !identity.empty())
                knownDefs_[key] = {std::move(identity), src->def()};
            if (kept_) {
                c->relaxDurability();
                auto tf = std::make_shared<TableFile>(target, std::move(c), true, &src->def());
                tf->adoptSnapshots(*src);
                open_[key] = tf;
                kept_->insert_or_assign(key, tf);
            }
            return;
        }
    }
    fs::path tmp = w.dir / (src->name() + ".db.tmp");
    fs::remove(tmp, ec);
    try {
        Connection c(tmp, true);
        if (inScratchDir(fileKey(tmp)))
            c.relaxDurability(true);
        copyInto(c);
    } catch (...) {
        fs::remove(tmp, ec);
        throw;
    }
    swapIn(tmp, target, old, "Cannot copy table ", src->name());
    forgetDefinition(target);
    if (old)
        forgetDefinition(*old);
}

int Session::copyRows(std::string_view srcAliasOrDir, std::string_view srcTable, std::string_view dstAliasOrDir,
                      std::string_view dstTable)
{
    auto src = acquire(srcAliasOrDir, srcTable);
    auto dst = acquire(dstAliasOrDir, dstTable);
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

    Transaction tx(dst);
    Statement s(src->conn().handle(), sel);
    Statement& put = dst->conn().cached(ins);
    int n = 0;
    while (s.step()) {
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
    dst->bump();
    return n;
}

void Session::deleteTable(std::string_view aliasOrDir, std::string_view table)
{
    fs::path p = tablePath(aliasOrDir, table);
    ensureFree(p, std::string(table));
    std::error_code ec;
    fs::remove(p, ec);
    if (ec)
        throw Error(Error::Kind::Io, "Cannot delete table " + std::string(table) + ": " + ec.message(),
                    std::string(table));
    fs::path journal = p;
    journal += "-journal";
    fs::remove(journal, ec);
    forgetDefinition(p);
}

void Session::renameTable(std::string_view aliasOrDir, std::string_view table, std::string_view newName)
{
    fs::path p = tablePath(aliasOrDir, table);
    std::string to = canonicalTableName(newName);
    ensureFree(p, std::string(table));
    if (auto clash = findTable(aliasOrDir, to); clash && !fs::equivalent(*clash, p))
        throw Error(Error::Kind::InUse, "Table " + to + " already exists", to);
    fs::path target = p.parent_path() / (to + ".db");
    {
        // The table inside the file carries the file's name.
        Connection c(p, false);
        TableDef def = readTableDef(c, p);
        if (def.name != to) {
            std::string tmpName = def.name + "_renaming";
            if (iequals(def.name, to)) {
                c.exec("ALTER TABLE " + quoteIdent(def.name) + " RENAME TO " + quoteIdent(tmpName));
                c.exec("ALTER TABLE " + quoteIdent(tmpName) + " RENAME TO " + quoteIdent(to));
            } else {
                c.exec("ALTER TABLE " + quoteIdent(def.name) + " RENAME TO " + quoteIdent(to));
            }
        }
    }
    forgetDefinition(p);
    std::error_code ec;
    fs::rename(p, target, ec);
    forgetDefinition(target);
    if (ec)
        throw Error(Error::Kind::Io, "Cannot rename table " + std::string(table) + ": " + ec.message(),
                    std::string(table));
}

void Session::emptyTable(std::string_view aliasOrDir, std::string_view table)
{
    auto f = acquire(aliasOrDir, table);
    f->conn().exec("DELETE FROM " + quoteIdent(f->name()));
    f->bump();
}

int Session::rowCount(std::string_view aliasOrDir, std::string_view table)
{
    auto f = acquire(aliasOrDir, table);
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
    static std::atomic<unsigned> counter{0};
    name_ = "tx" + std::to_string(++counter);
    file_->conn().exec("SAVEPOINT " + name_);
}

Transaction::~Transaction()
{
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
    Connection& c = file_->conn();
    if (!file_->sharesReads() || !c.durable()) {
        c.exec("RELEASE " + name_);
        open_ = false;
        return;
    }
    // A file held alone keeps its journal between transactions: SQLite zeroes
    // and syncs it at every commit and syncs it once more when the file
    // closes. Committed as a shared file is, the journal is simply deleted.
    // The file is not ours alone from the commit until the lock is taken
    // again: a change another program made meanwhile drops the shared rows.
    const std::int64_t before = c.dataVersion();
    c.exec("PRAGMA locking_mode=NORMAL");
    try {
        c.exec("RELEASE " + name_);
    } catch (...) {
        c.exec("PRAGMA locking_mode=EXCLUSIVE");
        throw;
    }
    open_ = false;
    try {
        c.exec("PRAGMA locking_mode=EXCLUSIVE");
        if (c.dataVersion() != before)
            file_->bump();
    } catch (const Error&) {
        // Committed all the same. The file could not be taken again at once
        // (another program holds it): what was shared may be out of date.
        file_->bump();
    }
}

void Transaction::rollback()
{
    if (!open_)
        return;
    open_ = false;
    file_->conn().exec("ROLLBACK TO " + name_);
    file_->conn().exec("RELEASE " + name_);
    file_->bump();
}

} // namespace db
