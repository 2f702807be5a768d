/*
 * Maps numbers to slots for the allocation tables and computes a table-driven CRC-16 over buffers
 * or streams. The stream form feeds 4096-byte chunks to the buffer form, which carries the
 * register from one chunk to the next.
 */
#include "allocation_table.h"

namespace store {

namespace {

// Entry i is the register after byte i has been shifted through eight reflected steps, so one
// lookup folds in one byte.
constexpr std::array<std::uint16_t, 256> makeCrcTable()
{
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = std::uint16_t(i);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? std::uint16_t((c >> 1) ^ 0xA001) : std::uint16_t(c >> 1);
        t[i] = c;
    }
    return t;
}

constexpr auto kCrcTable = makeCrcTable();

// kSlices[k][i]: the register after byte i followed by k zero bytes, so that
// eight bytes are folded in with eight lookups (images run to megabytes).
constexpr std::array<std::array<std::uint16_t, 256>, 8> makeSlices()
{
    std::array<std::array<std::uint16_t, 256>, 8> t{};
    t[0] = kCrcTable;
    for (std::size_t k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = std::uint16_t((t[k - 1][i] >> 8) ^ kCrcTable[t[k - 1][i] & 0xFF]);
    return t;
}

constexpr auto kSlices = makeSlices();

} // namespace

int TAllocationTable::FirstFree() const
{
    // Scans from slot 1 up to the smaller of Count and the 501 slots, so slot 0 is never returned;
    // in the table numbered from 126, free slot 1 comes back as 126.
    for (int slot = 1; slot <= Count && slot < int(slots_.size()); ++slot)
        if (!slots_[std::size_t(slot)])
            return numberOf(slot);
    return -1;
}

bool TAllocationTable::IsUsed(int number) const
{
    int slot = slotOf(number);
    return valid(slot) && slots_[std::size_t(slot)] != 0;
}

void TAllocationTable::MarkUsed(int number)
{
    // A number outside the table is no slot of it: nothing to mark.
    int slot = slotOf(number);
    if (valid(slot))
        slots_[std::size_t(slot)] = 1;
}

void TAllocationTable::MarkFree(int number)
{
    int slot = slotOf(number);
    if (valid(slot))
        slots_[std::size_t(slot)] = 0;
}

std::uint16_t Crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc)
{
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint8_t* b = data + i;
        // The 16-bit register spans two bytes, so it is mixed into the first two input bytes; the
        // other six bytes index their slices directly.
        const unsigned x = crc ^ (unsigned(b[0]) | unsigned(b[1]) << 8);
        crc = std::uint16_t(kSlices[7][x & 0xFF] ^ kSlices[6][x >> 8] ^ kSlices[5][b[2]] ^ kSlices[4][b[3]] ^
                            kSlices[3][b[4]] ^ kSlices[2][b[5]] ^ kSlices[1][b[6]] ^ kSlices[0][b[7]]);
    }
    for (; i < size; ++i)
        crc = std::uint16_t((crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFF]);
    return crc;
}

std::uint16_t Crc16(std::istream& stream, std::uint16_t crc)
{
    char buf[4096];
    // A short last read fails but still leaves a gcount, so the tail is folded in; the read after
    // it gets nothing and ends the loop.
    while (stream.read(buf, sizeof buf) || stream.gcount() > 0)
        crc = Crc16(reinterpret_cast<const std::uint8_t*>(buf), std::size_t(stream.gcount()), crc);
    return crc;
}

} // namespace store
