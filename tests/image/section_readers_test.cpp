// Round trips of the fixed-layout sections: each builder writes its section
// from a small project, the section's reader reads it back, and what comes
// back is what the project holds.
#include "image/section_readers.h"

#include "image/operational_tables.h"
#include "image/project_fixture.h"
#include "store/db_cleanup_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using fixture::Bytes;
using fixture::Fields;
namespace layout = image::layout;

// roundTrip seeks the reader to this offset and expects it to stop exactly at the end of the
// stream, so the section fills bytes 7 up to the end; a reader that takes its positions from byte
// 0 of the stream rather than from its own start lands 7 bytes off.
constexpr std::size_t kStart = 7; // an odd section offset shows positions relative to the section

// Byte i is (i * 7 + 3) mod 256, so neighbouring bytes always differ and a shifted copy shows.
// Byte 16 is 115 (0x73) and byte 17 is 122 (0x7A), which makes blockTimeout below 0x737A.
db::Blob pattern(std::size_t size)
{
    db::Blob b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return b;
}

// Each test writes rows through the fixture's put and setFirst, then sends one section builder and
// its reader through roundTrip with the fixture's context.
class SectionReaders : public fixture::Project {
protected:
    SectionReaders()
    {
        // No dialer card: the skeleton's account adds no test-call timer unless a test asks.
        card(1, 14, 240);
    }

    // Writes a section after kStart bytes, reads it back from there and checks
    // that the reader stops where the builder did.
    template <class Builder, class Read>
    auto roundTrip(Builder&& builder, Read&& read)
    {
        // The stream is filled with 0xEE up to kStart, so the builder's bytes follow the filler,
        // as they would follow other sections in an image.
        image::ByteStream s;
        s.fill(0xEE, kStart);
        builder.Write(s);
        image::ByteReader r(s.data());
        r.seek(kStart);
        auto out = read(r);
        // The reader must consume exactly what the builder wrote: it can neither stop short nor
        // run on into the following bytes.
        EXPECT_EQ(r.position(), s.size());
        return out;
    }
    // Readers whose sections hold addresses inside the image (user texts, logic labels) are given
    // this base to read them back.
    std::uint32_t base() const { return context.address(0); }

    // Puts one row in the MarketData table of Tivel_Static; the operational config takes its block
    // and event classes from OpConfig, and the contacts section takes its bytes from Contacts.
    void market(int index, const db::Blob& opConfig, const db::Blob& contacts)
    {
        put("MarketData", {{"Index", index}, {"Type", "Test"}, {"OpConfig", opConfig}, {"Contacts", contacts}}, 1,
            "Tivel_Static");
    }
    // The time-control and logic-label tests call this after changing rows or the card, so the
    // builders read tables prepared from the current project.
    void prepareScratchTables() { store::TDBCleanupData(session, state, prompter, 0).PrepareBuildTables(); }
};

