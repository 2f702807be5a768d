// The scratch copy for the image build and the removal of groups, panels and
// cards, on a copy of the skeleton project with small fixtures built here.
#include "store/db_cleanup_data.h"

#include "db/error.h"
#include "db/query.h"
#include "db/temp_dir.h"
#include "i18n/translator.h"
#include "platform/prompter.h"
#include "store/shipped.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using store::TDBCleanupData;

namespace {

// Copies only the regular files directly inside from, so the SKELETON subdirectory never comes
// along when STATIC itself is copied. With default options, copy_file reports an error if the
// target exists, so each destination has to be fresh.
void copyFiles(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from))
        if (e.is_regular_file())
            fs::copy_file(e.path(), to / e.path().filename());
}

// Every text passes through here, so one that skipped the translation shows.
class Marked : public i18n::Translator {
public:
    // Wraps every text in angle brackets. Each expected message and label below is written with
    // the brackets, so a text that bypassed the translator would fail to compare.
    std::string Translate(const std::string& english) const override { return "<" + english + ">"; }
};

using Fields = std::vector<std::pair<std::string, db::Value>>;

// Each test gets a new temporary directory holding WORK (a copy of the skeleton project), STATIC
// and an empty TEMP, reached through three aliases. The build under test reads Tivel_Work and
// writes its scratch copy to Tivel_Temp, while the removals edit Tivel_Work directly.
class DBCleanup : public ::testing::Test {
protected:
    void SetUp() override
    {
        copyFiles(shipped::dir() / "STATIC" / "SKELETON", dir / "WORK");
        copyFiles(shipped::dir() / "STATIC", dir / "STATIC");
        fs::create_directories(dir / "TEMP");
        // Every table in these tests is opened by alias, so these three names are the only link
        // between the code under test and the temporary directory.
        session.addAlias("Tivel_Work", dir / "WORK");
        session.addAlias("Tivel_Static", dir / "STATIC");
        session.addAlias("Tivel_Temp", dir / "TEMP");
        // marked is a fixture member, so this pointer stays valid for every module the test builds
        // from state.
        state.translator = &marked;
        // The skeleton's account must not produce timers unless a test adds the dialer.
        setCardType(1, 14, 240);
    }

    // Builds a new module over the shared session, state and prompter. Fixtures must be written
    // before the call that needs them, and brand 0 is the numbering the expectations below use.
    TDBCleanupData module(int brand = 0) { return TDBCleanupData(session, state, prompter, brand); }

    // Writes the row of the key (the leading fields), adding it when missing.
    void put(const char* table, const Fields& row, std::size_t keyFields)
    {
        db::Table t(session, "Tivel_Work", table);
        t.open();
        // The key is the first keyFields values of row, so callers must list the key fields first
        // and in the table's key order.
        db::Args key;
        for (std::size_t i = 0; i < keyFields; ++i)
            key.push_back(row[i].second);
        // An existing row is edited rather than duplicated, so a second put with the same key
        // overwrites it. setCardType relies on this to change the slot that SetUp already set.
        if (t.findKey(key))
            t.edit();
        else
            t.append();
        // Only the named fields are written. On an edit the other fields keep their old values; on
        // an append they keep whatever the table gives a new row.
        for (const auto& [name, value] : row)
            t.field(name).setValue(value);
        t.post();
    }
    void object(int p, int c, int a, int type)
    {
        // Object rows are keyed by panel, card and address.
        put("Object", {{"Panel", p}, {"Card", c}, {"Address", a}, {"Type", type}}, 3);
    }
    // Always appends, so repeated calls add separate command rows, each with Sequence 1,
    // CmdPriority 3 and Command 7. Fields are set in list order, so an extra field with one of
    // these names overrides the fixed value.
    void command(int p, int c, int a, int response, int cmdPanel, int cmdCard, int device, const Fields& extra = {})
    {
        db::Table t(session, "Tivel_Work", "ObjectCmd");
        t.open();
        t.append();
        Fields f{{"Panel", p},       {"Card", c},         {"Address", a},     {"Response", response},
                 {"Sequence", 1},    {"CmdPriority", 3},  {"Command", 7},     {"CmdPanel", cmdPanel},
                 {"CmdCard", cmdCard}, {"Device", device}};
        // The extra fields go after the fixed ones.
        f.insert(f.end(), extra.begin(), extra.end());
        for (const auto& [name, value] : f)
            t.field(name).setValue(value);
        t.post();
    }
    // Cards rows are keyed by panel and card.
    void setCardType(int p, int c, int type) { put("Cards", {{"Panel", p}, {"Card", c}, {"Type", type}}, 2); }
    void account(int index, const char* time, int format, const char* test, const char* abnormal)
    {
        // Accounts rows are keyed by Index alone, and every account gets the same number.
        put("Accounts",
            {{"Index", index},
             {"Account", "1234"},
             {"Format", format},
             {"TestTime", time},
             {"TestString", test},
             {"AbnormalTestString", abnormal}},
            1);
    }

    std::unique_ptr<db::Table> open(const char* alias, const char* table)
    {
        // Returned through a unique_ptr so a test can keep one cursor and call find on it several
        // times.
        auto t = std::make_unique<db::Table>(session, alias, table);
        t->open();
        return t;
    }
    int count(const char* alias, const std::string& sql, db::Args args)
    {
        // Each %d in sql takes the next value from args in order. Only the number of matching rows
        // is kept.
        return session.query(alias, sql, args)->recordCount();
    }

    // Every row of every table of a directory, as text, for before/after comparisons.
    std::map<std::string, std::vector<std::string>> dump(const char* alias)
    {
        std::map<std::string, std::vector<std::string>> out;
        // Only .db files count. Because the map is keyed by table name, the order the directory is
        // walked in does not affect comparisons.
        for (const auto& e : fs::directory_iterator(session.directory(alias))) {
            if (e.path().extension() != ".db")
                continue;
            const std::string name = e.path().stem().string();
            db::Table t(session, alias, name);
            t.open();
            auto& rows = out[name];
            for (t.first(); !t.eof(); t.next()) {
                std::string row;
                // Each row becomes its field values joined with "|", so any changed value in any
                // table makes two dumps unequal.
                for (int i = 0; i < t.fieldCount(); ++i)
                    row += t.field(i).value().toString() + "|";
                rows.push_back(row);
            }
        }
        return out;
    }

    // Declared first, so the directory is constructed before the session and destroyed after it
    // and the other members.
    TempDir dir;
    db::Session session;
    Marked marked;
    store::AppState state;
    // Answers are queued with push and each question is recorded in log. The confirmation test
    // reads both.
    platform::ScriptedPrompter prompter;
};

// ---------------------------------------------------------------------------
// Numbering

