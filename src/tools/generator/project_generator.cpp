/*
 * Generates a realistic project of a chosen size in the work tables of a db::Session, in three
 * phases that Generator::run drives. Phase 1 changes the tables the way the domain operations do:
 * new project objects, cabinets, and card types with their pseudo points. Phase 2 reads the
 * objects back and plans devices, zones, groups, switches, commands and output groups in memory,
 * drawing every random choice from one seeded Random. Phase 3 writes the plan as rows, mostly in
 * one transaction per table file. For the largest size, fillToLimit then measures the build
 * through TDBCleanupData and adds smoke detectors until the object count reaches
 * kLargestObjectCount, and run checks that count and the output group count. Every planning step
 * draws from the same random stream, so changing the order of calls or the number of draws changes
 * all later output for a given seed.
 */
#include "tools/generator/project_generator.h"

#include "db/session.h"
#include "db/table.h"
#include "i18n/format.h"
#include "model/aliases.h"
#include "model/cards.h"
#include "model/command_codes.h"
#include "model/markets.h"
#include "model/object_types.h"
#include "platform/prompter.h"
#include "store/db_cleanup_data.h"
#include "store/project_objects.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace gen {

namespace {

using model::alias::kStatic;
using model::alias::kTemp;
using model::alias::kWork;
// Card types and positions, object types, command numbers and markets.
using namespace model;

// Number of the default service group, written beside the per-loop walk-test groups; planGroups
// stops those at 128, so this number never collides with them.
constexpr int kDefaultService = 129;
constexpr int kGeneralAlarmAddress = 2; // 0:0:2, "General Alarm"

// Member limit of a zone: supervisory and monitor zones take at most this many inputs and the rest
// join no zone, planZones raises the alarm zone size only up to it, and fillToLimit never fills a
// zone past it.
constexpr int kMaxZoneMembers = 32;
// Counted over the whole project in coCount_; a CO detector past the cap becomes the first sensor
// kind instead.
constexpr int kMaxCoDetectors = 30; // validation flags more than 30 of type 38
// Accounts rows 1 to 8 are written, and reporting zones cycle through them: the zone reported k-th
// (from 0) uses account 1 + k % 8.
constexpr int kAccounts = 8;        // what the dialer string of the image holds
constexpr int kStandardAnnunciator = 1;
constexpr int kWexelAnnunciator = 3;
// planZones caps the zone count at (this - 1) groups of switches, so zone switches stay in groups
// 1 to 10 below the function switches.
constexpr int kFunctionSwitchGroup = 11; // above every zone's switch
// Group of the Wexel line cabinet's annunciator card in the largest plan; writeSwitches marks
// twelve of its switches free.
constexpr int kWexelGroup = 16;

// Responses.db
constexpr int kAlarmResponse = 0;
// Commands under this response run on trouble; only the reporting zones' trouble dialer strings
// use it.
constexpr int kTroubleResponse = 2;
// Commands under this response run on reset: the matrix and output-group deactivations and the
// Night Mode re-enable.
constexpr int kResetResponse = 8;


// An object's address as panel, card and address. The defaulted ordering compares panel, then
// card, then address, which is the iteration order of every map keyed by Point. Pseudo objects use
// panel 0 and a pseudo card, and cardTypes_ keys use address 0.
struct Point {
    int panel = 0, card = 0, address = 0;
    auto operator<=>(const Point&) const = default;
};

// Deterministic on every platform (the standard distributions are not).
class Random {
public:
    // The seed is multiplied and offset before use; xorshift needs a nonzero state, since a zero
    // state stays zero under the shifts and xors.
    explicit Random(std::uint32_t seed) : s_(seed * 2654435761u + 0x9E3779B9u) {}
    std::uint32_t next()
    {
        // One xorshift step with shifts 13, 17 and 5; the new state is the value returned, so each
        // call advances the one stream.
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    // A value in [0, n) by modulo; n of zero or less returns 0 without drawing, while below(1)
    // still draws and returns 0.
    int below(int n) { return n <= 0 ? 0 : int(next() % std::uint32_t(n)); }
    // Inclusive at both ends: between(-3, 3) draws below(7) and returns -3 to 3; between(0, 0)
    // still uses up one draw.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    // Picks by index, so the vector must not be empty.
    template <class T>
    const T& pick(const std::vector<T>& v) { return v[std::size_t(below(int(v.size())))]; }

private:
    std::uint32_t s_;
};

// Cuts a text to a field width, then drops trailing spaces, so a cut that ends on a space leaves
// no padding: fit("Lift Lobby L2", 5) gives "Lift".
std::string fit(std::string s, std::size_t width)
{
    if (s.size() > width)
        s.resize(width);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// printf-style formatting through i18n::formatText with the format as given, not passed through
// Translate; the generated data texts use it, while describe() and the switch texts go through
// AppState::format.
template <class... A>
std::string fmt(const std::string& format, A&&... args)
{
    return i18n::formatText(format, {i18n::formatArg(std::forward<A>(args))...});
}

// ------------------------------------------------------------------ the plan

enum class Role { Main, Network, RemoteAnnunciator, WexelLine, LineAnnunciator };

// One row of the brand's STATIC Cabinets table as readCabinetTypes copies it; chooseType picks
// each role's type from these limits and flags.
struct CabinetType {
    int index = 0;
    // Card limits: maxVexa bounds Tessara loop cards and maxDalvo ADC ones, maxWide the zone
    // cards, maxTotal the card slots with wide cards counted as two, and maxAnnun the annunciator
    // cards.
    int maxVexa = 0, maxDalvo = 0, maxWide = 0, maxTotal = 0, maxAnnun = 0, pseudoCardType = 0;
    bool useWithMain = false, useWithRemote = false, buildDatabase = false;
};

// What one cabinet of a size plan asks for; the chosen type may grant less, since placeCards and
// createCabinets cut each count to the type's limits.
struct CabinetPlan {
    Role role = Role::Main;
    int loops = 0;           // loop cards wanted (Tessara or ADC, as the type allows)
    int eightZone = 0;
    int sixteenZone = 0;
    int relays = 0;
    // Asks for the dialer card in kDialerSlot; only a dialer on panel 1 sets dialer_, which turns
    // on the dialer settings and commands.
    bool dialer = false;
    std::vector<int> groups; // annunciator switch groups
    int options = 0;         // line annunciator option cards
};

// Everything that differs between sizes; planFor fills one per size and the generator reads it
// throughout.
struct SizePlan {
    std::vector<CabinetPlan> cabinets;
    int sensorsPerTessara = 0, modulesPerTessara = 0;
    int sensorsPerAdcLoop = 0, modulesPerAdcLoop = 0; // per loop of the card (two loops)
    // Alarm zone sizes are drawn in [min, max]; planZones may raise the minimum so the zones fit
    // the switches.
    int zoneSizeMin = 3, zoneSizeMax = 3;
    int andGroups = 0, matrixGroups = 0, timeControls = 0;
    int dialerZones = 0;      // zones that report to the central station themselves
    int outputGroups = 0;     // the user's output groups (Largest: what the owners leave)
    int deviceOwners = 0;     // devices with commands of their own
    // Set only in the largest plan: output groups then take every number the owners leave, and
    // fillToLimit runs after the writes.
    bool fillToLimit = false;
};

// CabinetPlan entries are aggregates in field order: role, loop cards, eight-zone cards,
// sixteen-zone cards, relay cards, dialer, annunciator groups, line options. The small main
// cabinet, for instance, asks for one loop card, one of each zone card, one relay card, the
// dialer, and one annunciator on the function switch group.
SizePlan planFor(Size size)
{
    SizePlan p;
    switch (size) {
    case Size::Small:
        p.cabinets = {{Role::Main, 1, 1, 1, 1, true, {kFunctionSwitchGroup}, 0},
                      {Role::Network, 1, 0, 0, 1, false, {}, 0}};
        p.sensorsPerTessara = 5;
        p.modulesPerTessara = 8;
        p.sensorsPerAdcLoop = 2;
        p.modulesPerAdcLoop = 3;
        p.zoneSizeMin = p.zoneSizeMax = 3;
        p.andGroups = 1;
        p.matrixGroups = 1;
        p.timeControls = 3;
        p.dialerZones = 2;
        p.outputGroups = 2;
        p.deviceOwners = 1;
        break;
    case Size::Medium:
        p.cabinets = {{Role::Main, 2, 1, 1, 1, true, {1, 2, 3, kFunctionSwitchGroup}, 0},
                      {Role::Network, 2, 0, 0, 1, false, {}, 0},
                      {Role::Network, 2, 1, 0, 1, false, {}, 0},
                      {Role::RemoteAnnunciator, 0, 0, 0, 0, false, {1, 2, 3}, 0}};
        p.sensorsPerTessara = 45;
        p.modulesPerTessara = 30;
        p.sensorsPerAdcLoop = 25;
        p.modulesPerAdcLoop = 15;
        p.zoneSizeMin = 8;
        p.zoneSizeMax = 14;
        p.andGroups = 6;
        p.matrixGroups = 3;
        p.timeControls = 4;
        p.dialerZones = 20;
        p.outputGroups = 30;
        p.deviceOwners = 4;
        break;
    // The largest plan leaves outputGroups at zero; planOutputGroups derives its count from
    // kOutputGroupNumbers instead.
    case Size::Largest:
        p.cabinets = {{Role::Main, 4, 1, 1, 2, true, {1, 2, 3, 4, 5, kFunctionSwitchGroup}, 0},
                      {Role::Network, 4, 0, 1, 1, false, {}, 0},
                      {Role::Network, 4, 0, 0, 2, false, {}, 0},
                      {Role::Network, 4, 1, 0, 1, false, {}, 0},
                      {Role::Network, 4, 0, 0, 1, false, {}, 0},
                      {Role::RemoteAnnunciator, 0, 0, 0, 0, false, {1, 6, 7, 8}, 0},
                      {Role::WexelLine, 0, 0, 0, 0, false, {kWexelGroup}, 0},
                      {Role::LineAnnunciator, 0, 0, 0, 0, false, {}, 3},
                      {Role::LineAnnunciator, 0, 0, 0, 0, false, {}, 2}};
        p.sensorsPerTessara = 70;
        p.modulesPerTessara = 40;
        p.sensorsPerAdcLoop = 45;
        p.modulesPerAdcLoop = 25;
        p.zoneSizeMin = 9;
        p.zoneSizeMax = 15;
        p.andGroups = 20;
        p.matrixGroups = 10;
        p.timeControls = 6;
        p.dialerZones = 60;
        p.deviceOwners = 10;
        p.fillToLimit = true;
        break;
    }
    return p;
}

// ----------------------------------------------------------- device catalogue

struct DeviceKind {
    // Object type written to Object.Type; zone, group and command planning sort devices by it.
    int type;
    // Model number written to the loop tables, on which writeLoopTables bases the sensor settings.
    int model;
    int family;     // Tessara serial family
    // Written to the Tessara Module rows; the ADC kinds leave it at zero.
    int personality;
    // First text line; writeLoopTables finds a device's kind again by its type and this text.
    const char* text1;
};

// Tessara detectors (models 0 to 3 take every setting, 4 heat, 12 duct, 38 CO).
const std::vector<DeviceKind> kTessaraSensors = {
    {kSmokeDetectorType, 1, 10, 0, "Smoke Detector"}, {kSmokeDetectorType, 1, 10, 0, "Smoke Detector"},
    {kSmokeDetectorType, 2, 11, 0, "Smoke Detector"}, {kSmokeDetectorType, 1, 10, 0, "Smoke Detector"},
    {kHeatDetectorType, 4, 12, 0, "Heat Detector"},   {kSmokeDetectorType, 3, 10, 0, "Smoke Detector"},
    {kDuctDetectorType, 12, 14, 0, "Duct Detector"},  {kSmokeDetectorType, 1, 10, 0, "Smoke Detector"},
    {kCoDetectorType, 38, 15, 0, "CO Detector"},      {kHeatDetectorType, 5, 12, 0, "Heat Detector"},
};
// Tessara modules: inputs, signals and relays in the proportions of a real loop.
const std::vector<DeviceKind> kTessaraModules = {
    {kManualStationType, 6, 20, 1, "Manual Station"}, {kAudibleVisualType, 10, 22, 5, "Horn/Strobe"},
    {kWaterflowType, 8, 21, 1, "Sprinkler Flow"},     {kManualStationType, 6, 20, 1, "Manual Station"},
    {kVisualSignalType, 10, 22, 5, "Strobe"},         {kTamperType, 8, 21, 2, "Valve Tamper"},
    {kAudibleSignalType, 10, 22, 5, "Horn"},          {kRelayType, 11, 23, 8, "Door Release"},
    {kMonitorType, 8, 21, 4, "Pump Running"},         {kManualStationType, 6, 20, 1, "Manual Station"},
    {kSupervisoryType, 8, 21, 2, "Low Air Press."},   {kRelayType, 11, 23, 8, "Fan Shutdown"},
};
// ADC sensors (50 photoelectric, 51 ionisation, 52 heat) and modules.
const std::vector<DeviceKind> kAdcSensors = {
    {kSmokeDetectorType, 50, 0, 0, "Smoke Detector"}, {kSmokeDetectorType, 50, 0, 0, "Smoke Detector"},
    {kSmokeDetectorType, 51, 0, 0, "Smoke Detector"}, {kHeatDetectorType, 52, 0, 0, "Heat Detector"},
};
// ADC kinds leave the family at zero and get no serial number. In every list a kind may repeat to
// set its share, and devices take kinds in list order, cycling.
const std::vector<DeviceKind> kAdcModules = {
    {kManualStationType, 8, 0, 0, "Manual Call Pt"},  {kAudibleSignalType, 10, 0, 0, "Loop Sounder"},
    {kWaterflowType, 1, 0, 0, "Sprinkler Flow"},      {kVisualSignalType, 4, 0, 0, "Strobe"},
    {kRelayType, 5, 0, 0, "Lift Recall"},             {kTamperType, 1, 0, 0, "Valve Tamper"},
    {kAudibleVisualType, 11, 0, 0, "Sounder Strobe"}, {kMonitorType, 1, 0, 0, "Gas Shutoff"},
};

// Rooms drawn at random for the devices' second lines; Office and Conf Room also get a room
// number.
const std::vector<std::string> kRooms = {"Corridor",  "Office",     "Stair A",    "Stair B",  "Lobby",
                                         "Elec Room", "Store Room", "Kitchen",    "Lift Lobby", "Plant Room",
                                         "Conf Room", "Break Room", "Janitor",    "Server Room", "Reception"};

const std::vector<std::string> kBuildings = {"Main Bldg", "North Wing", "South Wing", "East Tower", "West Tower",
                                             "Annex",     "Car Park",   "Warehouse",  "Clinic"};
// Short building name of a panel, indexed (panel - 1) % 9, in zone, relay, circuit and output
// group texts.
const std::vector<std::string> kBuildingShort = {"Main", "N Wing", "S Wing", "E Tower", "W Tower",
                                                 "Annex", "Car Pk", "Whse",  "Clinic"};
// Second lines of a card's alarm zones in turn: the third alarm zone of a card reads North, and
// the sixth starts again at East.
const std::vector<std::string> kAreas = {"East", "West", "North", "South", "Core"};

// Types that go into alarm zones; service groups take these and the supervisory types.
bool isAlarmInput(int type)
{
    return type == kSmokeDetectorType || type == kHeatDetectorType || type == kDuctDetectorType ||
           type == kManualStationType || type == kWaterflowType;
}
// Types of the card's single supervisory zone, "Sprinkler Sup.".
bool isSupervisoryInput(int type) { return type == kSupervisoryType || type == kTamperType; }
// CO detectors count as monitor inputs, so they join the card's monitoring zone, not an alarm
// zone.
bool isMonitorInput(int type) { return type == kMonitorType || type == kCoDetectorType; }
// Outputs sounded as signals; with relays they make up the field outputs, and on-board ones are
// sounded by the general alarm.
bool isSignal(int type)
{
    return type == kAudibleSignalType || type == kVisualSignalType || type == kAudibleVisualType ||
           type == kCommonAlarmType;
}

// Nine digits (two of family, seven of number) and then a check digit: digits at even positions
// weigh 3 and odd ones 1, and the check brings the weighted sum to a multiple of ten. Family 10
// and number 1 give 100000001, weighted sum 6, check 4, so the serial is 1000000014.
std::string serialNumber(int family, int number)
{
    std::string s = fmt("%2.2d%7.7d", family, number);
    int sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += (s[std::size_t(i)] - '0') * (i % 2 == 0 ? 3 : 1);
    s += char('0' + (10 - sum % 10) % 10);
    return s;
}

// Sum of the decimal digits, skipping every other character: "111000700" gives 10. writeCommands
// stores it as a dialer command's Device.
int digitSum(const std::string& s)
{
    int n = 0;
    for (char ch : s)
        if (ch >= '0' && ch <= '9')
            n += ch - '0';
    return n;
}

// ------------------------------------------------------------- the generator

struct Device {
    // Where the device is; also its key in texts_ and typeOf_.
    Point at;
    int type = 0;
    std::string text1, text2;
};

// One ObjectCmd row planned in memory: owner and response choose the command list, and fields left
// at zero are written as zero.
struct Command {
    Point owner;
    int response = 0;
    // Number of delay commands already planned for the same owner and response, set by command().
    int sequence = 0;
    int command = 0;
    Point target;        // CmdPanel, CmdCard, Device
    int devType = 0;
    // The row's Priority field (the dialer priority for dialer strings); CmdPriority is derived
    // separately by commandPriority when the row is written.
    int priority = 0;
    // Seconds of a delay command; delayType indexes the Delays lookup that describe() names.
    int delay = 0;
    int delayType = 0;
    // Group, switch and LED of an LED command; a nonzero sw selects the switch form of the
    // description.
    int group = 0, sw = 0, led = 0;
    // Dialer string of a dialer command; its digit sum becomes the Device.
    std::string string;
    int route = 0;
    int account = 0;
    // Only the set-time command carries a time, written to TimeStamp1.
    bool hasTime = false;
    db::Time time;
};

// A planned zone; number is its position in zones_ plus one, and it serves as the zone's pseudo
// object address and switch number.
struct Zone {
    int number = 0;
    int type = kAlarmZoneType;
    // text1 and text2 go to the zone object at 16 characters, label to the Zone row at 15; coder
    // stays empty for most zones.
    std::string text1, text2, label, coder;
    std::vector<Point> members;
    int panel = 0, card = 0; // the loop or card the zone covers
};

// A planned AND, matrix, service, time or output group; number is its address under the matching
// pseudo card.
struct Group {
    int number = 0;
    std::string text1, label;
    std::vector<Point> members;
};

// GenerateProject builds one Generator per project and calls run once; the members below carry the
// plan from each phase to the next.
class Generator {
public:
    // rnd_ is seeded from the options and the size plan is fixed here; brand_ supplies
    // switchesPerGroup for the switch layout.
    Generator(db::Session& session, store::AppState& state, const Options& options)
        : s_(session), st_(state), o_(options), rnd_(options.seed), plan_(planFor(options.size)),
          brand_(store::brandInfo(options.brand))
    {
    }

    Summary run();

private:
    // Phase 1: the domain operations New, add cabinet and card change run.
    void readCabinetTypes();
    const CabinetType* chooseType(Role role) const;
    void createCabinets();
    void addCabinet(int panel, const CabinetType& type);
    void setCard(int panel, int card, int type);
    void placeCards(int panel, const CabinetType& type, const CabinetPlan& plan);

    // Phase 2: what the editors write, planned in memory.
    void readObjects();
    void planLoops();
    void planTessara(int panel, int card, int floor);
    void planAdc(int panel, int card, int floor);
    void addDevice(const Point& at, const DeviceKind& kind, int floor, int number);
    void planConventional();
    void planZones();
    void planGroups();
    void planSwitches();
    void planCommands();
    void planOutputGroups();
    int commandPriority(const Point& target, int command) const;
    Command& command(const Point& owner, int response, int code, const Point& target = {});
    Command& output(const Point& owner, int response, const Point& target, int code = kActivateCommand);
    // Pseudo point of an annunciator switch: panel 0, the switch pseudo card, and the address
    // SwitchAddress gives for the brand with LED 0.
    Point switchObject(int group, int sw) const
    {
        return {0, kSwitchPseudoCard, store::TDBCleanupData::SwitchAddress(o_.brand, group, sw, 0)};
    }

    // Phase 3: the rows.
    void writeProjectSettings();
    void writeObjects();
    void writeLoopTables();
    void writeZonesAndGroups();
    void writeSwitches();
    void writeCommands();
    std::string describe(const Command& c);
    void fillToLimit();

    std::string lookupName(const char* table, int index, const char* field = "Description");
    std::pair<std::string, std::string> textsOf(const Point& p) const;

    db::Session& s_;
    store::AppState& st_;
    // A copy of the options; o_.brand and o_.seed are read throughout.
    Options o_;
    Random rnd_;
    SizePlan plan_;
    const store::Brand& brand_;
    // Cabinet types keyed by index; chooseType walks them in ascending index, which settles ties.
    std::map<int, CabinetType> types_;
    // Read from Project in readObjects; the Cancel Delay switch gets its command only in the EN 54
    // market.
    int market_ = 1;
    int activationType = 1;
    // True only when panel 1 received a dialer card; it gates the dialer settings, the reporting
    // zones and the Dialer Test switch.
    bool dialer_ = false;
    std::map<Point, int> cardTypes_; // (panel, card, 0) -> Cards.Type
    std::vector<std::pair<int, int>> loopCards_; // (panel, card) of Tessara and ADC cards, in order
    // Floor of each loop card, counted per panel from 1 in card order; an ADC card spans floors
    // 2f-1 and 2f for its two loops but keeps f here.
    std::map<std::pair<int, int>, int> floorOf_;
    // coCount_ counts CO detectors over every Tessara card against kMaxCoDetectors.
    int sensorCount_ = 0, moduleCount_ = 0, coCount_ = 0;
    // Per Tessara card, the number that device addresses are added to for their serial numbers.
    std::map<std::pair<int, int>, int> serialBase_;

    std::map<Point, std::pair<std::string, std::string>> texts_; // every object's lines
    // Object type by point, from the work Object table plus the planned devices; output() and
    // planCommands read it with operator[], which adds a zero entry for an unknown point.
    std::map<Point, int> typeOf_;
    std::vector<Device> devices_;          // new Object rows of loop devices
    std::vector<Point> cardSignals_;       // on-board signal circuits: the general alarm sounds them
    std::vector<Point> cardInputs_;        // conventional input circuits
    std::vector<Point> fieldOutputs_;      // loop signals and relays, relay card circuits
    std::vector<Point> relays_;
    std::map<Point, std::pair<std::string, std::string>> retexted_; // conventional circuits renamed

    std::vector<Zone> zones_;
    // Indices into zones_, not references, because zones_ grows while zones are added; fillToLimit
    // uses them to find a card's zones.
    std::map<std::pair<int, int>, std::vector<std::size_t>> zonesOfCard_;
    std::vector<Group> ands_, matrices_, services_, times_, outputGroups_;
    std::vector<std::pair<Point, int>> ozLinks_; // activator -> output group number
    std::vector<Command> commands_;
    std::map<int, std::pair<std::string, int>> functionSwitches_; // switch -> text, type
    // Annunciator groups without repeats: usedGroups_ from standard cards, wexelGroups_ from Wexel
    // cards; writeSwitches marks their switches used.
    std::vector<int> usedGroups_, wexelGroups_;
    std::vector<std::tuple<int, int, int>> annCards_; // panel, type, group
    std::map<int, std::pair<int, int>> mardo_;        // panel -> starting zone, options
    // Also caches empty results, so a missing lookup row is read only once.
    std::map<std::pair<std::string, int>, std::string> names_; // lookup texts by table and index
};

// ---------------------------------------------------------------- phase 1

void Generator::readCabinetTypes()
{
    // Only the brand's rows are read; Index keys types_, so a repeated index keeps the last row
    // read.
    db::Table t(s_, kStatic, "Cabinets");
    t.open();
    t.filter("Brand = %d", o_.brand);
    for (t.first(); !t.eof(); t.next()) {
        CabinetType c;
        c.index = t["Index"].asInteger();
        c.maxVexa = t["MaxVexa"].asInteger();
        c.maxDalvo = t["MaxDalvo"].asInteger();
        c.maxWide = t["MaxWide"].asInteger();
        c.maxTotal = t["MaxTotal"].asInteger();
        c.maxAnnun = t["MaxAnnun"].asInteger();
        c.pseudoCardType = t["PseudoCardType"].asInteger();
        c.useWithMain = t["UseWithMain"].asBoolean();
        c.useWithRemote = t["UseWithRemote"].asBoolean();
        c.buildDatabase = t["BuildDatabase"].asBoolean();
        types_[c.index] = c;
    }
    // A brand without rows stops generation before any cabinet is changed.
    if (types_.empty())
        throw std::runtime_error(fmt("Brand %d has no cabinet types.", o_.brand));
}

// The brand's type for a role; the limits decide, not the numbers, so every
// brand gets what it offers.
const CabinetType* Generator::chooseType(Role role) const
{
    // best starts empty, so the first eligible type is taken whatever its score; a later one
    // replaces it only with a strictly higher score, so ties keep the lowest index.
    const CabinetType* best = nullptr;
    int bestScore = 0;
    auto better = [&](const CabinetType& c, int score) {
        if (!best || score > bestScore) {
            best = &c;
            bestScore = score;
        }
    };
    for (const auto& [index, c] : types_) {
        switch (role) {
        // The main score weighs ADC capacity ten times Tessara capacity, plus one for a type not
        // usable remotely: maxDalvo 2 with maxVexa 0 scores 20 and beats maxVexa 7 at 7.
        case Role::Main:
            // Object limit 4186 needs a type other than 0, 1, 4 and 10; ADC
            // main panels leave the remote network panels their Tessara loops.
            if (c.useWithMain && c.buildDatabase && c.maxTotal >= 14 && index != 0 && index != 1 && index != 4 &&
                index != 10 && (c.maxDalvo > 0 || c.maxVexa > 0))
                better(c, c.maxDalvo * 10 + c.maxVexa + (c.useWithRemote ? 0 : 1));
            break;
        // Network panels reverse the weights to favour Tessara loops, with one point less above
        // index 7: maxVexa 4 at index 9 scores 39, below the same limits at index 5, which score
        // 40.
        case Role::Network:
            if (c.useWithMain && c.useWithRemote && c.buildDatabase && (c.maxVexa > 0 || c.maxDalvo > 0))
                better(c, c.maxVexa * 10 + c.maxDalvo - (c.index > 7 ? 1 : 0));
            break;
        // The score is the negated index, so the lowest eligible index below 100 wins.
        case Role::RemoteAnnunciator:
            if (!c.useWithMain && c.useWithRemote && c.buildDatabase && c.maxAnnun > 0 && index < 100)
                better(c, -index);
            break;
        // The first remote-only type below 100 with no annunciator cards.
        case Role::WexelLine:
            if (!c.useWithMain && c.useWithRemote && c.buildDatabase && c.maxAnnun == 0 && index < 100)
                better(c, 0);
            break;
        // The first type among indexes 101 to 105; addCabinet treats that range as a line cabinet.
        case Role::LineAnnunciator:
            if (index >= 101 && index <= 105)
                better(c, 0);
            break;
        }
    }
    // Null when the brand has no eligible type; createCabinets then skips the cabinet.
    return best;
}

void Generator::addCabinet(int panel, const CabinetType& type)
{
    // What the cabinet editor's Add does: the row, its filters, its image row
    // and the pseudo points of its type.
    db::Table cabinet(s_, kWork, "Cabinet");
    cabinet.open();
    // An existing row of the panel is edited, so adding the same panel again still leaves one row.
    if (cabinet.find(panel))
        cabinet.edit();
    else {
        cabinet.append();
        cabinet["Panel"].setInteger(panel);
    }
    // A line cabinet gets port type 0 and port speed 100; every other cabinet gets port type 1 and
    // speed 0.
    const bool line = type.index >= 101 && type.index <= 105;
    cabinet["PanelType"].setInteger(type.index);
    cabinet["PortType"].setInteger(line ? 0 : 1);
    cabinet["PortSpeed"].setInteger(line ? 100 : 0);
    cabinet["RailSpeed"].setInteger(0);
    cabinet.post();

    db::Table filters(s_, kWork, "Filters");
    filters.open();
    // A Filters row is added only for a panel without one, and only while fewer than nine rows
    // exist.
    if (!filters.find(panel) && filters.recordCount() < 9) {
        filters.append();
        filters["Panel"].setInteger(panel);
        for (const char* f : {"LCDAlarm", "LCDSup", "LCDTrouble", "LCDMonitor", "PrinterAlarm", "PrinterSup",
                              "PrinterTrouble", "PrinterMonitor"})
            filters[f].setBoolean(true);
        filters.post();
    }

    db::Table project(s_, kWork, "Project");
    project.open();
    project.first();
    db::Table levels(s_, kStatic, "CompLevel");
    levels.open();
    // The image row's base address comes from STATIC CompLevel for the project's level, with a
    // fixed fallback when that level has no row.
    const int base = levels.find(project["CompLevel"].asInteger()) ? levels["BaseAddress"].asInteger() : 0x2B0000;
    db::Table binary(s_, kWork, "Binary");
    binary.open();
    // Keyed by panel, card 0 and parcel 1; an existing row is left unchanged.
    if (!binary.find(panel, 0, 1)) {
        binary.append();
        binary["Panel"].setInteger(panel);
        binary["Card"].setInteger(0);
        binary["Parcel"].setInteger(1);
        binary["BaseAddress"].setInteger(base);
        binary.post();
    }

    // The cabinet's own points come from its type's pseudo card type at card 0, the same two calls
    // setCard makes for a real card.
    store::CreatePseudoPoints(s_, st_, type.pseudoCardType, panel, 0);
    store::CreateCardObjects(s_, st_, type.pseudoCardType, panel, 0);
}

// A card-type change in the cabinet editor.
void Generator::setCard(int panel, int card, int type)
{
    db::Table cards(s_, kWork, "Cards");
    cards.open();
    if (cards.find(panel, card))
        cards.edit();
    else {
        cards.append();
        cards["Panel"].setInteger(panel);
        cards["Card"].setInteger(card);
    }
    cards["Type"].setInteger(type);
    cards.post();
    // An empty slot gets no points or card objects, but its type is still recorded in cardTypes_,
    // so later lookups find it empty.
    if (type != kEmptyCardType) {
        store::CreatePseudoPoints(s_, st_, type, panel, card);
        store::CreateCardObjects(s_, st_, type, panel, card);
    }
    cardTypes_[{panel, card, 0}] = type;
}

// Legal positions: Tessara cards 1 to 7, ADC cards 1 to 4, the dialer at 14,
// the wide zone cards two slots each, all within the type's limits.
void Generator::placeCards(int panel, const CabinetType& type, const CabinetPlan& plan)
{
    // Every slot from 1 to the dialer slot first becomes empty, so only what follows is placed;
    // slot 0 is left alone.
    for (int c = 1; c <= kDialerSlot; ++c)
        setCard(panel, c, kEmptyCardType);
    int position = 1, slots = 0, wide = 0;
    // A type offering Tessara loops gets only Tessara cards, even when it also offers ADC ones.
    const bool tessara = type.maxVexa > 0;
    const int loops = std::min(plan.loops, tessara ? type.maxVexa : type.maxDalvo);
    // Loop cards fill positions from 1, at most seven Tessara or four ADC cards, and each is
    // remembered in loopCards_ for planning.
    for (int i = 0; i < loops && position <= (tessara ? 7 : 4); ++i, ++slots) {
        setCard(panel, position, tessara ? kTessaraCardType : kAdcCardType);
        loopCards_.push_back({panel, position});
        ++position;
    }
    const int reserved = plan.dialer ? 1 : 0;
    // A card fits while the slots, with one kept for the dialer, stay within maxTotal and the
    // position stays below the dialer slot. With maxTotal 14, four loop cards and a dialer,
    // fits(2) checks 4 + 2 + 1 <= 14, and the eight-zone card then raises slots to 6.
    auto fits = [&](int width) { return slots + width + reserved <= type.maxTotal && position < kDialerSlot; };
    // Wide zone cards use two slots of maxTotal but one position, and the eight- and sixteen-zone
    // kinds share the maxWide count.
    for (int i = 0; i < plan.eightZone && wide < type.maxWide && fits(2); ++i, ++wide, slots += 2)
        setCard(panel, position++, kZone8CardType);
    for (int i = 0; i < plan.sixteenZone && wide < type.maxWide && fits(2); ++i, ++wide, slots += 2)
        setCard(panel, position++, kZone16CardType);
    for (int i = 0; i < plan.relays && fits(1); ++i, ++slots)
        setCard(panel, position++, kRelayCardType);
    // Brand 5 gets no dialer card even when the plan asks for one.
    if (plan.dialer && o_.brand != 5) {
        setCard(panel, kDialerSlot, kDialerCardType);
        dialer_ = panel == 1;
    }
}

void Generator::createCabinets()
{
    // The main cabinet keeps the skeleton's CPU and power supply; its type
    // changes to one with loop cards.
    const CabinetType* main = chooseType(Role::Main);
    if (!main)
        throw std::runtime_error(fmt("Brand %d has no main cabinet type with loop cards.", o_.brand));
    {
        // The skeleton's first Cabinet row is the main cabinet; only its type changes, and its
        // cards stay.
        db::Table cabinet(s_, kWork, "Cabinet");
        cabinet.open();
        cabinet.first();
        cabinet.edit();
        cabinet["PanelType"].setInteger(main->index);
        cabinet.post();
    }
    // Panel numbers follow the plan order from 1; a skipped cabinet takes no number, so the panels
    // stay contiguous.
    int panel = 1;
    for (const CabinetPlan& plan : plan_.cabinets) {
        const CabinetType* type = plan.role == Role::Main ? main : chooseType(plan.role);
        if (!type)
            continue; // the brand does not offer it
        // The main cabinet is already in the skeleton; every other cabinet is added.
        if (plan.role != Role::Main)
            addCabinet(panel, *type);
        // Only types usable with a main panel carry cards; annunciator and line cabinets get none.
        if (type->useWithMain) {
            if (plan.role != Role::Main) {
                // A network panel is a whole panel: its CPU and power supply.
                setCard(panel, 0, kMainCpuCardType);
                setCard(panel, kPowerSupplySlot, kPowerSupplyCardType);
            }
            placeCards(panel, *type, plan);
        }
        int position = 0;
        for (int g : plan.groups) {
            // Annunciator cards stop at six per cabinet and, except on a Wexel line, at the type's
            // maxAnnun.
            if (position >= 6 || (plan.role != Role::WexelLine && position >= type->maxAnnun))
                break;
            const int annType = plan.role == Role::WexelLine ? kWexelAnnunciator : kStandardAnnunciator;
            annCards_.push_back({panel, annType, g});
            ++position;
            auto& list = annType == kWexelAnnunciator ? wexelGroups_ : usedGroups_;
            if (std::find(list.begin(), list.end(), g) == list.end())
                list.push_back(g);
        }
        // Line cabinets start 24 zones apart, the first at zone 1 and the second at 25; the option
        // count is cut to maxAnnun.
        if (plan.role == Role::LineAnnunciator)
            mardo_[panel] = {1 + 24 * int(mardo_.size()), std::min(plan.options, type->maxAnnun)};
        ++panel;
    }
}

// ---------------------------------------------------------------- phase 2

void Generator::readObjects()
{
    db::Table object(s_, kWork, "Object");
    object.open();
    // Reads every object the domain operations created, card circuits and pseudo points included,
    // so planning sees their types and texts.
    for (object.first(); !object.eof(); object.next()) {
        const Point p{object["Panel"].asInteger(), object["Card"].asInteger(), object["Address"].asInteger()};
        texts_[p] = {object["Text1"].asString(), object["Text2"].asString()};
        typeOf_[p] = object["Type"].asInteger();
    }
    db::Table project(s_, kWork, "Project");
    project.open();
    project.first();
    market_ = project["Market"].asInteger();
    activationType = project["ActivationType"].asInteger();
}

void Generator::addDevice(const Point& at, const DeviceKind& kind, int floor, int number)
{
    Device d;
    d.at = at;
    d.type = kind.type;
    d.text1 = kind.text1;
    const std::string& room = rnd_.pick(kRooms);
    // Office and Conf Room get a room number from the floor and the device number: floor 3 and
    // number 4 give "Office 305"; other rooms give "Lobby L3".
    if (room == "Office" || room == "Conf Room")
        d.text2 = fit(fmt("%s %d%2.2d", room, floor, number % 40 + 1), 16);
    else
        d.text2 = fit(fmt("%s L%d", room, floor), 16);
    devices_.push_back(d);
    texts_[at] = {d.text1, d.text2};
    typeOf_[at] = d.type;
    // Signals and relays become field outputs in creation order, which the output groups later
    // slice by area.
    if (isSignal(d.type) || d.type == kRelayType)
        fieldOutputs_.push_back(at);
    if (d.type == kRelayType)
        relays_.push_back(at);
}

void Generator::planTessara(int panel, int card, int floor)
{
    // A little variety between loops, none in the small fixture.
    const int js = plan_.sensorsPerTessara / 15, jm = plan_.modulesPerTessara / 15;
    const int sensors = std::clamp(plan_.sensorsPerTessara + rnd_.between(-js, js), 1, 125);
    const int modules = std::clamp(plan_.modulesPerTessara + rnd_.between(-jm, jm), 1, 125);
    // Serial base is 100000 times (panel * 10 + card) plus a random offset below 50000: panel 1
    // card 2 starts between 1200000 and 1249999.
    serialBase_[{panel, card}] = 100000 * (panel * 10 + card) + rnd_.below(50000);
    for (int i = 0; i < sensors; ++i) {
        // Kinds cycle in list order; a CO detector past the project cap becomes the list's first
        // kind, a smoke detector.
        DeviceKind k = kTessaraSensors[std::size_t(i) % kTessaraSensors.size()];
        if (k.type == kCoDetectorType && coCount_ >= kMaxCoDetectors)
            k = kTessaraSensors[0];
        coCount_ += k.type == kCoDetectorType;
        addDevice({panel, card, 1 + i}, k, floor, i);
    }
    // Modules start at address 126, above the 125 sensor addresses.
    for (int i = 0; i < modules; ++i)
        addDevice({panel, card, 126 + i}, kTessaraModules[std::size_t(i) % kTessaraModules.size()], floor, i);
}

void Generator::planAdc(int panel, int card, int floor)
{
    for (int loop = 0; loop < 2; ++loop) {
        // The primary loop starts at address 1 and the second at 201; on each loop the modules
        // follow the sensors directly.
        const int first = loop == 0 ? 1 : 201;
        const int js = plan_.sensorsPerAdcLoop / 15, jm = plan_.modulesPerAdcLoop / 15;
        const int sensors = std::clamp(plan_.sensorsPerAdcLoop + rnd_.between(-js, js), 1, 100);
        // Modules are clamped so sensors and modules together stay within 127 per loop.
        const int modules = std::clamp(plan_.modulesPerAdcLoop + rnd_.between(-jm, jm), 1, 127 - sensors);
        // The second loop's devices are on the next floor up.
        for (int i = 0; i < sensors; ++i)
            addDevice({panel, card, first + i}, kAdcSensors[std::size_t(i) % kAdcSensors.size()], floor + loop, i);
        for (int i = 0; i < modules; ++i)
            addDevice({panel, card, first + sensors + i}, kAdcModules[std::size_t(i) % kAdcModules.size()],
                      floor + loop, i);
    }
}

void Generator::planLoops()
{
    std::map<int, int> floors;
    for (auto [panel, card] : loopCards_) {
        // Floors count per panel in loopCards_ order, so a panel's third loop card is floor 3.
        const int floor = ++floors[panel];
        floorOf_[{panel, card}] = floor;
        // An ADC card on floor f covers floors 2f-1 and 2f: floor 2 gives floors 3 and 4.
        if (cardTypes_[{panel, card, 0}] == kTessaraCardType)
            planTessara(panel, card, floor);
        else
            planAdc(panel, card, floor * 2 - 1);
    }
}

// The card circuits the domain created: signals sound on general alarm, the
// input circuits become zones of their own, relay circuits serve the logic.
void Generator::planConventional()
{
    // n numbers the renamed relays and inputs together, over all panels, in Point order.
    int n = 0;
    for (const auto& [p, type] : typeOf_) {
        // Pseudo points (panel 0) and card objects (address 0) are skipped.
        if (p.panel == 0 || p.address == 0)
            continue;
        // typeOf_ also holds the planned loop devices; their addresses never match the fixed
        // on-board addresses tested below.
        const auto card = cardTypes_.find({p.panel, p.card, 0});
        if (card == cardTypes_.end())
            continue;
        const int ct = card->second;
        // On-board means every circuit of a zone or relay card, but on a loop card only the two
        // fixed addresses listed for its type.
        const bool onBoard = ct == kZone16CardType || ct == kZone8CardType || ct == kRelayCardType ||
                             (ct == kTessaraCardType && (p.address == 270 || p.address == 271)) ||
                             (ct == kAdcCardType && (p.address == 340 || p.address == 341));
        if (!onBoard)
            continue;
        if (isSignal(type))
            cardSignals_.push_back(p);
        else if (type == kRelayType) {
            relays_.push_back(p);
            fieldOutputs_.push_back(p);
            // A relay circuit keeps its first line; its second becomes "<building> Relay n".
            retexted_[p] = {texts_[p].first, fit(fmt("%s Relay %d", kBuildingShort[std::size_t(p.panel - 1) % 9], ++n), 16)};
        } else if (type == kSmokeDetectorType) {
            cardInputs_.push_back(p);
            // A smoke-type input circuit gets both lines and later a zone of its own, named by the
            // second line.
            retexted_[p] = {"Smoke Circuit", fit(fmt("%s Bsmt %d", kBuildingShort[std::size_t(p.panel - 1) % 9], ++n), 16)};
        }
    }
    // texts_ takes the new lines so zone texts and command descriptions use them; writeObjects
    // writes retexted_ onto the existing rows.
    for (const auto& [p, t] : retexted_)
        texts_[p] = t;
}

void Generator::planZones()
{
    // Zone switches may use groups 1 to 10, below the function switch group, and there are at most
    // 480 zones: with 24 switches per group the cap is 240.
    const int maxZones = std::min(480, (kFunctionSwitchGroup - 1) * brand_.switchesPerGroup);
    // Inputs by card, in address order, split by the zone kind they join.
    std::map<std::pair<int, int>, std::array<std::vector<Point>, 3>> inputs;
    for (const Device& d : devices_) {
        // A device joins the first kind that matches, alarm before supervisory before monitor;
        // signals and relays join none.
        const int kind = isAlarmInput(d.type) ? 0 : isSupervisoryInput(d.type) ? 1 : isMonitorInput(d.type) ? 2 : -1;
        if (kind >= 0)
            inputs[{d.at.panel, d.at.card}][std::size_t(kind)].push_back(d.at);
    }
    std::size_t alarmInputs = 0;
    for (auto& [card, lists] : inputs)
        alarmInputs += lists[0].size();
    // Zones that do not depend on the zone size: one per conventional input, plus room for a
    // supervisory and a monitor zone on every card.
    const int fixedZones = int(cardInputs_.size() + 2 * inputs.size());
    int sizeMin = plan_.zoneSizeMin;
    // Raises the smallest zone size until the fixed zones, the alarm zones at that size and one
    // partial zone per card fit. With 240 allowed, 40 fixed, and 2000 alarm inputs on 20 cards,
    // size 9 gives 282, then 260, 241, and size 12 gives 226.
    while (sizeMin < kMaxZoneMembers && fixedZones + int(alarmInputs) / sizeMin + int(inputs.size()) > maxZones)
        ++sizeMin;
    const int sizeMax = std::max(sizeMin, plan_.zoneSizeMax);

    // The returned reference holds only until the next newZone call, since zones_ may reallocate;
    // each caller finishes with it before adding another zone.
    auto newZone = [&](int type, int panel, int card, const std::string& area) -> Zone& {
        Zone z;
        z.number = int(zones_.size()) + 1;
        z.type = type;
        z.panel = panel;
        z.card = card;
        // Conventional cards have no floor, so their zones name only the building.
        const int floor = floorOf_.count({panel, card}) ? floorOf_[{panel, card}] : 0;
        const std::string& building = kBuildingShort[std::size_t(panel - 1) % kBuildingShort.size()];
        z.text1 = fit(floor ? fmt("%s L%d", building, floor) : building, 16);
        z.text2 = fit(area, 16);
        z.label = fit(z.text1 + " " + area, 15);
        // About one alarm zone in four gets a four-digit coder whose first digit is 1 to 9; the
        // draw is made for every alarm zone.
        if (type == kAlarmZoneType && rnd_.below(4) == 0)
            z.coder = fmt("%d%d%d%d", 1 + rnd_.below(9), rnd_.below(10), rnd_.below(10), rnd_.below(10));
        zones_.push_back(z);
        zonesOfCard_[{panel, card}].push_back(zones_.size() - 1);
        return zones_.back();
    };
    for (auto& [card, lists] : inputs) {
        std::size_t i = 0;
        int part = 0;
        // Alarm inputs fill zones in address order, each zone drawing its own size; a card's last
        // zone takes what is left and may be smaller.
        while (i < lists[0].size()) {
            const std::size_t n = std::size_t(rnd_.between(sizeMin, sizeMax));
            Zone& z = newZone(kAlarmZoneType, card.first, card.second, kAreas[std::size_t(part++) % kAreas.size()]);
            for (; i < lists[0].size() && z.members.size() < n; ++i)
                z.members.push_back(lists[0][i]);
        }
        if (!lists[1].empty()) {
            Zone& z = newZone(kSupervisoryZoneType, card.first, card.second, "Sprinkler Sup.");
            // Supervisory inputs, like monitor inputs below, share one zone per card, cut at 32;
            // inputs past that join no zone.
            for (std::size_t k = 0; k < lists[1].size() && k < kMaxZoneMembers; ++k)
                z.members.push_back(lists[1][k]);
        }
        if (!lists[2].empty()) {
            Zone& z = newZone(kMonitorZoneType, card.first, card.second, "Monitoring");
            for (std::size_t k = 0; k < lists[2].size() && k < kMaxZoneMembers; ++k)
                z.members.push_back(lists[2][k]);
        }
    }
    // Each conventional input circuit becomes a zone of its own, named by its second line.
    for (const Point& p : cardInputs_) {
        Zone& z = newZone(kAlarmZoneType, p.panel, p.card, texts_[p].second);
        z.text1 = fit(texts_[p].second, 16);
        z.text2 = "Conventional";
        z.label = fit(texts_[p].second, 15);
        z.members.push_back(p);
    }
    // The final count is checked against the same limit; going over it is a program fault, thrown
    // as logic_error.
    if (int(zones_.size()) > maxZones)
        throw std::logic_error("the plan needs more zones than the switches hold");
}

void Generator::planGroups()
{
    // AND and matrix groups: neighbouring smoke detectors of one loop
    // (cross-zoned release, smoke control).
    std::vector<std::vector<Point>> smokeByCard;
    // Per loop card, its smoke detectors in device order; a card with fewer than four takes no AND
    // or matrix group.
    for (auto [panel, card] : loopCards_) {
        std::vector<Point> v;
        for (const Device& d : devices_)
            if (d.at.panel == panel && d.at.card == card && d.type == kSmokeDetectorType)
                v.push_back(d.at);
        if (v.size() >= 4)
            smokeByCard.push_back(v);
    }
    auto zoneText = [&](const Point& p) {
        for (const Zone& z : zones_)
            for (const Point& m : z.members)
                if (m == p)
                    return z.text1;
        return std::string();
    };
    // AND group n uses card (n - 1) % cards and holds three members when n is odd, two when even.
    // With five cards, groups 1 to 5 start at each card's first detector and groups 6 to 10 at
    // index 3.
    for (int n = 1; n <= plan_.andGroups && !smokeByCard.empty(); ++n) {
        const auto& smoke = smokeByCard[std::size_t(n - 1) % smokeByCard.size()];
        Group g;
        g.number = n;
        g.label = fit(fmt("Preaction %d", n), 15);
        const std::size_t count = 2 + std::size_t(n % 2);
        const std::size_t first = (std::size_t(n - 1) / smokeByCard.size() * 3) % smoke.size();
        for (std::size_t k = 0; k < count; ++k)
            g.members.push_back(smoke[(first + k) % smoke.size()]);
        // Named after the zone that holds its first member.
        g.text1 = fit(zoneText(g.members.front()) + " Rel", 16);
        ands_.push_back(g);
    }
    for (int n = 1; n <= plan_.matrixGroups && !smokeByCard.empty(); ++n) {
        // Matrix group n takes four neighbouring detectors from index (n * 4) % count on card (n *
        // 3) % cards, wrapping round the card's list.
        const auto& smoke = smokeByCard[std::size_t(n * 3) % smokeByCard.size()];
        Group g;
        g.number = n;
        g.label = fit(fmt("Smoke Ctrl %d", n), 15);
        const std::size_t first = (std::size_t(n) * 4) % smoke.size();
        for (std::size_t k = 0; k < 4; ++k)
            g.members.push_back(smoke[(first + k) % smoke.size()]);
        g.text1 = fit(zoneText(g.members.front()) + " Smoke", 16);
        matrices_.push_back(g);
    }
    // One walk-test service group per loop: every device that may join one.
    int n = 0;
    // Service groups are numbered from 1 over the loop cards and stop at 128.
    for (auto [panel, card] : loopCards_) {
        if (n >= 128)
            break;
        Group g;
        g.number = ++n;
        g.label = fit(fmt("Walk Test %d-%d", panel, card), 15);
        g.text1 = g.label;
        for (const Device& d : devices_)
            if (d.at.panel == panel && d.at.card == card && (isAlarmInput(d.type) || isSupervisoryInput(d.type)))
                g.members.push_back(d.at);
        services_.push_back(g);
    }
    static const char* const kSchedules[] = {"Night Mode", "Clock Sync", "Day Mode", "Weekend Lock", "Holiday Mode",
                                             "Lab Hours"};
    // At most 32 time controls; labels cycle through six kinds, and the kind decides both the
    // commands and the schedule written later.
    for (int t = 1; t <= plan_.timeControls && t <= 32; ++t) {
        Group g;
        g.number = t;
        g.label = kSchedules[(t - 1) % 6];
        g.text1 = g.label;
        times_.push_back(g);
    }
}

void Generator::planSwitches()
{
    // Group 11 holds the function switches and the free switches with their
    // LEDs; zone switches take the groups of the zone numbers.
    static const std::pair<const char*, int> kSwitches[] = {
        {"GA Inhibit", 1},   {"Evacuate", 1},    {"Lamp Test", 1},  {"Panel Reset", 1}, {"Cancel Delay", 1},
        {"AHU Shutdown", 2}, {"Door Release", 2}, {"Alt Sensitivity", 2}, {"Force Trouble", 2},
        {"Walk Test", 2},    {"Dialer Test", 2},  {"Night Mode", 2}};
    // Switch numbers run 1 to 12 in list order: AHU Shutdown is switch 6, whose LED the AND groups
    // light. Type 1 switches are later labelled "Function", type 2 "Control".
    int sw = 0;
    for (const auto& [text, type] : kSwitches)
        functionSwitches_[++sw] = {text, type};
}

int Generator::commandPriority(const Point& target, int code) const
{
    // Delay commands rank 3, and every code outside the output set ranks 2.
    if (code == kDelayCommand)
        return 3;
    static const std::set<int> outputCodes{1, 2, 17, 18, 19, 27, 28};
    if (!outputCodes.count(code))
        return 2;
    const auto card = cardTypes_.find({target.panel, target.card, 0});
    const bool tessara = card != cardTypes_.end() && card->second == kTessaraCardType;
    // An output to a Tessara module address (126 to 250) ranks 0, any other output 1; a target on
    // an unknown card counts as not Tessara.
    return tessara && target.address >= 126 && target.address <= 250 ? 0 : 1;
}

Command& Generator::command(const Point& owner, int response, int code, const Point& target)
{
    // The count of delays already planned for this owner and response, so steps after a delay
    // carry the next number: for Door Release the first output and the delay get 0 and the output
    // after it 1.
    int delays = 0;
    for (const Command& c : commands_)
        if (c.owner == owner && c.response == response && c.command == kDelayCommand)
            ++delays;
    Command c;
    c.owner = owner;
    c.response = response;
    c.sequence = delays;
    c.command = code;
    // A command without a target stores its own code as the target panel, with card and address
    // zero.
    c.target = target.panel || target.card || target.address ? target : Point{code, 0, 0};
    commands_.push_back(c);
    // The reference holds only until the next command is planned, so callers set its fields first.
    return commands_.back();
}

Command& Generator::output(const Point& owner, int response, const Point& target, int code)
{
    Command& c = command(owner, response, code, target);
    // Device type of the target from typeOf_, and priority 2 unless the caller changes it.
    c.devType = typeOf_[target];
    c.priority = 2;
    return c;
}

void Generator::planCommands()
{
    const Point generalAlarm{0, 0, kGeneralAlarmAddress};
    // The general alarm sounds every on-board signal circuit; the first
    // audible circuit of a conventional card sounds temporal, as the action
    // list offers for hardware outputs.
    bool temporal = false, march = false;
    // Among on-board signals on zone cards, the first audible one gets temporal, the second march
    // time and the rest plain activation; circuits on other cards always get activation.
    for (const Point& p : cardSignals_) {
        const auto card = cardTypes_[{p.panel, p.card, 0}];
        int code = kActivateCommand;
        if ((card == kZone16CardType || card == kZone8CardType) && typeOf_[p] == kAudibleSignalType) {
            code = !temporal ? kTemporalCommand : !march ? kMarchTimeCommand : kActivateCommand;
            temporal = true;
            march = code == kMarchTimeCommand || march;
        }
        output(generalAlarm, kAlarmResponse, p, code);
    }

    // The i-th relay of the panel; when the panel has fewer, the pick falls back on the whole
    // relay list by the count left over, and on the first field output when there are no relays.
    auto relayFor = [&](int panel, int i) {
        for (const Point& r : relays_)
            if (r.panel == panel && i-- == 0)
                return r;
        return relays_.empty() ? fieldOutputs_.front() : relays_[std::size_t(i) % relays_.size()];
    };
    // LED address of a switch in the function switch group, by switch and LED number.
    auto freeLed = [&](int sw, int led) {
        return Point{0, kSwitchPseudoCard,
                     store::TDBCleanupData::SwitchAddress(o_.brand, kFunctionSwitchGroup, sw, led)};
    };
    auto ledCommand = [&](const Point& owner, int response, int sw, int led, int code) {
        Command& c = command(owner, response, code, freeLed(sw, led));
        c.group = kFunctionSwitchGroup;
        c.sw = sw;
        c.led = led;
        c.devType = kLedType;
        c.priority = 2;
    };
    // Switch and LED commands are planned only when a standard annunciator card uses the function
    // switch group.
    const bool leds = std::find(usedGroups_.begin(), usedGroups_.end(), kFunctionSwitchGroup) != usedGroups_.end();

    // Each AND group drives relay n % 2 of its first member's panel and, where LEDs exist, lights
    // LED 1 of switch 6.
    for (const Group& g : ands_) {
        const Point owner{0, kAndPseudoCard, g.number};
        output(owner, kAlarmResponse, relayFor(g.members.front().panel, g.number % 2));
        if (leds)
            ledCommand(owner, kAlarmResponse, 6, 1, kLedOnCommand);
    }
    // A matrix group activates a relay on alarm and deactivates the same relay on reset.
    for (const Group& g : matrices_) {
        const Point owner{0, kMatrixPseudoCard, g.number};
        output(owner, kAlarmResponse, relayFor(g.members.empty() ? 1 : g.members.front().panel, 1));
        output(owner, kResetResponse, relayFor(g.members.empty() ? 1 : g.members.front().panel, 1), kDeactivateCommand);
    }

    // Time controls: the night disables a kitchen heat detector and enables
    // it again in the morning; one sets the panel clock.
    Point kitchen = devices_.front().at;
    // The first heat detector in planning order, or the first planned device when there is none.
    for (const Device& d : devices_)
        if (d.type == kHeatDetectorType) {
            kitchen = d.at;
            break;
        }
    for (const Group& t : times_) {
        const Point owner{0, kTimePseudoCard, t.number};
        // The kind (number - 1) % 6 matches the schedule writeZonesAndGroups gives: disable at
        // night, set the clock, enable by day, and a relay for the rest.
        switch ((t.number - 1) % 6) {
        case 0: {
            Command& c = command(owner, kAlarmResponse, kDisableCommand, kitchen);
            c.devType = typeOf_[kitchen];
            break;
        }
        case 1: {
            Command& c = command(owner, kAlarmResponse, kSetTimeCommand);
            c.hasTime = true;
            c.time = db::Time{3, 0, 0, 0};
            break;
        }
        case 2: {
            Command& c = command(owner, kAlarmResponse, kEnableCommand, kitchen);
            c.devType = typeOf_[kitchen];
            break;
        }
        default:
            output(owner, kAlarmResponse, relayFor(1, t.number));
            break;
        }
    }

    // The annunciator's function and free switches.
    if (leds) {
        // Each switch text chooses its commands; a switch whose condition fails (Cancel Delay
        // outside EN 54, Walk Test without service groups, Dialer Test without dialer_) gets none.
        for (const auto& [sw, entry] : functionSwitches_) {
            const Point owner = switchObject(kFunctionSwitchGroup, sw);
            const std::string text = entry.first;
            if (text == "GA Inhibit")
                command(owner, kAlarmResponse, kGaInhibitCommand);
            else if (text == "Evacuate")
                command(owner, kAlarmResponse, kEvacuateCommand);
            else if (text == "Lamp Test")
                command(owner, kAlarmResponse, kLampTestCommand);
            else if (text == "Panel Reset")
                command(owner, kAlarmResponse, kResetCommand);
            else if (text == "Cancel Delay") {
                if (market_ == kEn54Market)
                    command(owner, kAlarmResponse, kCancelDelayCommand);
            } else if (text == "AHU Shutdown") {
                output(owner, kAlarmResponse, relayFor(1, 0));
                ledCommand(owner, kAlarmResponse, sw, 1, kLedOnCommand);
            } else if (text == "Door Release") {
                output(owner, kAlarmResponse, relayFor(2, 0));
                // Door Release drives one relay, waits 30 seconds, drives a second relay of panel
                // 2, and sets its LED to fast flash.
                Command& d = command(owner, kAlarmResponse, kDelayCommand);
                d.delay = 30;
                d.delayType = 1;
                output(owner, kAlarmResponse, relayFor(2, 1));
                ledCommand(owner, kAlarmResponse, sw, 2, kLedFastFlashCommand);
            } else if (text == "Alt Sensitivity") {
                command(owner, kAlarmResponse, kAlternateSensitivityCommand);
                // Uses routing index 2, which writeProjectSettings relabels where that row exists.
                command(owner, kAlarmResponse, kAlternateRoutingCommand).route = 2;
            } else if (text == "Force Trouble")
                command(owner, kAlarmResponse, kForceTroubleCommand);
            else if (text == "Walk Test" && !services_.empty()) {
                // Tests service group 1, the first loop card's walk-test group.
                Command& c = command(owner, kAlarmResponse, kTestCommand, {0, kServicePseudoCard, 1});
                c.devType = kServiceGroupType;
            } else if (text == "Dialer Test" && dialer_) {
                Command& c = command(owner, kAlarmResponse, kDialerStringCommand);
                c.string = "160200000";
            } else if (text == "Night Mode") {
                Command& c = command(owner, kAlarmResponse, kDisableCommand, kitchen);
                c.devType = typeOf_[kitchen];
                Command& e = command(owner, kResetResponse, kEnableCommand, kitchen);
                e.devType = typeOf_[kitchen];
            }
        }
    }

    // Zones that report to the central station themselves, with their own
    // alarm and trouble codes.
    int reported = 0;
    for (const Zone& z : zones_) {
        // Reporting zones are the first dialerZones zones in number order, and only when panel 1
        // has the dialer.
        if (!dialer_ || reported >= plan_.dialerZones)
            break;
        const Point owner{0, kZonePseudoCard, z.number};
        const int account = 1 + reported % kAccounts;
        Command& a = command(owner, kAlarmResponse, kDialerStringCommand);
        // Zone 7 of alarm type gives "111000700" and of any other type "112000700"; its trouble
        // string is "137300700".
        a.string = fmt("11%d0%3.3d00", z.type == kAlarmZoneType ? 1 : 2, z.number);
        a.account = account;
        a.delayType = 1;
        Command& t = command(owner, kTroubleResponse, kDialerStringCommand);
        t.string = fmt("1373%3.3d00", z.number);
        t.account = account;
        t.delayType = 1;
        // Only the trouble string gets dialer priority 1; the alarm string keeps 0.
        t.priority = 1;
        ++reported;
    }

    // Waterflow switches ring the outside bell directly.
    int owners = 0;
    // The first deviceOwners waterflow devices in planning order each activate the first signal on
    // their own card, or the first field output when their card has none.
    for (const Device& d : devices_) {
        if (owners >= plan_.deviceOwners)
            break;
        if (d.type != kWaterflowType)
            continue;
        Point bell = fieldOutputs_.front();
        for (const Point& f : fieldOutputs_)
            if (f.panel == d.at.panel && f.card == d.at.card && isSignal(typeOf_[f])) {
                bell = f;
                break;
            }
        output(d.at, kAlarmResponse, bell);
        ++owners;
    }
}

// Output groups bundle the loop signals and relays of an area; zones activate
// them. In the largest project they take every number the owners leave.
void Generator::planOutputGroups()
{
    // Owners other than output groups are counted here, so planCommands must run first; output
    // groups and those owners share the kOutputGroupNumbers numbers.
    std::set<Point> owners;
    for (const Command& c : commands_)
        if (!(c.owner.panel == 0 && c.owner.card == kOutputGroupPseudoCard))
            owners.insert(c.owner);
    int count = plan_.outputGroups;
    if (plan_.fillToLimit)
        count = kOutputGroupNumbers - int(owners.size());
    // Fewer than one group, or more groups than the numbers left, is a program fault.
    if (count < 1 || count + int(owners.size()) > kOutputGroupNumbers)
        throw std::logic_error("the plan's commanding objects do not fit the output group numbers");

    const std::size_t outputs = fieldOutputs_.size();
    for (int g = 1; g <= count; ++g) {
        Group og;
        og.number = g;
        // Contiguous slices of the outputs, so a group covers one area.
        const std::size_t from = outputs * std::size_t(g - 1) / std::size_t(count);
        std::size_t to = outputs * std::size_t(g) / std::size_t(count);
        if (to <= from)
            to = from + 1;
        // Name and floor come from the slice's first output, with floor 0 on a conventional card.
        const Point first = fieldOutputs_[from % outputs];
        const int floor = floorOf_.count({first.panel, first.card}) ? floorOf_[{first.panel, first.card}] : 0;
        og.label = fit(fmt("%s L%d Sig %d", kBuildingShort[std::size_t(first.panel - 1) % 9], floor, g), 15);
        og.text1 = fit(fmt("%s L%d", kBuildingShort[std::size_t(first.panel - 1) % 9], floor), 16);
        const Point owner{0, kOutputGroupPseudoCard, g};
        for (std::size_t k = from; k < to; ++k)
            output(owner, kAlarmResponse, fieldOutputs_[k % outputs]);
        if (g % 3 == 0) {
            // Evacuation in two stages: the rest of the building after a delay.
            Command& d = command(owner, kAlarmResponse, kDelayCommand);
            // Every third group adds a delay of 60 plus 30 times g % 4 seconds (g 3 gives 150, 6
            // gives 120, 9 gives 90, 12 gives 60), then the first output after its slice, wrapping
            // past the end.
            d.delay = 60 + 30 * (g % 4);
            d.delayType = 1;
            output(owner, kAlarmResponse, fieldOutputs_[to % outputs]);
        }
        // Every fifth group also turns its first output off on reset.
        if (g % 5 == 0)
            output(owner, kResetResponse, fieldOutputs_[from % outputs], kDeactivateCommand);
        outputGroups_.push_back(og);
    }
    // Every output group is activated by at least one zone; zones of the same
    // card go to the groups of that card where they can.
    const std::size_t n = std::max(zones_.size(), outputGroups_.size());
    std::map<Point, int> links;
    // Zone i % zones pairs with group i % groups for max(zones, groups) steps; a zone takes at
    // most 16 groups and no pair is added twice.
    for (std::size_t i = 0; i < n; ++i) {
        const Zone& z = zones_[i % zones_.size()];
        const Point zone{0, kZonePseudoCard, z.number};
        if (links[zone] >= 16)
            continue;
        const int g = outputGroups_[i % outputGroups_.size()].number;
        if (std::find(ozLinks_.begin(), ozLinks_.end(), std::make_pair(zone, g)) != ozLinks_.end())
            continue;
        ozLinks_.push_back({zone, g});
        ++links[zone];
    }
}

// ---------------------------------------------------------------- phase 3

void Generator::writeProjectSettings()
{
    static const char* const kFacilities[] = {"Riverside Medical", "Harbor View Campus", "Oakridge Plaza",
                                              "Lakeside Offices", "Northgate Mall"};
    db::Table project(s_, kWork, "Project");
    project.open();
    project.first();
    project.edit();
    // The facility is chosen by seed % 5 and the phone number by two draws.
    project["Facility"].setString(kFacilities[o_.seed % 5]);
    project["Company"].setString("Summit Fire & Safety Ltd");
    project["Phone"].setString(fmt("(555) %3.3d-%4.4d", 200 + rnd_.below(700), rnd_.below(10000)));
    project["Programmer"].setString("J. Alvarez");
    project["Description"].setString(fmt("%d cabinets, commissioning configuration", int(plan_.cabinets.size())));
    project.post();

    db::Table routing(s_, kWork, "Routing");
    routing.open();
    static const char* const kRoutes[] = {"Main And North", "Towers", "Car Park Only"};
    // Routing rows 2 to 4 are relabelled with fixed masks, only where they exist.
    for (int id = 2; id <= 4; ++id)
        if (routing.find(id)) {
            routing.edit();
            routing["Label"].setString(kRoutes[id - 2]);
            routing["Mask"].setInteger(id == 2 ? 0x3 : id == 3 ? 0x19 : 0x41);
            routing.post();
        }

    // Without a dialer on panel 1, the Dialer and Accounts rows keep what the skeleton holds.
    if (!dialer_)
        return;
    db::Table dialerRow(s_, kWork, "Dialer");
    dialerRow.open();
    // The first Dialer row is the one edited.
    dialerRow.first();
    dialerRow.edit();
    dialerRow["Rec1Primary"].setString("(555) 301-4400");
    dialerRow["Rec1Secondary"].setString("(555) 301-4401");
    dialerRow["Rec2Primary"].setString("(555) 877-2200");
    dialerRow["Rec2Secondary"].setString("(555) 877-2201");
    dialerRow["Dual"].setBoolean(true);
    dialerRow["RetryCount"].setInteger(5);
    dialerRow["DefAlarmAccount"].setInteger(1);
    dialerRow["DefTrblAccount"].setInteger(2);
    dialerRow["DefSupAccount"].setInteger(1);
    dialerRow["DefAlarmMsg"].setString("111000000");
    dialerRow["DefAlarmRstMsg"].setString("311000000");
    dialerRow["DefTrblMsg"].setString("130000000");
    dialerRow["DefTrblRstMsg"].setString("330000000");
    dialerRow["DefSupMsg"].setString("120000000");
    dialerRow["DefSupRstMsg"].setString("320000000");
    dialerRow["DefPrgmModeMsg"].setString("162700000");
    dialerRow.post();

    db::Table accounts(s_, kWork, "Accounts");
    accounts.open();
    // Accounts 1 to 8 are edited or added, each with a random account number from 1000 to 9999,
    // receivers alternating 1 and 2, and a test time built from (n + 1) % 24 and 7n % 60.
    for (int n = 1; n <= kAccounts; ++n) {
        if (accounts.find(n))
            accounts.edit();
        else {
            accounts.append();
            accounts["Index"].setInteger(n);
        }
        accounts["Account"].setString(fmt("%4.4d", 1000 + rnd_.below(9000)));
        accounts["Format"].setInteger(1);
        accounts["Receiver"].setInteger(1 + (n - 1) % 2);
        accounts["TestTime"].setTime(db::Time{(1 + n) % 24, (7 * n) % 60, 0, 0});
        accounts["TestString"].setString("160200000");
        accounts["AbnormalTestString"].setString("160800000");
        accounts.post();
    }
}

void Generator::writeObjects()
{
    db::Table object(s_, kWork, "Object");
    db::Table devTypes(s_, kStatic, "DevTypes");
    object.open();
    devTypes.open();
    // One transaction covers every Object row added or edited here.
    db::Transaction tx(object.file());
    auto append = [&](const Point& p, int type, const std::string& t1, const std::string& t2) {
        object.append();
        object["Panel"].setInteger(p.panel);
        object["Card"].setInteger(p.card);
        object["Address"].setInteger(p.address);
        object["Type"].setInteger(type);
        object["Text1"].setString(fit(t1, 16));
        object["Text2"].setString(fit(t2, 16));
        object["Route"].setInteger(0);
        object["AltRoute"].setInteger(0);
        object["IsPseudo"].setBoolean(false);
        // The row's type flags come from STATIC DevTypes.
        store::SetDeviceTypeFlags(object, devTypes);
        object.post();
    };
    for (const Device& d : devices_)
        append(d.at, d.type, d.text1, d.text2);
    // Renamed conventional circuits already exist from the domain operations, so only their texts
    // change; a row that is not found is skipped.
    for (const auto& [p, t] : retexted_)
        if (object.find(p.panel, p.card, p.address)) {
            object.edit();
            object["Text1"].setString(t.first);
            object["Text2"].setString(t.second);
            object.post();
        }
    for (const Zone& z : zones_)
        append({0, kZonePseudoCard, z.number}, z.type, z.text1, z.text2);
    for (const Group& g : ands_)
        append({0, kAndPseudoCard, g.number}, kAndGroupType, g.text1, "");
    for (const Group& g : matrices_)
        append({0, kMatrixPseudoCard, g.number}, kMatrixGroupType, g.text1, "");
    for (const Group& g : services_)
        append({0, kServicePseudoCard, g.number}, kServiceGroupType, g.text1, "");
    // The default service group's object, with its translated name.
    append({0, kServicePseudoCard, kDefaultService}, kServiceGroupType, st_.Translate("Default Service"), "");
    for (const Group& g : times_)
        append({0, kTimePseudoCard, g.number}, kTimeControlType, g.text1, "");
    for (const Group& g : outputGroups_)
        append({0, kOutputGroupPseudoCard, g.number}, kOutputGroupType, g.text1, "");
    tx.commit();
    // After the commit, zone and service group texts join texts_ so the command descriptions
    // written later can name them.
    for (const Zone& z : zones_)
        texts_[{0, kZonePseudoCard, z.number}] = {z.text1, z.text2};
    for (const Group& g : services_)
        texts_[{0, kServicePseudoCard, g.number}] = {g.text1, ""};
}

void Generator::writeLoopTables()
{
    db::Table sensor(s_, kWork, "Sensor"), module(s_, kWork, "Module");
    db::Table actualSensor(s_, kWork, "ActualSensor"), actualModule(s_, kWork, "ActualModule");
    db::Table adcSensor(s_, kWork, "DalvoSensors"), adcModule(s_, kWork, "DalvoModules");
    for (db::Table* t : {&sensor, &module, &actualSensor, &actualModule, &adcSensor, &adcModule})
        t->open();
    // One transaction per table file, all committed at the end; fillToLimit calls this again while
    // devices_ holds only the added detectors.
    db::Transaction t1(sensor.file()), t2(module.file()), t3(actualSensor.file()), t4(actualModule.file()),
        t5(adcSensor.file()), t6(adcModule.file());
    // Finds a device's kind again by type and first line, falling back on the list's first kind.
    auto kindOf = [](const std::vector<DeviceKind>& kinds, const Device& d) {
        for (const DeviceKind& k : kinds)
            if (k.type == d.type && d.text1 == k.text1)
                return k;
        return kinds.front();
    };
    auto key = [](db::Table& t, const Point& p) {
        t.append();
        t["Panel"].setInteger(p.panel);
        t["Card"].setInteger(p.card);
        t["Address"].setInteger(p.address);
    };
    for (const Device& d : devices_) {
        const bool tessara = cardTypes_[{d.at.panel, d.at.card, 0}] == kTessaraCardType;
        if (tessara) {
            // On a Tessara card, addresses up to 125 are sensors and the rest modules.
            const bool isSensor = d.at.address <= 125;
            const DeviceKind k = kindOf(isSensor ? kTessaraSensors : kTessaraModules, d);
            // Serial from the kind's family and the card's base plus the address, so serials
            // differ within a card.
            const std::string serial = serialNumber(k.family, serialBase_[{d.at.panel, d.at.card}] + d.at.address);
            // A module's short address is two above its address: 126 becomes 128.
            const int shortAddress = isSensor ? d.at.address : d.at.address + 2;
            // The loop was mapped at commissioning: what is found matches what is expected.
            for (db::Table* t : isSensor ? std::array<db::Table*, 2>{&sensor, &actualSensor}
                                         : std::array<db::Table*, 2>{&module, &actualModule}) {
                // Each device gets an expected and an actual row with the same serial and mapping;
                // the actual row is marked reconciled, the expected one carries type and texts.
                const bool actual = t == &actualSensor || t == &actualModule;
                // NodeType is 2 at multiples of 25 and 3 otherwise; MapLevel is 1 + (address %
                // 125) / 25, so address 60 is level 3.
                key(*t, d.at);
                (*t)["Serial"].setString(serial);
                (*t)["ShortAddress"].setInteger(shortAddress);
                (*t)["Family"].setInteger(k.family);
                (*t)["Model"].setInteger(k.model);
                (*t)["HWType"].setInteger(k.model);
                (*t)["ProductionDate"].setInteger(1200 + (d.at.address % 52));
                (*t)["Mapped"].setBoolean(true);
                (*t)["Verified"].setBoolean(true);
                (*t)["Balanced"].setBoolean(true);
                (*t)["NodeType"].setInteger(d.at.address % 25 == 0 ? 2 : 3);
                (*t)["MapLevel"].setInteger(1 + (d.at.address % 125) / 25);
                if (actual) {
                    (*t)["Reconsiled"].setBoolean(true);
                    (*t)["ReadyComm"].setInteger(1);
                } else {
                    (*t)["DeviceType"].setInteger(d.type);
                    (*t)["Text1"].setString(d.text1);
                    (*t)["Text2"].setString(d.text2);
                }
                if (isSensor) {
                    // Models 0 to 3 take every setting; they and the CO model 38 get sensitivity 5
                    // and alternate 3, others 0, and the duct model 12 gets base 2.
                    const bool full = k.model <= 3;
                    (*t)["Base"].setInteger(k.model == 12 ? 2 : 1);
                    (*t)["Sensy"].setInteger(full || k.model == 38 ? 5 : 0);
                    (*t)["AltSensy"].setInteger(full || k.model == 38 ? 3 : 0);
                    for (const char* f : {"Verify", "AltVerify", "PreAlarm", "AltPreAlarm"})
                        (*t)[f].setInteger(0);
                } else {
                    (*t)["Personality"].setInteger(k.personality);
                    (*t)["Dual"].setInteger(0);
                    (*t)["Link"].setInteger(0);
                }
                t->post();
            }
        } else {
            // On an ADC card, smoke and heat types go to DalvoSensors and every other type to
            // DalvoModules.
            const bool isSensor = d.type == kSmokeDetectorType || d.type == kHeatDetectorType;
            const DeviceKind k = kindOf(isSensor ? kAdcSensors : kAdcModules, d);
            db::Table& t = isSensor ? adcSensor : adcModule;
            key(t, d.at);
            t["Model"].setInteger(k.model);
            t["DeviceType"].setInteger(d.type);
            t["Text1"].setString(d.text1);
            t["Text2"].setString(d.text2);
            if (isSensor) {
                // The heat model 52 gets sensitivity 5 for both settings and is never verified;
                // other sensors get 3 and 2 and are verified at every third address.
                const bool heat = k.model == 52;
                t["PriSens"].setInteger(heat ? 5 : 3);
                t["AltSens"].setInteger(heat ? 5 : 2);
                t["PreAlarm"].setInteger(0);
                t["Verified"].setBoolean(!heat && d.at.address % 3 == 0);
            } else {
                t["Link"].setInteger(0);
            }
            t.post();
        }
    }
    for (auto* tx : {&t1, &t2, &t3, &t4, &t5, &t6})
        tx->commit();
}

void Generator::writeZonesAndGroups()
{
    db::Table zone(s_, kWork, "Zone"), andT(s_, kWork, "And"), matrix(s_, kWork, "Matrix");
    db::Table service(s_, kWork, "Service"), time(s_, kWork, "Time"), og(s_, kWork, "OutputGroup");
    db::Table dev(s_, kWork, "ObjectDev"), oz(s_, kWork, "ObjectOz");
    for (db::Table* t : {&zone, &andT, &matrix, &service, &time, &og, &dev, &oz})
        t->open();
    auto key = [](db::Table& t, int card, int n) {
        t.append();
        t["Panel"].setInteger(0);
        t["Card"].setInteger(card);
        t["Address"].setInteger(n);
    };
    // All member rows share one ObjectDev transaction, committed last, while each parent table has
    // its own.
    db::Transaction txd(dev.file());
    auto member = [&](int card, int n, const Point& m, int y) {
        key(dev, card, n);
        dev["DevPanel"].setInteger(m.panel);
        dev["DevCard"].setInteger(m.card);
        dev["Device"].setInteger(m.address);
        // X is 1 exactly when Y is nonzero; only matrix members get a Y, numbered from 1 in member
        // order.
        dev["X"].setInteger(y ? 1 : 0);
        dev["Y"].setInteger(y);
        dev.post();
    };
    {
        db::Transaction tx(zone.file());
        for (const Zone& z : zones_) {
            key(zone, kZonePseudoCard, z.number);
            zone["Trouble"].setBoolean(true);
            // Alarm zones take LED 0, supervisory and monitor zones LED 1.
            zone["Led"].setInteger(z.type == kAlarmZoneType ? 0 : 1);
            zone["Coder"].setString(z.coder);
            zone["Label"].setString(z.label);
            zone.post();
            for (const Point& m : z.members)
                member(kZonePseudoCard, z.number, m, 0);
        }
        tx.commit();
    }
    auto groups = [&](db::Table& t, const std::vector<Group>& list, int card, auto&& extra) {
        db::Transaction tx(t.file());
        for (const Group& g : list) {
            key(t, card, g.number);
            t["Label"].setString(g.label);
            extra(t, g);
            t.post();
            int y = 0;
            for (const Point& m : g.members)
                member(card, g.number, m, card == kMatrixPseudoCard ? ++y : 0);
        }
        tx.commit();
    };
    groups(andT, ands_, kAndPseudoCard, [](db::Table& t, const Group&) { t["ActivationCount"].setInteger(2); });
    groups(matrix, matrices_, kMatrixPseudoCard, [](db::Table& t, const Group& g) {
        // A matrix activates at three members, or at all of them when it has fewer.
        t["ActivationCount"].setInteger(std::min<int>(3, int(g.members.size())));
        t["Radius"].setInteger(2);
    });
    std::vector<Group> allServices = services_;
    // The default service group is written with the per-loop ones: translated label, empty text1,
    // no members.
    allServices.push_back(Group{kDefaultService, "", st_.Translate("Default Service"), {}});
    groups(service, allServices, kServicePseudoCard, [](db::Table&, const Group&) {});
    groups(time, times_, kTimePseudoCard, [](db::Table& t, const Group& g) {
        // Night 22:00 for 8 hours; the clock sync at 03:00; days at 07:00 on weekdays.
        const int kind = (g.number - 1) % 6;
        const int hour = kind == 0 ? 22 : kind == 1 ? 3 : 7;
        // One bit per hour: 22:00 sets bit 22, the value 4194304.
        t["Hours"].setInteger(1 << hour);
        t["Minute"].setInteger(0);
        t["Month"].setInteger(4095);
        t["DayOfWeek"].setInteger(kind == 2 ? 0x1F : kind == 3 ? 0x60 : 127);
        t["Date"].setInteger(2147483647);
        // Durations in seconds: 28800 for the night, 1 for the clock sync, 36000 for the rest.
        t["Duration"].setInteger(kind == 0 ? 8 * 3600 : kind == 1 ? 1 : 10 * 3600);
    });
    groups(og, outputGroups_, kOutputGroupPseudoCard, [](db::Table&, const Group&) {});
    {
        // An object activating an output group: the link and the group's member row together.
        db::Transaction tx(oz.file());
        // Each link gives an ObjectOz row from the zone to the group and an ObjectDev member row
        // listing the zone under the group.
        for (const auto& [from, g] : ozLinks_) {
            oz.append();
            oz["Panel"].setInteger(from.panel);
            oz["Card"].setInteger(from.card);
            oz["Address"].setInteger(from.address);
            oz["ZonePanel"].setInteger(0);
            oz["ZoneCard"].setInteger(kOutputGroupPseudoCard);
            oz["ZoneID"].setInteger(g);
            oz.post();
            member(kOutputGroupPseudoCard, g, from, 0);
        }
        tx.commit();
    }
    txd.commit();
}

void Generator::writeSwitches()
{
    const int S = brand_.switchesPerGroup;
    db::Table ann(s_, kWork, "AnnCard"), switches(s_, kWork, "Switches"), leds(s_, kWork, "Leds");
    db::Table wexel(s_, kWork, "WexelLeds"), mardo(s_, kWork, "MardoCabinet");
    for (db::Table* t : {&ann, &switches, &leds, &wexel, &mardo})
        t->open();
    std::map<int, int> positions;
    // Annunciator cards take positions 1, 2 and on per panel, in the order createCabinets planned
    // them.
    for (const auto& [panel, type, group] : annCards_) {
        ann.append();
        ann["Panel"].setInteger(panel);
        ann["Position"].setInteger(++positions[panel]);
        ann["Type"].setInteger(type);
        ann["Group"].setInteger(group);
        ann.post();
    }
    for (const auto& [panel, m] : mardo_) {
        mardo.append();
        mardo["Panel"].setInteger(panel);
        mardo["StartingZone"].setInteger(m.first);
        mardo["OptionCount"].setInteger(m.second);
        mardo.post();
    }
    db::Transaction ts(switches.file()), tl(leds.file());
    auto editSwitch = [&](int g, int sw) {
        // Switch rows must already exist in the skeleton; a missing one is a program fault.
        if (!switches.find(g, sw))
            throw std::logic_error("the skeleton lacks a switch row");
        switches.edit();
    };
    // CreateZone: each zone owns its switch, and the switch's LEDs follow it.
    for (const Zone& z : zones_) {
        // Each zone's switch is where switchOfNumber puts its number for the brand's group size;
        // the zone's LEDs 0 to 2 take its number where they exist.
        const store::SwitchPosition at = store::switchOfNumber(z.number, S);
        editSwitch(at.group, at.sw);
        switches["Zone"].setInteger(z.number);
        switches["Type"].setInteger(1);
        switches["Text1"].setString(st_.format("Zone %d", z.number));
        switches["Text2"].setString("");
        switches.post();
        for (int led = 0; led <= 2; ++led)
            if (leds.find(at.group, at.sw, led)) {
                leds.edit();
                leds["Zone"].setInteger(z.number);
                leds.post();
            }
    }
    // MarkGroupUsed for every group with a standard card, as the cabinet editor leaves it.
    for (int g : usedGroups_) {
        for (int sw = 1; sw <= S; ++sw) {
            editSwitch(g, sw);
            // Switch sw of group g stands for zone S*(g-1)+sw: with 24 per group, group 2 switch 5
            // is zone 29. Group 11 starts past 10*S, above every zone planZones allows, so its
            // switches are never zoned.
            const int zone = S * (g - 1) + sw;
            const bool zoned = zone <= int(zones_.size());
            switches["Used"].setBoolean(true);
            switches["Route"].setInteger(1);
            switches["AltRoute"].setInteger(1);
            switches["Zone"].setInteger(zoned ? zone : 0);
            switches["Type"].setInteger(zoned ? 1 : 2);
            if (zoned)
                switches["Text1"].setString(st_.format("Zone %d", zone));
            // Function switches override type and texts; type 1 reads "Function", type 2
            // "Control".
            if (g == kFunctionSwitchGroup && functionSwitches_.count(sw)) {
                switches["Type"].setInteger(functionSwitches_[sw].second);
                switches["Text1"].setString(functionSwitches_[sw].first);
                switches["Text2"].setString(functionSwitches_[sw].second == 1 ? "Function" : "Control");
            }
            switches.post();
            for (int led = 0; led <= 2; ++led)
                if (leds.find(g, sw, led)) {
                    leds.edit();
                    leds["Used"].setBoolean(true);
                    leds["Zone"].setInteger(zoned ? zone : 0);
                    // A function switch's LEDs 1 and 2 read "Active" and "Trouble"; LED 0 keeps
                    // its text.
                    if (g == kFunctionSwitchGroup && led > 0 && functionSwitches_.count(sw)) {
                        leds["Text1"].setString(functionSwitches_[sw].first);
                        leds["Text2"].setString(led == 1 ? "Active" : "Trouble");
                    }
                    leds.post();
                }
        }
    }
    // MarkWexelGroupUsed: twelve free switches and the line's LEDs.
    for (int g : wexelGroups_) {
        // A Wexel group gets twelve free switches whatever the brand's group size.
        for (int sw = 1; sw <= 12; ++sw) {
            editSwitch(g, sw);
            switches["Used"].setBoolean(true);
            switches["Type"].setInteger(2);
            switches["Zone"].setInteger(0);
            switches["Route"].setInteger(1);
            switches["AltRoute"].setInteger(1);
            switches["Text1"].setString(fmt("Line Switch %d", sw));
            switches.post();
        }
        // The filter is cleared after each group so the next one starts from all rows.
        wexel.filter("Group = %d", g);
        for (wexel.first(); !wexel.eof(); wexel.next()) {
            wexel.edit();
            wexel["Used"].setBoolean(true);
            wexel.post();
        }
        wexel.clearFilter();
    }
    // The switch and LED transactions cover both the zone pass and the group passes.
    ts.commit();
    tl.commit();
}

std::string Generator::lookupName(const char* table, int index, const char* field)
{
    const auto key = std::make_pair(std::string(table), index);
    const auto known = names_.find(key);
    if (known != names_.end())
        return known->second;
    // Routing and Accounts are read from WORK and every other lookup from STATIC; a missing row
    // gives, and caches, an empty name.
    db::Table t(s_, (std::string(table) == "Routing" || std::string(table) == "Accounts") ? kWork : kStatic, table);
    t.open();
    return names_[key] = t.find(index) ? t[field].asString() : std::string();
}

std::pair<std::string, std::string> Generator::textsOf(const Point& p) const
{
    // Unlike texts_[p], this lookup adds nothing; an unknown point gives two empty lines.
    const auto it = texts_.find(p);
    return it == texts_.end() ? std::pair<std::string, std::string>{} : it->second;
}

// BuildCommandDescription, as the command list writes it before each post.
std::string Generator::describe(const Command& c)
{
    // The target's texts are looked up once for every form; most forms show them.
    const auto [t1, t2] = textsOf(c.target);
    switch (c.command) {
    case kActivateCommand:
    case kDeactivateCommand:
    case kMarchTimeCommand:
    case kTemporalCommand:
    case kCaliforniaCommand:
        // Point fields are zero-padded: panel 1, card 2, address 126 reads "01 02 0126".
        return st_.format("%2.2d %2.2d %4.4d, %s %s, Priority: %s", c.target.panel, c.target.card, c.target.address,
                          t1, t2, lookupName("Priority", c.priority));
    case kLedOnCommand:
    case kLedFastFlashCommand:
    case kLedSlowFlashCommand:
        // A switch LED is named through LedSubAddr; without a switch the group and LED numbers are
        // shown.
        return c.sw ? st_.format("%2.2d %2.2d %s, Priority: %s", c.group, c.sw, lookupName("LedSubAddr", c.led),
                                 lookupName("Priority", c.priority))
                    : st_.format("%2.2d %2.2d, Priority: %s", c.group, c.led, lookupName("Priority", c.priority));
    case kGaInhibitCommand:
    case kEvacuateCommand:
    case kResetCommand:
    case kForceTroubleCommand:
    case kAlternateRoutingCommand:
    case kAlternateSensitivityCommand:
        return st_.format("Routing Index: %d %s", c.route, lookupName("Routing", c.route, "Label"));
    case kDelayCommand:
        return st_.format("On %s, Delay: %d seconds", lookupName("Delays", c.delayType), c.delay);
    case kDialerStringCommand: {
        const std::string account = lookupName("Accounts", c.account, "Account");
        return st_.format("Account: %s, Priority: %s, %s, %s", account, lookupName("DialerPriority", c.priority),
                          c.string, lookupName("Delays", c.delayType));
    }
    case kDisableCommand:
    case kEnableCommand:
        return st_.format("%2.2d %2.2d %3.3d, %s %s", c.target.panel, c.target.card, c.target.address, t1, t2);
    case kTestCommand:
        return st_.format("Service Group %3.3d, %s %s", c.target.address, t1, t2);
    case kCancelDelayCommand:
        return st_.Translate("No Parameters");
    case kSetTimeCommand:
        // Only the first eight characters of the time text are shown.
        return st_.format("Set Time: %s", c.time.toString().substr(0, 8));
    default:
        // Codes not listed get an empty description.
        return {};
    }
}

void Generator::writeCommands()
{
    db::Table cmd(s_, kWork, "ObjectCmd");
    cmd.open();
    db::Transaction tx(cmd.file());
    for (Command& c : commands_) {
        // The planned command is changed in place before it is written, so the priority and target
        // below use the dialer card: "160200000" gives Device 9. An account of 0 becomes 1.
        if (c.command == kDialerStringCommand) {
            // Dialer commands always go to the dialer card; Device is the digit sum.
            c.target = {1, kDialerSlot, digitSum(c.string)};
            if (!c.account)
                c.account = 1;
        }
        cmd.append();
        cmd["Panel"].setInteger(c.owner.panel);
        cmd["Card"].setInteger(c.owner.card);
        cmd["Address"].setInteger(c.owner.address);
        cmd["Response"].setInteger(c.response);
        cmd["Sequence"].setInteger(c.sequence);
        // CmdPriority comes from the final target and code, not from the Priority field.
        cmd["CmdPriority"].setInteger(commandPriority(c.target, c.command));
        cmd["Command"].setInteger(c.command);
        cmd["CmdPanel"].setInteger(c.target.panel);
        cmd["CmdCard"].setInteger(c.target.card);
        cmd["Device"].setInteger(c.target.address);
        cmd["DevType"].setInteger(c.devType);
        cmd["Priority"].setInteger(c.priority);
        cmd["Delay"].setInteger(c.delay);
        cmd["DelayType"].setInteger(c.delayType);
        cmd["Group"].setInteger(c.group);
        cmd["Switch"].setInteger(c.sw);
        cmd["Led"].setInteger(c.led);
        cmd["String"].setString(c.string);
        cmd["Route"].setInteger(c.route);
        cmd["Account"].setInteger(c.account);
        if (c.hasTime)
            cmd["TimeStamp1"].setTime(c.time);
        // Descriptions are cut to 80 characters.
        cmd["Description"].setString(fit(describe(c), 80));
        cmd.post();
    }
    tx.commit();
}

// Completes the largest project to the exact limit with detectors in the
// zones that have room: the derived objects of the build do not change.
void Generator::fillToLimit()
{
    // Counts the objects the build would hold, by preparing the build tables from everything
    // written so far.
    const BuildCounts measured = MeasureBuild(s_, st_, o_.brand);
    int missing = kLargestObjectCount - measured.objects;
    if (missing < 0)
        throw std::logic_error(fmt("the largest plan has %d objects, more than %d", measured.objects, kLargestObjectCount));

    std::vector<Device> extra;
    std::map<std::size_t, int> added;
    std::vector<std::pair<std::size_t, Point>> joins;
    // Up to four rounds over the loop cards, each visit adding at most six detectors to one zone
    // of the card: with 40 missing and room everywhere, the first round adds six on each of six
    // cards and four on the seventh.
    for (std::size_t round = 0; missing > 0 && round < 4; ++round) {
        for (auto [panel, card] : loopCards_) {
            if (missing == 0)
                break;
            const bool tessara = cardTypes_[{panel, card, 0}] == kTessaraCardType;
            int last = 0;
            // The next Tessara address follows the highest sensor address up to 125 among planned
            // and added devices.
            for (const Device& d : devices_)
                if (d.at.panel == panel && d.at.card == card && d.at.address <= (tessara ? 125 : 127))
                    last = std::max(last, d.at.address);
            for (const Device& d : extra)
                if (d.at.panel == panel && d.at.card == card && d.at.address <= (tessara ? 125 : 127))
                    last = std::max(last, d.at.address);
            // ADC modules follow the sensors on the primary loop: use the expansion loop's end.
            int address = last + 1;
            // An ADC card adds on its second loop after the highest address above 200, from 201
            // when that loop is empty, and up to 327.
            if (!tessara) {
                int lastExp = 200;
                for (const Device& d : devices_)
                    if (d.at.panel == panel && d.at.card == card && d.at.address > 200)
                        lastExp = std::max(lastExp, d.at.address);
                for (const Device& d : extra)
                    if (d.at.panel == panel && d.at.card == card && d.at.address > 200)
                        lastExp = std::max(lastExp, d.at.address);
                address = lastExp + 1;
                if (address > 327)
                    continue;
            } else if (address > 125)
                continue;
            std::size_t zone = zones_.size();
            // The card's first alarm zone with room, counting detectors already added in this
            // call; a card without one is passed over.
            for (std::size_t zi : zonesOfCard_[{panel, card}])
                if (zones_[zi].type == kAlarmZoneType && int(zones_[zi].members.size()) + added[zi] < kMaxZoneMembers) {
                    zone = zi;
                    break;
                }
            if (zone == zones_.size())
                continue;
            for (int k = 0; k < 6 && missing > 0 && int(zones_[zone].members.size()) + added[zone] < kMaxZoneMembers;
                 ++k) {
                if (tessara ? address > 125 : address > 327)
                    break;
                Device d;
                d.at = {panel, card, address++};
                d.type = kSmokeDetectorType;
                d.text1 = "Smoke Detector";
                // The second line uses the card's recorded floor, not the doubled ADC floors.
                d.text2 = fit(fmt("%s L%d", rnd_.pick(kRooms), floorOf_[{panel, card}]), 16);
                extra.push_back(d);
                joins.push_back({zone, d.at});
                ++added[zone];
                --missing;
            }
        }
    }
    if (missing > 0)
        throw std::logic_error("the loops have no room left to reach the object limit");

    // devices_ holds only the new detectors for a while, so writeLoopTables writes their rows
    // alone; the planned list comes back afterwards with the extras appended for the summary.
    const std::vector<Device> planned = std::move(devices_);
    devices_ = extra;
    {
        db::Table object(s_, kWork, "Object");
        db::Table devTypes(s_, kStatic, "DevTypes");
        object.open();
        devTypes.open();
        db::Transaction tx(object.file());
        for (const Device& d : extra) {
            object.append();
            object["Panel"].setInteger(d.at.panel);
            object["Card"].setInteger(d.at.card);
            object["Address"].setInteger(d.at.address);
            object["Type"].setInteger(d.type);
            object["Text1"].setString(d.text1);
            object["Text2"].setString(d.text2);
            object["Route"].setInteger(0);
            object["AltRoute"].setInteger(0);
            object["IsPseudo"].setBoolean(false);
            store::SetDeviceTypeFlags(object, devTypes);
            object.post();
        }
        tx.commit();
    }
    writeLoopTables();
    {
        db::Table dev(s_, kWork, "ObjectDev");
        dev.open();
        db::Transaction tx(dev.file());
        for (const auto& [zi, p] : joins) {
            dev.append();
            dev["Panel"].setInteger(0);
            dev["Card"].setInteger(kZonePseudoCard);
            dev["Address"].setInteger(zones_[zi].number);
            dev["DevPanel"].setInteger(p.panel);
            dev["DevCard"].setInteger(p.card);
            dev["Device"].setInteger(p.address);
            dev["X"].setInteger(0);
            dev["Y"].setInteger(0);
            dev.post();
            // zones_ members are updated along with the rows.
            zones_[zi].members.push_back(p);
        }
        tx.commit();
    }
    devices_ = planned;
    devices_.insert(devices_.end(), extra.begin(), extra.end());
}

Summary Generator::run()
{
    // The new project's objects come first; the phases then run in a fixed order, since each reads
    // what the one before wrote or planned.
    store::CreateNewProjectObjects(s_, st_, o_.brand);
    readCabinetTypes();
    createCabinets();
    readObjects();
    planLoops();
    planConventional();
    planZones();
    planGroups();
    planSwitches();
    planCommands();
    // planOutputGroups counts the owners planCommands planned, so it comes after.
    planOutputGroups();

    writeProjectSettings();
    // writeObjects comes before writeCommands, whose descriptions use the zone and service texts
    // it adds to texts_.
    writeObjects();
    writeLoopTables();
    writeZonesAndGroups();
    writeSwitches();
    writeCommands();

    Summary sum;
    // Only the largest size fills and checks; a mismatch in either count is a program fault.
    if (plan_.fillToLimit) {
        fillToLimit();
        const BuildCounts counts = MeasureBuild(s_, st_, o_.brand);
        if (counts.objects != kLargestObjectCount || counts.outputGroups != kOutputGroupNumbers)
            throw std::logic_error(fmt("the largest project came out at %d objects and %d output groups",
                                       counts.objects, counts.outputGroups));
        sum.buildObjects = counts.objects;
        sum.buildOutputGroups = counts.outputGroups;
    }

    db::Table cabinet(s_, kWork, "Cabinet");
    cabinet.open();
    sum.cabinets = cabinet.recordCount();
    // Cards counted are the non-empty ones in slots 1 to the dialer slot, on every panel.
    for (const auto& [p, type] : cardTypes_)
        sum.cards += p.card >= 1 && p.card <= kDialerSlot && type != kEmptyCardType;
    sum.loopDevices = int(devices_.size());
    sum.zones = int(zones_.size());
    sum.andGroups = int(ands_.size());
    sum.matrixGroups = int(matrices_.size());
    sum.serviceGroups = int(services_.size());
    sum.timeControls = int(times_.size());
    sum.outputGroups = int(outputGroups_.size());
    sum.commands = int(commands_.size());
    // Owners are counted as in planOutputGroups: every commanding object except output groups.
    std::set<Point> owners;
    for (const Command& c : commands_)
        if (!(c.owner.panel == 0 && c.owner.card == kOutputGroupPseudoCard))
            owners.insert(c.owner);
    sum.commandOwners = int(owners.size());
    db::Table object(s_, kWork, "Object");
    object.open();
    sum.workObjects = object.recordCount();
    return sum;
}

} // namespace

std::optional<Size> sizeFromName(std::string_view name)
{
    // Exact lower-case names only; anything else gives nullopt, which main turns into the usage
    // text.
    if (name == "small")
        return Size::Small;
    if (name == "medium")
        return Size::Medium;
    if (name == "largest")
        return Size::Largest;
    return std::nullopt;
}

const char* sizeName(Size size)
{
    switch (size) {
    case Size::Small:
        return "small";
    case Size::Medium:
        return "medium";
    case Size::Largest:
        return "largest";
    }
    // Reached only for a value outside the enum.
    return "";
}

Summary GenerateProject(db::Session& session, store::AppState& state, const Options& options)
{
    // A fresh Generator per call, so no plan carries over between projects.
    Generator g(session, state, options);
    return g.run();
}

BuildCounts MeasureBuild(db::Session& session, const store::AppState& state, int brand)
{
    // Runs the cleanup's build preparation on the session's tables with a ScriptedPrompter; the
    // object count comes from the cleanup and the output group count from the rows of the TEMP
    // OutputGroup table.
    platform::ScriptedPrompter prompter;
    store::TDBCleanupData cleanup(session, state, prompter, brand);
    cleanup.PrepareBuildTables();
    BuildCounts counts;
    counts.objects = cleanup.BuildObjectCount();
    db::Table og(session, kTemp, "OutputGroup");
    og.open();
    counts.outputGroups = og.recordCount();
    return counts;
}

} // namespace gen
