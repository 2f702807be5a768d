// The operational tables of an image: exact bytes of each section on small
// projects built here, and the EN54 delay mode.
#include "image/operational_tables.h"

#include "image/project_fixture.h"
#include "db/table.h"
#include "store/db_cleanup_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using fixture::Bytes;
using fixture::Fields;

// Sections are written into the output and checked against the fixed bytes listed below.
constexpr std::size_t kStart = 7; // sections start anywhere; an odd offset shows absolute writes
// The fixture sets this as the build's base address, so every address a section writes should
// equal this base plus the byte's offset in the whole stream, the kStart filler included.
constexpr std::uint32_t kBase = 0x30000;

// Parses whitespace-separated hex tokens into bytes, so "FF 01" gives {0xFF, 0x01}; each token is
// read by std::stoul in base 16 and cut to its low byte.
Bytes hex(const std::string& text)
{
    Bytes out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte)
        out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

// Big-endian 16-bit value, as the sections store numbers: word(3600) is {0x0E, 0x10}.
Bytes word(unsigned v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }
// Big-endian 32-bit value, so dword(0x00012345) is {0x00, 0x01, 0x23, 0x45}.
Bytes dword(std::uint32_t v)
{
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}
// Takes the left side by value and appends the right, so a + b + c builds a new sequence left to
// right and leaves its operands unchanged.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Copies the string's bytes as they are, with no terminator, so "\xC9" stays the single byte 0xC9.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes repeat(std::uint8_t v, std::size_t n) { return Bytes(n, v); }

// A block whose every byte tells its offset apart from its neighbours.
db::Blob pattern(std::size_t size)
{
    // Since 7 is odd, i * 7 + 3 taken mod 256 differs for any 256 consecutive offsets: offsets 0,
    // 1 and 2 give 3, 10 and 17. A section copied from the wrong place therefore shows.
    db::Blob b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return b;
}

class OperationalTables : public fixture::Project {
protected:
    // Each test starts from the fixture's fresh copy of the project, so rows written here affect
    // only that test.
    OperationalTables()
    {
        // Every translated text comes back in angle brackets, which is why each expected error
        // below is wrapped in < and >.
        state.translator = &marked;
        context.baseAddress = kBase;
        // The skeleton's account must not add test-call timers unless a test adds the dialer.
        card(1, 14, 240);
    }

    // Runs a builder on a stream that already holds kStart bytes and returns
    // what it wrote; the builder must leave the position at the end.
    template <class Builder>
    Bytes write(Builder&& builder)
    {
        image::ByteStream s;
        // The 0xEE filler moves the builder's start off zero. It never reaches the returned bytes.
        s.fill(0xEE, kStart);
        builder.Write(s);
        // A builder that seeks back to patch earlier bytes must return to the end; otherwise,
        // slicing to size() would hide bytes written past the final position.
        EXPECT_EQ(s.position(), s.size());
        return Bytes(s.data().begin() + kStart, s.data().end());
    }

    // Rows are keyed by Index alone and written to the static copy, where the shipped market
    // blocks live.
    void market(int index, const db::Blob& opConfig, const db::Blob& contacts)
    {
        put("MarketData", {{"Index", index}, {"Type", "Test"}, {"OpConfig", opConfig}, {"Contacts", contacts}}, 1,
            "Tivel_Static");
    }
    // Reads a block from the copied shipped table, so the test compares against whatever the
    // shipped data holds rather than fixed bytes.
    db::Blob shippedBlock(int index, const char* field)
    {
        db::Table t(session, "Tivel_Static", "MarketData");
        t.open();
        EXPECT_TRUE(t.find(index));
        return t.field(field).asBlob();
    }

    // The first three arguments name the commanding object, and cmdPanel, cmdCard and device name
    // the target. Rows are appended, not keyed, so equal calls add duplicate rows.
    void command(int p, int c, int a, int response, int sequence, int command, int cmdPanel = 0, int cmdCard = 0,
                 int device = 0)
    {
        add("ObjectCmd", {{"Panel", p},
                          {"Card", c},
                          {"Address", a},
                          {"Response", response},
                          {"Sequence", sequence},
                          {"CmdPriority", 2},
                          {"Command", command},
                          {"CmdPanel", cmdPanel},
                          {"CmdCard", cmdCard},
                          {"Device", device}});
    }

