// While a session keeps its tables open, cursors share what they read: the
// rows of an identical reading, rows picked out of the whole table for a
// narrowed one, and key ranges. Whatever path a cursor takes, it must show
// exactly the rows, values and order a fresh reading through SQLite shows,
// and every change must reach every cursor.
#include "fixture.h"

#include "db/sqlite.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using db::Args;
using db::Value;

class SharedReadsTest : public dbtest::TempTables {
protected:
    void SetUp() override
    {
        TempTables::SetUp();
        makeDevice();
    }

    void makeDevice()
    {
        using db::FieldType;
        db::TableDef def;
        def.name = "Device";
        def.fields = {{"Panel", FieldType::Short},   {"Card", FieldType::Short},   {"Address", FieldType::Short},
                      {"Type", FieldType::Long},     {"Used", FieldType::Logical}, {"Text1", FieldType::Text, 16},
                      {"Serial", FieldType::Text, 10}};
        def.primaryKey = {"Panel", "Card", "Address"};
        def.indexes = {{"BySerial", {"Panel", "Card", "Serial"}}};
        session.createTable("Tivel_Work", def);
        // Rows written out of key order, with blanks in every non-key field.
        const std::vector<Args> rows = {
            {2, 1, 5, 10, true, "Lobby", "B200"},   {1, 2, 1, Value(), Value(), "", "A100"},
            {1, 1, 3, 10, false, "Stair", Value()}, {1, 1, 1, 12, true, "alpha", "C300"},
            {2, 3, 1, -4, Value(), "Zulu", "A100"}, {1, 2, 7, 0, true, Value(), "B200"},
            {3, 1, 1, 10, false, "Plant", "A050"},  {1, 1, 2, 11, Value(), "Stair", "C300"},
        };
        insert("Tivel_Work", "Device", {"Panel", "Card", "Address", "Type", "Used", "Text1", "Serial"}, rows);
    }

    // Every cell of every row the cursor shows, in its order.
    static dbtest::Rows shown(db::Table& t) { return dbtest::readAll(t); }

    dbtest::Rows read(const std::string& filter, const Args& args, const std::string& index = {})
    {
        db::Table t(session, "Tivel_Work", "Device");
        t.setIndexName(index);
        t.setFilter(filter, args);
        t.open();
        return shown(t);
    }
};

struct NarrowCase {
    std::string filter;
    Args args;
};

const std::vector<NarrowCase>& narrowCases()
{
    static const std::vector<NarrowCase> cases = {
        {"Panel = %d", {1}},
        {"Panel = %d and Card = %d", {1, 1}},
        {"Panel = %d and Card = %d and Address = %d", {1, 2, 7}},
        {"Panel = %d and Card = %d and Address = %d", {9, 9, 9}},
        {"Panel = %d and Card > %d", {1, 1}},
        {"Panel = %d or Card = %d", {3, 2}},
        {"Card = %d", {1}},
        {"Type = %d", {10}},
        {"Type <> %d", {10}},
        {"Type < %d", {11}},
        {"Type <= %d", {0}},
        {"Type > %d", {-5}},
        {"Type >= %d", {11}},
        {"Used = 'True'", {}},
        {"Used = 'False'", {}},
        {"Used <> 'True'", {}},
        {"Text1 = '%s'", {"Stair"}},
        {"Text1 = '%s'", {""}},
        {"Text1 <> '%s'", {""}},
        {"Text1 < '%s'", {"M"}},
        {"Text1 > '%s'", {"Lobby"}},
        {"Serial = '%s'", {"A100"}},
        {"not (Text1 = '%s')", {"Stair"}},
        {"not (Type = %d or Used = 'True')", {10}},
        {"(Panel = %d and Used = 'True') or Type < %d", {1, 0}},
        {"Panel = %d and not (Card = %d)", {1, 2}},
    };
    return cases;
}

