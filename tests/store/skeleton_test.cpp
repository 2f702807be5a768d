// The skeleton project that New copies, the project register and the scratch
// tables, checked against the catalogue and against the lookup tables they use.
#include "store/branding.h"
#include "store/shipped.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using store::Catalogue;
using store::Place;

namespace {

const char* aliasOf(Place p)
{
    switch (p) {
    case Place::Work: return "Tivel_Skeleton";
    case Place::Global: return "Tivel_Global";
    case Place::Temp: return "Tivel_Temp";
    case Place::Static: return "Tivel_Static";
    }
    return "";
}

int rowCount(const std::string& alias, const std::string& table)
{
    auto t = shipped::table(alias, table);
    return t->recordCount();
}

auto skeleton(const std::string& table) { return shipped::table("Tivel_Skeleton", table); }
auto lookup(const std::string& table) { return shipped::table("Tivel_Static", table); }

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// ------------------------------------------------------------ structure

// Every table of these places is generated with exactly the catalogue's fields,
// key and named indexes: the editors and builders rely on them by name.
TEST(SkeletonStructure, GeneratedTablesMatchTheCatalogue)
{
    for (Place place : {Place::Work, Place::Global, Place::Temp}) {
        auto entries = Catalogue::builtIn().inPlace(place);
        ASSERT_FALSE(entries.empty()) << store::placeName(place);
        for (const auto* e : entries) {
            SCOPED_TRACE(std::string(store::placeName(place)) + " " + e->def.name + " (" + e->source + ")");
            const db::TableDef file = shipped::session().tableDef(aliasOf(place), e->def.name);
            ASSERT_TRUE(file.sameStructure(e->def));
            for (std::size_t i = 0; i < e->def.fields.size(); ++i)
                EXPECT_EQ(file.fields[i].size, e->def.fields[i].size) << e->def.fields[i].name;
            std::vector<std::string> want, got;
            for (const auto& k : e->def.primaryKey)
                want.push_back(lower(k));
            for (const auto& k : file.primaryKey)
                got.push_back(lower(k));
            EXPECT_EQ(got, want) << "primary key";
            EXPECT_EQ(file.indexes.size(), e->def.indexes.size());
            for (const auto& ix : e->def.indexes) {
                const db::IndexDef* fx = file.findIndex(ix.name);
                ASSERT_NE(fx, nullptr) << "index " << ix.name;
                std::vector<std::string> a, b;
                for (const auto& f : ix.fields)
                    a.push_back(lower(f));
                for (const auto& f : fx->fields)
                    b.push_back(lower(f));
                EXPECT_EQ(b, a) << "index " << ix.name;
            }
        }
    }
}

// New copies every file of the skeleton, so every work table must be there and
// nothing else: a stray table would land in every new project.
TEST(SkeletonStructure, SkeletonHoldsExactlyTheWorkTables)
{
    std::set<std::string> want, got;
    for (const auto* e : Catalogue::builtIn().inPlace(Place::Work))
        want.insert(lower(e->def.name) + ".db");
    for (const auto& f : fs::directory_iterator(shipped::dir() / "STATIC" / "SKELETON"))
        got.insert(lower(f.path().filename().string()));
    EXPECT_EQ(got, want);
}

// The database update renames ObjectCmd to OldObjectCmd itself; a shipped one
// would be copied into new projects and mistaken for an old command table.
TEST(SkeletonStructure, OldCommandTableIsNotShipped)
{
    EXPECT_EQ(Catalogue::builtIn().find("OldObjectCmd", Place::Work), nullptr);
    EXPECT_FALSE(fs::exists(shipped::dir() / "STATIC" / "SKELETON" / "OldObjectCmd.db"));
}

// Tables the code edits in place without a key are the single-row settings
// tables; each must ship exactly one row.
TEST(SkeletonRows, SingleRowTablesHoldOneRow)
{
    int seen = 0;
    for (const auto* e : Catalogue::builtIn().inPlace(Place::Work)) {
        if (!e->def.primaryKey.empty())
            continue;
        ++seen;
        EXPECT_EQ(rowCount("Tivel_Skeleton", e->def.name), 1) << e->def.name;
    }
    EXPECT_GT(seen, 0);
    for (const char* t : {"Project", "ConvertStatus", "Debug", "Dialer"})
        EXPECT_TRUE(Catalogue::builtIn().find(t, Place::Work)->def.primaryKey.empty()) << t;
}

// Scratch tables and the register start empty; each user fills its own.
TEST(SkeletonRows, ScratchTablesAndRegisterShipEmpty)
{
    for (const auto* e : Catalogue::builtIn().inPlace(Place::Temp))
        EXPECT_EQ(rowCount("Tivel_Temp", e->def.name), 0) << e->def.name;
    EXPECT_EQ(rowCount("Tivel_Global", "Projects"), 0);
}

// ------------------------------------------------------------ project settings

TEST(SkeletonProject, CurrentStructureVersionAndBuildState)
{
    auto p = skeleton("Project");
    p->first();
    // The update accepts a project of the current structure unchanged; any
    // other stamp would send every new project through a conversion.
    EXPECT_EQ(p->field("ParadoxVersion").asString(), "02.49.06");
    EXPECT_EQ(p->field("CompLevel").asInteger(), 3);
    EXPECT_EQ(p->field("Brand").asInteger(), store::kStandardBrand);
    EXPECT_EQ(p->field("PassCode").asString().size(), 4u);

    auto c = skeleton("ConvertStatus");
    c->first();
    EXPECT_NE(c->field("RequiresConversion").asInteger(), 0) << "a new project must be built before it is sent";
    EXPECT_EQ(c->field("RequiresAlarmTest").asInteger(), 0);
}

TEST(SkeletonProject, SettingsPointIntoTheirLookupTables)
{
    auto p = skeleton("Project");
    p->first();
    const int brand = p->field("Brand").asInteger();
    EXPECT_TRUE(lookup("Markets")->find(brand, p->field("Market").asInteger())) << "market of the brand";
    EXPECT_TRUE(lookup("MarketData")->find(p->field("Market").asInteger())) << "market defaults";
    EXPECT_TRUE(lookup("CompLevel")->find(p->field("CompLevel").asInteger())) << "image base address";

    // Stored as list positions: 0-based, and 1-based for the activation type.
    EXPECT_GE(p->field("NetSpeed").asInteger(), 0);
    EXPECT_LT(p->field("NetSpeed").asInteger(), rowCount("Tivel_Static", "NetBaud"));
    EXPECT_GE(p->field("NetClass").asInteger(), 0);
    EXPECT_LT(p->field("NetClass").asInteger(), rowCount("Tivel_Static", "WiringClass"));
    EXPECT_GE(p->field("ActivationType").asInteger(), 1);
    EXPECT_LE(p->field("ActivationType").asInteger(), rowCount("Tivel_Static", "Activations"));
    EXPECT_TRUE(p->field("ASil").asInteger() == 0 || p->field("ASil").asInteger() == 1);
    EXPECT_TRUE(p->field("Drill").asInteger() == 0 || p->field("Drill").asInteger() == 1);

    // The panel language must be one the first cabinet's CPU offers.
    auto cab = skeleton("Cabinet");
    cab->first();
    auto types = lookup("Cabinets");
    ASSERT_TRUE(types->find(brand, cab->field("PanelType").asInteger()));
    EXPECT_TRUE(lookup("Languages")->find(brand, types->field("CCUIndex").asInteger(),
                                          p->field("Language").asInteger()));
}

// A timer value outside the form's lists loads as "Disabled" and is saved back
// as 0, silently changing the panel's behaviour.
TEST(SkeletonProject, TimersAreValuesTheProjectFormOffers)
{
    struct Case {
        const char* field;
        std::vector<int> allowed;
    };
    const Case cases[] = {
        {"AutoSil", {0, 300, 600, 900, 1800, 3600}},
        {"SilenceInhibit", {0, 60, 180, 300}},
        {"SilenceResound", {0, 3600, 7200, 10800, 21600, 43200, 86400}},
        {"ACDelay", {0, 3600, 10800, 21600, 43200}},
    };
    auto p = skeleton("Project");
    p->first();
    for (const auto& c : cases) {
        int v = p->field(c.field).asInteger();
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), v), c.allowed.end()) << c.field << " = " << v;
    }
}

