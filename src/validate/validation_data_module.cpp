/*
 * Checks a project's working tables for validation and compatibility findings and writes each one
 * as a row of the Errors scratch table in TEMP, which the System Error Report groups by type and
 * version. The constructor makes sure Errors exists, gives each table view its starting filter and
 * opens them all. Validate empties the list, clears the cached output sets and runs checks chosen
 * from the dialer and loop-device cards and the project's market, advancing the progress once per
 * check. RunCompatibilityChecks instead runs each compatibility check whose required microcode
 * version is above the given one, and ComputeFeatureLevel stores in the app state the highest
 * level whose features the project uses. Every check writes through AddError, which drops repeated
 * lines, and several checks refilter shared views such as tblObject and tblObjectCmd, so a view's
 * filter holds only until the next check sets its own.
 */
#include "validate/validation_data_module.h"

#include "db/dataset.h"
#include "db/query.h"
#include "i18n/format.h"
#include "model/aliases.h"
#include "model/cards.h"
#include "model/markets.h"
#include "model/object_types.h"
#include "store/catalogue.h"

#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace validate {

namespace {

using model::alias::kStatic;
using model::alias::kTemp;
using model::alias::kWork;

// RequiredVersion returns this when CompatibilityChecks has no row for the check and CCU index, so
// RunCompatibilityChecks then runs that check for any version below it.
constexpr std::uint32_t kNoVersion = 0x999999;

// A project holds at most this many CO detectors.
constexpr int kLimitedTypeMax = 30;

// Error list types.
enum ErrorType {
    // Each value is the Type column of an Errors row; the report orders by it and looks up the
    // group heading under this number as the Index of SystemErrors.
    kNoZone = 0,
    kNoOutputActivated = 1,
    kOutputNotActivated = 2,
    kDefaultString = 3,
    kTestString = 4,
    kAccountNumber = 5,
    kDialerCommand = 6,
    kUnknownLoopDevice = 7,
    kMissingLoopDevice = 8,
    kCompatObject = 9,
    kCompatCommand = 10,
    kCompatResponse9 = 11,
    kCompatAnnCard = 15,
    kEN54Feature = 16,
    kEN54Display = 17,
    kEN54Routing = 18,
    kEN54ZoneTrouble = 19,
    kActivationCount = 20,
    kCompatDialerMessage = 21,
    kCompatPanel = 22,
    kLimitedTypeCount = 26,
    kMarketRule = 27,
};

// The output activations the output checks count.
constexpr const char* kActivateCommands = "(Command = %d or Command = %d or Command = %d or Command = %d)";

// Characters, not bytes, of a stored (UTF-8) text.
std::size_t characters(const std::string& s)
{
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example "é" is the
    // two bytes C3 A9; A9 & 0xC0 is 0x80, so the pair counts as one character.
    std::size_t n = 0;
    for (unsigned char ch : s)
        if ((ch & 0xC0) != 0x80)
            ++n;
    return n;
}

// Format 0 needs exactly 2 characters and format 1 exactly 9; any other format accepts every text,
// the empty one included.
bool fitsFormat(int format, const std::string& text)
{
    if (format == 0)
        return characters(text) == 2;
    if (format == 1)
        return characters(text) == 9;
    return true;
}

// A default or test string is bad when it does not fit its account's format;
// format 1 lets an empty string pass (the panel then sends none).
bool badString(int format, const std::string& text)
{
    if (fitsFormat(format, text))
        return false;
    // Worked cases: format 0 with "" is bad; format 1 with "" fits nothing but passes; format 1
    // with "12345" is bad; format 2 never reaches this line because fitsFormat already accepted
    // it.
    return format == 0 || (format == 1 && !text.empty());
}

std::string versionText(std::uint32_t v)
{
    // Only the low three bytes of v are shown, each as two upper-case hex digits joined by dots,
    // so 0x010203 gives "01.02.03" and higher bits are dropped.
    return i18n::formatText("%2.2X.%2.2X.%2.2X", {static_cast<long long>((v >> 16) & 0xFF),
                                                  static_cast<long long>((v >> 8) & 0xFF),
                                                  static_cast<long long>(v & 0xFF)});
}

// The three default classes of the dialer with their account and messages.
struct DefaultClass {
    // Each member is the name of a column in the Dialer row, except the last three, which are the
    // untranslated texts of the lines written for this class.
    const char* account;
    const char* activation;
    const char* restoration;
    const char* invalid;         // type 3 line
    const char* emptyActivation; // type 21 lines
    const char* emptyRestoration;
};

// CheckDialerStrings, ComputeFeatureLevel and CompatibilityCheck2 all walk these three in this
// order: alarm, trouble, supervisory.
const DefaultClass kDefaultClasses[] = {
    {"DefAlarmAccount", "DefAlarmMsg", "DefAlarmRstMsg", "Default Alarm String is invalid",
     "Default Alarm Activation Dialer Message is Empty", "Default Alarm Restoration Dialer Message is Empty"},
    {"DefTrblAccount", "DefTrblMsg", "DefTrblRstMsg", "Default Trouble String is invalid",
     "Default Trouble Activation Dialer Message is Empty", "Default Trouble Restoration Dialer Message is Empty"},
    {"DefSupAccount", "DefSupMsg", "DefSupRstMsg", "Default Supervisory String is invalid",
     "Default Supervisory Activation Dialer Message is Empty",
     "Default Supervisory Restoration Dialer Message is Empty"},
};

} // namespace

// ---------------------------------------------------------------------------
// Shared functions

