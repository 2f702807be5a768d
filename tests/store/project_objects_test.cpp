// The objects a new project starts with, the market defaults and the check of
// a project's structure version, run on a copy of the skeleton project with the
// shipped lookups.
#include "store/project_objects.h"
#include "store/project_update.h"

#include "db/error.h"
#include "db/query.h"
#include "db/temp_dir.h"
#include "i18n/format.h"
#include "i18n/translator.h"
#include "store/branding.h"
#include "store/shipped.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using store::AppState;

namespace {

// The nine flag columns a device type's DevTypes row gives its Object rows; a flag left out here
// is checked by no test in this file.
const char* const kFlags[] = {"IsInput",       "IsOutput",         "IsLed",          "UsewithAnd",
                              "UsewithMatrix", "UsewithService",   "UsewithAlarmZone", "UsewithSupZone",
                              "UsewithMonitorZone"};

// Copies only regular files one level deep, so the SKELETON subdirectory is not copied again into
// STATIC.
void copyFiles(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from))
        if (e.is_regular_file())
            fs::copy_file(e.path(), to / e.path().filename());
}

// Builds expected texts with the same i18n formatter the project code is checked against.
std::string fmt(const std::string& format, std::vector<long long> args)
{
    std::vector<i18n::FormatArg> a(args.begin(), args.end());
    return i18n::formatText(format, a);
}

// A language of its own, so a text that skipped the translation shows.
class Marked : public i18n::Translator {
public:
    // "Communications" becomes "<Communications>", so any text that skipped Translate shows
    // without brackets.
    std::string Translate(const std::string& english) const override { return "<" + english + ">"; }
};

class ProjectObjects : public ::testing::Test {
protected:
    // Each test works on fresh copies through the two aliases, so writes never reach the shipped
    // directory.
    void SetUp() override
    {
        copyFiles(shipped::dir() / "STATIC" / "SKELETON", dir / "WORK");
        copyFiles(shipped::dir() / "STATIC", dir / "STATIC");
        session.addAlias("Tivel_Work", dir / "WORK");
        session.addAlias("Tivel_Static", dir / "STATIC");
    }

    // Each call opens a new table, so a test reads rows the code under test has written since.
    std::unique_ptr<db::Table> work(const char* name)
    {
        auto t = std::make_unique<db::Table>(session, "Tivel_Work", name);
        t->open();
        return t;
    }
    std::unique_ptr<db::Table> lookup(const char* name)
    {
        auto t = std::make_unique<db::Table>(session, "Tivel_Static", name);
        t->open();
        return t;
    }

    // Reads the first row of Project.
    int projectField(const char* field)
    {
        auto p = work("Project");
        p->first();
        return p->field(field).asInteger();
    }

    // The object must carry exactly the flags of its device type's row.
    void expectFlagsOfType(db::Table& object)
    {
        auto types = lookup("DevTypes");
        // A type without a DevTypes row expects every flag false.
        const bool known = types->find(object["Type"].asInteger());
        for (const char* f : kFlags)
            EXPECT_EQ(object[f].asBoolean(), known && types->field(f).asBoolean()) << f;
        // Disabled is expected cleared whatever the type.
        EXPECT_FALSE(object["Disabled"].asBoolean());
    }