struct AddressCase {
    // brand, group, switch and LED are inputs. address is the expected result.
    int brand, group, sw, led, address;
};

// Every row fits address = (group − 1) × size + (switch − 1) × 3 + led + 1, with a group size of
// 90 for brands 0, 1 and 7 and 60 for brand 5. For example, brand 7, group 3, switch 2, LED 1
// gives 180 + 3 + 1 + 1 = 185, and brand 5, group 2, switch 1, LED 2 gives 60 + 0 + 2 + 1 = 63.
TEST(DBCleanupNumbering, SwitchAddressFollowsTheBrandsGroupSize)
{
    const AddressCase cases[] = {
        {0, 2, 1, 2, 93}, {0, 1, 1, 0, 1}, {0, 1, 30, 2, 90}, {7, 3, 2, 1, 185},
        {5, 2, 1, 2, 63}, {6, 1, 20, 2, 60}, {1, 16, 30, 0, 1438},
    };
    // The streamed text names the failing row, because EXPECT_EQ inside a loop would otherwise
    // report only the line.
    for (const auto& c : cases)
        EXPECT_EQ(TDBCleanupData::SwitchAddress(c.brand, c.group, c.sw, c.led), c.address)
            << "brand " << c.brand << " group " << c.group << " switch " << c.sw << " led " << c.led;
}

// ---------------------------------------------------------------------------
// PrepareBuildTables

TEST_F(DBCleanup, PrepareLeavesEveryWorkTableByteForByte)
{
    // Rows spread over several work tables, so the before/after dump has something in each place
    // the build reads.
    object(1, 1, 5, 10);
    object(0, 18, 1, 100);
    command(1, 1, 5, 0, 1, 2, 3);
    command(0, 18, 1, 2, 1, 2, 4);
    put("OutputGroup", {{"Panel", 0}, {"Card", 22}, {"Address", 1}, {"Label", "Lobby"}}, 3);
    put("Leds", {{"Group", 1}, {"Switch", 1}, {"Led", 1}, {"Used", true}}, 3);
    put("WexelLeds", {{"Group", 1}, {"Led", 13}, {"Used", true}}, 2);
    // Type 8 on card 14 is the dialer card in the dialer test, so the build also takes its timer
    // path here.
    setCardType(1, 14, 8);
    // The snapshot is taken after all fixtures are written and before the module exists.
    const auto before = dump("Tivel_Work");

    auto m = module();
    m.PrepareBuildTables();

    // PrepareBuildTables must do all of its writing in the scratch copy. Any edit to a work row,
    // however small, shows up in this comparison.
    EXPECT_EQ(dump("Tivel_Work"), before);
    // The scratch copy did change, so the comparison above is not vacuous.
    EXPECT_GT(m.BuildObjectCount(), 2);
}

TEST_F(DBCleanup, PrepareAddsPlaceholdersSwitchesAndLeds)
{
    // LED 2 of group 2, switch 1: 90 + 0 + 2 + 1 = 93.
    put("Leds", {{"Group", 2}, {"Switch", 1}, {"Led", 2}, {"Used", true}}, 3);
    // LED 0 of the same switch, with zone 31, gives the switch object at 90 + 0 + 0 + 1 = 91.
    put("Leds", {{"Group", 2}, {"Switch", 1}, {"Led", 0}, {"Used", true}, {"Zone", 31}}, 3);
    // A switch with zone 0, group 1, switch 4: 0 + 9 + 0 + 1 = 10.
    put("Leds", {{"Group", 1}, {"Switch", 4}, {"Led", 0}, {"Used", true}, {"Zone", 0}}, 3);
    // Unused, so no object is expected at its address 0 + 12 + 1 + 1 = 14.
    put("Leds", {{"Group", 1}, {"Switch", 5}, {"Led", 1}, {"Used", false}}, 3);
    // Supplies the texts and routes that the expected switch object at 91 must carry.
    put("Switches",
        {{"Group", 2}, {"Switch", 1}, {"Text1", "Pump"}, {"Text2", "Room"}, {"Route", 3}, {"AltRoute", 4}}, 2);
    // Line annunciator LEDs add their LED number to (group − 1) × 90, so this one lands at 13.
    put("WexelLeds", {{"Group", 1}, {"Led", 13}, {"Used", true}}, 2);
    // Group 3, LED 2 lands at 180 + 2 = 182, the same address the expected list gives to the group
    // 3 line annunciator switch. That switch's type, routes and text are the ones expected there.
    put("WexelLeds", {{"Group", 3}, {"Led", 2}, {"Used", true}}, 2);
    put("Switches", {{"Group", 3}, {"Switch", 2}, {"Text1", "Fan"}, {"Route", 5}, {"AltRoute", 6}}, 2);

    auto m = module();
    m.PrepareBuildTables();

    struct Expect {
        int card, address, type, route, altRoute;
        const char* text1;
        const char* text2;
    };
    // The four entries at address 0 with type 200 are placeholders on cards 0, 16, 19 and 22.
    // Objects without a Switches row expect routes 1 and 1 and empty texts.
    const Expect expected[] = {
        {16, 93, 70, 1, 1, "", ""},           // group 2, switch 1, LED 2
        {16, 91, 37, 3, 4, "Pump", "Room"},   // its switch, correlated to a zone
        {16, 10, 33, 1, 1, "", ""},           // a plain switch takes the skeleton's routes
        {16, 13, 70, 1, 1, "", ""},           // line annunciator position above 12
        {16, 182, 33, 5, 6, "Fan", ""},       // line annunciator switch 2 of group 3
        {0, 0, 200, 1, 1, "", ""},
        {16, 0, 200, 1, 1, "", ""},
        {19, 0, 200, 1, 1, "", ""},
        {22, 0, 200, 1, 1, "", ""},
    };
    // The expectations read the scratch Object table in Tivel_Temp, not the work copy.
    auto o = open("Tivel_Temp", "Object");
    for (const auto& e : expected) {
        // Labels each failure with panel:card:address.
        SCOPED_TRACE("0:" + std::to_string(e.card) + ":" + std::to_string(e.address));
        // ASSERT rather than EXPECT, because reading fields after a failed find would compare
        // whatever row the cursor was left on.
        ASSERT_TRUE(o->find(0, e.card, e.address));
        EXPECT_EQ((*o)["Type"].asInteger(), e.type);
        EXPECT_EQ((*o)["Route"].asInteger(), e.route);
        EXPECT_EQ((*o)["AltRoute"].asInteger(), e.altRoute);
        EXPECT_EQ((*o)["Text1"].asString(), e.text1);
        EXPECT_EQ((*o)["Text2"].asString(), e.text2);
    }
    // Switches and LEDs carry their device type's flags; placeholders none.
    ASSERT_TRUE(o->find(0, 16, 93));
    EXPECT_TRUE((*o)["IsLed"].asBoolean());
    ASSERT_TRUE(o->find(0, 16, 0));
    EXPECT_FALSE((*o)["IsInput"].asBoolean());
    // Address 14 is group 1, switch 5, LED 1, whose Used is false.
    EXPECT_FALSE(o->find(0, 16, 14)) << "an unused LED made an object";
    // Five switch and LED objects (93, 91, 10, 13 and 182) plus eight placeholders. The count is
    // exact, so the skeleton must bring no objects of its own.
    EXPECT_EQ(m.BuildObjectCount(), 5 + 8);
}

