#include "root_layout.h"

#include "registry_manager.h"
#include "shipped_data.h"

#include "db/schema.h"

#include "platform/files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace store {

namespace {

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder that cannot be listed is an error, never an empty folder: taking it
// for one would lay the shipped empty register over the real one.
bool existsIgnoringCase(const fs::path& dir, const std::string& name)
{
    for (const auto& entry : platform::Files::list(dir))
        if (db::iequals(entry, name))
            return true;
    return false;
}

void copyFileSafely(const fs::path& from, const fs::path& to)
{
    platform::Files::copyFile(from, to);
}

bool startsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Settles what a stopped program left half-done in folder: a folder replaced
// half-way comes back whole (the old one, or the new one once complete), and
// copies that never took a place go.
// With only given, just the entries of that one folder are looked at.
void settleFolder(const fs::path& folder, const std::string& only = {})
{
    if (!platform::Files::exists(folder))
        return;
    for (const auto& name : platform::Files::list(folder)) {
        if (!only.empty() && !startsWith(name, only + ".") && !startsWith(name, "." + only + "."))
            continue;
        if (endsWith(name, ".ready") || endsWith(name, ".replaced")) {
            platform::Files::recoverDirectory(folder / name.substr(0, name.rfind('.')));
        } else if (startsWith(name, ".") &&
                   (name.find(".saving-") != std::string::npos || name.find(".import-") != std::string::npos)) {
            platform::Files::removeAll(folder / name);
        }
    }
}

// Copies the regular files of one directory; with onlyMissing an existing file
// (in any letter case) is kept.
void copyFiles(const fs::path& from, const fs::path& to, bool onlyMissing)
{
    if (!fs::is_directory(from))
        return;
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from)) {
        if (!e.is_regular_file() || e.path().filename() == kShippedId)
            continue;
        std::string name = e.path().filename().string();
        if (onlyMissing && existsIgnoringCase(to, name))
            continue;
        copyFileSafely(e.path(), to / name);
    }
}

} // namespace

void recoverStoppedWork(TRegistryManager& reg)
{
    const fs::path work = fs::path(reg.GetWorkDir());
    settleFolder(work.parent_path().empty() ? fs::path(".") : work.parent_path(), work.filename().string());
    const fs::path projects = reg.GetProjectsDir();
    if (!platform::Files::exists(projects))
        return;
    for (const auto& name : platform::Files::list(projects)) {
        std::error_code ec;
        if (fs::is_directory(projects / name, ec))
            settleFolder(projects / name);
    }
}

void layOutRoot(TRegistryManager& reg, const fs::path& shipped)
{
    if (!fs::is_regular_file(shipped / kShippedId))
        throw std::runtime_error("The shipped tables are missing from " + shipped.string());
    // Before any folder is made: a work directory that a stopped import left
    // under a second name must come back, not be laid out anew.
    recoverStoppedWork(reg);
    for (const std::string& d : {reg.GetWorkDir(), reg.GetGlobalDir(), reg.GetTempDir(), reg.GetStaticDir(),
                                 reg.GetLookupsDir(), reg.GetSkeletonDir(), reg.GetProjectsDir(), reg.GetBinDir(),
                                 reg.GetHelpDir()})
        fs::create_directories(d);

    fs::path staticDir = reg.GetStaticDir();
    std::string id = readAll(shipped / kShippedId);
    if (readAll(staticDir / kShippedId) != id) {
        copyFiles(shipped / kStaticDir, staticDir, false);
        copyFiles(shipped / kLookupsDir, reg.GetLookupsDir(), false);
        copyFiles(shipped / kSkeletonDir, reg.GetSkeletonDir(), false);
        copyFiles(shipped / "BIN", reg.GetBinDir(), false);
        copyFiles(shipped / "HELP", reg.GetHelpDir(), false);
        // Written last: an interrupted installation is redone at the next start.
        copyFileSafely(shipped / kShippedId, staticDir / kShippedId);
    }
    copyFiles(shipped / kGlobalDir, reg.GetGlobalDir(), true);
    copyFiles(shipped / kTempDir, reg.GetTempDir(), true);
}

fs::path findShippedDir(const fs::path& executablePath)
{
    if (const char* env = std::getenv("OSTREL_SHIPPED"); env && *env)
        return env;
    fs::path beside = executablePath.parent_path() / ".." / "share" / "ostrel" / "shipped";
    if (fs::is_regular_file(beside / kShippedId))
        return fs::weakly_canonical(beside);
#ifdef OSTREL_SHIPPED_DIR
    return OSTREL_SHIPPED_DIR;
#else
    return beside;
#endif
}

} // namespace store
