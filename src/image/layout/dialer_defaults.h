#pragma once

// The dialer defaults section: six fixed-size entries, each a dialer command
// (see dialer_command.h) filled up with 0xFFFF words.
#include "image/layout/dialer_command.h"

#include <cstddef>

namespace image::layout::dialer_defaults {

constexpr std::size_t kEntrySize = 30;
constexpr std::size_t kEntries = 6;
// Longest message whose entry still fits its 30 bytes.
constexpr std::size_t kMaxMessage = 17;
constexpr unsigned kFillWord = 0xFFFF;

// The events, activations first, then the same three restorations.
enum Event : std::size_t { kAlarm, kTrouble, kSupervisory, kEvents };
constexpr unsigned kPriority[kEvents] = {79, 210, 160};

// A Contact ID account sends a default without a message as this blank entry
// after the command header: its length byte, zeros, 0xFF bytes, zeros.
constexpr unsigned kContactIdFormat = 1;
constexpr unsigned kBlankLength = 9;
constexpr std::size_t kBlankZeros = 10;
constexpr std::size_t kBlankSet = 9;
constexpr std::size_t kBlankTail = 2;

} // namespace image::layout::dialer_defaults
