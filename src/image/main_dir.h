#pragma once

#include "image/build_context.h"
#include "image/byte_stream.h"

#include <cstddef>
#include <cstdint>

namespace image {

// The date and time an image is stamped with; every panel of one build gets
// the same one.
struct BuildDateTime {
    int year = 2000, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
};

// Offsets of the image header and directory that the build and the image
// reader share.
namespace header {
constexpr std::size_t kCheckValue = 4;      // CRC-16 of bytes 10.., written by the stamp
constexpr std::size_t kLength = 6;          // image length minus 10
constexpr std::size_t kMarker = 10;         // 0x7F 0xFF
constexpr std::size_t kUtilityVersion = 12; // 0, major, minor, release (BCD); written by the stamp
constexpr std::size_t kProjectVersion = 16; // 0 and the project version's three BCD bytes
constexpr std::size_t kBuildTime = 20;      // 0, hour, minute, second (BCD)
constexpr std::size_t kBuildDate = 24;      // month, day, century, year (BCD)
constexpr std::size_t kDirectory = 28;      // 37 address slots
constexpr int kSlots = 37;
constexpr std::size_t kSections = 176;      // the card configuration starts here
constexpr std::uint16_t kCrcSeed = 0xE553;
constexpr std::size_t kCrcFrom = 10;

// Directory slots, by offset.
constexpr std::size_t kCardConfigSlot = 28;
constexpr std::size_t kOperationalConfigSlot = 32;
constexpr std::size_t kObjectDirSlot = 36;
constexpr std::size_t kProfilesSlot = 40;
constexpr std::size_t kContactsSlot = 44;
constexpr std::size_t kTimeControlsSlot = 48;
constexpr std::size_t kRoutingTablesSlot = 52;
constexpr std::size_t kECPDataSlot = 56;
constexpr std::size_t kUserLabelsSlot = 60;
constexpr std::size_t kLogicLabelsSlot = 64;
constexpr std::size_t kReservedSlot = 68;
constexpr std::size_t kDialerDefaultsSlot = 72;
constexpr std::size_t kUnusedSlots = 76; // 25 slots, always 0
} // namespace header

// Writes the configuration image of one panel: the header, the directory of
// section addresses and the sections one after the other.
class TMainDir {
public:
    explicit TMainDir(BuildContext& context) : context_(context) {}

    int Panel = 0;
    BuildDateTime BuildTime;

    // Writes the whole image into an empty stream; the stream's size is the
    // image length afterwards.
    void WriteImage(ByteStream& stream);

private:
    void writeHeader(ByteStream& stream);
    bool constantStamp();

    BuildContext& context_;
};

} // namespace image
