// The byte-stream helper every image builder writes through.
#include "image/byte_stream.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using image::ByteReader;
using image::ByteStream;
using Bytes = std::vector<std::uint8_t>;

TEST(ByteStream, NumbersAreBigEndianAndReadBack)
{
    ByteStream s;
    s.u8(0x1AB); // only the low byte
    s.u16(0x9006);
    s.u32(0x002B0010);
    EXPECT_EQ(s.data(), (Bytes{0xAB, 0x90, 0x06, 0x00, 0x2B, 0x00, 0x10}));

    ByteReader r(s.data());
    EXPECT_EQ(r.u8(), 0xABu);
    EXPECT_EQ(r.u16(), 0x9006u);
    EXPECT_EQ(r.u32(), 0x002B0010u);
    EXPECT_TRUE(r.atEnd());
}

TEST(ByteStream, SeekingPastTheEndFillsWithZerosAndPutAtKeepsThePosition)
{
    ByteStream s;
    s.seek(3);
    s.u8(7);
    s.putU16At(0, 0xBEEF);
    EXPECT_EQ(s.position(), 4u);
    s.alignEven(0xFF); // already even
    s.u8(1);
    s.alignEven(0xFF);
    s.putU32At(8, 0x01020304); // beyond the end: grows
    EXPECT_EQ(s.data(), (Bytes{0xBE, 0xEF, 0, 7, 1, 0xFF, 0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(s.position(), 6u);
}

// Raw bytes land where the position is, whether they append, overwrite, or
// run past the end, and may come from the stream's own bytes.
TEST(ByteStream, RawBytesOverwriteOrGrowFromThePosition)
{
    struct Case {
        const char* what;
        std::size_t at;
        Bytes data;
        Bytes expected;
    } cases[] = {
        {"appended", 4, {9, 8}, {1, 2, 3, 4, 9, 8}},
        {"in the middle", 1, {9, 8}, {1, 9, 8, 4}},
        {"across the end", 3, {9, 8, 7}, {1, 2, 3, 9, 8, 7}},
        {"past the end", 6, {9}, {1, 2, 3, 4, 0, 0, 9}},
        {"nothing", 2, {}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ByteStream s(Bytes{1, 2, 3, 4});
        EXPECT_EQ(s.position(), 0u);
        s.seek(c.at);
        s.bytes(c.data);
        EXPECT_EQ(s.data(), c.expected);
        EXPECT_EQ(s.position(), c.at + c.data.size());
    }

    ByteStream own;
    own.bytes(Bytes{5, 6, 7});
    for (int i = 0; i < 5; ++i) // each copy may move the bytes it copies from
        own.bytes(own.data().data(), 3);
    EXPECT_EQ(own.size(), 18u);
    for (std::size_t i = 0; i < own.size(); ++i)
        EXPECT_EQ(own.data()[i], 5 + i % 3) << i;
}

TEST(ByteStream, ReadingPastTheEndThrows)
{
    const Bytes b{1, 2, 3};
    ByteReader r(b);
    r.u16();
    EXPECT_THROW(r.u16(), std::out_of_range);
    EXPECT_EQ(r.position(), 2u);
    EXPECT_THROW(r.seek(4), std::out_of_range);
}

TEST(PanelText, WesternCharactersBecomeOneByteEach)
{
    struct Case {
        const char* utf8;
        std::string bytes;
    } cases[] = {
        {"Zone 1", "Zone 1"},
        {"D\xC3\xA9tecteur", "D\xE9tecteur"},          // é
        {"\xE2\x82\xAC 5", "\x80 5"},                      // €
        {"\xE2\x98\x83", "?"},                             // no such character on a panel
        {"ab\xE9", "ab\xE9"},                              // already in the code page
    };
    for (const auto& c : cases) {
        EXPECT_EQ(image::panelText(c.utf8), c.bytes) << c.utf8;
        if (c.bytes != "?" && std::string(c.utf8) != c.bytes)
            EXPECT_EQ(image::textFromPanel(c.bytes), c.utf8);
    }
}

TEST(Bcd, TwoDigitsPerByte)
{
    EXPECT_EQ(image::bcd(0), 0x00u);
    EXPECT_EQ(image::bcd(31), 0x31u);
    EXPECT_EQ(image::bcd(99), 0x99u);
    EXPECT_EQ(image::bcd(2005), 0x05u);
}
