// Cursor behaviour: navigation, editing, keys, indexes, master-detail links.
#include "db/error.h"
#include "db/table.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace db;

namespace {

// Builds the definition most tests share. Rows are ordered by the three-field primary key Panel,
// Card, Address. The named index BySerial orders them by Serial alone and is used only when a test
// selects it.
TableDef objectDef()
{
    return TableDef{"Object",
                    {{"Panel", FieldType::Short},
                     {"Card", FieldType::Short},
                     {"Address", FieldType::Short},
                     {"Type", FieldType::Short},
                     {"Text1", FieldType::Text, 16},
                     {"IsPseudo", FieldType::Logical},
                     {"Serial", FieldType::Long}},
                    {"Panel", "Card", "Address"},
                    {{"BySerial", {"Serial"}}}};
}

// Each test gets a fresh temporary directory registered under the alias, with an empty Object
// table already created in it. Members are destroyed in reverse order, so session goes before dir.
class TableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The alias must exist before createTable, because createTable names the alias, not a
        // path.
        session.addAlias("Tivel_Work", dir.path());
        session.createTable("Tivel_Work", objectDef());
    }

    // Appends one row and posts it at once. Text1 and Serial default to an empty string and zero,
    // so only IsPseudo is left unset. A duplicate key makes post throw Error, leaving the cursor
    // in insert state.
    void add(Table& t, int p, int c, int a, int type, const std::string& text = {}, long serial = 0)
    {
        t.append();
        t["Panel"].setInteger(p);
        t["Card"].setInteger(c);
        t["Address"].setInteger(a);
        t["Type"].setInteger(type);
        t["Text1"].setString(text);
        t["Serial"].setInteger(serial);
        t.post();
    }

    // Keys of the rows the cursor shows, in its order, as "p:c:a".
    static std::vector<std::string> keys(Table& t)
    {
        // Moves the cursor, so tests reposition it after calling this. On an empty table first
        // already sets eof, giving an empty result.
        std::vector<std::string> r;
        // eof turns true only when next fails to move past the last row, so the last row is still
        // collected and the cursor is left on it.
        for (t.first(); !t.eof(); t.next())
            r.push_back(std::to_string(t["Panel"].asInteger()) + ":" + std::to_string(t["Card"].asInteger()) + ":" +
                        std::to_string(t["Address"].asInteger()));
        return r;
    }

    TempDir dir;
    Session session;
};

// Rows are compared field by field as numbers: 1:1:3 comes before 1:1:7, and 1:2:0 comes before
// 2:1:1, regardless of the order they were appended in.
TEST_F(TableTest, RowsComeInKeyOrderWhateverTheAppendOrder)
{
    Table t(session, "Tivel_Work", "Object");
    t.open();
    add(t, 2, 1, 1, 5);
    add(t, 1, 2, 0, 5);
    add(t, 1, 1, 7, 5);
    add(t, 1, 1, 3, 5);
    EXPECT_EQ(keys(t), (std::vector<std::string>{"1:1:3", "1:1:7", "1:2:0", "2:1:1"}));
    EXPECT_EQ(t.recordCount(), 4);
}

TEST_F(TableTest, NavigationFlagsFollowCursorRules)
{
    Table t(session, "Tivel_Work", "Object");
    t.open();
    // With no rows, the cursor is both at bof and at eof, and next or prior cannot change that.
    EXPECT_TRUE(t.isEmpty());
    EXPECT_TRUE(t.eof());
    EXPECT_TRUE(t.bof());
    t.next();
    t.prior();
    EXPECT_TRUE(t.eof() && t.bof());

    for (int a = 1; a <= 3; ++a)
        add(t, 1, 1, a, 5);
    t.first();
    EXPECT_TRUE(t.bof());
    EXPECT_FALSE(t.eof());
    // recNo counts from one.
    EXPECT_EQ(t.recNo(), 1);
    t.next();
    EXPECT_FALSE(t.bof());
    EXPECT_EQ(t["Address"].asInteger(), 2);
    t.last();
    // last sets eof while the cursor still sits on a real row, the last one.
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t["Address"].asInteger(), 3);
    t.next(); // stays on the last row
    EXPECT_EQ(t["Address"].asInteger(), 3);
    t.prior();
    EXPECT_FALSE(t.eof());
    EXPECT_EQ(t["Address"].asInteger(), 2);
    // This prior reaches row 1; the next one tries to move before it, and only that attempt sets
    // bof.
    t.prior();
    t.prior();
    EXPECT_TRUE(t.bof());
    EXPECT_EQ(t["Address"].asInteger(), 1);
}