TEST_F(SharedReadsTest, NarrowedReadingsOfAKeptTableMatchSQLiteInRowsValuesAndOrder)
{
    // The whole table read in the cursor's order, or in key order for a
    // cursor in the order of another index (picked, then sorted).
    struct Orders {
        std::string index;
        std::string whole;
    };
    for (const Orders& o : {Orders{"", ""}, Orders{"BySerial", "BySerial"}, Orders{"BySerial", ""}}) {
        for (const auto& c : narrowCases()) {
            SCOPED_TRACE(c.filter + " in the order of [" + o.index + "], the whole table in [" + o.whole + "]");
            const dbtest::Rows expected = read(c.filter, c.args, o.index);
            {
                db::KeepOpen keep(session);
                EXPECT_EQ(read(c.filter, c.args, o.index), expected) << "read before the whole table";
            }
            db::KeepOpen keep(session);
            db::Table all(session, "Tivel_Work", "Device");
            all.setIndexName(o.whole);
            all.open();
            EXPECT_EQ(read(c.filter, c.args, o.index), expected) << "picked out of the whole table";
            EXPECT_EQ(read(c.filter, c.args, o.index), expected) << "the same reading again";
        }
    }
}

TEST_F(SharedReadsTest, KeyRangesNarrowToTheLeadingKeyFields)
{
    struct RangeCase {
        std::string index;
        Args values;
        std::string sameAs; // the filter that picks the same rows
        Args args;
    };
    const std::vector<RangeCase> cases = {
        {"", {1}, "Panel = %d", {1}},
        {"", {1, 2}, "Panel = %d and Card = %d", {1, 2}},
        {"", {1, 1, 3}, "Panel = %d and Card = %d and Address = %d", {1, 1, 3}},
        {"", {4}, "Panel = %d", {4}},
        {"BySerial", {1, 1, "C300"}, "Panel = %d and Card = %d and Serial = '%s'", {1, 1, "C300"}},
        // A blank serial number is a range of its own.
        {"BySerial", {1, 1, ""}, "Panel = %d and Card = %d and Serial = '%s'", {1, 1, ""}},
    };
    for (bool kept : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.sameAs + (kept ? " (kept)" : ""));
            const dbtest::Rows expected = read(c.sameAs, c.args, c.index);
            std::unique_ptr<db::KeepOpen> keep;
            if (kept)
                keep = std::make_unique<db::KeepOpen>(session);
            db::Table all(session, "Tivel_Work", "Device");
            all.setIndexName(c.index);
            all.open();
            db::Table before(session, "Tivel_Work", "Device");
            before.setIndexName(c.index);
            before.setRange(c.values);
            before.open();
            EXPECT_EQ(shown(before), expected) << "range given before open";
            db::Table after(session, "Tivel_Work", "Device");
            after.setIndexName(c.index);
            after.open();
            after.setRange(c.values);
            EXPECT_EQ(shown(after), expected) << "range set on an open cursor";
            after.setRange({});
            EXPECT_EQ(shown(after), shown(all)) << "no values lift the range";
        }
    }
}

TEST_F(SharedReadsTest, ARangeAndAFilterBothApply)
{
    const dbtest::Rows expected = read("Panel = %d and Card = %d and Used = 'True'", {1, 2});
    for (bool kept : {false, true}) {
        std::unique_ptr<db::KeepOpen> keep;
        if (kept)
            keep = std::make_unique<db::KeepOpen>(session);
        db::Table all(session, "Tivel_Work", "Device");
        all.open();
        db::Table t(session, "Tivel_Work", "Device");
        t.filter("Used = 'True'");
        t.setRange({1, 2});
        t.open();
        EXPECT_EQ(shown(t), expected) << (kept ? "kept" : "not kept");
    }
}

TEST_F(SharedReadsTest, ARangeWithMoreValuesThanTheKeyIsRefused)
{
    db::Table t(session, "Tivel_Work", "Device");
    t.open();
    EXPECT_THROW(t.setRange({1, 1, 1, 1}), db::Error);
    EXPECT_EQ(t.recordCount(), 8) << "the cursor keeps its rows";
}