    // Every Pseudo row of the card type in the project's language is a point
    // of (panel, card) with its texts formatted and its flags.
    void expectPseudoPoints(int cardType, int panel, int card)
    {
        SCOPED_TRACE("pseudo points of card type " + std::to_string(cardType) + " on " + std::to_string(panel) +
                     ":" + std::to_string(card));
        auto rows = session.select("Tivel_Static", "select * from Pseudo where Language = %d and CardType = %d",
                                   projectField("Language"), cardType);
        // An empty lookup would check nothing, so it fails here.
        ASSERT_FALSE(rows->isEmpty());
        auto object = work("Object");
        auto except = lookup("PseudoExcept");
        for (rows->first(); !rows->eof(); rows->next()) {
            const int address = (*rows)["Address"].asInteger();
            SCOPED_TRACE("address " + std::to_string(address));
            ASSERT_TRUE(object->find(panel, card, address));
            EXPECT_EQ((*object)["Type"].asInteger(), (*rows)["Vorn Index"].asInteger());
            // On card 0 the panel number goes into Text1, on any other card the card number: panel
            // 2, card 3 formats with 3.
            EXPECT_EQ((*object)["Text1"].asString(), fmt((*rows)["Text1"].asString(), {card == 0 ? panel : card}));
            EXPECT_EQ((*object)["Text2"].asString(), (*rows)["Text2"].asString());
            EXPECT_EQ((*object)["Route"].asInteger(), (*rows)["Route"].asInteger());
            // AltRoute is expected to equal the lookup's Route column.
            EXPECT_EQ((*object)["AltRoute"].asInteger(), (*rows)["Route"].asInteger());
            // Points listed in PseudoExcept for this card type and address are expected to be
            // ordinary, every other one pseudo.
            EXPECT_EQ((*object)["IsPseudo"].asBoolean(), !except->find(cardType, address));
            expectFlagsOfType(*object);
        }
    }

    void expectCardObject(int panel, int card)
    {
        SCOPED_TRACE("card object " + std::to_string(panel) + ":" + std::to_string(card));
        auto object = work("Object");
        ASSERT_TRUE(object->find(panel, card, 0));
        EXPECT_EQ((*object)["Type"].asInteger(), 200);
        EXPECT_EQ((*object)["Text1"].asString(),
                  card == 0 ? state.format("Panel %2.2d, Card", panel) : state.format("Card %2.2d", card));
        EXPECT_EQ((*object)["Text2"].asString(), state.Translate("Communications"));
        EXPECT_EQ((*object)["Route"].asInteger(), 0);
        EXPECT_EQ((*object)["AltRoute"].asInteger(), 0);
        EXPECT_FALSE((*object)["IsPseudo"].asBoolean());
        expectFlagsOfType(*object);
    }

    // Address to type for every object of the card, so a test sees extra or missing rows as well
    // as wrong types.
    std::map<int, int> typesOnCard(int panel, int card)
    {
        std::map<int, int> out;
        auto object = work("Object");
        object->filter("Panel = %d and Card = %d", panel, card);
        for (object->first(); !object->eof(); object->next())
            out[(*object)["Address"].asInteger()] = (*object)["Type"].asInteger();
        return out;
    }

    TempDir dir;
    db::Session session;
    AppState state;
};

// ------------------------------------------------------------ new project

class ProjectObjectsNew : public ProjectObjects, public ::testing::WithParamInterface<int> {};

TEST_P(ProjectObjectsNew, CreatesTheSystemAndBuiltInPointsAndTheBrand)
{
    const int brand = GetParam();
    store::CreateNewProjectObjects(session, state, brand);

    EXPECT_EQ(projectField("Brand"), brand);
    // The project takes the default market of the brand.
    EXPECT_EQ(projectField("Market"), store::brandInfo(brand).defaultMarket);

    expectPseudoPoints(255, 0, 0);
    expectPseudoPoints(0, 1, 0);
    expectPseudoPoints(4, 1, 15);
    expectCardObject(1, 15);

    // Every cabinet number has its communications point, taken from the
    // pseudo card of the skeleton's cabinet type.
    auto cabinet = work("Cabinet");
    cabinet->first();
    auto types = lookup("Cabinets");
    // The skeleton's first Cabinet row chooses the pseudo card type whose address 5 row every
    // cabinet copies.
    types->filter("Index = %d", (*cabinet)["PanelType"].asInteger());
    ASSERT_FALSE(types->isEmpty());
    types->first();
    auto pseudo = lookup("Pseudo");
    ASSERT_TRUE(pseudo->find(projectField("Language"), (*types)["PseudoCardType"].asInteger(), 5));
    auto object = work("Object");
    for (int n = 1; n <= 9; ++n) {
        SCOPED_TRACE("cabinet " + std::to_string(n));
        ASSERT_TRUE(object->find(n, 0, 5));
        EXPECT_EQ((*object)["Type"].asInteger(), (*pseudo)["Vorn Index"].asInteger());
        // Text1 is formatted with the cabinet number.
        EXPECT_EQ((*object)["Text1"].asString(), fmt((*pseudo)["Text1"].asString(), {n}));
        EXPECT_EQ((*object)["Text2"].asString(), (*pseudo)["Text2"].asString());
        EXPECT_EQ((*object)["AltRoute"].asInteger(), (*pseudo)["Route"].asInteger());
        EXPECT_TRUE((*object)["IsPseudo"].asBoolean());
        expectFlagsOfType(*object);
    }
}

