// db_bench: the table engine (src/db) against the SQLite C API doing the same
// work on the same data, side by side in one run.
//
//   BM_Scan_*        8 filtered scans "Panel = %d and Type = %d" (one per
//                    panel), each hitting ~3,100 of the 50,000 rows
//   BM_ScanAll_*     one filtered scan "Panel >= %d" hitting all 50,000 rows
//   BM_ScanShuffled_*, BM_ScanAllShuffled_*
//                    the same on a file whose rows were inserted in random
//                    order: each row reached through the key index lies on
//                    another page, so both sides do more SQLite work while
//                    the engine's own overhead stays the same
//   BM_Seek_*        100,000 exact primary key seeks (Panel, Card, Address),
//                    reading Text1 of each found row; _Raw steps in autocommit
//                    (a file lock per seek), _RawTx holds one read transaction
//   BM_Append_*      50,000 appends in one transaction into an empty table
//
// The per-work drivers are kept out of line ([[gnu::noinline]]) so that a
// profiler can be pointed at one of them, e.g.
//   valgrind --tool=callgrind --toggle-collect='*scanAllEngineBench*'
//       build-bench/bench/db_bench --skip_checks --benchmark_filter='^BM_ScanAll_Engine/'
//
// Pairs share the work name: BM_<Work>_Raw* are the baselines, BM_<Work>_Engine
// is the engine as application code uses it (fields looked up by name for each
// row); BM_<Work>_EngineFields resolves the db::Field handles once per scan, to
// show what the by-name look-ups cost.
//
// Honesty rules kept by every pair:
//   - the same file contents (one file built, then copied byte for byte), the
//     same SQLite build and connection settings (journal_mode=DELETE, default
//     2 MB page cache for a 3.4 MB file); the engine's SQL is traced and its
//     query plan printed next to the raw statement's;
//   - the same rows in the same (key) order, every field of every matched row
//     read into a fresh C++ value (ints, std::string, bool) per row;
//   - blank reads as 0 / "" / false on both sides;
//   - each row passes through benchmark::DoNotOptimize, and the row count is
//     checked after each timed loop (the benchmark fails if it differs);
//   - before any timing, main() runs every piece of work once on both sides with
//     a full content digest and compares it with the digest of the generated
//     data: any mismatch aborts the run (--checks_only stops there).
#include "db/session.h"
#include "db/sqlite.h" // only to read the engine's SQL text during the checks
#include "db/table.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kPanels = 8;
constexpr int kCards = 25;
constexpr int kAddresses = 250;
constexpr int kRows = kPanels * kCards * kAddresses; // 50,000
constexpr int kSeeks = 100'000;
constexpr int kScanType = 1; // about half the rows are of this type

// ---------------------------------------------------------------------------
// Data

struct Row {
    int panel = 0, card = 0, address = 0, type = 0;
    std::string text1, text2; // "" is stored as null (blank)
    bool pseudo = false;
    int route = 0;
    std::optional<int> altRoute; // often blank
    int zone = 0, mode = 0, level = 0, delay = 0;
};

// What a reader holds after reading one row: every field as a plain C++ value.
struct RowOut {
    int panel = 0, card = 0, address = 0, type = 0;
    std::string text1, text2;
    bool pseudo = false;
    int route = 0, altRoute = 0, zone = 0, mode = 0, level = 0, delay = 0;
};

RowOut expectedOut(const Row& r)
{
    RowOut o;
    o.panel = r.panel;
    o.card = r.card;
    o.address = r.address;
    o.type = r.type;
    o.text1 = r.text1;
    o.text2 = r.text2;
    o.pseudo = r.pseudo;
    o.route = r.route;
    o.altRoute = r.altRoute.value_or(0);
    o.zone = r.zone;
    o.mode = r.mode;
    o.level = r.level;
    o.delay = r.delay;
    return o;
}

// FNV-1a over values. The full form (used by the checks) covers every byte;
// the light form (used in the timed loops) covers the numbers and text sizes,
// the rows themselves being kept alive by DoNotOptimize.
struct Digest {
    std::uint64_t h = 1469598103934665603ull;
    std::int64_t rows = 0;