    // Month, day of week, date and duration are the same for every call, so expected records
    // differ only in hours, minute and address. Rows are keyed by panel 0, card 21 and the
    // address.
    void timeControl(int address, std::int64_t hours, int minute, const std::string& label)
    {
        put("Time", {{"Panel", 0}, {"Card", 21}, {"Address", address}, {"Hours", hours}, {"Minute", minute},
                     {"Month", 0x0FFF}, {"DayOfWeek", 0x7F}, {"Date", 0x7FFFFFFF}, {"Duration", 3600},
                     {"Label", label}},
            3);
    }

    // Builds the scratch tables from the current rows. Time controls and logic labels read those
    // tables, so a test calls this after its rows are in place.
    void prepareScratchTables() { store::TDBCleanupData(session, state, prompter, 0).PrepareBuildTables(); }

    // Only std::runtime_error is caught; any other exception leaves the test as a failure, and no
    // exception yields "(no error)".
    std::string errorOf(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(no error)";
    }
};

// ---------------------------------------------------------------------------
// EN54 delay mode

TEST_F(OperationalTables, DelayModeFollowsTheDelaysAndWhatComesAfterThemInMarket4Only)
{
    struct Cmd {
        int response, sequence, command, device;
    };
    struct Case {
        const char* name;
        int market;
        std::vector<Cmd> commands; // of the object (1, 1, 1); devices on (1, 2, n)
        int mode;
    };
    // Device 5 is an audible output (type 50), device 6 a visual one (53).
    const Case cases[] = {
        {"no commands", 4, {}, 0},
        {"no delay", 4, {{0, 1, 1, 5}}, 0},
        {"a delay as the last command of its response", 4, {{0, 1, 1, 6}, {0, 2, 5, 0}}, 1},
        {"activate type 50 after the delay", 4, {{0, 1, 5, 0}, {0, 2, 1, 5}}, 2},
        {"coded pattern 17 after the delay", 4, {{0, 1, 5, 0}, {0, 2, 17, 5}}, 2},
        {"coded pattern 18 after the delay", 4, {{0, 1, 5, 0}, {0, 2, 18, 5}}, 2},
        {"coded pattern 19 after the delay", 4, {{0, 1, 5, 0}, {0, 2, 19, 5}}, 2},
        {"type 50 before the delay", 4, {{0, 1, 1, 5}, {0, 2, 5, 0}}, 1},
        {"another type after the delay", 4, {{0, 1, 5, 0}, {0, 2, 1, 6}}, 1},
        {"deactivate (2) is not an output command", 4, {{0, 1, 5, 0}, {0, 2, 2, 5}}, 1},
        {"type 50 in another response", 4, {{0, 1, 5, 0}, {1, 2, 1, 5}}, 1},
        {"a later delay of the same response", 4, {{0, 1, 1, 5}, {0, 2, 5, 0}, {0, 3, 5, 0}, {0, 4, 1, 5}}, 2},
        {"a target without an object", 4, {{0, 1, 5, 0}, {0, 2, 1, 9}}, 1},
        {"market 1", 1, {{0, 1, 5, 0}, {0, 2, 1, 5}}, 0},
        {"market 2", 2, {{0, 1, 5, 0}, {0, 2, 1, 5}}, 0},
        {"market 7", 7, {{0, 1, 5, 0}}, 0},
    };
    // Each case empties ObjectCmd first, so commands from an earlier case don't count. Putting the
    // two objects again only edits their keyed rows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyTable("ObjectCmd");
        object(1, 2, 5, 50);
        object(1, 2, 6, 53);
        // Every command belongs to object (1, 1, 1) and targets panel 1, card 2. For example, a
        // delay (command 5) at sequence 1, then activate (1) on device 5 at sequence 2, is
        // expected to give mode 2; the reverse order gives 1.
        for (const Cmd& k : c.commands)
            command(1, 1, 1, k.response, k.sequence, k.command, 1, 2, k.device);
        // Markets other than 4 are expected to give 0 even with the same commands.
        EXPECT_EQ(image::DelayMode(session, c.market), c.mode);
    }
}

