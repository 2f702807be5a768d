#pragma once

#include "image/main_dir.h"

#include "platform/progress.h"
#include "platform/prompter.h"
#include "platform/task_runner.h"
#include "store/app_state.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace db {
class Session;
}

namespace image {

// "01.00.00" as three BCD bytes in one number (0x010000); characters that are
// not digits count as 0.
std::uint32_t ProjectVersionBCD(const std::string& version);

// The base address of the project's compatibility level; 0x2B0000 without a row.
std::uint32_t ProjectBaseAddress(db::Session& session);
// The base address a CPU with this microcode version loads images at; 0 when
// no level serves it.
std::uint32_t CPUBaseAddress(db::Session& session, std::uint32_t microcode);
// The base address the panel's image was built for; 0 without an image.
std::uint32_t BuiltBaseAddress(db::Session& session, int panel);

// The utility's own version, as the build gives it.
struct ProgramVersion {
    int major = 0, minor = 0, release = 0;
};
ProgramVersion UtilityVersion();

// The microcode the build stamps with: from this version on a CPU is told the
// utility's own version; an older one gets 01.00.00.
constexpr std::uint32_t kStampVersion = 0x16000;

// Stamps the panel's image (parcel 1) in Binary.db with the version a CPU of
// that microcode expects and the check value, and writes its copy
// "KCAB<panel>.BIN" into the work directory. Nothing happens without the row.
void BuildStamp(db::Session& session, const store::AppState& state, std::uint32_t microcode, int panel,
                ProgramVersion utility = UtilityVersion());

// The object limit of a system by the panel type of its first cabinet, and
// the message line width that goes with it.
struct ObjectLimit {
    int objects;
    int messageLineWidth;
};
ObjectLimit ObjectLimitFor(int systemPanelType);

// Compiles the project's transmit tables: one image per panel whose type has
// one (Binary.db parcel 1, a Download.db row each, and the KCAB files). A
// build that fails leaves Binary.db and the files as they were, and
// Download.db too unless Binary.db's own commit, the last step, failed.
class TTransmitBuild {
public:
    TTransmitBuild(db::Session& session, store::AppState& state, platform::Prompter& prompter, int brand,
                   bool debugFlag);

    // The date and time of the build; the local clock unless replaced.
    std::function<BuildDateTime()> clock;
    ProgramVersion utility = UtilityVersion();

    // Prepares the scratch tables, checks the object limit and runs
    // BuildPanelImages under the runner. Throws std::runtime_error (translated)
    // when the limit is exceeded or no output-group number is left; returns
    // false when the build was cancelled or failed inside the runner.
    bool BuildTransmitFiles(platform::TaskRunner& runner);
    // The work of the status window.
    void BuildPanelImages(platform::Progress& progress);
    // Removes the Tessara loop parcels (71); new ones come from the loop card
    // data once a project has it.
    void BuildTessaraParcels();

    // The panels that got an image in the last build, in cabinet order.
    const std::vector<int>& panelsBuilt() const { return panelsBuilt_; }

private:
    struct PanelPlan {
        int panel = 0;
        bool hasImage = false;
        std::uint32_t baseAddress = 0;
        std::vector<std::uint8_t> image;
    };
    std::vector<PanelPlan> planPanels();
    bool buildsImage(int panelType);
    void storeImages(const std::vector<PanelPlan>& plans);

    db::Session& session_;
    store::AppState& state_;
    platform::Prompter& prompter_;
    int brand_;
    bool debugFlag_;
    int objectCount_ = 0;
    int commandCount_ = 0;
    int panelsToBuild_ = 0;
    int messageLineWidth_ = 16; // by the system's object limit
    std::vector<int> panelsBuilt_;
    std::map<int, bool> imageTypes_; // panel type -> has an image, for the brand
};

// The send command up to the communications selection: validates (the
// report and the question when there are findings), builds when the project
// requires conversion, and works out the compatibility level.
struct SendContext {
    SendContext(db::Session& s, store::AppState& st, platform::Prompter& p, platform::TaskRunner& r)
        : session(s), state(st), prompter(p), runner(r)
    {
    }
    db::Session& session;
    store::AppState& state;
    platform::Prompter& prompter;
    platform::TaskRunner& runner;
    int brand = 0;
    bool debugFlag = false;
    std::function<void()> previewErrors;    // shows the System Error Report
    std::function<void()> conversionDone;   // the flag was cleared: keep it with the project
    std::function<BuildDateTime()> clock;       // the local clock unless given
};

enum class SendOutcome { Declined, Stopped, Built, Unchanged };

SendOutcome SendDatabase(SendContext& context);

// Panels with a built image (Download.db), in order.
std::vector<int> BuiltPanels(db::Session& session);

} // namespace image
