#pragma once

#include "platform/prompter.h"
#include "store/app_state.h"
#include "store/project_files.h"
#include "store/device_info_list.h"
#include "store/registry_manager.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QMenu;

namespace db {
class Session;
}

namespace gui {
class HelpWindow;
}
namespace i18n {
class TTranslationDataModule;
}

namespace app {

// The bodies of the project commands. A body that is not there yet shows that
// the command is not available; nothing pretends to work.
struct ProjectCommands {
    std::function<bool()> NewProject;    // true when a project was created
    std::function<bool()> OpenProject;   // true when a compatible project was opened
    std::function<void()> SaveProject;
    std::function<bool()> SaveProjectAs; // true when it ended with OK
    std::function<bool()> ImportProject; // true when a project was imported
    std::function<void()> ExportProject;
    std::function<void()> DeleteProject;
    std::function<int()> ReadConvertStatus;
    std::function<void()> WriteConvertStatus;
};

// What the main window needs from the program around it.
struct MainWindowContext {
    db::Session& session;
    platform::RegistryBackend& settings;
    store::RegistryOptions registryOptions;
    store::AppState& state;
    platform::Prompter& prompter;
};

// The main window: menus, their enabling and visibility rules, the caption,
// the save prompt, the language commands and the splash picture.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(MainWindowContext context, QWidget* parent = nullptr);
    ~TForm1() override;

    store::TRegistryManager& registry() { return *registry_; }
    // The device types, read once when the window is created; new objects take their flags from it.
    const store::TDeviceInfoList& deviceInfo() const { return *deviceInfo_; }
    ProjectCommands& projectCommands() { return commands_; }
    // What the project commands tell the window, and the commands' bodies.
    store::ProjectWindow projectWindow();
    void useProjectFiles(store::ProjectFiles& files);
    // Later commands plug their bodies in by the menu item's object name.
    void setCommandBody(const std::string& objectName, std::function<void()> body);
    QAction* menuAction(const QString& objectName) const;
    // The translation engine, created after the window (it needs the aliases).
    void setTranslation(i18n::TTranslationDataModule* translation);

    bool projectLoaded() const { return loaded_; }
    void setProjectLoaded(bool on) { loaded_ = on; }
    bool projectsExist() const { return projectsExist_; }

    void UpdateMenus();
    void UpdateCaption();
    // True when the command (or the closing) may go on.
    bool AskToSave(bool closing = false);
    // Applies the rules that decide which items of Tools and Reports show.
    void applyToolsVisibility();
    void applyReportsVisibility();
    void selectLanguage(int language);
    // Runs the language command stored in the settings (as at every start).
    void FormShow();
    QLabel* splashPanel() const { return splash_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenus();
    QAction* addCommand(QMenu* menu, const char* objectName, const char* caption, std::function<void()> run,
                        const QKeySequence& shortcut = {});
    void runCommand(const char* objectName, const std::function<void()>& body, bool backToRoot);
    void notAvailable();
    void message(const std::string& english);
    std::string T(const std::string& english) const { return state_.Translate(english); }

    void newProject();
    void replaceProject(const char* objectName, const std::function<bool()>& body);
    void openProject();
    void saveProject();
    void saveProjectAs();
    void importProject();
    void exportProject();
    void deleteProject();
    void editorCommand(const char* objectName);
    void guardedReport(const char* objectName, const char* filter, std::vector<int> types);
    void correlationReport();
    void requiresConversionToggled();
    void debuggingOptions();
    void helpTopics();
    void about();
    void layoutSplash();
    int countRows(const char* alias, const char* table, const char* filter, const std::vector<int>& args);

    MainWindowContext ctx_;
    store::AppState& state_;
    std::unique_ptr<store::TRegistryManager> registry_;
    std::unique_ptr<store::TDeviceInfoList> deviceInfo_;
    ProjectCommands commands_;
    std::map<std::string, std::function<void()>> bodies_;
    std::map<QString, QAction*> actions_;
    QMenu* toolsMenu_ = nullptr;
    QMenu* reportsMenu_ = nullptr;
    QMenu* configureMenu_ = nullptr;
    QLabel* splash_ = nullptr;
    QWidget* central_ = nullptr;
    gui::HelpWindow* helpWindow_ = nullptr;
    bool loaded_ = false;
    bool projectsExist_ = false;
    bool shown_ = false;
    i18n::TTranslationDataModule* translation_ = nullptr;
};

// Object names of the language items, by language number.
extern const char* const kLanguageItems[9];

} // namespace app