    void mix(std::uint64_t v) { h = (h ^ v) * 1099511628211ull; }
    void text(const std::string& s, bool full)
    {
        mix(s.size());
        if (full)
            for (char c : s)
                mix(static_cast<unsigned char>(c));
    }
    void add(const RowOut& r, bool full)
    {
        ++rows;
        mix(std::uint64_t(r.panel));
        mix(std::uint64_t(r.card));
        mix(std::uint64_t(r.address));
        mix(std::uint64_t(r.type));
        text(r.text1, full);
        text(r.text2, full);
        mix(r.pseudo ? 1 : 0);
        mix(std::uint64_t(r.route));
        mix(std::uint64_t(r.altRoute));
        mix(std::uint64_t(r.zone));
        mix(std::uint64_t(r.mode));
        mix(std::uint64_t(r.level));
        mix(std::uint64_t(r.delay));
    }
    bool operator==(const Digest&) const = default;
};

std::vector<Row> generateRows()
{
    std::mt19937 rng(20240611);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    static const char* places[] = {"Hall", "Room", "Stair", "Lobby", "Corridor", "Office", "Plant room", "Kitchen",
                                   "Store", "Lift motor rm"};
    static const char* kinds[] = {"Smoke", "Heat", "MCP", "Sounder", "Beacon", "Input", "Output", "Isolator"};
    std::vector<Row> rows;
    rows.reserve(kRows);
    for (int p = 1; p <= kPanels; ++p)
        for (int c = 1; c <= kCards; ++c)
            for (int a = 1; a <= kAddresses; ++a) {
                Row r;
                r.panel = p;
                r.card = c;
                r.address = a;
                int t = pick(1, 100);
                r.type = t <= 50 ? 1 : t <= 70 ? 2 : t <= 80 ? 3 : 4 + (t % 6); // 1: ~50%, 2: ~20%, ...
                // 4 to 16 characters, some exactly 16 (past the short-string buffer).
                std::string s = std::string(places[pick(0, 9)]) + " " + std::to_string(pick(1, 9)) + "." +
                                std::to_string(pick(0, 99));
                r.text1 = db::cutText(s, 16);
                if (pick(1, 100) > 30)
                    r.text2 = db::cutText(std::string(kinds[pick(0, 7)]) + " P" + std::to_string(p) + "C" +
                                              std::to_string(c) + "A" + std::to_string(a),
                                          16);
                r.pseudo = pick(1, 100) <= 5;
                r.route = pick(0, 200);
                if (pick(1, 100) > 30)
                    r.altRoute = pick(0, 200);
                r.zone = pick(1, 500);
                r.mode = pick(0, 3);
                r.level = pick(0, 100);
                r.delay = pick(0, 60);
                rows.push_back(std::move(r));
            }
    return rows; // key order

}

db::TableDef objectDef()
{
    using db::FieldType;
    db::TableDef d;
    d.name = "Object";
    d.fields = {
        {"Panel", FieldType::Short, 0},  {"Card", FieldType::Short, 0},     {"Address", FieldType::Short, 0},
        {"Type", FieldType::Short, 0},   {"Text1", FieldType::Text, 16},    {"Text2", FieldType::Text, 16},
        {"IsPseudo", FieldType::Logical, 0}, {"Route", FieldType::Short, 0}, {"AltRoute", FieldType::Short, 0},
        {"Zone", FieldType::Short, 0},   {"Mode", FieldType::Short, 0},     {"Level", FieldType::Short, 0},
        {"Delay", FieldType::Short, 0},
    };
    d.primaryKey = {"Panel", "Card", "Address"};
    return d;
}

const char* const kColumns = "\"Panel\", \"Card\", \"Address\", \"Type\", \"Text1\", \"Text2\", \"IsPseudo\", "
                             "\"Route\", \"AltRoute\", \"Zone\", \"Mode\", \"Level\", \"Delay\"";
const std::string kKeyOrder = " ORDER BY \"Panel\", \"Card\", \"Address\"";
const std::string kRawScanSql =
    std::string("SELECT ") + kColumns + " FROM \"Object\" WHERE \"Panel\" = ? AND \"Type\" = ?" + kKeyOrder;
const std::string kRawScanAllSql = std::string("SELECT ") + kColumns + " FROM \"Object\" WHERE \"Panel\" >= ?" + kKeyOrder;
const std::string kRawSeekSql = "SELECT \"Text1\" FROM \"Object\" WHERE \"Panel\" = ? AND \"Card\" = ? AND \"Address\" = ?";
const std::string kRawInsertSql = std::string("INSERT INTO \"Object\" (") + kColumns +
                                  ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// ---------------------------------------------------------------------------
