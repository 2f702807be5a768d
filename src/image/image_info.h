#pragma once

// Reads back the header and directory of a configuration image, so support can
// see what a panel was given: versions, stamp, length, check value and where
// each section lies. Free of any toolkit; the command line prints it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace db {
class Session;
}
namespace store {
struct AppState;
}

namespace image {

// A short or malformed image; the message is translated.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ImageSection {
    std::size_t slot = 0;     // offset of its directory entry
    const char* name = "";    // English; translate when shown
    std::uint32_t address = 0; // 0: the section is absent
    std::size_t offset = 0;   // from the start of the image
    std::size_t size = 0;     // up to the next present section or the image end

    bool present() const { return address != 0; }
};

struct ImageInfo {
    std::size_t size = 0;          // bytes of the image
    std::uint32_t lengthField = 0; // offset 6: the image length minus 10
    std::uint16_t marker = 0;      // offset 10
    std::uint32_t utilityVersion = 0; // 0x00MMmmrr, BCD
    std::uint32_t projectVersion = 0;
    std::uint32_t timeField = 0;   // 0, hour, minute, second (BCD)
    std::uint32_t dateField = 0;   // month, day, century, year (BCD)
    std::uint16_t storedCheck = 0;
    std::uint16_t computedCheck = 0;
    std::uint32_t baseAddress = 0;
    std::vector<ImageSection> sections; // in the order the image holds them

    bool checkVerifies() const { return storedCheck == computedCheck; }
    // The word at offset 10 with bit 15 set means the image carries no time stamp.
    bool stamped() const { return (marker & 0x8000) == 0; }
    // "MM/DD/YYYY hh:mm:ss"; empty without a stamp.
    std::string stampText() const;
};

// "%2.2x.%2.2x.%2.2x" of a packed BCD version.
std::string bcdVersionText(std::uint32_t version);

// Decodes an image. The base address is the one the image was built for:
// given by the caller when known (Binary.db), else taken back from the high 16
// bits of the second directory entry, as a panel does. Throws ImageError when
// the image is shorter than its header and directory, its length field
// disagrees with its size, or a section lies outside it or out of order.
ImageInfo DecodeImage(const std::vector<std::uint8_t>& image, const store::AppState& state,
                      std::optional<std::uint32_t> baseAddress = std::nullopt);

// The compile time a saved version shows: "MM/DD/YYYY hh:mm:ss" from the head
// of its image, or empty when the image is too short or carries no stamp.
std::string CompileTimeText(const std::vector<std::uint8_t>& image);
// The compile time of panel 1's main image in a saved version's Binary table;
// empty when there is none to read (no directory, no table, no row, a damaged table).
std::string SavedCompileTime(db::Session& session, const std::filesystem::path& versionDir);

} // namespace image
