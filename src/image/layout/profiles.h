#pragma once

// The profiles section: fixed bytes, the same in every image.
#include <array>
#include <cstddef>
#include <cstdint>

namespace image::layout::profiles {

constexpr std::size_t kBlockSize = 12;
constexpr std::size_t kAllSet = 0;      // 12 bytes 0xFF
constexpr std::size_t kAllClear = 12;   // 12 bytes 0x00
constexpr std::size_t kSequences[2] = {24, 36}; // 0..9 then two end bytes each
constexpr std::size_t kSequenceLength = 10;
constexpr std::uint8_t kSequenceEnds[2] = {0xFF, 0x00};
constexpr std::size_t kSize = 48;

// The whole section as every image carries it.
constexpr std::array<std::uint8_t, kSize> content()
{
    std::array<std::uint8_t, kSize> out{};
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        out[kAllSet + i] = 0xFF;
        out[kAllClear + i] = 0x00;
    }
    for (std::size_t s = 0; s < 2; ++s) {
        for (std::size_t n = 0; n < kBlockSize; ++n)
            out[kSequences[s] + n] = n < kSequenceLength ? std::uint8_t(n) : kSequenceEnds[s];
    }
    return out;
}
constexpr std::array<std::uint8_t, kSize> kContent = content();

} // namespace image::layout::profiles