// Raw SQLite helpers

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what);
}

void check(sqlite3* db, int rc, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(std::string(what) + ": " + sqlite3_errmsg(db));
}

sqlite3* openRaw(const fs::path& file)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        fail("open " + file.string() + ": " + msg);
    }
    // The engine's connection setting, so both sides journal the same way.
    check(db, sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), "journal_mode");
    return db;
}

sqlite3_stmt* prepare(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* st = nullptr;
    check(db, sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &st, nullptr), "prepare");
    return st;
}

void exec(sqlite3* db, const char* sql)
{
    check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql);
}

std::string colText(sqlite3_stmt* st, int i)
{
    const unsigned char* p = sqlite3_column_text(st, i);
    return p ? std::string(reinterpret_cast<const char*>(p), std::size_t(sqlite3_column_bytes(st, i))) : std::string();
}

void readRaw(sqlite3_stmt* st, RowOut& r)
{
    r.panel = sqlite3_column_int(st, 0);
    r.card = sqlite3_column_int(st, 1);
    r.address = sqlite3_column_int(st, 2);
    r.type = sqlite3_column_int(st, 3);
    r.text1 = colText(st, 4);
    r.text2 = colText(st, 5);
    r.pseudo = sqlite3_column_int(st, 6) != 0;
    r.route = sqlite3_column_int(st, 7);
    r.altRoute = sqlite3_column_int(st, 8);
    r.zone = sqlite3_column_int(st, 9);
    r.mode = sqlite3_column_int(st, 10);
    r.level = sqlite3_column_int(st, 11);
    r.delay = sqlite3_column_int(st, 12);
}

// One filtered scan with a prepared statement: reset, bind, step to the end.
void scanRaw(sqlite3_stmt* st, std::initializer_list<int> params, Digest& d, bool full)
{
    sqlite3_reset(st);
    int i = 1;
    for (int v : params)
        sqlite3_bind_int(st, i++, v);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        RowOut r;
        readRaw(st, r);
        benchmark::DoNotOptimize(r);
        d.add(r, full);
    }
    if (rc != SQLITE_DONE)
        fail(std::string("raw scan: ") + sqlite3_errmsg(sqlite3_db_handle(st)));
}

void bindText(sqlite3_stmt* st, int i, const std::string& s)
{
    if (s.empty())
        sqlite3_bind_null(st, i); // blank is null, as the engine stores it
    else
        sqlite3_bind_text(st, i, s.data(), int(s.size()), SQLITE_STATIC);
}

// Appends all rows in one transaction with a prepared INSERT.
[[gnu::noinline]] void appendRaw(sqlite3* db, const std::vector<Row>& rows)
{
    exec(db, "BEGIN");
    sqlite3_stmt* st = prepare(db, kRawInsertSql);
    for (const Row& r : rows) {
        sqlite3_reset(st);
        sqlite3_bind_int(st, 1, r.panel);
        sqlite3_bind_int(st, 2, r.card);
        sqlite3_bind_int(st, 3, r.address);
        sqlite3_bind_int(st, 4, r.type);
        bindText(st, 5, r.text1);
        bindText(st, 6, r.text2);
        sqlite3_bind_int(st, 7, r.pseudo ? 1 : 0);
        sqlite3_bind_int(st, 8, r.route);
        if (r.altRoute)
            sqlite3_bind_int(st, 9, *r.altRoute);
        else
            sqlite3_bind_null(st, 9);
        sqlite3_bind_int(st, 10, r.zone);
        sqlite3_bind_int(st, 11, r.mode);
        sqlite3_bind_int(st, 12, r.level);
        sqlite3_bind_int(st, 13, r.delay);
        if (sqlite3_step(st) != SQLITE_DONE) {
            std::string msg = sqlite3_errmsg(db);
            sqlite3_finalize(st);
            fail("raw insert: " + msg);
        }
    }
    sqlite3_finalize(st);
    exec(db, "COMMIT");
}

