// One connection per table file within the process, and other programs on the
// same files: cursors see one another's changes, nothing holds a lock between
// statements, a change made outside between two readings is seen, and
// release() frees a directory's files for copying and replacing.
#include "fixture.h"
#include "sqlite_program.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using db::Args;
using db::Value;

class SharedFileTest : public dbtest::TempTables {
protected:
    void SetUp() override
    {
        TempTables::SetUp();
        work = session.aliasPath("Tivel_Work");
        makeDevice(session, "Tivel_Work");
    }

    void makeDevice(db::Session& s, const std::string& alias)
    {
        using db::FieldType;
        db::TableDef def;
        def.name = "Device";
        def.fields = {{"Panel", FieldType::Short}, {"Card", FieldType::Short},     {"Address", FieldType::Short},
                      {"Type", FieldType::Long},   {"Text1", FieldType::Text, 16}, {"Serial", FieldType::Text, 10}};
        def.primaryKey = {"Panel", "Card", "Address"};
        def.indexes = {{"BySerial", {"Panel", "Card", "Serial"}}};
        s.createTable(alias, def);
        db::Table t(s, alias, "Device");
        t.open();
        db::Transaction tx(t.file());
        const std::vector<Args> rows = {
            {1, 1, 1, 12, "alpha", "C300"}, {1, 1, 2, 11, "Stair", "C300"}, {1, 1, 3, 10, "Stair", Value()},
            {1, 2, 1, Value(), "", "A100"}, {2, 1, 5, 10, "Lobby", "B200"}, {3, 1, 1, 10, "Plant", "A050"},
        };
        for (const Args& r : rows) {
            t.append();
            for (int i = 0; i < int(r.size()); ++i)
                t.field(i).setValue(r[std::size_t(i)]);
            t.post();
        }
        tx.commit();
    }

    // A table of another structure made by another program: what replaces
    // Device in the cases below.
    fs::path smallDeviceElsewhere()
    {
        const fs::path aside = work.parent_path() / "aside";
        fs::create_directories(aside);
        fs::remove(aside / "Device.db");
        const auto run = dbtest::runSqliteProgram(
            aside / "Device.db", "PRAGMA journal_mode=DELETE;\nCREATE TABLE Device (Panel smallint, Name varchar(8), "
                                 "PRIMARY KEY (Panel));\nINSERT INTO Device VALUES (4, 'four');");
        EXPECT_TRUE(run.ok()) << run.output;
        return aside / "Device.db";
    }

    dbtest::Rows readDevice(db::Session& s)
    {
        db::Table t(s, "Tivel_Work", "Device");
        t.open();
        return dbtest::readAll(t);
    }

    // What a session that never saw the file before reads.
    dbtest::Rows freshReading()
    {
        db::Session fresh;
        fresh.addAlias("Tivel_Work", work);
        return readDevice(fresh);
    }

    fs::path work;
};

