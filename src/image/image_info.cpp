/*
 * Decodes a configuration image's header and section directory into ImageInfo. It reads the fixed
 * header fields, computes a CRC-16 over the image from kCrcFrom, rejects images whose length field
 * disagrees with their size, and works out the base address. It then turns each directory slot's
 * address into an offset, checking each against the image and the sections before it. Helpers
 * format versions and BCD stamps, and SavedCompileTime reads the stamp of the image stored in a
 * version folder's Binary table.
 */
#include "image/image_info.h"

#include "db/session.h"
#include "db/table.h"

#include "image/byte_stream.h"
#include "image/main_dir.h"
#include "store/allocation_table.h"
#include "store/app_state.h"

#include <algorithm>
#include <cstdio>

namespace image {

namespace {

// The head a saved version's compile time is read from: no stamp is trusted in less.
constexpr std::size_t kCompileHead = 76;

// Pairs a directory slot's header offset with the section's English name.
struct SlotName {
    std::size_t slot;
    const char* name;
};

// The sections in the order the image holds them; the reserved slot holds no section.
constexpr SlotName kSectionOrder[] = {
    {header::kCardConfigSlot, "Card configuration"},
    {header::kOperationalConfigSlot, "Operational configuration"},
    {header::kObjectDirSlot, "Object directory"},
    {header::kProfilesSlot, "Profiles"},
    {header::kContactsSlot, "Contacts"},
    {header::kTimeControlsSlot, "Time controls"},
    {header::kRoutingTablesSlot, "Routing tables"},
    {header::kECPDataSlot, "ECP data"},
    {header::kUserLabelsSlot, "User information"},
    {header::kLogicLabelsSlot, "Logic labels"},
    {header::kDialerDefaultsSlot, "Dialer defaults"},
};

// Always eight uppercase digits, so 0x1A prints as "0x0000001A".
std::string hex8(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%8.8X", unsigned(v));
    return buf;
}

// Printing BCD fields in hex shows their digits as decimals: time 0x00143005 gives "14:30:05". The
// time's top byte is not shown.
std::string stamp(std::uint32_t time, std::uint32_t date)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%2.2X/%2.2X/%4.4X %2.2X:%2.2X:%2.2X", unsigned(date >> 24 & 0xFF),
                  unsigned(date >> 16 & 0xFF), unsigned(date & 0xFFFF), unsigned(time >> 16 & 0xFF),
                  unsigned(time >> 8 & 0xFF), unsigned(time & 0xFF));
    return buf;
}

} // namespace

// Lowercase hex of the three low bytes, with the top byte ignored: 0x00010203 gives "01.02.03".
std::string bcdVersionText(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%2.2x.%2.2x.%2.2x", unsigned(v >> 16 & 0xFF), unsigned(v >> 8 & 0xFF),
                  unsigned(v & 0xFF));
    return buf;
}

std::string ImageInfo::stampText() const
{
    return stamped() ? stamp(timeField, dateField) : std::string();
}