std::int64_t countRows(const fs::path& file)
{
    sqlite3* db = openRaw(file);
    sqlite3_stmt* st = prepare(db, "SELECT count(*) FROM \"Object\"");
    sqlite3_step(st);
    std::int64_t n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

Digest fileDigest(const fs::path& file)
{
    sqlite3* db = openRaw(file);
    sqlite3_stmt* st = prepare(db, kRawScanAllSql);
    Digest d;
    scanRaw(st, {1}, d, true);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return d;
}

// ---------------------------------------------------------------------------
// Engine helpers

// Field by name per row, as the application code reads a record.
void readEngine(db::Table& t, RowOut& r)
{
    r.panel = t.field("Panel").asInteger();
    r.card = t.field("Card").asInteger();
    r.address = t.field("Address").asInteger();
    r.type = t.field("Type").asInteger();
    r.text1 = t.field("Text1").asString();
    r.text2 = t.field("Text2").asString();
    r.pseudo = t.field("IsPseudo").asBoolean();
    r.route = t.field("Route").asInteger();
    r.altRoute = t.field("AltRoute").asInteger();
    r.zone = t.field("Zone").asInteger();
    r.mode = t.field("Mode").asInteger();
    r.level = t.field("Level").asInteger();
    r.delay = t.field("Delay").asInteger();
}

// The same with the db::Field handles resolved once.
struct EngineFields {
    db::Field panel, card, address, type, text1, text2, pseudo, route, altRoute, zone, mode, level, delay;
    explicit EngineFields(db::Table& t)
        : panel(t.field("Panel")), card(t.field("Card")), address(t.field("Address")), type(t.field("Type")),
          text1(t.field("Text1")), text2(t.field("Text2")), pseudo(t.field("IsPseudo")), route(t.field("Route")),
          altRoute(t.field("AltRoute")), zone(t.field("Zone")), mode(t.field("Mode")), level(t.field("Level")),
          delay(t.field("Delay"))
    {
    }
    void read(RowOut& r) const
    {
        r.panel = panel.asInteger();
        r.card = card.asInteger();
        r.address = address.asInteger();
        r.type = type.asInteger();
        r.text1 = text1.asString();
        r.text2 = text2.asString();
        r.pseudo = pseudo.asBoolean();
        r.route = route.asInteger();
        r.altRoute = altRoute.asInteger();
        r.zone = zone.asInteger();
        r.mode = mode.asInteger();
        r.level = level.asInteger();
        r.delay = delay.asInteger();
    }
};

// One filtered scan: set the filter (which reloads the cursor), then first..eof.
template <class... A>
void scanEngine(db::Table& t, bool cachedFields, Digest& d, bool full, std::string_view filter, A... args)
{
    t.filter(filter, args...);
    if (cachedFields) {
        EngineFields f(t);
        for (t.first(); !t.eof(); t.next()) {
            RowOut r;
            f.read(r);
            benchmark::DoNotOptimize(r);
            d.add(r, full);
        }
    } else {
        for (t.first(); !t.eof(); t.next()) {
            RowOut r;
            readEngine(t, r);
            benchmark::DoNotOptimize(r);
            d.add(r, full);
        }
    }
}

[[gnu::noinline]] void appendEngine(db::Table& t, const std::vector<Row>& rows)
{
    db::Transaction tx(t.file());
    for (const Row& r : rows) {
        t.append();
        t.field("Panel").setInteger(r.panel);
        t.field("Card").setInteger(r.card);
        t.field("Address").setInteger(r.address);
        t.field("Type").setInteger(r.type);
        t.field("Text1").setString(r.text1);
        t.field("Text2").setString(r.text2);
        t.field("IsPseudo").setBoolean(r.pseudo);
        t.field("Route").setInteger(r.route);
        if (r.altRoute)
            t.field("AltRoute").setInteger(*r.altRoute);
        t.field("Zone").setInteger(r.zone);
        t.field("Mode").setInteger(r.mode);
        t.field("Level").setInteger(r.level);
        t.field("Delay").setInteger(r.delay);
        t.post();
    }
    tx.commit();
}

// ---------------------------------------------------------------------------
// The shared environment: built once, removed at the end.

// One table file in a given row layout, open on both sides: the engine's file
// and a byte-for-byte copy for raw SQLite.
struct Layout {
    std::string name;
    std::string alias;
    std::unique_ptr<db::Table> scanTable; // filtered per scan
    sqlite3* raw = nullptr;
    sqlite3_stmt* rawScan = nullptr;
    sqlite3_stmt* rawScanAll = nullptr;
    sqlite3_stmt* rawSeek = nullptr;

    void close()
    {
        sqlite3_finalize(rawScan);
        sqlite3_finalize(rawScanAll);
        sqlite3_finalize(rawSeek);
        rawScan = rawScanAll = rawSeek = nullptr;
        sqlite3_close(raw);
        raw = nullptr;
        scanTable.reset();
    }
};

struct Env {
    fs::path root;
    std::vector<Row> keyRows;      // key order: a table the tool built panel by panel
    std::vector<Row> shuffledRows; // the same rows in random order: a table grown by edits
    std::vector<std::array<int, 3>> seekKeys;
    std::map<std::array<int, 3>, const Row*> byKey;

    db::Session session;
    Layout keyOrder;
    Layout shuffled;
    std::unique_ptr<db::Table> seekTable; // unfiltered, on the key-order file

    fs::path templateFile() const { return root / "template" / "Object.db"; }
    fs::path engineAppendFile() const { return root / "append_engine" / "Object.db"; }
    fs::path rawAppendFile() const { return root / "append_raw" / "Object.db"; }

    Env()
    {
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        root = fs::temp_directory_path() / ("ostrel_db_bench_" + std::to_string(stamp) + "_" +
                                            std::to_string(std::random_device{}()));
        for (const char* sub : {"template", "engine", "raw", "engine_shuffled", "raw_shuffled", "append_engine",
                                "append_raw"})
            fs::create_directories(root / sub);
        try {
            build();
        } catch (...) {
            teardown();
            throw;
        }
    }
    ~Env() { teardown(); }

    void teardown()
    {
        keyOrder.close();
        shuffled.close();
        seekTable.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // The engine creates the file (its own schema); the rows go in with the raw
    // insert; the raw side gets a byte-for-byte copy.
    void makeLayout(Layout& l, std::string name, const std::string& alias, const std::string& engineDir,
                    const std::string& rawDir, const std::vector<Row>& rows)
    {
        l.name = std::move(name);
        l.alias = alias;
        session.addAlias(alias, root / engineDir);
        fs::copy_file(templateFile(), root / engineDir / "Object.db");
        {
            sqlite3* db = openRaw(root / engineDir / "Object.db");
            appendRaw(db, rows);
            sqlite3_close(db);
        }
        fs::copy_file(root / engineDir / "Object.db", root / rawDir / "Object.db");
        l.raw = openRaw(root / rawDir / "Object.db");
        l.rawScan = prepare(l.raw, kRawScanSql);
        l.rawScanAll = prepare(l.raw, kRawScanAllSql);
        l.rawSeek = prepare(l.raw, kRawSeekSql);
        l.scanTable = std::make_unique<db::Table>(session, alias, "Object");
        l.scanTable->open();
    }

    void build()
    {
        keyRows = generateRows();
        shuffledRows = keyRows;
        std::mt19937 rng(99);
        std::shuffle(shuffledRows.begin(), shuffledRows.end(), rng);
        for (const Row& r : keyRows)
            byKey[{r.panel, r.card, r.address}] = &r;
        seekKeys.reserve(kSeeks);
        for (int i = 0; i < kSeeks; ++i) {
            const Row& r = keyRows[std::uniform_int_distribution<std::size_t>(0, keyRows.size() - 1)(rng)];
            seekKeys.push_back({r.panel, r.card, r.address});
        }

        session.addAlias("Template", root / "template");
        session.addAlias("AppendWork", root / "append_engine");
        session.createTable("Template", objectDef());
        makeLayout(keyOrder, "key order", "Work", "engine", "raw", keyRows);
        makeLayout(shuffled, "shuffled", "WorkShuffled", "engine_shuffled", "raw_shuffled", shuffledRows);
        seekTable = std::make_unique<db::Table>(session, "Work", "Object");
        seekTable->open();
    }

    // Expected results computed from the generated rows alone.
    Digest expectedScan(int panel, int type) const
    {
        Digest d;
        for (const auto& [k, r] : byKey) // key order
            if (r->panel == panel && r->type == type)
                d.add(expectedOut(*r), true);
        return d;
    }
    Digest expectedAll() const
    {
        Digest d;
        for (const auto& [k, r] : byKey)
            d.add(expectedOut(*r), true);
        return d;
    }
    std::int64_t expectedScanRows() const
    {
        std::int64_t n = 0;
        for (int p = 1; p <= kPanels; ++p)
            n += expectedScan(p, kScanType).rows;
        return n;
    }
};

Env* g = nullptr;

// ---------------------------------------------------------------------------
// Checks run once before any timing.

void expectSame(const std::string& what, const Digest& expected, const Digest& engine, const Digest& raw)
{
    std::fprintf(stderr, "check %-56s rows %6lld  engine %s  raw %s\n", what.c_str(), (long long)expected.rows,
                 engine == expected ? "ok" : "MISMATCH", raw == expected ? "ok" : "MISMATCH");
    if (!(engine == expected) || !(raw == expected))
        fail("results differ: " + what + " (engine rows " + std::to_string(engine.rows) + ", raw rows " +
             std::to_string(raw.rows) + ", expected " + std::to_string(expected.rows) + ")");
}

int traceStatement(unsigned type, void* ctx, void* p, void*)
{
    if (type == SQLITE_TRACE_STMT) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p));
        if (sql)
            static_cast<std::vector<std::string>*>(ctx)->push_back(sql);
    }
    return 0;
}

