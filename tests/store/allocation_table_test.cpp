// Lowest-free-number tables and the image check value.
#include "store/allocation_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

// Each case clears a table of the given capacity, marks numbers used and expects the lowest free
// number counting from 1, or -1 when none is free. Marking 7 in a table of 2 adds no slot.
TEST(AllocationTable, HandsOutTheLowestFreeNumber)
{
    struct Case {
        const char* what;
        int count;
        std::vector<int> used;
        int expected;
    } cases[] = {
        {"capacity 3, 1 and 3 used", 3, {1, 3}, 2},
        {"capacity 3, all used", 3, {1, 2, 3}, -1},
        {"capacity 0", 0, {}, -1},
        {"output groups 1 and 3 taken", 250, {1, 3}, 2},
        {"a number beyond the capacity is no slot", 2, {1, 2, 7}, -1},
    };
    for (const auto& c : cases) {
        store::TAllocationTable t;
        t.Count = c.count;
        t.Clear();
        for (int n : c.used)
            t.MarkUsed(n);
        EXPECT_EQ(t.FirstFree(), c.expected) << c.what;
    }
    // This table is used without Clear, so the test expects a fresh table to start with every
    // number free.
    store::TAllocationTable groups;
    groups.Count = 250;
    groups.MarkUsed(1);
    groups.MarkUsed(3);
    // With 1 and 3 used, the first free number is 2. Once 2 is marked, the next free number skips
    // the used 3 and is 4.
    int first = groups.FirstFree();
    groups.MarkUsed(first);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(groups.FirstFree(), 4);
    // Freeing 2 makes it the lowest free number again, and Clear then frees every number.
    groups.MarkFree(2);
    EXPECT_FALSE(groups.IsUsed(2));
    EXPECT_EQ(groups.FirstFree(), 2);
    groups.Clear();
    EXPECT_FALSE(groups.IsUsed(1));
}

// Subclasses count from their own base. The module table with Count 125 starts at 126. The second
// loop table with Count 127 covers 201 to 327, so marking all of those leaves -1. A number below
// the base changes nothing.
TEST(AllocationTable, SubclassesNumberTheirOwnRanges)
{
    store::TModuleDAAllocationTable modules;
    modules.Count = 125;
    EXPECT_EQ(modules.FirstFree(), 126);
    modules.MarkUsed(126);
    EXPECT_TRUE(modules.IsUsed(126));
    EXPECT_EQ(modules.FirstFree(), 127);
    modules.MarkUsed(5); // below the range: no slot of this table
    EXPECT_EQ(modules.FirstFree(), 127);

    store::TDalvoLoop2AllocationTable loop2;
    loop2.Count = 127;
    EXPECT_EQ(loop2.FirstFree(), 201);
    for (int n = 201; n <= 327; ++n)
        loop2.MarkUsed(n);
    EXPECT_EQ(loop2.FirstFree(), -1);
}

// The stream and buffer overloads must agree on every case, and empty input returns the initial
// value unchanged.
TEST(Crc16, CheckValuesOfTheArcPolynomial)
{
    struct Case {
        std::string data;
        std::uint16_t initial;
        std::uint16_t expected;
    } cases[] = {
        {"123456789", 0x0000, 0xBB3D},
        {"", 0xE553, 0xE553},  // nothing read: the initial value
        {"", 0x0000, 0x0000},
        {std::string(1, '\0'), 0x0000, 0x0000},
        {"A", 0x0000, 0x30C0},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.data);
        EXPECT_EQ(store::Crc16(in, c.initial), c.expected) << c.data;
        EXPECT_EQ(store::Crc16(reinterpret_cast<const std::uint8_t*>(c.data.data()), c.data.size(), c.initial),
                  c.expected);
    }
    // From the stream's position to its end, over more than one buffer.
    std::string big(10000, 'x');
    // The stream is positioned after "head", so its value must equal the buffer overload over the
    // remaining 9996 bytes.
    big.replace(0, 4, "head");
    std::istringstream in(big);
    in.seekg(4);
    std::uint16_t direct =
        store::Crc16(reinterpret_cast<const std::uint8_t*>(big.data()) + 4, big.size() - 4, 0xE553);
    EXPECT_EQ(store::Crc16(in, 0xE553), direct);
    std::istringstream atEnd("abc");
    // A stream already at its end reads nothing and returns the seed.
    atEnd.seekg(0, std::ios::end);
    EXPECT_EQ(store::Crc16(atEnd, 0x1234), 0x1234);
}

// Long runs are folded in eight bytes at a time: every length and alignment
// must give what the plain one-byte-at-a-time register gives.
TEST(Crc16, LongRunsMatchTheBytewiseRegister)
{
    // Reference register: each byte is xored into the low end, followed by eight right shifts that
    // xor 0xA001 whenever the bit shifted out is 1.
    auto bytewise = [](const std::uint8_t* p, std::size_t n, std::uint16_t crc) {
        for (std::size_t i = 0; i < n; ++i) {
            crc ^= p[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
        }
        return crc;
    };
    std::vector<std::uint8_t> data(300);
    // A fixed-seed linear congruential generator fills 300 reproducible bytes, each taken from
    // bits 16 to 23 of the state.
    std::uint32_t x = 12345;
    for (auto& b : data) {
        x = x * 1103515245u + 12345u;
        b = std::uint8_t(x >> 16);
    }
    // Start offsets 0, 1, 3 and 7 vary the alignment. Lengths step by 13, which is coprime with 8,
    // so they hit every remainder modulo 8, both below and above eight bytes. Each length is tried
    // with three seeds.
    for (std::size_t start : {0, 1, 3, 7})
        for (std::size_t n = 0; n + start <= data.size(); n += 13)
            for (std::uint16_t seed : {0x0000, 0xE553, 0xFFFF})
                ASSERT_EQ(store::Crc16(data.data() + start, n, seed), bytewise(data.data() + start, n, seed))
                    << "start " << start << ", length " << n << ", seed " << seed;
}

} // namespace
