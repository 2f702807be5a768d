// Aliases, table files and whole-table operations.
#include "db/error.h"
#include "db/query.h"
#include "db/table.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

using namespace db;
namespace fs = std::filesystem;

namespace {

// Builds a fresh definition on each call: a two-field primary key (Panel, Parcel) and one
// secondary index, ByAddress. Tests compare definitions read back from files against it.
TableDef binaryDef()
{
    return TableDef{"Binary",
                    {{"Panel", FieldType::Short},
                     {"Parcel", FieldType::Short},
                     {"BaseAddress", FieldType::Long},
                     {"Data", FieldType::Blob},
                     {"Notes", FieldType::Memo}},
                    {"Panel", "Parcel"},
                    {{"ByAddress", {"BaseAddress"}}}};
}

// Appends one row and posts it. BaseAddress is derived from the panel, so panel 3 gives 0x2B0003.
// Data is written only when a non-empty blob is passed; the default leaves the field untouched.
void addRow(Table& t, int panel, int parcel, const Blob& data = {})
{
    t.append();
    t["Panel"].setInteger(panel);
    t["Parcel"].setInteger(parcel);
    t["BaseAddress"].setInteger(0x2B0000 + panel);
    if (!data.empty())
        t["Data"].setBlob(data);
    t.post();
}

class SessionTest : public ::testing::Test {
protected:
    // Every test starts with an empty Binary table in WORK and an empty TEMP directory, each
    // reached through its alias.
    void SetUp() override
    {
        fs::create_directories(work());
        fs::create_directories(temp());
        session.addAlias("Tivel_Work", work());
        session.addAlias("Tivel_Temp", temp());
        session.createTable("Tivel_Work", binaryDef());
    }
    fs::path work() const { return dir / "WORK"; }
    fs::path temp() const { return dir / "TEMP"; }