TEST_F(SectionReaders, OperationalConfigReadsBackTheProjectsOptions)
{
    // The size of 276 is checked again on got.block.
    const db::Blob block = pattern(276);
    market(9, block, pattern(32));
    // This value is expected only in the case that sets debugFlag; the other cases expect the
    // block's own timeout, 0x737A.
    setFirst("Debug", {{"UserTimeout", 0x1234}});
    struct Case {
        const char* name;
        Fields project;
        bool debug;
        int brand;
        image::OperationalConfig expected; // block, eventClass and commonIndicators checked apart
    };
    // Every expected config has market 9, the market that each case sets on the Project row.
    auto config = [](std::uint32_t resound, unsigned ac, unsigned inhibit, bool water, unsigned autoSil,
                     unsigned timeout, unsigned signal, bool asil, bool drill, unsigned twoStage, unsigned reminder,
                     unsigned language, bool resoundZones) {
        image::OperationalConfig c;
        c.silenceResound = resound, c.acDelay = ac, c.silenceInhibit = inhibit, c.waterflow = water;
        c.autoSilence = autoSil, c.userTimeout = timeout, c.signalOptions = signal, c.autoSilenceSignal = asil;
        c.drill = drill, c.twoStage = twoStage, c.troubleReminder = reminder, c.language = language;
        c.zoneResound = resoundZones, c.market = 9;
        return c;
    };
    // The block's own user timeout: bytes 16 and 17 of the pattern.
    const unsigned blockTimeout = unsigned(block[16]) << 8 | block[17];
    // The expected values are what the builder derives, not what the project stores: TwoStage true
    // reads back as 300, TroubleReminder true as 1425, and the signal options come out as 15, 10
    // and 14.
    const Case cases[] = {
        {"every switch on",
         {{"SilenceResound", 0x00012345}, {"ACDelay", 3600}, {"SilenceInhibit", 60}, {"WaterFlow", true},
          {"AutoSil", 600}, {"ASil", 1}, {"Drill", 1}, {"TwoStage", true}, {"TroubleReminder", true},
          {"Language", 31}, {"ZoneResound", true}},
         true, 5,
         config(0x00012345, 3600, 60, true, 600, 0x1234, 15, true, true, 300, 1425, 31, true)},
        {"every switch off",
         {{"SilenceResound", 0}, {"ACDelay", 0}, {"SilenceInhibit", 0}, {"WaterFlow", false}, {"AutoSil", 0},
          {"ASil", 0}, {"Drill", 0}, {"TwoStage", false}, {"TroubleReminder", false}, {"Language", 0},
          {"ZoneResound", false}},
         false, 0, config(0, 0, 0, false, 0, blockTimeout, 10, false, false, 0, 0, 0, false)},
        {"drill without auto silence",
         {{"ASil", 0}, {"Drill", 1}, {"Language", 3}}, false, 0,
         config(0, 0, 0, false, 0, blockTimeout, 14, false, true, 0, 0, 3, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The third case names only three fields, and the zeros it expects are the values the
        // second case left in the other fields.
        setFirst("Project", {{"Market", 9}});
        setFirst("Project", c.project);
        // The debug flag and the brand are set on the builder's context, not in the project
        // tables.
        context.debugFlag = c.debug;
        context.brand = c.brand;
        const image::OperationalConfig got =
            roundTrip(image::TOperationalConfig(context), [](image::ByteReader& r) { return image::ReadOperationalConfig(r); });
        const image::OperationalConfig& want = c.expected;
        EXPECT_EQ(got.silenceResound, want.silenceResound);
        EXPECT_EQ(got.acDelay, want.acDelay);
        EXPECT_EQ(got.silenceInhibit, want.silenceInhibit);
        EXPECT_EQ(got.waterflow, want.waterflow);
        EXPECT_EQ(got.autoSilence, want.autoSilence);
        EXPECT_EQ(got.userTimeout, want.userTimeout);
        EXPECT_EQ(got.signalOptions, want.signalOptions);
        EXPECT_EQ(got.autoSilenceSignal, want.autoSilenceSignal);
        EXPECT_EQ(got.drill, want.drill);
        EXPECT_EQ(got.twoStage, want.twoStage);
        EXPECT_EQ(got.troubleReminder, want.troubleReminder);
        EXPECT_EQ(got.delayMode, 0u); // market 9 is not EN54
        EXPECT_EQ(got.language, want.language);
        EXPECT_EQ(got.zoneResound, want.zoneResound);
        EXPECT_EQ(got.market, 9u);
        // The event classes are the market's, untouched.
        EXPECT_EQ(Bytes(got.eventClass.begin(), got.eventClass.end()),
                  Bytes(block.begin() + 44, block.begin() + 44 + 72));
        // With brand 5 the builder writes its own fixed indicators; with any other brand it writes
        // every third byte of the market block, starting at byte 156.
        const Bytes indicators(got.commonIndicators.begin(), got.commonIndicators.end());
        const Bytes ownIndicators = {0x40, 0x10, 0x08};
        const Bytes marketIndicators = {block[156], block[159], block[162]};
        EXPECT_EQ(indicators, c.brand == 5 ? ownIndicators : marketIndicators);
        EXPECT_EQ(got.block.size(), 276u);
    }
}

TEST_F(SectionReaders, FixedSectionsAndContactsReadBackAsWritten)
{
    const db::Blob contacts = pattern(40);
    market(9, pattern(276), contacts);
    setFirst("Project", {{"Market", 9}});

    // Profiles and ECP data are constant content from the layout, whatever the project holds.
    const auto profiles = roundTrip(image::TProfiles(context), [](image::ByteReader& r) { return image::ReadProfiles(r); });
    EXPECT_EQ(profiles, layout::profiles::kContent);
    const auto ecp = roundTrip(image::TECPData(context), [](image::ByteReader& r) { return image::ReadECPData(r); });
    EXPECT_EQ(ecp, layout::ecp_data::kContent);
    const auto read = roundTrip(image::TContacts(context), [](image::ByteReader& r) { return image::ReadContacts(r); });
    // Only the first 32 of the market's 40 contact bytes make up the section.
    EXPECT_EQ(Bytes(read.begin(), read.end()), Bytes(contacts.begin(), contacts.begin() + 32));
}

TEST_F(SectionReaders, TimeControlsReadBackInMinuteOrderWithTheTestCallTimers)
{
    // The row is put with address 1 but is expected after the row with address 32, so the order
    // comes from the minute (30 against 5), not from the address.
    put("Time", {{"Panel", 0}, {"Card", 21}, {"Address", 1}, {"Hours", std::int64_t(0x00800001)}, {"Minute", 30},
                 {"Month", 0x0ABC}, {"DayOfWeek", 0x55}, {"Date", std::int64_t(0x40000001)}, {"Duration", 3600},
                 {"Label", "Night"}},
        3);
    put("Time", {{"Panel", 0}, {"Card", 21}, {"Address", 32}, {"Hours", std::int64_t(0x100)}, {"Minute", 5},
                 {"Month", 0x0FFF}, {"DayOfWeek", 0x7F}, {"Date", std::int64_t(0x7FFFFFFF)}, {"Duration", 60},
                 {"Label", "Morning"}},
        3);
    // The fields follow the row's columns, apart from the address, which comes third, after hours
    // and minute.
    const image::TimeControl night{0x00800001, 30, 1, 0x0ABC, 0x55, 0x40000001, 3600};
    const image::TimeControl morning{0x100, 5, 32, 0x0FFF, 0x7F, 0x7FFFFFFF, 60};
    // The skeleton's account 1 calls at 00:00 with timer 255.
    const image::TimeControl testCall{1, 0, 255, 0x0FFF, 0x7F, 0x7FFFFFFF, 1};
    struct Case {
        const char* name;
        int cardType;
        std::vector<image::TimeControl> expected;
    };
    // Card type 8 is the dialer card, and its test call sorts first at minute 0. Type 240 adds no
    // timer.
    const Case cases[] = {
        {"without a dialer card", 240, {morning, night}},
        {"with a dialer card", 8, {testCall, morning, night}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The card is set before the scratch tables are prepared, so each case's build sees its
        // own card type.
        card(1, 14, c.cardType);
        prepareScratchTables();
        EXPECT_EQ(roundTrip(image::TTimeControls(context), [](image::ByteReader& r) { return image::ReadTimeControls(r); }),
                  c.expected);
    }
}

TEST_F(SectionReaders, RoutingMasksReadBackFromTheSectionsSize)
{
    // The table is emptied first so that only these four masks are written, in Id order.
    emptyTable("Routing");
    const std::vector<unsigned> masks = {0x01FF, 0, 0x0105, 0xFFFF};
    for (std::size_t i = 0; i < masks.size(); ++i)
        put("Routing", {{"Id", int(i)}, {"Mask", int(masks[i])}}, 1);
    // The routing section carries no count, so the reader takes its byte length from the stream:
    // all that follows kStart.
    EXPECT_EQ(roundTrip(image::TRoutingTables(context),
                        [&](image::ByteReader& r) { return image::ReadRoutingTables(r, r.size() - kStart); }),
              masks);
}

TEST_F(SectionReaders, UserTextsReadBackWithoutTheirPadding)
{
    // The cases cover multibyte UTF-8, empty fields and an all-empty row, and each reads back
    // without the padding the builder adds.
    const image::UserInfo cases[] = {
        {"ABC", "", "5551234", "Ostrel Fire"},
        {"AB", "Jo", "", ""},
        {"\xC3\x91", "Caf\xC3\xA9", "+1 555", "Odd"},
        {"", "", "", ""},
    };
    for (const image::UserInfo& c : cases) {
        SCOPED_TRACE(c.facility);
        setFirst("Project",
                 {{"Facility", c.facility}, {"Programmer", c.programmer}, {"Phone", c.phone}, {"Company", c.company}});
        EXPECT_EQ(roundTrip(image::TUserInfo(context),
                            [&](image::ByteReader& r) { return image::ReadUserInfo(r, base()); }),
                  c);
    }
}

TEST_F(SectionReaders, LogicLabelsReadBackPerKindWithTheGapsEmpty)
{
    // Zones 1 and 3 are given labels and zone 2 is not, so the reader must return an empty string
    // in the gap.
    put("Zone", {{"Panel", 0}, {"Card", 17}, {"Address", 1}, {"Label", "Lobby"}}, 3);
    put("Zone", {{"Panel", 0}, {"Card", 17}, {"Address", 3}, {"Label", "\xC3\x89tage sup\xC3\xA9rieur"}}, 3);
    put("Matrix", {{"Panel", 0}, {"Card", 19}, {"Address", 2}, {"Label", "M2"}}, 3);
    // The label reads back as its first 15 characters, "A label longer ". The zone label above,
    // which is 17 bytes of UTF-8, reads back whole.
    put("Service", {{"Panel", 0}, {"Card", 20}, {"Address", 1}, {"Label", "A label longer than fifteen"}}, 3);
    put("Time", {{"Panel", 0}, {"Card", 21}, {"Address", 1}, {"Hours", 1}, {"Minute", 0}, {"Month", 0x0FFF},
                 {"DayOfWeek", 0x7F}, {"Date", std::int64_t(0x7FFFFFFF)}, {"Duration", 60}, {"Label", "Weekend"}},
        3);
    card(1, 14, 8); // the dialer's test-call timer gets no label
    prepareScratchTables();

    const image::LogicLabels got =
        roundTrip(image::TLogicLabels(context), [&](image::ByteReader& r) { return image::ReadLogicLabels(r, base()); });
    using K = layout::logic_labels::Kind;
    const std::vector<std::string> none;
    // Kinds without rows read back as empty lists, not as lists of empty strings.
    EXPECT_EQ(got.of(K::kUnused), none);
    EXPECT_EQ(got.of(K::kZones), (std::vector<std::string>{"Lobby", "", "\xC3\x89tage sup\xC3\xA9rieur"}));
    EXPECT_EQ(got.of(K::kAndGroups), none);
    EXPECT_EQ(got.of(K::kMatrices), (std::vector<std::string>{"", "M2"}));
    EXPECT_EQ(got.of(K::kServices), (std::vector<std::string>{"A label longer "}));
    EXPECT_EQ(got.of(K::kTimeControls), (std::vector<std::string>{"Weekend"}));
    EXPECT_EQ(got.of(K::kOutputGroups), none);
}

TEST_F(SectionReaders, DialerDefaultsReadBackTheirAccountsAndMessages)
{
    put("Accounts", {{"Index", 2}, {"Account", "1234"}, {"Format", 0}}, 1);
    put("Accounts", {{"Index", 3}, {"Account", "5678"}, {"Format", 1}}, 1);
    struct Case {
        const char* name;
        int account;
        std::string message;
        bool blank;
    };
    // Account 1 of the skeleton and account 3 send Contact ID.
    const Case cases[] = {
        {"nine characters, as long as the blank entry's length byte", 3, "123456789", false},
        {"an empty message of a Contact ID account", 3, "", true},
        {"an empty message of a two-digit account", 2, "", false},
        {"the longest message", 2, "12345678901234567", false},
        {"an accented message", 2, "R\xC3\xA9seau", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the trouble account and the trouble messages change from case to case; the trouble
        // message and the trouble restore message are both given c.message.
        setFirst("Dialer", {{"DefAlarmAccount", 1}, {"DefTrblAccount", c.account}, {"DefSupAccount", 2},
                            {"DefAlarmMsg", "11"}, {"DefTrblMsg", c.message}, {"DefSupMsg", "333"},
                            {"DefAlarmRstMsg", "4"}, {"DefTrblRstMsg", c.message}, {"DefSupRstMsg", "66"}});
        const auto got = roundTrip(image::TDialerDefaults(context),
                                   [](image::ByteReader& r) { return image::ReadDialerDefaults(r); });
        const unsigned account = unsigned(c.account);
        // The entries come in this order: alarm, trouble and supervisory, then their three
        // restores, each with its account and message.
        const std::array<image::DialerDefault, 6> expected = {{
            {65, 79, 1, false, "11"},
            {65, 210, account, c.blank, c.blank ? "" : c.message},
            {65, 160, 2, false, "333"},
            {129, 79, 1, false, "4"},
            {129, 210, account, c.blank, c.blank ? "" : c.message},
            {129, 160, 2, false, "66"},
        }};
        EXPECT_EQ(got, expected);
    }
}

} // namespace
