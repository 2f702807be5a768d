// Reading back an image's header and directory: what support is shown of what
// a panel was given, and clear errors for images that cannot be trusted.
#include "image/image_info.h"
#include "image/main_dir.h"
#include "image/transmit_build.h"

#include "image/project_fixture.h"
#include "store/allocation_table.h"
#include "store/project_objects.h"

#include <functional>

using image::ByteStream;
using image::DecodeImage;
using image::ImageError;
using fixture::Bytes;
namespace header = image::header;


namespace {

constexpr std::uint32_t kBase = 0x2B0000;

// An image with the sections of the given sizes, in directory order (0: absent),
// stamped with its check value.
Bytes makeImage(const std::vector<std::pair<std::size_t, std::size_t>>& sections, std::uint16_t marker = 0x7FFF)
{
    ByteStream s;
    // The header and directory start as zeros up to the first section. A slot that is never
    // written stays 0, and the decoder reports that section as absent.
    s.fill(0, header::kSections);
    s.putU16At(header::kMarker, marker);
    s.putU32At(header::kUtilityVersion, 0x024906);
    s.putU32At(header::kProjectVersion, 0x010203);
    s.putU32At(header::kBuildTime, 0x00235907);
    s.putU32At(header::kBuildDate, 0x12312005);
    // Each present section gets its own fill byte, counting from 1, so the bytes of neighbouring
    // sections differ.
    std::uint8_t fillByte = 1;
    for (auto [slot, size] : sections) {
        if (size == 0)
            continue;
        // The slot holds the section's address: kBase plus the current image size, which is where
        // this section's bytes are about to go. For example, the first present section starts at
        // offset kSections, so its slot gets kBase + kSections.
        s.putU32At(slot, kBase + std::uint32_t(s.size()));
        s.seekEnd();
        s.fill(fillByte++, size);
    }
    // The length field counts every byte but 10, so the decoder expects lengthField + 10 to equal
    // the image size.
    s.putU32At(header::kLength, std::uint32_t(s.size() - 10));
    Bytes b = s.take();
    // The check value is computed last, over everything from kCrcFrom to the end. Any byte changed
    // afterwards in that range, including a directory slot, makes the check fail.
    const std::uint16_t crc = store::Crc16(b.data() + header::kCrcFrom, b.size() - header::kCrcFrom, header::kCrcSeed);
    // The check value is stored high byte first, the same byte order as putU32 below.
    b[header::kCheckValue] = std::uint8_t(crc >> 8);
    b[header::kCheckValue + 1] = std::uint8_t(crc);
    return b;
}

// Slots are listed in directory order with the sizes makeImage gives them. Dialer defaults has
// size 0, so it is absent here, and tests change it by index 10.
const std::vector<std::pair<std::size_t, std::size_t>> kTypical{
    {header::kCardConfigSlot, 40},  {header::kOperationalConfigSlot, 30}, {header::kObjectDirSlot, 20},
    {header::kProfilesSlot, 10},    {header::kContactsSlot, 4},           {header::kTimeControlsSlot, 6},
    {header::kRoutingTablesSlot, 8}, {header::kECPDataSlot, 2},           {header::kUserLabelsSlot, 12},
    {header::kLogicLabelsSlot, 14}, {header::kDialerDefaultsSlot, 0}};

// Writes v big-endian, most significant byte first. This matches how the directory is read back in
// the base-address test.
void putU32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

} // namespace

TEST(ImageInfo, HeaderFieldsAndSectionsOfAWellFormedImage)
{
    store::AppState state;
    const Bytes b = makeImage(kTypical);
    const image::ImageInfo info = DecodeImage(b, state);
    EXPECT_EQ(info.size, b.size());
    EXPECT_EQ(info.lengthField + 10, b.size());
    EXPECT_EQ(image::bcdVersionText(info.utilityVersion), "02.49.06");
    EXPECT_EQ(image::bcdVersionText(info.projectVersion), "01.02.03");
    EXPECT_TRUE(info.stamped());
    EXPECT_EQ(info.stampText(), "12/31/2005 23:59:07");
    EXPECT_TRUE(info.checkVerifies());
    EXPECT_EQ(info.baseAddress, kBase);

    ASSERT_EQ(info.sections.size(), kTypical.size());
    // makeImage lays present sections end to end from kSections, so each expected offset is the
    // previous one plus its size.
    std::size_t offset = header::kSections;
    for (std::size_t i = 0; i < kTypical.size(); ++i) {
        const auto& s = info.sections[i];
        EXPECT_EQ(s.slot, kTypical[i].first);
        EXPECT_EQ(s.present(), kTypical[i].second != 0) << s.name;
        if (!s.present())
            continue;
        EXPECT_EQ(s.offset, offset) << s.name;
        EXPECT_EQ(s.address, kBase + offset) << s.name;
        EXPECT_EQ(s.size, kTypical[i].second) << s.name;
        offset += s.size;
    }
    EXPECT_STREQ(info.sections.back().name, "Dialer defaults");
}