TEST_F(SharedReadsTest, ChangesReachEveryCursorThatSharesTheRows)
{
    db::KeepOpen keep(session);
    db::Table a(session, "Tivel_Work", "Device");
    a.open();
    db::Table b(session, "Tivel_Work", "Device");
    b.open();
    db::Table narrowed(session, "Tivel_Work", "Device");
    narrowed.filter("Text1 = 'Stair'");
    narrowed.open();
    ASSERT_EQ(narrowed.recordCount(), 2);

    // An edit in place through one cursor.
    ASSERT_TRUE(a.find(1, 1, 3));
    a.edit();
    a["Text1"].setString("Roof");
    a.post();
    ASSERT_TRUE(b.find(1, 1, 3));
    EXPECT_EQ(b["Text1"].asString(), "Roof");
    EXPECT_EQ(narrowed.recordCount(), 1);
    EXPECT_EQ(read("Text1 = '%s'", {"Roof"}).size(), 1u);

    // A deletion, an appended row and a statement.
    ASSERT_TRUE(a.find(2, 1, 5));
    a.deleteRecord();
    a.append();
    a["Panel"].setInteger(0);
    a["Card"].setInteger(0);
    a["Address"].setInteger(1);
    a["Text1"].setString("Stair");
    a.post();
    EXPECT_EQ(b.recordCount(), 8);
    EXPECT_FALSE(b.find(2, 1, 5));
    EXPECT_EQ(narrowed.recordCount(), 2);
    EXPECT_EQ(session.exec("Tivel_Work", "update Device set Text1 = 'Stair' where Panel = 3"), 1);
    EXPECT_EQ(narrowed.recordCount(), 3);
    EXPECT_EQ(read("Text1 = '%s'", {"Stair"}).size(), 3u);

    // Rolled back rows go from every cursor too.
    {
        db::Transaction tx(a.file());
        a.append();
        a["Panel"].setInteger(9);
        a["Card"].setInteger(9);
        a["Address"].setInteger(9);
        a["Text1"].setString("Stair");
        a.post();
        EXPECT_EQ(narrowed.recordCount(), 4);
    }
    EXPECT_EQ(narrowed.recordCount(), 3);
    EXPECT_EQ(read("Text1 = '%s'", {"Stair"}).size(), 3u);
}

TEST_F(SharedReadsTest, AKeptTableIsFoundByNameAndFreedAtTheEnd)
{
    {
        db::KeepOpen keep(session);
        auto first = session.acquire("Tivel_Work", "Device");
        EXPECT_EQ(session.acquire("Tivel_Work", "device.db"), first);
        EXPECT_THROW(session.deleteTable("Tivel_Work", "Device"), db::Error) << "kept tables stay where they are";
    }
    EXPECT_NO_THROW(session.deleteTable("Tivel_Work", "Device"));
    EXPECT_FALSE(session.tableExists("Tivel_Work", "Device"));
}

TEST_F(SharedReadsTest, AfterTheKeptScopeAWrittenFileIsFreeForOthersAndKeepsNoJournal)
{
    namespace fs = std::filesystem;
    const fs::path work = session.aliasPath("Tivel_Work");
    db::Table held(session, "Tivel_Work", "Device"); // open before the scope and after it
    held.open();
    {
        db::KeepOpen keep(session);
        db::Table t(session, "Tivel_Work", "Device");
        t.open();
        for (int type : {21, 22}) {
            ASSERT_TRUE(t.find(1, 1, 1));
            t.edit();
            t["Type"].setInteger(type);
            t.post();
        }
    }
    for (const auto& e : fs::directory_iterator(work))
        EXPECT_EQ(e.path().filename().string().find("journal"), std::string::npos) << e.path();

    // Another connection to the file, as another program would have.
    db::Session other;
    other.addAlias("Tivel_Work", work);
    db::Table o(other, "Tivel_Work", "Device");
    o.open();
    ASSERT_TRUE(o.find(1, 1, 1));
    EXPECT_EQ(o["Type"].asInteger(), 22);
    o.edit();
    o["Type"].setInteger(23);
    EXPECT_NO_THROW(o.post());
    held.refresh();
    ASSERT_TRUE(held.find(1, 1, 1));
    EXPECT_EQ(held["Type"].asInteger(), 23);
}