TEST_F(TableTest, BookmarksReturnToTheirRowAfterOtherChanges)
{
    Table t(session, "Tivel_Work", "Object");
    t.open();
    for (int a = 1; a <= 5; ++a)
        add(t, 1, 1, a, 5);
    ASSERT_TRUE(t.find(1, 1, 4));
    Bookmark b = t.bookmark();
    // The new row shifts every other row one place later, so the bookmark must follow the row
    // rather than its position.
    add(t, 1, 1, 0, 9); // sorts before every other row
    t.first();
    t.gotoBookmark(b);
    EXPECT_EQ(t["Address"].asInteger(), 4);
    ASSERT_TRUE(t.find(1, 1, 4));
    t.deleteRecord();
    // Once its row is deleted, the bookmark is invalid, and going to it throws instead of landing
    // on some other row.
    EXPECT_FALSE(t.bookmarkValid(b));
    EXPECT_THROW(t.gotoBookmark(b), Error);
}

TEST_F(TableTest, EditPostCancelAndMovingAwayPosts)
{
    Table t(session, "Tivel_Work", "Object");
    t.open();
    add(t, 1, 1, 1, 5, "first");
    add(t, 1, 1, 2, 5, "second");

    t.first();
    t.edit();
    t["Text1"].setString("changed");
    // cancel drops the pending change and shows the stored value again.
    t.cancel();
    EXPECT_EQ(t["Text1"].asString(), "first");

    t.edit();
    t["Text1"].setString("posted by next");
    t.next(); // leaving an edited record posts it
    EXPECT_EQ(t.state(), Dataset::State::Browse);
    // A second cursor proves the post reached the table, not just this cursor's buffer. After open
    // it sits on the first row, which is the edited one.
    Table other(session, "Tivel_Work", "Object");
    other.open();
    EXPECT_EQ(other["Text1"].asString(), "posted by next");

    // Setting a field outside edit mode is refused.
    EXPECT_THROW(t["Text1"].setString("x"), Error);

    // Edit on an empty table starts a new record instead.
    t.emptyTable();
    // With no row to edit, edit falls back to insert state.
    t.edit();
    EXPECT_EQ(t.state(), Dataset::State::Insert);
    t.cancel();
    EXPECT_TRUE(t.isEmpty());
}

TEST_F(TableTest, KeyViolationsOnAppendAndOnKeyChangeLeaveTheTableAsItWas)
{
    Table t(session, "Tivel_Work", "Object");
    t.open();
    add(t, 1, 1, 1, 5, "one");
    add(t, 1, 1, 2, 5, "two");

    struct Case {
        const char* what;
        bool append;
        int address;
    };
    // Both cases build a pending record with key 1:1:1. One appends it; the other edits row 1:1:2
    // onto Address 1.
    for (const Case& c : {Case{"append of an existing key", true, 1}, Case{"key change onto another row", false, 1}}) {
        SCOPED_TRACE(c.what);
        if (c.append) {
            t.append();
            t["Panel"].setInteger(1);
            t["Card"].setInteger(1);
        } else {
            ASSERT_TRUE(t.find(1, 1, 2));
            t.edit();
        }
        t["Address"].setInteger(c.address);
        t["Text1"].setString("intruder");
        try {
            // post must throw KeyViolation, naming the table both in table() and in the message.
            t.post();
            FAIL() << "post should fail";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), Error::Kind::KeyViolation);
            EXPECT_EQ(e.table(), "Object");
            EXPECT_NE(std::string(e.what()).find("Object"), std::string::npos);
        }
        // The record stays in edit so the user can put it right or cancel.
        EXPECT_NE(t.state(), Dataset::State::Browse);
        // A fresh cursor checks that the failed post wrote nothing, not even the non-key Text1.
        t.cancel();
        Table check(session, "Tivel_Work", "Object");
        check.open();
        EXPECT_EQ(keys(check), (std::vector<std::string>{"1:1:1", "1:1:2"}));
        ASSERT_TRUE(check.find(1, 1, 1));
        EXPECT_EQ(check["Text1"].asString(), "one");
        ASSERT_TRUE(check.find(1, 1, 2));
        EXPECT_EQ(check["Text1"].asString(), "two");
    }
}

