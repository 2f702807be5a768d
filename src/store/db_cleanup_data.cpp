/*
 * Builds the scratch copy of the logic tables that the image build reads, and deletes or trims
 * rows on the work tables. PrepareBuildTables copies the work tables and then adds derived rows:
 * switch and LED objects from the used annunciator positions, card placeholder objects, an output
 * group for each command owner that is not one, and test timers for the dialer's accounts. The
 * deletion methods remove a group, zone, card or panel together with the memberships, links and
 * commands that name it. KeyedWriter is the shared insert-or-edit path for rows written by primary
 * key.
 */
#include "db_cleanup_data.h"

#include "allocation_table.h"
#include "branding.h"
#include "project_objects.h"

#include "db/query.h"
#include "db/session.h"
#include "db/table.h"
#include "model/aliases.h"
#include "model/cards.h"
#include "model/command_codes.h"
#include "model/object_types.h"
#include "platform/prompter.h"

#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

namespace store {

namespace {

using model::alias::kStatic;
using model::alias::kTemp;
using model::alias::kWork;

// These tables are copied whole to the scratch place before anything is added.
constexpr const char* kLogicTables[] = {"Object", "ObjectCmd", "ObjectDev", "ObjectOz", "Time", "OutputGroup"};

// The Object columns that say which groups may still take an object; clearFlags resets every one
// of them.
constexpr const char* kAvailabilityFlags[] = {"IsInput",       "IsOutput",       "IsLed",
                                              "UsewithAnd",    "UsewithMatrix",  "UsewithService",
                                              "UsewithAlarmZone", "UsewithSupZone", "UsewithMonitorZone"};

// A line annunciator's positions above this are LEDs, the rest switches.
constexpr int kWexelLastSwitch = 12;
// A switch whose zone correlation is removed becomes a plain one.
constexpr int kPlainSwitchType = 2;

// The dialer card and its test-call timers.
constexpr int kDialerPanel = 1;
// Account n gets timer 256 - n and output group 259 - n, so account 1 uses timer 255 and output
// group 258.
constexpr int kTestTimerBase = 256;
constexpr int kTestOutputBase = 259;
constexpr int kAllMonths = 4095;
constexpr int kAllDays = 127;
constexpr long long kEveryDate = 0x7FFFFFFF;
constexpr int kTestCommandPriority = 2;
constexpr int kDelayInSeconds = 1;
constexpr int kFormat1 = 1;
constexpr const char* kFormat1TestString = "160200000";
constexpr const char* kFormat1AbnormalString = "160800000";

// Card types the cabinet limits count.
constexpr int kWideCardTypes[] = {model::kZone8CardType, model::kZone16CardType};

// True for the types in kWideCardTypes; these count against MaxWide and count twice toward
// MaxTotal.
bool isWideCard(int type)
{
    for (int w : kWideCardTypes)
        if (type == w)
            return true;
    return false;
}

// The availability flag that releaseMembers sets back on the members of a deleted group of this
// type; nullptr for any other type, which restores no flag.
const char* groupFlag(int type)
{
    switch (type) {
    case model::kAndGroupType: return "UsewithAnd";
    case model::kMatrixGroupType: return "UsewithMatrix";
    case model::kServiceGroupType: return "UsewithService";
    case model::kAlarmZoneType: return "UsewithAlarmZone";
    case model::kSupervisoryZoneType: return "UsewithSupZone";
    case model::kMonitorZoneType: return "UsewithMonitorZone";
    default: return nullptr;
    }
}

// Writes rows by primary key: the row is edited when it is there and appended
// otherwise. Whether it is there is one lookup through the key index; only an
// existing row is read into the cursor, so a new row costs that lookup and
// its insert.
class KeyedWriter {
public:
    // keys_ comes from the table's definition, so the values given to put follow the order of the
    // primary key columns.
    KeyedWriter(db::Session& session, const char* alias, const char* table) : t_(session, alias, table)
    {
        keys_ = session.tableDef(alias, table).primaryKey;
        // Opened on no key at all: the cursor never reads the whole table.
        t_.setRange(db::Args(keys_.size(), db::Value(-1)));
        t_.open();
    }