TEST_F(OperationalTables, DelayModeGoesIntoTheHighByteOfTheModeWord)
{
    // Market 4 with its shipped block; language 0 and no zone resound leave
    // the delay mode alone in the word at 38.
    setFirst("Project", {{"Market", 4}, {"Language", 0}, {"ZoneResound", false}});
    object(1, 2, 5, 50);
    const struct {
        std::vector<std::pair<int, int>> commands; // (command, device) in sequence
        unsigned word;
    } cases[] = {{{}, 0x0000}, {{{1, 5}, {5, 0}}, 0x0100}, {{{5, 0}, {1, 5}}, 0x0200}};
    for (const auto& c : cases) {
        emptyTable("ObjectCmd");
        // Sequences count up from 1 in list order, so the pair order is the command order. {1,5}
        // then {5,0} puts the output before the delay.
        int sequence = 1;
        for (auto [cmd, device] : c.commands)
            command(1, 1, 1, 0, sequence++, cmd, 1, 2, device);
        // Mode 1 is expected as 0x0100 and mode 2 as 0x0200 in the big-endian word at offset 38,
        // with the low byte left at 0.
        const Bytes out = write(image::TOperationalConfig(context));
        ASSERT_EQ(out.size(), 276u);
        EXPECT_EQ(Bytes(out.begin() + 38, out.begin() + 40), word(c.word));
    }
}

// ---------------------------------------------------------------------------
// Operational configuration

