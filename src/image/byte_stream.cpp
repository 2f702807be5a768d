/*
 * Converts texts between UTF-8 and the panel's one-byte Western code page, and packs or reads the
 * big-endian bytes of an image. panelText decodes each UTF-8 sequence and maps its code point
 * through encode, which uses the kHigh table for 0x80..0x9F. textFromPanel maps each byte back
 * through the same table and appendUtf8. ByteStream writes at a movable position into a growing
 * vector and zero-fills any gap, while ByteReader walks a borrowed buffer and checks every read
 * against its size.
 */
#include "image/byte_stream.h"

#include <cstring>
#include <functional>
#include <stdexcept>

namespace image {

namespace {

// Windows-1252 characters 0x80..0x9F, by code point (0 where the code page has none).
constexpr char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char encode(char32_t c)
{
    // Code points below 0x80 and from 0xA0 to 0xFF are the same byte in the code page.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    // The other code points are searched in kHigh, e.g. U+20AC gives 0x80; a C1 control such as
    // U+0085 matches nothing, and the zero holes never match because 0 returns in the first
    // branch.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}

void appendUtf8(std::string& out, char32_t c)
{
    // Three bytes at most suffice here: textFromPanel passes nothing above U+2122, kHigh's largest
    // entry.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string panelText(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte's top bits give the continuation count: 110xxxxx one, 1110xxxx two,
        // 11110xxx three; a continuation byte or 0xF8 and above gives -1.
        const int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        // A stray byte (a text stored in the code page already) passes as it is.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= utf8.size()) {
            // A sequence cut short by the end of the text also passes its lead byte alone; its
            // remaining bytes then pass one by one as strays.
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // 0x3F >> extra keeps the lead's payload bits: for "é", C3 A9, 0xC3 & 0x1F = 3, then (3 <<
        // 6) | 0x29 = 0xE9, which encode keeps as the byte 0xE9.
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(utf8[i + k]);
            if ((n & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (n & 0x3F);
        }
        // On a bad continuation only the lead byte passes, and decoding resumes at the very next
        // byte.
        if (!valid) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // A four-byte sequence decodes above U+FFFF, which encode turns into '?'.
        out += encode(c);
        i += extra + 1;
    }
    return out;
}

std::string textFromPanel(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) {
        char32_t c = b;
        // The code page's holes in 0x80..0x9F become '?'; every other byte is its own code point,
        // e.g. 0xE9 becomes C3 A9.
        if (b >= 0x80 && b < 0xA0)
            c = kHigh[b - 0x80] ? kHigh[b - 0x80] : U'?';
        appendUtf8(out, c);
    }
    return out;
}

void ByteStream::ensure(std::size_t end)
{
    // Growth zero-fills, which is what leaves zeros in a gap after seeking past the end.
    if (end > data_.size())
        data_.resize(end, 0);
}

void ByteStream::u8(unsigned value)
{
    ensure(pos_ + 1);
    data_[pos_++] = static_cast<std::uint8_t>(value);
}

void ByteStream::u16(unsigned value)
{
    ensure(pos_ + 2);
    std::uint8_t* p = data_.data() + pos_;
    // Big-endian: 0x1234 is written as 12 then 34, and bits above the low 16 are dropped.
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value);
    pos_ += 2;
}

void ByteStream::u32(std::uint32_t value)
{
    ensure(pos_ + 4);
    std::uint8_t* p = data_.data() + pos_;
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
    pos_ += 4;
}

void ByteStream::bytes(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    // The source may lie in this stream's own bytes, and growing them could
    // move it: copy it out first in that case.
    const std::uint8_t* begin = data_.data();
    const std::less<const std::uint8_t*> before;
    // std::less gives a total order on pointers, so comparing an unrelated pointer with this
    // buffer's range is well defined.
    if (!before(data, begin) && before(data, begin + data_.size())) {
        const std::vector<std::uint8_t> copy(data, data + size);
        bytes(copy.data(), size);
        return;
    }
    if (pos_ == data_.size()) {
        // Appended: no zeros written first only to be overwritten.
        data_.insert(data_.end(), data, data + size);
    } else {
        // An overwrite in the middle may still run past the end, so the tail is grown before the
        // copy.
        ensure(pos_ + size);
        std::memcpy(data_.data() + pos_, data, size);
    }
    pos_ += size;
}

void ByteStream::fill(unsigned value, std::size_t count)
{
    ensure(pos_ + count);
    // Only the low byte of value is used, e.g. 0x1FF fills with 0xFF.
    if (count)
        std::memset(data_.data() + pos_, static_cast<int>(value & 0xFF), count);
    pos_ += count;
}

void ByteStream::alignEven(unsigned value)
{
    if (pos_ % 2)
        u8(value);
}

void ByteStream::putU16At(std::size_t offset, unsigned value)
{
    // Restoring the position lets a header field written earlier be patched later; an offset past
    // the end grows the buffer as any write does.
    const auto keep = pos_;
    pos_ = offset;
    u16(value);
    pos_ = keep;
}

void ByteStream::putU32At(std::size_t offset, std::uint32_t value)
{
    const auto keep = pos_;
    pos_ = offset;
    u32(value);
    pos_ = keep;
}

void ByteReader::need(std::size_t count) const
{
    if (pos_ + count > size_)
        throw std::out_of_range("The image ends at offset " + std::to_string(size_) + ": " + std::to_string(count)
                                + " byte(s) were expected at offset " + std::to_string(pos_) + ".");
}

void ByteReader::seek(std::size_t position)
{
    // Seeking to exactly size_ is allowed and leaves atEnd() true.
    if (position > size_)
        throw std::out_of_range("Offset " + std::to_string(position) + " lies beyond the end of the image ("
                                + std::to_string(size_) + " bytes).");
    pos_ = position;
}

unsigned ByteReader::u8()
{
    need(1);
    return data_[pos_++];
}

unsigned ByteReader::u16()
{
    need(2);
    const unsigned v = (unsigned(data_[pos_]) << 8) | data_[pos_ + 1];
    pos_ += 2;
    return v;
}

std::uint32_t ByteReader::u32()
{
    // The high half is read into its own variable first because the two operands of | are
    // unsequenced, and the first u16 read must be the high half.
    const std::uint32_t hi = u16();
    return (hi << 16) | u16();
}

std::vector<std::uint8_t> ByteReader::bytes(std::size_t count)
{
    need(count);
    std::vector<std::uint8_t> out(data_ + pos_, data_ + pos_ + count);
    pos_ += count;
    return out;
}

std::string ByteReader::raw(std::size_t count)
{
    need(count);
    std::string out(reinterpret_cast<const char*>(data_ + pos_), count);
    pos_ += count;
    return out;
}

} // namespace image
