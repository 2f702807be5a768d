#pragma once

// The configuration strings of the card table: one class per kind of card,
// each writing its string at the stream's position. Texts are written in the
// panel's code page; numbers big-endian.
#include "image/byte_stream.h"
#include "image/layout/card_config.h"
#include "image/resource_config.h"

#include <array>
#include <cstdint>

namespace image {

// The type a circuit of a card takes when the card is created: the one the
// build uses for a circuit whose Object row is missing, so the panel gets the
// configuration of a freshly added card rather than anything undefined.
// Inputs are smoke detector circuits; outputs follow the card's creation
// (visual signal first, audible second; common alarm in the EN54 market).
int DefaultCircuitType(int cardType, int address, int market);

class TConfigString {
public:
    TConfigString(TConfigStringDataModule& data, int panel, int card) : data_(data), panel_(panel), card_(card) {}
    virtual ~TConfigString() = default;
    virtual void Write(ByteStream& stream) = 0;

    int Panel() const { return panel_; }
    int Card() const { return card_; }

protected:
    TConfigStringDataModule& data_;
    int panel_;
    int card_;
};

// The 6-byte entry of one conventional circuit (an input or output of a zone
// card, or an on-board output of a loop card).
class TConventionalDevice {
public:
    TConventionalDevice(TConfigStringDataModule& data, int panel, int card, int address, int cardType)
        : data_(data), panel_(panel), card_(card), address_(address), cardType_(cardType)
    {
    }
    std::array<std::uint8_t, layout::card_config::circuit::kSize> Entry();
    void Write(ByteStream& stream);

private:
    TConfigStringDataModule& data_;
    int panel_, card_, address_, cardType_;
};

// The 32-bit word of one ADC loop address.
class TDalvoDevice {
public:
    TDalvoDevice(TConfigStringDataModule& data, int panel, int card, int address)
        : data_(data), panel_(panel), card_(card), address_(address)
    {
    }
    std::uint32_t Value();
    void Write(ByteStream& stream) { stream.u32(Value()); }

private:
    TConfigStringDataModule& data_;
    int panel_, card_, address_;
};

// The CPU: its annunciator cards and their switch types. Panel only (card 0).
class TCPUString : public TConfigString {
public:
    static constexpr int kMaxAnnunciators = layout::card_config::cpu::kMaxAnnunciators;
    using TConfigString::TConfigString;
    void Write(ByteStream& stream) override;
};

class TRelayString : public TConfigString {
public:
    using TConfigString::TConfigString;
    void Write(ByteStream& stream) override;
};

// The power supply: the market's PSData blob as stored.
class TPSString : public TConfigString {
public:
    using TConfigString::TConfigString;
    void Write(ByteStream& stream) override;
};

class T16ZoneString : public TConfigString {
public:
    using TConfigString::TConfigString;
    void Write(ByteStream& stream) override;
};

class T8ZoneString : public TConfigString {
public:
    using TConfigString::TConfigString;
    void Write(ByteStream& stream) override;
};

class TVexaString : public TConfigString {
public:
    using TConfigString::TConfigString;
    void Write(ByteStream& stream) override;
};

class TDialerString : public TConfigString {
public:
    static constexpr int kMaxAccounts = layout::card_config::dialer::kMaxAccounts;
    static constexpr std::size_t kLength = layout::card_config::dialer::kSize;
    using TConfigString::TConfigString;
    void Write(ByteStream& stream) override;
};

class TDalvoString : public TConfigString {
public:
    using TConfigString::TConfigString;
    void Write(ByteStream& stream) override;
};

// A remote line-annunciator cabinet (types 101 to 105); card is 0.
class TMardoString : public TConfigString {
public:
    TMardoString(TConfigStringDataModule& data, int panel, int panelType)
        : TConfigString(data, panel, 0), panelType_(panelType)
    {
    }
    void Write(ByteStream& stream) override;

private:
    int panelType_;
};

} // namespace image
