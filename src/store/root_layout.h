#pragma once

#include <filesystem>

namespace store {

class TRegistryManager;

// Makes the directory tree under Root and fills it from the shipped tables:
// STATIC, LOOKUPS and the skeleton whenever the shipped data changed (they are
// the installation's); GLOBAL and TEMP tables only where missing; WORK,
// PROJECTS and the user's files are never touched.
void layOutRoot(TRegistryManager& registry, const std::filesystem::path& shippedDir);

// Settles what a program stopped half-way left: a work directory or saved
// version replaced half-way comes back whole, copies that never took their
// place go. Part of layOutRoot; open and save settle their own folder again.
void recoverStoppedWork(TRegistryManager& registry);

// Where the generated tables are: $OSTREL_SHIPPED, then share/ostrel/shipped
// beside the program, then the build tree the program came from.
std::filesystem::path findShippedDir(const std::filesystem::path& executablePath);

// Name of the file that identifies one generation of the shipped data.
inline constexpr const char* kShippedId = "shipped.id";

} // namespace store
