// The build of a project's panel images: header, directory, stamp, limits,
// and what the send command does before the transfer.
#include "image/dev_list.h"
#include "image/image_info.h"
#include "image/main_dir.h"
#include "image/transmit_build.h"

#include "image/project_fixture.h"
#include "db/query.h"
#include "store/allocation_table.h"
#include "store/db_cleanup_data.h"
#include "store/project_objects.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

using image::BuildDateTime;
using image::ByteReader;
using fixture::Bytes;
namespace header = image::header;

namespace {

// The constructor gives every test a new project at version 01.02.03 with the conversion flag
// raised. That version reads back as 0x00010203 in the header and as 66051 in the Download rows.
class TransmitBuild : public fixture::Project {
protected:
    TransmitBuild()
    {
        state.translator = nullptr;
        state.projectVersion = "01.02.03";
        // SendCommand tests expect a successful build to clear this flag and a failed or declined
        // one to leave it at 1.
        state.requiresConversion = 1;
        store::CreateNewProjectObjects(session, state, 0);
    }

    // The clock and the utility are fixed so the header is predictable: the default moment reads
    // back as 0x00235907 for the time and 0x12312005 for the date.
    image::TTransmitBuild builder(BuildDateTime at = {2005, 12, 31, 23, 59, 7})
    {
        image::TTransmitBuild b(session, state, prompter, 0, false);
        b.clock = [at] { return at; };
        b.utility = {2, 49, 6};
        return b;
    }