TEST(ImageInfo, SizesRunToTheNextPresentSectionOrTheEnd)
{
    store::AppState state;
    // Contacts and ECP data absent, dialer defaults present and last.
    auto layout = kTypical;
    // Index 4 is contacts, index 7 is ECP data and index 10 is dialer defaults.
    layout[4].second = 0;
    layout[7].second = 0;
    layout[10].second = 9;
    const image::ImageInfo info = DecodeImage(makeImage(layout), state);
    // Sizes are not stored in the image, so they come from offsets. With contacts absent, profiles
    // runs the 10 bytes up to time controls.
    EXPECT_EQ(info.sections[3].size, 10u); // profiles, up to time controls
    EXPECT_FALSE(info.sections[4].present());
    EXPECT_EQ(info.sections[6].size, 8u);  // routing tables, up to user information
    EXPECT_EQ(info.sections[10].size, 9u); // dialer defaults, up to the end
}

TEST(ImageInfo, AGivenBaseAddressWinsAndAChangedByteFailsTheCheck)
{
    store::AppState state;
    Bytes b = makeImage(kTypical);
    // An image built for 0x280000 is read with the base its Binary.db row gives.
    for (std::size_t slot = header::kDirectory; slot < header::kSections; slot += 4) {
        // Each slot is read big-endian. Zero slots are absent sections and are left at zero.
        const std::uint32_t v = std::uint32_t(b[slot]) << 24 | b[slot + 1] << 16 | b[slot + 2] << 8 | b[slot + 3];
        if (v)
            putU32(b, slot, v - kBase + 0x280000);
    }
    // Every address was shifted by the same amount as the base, so offsets (address minus base)
    // stay unchanged. Section 1 still starts at kSections + 40, right after the 40-byte card
    // configuration.
    const image::ImageInfo moved = DecodeImage(b, state, 0x280000u);
    EXPECT_EQ(moved.baseAddress, 0x280000u);
    EXPECT_EQ(moved.sections[1].offset, header::kSections + 40);
    EXPECT_FALSE(moved.checkVerifies()); // the directory changed after the stamp

    Bytes c = makeImage(kTypical);
    // Flipping one bit in the last byte stays inside the checked range but leaves the directory
    // valid, so decoding succeeds and only the check values differ.
    c.back() ^= 0x01;
    const image::ImageInfo damaged = DecodeImage(c, state);
    EXPECT_NE(damaged.storedCheck, damaged.computedCheck);
}

TEST(ImageInfo, NoStampWhenTheMarkerSaysSo)
{
    store::AppState state;
    const image::ImageInfo info = DecodeImage(makeImage(kTypical, 0xFFFF), state);
    EXPECT_FALSE(info.stamped());
    EXPECT_EQ(info.stampText(), "");
    // CompileTimeText reads a stamp straight from raw bytes, with no AppState or decoding.
    EXPECT_EQ(image::CompileTimeText(makeImage(kTypical, 0xFFFF)), "");
    EXPECT_EQ(image::CompileTimeText(makeImage(kTypical)), "12/31/2005 23:59:07");
    // The head of 76 bytes is not enough to trust a stamp.
    EXPECT_EQ(image::CompileTimeText(Bytes(76, 0)), "");
}

