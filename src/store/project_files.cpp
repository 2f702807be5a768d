#include "project_files.h"

#include "file_manager.h"
#include "project_objects.h"
#include "project_update.h"
#include "registry_manager.h"

#include "db/schema.h"
#include "db/session.h"
#include "db/table.h"

#include <cctype>
#include <cstdio>

namespace fs = std::filesystem;

namespace store {

namespace {

using db::upper;

std::string rtrim(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

} // namespace

ProjectFiles::ProjectFiles(db::Session& session, TRegistryManager& registry, AppState& state,
                           platform::Prompter& prompter, platform::TaskRunner& runner, ProjectDialogs& dialogs,
                           ProjectWindow window)
    : session_(session), registry_(registry), state_(state), prompter_(prompter), runner_(runner), dialogs_(dialogs),
      window_(std::move(window))
{
}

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

std::string ProjectFiles::versionText(int major, int minor, int revision)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%2.2d.%2.2d.%2.2d", major % 100, minor % 100, revision % 100);
    return buf;
}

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

bool ProjectFiles::fileTask(const std::string& caption, const std::function<void(platform::Progress&)>& task)
{
    return runner_.run(caption, task);
}

void ProjectFiles::clearCurrent()
{
    state_.projectName.clear();
    state_.projectVersion.clear();
    state_.changeDescription.clear();
}

bool ProjectFiles::NewProject()
{
    clearCurrent();
    window_.setLoaded(false);
    state_.projectModified = false;
    window_.updateMenus();
    window_.updateCaption();
    TFileManager files(state_);
    const fs::path work = registry_.GetWorkDir();
    // The old project's tables go: none may stay connected.
    session_.closeIdle();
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
    window_.setLoaded(false);
    state_.projectModified = false;
    state_.projectImported = false;
    clearCurrent();
    TFileManager files(state_);
    const fs::path work = registry_.GetWorkDir();
    fs::path saved = fs::path(registry_.GetProjectsDir()) / versionDirectory(chosen->name, chosen->version);
    session_.closeIdle();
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

void ProjectFiles::SaveProjectTo(const fs::path& versionDir)
{
    WriteConvertStatus();
    TFileManager files(state_);
    const fs::path target = fs::path(registry_.GetProjectsDir()) / versionDir;
    fs::path fresh = target;
    fresh += ".saving";
    fs::path old = target;
    old += ".replaced";
    std::error_code ec;
    fs::remove_all(fresh, ec);
    fs::remove_all(old, ec);
    // The saved version is replaced only by a complete copy: until the swap
    // below, an error leaves it exactly as it was.
    if (!fileTask("Copying Files", [&](platform::Progress& p) { files.CopyFiles(registry_.GetWorkDir(), fresh, p); })) {
        fs::remove_all(fresh, ec);
        throw platform::Cancelled{};
    }
    bool hadOld = fs::exists(target);
    if (hadOld)
        fs::rename(target, old);
    try {
        fs::rename(fresh, target);
    } catch (...) {
        if (hadOld)
            fs::rename(old, target, ec); // put the previous version back
        fs::remove_all(fresh, ec);
        throw;
    }
    fs::remove_all(old, ec);
    state_.projectModified = false;
    state_.projectImported = false;
    window_.updateMenus();
}

void ProjectFiles::SaveProject()
{
    SaveProjectTo(versionDirectory(state_.projectName, state_.projectVersion));
    window_.updateCaption();
}

bool ProjectFiles::SaveProjectAs()
{
    auto req = dialogs_.saveProjectAs(state_.projectVersion, state_.changeDescription);
    if (!req)
        return false;
    state_.changeDescription = req->description;
    std::string name = rtrim(req->name);
    std::string version = versionText(req->major, req->minor, req->revision);
    db::Table projects(session_, "Tivel_Global", "Projects");
    projects.open();
    if (projects.find(upper(name), version) &&
        prompter_.askYesNo(state_.Translate("Do you wish to overwrite the existing project?")) != platform::Answer::Yes)
        return true; // declined: nothing written, yet the command completed
    state_.projectName = name;
    state_.projectVersion = version;
    try {
        SaveProjectTo(versionDirectory(name, version));
    } catch (const platform::Cancelled&) {
        return false;
    }
    if (projects.find(upper(name), version)) {
        projects.edit();
    } else {
        projects.append();
        projects["Name"].setString(upper(name));
        projects["Version"].setString(version);
    }
    projects["Description"].setString(req->description);
    projects.post();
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
    const fs::path versionDir = fs::path(registry_.GetProjectsDir()) / versionDirectory(chosen->name, chosen->version);
    if (!fileTask("Deleting Files", [&](platform::Progress& p) { files.DeleteFiles(versionDir, p); }))
        return;
    std::error_code ec;
    fs::remove(versionDir, ec);             // fails quietly when something is left in it
    fs::remove(versionDir.parent_path(), ec); // and while other versions remain
    db::Table projects(session_, "Tivel_Global", "Projects");
    projects.open();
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
    session_.closeIdle();
    if (!fileTask("Importing Project",
                  [&](platform::Progress& p) { files.UnzipProject(*file, registry_.GetWorkDir(), p); }))
        return false;
    registry_.SetLastImport(file->parent_path().string());
    state_.projectName = files.commentName().empty() ? "Imported" : files.commentName();
    state_.projectVersion = files.commentName().empty() ? "01.00.00" : files.commentVersion();
    state_.changeDescription = files.commentDescription();
    bool ok = acceptProject();
    if (ok) {
        window_.setLoaded(true);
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
    std::string proposed = (state_.projectName.empty() ? std::string("Exported") : state_.projectName) + ".OVX";
    auto file = dialogs_.exportFile(registry_.GetLastExport(), proposed);
    if (!file)
        return;
    TFileManager files(state_);
    std::string comment =
        TFileManager::archiveComment(state_.projectName, state_.projectVersion, state_.changeDescription);
    if (!fileTask("Exporting Project",
                  [&](platform::Progress& p) { files.ZipProject(*file, registry_.GetWorkDir(), comment, p); }))
        return;
    registry_.SetLastExport(file->parent_path().string());
}

} // namespace store
