// Consistency of the shipped lookup tables about cabinets, cards, markets,
// panel languages, pseudo points, image levels and parcels, checked against
// each other, against the brand table and against the codes the editors, the
// build, the link and the retrieval conversion rely on.
#include "store/branding.h"
#include "store/shipped.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Name of the shipped database that every table here is opened from.
const char* kStatic = "Tivel_Static";

// Opens the named shipped table and calls fn on each row in order. fn reads the current row
// through the table it is passed.
void forEachRow(const std::string& table, const std::function<void(db::Table&)>& fn)
{
    auto t = shipped::table(kStatic, table);
    for (t->first(); !t->eof(); t->next())
        fn(*t);
}

// Set of one integer field over all rows. Repeats collapse, so the set tells which codes exist,
// not how many rows carry them.
std::set<int> values(const std::string& table, const std::string& field)
{
    std::set<int> out;
    forEachRow(table, [&](db::Table& t) { out.insert(t.field(field).asInteger()); });
    return out;
}

// Reads width bytes starting at at as a big-endian number, e.g. bytes 00 01 51 80 with width 4
// give 0x15180, which is 86400.
std::uint32_t be(const db::Blob& b, std::size_t at, int width)
{
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | b.at(at + std::size_t(i));
    return v;
}

// One Cabinets row, keyed by brand and index, with its CCU index, slot and annunciator limits,
// pseudo card type and the UseWithMain, UseWithRemote and BuildDatabase flags.
struct CabinetType {
    int brand = 0, index = 0, ccu = 0;
    int maxVexa = 0, maxDalvo = 0, maxWide = 0, maxTotal = 0, maxAnnun = 0, pseudoCard = 0;
    bool ecp = false, main = false, remote = false, build = false;
};

std::vector<CabinetType> cabinetTypes()
{
    std::vector<CabinetType> out;
    forEachRow("Cabinets", [&](db::Table& t) {
        CabinetType c;
        c.brand = t.field("Brand").asInteger();
        c.index = t.field("Index").asInteger();
        c.ccu = t.field("CCUIndex").asInteger();
        c.maxVexa = t.field("MaxVexa").asInteger();
        c.maxDalvo = t.field("MaxDalvo").asInteger();
        c.maxWide = t.field("MaxWide").asInteger();
        c.maxTotal = t.field("MaxTotal").asInteger();
        c.maxAnnun = t.field("MaxAnnun").asInteger();
        c.pseudoCard = t.field("PseudoCardType").asInteger();
        c.ecp = t.field("AllowECP").asBoolean();
        c.main = t.field("UseWithMain").asBoolean();
        c.remote = t.field("UseWithRemote").asBoolean();
        c.build = t.field("BuildDatabase").asBoolean();
        out.push_back(c);
    });
    return out;
}

// Linear search for the first type with this brand and index, or null if there is none. The
// pointer points into all and is valid only while that vector lives.
const CabinetType* findType(const std::vector<CabinetType>& all, int brand, int index)
{
    for (const auto& c : all)
        if (c.brand == brand && c.index == index)
            return &c;
    return nullptr;
}

// Types 101 to 105 inclusive are line annunciators, which the tests hold to different limits than
// other cabinets.
bool isLineAnnunciator(int panelType) { return panelType >= 101 && panelType <= 105; }

// Panel languages by brand, and by (brand, CPU).
std::map<int, std::set<int>> brandLanguages()
{
    // Each brand maps to every language index its Languages rows carry, across all CPUs.
    std::map<int, std::set<int>> out;
    forEachRow("Languages", [&](db::Table& t) {
        out[t.field("Brand").asInteger()].insert(t.field("Index").asInteger());
    });
    return out;
}

// True when Languages has a row with this brand, CPU and language as its key.
bool languageRow(int brand, int cpu, int language)
{
    return shipped::table(kStatic, "Languages")->find(brand, cpu, language);
}

// The operational block of a market as the project form and the build read it.
struct MarketBlock {
    int market = 0;
    db::Blob op, contacts, ps;
    // The language is in the top five bits of byte 39, so it is always 0 to 31, e.g. a byte of
    // 0x28 gives 5.
    int language() const { return (op.at(39) >> 3) & 0x1F; }
};

std::vector<MarketBlock> marketBlocks()
{
    std::vector<MarketBlock> out;
    forEachRow("MarketData", [&](db::Table& t) {
        out.push_back({t.field("Index").asInteger(), t.field("OpConfig").asBlob(), t.field("Contacts").asBlob(),
                       t.field("PSData").asBlob()});
    });
    return out;
}

// Card types a project's Cards.db can hold, with the point addresses their
// card objects take (the pseudo points must stay clear of them).
struct CardObjects {
    int type;
    std::vector<std::pair<int, int>> taken; // inclusive address ranges
};
// Every card type listed here must also have pseudo rows in each language. For example, card 12
// takes 0 to 127, 201 to 327 and 340 to 341, so a pseudo point at 200 on it passes but one at 201
// fails.
const std::vector<CardObjects> kCardObjects = {
    {4, {{0, 0}}},
    {5, {{0, 250}, {270, 271}}},
    {7, {{0, 16}}},
    {8, {{0, 0}}},
    {10, {{0, 8}}},
    {11, {{0, 8}}},
    {12, {{0, 127}, {201, 327}, {340, 341}}},
};

