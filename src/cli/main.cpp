// ostrel-cli: the project, validation, build and image commands without a
// window, over the same tables, settings and directory tree as the window.
#include "cli/cli_support.h"
#include "cli/commands.h"

#include "db/session.h"
#include "i18n/translation_data_module.h"
#include "platform/files.h"
#include "platform/qt/root_lock.h"
#include "platform/qt_registry.h"
#include "store/user_message.h"
#include "store/registry_manager.h"
#include "store/root_layout.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStandardPaths>

#include <cstdio>
#include <chrono>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace {

// How long a run waits for another program to give the Root up.
constexpr std::chrono::milliseconds kRootLockWait{3000};

fs::path executablePath(const char* argv0)
{
    std::error_code ec;
#ifdef __linux__
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec)
        return self;
#endif
    return fs::absolute(argv0, ec);
}

int run(int argc, char** argv)
{
    store::AppState state;
    std::vector<std::string> words(argv + 1, argv + argc);

    // Usage errors found before the tables are open are told in English.
    cli::Arguments args;
    try {
        args = cli::parseArguments(words, state);
    } catch (const cli::CliError& e) {
        cli::Output out(false, false);
        return out.finish("", e.status, e.message);
    }
    cli::Output out(args.json, args.quiet);

    // The PDF of a report needs fonts and a paint engine, but never a display.
    std::unique_ptr<QCoreApplication> app;
    if (args.command == "report" && args.format && *args.format == "pdf") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    }

    const fs::path exe = executablePath(argv[0]);
    platform::QtRegistry settings;
    cli::RunSettings runSettings(settings, args.root ? std::optional<std::string>(fs::absolute(*args.root).string())
                                                     : std::nullopt);
    store::RegistryOptions options;
    options.executablePath = exe;
    options.defaultRoot =
        (QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/ostrel").toStdString();

    db::Session session;
    std::optional<platform::RootLock> rootLock;
    std::unique_ptr<store::TRegistryManager> registry;
    std::unique_ptr<i18n::TTranslationDataModule> translation;
    const bool help = args.help || args.command.empty() || !cli::knownCommand(args.command);
    try {
        if (!help) {
            // The first start lays out the tree under Root; later ones refresh the shipped tables.
            // Help alone leaves the disk as it is. One program at a time works under a Root:
            // a second waits briefly, then says who holds it.
            db::Session probe;
            store::TRegistryManager layout(runSettings, probe, options);
            const fs::path root = layout.GetRoot();
            platform::Files::createDirectories(root);
            rootLock.emplace(root, kRootLockWait);
            store::layOutRoot(layout, store::findShippedDir(exe));
        }
        registry = std::make_unique<store::TRegistryManager>(runSettings, session, options);
        translation = std::make_unique<i18n::TTranslationDataModule>(session);
        state.translator = translation.get();
        int language = args.language.value_or(registry->GetLanguage());
        if (language < 0 || language > 8)
            language = 0;
        if (!help && cli::usesLookupTexts(args.command))
            translation->SelectLanguage(language);
        else if (language != 0)
            translation->SelectLanguage(language);
    } catch (const platform::RootInUse& e) {
        return out.finish(args.command, cli::kFailed,
                          state.format(platform::RootInUse::englishFormat(), e.root().string(), e.program(),
                                       static_cast<int>(e.pid()), e.host()));
    } catch (const std::exception& e) {
        // Without the tables there is no translation either; help still works in English.
        if (!help)
            return out.finish(args.command, cli::kFailed, store::userMessage(e, state));
        state.translator = nullptr;
    }

    if (args.help || (args.command.empty() && words.empty())) {
        std::fputs(cli::helpText(args.help ? args.command : std::string(), state).c_str(), stdout);
        return cli::kOk;
    }
    try {
        cli::checkArguments(args, state);
    } catch (const cli::CliError& e) {
        return out.finish(args.command, e.status, e.message);
    }

    const fs::path root = registry->GetRoot();
    const fs::path openFile = cli::OpenProject::fileIn(root);
    cli::OpenProject open = cli::OpenProject::load(openFile);
    open.toState(state);

    cli::CliPrompter prompter(state, out, args.yes);
    cli::CliTaskRunner runner(state, args.quiet || args.json);
    cli::Context context{session, *registry, state, prompter, runner, out, translation.get(), open, args, openFile};

    int status = cli::kOk;
    std::string error;
    try {
        status = cli::runCommand(context);
    } catch (const cli::CliError& e) {
        status = e.status;
        error = e.message;
    } catch (const std::exception& e) {
        status = cli::kFailed;
        error = store::userMessage(e, state);
    }
    // A refused question decides the outcome: what ran after it ran on "No".
    if (prompter.refused()) {
        out.message(prompter.refusedQuestion());
        status = cli::kRefused;
        error = state.Translate("Refused: run again with --yes to answer Yes.");
    }

    // The work directory may have changed even when the command failed; a
    // command that changed nothing writes nothing.
    open.fromState(state);
    try {
        open.save(openFile, state);
    } catch (const std::exception& e) {
        if (status == cli::kOk) {
            status = cli::kFailed;
            error = store::userMessage(e, state);
        }
    }
    return out.finish(args.command, status, error);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName("ostrel-cli");
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ostrel-cli: %s\n", store::userMessage(e, store::AppState{}).c_str());
        return cli::kFailed;
    }
}