TEST_F(TableTest, BlankKeyFieldsStillMakeOneKey)
{
    Table t(session, "Tivel_Work", "Object");
    t.open();
    t.append();
    t["Panel"].setInteger(1);
    // The unset Card and Address of this row compare equal to those of the next row, so the second
    // post is a duplicate key.
    t.post(); // Card and Address blank
    t.append();
    t["Panel"].setInteger(1);
    EXPECT_THROW(t.post(), Error);
    t.cancel();
    EXPECT_EQ(t.recordCount(), 1);
}

TEST_F(TableTest, ChangingAKeyMovesTheRowAndTheCursorFollowsIt)
{
    Table t(session, "Tivel_Work", "Object");
    t.open();
    for (int a = 1; a <= 4; ++a)
        add(t, 1, 1, a, 5);
    ASSERT_TRUE(t.find(1, 1, 1));
    t.edit();
    t["Address"].setInteger(9);
    // After the post the cursor sits on the moved row, now last as 1:1:9, so prior reaches 1:1:4.
    t.post();
    EXPECT_EQ(t["Address"].asInteger(), 9);
    t.prior();
    EXPECT_EQ(t["Address"].asInteger(), 4);
    EXPECT_EQ(keys(t), (std::vector<std::string>{"1:1:2", "1:1:3", "1:1:4", "1:1:9"}));
}

TEST_F(TableTest, FindKeyWithAllOrLeadingFields)
{
    Table t(session, "Tivel_Work", "Object");
    t.open();
    add(t, 0, 17, 1, 105);
    add(t, 1, 3, 2, 5);
    // Appended after 1:3:2 but first in key order, so partial keys {1, 3} and {1} find this row.
    add(t, 1, 3, 1, 5);
    add(t, 1, 4, 0, 5);
    struct Case {
        Args key;
        bool found;
        const char* at;
    } cases[] = {
        {{1, 3, 2}, true, "1:3:2"},
        {{1, 3}, true, "1:3:1"}, // leading fields: the first match in key order
        {{1}, true, "1:3:1"},
        {{0, 17, 1}, true, "0:17:1"},
        {{1, 3, 3}, false, nullptr},
        {{2}, false, nullptr},
        {{"1", "4", "0"}, true, "1:4:0"}, // text that reads as the key's numbers
    };
    for (const auto& c : cases) {
        // Starting every case from the last row, 1:4:0, lets a failed findKey be checked for
        // leaving the cursor where it was.
        t.last();
        bool found = t.findKey(c.key);
        EXPECT_EQ(found, c.found);
        std::string at = std::to_string(t["Panel"].asInteger()) + ":" + std::to_string(t["Card"].asInteger()) + ":" +
                         std::to_string(t["Address"].asInteger());
        EXPECT_EQ(at, c.found ? c.at : "1:4:0"); // a miss stays put
    }
    // More values than key fields, or text that does not read as a number, throws rather than
    // returning false.
    EXPECT_THROW(t.findKey({1, 2, 3, 4}), Error);
    EXPECT_THROW(t.findKey({"x"}), Error);
}

TEST_F(TableTest, NamedIndexOrdersRowsAndAnswersKeySearch)
{
    Table t(session, "Tivel_Work", "Object");
    t.open();
    add(t, 1, 1, 1, 5, {}, 300);
    add(t, 1, 1, 2, 5, {}, 100);
    add(t, 1, 1, 3, 5, {}, 200);
    // Switching to BySerial reorders by Serial: 100, 200, 300 correspond to Addresses 2, 3, 1.
    t.setIndexName("BySerial");
    EXPECT_EQ(keys(t), (std::vector<std::string>{"1:1:2", "1:1:3", "1:1:1"}));
    // find takes one value here because the active index has one field.
    ASSERT_TRUE(t.find(200));
    EXPECT_EQ(t["Address"].asInteger(), 3);
    // With no Serial 250, findNearest lands on the next greater value, 300.
    t.findNearest({250});
    EXPECT_EQ(t["Serial"].asInteger(), 300);
    // An unknown name throws and keeps the current index. An empty name returns to primary-key
    // order.
    EXPECT_THROW(t.setIndexName("ByNothing"), Error);
    EXPECT_EQ(t.indexName(), "BySerial");
    t.setIndexName("");
    EXPECT_EQ(keys(t), (std::vector<std::string>{"1:1:1", "1:1:2", "1:1:3"}));
}