// Switch and LED objects already in the project, and positions that a line
// annunciator shares with a switch group, are rewritten where they are.
TEST_F(DBCleanup, PrepareRewritesSwitchObjectsAlreadyThere)
{
    // Type 5 is chosen so that a rewrite to the switch type 33 is visible.
    object(0, 16, 93, 5); // left over from an earlier layout
    object(0, 16, 10, 5);
    // Standard LED numbering: 90 + 0 + 2 + 1.
    put("Leds", {{"Group", 2}, {"Switch", 1}, {"Led", 2}, {"Used", true}}, 3); // address 93
    // Line annunciator numbering: 90 + 3. Both fixtures therefore claim object 93.
    put("WexelLeds", {{"Group", 2}, {"Led", 3}, {"Used", true}}, 2);           // address 93 again
    put("WexelLeds", {{"Group", 1}, {"Led", 10}, {"Used", true}}, 2);          // address 10
    // The work count already includes the two objects above, so rewriting them in place adds
    // nothing to it.
    const int before = session.rowCount("Tivel_Work", "Object");

    auto m = module();
    m.PrepareBuildTables();
    auto o = open("Tivel_Temp", "Object");
    // Both addresses already held an object and are also reached through the line annunciator.
    // Each must end as a single object of type 33.
    for (int address : {93, 10}) {
        SCOPED_TRACE(address);
        ASSERT_TRUE(o->find(0, 16, address));
        EXPECT_EQ((*o)["Type"].asInteger(), 33) << "the line annunciator's switch, written last";
    }
    // before + 8 shows that no address got a second object and that only the placeholders are new.
    EXPECT_EQ(m.BuildObjectCount(), before + 8) << "only the eight placeholders are new";
}

TEST_F(DBCleanup, OutputGroupsTakeTheLowestFreeNumbers)
{
    // Groups 1 and 3 are already taken, so the free numbers in ascending order are 2, 4, 5 and so
    // on.
    put("OutputGroup", {{"Panel", 0}, {"Card", 22}, {"Address", 1}, {"Label", "One"}}, 3);
    put("OutputGroup", {{"Panel", 0}, {"Card", 22}, {"Address", 3}, {"Label", "Three"}}, 3);
    // Two objects that own commands. Each owner takes the next free output group: (1,1,5) takes 2
    // and (1,2,7) takes 4.
    object(1, 1, 5, 10);
    object(1, 2, 7, 10);
    // All commands of the first owner sit in response 5.
    command(1, 1, 5, 5, 1, 3, 11, {{"String", "first"}});
    // A second command of the same owner must move into the same group, not claim another number.
    command(1, 1, 5, 5, 1, 3, 12);
    command(1, 2, 7, 0, 1, 3, 13);

    auto m = module();
    m.PrepareBuildTables();

    struct Owner {
        int panel, card, address, group;
    };
    // Pairs each owner with the group it should take.
    for (const Owner& w : {Owner{1, 1, 5, 2}, Owner{1, 2, 7, 4}}) {
        SCOPED_TRACE("owner address " + std::to_string(w.address));
        // Each owner gets exactly one ObjectOz link naming output zone (0, 22, group).
        EXPECT_EQ(count("Tivel_Temp",
                        "select * from ObjectOz where Panel = %d and Card = %d and Address = %d and ZonePanel = %d and "
                        "ZoneCard = %d and ZoneID = %d",
                        {w.panel, w.card, w.address, 0, 22, w.group}),
                  1);
        auto o = open("Tivel_Temp", "Object");
        ASSERT_TRUE(o->find(0, 22, w.group));
        // 103 is the type the group deletion cases give to card 22 objects.
        EXPECT_EQ((*o)["Type"].asInteger(), 103);
        // The new group's text and label are built as "Output n" and passed through the
        // translator.
        EXPECT_EQ((*o)["Text1"].asString(), "<Output " + std::to_string(w.group) + ">");
        EXPECT_EQ((*o)["Route"].asInteger(), 0);
        auto g = open("Tivel_Temp", "OutputGroup");
        ASSERT_TRUE(g->find(0, 22, w.group));
        EXPECT_EQ((*g)["Label"].asString(), "<Output " + std::to_string(w.group) + ">");
        // Once its commands have moved, the owner keeps none.
        EXPECT_EQ(count("Tivel_Temp", "select * from ObjectCmd where Panel = %d and Card = %d and Address = %d",
                        {w.panel, w.card, w.address}),
                  0);
    }
    // The commands only changed owner.
    auto moved = session.select("Tivel_Temp",
                                "select Response, Sequence, CmdPriority, Command, CmdCard, Device, String from ObjectCmd "
                                "where Panel = %d and Card = %d and Address = %d order by Device",
                                0, 22, 2);
    // Ordered by Device, so the first row is device 11, the one carrying the String "first".
    ASSERT_EQ(moved->recordCount(), 2);
    moved->first();
    // Response 5 stays on the moved command even though the owner's own response is now carried by
    // the output group.
    EXPECT_EQ((*moved)["Response"].asInteger(), 5);
    EXPECT_EQ((*moved)["Sequence"].asInteger(), 1);
    EXPECT_EQ((*moved)["CmdPriority"].asInteger(), 3);
    EXPECT_EQ((*moved)["Command"].asInteger(), 7);
    EXPECT_EQ((*moved)["CmdCard"].asInteger(), 3);
    EXPECT_EQ((*moved)["Device"].asInteger(), 11);
    EXPECT_EQ((*moved)["String"].asString(), "first");
    // Every command row now belongs to an output zone.
    EXPECT_EQ(count("Tivel_Temp", "select * from ObjectCmd where Panel <> %d or Card <> %d", {0, 22}), 0);
    // The labels the user gave stay.
    auto g = open("Tivel_Temp", "OutputGroup");
    // Group 3 was given by the user, so its label is kept as written and not replaced by a
    // translated name.
    ASSERT_TRUE(g->find(0, 22, 3));
    EXPECT_EQ((*g)["Label"].asString(), "Three");
}