ImageInfo DecodeImage(const std::vector<std::uint8_t>& bytes, const store::AppState& state,
                      std::optional<std::uint32_t> baseAddress)
{
    // Every read below is at a fixed offset inside the header and directory, so this check guards
    // all of them.
    if (bytes.size() < header::kSections)
        throw ImageError(state.format("The image is too short: %d bytes, where its header and directory take %d.",
                                      int(bytes.size()), int(header::kSections)));
    ImageInfo info;
    info.size = bytes.size();
    ByteReader r(bytes);
    r.seek(header::kCheckValue);
    info.storedCheck = std::uint16_t(r.u16());
    r.seek(header::kLength);
    info.lengthField = r.u32();
    r.seek(header::kMarker);
    info.marker = std::uint16_t(r.u16());
    r.seek(header::kUtilityVersion);
    info.utilityVersion = r.u32();
    r.seek(header::kProjectVersion);
    info.projectVersion = r.u32();
    r.seek(header::kBuildTime);
    info.timeField = r.u32();
    r.seek(header::kBuildDate);
    info.dateField = r.u32();
    // The stored check is only recorded here, not enforced, and checkVerifies compares the two.
    // The length test below adds in 64 bits so a field near 0xFFFFFFFF cannot wrap: a 100-byte
    // image needs a field of 90.
    info.computedCheck =
        store::Crc16(bytes.data() + header::kCrcFrom, bytes.size() - header::kCrcFrom, header::kCrcSeed);

    // A length that disagrees means a cut or padded copy: its sections cannot be trusted.
    if (std::uint64_t(info.lengthField) + 10 != bytes.size())
        throw ImageError(state.format("The image's length field gives %d bytes, but the image holds %d.",
                                      int(std::min<std::uint64_t>(std::uint64_t(info.lengthField) + 10, 0x7FFFFFFF)),
                                      int(bytes.size())));

    // Reads the 32-bit address held in one directory slot, and moves the reader.
    auto slot = [&](std::size_t at) {
        r.seek(at);
        return r.u32();
    };
    if (baseAddress) {
        info.baseAddress = *baseAddress;
    } else {
        const std::uint32_t second = slot(header::kOperationalConfigSlot);
        // With a second slot of 0x00123456 the base is 0x00120000. When that slot is zero, the
        // first section is taken to start right where the directory ends.
        info.baseAddress = second ? (second & 0xFFFF0000u) : slot(header::kCardConfigSlot) - header::kSections;
    }

    // Absent sections are listed too, with address 0, so the list always follows kSectionOrder.
    for (const auto& s : kSectionOrder) {
        ImageSection section;
        section.slot = s.slot;
        section.name = s.name;
        section.address = slot(s.slot);
        info.sections.push_back(section);
    }
    // Offsets, each checked against the image and the section before it.
    std::size_t previous = header::kSections;
    for (auto& s : info.sections) {
        if (!s.present())
            continue;
        // A signed 64-bit difference makes an address below the base negative instead of wrapping.
        // An offset equal to the image size is accepted as an empty section at the end.
        const std::int64_t offset = std::int64_t(s.address) - std::int64_t(info.baseAddress);
        if (offset < std::int64_t(header::kSections) || offset > std::int64_t(bytes.size()))
            throw ImageError(state.format("The section %s at address %s lies outside the image.",
                                          state.Translate(s.name), hex8(s.address)));
        // Equal offsets pass, so a section may be empty.
        if (std::size_t(offset) < previous)
            throw ImageError(state.format("The section %s at address %s starts before the section in front of it.",
                                          state.Translate(s.name), hex8(s.address)));
        s.offset = std::size_t(offset);
        previous = s.offset;
    }
    // Only checked when the first section is present.
    if (info.sections.front().present() && info.sections.front().offset != header::kSections)
        throw ImageError(state.format("The section %s at address %s does not start where the directory ends.",
                                      state.Translate(info.sections.front().name), hex8(info.sections.front().address)));
    std::size_t end = bytes.size();
    // Walking backwards, each present section runs up to the next present one or the image end:
    // offsets 0x40 and 0x100 in a 0x180-byte image give sizes 0xC0 and 0x80.
    for (auto it = info.sections.rbegin(); it != info.sections.rend(); ++it) {
        if (!it->present())
            continue;
        it->size = end - it->offset;
        end = it->offset;
    }
    return info;
}

std::string CompileTimeText(const std::vector<std::uint8_t>& bytes)
{
    // An image of exactly kCompileHead bytes or fewer also yields empty. Bit 15 of the marker
    // means there is no stamp.
    if (bytes.size() <= kCompileHead)
        return {};
    ByteReader r(bytes);
    r.seek(header::kMarker);
    if (r.u16() & 0x8000)
        return {};
    r.seek(header::kBuildTime);
    const std::uint32_t time = r.u32();
    r.seek(header::kBuildDate);
    return stamp(time, r.u32());
}

std::string SavedCompileTime(db::Session& session, const std::filesystem::path& versionDir)
{
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable folder from throwing.
    if (!std::filesystem::is_directory(versionDir, ec))
        return {};
    try {
        if (!session.tableExists(versionDir.string(), "Binary"))
            return {};
        db::Table binary(session, versionDir.string(), "Binary");
        binary.open();
        // No matching row means there is no image, so the time is empty.
        if (!binary.find(1, 0, 1))
            return {};
        return CompileTimeText(binary["Data"].asBlob());
    } catch (const std::exception&) {
        // A damaged or foreign table only means the time is not known.
        return {};
    }
}

} // namespace image
