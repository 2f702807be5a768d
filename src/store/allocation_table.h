#pragma once

#include <array>
#include <cstdint>
#include <istream>

namespace store {

// Hands out the lowest free number of a range: loop addresses, output-group
// numbers, card positions. Slot 0 is never handed out; Count (at most 500) is
// the capacity. Subclasses only move the numbering.
class TAllocationTable {
public:
    virtual ~TAllocationTable() = default;

    int Count = 0;

    // The lowest free number, or -1 when every slot is used (or Count is not above 0).
    virtual int FirstFree() const;
    virtual bool IsUsed(int number) const;
    virtual void MarkUsed(int number);
    virtual void MarkFree(int number);
    void Clear() { slots_.fill(0); }

protected:
    virtual int numberOf(int slot) const { return slot; }
    virtual int slotOf(int number) const { return number; }

private:
    bool valid(int slot) const { return slot >= 0 && slot < int(slots_.size()); }
    std::array<std::uint8_t, 501> slots_{};
};

// Tessara modules, numbered from 126.
class TModuleDAAllocationTable : public TAllocationTable {
protected:
    int numberOf(int slot) const override { return slot + 125; }
    int slotOf(int number) const override { return number - 125; }
};

// Devices of the second ADC loop, numbered from 201.
class TDalvoLoop2AllocationTable : public TAllocationTable {
protected:
    int numberOf(int slot) const override { return slot + 200; }
    int slotOf(int number) const override { return number - 200; }
};

// CRC-16/ARC (reflected, polynomial 0xA001) from the stream's position to its
// end, from the caller's initial value, without a final inversion.
std::uint16_t Crc16(std::istream& stream, std::uint16_t initial);
std::uint16_t Crc16(const std::uint8_t* data, std::size_t size, std::uint16_t initial);

} // namespace store
