// The object directory section: records, messages, member and logic lists,
// response tables and commands, byte for byte, on small fixtures written
// straight into the scratch tables (and once through PrepareBuildTables).
#include "image/dev_list.h"
#include "image/object_record.h"
#include "image/object_records_data.h"
#include "image/response_list.h"
#include "project_fixture.h"
#include "store/db_cleanup_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using image::ByteReader;
using image::ByteStream;
using image::TPoint;
using fixture::Bytes;
using fixture::Fields;

// Each value keeps only its low byte, so B({0x148}) would give 0x48; the expectations use it for
// single bytes of the image.
Bytes B(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// The string's bytes as they stand, with no terminator; a UTF-8 "\xC3\x84" stays two bytes here,
// so expectations of converted text spell the panel's byte with B instead.
Bytes T(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Big-endian 16-bit words, high byte first, higher bits dropped: W({0x9006}) gives 0x90, 0x06 and
// W({0xFFFF}) two 0xFF bytes.
Bytes W(std::initializer_list<unsigned> words)
{
    Bytes out;
    for (unsigned w : words) {
        out.push_back(static_cast<std::uint8_t>(w >> 8));
        out.push_back(static_cast<std::uint8_t>(w));
    }
    return out;
}

// Big-endian 32-bit values, shifting by 24, 16, 8 and 0: L({30}) gives 0, 0, 0, 30.
Bytes L(std::initializer_list<std::uint32_t> longs)
{
    Bytes out;
    for (std::uint32_t v : longs)
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(static_cast<std::uint8_t>(v >> s));
    return out;
}

// Joins the parts in argument order; every expected image below is built from B, T, W and L pieces
// this way.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Panel from bit 28, card from bit 23, address from bit 12 and the event mask from bit 8. Worked:
// memberKey(1, 1, 10, 1 | 4) is 0x10000000 | 0x00800000 | 0x0000A000 | 0x00000500, which is
// 0x1080A500.
std::uint32_t memberKey(int p, int c, int a, unsigned mask)
{
    return std::uint32_t(p) << 28 | std::uint32_t(c) << 23 | std::uint32_t(a) << 12 | mask << 8;
}

// Device types of the shipped DevTypes.db used below.
constexpr int kSmoke = 10;       // CCU 1: event class 1, mask 1
constexpr int kSupervisory = 6;  // CCU 4: class 2, mask 2
constexpr int kWaterflow = 5;    // CCU 3: class 1
constexpr int kAudible = 50;     // OutputUsage 1
constexpr int kRelay = 71;       // OutputUsage 3
constexpr int kUnsupported = 35; // CCU 255, outside the event table
// The trouble entry (25) of every shipped market has class 3: mask 4.
constexpr unsigned kTroubleMask = 4;

// Panel 0, card 17, address 5 is the zone the zone tests build; kOz below is address 1 on card 22,
// the owner of the response tables.
const TPoint kZone{0, 17, 5};
const TPoint kOz{0, 22, 1};

// Writes small object graphs straight into the Tivel_Temp scratch tables and builds one record,
// one response table or the whole section over them.
class LogicRecords : public fixture::Project {
protected:
    LogicRecords()
    {
        // The marked translator is why every expected error message below is wrapped in angle
        // brackets.
        state.translator = &marked;
        // Directory addresses are this base plus the record's offset in the stream;
        // DirectoryAddressesHaveBitThirtyOneCleared sets a base of its own.
        context.baseAddress = 0x2B0000;
        // Each scratch table is created in Tivel_Temp after the Tivel_Work table of the same name,
        // so the helpers below have these six to write into.
        for (const char* t : {"Object", "ObjectCmd", "ObjectDev", "ObjectOz", "Time", "OutputGroup"})
            session.createTableLike("Tivel_Temp", t, "Tivel_Work", t);
    }

    // Extra fields are appended after the six defaults, e.g. Route and AltRoute for the routes
    // byte.
    void obj(const TPoint& p, int type, const std::string& text1 = "", const std::string& text2 = "",
             const Fields& extra = {})
    {
        Fields f{{"Panel", p.panel}, {"Card", p.card}, {"Address", p.address}, {"Type", type},
                 {"Text1", text1},   {"Text2", text2}};
        f.insert(f.end(), extra.begin(), extra.end());
        put("Object", f, 3, "Tivel_Temp");
    }
    // X and Y are read back only for card 19 members, where they follow each member key as two
    // bytes.
    void member(const TPoint& g, const TPoint& m, int x = 0, int y = 0)
    {
        add("ObjectDev",
            {{"Panel", g.panel}, {"Card", g.card}, {"Address", g.address}, {"DevPanel", m.panel},
             {"DevCard", m.card}, {"Device", m.address}, {"X", x}, {"Y", y}},
            "Tivel_Temp");
    }
    void link(const TPoint& o, const TPoint& z)
    {
        add("ObjectOz",
            {{"Panel", o.panel}, {"Card", o.card}, {"Address", o.address}, {"ZonePanel", z.panel},
             {"ZoneCard", z.card}, {"ZoneID", z.address}},
            "Tivel_Temp");
    }
    // A command row with the editor's defaults; extra fields override them.
    void command(const TPoint& owner, int response, int cmd, const Fields& extra = {})
    {
        // A map, so an extra field of the same name replaces the default instead of adding a
        // second value; the row is then written in the map's name order.
        std::map<std::string, db::Value> f{{"Panel", owner.panel}, {"Card", owner.card}, {"Address", owner.address},
                                           {"Response", response}, {"Sequence", 0},       {"CmdPriority", 2},
                                           {"Command", cmd},       {"CmdPanel", 0},       {"CmdCard", 0},
                                           {"Device", 0},          {"Priority", 0},       {"Group", 0}};
        // Later entries win: output() passes its defaults first and its own extras after them, so
        // output(6, 2, {{"CmdPriority", 0}}) ends with CmdPriority 0.
        for (const auto& [k, v] : extra)
            f[k] = v;
        add("ObjectCmd", Fields(f.begin(), f.end()), "Tivel_Temp");
    }
    void output(int device, int cmd, const Fields& extra = {})
    {
        // Targets panel 1, card 3 at priority 2 and command priority 1, on response 0 of kOz.
        Fields f{{"CmdPanel", 1}, {"CmdCard", 3}, {"Device", device}, {"Priority", 2}, {"CmdPriority", 1}};
        f.insert(f.end(), extra.begin(), extra.end());
        command(kOz, 0, cmd, f);
    }
    // The packing of activate rows depends on this: PackedActivateFromCompLevelThree gets one
    // command at level 3 and one per row at level 2.
    void compLevel(int level) { setFirst("Project", {{"CompLevel", level}}); }

    // The record of one object, written alone.
    Bytes record(const TPoint& p)
    {
        // A fresh data object on each call, so rows written between two calls, as in
        // ZoneWithoutTroubleOrRow, are seen by the second.
        image::TObjectRecordsData data(context);
        data.Open();
        auto r = image::CreateObjectRecord(data, p);
        // The point is set before Load reads the object's rows; Write then appends to an empty
        // stream, so the result is this record alone.
        r->SetPoint(p.panel, p.card, p.address);
        r->Load();
        ByteStream s;
        r->Write(s);
        return s.data();
    }
    // The response table of an output zone.
    Bytes responses(const TPoint& owner = kOz)
    {
        // The same pattern as record(): a new data object, then the list of one owner, written
        // alone.
        image::TObjectRecordsData data(context);
        data.Open();
        image::TResponseList list(data);
        list.Load(owner);
        ByteStream s;
        list.Write(s);
        return s.data();
    }
    // The error a build of the whole section stops with.
    std::string sectionError()
    {
        // Load and Write both run inside the try, so an error raised by either is returned.
        try {
            image::TDevList list(context);
            list.Load();
            ByteStream s;
            list.Write(s);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        // A readable value for EXPECT_EQ to show when nothing was thrown.
        return "(no error)";
    }
};

// ---------------------------------------------------------------- messages

struct MessageCase {
    const char* name;
    int width;
    int type;
    std::string text1;
    std::string text2;
    Bytes expected; // header byte and items
};

TEST_F(LogicRecords, MessagesFollowTextsWidthAndOutputUsage)
{
    // The header byte's low six bits count the item bytes: 8 is the 0x9006 word plus six text
    // bytes.
    const std::vector<MessageCase> cases{
        {"five characters, no second line", 16, kSmoke, "ABCDE", "", cat({B({8}), W({0x9006}), T("ABCDE ")})},
        {"output usage in the top bits", 16, kAudible, "ABCDE", "", cat({B({0x48}), W({0x9006}), T("ABCDE ")})},
        {"output usage 3", 16, kRelay, "ABCDE", "", cat({B({0xC8}), W({0x9006}), T("ABCDE ")})},
        {"no padding without a second line", 20, kSmoke, "ABCD", "", cat({B({6}), W({0x9004}), T("ABCD")})},
        {"padding to 20", 20, kSmoke, "AB", "CD",
         cat({B({24}), W({0x9016}), T("AB" + std::string(18, ' ') + "CD")})},
        {"padding to 16", 16, kSmoke, "AB", "CD",
         cat({B({20}), W({0x9012}), T("AB" + std::string(14, ' ') + "CD")})},
        {"empty first line is padded", 16, kSmoke, "", "XYZ",
         cat({B({22}), W({0x9014}), T(std::string(16, ' ') + "XYZ ")})},
        {"full first line", 16, kSmoke, "0123456789ABCDEF", "X",
         cat({B({20}), W({0x9012}), T("0123456789ABCDEFX ")})},
        {"no texts: header only", 16, kAudible, "", "", B({0x40})},
        {"lengths of the panel's bytes", 16, kSmoke, "\xC3\x84" "BC", "", cat({B({6}), W({0x9004}), B({0xC4}), T("BC ")})},
    };
    // From the cases: a text of odd length gets one trailing space ("ABCDE" to "ABCDE ", "XYZ" to
    // "XYZ "), an even one does not; a second line pads the first with spaces to the line width;
    // and the last item's word is 0x9000 plus its length.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied each round so the record of {1, 1, 7} is built from this case's row alone.
        emptyTable("Object", "Tivel_Temp");
        obj({1, 1, 7}, c.type, c.text1, c.text2, {{"Route", 2}, {"AltRoute", 3}});
        // Read when the first line is padded; 16 and 20 are the widths the cases use.
        context.messageLineWidth = c.width;
        // Around the message, 0x32 is the routes byte, AltRoute 3 in the high nibble and Route 2
        // in the low one (the placeholders' two 1s give 0x11), and 0x2200 is the logic word of an
        // object feeding nothing.
        EXPECT_EQ(record({1, 1, 7}), cat({B({0x32}), c.expected, W({0x2200})}));
    }
}

// --------------------------------------------------------------- logic list

TEST_F(LogicRecords, LogicListOrderedByKindThenNumberWithLastFlag)
{
    const TPoint dev{1, 1, 10};
    obj(dev, kSmoke);
    // Written out of order; the list follows kind, then the groups' key order.
    link(dev, {0, 22, 9});
    member({0, 19, 4}, dev);
    member({0, 18, 2}, dev);
    member({0, 17, 5}, dev);
    member({0, 20, 3}, dev);
    member({0, 18, 1}, dev);
    link(dev, {0, 22, 7});
    // Being a member of an output zone (the object activating it) is not a logic entry.
    member({0, 22, 7}, dev);

    // Each word has the group's address in its low bits and the last adds 0x2000; the single-entry
    // test shows a zone member as 2 << 9 | address, giving 0x0405 here. Only the two links to card
    // 22 give the 0x0A07 and 0x2A09 words.
    EXPECT_EQ(record(dev), cat({B({0, 0}), W({0x0203, 0x0405, 0x0601, 0x0602, 0x0804, 0x0A07, 0x2A09})}));
}

TEST_F(LogicRecords, ObjectFeedingNothingWritesTheLoneWord)
{
    obj({1, 1, 10}, kSmoke);
    // Two zero bytes (routes and an empty header), then the lone logic word 0x2200, which already
    // has the 0x2000 bit that ends the list.
    EXPECT_EQ(record({1, 1, 10}), cat({B({0, 0}), W({0x2200})}));
}

TEST_F(LogicRecords, SingleEntryCarriesTheLastFlag)
{
    obj({1, 1, 10}, kSmoke);
    member({0, 17, 480}, {1, 1, 10});
    // Address 480 fits below bit 9, so the kind and the flag do not touch it: 0x2000 | 0x0400 |
    // 0x01E0 is 0x25E0.
    EXPECT_EQ(record({1, 1, 10}), cat({B({0, 0}), W({0x2000 | 2 << 9 | 480})}));
}

// --------------------------------------------------------------- groups

TEST_F(LogicRecords, ZonePrefixBellCodeAndTroubleMask)
{
    obj(kZone, 105, "Zone 5");
    put("Zone", {{"Panel", 0}, {"Card", 17}, {"Address", 5}, {"Trouble", true}, {"Led", 1}, {"Coder", "1234"}}, 3);
    obj({1, 1, 10}, kSmoke);
    obj({1, 1, 11}, kSupervisory);
    member(kZone, {1, 1, 11});
    member(kZone, {1, 1, 10});

    // Compared with the 0x38 of ZoneWithoutTroubleOrRow, the 1 << 7 and the low 1 come with
    // Trouble true and Led 1. Header 14 is 2 + 6 for "Zone 5" plus 2 + 4 for the bell code, whose
    // word alone carries 0x8000. Members follow in key order, 10 before 11 whatever the insertion
    // order, each with its class mask and the trouble mask: 1 | 4 and 2 | 4.
    EXPECT_EQ(record(kZone), cat({W({1 << 7 | 3 << 4 | 4 << 1 | 1}), B({0}),
                                  B({14}), W({0x1006}), T("Zone 5"), W({0xB004}), T("1234"), W({0x2200}),
                                  W({0x4002}), L({memberKey(1, 1, 10, 1 | kTroubleMask), memberKey(1, 1, 11, 2 | kTroubleMask)})}));
}

TEST_F(LogicRecords, ZoneWithoutTroubleOrRow)
{
    obj(kZone, 105, "Zone 5");
    obj({1, 1, 10}, kWaterflow);
    member(kZone, {1, 1, 10});
    // Waterflow has class 1, so its mask is 1; with no trouble mask the key stays memberKey(1, 1,
    // 10, 1) in both records below.
    const Bytes tail = cat({W({0x2200}), W({0x4001}), L({memberKey(1, 1, 10, 1)})});

    // No Zone.db row: prefix 0, no bell code, no trouble mask.
    EXPECT_EQ(record(kZone), cat({W({0}), B({0, 8}), W({0x9006}), T("Zone 5"), tail}));

    // A bell code of any other length than four is not written.
    put("Zone", {{"Panel", 0}, {"Card", 17}, {"Address", 5}, {"Trouble", false}, {"Led", 0}, {"Coder", "123"}}, 3);
    // The row gives 0x38 instead of 0 even with Trouble false and Led 0, while the three-character
    // Coder adds no item, so the header stays 8.
    EXPECT_EQ(record(kZone), cat({W({0x38}), B({0, 8}), W({0x9006}), T("Zone 5"), tail}));
}

TEST_F(LogicRecords, AndMatrixAndServicePrefixesAndMembers)
{
    // Smoke and supervisory members give masks 1 and 2 in each group below.
    obj({1, 1, 10}, kSmoke);
    obj({1, 1, 11}, kSupervisory);

    obj({0, 18, 2}, 100);
    // The And prefix is one word holding ActivationCount, 2 here.
    put("And", {{"Panel", 0}, {"Card", 18}, {"Address", 2}, {"ActivationCount", 2}}, 3);
    member({0, 18, 2}, {1, 1, 10});
    member({0, 18, 2}, {1, 1, 11});
    EXPECT_EQ(record({0, 18, 2}),
              cat({W({2}), B({0, 0}), W({0x2200}), W({0x4002}), L({memberKey(1, 1, 10, 1), memberKey(1, 1, 11, 2)})}));

    obj({0, 19, 4}, 101);
    // The Matrix prefix is two bytes, ActivationCount 3 and Radius 2, and each member key is
    // followed by its X and Y bytes from ObjectDev.
    put("Matrix", {{"Panel", 0}, {"Card", 19}, {"Address", 4}, {"ActivationCount", 3}, {"Radius", 2}}, 3);
    member({0, 19, 4}, {1, 1, 10}, 4, 7);
    member({0, 19, 4}, {1, 1, 11}, 12, 1);
    EXPECT_EQ(record({0, 19, 4}), cat({B({3, 2}), B({0, 0}), W({0x2200}), W({0x4002}), L({memberKey(1, 1, 10, 1)}),
                                       B({4, 7}), L({memberKey(1, 1, 11, 2)}), B({12, 1})}));

    // Groups without their table row take 0.
    obj({0, 18, 3}, 100);
    obj({0, 19, 5}, 101);
    // Missing And and Matrix rows still leave the prefix, as one zero word or two zero bytes, and
    // a member count of 0 (0x4000).
    EXPECT_EQ(record({0, 18, 3}), cat({W({0}), B({0, 0}), W({0x2200}), W({0x4000})}));
    EXPECT_EQ(record({0, 19, 5}), cat({B({0, 0}), B({0, 0}), W({0x2200}), W({0x4000})}));

    // Card 20 records have no prefix before the routes byte, with or without members.
    obj({0, 20, 129}, 102);
    EXPECT_EQ(record({0, 20, 129}), cat({B({0, 0}), W({0x2200}), W({0x4000})}));
    // The ObjectDev row is written before its Object row; the record still lists the member.
    member({0, 20, 3}, {1, 1, 11});
    obj({0, 20, 3}, 102);
    EXPECT_EQ(record({0, 20, 3}), cat({B({0, 0}), W({0x2200}), W({0x4001}), L({memberKey(1, 1, 11, 2)})}));
}

TEST_F(LogicRecords, PlaceholdersAtAddressZeroArePlainObjects)
{
    // At address 0 a group card writes no prefix and no member list, only routes 0x11, an empty
    // header and the lone logic word; readSection treats address 0 the same way.
    for (int card : {17, 18, 19, 20, 22}) {
        SCOPED_TRACE(card);
        obj({0, card, 0}, 200, "", "", {{"Route", 1}, {"AltRoute", 1}});
        EXPECT_EQ(record({0, card, 0}), cat({B({0x11, 0}), W({0x2200})}));
    }
}

TEST_F(LogicRecords, EventMasksOfMembersWithoutEventClass)
{
    put("Zone", {{"Panel", 0}, {"Card", 17}, {"Address", 5}, {"Trouble", true}}, 3);
    obj(kZone, 105);
    obj({1, 1, 10}, kUnsupported); // CCU 255: outside the 72-entry table
    obj({1, 1, 11}, 999);          // no DevTypes.db row
    obj({1, 1, 12}, 11);           // trouble monitor: its own class is the trouble class
    member(kZone, {1, 1, 10});
    member(kZone, {1, 1, 11});
    member(kZone, {1, 1, 12});
    // The member list is the record's last 14 bytes: the count word and three 4-byte keys.
    const Bytes bytes = record(kZone);
    const Bytes members(bytes.end() - 14, bytes.end());
    // The trouble bit joins each mask once; it never carries into the next class.
    EXPECT_EQ(members, cat({W({0x4003}), L({memberKey(1, 1, 10, kTroubleMask), memberKey(1, 1, 11, kTroubleMask),
                                            memberKey(1, 1, 12, kTroubleMask)})}));
}

TEST_F(LogicRecords, EventMaskTakesTheProjectMarket)
{
    // Market 4 gives the supervisory type class 4 instead of 2.
    db::Table market(session, "Tivel_Static", "MarketData");
    // The MarketData row of market 4 is edited in place, byte 44 + 4 of its OpConfig blob set to
    // 4, and the project then points at market 4.
    market.open();
    ASSERT_TRUE(market.find(4));
    db::Blob op = market["OpConfig"].asBlob();
    op[44 + 4] = 4;
    market.edit();
    market["OpConfig"].setBlob(op);
    market.post();
    setFirst("Project", {{"Market", 4}});

    obj({0, 18, 2}, 100);
    obj({1, 1, 11}, kSupervisory);
    member({0, 18, 2}, {1, 1, 11});
    const Bytes bytes = record({0, 18, 2});
    // Class 4 gives mask 8, following masks 1, 2 and 4 for classes 1, 2 and 3; the key is the
    // record's last four bytes.
    EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), L({memberKey(1, 1, 11, 8)}));
}