// A second run over the same project edits the rows it made instead of
// colliding with them.
TEST_P(ProjectObjectsNew, RunsAgainOverItsOwnRows)
{
    store::CreateNewProjectObjects(session, state, GetParam());
    // Snapshots of the system card and card 15 of panel 1, compared after the second run.
    const auto system = typesOnCard(0, 0);
    const auto power = typesOnCard(1, 15);
    ASSERT_NO_THROW(store::CreateNewProjectObjects(session, state, GetParam()));
    EXPECT_EQ(typesOnCard(0, 0), system);
    EXPECT_EQ(typesOnCard(1, 15), power);
}

// Test names come out as Brand0, Brand1 and so on.
INSTANTIATE_TEST_SUITE_P(ProjectObjects, ProjectObjectsNew, ::testing::Values(0, 1, 2, 3, 5, 6),
                         [](const auto& info) { return "Brand" + std::to_string(info.param); });

// Pseudo texts come in the project's panel language; a market whose block
// holds another language gives that language's texts.
TEST_F(ProjectObjects, PseudoPointsFollowThePanelLanguage)
{
    auto markets = lookup("MarketData");
    std::set<int> languages;
    for (markets->first(); !markets->eof(); markets->next()) {
        const int market = (*markets)["Index"].asInteger();
        // Each market's block sets the project's Language before the points are made.
        store::ApplyMarketDefaults(session, state, market);
        // Only the first market of each language is checked; later ones with the same language add
        // nothing.
        if (!languages.insert(projectField("Language")).second)
            continue;
        SCOPED_TRACE("market " + std::to_string(market));
        // Card type 0 on panel 2 card 0 and card type 5 on card 3, created in the language just
        // applied.
        store::CreatePseudoPoints(session, state, 0, 2, 0);
        store::CreatePseudoPoints(session, state, 5, 2, 3);
        expectPseudoPoints(0, 2, 0);
        expectPseudoPoints(5, 2, 3);
    }
    EXPECT_GT(languages.size(), 1u) << "the shipped markets should cover more than one panel language";
}

TEST_F(ProjectObjects, CardObjectTextsAreTranslatedBeforeTheNumberGoesIn)
{
    Marked marked;
    state.translator = &marked;
    // On panel 3, card 0 and card 7.
    store::CreateCardObject(session, state, 3, 0);
    store::CreateCardObject(session, state, 3, 7);
    auto object = work("Object");
    ASSERT_TRUE(object->find(3, 0, 0));
    // The pattern is translated and then formatted, giving "<Panel 03, Card>"; with the number
    // formatted first, Translate would have received "Panel 03, Card".
    EXPECT_EQ((*object)["Text1"].asString(), "<Panel 03, Card>");
    EXPECT_EQ((*object)["Text2"].asString(), "<Communications>");
    ASSERT_TRUE(object->find(3, 7, 0));
    EXPECT_EQ((*object)["Text1"].asString(), "<Card 07>");
    expectCardObject(3, 0);
    expectCardObject(3, 7);
}

// ------------------------------------------------------------ card objects

struct CardCase {
    // Type of card created on panel 2, card 3.
    int cardType;
    // Market applied before the cards are made; the cases show outputs differing between markets.
    int market;
    std::map<int, int> types; // address -> device type, besides the card object
    std::string text1;        // English text of the entries; empty: the DevTypes text of the type
    const char* text2;
    // Expected Output1 and Output2 after the card is made.
    std::pair<int, int> outputs; // Output1, Output2 of the loop card's row; {0, 0} without one
};

std::map<int, int> circuits(int count, std::map<int, int> outputs)
{
    std::map<int, int> m;
    for (int a = 1; a <= count; ++a)
        m[a] = outputs.count(a) ? outputs[a] : 10;
    return m;
}