std::uint32_t be(const db::Blob& b, std::size_t at, int width)
{
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | b.at(at + std::size_t(i));
    return v;
}

// New applies the default market's block over the skeleton; for the standard
// edition the skeleton already holds those values, so a project reads the same
// whether or not the defaults were applied, and the debug user time-out leaves
// the image as the market has it.
TEST(SkeletonProject, MatchesTheDefaultMarketBlock)
{
    auto p = skeleton("Project");
    p->first();
    const int market = p->field("Market").asInteger();
    EXPECT_EQ(market, store::brandInfo(p->field("Brand").asInteger()).defaultMarket);
    auto md = lookup("MarketData");
    ASSERT_TRUE(md->find(market));
    const db::Blob b = md->field("OpConfig").asBlob();
    ASSERT_GE(b.size(), 40u);
    EXPECT_EQ(p->field("SilenceResound").asInteger(), int(be(b, 4, 4)));
    EXPECT_EQ(p->field("ACDelay").asInteger(), int(be(b, 8, 2)));
    EXPECT_EQ(p->field("SilenceInhibit").asInteger(), int(be(b, 10, 2)));
    EXPECT_EQ(p->field("WaterFlow").asBoolean(), be(b, 12, 2) != 0);
    EXPECT_EQ(p->field("AutoSil").asInteger(), int(be(b, 14, 2)));
    EXPECT_EQ(p->field("ASil").asInteger(), int(be(b, 18, 2) & 1));
    EXPECT_EQ(p->field("Drill").asInteger(), int((be(b, 18, 2) >> 2) & 1));
    EXPECT_EQ(p->field("TwoStage").asBoolean(), be(b, 24, 2) != 0);
    EXPECT_EQ(p->field("TroubleReminder").asBoolean(), be(b, 34, 2) != 0);
    EXPECT_EQ(p->field("Language").asInteger(), int((be(b, 38, 2) >> 3) & 0x1F));
    EXPECT_EQ(p->field("ZoneResound").asBoolean(), (be(b, 38, 2) & 4) != 0);

    auto d = skeleton("Debug");
    d->first();
    EXPECT_EQ(d->field("UserTimeout").asInteger(), int(be(b, 16, 2)));
}