// --------------------------------------------------------------- responses

TEST_F(LogicRecords, ResponseTableWithOnlyResponseTwo)
{
    // Only response 2 is used: mask 0x0004 has bit 2, slot word 1 points at the block right after
    // it, and the count 8 covers the zero word, the six-word command and the 0xFFFF end mark.
    command(kOz, 2, 1, {{"CmdPanel", 1}, {"CmdCard", 3}, {"Device", 5}, {"Priority", 2}, {"CmdPriority", 1}});
    EXPECT_EQ(responses(), cat({W({0x0004, 1, 8, 0}), B({1, 0, 1, 3}), W({1, 5}), B({2, 1}), W({5, 0xFFFF})}));
}

TEST_F(LogicRecords, ResponseSlotsPointAtTheirBlocks)
{
    command(kOz, 0, 15);
    command(kOz, 9, 24);
    // Offsets count words from each slot word itself: slot 0 at byte 2 holds 2, so its block
    // starts at byte 6; slot 1 at byte 4 holds 6, so its block starts at byte 16, right after the
    // ten bytes of the first block.
    command(kOz, 9, 3);
    // Response 0: 4 words follow (0, a command of 2 words, the end mark);
    // response 9: 7 (0, cancel delay and GA inhibit in key order, the end mark).
    EXPECT_EQ(responses(), cat({W({0x0201, 2, 6}),                                // mask, slot 0 (+2 words), slot 1 (+6)
                                W({4, 0}), B({1, 25}), W({1, 0xFFFF}),           // block of response 0
                                W({7, 0}), B({1, 44}), W({1}), B({1, 26}), W({511, 2, 0xFFFF})}));
}