// ---------------------------------------------------------------------------
// Cabinet types

TEST(CabinetsData, EveryBrandHasItsDefaultsAndAUsableMainCabinet)
{
    // For each brand, the default type must exist and have UseWithRemote set, the default market
    // must be listed for the brand, and at least one type must be usable as the main cabinet.
    const auto all = cabinetTypes();
    for (int b = 0; b < store::kBrandCount; ++b) {
        SCOPED_TRACE("brand " + std::to_string(b));
        const auto& brand = store::brandInfo(b);
        const auto* def = findType(all, b, brand.defaultPanelType);
        ASSERT_NE(def, nullptr) << "default panel type " << brand.defaultPanelType;
        EXPECT_TRUE(def->remote) << "a new cabinet is a further cabinet and takes the default type";
        EXPECT_TRUE(shipped::table(kStatic, "Markets")->find(b, brand.defaultMarket)) << "default market";
        int mains = 0;
        for (const auto& c : all)
            mains += c.brand == b && c.main;
        EXPECT_GT(mains, 0);
    }
}

TEST(CabinetsData, LimitsFitTheCardsAndImages)
{
    // Port and baud codes that cabinet defaults need names for.
    const auto ports = values("Ports", "Index");
    const auto bauds = values("Baud", "Index");
    for (const auto& c : cabinetTypes()) {
        SCOPED_TRACE("brand " + std::to_string(c.brand) + " type " + std::to_string(c.index));
        // Every type must be usable as a main or further cabinet, and its CCU index must be 0 to
        // 23. Main types must build an image and have slots.
        EXPECT_TRUE(c.main || c.remote) << "a type no cabinet can take";
        EXPECT_TRUE(c.ccu >= 0 && c.ccu <= 23) << "CCU index";
        // Tessara cards sit in card numbers 1..7 and the card tables hold four
        // loops; ADC cards sit in card numbers 1..4.
        EXPECT_TRUE(c.maxVexa >= 0 && c.maxVexa <= 4);
        EXPECT_TRUE(c.maxDalvo >= 0 && c.maxDalvo <= 4);
        // Wide cards count twice, e.g. 3 wide cards need maxTotal of 6 or more. 15 is the ceiling.
        EXPECT_LE(2 * c.maxWide, c.maxTotal) << "wide cards take two slots";
        EXPECT_LE(c.maxTotal, 15) << "slots 1..14 plus the network slot";
        EXPECT_TRUE(c.pseudoCard >= 0 && c.pseudoCard <= 2) << "card 0 pseudo cards are 0, 1 and 2";
        if (c.main) {
            EXPECT_TRUE(c.build) << "panel 1 always gets an image";
            EXPECT_GT(c.maxTotal, 0);
        }
        if (isLineAnnunciator(c.index)) {
            // Options instead of annunciators: at most 8 option cards (one digit,
            // 16 option bytes); the conversion knows them by the network value 3.
            EXPECT_TRUE(c.remote && !c.main);
            // Line annunciators take 1 to 8 option cards, only as a further cabinet, with CCU
            // index 3 and no image build.
            EXPECT_TRUE(c.maxAnnun >= 1 && c.maxAnnun <= 8);
            EXPECT_EQ(c.ccu, 3);
            // Such cabinets get PortSpeed 100, which no card table word can hold.
            EXPECT_FALSE(c.build);
            // Line annunciators default to port 0 at baud 100, and other cabinets to port 1 at
            // baud 0, so those codes must exist.
            EXPECT_TRUE(ports.count(0) && bauds.count(100)) << "their port defaults must have names";
        } else {
            EXPECT_LE(c.maxAnnun, 6) << "a cabinet has at most six annunciator cards";
            EXPECT_TRUE(ports.count(1) && bauds.count(0)) << "port defaults of a new cabinet";
        }
    }
    // PortType and PortSpeed are four bits of the card table word of a built panel.
    for (int p : ports)
        EXPECT_LE(p, 15) << "port type " << p;
    // Port codes must fit four bits. Baud codes must fit four bits except for the single value
    // 100.
    for (int b : bauds)
        EXPECT_TRUE(b <= 15 || b == 100) << "baud " << b;
}

// A retrieval rewrites panel 1's type to the brand's first type of the CPU the
// panel reports, then grows small cabinets (0, 9, 11) to their large twins
// (1, 5, 12) when the cards do not fit.
TEST(CabinetsData, RetrievedCpusMapBackToMainCabinetTypes)
{
    // For each main type, the lowest-index type of the same brand and CCU, which a retrieval
    // chooses, must itself be a main type.
    const auto all = cabinetTypes();
    for (const auto& c : all) {
        if (!c.main)
            continue;
        const CabinetType* first = nullptr;
        for (const auto& o : all)
            if (o.brand == c.brand && o.ccu == c.ccu && (!first || o.index < first->index))
                first = &o;
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->main) << "brand " << c.brand << " CCU " << c.ccu << " maps to type " << first->index;
    }
    // For each brand that has the small type, the large twin must exist, be a main type, share its
    // CCU index and allow more slots.
    const std::pair<int, int> grow[] = {{0, 1}, {9, 5}, {11, 12}};
    for (const auto& [small, large] : grow)
        for (int b = 0; b < store::kBrandCount; ++b) {
            const auto* s = findType(all, b, small);
            if (!s)
                continue;
            const auto* l = findType(all, b, large);
            ASSERT_NE(l, nullptr) << "brand " << b << " type " << small << " has no larger twin";
            EXPECT_TRUE(l->main);
            EXPECT_EQ(l->ccu, s->ccu) << "the grown cabinet must still match the panel's CPU";
            EXPECT_GT(l->maxTotal, s->maxTotal);
        }
}

