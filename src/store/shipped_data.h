#pragma once

#include "catalogue.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace store {

// A fault in the shipped data, named by file and line.
struct DataError : std::runtime_error {
    DataError(const std::string& file, int line, const std::string& what)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + what), file(file), line(line)
    {
    }
    std::string file;
    int line;
};

// Turns the text under data/ into the tree of table files that installs under
// Root: STATIC (lookups), LOOKUPS (English masters of the translated ones),
// STATIC/SKELETON (the empty project), GLOBAL and TEMP. Rows come from
// data/static/<Table>.csv, data/skeleton/<Table>.csv and data/global/<Table>.csv;
// a table without a file ships empty. The tree is built beside outDir and
// renamed into place only when complete.
void buildShippedTree(const Catalogue& catalogue, const std::filesystem::path& dataDir,
                      const std::filesystem::path& outDir);

// The directory names under Root, as the settings store lays them out.
inline constexpr const char* kStaticDir = "STATIC";
inline constexpr const char* kLookupsDir = "LOOKUPS";
inline constexpr const char* kSkeletonDir = "STATIC/SKELETON";
inline constexpr const char* kGlobalDir = "GLOBAL";
inline constexpr const char* kTempDir = "TEMP";

} // namespace store