// Types 5 and 12 differ between market 1 and 4 in their two outputs, e.g. 53 and 50 against 55 and
// 55; types 4 and 8 get only the card object.
const CardCase kCardCases[] = {
    {4, 1, {}, "", "", {0, 0}},
    {8, 1, {}, "", "", {0, 0}},
    {5, 1, {{270, 53}, {271, 50}}, "Output", "%2.2d %2.2d %3.3d", {53, 50}},
    {5, 4, {{270, 55}, {271, 55}}, "Output", "%2.2d %2.2d %3.3d", {55, 55}},
    {5, 7, {{270, 53}, {271, 50}}, "Output", "%2.2d %2.2d %3.3d", {53, 50}},
    {12, 1, {{340, 53}, {341, 50}}, "Output", "%2.2d %2.2d %3.3d", {53, 50}},
    {12, 4, {{340, 55}, {341, 55}}, "Output", "%2.2d %2.2d %3.3d", {55, 55}},
    {11, 1, circuits(8, {{4, 50}, {8, 53}}), "Conventional", "%2.2d %2.2d %2.2d", {0, 0}},
    {11, 4, circuits(8, {{4, 55}, {8, 55}}), "Conventional", "%2.2d %2.2d %2.2d", {0, 0}},
    {7, 2, circuits(16, {{13, 50}, {14, 50}, {15, 53}, {16, 53}}), "Conventional", "%2.2d %2.2d %2.2d", {0, 0}},
    {7, 4, circuits(16, {{13, 55}, {14, 55}, {15, 55}, {16, 55}}), "Conventional", "%2.2d %2.2d %2.2d", {0, 0}},
    {10, 1, circuits(8, {{1, 71}, {2, 71}, {3, 71}, {4, 71}, {5, 71}, {6, 71}, {7, 71}, {8, 71}}), "",
     "%2.2d %2.2d %2.2d", {0, 0}},
};

class ProjectObjectsCard : public ProjectObjects, public ::testing::WithParamInterface<CardCase> {};