// A commit while the file is kept ends as it would on a shared file: the
// journal is deleted rather than left zeroed beside the file (which costs
// SQLite a sync at the commit and another when the file closes), and the file
// is held alone again right after it.
TEST_F(SharedReadsTest, ACommitWhileKeptDeletesTheJournalAndHoldsTheFileAgain)
{
    namespace fs = std::filesystem;
    const fs::path work = session.aliasPath("Tivel_Work");
    db::KeepOpen keep(session);
    db::Table t(session, "Tivel_Work", "Device");
    t.open();
    for (int type : {51, 52}) {
        db::Transaction tx(t.file());
        ASSERT_TRUE(t.find(1, 1, 1));
        t.edit();
        t["Type"].setInteger(type);
        t.post();
        EXPECT_TRUE(fs::exists(work / "Device.db-journal"));
        tx.commit();
        EXPECT_FALSE(fs::exists(work / "Device.db-journal"));
    }

    // Another program cannot take the file for writing while it is kept.
    db::Connection other(work / "Device.db", false);
    other.exec("PRAGMA busy_timeout=0");
    EXPECT_THROW(other.exec("BEGIN EXCLUSIVE"), db::Error);

    db::Table u(session, "Tivel_Work", "Device");
    u.open();
    ASSERT_TRUE(u.find(1, 1, 1));
    EXPECT_EQ(u["Type"].asInteger(), 52);
    EXPECT_EQ(shown(u), shown(t));
}

// A file first opened inside the kept scope holds its lock from its first
// reading on; a cursor that outlives the scope must give it back.
TEST_F(SharedReadsTest, AFileFirstOpenedWhileKeptIsFreeForOthersOnceTheScopeEnds)
{
    std::unique_ptr<db::Table> held;
    {
        db::KeepOpen keep(session);
        held = std::make_unique<db::Table>(session, "Tivel_Work", "Device");
        held->open();
        ASSERT_TRUE(held->find(2, 1, 5));
    }
    db::Session other;
    other.addAlias("Tivel_Work", session.aliasPath("Tivel_Work"));
    db::Table o(other, "Tivel_Work", "Device");
    o.open();
    ASSERT_TRUE(o.find(2, 1, 5));
    o.edit();
    o["Type"].setInteger(31);
    EXPECT_NO_THROW(o.post());
    held->refresh();
    ASSERT_TRUE(held->find(2, 1, 5));
    EXPECT_EQ((*held)["Type"].asInteger(), 31);
}

// A table reached through a linked directory or a linked file is the file
// the links lead to: its rollback journal lies beside that file, where any
// other program opening it looks for a journal to roll back.
TEST_F(SharedReadsTest, ATableReachedThroughLinksKeepsItsJournalBesideTheRealFile)
{
    namespace fs = std::filesystem;
    const fs::path work = session.aliasPath("Tivel_Work");
    const fs::path base = work.parent_path();
    fs::create_directory_symlink(work, base / "linked-dir");
    fs::create_directory(base / "links");
    fs::create_symlink(work / "Device.db", base / "links" / "Device.db");

    struct Way {
        const char* what;
        fs::path dir;
        bool kept;
    };
    int type = 40;
    for (const Way& way : {Way{"linked directory", base / "linked-dir", false},
                           Way{"linked directory, kept", base / "linked-dir", true},
                           Way{"linked file", base / "links", false}, Way{"linked file, kept", base / "links", true}}) {
        SCOPED_TRACE(way.what);
        db::Session linked;
        linked.addAlias("Tivel_Work", way.dir);
        {
            std::unique_ptr<db::KeepOpen> keep;
            if (way.kept)
                keep = std::make_unique<db::KeepOpen>(linked);
            db::Table t(linked, "Tivel_Work", "Device");
            t.open();
            db::Transaction tx(t.file());
            ASSERT_TRUE(t.find(1, 1, 1));
            t.edit();
            t["Type"].setInteger(++type);
            t.post();
            EXPECT_TRUE(fs::exists(work / "Device.db-journal"));
            EXPECT_FALSE(fs::exists(base / "links" / "Device.db-journal"));
            tx.commit();
        }
        EXPECT_FALSE(fs::exists(work / "Device.db-journal"));
    }
    db::Table t(session, "Tivel_Work", "Device");
    t.open();
    ASSERT_TRUE(t.find(1, 1, 1));
    EXPECT_EQ(t["Type"].asInteger(), type);
}

