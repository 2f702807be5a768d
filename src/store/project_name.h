#pragma once

#include "store/app_state.h"

#include <filesystem>
#include <optional>
#include <string>

namespace store {

// A project name becomes a folder under PROJECTS, so every name, whether typed
// in the save form, given on the command line, read from an archive's comment
// or from the register, passes the same rules: not empty, none of the
// characters the save form refuses (" ' * . / : < > ? \ ` |), no control
// character, and no longer than the save form allows for this PROJECTS folder.
inline constexpr const char* kRefusedNameCharacters = "\"'*./:<>?\\`|";
inline constexpr int kMaxProjectPath = 228;

// The longest name the PROJECTS folder leaves room for.
int longestProjectName(const std::filesystem::path& projectsDir);

// Why name cannot be a project name (translated), or nothing when it can.
// Trailing blanks do not count: they are removed before a name is used.
std::optional<std::string> projectNameProblem(const std::string& name, const std::filesystem::path& projectsDir,
                                              const AppState& state);

// Whether name passes the rules and its version folder lies inside PROJECTS:
// a register row that breaks them names no folder the program reads.
bool isPassableProjectName(const std::string& name, const std::filesystem::path& projectsDir);

// A name that passes the rules, made from one that may not: refused characters
// become "_", control characters go, the length is cut; "Imported" when nothing
// is left.
std::string passableProjectName(const std::string& name, const std::filesystem::path& projectsDir);

// The folder of a saved version under PROJECTS, checked to lie inside it.
// Throws std::runtime_error (translated) for a name that breaks the rules.
std::filesystem::path versionFolder(const std::filesystem::path& projectsDir, const std::string& name,
                                    const std::string& version, const AppState& state);

} // namespace store