TEST_F(TableTest, DeleteLeavesTheCursorOnTheNextRow)
{
    Table t(session, "Tivel_Work", "Object");
    t.open();
    for (int a = 1; a <= 6; ++a)
        add(t, 1, 1, a, a % 2 ? 105 : 5);
    // The usual loop: delete what matches, step over the rest.
    t.first();
    // deleteRecord already moves the cursor to the following row, so calling next after it would
    // skip that row unchecked.
    while (!t.eof()) {
        if (t["Type"].asInteger() == 105)
            t.deleteRecord();
        else
            t.next();
    }
    EXPECT_EQ(keys(t), (std::vector<std::string>{"1:1:2", "1:1:4", "1:1:6"}));
    t.last();
    // With no following row, deleting the last row leaves the cursor on the new last row, 1:1:4.
    t.deleteRecord();
    EXPECT_EQ(t["Address"].asInteger(), 4);
    t.emptyTable();
    EXPECT_TRUE(t.isEmpty());
    // Deleting from an empty table throws.
    EXPECT_THROW(t.deleteRecord(), Error);
}

TEST_F(TableTest, TwoCursorsOnOneTableSeeEachOthersChanges)
{
    Table a(session, "Tivel_Work", "Object");
    Table b(session, "Tivel_Work", "Object");
    a.open();
    b.open();
    add(a, 1, 1, 1, 5, "from a");
    EXPECT_EQ(b.recordCount(), 1);
    b.first();
    EXPECT_EQ(b["Text1"].asString(), "from a");
    a.first();
    a.edit();
    a["Text1"].setString("edited by a");
    a.post();
    // b shows a's post on its current row without moving or being refreshed.
    EXPECT_EQ(b["Text1"].asString(), "edited by a");
    // The %d is filled from the next argument. A change made through the session, outside any
    // cursor, is also seen by a's current row.
    session.exec("Tivel_Work", "update Object set Type = %d", 42);
    EXPECT_EQ(a["Type"].asInteger(), 42);
}

TEST_F(TableTest, FieldConversionsWidthsAndTypeErrors)
{
    TableDef def{"Mixed",
                 {{"Id", FieldType::AutoInc},
                  {"Name", FieldType::Text, 5},
                  {"Small", FieldType::Short},
                  {"Flag", FieldType::Logical},
                  {"Ratio", FieldType::Float},
                  {"At", FieldType::Time},
                  {"On", FieldType::Date},
                  {"Notes", FieldType::Memo}},
                 {"Id"},
                 {}};
    session.createTable("Tivel_Work", def);
    Table t(session, "Tivel_Work", "Mixed");
    t.open();
    t.append();
    // The width counts characters: é takes two bytes, so the kept five characters "Détec" are six
    // bytes.
    t["Name"].setString("Détecteur"); // cut to five characters, not five bytes
    // Text is converted to the field's type when it reads as a valid value of that type.
    t["Small"].setString("12");
    t["Flag"].setString("True");
    t["Ratio"].setFloat(0.25);
    t["At"].setTime(Time{13, 5, 9, 250});
    t["On"].setDate(Date{2026, 2, 28});
    t["Notes"].setString("0012"); // stays text
    t.post();
    t.append();
    // A record posted with nothing set still gets the next AutoInc Id, 2. Its Name reads as null,
    // its Small as 0 and its Flag as false.
    t.post();

    t.first();
    EXPECT_EQ(t["Id"].asInteger(), 1);
    EXPECT_EQ(t["Name"].asString(), "Détec");
    EXPECT_EQ(t["Small"].asInteger(), 12);
    EXPECT_EQ(t["Small"].asString(), "12");
    EXPECT_TRUE(t["Flag"].asBoolean());
    EXPECT_EQ(t["Flag"].asString(), "True");
    EXPECT_DOUBLE_EQ(t["Ratio"].asFloat(), 0.25);
    EXPECT_EQ(t["At"].asTime(), (Time{13, 5, 9, 250}));
    EXPECT_EQ(t["On"].asDate(), (Date{2026, 2, 28}));
    EXPECT_EQ(t["Notes"].asString(), "0012");
    t.next();
    EXPECT_EQ(t["Id"].asInteger(), 2);
    EXPECT_TRUE(t["Name"].isNull());
    EXPECT_EQ(t["Small"].asInteger(), 0);
    EXPECT_FALSE(t["Flag"].asBoolean());

    t.edit();
    struct Bad {
        const char* field;
        Value value;
    } bad[] = {{"Small", 40000}, {"Small", "twelve"}, {"Small", 1.5}, {"Flag", "maybe"},
               {"At", "25:00"},  {"On", "2026-02-30"}, {"Ratio", "x"}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.field);
        try {
            t[b.field].setValue(b.value);
            FAIL() << "accepted " << b.value.toString();
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), Error::Kind::WrongType);
            EXPECT_EQ(e.field(), b.field);
            EXPECT_EQ(e.table(), "Mixed");
        }
    }
    t.cancel();
    // An unknown field name throws on lookup itself, before any get or set.
    EXPECT_THROW(t["NoSuchField"], Error);
}