void printPlan(sqlite3* db, const std::string& who, const std::string& sql)
{
    std::fprintf(stderr, "  %s: %s\n", who.c_str(), sql.c_str());
    sqlite3_stmt* st = prepare(db, "EXPLAIN QUERY PLAN " + sql);
    while (sqlite3_step(st) == SQLITE_ROW)
        std::fprintf(stderr, "      plan: %s\n", reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
}

[[gnu::noinline]] std::int64_t seekRawLoop(sqlite3_stmt* st, const std::vector<std::array<int, 3>>& keys, Digest* full)
{
    std::int64_t found = 0;
    for (const auto& k : keys) {
        sqlite3_reset(st);
        sqlite3_bind_int(st, 1, k[0]);
        sqlite3_bind_int(st, 2, k[1]);
        sqlite3_bind_int(st, 3, k[2]);
        if (sqlite3_step(st) == SQLITE_ROW) {
            std::string s = colText(st, 0);
            benchmark::DoNotOptimize(s);
            if (full) {
                full->text(s, true);
                ++full->rows;
            }
            ++found;
        }
    }
    sqlite3_reset(st);
    return found;
}

[[gnu::noinline]] std::int64_t seekEngineLoop(db::Table& t, const std::vector<std::array<int, 3>>& keys, Digest* full)
{
    std::int64_t found = 0;
    for (const auto& k : keys) {
        if (t.find(k[0], k[1], k[2])) {
            std::string s = t.field("Text1").asString();
            benchmark::DoNotOptimize(s);
            if (full) {
                full->text(s, true);
                ++full->rows;
            }
            ++found;
        }
    }
    return found;
}

void runChecks(Env& e)
{
    std::fprintf(stderr, "data: %d rows in %s\n", kRows, e.root.string().c_str());
    std::fprintf(stderr, "file size: %lld bytes (SQLite %s)\n",
                 (long long)fs::file_size(e.root / "raw" / "Object.db"), sqlite3_libversion());

    // The engine's own SQL for the two filters, and both sides' query plans.
    {
        std::vector<std::string> seen;
        db::Table& t = *e.keyOrder.scanTable;
        sqlite3* edb = t.file()->conn().handle();
        sqlite3_trace_v2(edb, SQLITE_TRACE_STMT, traceStatement, &seen);
        t.filter("Panel = %d and Type = %d", 1, kScanType);
        t.filter("Panel >= %d", 1);
        sqlite3_trace_v2(edb, 0, nullptr, nullptr);
        std::fprintf(stderr, "query plans (engine SQL as traced on its connection):\n");
        for (const auto& s : seen)
            printPlan(e.keyOrder.raw, "engine", s);
        printPlan(e.keyOrder.raw, "raw   ", kRawScanSql);
        printPlan(e.keyOrder.raw, "raw   ", kRawScanAllSql);
        printPlan(e.keyOrder.raw, "raw   ", kRawSeekSql);
    }

    for (Layout* l : {&e.keyOrder, &e.shuffled}) {
        for (bool cached : {false, true}) {
            std::string how = " [" + l->name + (cached ? ", fields resolved once]" : "]");
            for (int p = 1; p <= kPanels; ++p) {
                Digest en, rw;
                scanEngine(*l->scanTable, cached, en, true, "Panel = %d and Type = %d", p, kScanType);
                scanRaw(l->rawScan, {p, kScanType}, rw, true);
                expectSame("scan Panel=" + std::to_string(p) + " Type=1" + how, e.expectedScan(p, kScanType), en, rw);
            }
            Digest en, rw;
            scanEngine(*l->scanTable, cached, en, true, "Panel >= %d", 1);
            scanRaw(l->rawScanAll, {1}, rw, true);
            expectSame("scan all" + how, e.expectedAll(), en, rw);
        }
    }

    {
        Digest ex, en, rw;
        for (const auto& k : e.seekKeys) {
            ex.text(e.byKey.at(k)->text1, true);
            ++ex.rows;
        }
        seekEngineLoop(*e.seekTable, e.seekKeys, &en);
        seekRawLoop(e.keyOrder.rawSeek, e.seekKeys, &rw);
        expectSame("seek 100,000 keys, Text1 of each", ex, en, rw);
    }

    {
        fs::copy_file(e.templateFile(), e.engineAppendFile(), fs::copy_options::overwrite_existing);
        fs::copy_file(e.templateFile(), e.rawAppendFile(), fs::copy_options::overwrite_existing);
        {
            db::Table t(e.session, "AppendWork", "Object");
            t.open();
            appendEngine(t, e.keyRows);
        }
        sqlite3* db = openRaw(e.rawAppendFile());
        appendRaw(db, e.keyRows);
        sqlite3_close(db);
        expectSame("append 50,000 rows (whole file content)", e.expectedAll(), fileDigest(e.engineAppendFile()),
                   fileDigest(e.rawAppendFile()));
    }
}

// ---------------------------------------------------------------------------
// Benchmarks

void finish(benchmark::State& state, std::int64_t rows, std::int64_t expected)
{
    if (rows != expected)
        state.SkipWithError(("row count " + std::to_string(rows) + ", expected " + std::to_string(expected)).c_str());
    state.counters["rows"] = double(rows);
    state.SetItemsProcessed(state.iterations() * rows);
}

// 8 filtered scans per iteration, one per panel, so that every iteration does
// the same work and no two consecutive scans use the same filter values.
[[gnu::noinline]] void scanEngineBench(benchmark::State& state, Layout& l, bool cachedFields)
{
    db::Table& t = *l.scanTable;
    std::int64_t rows = 0;
    for (auto _ : state) {
        Digest d;
        for (int p = 1; p <= kPanels; ++p)
            scanEngine(t, cachedFields, d, false, "Panel = %d and Type = %d", p, kScanType);
        benchmark::DoNotOptimize(d);
        rows = d.rows;
    }
    finish(state, rows, g->expectedScanRows());
}

[[gnu::noinline]] void scanRawBench(benchmark::State& state, Layout& l)
{
    std::int64_t rows = 0;
    for (auto _ : state) {
        Digest d;
        for (int p = 1; p <= kPanels; ++p)
            scanRaw(l.rawScan, {p, kScanType}, d, false);
        benchmark::DoNotOptimize(d);
        rows = d.rows;
    }
    sqlite3_reset(l.rawScan);
    finish(state, rows, g->expectedScanRows());
}

[[gnu::noinline]] void scanAllEngineBench(benchmark::State& state, Layout& l, bool cachedFields)
{
    db::Table& t = *l.scanTable;
    std::int64_t rows = 0;
    for (auto _ : state) {
        Digest d;
        scanEngine(t, cachedFields, d, false, "Panel >= %d", 1);
        benchmark::DoNotOptimize(d);
        rows = d.rows;
    }
    finish(state, rows, kRows);
}

[[gnu::noinline]] void scanAllRawBench(benchmark::State& state, Layout& l)
{
    std::int64_t rows = 0;
    for (auto _ : state) {
        Digest d;
        scanRaw(l.rawScanAll, {1}, d, false);
        benchmark::DoNotOptimize(d);
        rows = d.rows;
    }
    sqlite3_reset(l.rawScanAll);
    finish(state, rows, kRows);
}

// The engine table was opened (all rows loaded) before timing; each find is a
// search of that snapshot.
void BM_Seek_Engine(benchmark::State& state)
{
    std::int64_t found = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = seekEngineLoop(*g->seekTable, g->seekKeys, nullptr));
    finish(state, found, kSeeks);
}

