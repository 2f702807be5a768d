#include "root_layout.h"

#include "registry_manager.h"
#include "shipped_data.h"

#include "db/schema.h"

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

bool existsIgnoringCase(const fs::path& dir, const std::string& name)
{
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (db::iequals(it->path().filename().string(), name))
            return true;
    return false;
}

// Copy beside the target, then rename over it: a failed copy leaves the old file.
void copyFileSafely(const fs::path& from, const fs::path& to)
{
    fs::path tmp = to;
    tmp += ".part";
    fs::copy_file(from, tmp, fs::copy_options::overwrite_existing);
    fs::rename(tmp, to);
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

void layOutRoot(TRegistryManager& reg, const fs::path& shipped)
{
    if (!fs::is_regular_file(shipped / kShippedId))
        throw std::runtime_error("The shipped tables are missing from " + shipped.string());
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