int AccountFormat(db::Session& session, int account)
{
    // A fresh view per call, so each call rereads Accounts and the module's tblAccounts cursor is
    // left where it was.
    db::Table accounts(session, kWork, "Accounts");
    accounts.open();
    // A failed search leaves the cursor where it stood: the first row.
    accounts.find(account);
    return accounts["Format"].asInteger();
}

bool StringFitsFormat(db::Session& session, int account, const std::string& text)
{
    return fitsFormat(AccountFormat(session, account), text);
}

// A response missing from the static Responses table is named by the translated "Unknown Response"
// instead of failing.
std::string ResponseName(db::Session& session, const store::AppState& state, int response)
{
    db::Table responses(session, kStatic, "Responses");
    responses.open();
    if (responses.find(response))
        return responses["Description"].asString();
    return state.Translate("Unknown Response");
}

// Two lookups: the panel's PanelType in the project's Cabinet table, then the CCU index of that
// brand and type in the static Cabinets table; -1 when either row is missing.
int PanelCCUIndex(db::Session& session, int brand, int panel)
{
    db::Table cabinet(session, kWork, "Cabinet");
    cabinet.open();
    if (!cabinet.find(panel))
        return -1;
    db::Table cabinets(session, kStatic, "Cabinets");
    cabinets.open();
    if (!cabinets.find(brand, cabinet["PanelType"].asInteger()))
        return -1;
    return cabinets["CCUIndex"].asInteger();
}

// Found by check number and CCU index; a missing row yields kNoVersion rather than an error.
std::uint32_t RequiredVersion(db::Session& session, int check, int ccuIndex)
{
    db::Table checks(session, kStatic, "CompatibilityChecks");
    checks.open();
    if (!checks.find(check, ccuIndex))
        return kNoVersion;
    return static_cast<std::uint32_t>(checks["VersionRequired"].asInt64());
}

std::string RequiredVersionText(db::Session& session, int brand, int check)
{
    // The version text always comes from panel 1's CCU index, whatever index the caller passed to
    // RunCompatibilityChecks.
    return versionText(RequiredVersion(session, check, PanelCCUIndex(session, brand, 1)));
}

bool HasDialerCard(db::Session& session)
{
    // Uses its own filtered view, so unlike HasCardType it does not change the filter on the
    // module's tblCards.
    db::Table cards(session, kWork, "Cards");
    cards.filter("Type = %d", model::kDialerCardType);
    cards.open();
    return !cards.isEmpty();
}

// Copies the ten ObjectCmd columns of the dataset's current row; any view over ObjectCmd, filtered
// or not, can be passed.
CommandKey CommandKey::of(db::Dataset& cmd)
{
    CommandKey k;
    k.panel = cmd["Panel"].asInteger();
    k.card = cmd["Card"].asInteger();
    k.address = cmd["Address"].asInteger();
    k.response = cmd["Response"].asInteger();
    k.sequence = cmd["Sequence"].asInteger();
    k.cmdPriority = cmd["CmdPriority"].asInteger();
    k.cmdPanel = cmd["CmdPanel"].asInteger();
    k.cmdCard = cmd["CmdCard"].asInteger();
    k.device = cmd["Device"].asInteger();
    k.commandIndex = cmd["CommandIndex"].asInteger();
    return k;
}

