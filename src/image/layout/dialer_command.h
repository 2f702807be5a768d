#pragma once

// One dialer command, as the output zones' response lists and the dialer
// defaults section both carry it: a header, the message and a size word.
#include <cstddef>

namespace image::layout::dialer_command {

struct Field {
    static constexpr std::size_t kSendOn = 0;        // 1 byte, see kSendOn*
    static constexpr std::size_t kClass = 1;         // 3 bytes, kClassBytes
    static constexpr std::size_t kPriority = 4;      // 1 byte
    static constexpr std::size_t kAccount = 5;       // 1 byte
    static constexpr std::size_t kDelay = 6;         // 2 bytes
    static constexpr std::size_t kMessageLength = 8; // 1 byte
    static constexpr std::size_t kMessage = 9;       // the characters, then a 0 when their count is even
};

constexpr unsigned kClassBytes[3] = {35, 1, 14};
constexpr unsigned kMessagePad = 0;

constexpr unsigned kSendOnAny = 1;
constexpr unsigned kSendOnActivation = 65;
constexpr unsigned kSendOnRestoration = 129;

// The size word after the message: the command's length in words, not counting that word.
constexpr unsigned SizeWord(std::size_t messageLength)
{
    return static_cast<unsigned>(messageLength / 2 + 5);
}

} // namespace image::layout::dialer_command
