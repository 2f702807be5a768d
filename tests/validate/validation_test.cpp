// The checks of a project before it is sent, the compatibility checks against a
// CPU's microcode version, and the shared lookups they use; each check is
// driven with a small project built here on the skeleton, and the exact lines
// of the error list are compared.
#include "validate/validation_data_module.h"

#include "db/error.h"
#include "image/project_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

using validate::TValidationDataModule;
using fixture::Fields;

namespace {

// One row of the error list as the tests see it. The defaulted equality compares type, description
// and required version, so an expected list only matches when every field of every row is exact.
struct Line {
    int type = 0;
    std::string description;
    std::string version;
    bool operator==(const Line&) const = default;
};

// Google Test finds this PrintTo by argument-dependent lookup in the same namespace, so a failed
// comparison prints each row as {type, "description", "version"} rather than raw bytes.
void PrintTo(const Line& l, std::ostream* os)
{
    *os << "{" << l.type << ", \"" << l.description << "\", \"" << l.version << "\"}";
}

using Lines = std::vector<Line>;

// The French column of the shipped translation table.
class French : public i18n::Translator {
public:
    // Loads every row of the static Translation table into a map keyed by its English text. If two
    // rows have the same English text, the row read last wins, because assignment through
    // operator[] overwrites.
    explicit French(db::Session& session)
    {
        db::Table t(session, "Tivel_Static", "Translation");
        t.open();
        for (t.first(); !t.eof(); t.next())
            texts_[t["English"].asString()] = t["French"].asString();
    }
    // A lookup miss returns the English text unchanged, so a line with no French row still
    // appears, in English.
    std::string Translate(const std::string& english) const override
    {
        auto it = texts_.find(english);
        return it == texts_.end() ? english : it->second;
    }
    int languageNumber() const override { return 2; }

private:
    // Filled once at construction. Translate only reads it, which is why Translate can be const.
    std::unordered_map<std::string, std::string> texts_;
};

// Extra object fields that make a device count as an alarm input. Objects built with it appear in
// the type 1 and type 0 checks; objects without it, such as "Not Alarm", do not.
const Fields kAlarmInput{{"UsewithAlarmZone", true}};

// Base fixture for the validation checks. It adds helpers that fill ObjectCmd, ObjectDev and
// ObjectOz rows on top of the project skeleton, and read back what the module wrote.
class Validation : public fixture::Project {
protected:
    // Every test except the French one runs with the base fixture's marked translator. The
    // expected lines show that it wraps each non-empty description in angle brackets and leaves an
    // empty one empty (type 26).
    Validation() { state.translator = &marked; }

    // Every row of the error list in its key order (type, then text).
    Lines lines()
    {
        // Reads the table itself rather than asking the module. The tests therefore see exactly
        // what was written, including rows left over from an earlier run.
        db::Table t(session, "Tivel_Temp", "Errors");
        t.open();
        Lines out;
        for (t.first(); !t.eof(); t.next())
            out.push_back({t["Type"].asInteger(), t["Description"].asString(), t["VersionRequired"].asString()});
        return out;
    }
    // Builds a new module on each call, so each run sees the project as the test has changed it so
    // far. Brand 0 is the default.
    Lines validate(int brand = 0)
    {
        TValidationDataModule module(session, state, brand);
        module.Validate();
        Lines out = lines();
        // Ties the module's own count to the rows actually written. Every validation call
        // therefore also checks ErrorCount.
        EXPECT_EQ(module.ErrorCount(), int(out.size()));
        return out;
    }
    // Only the lines of one type.
    Lines validateType(int type)
    {
        // Keeps the table's key order, so expected lists for one type are written sorted by
        // description.
        Lines out;
        for (const Line& l : validate())
            if (l.type == type)
                out.push_back(l);
        return out;
    }

