#pragma once

// The object directory section: a count, one entry (key, record address) per
// object, then the objects' records. Records differ by class and length;
// these are the numbers they are built from.
#include <cstddef>
#include <cstdint>

namespace image::layout::object_directory {

constexpr std::size_t kCount = 0;   // 2 bytes
constexpr std::size_t kEntries = 2; // the first entry

struct Entry {
    static constexpr std::size_t kKey = 0;     // 4 bytes, see key::
    static constexpr std::size_t kAddress = 4; // 4 bytes, the record
    static constexpr std::size_t kSize = 8;
};
// Record addresses in the directory never carry the top bit.
constexpr std::uint32_t kAddressMask = 0x7FFFFFFF;

// An object key: panel, card and address, then profile and CCU index (an
// object) or an event mask (a group member) in the low 12 bits.
namespace key {
constexpr unsigned kPanelShift = 28, kPanelMax = 0xF;
constexpr unsigned kCardShift = 23, kCardMax = 0x1F;
constexpr unsigned kAddressShift = 12, kAddressMax = 0x7FF;
constexpr unsigned kLowMax = 0xFFF;
constexpr unsigned kProfileShift = 8, kProfileMax = 0xF;
constexpr unsigned kCcuIndexMax = 0xFF;
constexpr unsigned kEventMaskShift = 8, kEventMaskMax = 0xF;
} // namespace key

// Every record: its class's prefix, the route byte (alternate route in the
// high nibble), the message header byte and items, the logic list, then its
// class's suffix.
namespace record {
constexpr unsigned kAltRouteShift = 4;
constexpr unsigned kRouteMask = 0xF;
// The message header: output usage in bits 7..6, the items' length below.
constexpr unsigned kOutputUsageShift = 6;
constexpr int kMaxOutputUsage = 3;
constexpr int kMaxMessageBytes = 63;
} // namespace record

// A message item: a header word (last flag, type, text length), the text.
namespace message_item {
constexpr unsigned kLast = 0x8000;
constexpr unsigned kTypeShift = 12;
constexpr unsigned kLengthMask = 0xFFF;
constexpr int kLines = 1;      // the two display lines
constexpr int kCoder = 3;      // a zone's bell code
constexpr std::size_t kCoderLength = 4;
constexpr char kTextPad = ' '; // makes a text even
} // namespace message_item

// The logic list: one word per group fed (type, number), the last flagged.
namespace logic_list {
constexpr unsigned kLast = 0x2000;
constexpr unsigned kTypeShift = 9;
constexpr int kMaxNumber = 0x1FF;
constexpr unsigned kService = 1;
constexpr unsigned kZone = 2;
constexpr unsigned kAnd = 3;
constexpr unsigned kMatrix = 4;
constexpr unsigned kOutputZone = 5;
constexpr unsigned kNothingFed = 0x2200; // a zone entry of number 0, last
} // namespace logic_list

// A group's member list: a count word with kCountFlag, then per member its
// key (with the event mask) and, in a matrix, its x and y bytes.
namespace member_list {
constexpr unsigned kCountFlag = 0x4000;
constexpr std::size_t kMaxMembers = 0x3FFF;
constexpr unsigned kXShift = 8;
} // namespace member_list

// The zone record's prefix word.
namespace zone {
constexpr unsigned kLedShift = 7;
constexpr unsigned kFixedBits = 3u << 4 | 4u << 1;
constexpr unsigned kTroubleBit = 1;
} // namespace zone

} // namespace image::layout::object_directory
