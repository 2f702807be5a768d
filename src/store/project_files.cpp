/*
 * Carries out the project commands: new, open, save, save as, delete, import and export. Each
 * command checks the tables it depends on before anything is dropped, lets the window and the
 * database session give up the work directory, and then runs its file work through the task
 * runner, whose false result means the work stopped. Saved versions live under the projects
 * directory in a folder "NAME/NN_NN_NN", and the Projects table reached through "Tivel_Global"
 * keeps a name, version and description row for each. AppState's name, version, description and
 * flags, and the window's loaded mark, are brought into line with each outcome.
 */
#include "project_files.h"

#include "file_manager.h"
#include "project_name.h"
#include "project_objects.h"
#include "project_update.h"
#include "registry_manager.h"
#include "user_message.h"

#include "db/schema.h"
#include "db/session.h"
#include "db/table.h"

#include "platform/files.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;

namespace store {

namespace {

using db::upper;

// Only trailing spaces and tabs go; leading ones stay, so "  ab \t" becomes "  ab".
std::string rtrim(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

} // namespace

// Each file at the top of dir whose extension is ".db" in any case is opened through a row count,
// and the first one that fails becomes a translated "damaged" error. Other files are ignored. A
// directory with no Project table, an empty one included, is refused as incomplete.
void CheckProjectTables(db::Session& session, const fs::path& dir, const AppState& state)
{
    bool hasProject = false;
    for (const auto& name : platform::Files::listFiles(dir)) {
        const fs::path file(name);
        if (!db::iequals(file.extension().string(), ".db"))
            continue;
        const std::string table = file.stem().string();
        hasProject = hasProject || db::iequals(table, "Project");
        try {
            session.rowCount(dir.string(), table);
        } catch (const std::exception& e) {
            throw std::runtime_error(state.format("The table %s in %s cannot be read: the project is damaged. (%s)",
                                                  name, dir.string(), userMessage(e, state)));
        }
    }
    if (!hasProject)
        throw std::runtime_error(
            state.format("The project in %s is incomplete: its table %s is missing.", dir.string(), "Project.db"));
}

ProjectFiles::ProjectFiles(db::Session& session, TRegistryManager& registry, AppState& state,
                           platform::Prompter& prompter, platform::TaskRunner& runner, ProjectDialogs& dialogs,
                           ProjectWindow window)
    : session_(session), registry_(registry), state_(state), prompter_(prompter), runner_(runner), dialogs_(dialogs),
      window_(std::move(window))
{
}

// Reads two-digit fields at offsets 0, 3 and 6 without checking the separators, so "02.05.11"
// gives 2, 5, 11. A field that is short or not two digits falls back: major to 1, minor and
// revision to 0. For example, "" gives 1, 0, 0, and "3.1" also gives 1, 0, 0 because its second
// character is not a digit.
void ProjectFiles::parseVersion(const std::string& v, int& major, int& minor, int& revision)
{
    auto part = [&](std::size_t at, int fallback) {
        if (v.size() < at + 2 || !std::isdigit(static_cast<unsigned char>(v[at])) ||
            !std::isdigit(static_cast<unsigned char>(v[at + 1])))
            return fallback;
        return (v[at] - '0') * 10 + (v[at + 1] - '0');
    };
    major = part(0, 1);
    minor = part(3, 0);
    revision = part(6, 0);
}

// Each part is taken modulo 100 and padded to two digits, so 1, 2, 103 gives "01.02.03".
std::string ProjectFiles::versionText(int major, int minor, int revision)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%2.2d.%2.2d.%2.2d", major % 100, minor % 100, revision % 100);
    return buf;
}

// The version goes through parseVersion, so any text it cannot read still yields a folder. For
// example, "my proj " with "01.02.03" gives "MY PROJ/01_02_03", and with "x" gives "MY
// PROJ/01_00_00".
fs::path ProjectFiles::versionDirectory(const std::string& name, const std::string& version)
{
    int a, b, c;
    parseVersion(version, a, b, c);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%2.2d_%2.2d_%2.2d", a, b, c);
    // The register keeps names in upper case; so do the directories, so that a
    // name reaches its versions on every file system.
    return fs::path(upper(rtrim(name))) / buf;
}

// Callers treat false as a stopped task and return without going on.
bool ProjectFiles::fileTask(const std::string& caption, const std::function<void(platform::Progress&)>& task)
{
    return runner_.run(caption, task);
}

fs::path ProjectFiles::projectsDir() const
{
    return fs::path(registry_.GetProjectsDir());
}

// The window hears first, before the session lets go of the work directory.
void ProjectFiles::workChanging()
{
    if (window_.workChanging)
        window_.workChanging();
    // The tables there are about to go: none may stay connected.
    session_.release(registry_.GetWorkDir());
}

void ProjectFiles::clearCurrent()
{
    state_.projectName.clear();
    state_.projectVersion.clear();
    state_.changeDescription.clear();
}

// If the skeleton is broken, it is refused here and the open project stays untouched. Past this
// point the open project is dropped. If deleting or copying stops, the result is false with the
// window left unloaded. A completed new project is marked modified, so it counts as unsaved.
bool ProjectFiles::NewProject()
{
    // The empty project must be there before the open one goes.
    CheckProjectTables(session_, registry_.GetSkeletonDir(), state_);
    workChanging();
    clearCurrent();
    window_.setLoaded(false);
    state_.projectModified = false;
    window_.updateMenus();
    window_.updateCaption();
    TFileManager files(state_);
    const fs::path work = registry_.GetWorkDir();
    // The skeleton's tables must be disconnected before its files are copied.
    session_.release(registry_.GetSkeletonDir());
    if (!fileTask("Deleting Files", [&](platform::Progress& p) { files.DeleteFiles(work, p); }))
        return false;
    if (!fileTask("Copying Files", [&](platform::Progress& p) { files.CopyFiles(registry_.GetSkeletonDir(), work, p); }))
        return false;
    CreateNewProjectObjects(session_, state_, registry_.GetBrand());
    window_.setLoaded(true);
    state_.projectModified = true;
    state_.projectImported = false;
    window_.updateMenus();
    return true;
}

bool ProjectFiles::CheckBrand()
{
    // Compares the Brand field of the Project table on its opening row with the registry's brand;
    // a mismatch shows the translated refusal and gives false.
    db::Table project(session_, "Tivel_Work", "Project");
    project.open();
    if (project["Brand"].asInteger() != registry_.GetBrand()) {
        const char* refused = "The project you are attempting to access is not compatible. Contact your sales "
                              "representitive for additional information.";
        prompter_.showMessage(state_.Translate(refused));
        return false;
    }
    return true;
}

bool ProjectFiles::acceptProject()
{
    // The update runs first, but its result is acted on only after the brand check, so a project
    // of another brand shows only the brand message. On a brand refusal this method leaves the
    // current name alone; its callers deal with that.
    bool compatible = UpdateProject(session_, state_);
    if (!CheckBrand())
        return false;
    if (!compatible) {
        clearCurrent();
        window_.setLoaded(false);
        prompter_.showMessage(state_.Translate("Project is not compatible with this application."));
        return false;
    }
    return true;
}

bool ProjectFiles::OpenProject()
{
    auto chosen = dialogs_.chooseProject(state_.Translate("Open Project"));
    if (!chosen)
        return false;
    // The saved version must be there and readable before the work directory
    // gives up what it holds; a save that stopped half-way is settled first.
    const fs::path saved = versionFolder(projectsDir(), chosen->name, chosen->version, state_);
    // A save that stopped half-way is settled before the folder's existence and tables are judged.
    platform::Files::recoverDirectory(saved);
    if (!platform::Files::exists(saved))
        throw std::runtime_error(state_.format("The files of %s Version %s are missing from %s.", chosen->name,
                                               chosen->version, saved.string()));
    CheckProjectTables(session_, saved, state_);
    workChanging();
    window_.setLoaded(false);
    state_.projectModified = false;
    state_.projectImported = false;
    clearCurrent();
    TFileManager files(state_);
    const fs::path work = registry_.GetWorkDir();
    // The saved version's tables are disconnected so its files can be read for the copy.
    session_.release(saved);
    // If either task stops, the work directory may be empty or only partly copied. The window
    // stays unloaded and name and version stay cleared, and the menus and caption are refreshed to
    // show that.
    if (!fileTask("Deleting Files", [&](platform::Progress& p) { files.DeleteFiles(work, p); }) ||
        !fileTask("Copying Files", [&](platform::Progress& p) { files.CopyFiles(saved, work, p); })) {
        window_.updateMenus();
        window_.updateCaption();
        return false;
    }
    bool ok = acceptProject();
    if (ok) {
        state_.projectName = chosen->name;
        state_.projectVersion = chosen->version;
        db::Table projects(session_, "Tivel_Global", "Projects");
        projects.open();
        // The description comes from the register only when a row matches; otherwise it stays
        // cleared.
        if (projects.find(chosen->name, chosen->version))
            state_.changeDescription = projects["Description"].asString();
        window_.setLoaded(true);
    }
    window_.updateMenus();
    window_.updateCaption();
    return ok;
}

void ProjectFiles::WriteConvertStatus()
{
    // Stores AppState's requiresConversion in the row the ConvertStatus table opens on, so it is
    // saved with the project's tables.
    db::Table status(session_, "Tivel_Work", "ConvertStatus");
    status.open();
    status.edit();
    status["RequiresConversion"].setInteger(state_.requiresConversion);
    status.post();
}

int ProjectFiles::ReadConvertStatus()
{
    db::Table status(session_, "Tivel_Work", "ConvertStatus");
    status.open();
    return status["RequiresConversion"].asInteger();
}

void ProjectFiles::SaveProjectTo(const fs::path& versionDir, const std::function<void()>& beforePublish)
{
    // A name that climbs out of the projects directory is refused before anything is written.
    const fs::path target = projectsDir() / versionDir;
    if (!platform::Files::isInside(projectsDir(), target))
        throw std::runtime_error(
            state_.format("The project folder %s lies outside %s.", target.string(), projectsDir().string()));
    // The conversion status is written before the check and the copy, so the saved tables carry
    // it.
    WriteConvertStatus();
    const fs::path work = registry_.GetWorkDir();
    // Tables that cannot be read must never replace a saved version.
    CheckProjectTables(session_, work, state_);
    TFileManager files(state_);
    platform::Files::recoverDirectory(target);
    const fs::path nameFolder = target.parent_path();
    // The name folder is made here only when it is missing, and dropCopy may then remove it again,
    // which works only while it is empty.
    const bool newName = !platform::Files::exists(nameFolder);
    platform::Files::createDirectories(nameFolder);
    // The copy goes to a "saving" folder beside the target; the target is not touched until
    // replaceDirectory.
    const fs::path fresh = platform::Files::besideTarget(target, "saving");
    auto dropCopy = [&] {
        std::error_code ec;
        fs::remove_all(fresh, ec);
        if (newName)
            fs::remove(nameFolder, ec); // only while empty
    };
    // The saved version is replaced only by a complete copy: until the swap
    // below, an error leaves it exactly as it was.
    try {
        session_.release(work);
        if (!fileTask("Copying Files", [&](platform::Progress& p) { files.CopyFiles(work, fresh, p); }))
            throw platform::Cancelled{};
        // The copy is synced before the hook and the swap, so the register row and the swap follow
        // a copy already written out.
        platform::Files::syncDirectory(fresh);
        if (beforePublish)
            beforePublish();
        platform::Files::replaceDirectory(fresh, target);
    } catch (...) {
        dropCopy();
        throw;
    }
    state_.projectModified = false;
    state_.projectImported = false;
    window_.updateMenus();
}

void ProjectFiles::SaveProject()
{
    // Only the name is checked; this save writes no register row.
    if (auto problem = projectNameProblem(state_.projectName, projectsDir(), state_))
        throw std::runtime_error(*problem);
    SaveProjectTo(versionDirectory(state_.projectName, state_.projectVersion));
    window_.updateCaption();
}

bool ProjectFiles::SaveProjectAs()
{
    auto req = dialogs_.saveProjectAs(state_.projectVersion, state_.changeDescription);
    if (!req)
        return false;
    // The trimmed name is checked and becomes the folder. Its upper-case key names the register
    // row, so rows and folders match whatever case was typed.
    const std::string name = rtrim(req->name);
    if (auto problem = projectNameProblem(name, projectsDir(), state_))
        throw std::runtime_error(*problem);
    // The description is kept in AppState even if the save that follows fails or is declined.
    state_.changeDescription = req->description;
    const std::string version = versionText(req->major, req->minor, req->revision);
    const std::string key = upper(name);
    std::optional<std::string> oldDescription;
    {
        db::Table projects(session_, "Tivel_Global", "Projects");
        projects.open();
        if (projects.find(key, version))
            oldDescription = projects["Description"].asString();
    }
    if (oldDescription &&
        prompter_.askYesNo(state_.Translate("Do you wish to overwrite the existing project?")) != platform::Answer::Yes)
        return true; // declined: nothing written, yet the command completed

    // The register row is written once the copy is complete and before it takes
    // the version's place, so that the register and the folders agree: a
    // register that cannot be written fails the save with the old version in
    // place, and a copy that cannot take its place takes the row back.
    bool rowWritten = false;
    auto writeRow = [&](const std::string& description) {
        db::Table projects(session_, "Tivel_Global", "Projects");
        projects.open();
        if (projects.find(key, version)) {
            projects.edit();
        } else {
            projects.append();
            projects["Name"].setString(key);
            projects["Version"].setString(version);
        }
        projects["Description"].setString(description);
        projects.post();
    };
    try {
        SaveProjectTo(versionDirectory(name, version), [&] {
            writeRow(req->description);
            rowWritten = true;
        });
    } catch (const platform::Cancelled&) {
        // In SaveProjectTo, Cancelled comes from the copy step, which runs before the hook, so no
        // row needs to be taken back.
        return false;
    } catch (...) {
        // The row is taken back only if the hook wrote it: an overwritten row gets its old
        // description again, and a new row is deleted.
        if (rowWritten) {
            try {
                if (oldDescription) {
                    writeRow(*oldDescription);
                } else {
                    db::Table projects(session_, "Tivel_Global", "Projects");
                    projects.open();
                    if (projects.find(key, version))
                        projects.deleteRecord();
                }
            } catch (const std::exception&) {
                // The register refuses now what it took a moment ago: the error
                // that stopped the save is the one to report.
            }
        }
        throw;
    }
    // Name and version in AppState change only once the new version is in place.
    state_.projectName = name;
    state_.projectVersion = version;
    window_.updateMenus();
    window_.updateCaption();
    return true;
}

void ProjectFiles::DeleteProject()
{
    auto chosen = dialogs_.chooseProject(state_.Translate("Delete Project"));
    if (!chosen)
        return;
    if (prompter_.askYesNo(state_.format("Are you sure you want to delete %s Version %s?", chosen->name,
                                         chosen->version)) != platform::Answer::Yes)
        return;
    TFileManager files(state_);
    const fs::path versionDir = versionFolder(projectsDir(), chosen->name, chosen->version, state_);
    // A half-finished save of this version is settled first, so its files are the ones deleted.
    platform::Files::recoverDirectory(versionDir);
    session_.release(versionDir);
    // A stopped deletion keeps the register row, so the version stays listed.
    if (!fileTask("Deleting Files", [&](platform::Progress& p) { files.DeleteFiles(versionDir, p); }))
        return;
    std::error_code ec;
    fs::remove(versionDir, ec);             // fails quietly when something is left in it
    fs::remove(versionDir.parent_path(), ec); // and while other versions remain
    db::Table projects(session_, "Tivel_Global", "Projects");
    projects.open();
    // The row is deleted once the files are gone, even when the folder removals above failed
    // quietly.
    if (projects.find(chosen->name, chosen->version))
        projects.deleteRecord();
    window_.updateMenus();
}

bool ProjectFiles::ImportProject()
{
    auto file = dialogs_.importFile(registry_.GetLastImport());
    if (!file)
        return false;
    TFileManager files(state_);
    // The archive is unpacked beside the work directory and its tables are
    // checked there; only then does it take the work directory's place, whole.
    if (!fileTask("Importing Project", [&](platform::Progress& p) {
            // The hook runs once the archive has been unpacked beside the work directory. A failed
            // table check throws there, and the work directory stays as it was. Only after the
            // check does the window let go of the work directory.
            files.UnzipProject(*file, registry_.GetWorkDir(), p, [&](const fs::path& staged) {
                CheckProjectTables(session_, staged, state_);
                session_.release(staged);
                workChanging();
            });
        }))
        return false;
    // The folder is remembered only after an import that completed.
    registry_.SetLastImport(file->parent_path().string());
    // One message for all that was left out, however much that is.
    if (files.leftOut().size() == 1) {
        prompter_.showMessage(
            state_.format("The archive entry %s is not a project table; it was left out.", files.leftOut().front()));
    } else if (!files.leftOut().empty()) {
        std::string names;
        for (const auto& name : files.leftOut())
            names += (names.empty() ? "" : ", ") + name;
        prompter_.showMessage(state_.format("The archive entries %s are not project tables; they were left out.", names));
    }
    // The comment is outside data: its name becomes a folder only if it passes
    // the rules of the save form, and its version is read as numbers.
    std::string name = files.commentName().empty() ? "Imported" : files.commentName();
    if (projectNameProblem(name, projectsDir(), state_)) {
        const std::string passable = passableProjectName(name, projectsDir());
        prompter_.showMessage(state_.format(
            "The archive names its project \"%s\", which cannot be a project name; it was imported as %s.", name,
            passable));
        name = passable;
    }
    int major = 1, minor = 0, revision = 0;
    // The version is read only when the comment gave a name; otherwise it stays 1, 0, 0, which is
    // "01.00.00".
    if (!files.commentName().empty())
        parseVersion(files.commentVersion(), major, minor, revision);
    state_.projectName = name;
    state_.projectVersion = versionText(major, minor, revision);
    state_.changeDescription = files.commentDescription();
    bool ok = acceptProject();
    if (ok) {
        window_.setLoaded(true);
        // An accepted import counts as modified and imported, so it is unsaved until it is saved
        // under a name.
        state_.projectModified = true;
        state_.projectImported = true;
    } else {
        clearCurrent();
        window_.setLoaded(false);
    }
    window_.updateMenus();
    window_.updateCaption();
    return ok;
}

void ProjectFiles::ExportProject()
{
    // The offered file name is the project name, or "Exported" when none is set, with ".OVX"
    // added.
    std::string proposed = (state_.projectName.empty() ? std::string("Exported") : state_.projectName) + ".OVX";
    auto file = dialogs_.exportFile(registry_.GetLastExport(), proposed);
    if (!file)
        return;
    // Unreadable tables are refused before any archive is written, and the archive file is
    // replaced only once the new one is complete.
    CheckProjectTables(session_, registry_.GetWorkDir(), state_);
    TFileManager files(state_);
    std::string comment =
        TFileManager::archiveComment(state_.projectName, state_.projectVersion, state_.changeDescription);
    session_.release(registry_.GetWorkDir());
    if (!fileTask("Exporting Project",
                  [&](platform::Progress& p) { files.ZipProject(*file, registry_.GetWorkDir(), comment, p); }))
        return;
    // The export folder is remembered only when the archive was written.
    registry_.SetLastExport(file->parent_path().string());
}

} // namespace store