TEST_F(OperationalTables, OperationalConfigIsTheMarketBlockWithTheProjectsFields)
{
    const db::Blob block = pattern(300); // longer than the section: only 276 bytes are taken
    // The market number 9 is expected back as the single byte at offset 42.
    market(9, block, pattern(32));
    setFirst("Debug", {{"UserTimeout", 0x1234}});

    const Fields project = {{"Market", 9},          {"SilenceResound", 0x00012345}, {"ACDelay", 3600},
                            {"SilenceInhibit", 60}, {"WaterFlow", true},            {"AutoSil", 600},
                            {"ASil", 1},            {"Drill", 0},                   {"TwoStage", true},
                            {"TroubleReminder", false}, {"Language", 3},            {"ZoneResound", true}};
    // Offsets the project overwrites in the block for the base project. At 38, Language 3 gives 3
    // << 3 = 0x18, and ZoneResound adds 0x04, making 0x1C. At 18, the value 10 gains 1 for ASil 1
    // and 4 for Drill 1, so the base of 11 and the cases' 14 and 15 follow.
    const std::map<std::size_t, Bytes> fields = {
        {4, dword(0x00012345)}, {8, word(3600)}, {10, word(60)},   {12, word(1)},  {14, word(600)},
        {18, word(11)},         {24, word(300)}, {34, word(0)},    {38, word(0x1C)}, {42, {9}},
    };
    struct Case {
        const char* name;
        Fields project;
        int brand;
        bool debug;
        std::map<std::size_t, Bytes> changes;
    };
    const Case cases[] = {
        {"project fields", {}, 0, false, {}},
        {"brand 5 has its own common indicators", {}, 5, false, {{156, {0x40}}, {159, {0x10}}, {162, {0x08}}}},
        {"brand 6 has its own common indicators", {}, 6, false, {{156, {0x40}}, {159, {0x10}}, {162, {0x08}}}},
        {"brand 4 keeps the block's", {}, 4, false, {}},
        {"brand 7 keeps the block's", {}, 7, false, {}},
        {"the debug flag writes UserTimeout", {}, 0, true, {{16, word(0x1234)}}},
        {"drill only", {{"ASil", 0}, {"Drill", 1}}, 0, false, {{18, word(14)}}},
        {"silence and drill", {{"ASil", 1}, {"Drill", 1}}, 0, false, {{18, word(15)}}},
        {"neither", {{"ASil", 0}, {"Drill", 0}}, 0, false, {{18, word(10)}}},
        {"options other than 1 count as off", {{"ASil", 2}, {"Drill", 2}}, 0, false, {{18, word(10)}}},
        {"the other switches",
         {{"WaterFlow", false}, {"TwoStage", false}, {"TroubleReminder", true}, {"ZoneResound", false},
          {"Language", 0}},
         0,
         false,
         {{12, word(0)}, {24, word(0)}, {34, word(1425)}, {38, word(0)}}},
        {"language 31", {{"Language", 31}, {"ZoneResound", false}}, 0, false, {{38, word(31 << 3)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // setFirst changes only the fields it names, so the full project is written first. This
        // undoes whatever an earlier case changed before the case's own fields are applied.
        setFirst("Project", project);
        setFirst("Project", c.project);
        // The brand and the debug flag live on the build context, not in a table, so each case
        // sets both.
        context.brand = c.brand;
        context.debugFlag = c.debug;

        Bytes expected(block.begin(), block.begin() + 276);
        // A case's offsets replace the base project's entry at the same offset: "drill only" swaps
        // word(11) at 18 for word(14).
        std::map<std::size_t, Bytes> all = fields;
        for (const auto& [at, bytes] : c.changes)
            all[at] = bytes;
        // Each value is copied over the block's bytes at its offset, leaving all other bytes as
        // the pattern gave them.
        for (const auto& [at, bytes] : all)
            std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
        EXPECT_EQ(write(image::TOperationalConfig(context)), expected);
    }
}

TEST_F(OperationalTables, AMissingOrShortMarketBlockIsAClearError)
{
    // Each block is one byte short of what its section needs: 275 against 276, and 31 against 32.
    market(9, pattern(275), pattern(31));
    // Each builder writes into a stream it then drops, so only the thrown message matters.
    const auto opConfig = [](image::BuildContext& c) { image::ByteStream s; image::TOperationalConfig(c).Write(s); };
    const auto contacts = [](image::BuildContext& c) { image::ByteStream s; image::TContacts(c).Write(s); };
    struct Case {
        const char* name;
        int market;
        std::function<void(image::BuildContext&)> build;
        std::string error;
    };
    const Case cases[] = {
        {"operational configuration without a row", 99, opConfig,
         "<The table MarketData.db has no row with Index = 99.>"},
        {"contacts without a row", 99, contacts, "<The table MarketData.db has no row with Index = 99.>"},
        {"short OpConfig", 9, opConfig, "<The OpConfig block of market 9 in MarketData.db is shorter than 276 bytes.>"},
        {"short Contacts", 9, contacts, "<The Contacts block of market 9 in MarketData.db is shorter than 32 bytes.>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Market 99 has no row in MarketData, while market 9 has the short blocks written above.
        setFirst("Project", {{"Market", c.market}});
        EXPECT_EQ(errorOf([&] { c.build(context); }), c.error);
    }
}

TEST_F(OperationalTables, ContactsAreTheFirst32BytesOfTheMarketsBlock)
{
    // The block is longer than the section, so the bytes past 32 must be left out.
    const db::Blob contacts = pattern(40);
    market(9, pattern(276), contacts);
    setFirst("Project", {{"Market", 9}});
    EXPECT_EQ(write(image::TContacts(context)), Bytes(contacts.begin(), contacts.begin() + 32));

    // The shipped market blocks, as a project of market 4 gets them.
    setFirst("Project", {{"Market", 4}});
    // The market 4 row comes from the copied shipped table, not from a row this test wrote.
    const db::Blob shipped = shippedBlock(4, "Contacts");
    EXPECT_EQ(write(image::TContacts(context)), Bytes(shipped.begin(), shipped.begin() + 32));
}

// ---------------------------------------------------------------------------
// Fixed sections and routing

TEST_F(OperationalTables, ProfilesAndECPDataAreFixedBytes)
{
    // 48 bytes that depend on nothing in the project.
    EXPECT_EQ(write(image::TProfiles(context)),
              repeat(0xFF, 12) + repeat(0x00, 12) + hex("00 01 02 03 04 05 06 07 08 09 FF FF") +
                  hex("00 01 02 03 04 05 06 07 08 09 00 00"));
    // 14 fixed bytes, also independent of the project.
    EXPECT_EQ(write(image::TECPData(context)), hex("FF FF FF FF 01 00 00 00 00 01 00 00 01 00"));
}

TEST_F(OperationalTables, RoutingTablesAreOneMaskWordPerRouteInKeyOrder)
{
    // The skeleton's 16 routes: 0 reaches all nine cabinets, the others none.
    put("Routing", {{"Id", 2}, {"Mask", 0x0105}}, 1);
    put("Routing", {{"Id", 15}, {"Mask", 0x0003}}, 1);
    // Route 0 keeps the skeleton's 0x01FF and route 1 its 0, so the 16 routes give 32 bytes with
    // no count in front.
    Bytes expected = word(0x01FF) + word(0) + word(0x0105);
    for (int id = 3; id < 15; ++id)
        expected = expected + word(0);
    expected = expected + word(0x0003);
    EXPECT_EQ(write(image::TRoutingTables(context)), expected);

    // With no routes, the section is expected to write nothing at all, not even a zero count.
    emptyTable("Routing");
    EXPECT_EQ(write(image::TRoutingTables(context)), Bytes{});
}

// ---------------------------------------------------------------------------
// Time controls and logic labels

TEST_F(OperationalTables, TimeControlsFollowTheMinuteAndIncludeTheTestCallTimers)
{
    // Night has the lower address but the later minute. The expected output puts Morning first, so
    // records go by minute and not by address.
    timeControl(1, 0x00800001, 30, "Night");
    timeControl(2, 0x00000100, 5, "Morning");
    // Each record is 18 bytes: dword hours, a minute byte, an address byte, the month and
    // day-of-week words, then the date and duration dwords. Here minute 5 comes before address 2.
    const Bytes morning = dword(0x100) + Bytes{5, 2} + word(0x0FFF) + word(0x7F) + dword(0x7FFFFFFF) + dword(3600);
    const Bytes night = dword(0x00800001) + Bytes{30, 1} + word(0x0FFF) + word(0x7F) + dword(0x7FFFFFFF) +
                        dword(3600);

    struct Case {
        const char* name;
        bool dialer;
        Bytes expected;
    };
    // The skeleton's account 1 calls at 00:00: its timer 255 comes first.
    const Bytes testCall = dword(1) + Bytes{0, 255} + word(0x0FFF) + word(0x7F) + dword(0x7FFFFFFF) + dword(1);
    const Case cases[] = {
        {"without a dialer card", false, word(2) + morning + night},
        {"with a dialer card", true, word(3) + testCall + morning + night},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A card of type 8 at panel 1, card 14 adds the test-call timer; type 240 does not, so the
        // count is 2 or 3.
        card(1, 14, c.dialer ? 8 : 240);
        // Must run after the card changes, because the scratch tables are built from the cards as
        // they stand.
        prepareScratchTables();
        EXPECT_EQ(write(image::TTimeControls(context)), c.expected);

        // The labels leave the test-call timers out: two labels either way.
        const Bytes labels = write(image::TLogicLabels(context));
        ASSERT_GE(labels.size(), 42u);
        // The directory holds seven 6-byte entries, each a count word and an address dword. Offset
        // 30 is the count of entry 5, the time labels.
        EXPECT_EQ(Bytes(labels.begin() + 30, labels.begin() + 32), word(2));
    }
}

TEST_F(OperationalTables, NoTimeControlsWriteACountOfZeroAndAnEmptyLabelEntry)
{
    prepareScratchTables();
    EXPECT_EQ(write(image::TTimeControls(context)), word(0));
    // The 42 zero bytes are the directory alone, with every entry empty and no label blocks after
    // it.
    EXPECT_EQ(write(image::TLogicLabels(context)), repeat(0, 42));
}

TEST_F(OperationalTables, LogicLabelsHoldOneLabelPerNumberUpToTheLastRow)
{
    // Zones 1, 2 and 5 give a count of 5, the highest address, so addresses 3 and 4 get empty
    // labels.
    put("Zone", {{"Panel", 0}, {"Card", 17}, {"Address", 1}, {"Label", "Lobby"}}, 3);
    put("Zone", {{"Panel", 0}, {"Card", 17}, {"Address", 2}, {"Label", "Stair tower"}}, 3);
    // Fifteen characters, seventeen bytes as stored: all fifteen reach the panel.
    put("Zone", {{"Panel", 0}, {"Card", 17}, {"Address", 5}, {"Label", "Étage supérieur"}}, 3);
    // Only matrix 2 exists, so the count is 2 and label 1 is empty.
    put("Matrix", {{"Panel", 0}, {"Card", 19}, {"Address", 2}, {"Label", "M2"}}, 3);
    timeControl(1, 1, 0, "Weekend");
    // A commanding object gets output group 1 in the scratch tables.
    command(1, 1, 1, 0, 1, 1, 1, 2, 5);
    // The output group row is written after the scratch tables are built. Its three key fields
    // then edit the group those tables hold for the command above.
    prepareScratchTables();
    // Output group labels have no width of their own: the first 15 characters go.
    put("OutputGroup", {{"Panel", 0}, {"Card", 22}, {"Address", 1}, {"Label", "Output group of the east wing"}}, 3,
        "Tivel_Temp");

    // Offsets in the whole stream, so the first block lands at 7 + 42 = 49.
    const std::size_t directory = kStart;
    const std::size_t zones = directory + 42;
    // Five 15-byte zone labels make 75 bytes. That is odd, so one 0xFF byte pads the block, and
    // the matrices start at 49 + 76 = 125.
    const std::size_t matrices = zones + 75 + 1; // odd block, padded
    // Two matrix labels make 30 bytes, which is even and needs no pad, so the times start at 155.
    const std::size_t times = matrices + 30;
    const std::size_t outputs = times + 15 + 1;
    // Pads a label with zero bytes to 15.
    auto label = [](const std::string& bytes) { return text(bytes) + repeat(0, 15 - bytes.size()); };

    const Bytes expected = repeat(0, 6) + word(5) + dword(kBase + zones) + // empty first entry, zones
                           repeat(0, 6) +                                   // AND groups: none
                           word(2) + dword(kBase + matrices) + repeat(0, 6) + // matrices; services: none
                           word(1) + dword(kBase + times) + word(1) + dword(kBase + outputs) +
                           label("Lobby") + label("Stair tower") + label("") + label("") + label("\xC9tage sup\xE9rieur") +
                           Bytes{0xFF} + label("") + label("M2") + label("Weekend") + Bytes{0xFF} +
                           label("Output group of") + Bytes{0xFF};
    EXPECT_EQ(write(image::TLogicLabels(context)), expected);
}

// ---------------------------------------------------------------------------
// User information

TEST_F(OperationalTables, UserTextsGetEvenLengthsAndTheirAddresses)
{
    struct Case {
        const char* name;
        std::string facility, programmer, phone, company;
        // Each string is a length word and its bytes. An odd length gets one zero byte and is
        // rounded up, so "ABC" becomes word(4), ABC and then 0.
        Bytes strings;               // the four strings as written
        // Offsets follow from the 16 bytes of four addresses. "ABC" takes 6 bytes, moving the next
        // string from 16 to 22; the empty one takes 2, reaching 24; "5551234" takes 10, reaching
        // 34.
        std::vector<std::size_t> at; // their offsets from the section start
    };
    const Case cases[] = {
        {"odd facility",
         "ABC", "", "5551234", "Ostrel Fire",
         word(4) + text("ABC") + Bytes{0} + word(0) + word(8) + text("5551234") + Bytes{0} + word(12) +
             text("Ostrel Fire") + Bytes{0},
         {16, 22, 24, 34}},
        {"even texts stay as they are",
         "AB", "Jo", "", "",
         word(2) + text("AB") + word(2) + text("Jo") + word(0) + word(0),
         {16, 20, 24, 26}},
        // The length counts panel characters, not the stored text's bytes.
        {"one accented character", "\xC3\x91", "", "", "", word(2) + Bytes{0xD1, 0} + word(0) + word(0) + word(0),
         {16, 20, 22, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setFirst("Project",
                 {{"Facility", c.facility}, {"Programmer", c.programmer}, {"Phone", c.phone}, {"Company", c.company}});
        Bytes expected;
        for (std::size_t at : c.at)
            expected = expected + dword(kBase + kStart + at);
        EXPECT_EQ(write(image::TUserInfo(context)), expected + c.strings);
    }
}

// ---------------------------------------------------------------------------
// Dialer defaults

Bytes entryHead(unsigned code, unsigned priority, unsigned account, unsigned length)
{
    // A 9-byte entry head. The message length sits in its last byte.
    return Bytes{std::uint8_t(code), 35, 1, 14, std::uint8_t(priority), std::uint8_t(account), 0, 0,
                 std::uint8_t(length)};
}
// n words of 0xFF bytes.
Bytes ffWords(std::size_t n) { return repeat(0xFF, 2 * n); }

TEST_F(OperationalTables, DialerDefaultEntriesAreThirtyBytes)
{
    // Format 0 marks a two-digit account. The skeleton's account 1 is the Contact ID account, per
    // the case names.
    put("Accounts", {{"Index", 2}, {"Account", "1234"}, {"Format", 0}}, 1);
    struct Case {
        const char* name;
        int account;
        std::string message;
        Bytes entry;
    };
    const Case cases[] = {
        {"nine characters", 1, "123456789",
         entryHead(65, 79, 1, 9) + text("123456789") + word(9) + ffWords(1) + ffWords(4)},
        {"two characters, padded", 2, "12", entryHead(65, 79, 2, 2) + text("12") + Bytes{0} + word(6) + ffWords(1) + ffWords(7)},
        {"empty message of a two-digit account", 2, "", entryHead(65, 79, 2, 0) + Bytes{0} + word(5) + ffWords(1) + ffWords(8)},
        {"empty message of a Contact ID account", 1, "",
         entryHead(65, 79, 1, 9) + repeat(0, 10) + repeat(0xFF, 9) + Bytes{0, 0}},
        // An account that is gone is treated as a two-digit one.
        {"empty message of a missing account", 7, "", entryHead(65, 79, 7, 0) + Bytes{0} + word(5) + ffWords(1) + ffWords(8)},
        {"seventeen characters fill the entry", 1, "12345678901234567",
         entryHead(65, 79, 1, 17) + text("12345678901234567") + word(13) + ffWords(1)},
        {"sixteen characters fill it too", 1, "1234567890123456",
         entryHead(65, 79, 1, 16) + text("1234567890123456") + Bytes{0} + word(13) + ffWords(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setFirst("Dialer", {{"DefAlarmAccount", c.account}, {"DefAlarmMsg", c.message}});
        const Bytes out = write(image::TDialerDefaults(context));
        // Six entries of 30 bytes each, whichever entry a case checks.
        ASSERT_EQ(out.size(), 180u);
        ASSERT_EQ(c.entry.size(), 30u);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 30), c.entry);
    }
}

TEST_F(OperationalTables, DialerDefaultsAreSixEntriesInTheirOrder)
{
    put("Accounts", {{"Index", 2}, {"Account", "1234"}, {"Format", 0}}, 1);
    put("Accounts", {{"Index", 3}, {"Account", "5678"}, {"Format", 0}}, 1);
    setFirst("Dialer", {{"DefAlarmAccount", 1}, {"DefTrblAccount", 2}, {"DefSupAccount", 3},
                        {"DefAlarmMsg", "11"}, {"DefTrblMsg", "22"}, {"DefSupMsg", "33"}, {"DefAlarmRstMsg", "44"},
                        {"DefTrblRstMsg", "55"}, {"DefSupRstMsg", "66"}});
    // Each two-character message is padded to 12 bytes, so its word is 6 and eight 0xFF words
    // follow.
    auto entry = [](unsigned code, unsigned priority, unsigned account, const char* message) {
        return entryHead(code, priority, account, 2) + text(message) + Bytes{0} + word(6) + ffWords(1) + ffWords(7);
    };
    // Alarm, trouble and supervisory entries come first with code 65, then their restores with
    // code 129, each using the account and priority of its kind.
    EXPECT_EQ(write(image::TDialerDefaults(context)),
              entry(65, 79, 1, "11") + entry(65, 210, 2, "22") + entry(65, 160, 3, "33") + entry(129, 79, 1, "44") +
                  entry(129, 210, 2, "55") + entry(129, 160, 3, "66"));
}

TEST_F(OperationalTables, ADefaultMessageTooLongForItsEntryIsRefused)
{
    // Eighteen characters, one over the 17 that fill an entry. The build is expected to throw the
    // message shown rather than write a cut-down entry.
    setFirst("Dialer", {{"DefSupRstMsg", "123456789012345678"}});
    EXPECT_EQ(errorOf([&] {
                  image::ByteStream s;
                  image::TDialerDefaults(context).Write(s);
              }),
              "<The default dialer message 123456789012345678 is longer than 17 characters.>");
}

} // namespace
