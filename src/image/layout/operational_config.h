#pragma once

// The operational configuration: the market's OpConfig block with the
// project's options and timers in place.
#include <array>
#include <cstddef>

namespace image::layout::operational_config {

constexpr std::size_t kSize = 276;

constexpr std::size_t kSilenceResound = 4;   // 4 bytes, seconds
constexpr std::size_t kACDelay = 8;          // 2 bytes
constexpr std::size_t kSilenceInhibit = 10;  // 2 bytes
constexpr std::size_t kWaterflow = 12;       // 2 bytes, 1 or 0
constexpr std::size_t kAutoSilence = 14;     // 2 bytes
constexpr std::size_t kUserTimeout = 16;     // 2 bytes; the market's value unless debugging
constexpr std::size_t kSignalOptions = 18;   // 2 bytes, see kSignal*
constexpr std::size_t kTwoStage = 24;        // 2 bytes, seconds or 0
constexpr std::size_t kTroubleReminder = 34; // 2 bytes, minutes or 0
constexpr std::size_t kModeWord = 38;        // 2 bytes, see kDelayModeShift..
constexpr std::size_t kMarket = 42;          // 1 byte
constexpr std::size_t kEventClass = 44;      // one byte per CCU index
constexpr std::size_t kEventClassCount = 72;
// The common alarm, supervisory and trouble indicators' masks, 1 byte each.
constexpr std::array<std::size_t, 3> kCommonIndicators = {156, 159, 162};

// The signal options word: always 10, plus these.
constexpr unsigned kSignalBase = 10;
constexpr unsigned kSignalAutoSilence = 1;
constexpr unsigned kSignalDrill = 4;

constexpr unsigned kTwoStageOn = 300;        // the second stage after five minutes
constexpr unsigned kTroubleReminderOn = 1425; // the reminder once a day

// The mode word: EN54 delay mode in the high byte, language, zone resound.
constexpr unsigned kDelayModeShift = 8;
constexpr unsigned kLanguageShift = 3;
constexpr unsigned kLanguageMask = 0x1F;
constexpr unsigned kZoneResoundBit = 4;

} // namespace image::layout::operational_config
