// The project commands: the open project in the work directory, moved to and
// from saved versions and archives by the same bodies the window's menu runs.
#include "cli/project_commands.h"

#include "cli/project_list.h"

#include "i18n/translation_data_module.h"
#include "store/project_name.h"
#include "store/registry_manager.h"

#include <QJsonArray>
#include <QJsonObject>

#include <sstream>

namespace fs = std::filesystem;

namespace cli {

namespace {

// The rules of the save form: the name becomes a directory.
std::string nameArgument(const std::string& text, const fs::path& projectsDir, const store::AppState& state)
{
    // A problem that projectNameProblem reports becomes a usage error carrying that text; an
    // accepted name is returned through rtrim.
    if (auto problem = store::projectNameProblem(text, projectsDir, state))
        throw CliError{kUsage, *problem};
    return rtrim(text);
}

} // namespace

int newProject(CommandContext& cmd)
{
    // askToSave runs before NewProject, so the question about the open project comes first; a
    // false return hands over to cmd.failed().
    cmd.askToSave();
    if (!cmd.files.NewProject())
        cmd.failed();
    if (cmd.translation)
        cmd.translation->WriteDefaultRouteLabels();
    // A new project is always marked as needing conversion, whereas open and import read the flag
    // back from the project's files.
    cmd.state.requiresConversion = 1;
    cmd.out.message(cmd.state.format("A new project is open in %s.", cmd.registry.GetWorkDir()));
    cmd.projectResult();
    return kOk;
}

int openProject(CommandContext& cmd)
{
    // The project is chosen from the arguments and stored in dialogs.chosen before askToSave and
    // OpenProject run; deleteProject fills the same slot.
    cmd.dialogs.chosen = cmd.chooseFromArguments();
    cmd.askToSave();
    if (!cmd.files.OpenProject())
        cmd.failed();
    cmd.state.requiresConversion = cmd.files.ReadConvertStatus();
    cmd.out.message(cmd.state.format("The project %s Version %s is open.", cmd.state.projectName, cmd.state.projectVersion));
    cmd.projectResult();
    return kOk;
}

int saveProject(CommandContext& cmd)
{
    cmd.requireProject();
    // A project without a name, or one marked as imported, is refused here with a pointer to
    // save-as; saveInPlace runs only for a named project that was not imported.
    if (cmd.state.projectName.empty() || cmd.state.projectImported)
        cmd.fail(cmd.state.Translate("The open project has not been saved under a name yet: use save-as NAME VERSION."));
    cmd.saveInPlace();
    cmd.out.message(cmd.state.format("The project %s Version %s was saved.", cmd.state.projectName, cmd.state.projectVersion));
    cmd.projectResult();
    return kOk;
}

int saveProjectAs(CommandContext& cmd)
{
    store::SaveRequest req;
    // Name and version are checked before requireProject, so a malformed argument is a usage error
    // even with no project open.
    req.name = nameArgument(cmd.argument(0), cmd.registry.GetProjectsDir(), cmd.state);
    store::ProjectFiles::parseVersion(versionArgument(cmd.argument(1), cmd.state), req.major, req.minor, req.revision);
    cmd.requireProject();
    // descriptionGiven tells an omitted description apart from an empty one, since req.description
    // holds an empty string in both cases.
    cmd.dialogs.descriptionGiven = cmd.args.description.has_value();
    req.description = cmd.args.description.value_or("");
    cmd.dialogs.save = req;
    if (!cmd.files.SaveProjectAs())
        cmd.failed();
    // A refused prompt is checked only after SaveProjectAs reports success, and yields kRefused
    // without the saved message.
    if (cmd.prompter.refused())
        return kRefused;
    cmd.out.message(cmd.state.format("The project %s Version %s was saved.", cmd.state.projectName, cmd.state.projectVersion));
    cmd.projectResult();
    return kOk;
}

int listProjects(CommandContext& cmd)
{
    QJsonArray list;
    const auto projects = ListSavedProjects(cmd.session, cmd.registry.GetProjectsDir());
    // Text lines and the JSON array are built in one pass; each description line is indented by
    // four spaces, and an empty lastCompiled shows the translated "Not Available" in text but null
    // in JSON.
    for (const auto& p : projects) {
        const std::string compiled = p.lastCompiled.empty() ? cmd.state.Translate("Not Available") : p.lastCompiled;
        cmd.out.line(cmd.state.format("%s Version %s, last compiled %s", p.name, p.version, compiled));
        std::istringstream lines(p.description);
        for (std::string l; std::getline(lines, l);)
            cmd.out.line("    " + l);
        QJsonObject o;
        o["name"] = qs(p.name);
        o["version"] = qs(p.version);
        o["description"] = qs(p.description);
        o["lastCompiled"] = p.lastCompiled.empty() ? QJsonValue() : QJsonValue(qs(p.lastCompiled));
        list.append(o);
    }
    // With no saved projects the message is added and the result still gets an empty projects
    // array.
    if (projects.empty())
        cmd.out.message(cmd.state.Translate("There are no saved projects."));
    cmd.out.result()["projects"] = list;
    return kOk;
}

int deleteProject(CommandContext& cmd)
{
    cmd.dialogs.chosen = cmd.chooseFromArguments();
    // The return value of DeleteProject is not used: the outcome is judged afterwards from the
    // prompter, the runner's last error and the registry.
    cmd.files.DeleteProject();
    if (cmd.prompter.refused())
        return kRefused;
    // The delete failed if the runner recorded an error or the chosen name and version are still
    // registered.
    if (!cmd.runner.lastError().empty() || cmd.registered(cmd.dialogs.chosen->name, cmd.dialogs.chosen->version))
        cmd.failed();
    cmd.out.message(
        cmd.state.format("The project %s Version %s was deleted.", cmd.dialogs.chosen->name, cmd.dialogs.chosen->version));
    return kOk;
}

int importProject(CommandContext& cmd)
{
    const fs::path file = cmd.pathArgument(0);
    std::error_code ec;
    // Checked before askToSave, so a missing path fails without asking; with the error_code
    // overload a filesystem error counts as not a regular file.
    if (!fs::is_regular_file(file, ec))
        cmd.fail(cmd.state.format("Could not read the file %s.", file.string()));
    cmd.askToSave();
    cmd.dialogs.file = file;
    const OpenProject before = cmd.open;
    if (!cmd.files.ImportProject()) {
        // An import that failed before its folder took the work directory's
        // place leaves the work directory as it was: so is its record.
        if (!cmd.runner.lastError().empty() || cmd.prompter.refused()) {
            cmd.open.restore(before, cmd.openFile, cmd.state);
            cmd.open.toState(cmd.state);
        }
        cmd.failed();
    }
    cmd.state.requiresConversion = cmd.files.ReadConvertStatus();
    cmd.out.message(
        cmd.state.format("The project %s Version %s was imported.", cmd.state.projectName, cmd.state.projectVersion));
    cmd.projectResult();
    return kOk;
}

int exportProject(CommandContext& cmd)
{
    cmd.requireProject();
    const fs::path file = cmd.pathArgument(0);
    std::error_code ec;
    // The parent directory must exist and the target must not be a directory; with an error_code
    // both checks read a filesystem error as false.
    if (!fs::is_directory(file.parent_path(), ec))
        cmd.fail(cmd.state.format("The directory %s does not exist.", file.parent_path().string()));
    if (fs::is_directory(file, ec))
        cmd.fail(cmd.state.format("Could not write the file %s.", file.string()));
    cmd.dialogs.file = file;
    // The conversion flag is written before ExportProject runs, the reverse of open and import,
    // which read it back with ReadConvertStatus.
    cmd.files.WriteConvertStatus();
    cmd.files.ExportProject();
    if (cmd.prompter.refused())
        return kRefused;
    if (!cmd.runner.lastError().empty())
        cmd.failed();
    cmd.out.message(cmd.state.format("The project was exported to %s.", file.string()));
    cmd.out.result()["file"] = qs(file.string());
    return kOk;
}

} // namespace cli
