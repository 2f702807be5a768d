#pragma once

// The routing tables section: one mask word per route in key order, with no
// count; the section ends where the next one starts.
#include <cstddef>

namespace image::layout::routing_tables {

constexpr std::size_t kMaskSize = 2;

} // namespace image::layout::routing_tables