TEST(SkeletonProject, LinkTuningIsUsable)
{
    auto d = skeleton("Debug");
    d->first();
    const int timeout = d->field("TimeoutPeriod").asInteger();
    EXPECT_GT(timeout, 0);
    EXPECT_EQ(timeout % 100, 0) << "the options form edits it in steps of 100";
    EXPECT_GE(d->field("RetryCount").asInteger(), 1);
    EXPECT_FALSE(d->field("BreakBeforeXmit").asBoolean()) << "would halt every upload request";
    EXPECT_FALSE(d->field("ConstantStamp").asBoolean()) << "images would carry no real build time";
}

// ------------------------------------------------------------ cabinet and cards

TEST(SkeletonHardware, MainCabinetWithItsCardSlots)
{
    auto p = skeleton("Project");
    p->first();
    const int brand = p->field("Brand").asInteger();

    auto cab = skeleton("Cabinet");
    ASSERT_TRUE(cab->find(1)) << "New makes the main cabinet's pseudo points; the cabinet must exist";
    auto types = lookup("Cabinets");
    ASSERT_TRUE(types->find(brand, cab->field("PanelType").asInteger()));
    EXPECT_TRUE(types->field("UseWithMain").asBoolean());
    EXPECT_TRUE(types->field("BuildDatabase").asBoolean()) << "the main cabinet must get an image";
    EXPECT_EQ(types->field("PseudoCardType").asInteger(), 0) << "New creates the CPU card's pseudo points";

    // Every cabinet has its display and printer filters.
    auto filters = skeleton("Filters");
    for (cab->first(); !cab->eof(); cab->next())
        EXPECT_TRUE(filters->find(cab->field("Panel").asInteger())) << cab->field("Panel").asInteger();

    // The cabinet editor only changes card types: every slot of the main
    // cabinet ships, the CPU in 0 and the power supply in 15.
    auto cards = skeleton("Cards");
    auto cardTypes = lookup("Cards");
    for (int c = 0; c <= 15; ++c) {
        ASSERT_TRUE(cards->find(1, c)) << "card " << c;
        const int type = cards->field("Type").asInteger();
        EXPECT_EQ(type, c == 0 ? 0 : c == 15 ? 4 : 240) << "card " << c;
        EXPECT_TRUE(cardTypes->find(type)) << "card type " << type;
    }
    EXPECT_EQ(cards->recordCount(), 16);
}

