#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace image {

// Converts a stored text (UTF-8) to the bytes a panel displays: one byte per
// character in the Western code page (Latin-1 plus the 0x80..0x9F punctuation);
// a character the panel cannot show becomes '?'.
std::string panelText(const std::string& utf8);
// The inverse, for reading an image back.
std::string textFromPanel(const std::string& bytes);

// The one place where image bytes are packed: every number is big-endian.
// Writes go at the current position, overwrite what is there and grow the
// buffer as needed; seeking past the end and writing there fills the gap
// with zeros.
class ByteStream {
public:
    ByteStream() = default;
    // Bytes to write over or after, at position 0.
    explicit ByteStream(std::vector<std::uint8_t> data) : data_(std::move(data)) {}

    std::size_t position() const { return pos_; }
    std::size_t size() const { return data_.size(); }
    void seek(std::size_t position) { pos_ = position; }
    void seekEnd() { pos_ = data_.size(); }

    void u8(unsigned value);
    void u16(unsigned value);
    void u32(std::uint32_t value);
    void bytes(const std::uint8_t* data, std::size_t size);
    void bytes(const std::vector<std::uint8_t>& data) { bytes(data.data(), data.size()); }
    // Raw bytes of an already encoded string (no length, no terminator).
    void raw(const std::string& data) { bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()); }
    void fill(unsigned value, std::size_t count);
    // One byte of value when the position is odd.
    void alignEven(unsigned value);

    // Writes a big-endian number into place without moving the position.
    void putU16At(std::size_t offset, unsigned value);
    void putU32At(std::size_t offset, std::uint32_t value);

    const std::vector<std::uint8_t>& data() const { return data_; }
    std::vector<std::uint8_t> take() { pos_ = 0; return std::move(data_); }

private:
    void ensure(std::size_t end);
    std::vector<std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// Reads what ByteStream writes; reading past the end throws std::out_of_range
// naming the offset, so a short image is an error and never garbage.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit ByteReader(const std::vector<std::uint8_t>& data) : ByteReader(data.data(), data.size()) {}

    std::size_t position() const { return pos_; }
    std::size_t size() const { return size_; }
    bool atEnd() const { return pos_ >= size_; }
    void seek(std::size_t position);

    unsigned u8();
    unsigned u16();
    std::uint32_t u32();
    std::vector<std::uint8_t> bytes(std::size_t count);
    std::string raw(std::size_t count);

private:
    void need(std::size_t count) const;
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Two decimal digits per byte: 31 gives 0x31. Values of 100 and more keep
// only their last two digits.
inline unsigned bcd(unsigned n)
{
    n %= 100;
    return n % 10 + (n / 10) * 16;
}

} // namespace image
