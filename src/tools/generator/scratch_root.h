#pragma once

// A root directory for a generated project, laid out from the shipped tree:
// WORK holds the skeleton (as New copies it), STATIC, LOOKUPS and GLOBAL the
// shipped tables, TEMP the scratch tables.
#include <filesystem>

namespace db {
class Session;
}

namespace gen {

// The shipped tree of the build this program came from.
std::filesystem::path DefaultShippedDir();

// Creates root and its directories; WORK is emptied first so the skeleton is
// all it holds.
void LayOutRoot(const std::filesystem::path& root, const std::filesystem::path& shipped);

// Binds the program's aliases to the root's directories.
void BindAliases(db::Session& session, const std::filesystem::path& root);

} // namespace gen