// ------------------------------------------------------------ annunciators

// The annunciator tables are only ever edited, never appended: every switch
// and LED a group can hold, for the largest group size of any edition.
TEST(SkeletonAnnunciators, EveryGroupHoldsEverySwitchAndLed)
{
    int maxSwitches = 0, minAddresses = 1 << 30;
    for (int b = 0; b < store::kBrandCount; ++b) {
        maxSwitches = std::max(maxSwitches, store::brandInfo(b).switchesPerGroup);
        minAddresses = std::min(minAddresses, store::brandInfo(b).ledsPerGroup);
    }
    const int ledsPerSwitch = rowCount("Tivel_Static", "LedSubAddr");
    ASSERT_EQ(ledsPerSwitch, 3);

    auto sw = skeleton("Switches");
    auto leds = skeleton("Leds");
    auto switchTypes = lookup("SwitchTypes");
    auto subAddr = lookup("LedSubAddr");
    auto routes = skeleton("Routing");
    for (int g = 1; g <= 16; ++g)
        for (int s = 1; s <= maxSwitches; ++s) {
            ASSERT_TRUE(sw->find(g, s)) << g << "/" << s;
            EXPECT_FALSE(sw->field("Used").asBoolean());
            EXPECT_TRUE(switchTypes->find(sw->field("Type").asInteger()));
            EXPECT_TRUE(routes->find(sw->field("Route").asInteger()));
            EXPECT_TRUE(routes->find(sw->field("AltRoute").asInteger()));
            for (subAddr->first(); !subAddr->eof(); subAddr->next()) {
                const int led = subAddr->field("Index").asInteger();
                ASSERT_TRUE(leds->find(g, s, led)) << g << "/" << s << "/" << led;
                EXPECT_FALSE(leds->field("Used").asBoolean());
            }
        }
    EXPECT_EQ(sw->recordCount(), 16 * maxSwitches);
    EXPECT_EQ(leds->recordCount(), 16 * maxSwitches * ledsPerSwitch);

    // Line-annunciator positions: 1..12 switches, then LEDs, all inside the
    // group's address range of the smallest edition.
    auto wx = skeleton("WexelLeds");
    std::set<int> groups;
    for (wx->first(); !wx->eof(); wx->next()) {
        const int led = wx->field("Led").asInteger();
        groups.insert(wx->field("Group").asInteger());
        EXPECT_GE(led, 1);
        EXPECT_LE(led, minAddresses);
        EXPECT_EQ(wx->field("Type").asInteger(), led <= 12 ? 33 : 70) << "position " << led;
        EXPECT_FALSE(wx->field("Used").asBoolean());
    }
    EXPECT_EQ(groups.size(), 16u);
    for (int g = 1; g <= 16; ++g)
        for (int led = 1; led <= 24; ++led)
            EXPECT_TRUE(wx->find(g, led)) << g << "/" << led;
}

// ------------------------------------------------------------ routing