TEST_F(SharedFileTest, CursorsOfOneProcessShareTheFileAndSeeEveryChange)
{
    for (bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept open" : "not kept");
        std::unique_ptr<db::KeepOpen> keep;
        if (kept)
            keep = std::make_unique<db::KeepOpen>(session);
        db::Table a(session, "Tivel_Work", "Device");
        a.open();
        db::Table b(session, "Tivel_Work", "device.DB");
        b.open();
        db::Table narrowed(session, work.string(), "Device");
        narrowed.filter("Text1 = 'Stair'");
        narrowed.open();
        ASSERT_EQ(a.file(), b.file());
        ASSERT_EQ(a.file(), narrowed.file()) << "an alias and its directory name one file";
        ASSERT_EQ(narrowed.recordCount(), 2);

        // An edit in place through one cursor.
        ASSERT_TRUE(a.find(1, 1, 3));
        a.edit();
        a["Text1"].setString("Roof");
        a.post();
        ASSERT_TRUE(b.find(1, 1, 3));
        EXPECT_EQ(b["Text1"].asString(), "Roof");
        EXPECT_EQ(narrowed.recordCount(), 1);

        // A deletion, an appended row and a statement.
        ASSERT_TRUE(a.find(2, 1, 5));
        a.deleteRecord();
        a.append();
        a["Panel"].setInteger(0);
        a["Card"].setInteger(0);
        a["Address"].setInteger(1);
        a["Text1"].setString("Stair");
        a.post();
        EXPECT_EQ(b.recordCount(), 6);
        EXPECT_FALSE(b.find(2, 1, 5));
        EXPECT_EQ(narrowed.recordCount(), 2);
        EXPECT_EQ(session.exec("Tivel_Work", "update Device set Text1 = 'Stair' where Panel = 3"), 1);
        EXPECT_EQ(narrowed.recordCount(), 3);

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
        EXPECT_EQ(dbtest::readAll(b), freshReading());

        // Back to the rows of the fixture for the next round.
        a.close();
        b.close();
        narrowed.close();
        keep.reset();
        session.deleteTable("Tivel_Work", "Device");
        makeDevice(session, "Tivel_Work");
    }
}

// Between statements a table is nobody's: another program may take it for
// writing while cursors are open on it, inside a kept scope or not, after
// readings, lookups, statements, queries, commits and rollbacks. Only an open
// transaction holds it.
TEST_F(SharedFileTest, NothingHoldsALockBetweenStatements)
{
    const fs::path file = work / "Device.db";
    int version = 0;
    auto othersMayWrite = [&](const std::string& after) {
        const auto run = dbtest::writeWithSqliteProgram(file, ++version);
        EXPECT_TRUE(run.ok()) << "after " << after << ": " << run.output;
    };
    for (bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept open" : "not kept");
        std::unique_ptr<db::KeepOpen> keep;
        if (kept)
            keep = std::make_unique<db::KeepOpen>(session);
        db::Table t(session, "Tivel_Work", "Device");
        t.open();
        othersMayWrite("a reading");
        db::Table bySerial(session, "Tivel_Work", "Device");
        bySerial.setIndexName("BySerial");
        bySerial.filter("Type = %d", 10);
        bySerial.open();
        bySerial.last();
        othersMayWrite("a narrowed reading in another order");
        EXPECT_TRUE(t.hasKey({1, 1, 2}));
        EXPECT_TRUE(t.find(1, 1, 2));
        othersMayWrite("lookups");
        t.edit();
        t["Type"].setInteger(40 + version);
        t.post();
        othersMayWrite("a posted edit");
        EXPECT_EQ(session.rowCount("Tivel_Work", "Device"), 6);
        auto q = session.select("Tivel_Work", "select Panel from Device where Type = %d", 10);
        EXPECT_FALSE(q->isEmpty());
        othersMayWrite("a count and a query");
        EXPECT_EQ(session.exec("Tivel_Work", "update Device set Text1 = 'x' where Panel = %d", 3), 1);
        othersMayWrite("a statement");
        {
            db::Transaction tx(t.file());
            t.edit();
            t["Type"].setInteger(1);
            t.post();
            // The check itself: an open transaction does keep others out.
            EXPECT_FALSE(dbtest::writeWithSqliteProgram(file).ok()) << "a transaction holds the file";
            tx.commit();
        }
        othersMayWrite("a commit");
        {
            db::Transaction tx(t.file());
            t.deleteRecord();
        }
        othersMayWrite("a rollback");
        EXPECT_EQ(t.recordCount(), 6);
    }
}