    // Positions on (or starts) the row of the key, in edit or insert mode.
    db::Table& put(const db::Args& key)
    {
        // An existing row is narrowed to its key so that first() lands on it; a new row gets its
        // key columns filled, and the caller fills the rest before post.
        if (t_.hasKey(key)) {
            t_.setRange(key);
            t_.first();
            t_.edit();
        } else {
            t_.append();
            for (std::size_t i = 0; i < keys_.size(); ++i)
                t_.field(keys_[i]).setValue(key[i]);
        }
        return t_;
    }
    // Adds the row of the key when it is missing.
    void ensure(const db::Args& key)
    {
        // For an existing row this posts an edit that changes nothing; for a missing one it
        // inserts a row holding only the key.
        put(key);
        t_.post();
    }

private:
    db::Table t_;
    std::vector<std::string> keys_;
};

void setTexts(db::Table& t, const std::string& text1, const std::string& text2)
{
    t["Text1"].setString(text1);
    t["Text2"].setString(text2);
}

void setRoutes(db::Table& t, int route, int altRoute)
{
    t["Route"].setInteger(route);
    t["AltRoute"].setInteger(altRoute);
}

void clearFlags(db::Table& object)
{
    for (const char* f : kAvailabilityFlags)
        object[f].setBoolean(false);
    object["Disabled"].setBoolean(false);
}

// The brand's LEDs per group, which is also the address step from one annunciator group to the
// next.
int addressesPerGroup(int brand)
{
    return brandInfo(brand).ledsPerGroup;
}

} // namespace

TDBCleanupData::TDBCleanupData(db::Session& session, const AppState& state, platform::Prompter& prompter, int brand)
    : session_(session), state_(state), prompter_(prompter), brand_(brand)
{
}

// Same numbering as ledNumber: with 90 per group, group 2 switch 1 LED 0 gives 90 + 3 - 2 = 91,
// the switch itself, and its LEDs are 92 and 93.
int TDBCleanupData::SwitchAddress(int brand, int group, int sw, int led)
{
    return addressesPerGroup(brand) * (group - 1) + 3 * sw + led - 2;
}

// ---------------------------------------------------------------------------
// The scratch copy for the image build

void TDBCleanupData::PrepareBuildTables()
{
    // The copies come first, because the acquires and every add below work on the copied tables.
    copyLogicTables();

    // Each scratch table is written in one transaction: fast, and a build that
    // stops half-way leaves the plain copy for the next one to redo.
    std::vector<std::unique_ptr<db::Transaction>> txs;
    // ObjectDev is copied but takes no transaction here, since none of the steps below write it.
    for (const char* name : {"Object", "ObjectCmd", "ObjectOz", "Time", "OutputGroup"})
        txs.push_back(std::make_unique<db::Transaction>(session_.acquire(kTemp, name)));

    addSwitchObjects();
    addWexelObjects();
    addCardPlaceholders();
    allocateOutputGroups();
    addDialerTestTimers();

    for (auto& tx : txs)
        tx->commit();
}

int TDBCleanupData::BuildObjectCount()
{
    // Counts the scratch Object rows, so it includes the derived objects only after
    // PrepareBuildTables.
    return session_.rowCount(kTemp, "Object");
}

void TDBCleanupData::copyLogicTables()
{
    // Whole-table copies: the work table's own definition, so a scratch table
    // of an older structure never survives, and its rows as they are.
    for (const char* name : kLogicTables)
        session_.copyTable(kWork, name, kTemp);
}

void TDBCleanupData::addSwitchObjects()
{
    db::Table leds(session_, kWork, "Leds");
    leds.open();
    // Only LEDs marked used become objects; each row is one position of a switch, with led 0 the
    // switch and 1 and 2 its LEDs.
    leds.filter("Used = 'True'");
    db::Table switches(session_, kWork, "Switches");
    switches.open();
    db::Table devTypes(session_, kStatic, "DevTypes");
    devTypes.open();
    KeyedWriter object(session_, kTemp, "Object");

    for (leds.first(); !leds.eof(); leds.next()) {
        const int group = leds["Group"].asInteger();
        const int sw = leds["Switch"].asInteger();
        const int led = leds["Led"].asInteger();
        // Objects live on panel 0 under the switch pseudo card at the address SwitchAddress gives;
        // put edits the row when the copy already has it.
        db::Table& o = object.put({0, model::kSwitchPseudoCard, SwitchAddress(brand_, group, sw, led)});
        if (led != 0) {
            o["Type"].setInteger(model::kLedType);
            setRoutes(o, 1, 1);
            setTexts(o, "", "");
        } else {
            // A switch with a nonzero Zone gets the zone switch type. Texts and routes come from
            // its Switches row, or are blank with route 0 when it has none.
            o["Type"].setInteger(leds["Zone"].asInteger() != 0 ? model::kZoneSwitchType : model::kSwitchType);
            const bool found = switches.find(group, sw);
            setTexts(o, found ? switches["Text1"].asString() : "", found ? switches["Text2"].asString() : "");
            setRoutes(o, found ? switches["Route"].asInteger() : 0, found ? switches["AltRoute"].asInteger() : 0);
        }
        SetDeviceTypeFlags(o, devTypes);
        o.post();
    }
}

void TDBCleanupData::addWexelObjects()
{
    db::Table wexel(session_, kWork, "WexelLeds");
    wexel.open();
    wexel.filter("Used = 'True'");
    db::Table switches(session_, kWork, "Switches");
    switches.open();
    db::Table devTypes(session_, kStatic, "DevTypes");
    devTypes.open();
    KeyedWriter object(session_, kTemp, "Object");

    for (wexel.first(); !wexel.eof(); wexel.next()) {
        const int group = wexel["Group"].asInteger();
        const int led = wexel["Led"].asInteger();
        // Line annunciator positions take one address each from the group's base: with 90 per
        // group, group 2 position 5 is address 95.
        db::Table& o = object.put({0, model::kSwitchPseudoCard, addressesPerGroup(brand_) * (group - 1) + led});
        // Positions 1 to 12 are switches, looked up in Switches by group and position; positions
        // above 12 are LEDs with fixed routes and no text.
        if (led > kWexelLastSwitch) {
            o["Type"].setInteger(model::kLedType);
            setRoutes(o, 1, 1);
            setTexts(o, "", "");
        } else {
            o["Type"].setInteger(model::kSwitchType);
            const bool found = switches.find(group, led);
            setTexts(o, found ? switches["Text1"].asString() : "", found ? switches["Text2"].asString() : "");
            setRoutes(o, found ? switches["Route"].asInteger() : 0, found ? switches["AltRoute"].asInteger() : 0);
        }
        SetDeviceTypeFlags(o, devTypes);
        o.post();
    }
}

void TDBCleanupData::addCardPlaceholders()
{
    KeyedWriter object(session_, kTemp, "Object");
    // Card 0 and every pseudo card from the switch card to the output group card get an object at
    // address 0 of the card object type, with all flags cleared.
    std::vector<int> cards{0};
    for (int k = model::kSwitchPseudoCard; k <= model::kOutputGroupPseudoCard; ++k)
        cards.push_back(k);
    for (int card : cards) {
        db::Table& o = object.put({0, card, 0});
        o["Type"].setInteger(model::kCardObjectType);
        setRoutes(o, 1, 1);
        setTexts(o, "", "");
        clearFlags(o);
        o.post();
    }
}

void TDBCleanupData::allocateOutputGroups()
{
    TAllocationTable numbers;
    // Numbers run from 1 to kMaxOutputGroups, and those held by copied OutputGroup rows are taken
    // first, so new groups fill the gaps: with 1 and 2 in use, the first owner gets 3.
    numbers.Count = kMaxOutputGroups;
    numbers.Clear();
    {
        db::Table groups(session_, kTemp, "OutputGroup");
        groups.open();
        for (groups.first(); !groups.eof(); groups.next())
            numbers.MarkUsed(groups["Address"].asInteger());
    }

    // Each distinct object that owns commands and is not itself an output group gets a group of
    // its own.
    auto owners = session_.select(kTemp, "select distinct Panel, Card, Address from ObjectCmd where Panel <> %d or Card <> %d",
                                  0, model::kOutputGroupPseudoCard);
    KeyedWriter groups(session_, kTemp, "OutputGroup");
    KeyedWriter object(session_, kTemp, "Object");
    KeyedWriter links(session_, kTemp, "ObjectOz");

    for (owners->first(); !owners->eof(); owners->next()) {
        const int panel = (*owners)["Panel"].asInteger();
        const int card = (*owners)["Card"].asInteger();
        const int address = (*owners)["Address"].asInteger();
        const int b = numbers.FirstFree();
        // FirstFree returns -1 once every number up to kMaxOutputGroups is used, and the build
        // stops with the translated message.
        if (b < 0)
            throw std::runtime_error(state_.format("System allows a maximum of %d Output Groups!", kMaxOutputGroups));
        const std::string label = state_.format("Output %d", b);

        db::Table& g = groups.put({0, model::kOutputGroupPseudoCard, b});
        g["Label"].setString(label);
        g.post();

        db::Table& o = object.put({0, model::kOutputGroupPseudoCard, b});
        o["Type"].setInteger(model::kOutputGroupType);
        setTexts(o, label, "");
        setRoutes(o, 0, 0);
        clearFlags(o);
        o.post();

        // Only the owner changes: response, sequence, targets and the command's
        // own index stay as they were.
        session_.exec(kTemp,
                      "update ObjectCmd set Panel = %d, Card = %d, Address = %d "
                      "where Panel = %d and Card = %d and Address = %d",
                      0, model::kOutputGroupPseudoCard, b, panel, card, address);

        // ObjectOz gets a row from the owner's key to the new group's key, added only when it is
        // missing.
        links.ensure({panel, card, address, 0, model::kOutputGroupPseudoCard, b});
        // Marked used so that the next owner gets the next free number.
        numbers.MarkUsed(b);
    }
}

void TDBCleanupData::addDialerTestTimers()
{
    {
        db::Table cards(session_, kWork, "Cards");
        cards.open();
        // Test timers are added only when panel 1's dialer slot holds a card of the dialer type.
        if (!cards.find(kDialerPanel, model::kDialerSlot) || cards["Type"].asInteger() != model::kDialerCardType)
            return;
    }
    db::Table accounts(session_, kWork, "Accounts");
    accounts.open();
    KeyedWriter time(session_, kTemp, "Time");
    KeyedWriter object(session_, kTemp, "Object");
    KeyedWriter links(session_, kTemp, "ObjectOz");
    // The test commands are only appended: the cursor is opened on no rows.
    db::Table commands(session_, kTemp, "ObjectCmd");
    commands.setRange({-1});
    commands.open();

    for (accounts.first(); !accounts.eof(); accounts.next()) {
        const int n = accounts["Index"].asInteger();
        const db::Time testTime = accounts["TestTime"].asTime();
        const std::string label = state_.format("Account %d", n);
        const int t = kTestTimerBase - n;
        const int d = kTestOutputBase - n;

        db::Table& tc = time.put({0, model::kTimePseudoCard, t});
        // Hours is a bit set with one bit per hour, so a test at hour 3 stores 1 << 3 = 8.
        tc["Hours"].setInteger(1LL << testTime.hour);
        tc["Minute"].setInteger(testTime.minute);
        // Month, DayOfWeek and Date take the constants named for every month, every day and every
        // date.
        tc["Month"].setInteger(kAllMonths);
        tc["DayOfWeek"].setInteger(kAllDays);
        tc["Date"].setInteger(kEveryDate);
        tc["Duration"].setInteger(1);
        tc["Label"].setString(label);
        tc.post();

        // Each account gets two objects with its label: the timer on the time pseudo card and
        // output group d on the output group pseudo card.
        for (auto [card, address, type] : {std::tuple{model::kTimePseudoCard, t, model::kTimeControlType},
                                           std::tuple{model::kOutputGroupPseudoCard, d, model::kOutputGroupType}}) {
            db::Table& o = object.put({0, card, address});
            o["Type"].setInteger(type);
            setRoutes(o, 1, 1);
            setTexts(o, label, "");
            o["Disabled"].setBoolean(false);
            o.post();
        }

        std::string test = accounts["TestString"].asString();
        std::string abnormal = accounts["AbnormalTestString"].asString();
        // For format 1 accounts, an empty test or abnormal string falls back to that format's
        // default; other formats keep an empty string.
        if (accounts["Format"].asInteger() == kFormat1) {
            if (test.empty())
                test = kFormat1TestString;
            if (abnormal.empty())
                abnormal = kFormat1AbnormalString;
        }
        // Output group d owns two dialer commands aimed at panel 1's dialer slot: the test string
        // with delay 1 and the abnormal string with delay 2, both in seconds.
        for (auto [string, delay] : {std::pair{test, 1}, std::pair{abnormal, 2}}) {
            commands.append();
            commands["Panel"].setInteger(0);
            commands["Card"].setInteger(model::kOutputGroupPseudoCard);
            commands["Address"].setInteger(d);
            commands["Response"].setInteger(0);
            commands["Sequence"].setInteger(0);
            commands["CmdPriority"].setInteger(kTestCommandPriority);
            commands["CmdPanel"].setInteger(kDialerPanel);
            commands["CmdCard"].setInteger(model::kDialerSlot);
            commands["Device"].setInteger(0);
            commands["Command"].setInteger(model::kDialerStringCommand);
            commands["Priority"].setInteger(kTestCommandPriority);
            commands["Account"].setInteger(n);
            commands["DelayType"].setInteger(kDelayInSeconds);
            commands["String"].setString(string);
            commands["Delay"].setInteger(delay);
            commands.post();
        }

        // Links timer t to output group d; the link is added only when it is missing.
        links.ensure({0, model::kTimePseudoCard, t, 0, model::kOutputGroupPseudoCard, d});
    }
}

// ---------------------------------------------------------------------------
// Group deletions on the work tables

int TDBCleanupData::objectType(int card, int n)
{
    db::Table object(session_, kWork, "Object");
    object.open();
    // Returns 0 when the work Object table has no row for (0, card, n).
    return object.find(0, card, n) ? object["Type"].asInteger() : 0;
}

void TDBCleanupData::deleteMemberRows(int card, int n)
{
    // Removes the rows in which this object is itself a member device of another group.
    session_.exec(kWork, "delete from ObjectDev where DevPanel = %d and DevCard = %d and Device = %d", 0, card, n);
}

void TDBCleanupData::releaseMembers(int card, int n, int groupType)
{
    const char* flag = groupFlag(groupType);
    // Members are read before their membership rows are deleted at the end. Each member found in
    // Object gets the group's flag set back to true, and members missing from Object are skipped.
    // When the type has no flag, only the rows are deleted.
    if (flag) {
        auto members = session_.select(
            kWork, "select DevPanel, DevCard, Device from ObjectDev where Panel = %d and Card = %d and Address = %d", 0,
            card, n);
        db::Table object(session_, kWork, "Object");
        object.open();
        for (members->first(); !members->eof(); members->next()) {
            if (!object.find((*members)["DevPanel"].asInteger(), (*members)["DevCard"].asInteger(),
                             (*members)["Device"].asInteger()))
                continue;
            object.edit();
            object[flag].setBoolean(true);
            object.post();
        }
    }
    session_.exec(kWork, "delete from ObjectDev where Panel = %d and Card = %d and Address = %d", 0, card, n);
}

void TDBCleanupData::deleteOutputLinks(int panel, int card, int n)
{
    session_.exec(kWork, "delete from ObjectOz where Panel = %d and Card = %d and Address = %d", panel, card, n);
}

void TDBCleanupData::deleteCommands(int panel, int card, int n)
{
    session_.exec(kWork, "delete from ObjectCmd where Panel = %d and Card = %d and Address = %d", panel, card, n);
}

// A command aimed at a group that is gone would be built into the image with
// a target the panel does not have.
void TDBCleanupData::deleteCommandsAimedAt(int panel, int card, int n)
{
    session_.exec(kWork, "delete from ObjectCmd where CmdPanel = %d and CmdCard = %d and Device = %d", panel, card, n);
}

void TDBCleanupData::deleteRow(const char* table, int card, int n)
{
    // Deletes the object's row from the named table, always on panel 0.
    session_.exec(kWork, std::string("delete from ") + table + " where Panel = %d and Card = %d and Address = %d", 0,
                  card, n);
}

void TDBCleanupData::DeleteZone(int zone)
{
    // The zone's type is read from its object before deleteGroup removes that object, because
    // releaseMembers picks the flag to restore from it.
    deleteGroup(model::kZonePseudoCard, zone, objectType(model::kZonePseudoCard, zone), "Zone");
    // The switch and LEDs that showed the zone lose their correlation.
    session_.exec(kWork, "update Switches set Zone = %d, Type = %d, Text1 = '', Text2 = '' where Zone = %d", 0,
                  kPlainSwitchType, zone);
    session_.exec(kWork, "update Leds set Zone = %d, Text1 = '', Text2 = '' where Zone = %d", 0, zone);
}

// The shared steps of a group with members: its memberships, its members'
// flags, its output links and commands, its own row and its object.
void TDBCleanupData::deleteGroup(int card, int n, int groupType, const char* table)
{
    // Membership rows go first, and releaseMembers reads the group's members before deleting them;
    // the Object row is deleted last.
    deleteMemberRows(card, n);
    releaseMembers(card, n, groupType);
    deleteOutputLinks(0, card, n);
    deleteCommands(0, card, n);
    deleteCommandsAimedAt(0, card, n);
    deleteRow(table, card, n);
    deleteRow("Object", card, n);
}

void TDBCleanupData::DeleteAndGroup(int group)
{
    deleteGroup(model::kAndPseudoCard, group, model::kAndGroupType, "And");
}

void TDBCleanupData::DeleteMatrix(int matrix)
{
    deleteGroup(model::kMatrixPseudoCard, matrix, model::kMatrixGroupType, "Matrix");
}

void TDBCleanupData::DeleteService(int service)
{
    deleteGroup(model::kServicePseudoCard, service, model::kServiceGroupType, "Service");
}

void TDBCleanupData::DeleteTimeControl(int timeControl)
{
    // No availability flag is restored for a time control; its own rows, memberships, links and
    // commands are removed as for a group.
    deleteRow("Time", model::kTimePseudoCard, timeControl);
    deleteRow("Object", model::kTimePseudoCard, timeControl);
    deleteMemberRows(model::kTimePseudoCard, timeControl);
    deleteOutputLinks(0, model::kTimePseudoCard, timeControl);
    deleteCommands(0, model::kTimePseudoCard, timeControl);
    deleteCommandsAimedAt(0, model::kTimePseudoCard, timeControl);
}

void TDBCleanupData::DeleteOutputZone(int outputZone)
{
    deleteRow("Object", model::kOutputGroupPseudoCard, outputZone);
    deleteRow("OutputGroup", model::kOutputGroupPseudoCard, outputZone);
    releaseMembers(model::kOutputGroupPseudoCard, outputZone, model::kOutputGroupType);
    deleteCommands(0, model::kOutputGroupPseudoCard, outputZone);
    deleteCommandsAimedAt(0, model::kOutputGroupPseudoCard, outputZone);
    // ObjectOz rows are also removed by their target columns, ZonePanel, ZoneCard and ZoneID, when
    // they name this output group.
    session_.exec(kWork, "delete from ObjectOz where ZonePanel = %d and ZoneCard = %d and ZoneID = %d", 0,
                  model::kOutputGroupPseudoCard, outputZone);
}

bool TDBCleanupData::ConfirmSwitchToZone(int zone)
{
    // Zone numbers map onto switch numbers: with 30 switches and 90 LEDs per group, zone 31 is
    // group 2 switch 1, whose address q is 91.
    const SwitchPosition pos = switchOfNumber(zone, brandInfo(brand_).switchesPerGroup);
    const int q = SwitchAddress(brand_, pos.group, pos.sw, 0);

    int uses = 0;
    uses += session_.select(kWork, "select * from ObjectOz where Panel = %d and Card = %d and Address = %d", 0,
                            model::kSwitchPseudoCard, q)
                ->recordCount();
    // Commands aimed at the switch or either of its two LEDs, addresses q to q + 2, count as uses.
    for (int device = q; device <= q + 2; ++device)
        uses += session_.select(kWork, "select * from ObjectCmd where CmdPanel = %d and CmdCard = %d and Device = %d",
                                0, model::kSwitchPseudoCard, device)
                    ->recordCount();
    uses += session_.select(kWork, "select * from ObjectCmd where Panel = %d and Card = %d and Address = %d", 0,
                            model::kSwitchPseudoCard, q)
                ->recordCount();
    // With no links or commands on the switch, the correlation goes ahead without asking.
    if (uses == 0)
        return true;

    // One literal, so the translation check finds the whole text.
    // clang-format off
    const std::string question = state_.format("Group %d Switch %d must be correlated to Zone %d. All commands and output groups associated with this switch will be deleted. Are you sure?", pos.group, pos.sw, zone);
    // clang-format on
    if (prompter_.askYesNo(question) != platform::Answer::Yes)
        return false;
    // On Yes, the switch's output links and its own commands are removed before returning true;
    // any other answer changes nothing and returns false.
    deleteOutputLinks(0, model::kSwitchPseudoCard, q);
    deleteCommands(0, model::kSwitchPseudoCard, q);
    session_.exec(kWork, "delete from ObjectCmd where 'Group' = %d and Switch = %d", pos.group, pos.sw);
    return true;
}

// ---------------------------------------------------------------------------
// Cabinet and card removal

void TDBCleanupData::DeletePanelRows(int panel)
{
    // Each table that holds rows of a panel is cleared of them, and then so are the rows where the
    // panel is a member device or a command target.
    static const char* const tables[] = {"Cabinet",      "Cards",        "Object",       "Sensor",       "Module",
                                         "ActualSensor", "ActualModule", "ObjectOz",     "Filters",      "Vexa",
                                         "AnnCard",      "Dalvo",        "DalvoSensors", "DalvoModules", "Binary",
                                         "MardoCabinet", "ObjectCmd",    "Uploads"};
    for (const char* t : tables)
        session_.exec(kWork, std::string("delete from ") + t + " where Panel = %d", panel);
    session_.exec(kWork, "delete from ObjectDev where DevPanel = %d", panel);
    session_.exec(kWork, "delete from ObjectCmd where CmdPanel = %d", panel);
}

void TDBCleanupData::DeleteCardRows(int panel, int card)
{
    // The card's own commands and ADC devices go too: left behind, they would
    // belong to points that no longer exist.
    static const char* const tables[] = {"Dalvo",        "Vexa",         "Object",   "Sensor",       "Module",
                                         "ActualSensor", "ActualModule", "ObjectOz", "DalvoSensors", "DalvoModules",
                                         "ObjectCmd"};
    for (const char* t : tables)
        session_.exec(kWork, std::string("delete from ") + t + " where Panel = %d and Card = %d", panel, card);
    // Rows that name the card as a member device or as a command target are deleted as well.
    session_.exec(kWork, "delete from ObjectDev where DevPanel = %d and DevCard = %d", panel, card);
    session_.exec(kWork, "delete from ObjectCmd where CmdPanel = %d and CmdCard = %d", panel, card);
}

void TDBCleanupData::TrimCardsToPanelType(int panel, int panelType)
{
    db::Table cabinets(session_, kStatic, "Cabinets");
    cabinets.open();
    // The limits come from the static Cabinets row for this brand and panel type; without such a
    // row nothing is trimmed.
    if (!cabinets.find(brand_, panelType))
        return;
    const int maxVexa = cabinets["MaxVexa"].asInteger();
    const int maxDalvo = cabinets["MaxDalvo"].asInteger();
    const int maxWide = cabinets["MaxWide"].asInteger();
    const int maxTotal = cabinets["MaxTotal"].asInteger();

    struct Rule {
        int limit;
        bool (*inClass)(int type);
        bool wideTwice;
    };
    // Checked in order against MaxVexa, MaxDalvo, MaxWide and MaxTotal; for the total, every
    // non-empty card counts, and a wide one counts twice.
    const Rule rules[] = {
        {maxVexa, [](int t) { return t == model::kTessaraCardType; }, false},
        {maxDalvo, [](int t) { return t == model::kAdcCardType; }, false},
        {maxWide, isWideCard, false},
        {maxTotal, [](int t) { return t != model::kEmptyCardType; }, true},
    };
    for (const Rule& rule : rules) {
        for (;;) {
            // Recounted after each removal, and the highest-numbered card of the class is emptied
            // until the count fits. With MaxTotal 4, two wide cards and one other count 5, so the
            // highest-numbered of the three is emptied.
            auto cards = session_.select(kWork, "select Card, Type from Cards where Panel = %d order by Card", panel);
            int count = 0;
            int last = -1;
            for (cards->first(); !cards->eof(); cards->next()) {
                const int type = (*cards)["Type"].asInteger();
                if (!rule.inClass(type))
                    continue;
                count += rule.wideTwice && isWideCard(type) ? 2 : 1;
                last = (*cards)["Card"].asInteger();
            }
            // last < 0 means no card of the class is present, which also ends the loop when a
            // limit is negative.
            if (count <= rule.limit || last < 0)
                break;
            DeleteCardRows(panel, last);
            // The slot stays in Cards with the empty type once its rows are deleted.
            session_.exec(kWork, "update Cards set Type = %d where Panel = %d and Card = %d", model::kEmptyCardType,
                          panel, last);
        }
    }
}

void TDBCleanupData::TrimAnnunciatorsToPanelType(int panel, int panelType)
{
    db::Table cabinets(session_, kStatic, "Cabinets");
    cabinets.open();
    const bool known = cabinets.find(brand_, panelType);
    const int maxAnnun = known ? cabinets["MaxAnnun"].asInteger() : 0;

    int keepOnly = 0;
    // Some panel types keep only one annunciator card type: 6 and 7 keep type 1, 8 keeps type 3,
    // and 14 and 15 keep type 2; all other panel types keep every type.
    if (panelType == 6 || panelType == 7)
        keepOnly = 1;
    else if (panelType == 8)
        keepOnly = 3;
    else if (panelType == 14 || panelType == 15)
        keepOnly = 2;

    db::Table ann(session_, kWork, "AnnCard");
    ann.open();
    ann.filter("Panel = %d", panel);
    if (keepOnly) {
        ann.first();
        // The cursor moves on only past a kept row; after a deletion the loop tests the current
        // row again.
        while (!ann.eof()) {
            if (ann["Type"].asInteger() != keepOnly)
                ann.deleteRecord();
            else
                ann.next();
        }
    }
    // Then rows beyond MaxAnnun are deleted from the end; with no cabinet row, no count limit
    // applies.
    while (known && ann.recordCount() > maxAnnun) {
        ann.last();
        ann.deleteRecord();
    }
}

} // namespace store
