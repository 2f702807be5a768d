#pragma once

#include "cli/command_context.h"

#include <string>
#include <vector>

namespace cli {

// Reads the options wherever they stand. Throws CliError(kUsage) for an
// unknown option or one without its value.
Arguments parseArguments(const std::vector<std::string>& args, const store::AppState& state);
// Checks the command's arguments and options. Throws CliError(kUsage).
void checkArguments(const Arguments& args, const store::AppState& state);
// The help of one command, or of the program when command is empty.
std::string helpText(const std::string& command, const store::AppState& state);
// Whether the command needs the tables of the Root (all but help).
bool knownCommand(const std::string& command);
// Whether the command reads the translated lookup tables, which then must be
// in the run's language.
bool usesLookupTexts(const std::string& command);

// Runs the command; returns the exit status or throws CliError.
int runCommand(const Context& context);

} // namespace cli
