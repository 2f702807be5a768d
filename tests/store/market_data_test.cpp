// The market rows the card configuration strings read: every market a brand
// offers must give the power supply string, the conventional card options,
// the dialer's line test and six bytes for every type a conventional circuit
// can hold, or the image build of a project in that market stops.
#include "store/shipped.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

namespace {

const char* kStatic = "Tivel_Static";

void forEachRow(const std::string& table, const std::function<void(db::Table&)>& fn)
{
    auto t = shipped::table(kStatic, table);
    for (t->first(); !t->eof(); t->next())
        fn(*t);
}

std::set<int> offeredMarkets()
{
    std::set<int> out;
    forEachRow("Markets", [&](db::Table& t) { out.insert(t.field("Index").asInteger()); });
    return out;
}

// Types a conventional circuit can take: what the zone card editor offers
// (UsewithTZ), the on-board outputs of the loop cards, and the types the build
// assumes for a circuit whose Object row is missing (a new card's smoke
// detector inputs and its audible, visual or common alarm outputs).
std::set<int> circuitTypes()
{
    std::set<int> out{10, 50, 53, 54, 55};
    forEachRow("DevTypes", [&](db::Table& t) {
        if (t.field("UsewithTZ").asBoolean())
            out.insert(t.field("VornIndex").asInteger());
    });
    return out;
}

TEST(MarketData, EveryOfferedMarketHasCardStringDefaults)
{
    const auto markets = offeredMarkets();
    ASSERT_FALSE(markets.empty());
    for (int m = 1; m <= 7; ++m)
        EXPECT_TRUE(markets.count(m)) << "market " << m << " is offered by no brand";
    auto data = shipped::table(kStatic, "MarketData");
    for (int m : markets) {
        SCOPED_TRACE("market " + std::to_string(m));
        ASSERT_TRUE(data->find(m));
        // A card string of its own: a head of 7 bytes and at least one record,
        // well inside the 64 KB the image allows before its operational data.
        const auto ps = data->field("PSData").asBlob();
        EXPECT_GE(ps.size(), 8u);
        EXPECT_LE(ps.size(), 7u + 5u * 255u);
        // Nibbles of the conventional and loop card option bytes.
        for (const char* f : {"TradVerifyDelay", "TradVerifyReset", "TradDebounce"}) {
            const int v = data->field(f).asInteger();
            EXPECT_TRUE(v >= 0 && v <= 15) << f << " = " << v;
        }
        const int lineTest = data->field("DialerLineTest").asInteger();
        EXPECT_TRUE(lineTest == 0 || lineTest == 1) << "DialerLineTest = " << lineTest;
    }
}

TEST(MarketData, EveryCircuitTypeHasSixBytesInEveryMarket)
{
    const auto types = circuitTypes();
    // The types the cards create and the editor offers today.
    for (int t : {3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 16, 50, 53, 54, 55})
        EXPECT_TRUE(types.count(t)) << "type " << t << " is no longer a circuit type";
    auto trad = shipped::table(kStatic, "TradDevConfig");
    for (int m : offeredMarkets())
        for (int t : types) {
            SCOPED_TRACE("market " + std::to_string(m) + ", type " + std::to_string(t));
            ASSERT_TRUE(trad->find(m, t));
            EXPECT_GE(trad->field("Data").asBlob().size(), 6u);
        }
}

TEST(MarketData, CircuitDataOfOneTypeAgreesAcrossMarketsInItsFirstByte)
{
    // The first byte is the circuit's kind on the card; markets differ only in
    // the options after it.
    std::map<int, int> kind;
    forEachRow("TradDevConfig", [&](db::Table& t) {
        const auto data = t.field("Data").asBlob();
        ASSERT_GE(data.size(), 6u);
        const int type = t.field("VornIndex").asInteger();
        auto [it, fresh] = kind.emplace(type, data[0]);
        if (!fresh) {
            EXPECT_EQ(it->second, data[0]) << "type " << type << ", market " << t.field("Market").asInteger();
        }
    });
}

} // namespace
