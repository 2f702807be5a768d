// Key ranges, whole-key lookups and autoincrement values of a cursor.
#include "fixture.h"

#include <string>
#include <vector>

namespace {

using db::Args;
using db::Value;

// Device has a three-field primary key and a secondary index BySerial on Panel, Card and Serial;
// SetUp fills it with eight rows.
class KeyRangeTest : public dbtest::TempTables {
protected:
    void SetUp() override
    {
        TempTables::SetUp();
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
        // Afterwards Panel 1 holds five rows, (1,1,1), (1,1,2), (1,1,3), (1,2,1) and (1,2,7), and
        // no row has Panel 4.
        insert("Tivel_Work", "Device", {"Panel", "Card", "Address", "Type", "Used", "Text1", "Serial"}, rows);
    }

    // Reference reader: index and filter are both set before open, and readAll returns every
    // column as text, so comparisons cover row order and blank cells shown as <null>.
    dbtest::Rows read(const std::string& filter, const Args& args, const std::string& index = {})
    {
        db::Table t(session, "Tivel_Work", "Device");
        t.setIndexName(index);
        t.setFilter(filter, args);
        t.open();
        return dbtest::readAll(t);
    }
};

TEST_F(KeyRangeTest, KeyRangesNarrowToTheLeadingKeyFields)
{
    struct RangeCase {
        std::string index;
        Args values;
        std::string sameAs; // the filter that picks the same rows
        Args args;
    };
    // Each range is checked three ways against its matching filter: given before open, set on an
    // open cursor, and lifted again. A range of {4} must match the filter's empty result, and {1,
    // 1, ""} on BySerial finds row (1,1,3), whose Serial was left blank.
    const std::vector<RangeCase> cases = {
        {"", {1}, "Panel = %d", {1}},
        {"", {1, 2}, "Panel = %d and Card = %d", {1, 2}},
        {"", {1, 1, 3}, "Panel = %d and Card = %d and Address = %d", {1, 1, 3}},
        {"", {4}, "Panel = %d", {4}},
        {"BySerial", {1, 1, "C300"}, "Panel = %d and Card = %d and Serial = '%s'", {1, 1, "C300"}},
        // A blank serial number is a range of its own.
        {"BySerial", {1, 1, ""}, "Panel = %d and Card = %d and Serial = '%s'", {1, 1, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sameAs);
        const dbtest::Rows expected = read(c.sameAs, c.args, c.index);
        // all is an unrestricted cursor on the same index, the baseline for the lifted range.
        db::Table all(session, "Tivel_Work", "Device");
        all.setIndexName(c.index);
        all.open();
        db::Table before(session, "Tivel_Work", "Device");
        before.setIndexName(c.index);
        before.setRange(c.values);
        before.open();
        EXPECT_EQ(dbtest::readAll(before), expected) << "range given before open";
        db::Table after(session, "Tivel_Work", "Device");
        after.setIndexName(c.index);
        after.open();
        after.setRange(c.values);
        EXPECT_EQ(dbtest::readAll(after), expected) << "range set on an open cursor";
        // An empty value list removes the range from the open cursor.
        after.setRange({});
        EXPECT_EQ(dbtest::readAll(after), dbtest::readAll(all)) << "no values lift the range";
    }
}

TEST_F(KeyRangeTest, ARangeAndAFilterBothApply)
{
    db::Table t(session, "Tivel_Work", "Device");
    t.filter("Used = 'True'");
    t.setRange({1, 2});
    t.open();
    // Of the two Panel 1, Card 2 rows only (1,2,7) has Used set, since (1,2,1) is blank, so both
    // range and filter must narrow the result.
    EXPECT_EQ(dbtest::readAll(t), read("Panel = %d and Card = %d and Used = 'True'", {1, 2}));
}

TEST_F(KeyRangeTest, ARangeWithMoreValuesThanTheKeyIsRefused)
{
    db::Table t(session, "Tivel_Work", "Device");
    t.open();
    // Four values exceed the three key fields; the call throws and the open cursor keeps all eight
    // rows.
    EXPECT_THROW(t.setRange({1, 1, 1, 1}), db::Error);
    EXPECT_EQ(t.recordCount(), 8) << "the cursor keeps its rows";
}

TEST_F(KeyRangeTest, HasKeyLooksUpTheWholePrimaryKeyWhateverTheCursorShows)
{
    // The cursor shows only row (3,1,1), yet hasKey finds keys outside the filter. Text values
    // that read as the key numbers also match, a null key part never does, and a key with fewer
    // than three values throws.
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
        // The trace prints the third key part through cellText, so a null shows as <null>.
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
    // The new key is found right after post, although the row lies outside the Panel 3 filter.
    EXPECT_TRUE(t.hasKey({1, 2, 8}));
}

// Blank autoincrement fields take one more than the largest value: whatever
// changed the table before (a given value, a statement, a deletion, a rolled
// back insert) is seen by the next insert.
TEST_F(KeyRangeTest, AutoIncrementValuesFollowEveryChange)
{
    using db::FieldType;
    db::TableDef def;
    def.name = "Command";
    def.fields = {{"Owner", FieldType::Short}, {"Number", FieldType::AutoInc}, {"Text", FieldType::Text, 10}};
    def.primaryKey = {"Owner", "Number"};
    session.createTable("Tivel_Work", def);

    db::Table t(session, "Tivel_Work", "Command");
    // No row has Owner -1, so the cursor never shows a stored row; the rows posted with Owner 1
    // lie outside it.
    t.setRange({-1}); // appends only
    t.open();
    auto add = [&](const Value& index) {
        t.append();
        t["Owner"].setInteger(1);
        // A null argument leaves Number blank, so the table assigns it.
        if (!index.isNull())
            t["Number"].setValue(index);
        t.post();
        return t["Number"].asInteger(); // the posted row
    };
    EXPECT_EQ(add(Value()), 1);
    EXPECT_EQ(add(Value()), 2);
    EXPECT_EQ(add(Value(10)), 10) << "a given value";
    EXPECT_EQ(add(Value()), 11);
    // Trace: after 1, 2, 10 and 11 the update makes 20 the largest, so the next blank gets 21;
    // deleting 20 and 21 leaves 10 as the largest, so the next gets 11.
    EXPECT_EQ(session.exec("Tivel_Work", "update Command set Number = 20 where Number = 11"), 1);
    EXPECT_EQ(add(Value()), 21) << "after a statement";
    EXPECT_EQ(session.exec("Tivel_Work", "delete from Command where Number >= 20"), 2);
    EXPECT_EQ(add(Value()), 11) << "after a deletion";
    {
        // The transaction leaves scope without commit, and the test expects that insert to be
        // undone, so 12 is handed out again below.
        db::Transaction tx(t.file());
        EXPECT_EQ(add(Value()), 12);
    }
    EXPECT_EQ(add(Value()), 12) << "after a rolled back insert";

    db::Table check(session, "Tivel_Work", "Command");
    check.open();
    // One row of each value remains, all under Owner 1: 1, 2, 10, 11 and the second 12.
    EXPECT_EQ(dbtest::idsOf(check, "Number"), (std::vector<int>{1, 2, 10, 11, 12}));
}

} // namespace
