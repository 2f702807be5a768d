/*
 * Reads back the image's fixed-layout sections from a ByteReader into plain structs and arrays.
 * Most readers note the start position and then seek to each field by its layout offset, so the
 * order of the reads does not have to match the order of the bytes. Sections that hold image
 * addresses turn them into reader offsets by subtracting the base address. Every reader except the
 * routing one then seeks to the section's end so the next reader can start there.
 */
#include "image/section_readers.h"

#include "image/layout/routing_tables.h"
#include "image/layout/time_controls.h"

#include <algorithm>
#include <stdexcept>

namespace image {

namespace {

// The array is value-initialised, so any element the copy does not reach stays 0.
template <std::size_t N>
std::array<std::uint8_t, N> fixedBytes(ByteReader& r)
{
    const std::vector<std::uint8_t> bytes = r.bytes(N);
    std::array<std::uint8_t, N> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

// The image offset of an address the section holds.
std::size_t offsetOf(std::uint32_t address, std::uint32_t baseAddress)
{
    // Example: with a base of 0x1000, the address 0x1010 gives offset 0x10. An address below the
    // base throws instead of wrapping around as an unsigned value.
    if (address < baseAddress)
        throw std::out_of_range("image address below the base address");
    return address - baseAddress;
}

// Strips every trailing fill character, not just one, so "AB\0\0" becomes "AB".
std::string withoutTrailing(std::string text, char fill)
{
    while (!text.empty() && text.back() == fill)
        text.pop_back();
    return text;
}

} // namespace

OperationalConfig ReadOperationalConfig(ByteReader& r)
{
    namespace L = layout::operational_config;
    // The whole block is kept in c.block, and that read moves the position. Every field after it
    // is therefore read by seeking back from start.
    const std::size_t start = r.position();
    OperationalConfig c;
    c.block = r.bytes(L::kSize);
    const auto word = [&](std::size_t at) {
        r.seek(start + at);
        return r.u16();
    };
    r.seek(start + L::kSilenceResound);
    c.silenceResound = r.u32();
    c.acDelay = word(L::kACDelay);
    c.silenceInhibit = word(L::kSilenceInhibit);
    c.waterflow = word(L::kWaterflow) != 0;
    c.autoSilence = word(L::kAutoSilence);
    c.userTimeout = word(L::kUserTimeout);
    c.signalOptions = word(L::kSignalOptions);
    c.autoSilenceSignal = (c.signalOptions & L::kSignalAutoSilence) != 0;
    c.drill = (c.signalOptions & L::kSignalDrill) != 0;
    c.twoStage = word(L::kTwoStage);
    c.troubleReminder = word(L::kTroubleReminder);
    const unsigned mode = word(L::kModeWord);
    // The delay mode takes every bit above its shift, while the language is masked to its own
    // width.
    c.delayMode = mode >> L::kDelayModeShift;
    c.language = (mode >> L::kLanguageShift) & L::kLanguageMask;
    c.zoneResound = (mode & L::kZoneResoundBit) != 0;
    c.market = c.block[L::kMarket];
    std::copy_n(c.block.begin() + L::kEventClass, L::kEventClassCount, c.eventClass.begin());
    for (std::size_t i = 0; i < L::kCommonIndicators.size(); ++i)
        c.commonIndicators[i] = c.block[L::kCommonIndicators[i]];
    // Leaves the position at the section's end whatever field was read last.
    r.seek(start + L::kSize);
    return c;
}

std::array<std::uint8_t, layout::profiles::kSize> ReadProfiles(ByteReader& r)
{
    return fixedBytes<layout::profiles::kSize>(r);
}

std::array<std::uint8_t, layout::contacts::kSize> ReadContacts(ByteReader& r)
{
    return fixedBytes<layout::contacts::kSize>(r);
}

std::vector<TimeControl> ReadTimeControls(ByteReader& r)
{
    using R = layout::time_controls::Record;
    const std::size_t start = r.position();
    // The record count is a word at a fixed offset; the records follow at kRecords, each R::kSize
    // bytes.
    r.seek(start + layout::time_controls::kCount);
    const unsigned count = r.u16();
    std::vector<TimeControl> out;
    out.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t at = start + layout::time_controls::kRecords + i * R::kSize;
        TimeControl t;
        r.seek(at + R::kHours);
        t.hours = r.u32();
        r.seek(at + R::kMinute);
        t.minute = r.u8();
        r.seek(at + R::kNumber);
        t.number = r.u8();
        r.seek(at + R::kMonth);
        t.month = r.u16();
        r.seek(at + R::kDayOfWeek);
        t.dayOfWeek = r.u16();
        r.seek(at + R::kDate);
        t.date = r.u32();
        r.seek(at + R::kDuration);
        t.duration = r.u32();
        // After the last record the position rests at its end. With a count of 0 it rests just
        // past the count word.
        r.seek(at + R::kSize);
        out.push_back(t);
    }
    return out;
}

std::vector<unsigned> ReadRoutingTables(ByteReader& r, std::size_t sectionSize)
{
    std::vector<unsigned> masks;
    // Only whole masks are read. For example, a 10-byte section with 4-byte masks yields 2 masks
    // and leaves the last 2 bytes unread.
    for (std::size_t i = 0; i < sectionSize / layout::routing_tables::kMaskSize; ++i)
        masks.push_back(r.u16());
    return masks;
}

std::array<std::uint8_t, layout::ecp_data::kSize> ReadECPData(ByteReader& r)
{
    return fixedBytes<layout::ecp_data::kSize>(r);
}

UserInfo ReadUserInfo(ByteReader& r, std::uint32_t baseAddress)
{
    namespace L = layout::user_info;
    const std::size_t start = r.position();
    std::string texts[L::kTextCount];
    // Texts may lie anywhere the address table points. The end starts just past the table and
    // grows to the farthest byte any text occupied.
    std::size_t end = start + L::kTexts;
    for (std::size_t i = 0; i < L::kTextCount; ++i) {
        r.seek(start + L::kAddresses + i * L::kAddressSize);
        // Each entry of the address table is an image address; the text it points to starts with a
        // 16-bit length.
        r.seek(offsetOf(r.u32(), baseAddress));
        const unsigned length = r.u16();
        // The pad is the one 0 character a text of odd length got.
        texts[i] = textFromPanel(withoutTrailing(r.raw(length), char(L::kPad)));
        end = std::max(end, r.position());
    }
    r.seek(end);
    return {texts[L::kFacility], texts[L::kProgrammer], texts[L::kPhone], texts[L::kCompany]};
}

LogicLabels ReadLogicLabels(ByteReader& r, std::uint32_t baseAddress)
{
    namespace L = layout::logic_labels;
    using E = L::Entry;
    const std::size_t start = r.position();
    LogicLabels out;
    // The directory holds kKinds entries, each with a count and an address of its labels.
    std::size_t end = start + L::kDirectorySize;
    for (std::size_t k = 0; k < L::kKinds; ++k) {
        r.seek(start + k * E::kSize + E::kCount);
        const unsigned count = r.u16();
        r.seek(start + k * E::kSize + E::kAddress);
        const std::uint32_t address = r.u32();
        // A kind with no labels, or with no address, keeps an empty list.
        if (count == 0 || address == 0)
            continue;
        r.seek(offsetOf(address, baseAddress));
        for (unsigned n = 0; n < count; ++n)
            out.kinds[k].push_back(textFromPanel(withoutTrailing(r.raw(L::kLabelSize), char(L::kLabelFill))));
        // Example: 3 labels of 5 bytes take 15 bytes, so one pad byte follows before the next
        // block.
        if (count * L::kLabelSize % 2 != 0)
            r.u8(); // the block's pad
        end = std::max(end, r.position());
    }
    r.seek(end);
    return out;
}

std::array<DialerDefault, layout::dialer_defaults::kEntries> ReadDialerDefaults(ByteReader& r)
{
    namespace L = layout::dialer_defaults;
    using F = layout::dialer_command::Field;
    const std::size_t start = r.position();
    std::array<DialerDefault, L::kEntries> out;
    for (std::size_t i = 0; i < L::kEntries; ++i) {
        // Each entry is read at a fixed stride, using the dialer command's field offsets.
        const std::size_t at = start + i * L::kEntrySize;
        DialerDefault& d = out[i];
        r.seek(at + F::kSendOn);
        d.sendOn = r.u8();
        r.seek(at + F::kPriority);
        d.priority = r.u8();
        r.seek(at + F::kAccount);
        d.account = r.u8();
        r.seek(at + F::kMessageLength);
        const unsigned length = r.u8();
        // The message bytes follow the length byte directly.
        const std::string text = r.raw(length);
        // Panel texts hold no 0 character: a first one marks the blank entry.
        d.blank = length == L::kBlankLength && text.front() == '\0';
        if (!d.blank)
            d.message = textFromPanel(text);
    }
    // Leaves the position after the last entry, whatever its message length.
    r.seek(start + L::kEntries * L::kEntrySize);
    return out;
}

} // namespace image
