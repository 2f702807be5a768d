#include "project_update.h"

#include "db/error.h"
#include "db/session.h"
#include "db/table.h"

#include <optional>
#include <string>
#include <string_view>

namespace store {

namespace {

using UpdateStep = bool (*)(db::Session&, AppState&);

bool acceptCurrentStructure(db::Session&, AppState&)
{
    return true;
}

// Each structure version this release can open, with what brings it up to
// date. Conversions of older releases take their place here.
struct KnownVersion {
    std::string_view version;
    UpdateStep update;
};
constexpr KnownVersion kKnownVersions[] = {
    {kProjectStructureVersion, acceptCurrentStructure},
};

// A project whose version cannot be read is one this release cannot judge.
std::optional<std::string> readStructureVersion(db::Session& session)
{
    try {
        if (!session.tableExists("Tivel_Work", "Project"))
            return std::nullopt;
        db::Table project(session, "Tivel_Work", "Project");
        project.open();
        if (!project.findField("ParadoxVersion") || project.isEmpty())
            return std::nullopt;
        project.first();
        return project["ParadoxVersion"].asString();
    } catch (const db::Error&) {
        return std::nullopt;
    }
}

} // namespace

bool UpdateProject(db::Session& session, AppState& state)
{
    state.projectModified = false;
    const std::optional<std::string> version = readStructureVersion(session);
    if (!version)
        return false;
    for (const KnownVersion& known : kKnownVersions)
        if (known.version == *version)
            return known.update(session, state);
    return false;
}

} // namespace store