// Definitions are remembered between openings of an unchanged file; any
// change of structure, by this session or another, must be seen at once.
TEST_F(SharedReadsTest, ARememberedDefinitionFollowsEveryChangeOfStructure)
{
    auto fieldsOf = [&](db::Session& s) {
        db::Table t(s, "Tivel_Work", "Device");
        t.open();
        std::vector<std::string> names;
        for (const auto& f : t.fields())
            names.push_back(f.name);
        return names;
    };
    const std::size_t base = fieldsOf(session).size();
    db::Session other;
    other.addAlias("Tivel_Work", session.aliasPath("Tivel_Work"));

    // Another session adds a field: same file, same size, within the same tick.
    other.exec("Tivel_Work", "alter table Device add Extra smallint");
    EXPECT_EQ(fieldsOf(session).size(), base + 1);
    EXPECT_EQ(fieldsOf(session).back(), "Extra");

    // This session adds one.
    session.exec("Tivel_Work", "alter table Device add More smallint");
    EXPECT_EQ(fieldsOf(other).back(), "More");
    EXPECT_EQ(fieldsOf(session).back(), "More");

    // Another session replaces the file with a table of other fields.
    other.deleteTable("Tivel_Work", "Device");
    db::TableDef small;
    small.name = "Device";
    small.fields = {{"Panel", db::FieldType::Short}, {"Name", db::FieldType::Text, 8}};
    small.primaryKey = {"Panel"};
    other.createTable("Tivel_Work", small);
    EXPECT_EQ(fieldsOf(session), (std::vector<std::string>{"Panel", "Name"}));
}

TEST_F(SharedReadsTest, ScratchTablesLeaveNoJournalBehind)
{
    namespace fs = std::filesystem;
    const fs::path scratch = session.aliasPath("Tivel_Work").parent_path() / "scratch";
    fs::create_directories(scratch);
    session.addAlias("Tivel_Temp", scratch, true);
    session.copyTable("Tivel_Work", "Device", "Tivel_Temp");
    {
        db::Table t(session, "Tivel_Temp", "Device");
        t.open();
        db::Transaction tx(t.file());
        ASSERT_TRUE(t.find(1, 1, 1));
        t.edit();
        t["Type"].setInteger(99);
        t.post();
        tx.commit();
    }
    auto noJournal = [&] {
        for (const auto& e : fs::directory_iterator(scratch))
            EXPECT_EQ(e.path().filename().string().find("journal"), std::string::npos) << e.path();
    };
    db::Table t(session, "Tivel_Temp", "Device");
    t.open();
    ASSERT_TRUE(t.find(1, 1, 1));
    EXPECT_EQ(t["Type"].asInteger(), 99);
    EXPECT_EQ(t.recordCount(), 8);
    noJournal();

    // Without a journal file, a transaction still rolls back.
    {
        db::Transaction tx(t.file());
        ASSERT_TRUE(t.find(1, 1, 1));
        t.edit();
        t["Type"].setInteger(7);
        t.post();
        t.deleteRecord();
        EXPECT_EQ(session.exec("Tivel_Temp", "delete from Device where Panel = 2"), 2);
        noJournal();
    }
    db::Table again(session, "Tivel_Temp", "Device");
    again.open();
    EXPECT_EQ(again.recordCount(), 8);
    ASSERT_TRUE(again.find(1, 1, 1));
    EXPECT_EQ(again["Type"].asInteger(), 99);
    noJournal();
}

