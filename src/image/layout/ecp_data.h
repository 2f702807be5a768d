#pragma once

// The ECP data section: fixed bytes, the same in every image.
#include <array>
#include <cstddef>
#include <cstdint>

namespace image::layout::ecp_data {

constexpr std::size_t kSize = 14;
constexpr std::array<std::uint8_t, kSize> kContent = {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00,
                                                      0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00};

} // namespace image::layout::ecp_data