TEST_F(LogicRecords, OutputZoneWithoutCommandsHasAnEmptyMask)
{
    obj(kOz, 103, "Output 1");
    // With its only command skipped, the record ends with a mask word of 0 and no slots; the
    // header 10 is the item word plus the eight bytes of "Output 1".
    command(kOz, 0, 10); // no panel command for 10: skipped
    EXPECT_EQ(record(kOz), cat({B({0, 10}), W({0x9008}), T("Output 1"), W({0x2200}), W({0})}));
}

TEST_F(LogicRecords, PackedActivateFromCompLevelThree)
{
    // At level 3 the two activates share one command with a count word of 2, each device word
    // followed by its two bytes; at level 2 each row is its own command with count 1, so the block
    // grows from 10 to 14 words.
    output(5, 1);
    output(6, 18);
    compLevel(3);
    EXPECT_EQ(responses(), cat({W({1, 1, 10, 0}), B({1, 0, 1, 3}), W({2, 5}), B({2, 1}), W({6}), B({2, 3}),
                                W({7, 0xFFFF})}));
    compLevel(2);
    EXPECT_EQ(responses(), cat({W({1, 1, 14, 0}), B({1, 0, 1, 3}), W({1, 5}), B({2, 1}), W({5}), B({1, 0, 1, 3}),
                                W({1, 6}), B({2, 3}), W({5, 0xFFFF})}));
}