    // Returns an empty image when Binary holds no row for (panel, card 0, parcel), so tests can
    // assert that an image is absent.
    Bytes binary(int panel, int parcel = 1)
    {
        db::Table t(session, "Tivel_Work", "Binary");
        t.open();
        if (!t.findKey({panel, 0, parcel}))
            return {};
        return t.field("Data").asBlob();
    }
    // Renders each row as its fields, each followed by '|'; whole tables are compared before and
    // after a failed build.
    std::vector<std::string> rows(const char* table)
    {
        std::vector<std::string> out;
        db::Table t(session, "Tivel_Work", table);
        t.open();
        for (t.first(); !t.eof(); t.next()) {
            std::string row;
            for (int i = 0; i < t.fieldCount(); ++i)
                row += t.field(i).value().toString() + "|";
            out.push_back(row);
        }
        return out;
    }
    Bytes file(int panel)
    {
        // When no KCAB file exists the stream yields nothing, and the result is empty bytes.
        std::ifstream in(dir / "WORK" / ("KCAB" + std::to_string(panel) + ".BIN"), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Adds plain devices on panel 1 until the scratch copy holds `total` objects.
    void fillObjects(int total)
    {
        store::TDBCleanupData cleanup(session, state, prompter, 0);
        cleanup.PrepareBuildTables();
        // Only the difference from the objects already in the scratch copy is appended, so the
        // total comes out as asked.
        const int have = cleanup.BuildObjectCount();
        db::Table t(session, "Tivel_Work", "Object");
        t.open();
        // All the appended rows are committed in one transaction.
        db::Transaction tx(t.file());
        for (int a = 1; a <= total - have; ++a) {
            t.append();
            // a = 1 gives panel 1, address 1 and the text "Room 1", which the object-limit test
            // searches for in the image.
            t["Panel"].setInteger(1 + a / 500);
            t["Card"].setInteger(1);
            t["Address"].setInteger(a % 500);
            t["Type"].setInteger(3);
            t["Text1"].setString("Smoke");
            t["Text2"].setString("Room " + std::to_string(a));
            t.post();
        }
        tx.commit();
    }

    platform::DirectRunner runner;
};

// Reads the 32-bit value at a byte offset, in the byte order ByteReader uses.
std::uint32_t u32At(const Bytes& b, std::size_t at)
{
    ByteReader r(b);
    r.seek(at);
    return r.u32();
}

} // namespace

TEST(TransmitBuildValues, ProjectVersionBCD)
{
    // Each two-digit group is taken as BCD. A group with a non-digit, such as "1x", gives 0 for
    // its byte, and an empty text gives 0.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"01.00.00", 0x010000}, {"02.49.06", 0x024906}, {"12.34.56", 0x123456}, {"1x.02.03", 0x000203}, {"", 0}};
    for (auto [text, value] : cases)
        EXPECT_EQ(image::ProjectVersionBCD(text), value) << text;
}

TEST(TransmitBuildValues, ObjectLimitsByPanelType)
{
    const struct {
        int type, objects, width;
    } cases[] = {{0, 1195, 20}, {1, 1195, 20}, {4, 1356, 16}, {10, 1356, 16}, {7, 4186, 16}, {101, 4186, 16}};
    for (auto c : cases) {
        EXPECT_EQ(image::ObjectLimitFor(c.type).objects, c.objects) << c.type;
        EXPECT_EQ(image::ObjectLimitFor(c.type).messageLineWidth, c.width) << c.type;
    }
}

TEST_F(TransmitBuild, BaseAddressesFromTheCompatibilityLevels)
{
    setFirst("Project", {{"CompLevel", 3}});
    EXPECT_EQ(image::ProjectBaseAddress(session), 0x2B0000u);
    setFirst("Project", {{"CompLevel", 2}});
    EXPECT_EQ(image::ProjectBaseAddress(session), 0x280000u);
    setFirst("Project", {{"CompLevel", 9}});
    // An unknown level falls back to the base of level 3.
    EXPECT_EQ(image::ProjectBaseAddress(session), 0x2B0000u); // no such level
    EXPECT_EQ(image::CPUBaseAddress(session, 0x014000), 0x280000u);
    EXPECT_EQ(image::CPUBaseAddress(session, 0x025000), 0x2B0000u);
    EXPECT_EQ(image::CPUBaseAddress(session, 0x990000), 0u);
    // No build has run yet, so no base address is recorded for panel 1.
    EXPECT_EQ(image::BuiltBaseAddress(session, 1), 0u);
}

TEST_F(TransmitBuild, HeaderDirectoryAndCheckValue)
{
    setFirst("Project", {{"CompLevel", 3}});
    ASSERT_TRUE(builder().BuildTransmitFiles(runner));
    const Bytes b = binary(1);
    ASSERT_GT(b.size(), header::kSections);
    ByteReader r(b);
    // The header is read field by field: a zero word, the check value, the length, the marker,
    // then the utility and project versions, the time, the date and the first slot.
    EXPECT_EQ(r.u32(), 0u);
    const unsigned crc = r.u16();
    // The check value covers every byte after the length field, from offset 10 to the end, and
    // starts from 0xE553.
    EXPECT_EQ(crc, store::Crc16(b.data() + 10, b.size() - 10, 0xE553));
    EXPECT_EQ(r.u32() + 10, b.size());
    EXPECT_EQ(r.u16(), 0x7FFFu);
    EXPECT_EQ(r.u32(), 0x00024906u); // the utility
    EXPECT_EQ(r.u32(), 0x00010203u); // the project
    EXPECT_EQ(r.u32(), 0x00235907u); // 23:59:07
    EXPECT_EQ(r.u32(), 0x12312005u); // 31 December 2005
    // The first slot holds the base plus 176.
    EXPECT_EQ(r.u32(), 0x2B0000u + 176);

    // Sections follow one another: every slot lies inside the image, in order.
    std::uint32_t last = 0x2B0000u + 176;
    // Slots are 4 bytes apart, and each section starts above the one before it and inside the
    // image.
    for (std::size_t slot = header::kOperationalConfigSlot; slot <= header::kLogicLabelsSlot; slot += 4) {
        const std::uint32_t at = u32At(b, slot);
        EXPECT_GT(at, last) << "slot " << slot;
        EXPECT_LT(at - 0x2B0000u, b.size()) << "slot " << slot;
        last = at;
    }
    // No dialer card: the reserved, dialer and unused slots are all zero.
    for (std::size_t at = header::kReservedSlot; at < header::kSections; ++at)
        EXPECT_EQ(b[at], 0) << at;

    EXPECT_EQ(file(1), b);
    // The columns are panel 1, 0, the project version (0x010203 = 66051), 0 and 1.
    EXPECT_EQ(rows("Download"), (std::vector<std::string>{"1|0|66051|0|1|"}));
    EXPECT_EQ(image::BuiltBaseAddress(session, 1), 0x2B0000u);
}

TEST_F(TransmitBuild, DialerDefaultsComeLastWithTheirSlot)
{
    card(1, 3, 8);
    ASSERT_TRUE(builder().BuildTransmitFiles(runner));
    const Bytes b = binary(1);
    const std::uint32_t dialer = u32At(b, header::kDialerDefaultsSlot);
    ASSERT_NE(dialer, 0u);
    // The dialer section starts at its slot's address minus the base, and its six 30-byte entries
    // (180 bytes) reach exactly to the end of the image.
    EXPECT_EQ(dialer - 0x2B0000u + 6 * 30, b.size()); // six entries of 30 bytes end the image
    EXPECT_EQ(u32At(b, header::kReservedSlot), 0u);
    for (std::size_t at = header::kUnusedSlots; at < header::kSections; ++at)
        EXPECT_EQ(b[at], 0) << at;
}

TEST_F(TransmitBuild, PanelsOfOneBuildShareTheirStampsAndPanelsWithoutImagesLoseTheirs)
{
    cabinet(2, 7);
    cabinet(3, 101); // a line annunciator takes no image of its own
    // These stale rows, one for a panel that gets no image and one for a parcel the build does not
    // write, must both be gone after the build.
    put("Binary", {{"Panel", 3}, {"Card", 0}, {"Parcel", 1}, {"BaseAddress", 0x2B0000}, {"Data", Bytes{1, 2}}}, 3);
    put("Binary", {{"Panel", 1}, {"Card", 0}, {"Parcel", 71}, {"BaseAddress", 0x3D0000}, {"Data", Bytes{9}}}, 3);
    ASSERT_TRUE(builder().BuildTransmitFiles(runner));
    auto b = builder();
    b.BuildTessaraParcels();

    const Bytes one = binary(1), two = binary(2);
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(two.empty());
    EXPECT_TRUE(binary(3).empty());
    EXPECT_TRUE(binary(1, 71).empty());
    // Bytes 12 to 27 hold the utility version, project version, time and date, each 4 bytes, and
    // must match across panels.
    EXPECT_TRUE(std::equal(one.begin() + 12, one.begin() + 28, two.begin() + 12)); // versions, time, date
    EXPECT_EQ(rows("Download"), (std::vector<std::string>{"1|0|66051|0|1|", "2|0|66051|0|1|"}));
}

// The build writes each object record once and copies it into the other
// panels' images: every panel's object directory must be what a directory of
// its own would write.
TEST_F(TransmitBuild, EveryPanelsObjectDirectoryIsItsOwnFreshDirectory)
{
    cabinet(2, 9);
    card(2, 3, 8); // a different card section moves panel 2's directory
    object(1, 1, 1, 3, "Smoke", "Lobby");
    object(2, 1, 7, 3, "Heat", "Kitchen");
    object(0, 17, 1, 105, "Zone 1", "");
    put("ObjectDev", {{"Panel", 0}, {"Card", 17}, {"Address", 1}, {"DevPanel", 1}, {"DevCard", 1}, {"Device", 1}},
        6);
    ASSERT_TRUE(builder().BuildTransmitFiles(runner));

    for (int panel : {1, 2}) {
        SCOPED_TRACE("panel " + std::to_string(panel));
        const Bytes image = binary(panel);
        // DecodeImage gives the offset and size of panel 2's object directory, which the card on
        // panel 2 has moved.
        const image::ImageInfo info = image::DecodeImage(image, state);
        const auto section = std::find_if(info.sections.begin(), info.sections.end(),
                                          [](const auto& s) { return s.slot == header::kObjectDirSlot; });
        ASSERT_NE(section, info.sections.end());

        // The same section written alone, at the same place of an image.
        platform::RecordingProgress quiet;
        image::BuildContext alone{.session = session,
                                  .state = state,
                                  .prompter = prompter,
                                  .progress = quiet,
                                  .panel = panel,
                                  .baseAddress = info.baseAddress};
        image::ByteStream s;
        // The stream is seeked to the section's offset so that any addresses the directory writes
        // match those in the full image.
        s.seek(section->offset);
        image::TDevList list(alone);
        list.Load();
        list.Write(s);
        const Bytes fresh(s.data().begin() + static_cast<std::ptrdiff_t>(section->offset), s.data().end());
        EXPECT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(section->offset),
                        image.begin() + static_cast<std::ptrdiff_t>(section->offset + section->size)),
                  fresh);
    }
}