// A change made outside this process between two readings is seen by the
// second, also while a cursor stays open on the file meanwhile (a change of
// rows reaches that cursor when it reads again; a change of structure, the
// cursors opened after it). A file put in place of the table is seen by the
// next opening.
TEST_F(SharedFileTest, AChangeMadeOutsideBetweenTwoReadingsIsSeen)
{
    enum Kind { Rows, Structure, NewFile };
    struct Change {
        std::string what;
        Kind kind;
        std::function<void()> make;
    };
    auto sqlite = [&](const std::string& script) {
        const auto run = dbtest::runSqliteProgram(work / "Device.db", script);
        EXPECT_TRUE(run.ok()) << run.output;
    };
    const std::vector<Change> changes = {
        {"another program changes a row", Rows, [&] { sqlite("UPDATE Device SET Type = 77 WHERE Panel = 1;"); }},
        {"another program adds a row", Rows,
         [&] { sqlite("INSERT INTO Device (Panel, Card, Address) VALUES (5, 5, 5);"); }},
        {"another program adds a field", Structure, [&] { sqlite("ALTER TABLE Device ADD COLUMN Extra smallint;"); }},
        {"another program makes the table again in the file", Structure,
         [&] {
             sqlite("DROP TABLE Device;\nCREATE TABLE Device (Panel smallint, Name varchar(8), PRIMARY KEY "
                    "(Panel));\nINSERT INTO Device VALUES (4, 'four');");
         }},
        {"a copy is renamed over the file", NewFile,
         [&] {
             fs::copy_file(smallDeviceElsewhere(), work / "Device.db.part");
             fs::rename(work / "Device.db.part", work / "Device.db");
         }},
        {"the file is written over where it is", NewFile,
         [&] { fs::copy_file(smallDeviceElsewhere(), work / "Device.db", fs::copy_options::overwrite_existing); }},
        {"this session copies another table over it", NewFile,
         [&] {
             session.addAlias("Aside", smallDeviceElsewhere().parent_path());
             session.copyTable("Aside", "Device", "Tivel_Work");
         }},
        {"this session makes the table again", NewFile,
         [&] {
             db::TableDef def{"Device", {{"Panel", db::FieldType::Short}}, {"Panel"}, {}};
             session.createTable("Tivel_Work", def);
         }},
    };
    for (const Change& c : changes) {
        for (bool held : {false, true}) {
            if (held && c.kind == NewFile)
                continue; // a file in use is not replaced (see ReleaseFreesADirectoryAndRefusesAFileInUse)
            SCOPED_TRACE(c.what + (held ? ", a cursor open meanwhile" : ""));
            std::unique_ptr<db::Table> open;
            if (held) {
                open = std::make_unique<db::Table>(session, "Tivel_Work", "Device");
                open->open();
            }
            ASSERT_FALSE(readDevice(session).empty());
            c.make();
            const dbtest::Rows expected = freshReading();
            EXPECT_EQ(readDevice(session), expected);
            if (open && c.kind == Rows) {
                open->refresh();
                EXPECT_EQ(dbtest::readAll(*open), expected) << "the cursor that stayed open";
            }
            open.reset();
            session.deleteTable("Tivel_Work", "Device");
            makeDevice(session, "Tivel_Work");
        }
    }
}

// A file only kept open is closed for this session's own whole-table work and
// by release(): the next cursor of the same kept scope reads the new file.
TEST_F(SharedFileTest, AKeptFileGivesWayToTheSessionsOwnTableWork)
{
    db::KeepOpen keep(session);
    EXPECT_EQ(readDevice(session).size(), 6u);
    session.addAlias("Aside", smallDeviceElsewhere().parent_path());
    session.copyTable("Aside", "Device", "Tivel_Work");
    EXPECT_EQ(readDevice(session), freshReading());
    EXPECT_EQ(readDevice(session).size(), 1u);

    session.release(work);
    fs::copy_file(work.parent_path() / "aside" / "Device.db", work / "Device.db.part");
    ASSERT_TRUE(dbtest::runSqliteProgram(work / "Device.db.part", "UPDATE Device SET Name = 'renamed';").ok());
    fs::rename(work / "Device.db.part", work / "Device.db");
    ASSERT_EQ(readDevice(session).size(), 1u);
    EXPECT_EQ(readDevice(session)[0][1], "renamed");

    session.deleteTable("Tivel_Work", "Device");
    EXPECT_FALSE(session.tableExists("Tivel_Work", "Device"));
}