    // Adds one command row owned by object p:c:a. Response, Sequence and the target (CmdPanel,
    // CmdCard, Device, DevType) come from the arguments, and priority is always 3. Sequence
    // defaults to 1, so a second command of the same response on the same owner needs an explicit
    // sequence.
    void command(int p, int c, int a, int response, int command, int tp, int tc, int device, int devType,
                 const Fields& extra = {}, int sequence = 1)
    {
        Fields f{{"Panel", p},         {"Card", c},      {"Address", a},   {"Response", response},
                 {"Sequence", sequence}, {"CmdPriority", 3}, {"Command", command}, {"CmdPanel", tp},
                 {"CmdCard", tc},      {"Device", device}, {"DevType", devType}};
        // Extra fields go after the standard ones; dialer commands use this to carry Account and
        // String.
        f.insert(f.end(), extra.begin(), extra.end());
        add("ObjectCmd", f);
    }
    // Activates an output (command 1, response 0).
    void activate(int p, int c, int a, int tp, int tc, int device, int devType = 50)
    {
        // Response 0 with command 1. The target type defaults to 50, one of the two output types
        // (50 and 53) that the type 1 check accepts.
        command(p, c, a, 0, 1, tp, tc, device, devType);
    }
    // Makes device p:c:a a member of group gp:gc:ga. The group's card decides the kind: 17 is a
    // zone, 18 an AND group and 19 a matrix in the tests below.
    void member(int gp, int gc, int ga, int p, int c, int a)
    {
        put("ObjectDev", {{"Panel", gp}, {"Card", gc}, {"Address", ga}, {"DevPanel", p}, {"DevCard", c}, {"Device", a}},
            6);
    }
    // Links object p:c:a to output zone `zone`, which lives on 0:22. The tests pair it with an
    // object of type 103 at 0:22:zone.
    void outputZoneLink(int p, int c, int a, int zone)
    {
        put("ObjectOz", {{"Panel", p}, {"Card", c}, {"Address", a}, {"ZonePanel", 0}, {"ZoneCard", 22}, {"ZoneID", zone}},
            6);
    }
    // Market 4 selects the EN54 checks and market 1 the market-one checks; see
    // TheMarketAndTheCardsChooseTheCheckGroups.
    void market(int m) { setFirst("Project", {{"Market", m}}); }
};

// ---------------------------------------------------------------------------
// The empty project

TEST_F(Validation, TheSkeletonGivesNoFindingsAndEmptiesAnOldList)
{
    // A fresh TEMP has no error list yet; the module creates it.
    EXPECT_FALSE(session.tableExists("Tivel_Temp", "Errors"));
    // The skeleton yields no findings, and the first Validate creates the Errors table.
    EXPECT_EQ(validate(), Lines{});
    EXPECT_TRUE(session.tableExists("Tivel_Temp", "Errors"));

    // Plants a stale row. A new module already counts it, so ErrorCount counts table rows rather
    // than findings of this run, and Validate must clear the table before it checks.
    add("Errors", {{"Type", 5}, {"Description", "left from before"}}, "Tivel_Temp");
    TValidationDataModule module(session, state, 0);
    EXPECT_EQ(module.ErrorCount(), 1);
    module.Validate();
    EXPECT_EQ(module.ErrorCount(), 0);
}

// The module opens its tables when it is constructed: dropping one work table makes the
// constructor throw, before Validate is reached.
TEST_F(Validation, ATableThatCannotBeOpenedFailsTheCommand)
{
    session.deleteTable("Tivel_Work", "Zone");
    EXPECT_THROW(TValidationDataModule(session, state, 0), db::Error);
}

// Each check done is reported. Every row loop asks whether the user cancelled,
// so a cancel stops the checks within a row, whichever question it answers.
TEST_F(Validation, ReportsEachCheckAndACancelStopsItWithinARow)
{
    // Three outputs with no commands give the row loops rows to visit, and produce type 2
    // findings.
    for (int i = 1; i <= 3; ++i)
        object(1, 1, i, 50, "Bell", "");
    TValidationDataModule module(session, state, 0);

    // A full run must report positions 0, 1, …, maximum, each once and in order; iota builds that
    // sequence to compare with.
    platform::RecordingProgress recorded;
    module.Validate(recorded);
    ASSERT_GT(recorded.maximum, 0);
    std::vector<int> everyCheck(std::size_t(recorded.maximum) + 1);
    std::iota(everyCheck.begin(), everyCheck.end(), 0);
    EXPECT_EQ(recorded.positions, everyCheck);

    // Answers "cancelled" from the given question on.
    struct CancelAt : platform::RecordingProgress {
        explicit CancelAt(int at) : at(at) {}
        bool cancelled() const override { return ++asked > at; }
        int at;
        mutable int asked = 0;
    };
    // With the largest int the run never cancels, so `asked` ends as the total number of questions
    // in a full run.
    CancelAt counting(std::numeric_limits<int>::max());
    module.Validate(counting);
    const int questions = counting.asked;
    EXPECT_GE(questions, 3); // one row of each output at least

    // Cancels at the first question, at a middle one and at the last. Each time exactly at + 1
    // questions must have been asked, so the module stops at once. The last reported position
    // stays below maximum, so a cancelled run never reports completion.
    for (int at : {0, questions / 2, questions - 1}) {
        SCOPED_TRACE(at);
        CancelAt progress(at);
        EXPECT_THROW(module.Validate(progress), platform::Cancelled);
        EXPECT_EQ(progress.asked, at + 1);
        ASSERT_FALSE(progress.positions.empty());
        EXPECT_LT(progress.positions.back(), recorded.maximum);
    }
    // Not cancelled to the end: the findings are all there, as without a progress.
    CancelAt late(questions);
    module.Validate(late);
    const Lines all = lines();
    EXPECT_EQ(all, validate());
    EXPECT_FALSE(all.empty());
}

// ---------------------------------------------------------------------------
// Outputs and alarm inputs (types 1 and 2)

TEST_F(Validation, AlarmInputsWithoutOutputsAreListedUnlessSomethingCoversThemAll)
{
    // Each case rebuilds the same inputs and varies only what might cover them all at once.
    struct Case {
        const char* name;
        bool systemPointActivates;
        bool commonAlarmDevice;
        bool expectLines;
    };
    const Case cases[] = {
        {"nothing covers the inputs", false, false, true},
        {"point 0:0:2 activates an output", true, false, false},
        {"a common-alarm device exists", false, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        emptyTable("Object");
        emptyTable("ObjectCmd");
        object(1, 1, 1, 50, "Bell", "North");
        // Output 1:1:1 gets an activation from an unrelated point, so it does not also appear as
        // an unused output (type 2).
        activate(1, 2, 9, 1, 1, 1); // keeps the output off the type-2 list
        object(1, 2, 1, 2, "Smoke", "Hall", kAlarmInput);
        // Pseudo points are skipped even when marked for alarm zones.
        object(1, 2, 2, 2, "Pseudo", "", {{"UsewithAlarmZone", true}, {"IsPseudo", true}});
        // Zone, AND and matrix objects (types 105, 100 and 101) count as alarm inputs and are
        // named "Zone n", "AND n" and "Matrix n" by address. Type 106 is not counted.
        object(0, 17, 3, 105, "Zone", "East");
        object(0, 18, 4, 100, "And", "Four");
        object(0, 19, 5, 101, "Mx", "Five");
        object(0, 17, 6, 106, "Sup", "Zone"); // not an alarm input
        // Point 0:0:2 of type 201 activating any output covers every alarm input, so no type 1
        // line is written.
        if (k.systemPointActivates) {
            object(0, 0, 2, 201, "System", "");
            activate(0, 0, 2, 1, 1, 1);
        }
        if (k.commonAlarmDevice)
            object(1, 1, 7, 55, "Common", "");
        // The order follows the text keys: "<01…" sorts before "<AND", which sorts before
        // "<Matrix" and "<Zone".
        const Lines expected = k.expectLines ? Lines{{1, "<01:02:001, Smoke Hall>", ""},
                                                     {1, "<AND 4, And Four>", ""},
                                                     {1, "<Matrix 5, Mx Five>", ""},
                                                     {1, "<Zone 3, Zone East>", ""}}
                                             : Lines{};
        EXPECT_EQ(validateType(1), expected);
        EXPECT_EQ(validateType(2), Lines{});
    }
}

TEST_F(Validation, AnInputActivatesThroughItsCommandsItsOutputZonesAndItsGroups)
{
    // Five inputs reach outputs in different ways. Only the two that fail, a target of the wrong
    // device type and a response other than 0, are listed.
    object(1, 1, 1, 53, "Strobe", "");
    object(1, 2, 1, 2, "Direct", "", kAlarmInput);
    activate(1, 2, 1, 1, 1, 1, 53);
    object(1, 2, 2, 2, "Wrong", "Type", kAlarmInput);
    activate(1, 2, 2, 1, 3, 1, 71); // not an output of type 50 or 53
    object(1, 2, 3, 2, "Other", "Response", kAlarmInput);
    command(1, 2, 3, 1, 1, 1, 1, 1, 53); // response 1 does not count
    object(1, 2, 4, 2, "In", "Zone", kAlarmInput);
    // Membership in zone 0:17:8, whose output zone link reaches 1:1:1 through output zone 1 driven
    // by 0:22:1, covers this input.
    member(0, 17, 8, 1, 2, 4);
    object(0, 17, 8, 105, "Zone", "Eight");
    // The zone drives the output only through output zone 1, which nothing else drives.
    outputZoneLink(0, 17, 8, 1);
    object(0, 22, 1, 103, "OZ", "");
    activate(0, 22, 1, 1, 1, 1);
    object(1, 2, 5, 2, "In", "And", kAlarmInput);
    member(0, 18, 2, 1, 2, 5);
    object(0, 18, 2, 100, "And", "Two");
    // The AND group drives the output itself with command 17, so its member 1:2:5 is covered.
    command(0, 18, 2, 0, 17, 1, 1, 1, 50);
    EXPECT_EQ(validate(), (Lines{{1, "<01:02:002, Wrong Type>", ""}, {1, "<01:02:003, Other Response>", ""}}));
}

TEST_F(Validation, AnOutputZoneCountsForItsTargetOnlyWhenSomethingDrivesIt)
{
    // The horn is activated by output zone 0:22:1. It is still listed as unused because no input
    // is linked to that output zone.
    object(1, 1, 1, 50, "Horn", "West");
    object(0, 22, 1, 103, "OZ", "");
    activate(0, 22, 1, 1, 1, 1);
    EXPECT_EQ(validate(), (Lines{{2, "<01:01:001, Horn West>", ""}}));

    object(1, 3, 1, 2, "Pull", "", kAlarmInput);
    // Linking an alarm input to output zone 1 gives the zone a driver, and the horn drops off the
    // list.
    outputZoneLink(1, 3, 1, 1);
    EXPECT_EQ(validate(), Lines{});
}

TEST_F(Validation, OnlyActivateCommandsOnTheOutputCountAsUsingIt)
{
    struct Case {
        int command;
        int response;
        bool used;
    };
    // Commands 1, 17, 18 and 19 count as using the output whatever the response. Commands 7 and 16
    // do not.
    const Case cases[] = {{1, 0, true}, {17, 0, true}, {18, 2, true}, {19, 9, true}, {7, 0, false}, {16, 0, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command);
        emptyTable("ObjectCmd");
        object(1, 1, 2, 53, "Lamp", "");
        command(1, 3, 1, k.response, k.command, 1, 1, 2, 53);
        // The description joins label and location with a space, so an empty location leaves "Lamp
        // ".
        EXPECT_EQ(validateType(2), (k.used ? Lines{} : Lines{{2, "<01:01:002, Lamp >", ""}}));
    }
}

// ---------------------------------------------------------------------------
// Dialer (types 3 to 6)

class DialerValidation : public Validation {
protected:
    DialerValidation()
    {
        // Card 14 of type 8 is the dialer card that the dialer checks require. Account 1 uses
        // format 1 with nine-digit test strings, account 2 uses format 0 with two-digit ones, and
        // account 3 uses format 2 with none.
        card(1, 14, 8);
        put("Accounts",
            {{"Index", 1}, {"Account", "1234"}, {"Format", 1}, {"TestString", "123456789"},
             {"AbnormalTestString", "987654321"}},
            1);
        put("Accounts",
            {{"Index", 2}, {"Account", "5678"}, {"Format", 0}, {"TestString", "12"}, {"AbnormalTestString", "34"}}, 1);
        put("Accounts", {{"Index", 3}, {"Account", "9012"}, {"Format", 2}}, 1);
    }
    void defaults(int account, const std::string& alarm, const std::string& alarmRst)
    {
        // All three event classes use one account. Only with account 2 do the trouble and
        // supervisory messages get "11", which fits format 0, so the cases below yield only the
        // alarm line.
        setFirst("Dialer", {{"DefAlarmAccount", account},
                            {"DefTrblAccount", account},
                            {"DefSupAccount", account},
                            {"DefAlarmMsg", alarm},
                            {"DefAlarmRstMsg", alarmRst},
                            {"DefTrblMsg", account == 2 ? "11" : ""},
                            {"DefTrblRstMsg", account == 2 ? "11" : ""},
                            {"DefSupMsg", account == 2 ? "11" : ""},
                            {"DefSupRstMsg", account == 2 ? "11" : ""}});
    }
};

TEST_F(DialerValidation, DefaultStringsFollowTheirAccountsFormat)
{
    struct Case {
        const char* name;
        int account;
        const char* alarm;
        const char* alarmRst;
        bool bad;
    };
    // Format 1 accepts an empty message or exactly nine digits. Format 0 accepts exactly two
    // digits and rejects empty. Other formats accept any text. A class with both messages bad
    // still gets one line.
    const Case cases[] = {
        {"format 1, empty messages pass", 1, "", "", false},
        {"format 1, nine digits", 1, "123456789", "123456789", false},
        {"format 1, activation too short", 1, "1234", "", true},
        {"format 1, restoration too long", 1, "", "1234567890", true},
        {"format 1, both bad give one line", 1, "1", "12", true},
        {"format 0, two digits", 2, "12", "34", false},
        {"format 0, empty fails", 2, "", "12", true},
        {"format 0, both bad give one line", 2, "123", "1", true},
        {"other formats take anything", 3, "1", "", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        defaults(k.account, k.alarm, k.alarmRst);
        EXPECT_EQ(validate(), (k.bad ? Lines{{3, "<Default Alarm String is invalid>", ""}} : Lines{}));
    }
}

TEST_F(DialerValidation, EveryClassHasItsOwnLine)
{
    // Moving every class to account 2 without setting its messages gives each class its own line,
    // in description order.
    setFirst("Dialer", {{"DefAlarmAccount", 2}, {"DefTrblAccount", 2}, {"DefSupAccount", 2}});
    EXPECT_EQ(validate(), (Lines{{3, "<Default Alarm String is invalid>", ""},
                                 {3, "<Default Supervisory String is invalid>", ""},
                                 {3, "<Default Trouble String is invalid>", ""}}));
}

TEST_F(DialerValidation, AccountNumbersAndTestStrings)
{
    // Account numbers "123" and "12345" are invalid, while "1234" passes. The format-1 account's
    // empty normal test string passes, but its eight-digit abnormal one fails. Format 0 rejects
    // both an empty and a one-digit test string. Account 3, format 2, passes with "1".
    put("Accounts",
        {{"Index", 1}, {"Account", "123"}, {"Format", 1}, {"TestString", ""}, {"AbnormalTestString", "12345678"}}, 1);
    put("Accounts",
        {{"Index", 2}, {"Account", "12345"}, {"Format", 0}, {"TestString", ""}, {"AbnormalTestString", "1"}}, 1);
    put("Accounts", {{"Index", 3}, {"Account", "1234"}, {"Format", 2}, {"TestString", "1"}}, 1);
    EXPECT_EQ(validate(), (Lines{{4, "<Account 1 Abnormal Test String is invalid>", ""},
                                 {4, "<Account 2 Abnormal Test String is invalid>", ""},
                                 {4, "<Account 2 Normal Test String is invalid>", ""},
                                 {5, "<Account 1 Account Number is invalid>", ""},
                                 {5, "<Account 2 Account Number is invalid>", ""}}));
}

TEST_F(DialerValidation, DialerCommandsNeedAStringOfTheirAccountsFormat)
{
    object(1, 2, 3, 2, "Smoke", "Lab");
    // Command 7 takes alarm item 1. The bracketed number in a line is the command's item within
    // its response, so the failing dialer command at sequence 2 is reported as "(2)".
    command(1, 2, 3, 0, 7, 1, 4, 1, 0, {}, 1);
    // Unlike default messages, a dialer command's empty string fails format 1.
    command(1, 2, 3, 0, 16, 0, 0, 14, 0, {{"Account", 1}, {"String", ""}}, 2);        // empty fails format 1
    command(1, 2, 3, 0, 16, 0, 0, 14, 0, {{"Account", 1}, {"String", "123456789"}}, 3); // fits
    // Response 2 is named Trouble in the line. Its item number is 1 because it is the only command
    // of that response.
    command(1, 2, 3, 2, 16, 0, 0, 14, 0, {{"Account", 2}, {"String", "123"}}, 1);      // format 0 takes 2
    command(1, 2, 3, 3, 16, 0, 0, 14, 0, {{"Account", 3}, {"String", ""}}, 1);         // any format
    EXPECT_EQ(validateType(6), (Lines{{6, "<Alarm Reponse (2) for Device 01:02:0003, Smoke Lab: Command is invalid>", ""},
                                      {6, "<Trouble Reponse (1) for Device 01:02:0003, Smoke Lab: Command is invalid>",
                                       ""}}));
}

TEST_F(DialerValidation, WithoutADialerCardNoDialerCheckRuns)
{
    // Replacing the dialer card with type 240 turns off every dialer check, so even account number
    // "1" goes unreported.
    card(1, 14, 240);
    put("Accounts", {{"Index", 1}, {"Account", "1"}, {"Format", 0}}, 1);
    EXPECT_EQ(validate(), Lines{});
}

// ---------------------------------------------------------------------------
// Groups and limits (types 20 and 26)

TEST_F(Validation, GroupsNeedAsManyMembersAsTheirActivationCount)
{
    struct Case {
        const char* table;
        int card;
        int members;
        bool listed;
    };
    // Each group needs at least ActivationCount members: with 3, two members are listed, while
    // three or four are not.
    const Case cases[] = {{"Matrix", 19, 2, true}, {"Matrix", 19, 3, false}, {"Matrix", 19, 4, false},
                          {"And", 18, 2, true},    {"And", 18, 3, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.table) + " " + std::to_string(k.members));
        emptyTable("And");
        emptyTable("Matrix");
        emptyTable("ObjectDev");
        put(k.table, {{"Panel", 0}, {"Card", k.card}, {"Address", 7}, {"ActivationCount", 3}, {"Label", "Lobby"}}, 3);
        for (int m = 1; m <= k.members; ++m)
            member(0, k.card, 7, 1, 4, m);
        // A member of group address 8 must not count toward group 7.
        member(0, k.card, 8, 1, 4, 9); // another group's member
        // The description is the label followed by the group's address in two-digit form, for
        // example "<Lobby, 00:19:07>".
        EXPECT_EQ(validate(), (k.listed ? Lines{{20, "<Lobby, 00:" + std::to_string(k.card) + ":07>", ""}} : Lines{}));
    }
}

TEST_F(Validation, AtMostThirtyObjectsOfTheLimitedType)
{
    // Thirty objects of type 38 are allowed.
    for (int a = 1; a <= 30; ++a)
        object(1, 3, a, 38, "CO", "");
    EXPECT_EQ(validate(), Lines{});
    // Going over the limit gives one type 26 line with an empty description, however many objects
    // are over.
    object(1, 3, 31, 38, "CO", "");
    object(1, 3, 32, 38, "CO", "");
    EXPECT_EQ(validate(), (Lines{{26, "", ""}}));
}

// ---------------------------------------------------------------------------
// Which groups of checks run

TEST_F(Validation, TheMarketAndTheCardsChooseTheCheckGroups)
{
    // One finding per group: dialer (5), EN54 (16, 17), market 1 (27),
    // Tessara (7), always (20).
    card(1, 14, 8);
    // Card 3 of type 5 is a Tessara loop, and its lone loop sensor gives type 7. Account "12"
    // gives type 5. The member-less AND group with count 1 gives type 20.
    card(1, 3, 5);
    put("Accounts", {{"Index", 1}, {"Account", "12"}, {"Format", 2}}, 1);
    // ACDelay 60 is forbidden under EN54 (16) and is not the market-one value (27). LCDMonitor off
    // gives type 17.
    setFirst("Project", {{"ACDelay", 60}, {"AutoSil", 0}, {"SilenceInhibit", 0}, {"SilenceResound", 86400}});
    setFirst("Filters", {{"LCDMonitor", false}});
    add("ActualSensor", {{"Panel", 1}, {"Card", 3}, {"Address", 1}, {"Serial", "S1"}, {"Model", 0}});
    put("And", {{"Panel", 0}, {"Card", 18}, {"Address", 1}, {"ActivationCount", 1}, {"Label", "A"}}, 3);

    // Types 5, 7 and 20 appear in every market. Only market 4 adds the EN54 types and only market
    // 1 adds type 27.
    const std::map<int, std::set<int>> expected{
        {0, {5, 7, 20}},         {1, {5, 7, 20, 27}}, {2, {5, 7, 20}}, {3, {5, 7, 20}},
        {4, {5, 7, 16, 17, 20}}, {5, {5, 7, 20}},     {7, {5, 7, 20}}};
    for (const auto& [m, types] : expected) {
        SCOPED_TRACE(m);
        market(m);
        std::set<int> got;
        for (const Line& l : validate())
            got.insert(l.type);
        EXPECT_EQ(got, types);
    }
}

// ---------------------------------------------------------------------------
// EN54 (types 0, 16 to 19)

class EN54Validation : public Validation {
protected:
    // Market 4 with all three timers at zero, so the skeleton itself has no EN54 findings.
    EN54Validation() { setFirst("Project", {{"Market", 4}, {"ACDelay", 0}, {"AutoSil", 0}, {"SilenceInhibit", 0}}); }
};

TEST_F(EN54Validation, TheSkeletonWithoutTimersPasses)
{
    EXPECT_EQ(validate(), Lines{});
}

TEST_F(EN54Validation, AlarmDevicesMustBelongToAZone)
{
    object(1, 2, 1, 2, "In", "Zone", kAlarmInput);
    member(0, 17, 1, 1, 2, 1);
    object(1, 2, 2, 2, "In", "Group", kAlarmInput);
    // Membership counts only in a zone (card 17). An input that is only in an AND group is listed
    // as outside any zone.
    member(0, 18, 1, 1, 2, 2); // an AND group is not a zone
    object(1, 2, 3, 2, "Nowhere", "", kAlarmInput);
    // Pseudo points and objects without the alarm flag are never checked.
    object(1, 2, 4, 2, "Pseudo", "", {{"UsewithAlarmZone", true}, {"IsPseudo", true}});
    object(1, 2, 5, 2, "Not", "Alarm");
    EXPECT_EQ(validateType(0), (Lines{{0, "<01:02:002, In Group>", ""}, {0, "<01:02:003, Nowhere >", ""}}));
}

TEST_F(EN54Validation, FeaturesTheMarketForbids)
{
    // Any non-zero value of the three timers is forbidden, with one line each, sorted by text.
    setFirst("Project", {{"ACDelay", 10800}, {"AutoSil", 600}, {"SilenceInhibit", 60}});
    EXPECT_EQ(validate(), (Lines{{16, "<AC Trouble Delay Feature is not allowed in EN54 Market>", ""},
                                 {16, "<Alarm Silence / Reset Inhibit Feature is not allowed in EN54 Market>", ""},
                                 {16, "<Auto Signal Silence Feature is not allowed in EN54 Market>", ""}}));
}

TEST_F(EN54Validation, EveryEventClassShowsAtTheMainCabinet)
{
    // Each class whose main-cabinet filter is off gets a line. Supervisory is on here, so it is
    // not listed.
    setFirst("Filters", {{"LCDAlarm", false}, {"LCDSup", true}, {"LCDTrouble", false}, {"LCDMonitor", false}});
    EXPECT_EQ(validate(), (Lines{{17, "<All Alarm events must be displayed at Main Cabinet>", ""},
                                 {17, "<All Monitor events must be displayed at Main Cabinet>", ""},
                                 {17, "<All Trouble events must be displayed at Main Cabinet>", ""}}));
}

TEST_F(EN54Validation, PointsMustBeRoutedToPanelOne)
{
    put("Routing", {{"Id", 2}, {"Label", "Remote"}, {"Mask", 6}}, 1);
    put("Routing", {{"Id", 3}, {"Label", "Main"}, {"Mask", 3}}, 1);
    // Route 2 fails in both route fields, yet the point gets a single line.
    object(1, 2, 1, 2, "A", "", {{"Route", 2}, {"AltRoute", 2}}); // one line, not two
    object(1, 2, 2, 2, "B", "", {{"Route", 3}, {"AltRoute", 2}});
    // An AltRoute of 0 is not checked, so only the main route decides here. Route 3 passes.
    object(1, 2, 3, 2, "C", "", {{"Route", 3}, {"AltRoute", 0}});
    object(1, 2, 4, 2, "D", "", {{"Route", 1}, {"AltRoute", 0}}); // "No Cabinets"
    // Pseudo points are exempt from routing. The point text uses a two-digit address.
    object(0, 0, 5, 201, "P", "", {{"Route", 2}, {"IsPseudo", true}});
    EXPECT_EQ(validate(), (Lines{{18, "<Point 01:02:01 is not routed to Panel 1.>", ""},
                                 {18, "<Point 01:02:02 is not routed to Panel 1.>", ""},
                                 {18, "<Point 01:02:04 is not routed to Panel 1.>", ""}}));
}

TEST_F(EN54Validation, ZonesMustReportTrouble)
{
    put("Zone", {{"Panel", 0}, {"Card", 17}, {"Address", 4}, {"Trouble", false}}, 3);
    put("Zone", {{"Panel", 0}, {"Card", 17}, {"Address", 5}, {"Trouble", true}}, 3);
    // A zone whose Trouble field is false or blank is listed. The text sort puts "Zone 12" before
    // "Zone 4".
    put("Zone", {{"Panel", 0}, {"Card", 17}, {"Address", 12}}, 3); // blank reads as False
    EXPECT_EQ(validate(), (Lines{{19, "<Zone 12>", ""}, {19, "<Zone 4>", ""}}));
}

// ---------------------------------------------------------------------------
// Market 1 (type 27)

TEST_F(Validation, MarketOneTimers)
{
    market(1);
    // 3600 meets neither required value, so both timers are listed.
    setFirst("Project", {{"ACDelay", 3600}, {"SilenceResound", 3600}});
    EXPECT_EQ(validate(), (Lines{{27, "<AC Trouble Delay Value of 3 hours is required>", ""},
                                 {27, "<Panel Silence Resound Value of 24 hours is required>", ""}}));
}

TEST_F(Validation, MarketOneDryContactWiring)
{
    market(1);
    struct Device {
        int address;
        int type;
        int model;
        bool commanded;
    };
    // Only types 71 and 72 are dry-contact outputs, and only models 30, 32 and 39 are checked.
    // Type 72 is checked without any command, while type 71 must be commanded.
    const Device devices[] = {
        {1, 71, 30, true},   // listed
        {2, 71, 30, false},  // not used
        {3, 72, 39, false},  // type 72 always counts as used: listed
        {4, 72, 31, false},  // not a compliant model
        {5, 71, 32, true},   // listed
        {6, 50, 30, true},   // not a dry-contact output type
    };
    for (const Device& d : devices) {
        object(1, 5, d.address, d.type, "Relay", "");
        // The model comes from the Module row at the same address as the object.
        put("Module", {{"Panel", 1}, {"Card", 5}, {"Address", d.address}, {"Model", d.model}}, 3);
        if (d.commanded)
            activate(1, 6, 1, 1, 5, d.address, d.type);
    }
    EXPECT_EQ(validate(),
              (Lines{{27, "<For supervision of Output 01:05:001, do not loop wire under terminals>", ""},
                     {27, "<For supervision of Output 01:05:003, do not loop wire under terminals>", ""},
                     {27, "<For supervision of Output 01:05:005, do not loop wire under terminals>", ""}}));
}

// ---------------------------------------------------------------------------
// Tessara loops (types 7 and 8)

TEST_F(Validation, LoopDevicesAreMatchedBySerialNumberOnTheirCard)
{
    card(1, 2, 5);
    // Matched although at another address.
    add("Sensor", {{"Panel", 1}, {"Card", 2}, {"Address", 1}, {"Serial", "A1"}});
    add("ActualSensor", {{"Panel", 1}, {"Card", 2}, {"Address", 9}, {"Serial", "A1"}, {"Model", 0}});
    // Found on the loop only.
    add("ActualSensor", {{"Panel", 1}, {"Card", 2}, {"Address", 5}, {"Serial", "X9"}, {"Model", 1}});
    // A model number with no known name leaves "Model:" empty.
    add("ActualModule", {{"Panel", 1}, {"Card", 2}, {"Address", 130}, {"Serial", "M9"}, {"Model", 9999}});
    // The same serial on another card does not match.
    add("ActualModule", {{"Panel", 1}, {"Card", 3}, {"Address", 131}, {"Serial", "M1"}, {"Model", 0}});
    // In the project only.
    add("Sensor", {{"Panel", 1}, {"Card", 2}, {"Address", 7}, {"Serial", "B2"}});
    object(1, 2, 7, 2, "Smoke", "Stair");
    add("Module", {{"Panel", 1}, {"Card", 2}, {"Address", 131}, {"Serial", "M1"}});
    // Type 7 lists devices found only on the loop, by serial, address and model name. Type 8 lists
    // devices found only in the project, with the object's label and location, or just " " when
    // there is no object.
    EXPECT_EQ(validate(),
              (Lines{{7, "<Serial Number:M1  Address:01:03:131  Model:Photoelectric Detector>", ""},
                     {7, "<Serial Number:M9  Address:01:02:130  Model:>", ""},
                     {7, "<Serial Number:X9  Address:01:02:005  Model:Ionisation Detector>", ""},
                     {8, "<Address:01:02:007  Serial Number:B2  Text:Smoke Stair>", ""},
                     {8, "<Address:01:02:131  Serial Number:M1  Text: >", ""}}));

    // Card type 240 replaces the Tessara card, so the loops are no longer compared.
    card(1, 2, 240); // without a Tessara card the loops are not compared
    EXPECT_EQ(validate(), Lines{});
}

// ---------------------------------------------------------------------------
// Feature level

TEST_F(Validation, FeatureLevelIsTheHighestLevelUsed)
{
    struct Case {
        const char* name;
        std::function<void()> setup;
        int level;
    };
    // Each case's level is the highest any of its features needs: "levels 1 and 3" gives 3.
    const Case cases[] = {
        {"nothing", [] {}, 0},
        {"object type 13", [this] { object(1, 1, 1, 13); }, 1},
        {"object type 14", [this] { object(1, 1, 1, 14); }, 1},
        {"command 13", [this] { command(1, 1, 1, 0, 13, 0, 0, 0, 0); }, 1},
        {"response 9", [this] { command(1, 1, 1, 9, 7, 1, 2, 3, 50); }, 1},
        {"dialer card, empty default message", [this] { card(1, 14, 8); }, 2},
        {"empty default message without a dialer card", [] {}, 0},
        {"command 22", [this] { command(1, 1, 1, 0, 22, 0, 0, 0, 0); }, 2},
        {"line annunciator card", [this] { put("AnnCard", {{"Panel", 1}, {"Position", 1}, {"Type", 3}}, 2); }, 2},
        {"object type 38", [this] { object(1, 1, 1, 38); }, 3},
        {"line annunciator panel", [this] { cabinet(2, 103); }, 3},
        {"command 29", [this] { command(1, 1, 1, 0, 29, 0, 0, 0, 0); }, 3},
        {"levels 1 and 3",
         [this] {
             object(1, 1, 1, 13);
             cabinet(2, 105);
         },
         3},
        {"panel type 106 is not a line annunciator", [this] { cabinet(2, 106); }, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts with no objects, commands or annunciator cards, with only cabinet 1 of
        // type 7 and no dialer card (type 240), so that earlier cases leave nothing behind.
        for (const char* t : {"Object", "ObjectCmd", "AnnCard"})
            emptyTable(t);
        emptyTable("Cabinet");
        cabinet(1, 7);
        card(1, 14, 240);
        k.setup();
        // Presetting 9 proves that ComputeFeatureLevel overwrites the level, including with 0.
        state.featureLevel = 9;
        TValidationDataModule(session, state, 0).ComputeFeatureLevel();
        EXPECT_EQ(state.featureLevel, k.level);
    }
}

TEST_F(Validation, FeatureLevelTwoNeedsOnlyOneEmptyDefaultMessage)
{
    card(1, 14, 8);
    const char* fields[] = {"DefAlarmMsg", "DefAlarmRstMsg", "DefTrblMsg", "DefTrblRstMsg", "DefSupMsg", "DefSupRstMsg"};
    // Exactly one of the six default messages is empty each time, and that alone is enough for
    // level 2.
    for (const char* empty : fields) {
        SCOPED_TRACE(empty);
        Fields f;
        for (const char* name : fields)
            f.push_back({name, std::string(name) == empty ? "" : "123456789"});
        setFirst("Dialer", f);
        TValidationDataModule(session, state, 0).ComputeFeatureLevel();
        EXPECT_EQ(state.featureLevel, 2);
    }
    Fields full;
    for (const char* name : fields)
        full.push_back({name, "123456789"});
    // With all six messages filled and nothing else raising the level, the result falls back to 0.
    setFirst("Dialer", full);
    TValidationDataModule(session, state, 0).ComputeFeatureLevel();
    EXPECT_EQ(state.featureLevel, 0);
}

// ---------------------------------------------------------------------------
// Compatibility checks

class Compatibility : public Validation {
protected:
    // Panel 1 is of type 7: CCU 2 for brand 0, which needs 01.50.00, 01.80.00
    // and 02.49.01 for checks 1 to 3.
    Compatibility()
    {
        // A Heat object of type 13 gives check 1 type 9. Command 13 is alarm item 2, after command
        // 7.
        object(1, 1, 1, 13, "Heat", "Rise");
        object(1, 2, 1, 2, "Smoke", "Lab");
        command(1, 2, 1, 0, 7, 1, 1, 1, 50, {}, 1);
        command(1, 2, 1, 0, 13, 0, 0, 0, 0, {}, 2);
        // Two commands of response 9 on one object: one line.
        command(1, 2, 1, 9, 7, 1, 1, 1, 50, {}, 1);
        command(1, 2, 1, 9, 7, 1, 1, 2, 50, {}, 2);
        card(1, 14, 8);
        // The empty alarm restoration and trouble activation messages give check 2 two type 21
        // lines.
        setFirst("Dialer", {{"DefAlarmMsg", "1"}, {"DefAlarmRstMsg", ""}, {"DefTrblMsg", ""},
                            {"DefTrblRstMsg", "1"}, {"DefSupMsg", "1"}, {"DefSupRstMsg", "1"}});
        // Commands 21 and 24 on response 1 are supervisory items 1 and 2, and are flagged by check
        // 2.
        command(1, 2, 1, 1, 21, 0, 0, 0, 0, {}, 1);
        command(1, 2, 1, 1, 24, 0, 0, 0, 0, {}, 2);
        // The annunciator card of type 3 at position 2 is flagged by check 2; the one of type 1 at
        // position 3 is not.
        put("AnnCard", {{"Panel", 1}, {"Position", 2}, {"Type", 3}}, 2);
        put("AnnCard", {{"Panel", 1}, {"Position", 3}, {"Type", 1}}, 2);
        // Cabinet 3 of type 104 gives check 3's "Panel 03". Object type 38 and command 29 on
        // response 3 give the other two check 3 lines.
        cabinet(3, 104);
        object(1, 4, 9, 38, "CO", "Kitchen");
        command(1, 2, 1, 3, 29, 0, 0, 0, 0, {}, 1);
    }

    // Runs only the compatibility checks for the given CCU and CPU version. The written rows must
    // agree with ErrorCount.
    Lines run(std::uint32_t version, int ccu = 2)
    {
        TValidationDataModule module(session, state, 0);
        module.RunCompatibilityChecks(ccu, version);
        Lines out = lines();
        EXPECT_EQ(module.ErrorCount(), int(out.size()));
        return out;
    }

    const Lines check1{{9, "<01:01:001, Heat Rise>", "01.50.00"},
                       {10, "<01:02:001, Alarm Response, Item 2>", "01.50.00"},
                       {11, "<01:02:001, Test Response>", "01.50.00"}};
    const Lines check2{{10, "<01:02:001, Supervisory Response, Item 1>", "01.80.00"},
                       {10, "<01:02:001, Supervisory Response, Item 2>", "01.80.00"},
                       {15, "<Panel 01 Position 02>", "01.80.00"},
                       {21, "<Default Alarm Restoration Dialer Message is Empty>", "01.80.00"},
                       {21, "<Default Trouble Activation Dialer Message is Empty>", "01.80.00"}};
    const Lines check3{{9, "<01:04:009, CO Kitchen>", "02.49.01"},
                       {10, "<01:02:001, Monitor Response, Item 1>", "02.49.01"},
                       {22, "<Panel 03>", "02.49.01"}};

    // Joins the expected lists of several checks and sorts them by type, then description, the key
    // order in which lines() reads the table.
    static Lines merged(std::initializer_list<const Lines*> parts)
    {
        Lines all;
        for (const Lines* p : parts)
            all.insert(all.end(), p->begin(), p->end());
        std::sort(all.begin(), all.end(), [](const Line& a, const Line& b) {
            return std::tie(a.type, a.description) < std::tie(b.type, b.description);
        });
        return all;
    }
};

TEST_F(Compatibility, EachCheckRunsWhenTheCpuIsOlderThanItNeeds)
{
    struct Case {
        std::uint32_t version;
        Lines expected;
    };
    // A check runs only when the version is below its requirement. 0x014999 is below 0x015000, so
    // check 1 runs. 0x015000 equals it, so check 1 drops. 0x024900 still needs check 3 and
    // 0x024901 needs none.
    const Case cases[] = {
        {0x000000, merged({&check1, &check2, &check3})},
        {0x014999, merged({&check1, &check2, &check3})},
        {0x015000, merged({&check2, &check3})},
        {0x018000, merged({&check3})},
        {0x024900, merged({&check3})},
        {0x024901, Lines{}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.version));
        EXPECT_EQ(run(k.version), k.expected);
    }
}

TEST_F(Compatibility, ACpuWithoutRowsTakesEveryCheck)
{
    // The versions shown are still panel 1's.
    EXPECT_EQ(run(0x999998, 99), merged({&check1, &check2, &check3}));
}

TEST_F(Compatibility, ARunStartsFromAnEmptyList)
{
    // Constructing the module creates the Errors table, so the stale row can be added before the
    // run.
    TValidationDataModule creates(session, state, 0);
    add("Errors", {{"Type", 1}, {"Description", "old"}}, "Tivel_Temp");
    EXPECT_EQ(run(0x024901), Lines{});
}

TEST_F(Compatibility, DialerMessagesCountOnlyWithADialerCard)
{
    // Without a dialer card, check 2 writes no type 21 line, even though two default messages are
    // empty.
    card(1, 14, 240);
    TValidationDataModule module(session, state, 0);
    module.CompatibilityCheck2();
    for (const Line& l : lines())
        EXPECT_NE(l.type, 21);
}

// ---------------------------------------------------------------------------
// Shared lookups

TEST_F(Validation, RequiredVersionsAndTheirText)
{
    // The arguments are the check, then the CCU. An unknown CCU (99) or check (16) gives 0x999999,
    // so every check runs.
    EXPECT_EQ(validate::RequiredVersion(session, 1, 2), 0x015000u);
    EXPECT_EQ(validate::RequiredVersion(session, 3, 2), 0x024901u);
    EXPECT_EQ(validate::RequiredVersion(session, 1, 99), 0x999999u);
    EXPECT_EQ(validate::RequiredVersion(session, 3, 16), 0x999999u);

    // A project without features goes to the CPU of every cabinet type of every brand.
    db::Table cabinets(session, "Tivel_Static", "Cabinets");
    cabinets.open();
    // Check 0 requires 0 for every CCU listed in Cabinets.
    for (cabinets.first(); !cabinets.eof(); cabinets.next())
        EXPECT_EQ(validate::RequiredVersion(session, 0, cabinets["CCUIndex"].asInteger()), 0u)
            << "CCU " << cabinets["CCUIndex"].asInteger();

    // The arguments are the brand, then the panel: panel 1 is CCU 2 under brand 0 and CCU 14 under
    // brand 5. The text form shows two digits per field, for example 0x018000 as "01.80.00".
    EXPECT_EQ(validate::PanelCCUIndex(session, 0, 1), 2);
    EXPECT_EQ(validate::PanelCCUIndex(session, 5, 1), 14);
    EXPECT_EQ(validate::RequiredVersionText(session, 0, 0), "00.00.00");
    EXPECT_EQ(validate::RequiredVersionText(session, 0, 2), "01.80.00");
    EXPECT_EQ(validate::RequiredVersionText(session, 5, 3), "02.50.00");

    emptyTable("Cabinet");
    // With no cabinet row, the panel has no CCU (-1), and the text falls back to "99.99.99".
    EXPECT_EQ(validate::PanelCCUIndex(session, 0, 1), -1);
    EXPECT_EQ(validate::RequiredVersionText(session, 0, 1), "99.99.99");
}

TEST_F(Validation, AccountsFormatsAndStrings)
{
    put("Accounts", {{"Index", 1}, {"Account", "1234"}, {"Format", 3}}, 1);
    put("Accounts", {{"Index", 2}, {"Account", "1234"}, {"Format", 0}}, 1);
    put("Accounts", {{"Index", 4}, {"Account", "1234"}, {"Format", 1}}, 1);
    EXPECT_EQ(validate::AccountFormat(session, 2), 0);
    EXPECT_EQ(validate::AccountFormat(session, 4), 1);
    // No such account: the format of the row the cursor stands on, the first.
    EXPECT_EQ(validate::AccountFormat(session, 3), 3);

    struct Case {
        int account;
        const char* text;
        bool fits;
    };
    // Format 0 requires exactly two digits and format 1 exactly nine. Neither accepts an empty
    // string here, while format 3 accepts anything.
    const Case cases[] = {
        {2, "12", true},         {2, "1", false},  {2, "123", false}, {2, "", false},
        {4, "123456789", true},  {4, "12345678", false}, {4, "", false},
        {1, "", true},           {1, "1", true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(validate::StringFitsFormat(session, k.account, k.text), k.fits) << k.account << " '" << k.text << "'";

    emptyTable("Accounts");
    // With no accounts at all, the format is 0.
    EXPECT_EQ(validate::AccountFormat(session, 1), 0);
}

TEST_F(Validation, ResponseNamesAndCommandItemNumbers)
{
    // Responses 0 and 9 have names. Response 10 gives the fallback text.
    EXPECT_EQ(validate::ResponseName(session, state, 0), "Alarm");
    EXPECT_EQ(validate::ResponseName(session, state, 9), "Test");
    EXPECT_EQ(validate::ResponseName(session, state, 10), "<Unknown Response>");

    // Owner 1:2:3 gets three alarm commands at sequences 2, 1 and 3, plus one command of response
    // 1. Owner 1:2:4 gets one command that must not affect the numbering.
    command(1, 2, 3, 0, 1, 1, 1, 5, 50, {}, 2);
    command(1, 2, 3, 0, 1, 1, 1, 4, 50, {}, 1);
    command(1, 2, 3, 1, 1, 1, 1, 4, 50, {}, 1); // another response
    command(1, 2, 3, 0, 16, 0, 0, 14, 0, {}, 3);
    command(1, 2, 4, 0, 1, 1, 1, 4, 50, {}, 1); // another owner
    db::Table cmd(session, "Tivel_Work", "ObjectCmd");
    cmd.open();
    std::vector<std::pair<int, int>> items; // (response, item) in key order of owner 1:2:3
    cmd.filter("Panel = %d and Card = %d and Address = %d", 1, 2, 3);
    for (cmd.first(); !cmd.eof(); cmd.next())
        items.emplace_back(cmd["Response"].asInteger(),
                           validate::CommandItemNumber(session, validate::CommandKey::of(cmd)));
    // Item numbers restart for each response and follow sequence order: the three alarm commands
    // are 1, 2 and 3, and the response 1 command is 1.
    EXPECT_EQ(items, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {0, 3}, {1, 1}}));

    cmd.first();
    validate::CommandKey gone = validate::CommandKey::of(cmd);
    // A key that matches no row gives item 0.
    gone.commandIndex += 1000;
    EXPECT_EQ(validate::CommandItemNumber(session, gone), 0);
}

// ---------------------------------------------------------------------------
// Language

TEST_F(Validation, LinesAreWrittenInTheUsersLanguage)
{
    // The French translator replaces the marked one, so lines carry no angle brackets.
    French french(session);
    state.translator = &french;
    market(4);
    setFirst("Project", {{"ACDelay", 10800}, {"AutoSil", 0}, {"SilenceInhibit", 0}});
    setFirst("Filters", {{"LCDAlarm", false}});
    put("Zone", {{"Panel", 0}, {"Card", 17}, {"Address", 4}, {"Trouble", false}}, 3);
    card(1, 14, 8);
    object(1, 2, 3, 2, "Fumée", "Hall");
    // An empty string on account 1 gives the type 6 line, alongside the EN54 timer, filter and
    // zone findings.
    command(1, 2, 3, 0, 16, 0, 0, 14, 0, {{"Account", 1}, {"String", ""}}, 1);
    EXPECT_EQ(validate(),
              (Lines{{6, "Réponse Alarm (1) du dispositif 01:02:0003, Fumée Hall : commande non valide", ""},
                     {16, "La fonction de temporisation du défaut secteur n'est pas autorisée sur le marché EN54", ""},
                     {17, "Tous les événements d'alarme doivent être affichés sur le coffret principal", ""},
                     {19, "Zone 4", ""}}));
    // The fallback response name is translated too.
    EXPECT_EQ(validate::ResponseName(session, state, 12), "Réponse inconnue");
}

} // namespace
