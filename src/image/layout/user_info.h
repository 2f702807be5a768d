#pragma once

// The user information section: four text addresses, then the texts, each a
// length word and its characters, padded to an even length.
#include <cstddef>

namespace image::layout::user_info {

// The texts, in the order of their addresses.
enum Text : std::size_t { kFacility, kProgrammer, kPhone, kCompany, kTextCount };

constexpr std::size_t kAddressSize = 4;
constexpr std::size_t kAddresses = 0;                       // kTextCount addresses
constexpr std::size_t kTexts = kTextCount * kAddressSize;   // the first text
constexpr std::size_t kLengthSize = 2;                      // before each text
constexpr unsigned kPad = 0;                                // makes an odd text even

} // namespace image::layout::user_info