TEST_F(LogicRecords, PackedRunStopsAtEveryOtherRowAndResumesThere)
{
    compLevel(3);
    output(5, 1);
    output(6, 2, {{"CmdPriority", 0}}); // other priority class, listed first
    output(7, 17);
    output(8, 1, {{"CmdCard", 4}});     // other card
    output(9, 21);                      // disable on the same panel, card and class
    output(10, 19);
    // Key order: priority 0 (device 6), then priority 1 on card 3 (5, 7, the
    // disable of 9, 10), then card 4 (8).
    EXPECT_EQ(responses(), cat({W({1, 1, 32, 0}),
                                B({1, 0, 1, 3}), W({1, 6}), B({2, 0}), W({5}),                    // priority 0 alone
                                B({1, 0, 1, 3}), W({2, 5}), B({2, 1}), W({7}), B({2, 2}), W({7}), // 5 and 7
                                B({18, 3, 1, 3}), W({9, 3}),                                       // the disable keeps its command
                                B({1, 0, 1, 3}), W({1, 10}), B({2, 4}), W({5}),                   // the run starts again
                                B({1, 0, 1, 4}), W({1, 8}), B({2, 1}), W({5}),                    // other card
                                W({0xFFFF})}));
}

TEST_F(LogicRecords, PackedRunHoldsAtMostSixtyOneTargets)
{
    compLevel(3);
    // 62 activates on the same panel, card and class: one more than a packed command holds.
    for (int d = 1; d <= 62; ++d)
        output(d, 1);
    image::TObjectRecordsData data(context);
    data.Open();
    image::TResponseList list(data);
    list.Load(kOz);
    const auto& cmds = list.Response(0);
    ASSERT_EQ(cmds.size(), 2u);
    // RowsConsumed counts the rows one command absorbed; Size grows by two per target, 5 for one
    // and 7 for two, so 61 targets give 125.
    EXPECT_EQ(cmds[0]->RowsConsumed, 61);
    EXPECT_EQ(cmds[0]->Size, 2 * 61 + 3);
    EXPECT_EQ(cmds[1]->RowsConsumed, 1);
    // The 62nd row starts a second command of its own.
    EXPECT_EQ(dynamic_cast<image::TActivateRelayCommand&>(*cmds[1]).Targets().front().device, 62);
}