// The annunciator card types the cabinet editor hands out or keeps must be
// offered by the brand.
TEST(CabinetsData, AnnunciatorCardTypesTheEditorUsesExist)
{
    // Line annunciators are skipped. Every other type needs annunciator type 3, the type given to
    // its new cards, and any type it keeps.
    auto ann = shipped::table(kStatic, "AnnCardTypes");
    for (const auto& c : cabinetTypes()) {
        SCOPED_TRACE("brand " + std::to_string(c.brand) + " type " + std::to_string(c.index));
        if (isLineAnnunciator(c.index))
            continue;
        EXPECT_TRUE(ann->find(c.brand, 3)) << "the line card is the fallback of every cabinet";
        if (c.maxAnnun > 0) {
            // New cards get type 2 on types 14 and 15, and for brands 5 and 6 also on types 0, 1,
            // 4, 5 and 9 to 12; every other case gets type 1. So brand 5 type 10 needs type 2,
            // while brand 3 type 10 needs type 1.
            int standard = 1;
            if (c.index == 14 || c.index == 15)
                standard = 2;
            else if ((c.brand == 5 || c.brand == 6) &&
                     (c.index == 0 || c.index == 1 || c.index == 4 || c.index == 5 || (c.index >= 9 && c.index <= 12)))
                standard = 2;
            EXPECT_TRUE(ann->find(c.brand, standard)) << "new card type " << standard;
        }
        // Types 6, 7, 8, 14 and 15 keep a fixed annunciator type, which must exist even when
        // maxAnnun is 0.
        const std::map<int, int> keepsOnly = {{6, 1}, {7, 1}, {8, 3}, {14, 2}, {15, 2}};
        if (auto k = keepsOnly.find(c.index); k != keepsOnly.end()) {
            EXPECT_TRUE(ann->find(c.brand, k->second)) << "kept annunciator type " << k->second;
        }
    }
    forEachRow("AnnCardTypes", [&](db::Table& t) {
        // Only 1 to 3 are valid, so 0 is rejected as well as anything above two bits.
        int type = t.field("Index").asInteger();
        EXPECT_TRUE(type >= 1 && type <= 3) << "two bits of the card string";
    });
}

// ---------------------------------------------------------------------------
// Panel languages and pseudo points

TEST(CabinetsData, EveryMainCpuOffersTheFallbackLanguage)
{
    // Each language index must fit five bits and keep one name across rows, no name may cover two
    // indexes, and each main cabinet's brand and CPU must offer language 0.
    std::map<int, std::string> names;
    forEachRow("Languages", [&](db::Table& t) {
        const int index = t.field("Index").asInteger();
        EXPECT_TRUE(index >= 0 && index <= 31) << "five bits of the operational block";
        // The project form stores the index of the first row with the chosen name.
        const auto name = t.field("Type").asString();
        // emplace keeps the first name seen, so a later row with a different name fails the
        // comparison.
        auto [it, fresh] = names.emplace(index, name);
        EXPECT_EQ(it->second, name) << "language " << index << " has two names";
    });
    std::set<std::string> distinct;
    for (const auto& [i, n] : names)
        EXPECT_TRUE(distinct.insert(n).second) << n << " names two languages";
    for (const auto& c : cabinetTypes()) {
        if (c.main) {
            EXPECT_TRUE(languageRow(c.brand, c.ccu, 0)) << "brand " << c.brand << " CCU " << c.ccu;
        }
    }
}

TEST(CabinetsData, PseudoPointsExistInEveryLanguageOfTheBrand)
{
    // Each language of a brand needs pseudo rows for the pseudo card types its cabinets use, for
    // types 255, 0 and 4, and for every type in kCardObjects.
    const auto langs = brandLanguages();
    std::map<int, std::set<int>> cardTypesOfBrand;
    for (const auto& c : cabinetTypes())
        cardTypesOfBrand[c.brand].insert(c.pseudoCard);
    auto pseudo = shipped::table(kStatic, "Pseudo");
    for (int b = 0; b < store::kBrandCount; ++b) {
        // A copy, so the card types added for one brand stay out of the map.
        auto cards = cardTypesOfBrand[b];
        cards.insert({255, 0, 4}); // New: system points, panel 1's CPU and power supply
        for (const auto& co : kCardObjects)
            cards.insert(co.type);
        // A brand with no languages stops the test here, before langs.at below could throw.
        ASSERT_FALSE(langs.count(b) == 0) << "brand " << b << " has no panel language";
        for (int lang : langs.at(b))
            for (int card : cards) {
                EXPECT_TRUE(pseudo->find(lang, card)) << "brand " << b << " language " << lang << " card " << card;
            }
    }
    // Every cabinet point (n, 0, 5) comes from the cabinet's pseudo card.
    for (const auto& c : cabinetTypes())
        for (int lang : langs.at(c.brand))
            EXPECT_TRUE(pseudo->find(lang, c.pseudoCard, 5)) << "language " << lang << " card " << c.pseudoCard;
}

