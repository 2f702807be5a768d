#pragma once

// The logic labels section: a directory of (count, block address) entries,
// then one block of fixed-width labels per kind of logic object.
#include <cstddef>

namespace image::layout::logic_labels {

// The kinds, in the order of their directory entries; the first entry is
// never used and stays 0, 0.
enum Kind : std::size_t { kUnused, kZones, kAndGroups, kMatrices, kServices, kTimeControls, kOutputGroups, kKinds };

struct Entry {
    static constexpr std::size_t kCount = 0;   // 2 bytes: labels of the numbers 1..count
    static constexpr std::size_t kAddress = 2; // 4 bytes: the block; 0 without labels
    static constexpr std::size_t kSize = 6;
};
constexpr std::size_t kDirectorySize = kKinds * Entry::kSize;

constexpr std::size_t kLabelSize = 15; // characters, 0-filled
constexpr unsigned kLabelFill = 0;
constexpr unsigned kBlockPad = 0xFF;   // after a block of odd length

} // namespace image::layout::logic_labels