TEST_F(LogicRecords, PackedGroupFlagFollowsTheAbsorbedRows)
{
    compLevel(3);
    // Both rows have Group 2 on card 16; the packed command's first bytes 1, 1, 0, 16 show the
    // group byte set as in the single "LED on with group" case.
    command(kOz, 0, 6, {{"CmdCard", 16}, {"Device", 4}, {"Group", 2}, {"Priority", 2}});
    command(kOz, 0, 8, {{"CmdCard", 16}, {"Device", 5}, {"Group", 2}, {"Priority", 2}});
    EXPECT_EQ(responses(), cat({W({1, 1, 10, 0}), B({1, 1, 0, 16}), W({2, 4}), B({2, 1}), W({5}), B({2, 2}),
                                W({7, 0xFFFF})}));
}

struct CommandCase {
    const char* name;
    int command;
    Fields fields;
    Bytes expected; // the command's bytes, Size word included
};

TEST_F(LogicRecords, EachCommandClassBytes)
{
    // Level 2 keeps each activate as a command of its own, so each case's bytes are the row
    // written alone.
    compLevel(2);
    const std::vector<CommandCase> cases{
        {"activate", 1, {{"CmdPanel", 1}, {"CmdCard", 2}, {"Device", 300}, {"Priority", 2}}, cat({B({1, 0, 1, 2}), W({1, 300}), B({2, 1}), W({5})})},
        {"deactivate", 2, {{"CmdPanel", 1}, {"CmdCard", 2}, {"Device", 3}, {"Priority", 1}}, cat({B({1, 0, 1, 2}), W({1, 3}), B({1, 0}), W({5})})},
        {"LED on with group", 6, {{"CmdCard", 16}, {"Device", 93}, {"Priority", 2}, {"Group", 2}}, cat({B({1, 1, 0, 16}), W({1, 93}), B({2, 1}), W({5})})},
        {"LED fast flash", 7, {{"CmdCard", 16}, {"Device", 2}, {"Group", 1}}, cat({B({1, 1, 0, 16}), W({1, 2}), B({0, 3}), W({5})})},
        {"LED slow flash", 8, {{"CmdCard", 16}, {"Device", 2}}, cat({B({1, 0, 0, 16}), W({1, 2}), B({0, 2}), W({5})})},
        {"march time", 17, {{"CmdPanel", 1}, {"CmdCard", 15}, {"Device", 1}}, cat({B({1, 0, 1, 15}), W({1, 1}), B({0, 2}), W({5})})},
        {"temporal", 18, {{"CmdPanel", 1}, {"CmdCard", 15}, {"Device", 1}}, cat({B({1, 0, 1, 15}), W({1, 1}), B({0, 3}), W({5})})},
        {"california", 19, {{"CmdPanel", 1}, {"CmdCard", 15}, {"Device", 1}}, cat({B({1, 0, 1, 15}), W({1, 1}), B({0, 4}), W({5})})},
        {"GA inhibit", 3, {{"Route", 0}}, cat({B({1, 26}), W({511, 2})})},
        {"evacuate", 4, {{"Route", 1}}, cat({B({1, 32}), W({0, 2})})},
        {"reset", 9, {{"Route", 0}}, cat({B({1, 20}), W({511, 2})})},
        {"force trouble", 13, {{"Route", 0}}, cat({B({1, 33}), W({511, 2})})},
        {"alternate routing", 14, {{"Route", 0}}, cat({B({1, 11}), W({511, 2})})},
        {"alternate sensitivity", 20, {{"Route", 0}}, cat({B({1, 34}), W({511, 2})})},
        {"delay on 1", 5, {{"DelayType", 1}, {"Delay", 30}, {"CmdPriority", 3}}, cat({B({0x55, 0x1C}), L({30}), W({3})})},
        {"delay on 2", 5, {{"DelayType", 2}, {"Delay", 240}, {"CmdPriority", 3}}, cat({B({0x95, 0x1C}), L({240}), W({3})})},
        {"delay on 0", 5, {{"DelayType", 0}, {"Delay", 1}, {"CmdPriority", 3}}, cat({B({0x15, 0x1C}), L({1}), W({3})})},
        {"lamp test", 15, {}, cat({B({1, 25}), W({1})})},
        {"cancel delay", 24, {}, cat({B({1, 44}), W({1})})},
        {"dialer, odd string", 16, {{"DelayType", 1}, {"Priority", 1}, {"Account", 3}, {"Delay", 2}, {"String", "12345"}},
         cat({B({65, 35, 1, 14, 160, 3}), W({2}), B({5}), T("12345"), W({7})})},
        {"dialer, even string", 16, {{"DelayType", 2}, {"Priority", 2}, {"Account", 1}, {"Delay", 1}, {"String", "1234"}},
         cat({B({129, 35, 1, 14, 240, 1}), W({1}), B({4}), T("1234"), B({0}), W({7})})},
        {"dialer, empty string", 16, {{"DelayType", 0}, {"Priority", 0}, {"Account", 1}, {"Delay", 0}, {"String", ""}},
         cat({B({1, 35, 1, 14, 79, 1}), W({0}), B({0, 0}), W({5})})},
        {"disable", 21, {{"CmdPanel", 1}, {"CmdCard", 2}, {"Device", 300}}, cat({B({18, 3, 1, 2}), W({300, 3})})},
        {"enable", 22, {{"CmdPanel", 0}, {"CmdCard", 17}, {"Device", 5}}, cat({B({2, 3, 0, 17}), W({5, 3})})},
        {"test", 23, {{"CmdCard", 20}, {"Device", 5}}, cat({B({1, 7}), W({5, 2})})},
        {"set time", 29, {{"TimeStamp1", db::Time{13, 45, 7, 0}}}, cat({B({65, 45, 13, 45, 7, 0}), W({3})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied each round so the block holds this case's command alone.
        emptyTable("ObjectCmd", "Tivel_Temp");
        command(kOz, 0, c.command, c.fields);
        // The block count is the command's words plus two, the zero word before it and the 0xFFFF
        // end mark: for activate, 12 bytes give 6 + 2 = 8.
        const unsigned words = static_cast<unsigned>(c.expected.size() / 2) + 2;
        EXPECT_EQ(responses(), cat({W({1, 1, words, 0}), c.expected, W({0xFFFF})}));
    }
}

TEST_F(LogicRecords, CommandsWithoutPanelCommandAreSkipped)
{
    // Each code here has no panel command; the table is then the mask word 0 alone, with no slot
    // for response 4.
    for (int code : {0, 10, 11, 12, 25, 27, 28, 30}) {
        SCOPED_TRACE(code);
        emptyTable("ObjectCmd", "Tivel_Temp");
        command(kOz, 4, code);
        EXPECT_EQ(responses(), W({0}));
    }
}

// --------------------------------------------------------------- errors

TEST_F(LogicRecords, MissingLookupRowsStopTheBuildNamingThem)
{
    // Each part below sets up one missing lookup; the message names the table, the key and the
    // owning point as panel:card:address.
    obj(kOz, 103);
    command(kOz, 0, 3, {{"Route", 99}});
    EXPECT_EQ(sectionError(), "<Routing.db has no row with Id 99, used by a command of 00:22:001.>");

    emptyTable("ObjectCmd", "Tivel_Temp");
    command(kOz, 1, 16, {{"Priority", 7}});
    EXPECT_EQ(sectionError(), "<DialerPriority.db has no row with Index 7, used by a command of 00:22:001.>");

    emptyTable("ObjectCmd", "Tivel_Temp");
    // Market 42 has no MarketData row, and the zone's smoke member takes its mask from the project
    // market.
    obj(kZone, 105);
    obj({1, 1, 10}, kSmoke);
    member(kZone, {1, 1, 10});
    setFirst("Project", {{"Market", 42}});
    EXPECT_EQ(sectionError(), "<The table MarketData.db has no row with Index = 42.>");

    // Back to market 1; the new member 01:02:003 has no Object row.
    setFirst("Project", {{"Market", 1}});
    member(kZone, {1, 2, 3});
    EXPECT_EQ(sectionError(), "<00:17:005 lists the member 01:02:003, which is not in Object.db.>");
}

TEST_F(LogicRecords, ShortEventTableIsAnError)
{
    // Row 1's OpConfig is replaced by 100 bytes of 1, fewer than the event table needs; the error
    // names row 1.
    db::Table market(session, "Tivel_Static", "MarketData");
    market.open();
    ASSERT_TRUE(market.find(1));
    market.edit();
    market["OpConfig"].setBlob(db::Blob(100, 1));
    market.post();
    obj({0, 18, 2}, 100);
    obj({1, 1, 10}, kSmoke);
    member({0, 18, 2}, {1, 1, 10});
    EXPECT_EQ(sectionError(), "<The OpConfig data of MarketData.db row 1 is too short for the event table.>");
}

TEST_F(LogicRecords, PointsOutsideTheKeyFieldsAreErrors)
{
    // The key holds 11 address bits, 4 panel bits and 5 card bits (see memberKey), so address
    // 2048, panel 16 and card 32 are each one past the largest value.
    obj({1, 1, 2048}, kSmoke);
    EXPECT_EQ(sectionError(), "<Point 01:01:2048 does not fit the object key of the image.>");
    emptyTable("Object", "Tivel_Temp");
    obj({16, 1, 1}, kSmoke);
    EXPECT_EQ(sectionError(), "<Point 16:01:001 does not fit the object key of the image.>");
    emptyTable("Object", "Tivel_Temp");
    obj({1, 32, 1}, kSmoke);
    EXPECT_EQ(sectionError(), "<Point 01:32:001 does not fit the object key of the image.>");
}

// --------------------------------------------------------------- the section

TEST_F(LogicRecords, SectionCountDirectoryAndRecordsAtImageAddresses)
{
    obj({0, 17, 0}, 200, "", "", {{"Route", 1}, {"AltRoute", 1}});
    obj({1, 2, 300}, kSmoke, "ABCDE", "", {{"Route", 2}});
    obj(kOz, 103, "Output 1");
    // The detector's link to kOz gives its logic word 0x2A01, and at level 3 the two activates are
    // packed into one command.
    link({1, 2, 300}, kOz);
    output(5, 1);
    output(6, 1);
    compLevel(3);

    image::TDevList list(context);
    list.Load();
    ByteStream s;
    // 101 filler bytes, an odd count, so the addresses must add the writer's position instead of
    // assuming the section starts at zero.
    s.fill(0xEE, 101); // the section starts where the writer stands
    list.Write(s);
    // Nothing is written past the section.
    EXPECT_EQ(s.position(), s.size());

    // Key order: the placeholder, the output zone, the detector.
    const Bytes rec0 = cat({B({0x11, 0}), W({0x2200})});
    const Bytes rec1 = cat({B({0, 10}), W({0x9008}), T("Output 1"), W({0x2200}), W({1, 1, 10, 0}), B({1, 0, 1, 3}),
                            W({2, 5}), B({2, 1}), W({6}), B({2, 1}), W({7, 0xFFFF})});
    const Bytes rec2 = cat({B({0x02, 8}), W({0x9006}), T("ABCDE "), W({0x2A01})});
    const std::uint32_t base = 0x2B0000;
    // Records start after the filler, the two-byte count and three directory entries of eight
    // bytes each (key, then address): 101 + 2 + 24 = 127.
    const std::size_t first = 101 + 2 + 3 * 8;
    const Bytes expected =
        cat({Bytes(101, 0xEE), W({3}),
             // DevTypes: placeholder 200 (profile 0, CCU 200), output group 103 (1, 103), smoke (1, 1).
             L({17u << 23 | 200u, base + std::uint32_t(first)}),
             L({22u << 23 | 1u << 12 | 1u << 8 | 103u, base + std::uint32_t(first + rec0.size())}),
             L({1u << 28 | 2u << 23 | 300u << 12 | 1u << 8 | 1u, base + std::uint32_t(first + rec0.size() + rec1.size())}),
             rec0, rec1, rec2});
    EXPECT_EQ(s.data(), expected);
    // One step per object and one per command row.
    EXPECT_EQ(context.progressPosition, 3 + 2);
}

TEST_F(LogicRecords, DirectoryAddressesHaveBitThirtyOneCleared)
{
    // This base has bit 31 set; the entry must hold 0x002B0000 plus the record's offset.
    context.baseAddress = 0x802B0000;
    obj({1, 1, 1}, kSmoke);
    image::TDevList list(context);
    list.Load();
    ByteStream s;
    list.Write(s);
    ByteReader r(s.data());
    EXPECT_EQ(r.u16(), 1u);
    r.u32();
    // 10 is the count word plus the one eight-byte entry, where the record starts.
    EXPECT_EQ(r.u32(), 0x002B0000u + 10);
}

TEST_F(LogicRecords, EmptySectionIsTheCountAlone)
{
    image::TDevList list(context);
    list.Load();
    ByteStream s;
    list.Write(s);
    // With no Object rows only a count of 0 is written.
    EXPECT_EQ(s.data(), W({0}));
}

// --------------------------------------------------------------- read back

// Reads a section back the way the panel walks it: every record must end
// exactly where the next one starts.
struct ReadBack {
    // Each map is keyed by the record's directory key.
    std::map<std::uint32_t, std::vector<unsigned>> logic;      // key -> logic words
    std::map<std::uint32_t, std::vector<std::string>> texts;   // key -> item texts
    std::map<std::uint32_t, std::vector<std::uint32_t>> members;
    std::map<std::uint32_t, std::map<int, Bytes>> responses;   // key -> response -> block words
};

// Walks the section with the layout the tests above show, checking that each record starts at its
// directory address and that nothing follows the last one.
ReadBack readSection(const Bytes& data, std::uint32_t base)
{
    ReadBack out;
    ByteReader r(data);
    const unsigned n = r.u16();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> dir;
    for (unsigned i = 0; i < n; ++i) {
        const std::uint32_t key = r.u32();
        dir.emplace_back(key, r.u32());
    }
    for (unsigned i = 0; i < n; ++i) {
        const auto [key, address] = dir[i];
        // The directory holds absolute addresses; subtracting the base gives the offset in data,
        // which assumes the section was written at stream position 0.
        EXPECT_EQ(r.position(), address - base) << "record " << i;
        // Card and address come from bits 23 to 27 and 12 to 22 of the key, the layout memberKey
        // builds.
        const int card = int(key >> 23 & 0x1F);
        const int objectAddress = int(key >> 12 & 0x7FF);
        // Address 0 is a placeholder and reads like a plain object, with no prefix, members or
        // responses.
        const bool group = objectAddress != 0;
        // The zone prefix is one word.
        if (group && card == 17)
            r.u16();
        // The And word and the two Matrix bytes are both two bytes long.
        if (group && (card == 18 || card == 19))
            r.u16();
        r.u8(); // routes
        const unsigned header = r.u8();
        // The header's low six bits give the bytes of all items, each item's word included: for 8,
        // one item of 0x9006 is 2 + 6.
        unsigned left = header & 0x3F;
        while (left) {
            const unsigned item = r.u16();
            // The low 12 bits of the item word are its text length.
            out.texts[key].push_back(r.raw(item & 0xFFF));
            left -= (item & 0xFFF) + 2;
            // The 0x8000 bit marks the last item, so no bytes may be left after it.
            if (item & 0x8000) {
                EXPECT_EQ(left, 0u);
            }
        }
        // Logic words run until one carries the 0x2000 flag; the lone 0x2200 is both entry and
        // end.
        for (;;) {
            const unsigned w = r.u16();
            out.logic[key].push_back(w);
            if (w & 0x2000)
                break;
        }
        if (group && card >= 17 && card <= 20) {
            // Member count in the low 14 bits, so 0x4002 gives 2.
            const unsigned count = r.u16() & 0x3FFF;
            for (unsigned m = 0; m < count; ++m) {
                out.members[key].push_back(r.u32());
                // Matrix members carry their X and Y bytes after the key.
                if (card == 19)
                    r.u16();
            }
        }
        if (group && card == 22) {
            const std::size_t start = r.position();
            // Bits 0 to 9 of the mask select responses; one slot word follows per set bit, in bit
            // order.
            const unsigned mask = r.u16();
            std::vector<int> used;
            for (int b = 0; b < 10; ++b)
                if (mask & (1u << b))
                    used.push_back(b);
            // Where the record ends if no bit is set; otherwise each block moves it to that
            // block's end.
            std::size_t end = r.position() + 2 * used.size();
            for (std::size_t k = 0; k < used.size(); ++k) {
                r.seek(start + 2 + 2 * k);
                // Slot values count words from the slot itself: a slot at byte 2 holding 2 points
                // at byte 6.
                const std::size_t block = start + 2 + 2 * k + 2 * r.u16();
                r.seek(block);
                const unsigned words = r.u16();
                // The stored bytes are what follows the count word: for a block of count 4, eight
                // bytes.
                out.responses[key][used[k]] = r.bytes(2 * words);
                end = r.position();
            }
            // Continue after the last slot's block, which is where the next record starts in the
            // layouts above.
            r.seek(end);
        }
    }
    // Trailing bytes after the last record fail here.
    EXPECT_TRUE(r.atEnd());
    return out;
}

TEST_F(LogicRecords, ThroughPrepareBuildTablesAndReadBack)
{
    // The work project: a smoke detector in zone 5 whose alarm sounds an output.
    object(1, 1, 1, kSmoke, "Lobby", "Smoke");
    object(1, 1, 2, kAudible, "Horn");
    object(0, 17, 5, 105, "Zone 5");
    put("Zone", {{"Panel", 0}, {"Card", 17}, {"Address", 5}, {"Trouble", false}, {"Led", 0}, {"Coder", ""}}, 3);
    add("ObjectDev", {{"Panel", 0}, {"Card", 17}, {"Address", 5}, {"DevPanel", 1}, {"DevCard", 1}, {"Device", 1}});
    // A command owned by the detector itself, activating device 1:1:2 on response 0.
    add("ObjectCmd", {{"Panel", 1}, {"Card", 1}, {"Address", 1}, {"Response", 0}, {"Sequence", 0}, {"CmdPriority", 1},
                      {"Command", 1}, {"CmdPanel", 1}, {"CmdCard", 1}, {"Device", 2}, {"Priority", 2}, {"Group", 0}});
    card(1, 14, 240);

    store::TDBCleanupData cleanup(session, state, prompter, 0);
    cleanup.PrepareBuildTables();
    // Read after PrepareBuildTables, so it counts the objects that step produced.
    const int objects = cleanup.BuildObjectCount();

    image::TDevList list(context);
    list.Load();
    ByteStream s;
    list.Write(s);
    // One progress step per object and one for the single command row.
    EXPECT_EQ(context.progressPosition, objects + 1);

    const ReadBack back = readSection(s.data(), context.baseAddress);
    // Keys as the directory writes them; their low bits follow the DevTypes note in
    // SectionCountDirectoryAndRecordsAtImageAddresses.
    const std::uint32_t detector = 1u << 28 | 1u << 23 | 1u << 12 | 1u << 8 | 1u;
    const std::uint32_t zone = 17u << 23 | 5u << 12 | 1u << 8 | 105u;
    const std::uint32_t outputZone = 22u << 23 | 1u << 12 | 1u << 8 | 103u;
    // The detector feeds its zone and the output zone its command moved to.
    EXPECT_EQ(back.logic.at(detector), std::vector<unsigned>({0x0405, 0x2A01}));
    // "Lobby" is padded to the width of 16 because a second line follows, and "Smoke" gets the
    // space that evens an odd length.
    EXPECT_EQ(back.texts.at(detector), std::vector<std::string>({"Lobby" + std::string(11, ' ') + "Smoke "}));
    // Smoke has class 1 and the zone's Trouble is false, so the mask is 1 alone.
    EXPECT_EQ(back.members.at(zone), std::vector<std::uint32_t>({memberKey(1, 1, 1, 1)}));
    EXPECT_EQ(back.responses.at(outputZone).size(), 1u);
    // Response 0 of the output zone holds the zero word, the single activate of device 2 and the
    // end mark.
    EXPECT_EQ(back.responses.at(outputZone).at(0),
              cat({W({0}), B({1, 0, 1, 1}), W({1, 2}), B({2, 1}), W({5, 0xFFFF})}));
}

} // namespace