TEST(CabinetsData, PseudoPointsAgreeAcrossLanguages)
{
    // (card type, address) -> (type, route), as language 0 has it.
    std::map<std::pair<int, int>, std::pair<int, int>> english;
    // The first pass records language 0's type and route per card and address, and counts rows per
    // language. The second pass requires each row to have a language 0 key with the same type and
    // route. Every language must also have as many rows as language 0.
    std::map<int, int> countPerLanguage;
    forEachRow("Pseudo", [&](db::Table& t) {
        const int lang = t.field("Language").asInteger();
        const std::pair key{t.field("CardType").asInteger(), t.field("Address").asInteger()};
        const std::pair val{t.field("Vorn Index").asInteger(), t.field("Route").asInteger()};
        ++countPerLanguage[lang];
        if (lang == 0)
            english[key] = val;
    });
    forEachRow("Pseudo", [&](db::Table& t) {
        const std::pair key{t.field("CardType").asInteger(), t.field("Address").asInteger()};
        auto it = english.find(key);
        ASSERT_NE(it, english.end()) << "card " << key.first << " address " << key.second << " has no English row";
        EXPECT_EQ(it->second.first, t.field("Vorn Index").asInteger()) << key.first << ":" << key.second;
        EXPECT_EQ(it->second.second, t.field("Route").asInteger()) << key.first << ":" << key.second;
    });
    for (const auto& [lang, n] : countPerLanguage)
        EXPECT_EQ(n, int(english.size())) << "language " << lang;
}

// Text1 is used as a format with one number; both lines go to a 16-character
// display as single bytes.
TEST(CabinetsData, PseudoTextsFitThePanelDisplay)
{
    // Only routes 0 to 15 are allowed.
    const auto routes = std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    forEachRow("Pseudo", [&](db::Table& t) {
        const std::string where = std::to_string(t.field("Language").asInteger()) + "/" +
                                  std::to_string(t.field("CardType").asInteger()) + "/" +
                                  std::to_string(t.field("Address").asInteger());
        const std::string t1 = t.field("Text1").asString();
        const std::string t2 = t.field("Text2").asString();
        EXPECT_FALSE(t1.empty()) << where;
        EXPECT_FALSE(t2.empty()) << where;
        for (const std::string* s : {&t1, &t2})
            for (unsigned char ch : *s)
                EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << where << ": '" << *s << "'";
        // At most one conversion, written as %2.2d or %d, so formatting with one int consumes
        // exactly that argument.
        std::size_t percents = 0;
        for (std::size_t i = 0; i < t1.size(); ++i)
            if (t1[i] == '%') {
                ++percents;
                EXPECT_TRUE(t1.compare(i, 5, "%2.2d") == 0 || t1.compare(i, 2, "%d") == 0) << where << ": " << t1;
            }
        EXPECT_LE(percents, 1u) << where << ": " << t1;
        char shown[64];
        // Formats Text1 with the sample 14, e.g. "Zone %2.2d" becomes "Zone 14", and the result
        // must fit within 16 characters.
        std::snprintf(shown, sizeof shown, t1.c_str(), 14);
        EXPECT_LE(std::string(shown).size(), 16u) << where << ": " << shown;
        EXPECT_EQ(t2.find('%'), std::string::npos) << where << ": Text2 is not formatted";
        EXPECT_LE(t2.size(), 16u) << where << ": " << t2;
        EXPECT_TRUE(routes.count(t.field("Route").asInteger())) << where;
    });
}

TEST(CabinetsData, PseudoPointsStayClearOfCardObjects)
{
    // The address must be above 0 and outside every range that kCardObjects gives its card type.
    // Card types not listed there are checked only against 0.
    forEachRow("Pseudo", [&](db::Table& t) {
        const int card = t.field("CardType").asInteger();
        const int addr = t.field("Address").asInteger();
        EXPECT_GT(addr, 0) << "address 0 is the card's own object";
        for (const auto& co : kCardObjects) {
            if (co.type != card)
                continue;
            for (const auto& [lo, hi] : co.taken) {
                EXPECT_FALSE(addr >= lo && addr <= hi) << "card " << card << " address " << addr;
            }
        }
    });
}

TEST(CabinetsData, PseudoDeviceTypesExistInDevTypes)
{
    // Skipped while DevTypes is empty. Otherwise every pseudo point's Vorn Index must appear as a
    // VornIndex in DevTypes.
    const auto types = values("DevTypes", "VornIndex");
    if (types.empty())
        GTEST_SKIP() << "DevTypes ships no rows yet";
    forEachRow("Pseudo", [&](db::Table& t) {
        EXPECT_TRUE(types.count(t.field("Vorn Index").asInteger()))
            << "card " << t.field("CardType").asInteger() << " address " << t.field("Address").asInteger()
            << " type " << t.field("Vorn Index").asInteger();
    });
}