// owners is the number of distinct command owners to create. fits says whether the build should
// succeed.
struct CapacityCase {
    int owners;
    bool fits;
};

// 250 owners need 250 output groups and succeed; 251 need one more and must fail. The work copy
// must stay untouched either way.
TEST_F(DBCleanup, OutputGroupCapacityIs250)
{
    for (const CapacityCase c : {CapacityCase{250, true}, CapacityCase{251, false}}) {
        SCOPED_TRACE(std::to_string(c.owners) + " owners");
        // Clears the previous round's owners. The work copy is otherwise unchanged by the build,
        // as checked at the end of each round.
        session.exec("Tivel_Work", "delete from ObjectCmd where Panel = %d", 1);
        {
            // Scoped so the table and the transaction close before the dump below reads the same
            // table.
            db::Table t(session, "Tivel_Work", "ObjectCmd");
            t.open();
            // All appends go through one transaction, committed once after the loop.
            db::Transaction tx(t.file());
            for (int a = 1; a <= c.owners; ++a) {
                t.append();
                t["Panel"].setInteger(1);
                // Card 1 + a/200 and address a % 200 give distinct owners. a = 1..199 lands on
                // card 1, addresses 1..199; a = 200 on card 2, address 0; a = 250 on card 2,
                // address 50.
                t["Card"].setInteger(1 + a / 200);
                t["Address"].setInteger(a % 200);
                t["CmdPanel"].setInteger(1);
                t["CmdCard"].setInteger(3);
                // A distinct device for each command, so no two rows are identical.
                t["Device"].setInteger(a);
                t.post();
            }
            tx.commit();
        }
        const auto before = dump("Tivel_Work");
        auto m = module();
        if (c.fits) {
            m.PrepareBuildTables();
            // Exactly 250, which means the skeleton brings no output groups of its own.
            EXPECT_EQ(open("Tivel_Temp", "OutputGroup")->recordCount(), 250);
        } else {
            try {
                m.PrepareBuildTables();
                // Reached only if the build returns normally with 251 owners.
                ADD_FAILURE() << "the build went on without a free output group";
            } catch (const std::runtime_error& e) {
                // The limit message also goes through the translator.
                EXPECT_EQ(std::string(e.what()), "<System allows a maximum of 250 Output Groups!>");
            }
        }
        // Checked in both rounds, so the failing build must not leave a partial edit in the work
        // copy either.
        EXPECT_EQ(dump("Tivel_Work"), before);
    }
}

// card14Type is the type set on panel 1, card 14. timers says whether the build should make test
// timers for the accounts.
struct DialerCase {
    const char* name;
    int card14Type;
    bool timers;
};

