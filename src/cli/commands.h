#pragma once

#include "cli/cli_support.h"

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

// Reads the options wherever they stand. Throws CliError(kUsage) for an
// unknown option or one without its value.
Arguments parseArguments(const std::vector<std::string>& args, const store::AppState& state);
// Checks the command's arguments and options. Throws CliError(kUsage).
void checkArguments(const Arguments& args, const store::AppState& state);
// The help of one command, or of the program when command is empty.
std::string helpText(const std::string& command, const store::AppState& state);
// Whether the command needs the tables of the Root (all but help).
bool knownCommand(const std::string& command);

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

// Runs the command; returns the exit status or throws CliError.
int runCommand(Context& context);

} // namespace cli
