#include "cli/project_list.h"

#include "build/image_info.h"
#include "db/session.h"
#include "db/table.h"
#include "store/project_files.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

std::string compileTime(db::Session& session, const fs::path& versionDir)
{
    std::error_code ec;
    if (!fs::is_directory(versionDir, ec))
        return {};
    try {
        if (!session.tableExists(versionDir.string(), "Binary"))
            return {};
        db::Table binary(session, versionDir.string(), "Binary");
        binary.open();
        if (!binary.find(1, 0, 1))
            return {};
        return build::CompileTimeText(binary["Data"].asBlob());
    } catch (const std::exception&) {
        // A damaged saved table only means the time is not known.
        return {};
    }
}

} // namespace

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
        p.lastCompiled =
            compileTime(session, projectsDir / store::ProjectFiles::versionDirectory(p.name, p.version));
        list.push_back(std::move(p));
    }
    return list;
}

} // namespace cli