TEST_P(ProjectObjectsCard, WritesTheEntriesOfTheCardType)
{
    const CardCase& c = GetParam();
    constexpr int panel = 2, card = 3;
    Marked marked;
    state.translator = &marked;
    store::ApplyMarketDefaults(session, state, c.market);
    // A loop card's row left over from an earlier card is reset.
    const char* loopTable = c.cardType == 5 ? "Vexa" : c.cardType == 12 ? "Dalvo" : nullptr;
    if (loopTable) {
        auto row = work(loopTable);
        // A stale row with wiring 1 and output 72 proves that making the card resets it rather
        // than keeping it.
        row->append();
        (*row)["Panel"].setInteger(panel);
        (*row)["Card"].setInteger(card);
        (*row)["Wiring"].setInteger(1);
        (*row)["Output1"].setInteger(72);
        row->post();
    }

    store::CreateCardObjects(session, state, c.cardType, panel, card);

    std::map<int, int> want = c.types;
    // The card object at address 0 always comes with the entries.
    want[0] = 200;
    EXPECT_EQ(typesOnCard(panel, card), want);
    expectCardObject(panel, card);

    auto object = work("Object");
    auto devTypes = lookup("DevTypes");
    for (const auto& [address, type] : c.types) {
        SCOPED_TRACE("address " + std::to_string(address));
        ASSERT_TRUE(object->find(panel, card, address));
        const std::string text1 =
            c.text1.empty() ? (devTypes->find(type) ? (*devTypes)["DeviceType"].asString() : "?")
                            : state.Translate(c.text1);
        EXPECT_EQ((*object)["Text1"].asString(), text1);
        // Text2 is formatted with panel, card and address, e.g. 2, 3 and 270.
        EXPECT_EQ((*object)["Text2"].asString(), fmt(c.text2, {panel, card, address}));
        EXPECT_EQ((*object)["Route"].asInteger(), 0);
        EXPECT_EQ((*object)["AltRoute"].asInteger(), 0);
        EXPECT_FALSE((*object)["IsPseudo"].asBoolean());
        expectFlagsOfType(*object);
    }

    for (const char* table : {"Vexa", "Dalvo"}) {
        auto row = work(table);
        const bool found = row->find(panel, card);
        // A row may exist only in the table of this card type.
        EXPECT_EQ(found, loopTable != nullptr && std::string(table) == loopTable) << table;
        if (found && loopTable && std::string(table) == loopTable) {
            // The stale wiring 1 is reset to 0 and the outputs replaced with the market's.
            EXPECT_EQ((*row)["Wiring"].asInteger(), 0);
            EXPECT_EQ((*row)["Output1"].asInteger(), c.outputs.first);
            EXPECT_EQ((*row)["Output2"].asInteger(), c.outputs.second);
            if (std::string(table) == "Vexa") {
                EXPECT_EQ((*row)["Mapping"].asInteger(), 0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ProjectObjects, ProjectObjectsCard, ::testing::ValuesIn(kCardCases), [](const auto& info) {
    // Names such as Type5Market4.
    return "Type" + std::to_string(info.param.cardType) + "Market" + std::to_string(info.param.market);
});

// Card types without entries of their own only turn an existing placeholder
// into the card's communications input; they never add one.
TEST_F(ProjectObjects, OtherCardTypesKeepOnlyAnExistingPlaceholder)
{
    for (int cardType : {0, 1, 2, 240, 255}) {
        SCOPED_TRACE("card type " + std::to_string(cardType));
        // On an empty card these types add no row at all.
        store::CreateCardObjects(session, state, cardType, 4, 0);
        EXPECT_TRUE(typesOnCard(4, 0).empty());

        auto object = work("Object");
        object->append();
        (*object)["Panel"].setInteger(4);
        (*object)["Card"].setInteger(0);
        (*object)["Address"].setInteger(0);
        (*object)["Type"].setInteger(21);
        (*object)["Text1"].setString("Kept");
        (*object)["IsPseudo"].setBoolean(true);
        object->post();

        // The placeholder at address 0 becomes type 200, is no longer pseudo and becomes an input,
        // while its Text1 "Kept" survives.
        store::CreateCardObjects(session, state, cardType, 4, 0);
        object = work("Object");
        ASSERT_TRUE(object->find(4, 0, 0));
        EXPECT_EQ((*object)["Type"].asInteger(), 200);
        EXPECT_FALSE((*object)["IsPseudo"].asBoolean());
        EXPECT_TRUE((*object)["IsInput"].asBoolean());
        EXPECT_EQ((*object)["Text1"].asString(), "Kept");
        // Removed so the next card type starts from an empty card again.
        object->deleteRecord();
    }
}

TEST_F(ProjectObjects, DeviceTypeFlagsComeFromTheTypeOrAreCleared)
{
    auto devTypes = lookup("DevTypes");
    std::vector<int> types;
    for (devTypes->first(); !devTypes->eof(); devTypes->next())
        types.push_back((*devTypes)["VornIndex"].asInteger());
    // Type 999 is checked to clear every flag.
    types.push_back(999); // no row: every flag false

    auto object = work("Object");
    for (int type : types) {
        SCOPED_TRACE("type " + std::to_string(type));
        object->append();
        (*object)["Panel"].setInteger(5);
        (*object)["Card"].setInteger(1);
        (*object)["Address"].setInteger(type);
        (*object)["Type"].setInteger(type);
        // Every flag and Disabled start true, so a flag SetDeviceTypeFlags leaves alone would fail
        // the check.
        for (const char* f : kFlags)
            (*object)[f].setBoolean(true);
        (*object)["Disabled"].setBoolean(true);
        // Called on the appended record before it is posted.
        store::SetDeviceTypeFlags(*object);
        object->post();
        ASSERT_TRUE(object->find(5, 1, type));
        expectFlagsOfType(*object);
    }
}

// ------------------------------------------------------------ market defaults

struct ProjectMarketFields {
    int market, language, asil, drill, autoSil, silenceInhibit, silenceResound, acDelay;
    bool waterFlow, zoneResound, twoStage, troubleReminder;
    // The defaulted comparison checks every member, and operator<< below prints them when it
    // fails.
    bool operator==(const ProjectMarketFields&) const = default;
};

std::ostream& operator<<(std::ostream& o, const ProjectMarketFields& f)
{
    return o << "market " << f.market << " language " << f.language << " asil " << f.asil << " drill " << f.drill
             << " autosil " << f.autoSil << " inhibit " << f.silenceInhibit << " resound " << f.silenceResound
             << " acdelay " << f.acDelay << " waterflow " << f.waterFlow << " zoneresound " << f.zoneResound
             << " twostage " << f.twoStage << " reminder " << f.troubleReminder;
}

ProjectMarketFields readMarketFields(db::Table& p)
{
    // Market fields live in the first Project row.
    p.first();
    return {p["Market"].asInteger(),         p["Language"].asInteger(),       p["ASil"].asInteger(),
            p["Drill"].asInteger(),          p["AutoSil"].asInteger(),        p["SilenceInhibit"].asInteger(),
            p["SilenceResound"].asInteger(), p["ACDelay"].asInteger(),        p["WaterFlow"].asBoolean(),
            p["ZoneResound"].asBoolean(),    p["TwoStage"].asBoolean(),       p["TroubleReminder"].asBoolean()};
}

// Big-endian fields of the OpConfig block, as the panel reads them.
ProjectMarketFields decodeBlock(int market, const db::Blob& b)
{
    // Reads n bytes at at as one big-endian number: bytes 00 01 51 80 at 4 give 86400, 00 B4 at 10
    // give 180; b.at throws when the block is too short.
    auto be = [&](std::size_t at, std::size_t n) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v = v << 8 | b.at(at + i);
        return int(v);
    };
    return {market,
            (b.at(39) >> 3) & 0x1F,
            be(18, 2) & 1,
            (be(18, 2) >> 2) & 1,
            be(14, 2),
            be(10, 2),
            be(4, 4),
            be(8, 2),
            be(12, 2) != 0,
            (b.at(39) & 4) != 0,
            be(24, 2) != 0,
            be(34, 2) != 0};
}

TEST_F(ProjectObjects, MarketDefaultsComeFromEachMarketsBlock)
{
    auto markets = lookup("MarketData");
    ASSERT_FALSE(markets->isEmpty());
    for (markets->first(); !markets->eof(); markets->next()) {
        const int market = (*markets)["Index"].asInteger();
        SCOPED_TRACE("market " + std::to_string(market));
        const db::Blob block = (*markets)["OpConfig"].asBlob();
        store::ApplyMarketDefaults(session, state, market);
        auto project = work("Project");
        EXPECT_EQ(readMarketFields(*project), decodeBlock(market, block));
        // Byte 42 of each block must equal the block's own market index.
        EXPECT_EQ(int(block.at(42)), market) << "the block names its own market";
    }
}

// The skeleton's options are those of market 1, so a new standard project
// reads the same whether or not the block was applied.
TEST_F(ProjectObjects, SkeletonHoldsTheStandardMarketsDefaults)
{
    auto project = work("Project");
    const ProjectMarketFields skeleton = readMarketFields(*project);
    // Market 7 first, so applying market 1 must rewrite every field it changed instead of passing
    // by writing nothing.
    store::ApplyMarketDefaults(session, state, 7);
    store::ApplyMarketDefaults(session, state, 1);
    project = work("Project");
    EXPECT_EQ(readMarketFields(*project), skeleton);
}

// Blocks made for the test put a distinct value in every field and noise in
// the bytes around them, so a wrong offset, width or byte order shows.
TEST_F(ProjectObjects, MarketDefaultsReadTheFieldsAtTheirOffsets)
{
    struct Case {
        std::map<std::size_t, std::uint8_t> bytes;
        ProjectMarketFields want;
    };
    // The third case puts noise only outside the fields and bits 0 and 1 in byte 39, so every
    // field must read zero.
    const Case cases[] = {
        {{{4, 0x00}, {5, 0x01}, {6, 0x51}, {7, 0x80}, {8, 0xA8}, {9, 0xC0}, {10, 0x00}, {11, 0xB4}, {14, 0x07},
          {15, 0x08}, {18, 0x00}, {19, 0x0B}, {38, 0xFF}, {39, 0x23}},
         {99, 4, 1, 0, 0x0708, 180, 86400, 43200, false, false, false, false}},
        {{{3, 0xFF}, {4, 0x01}, {12, 0x01}, {13, 0x00}, {16, 0xFF}, {17, 0xFF}, {19, 0x0E}, {24, 0x01}, {25, 0x2C},
          {35, 0x01}, {39, 0xFC}, {40, 0xFF}},
         {99, 31, 0, 1, 0, 0, 0x01000000, 0, true, true, true, true}},
        {{{20, 0xFF}, {21, 0xFF}, {22, 0xFF}, {23, 0xFF}, {26, 0xFF}, {33, 0xFF}, {36, 0xFF}, {37, 0xFF},
          {39, 0x03}},
         {99, 0, 0, 0, 0, 0, 0, 0, false, false, false, false}},
    };
    for (const Case& c : cases) {
        // 276 zero bytes with the case's bytes set over them.
        db::Blob block(276, 0);
        for (const auto& [at, v] : c.bytes)
            block[at] = v;
        auto markets = lookup("MarketData");
        // Market 99 is edited when an earlier case left it, else appended.
        if (markets->find(99))
            markets->edit();
        else {
            markets->append();
            (*markets)["Index"].setInteger(99);
        }
        (*markets)["OpConfig"].setBlob(block);
        markets->post();

        store::ApplyMarketDefaults(session, state, 99);
        auto project = work("Project");
        EXPECT_EQ(readMarketFields(*project), c.want);
    }
}

TEST_F(ProjectObjects, MarketDefaultsRefuseAMissingOrShortBlock)
{
    auto project = work("Project");
    const ProjectMarketFields before = readMarketFields(*project);
    // Market 98 has no block and must throw.
    EXPECT_THROW(store::ApplyMarketDefaults(session, state, 98), std::runtime_error);

    auto markets = lookup("MarketData");
    markets->append();
    (*markets)["Index"].setInteger(97);
    (*markets)["OpConfig"].setBlob(db::Blob(39, 0));
    markets->post();
    EXPECT_THROW(store::ApplyMarketDefaults(session, state, 97), std::runtime_error);

    project = work("Project");
    // Neither failure may have changed the project.
    EXPECT_EQ(readMarketFields(*project), before);
}

// ------------------------------------------------------------ structure version

TEST_F(ProjectObjects, UpdateAcceptsOnlyTheCurrentStructure)
{
    struct Case {
        const char* version;
        bool compatible;
    };
    const Case cases[] = {
        {store::kProjectStructureVersion, true},
        {"02.00.00", false},
        {"01.50.01", false},
        {"02.49.07", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        auto project = work("Project");
        project->first();
        project->edit();
        (*project)["ParadoxVersion"].setString(c.version);
        project->post();
        // The table is closed before UpdateProject reads it.
        project.reset();
        state.projectModified = true;
        EXPECT_EQ(store::UpdateProject(session, state), c.compatible);
        // The modified mark is cleared whether or not the structure is accepted.
        EXPECT_FALSE(state.projectModified);
    }
}

TEST_F(ProjectObjects, UpdateRefusesAProjectWithoutAStructureVersion)
{
    // The definition is taken while Project still has its version column.
    db::TableDef def = session.tableDef("Tivel_Work", "Project");
    ASSERT_TRUE(store::UpdateProject(session, state)) << "the skeleton carries the current structure";
    std::erase_if(def.fields, [](const db::FieldDef& f) { return f.name == "ParadoxVersion"; });
    // Project is made again from that definition without ParadoxVersion and gets one row.
    session.createTable("Tivel_Work", def);
    {
        auto project = work("Project");
        project->append();
        (*project)["Brand"].setInteger(1);
        project->post();
    }
    EXPECT_FALSE(store::UpdateProject(session, state));

    session.deleteTable("Tivel_Work", "Project");
    // A missing Project table also gives false rather than an exception.
    EXPECT_FALSE(store::UpdateProject(session, state));
}

} // namespace