TEST_F(TableTest, MasterDetailShowsTheMastersRowsAndFillsNewOnes)
{
    session.createTable("Tivel_Work", TableDef{"Cards",
                                                 {{"Panel", FieldType::Short}, {"Card", FieldType::Short}},
                                                 {"Panel", "Card"},
                                                 {}});
    Table cards(session, "Tivel_Work", "Cards");
    Table objects(session, "Tivel_Work", "Object");
    cards.open();
    objects.open();
    for (auto [p, c] : {std::pair{1, 1}, {1, 2}, {2, 1}}) {
        cards.append();
        cards["Panel"].setInteger(p);
        cards["Card"].setInteger(c);
        cards.post();
    }
    add(objects, 1, 1, 1, 5);
    add(objects, 1, 1, 2, 5);
    add(objects, 1, 2, 1, 5);
    add(objects, 2, 2, 1, 5);
    // From here objects shows only the rows whose Panel and Card equal those of cards' current
    // row, and follows cards as it moves.
    objects.setMasterSource(&cards, {"Panel", "Card"});

    cards.first();
    EXPECT_EQ(keys(objects), (std::vector<std::string>{"1:1:1", "1:1:2"}));
    cards.next();
    EXPECT_EQ(keys(objects), (std::vector<std::string>{"1:2:1"}));
    // Master 2:1 has no objects (the object row is 2:2:1), so the detail is empty.
    cards.next();
    EXPECT_TRUE(objects.isEmpty());
    objects.append();
    // Only Address is set; append fills Panel and Card from the master row, giving 2:1:7.
    objects["Address"].setInteger(7);
    objects.post();
    EXPECT_EQ(keys(objects), (std::vector<std::string>{"2:1:7"}));
    objects.clearMasterSource();
    // Without the link, all five object rows show again, the one added through the link included.
    EXPECT_EQ(objects.recordCount(), 5);
}

TEST_F(TableTest, ListenersAreQuietWhileControlsAreDisabled)
{
    Table t(session, "Tivel_Work", "Object");
    t.open();
    int events = 0;
    int id = t.addListener([&](Dataset::Change) { ++events; });
    // While controls are disabled, the 50 posts and the move to first notify no listener.
    t.disableControls();
    for (int a = 1; a <= 50; ++a)
        add(t, 1, 1, a, 5);
    t.first();
    EXPECT_EQ(events, 0);
    // Re-enabling sends one notification in place of all the suppressed ones; after that each move
    // notifies once.
    t.enableControls();
    EXPECT_EQ(events, 1);
    t.next();
    EXPECT_EQ(events, 2);
    t.removeListener(id);
    t.next();
    EXPECT_EQ(events, 2);
}

TEST_F(TableTest, ClosedCursorRefusesWork)
{
    Table t(session, "Tivel_Work", "Object");
    // A cursor that was never opened throws on navigation.
    EXPECT_THROW(t.first(), Error);
    Table missing(session, "Tivel_Work", "NoSuchTable");
    try {
        missing.open();
        FAIL();
    } catch (const Error& e) {
        // Opening a table that was never created throws MissingTable, naming the table in the
        // message.
        EXPECT_EQ(e.kind(), Error::Kind::MissingTable);
        EXPECT_NE(std::string(e.what()).find("NoSuchTable"), std::string::npos);
    }
}

} // namespace

