#pragma once

// Realistic projects of a chosen size, written through the project's own
// domain code (New, cabinets, cards) and, for the rows the editors fill
// themselves (loop devices, zones, groups, commands, switches, dialer), with
// the same fields the editors would write. Used by the tests as fixtures and
// by the benchmarks as the largest project the panels accept.
#include "store/app_state.h"
#include "store/branding.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace db {
class Session;
}

namespace gen {

enum class Size {
    Small,   // 2 cabinets, every card type and command class, tens of devices
    Medium,  // 4 cabinets, a few hundred devices
    Largest, // 9 cabinets, exactly the object limit and every output group number
};

std::optional<Size> sizeFromName(std::string_view name);
const char* sizeName(Size size);

// The object limit of every panel type but 0, 1, 4 and 10, and the output
// group numbers PrepareBuildTables hands out.
constexpr int kLargestObjectCount = 4186;
constexpr int kOutputGroupNumbers = 250;

struct Options {
    Size size = Size::Small;
    std::uint32_t seed = 1;
    int brand = store::kStandardBrand;
};

// What was written, for the caller's report and for tests.
struct Summary {
    int cabinets = 0;
    int cards = 0;        // occupied positions 1..14 of all cabinets
    int loopDevices = 0;  // Tessara and ADC detectors and modules
    int zones = 0;
    int andGroups = 0;
    int matrixGroups = 0;
    int serviceGroups = 0; // without the default service
    int timeControls = 0;
    int outputGroups = 0;  // the user's, in OutputGroup
    int commands = 0;
    int commandOwners = 0; // distinct owners outside card 22: each takes an output group number in the build
    int workObjects = 0;   // Object rows of the project
    // Counted on the scratch copy PrepareBuildTables makes (Largest only;
    // -1 when not measured).
    int buildObjects = -1;
    int buildOutputGroups = -1;
};

// Fills the project in Tivel_Work, which must hold the skeleton (as New
// copies it), from the lookups of Tivel_Static. The same options give the
// same tables. Largest also needs Tivel_Temp: it measures its object count on
// the scratch copy and completes it to exactly kLargestObjectCount.
Summary GenerateProject(db::Session& session, store::AppState& state, const Options& options);

// Runs PrepareBuildTables into Tivel_Temp: the object count the build checks
// against the limit, and the output groups of the scratch copy.
struct BuildCounts {
    int objects = 0;
    int outputGroups = 0;
};
BuildCounts MeasureBuild(db::Session& session, const store::AppState& state, int brand);

} // namespace gen