// Autocommit: every sqlite3_step takes and drops the shared file lock.
void BM_Seek_Raw(benchmark::State& state)
{
    std::int64_t found = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = seekRawLoop(g->keyOrder.rawSeek, g->seekKeys, nullptr));
    finish(state, found, kSeeks);
}

// The same seeks inside one read transaction (BEGIN ... COMMIT, timed): one
// lock for the whole batch, which is how a raw SQLite program would do it.
void BM_Seek_RawTx(benchmark::State& state)
{
    std::int64_t found = 0;
    sqlite3* db = g->keyOrder.raw;
    for (auto _ : state) {
        exec(db, "BEGIN");
        benchmark::DoNotOptimize(found = seekRawLoop(g->keyOrder.rawSeek, g->seekKeys, nullptr));
        exec(db, "COMMIT");
    }
    finish(state, found, kSeeks);
}

// Each iteration starts from a fresh copy of the empty table file (untimed).
void BM_Append_Engine(benchmark::State& state)
{
    std::int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(g->templateFile(), g->engineAppendFile(), fs::copy_options::overwrite_existing);
        auto t = std::make_unique<db::Table>(g->session, "AppendWork", "Object");
        t->open();
        state.ResumeTiming();

        appendEngine(*t, g->keyRows);

        state.PauseTiming();
        t.reset(); // releases the file
        rows = countRows(g->engineAppendFile());
        state.ResumeTiming();
    }
    finish(state, rows, kRows);
}

