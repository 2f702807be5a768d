#pragma once

#include "db/session.h"
#include "db/table.h"
#include "platform/progress.h"
#include "store/app_state.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

namespace validate {

// The checks run before a project is sent (and by the System Error Report),
// and the compatibility checks run once the panel's CPU has told its
// microcode version. Every finding is one row of the error list, the scratch
// table Errors in Tivel_Temp. Findings are advice: nothing here changes the
// project. A table that cannot be opened throws; a check never does.
class TValidationDataModule {
public:
    // ValidationDataModuleCreate: sets the filters on its views and opens them.
    // brand: the settings store's brand index (Cabinets is keyed by brand and PanelType).
    TValidationDataModule(db::Session& session, store::AppState& state, int brand);

    // Empties the error list, then runs the checks the project's cards and
    // market call for, reporting each check done. Every row loop polls the
    // progress: once the user cancelled, Validate throws platform::Cancelled.
    void Validate(platform::Progress& progress);
    void Validate();
    // Rows of the error list.
    int ErrorCount();
    // Sets state.featureLevel (0..3): the highest compatibility level whose
    // features the project uses.
    void ComputeFeatureLevel();
    // Empties the error list and runs every compatibility check whose
    // required version, for this CPU, is above the CPU's version.
    void RunCompatibilityChecks(int ccuIndex, std::uint32_t version);
    void CompatibilityCheck1();
    void CompatibilityCheck2();
    void CompatibilityCheck3();

private:
    void CommandLines(const std::string& version);
    // One route that does not reach panel 1 (bit 0 of its mask clear).
    struct TRoutingInfo {
        int id = 0;
        int mask = 0;
        std::string label;
    };

    void CheckDialerStrings();
    void CheckZoneMembership();
    void CheckEN54Features();
    void CheckEN54Displays();
    void CheckEN54Routing();
    void CheckZoneTrouble();
    void CheckMarketTimers();
    void CheckDryContactWiring();
    void CheckUnknownLoopDevices();
    void CheckMissingLoopDevices();
    void CheckOutputsAndAlarms();
    void CheckUnusedOutputs();
    void CheckActivationCounts();
    void CheckLimitedTypeCount();

    bool ActivatesOutputDirectly(int p, int c, int a);
    bool ActivatesOutput(int p, int c, int a);
    bool GroupActivatesOutput(int p, int c, int a);
    bool IsOutputZoneUsed(int p, int c, int a);
    bool IsOutputCommanded(int p, int c, int a);
    bool IsCompliantDryContact(int p, int c, int a);

    // Appends a finding unless the list already holds the same line.
    void AddError(int type, const std::string& description, const std::string& versionRequired = {});
    void EmptyErrors();
    void tick();
    bool HasCardType(int type);
    // The point line "%2.2d:%2.2d:%3.3d, %s %s" of the current row of an Object cursor.
    std::string PointLine(db::Dataset& object);
    // Text1 and Text2 of the object at a point; empty when it has none.
    std::pair<std::string, std::string> ObjectTexts(int p, int c, int a);
    void CheckLoopDevices(const char* found, const char* expected, int type);
    // The fields of a loop device table the serial number checks compare.
    struct LoopDevice {
        int panel, card, address;
        std::string serial;
        int model;
    };
    std::vector<LoopDevice> ReadLoopDevices(const char* table);
    const std::vector<LoopDevice>& LoopDevices(const char* table, std::vector<LoopDevice>& fresh);
    void CheckGroupCounts(db::Table& groups);

    db::Session& session_;
    store::AppState& state_;
    int brand_;
    // The progress of the Validate that runs; polled by tick().
    platform::Progress* progress_ = nullptr;
    // While Validate runs the serial number checks: each table read once for both.
    std::map<std::string, std::vector<LoopDevice>>* loopDeviceReadings_ = nullptr;

    db::Table tblErrors;
    db::Table tblAlarmInputs;     // non-pseudo alarm-zone devices, AND groups, matrices, zones
    db::Table tblZoneCandidates;  // non-pseudo alarm-zone devices
    db::Table tblCommonAlarm;     // type 55
    db::Table tblOutputs;         // types 50 and 53
    db::Table tblZoneMembers;     // zone memberships, on their member index
    db::Table tblDryContacts;     // Module rows of the compliant dry-contact models
    db::Table tblObject;
    db::Table tblObjectText;      // ObjectTexts
    db::Table tblObjectCmd;
    db::Table tblCmdDirect;       // ActivatesOutputDirectly
    db::Table tblCmdTarget;       // IsOutputCommanded
    // The points that some counted activate command drives, found in one pass
    // over the commands the first time a check asks; Validate starts afresh.
    std::optional<std::set<std::tuple<int, int, int>>> commandedOutputs_;
    db::Table tblObjectOz;        // ActivatesOutput
    db::Table tblOzUsed;          // IsOutputZoneUsed
    std::optional<std::set<std::tuple<int, int, int>>> usedOutputZones_;
    db::Table tblGroupMember;     // GroupActivatesOutput
    db::Table tblObjectDev;
    db::Table tblCards;
    db::Table tblProject;
    db::Table tblDialer;
    db::Table tblAccounts;
    db::Table tblFilters;
    db::Table tblRouting;
    db::Table tblZone;
    db::Table tblAnd;
    db::Table tblMatrix;
    db::Table tblCabinet;
    db::Table tblAnnCard;
    db::Table tblVexaModels;
};

// The Format of the account whose Index is `account`. Without such a row, the
// format of the row a fresh cursor stands on (the first; 0 when there is none).
int AccountFormat(db::Session& session, int account);
// Format 0 takes exactly 2 characters, format 1 exactly 9, any other format anything.
bool StringFitsFormat(db::Session& session, int account, const std::string& text);
// The name of a response, or the translated "Unknown Response".
std::string ResponseName(db::Session& session, const store::AppState& state, int response);
// The CCUIndex of the panel's cabinet type for the brand; -1 when the panel or
// its type has no row (then every compatibility lookup falls back to 0x999999).
int PanelCCUIndex(db::Session& session, int brand, int panel);
// The microcode version a check needs on a CPU, as three BCD bytes 0x00MMmmrr;
// 0x999999 when there is no row.
std::uint32_t RequiredVersion(db::Session& session, int check, int ccuIndex);
// RequiredVersion of the check for panel 1's CPU, written "%2.2X.%2.2X.%2.2X".
std::string RequiredVersionText(db::Session& session, int brand, int check);
// Some card of the project is a dialer (type 8).
bool HasDialerCard(db::Session& session);

// The primary key of an ObjectCmd row.
struct CommandKey {
    int panel = 0;
    int card = 0;
    int address = 0;
    int response = 0;
    int sequence = 0;
    int cmdPriority = 0;
    int cmdPanel = 0;
    int cmdCard = 0;
    int device = 0;
    int commandIndex = 0;

    // The key of the current row of an ObjectCmd cursor.
    static CommandKey of(db::Dataset& objectCmd);
};
// The 1-based position of the row among the commands of the same owner and
// response, in key order; 0 when the row is not there.
int CommandItemNumber(db::Session& session, const CommandKey& key);

} // namespace validate
