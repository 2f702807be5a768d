/*
 * Walks every record of the Projects table under Tivel_Global with a db::Table cursor and copies
 * name, version and description into one SavedProject each. The compile time comes from
 * image::SavedCompileTime on the version directory ProjectFiles builds under projectsDir, and is
 * looked up only for names isPassableProjectName accepts; other rows keep an empty lastCompiled.
 */
#include "cli/project_list.h"

#include "image/image_info.h"
#include "db/session.h"
#include "db/table.h"
#include "store/project_files.h"
#include "store/project_name.h"

namespace fs = std::filesystem;

namespace cli {


std::vector<SavedProject> ListSavedProjects(db::Session& session, const fs::path& projectsDir)
{
    std::vector<SavedProject> list;
    db::Table projects(session, "Tivel_Global", "Projects");
    projects.open();
    for (projects.first(); !projects.eof(); projects.next()) {
        SavedProject p;
        p.name = projects["Name"].asString();
        p.version = projects["Version"].asString();
        p.description = projects["Description"].asString();
        if (store::isPassableProjectName(p.name, projectsDir))
            p.lastCompiled = image::SavedCompileTime(
                session, projectsDir / store::ProjectFiles::versionDirectory(p.name, p.version));
        list.push_back(std::move(p));
    }
    return list;
}

} // namespace cli