TEST_F(DBCleanup, DialerTestTimersOnlyWithTheDialerCard)
{
    // Only type 8 yields timers. 240 is the empty slot SetUp puts there, and 5 stands for any
    // other card.
    const DialerCase cases[] = {{"dialer card", 8, true}, {"empty slot", 240, false}, {"other card", 5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp leaves 240 in this slot, so each round sets its own type.
        setCardType(1, 14, c.card14Type);
        // Account 1 tests at 05:30 with format 1 and empty strings; account 2 at 23:00 with format
        // 0; account 3 at 00:15 with format 1 and its own test string.
        account(1, "05:30", 1, "", "");
        account(2, "23:00", 0, "", "");
        account(3, "00:15", 1, "111", "");

        auto m = module();
        m.PrepareBuildTables();

        // Address 0 on card 21 is a placeholder, so only addresses above 0 count as timers.
        const int objects = count("Tivel_Temp", "select * from Object where Panel = %d and Card = %d and Address > %d",
                                  {0, 21, 0});
        // Per account, one timer object, one Time row, one ObjectOz link and two commands: 3, 3, 3
        // and 6 rows.
        EXPECT_EQ(objects, c.timers ? 3 : 0);
        EXPECT_EQ(open("Tivel_Temp", "Time")->recordCount(), c.timers ? 3 : 0);
        EXPECT_EQ(open("Tivel_Temp", "ObjectCmd")->recordCount(), c.timers ? 6 : 0);
        EXPECT_EQ(open("Tivel_Temp", "ObjectOz")->recordCount(), c.timers ? 3 : 0);
        if (!c.timers)
            continue;

        // Account 1: time control 255 and output zone 258.
        auto t = open("Tivel_Temp", "Time");
        // Time controls count down from 255 by account index: account 1 gets 255 and account 2
        // gets 254.
        ASSERT_TRUE(t->find(0, 21, 255));
        // The hour goes in as a bit position. 05:30 sets bit 5, and 23:00 below sets bit 23.
        EXPECT_EQ((*t)["Hours"].asInt64(), 1 << 5);
        EXPECT_EQ((*t)["Minute"].asInteger(), 30);
        // Month, DayOfWeek and Date are masks with all of their low 12, 7 and 31 bits set.
        EXPECT_EQ((*t)["Month"].asInteger(), 4095);
        EXPECT_EQ((*t)["DayOfWeek"].asInteger(), 127);
        EXPECT_EQ((*t)["Date"].asInt64(), 0x7FFFFFFF);
        EXPECT_EQ((*t)["Duration"].asInteger(), 1);
        EXPECT_EQ((*t)["Label"].asString(), "<Account 1>");
        ASSERT_TRUE(t->find(0, 21, 254));
        EXPECT_EQ((*t)["Hours"].asInt64(), 1 << 23);

        auto o = open("Tivel_Temp", "Object");
        ASSERT_TRUE(o->find(0, 21, 255));
        // 104 is the type the group deletion cases give to time controls on card 21.
        EXPECT_EQ((*o)["Type"].asInteger(), 104);
        EXPECT_EQ((*o)["Route"].asInteger(), 1);
        EXPECT_EQ((*o)["Text1"].asString(), "<Account 1>");
        // Output zones count down from 258 by account index. The owner of a dialer command is one
        // of these, not a group taken from the lowest free numbers.
        ASSERT_TRUE(o->find(0, 22, 258));
        EXPECT_EQ((*o)["Type"].asInteger(), 103);
        EXPECT_EQ((*o)["AltRoute"].asInteger(), 1);
        EXPECT_EQ((*o)["Text1"].asString(), "<Account 1>");
        // Group 1 is free, yet it must not be used.
        EXPECT_FALSE(o->find(0, 22, 1)) << "a test timer's commands got an output group";

        // The timer object is linked to its own output zone.
        EXPECT_EQ(count("Tivel_Temp",
                        "select * from ObjectOz where Panel = %d and Card = %d and Address = %d and ZonePanel = %d "
                        "and ZoneCard = %d and ZoneID = %d",
                        {0, 21, 255, 0, 22, 258}),
                  1);

        // Test strings: format 1 fills the empty ones, format 0 keeps them empty.
        struct Strings {
            // zone is the output zone. test and abnormal are the expected strings of its delay 1
            // and delay 2 commands.
            int zone;
            const char* test;
            const char* abnormal;
        };
        // Zone 258 (account 1, format 1, empty strings) gets both strings filled. Zone 257
        // (account 2, format 0) keeps them empty. Zone 256 (account 3) keeps its own test string
        // and gets only the abnormal one filled.
        for (const Strings& s : {Strings{258, "160200000", "160800000"}, Strings{257, "", ""},
                                 Strings{256, "111", "160800000"}}) {
            SCOPED_TRACE("output zone " + std::to_string(s.zone));
            // Ordered by Delay, so the test string's command comes first.
            auto cmds = session.select("Tivel_Temp",
                                       "select * from ObjectCmd where Panel = %d and Card = %d and Address = %d "
                                       "order by Delay",
                                       0, 22, s.zone);
            ASSERT_EQ(cmds->recordCount(), 2);
            cmds->first();
            // Advances the expected delay and the cursor together.
            for (int delay = 1; delay <= 2; ++delay, cmds->next()) {
                EXPECT_EQ((*cmds)["Delay"].asInteger(), delay);
                EXPECT_EQ((*cmds)["String"].asString(), delay == 1 ? s.test : s.abnormal);
                EXPECT_EQ((*cmds)["Response"].asInteger(), 0);
                EXPECT_EQ((*cmds)["CmdPriority"].asInteger(), 2);
                EXPECT_EQ((*cmds)["CmdPanel"].asInteger(), 1);
                // Every dialer command is sent to card 14, the dialer slot.
                EXPECT_EQ((*cmds)["CmdCard"].asInteger(), 14);
                EXPECT_EQ((*cmds)["Command"].asInteger(), 16);
                EXPECT_EQ((*cmds)["Priority"].asInteger(), 2);
                // The account number is 259 − zone, so zones 258, 257 and 256 give accounts 1, 2
                // and 3.
                EXPECT_EQ((*cmds)["Account"].asInteger(), 259 - s.zone);
                EXPECT_EQ((*cmds)["DelayType"].asInteger(), 1);
            }
        }
    }
}

TEST_F(DBCleanup, MissingTableStopsWithTheEnginesError)
{
    // One missing work table per round. Each must stop the build with a db::Error whose text names
    // it.
    for (const char* table : {"Leds", "ObjectOz", "Accounts"}) {
        SCOPED_TRACE(table);
        // Card 14 is set to the dialer type so the build takes its timer path as well.
        setCardType(1, 14, 8);
        fs::remove(dir / "WORK" / (std::string(table) + ".db"));
        try {
            module().PrepareBuildTables();
            ADD_FAILURE() << "no error";
        } catch (const db::Error& e) {
            EXPECT_EQ(e.kind(), db::Error::Kind::MissingTable);
            // Any message is accepted as long as it names the missing table.
            EXPECT_NE(std::string(e.what()).find(table), std::string::npos) << e.what();
        }
        // The skeleton is copied to a fresh directory because copy_file refuses an existing
        // target. Only the removed table is copied back, so the next round is missing just its own
        // table.
        copyFiles(shipped::dir() / "STATIC" / "SKELETON", dir / "RESTORE");
        fs::copy_file(dir / "RESTORE" / (std::string(table) + ".db"), dir / "WORK" / (std::string(table) + ".db"));
        fs::remove_all(dir / "RESTORE");
    }
}

// ---------------------------------------------------------------------------
// Group deletions

struct GroupCase {
    // name labels the case. card and type are where the group objects sit and which type they
    // carry.
    const char* name;
    int card;
    int type;
    const char* table; // the group's own table
    const char* flag;  // released on the members; nullptr for none
    // The member function that deletes a group by its address, called through .* with n.
    void (TDBCleanupData::*remove)(int);
};

TEST_F(DBCleanup, DeletingAGroupLeavesNoRowReferringToIt)
{
    // Alarm and monitor zones share card 17 and the Zone table and differ only in type and member
    // flag. Time controls and output zones release no flag.
    const GroupCase cases[] = {
        {"alarm zone", 17, 105, "Zone", "UsewithAlarmZone", &TDBCleanupData::DeleteZone},
        {"monitor zone", 17, 107, "Zone", "UsewithMonitorZone", &TDBCleanupData::DeleteZone},
        {"and group", 18, 100, "And", "UsewithAnd", &TDBCleanupData::DeleteAndGroup},
        {"matrix", 19, 101, "Matrix", "UsewithMatrix", &TDBCleanupData::DeleteMatrix},
        {"service", 20, 102, "Service", "UsewithService", &TDBCleanupData::DeleteService},
        {"time control", 21, 104, "Time", nullptr, &TDBCleanupData::DeleteTimeControl},
        {"output zone", 22, 103, "OutputGroup", nullptr, &TDBCleanupData::DeleteOutputZone},
    };
    // The group under test is at address 7. Its neighbour at 8 gets identical rows and must keep
    // all of them.
    const int n = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Target and neighbour groups on panel 0.
        object(0, c.card, n, c.type);
        object(0, c.card, n + 1, c.type); // a neighbour that must survive
        // The member object, which is then edited to clear all five flags, so a flag that reads
        // true afterwards was set by the deletion.
        object(1, 1, 10, 10);
        put("Object", {{"Panel", 1}, {"Card", 1}, {"Address", 10}, {"UsewithAlarmZone", false}, {"UsewithAnd", false},
                       {"UsewithMatrix", false}, {"UsewithService", false}, {"UsewithMonitorZone", false}},
            3);
        // The group's row in its own table, keyed like Object.
        put(c.table, {{"Panel", 0}, {"Card", c.card}, {"Address", n}}, 3);
        // Time controls have no members and output zones are members of nothing.
        const bool hasMembers = c.card != 21;
        const bool isMember = c.card != 22;
        // Both groups get the same set of references.
        for (int g : {n, n + 1}) {
            // The group owns member (1, 1, 10).
            if (hasMembers)
                put("ObjectDev", {{"Panel", 0}, {"Card", c.card}, {"Address", g}, {"DevPanel", 1}, {"DevCard", 1},
                                  {"Device", 10}},
                    6);
            // The group is itself a member of the and-group (0, 18, 1).
            if (isMember)
                put("ObjectDev", {{"Panel", 0}, {"Card", 18}, {"Address", 1}, {"DevPanel", 0}, {"DevCard", c.card},
                                  {"Device", g}},
                    6);
            // The group links to output zone 200. Output zones get no such link of their own.
            if (c.card != 22)
                put("ObjectOz", {{"Panel", 0}, {"Card", c.card}, {"Address", g}, {"ZonePanel", 0},
                                 {"ZoneCard", 22}, {"ZoneID", 200}},
                    6);
            // Another object's link names the group in its zone columns.
            put("ObjectOz", {{"Panel", 1}, {"Card", 1}, {"Address", 10}, {"ZonePanel", 0}, {"ZoneCard", c.card},
                             {"ZoneID", g}},
                6);
            // A command the group owns, then one that targets it.
            command(0, c.card, g, 0, 1, 2, 3);
            command(1, 1, 10, 0, 0, c.card, g); // another object's command aimed at the group
        }
        // A switch and an LED tied to zone 7, the same number as the group's address, in every
        // case.
        put("Switches", {{"Group", 1}, {"Switch", 7}, {"Zone", n}, {"Type", 5}, {"Text1", "Zone 7"}}, 2);
        put("Leds", {{"Group", 1}, {"Switch", 7}, {"Led", 1}, {"Zone", n}, {"Text1", "Zone 7"}}, 3);

        auto m = module();
        (m.*c.remove)(n);

        // Each count below must find nothing left that names the deleted group, whether as owner,
        // member, link or command target.
        const db::Args group{0, c.card, n};
        EXPECT_EQ(count("Tivel_Work", "select * from Object where Panel = %d and Card = %d and Address = %d", group), 0);
        EXPECT_EQ(count("Tivel_Work", std::string("select * from ") + c.table +
                                          " where Panel = %d and Card = %d and Address = %d",
                        group),
                  0);
        EXPECT_EQ(count("Tivel_Work", "select * from ObjectDev where Panel = %d and Card = %d and Address = %d", group),
                  0);
        EXPECT_EQ(
            count("Tivel_Work", "select * from ObjectDev where DevPanel = %d and DevCard = %d and Device = %d", group),
            0);
        EXPECT_EQ(count("Tivel_Work", "select * from ObjectOz where Panel = %d and Card = %d and Address = %d", group),
                  0);
        EXPECT_EQ(count("Tivel_Work", "select * from ObjectCmd where Panel = %d and Card = %d and Address = %d", group),
                  0);
        // Only for output zones is a link from another object required to go, since only there do
        // the zone columns name this kind of group.
        if (c.card == 22) {
            EXPECT_EQ(count("Tivel_Work",
                            "select * from ObjectOz where ZonePanel = %d and ZoneCard = %d and ZoneID = %d", group),
                      0);
        }
        EXPECT_EQ(
            count("Tivel_Work", "select * from ObjectCmd where CmdPanel = %d and CmdCard = %d and Device = %d", group),
            0);
        // The neighbour keeps everything.
        const db::Args other{0, c.card, n + 1};
        EXPECT_EQ(count("Tivel_Work", "select * from Object where Panel = %d and Card = %d and Address = %d", other), 1);
        // The neighbour keeps exactly the rows it was given, so a deletion that matched on card
        // alone would fail here.
        EXPECT_EQ(count("Tivel_Work", "select * from ObjectDev where Panel = %d and Card = %d and Address = %d", other),
                  hasMembers ? 1 : 0);
        EXPECT_EQ(
            count("Tivel_Work", "select * from ObjectDev where DevPanel = %d and DevCard = %d and Device = %d", other),
            isMember ? 1 : 0);
        EXPECT_EQ(count("Tivel_Work", "select * from ObjectCmd where Panel = %d and Card = %d and Address = %d", other),
                  1);
        EXPECT_EQ(
            count("Tivel_Work", "select * from ObjectCmd where CmdPanel = %d and CmdCard = %d and Device = %d", other),
            1);

        // The deletion sets the flag of the group's kind to true on its member and leaves the
        // other flags false. Time controls and output zones change no flag.
        auto member = open("Tivel_Work", "Object");
        ASSERT_TRUE(member->find(1, 1, 10));
        for (const char* f : {"UsewithAlarmZone", "UsewithAnd", "UsewithMatrix", "UsewithService",
                              "UsewithMonitorZone"})
            EXPECT_EQ((*member)[f].asBoolean(), c.flag && std::string(c.flag) == f) << f;

        auto sw = open("Tivel_Work", "Switches");
        ASSERT_TRUE(sw->find(1, 7));
        auto led = open("Tivel_Work", "Leds");
        ASSERT_TRUE(led->find(1, 7, 1));
        // Only zone deletions (card 17) detach the switch: zone 0, type 2 and no text. The LED
        // loses its zone and text. Other kinds leave zone 7 on both, even though the number
        // matches.
        if (c.card == 17) {
            EXPECT_EQ((*sw)["Zone"].asInteger(), 0);
            EXPECT_EQ((*sw)["Type"].asInteger(), 2);
            EXPECT_EQ((*sw)["Text1"].asString(), "");
            EXPECT_EQ((*led)["Zone"].asInteger(), 0);
            EXPECT_EQ((*led)["Text1"].asString(), "");
        } else {
            EXPECT_EQ((*sw)["Zone"].asInteger(), n);
            EXPECT_EQ((*led)["Zone"].asInteger(), n);
        }

        // Clean slate for the next case.
        for (const char* t : {"Object", "ObjectDev", "ObjectOz", "ObjectCmd", c.table})
            session.exec("Tivel_Work", std::string("delete from ") + t + " where Panel >= %d", 0);
    }
}