// Blank autoincrement fields take one more than the largest value, also when
// a kept file remembers the next value from one insert to the next: anything
// else that changes the table (a given value, a statement, a deletion, a
// rolled back insert) must be seen by the next one.
TEST_F(SharedReadsTest, AutoIncrementValuesFollowEveryChangeWhileKept)
{
    using db::FieldType;
    db::TableDef def;
    def.name = "Command";
    def.fields = {{"Owner", FieldType::Short}, {"Number", FieldType::AutoInc}, {"Text", FieldType::Text, 10}};
    def.primaryKey = {"Owner", "Number"};
    session.createTable("Tivel_Work", def);

    db::KeepOpen keep(session);
    db::Table t(session, "Tivel_Work", "Command");
    t.setRange({-1}); // appends only
    t.open();
    auto add = [&](const Value& index) {
        t.append();
        t["Owner"].setInteger(1);
        if (!index.isNull())
            t["Number"].setValue(index);
        t.post();
        return t["Number"].asInteger(); // the posted row
    };
    EXPECT_EQ(add(Value()), 1);
    EXPECT_EQ(add(Value()), 2);
    EXPECT_EQ(add(Value(10)), 10) << "a given value";
    EXPECT_EQ(add(Value()), 11);
    EXPECT_EQ(session.exec("Tivel_Work", "update Command set Number = 20 where Number = 11"), 1);
    EXPECT_EQ(add(Value()), 21) << "after a statement";
    EXPECT_EQ(session.exec("Tivel_Work", "delete from Command where Number >= 20"), 2);
    EXPECT_EQ(add(Value()), 11) << "after a deletion";
    {
        db::Transaction tx(t.file());
        EXPECT_EQ(add(Value()), 12);
    }
    EXPECT_EQ(add(Value()), 12) << "after a rolled back insert";

    db::Table check(session, "Tivel_Work", "Command");
    check.open();
    EXPECT_EQ(dbtest::idsOf(check, "Number"), (std::vector<int>{1, 2, 10, 11, 12}));
}