TEST_F(SharedFileTest, ReleaseFreesADirectoryAndRefusesAFileInUse)
{
    db::Table other(session, "Tivel_Prj", "Device"); // a file of another directory stays open
    session.copyTable("Tivel_Work", "Device", "Tivel_Prj");
    other.open();
    {
        db::Table t(session, "Tivel_Work", "Device");
        t.open();
        EXPECT_TRUE(session.inUse(work / "Device.db"));
        try {
            session.release(work);
            ADD_FAILURE() << "a file in use was released";
        } catch (const db::Error& e) {
            EXPECT_EQ(e.kind(), db::Error::Kind::InUse) << e.what();
            EXPECT_EQ(e.table(), "Device");
        }
        // Nor may this session delete, replace or rename a table in use.
        EXPECT_THROW(session.deleteTable("Tivel_Work", "Device"), db::Error);
        EXPECT_THROW(session.copyTable("Tivel_Prj", "Device", "Tivel_Work"), db::Error);
        EXPECT_THROW(session.renameTable("Tivel_Work", "Device", "Old"), db::Error);
        EXPECT_THROW(session.createTable("Tivel_Work", session.tableDef("Tivel_Work", "Device")), db::Error);
        EXPECT_EQ(t.recordCount(), 6) << "the cursor keeps working";
    }
    for (bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept open" : "not kept");
        std::unique_ptr<db::KeepOpen> keep;
        if (kept)
            keep = std::make_unique<db::KeepOpen>(session);
        EXPECT_EQ(readDevice(session).size(), 6u);
        EXPECT_NO_THROW(session.release(work));
        EXPECT_FALSE(session.inUse(work / "Device.db"));
        // Another program may replace the file now, and may write it.
        fs::copy_file(work / "Device.db", work / "Device.db.part");
        fs::rename(work / "Device.db.part", work / "Device.db");
        const auto run = dbtest::writeWithSqliteProgram(work / "Device.db");
        EXPECT_TRUE(run.ok()) << run.output;
        EXPECT_EQ(readDevice(session), freshReading());
    }
    EXPECT_EQ(other.recordCount(), 6);
    EXPECT_NO_THROW(session.release(work.parent_path() / "nowhere")) << "nothing open there";
}

// A commit is on the disk for any program to read; a rollback leaves nothing,
// not even a journal.
TEST_F(SharedFileTest, ACommitIsDurableAndARollbackLeavesNothing)
{
    auto countOutside = [&] {
        const auto run = dbtest::runSqliteProgram(work / "Device.db", "SELECT count(*) FROM Device;");
        EXPECT_TRUE(run.ok()) << run.output;
        return std::stoi(run.output);
    };
    db::Table t(session, "Tivel_Work", "Device");
    t.open();
    auto add = [&](int address) {
        t.append();
        t["Panel"].setInteger(8);
        t["Card"].setInteger(8);
        t["Address"].setInteger(address);
        t.post();
    };
    {
        db::Transaction tx(t.file());
        add(1);
        add(2);
    }
    EXPECT_EQ(countOutside(), 6);
    EXPECT_FALSE(fs::exists(work / "Device.db-journal"));
    {
        db::Transaction outer(t.file());
        add(1);
        {
            db::Transaction inner(t.file());
            add(2);
            inner.commit();
        }
        {
            db::Transaction inner(t.file());
            add(3);
        }
        outer.commit();
    }
    EXPECT_EQ(countOutside(), 8);
    EXPECT_FALSE(fs::exists(work / "Device.db-journal"));
    EXPECT_EQ(t.recordCount(), 8);
    EXPECT_EQ(dbtest::readAll(t), freshReading());
}

