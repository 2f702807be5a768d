#pragma once

#include "store/app_state.h"

namespace db {
class Session;
}

namespace store {

// The structure version this release writes into Project.ParadoxVersion.
inline constexpr const char* kProjectStructureVersion = "02.49.06";

// Checks the structure version of the project just copied into the work
// directory (Tivel_Work) and brings it to the current structure. True when the
// project can be used; false for a version this release does not know, and for
// a project without a readable version. Either way the project starts
// unmodified.
bool UpdateProject(db::Session& session, AppState& state);

} // namespace store
