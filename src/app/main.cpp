// The program's entry: one instance, the first-start layout of Root, the main window.
#include "forms/main_window.h"
#include "forms/project_dialogs.h"
#include "forms/status_form.h"
#include "forms/single_instance.h"
#include "gui/qt_prompter.h"
#include "forms/build_commands.h"

#include "db/session.h"
#include "i18n/translation_data_module.h"
#include "platform/files.h"
#include "platform/qt/root_lock.h"
#include "platform/qt_registry.h"
#include "store/user_message.h"
#include "store/project_files.h"
#include "store/root_layout.h"

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>

#include <chrono>
#include <cstdio>
#include <optional>
#include <cstdlib>

namespace {

// Qt would abort without a display; say what to do instead.
bool displayAvailable()
{
#if defined(Q_OS_LINUX)
    // Any nonempty platform choice counts as available, leaving the decision to Qt.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return true;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
#else
    return true;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    if (!displayAvailable()) {
        std::fprintf(stderr, "ostrel: no display available; run it under xvfb-run, or use ostrel-cli for headless work\n");
        // Exit code 2 marks a missing display, apart from the 1 used for start errors.
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("Configuration Utility");
    QApplication::setOrganizationName("ostrel");

    // The instance key includes the user name from the environment, so each user gets a separate
    // instance.
    app::SingleInstance instance(QStringLiteral("OstrelConfigUtil-") + qEnvironmentVariable("USER"));
    // A start that cannot take the instance ends with 0 and shows nothing.
    if (!instance.acquire())
        return 0;

    std::filesystem::path exe = QCoreApplication::applicationFilePath().toStdString();
    platform::QtRegistry settings;
    db::Session session;
    store::AppState state;
    store::RegistryOptions options;
    options.executablePath = exe;
    options.defaultRoot = (QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/ostrel")
                              .toStdString();
    // The prompter has no parent window yet; the title is the application name.
    gui::QtPrompter prompter(nullptr, state, QApplication::applicationName().toStdString());

    std::optional<platform::RootLock> rootLock;
    try {
        // The first start lays out the tree under Root; later starts refresh the installation's tables.
        // The window works alone under its Root: a command line run there waits for it.
        db::Session probe;
        // A separate probe session is used only to find and lay out Root, apart from the window's
        // session.
        store::TRegistryManager layout(settings, probe, options);
        const std::filesystem::path root = layout.GetRoot();
        platform::Files::createDirectories(root);
        // The lock waits up to 3000 ms. It stays in the optional until main returns, so Root
        // remains locked for the whole window session.
        rootLock.emplace(root, std::chrono::milliseconds(3000));
        store::layOutRoot(layout, store::findShippedDir(exe));
    } catch (const platform::RootInUse& e) {
        // The message names the Root, program, process id and host that hold the lock.
        QMessageBox::critical(nullptr, QApplication::applicationName(),
                              QString::fromStdString(state.format(platform::RootInUse::englishFormat(),
                                                                  e.root().string(), e.program(),
                                                                  static_cast<int>(e.pid()), e.host())));
        return 1;
    } catch (const std::exception& e) {
        // Any other start error is shown as a user message and ends with 1 before the window
        // exists.
        QMessageBox::critical(nullptr, QApplication::applicationName(), QString::fromStdString(store::userMessage(e, state)));
        return 1;
    }

    app::TForm1 window(app::MainWindowContext{session, settings, options, state, prompter});
    std::unique_ptr<i18n::TTranslationDataModule> translation;
    try {
        // Failing to open the translation module also ends the program with 1.
        translation = std::make_unique<i18n::TTranslationDataModule>(session);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QApplication::applicationName(), QString::fromStdString(store::userMessage(e, state)));
        return 1;
    }
    window.setTranslation(translation.get());

    // The project commands, with their forms and the status window.
    app::QtTaskRunner runner(state, prompter, &window);
    app::QtProjectDialogs dialogs(session, state, window.registry(), &window);
    // ProjectFiles ties the session, registry, prompter, task runner and dialogs to the window's
    // project window.
    store::ProjectFiles projects(session, window.registry(), state, prompter, runner, dialogs, window.projectWindow());
    window.useProjectFiles(projects);
    app::InstallBuildCommands(window, session, state, prompter, runner, &projects);
    // A later start knocks instead of running; the first window is restored, raised and activated.
    instance.onKnock([&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
        std::fprintf(stderr, "ostrel: brought to the front by a second start\n");
    });
    window.show();
    // All objects above live on the stack until the event loop returns.
    return application.exec();
}