// ---------------------------------------------------------------------------
// ConfirmSwitchToZone

struct ConfirmCase {
    // name labels the case. The remaining fields set up which links exist and what the prompter
    // should see.
    const char* name;
    bool ownsCommand;  // the switch object (0, 16, q) has a command
    // 0 targets the switch object itself, and 2 its LED 2 at q + 2.
    int aimedAt;       // a command aimed at q + this, or -1
    bool hasLink;
    // answer is queued only when asked is true. asked and result are the expected question and
    // return value.
    platform::Answer answer;
    bool asked;
    bool result;
};

TEST_F(DBCleanup, ConfirmSwitchToZoneAsksOnlyWhenSomethingWouldGo)
{
    // Zone 32 of brand 0 is group 2, switch 2: switch object 94.
    const int q = 94;
    // Only the unused switch is confirmed without a question. Any command owned by or aimed at the
    // switch or its LEDs, or any output link, leads to one yes/no question.
    const ConfirmCase cases[] = {
        {"unused switch", false, -1, false, platform::Answer::Yes, false, true},
        {"LED 2 commanded, answered No", false, 2, false, platform::Answer::No, true, false},
        {"switch commanded, answered Yes", false, 0, false, platform::Answer::Yes, true, true},
        {"own commands, answered Yes", true, -1, false, platform::Answer::Yes, true, true},
        {"output link, answered No", false, -1, true, platform::Answer::No, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Commands and links from the previous case are cleared, so each case holds only its own.
        session.exec("Tivel_Work", "delete from ObjectCmd where Panel >= %d", 0);
        session.exec("Tivel_Work", "delete from ObjectOz where Panel >= %d", 0);
        if (c.ownsCommand)
            command(0, 16, q, 0, 1, 2, 3);
        // A command from (1, 1, 5) aimed at the switch or its LED, tagged with group 2, switch 2.
        if (c.aimedAt >= 0)
            command(1, 1, 5, 0, 0, 16, q + c.aimedAt, {{"Group", 2}, {"Switch", 2}});
        if (c.hasLink)
            put("ObjectOz",
                {{"Panel", 0}, {"Card", 16}, {"Address", q}, {"ZonePanel", 0}, {"ZoneCard", 22}, {"ZoneID", 4}}, 6);
        // The same kind of command tagged with switch 3 must survive a Yes.
        command(1, 1, 6, 0, 1, 2, 3, {{"Group", 2}, {"Switch", 3}}); // another switch's command stays
        const auto before = dump("Tivel_Work");

        prompter.log.clear();
        // Nothing is queued when no question is expected.
        if (c.asked)
            prompter.push(c.answer);
        // Zone 32 resolves to group 2, switch 2 only under brand 0 numbering.
        auto m = module(0);
        EXPECT_EQ(m.ConfirmSwitchToZone(32), c.result);

        // Exactly one question when asked, and none otherwise.
        ASSERT_EQ(prompter.log.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            // The text is checked as translated, including the group, switch and zone numbers.
            EXPECT_EQ(prompter.log[0].kind, "yesno");
            EXPECT_EQ(prompter.log[0].text,
                      "<Group 2 Switch 2 must be correlated to Zone 32. All commands and output groups associated "
                      "with this switch will be deleted. Are you sure?>");
        }
        // A No answer, or no question at all, must leave every work table unchanged.
        if (!c.result || !c.asked) {
            EXPECT_EQ(dump("Tivel_Work"), before);
        } else {
            // After Yes, the switch object owns no commands and no output links.
            EXPECT_EQ(count("Tivel_Work", "select * from ObjectCmd where Panel = %d and Card = %d and Address = %d",
                            {0, 16, q}),
                      0);
            EXPECT_EQ(count("Tivel_Work", "select * from ObjectOz where Panel = %d and Card = %d and Address = %d",
                            {0, 16, q}),
                      0);
            EXPECT_EQ(count("Tivel_Work", "select * from ObjectCmd where 'Group' = %d and Switch = %d", {2, 2}), 0);
            EXPECT_EQ(count("Tivel_Work", "select * from ObjectCmd where 'Group' = %d and Switch = %d", {2, 3}), 1);
        }
    }
}

// ---------------------------------------------------------------------------
// Panels and cards

class DBCleanupRemoval : public DBCleanup {
protected:
    // Rows on (p, c) in every table the removals cover, plus references from elsewhere.
    void fillCard(int p, int c)
    {
        // One point at address 1 of (p, c), with a row in each point and card table the removals
        // cover.
        object(p, c, 1, 10);
        put("Sensor", {{"Panel", p}, {"Card", c}, {"Address", 1}}, 3);
        put("Module", {{"Panel", p}, {"Card", c}, {"Address", 1}}, 3);
        put("ActualSensor", {{"Panel", p}, {"Card", c}, {"Address", 1}}, 3);
        put("ActualModule", {{"Panel", p}, {"Card", c}, {"Address", 1}}, 3);
        put("Vexa", {{"Panel", p}, {"Card", c}}, 2);
        put("Dalvo", {{"Panel", p}, {"Card", c}}, 2);
        // The point links to output zone (0, 22, 1).
        put("ObjectOz", {{"Panel", p}, {"Card", c}, {"Address", 1}, {"ZonePanel", 0}, {"ZoneCard", 22}, {"ZoneID", 1}},
            6);
        // The point is a member of and-group (0, 18, 1), so this row names the card only through
        // DevPanel and DevCard.
        put("ObjectDev", {{"Panel", 0}, {"Card", 18}, {"Address", 1}, {"DevPanel", p}, {"DevCard", c}, {"Device", 1}},
            6);
        // A command from elsewhere aimed at the card, named only through CmdPanel and CmdCard.
        command(0, 18, 1, 0, p, c, 1);
        command(p, c, 1, 0, 0, 22, 1); // a command the card's point owns
        put("DalvoSensors", {{"Panel", p}, {"Card", c}, {"Address", 1}}, 3);
        put("DalvoModules", {{"Panel", p}, {"Card", c}, {"Address", 1}}, 3);
    }
    // The (panel, card) pairs still named by any row of any work table. The
    // cabinet editor itself keeps a removed card's slot in Cards.
    std::set<std::pair<int, int>> referenced(bool withCards = true)
    {
        // Collects pairs across all work tables and all three column pairs.
        std::set<std::pair<int, int>> out;
        for (const auto& e : fs::directory_iterator(dir / "WORK")) {
            // Cards is skipped when withCards is false, because a removed card keeps its slot
            // there.
            if (e.path().extension() != ".db" || (!withCards && e.path().stem() == "Cards"))
                continue;
            db::Table t(session, "Tivel_Work", e.path().stem().string());
            t.open();
            // A table may hold several of these column pairs, and each is read separately.
            for (auto [pf, cf] : {std::pair{"Panel", "Card"}, std::pair{"DevPanel", "DevCard"},
                                  std::pair{"CmdPanel", "CmdCard"}}) {
                // A table without this panel column is skipped for this pair.
                auto pi = t.findField(pf);
                if (!pi)
                    continue;
                auto ci = t.findField(cf);
                // The cursor restarts for each pair. A table with a panel column but no card
                // column reports (panel, -1), so panel-only rows still show up.
                for (t.first(); !t.eof(); t.next())
                    out.insert({t.field(*pi).asInteger(), ci ? t.field(*ci).asInteger() : -1});
            }
        }
        return out;
    }
};

TEST_F(DBCleanupRemoval, DeleteCardRowsRemovesTheCardEverywhere)
{
    // Two filled cards on one panel, so removing one must leave the other.
    fillCard(1, 3);
    fillCard(1, 4);
    module().DeleteCardRows(1, 3);
    const auto left = referenced(false);
    // No row outside Cards names (1, 3) in any role.
    EXPECT_FALSE(left.count({1, 3}));
    EXPECT_TRUE(left.count({1, 4}));
    // Card 4's point object is still there.
    EXPECT_EQ(count("Tivel_Work", "select * from Object where Panel = %d and Card = %d", {1, 4}), 1);
}

TEST_F(DBCleanupRemoval, DeletePanelRowsRemovesThePanelEverywhere)
{
    // Gives panel 2 a row in each panel-level table as well as cards and points.
    put("Cabinet", {{"Panel", 2}, {"PanelType", 7}}, 1);
    setCardType(2, 0, 0);
    setCardType(2, 3, 5);
    fillCard(2, 3);
    fillCard(1, 4);
    put("AnnCard", {{"Panel", 2}, {"Position", 1}, {"Type", 1}}, 2);
    put("Filters", {{"Panel", 2}}, 1);
    put("MardoCabinet", {{"Panel", 2}}, 1);
    put("Uploads", {{"Panel", 2}, {"Card", 3}, {"ParcelId", 1}}, 3);
    put("Binary", {{"Panel", 2}, {"Card", 3}, {"Parcel", 1}}, 3);
    put("DalvoSensors", {{"Panel", 2}, {"Card", 3}, {"Address", 1}}, 3);
    put("DalvoModules", {{"Panel", 2}, {"Card", 3}, {"Address", 1}}, 3);
    // A command owned by panel 2 and aimed at panel 1: it names panel 2 only as its owner.
    command(2, 3, 1, 0, 1, 1, 1);

    module().DeletePanelRows(2);

    // withCards is true here, so panel 2's Cards slots, and its panel-only rows counted as (2,
    // -1), must be gone too.
    for (const auto& [p, c] : referenced())
        EXPECT_NE(p, 2) << "card " << c;
    // The other panel's filled card remains.
    EXPECT_TRUE(referenced().count({1, 4}));
    // Exactly one panel 1 Cabinet row is expected after the skeleton was copied, and it must
    // survive.
    EXPECT_EQ(count("Tivel_Work", "select * from Cabinet where Panel = %d", {1}), 1);
}

// before and after map each card on panel 1 to its type, with 240 meaning an empty slot.
struct TrimCase {
    const char* name;
    int panelType;
    std::map<int, int> before; // card -> type on panel 1
    std::map<int, int> after;
};

// Cards beyond the panel type's limits are emptied from the highest card down. Only those cards
// lose their rows in the other tables.
TEST_F(DBCleanupRemoval, TrimCardsEmptiesTheLastCardsOfEachClass)
{
    // Brand 0: type 7 allows 4 Tessara, no ADC, 6 wide, 14 slots; type 0 no
    // loop cards, 2 wide, 4 slots.
    const TrimCase cases[] = {
        {"too many Tessara and an ADC", 7, {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 12}, {7, 1}},
         {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 240}, {6, 240}, {7, 1}}},
        {"wide cards count twice", 0, {{1, 11}, {2, 7}, {3, 11}},
         {{1, 11}, {2, 240}, {3, 240}}},
        {"no ADC allowed", 7, {{1, 5}, {2, 11}, {3, 12}}, {{1, 5}, {2, 11}, {3, 240}}},
    };
    // In the first case the fifth type 5 card and the type 12 card are emptied and type 1 stays.
    // In the second, only the first card is kept. In the third, only the type 12 card goes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every panel 1 slot above card 0 is reset to empty, so cards from earlier rounds do not
        // count.
        session.exec("Tivel_Work", "update Cards set Type = %d where Panel = %d and Card > %d", 240, 1, 0);
        for (const auto& [card, type] : c.before) {
            // Each card gets its type and a full set of rows.
            setCardType(1, card, type);
            fillCard(1, card);
        }
        // Brand 0 is the numbering the capacities above refer to.
        module(0).TrimCardsToPanelType(1, c.panelType);
        auto cards = open("Tivel_Work", "Cards");
        const auto left = referenced(false);
        for (const auto& [card, type] : c.after) {
            ASSERT_TRUE(cards->find(1, card));
            EXPECT_EQ((*cards)["Type"].asInteger(), type) << "card " << card;
            // Rows remain for exactly the cards still holding a type.
            EXPECT_EQ(left.count({1, card}) > 0, type != 240) << "rows of card " << card;
        }
        // These rows are removed between rounds. The remaining tables are keyed by card and get
        // overwritten by fillCard.
        for (const char* t : {"Object", "ObjectDev", "ObjectOz", "ObjectCmd", "Sensor", "Module", "ActualSensor",
                              "ActualModule", "Vexa", "Dalvo"})
            session.exec("Tivel_Work", std::string("delete from ") + t + " where Panel >= %d", 0);
    }
}