TEST(CabinetsData, PseudoExceptionsNameExistingPseudoPoints)
{
    // Each PseudoExcept row must name a card and address that language 0 has in Pseudo.
    auto pseudo = shipped::table(kStatic, "Pseudo");
    forEachRow("PseudoExcept", [&](db::Table& t) {
        const int card = t.field("CardType").asInteger();
        const int addr = t.field("Address").asInteger();
        EXPECT_TRUE(pseudo->find(0, card, addr)) << card << ":" << addr;
    });
}

// ---------------------------------------------------------------------------
// Markets and their blocks

TEST(CabinetsData, EveryMarketHasItsBlock)
{
    // Each listed market needs a MarketData row and a name unique within its brand. Each
    // MarketData row must belong to a listed market.
    auto data = shipped::table(kStatic, "MarketData");
    std::map<int, std::set<std::string>> names;
    std::set<int> offered;
    forEachRow("Markets", [&](db::Table& t) {
        const int m = t.field("Index").asInteger();
        offered.insert(m);
        EXPECT_TRUE(data->find(m)) << "market " << m;
        // The project form finds the market back by its name within the brand.
        EXPECT_TRUE(names[t.field("Brand").asInteger()].insert(t.field("Description").asString()).second)
            << t.field("Description").asString();
    });
    for (const auto& b : marketBlocks())
        EXPECT_TRUE(offered.count(b.market)) << "block of market " << b.market << " that no brand offers";
}

TEST(CabinetsData, MarketBlocksHaveTheSizesTheImageReads)
{
    for (const auto& b : marketBlocks()) {
        SCOPED_TRACE("market " + std::to_string(b.market));
        // OpConfig needs at least 276 bytes and Contacts exactly 32, one nibble for each of 64
        // events. OpConfig byte 42 must equal the market index.
        ASSERT_GE(b.op.size(), 276u);
        EXPECT_EQ(b.contacts.size(), 32u);
        EXPECT_EQ(b.op.at(42), b.market) << "the retrieval reads the market from the block";
        // The power supply string is a card string: record count, five record
        // lengths, a zero byte, then the records.
        ASSERT_GE(b.ps.size(), 7u);
        // The count must be 1 to 5, only that many lengths may be non-zero, and the size must
        // equal the 7 header bytes plus all lengths. For example, 2 records of 10 and 4 bytes make
        // 21 bytes.
        const int records = b.ps.at(0);
        EXPECT_TRUE(records >= 1 && records <= 5);
        std::size_t total = 7;
        for (int i = 0; i < 5; ++i) {
            total += b.ps.at(1 + std::size_t(i));
            if (i >= records) {
                EXPECT_EQ(b.ps.at(1 + std::size_t(i)), 0) << "length of an absent record";
            }
        }
        EXPECT_EQ(b.ps.at(6), 0);
        EXPECT_EQ(total, b.ps.size());
    }
    forEachRow("MarketData", [&](db::Table& t) {
        // Nibbles of the conventional card strings.
        for (const char* f : {"TradVerifyDelay", "TradVerifyReset", "TradDebounce"}) {
            const int v = t.field(f).asInteger();
            EXPECT_TRUE(v >= 0 && v <= 15) << f;
        }
        const int lt = t.field("DialerLineTest").asInteger();
        EXPECT_TRUE(lt >= 0 && lt <= 255);
    });
}

// The defaults a market gives a project must load unchanged in the project form
// and pass the market's own validation rules.
TEST(CabinetsData, MarketDefaultsAreValuesTheFormOffersAndTheRulesAccept)
{
    struct Timer {
        const char* name;
        std::size_t at;
        int width;
        std::set<int> allowed;
    };
    // Offset, width and allowed values of each OpConfig timer, read big-endian, e.g. 10800 is the
    // 3 hour AC delay.
    const Timer timers[] = {
        {"SilenceResound", 4, 4, {0, 3600, 7200, 10800, 21600, 43200, 86400}},
        {"ACDelay", 8, 2, {0, 3600, 10800, 21600, 43200}},
        {"SilenceInhibit", 10, 2, {0, 60, 180, 300}},
        {"AutoSil", 14, 2, {0, 300, 600, 900, 1800, 3600}},
    };
    for (const auto& b : marketBlocks()) {
        SCOPED_TRACE("market " + std::to_string(b.market));
        for (const auto& t : timers)
            EXPECT_TRUE(t.allowed.count(int(be(b.op, t.at, t.width)))) << t.name << " " << be(b.op, t.at, t.width);
        // With bits 0 and 2 masked off the word must be 10, so only 10, 11, 14 and 15 pass.
        EXPECT_EQ(be(b.op, 18, 2) & ~0x5u, 10u) << "the build writes 10 plus the two option bits";
        // The words at 24 and 34 are each 0 or one fixed value, and byte 38 must be 0.
        EXPECT_TRUE(be(b.op, 24, 2) == 0 || be(b.op, 24, 2) == 300);
        EXPECT_TRUE(be(b.op, 34, 2) == 0 || be(b.op, 34, 2) == 1425);
        EXPECT_EQ(b.op.at(38), 0) << "the delay mode is the build's";
        if (b.market == 4) {
            EXPECT_EQ(be(b.op, 8, 2), 0u) << "EN54 forbids the AC trouble delay";
            EXPECT_EQ(be(b.op, 14, 2), 0u) << "EN54 forbids auto silence";
            EXPECT_EQ(be(b.op, 10, 2), 0u) << "EN54 forbids the silence inhibit";
        }
        if (b.market == 1) {
            EXPECT_EQ(be(b.op, 8, 2), 10800u) << "market 1 requires a 3 hour AC delay";
            EXPECT_EQ(be(b.op, 4, 4), 86400u) << "market 1 requires a 24 hour resound";
        }
    }
}