TEST(ImageInfo, ImagesThatCannotBeTrustedAreRefusedWithAClearMessage)
{
    store::AppState state;
    // Each case damages a freshly made, well-formed image in one way. Each message only needs to
    // appear as a substring of the error text.
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* message;
    } cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, "too short: 0 bytes"},
        {"cut inside the directory", [](Bytes& b) { b.resize(100); }, "too short: 100 bytes"},
        {"cut after the directory", [](Bytes& b) { b.resize(b.size() - 5); }, "length field gives"},
        {"padded", [](Bytes& b) { b.push_back(0); }, "length field gives"},
        {"section beyond the end",
         [](Bytes& b) { putU32(b, header::kLogicLabelsSlot, kBase + std::uint32_t(b.size()) + 1); }, "outside the image"},
        {"section inside the header", [](Bytes& b) { putU32(b, header::kProfilesSlot, kBase + 100); }, "outside the image"},
        {"sections out of order",
         [](Bytes& b) { putU32(b, header::kObjectDirSlot, kBase + std::uint32_t(header::kSections) + 10); },
         "starts before the section in front of it"},
        {"card configuration moved",
         [](Bytes& b) { putU32(b, header::kCardConfigSlot, kBase + std::uint32_t(header::kSections) + 2); },
         "does not start where the directory ends"},
    };
    for (const auto& c : cases) {
        Bytes b = makeImage(kTypical);
        c.damage(b);
        try {
            DecodeImage(b, state);
            // ADD_FAILURE records the failure without leaving the loop, so the remaining cases
            // still run.
            ADD_FAILURE() << c.what << ": decoded";
        } catch (const ImageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(ImageInfo, MessagesAndSectionNamesPassThroughTheTranslation)
{
    fixture::Marked marked;
    store::AppState state;
    // The expectations below require the Marked translator to wrap each string it is given in
    // angle brackets. The error text and the section name it contains must both pass through the
    // translator.
    state.translator = &marked;
    Bytes b = makeImage(kTypical);
    // An address inside the header puts Profiles "outside the image", so the section name appears
    // in the message.
    putU32(b, header::kProfilesSlot, kBase + 100);
    try {
        DecodeImage(b, state);
        FAIL() << "decoded";
    } catch (const ImageError& e) {
        const std::string m = e.what();
        EXPECT_EQ(m.front(), '<') << m;
        EXPECT_NE(m.find("<Profiles>"), std::string::npos) << m;
    }
}

namespace {

class BuiltImage : public fixture::Project {};

} // namespace

// What the build writes is what the reader reads back.
TEST_F(BuiltImage, ABuiltImageDecodesWithItsStampAndVerifies)
{
    state.projectVersion = "01.02.03";
    state.requiresConversion = 1;
    // The project objects must exist before a build, and they are created with the version set
    // just above.
    store::CreateNewProjectObjects(session, state, 0);
    image::TTransmitBuild build(session, state, prompter, 0, false);
    // The clock and the utility version are fixed so that the stamp and version fields of the
    // built image can be compared exactly.
    build.clock = [] { return image::BuildDateTime{2024, 2, 29, 8, 5, 9}; };
    build.utility = {2, 49, 6};
    platform::DirectRunner runner;
    ASSERT_TRUE(build.BuildTransmitFiles(runner));
    db::Table binary(session, "Tivel_Work", "Binary");
    binary.open();
    // The build stores the image in the Binary table, and the test reads it back from the row
    // found here.
    ASSERT_TRUE(binary.find(1, 0, 1));
    const Bytes b = binary["Data"].asBlob();

    const image::ImageInfo info = DecodeImage(b, state);
    EXPECT_TRUE(info.checkVerifies());
    // With no base given to DecodeImage, the base address read from the image must match the one
    // stored in the row.
    EXPECT_EQ(info.baseAddress, std::uint32_t(binary["BaseAddress"].asInteger()));
    EXPECT_EQ(info.stampText(), "02/29/2024 08:05:09");
    EXPECT_EQ(image::bcdVersionText(info.projectVersion), "01.02.03");
    EXPECT_EQ(image::bcdVersionText(info.utilityVersion), "02.49.06");
    // The header takes up to kSections, and each size runs to the next present section or the end.
    // So header plus sizes equals the image size only if the first section starts at kSections.
    std::size_t total = header::kSections;
    for (const auto& s : info.sections)
        total += s.size;
    EXPECT_EQ(total, b.size()); // the sections cover the image without gaps
}
