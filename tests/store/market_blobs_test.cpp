// The market blocks that the operational tables of an image copy: every
// market a brand offers has them, long enough for what the build and the
// member lists read.
#include "db/table.h"
#include "store/shipped.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

namespace {

constexpr const char* kStatic = "Tivel_Static";
constexpr std::size_t kOpConfigSize = 276;
constexpr std::size_t kEventClassAt = 44;
constexpr std::size_t kEventClassEnd = 116;
constexpr std::size_t kContactsSize = 32;
constexpr int kLastEventClass = 4; // 1 alarm, 2 supervisory, 3 trouble, 4 monitor, 0 none

TEST(MarketBlobs, EveryOfferedMarketHasItsBlocks)
{
    std::set<int> offered;
    auto markets = shipped::table(kStatic, "Markets");
    for (markets->first(); !markets->eof(); markets->next())
        offered.insert(markets->field("Index").asInteger());
    ASSERT_FALSE(offered.empty());

    auto data = shipped::table(kStatic, "MarketData");
    for (int market : offered) {
        SCOPED_TRACE("market " + std::to_string(market));
        ASSERT_TRUE(data->find(market));
        const db::Blob op = data->field("OpConfig").asBlob();
        ASSERT_GE(op.size(), kOpConfigSize);
        for (std::size_t i = kEventClassAt; i < kEventClassEnd; ++i)
            EXPECT_LE(op[i], kLastEventClass) << "event class of CCU index " << i - kEventClassAt;
        EXPECT_GE(data->field("Contacts").asBlob().size(), kContactsSize);
    }
}

} // namespace
