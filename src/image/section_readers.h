#pragma once

// Readers of the image's fixed-layout sections, each the inverse of its
// builder in operational_tables.h and using the same layout. A reader starts
// at the reader's position (the section's offset in the whole image) and
// leaves the position at the section's end; sections that hold image
// addresses take the base address the image was built for.
#include "image/byte_stream.h"
#include "image/layout/contacts.h"
#include "image/layout/dialer_defaults.h"
#include "image/layout/ecp_data.h"
#include "image/layout/logic_labels.h"
#include "image/layout/operational_config.h"
#include "image/layout/profiles.h"
#include "image/layout/user_info.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace image {

struct OperationalConfig {
    std::uint32_t silenceResound = 0;
    unsigned acDelay = 0;
    unsigned silenceInhibit = 0;
    bool waterflow = false;
    unsigned autoSilence = 0;
    unsigned userTimeout = 0;
    unsigned signalOptions = 0; // the whole word; see autoSilenceSignal and drill
    bool autoSilenceSignal = false;
    bool drill = false;
    unsigned twoStage = 0;
    unsigned troubleReminder = 0;
    unsigned delayMode = 0;
    unsigned language = 0;
    bool zoneResound = false;
    unsigned market = 0;
    std::array<std::uint8_t, layout::operational_config::kEventClassCount> eventClass{};
    std::array<std::uint8_t, layout::operational_config::kCommonIndicators.size()> commonIndicators{};
    // The whole block, for the fields the project does not set.
    std::vector<std::uint8_t> block;
};

struct TimeControl {
    std::uint32_t hours = 0;
    unsigned minute = 0;
    unsigned number = 0;
    unsigned month = 0;
    unsigned dayOfWeek = 0;
    std::uint32_t date = 0;
    std::uint32_t duration = 0;

    bool operator==(const TimeControl&) const = default;
};

struct UserInfo {
    std::string facility, programmer, phone, company; // UTF-8

    bool operator==(const UserInfo&) const = default;
};

// Labels of the numbers 1..n of each kind of logic object, UTF-8, without
// their fill; a number without a label reads as an empty text.
struct LogicLabels {
    std::array<std::vector<std::string>, layout::logic_labels::kKinds> kinds;
    const std::vector<std::string>& of(layout::logic_labels::Kind kind) const { return kinds[kind]; }
};

struct DialerDefault {
    unsigned sendOn = 0;
    unsigned priority = 0;
    unsigned account = 0;
    bool blank = false;  // the Contact ID entry without a message
    std::string message; // UTF-8

    bool operator==(const DialerDefault&) const = default;
};

OperationalConfig ReadOperationalConfig(ByteReader& reader);
std::array<std::uint8_t, layout::profiles::kSize> ReadProfiles(ByteReader& reader);
std::array<std::uint8_t, layout::contacts::kSize> ReadContacts(ByteReader& reader);
std::vector<TimeControl> ReadTimeControls(ByteReader& reader);
// The routing section has no count: the caller knows its size from the
// directory (ImageSection::size).
std::vector<unsigned> ReadRoutingTables(ByteReader& reader, std::size_t sectionSize);
std::array<std::uint8_t, layout::ecp_data::kSize> ReadECPData(ByteReader& reader);
UserInfo ReadUserInfo(ByteReader& reader, std::uint32_t baseAddress);
LogicLabels ReadLogicLabels(ByteReader& reader, std::uint32_t baseAddress);
std::array<DialerDefault, layout::dialer_defaults::kEntries> ReadDialerDefaults(ByteReader& reader);

} // namespace image
