#pragma once

// The contacts section: the head of the market's Contacts block, as stored.
#include <cstddef>

namespace image::layout::contacts {

constexpr std::size_t kSize = 32;

} // namespace image::layout::contacts
