#pragma once

// The time controls section: a count, then one fixed-size record per time
// control, the dialer's test-call timers included.
#include <cstddef>

namespace image::layout::time_controls {

constexpr std::size_t kCount = 0;   // 2 bytes
constexpr std::size_t kRecords = 2; // the first record

// Offsets within one record; the masks' bits are the hours, months, weekdays
// and dates the time control fires on.
struct Record {
    static constexpr std::size_t kHours = 0;     // 4 bytes, bit mask
    static constexpr std::size_t kMinute = 4;    // 1 byte
    static constexpr std::size_t kNumber = 5;    // 1 byte, the time control's address
    static constexpr std::size_t kMonth = 6;     // 2 bytes, bit mask
    static constexpr std::size_t kDayOfWeek = 8; // 2 bytes, bit mask
    static constexpr std::size_t kDate = 10;     // 4 bytes, bit mask
    static constexpr std::size_t kDuration = 14; // 4 bytes, seconds
    static constexpr std::size_t kSize = 18;
};

// Numbers from here on are the dialer's test-call timers, one per account.
constexpr int kFirstTestTimer = 248;

} // namespace image::layout::time_controls