// Choosing a market sets the panel language from its block; every brand that
// offers the market must offer that language on its default cabinet's CPU.
TEST(CabinetsData, MarketLanguagesAreOfferedByTheirBrands)
{
    // For each Markets row, its block's language needs a Languages row for the CPU of type 7 and
    // of the brand's default type, and Pseudo must hold rows in that language.
    const auto all = cabinetTypes();
    std::map<int, int> languageOf;
    for (const auto& b : marketBlocks())
        languageOf[b.market] = b.language();
    forEachRow("Markets", [&](db::Table& t) {
        const int brand = t.field("Brand").asInteger();
        const int market = t.field("Index").asInteger();
        // An ASSERT in the row lambda returns only from that call, so the remaining rows are still
        // checked.
        ASSERT_TRUE(languageOf.count(market));
        // The skeleton's main cabinet type (7) and the brand's default type.
        for (int type : {7, store::brandInfo(brand).defaultPanelType}) {
            const auto* c = findType(all, brand, type);
            ASSERT_NE(c, nullptr) << "brand " << brand << " type " << type;
            EXPECT_TRUE(languageRow(brand, c->ccu, languageOf[market]))
                << "brand " << brand << " market " << market << " language " << languageOf[market];
        }
        auto pseudo = shipped::table(kStatic, "Pseudo");
        EXPECT_TRUE(pseudo->find(languageOf[market])) << "pseudo texts of language " << languageOf[market];
    });
}

// Member lists take the event mask of a member's CCU index from bytes 44..115:
// 1 alarm, 2 supervisory, 3 trouble, 4 monitor; entry 25 is added to the
// members of a zone that reports trouble.
TEST(CabinetsData, EventClassesMatchTheZonesAMemberMayJoin)
{
    struct Member {
        int vorn, ccu;
        bool alarm, sup, monitor;
    };
    // Device types with their CCU index and the zone kinds each may join. The test is skipped
    // while there are none.
    std::vector<Member> members;
    forEachRow("DevTypes", [&](db::Table& t) {
        members.push_back({t.field("VornIndex").asInteger(), t.field("CCUIndex").asInteger(),
                           t.field("UsewithAlarmZone").asBoolean(), t.field("UsewithSupZone").asBoolean(),
                           t.field("UsewithMonitorZone").asBoolean()});
    });
    if (members.empty())
        GTEST_SKIP() << "DevTypes ships no rows yet";
    for (const auto& b : marketBlocks()) {
        SCOPED_TRACE("market " + std::to_string(b.market));
        // Event class of a CCU index, read from byte 44 plus the index, so indexes 0 to 71 span
        // bytes 44 to 115.
        auto cls = [&](int ccu) { return int(b.op.at(44 + std::size_t(ccu))); };
        EXPECT_EQ(cls(25), 3) << "the zone trouble entry";
        for (int ccu = 0; ccu < 72; ++ccu)
            EXPECT_LE(cls(ccu), 4) << "CCU " << ccu;
        for (const auto& m : members) {
            // Skips types beyond the table and types usable in no zone.
            if (m.ccu >= 72 || !(m.alarm || m.sup || m.monitor))
                continue;
            // Alarm outranks supervisory, which outranks monitor, e.g. a type usable in alarm and
            // monitor zones must have class 1.
            const int want = m.alarm ? 1 : m.sup ? 2 : 4;
            EXPECT_EQ(cls(m.ccu), want) << "device type " << m.vorn << " (CCU " << m.ccu << ")";
        }
    }
}