void BM_Append_Raw(benchmark::State& state)
{
    std::int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(g->templateFile(), g->rawAppendFile(), fs::copy_options::overwrite_existing);
        sqlite3* db = openRaw(g->rawAppendFile());
        state.ResumeTiming();

        appendRaw(db, g->keyRows);

        state.PauseTiming();
        sqlite3_close(db);
        rows = countRows(g->rawAppendFile());
        state.ResumeTiming();
    }
    finish(state, rows, kRows);
}

// Pairs are registered next to each other so that they run under the same
// conditions. Times are wall-clock.
void registerAll(Env& e)
{
    auto reg = [](const char* name, auto fn, double minTime) {
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(minTime);
    };
    Layout* k = &e.keyOrder;
    Layout* s = &e.shuffled;
    reg("BM_Scan_Engine", [k](benchmark::State& st) { scanEngineBench(st, *k, false); }, 0.4);
    reg("BM_Scan_EngineFields", [k](benchmark::State& st) { scanEngineBench(st, *k, true); }, 0.4);
    reg("BM_Scan_Raw", [k](benchmark::State& st) { scanRawBench(st, *k); }, 0.4);
    reg("BM_ScanAll_Engine", [k](benchmark::State& st) { scanAllEngineBench(st, *k, false); }, 0.4);
    reg("BM_ScanAll_EngineFields", [k](benchmark::State& st) { scanAllEngineBench(st, *k, true); }, 0.4);
    reg("BM_ScanAll_Raw", [k](benchmark::State& st) { scanAllRawBench(st, *k); }, 0.4);
    reg("BM_ScanShuffled_Engine", [s](benchmark::State& st) { scanEngineBench(st, *s, false); }, 0.4);
    reg("BM_ScanShuffled_Raw", [s](benchmark::State& st) { scanRawBench(st, *s); }, 0.4);
    reg("BM_ScanAllShuffled_Engine", [s](benchmark::State& st) { scanAllEngineBench(st, *s, false); }, 0.4);
    reg("BM_ScanAllShuffled_Raw", [s](benchmark::State& st) { scanAllRawBench(st, *s); }, 0.4);
    reg("BM_Seek_Engine", BM_Seek_Engine, 0.4);
    reg("BM_Seek_Raw", BM_Seek_Raw, 0.4);
    reg("BM_Seek_RawTx", BM_Seek_RawTx, 0.4);
    reg("BM_Append_Engine", BM_Append_Engine, 0.4);
    reg("BM_Append_Raw", BM_Append_Raw, 0.4);
}

} // namespace

int main(int argc, char** argv)
{
    // --checks_only: build the data, run the checks, time nothing.
    // --skip_checks: time without the checks (for profiling runs only).
    bool checksOnly = false;
    bool skipChecks = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--checks_only")
            checksOnly = true;
        else if (std::string(argv[i]) == "--skip_checks")
            skipChecks = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        Env env;
        g = &env;
        if (!skipChecks)
            runChecks(env);
        if (!checksOnly) {
            registerAll(env);
            benchmark::RunSpecifiedBenchmarks();
        }
        g = nullptr;
    } catch (const std::exception& ex) {
        g = nullptr;
        std::fprintf(stderr, "db_bench: %s\n", ex.what());
        benchmark::Shutdown();
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