TEST(SkeletonRouting, SixteenRoutesWithDefaultLabels)
{
    auto r = skeleton("Routing");
    const int field = r->def().field("Label").size;
    for (int id = 0; id <= 15; ++id) {
        ASSERT_TRUE(r->find(id)) << id;
        const std::string want =
            id == 0 ? "All Cabinets" : id == 1 ? "No Cabinets" : "User Route " + std::to_string(id - 1);
        EXPECT_EQ(r->field("Label").asString(), want);
        EXPECT_LE(int(r->field("Label").asString().size()), field);
    }
    EXPECT_EQ(r->recordCount(), 16);
}

TEST(SkeletonRouting, MasksAndTheirIndex)
{
    constexpr int kCabinets = 9;
    auto r = skeleton("Routing");
    ASSERT_TRUE(r->find(0));
    EXPECT_EQ(r->field("Mask").asInteger(), (1 << kCabinets) - 1) << "route 0 reaches every cabinet";
    ASSERT_TRUE(r->find(1));
    EXPECT_EQ(r->field("Mask").asInteger(), 0) << "route 1 reaches none";
    for (r->first(); !r->eof(); r->next())
        EXPECT_EQ(r->field("Mask").asInteger() & ~((1 << kCabinets) - 1), 0) << r->field("Id").asInteger();

    // A retrieved command names its route by mask: the lowest route with that
    // mask is the one found, so "No Cabinets" and "All Cabinets" win.
    r->setIndexName("ByMask");
    ASSERT_TRUE(r->find(0));
    EXPECT_EQ(r->field("Id").asInteger(), 1);
    ASSERT_TRUE(r->find((1 << kCabinets) - 1));
    EXPECT_EQ(r->field("Id").asInteger(), 0);
}

// ------------------------------------------------------------ dialer

int dialerStringLength(int format) { return format != 0 ? 9 : 2; }

TEST(SkeletonDialer, DefaultsNameValidAccounts)
{
    auto accounts = skeleton("Accounts");
    const int n = accounts->recordCount();
    EXPECT_GE(n, 1) << "an account can only be deleted while another exists";
    EXPECT_LE(n, 8) << "the image has room for 8 accounts";
    auto formats = lookup("DialerFormat");

    auto d = skeleton("Dialer");
    d->first();
    const bool dual = d->field("Dual").asBoolean();
    const int retries = d->field("RetryCount").asInteger();
    EXPECT_GE(retries, 5);
    EXPECT_LE(retries, 10);

    int index = 0;
    for (accounts->first(); !accounts->eof(); accounts->next()) {
        ++index;
        EXPECT_EQ(accounts->field("Index").asInteger(), index) << "accounts are numbered 1.. without gaps";
        const int format = accounts->field("Format").asInteger();
        EXPECT_TRUE(formats->find(format));
        EXPECT_EQ(accounts->field("Account").asString().size(), 4u);
        const int receiver = accounts->field("Receiver").asInteger();
        EXPECT_TRUE(receiver == 1 || (receiver == 2 && dual));
        // The dialer editor refuses to close on a test string of the wrong length.
        for (const char* f : {"TestString", "AbnormalTestString"})
            EXPECT_EQ(int(accounts->field(f).asString().size()), dialerStringLength(format)) << f;
    }

    // The default strings belong to their default accounts and must be empty
    // or of that account's length, activation and restoration alike.
    struct Default {
        const char* account;
        std::vector<const char*> strings;
    };
    const Default defaults[] = {
        {"DefAlarmAccount", {"DefAlarmMsg", "DefAlarmRstMsg"}},
        {"DefTrblAccount", {"DefTrblMsg", "DefTrblRstMsg", "DefPrgmModeMsg"}},
        {"DefSupAccount", {"DefSupMsg", "DefSupRstMsg"}},
    };
    for (const auto& def : defaults) {
        ASSERT_TRUE(accounts->find(d->field(def.account).asInteger())) << def.account;
        const int len = dialerStringLength(accounts->field("Format").asInteger());
        for (const char* s : def.strings) {
            const auto v = d->field(s).asString();
            EXPECT_TRUE(v.empty() || int(v.size()) == len) << s;
        }
    }
}

} // namespace