    TempDir dir;
    // Declared after dir, so the session is destroyed before dir, closing its tables first.
    Session session;
};

TEST_F(SessionTest, TableNamesAndAliasesIgnoreCase)
{
    // Covers alias case, extension present or absent in any case, the ":alias:name" form and
    // surrounding spaces. Each resolves to one table, whose name() keeps the catalogue spelling
    // "Binary".
    const char* names[] = {"Binary", "BINARY.DB", "binary.db", "Binary.Db", ":tivel_work:BINARY", " Binary.db "};
    for (const char* n : names) {
        SCOPED_TRACE(n);
        Table t(session, "TIVEL_WORK", n);
        EXPECT_NO_THROW(t.open());
        EXPECT_EQ(t.name(), "Binary");
    }
    // A file whose case differs from the catalogue still opens.
    session.deleteTable("Tivel_Work", "Binary");
    // Recreates the table so the file on disk is spelled BINARY.db, differing in case from the
    // name used to open it below.
    TableDef upper = binaryDef();
    upper.name = "BINARY";
    session.createTable("Tivel_Work", upper);
    EXPECT_TRUE(fs::exists(work() / "BINARY.db"));
    Table t(session, "Tivel_Work", "Binary.db");
    EXPECT_NO_THROW(t.open());
    // The directory itself works where an alias would.
    Table byDir(session, work().string(), "binary");
    EXPECT_NO_THROW(byDir.open());
}

TEST_F(SessionTest, NamesThatLeaveTheDirectoryAreRefused)
{
    // Parent references with either separator, a subdirectory, an empty name and ".." all make
    // tableExists throw rather than return false.
    for (const char* n : {"../Binary", "..\\Binary", "sub/Binary", "", ".."}) {
        SCOPED_TRACE(n);
        EXPECT_THROW(session.tableExists("Tivel_Work", n), Error);
    }
    EXPECT_THROW(session.aliasPath("Tivel_Nowhere"), Error);
}

TEST_F(SessionTest, DefinitionSurvivesTheFileAndCreateLikeCopiesIt)
{
    TableDef read = session.tableDef("Tivel_Work", "Binary");
    TableDef want = binaryDef();
    EXPECT_TRUE(read.sameStructure(want));
    EXPECT_EQ(read.primaryKey, want.primaryKey);
    ASSERT_EQ(read.indexes.size(), 1u);
    EXPECT_EQ(read.indexes[0].name, "ByAddress");
    EXPECT_EQ(read.indexes[0].fields, want.indexes[0].fields);

    // Copies the definition, including the ByAddress index, into TEMP under the same name.
    session.createTableLike("Tivel_Temp", "Binary", "Tivel_Work", "Binary");
    TableDef copy = session.tableDef("Tivel_Temp", "Binary");
    EXPECT_TRUE(copy.sameStructure(want));
    EXPECT_EQ(copy.indexes.size(), 1u);
}

TEST_F(SessionTest, CopyRowsIsAllOrNothing)
{
    {
        Table t(session, "Tivel_Work", "Binary");
        t.open();
        // Nine rows keyed (p, 1) with Data {p, 0, p}, so row (7, 1) carries {7, 0, 7}, as checked
        // below.
        for (int p = 1; p <= 9; ++p)
            addRow(t, p, 1, Blob{std::uint8_t(p), 0, std::uint8_t(p)});
    }
    session.createTableLike("Tivel_Temp", "Binary", "Tivel_Work", "Binary");
    EXPECT_EQ(session.copyRows("Tivel_Work", "Binary", "Tivel_Temp", "Binary"), 9);
    {
        Table t(session, "Tivel_Temp", "Binary");
        t.open();
        EXPECT_EQ(t.recordCount(), 9);
        ASSERT_TRUE(t.find(7, 1));
        EXPECT_EQ(t["Data"].asBlob(), (Blob{7, 0, 7}));
    }
    // A second copy collides on every key: nothing of it may stay.
    EXPECT_THROW(session.copyRows("Tivel_Work", "Binary", "Tivel_Temp", "Binary"), Error);
    // Still nine rows after the failed copy: none of the rows copied before the first collision
    // remain.
    Table t(session, "Tivel_Temp", "Binary");
    t.open();
    EXPECT_EQ(t.recordCount(), 9);
}

TEST_F(SessionTest, CopyTableReplacesTheTargetWithTheWholeTable)
{
    {
        Table t(session, "Tivel_Work", "Binary");
        t.open();
        for (int p = 1; p <= 5; ++p)
            addRow(t, p, 1, Blob{std::uint8_t(p), 0xFF});
    }
    // An older scratch table of another structure and spelling goes.
    TableDef older{"binary", {{"Panel", FieldType::Short}}, {"Panel"}, {}};
    // The lowercase "binary" with one field stands for a stale scratch file; copyTable must remove
    // it despite the different spelling.
    session.createTable("Tivel_Temp", older);
    ASSERT_TRUE(fs::exists(temp() / "binary.db"));

    session.copyTable("Tivel_Work", "Binary", "Tivel_Temp");
    EXPECT_FALSE(fs::exists(temp() / "binary.db"));
    EXPECT_TRUE(fs::exists(temp() / "Binary.db"));
    // The replacement leaves no temporary file behind.
    EXPECT_FALSE(fs::exists(temp() / "Binary.db.tmp"));
    TableDef copy = session.tableDef("Tivel_Temp", "Binary");
    EXPECT_TRUE(copy.sameStructure(binaryDef()));
    ASSERT_EQ(copy.indexes.size(), 1u);
    EXPECT_EQ(copy.indexes[0].name, "ByAddress");
    {
        Table t(session, "Tivel_Temp", "Binary");
        t.open();
        EXPECT_EQ(t.recordCount(), 5);
        ASSERT_TRUE(t.find(4, 1));
        EXPECT_EQ(t["Data"].asBlob(), (Blob{4, 0xFF}));
        // Keys still collide in the copy.
        t.append();
        // Key (4, 1) already exists, so post throws; cancel then drops the pending append so the
        // cursor can be used again.
        t["Panel"].setInteger(4);
        t["Parcel"].setInteger(1);
        EXPECT_THROW(t.post(), Error);
        t.cancel();
        // A copy in use is not replaced.
        EXPECT_THROW(session.copyTable("Tivel_Work", "Binary", "Tivel_Temp"), Error);
    }
    // Copying a table onto its own directory and copying a missing table are both refused.
    EXPECT_THROW(session.copyTable("Tivel_Work", "Binary", "Tivel_Work"), Error);
    EXPECT_THROW(session.copyTable("Tivel_Work", "Missing", "Tivel_Temp"), Error);
}

TEST_F(SessionTest, DeleteAndRenameRefuseTablesInUse)
{
    {
        Table t(session, "Tivel_Work", "Binary");
        t.open();
        // While this cursor is open, delete and rename both throw and leave the file where it is.
        EXPECT_THROW(session.deleteTable("Tivel_Work", "Binary"), Error);
        EXPECT_THROW(session.renameTable("Tivel_Work", "Binary", "OldBinary"), Error);
        addRow(t, 1, 1);
    }
    // The old name is matched regardless of case or extension; the cursor closed at the end of the
    // block above.
    session.renameTable("Tivel_Work", "binary.db", "OldBinary");
    EXPECT_FALSE(session.tableExists("Tivel_Work", "Binary"));
    EXPECT_TRUE(fs::exists(work() / "OldBinary.db"));
    Table old(session, "Tivel_Work", "OldBinary");
    old.open();
    EXPECT_EQ(old.name(), "OldBinary");
    EXPECT_EQ(old.recordCount(), 1);
    old.close();
    session.deleteTable("Tivel_Work", "OLDBINARY");
    // An empty directory after the delete shows no side files were left.
    EXPECT_TRUE(fs::is_empty(work()));
}

TEST_F(SessionTest, MegabyteBlobRoundTripsThroughStreams)
{
    // 1 << 20 = 1048576 bytes. The fixed seed makes the content repeatable, and each byte takes
    // the low 8 bits of one generator output.
    Blob big(1 << 20);
    std::mt19937 rng(7);
    for (auto& b : big)
        b = std::uint8_t(rng());
    {
        Table t(session, "Tivel_Work", "Binary");
        t.open();
        t.append();
        t["Panel"].setInteger(1);
        t["Parcel"].setInteger(1);
        // The whole blob goes in through a stream, comes back out through a stream, and must match
        // byte for byte.
        std::istringstream in(std::string(big.begin(), big.end()));
        t["Data"].loadFromStream(in);
        t.post();
    }
    Table t(session, "Tivel_Work", "Binary");
    t.open();
    std::ostringstream out;
    t["Data"].saveToStream(out);
    std::string s = out.str();
    EXPECT_EQ(Blob(s.begin(), s.end()), big);
}

TEST_F(SessionTest, DirectoryCopiedBetweenOperationsOpensIntact)
{
    {
        Table t(session, "Tivel_Work", "Binary");
        t.open();
        // Panels 1 to 200 on parcel 71; row p holds p bytes of value p, so blob sizes vary from 1
        // to 200.
        for (int p = 1; p <= 200; ++p)
            addRow(t, p, 71, Blob(std::size_t(p), std::uint8_t(p)));
        // first() lands on key (1, 71), the row whose Notes are checked after the copy.
        t.first();
        t.edit();
        t["Notes"].setString("edited before the copy");
        t.post();
        // The printf-style argument deletes panels 151 to 200, leaving 150 rows.
        session.exec("Tivel_Work", "delete from Binary where Panel > %d", 150);
    }
    // No side files are left for a plain file copy to miss.
    for (auto& e : fs::directory_iterator(work()))
        EXPECT_EQ(e.path().extension(), ".db") << e.path();
    fs::path copy = dir / "COPY";
    // The copy is made only after the cursor's scope has ended.
    fs::copy(work(), copy, fs::copy_options::recursive);

    Table t(session, copy.string(), "Binary");
    t.open();
    EXPECT_EQ(t.recordCount(), 150);
    EXPECT_EQ(t["Notes"].asString(), "edited before the copy");
    int p = 0;
    // Rows come back in key order, so the counter p must equal Panel on every row.
    for (t.first(); !t.eof(); t.next()) {
        ++p;
        EXPECT_EQ(t["Panel"].asInteger(), p);
        EXPECT_EQ(t["Data"].asBlob(), Blob(std::size_t(p), std::uint8_t(p)));
    }
}

TEST_F(SessionTest, TransactionRollbackRestoresRowsAndCursorsFollow)
{
    Table t(session, "Tivel_Work", "Binary");
    t.open();
    addRow(t, 1, 1);
    {
        // The transaction is destroyed without commit, which rolls back all 49 appends and brings
        // the count from 50 back to 1.
        Transaction tx(t.file());
        for (int p = 2; p <= 50; ++p)
            addRow(t, p, 1);
        EXPECT_EQ(t.recordCount(), 50);
        // not committed
    }
    EXPECT_EQ(t.recordCount(), 1);
    {
        Transaction tx(t.file());
        addRow(t, 2, 1);
        // Committed, so a second cursor opened afterwards sees both rows.
        tx.commit();
    }
    Table other(session, "Tivel_Work", "Binary");
    other.open();
    EXPECT_EQ(other.recordCount(), 2);
}

TEST_F(SessionTest, RecreatingATableReplacesItOnlyWhenTheNewOneIsBuilt)
{
    {
        Table t(session, "Tivel_Work", "Binary");
        t.open();
        addRow(t, 1, 1);
    }
    TableDef broken = binaryDef();
    // A primary key naming an unknown field makes createTable throw, and the existing table with
    // its one row must survive.
    broken.primaryKey = {"NoSuchField"};
    EXPECT_THROW(session.createTable("Tivel_Work", broken), Error);
    Table t(session, "Tivel_Work", "Binary");
    t.open();
    EXPECT_EQ(t.recordCount(), 1);
    // Closed first, since createTable refuses a table that is in use.
    t.close();
    session.createTable("Tivel_Work", binaryDef());
    t.open();
    // The rebuilt table is empty and no temporary file remains.
    EXPECT_TRUE(t.isEmpty());
    EXPECT_FALSE(fs::exists(work() / "Binary.db.tmp"));
}

} // namespace