// A table reached through a linked directory or a linked file is the file the
// links lead to: its rollback journal lies beside that file, where any other
// program opening it looks for a journal to roll back.
TEST_F(SharedFileTest, ATableReachedThroughLinksKeepsItsJournalBesideTheRealFile)
{
    const fs::path base = work.parent_path();
    fs::create_directory_symlink(work, base / "linked-dir");
    fs::create_directory(base / "links");
    fs::create_symlink(work / "Device.db", base / "links" / "Device.db");

    int type = 40;
    for (const fs::path& dir : {base / "linked-dir", base / "links"}) {
        SCOPED_TRACE(dir.filename().string());
        db::Session linked;
        linked.addAlias("Tivel_Work", dir);
        {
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

// Scratch tables are not forced to the disk and keep their rollback journal in
// memory: no journal file ever appears, yet a transaction still rolls back.
TEST_F(SharedFileTest, ScratchTablesLeaveNoJournalBehind)
{
    const fs::path scratch = work.parent_path() / "scratch";
    fs::create_directories(scratch);
    session.addAlias("Tivel_Temp", scratch, true);
    session.copyTable("Tivel_Work", "Device", "Tivel_Temp");
    auto noJournal = [&] {
        for (const auto& e : fs::directory_iterator(scratch))
            EXPECT_EQ(e.path().filename().string().find("journal"), std::string::npos) << e.path();
    };
    db::Table t(session, "Tivel_Temp", "Device");
    t.open();
    {
        db::Transaction tx(t.file());
        ASSERT_TRUE(t.find(1, 1, 1));
        t.edit();
        t["Type"].setInteger(99);
        t.post();
        tx.commit();
    }
    noJournal();
    {
        db::Transaction tx(t.file());
        ASSERT_TRUE(t.find(1, 1, 1));
        t.edit();
        t["Type"].setInteger(7);
        t.post();
        t.deleteRecord();
        EXPECT_EQ(session.exec("Tivel_Temp", "delete from Device where Panel = 1"), 3);
        noJournal();
    }
    db::Table again(session, "Tivel_Temp", "Device");
    again.open();
    EXPECT_EQ(again.recordCount(), 6);
    ASSERT_TRUE(again.find(1, 1, 1));
    EXPECT_EQ(again["Type"].asInteger(), 99);
    noJournal();
}

// A scratch copy replaces whatever the scratch directory held under that
// name: rows of another structure, a file that is no table at all, or
// nothing; the copy rolls back like any table and is free for others after.
TEST_F(SharedFileTest, AScratchCopyReplacesWhateverWasThere)
{
    const fs::path scratch = work.parent_path() / "scratch";
    fs::create_directories(scratch);
    session.addAlias("Tivel_Temp", scratch, true);
    const dbtest::Rows expected = readDevice(session);

    const std::vector<std::pair<std::string, std::function<void()>>> before = {
        {"another structure", [&] { fs::copy_file(smallDeviceElsewhere(), scratch / "Device.db"); }},
        {"no table file",
         [&] { std::ofstream(scratch / "Device.db", std::ios::binary | std::ios::trunc) << std::string(5000, 'x'); }},
        {"an earlier copy", [] {}},
    };
    for (const auto& [what, make] : before) {
        SCOPED_TRACE(what);
        make();
        session.copyTable("Tivel_Work", "Device", "Tivel_Temp");
        {
            db::Table t(session, "Tivel_Temp", "Device");
            t.open();
            EXPECT_EQ(dbtest::readAll(t), expected);
            {
                db::Transaction tx(t.file());
                EXPECT_EQ(session.exec("Tivel_Temp", "delete from Device where Panel = 1"), 4);
            }
            EXPECT_EQ(dbtest::readAll(t), expected);
        }
        for (const auto& e : fs::directory_iterator(scratch))
            EXPECT_EQ(e.path().filename(), "Device.db");
        const auto run = dbtest::writeWithSqliteProgram(scratch / "Device.db");
        EXPECT_TRUE(run.ok()) << run.output;
    }
}

} // namespace