// Returns the 1-based position of the command among all commands of the same point and response,
// in the view's own order; 0 when no row matches the rest of the key.
int CommandItemNumber(db::Session& session, const CommandKey& key)
{
    db::Table cmd(session, kWork, "ObjectCmd");
    cmd.filter("Panel = %d and Card = %d and Address = %d and Response = %d", key.panel, key.card, key.address,
               key.response);
    cmd.open();
    int item = 0;
    // Example: if the matching command is the third row for that point and response, item reaches
    // 3 on that row and 3 is returned.
    for (cmd.first(); !cmd.eof(); cmd.next()) {
        ++item;
        const CommandKey k = CommandKey::of(cmd);
        if (k.sequence == key.sequence && k.cmdPriority == key.cmdPriority && k.cmdPanel == key.cmdPanel &&
            k.cmdCard == key.cmdCard && k.device == key.device && k.commandIndex == key.commandIndex)
            return item;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The module

TValidationDataModule::TValidationDataModule(db::Session& session, store::AppState& state, int brand)
    : session_(session), state_(state), brand_(brand), tblErrors(session, kTemp, "Errors"),
      tblAlarmInputs(session, kWork, "Object"), tblZoneCandidates(session, kWork, "Object"),
      tblCommonAlarm(session, kWork, "Object"), tblOutputs(session, kWork, "Object"),
      tblZoneMembers(session, kWork, "ObjectDev"), tblDryContacts(session, kWork, "Module"),
      tblObject(session, kWork, "Object"), tblObjectText(session, kWork, "Object"),
      tblObjectCmd(session, kWork, "ObjectCmd"), tblCmdDirect(session, kWork, "ObjectCmd"),
      tblCmdTarget(session, kWork, "ObjectCmd"), tblObjectOz(session, kWork, "ObjectOz"),
      tblOzUsed(session, kWork, "ObjectOz"), tblGroupMember(session, kWork, "ObjectDev"),
      tblObjectDev(session, kWork, "ObjectDev"), tblCards(session, kWork, "Cards"),
      tblProject(session, kWork, "Project"), tblDialer(session, kWork, "Dialer"),
      tblAccounts(session, kWork, "Accounts"), tblFilters(session, kWork, "Filters"),
      tblRouting(session, kWork, "Routing"), tblZone(session, kWork, "Zone"), tblAnd(session, kWork, "And"),
      tblMatrix(session, kWork, "Matrix"),
      tblCabinet(session, kWork, "Cabinet"), tblAnnCard(session, kWork, "AnnCard"),
      tblVexaModels(session, kStatic, "VexaModels")
{
    // The error list is a scratch table: a fresh TEMP directory has none yet.
    if (!session_.tableExists(kTemp, "Errors"))
        session_.createTable(kTemp, store::Catalogue::builtIn().table("Errors", store::Place::Temp));

    // "and" binds first: non-pseudo alarm-zone devices, plus every AND group, matrix and zone.
    tblAlarmInputs.filter("IsPseudo = 'False' and UsewithAlarmZone = 'True' or Type = %d or Type = %d or Type = %d",
                          model::kAndGroupType, model::kMatrixGroupType, model::kAlarmZoneType);
    // Same devices as the first half of tblAlarmInputs, without the AND groups, matrices and
    // zones; CheckZoneMembership looks each one up among the zone members.
    tblZoneCandidates.filter("IsPseudo = 'False' and UsewithAlarmZone = 'True'");
    tblCommonAlarm.filter("Type = %d", model::kCommonAlarmType);
    // The two output types; ActivatesOutputDirectly accepts the same two as DevType of a command's
    // target.
    tblOutputs.filter("Type = %d or Type = %d", 50, 53);
    // Only memberships of zones, which sit on panel 0 under the zone pseudo card.
    tblZoneMembers.filter("Panel = %d and Card = %d", 0, model::kZonePseudoCard);
    // CheckZoneMembership's find(panel, card, address) searches this index, so the key it matches
    // is the member, not the owning zone.
    tblZoneMembers.setIndexName("MemberIndex");
    tblGroupMember.setIndexName("MemberIndex");
    // Views that every check narrows before reading start out empty rather
    // than reading their whole table for nothing.
    for (db::Table* t : {&tblDryContacts, &tblObject, &tblObjectCmd, &tblCmdDirect, &tblCmdTarget, &tblObjectOz,
                         &tblGroupMember, &tblObjectDev})
        t->setFilter("Panel = %d", {-1});

    // Opened after the filters are set, so each view starts already narrowed.
    for (db::Table* t :
         {&tblErrors,    &tblObjectText,  &tblAlarmInputs,    &tblZoneCandidates, &tblCommonAlarm, &tblOutputs,
          &tblZoneMembers, &tblDryContacts, &tblObject,       &tblObjectCmd,   &tblCmdDirect,   &tblCmdTarget,
          &tblObjectOz,  &tblOzUsed,      &tblGroupMember,    &tblObjectDev,   &tblCards,       &tblProject,
          &tblDialer,    &tblAccounts,    &tblFilters,        &tblRouting,     &tblZone,        &tblAnd,
          &tblMatrix,    &tblCabinet,
          &tblAnnCard,   &tblVexaModels})
        t->open();
}

// Once per row of every loop over table rows: a cancel is seen within a row.
void TValidationDataModule::tick()
{
    // With no progress attached, as outside Validate, this does nothing and the loop cannot be
    // cancelled.
    if (progress_ && progress_->cancelled())
        throw platform::Cancelled{};
}

int TValidationDataModule::ErrorCount()
{
    return tblErrors.recordCount();
}

void TValidationDataModule::EmptyErrors()
{
    // Removes every row, so each run starts from an empty list.
    tblErrors.emptyTable();
}

// One row per finding: a line already in the list (same type, text and
// version) is not written again, so two commands that give the same line
// print it once.
void TValidationDataModule::AddError(int type, const std::string& description, const std::string& versionRequired)
{
    // Searches Type and Description, then walks the following rows while both still match; a row
    // that also has the same version means the line is already there. The same text under two
    // versions is kept twice.
    if (tblErrors.find(type, description)) {
        for (; !tblErrors.eof(); tblErrors.next()) {
            if (tblErrors["Type"].asInteger() != type || tblErrors["Description"].asString() != description)
                break;
            if (tblErrors["VersionRequired"].asString() == versionRequired)
                return;
        }
    }
    tblErrors.append();
    tblErrors["Type"].setInteger(type);
    tblErrors["Description"].setString(description);
    // An empty version leaves the column unset, as validation findings carry no version.
    if (!versionRequired.empty())
        tblErrors["VersionRequired"].setString(versionRequired);
    tblErrors.post();
}

bool TValidationDataModule::HasCardType(int type)
{
    // Changes tblCards' filter on every call; the view keeps the last type asked for.
    tblCards.filter("Type = %d", type);
    return !tblCards.isEmpty();
}

std::string TValidationDataModule::PointLine(db::Dataset& o)
{
    // Panel and card take two digits and the address three, e.g. 1, 2, 5 gives "01:02:005, " and
    // both texts.
    return state_.format("%2.2d:%2.2d:%3.3d, %s %s", o["Panel"].asInteger(), o["Card"].asInteger(),
                         o["Address"].asInteger(), o["Text1"].asString(), o["Text2"].asString());
}

std::pair<std::string, std::string> TValidationDataModule::ObjectTexts(int p, int c, int a)
{
    // A point without an Object row gives two empty texts, so its line still prints.
    if (!tblObjectText.find(p, c, a))
        return {};
    return {tblObjectText["Text1"].asString(), tblObjectText["Text2"].asString()};
}

// ---------------------------------------------------------------------------
// Validate

void TValidationDataModule::Validate()
{
    // Runs the same checks with a progress that nobody can cancel.
    platform::NullProgress none;
    Validate(none);
}

void TValidationDataModule::Validate(platform::Progress& progress)
{
    // Holds the loop-device rows for this run only; loopDeviceReadings_ points at it just while
    // the checks run.
    std::map<std::string, std::vector<LoopDevice>> readings;
    progress_ = &progress;
    // The destructor also runs when a check throws platform::Cancelled, so the module never keeps
    // pointers to this call's progress or stack map.
    struct Forget {
        TValidationDataModule& module;
        ~Forget()
        {
            module.progress_ = nullptr;
            module.loopDeviceReadings_ = nullptr;
        }
    } forget{*this};

    EmptyErrors();
    // Both caches are built lazily from the working tables; clearing them here makes a second run
    // see edits made since the first.
    commandedOutputs_.reset();
    usedOutputZones_.reset();
    // IsCompliantDryContact searches this view, so CheckDryContactWiring gives correct answers
    // only after this filter has replaced the constructor's empty one.
    tblDryContacts.filter("Model = %d or Model = %d or Model = %d", 30, 32, 39);

    const bool dialer = HasCardType(model::kDialerCardType);
    const bool tessara = HasCardType(model::kTessaraCardType);
    // Only the first Project row is read for the market.
    tblProject.first();
    const int market = tblProject["Market"].asInteger();

    using Check = void (TValidationDataModule::*)();
    // Order of the run: dialer strings, then the market checks, then the loop-device checks, then
    // the three checks every project gets.
    std::vector<Check> checks;
    if (dialer)
        checks.push_back(&TValidationDataModule::CheckDialerStrings);
    if (market == model::kEn54Market)
        checks.insert(checks.end(), {&TValidationDataModule::CheckZoneMembership,
                                     &TValidationDataModule::CheckEN54Features,
                                     &TValidationDataModule::CheckEN54Displays,
                                     &TValidationDataModule::CheckEN54Routing,
                                     &TValidationDataModule::CheckZoneTrouble});
    if (market == model::kUnitedStatesMarket)
        checks.insert(checks.end(),
                      {&TValidationDataModule::CheckMarketTimers, &TValidationDataModule::CheckDryContactWiring});
    if (tessara) {
        // Both checks compare the same four tables: each is read once.
        loopDeviceReadings_ = &readings;
        // CheckLoopDevices reads each of Sensor, ActualSensor, Module and ActualModule once into
        // the shared map and reuses it for the second direction.
        checks.insert(checks.end(),
                      {&TValidationDataModule::CheckUnknownLoopDevices, &TValidationDataModule::CheckMissingLoopDevices});
    }
    checks.insert(checks.end(), {&TValidationDataModule::CheckOutputsAndAlarms,
                                 &TValidationDataModule::CheckActivationCounts,
                                 &TValidationDataModule::CheckLimitedTypeCount});

    // The range counts checks, not rows, so with five checks the position goes 0, 1, …, 5.
    progress.setRange(static_cast<int>(checks.size()));
    progress.setPosition(0);
    for (std::size_t i = 0; i < checks.size(); ++i) {
        (this->*checks[i])();
        progress.setPosition(static_cast<int>(i + 1));
    }
}

void TValidationDataModule::CheckDialerStrings()
{
    // Only the first Dialer row is read, and the account of each class decides the format its two
    // messages must fit.
    tblDialer.first();
    for (const DefaultClass& d : kDefaultClasses) {
        const int account = tblDialer[d.account].asInteger();
        const int format = AccountFormat(session_, account);
        // Both messages of a class give the same line; AddError keeps one.
        if (badString(format, tblDialer[d.activation].asString()))
            AddError(kDefaultString, state_.Translate(d.invalid));
        if (badString(format, tblDialer[d.restoration].asString()))
            AddError(kDefaultString, state_.Translate(d.invalid));
    }

    // Each account gives up to three lines: its number must be exactly 4 characters, and both test
    // strings must fit the account's own format.
    for (tblAccounts.first(); !tblAccounts.eof(); tblAccounts.next()) {
        tick();
        const int index = tblAccounts["Index"].asInteger();
        const int format = tblAccounts["Format"].asInteger();
        if (characters(tblAccounts["Account"].asString()) != 4)
            AddError(kAccountNumber, state_.format("Account %d Account Number is invalid", index));
        if (badString(format, tblAccounts["TestString"].asString()))
            AddError(kTestString, state_.format("Account %d Normal Test String is invalid", index));
        if (badString(format, tblAccounts["AbnormalTestString"].asString()))
            AddError(kTestString, state_.format("Account %d Abnormal Test String is invalid", index));
    }

    // A dialer command must carry a string: here an empty one fails format 1 too.
    tblObjectCmd.filter("Command = %d", 16);
    // Each rejected command names the owner's response, its item number and the owner point with a
    // four-digit address; the format check uses the command's own account.
    for (tblObjectCmd.first(); !tblObjectCmd.eof(); tblObjectCmd.next()) {
        tick();
        if (StringFitsFormat(session_, tblObjectCmd["Account"].asInteger(), tblObjectCmd["String"].asString()))
            continue;
        const CommandKey key = CommandKey::of(tblObjectCmd);
        const auto [text1, text2] = ObjectTexts(key.panel, key.card, key.address);
        AddError(kDialerCommand,
                 state_.format("%s Reponse (%d) for Device %2.2d:%2.2d:%4.4d, %s %s: Command is invalid",
                               ResponseName(session_, state_, key.response), CommandItemNumber(session_, key),
                               key.panel, key.card, key.address, text1, text2));
    }
}

void TValidationDataModule::CheckZoneMembership()
{
    // A candidate with no membership row under a zone gets one line in the PointLine form.
    for (tblZoneCandidates.first(); !tblZoneCandidates.eof(); tblZoneCandidates.next()) {
        tick();
        if (!tblZoneMembers.find(tblZoneCandidates["Panel"].asInteger(), tblZoneCandidates["Card"].asInteger(),
                                 tblZoneCandidates["Address"].asInteger()))
            AddError(kNoZone, PointLine(tblZoneCandidates));
    }
}

void TValidationDataModule::CheckEN54Features()
{
    tblProject.first();
    // Any non-zero value counts as the feature being on.
    if (tblProject["ACDelay"].asInt64() != 0)
        AddError(kEN54Feature, state_.Translate("AC Trouble Delay Feature is not allowed in EN54 Market"));
    if (tblProject["AutoSil"].asInt64() != 0)
        AddError(kEN54Feature, state_.Translate("Auto Signal Silence Feature is not allowed in EN54 Market"));
    if (tblProject["SilenceInhibit"].asInt64() != 0)
        AddError(kEN54Feature,
                 state_.Translate("Alarm Silence / Reset Inhibit Feature is not allowed in EN54 Market"));
}

void TValidationDataModule::CheckEN54Displays()
{
    static const std::pair<const char*, const char*> kDisplays[] = {
        {"LCDAlarm", "All Alarm events must be displayed at Main Cabinet"},
        {"LCDSup", "All Supervisory events must be displayed at Main Cabinet"},
        {"LCDTrouble", "All Trouble events must be displayed at Main Cabinet"},
        {"LCDMonitor", "All Monitor events must be displayed at Main Cabinet"},
    };
    // Only the first Filters row is read; each display flag that is false gives its own line.
    tblFilters.first();
    for (const auto& [field, text] : kDisplays)
        if (!tblFilters[field].asBoolean())
            AddError(kEN54Display, state_.Translate(text));
}

void TValidationDataModule::CheckEN54Routing()
{
    // Routes are collected before the objects are read, so all routing rows are walked once before
    // any tblObject refiltering.
    std::vector<TRoutingInfo> routes;
    for (tblRouting.first(); !tblRouting.eof(); tblRouting.next()) {
        tick();
        const int mask = tblRouting["Mask"].asInteger();
        // A route is listed when bit 0 of its mask is clear: mask 6 is listed, mask 5 is not.
        if ((mask & 1) == 0)
            routes.push_back({tblRouting["Id"].asInteger(), mask, tblRouting["Label"].asString()});
    }
    for (const TRoutingInfo& route : routes) {
        tblObject.filter("IsPseudo = 'False' and (Route = %d or AltRoute = %d)", route.id, route.id);
        // An object whose Route and AltRoute both list routes gives the same text twice; AddError
        // keeps one line.
        for (tblObject.first(); !tblObject.eof(); tblObject.next()) {
            tick();
            AddError(kEN54Routing, state_.format("Point %2.2d:%2.2d:%2.2d is not routed to Panel 1.",
                                                 tblObject["Panel"].asInteger(), tblObject["Card"].asInteger(),
                                                 tblObject["Address"].asInteger()));
        }
    }
}

void TValidationDataModule::CheckZoneTrouble()
{
    // Every zone whose Trouble flag is off gets one line naming its address.
    tblZone.filter("Trouble = 'False'");
    for (tblZone.first(); !tblZone.eof(); tblZone.next()) {
        tick();
        AddError(kEN54ZoneTrouble, state_.format("Zone %d", tblZone["Address"].asInteger()));
    }
}

void TValidationDataModule::CheckMarketTimers()
{
    tblProject.first();
    // The required values are the ones the messages name as 3 hours and 24 hours; anything else
    // gives the line.
    if (tblProject["ACDelay"].asInt64() != 10800)
        AddError(kMarketRule, state_.Translate("AC Trouble Delay Value of 3 hours is required"));
    if (tblProject["SilenceResound"].asInt64() != 86400)
        AddError(kMarketRule, state_.Translate("Panel Silence Resound Value of 24 hours is required"));
}

void TValidationDataModule::CheckDryContactWiring()
{
    tblObject.filter("Type = %d or Type = %d", 71, 72);
    for (tblObject.first(); !tblObject.eof(); tblObject.next()) {
        tick();
        const int p = tblObject["Panel"].asInteger();
        const int c = tblObject["Card"].asInteger();
        const int a = tblObject["Address"].asInteger();
        // Type 72 always counts as used; type 71 counts only when some activate command targets
        // it.
        const bool used = tblObject["Type"].asInteger() == 72 || IsOutputCommanded(p, c, a);
        if (used && IsCompliantDryContact(p, c, a))
            AddError(kMarketRule,
                     state_.format("For supervision of Output %2.2d:%2.2d:%3.3d, do not loop wire under terminals", p,
                                   c, a));
    }
}

void TValidationDataModule::CheckUnknownLoopDevices()
{
    // Unknown devices are the ones found on the loop with no planned device of the same serial on
    // the same card.
    CheckLoopDevices("ActualSensor", "Sensor", kUnknownLoopDevice);
    CheckLoopDevices("ActualModule", "Module", kUnknownLoopDevice);
}

void TValidationDataModule::CheckMissingLoopDevices()
{
    // The reverse direction: planned devices whose serial was not found on the loop of that card.
    CheckLoopDevices("Sensor", "ActualSensor", kMissingLoopDevice);
    CheckLoopDevices("Module", "ActualModule", kMissingLoopDevice);
}

std::vector<TValidationDataModule::LoopDevice> TValidationDataModule::ReadLoopDevices(const char* table)
{
    std::vector<LoopDevice> devices;
    // Only the five columns the comparison and the lines need are read.
    auto rows = session_.query(kWork, std::string("select Panel, Card, Address, Serial, Model from ") + table);
    // The field handles are taken once and read on each row as the cursor moves.
    const db::Field panel = rows->field("Panel"), card = rows->field("Card"), address = rows->field("Address"),
                    serial = rows->field("Serial"), model = rows->field("Model");
    for (rows->first(); !rows->eof(); rows->next())
        devices.push_back({panel.asInteger(), card.asInteger(), address.asInteger(), serial.asString(),
                           model.asInteger()});
    return devices;
}

const std::vector<TValidationDataModule::LoopDevice>& TValidationDataModule::LoopDevices(const char* table,
                                                                                         std::vector<LoopDevice>& fresh)
{
    // Without the shared map the rows go into the caller's vector, and the returned reference is
    // valid only while that vector lives.
    if (!loopDeviceReadings_) {
        fresh = ReadLoopDevices(table);
        return fresh;
    }
    auto it = loopDeviceReadings_->find(table);
    if (it == loopDeviceReadings_->end())
        it = loopDeviceReadings_->emplace(table, ReadLoopDevices(table)).first;
    return it->second;
}

// Every row of `from` whose serial number the other table lacks on the same card.
// Only the few fields the check needs are read; a blank serial number matches
// a blank one, as a search on the serial index would.
void TValidationDataModule::CheckLoopDevices(const char* from, const char* other, int type)
{
    std::vector<LoopDevice> freshFrom, freshOther;
    // The key is panel, card and serial without the address, so a device with the same serial at
    // another address on the same card still matches.
    std::set<std::tuple<int, int, std::string>> serials;
    for (const LoopDevice& d : LoopDevices(other, freshOther))
        serials.emplace(d.panel, d.card, d.serial);
    for (const LoopDevice& d : LoopDevices(from, freshFrom)) {
        tick();
        const int p = d.panel;
        const int c = d.card;
        const int a = d.address;
        const std::string& serial = d.serial;
        if (serials.count({p, c, serial}))
            continue;
        if (type == kUnknownLoopDevice) {
            // A model missing from VexaModels prints with an empty model text.
            const std::string model = tblVexaModels.find(d.model) ? tblVexaModels["Description"].asString() : "";
            AddError(type, state_.format("Serial Number:%s  Address:%2.2d:%2.2d:%3.3d  Model:%s", serial, p, c, a,
                                         model));
        } else {
            const auto [text1, text2] = ObjectTexts(p, c, a);
            AddError(type, state_.format("Address:%2.2d:%2.2d:%3.3d  Serial Number:%s  Text:%s %s", p, c, a, serial,
                                         text1, text2));
        }
    }
}

void TValidationDataModule::CheckOutputsAndAlarms()
{
    // Runs before the early return below, so unused outputs are reported even when every alarm
    // input is covered; with no outputs at all no input line is written.
    CheckUnusedOutputs();
    // A common alarm device, or the system point 0:0:2 driving an output,
    // covers every alarm input.
    if (tblOutputs.isEmpty() || !tblCommonAlarm.isEmpty() || ActivatesOutput(0, 0, 2))
        return;
    for (tblAlarmInputs.first(); !tblAlarmInputs.eof(); tblAlarmInputs.next()) {
        tick();
        const int p = tblAlarmInputs["Panel"].asInteger();
        const int c = tblAlarmInputs["Card"].asInteger();
        const int a = tblAlarmInputs["Address"].asInteger();
        // An input is covered when it drives an output itself or through a zone, AND group or
        // matrix it belongs to.
        if (GroupActivatesOutput(p, c, a) || ActivatesOutput(p, c, a))
            continue;
        const std::string text1 = tblAlarmInputs["Text1"].asString();
        const std::string text2 = tblAlarmInputs["Text2"].asString();
        // Groups and zones are named by their address, e.g. "Zone 4, " and both texts; every other
        // device gets the PointLine form.
        switch (tblAlarmInputs["Type"].asInteger()) {
        case model::kAndGroupType:
            AddError(kNoOutputActivated, state_.format("AND %d, %s %s", a, text1, text2));
            break;
        case model::kMatrixGroupType:
            AddError(kNoOutputActivated, state_.format("Matrix %d, %s %s", a, text1, text2));
            break;
        case model::kAlarmZoneType:
            AddError(kNoOutputActivated, state_.format("Zone %d, %s %s", a, text1, text2));
            break;
        default:
            AddError(kNoOutputActivated, PointLine(tblAlarmInputs));
        }
    }
}

void TValidationDataModule::CheckUnusedOutputs()
{
    // Each output no activate command reaches, directly or through a used output zone, gets one
    // line.
    for (tblOutputs.first(); !tblOutputs.eof(); tblOutputs.next()) {
        tick();
        if (!IsOutputCommanded(tblOutputs["Panel"].asInteger(), tblOutputs["Card"].asInteger(),
                               tblOutputs["Address"].asInteger()))
            AddError(kOutputNotActivated, PointLine(tblOutputs));
    }
}

void TValidationDataModule::CheckActivationCounts()
{
    // AND groups and matrices are checked the same way, each from its own table.
    CheckGroupCounts(tblAnd);
    CheckGroupCounts(tblMatrix);
}

void TValidationDataModule::CheckGroupCounts(db::Table& groups)
{
    for (groups.first(); !groups.eof(); groups.next()) {
        tick();
        const int p = groups["Panel"].asInteger();
        const int c = groups["Card"].asInteger();
        const int a = groups["Address"].asInteger();
        // Counts the ObjectDev rows owned by the group, its members.
        tblObjectDev.filter("Panel = %d and Card = %d and Address = %d", p, c, a);
        // Example: an ActivationCount of 3 with 2 members gives a line; 3 members give none.
        if (tblObjectDev.recordCount() < groups["ActivationCount"].asInteger())
            AddError(kActivationCount, state_.format("%s, %2.2d:%2.2d:%2.2d", groups["Label"].asString(), p, c, a));
    }
}

void TValidationDataModule::CheckLimitedTypeCount()
{
    tblObject.filter("Type = %d", model::kCoDetectorType);
    // 31 or more detectors give a single line with an empty description, so the group heading
    // alone carries the text.
    if (tblObject.recordCount() > kLimitedTypeMax)
        AddError(kLimitedTypeCount, "");
}

// ---------------------------------------------------------------------------
// Predicates

bool TValidationDataModule::ActivatesOutputDirectly(int p, int c, int a)
{
    // The placeholders fill in order: the point, response 0, the four activate commands 1, 17, 18
    // and 19, then the two output device types.
    tblCmdDirect.setFilter(std::string("Panel = %d and Card = %d and Address = %d and Response = %d and ") +
                               kActivateCommands + " and (DevType = %d or DevType = %d)",
                           {p, c, a, 0, 1, 17, 18, 19, 50, 53});
    return !tblCmdDirect.isEmpty();
}

bool TValidationDataModule::ActivatesOutput(int p, int c, int a)
{
    // Otherwise the point counts when any output zone it belongs to drives an output directly;
    // zones of zones are not followed.
    if (ActivatesOutputDirectly(p, c, a))
        return true;
    tblObjectOz.filter("Panel = %d and Card = %d and Address = %d", p, c, a);
    for (tblObjectOz.first(); !tblObjectOz.eof(); tblObjectOz.next())
        if (ActivatesOutputDirectly(tblObjectOz["ZonePanel"].asInteger(), tblObjectOz["ZoneCard"].asInteger(),
                                    tblObjectOz["ZoneID"].asInteger()))
            return true;
    return false;
}

bool TValidationDataModule::GroupActivatesOutput(int p, int c, int a)
{
    // The AND groups, matrices and zones on panel 0 that list this point as a member.
    tblGroupMember.filter("DevPanel = %d and DevCard = %d and Device = %d and Panel = %d and "
                          "(Card = %d or Card = %d or Card = %d)",
                          p, c, a, 0, model::kZonePseudoCard, model::kAndPseudoCard, model::kMatrixPseudoCard);
    // The owners first: ActivatesOutput moves no cursor of this table, but a
    // list keeps the loop independent of it.
    std::vector<std::tuple<int, int, int>> groups;
    for (tblGroupMember.first(); !tblGroupMember.eof(); tblGroupMember.next())
        groups.emplace_back(tblGroupMember["Panel"].asInteger(), tblGroupMember["Card"].asInteger(),
                            tblGroupMember["Address"].asInteger());
    for (const auto& [gp, gc, ga] : groups)
        if (ActivatesOutput(gp, gc, ga))
            return true;
    return false;
}

bool TValidationDataModule::IsOutputZoneUsed(int p, int c, int a)
{
    // Built on first use and kept until Validate clears it; a zone counts as used when any
    // ObjectOz row links something to it.
    if (!usedOutputZones_) {
        // One pass over the output links answers every zone.
        usedOutputZones_.emplace();
        for (tblOzUsed.first(); !tblOzUsed.eof(); tblOzUsed.next())
            usedOutputZones_->emplace(tblOzUsed["ZonePanel"].asInteger(), tblOzUsed["ZoneCard"].asInteger(),
                                      tblOzUsed["ZoneID"].asInteger());
    }
    return usedOutputZones_->count({p, c, a}) != 0;
}

bool TValidationDataModule::IsOutputCommanded(int p, int c, int a)
{
    // Holds the targets of activate commands from any response and any owner, built on first use
    // and kept until Validate clears it.
    if (!commandedOutputs_) {
        // Asked once per output: one pass over the activate commands answers them all.
        commandedOutputs_.emplace();
        tblCmdTarget.setFilter(kActivateCommands, {1, 17, 18, 19});
        for (tblCmdTarget.first(); !tblCmdTarget.eof(); tblCmdTarget.next()) {
            const int op = tblCmdTarget["Panel"].asInteger();
            const int oc = tblCmdTarget["Card"].asInteger();
            // An output zone's command counts only when something drives the zone.
            if (op != 0 || oc != model::kOutputGroupPseudoCard ||
                IsOutputZoneUsed(op, oc, tblCmdTarget["Address"].asInteger()))
                commandedOutputs_->emplace(tblCmdTarget["CmdPanel"].asInteger(), tblCmdTarget["CmdCard"].asInteger(),
                                           tblCmdTarget["Device"].asInteger());
        }
    }
    return commandedOutputs_->count({p, c, a}) != 0;
}

bool TValidationDataModule::IsCompliantDryContact(int p, int c, int a)
{
    // Found only in the dry contact view that Validate filters by model.
    return tblDryContacts.find(p, c, a);
}

// ---------------------------------------------------------------------------
// Compatibility

void TValidationDataModule::ComputeFeatureLevel()
{
    // The three tests run in order and each overwrites the last, so the result is the highest
    // level whose test holds, 0 when none does; a project with only a CO detector gets 3.
    int level = 0;

    tblObject.filter("Type = %d or Type = %d", 13, 14);
    bool found = !tblObject.isEmpty();
    tblObjectCmd.filter("Command = %d or Response = %d", 13, 9);
    if (found || !tblObjectCmd.isEmpty())
        level = 1;

    found = false;
    // Empty default messages count only when a dialer card exists, as in CompatibilityCheck2.
    if (HasDialerCard(session_)) {
        tblDialer.first();
        for (const DefaultClass& d : kDefaultClasses)
            found = found || tblDialer[d.activation].asString().empty() || tblDialer[d.restoration].asString().empty();
    }
    tblObjectCmd.filter("Command = %d or Command = %d or Command = %d or Command = %d", 21, 22, 23, 24);
    found = found || !tblObjectCmd.isEmpty();
    tblAnnCard.filter("Type = %d", 3);
    if (found || !tblAnnCard.isEmpty())
        level = 2;

    // Level 3 looks for the same things CompatibilityCheck3 reports: CO detectors, panel types 101
    // to 105 and command 29.
    tblObject.filter("Type = %d", model::kCoDetectorType);
    found = !tblObject.isEmpty();
    tblCabinet.filter("PanelType >= %d and PanelType <= %d", 101, 105);
    found = found || !tblCabinet.isEmpty();
    tblObjectCmd.filter("Command = %d", 29);
    if (found || !tblObjectCmd.isEmpty())
        level = 3;

    // The only result of this method; it writes no error rows.
    state_.featureLevel = level;
}

void TValidationDataModule::RunCompatibilityChecks(int ccuIndex, std::uint32_t version)
{
    // Clears validation findings too, so the list then holds compatibility findings only.
    EmptyErrors();
    // A check runs when the given version is below its requirement; with no requirement row that
    // is any version below kNoVersion.
    if (version < RequiredVersion(session_, 1, ccuIndex))
        CompatibilityCheck1();
    if (version < RequiredVersion(session_, 2, ccuIndex))
        CompatibilityCheck2();
    if (version < RequiredVersion(session_, 3, ccuIndex))
        CompatibilityCheck3();
}

void TValidationDataModule::CompatibilityCheck1()
{
    // Every line of this check carries the same version text, which the report uses to group the
    // lines.
    const std::string version = RequiredVersionText(session_, brand_, 1);

    tblObject.filter("Type = %d or Type = %d", 13, 14);
    for (tblObject.first(); !tblObject.eof(); tblObject.next()) {
        tick();
        AddError(kCompatObject, PointLine(tblObject), version);
    }

    // CommandLines reads tblObjectCmd as filtered now, so the filter must be set before each call.
    tblObjectCmd.filter("Command = %d", 13);
    CommandLines(version);

    // Every command of response 9 gives its owner's line; AddError keeps one per owner.
    tblObjectCmd.filter("Response = %d", 9);
    for (tblObjectCmd.first(); !tblObjectCmd.eof(); tblObjectCmd.next()) {
        tick();
        AddError(kCompatResponse9,
                 state_.format("%2.2d:%2.2d:%3.3d, %s Response", tblObjectCmd["Panel"].asInteger(),
                               tblObjectCmd["Card"].asInteger(), tblObjectCmd["Address"].asInteger(),
                               ResponseName(session_, state_, 9)),
                 version);
    }
}

void TValidationDataModule::CompatibilityCheck2()
{
    const std::string version = RequiredVersionText(session_, brand_, 2);

    // Activation lines are added before restoration lines, but the report sorts by description
    // within the group anyway.
    if (HasDialerCard(session_)) {
        tblDialer.first();
        for (const DefaultClass& d : kDefaultClasses)
            if (tblDialer[d.activation].asString().empty())
                AddError(kCompatDialerMessage, state_.Translate(d.emptyActivation), version);
        for (const DefaultClass& d : kDefaultClasses)
            if (tblDialer[d.restoration].asString().empty())
                AddError(kCompatDialerMessage, state_.Translate(d.emptyRestoration), version);
    }

    // The same four commands as the level 2 test in ComputeFeatureLevel.
    tblObjectCmd.filter("Command = %d or Command = %d or Command = %d or Command = %d", 23, 24, 22, 21);
    CommandLines(version);

    tblAnnCard.filter("Type = %d", 3);
    for (tblAnnCard.first(); !tblAnnCard.eof(); tblAnnCard.next()) {
        tick();
        AddError(kCompatAnnCard,
                 state_.format("Panel %2.2d Position %2.2d", tblAnnCard["Panel"].asInteger(),
                               tblAnnCard["Position"].asInteger()),
                 version);
    }
}

void TValidationDataModule::CompatibilityCheck3()
{
    const std::string version = RequiredVersionText(session_, brand_, 3);

    // Both bounds are inclusive: panel types 101 through 105.
    tblCabinet.filter("PanelType >= %d and PanelType <= %d", 101, 105);
    for (tblCabinet.first(); !tblCabinet.eof(); tblCabinet.next()) {
        tick();
        AddError(kCompatPanel, state_.format("Panel %2.2d", tblCabinet["Panel"].asInteger()), version);
    }

    // CO detectors appear here as compatibility findings whatever their count, unlike
    // CheckLimitedTypeCount.
    tblObject.filter("Type = %d", model::kCoDetectorType);
    for (tblObject.first(); !tblObject.eof(); tblObject.next()) {
        tick();
        AddError(kCompatObject, PointLine(tblObject), version);
    }

    tblObjectCmd.filter("Command = %d", 29);
    CommandLines(version);
}

// One type-10 line per command the ObjectCmd view holds now: the owner, its
// response and the command's item number.
void TValidationDataModule::CommandLines(const std::string& version)
{
    // Each command gets a line even when its owner already has one; only identical texts collapse
    // in AddError.
    for (tblObjectCmd.first(); !tblObjectCmd.eof(); tblObjectCmd.next()) {
        tick();
        const CommandKey key = CommandKey::of(tblObjectCmd);
        AddError(kCompatCommand,
                 state_.format("%2.2d:%2.2d:%3.3d, %s Response, Item %d", key.panel, key.card, key.address,
                               ResponseName(session_, state_, key.response), CommandItemNumber(session_, key)),
                 version);
    }
}

} // namespace validate
