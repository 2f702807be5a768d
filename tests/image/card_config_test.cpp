// The card configuration section: the card table and the card strings, by
// exact bytes, on small projects built here. The market rows the strings read
// are replaced by test rows, so the expected bytes do not follow the shipped
// data.
#include "image/config_string.h"
#include "image/resource_config.h"
#include "project_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace image;
using fixture::Bytes;

namespace {

// Added to section offsets to form the addresses in the card table, so an entry for a string at
// offset 354 reads kBase + 354.
constexpr std::uint32_t kBase = 0x2B0000;
constexpr std::size_t kStart = 176; // where the image puts the section

// Six bytes of circuit data whose first byte names the type.
db::Blob circuit(int type)
{
    // The second byte 0x11 and the last four let the tests see which bytes a string copies as
    // stored. In the expectations below, types 50, 53 and 55 get a new second byte, while the
    // other types keep all six.
    return {std::uint8_t(type), 0x11, 0x22, 0x33, 0x44, 0x55};
}

// Laid out as readTable reads it: a one-byte display filter, a one-byte printer filter, a 16-bit
// ports word, a 16-bit network word and a 32-bit panel mask. Then come 28 entries of a 16-bit card
// type and a 32-bit address, 10 + 28 × 6 = 178 bytes in all.
struct CardTable {
    unsigned display = 0, printer = 0, ports = 0, network = 0;
    std::uint32_t mask = 0;
    // In these tests, type 240 with address 0 marks an empty slot. Slot 0 holds the CPU and slot
    // 15 the power supply; from slot 16 on come the panels, slot 16 + n − 1 for panel n.
    std::array<std::pair<unsigned, std::uint32_t>, 28> entries{};
};

CardTable readTable(const Bytes& image)
{
    // ByteReader throws std::out_of_range if the section is shorter than the table, so a truncated
    // section fails the test instead of yielding values.
    ByteReader r(image);
    r.seek(kStart);
    CardTable t;
    t.display = r.u8();
    t.printer = r.u8();
    t.ports = r.u16();
    t.network = r.u16();
    t.mask = r.u32();
    for (auto& e : t.entries) {
        e.first = r.u16();
        e.second = r.u32();
    }
    return t;
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t count)
{
    // Copies count bytes starting at offset from.
    return Bytes(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + count));
}

// Expected bytes, written out by hand.
struct Expect {
    Bytes b;
    // Each value keeps only its low byte.
    Expect& u8(std::initializer_list<int> v)
    {
        for (int x : v)
            b.push_back(std::uint8_t(x));
        return *this;
    }
    // width counts the text too: text("1234", 24) adds four characters, then 20 zeros.
    Expect& text(const std::string& t, std::size_t width)
    {
        for (char c : t)
            b.push_back(std::uint8_t(c));
        b.resize(b.size() + width - t.size(), 0);
        return *this;
    }
    Expect& fill(int v, std::size_t n)
    {
        b.resize(b.size() + n, std::uint8_t(v));
        return *this;
    }
};

class CardConfig : public fixture::Project {
protected:
    CardConfig()
    {
        // Strings read their translations through marked, and every table address is shifted by
        // kBase.
        state.translator = &marked;
        context.baseAddress = kBase;
        context.brand = 0;
        context.panel = 1;
        // Market 1 with test values: a 3-byte power supply string (odd, so
        // the next string follows a 0xFF).
        put("MarketData",
            {{"Index", 1}, {"TradVerifyDelay", 6}, {"TradVerifyReset", 5}, {"TradDebounce", 4}, {"DialerLineTest", 7},
             {"PSData", db::Blob{0xA1, 0xA2, 0xA3}}},
            1, "Tivel_Static");
        // Market 1 gets circuit data for each type the tests place. A type outside this list has
        // no row and is an error, as CircuitTypeWithoutMarketDataIsAnError shows.
        for (int type : {3, 9, 10, 12, 50, 53, 54, 55})
            put("TradDevConfig", {{"Market", 1}, {"VornIndex", type}, {"Data", circuit(type)}}, 2, "Tivel_Static");
        // These are the settings every string reads; single tests change one field with setFirst.
        setFirst("Project", {{"Market", 1}, {"ActivationType", 2}, {"CompLevel", 3}, {"Drill", 0}, {"ASil", 0},
                             {"NetSpeed", 0}, {"NetClass", 1}});
    }

    // Writes the section into an empty stream at kStart, where the image places it, so offsets in
    // the tests are image offsets. end keeps the position after the last byte written.
    Bytes section(int panel)
    {
        context.panel = panel;
        ByteStream s;
        s.seek(kStart);
        TResourceConfig(context).Write(s);
        end = s.position();
        return s.data();
    }

    template <class S>
    Bytes string(int panel, int card)
    {
        TConfigStringDataModule data(context);
        ByteStream s;
        S(data, panel, card).Write(s);
        return s.data();
    }

