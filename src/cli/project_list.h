#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace db {
class Session;
}

namespace cli {

// One saved project version as the Open form shows it.
struct SavedProject {
    std::string name;
    std::string version;
    std::string description;
    std::string lastCompiled; // empty when its image carries no stamp
};

// The register Projects.db in key order, with the compile time read from each
// saved version's own Binary.db (panel 1, card 0, parcel 1).
std::vector<SavedProject> ListSavedProjects(db::Session& session, const std::filesystem::path& projectsDir);

} // namespace cli
