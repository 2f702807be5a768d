#pragma once

// What every command handler works with: the run's pieces as main hands them
// over, the project commands answered from the command line, and the few
// steps several commands share.

#include "cli/cli_support.h"

#include "store/project_files.h"

#include <QString>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace db {
class Session;
}
namespace i18n {
class TTranslationDataModule;
}
namespace store {
class TRegistryManager;
}

namespace cli {

// The command line, split into the command, its arguments and the options.
struct Arguments {
    std::string command;
    std::vector<std::string> positional; // after the command
    std::optional<std::string> root;
    std::optional<int> language;
    bool json = false;
    bool yes = false;
    bool discard = false;
    bool quiet = false;
    bool help = false;
    bool force = false;
    std::optional<std::string> description;
    std::optional<int> panel;
    std::optional<std::string> format;
    std::optional<std::string> output;
};

struct Context {
    db::Session& session;
    store::TRegistryManager& registry;
    store::AppState& state;
    CliPrompter& prompter;
    CliTaskRunner& runner;
    Output& out;
    i18n::TTranslationDataModule* translation;
    OpenProject& open;
    const Arguments& args;
    std::filesystem::path openFile; // where the open project is recorded
};

QString qs(const std::string& s);
// "0x" and the value in upper-case hex, zero-padded to digits.
std::string hex(unsigned value, int digits);
std::string rtrim(std::string s);
// "1.2.3" or "01.02.03": one to three numbers of 0 to 99, as the register
// writes versions. Throws CliError(kUsage).
std::string versionArgument(const std::string& text, const store::AppState& state);

// The dialogs of the project commands, answered from the command line.
class ArgumentDialogs : public store::ProjectDialogs {
public:
    ArgumentDialogs(const store::AppState& state, platform::Prompter& prompter) : state_(state), prompter_(prompter) {}

    std::optional<store::ChosenProject> chosen;
    std::optional<store::SaveRequest> save;
    std::optional<std::filesystem::path> file;
    bool descriptionGiven = false;

    std::optional<store::ChosenProject> chooseProject(const std::string&) override { return chosen; }
    std::optional<store::SaveRequest> saveProjectAs(const std::string&, const std::string& description) override;
    std::optional<std::filesystem::path> importFile(const std::string&) override { return file; }
    std::optional<std::filesystem::path> exportFile(const std::string&, const std::string&) override;

private:
    const store::AppState& state_;
    platform::Prompter& prompter_;
};

// The run's pieces, and the project commands' dialogs and bodies over them.
// The bodies call back into this object: it stays where it was made.
class CommandContext : public Context {
public:
    explicit CommandContext(const Context& run);
    CommandContext(const CommandContext&) = delete;
    CommandContext& operator=(const CommandContext&) = delete;

    ArgumentDialogs dialogs;
    store::ProjectFiles files;

    [[noreturn]] void fail(const std::string& message) const;
    // A command body ended without doing its work: the runner's error, or the
    // message the command showed.
    [[noreturn]] void failed() const;
    // Before the work directory changes, the record says that no project is
    // open; a record that cannot be written stops the command there.
    void recordNothingOpen();
    void requireProject() const;

    const std::string& argument(std::size_t i) const { return args.positional.at(i); }
    std::filesystem::path pathArgument(std::size_t i) const;

    // The open project's fields in the JSON result.
    void projectResult();
    bool registered(const std::string& name, const std::string& version);
    // NAME VERSION of a saved version that must exist.
    store::ChosenProject chooseFromArguments();
    // The window asks before the open project is replaced; only Yes saves it.
    void askToSave();
    void saveInPlace();
    // Runs the checks; the list stays in Tivel_Temp Errors for the report.
    int runValidation();
};

} // namespace cli