TEST_F(TransmitBuild, ConstantStampGivesIdenticalImagesOnTheSameDay)
{
    // With ConstantStamp set the time field is written as 1 and only the date comes from the
    // clock, so two builds on the same day give equal bytes.
    setFirst("Debug", {{"ConstantStamp", true}});
    ASSERT_TRUE(builder({2026, 12, 13, 9, 15, 0}).BuildTransmitFiles(runner));
    const Bytes first = binary(1);
    ASSERT_TRUE(builder({2026, 12, 13, 17, 40, 59}).BuildTransmitFiles(runner));
    const Bytes second = binary(1);
    EXPECT_EQ(first, second);
    // The date reads back as month, day, then year: 0x12132026.
    EXPECT_EQ(u32At(first, header::kBuildTime), 0x00000001u);
    EXPECT_EQ(u32At(first, header::kBuildDate), 0x12132026u);
}

// The tables a build opened stay connected from one build to the next.
// Whatever changes in between, made by this program or by another, the next
// build must make what a fresh session makes of the same files.
TEST_F(TransmitBuild, BuildsOfOneSessionFollowEveryChangeMadeBetweenThem)
{
    namespace fs = std::filesystem;
    setFirst("Debug", {{"ConstantStamp", true}});
    object(1, 1, 1, 3, "Smoke", "Lobby");
    auto aliasesOf = [&](db::Session& s) {
        for (const char* alias : {"Tivel_Work", "Tivel_Static", "Tivel_Lookups", "Tivel_Global", "Tivel_Temp"})
            s.addAlias(alias, session.aliasPath(alias));
    };
    // Another program's edit of the text of device 1.1.1.
    auto otherEdits = [&](const fs::path& work, const std::string& text) {
        // A second session with only the work alias edits through handles of its own, as another
        // program would.
        db::Session other;
        other.addAlias("Tivel_Work", work);
        db::Table t(other, "Tivel_Work", "Object");
        t.open();
        ASSERT_TRUE(t.find(1, 1, 1));
        t.edit();
        t["Text2"].setString(text);
        t.post();
    };
    const fs::path aside = dir / "aside";
    struct Change {
        std::string what;
        std::function<void()> make;
    };
    const std::vector<Change> changes = {
        {"nothing", [] {}},
        {"this program edits a text", [&] { object(1, 1, 1, 3, "Smoke", "Stair"); }},
        {"another program edits a text", [&] { otherEdits(dir / "WORK", "Plant room"); }},
        {"the work files are copied over where they are",
         [&] {
             fixture::copyFiles(dir / "WORK", aside);
             otherEdits(aside, "Boiler house");
             fixture::copyFiles(aside, dir / "WORK");
         }},
        {"a table file is renamed over its table",
         [&] {
             fixture::copyFiles(dir / "WORK", aside);
             otherEdits(aside, "Car park");
             // The table file is replaced whole by a rename, not rewritten in place.
             fs::rename(aside / "Object.db", dir / "WORK" / "Object.db");
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        {
            // The keep ends with this block, as it does in the send command, before the image is
            // read back.
            db::KeepOpen keep(session); // as the send command does
            ASSERT_TRUE(builder().BuildTransmitFiles(runner));
        }
        const Bytes kept = binary(1);
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(file(1), kept);

        // A fresh session over the same files, with the same clock and utility as builder(), gives
        // equal bytes only if the kept-open build saw the change.
        db::Session fresh;
        aliasesOf(fresh);
        image::TTransmitBuild b(fresh, state, prompter, 0, false);
        b.clock = [] { return BuildDateTime{2005, 12, 31, 23, 59, 7}; };
        b.utility = {2, 49, 6};
        ASSERT_TRUE(b.BuildTransmitFiles(runner));
        EXPECT_EQ(binary(1), kept);
    }
}

TEST_F(TransmitBuild, AnOldCpuIsToldVersionOneAndTheCheckValueStillHolds)
{
    ASSERT_TRUE(builder().BuildTransmitFiles(runner));
    // Restamping panel 1 for CPU 0x015912 writes 0x00010000 as the utility version, recomputes the
    // check value and rewrites the file.
    image::BuildStamp(session, state, 0x015912, 1, {2, 49, 6});
    const Bytes b = binary(1);
    EXPECT_EQ(u32At(b, header::kUtilityVersion), 0x00010000u);
    ByteReader r(b);
    r.seek(4);
    EXPECT_EQ(r.u16(), store::Crc16(b.data() + 10, b.size() - 10, 0xE553));
    EXPECT_EQ(file(1), b);

    image::BuildStamp(session, state, 0x016000, 1, {2, 49, 6});
    EXPECT_EQ(u32At(binary(1), header::kUtilityVersion), 0x00024906u);

    // No Binary row exists for panel 5, so no file is written.
    image::BuildStamp(session, state, 0x016000, 5, {2, 49, 6}); // no such row: nothing at all
    EXPECT_FALSE(std::filesystem::exists(dir / "WORK" / "KCAB5.BIN"));
}

TEST_F(TransmitBuild, TheObjectLimitStopsTheBuildAndTouchesNothing)
{
    // Panel type 1 allows 1195 objects and pads message lines to 20 characters, as the limits
    // table above gives.
    cabinet(1, 1);
    fillObjects(1195);
    ASSERT_TRUE(builder().BuildTransmitFiles(runner));
    // The system's first panel type sets the width the first message line is
    // padded to before the second follows.
    const Bytes image = binary(1);
    const auto holds = [&](const std::string& text) {
        return std::search(image.begin(), image.end(), text.begin(), text.end()) != image.end();
    };
    // "Smoke" plus 15 spaces fills the 20-character line; the 16-character width of other panel
    // types would give 11 spaces.
    EXPECT_TRUE(holds("Smoke" + std::string(15, ' ') + "Room 1"));
    EXPECT_FALSE(holds("Smoke" + std::string(11, ' ') + "Room 1"));
    const auto binaryBefore = rows("Binary");
    const auto downloadBefore = rows("Download");
    const Bytes fileBefore = file(1);

    // One more object makes 1196. The build must throw before it writes any row or file.
    object(1, 2, 1, 3, "One", "Too many");
    try {
        builder().BuildTransmitFiles(runner);
        FAIL() << "the build went on";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Error: Maximum Object Count Exceeded! System allows 1195 objects defined. Current configuration "
                  "has 1196 objects defined.");
    }
    EXPECT_EQ(rows("Binary"), binaryBefore);
    EXPECT_EQ(rows("Download"), downloadBefore);
    EXPECT_EQ(file(1), fileBefore);
}

TEST_F(TransmitBuild, AFailingSectionLeavesTheLastBuildInPlace)
{
    ASSERT_TRUE(builder().BuildTransmitFiles(runner));
    const auto binaryBefore = rows("Binary");
    const auto downloadBefore = rows("Download");
    // The market's defaults are gone: the build cannot write the panel's settings.
    setFirst("Project", {{"Market", 99}});
    EXPECT_THROW(builder().BuildTransmitFiles(runner), std::runtime_error);
    EXPECT_EQ(rows("Binary"), binaryBefore);
    EXPECT_EQ(rows("Download"), downloadBefore);
}

TEST_F(TransmitBuild, ProgressCoversObjectsCommandsAndSectionsOfEveryPanel)
{
    cabinet(2, 7);
    ASSERT_TRUE(builder().BuildTransmitFiles(runner));
    ASSERT_FALSE(runner.progress.positions.empty());
    EXPECT_EQ(runner.captions, (std::vector<std::string>{"Creating Transmit Files. Please Wait."}));
    // The last position must stay within the maximum and pass its midpoint.
    EXPECT_LE(runner.progress.positions.back(), runner.progress.maximum);
    EXPECT_GT(runner.progress.positions.back(), runner.progress.maximum / 2);
}

// ---------------------------------------------------------------------------
// The send command

class SendCommand : public TransmitBuild {
protected:
    // Each send counts the previews of the report and the conversions through the callbacks, with
    // a fixed clock.
    image::SendOutcome send()
    {
        image::SendContext c{session, state, prompter, runner};
        c.previewErrors = [this] { ++previews; };
        c.conversionDone = [this] { ++conversions; };
        c.clock = [] { return BuildDateTime{2026, 12, 13, 10, 0, 0}; };
        return image::SendDatabase(c);
    }
    int previews = 0;
    int conversions = 0;
};

TEST_F(SendCommand, BuildsOnceAndThenSendsTheBuiltImages)
{
    EXPECT_EQ(send(), image::SendOutcome::Built);
    // The checks are a task of the runner too, so the window shows them.
    EXPECT_EQ(runner.captions, (std::vector<std::string>{"Validating Project. Please Wait.",
                                                         "Creating Transmit Files. Please Wait."}));
    EXPECT_EQ(state.requiresConversion, 0);
    EXPECT_EQ(conversions, 1);
    EXPECT_FALSE(binary(1).empty());
    ASSERT_FALSE(prompter.log.empty());
    EXPECT_EQ(prompter.log.back().text, "Configuration images are ready to send for panel(s) 1.");

    // Unchanged: straight on, the feature level worked out again.
    object(1, 1, 1, 38, "CO", "");
    // Nothing that would change the image has happened since the first send, so no new build runs
    // and the conversion count stays at 1.
    EXPECT_EQ(send(), image::SendOutcome::Unchanged);
    EXPECT_EQ(state.featureLevel, 3);
    EXPECT_EQ(conversions, 1);
}

TEST_F(SendCommand, ACancelDuringTheChecksStopsQuietly)
{
    object(1, 1, 5, 50, "Bell", "Hall"); // a row for the checks to read
    // A cancel at position 0 stops the run as soon as the checks report progress, before any build
    // or message.
    runner.progress.cancelAt = 0;          // as soon as the checks have begun
    EXPECT_EQ(send(), image::SendOutcome::Stopped);
    EXPECT_EQ(runner.captions, std::vector<std::string>{"Validating Project. Please Wait."});
    EXPECT_EQ(state.requiresConversion, 1);
    EXPECT_TRUE(binary(1).empty());
    EXPECT_TRUE(prompter.log.empty());
}

TEST_F(SendCommand, WarningsShowTheReportAndOnlyYesGoesOn)
{
    // An output that nothing activates is a warning.
    object(1, 1, 5, 50, "Bell", "Hall");
    // The warning shows the report; No ends the send with no image and leaves the flag raised.
    prompter.push(platform::Answer::No);
    EXPECT_EQ(send(), image::SendOutcome::Declined);
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(state.requiresConversion, 1);
    EXPECT_TRUE(binary(1).empty());

    prompter.push(platform::Answer::Yes);
    EXPECT_EQ(send(), image::SendOutcome::Built);
    EXPECT_EQ(previews, 2);
}

TEST_F(SendCommand, ABuildErrorEndsWithItsMessageAndKeepsTheFlag)
{
    cabinet(1, 1);
    // 1196 objects are one over the limit of panel type 1, so the checks pass on Yes but the build
    // throws, and the send ends with an error message.
    fillObjects(1196);
    prompter.push(platform::Answer::Yes); // the warnings of so many loose devices
    EXPECT_EQ(send(), image::SendOutcome::Stopped);
    EXPECT_EQ(state.requiresConversion, 1);
    EXPECT_EQ(conversions, 0);
    ASSERT_FALSE(prompter.log.empty());
    EXPECT_EQ(prompter.log.back().kind, "error");
}