// The central-station report classes each event type by a nibble of the
// market's contacts block: 0 alarm, 1 supervisory, 2 trouble, anything else
// no default string.
TEST(CabinetsData, ContactsClassEveryCentralStationEvent)
{
    // Skipped while CMSEvents is empty.
    const auto events = values("CMSEvents", "Index");
    if (events.empty())
        GTEST_SKIP() << "CMSEvents ships no rows yet";
    for (const auto& b : marketBlocks()) {
        SCOPED_TRACE("market " + std::to_string(b.market));
        for (int s = 0; s < 64; ++s) {
            // Even events read the high nibble of byte s / 2 and odd events the low nibble, e.g.
            // event 5 is the low nibble of byte 2.
            const int nib = s % 2 == 0 ? b.contacts.at(std::size_t(s / 2)) >> 4 : b.contacts.at(std::size_t(s / 2)) & 15;
            // Known events need a class of 0 to 3, unknown events must be 15, and market 4 may use
            // class 1 for none.
            if (events.count(s)) {
                EXPECT_LE(nib, 3) << "event " << s << " has no class";
            } else {
                EXPECT_EQ(nib, 15) << "class for unknown event " << s;
            }
            if (b.market == 4) {
                EXPECT_NE(nib, 1) << "EN54 reports supervisory events as troubles";
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Conventional circuits

TEST(CabinetsData, EveryConventionalDeviceTypeHasCircuitDataInEveryMarket)
{
    // Circuit types are the UsewithTZ types plus 50, 53, 54 and 55. Each needs a TradDevConfig row
    // of at least 6 bytes in every market.
    std::set<int> circuitTypes;
    forEachRow("DevTypes", [&](db::Table& t) {
        if (t.field("UsewithTZ").asBoolean())
            circuitTypes.insert(t.field("VornIndex").asInteger());
    });
    if (circuitTypes.empty())
        GTEST_SKIP() << "DevTypes ships no rows yet";
    // On-board outputs of loop cards are written as circuits too.
    circuitTypes.insert({50, 53, 54, 55});
    auto trad = shipped::table(kStatic, "TradDevConfig");
    for (const auto& b : marketBlocks())
        for (int type : circuitTypes) {
            ASSERT_TRUE(trad->find(b.market, type)) << "market " << b.market << " type " << type;
            // Reads Data from the row that the preceding find located.
            EXPECT_GE(trad->field("Data").asBlob().size(), 6u);
        }
    const auto markets = values("MarketData", "Index");
    // Conversely, each TradDevConfig row must be for a known market and a circuit type, and its
    // first byte must be 0x81 exactly when the type is 12.
    forEachRow("TradDevConfig", [&](db::Table& t) {
        const int type = t.field("VornIndex").asInteger();
        EXPECT_TRUE(markets.count(t.field("Market").asInteger()));
        EXPECT_TRUE(circuitTypes.count(type)) << "circuit data for type " << type << " no circuit can take";
        // The retrieval turns a circuit whose first byte is 0x81 into type 12.
        EXPECT_EQ(t.field("Data").asBlob().at(0) == 0x81, type == 12) << "type " << type;
    });
}

// ---------------------------------------------------------------------------
// Image levels and microcode

TEST(CabinetsData, ImageLevelsCoverEveryAcceptedMicrocode)
{
    // Level bases must be multiples of 0x10000, version ranges inclusive and disjoint, levels 2
    // and 3 present, and kNewestAccepted inside some range.
    constexpr std::uint32_t kNewestAccepted = 0x025999; // the connection refuses anything newer
    struct Level {
        int index;
        std::uint32_t base, min, max;
    };
    std::vector<Level> levels;
    forEachRow("CompLevel", [&](db::Table& t) {
        levels.push_back({t.field("Index").asInteger(), std::uint32_t(t.field("BaseAddress").asInt64()),
                          std::uint32_t(t.field("MinVersion").asInt64()), std::uint32_t(t.field("MaxVersion").asInt64())});
    });
    std::set<int> indexes;
    for (const auto& l : levels) {
        indexes.insert(l.index);
        EXPECT_EQ(l.base % 0x10000, 0u) << "the retrieval takes the base from the upper 16 bits";
        EXPECT_LE(l.min, l.max);
        for (const auto& o : levels)
            if (&o != &l) {
                // Two inclusive ranges are disjoint when one ends before the other starts. Each
                // pair is checked from both sides.
                EXPECT_TRUE(l.max < o.min || o.max < l.min) << "levels " << l.index << " and " << o.index << " overlap";
            }
    }
    // The project form stores 2 or 3; without a row the default 0x2B0000 applies.
    EXPECT_TRUE(indexes.count(2) && indexes.count(3));
    bool newest = false;
    for (const auto& l : levels)
        newest |= l.min <= kNewestAccepted && kNewestAccepted <= l.max;
    EXPECT_TRUE(newest) << "a CPU the connection accepts must find its base address";
}

// True when the six low nibbles are each 0 to 9 and nothing is set above them. So 0x025999 passes,
// 0x02A000 fails on a nibble, and 0x1000000 fails on the leftover bit.
bool isBcd(std::uint32_t v)
{
    for (int i = 0; i < 6; ++i, v >>= 4)
        if ((v & 15) > 9)
            return false;
    return v == 0;
}

TEST(CabinetsData, CompatibilityChecksAcceptEveryCpuWithoutFeatures)
{
    // The oldest version that any level accepts. Each CCU's level 0 requirement must not exceed
    // it.
    std::uint32_t oldest = 0xFFFFFFFF;
    forEachRow("CompLevel", [&](db::Table& t) {
        oldest = std::min<std::uint32_t>(oldest, std::uint32_t(t.field("MinVersion").asInt64()));
    });
    auto checks = shipped::table(kStatic, "CompatibilityChecks");
    // Level 0 is compared at every transmission: a missing row means 99.99.99.
    for (int ccu = 0; ccu <= 23; ++ccu) {
        // CCU indexes 0 to 23, and every cabinet's CCU, need a level 0 row.
        ASSERT_TRUE(checks->find(0, ccu)) << "CCU " << ccu;
        EXPECT_LE(std::uint32_t(checks->field("VersionRequired").asInt64()), oldest) << "CCU " << ccu;
    }
    for (const auto& c : cabinetTypes())
        EXPECT_TRUE(checks->find(0, c.ccu)) << "CCU " << c.ccu;

    // Only the highest feature level is compared, so a higher level may never
    // need less than a lower one.
    std::map<int, std::map<int, std::uint32_t>> byCcu;
    // Collects each CCU's required version per check number, which must be 0 to 3, and each
    // version must be BCD.
    forEachRow("CompatibilityChecks", [&](db::Table& t) {
        const int n = t.field("CheckNumber").asInteger();
        const auto v = std::uint32_t(t.field("VersionRequired").asInt64());
        EXPECT_TRUE(n >= 0 && n <= 3) << n;
        EXPECT_TRUE(isBcd(v)) << std::hex << v;
        byCcu[t.field("CCUIndex").asInteger()][n] = v;
    });
    for (const auto& [ccu, levels] : byCcu) {
        std::uint32_t prev = 0;
        for (int n = 0; n <= 3; ++n) {
            // A missing level counts as 0x999999, so after a gap every higher level must also be
            // missing or 0x999999. For example, check 1 at 0x020000 followed by check 2 at
            // 0x010000 fails.
            const std::uint32_t v = levels.count(n) ? levels.at(n) : 0x999999;
            EXPECT_GE(v, prev) << "CCU " << ccu << " check " << n;
            prev = v;
        }
    }
}

// ---------------------------------------------------------------------------
// Parcels

TEST(CabinetsData, EveryPanelCpuHasItsParcels)
{
    // Each main cabinet's CCU needs parcel 1 with UploadSystemConfig set. If the type takes Vexa
    // cards, it also needs a parcel for each of UploadStatus, UploadConfig and UploadDiag.
    auto parcel = shipped::table(kStatic, "Parcel");
    for (const auto& c : cabinetTypes()) {
        if (!c.main)
            continue;
        SCOPED_TRACE("CCU " + std::to_string(c.ccu));
        ASSERT_TRUE(parcel->find(c.ccu, 1)) << "the configuration image";
        EXPECT_TRUE(parcel->field("UploadSystemConfig").asBoolean());
        if (c.maxVexa > 0)
            for (const char* flag : {"UploadStatus", "UploadConfig", "UploadDiag"}) {
                // Filters on the CCU and flag. clearFilter must follow so the next find sees every
                // row again.
                parcel->filter(std::string("PanelType = %d and ") + flag + " = 'True'", c.ccu);
                EXPECT_GT(parcel->recordCount(), 0) << flag;
                parcel->clearFilter();
            }
    }
    // The Tessara conversion checks initialisation in parcel 25 before it reads
    // the card tables, so each read that fetches card tables fetches it too.
    const std::set<int> cardTables = {2, 4, 5, 7, 10, 12, 13, 31, 48, 50};
    // Parcel ids per CCU and read flag. Any set that contains a card table parcel must also
    // contain 25.
    std::map<std::pair<int, std::string>, std::set<int>> read;
    forEachRow("Parcel", [&](db::Table& t) {
        for (const char* flag : {"UploadSystemConfig", "UploadConfig"})
            if (t.field(flag).asBoolean())
                read[{t.field("PanelType").asInteger(), flag}].insert(t.field("ParcelId").asInteger());
    });
    for (const auto& [key, ids] : read) {
        bool tables = false;
        for (int id : ids)
            tables |= cardTables.count(id) > 0;
        if (tables) {
            EXPECT_TRUE(ids.count(25)) << "CCU " << key.first << " " << key.second;
        }
    }
    // The conversion uses the network parcels only when they are long enough.
    const std::map<int, int> minSize = {{72, 3662}, {73, 72}, {74, 732}};
    // Parcels 72, 73 and 74 must reach these sizes, and no parcel may have a negative size.
    forEachRow("Parcel", [&](db::Table& t) {
        const int id = t.field("ParcelId").asInteger();
        if (auto m = minSize.find(id); m != minSize.end()) {
            EXPECT_GE(t.field("Size").asInteger(), m->second) << "parcel " << id;
        }
        EXPECT_GE(t.field("Size").asInteger(), 0);
    });
}

// ---------------------------------------------------------------------------
// Small lookups

TEST(CabinetsData, NamedCodesExist)
{
    struct Case {
        const char* table;
        std::set<int> codes;
        const char* why;
    };
    // Card types, including each cabinet's pseudo card type, and finding codes that must exist as
    // Index rows.
    std::set<int> pseudoCards;
    for (const auto& c : cabinetTypes())
        pseudoCards.insert(c.pseudoCard);
    const Case cases[] = {
        {"Cards", {0, 4, 5, 7, 8, 10, 11, 12, 240, 255}, "card types the editors and the build write"},
        {"Cards", pseudoCards, "pseudo card types of card 0"},
        {"SystemErrors", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 16, 17, 18, 19, 20, 21, 22, 26, 27},
         "finding types the checks write"},
    };
    for (const auto& c : cases) {
        const auto have = values(c.table, "Index");
        for (int i : c.codes)
            EXPECT_TRUE(have.count(i)) << c.table << " " << i << " (" << c.why << ")";
    }
    // NetSpeed is four bits of the card table, NetClass one.
    EXPECT_LE(shipped::table(kStatic, "NetBaud")->recordCount(), 16);
    EXPECT_EQ(shipped::table(kStatic, "WiringClass")->recordCount(), 2);
}

} // namespace