TEST_F(SharedReadsTest, HasKeyLooksUpTheWholePrimaryKeyWhateverTheCursorShows)
{
    db::Table t(session, "Tivel_Work", "Device");
    t.filter("Panel = %d", 3);
    t.open();
    struct Case {
        Args key;
        bool present;
    } cases[] = {
        {{1, 2, 7}, true},  {{2, 3, 1}, true},   {{3, 1, 1}, true}, {{1, 2, 8}, false},
        {{1, 2, Value()}, false}, {{"1", "1", "2"}, true}, {{0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(dbtest::cellText(c.key[2])));
        EXPECT_EQ(t.hasKey(c.key), c.present);
    }
    EXPECT_EQ(t.recordCount(), 1) << "the cursor keeps its rows";
    EXPECT_THROW(t.hasKey({1, 2}), db::Error);

    // A row appended through the cursor is found at once.
    t.append();
    t["Panel"].setInteger(1);
    t["Card"].setInteger(2);
    t["Address"].setInteger(8);
    t.post();
    EXPECT_TRUE(t.hasKey({1, 2, 8}));
}

// A scratch copy made while kept shows what its source showed without being
// read again, and each file's changes stay its own.
TEST_F(SharedReadsTest, AScratchCopyTakesOverTheReadingsOfItsSource)
{
    namespace fs = std::filesystem;
    const fs::path scratch = session.aliasPath("Tivel_Work").parent_path() / "scratch";
    fs::create_directories(scratch);
    session.addAlias("Tivel_Temp", scratch, true);
    session.copyTable("Tivel_Work", "Device", "Tivel_Temp"); // an earlier copy to overwrite
    const dbtest::Rows whole = read("", {});
    const dbtest::Rows serials = read("Panel = %d and Card = %d", {1, 1}, "BySerial");

    db::KeepOpen keep(session);
    db::Table work(session, "Tivel_Work", "Device");
    work.open();
    session.copyTable("Tivel_Work", "Device", "Tivel_Temp");
    auto temp = [&](const std::string& filter, const Args& args, const std::string& index = {}) {
        db::Table t(session, "Tivel_Temp", "Device");
        t.setIndexName(index);
        t.setFilter(filter, args);
        t.open();
        return shown(t);
    };
    EXPECT_EQ(temp("", {}), whole);
    EXPECT_EQ(temp("Panel = %d and Card = %d", {1, 1}, "BySerial"), serials);

    EXPECT_EQ(session.exec("Tivel_Temp", "delete from Device where Panel = %d", 1), 5);
    EXPECT_EQ(temp("", {}).size(), whole.size() - 5);
    EXPECT_TRUE(temp("Panel = %d and Card = %d", {1, 1}, "BySerial").empty());
    EXPECT_EQ(read("", {}), whole) << "the source is untouched";

    EXPECT_EQ(session.exec("Tivel_Work", "update Device set Type = %d where Panel = %d", 77, 3), 1);
    EXPECT_EQ(temp("Type = %d", {77}).size(), 0u) << "the copy is untouched";
    EXPECT_EQ(read("Type = %d", {77}).size(), 1u);
}

// A scratch copy replaces whatever the scratch directory held under that
// name: rows of another structure, or a file that is no table at all.
TEST_F(SharedReadsTest, AScratchCopyReplacesWhateverWasThere)
{
    namespace fs = std::filesystem;
    const fs::path scratch = session.aliasPath("Tivel_Work").parent_path() / "scratch";
    fs::create_directories(scratch);
    session.addAlias("Tivel_Temp", scratch, true);
    db::Table work(session, "Tivel_Work", "Device");
    work.open();
    const dbtest::Rows expected = shown(work);

    db::TableDef older;
    older.name = "Device";
    older.fields = {{"Panel", db::FieldType::Short}, {"Note", db::FieldType::Text, 8}};
    older.primaryKey = {"Panel"};
    const std::vector<std::function<void()>> before = {
        [&] {
            session.createTable("Tivel_Temp", older);
            insert("Tivel_Temp", "Device", {"Panel", "Note"}, {{7, "old"}, {8, "older"}});
        },
        [&] { std::ofstream(scratch / "Device.db", std::ios::binary | std::ios::trunc) << std::string(5000, 'x'); },
        [] {},
        [&] {
            // Another file renamed over the one left connected since the last copy.
            const fs::path aside = scratch.parent_path() / "aside";
            fs::create_directories(aside);
            db::Session other;
            other.addAlias("Aside", aside);
            other.createTable("Aside", older);
            fs::rename(aside / "Device.db", scratch / "Device.db");
        },
    };
    for (std::size_t k = 0; k < before.size(); ++k) {
        SCOPED_TRACE(k);
        before[k]();
        {
            db::KeepOpen keep(session);
            session.copyTable("Tivel_Work", "Device", "Tivel_Temp");
            db::Table t(session, "Tivel_Temp", "Device");
            t.open();
            EXPECT_EQ(t.fieldCount(), work.fieldCount());
            EXPECT_EQ(shown(t), expected);
            // Changes to the copy still roll back.
            {
                db::Transaction tx(t.file());
                EXPECT_EQ(session.exec("Tivel_Temp", "delete from Device where Panel = 1"), 5);
            }
            EXPECT_EQ(shown(t), expected);
        }
        for (const auto& e : fs::directory_iterator(scratch))
            EXPECT_EQ(e.path().filename(), "Device.db");
        // Free for another program afterwards.
        db::Session other;
        other.addAlias("Tivel_Temp", scratch);
        EXPECT_EQ(other.exec("Tivel_Temp", "update Device set Type = 5 where Panel = 3"), 1);
    }
}

// The outermost scope leaves its files connected for the next one. Whatever
// happens to a table in between, by another program or by this session, the
// next scope must show what a fresh connection shows.
TEST_F(SharedReadsTest, AFileLeftConnectedBetweenScopesShowsEveryChangeMadeMeanwhile)
{
    namespace fs = std::filesystem;
    const fs::path work = session.aliasPath("Tivel_Work");
    const fs::path elsewhere = work.parent_path() / "elsewhere";
    fs::create_directories(elsewhere);
    db::Session other; // another program
    other.addAlias("Tivel_Work", work);
    other.addAlias("Elsewhere", elsewhere);

    db::TableDef small;
    small.name = "Device";
    small.fields = {{"Panel", db::FieldType::Short}, {"Name", db::FieldType::Text, 8}};
    small.primaryKey = {"Panel"};
    auto makeSmall = [&](db::Session& s, const std::string& alias) {
        s.createTable(alias, small);
        db::Table t(s, alias, "Device");
        t.open();
        t.append();
        t["Panel"].setInteger(4);
        t["Name"].setString("four");
        t.post();
    };

    struct Change {
        std::string what;
        std::function<void()> make;
    };
    const std::vector<Change> changes = {
        {"nothing", [] {}},
        {"another program changes a row", [&] { other.exec("Tivel_Work", "update Device set Type = 77 where Panel = 1"); }},
        {"another program adds a field", [&] { other.exec("Tivel_Work", "alter table Device add Extra smallint"); }},
        {"another program makes the table again",
         [&] {
             other.deleteTable("Tivel_Work", "Device");
             makeSmall(other, "Tivel_Work");
         }},
        {"a copy is renamed over the file",
         [&] {
             makeSmall(other, "Elsewhere");
             fs::copy_file(elsewhere / "Device.db", work / "Device.db.part", fs::copy_options::overwrite_existing);
             fs::rename(work / "Device.db.part", work / "Device.db");
         }},
        {"the file is written over where it is",
         [&] {
             makeSmall(other, "Elsewhere");
             fs::copy_file(elsewhere / "Device.db", work / "Device.db", fs::copy_options::overwrite_existing);
         }},
        {"this session copies another table over it",
         [&] {
             makeSmall(other, "Elsewhere");
             session.addAlias("Elsewhere", elsewhere);
             session.copyTable("Elsewhere", "Device", "Tivel_Work");
         }},
        {"this session makes the table again", [&] { makeSmall(session, "Tivel_Work"); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        {
            db::KeepOpen keep(session);
            db::Table t(session, "Tivel_Work", "Device");
            t.open();
            ASSERT_FALSE(shown(t).empty());
        }
        c.make();
        const dbtest::Rows expected = [&] {
            db::Session fresh;
            fresh.addAlias("Tivel_Work", work);
            db::Table t(fresh, "Tivel_Work", "Device");
            t.open();
            return shown(t);
        }();
        {
            db::KeepOpen keep(session);
            db::Table t(session, "Tivel_Work", "Device");
            t.open();
            EXPECT_EQ(shown(t), expected);
        }
        // Idle, the file is nobody's: this session may delete it, and another
        // program may write it.
        db::Table o(other, "Tivel_Work", "Device");
        o.open();
        o.first();
        o.edit();
        o["Panel"].setInteger(9);
        EXPECT_NO_THROW(o.post());
        o.close();
        EXPECT_NO_THROW(session.deleteTable("Tivel_Work", "Device"));
        for (const auto& e : fs::directory_iterator(work))
            ADD_FAILURE() << "left behind: " << e.path();
        // The table of the fixture again for the next case.
        makeDevice();
    }
}

} // namespace
