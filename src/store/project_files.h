#pragma once

#include "platform/prompter.h"
#include "platform/task_runner.h"
#include "store/app_state.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace db {
class Session;
}

namespace store {

class TRegistryManager;

struct ChosenProject {
    std::string name;    // as registered (upper case)
    std::string version; // "%2.2d.%2.2d.%2.2d"
};

struct SaveRequest {
    std::string name; // as typed, trailing blanks removed
    int major = 1, minor = 0, revision = 0;
    std::string description;
};

// The dialogs the project commands need; the window shows forms, tests answer
// from a script.
class ProjectDialogs {
public:
    virtual ~ProjectDialogs() = default;
    virtual std::optional<ChosenProject> chooseProject(const std::string& caption) = 0;
    virtual std::optional<SaveRequest> saveProjectAs(const std::string& currentVersion,
                                                     const std::string& currentDescription) = 0;
    virtual std::optional<std::filesystem::path> importFile(const std::string& startDirectory) = 0;
    virtual std::optional<std::filesystem::path> exportFile(const std::string& startDirectory,
                                                            const std::string& proposedName) = 0;
};

// What the commands tell the main window.
struct ProjectWindow {
    std::function<void(bool)> setLoaded;
    std::function<void()> updateMenus;
    std::function<void()> updateCaption;
    // The work directory is about to change: whatever records the open project
    // elsewhere must say from now on that none is open. Throwing stops the
    // command before anything in the work directory has changed.
    std::function<void()> workChanging;
};

// Checks that every table file in dir opens as a table, and that the project's
// own table is there. Throws std::runtime_error (translated) naming the file.
void CheckProjectTables(db::Session& session, const std::filesystem::path& dir, const AppState& state);

// The bodies of the project commands: the open project lives in the work
// directory; these move it to and from saved versions and archives.
class ProjectFiles {
public:
    ProjectFiles(db::Session& session, TRegistryManager& registry, AppState& state, platform::Prompter& prompter,
                 platform::TaskRunner& runner, ProjectDialogs& dialogs, ProjectWindow window);

    bool NewProject();
    bool OpenProject();
    void SaveProject();
    bool SaveProjectAs();
    // Copies the work directory to a version directory under PROJECTS. The new
    // copy is made beside the old one and swapped in only when complete;
    // beforePublish runs once the copy is complete and before the swap (the
    // register is written there): what it throws leaves the old version.
    void SaveProjectTo(const std::filesystem::path& versionDirectory,
                       const std::function<void()>& beforePublish = {});
    void DeleteProject();
    bool ImportProject();
    void ExportProject();
    bool CheckBrand();
    void WriteConvertStatus();
    int ReadConvertStatus();

    // "<NAME>/<MM>_<mm>_<rr>" of a name and a version text.
    static std::filesystem::path versionDirectory(const std::string& name, const std::string& version);
    // Characters 1-2, 4-5, 7-8 of a version; a part that is no number reads as 1, 0, 0.
    static void parseVersion(const std::string& version, int& major, int& minor, int& revision);
    static std::string versionText(int major, int minor, int revision);

private:
    bool fileTask(const std::string& caption, const std::function<void(platform::Progress&)>& task);
    bool acceptProject();
    void clearCurrent();
    void workChanging();
    std::filesystem::path projectsDir() const;

    db::Session& session_;
    TRegistryManager& registry_;
    AppState& state_;
    platform::Prompter& prompter_;
    platform::TaskRunner& runner_;
    ProjectDialogs& dialogs_;
    ProjectWindow window_;
};

} // namespace store
