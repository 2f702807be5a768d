/*
 * Lays out a scratch root from a shipped tree and binds the session's aliases to it. LayOutRoot
 * clears WORK and TEMP, then fills WORK with the skeleton and STATIC, LOOKUPS and GLOBAL with the
 * shipped tables. BindAliases points the five aliases at those directories.
 */
#include "tools/generator/scratch_root.h"

#include "db/session.h"

namespace fs = std::filesystem;

namespace gen {

namespace {

void copyFiles(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    // A missing source still leaves an empty target directory.
    if (!fs::exists(from))
        return;
    // Only top-level regular files are copied, so the SKELETON subdirectory never lands in STATIC.
    for (const auto& e : fs::directory_iterator(from))
        if (e.is_regular_file())
            fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
}

} // namespace

fs::path DefaultShippedDir()
{
    return OSTREL_SHIPPED_DIR;
}

void LayOutRoot(const fs::path& root, const fs::path& shipped)
{
    // Copying only overwrites, so without this removal files from an earlier run would stay.
    fs::remove_all(root / "WORK");
    fs::remove_all(root / "TEMP");
    copyFiles(shipped / "STATIC" / "SKELETON", root / "WORK");
    copyFiles(shipped / "STATIC", root / "STATIC");
    copyFiles(shipped / "LOOKUPS", root / "LOOKUPS");
    copyFiles(shipped / "GLOBAL", root / "GLOBAL");
    fs::create_directories(root / "TEMP");
}

void BindAliases(db::Session& session, const fs::path& root)
{
    session.addAlias("Tivel_Work", root / "WORK");
    session.addAlias("Tivel_Static", root / "STATIC");
    session.addAlias("Tivel_Lookups", root / "LOOKUPS");
    session.addAlias("Tivel_Global", root / "GLOBAL");
    session.addAlias("Tivel_Temp", root / "TEMP", true);
}

} // namespace gen