struct AnnunCase {
    // panelType is the type to trim for. types gives the annunciator type at positions 1..n, and
    // kept the positions expected to remain.
    int panelType;
    std::vector<int> types; // positions 1..n
    std::vector<int> kept;  // positions left
};

// For type 6, position 2 (type 2) goes, the first six of type 1 stay, and the seventh of type 1 at
// position 8 goes. For type 1, the first four positions stay whatever their kind.
TEST_F(DBCleanupRemoval, TrimAnnunciatorsKeepsTheRightKindUpToTheLimit)
{
    // Brand 0: types 6 and 7 allow 6 annunciators of type 1, type 8 none,
    // type 1 four of any kind.
    const AnnunCase cases[] = {
        {6, {1, 2, 1, 1, 1, 1, 1, 1}, {1, 3, 4, 5, 6, 7}},
        {7, {1, 2, 3, 1, 2, 3, 1, 2}, {1, 4, 7}},
        {7, {2, 3}, {}},
        {8, {3, 1}, {}},
        {1, {1, 2, 3, 1, 2}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("panel type " + std::to_string(c.panelType));
        // Earlier rounds' annunciators are cleared before filling.
        session.exec("Tivel_Work", "delete from AnnCard where Panel >= %d", 0);
        for (std::size_t i = 0; i < c.types.size(); ++i)
            put("AnnCard", {{"Panel", 1}, {"Position", int(i) + 1}, {"Type", c.types[i]}}, 2);
        // Panel 2's annunciator must stay whatever panel 1's limits are.
        put("AnnCard", {{"Panel", 2}, {"Position", 1}, {"Type", 2}}, 2); // another panel's stays
        module(0).TrimAnnunciatorsToPanelType(1, c.panelType);
        std::vector<int> kept;
        // Positions are not renumbered after trimming. That is why kept can contain gaps such as
        // 1, 3, 4.
        auto ann = session.select("Tivel_Work", "select Position from AnnCard where Panel = %d order by Position", 1);
        for (ann->first(); !ann->eof(); ann->next())
            kept.push_back((*ann)["Position"].asInteger());
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(count("Tivel_Work", "select * from AnnCard where Panel = %d", {2}), 1);
    }
}

} // namespace