namespace {

TEST_F(TableTest, ValueAtReadsAnyRowWithoutMovingOrPosting)
{
    Table t(session, "Tivel_Work", "Object");
    t.open();
    for (int a = 1; a <= 3; ++a)
        add(t, 1, 1, a, 5, "row " + std::to_string(a));
    ASSERT_TRUE(t.find(1, 1, 2));
    t.edit();
    t["Text1"].setString("being edited");
    // valueAt takes a zero-based row and field index; field 4 is Text1 and field 0 is Panel.
    EXPECT_EQ(t.valueAt(0, 4).toString(), "row 1");
    // On the row being edited, valueAt returns the pending value, not the stored one.
    EXPECT_EQ(t.valueAt(1, 4).toString(), "being edited");
    EXPECT_EQ(t.valueAt(2, 4).toString(), "row 3");
    // A row past the end reads as null instead of throwing.
    EXPECT_TRUE(t.valueAt(3, 4).isNull());
    // valueAt neither posts nor moves, so the edit is still pending.
    EXPECT_EQ(t.state(), Dataset::State::Edit);
    t.cancel();
    EXPECT_EQ(t.valueAt(1, 4).toString(), "row 2");

    // A new record is no row yet: the row the cursor was on keeps its values.
    t.append();
    t["Panel"].setInteger(9);
    t["Text1"].setString("new");
    // The pending Panel 9 and Text1 do not appear on the row the cursor was on.
    EXPECT_EQ(t.valueAt(1, 4).toString(), "row 2");
    EXPECT_EQ(t.valueAt(1, 0).integer(), 1);
    t.cancel();
}

} // namespace

namespace {

// Blobs and memos are read when asked for. An edit that leaves them alone, or
// only replaces them, must keep or store exactly the right value, whether the
// edited row is updated in place or kept apart after a key change.
TEST_F(TableTest, FieldsReadOnDemandKeepTheirValuesThroughEdits)
{
    session.createTable("Tivel_Work", TableDef{"Doc",
                                               {{"Id", FieldType::Short},
                                                {"Name", FieldType::Text, 8},
                                                {"Data", FieldType::Blob},
                                                {"Notes", FieldType::Memo}},
                                               {"Id"},
                                               {}});
    // Three distinct blobs, with a much larger than the other two, so each check can tell which
    // value was kept.
    const Blob a(70000, 0xA1), b{1, 2, 3}, c(300, 0xC3);
    Table t(session, "Tivel_Work", "Doc");
    t.open();
    for (auto [id, data, notes] : {std::tuple{1, a, "first"}, std::tuple{2, b, ""}}) {
        t.append();
        t["Id"].setInteger(id);
        t["Data"].setBlob(data);
        // The second row gets no Notes, so its memo stays null.
        if (*notes)
            t["Notes"].setString(notes);
        t.post();
    }
    // Reads through a new cursor, so the result reflects what is stored rather than what t holds.
    auto fresh = [&](int id) {
        Table f(session, "Tivel_Work", "Doc");
        f.open();
        EXPECT_TRUE(f.find(id));
        return std::pair{f["Data"].asBlob(), f["Notes"].asString()};
    };

    // Another field changes: the blob and the memo stay, in this cursor and on disk.
    ASSERT_TRUE(t.find(1));
    t.edit();
    t["Name"].setString("one");
    t.post();
    EXPECT_EQ(t["Data"].asBlob(), a);
    EXPECT_EQ(fresh(1), (std::pair{a, std::string("first")}));

    // Read during the edit: the stored value.
    t.edit();
    EXPECT_EQ(t["Data"].asBlob(), a);
    // recNo is one-based, while valueAt takes a zero-based row.
    EXPECT_EQ(t.valueAt(t.recNo() - 1, t.field("Notes").index()).toString(), "first");
    t["Name"].setString("uno");
    t.post();
    EXPECT_EQ(fresh(1), (std::pair{a, std::string("first")}));

    // Only replaced: the new value.
    t.edit();
    t["Data"].setBlob(c);
    t.post();
    EXPECT_EQ(t["Data"].asBlob(), c);
    EXPECT_EQ(fresh(1), (std::pair{c, std::string("first")}));

    // A key change keeps the row apart from the cursor's rows; edits of it
    // still keep the blob.
    ASSERT_TRUE(t.find(2));
    t.edit();
    // Moving row 2 to key 3 is the key-change path. The edits that follow must still keep blob b
    // and the null memo.
    t["Id"].setInteger(3);
    t.post();
    EXPECT_EQ(t["Data"].asBlob(), b);
    t.edit();
    t["Name"].setString("three");
    t.post();
    EXPECT_EQ(t["Data"].asBlob(), b);
    EXPECT_TRUE(t["Notes"].isNull());
    EXPECT_EQ(fresh(3), (std::pair{b, std::string()}));

    // Cancelled: nothing changes.
    ASSERT_TRUE(t.find(1));
    t.edit();
    t["Data"].setBlob(b);
    // After cancel the cursor shows the stored blob c, not the discarded b.
    t.cancel();
    EXPECT_EQ(t["Data"].asBlob(), c);
}

} // namespace