    // Returns the runtime_error message, or "(no error)" when nothing is thrown, so EXPECT_EQ
    // shows either case in its failure output.
    std::string errorOf(const std::function<void()>& fn)
    {
        try {
            fn();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(no error)";
    }

    std::size_t end = 0;
};

// ---------------------------------------------------------------------------
// The card table

TEST_F(CardConfig, SkeletonPanelHasCpuAndPowerSupplyStrings)
{
    const Bytes image = section(1);
    const CardTable t = readTable(image);
    // 176 + 178 = 354: the CPU string (7 bytes, padded), then the power supply.
    EXPECT_EQ(t.entries[0], (std::pair<unsigned, std::uint32_t>{2, kBase + 354}));
    // Seven zero CPU bytes, then a 0xFF that brings the power supply string to the even offset
    // 362.
    EXPECT_EQ(slice(image, 354, 8), (Bytes{0, 0, 0, 0, 0, 0, 0, 0xFF}));
    EXPECT_EQ(t.entries[15], (std::pair<unsigned, std::uint32_t>{4, kBase + 362}));
    // The three PSData bytes of market 1, then a 0xFF, ending the section at 366.
    EXPECT_EQ(slice(image, 362, 4), (Bytes{0xA1, 0xA2, 0xA3, 0xFF}));
    for (int i = 1; i <= 14; ++i)
        EXPECT_EQ(t.entries[std::size_t(i)], (std::pair<unsigned, std::uint32_t>{240, 0})) << "entry " << i;
    EXPECT_EQ(t.entries[16], (std::pair<unsigned, std::uint32_t>{2, 0})) << "panel 1 itself";
    for (int i = 17; i < 28; ++i)
        EXPECT_EQ(t.entries[std::size_t(i)], (std::pair<unsigned, std::uint32_t>{240, 0})) << "entry " << i;
    // The section ends at the last string, and the stream holds nothing after it.
    EXPECT_EQ(end, 366u);
    EXPECT_EQ(image.size(), 366u);
}

TEST_F(CardConfig, HeaderCarriesFiltersPortsPanelAndMask)
{
    cabinet(2, 7);
    cabinet(5, 101);
    cabinet(12, 7);
    put("Cabinet", {{"Panel", 1}, {"PanelType", 7}, {"PortType", 1}, {"PortSpeed", 3}, {"RailSpeed", 2}}, 1);
    put("Cabinet", {{"Panel", 2}, {"PanelType", 7}, {"PortType", 2}, {"PortSpeed", 5}, {"RailSpeed", 0}}, 1);
    setFirst("Project", {{"NetSpeed", 3}, {"NetClass", 1}});
    put("Filters",
        {{"Panel", 1}, {"LCDAlarm", true}, {"LCDSup", false}, {"LCDTrouble", true}, {"LCDMonitor", false},
         {"PrinterAlarm", false}, {"PrinterSup", true}, {"PrinterTrouble", false}, {"PrinterMonitor", true}},
        1);
    put("Filters",
        {{"Panel", 2}, {"LCDAlarm", false}, {"LCDSup", true}, {"LCDTrouble", true}, {"LCDMonitor", true},
         {"PrinterAlarm", true}, {"PrinterSup", false}, {"PrinterTrouble", false}, {"PrinterMonitor", false}},
        1);

    struct Case {
        int panel;
        unsigned display, printer, ports, network;
    };
    // The filters stay 0x05 and 0x0A for every panel, matching panel 1's Filters row: LCD alarm
    // and trouble give bits 0 and 2, printer supervisory and monitor give bits 1 and 3. The ports
    // word holds one nibble each for PortType, PortSpeed and RailSpeed of the panel's Cabinet row,
    // with NetSpeed 3 in the lowest nibble, so panel 12 reads 0x0003. The network word carries the
    // panel number at bit 5.
    const Case cases[] = {
        {1, 0x05, 0x0A, 0x1323, 0x8000 | 1 << 5},
        {2, 0x05, 0x0A, 0x2503, 0x8000 | 2 << 5}, // the main cabinet's classes, not its own row
        {12, 0x05, 0x0A, 0x0003, 0x8000 | 12 << 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("panel " + std::to_string(c.panel));
        const CardTable t = readTable(section(c.panel));
        EXPECT_EQ(t.display, c.display);
        EXPECT_EQ(t.printer, c.printer);
        EXPECT_EQ(t.ports, c.ports);
        EXPECT_EQ(t.network, c.network);
        // Bit n − 1 stands for panel n, so 0x813 sets bits 0, 1, 4 and 11 for panels 1, 2, 5 and
        // 12.
        EXPECT_EQ(t.mask, 0x00000813u); // panels 1, 2, 5, 12
    }
}

TEST_F(CardConfig, NetClassZeroLeavesTheTopBitClear)
{
    setFirst("Project", {{"NetClass", 0}});
    // With class 0, the word is just panel number 1 shifted to bit 5, which is 0x20.
    EXPECT_EQ(readTable(section(1)).network, 1u << 5);
}

TEST_F(CardConfig, WexelLinePanelHasNoPowerSupply)
{
    // Panel type 8 runs CPU 3, which has no power supply card.
    cabinet(2, 8);
    const Bytes image = section(2);
    const CardTable t = readTable(image);
    // Slot 15 is empty, so nothing is written after the CPU string.
    EXPECT_EQ(t.entries[15], (std::pair<unsigned, std::uint32_t>{240, 0}));
    // The CPU entry and the panels' entries carry the first cabinet's CPU.
    EXPECT_EQ(t.entries[0], (std::pair<unsigned, std::uint32_t>{2, kBase + 354}));
    EXPECT_EQ(t.entries[16], (std::pair<unsigned, std::uint32_t>{2, 0}));
    EXPECT_EQ(t.entries[17], (std::pair<unsigned, std::uint32_t>{2, 0}));
    EXPECT_EQ(end, 362u) << "the CPU string only";
}

TEST_F(CardConfig, CardsWithoutAStringLeaveTheirEntryEmpty)
{
    card(1, 3, 6); // a network card: no string
    card(1, 4, 10);
    const Bytes image = section(1);
    const CardTable t = readTable(image);
    // The type 6 card in slot 3 writes nothing and takes no space.
    EXPECT_EQ(t.entries[3], (std::pair<unsigned, std::uint32_t>{240, 0}));
    EXPECT_EQ(t.entries[4], (std::pair<unsigned, std::uint32_t>{10, kBase + 362}));
    // Card 4's eight-byte string starts at 362, so the power supply moves on to 370.
    EXPECT_EQ(slice(image, 362, 8), (Bytes{1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(t.entries[15], (std::pair<unsigned, std::uint32_t>{4, kBase + 370}));
}

TEST_F(CardConfig, TessaraStringIsPaddedBeforeTheNextString)
{
    card(1, 1, 5);
    card(1, 2, 10);
    object(1, 1, 270, 53);
    object(1, 1, 271, 55);
    put("Vexa", {{"Panel", 1}, {"Card", 1}, {"Wiring", 1}}, 2);
    setFirst("Project", {{"Drill", 1}, {"ASil", 0}});
    const Bytes image = section(1);
    const CardTable t = readTable(image);
    EXPECT_EQ(t.entries[1], (std::pair<unsigned, std::uint32_t>{5, kBase + 362}));
    Expect vexa;
    vexa.u8({1, 14, 0, 0, 0, 0, 0})
        .u8({53, 1, 0x22, 0x33, 0x44, 0x55})
        .u8({55, 2, 0x22, 0x33, 0x44, 0x55}) // ActivationType
        .u8({5 | 2, 8});
    // 7 + 6 + 6 + 2 = 21 bytes from 362 end at the odd offset 383, which takes a 0xFF, so card 2's
    // string starts at 384.
    ASSERT_EQ(vexa.b.size(), 21u);
    EXPECT_EQ(slice(image, 362, 21), vexa.b);
    EXPECT_EQ(image[383], 0xFF);
    EXPECT_EQ(t.entries[2], (std::pair<unsigned, std::uint32_t>{10, kBase + 384}));
}

TEST_F(CardConfig, OddSectionStartPutsTheFirstStringOnAnEvenOffset)
{
    ByteStream s;
    s.seek(177);
    TResourceConfig(context).Write(s);
    const Bytes image = s.data();
    ByteReader r(image);
    // The table starts at 177 and spans 178 bytes to 354, so the first entry sits at 177 + 10. The
    // 0xFF at 355 moves the CPU string to 356.
    r.seek(177 + 10);
    EXPECT_EQ(r.u16(), 2u);
    EXPECT_EQ(r.u32(), kBase + 356);
    EXPECT_EQ(image[355], 0xFF);
}

// ---------------------------------------------------------------------------
// CPU string

TEST_F(CardConfig, CpuStringListsAnnunciatorsLastFirstWithSwitchTypes)
{
    put("AnnCard", {{"Panel", 1}, {"Position", 1}, {"Type", 1}, {"Group", 2}}, 2);
    put("AnnCard", {{"Panel", 1}, {"Position", 2}, {"Type", 3}, {"Group", 5}}, 2);
    put("AnnCard", {{"Panel", 2}, {"Position", 1}, {"Type", 1}, {"Group", 9}}, 2); // another panel's
    struct Sw {
        int group, sw, type;
    };
    for (const Sw& s : {Sw{2, 1, 1}, Sw{2, 4, 2}, Sw{2, 5, 2}, Sw{5, 2, 2}, Sw{5, 30, 1}})
        put("Switches", {{"Group", s.group}, {"Switch", s.sw}, {"Type", s.type}}, 2);

    Expect e;
    // Seven header bytes, then nine bytes per annunciator, with position 2 written first; panel
    // 2's card is left out.
    e.u8({2, 9, 9, 0, 0, 0, 0});
    e.u8({0x34, 0x08, 0, 0, 0, 0, 0, 0, 0x04}); // position 2: group 5
    e.u8({0x11, 0x81, 0x02, 0, 0, 0, 0, 0, 0}); // position 1: group 2
    EXPECT_EQ(string<TCPUString>(1, 0), e.b);
}

TEST_F(CardConfig, MoreThanSixAnnunciatorsAreRefused)
{
    for (int pos = 1; pos <= 7; ++pos)
        put("AnnCard", {{"Panel", 1}, {"Position", pos}, {"Type", 1}, {"Group", pos}}, 2);
    // Seven cards on one panel stop the whole section with this message.
    EXPECT_EQ(errorOf([&] { section(1); }),
              "<Panel 1 has 7 annunciator cards; at most 6 fit the configuration image.>");
}

// ---------------------------------------------------------------------------
// Conventional cards

TEST_F(CardConfig, SixteenZoneStringWritesCircuitsInOrder)
{
    setFirst("Project", {{"Drill", 1}, {"ASil", 1}});
    const int types[16] = {3, 9, 10, 12, 3, 9, 10, 12, 3, 9, 10, 12, 50, 53, 54, 55};
    for (int a = 1; a <= 16; ++a)
        object(1, 2, a, types[a - 1]);
    Expect e;
    // Nine header bytes and 16 circuits of six bytes make 105.
    e.u8({4, 26, 24, 24, 24, 0, 0, 0x65, 0x4F});
    for (int a = 1; a <= 16; ++a) {
        const int t = types[a - 1];
        // Types 50 and 55 take 2 and type 53 takes 1 as their second byte; the rest keep the
        // stored 0x11.
        const int second = t == 50 || t == 55 ? 2 : t == 53 ? 1 : 0x11;
        e.u8({t, second, 0x22, 0x33, 0x44, 0x55});
    }
    ASSERT_EQ(e.b.size(), 105u);
    EXPECT_EQ(string<T16ZoneString>(1, 2), e.b);
}

TEST_F(CardConfig, EightZoneStringPutsOutputsLast)
{
    // Index 0 is unused, so types[a] is the type at address a.
    const int types[9] = {0, 3, 9, 10, 50, 12, 3, 9, 53}; // by address 1..8
    for (int a = 1; a <= 8; ++a)
        object(1, 2, a, types[a]);
    Expect e;
    e.u8({2, 26, 24, 0, 0, 0, 0, 0x65, 0x45});
    // Addresses 4 and 8 hold the output types 50 and 53 and come after the six inputs, each group
    // in address order.
    for (int a : {1, 2, 3, 5, 6, 7, 4, 8}) {
        const int t = types[a];
        e.u8({t, t == 50 ? 2 : t == 53 ? 1 : 0x11, 0x22, 0x33, 0x44, 0x55});
    }
    ASSERT_EQ(e.b.size(), 57u);
    EXPECT_EQ(string<T8ZoneString>(1, 2), e.b);
}

TEST_F(CardConfig, MissingCircuitObjectsTakeTheTypeOfANewCard)
{
    // No Object rows: inputs are smoke detectors, 13/14 audible, 15/16 visual.
    const Bytes s = string<T16ZoneString>(1, 2);
    // Circuit a's type is its first byte, at 9 + (a − 1) × 6 after the nine-byte header.
    for (int a = 1; a <= 16; ++a) {
        const int expected = a <= 12 ? 10 : a <= 14 ? 50 : 53;
        EXPECT_EQ(s[9 + std::size_t(a - 1) * 6], expected) << "circuit " << a;
    }
}

TEST(DefaultCircuitType, FollowsTheCardsCreation)
{
    struct Case {
        int cardType, address, market, type;
    };
    const Case cases[] = {
        {7, 1, 1, 10},    {7, 12, 1, 10},  {7, 13, 1, 50},  {7, 14, 1, 50},  {7, 15, 1, 53},
        {7, 16, 1, 53},   {7, 13, 4, 55},  {7, 16, 4, 55},  {11, 4, 1, 50},  {11, 8, 1, 53},
        {11, 3, 1, 10},   {11, 8, 4, 55},  {5, 270, 1, 53}, {5, 271, 1, 50}, {5, 270, 4, 55},
        {12, 340, 2, 53}, {12, 341, 2, 50}, {12, 341, 4, 55},
    };
    // Each case pins the type that a new card of cardType gives the circuit at address in that
    // market.
    for (const auto& c : cases)
        EXPECT_EQ(DefaultCircuitType(c.cardType, c.address, c.market), c.type)
            << c.cardType << "/" << c.address << " market " << c.market;
}

TEST_F(CardConfig, CircuitTypeWithoutMarketDataIsAnErrorNamingTheKey)
{
    object(1, 2, 5, 71);
    // The message names both key fields of the missing row.
    EXPECT_EQ(errorOf([&] { string<T16ZoneString>(1, 2); }),
              "<TradDevConfig.db has no row for Market = 1, VornIndex = 71.>");
}

TEST_F(CardConfig, MissingMarketRowIsAnError)
{
    setFirst("Project", {{"Market", 9}});
    EXPECT_EQ(errorOf([&] { section(1); }), "<MarketData.db has no row for Index = 9.>");
}

TEST_F(CardConfig, ShortCircuitDataIsAnError)
{
    put("TradDevConfig", {{"Market", 1}, {"VornIndex", 10}, {"Data", db::Blob{1, 2, 3, 4, 5}}}, 2, "Tivel_Static");
    // A five-byte Data blob is refused because a circuit needs six.
    EXPECT_EQ(errorOf([&] { string<T8ZoneString>(1, 2); }),
              "<The TradDevConfig.db row for Market = 1, VornIndex = 10 holds fewer than 6 bytes.>");
}

// ---------------------------------------------------------------------------
// Remote line annunciators

TEST_F(CardConfig, LineAnnunciatorCabinetsGetMardoStrings)
{
    cabinet(2, 7);
    cabinet(3, 101);
    cabinet(4, 104);
    put("MardoCabinet", {{"Panel", 3}, {"StartingZone", 300}, {"OptionCount", 3}}, 1);
    const Bytes image = section(1);
    const CardTable t = readTable(image);
    // CPU at 354 (8 bytes), power supply at 362 (4), then the two strings.
    EXPECT_EQ(t.entries[17], (std::pair<unsigned, std::uint32_t>{2, 0}));
    EXPECT_EQ(t.entries[18], (std::pair<unsigned, std::uint32_t>{3, kBase + 366}));
    EXPECT_EQ(t.entries[19], (std::pair<unsigned, std::uint32_t>{3, kBase + 394}));
    Expect three, four;
    // The last two bytes of three hold StartingZone 300 big-endian, 0x012C.
    three.u8({1, 21, 0, 0, 0, 0, 0, 3, 4, 5, 5, 5}).fill(15, 13).u8({1, 0x01, 0x2C});
    four.u8({1, 21, 0, 0, 0, 0, 0, 0, 4}).fill(15, 16).u8({4, 0, 1}); // no row: 0 options, zone 1
    ASSERT_EQ(three.b.size(), 28u);
    ASSERT_EQ(four.b.size(), 28u);
    EXPECT_EQ(slice(image, 366, 28), three.b);
    EXPECT_EQ(slice(image, 394, 28), four.b);
    EXPECT_EQ(end, 422u);
}

TEST_F(CardConfig, LineAnnunciatorOptionsUseThreeOnTheLargerTypes)
{
    put("MardoCabinet", {{"Panel", 6}, {"StartingZone", 1}, {"OptionCount", 2}}, 1);
    TConfigStringDataModule data(context);
    struct Case {
        int panelType, option;
    };
    for (const Case& c : {Case{101, 5}, Case{102, 5}, Case{103, 5}, Case{104, 3}, Case{105, 3}}) {
        ByteStream s;
        TMardoString(data, 6, c.panelType).Write(s);
        // Byte 9 is 5 for types 101 to 103 and 3 for types 104 and 105; byte 25 is the type minus
        // 100.
        EXPECT_EQ(s.data()[9], c.option) << c.panelType;
        EXPECT_EQ(s.data()[11], 15) << c.panelType;
        EXPECT_EQ(s.data()[25], c.panelType - 100);
    }
}

// ---------------------------------------------------------------------------
// Dialer

class DialerCardString : public CardConfig {
protected:
    DialerCardString()
    {
        setFirst("Dialer", {{"Rec1Primary", "(555) 123-4567"}, {"Rec1Secondary", "1-800 555 0199"},
                            {"Rec2Primary", ""}, {"Rec2Secondary", "9,555 1212"}, {"Dual", true},
                            {"RetryCount", 5}, {"DefAlarmAccount", 2}, {"DefTrblAccount", 1},
                            {"DefAlarmMsg", ""}, {"DefTrblMsg", "130500000"}, {"DefPrgmModeMsg", "160700000"}});
        emptyTable("Accounts");
        put("Accounts", {{"Index", 1}, {"Account", "1234"}, {"Format", 1}, {"Receiver", 1}}, 1);
        put("Accounts", {{"Index", 2}, {"Account", "987"}, {"Format", 3}, {"Receiver", 2}}, 1);
    }

    Bytes expected(int level)
    {
        // Twelve header bytes come first, then four 24-byte receiver numbers from offset 12. The
        // account count sits at 108, followed by eight five-byte account slots from 109, with
        // unused slots 0xFF. Then come the trouble report from 149, the alarm report from 181, two
        // bytes at 212, and 32 bytes from 214 that hold the program-mode report only above level
        // 2.
        Expect e;
        e.u8({level > 2 ? 5 : 4, 0x35, 0x31, 0x28, 0x41, level > 2 ? 0x20 : 0, 0, 2, 0x55, 0xAA, 0, 0x17});
        e.text("5551234567", 24).text("18005550199", 24).text("", 24).text("9,5551212", 24);
        e.u8({2, '1', '2', '3', '4', 0x01, '9', '8', '7', 0, 0x13}).fill(0xFF, 30);
        e.u8({0, 9}).text("130500000", 30);
        // An empty DefAlarmMsg takes the standard alarm report.
        e.u8({1, 9}).text("111000000", 29);
        e.u8({1, 7});
        if (level > 2)
            e.u8({0, 9}).text("160700000", 30);
        else
            e.fill(0, 32);
        return e.b;
    }
};

TEST_F(DialerCardString, CompatibilityLevelsTwoAndThree)
{
    for (int level : {2, 3}) {
        SCOPED_TRACE("level " + std::to_string(level));
        setFirst("Project", {{"CompLevel", level}});
        const Bytes s = string<TDialerString>(1, 14);
        ASSERT_EQ(s.size(), 246u);
        EXPECT_EQ(s, expected(level));
    }
}

TEST_F(DialerCardString, ReceiverNumbersLoseTheirPunctuation)
{
    struct Case {
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {
        {"(555) 123-4567", "5551234567"},
        {" 1 (800) 555-01-99 ", "18005550199"},
        {"9,,555*1212#", "9,,555*1212#"},
        {"---", ""},
        {"12345678901234567890123", "12345678901234567890123"},      // 23: fills the field
        {"1234567890123456789012-3", "12345678901234567890123"},     // 24 typed, 23 once stripped
    };
    for (const auto& c : cases) {
        setFirst("Dialer", {{"Rec2Primary", c.typed}});
        const Bytes s = string<TDialerString>(1, 14);
        Expect e;
        e.text(c.stored, 24);
        // Rec2Primary is the third receiver field, at 12 + 24 + 24 = 60.
        EXPECT_EQ(slice(s, 60, 24), e.b) << c.typed;
    }
}

TEST_F(DialerCardString, EmptyDefaultMessagesTakeTheStandardReports)
{
    setFirst("Dialer", {{"DefAlarmMsg", ""}, {"DefTrblMsg", ""}});
    const Bytes s = string<TDialerString>(1, 14);
    Expect trouble, alarm;
    trouble.u8({9}).text("130000000", 30);
    alarm.u8({9}).text("111000000", 29);
    // With both messages empty, the trouble field gets 130000000 and the alarm field 111000000.
    EXPECT_EQ(slice(s, 150, 31), trouble.b);
    EXPECT_EQ(slice(s, 182, 30), alarm.b);
}

TEST_F(DialerCardString, TextsThatDoNotFitAreRefused)
{
    struct Case {
        const char* table;
        const char* field;
        std::string value;
        std::string message;
    };
    // Each limit is one under its field width: 23 of 24 for receiver numbers, 29 of 30 for the
    // trouble and program-mode reports, and 28 of 29 for the alarm report; an account allows 4.
    const Case cases[] = {
        {"Dialer", "Rec1Primary", "123456789012345678901234",
         "<Dialer.Rec1Primary is too long for the panel: 24 characters, at most 23.>"},
        {"Dialer", "DefTrblMsg", std::string(30, '1'),
         "<Dialer.DefTrblMsg is too long for the panel: 30 characters, at most 29.>"},
        {"Dialer", "DefAlarmMsg", std::string(29, '1'),
         "<Dialer.DefAlarmMsg is too long for the panel: 29 characters, at most 28.>"},
        {"Dialer", "DefPrgmModeMsg", std::string(30, '1'),
         "<Dialer.DefPrgmModeMsg is too long for the panel: 30 characters, at most 29.>"},
        {"Accounts", "Account", "12345",
         "<Accounts.Account (Index = 1) is too long for the panel: 5 characters, at most 4.>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        if (std::string(c.table) == "Accounts")
            put("Accounts", {{"Index", 1}, {"Account", c.value}}, 1);
        else
            setFirst("Dialer", {{c.field, c.value}});
        EXPECT_EQ(errorOf([&] { string<TDialerString>(1, 14); }), c.message);
        // The longest text that fits is written.
        if (std::string(c.table) == "Accounts")
            put("Accounts", {{"Index", 1}, {"Account", "1234"}}, 1);
        else
            setFirst("Dialer", {{c.field, c.value.substr(1)}});
        EXPECT_EQ(string<TDialerString>(1, 14).size(), 246u);
    }
}

TEST_F(DialerCardString, ProgramModeMessageIsNotCheckedBelowLevelThree)
{
    setFirst("Project", {{"CompLevel", 2}});
    setFirst("Dialer", {{"DefPrgmModeMsg", std::string(30, '1')}});
    // Below level 3 the program-mode field is zero-filled, so its length is not checked.
    EXPECT_EQ(string<TDialerString>(1, 14).size(), 246u);
}

TEST_F(DialerCardString, AccountCounts)
{
    for (int n = 3; n <= 8; ++n)
        put("Accounts", {{"Index", n}, {"Account", "0000"}, {"Format", 1}, {"Receiver", 1}}, 1);
    const Bytes eight = string<TDialerString>(1, 14);
    EXPECT_EQ(eight[108], 8);
    // The eighth slot starts at 109 + 7 × 5 = 144: four digits and the format byte 0x01.
    EXPECT_EQ(slice(eight, 144, 5), (Bytes{'0', '0', '0', '0', 0x01}));
    EXPECT_EQ(eight[149], 0) << "the trouble account follows the eighth entry";

    put("Accounts", {{"Index", 9}, {"Account", "0000"}, {"Format", 1}, {"Receiver", 1}}, 1);
    EXPECT_EQ(errorOf([&] { string<TDialerString>(1, 14); }),
              "<The dialer has 9 accounts; at most 8 fit the configuration image.>");

    emptyTable("Accounts");
    const Bytes none = string<TDialerString>(1, 14);
    EXPECT_EQ(none[108], 0);
    // With no accounts, the count is 0 and all eight slots are 0xFF.
    EXPECT_EQ(slice(none, 109, 40), Bytes(40, 0xFF));
}

TEST_F(DialerCardString, MissingDialerRowIsAnError)
{
    emptyTable("Dialer");
    EXPECT_EQ(errorOf([&] { string<TDialerString>(1, 14); }), "<Dialer.db has no row.>");
}

TEST_F(DialerCardString, DialerCardInTheTable)
{
    card(1, 14, 8);
    const Bytes image = section(1);
    const CardTable t = readTable(image);
    // The dialer card's 246 bytes from 362 end at the even offset 608, where the power supply
    // string starts without padding.
    EXPECT_EQ(t.entries[14], (std::pair<unsigned, std::uint32_t>{8, kBase + 362}));
    EXPECT_EQ(slice(image, 362, 246), expected(3));
    EXPECT_EQ(t.entries[15], (std::pair<unsigned, std::uint32_t>{4, kBase + 608}));
}

// ---------------------------------------------------------------------------
// ADC loop cards

TEST_F(CardConfig, DalvoDeviceWords)
{
    // Sensor: model 50 (groups 4, 0, 1), smoke detector (CPU code 1),
    // sensitivities 2 (code 2) and 5 (code 1), pre-alarm 3, verified.
    put("DalvoSensors",
        {{"Panel", 1}, {"Card", 3}, {"Address", 7}, {"Model", 50}, {"DeviceType", 10}, {"PriSens", 2},
         {"AltSens", 5}, {"PreAlarm", 3}, {"Verified", true}},
        3);
    put("DalvoSensors",
        {{"Panel", 1}, {"Card", 3}, {"Address", 8}, {"Model", 52}, {"DeviceType", 4}, {"PriSens", 7},
         {"AltSens", 0}, {"PreAlarm", 0}, {"Verified", false}},
        3);
    // Module: model 4 (groups 2, 0, 1), audible signal (CPU code 16).
    put("DalvoModules", {{"Panel", 1}, {"Card", 3}, {"Address", 201}, {"Model", 4}, {"DeviceType", 50}}, 3);
    put("DalvoModules", {{"Panel", 1}, {"Card", 4}, {"Address", 9}, {"Model", 4}, {"DeviceType", 50}}, 3);

    TConfigStringDataModule data(context);
    struct Case {
        int card, address;
        std::uint32_t word;
    };
    const Case cases[] = {
        {3, 7, 3u << 21 | 0x100000 | 2u << 18 | 1u << 16 | 4u << 13 | 0u << 10 | 1u << 7 | 1},
        {3, 8, 3u << 18 | 0u << 16 | 4u << 13 | 1u << 10 | 1u << 7 | 1},
        {3, 201, 2u << 13 | 1u << 7 | 16},
        {3, 9, 0}, // another card's module
        {3, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TDalvoDevice(data, 1, c.card, c.address).Value(), c.word) << c.card << ":" << c.address;
    // Pins the first expression to a literal, so a slip in the shifts above cannot hide a matching
    // slip in the code.
    EXPECT_EQ(0x798081u, cases[0].word);
}

TEST_F(CardConfig, DalvoDeviceWithUnknownModelIsAnError)
{
    put("DalvoModules", {{"Panel", 1}, {"Card", 3}, {"Address", 5}, {"Model", 99}, {"DeviceType", 50}}, 3);
    TConfigStringDataModule data(context);
    EXPECT_EQ(errorOf([&] { TDalvoDevice(data, 1, 3, 5).Value(); }), "<DalvoModels.db has no row for Index = 99.>");
}

TEST_F(CardConfig, DalvoStringLayout)
{
    setFirst("Project", {{"ASil", 1}});
    object(1, 3, 340, 53);
    object(1, 3, 341, 50);
    put("Dalvo", {{"Panel", 1}, {"Card", 3}, {"Wiring", 1}}, 2);
    put("DalvoModules", {{"Panel", 1}, {"Card", 3}, {"Address", 127}, {"Model", 4}, {"DeviceType", 50}}, 3);
    put("DalvoModules", {{"Panel", 1}, {"Card", 3}, {"Address", 201}, {"Model", 4}, {"DeviceType", 50}}, 3);
    put("DalvoModules", {{"Panel", 1}, {"Card", 3}, {"Address", 327}, {"Model", 4}, {"DeviceType", 50}}, 3);
    const Bytes s = string<TDalvoString>(1, 3);
    ASSERT_EQ(s.size(), 1050u);
    Expect head;
    // Eleven header bytes and the two circuits at addresses 340 and 341 make the 23 bytes before
    // the device words.
    head.u8({5, 244, 244, 244, 244, 67, 0, 0x00, 1 << 5 | 8 | 4 | 3, 0x65, 0x4D});
    head.u8({53, 1, 0x22, 0x33, 0x44, 0x55, 50, 2, 0x22, 0x33, 0x44, 0x55});
    EXPECT_EQ(slice(s, 0, 23), head.b);
    const Bytes module{0, 0, 0x40, 0x90};
    // Device words are four bytes each from offset 23. Address a from 1 to 127 sits at slot a − 1
    // and a from 201 to 327 at slot a − 74, so 254 slots end at 23 + 1016 = 1039. 0x4090 is 2 <<
    // 13 | 1 << 7 | 16, the model 4 word from DalvoDeviceWords.
    EXPECT_EQ(slice(s, 23 + 126 * 4, 4), module) << "address 127";
    EXPECT_EQ(slice(s, 23 + 127 * 4, 4), module) << "address 201";
    EXPECT_EQ(slice(s, 23 + 253 * 4, 4), module) << "address 327";
    // Slot 125, for address 126, has no device and stays zero.
    EXPECT_EQ(slice(s, 23 + 125 * 4, 4), Bytes(4, 0));
    Expect tail;
    tail.u8({0x01, 0x04}).fill(0x7D, 9);
    // Eleven tail bytes from 1039 complete the 1050.
    EXPECT_EQ(slice(s, 1039, 11), tail.b);
}

TEST_F(CardConfig, DalvoWordByBrandMarketAndWiring)
{
    for (int m : {2, 4})
        for (int type : {10, 50, 53, 55})
            put("TradDevConfig", {{"Market", m}, {"VornIndex", type}, {"Data", circuit(type)}}, 2, "Tivel_Static");
    put("MarketData", {{"Index", 4}, {"PSData", db::Blob{1}}}, 1, "Tivel_Static");
    put("MarketData", {{"Index", 2}, {"PSData", db::Blob{1}}}, 1, "Tivel_Static");
    struct Case {
        int brand, market, wiring;
        unsigned word;
    };
    // In these cases the market sits at bit 5; 3 appears only with wiring 1, 8 only with brand 0,
    // and 4 only with market 2.
    const Case cases[] = {
        {0, 2, 0, 2 << 5 | 8 | 4}, {0, 2, 1, 2 << 5 | 8 | 4 | 3}, {5, 2, 0, 2 << 5 | 4},
        {0, 4, 0, 4 << 5 | 8},     {5, 4, 0, 4 << 5},             {5, 4, 1, 4 << 5 | 3},
    };
    for (const auto& c : cases) {
        context.brand = c.brand;
        setFirst("Project", {{"Market", c.market}});
        put("Dalvo", {{"Panel", 1}, {"Card", 3}, {"Wiring", c.wiring}}, 2);
        const Bytes s = string<TDalvoString>(1, 3);
        // Bytes 7 and 8 are read big-endian.
        EXPECT_EQ(unsigned(s[7] << 8 | s[8]), c.word) << c.brand << "/" << c.market << "/" << c.wiring;
    }
}

TEST_F(CardConfig, DebugFlagAsksWhetherToPulseTheLeds)
{
    context.debugFlag = true;
    put("Dalvo", {{"Panel", 1}, {"Card", 3}, {"Wiring", 1}}, 2);
    struct Case {
        platform::Answer answer;
        unsigned word;
    };
    for (const Case& c : {Case{platform::Answer::Yes, 1 << 5 | 4}, Case{platform::Answer::No, 1 << 5}}) {
        // Each pass queues the answer and clears the log, so a log of one entry shows a single
        // yes/no question per string.
        prompter.push(c.answer);
        prompter.log.clear();
        const Bytes s = string<TDalvoString>(1, 3);
        // Yes adds the 4 bit, while No leaves only the market at bit 5.
        EXPECT_EQ(unsigned(s[7] << 8 | s[8]), c.word);
        ASSERT_EQ(prompter.log.size(), 1u);
        EXPECT_EQ(prompter.log[0].kind, "yesno");
        EXPECT_EQ(prompter.log[0].text, "<Pulse Device Leds on Card 03?>");
    }
}

} // namespace
