/*
 * Serializes each card type's configuration string into a ByteStream for one panel's image, using
 * the tables and the project and market values held by TConfigStringDataModule. Most Write methods
 * start with fixed header bytes and then add per-circuit or per-device entries. Conventional
 * circuits go through TConventionalDevice, which uses the circuit's own object type or else
 * DefaultCircuitType. Texts bound for the image are converted by panelText, and fitted refuses any
 * that are too long. The dialer and CPU strings check their rows and counts before writing their
 * first byte, so such an error throws with nothing of that string written.
 */
#include "image/config_string.h"

#include "model/cards.h"
#include "model/markets.h"
#include "model/object_types.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace image {

namespace {

std::string key(const std::string& a, int va)
{
    // Builds a key for error texts, e.g. key("Index", 7) gives "Index = 7".
    return a + " = " + std::to_string(va);
}

// The two option bytes shared by the conventional and loop card strings.
unsigned verifyByte(const TConfigStringDataModule::MarketDefaults& m)
{
    // Delay goes in the high nibble and reset in the low one: delay 2 with reset 1 gives 0x21.
    return (unsigned(m.verifyDelay) << 4 | unsigned(m.verifyReset)) & 0xFF;
}
unsigned signalByte(const TConfigStringDataModule::MarketDefaults& m, const TConfigStringDataModule::ProjectSettings& p)
{
    // Bits 0 and 2 are always set, debounce starts at bit 4, drill adds 2 and asil adds 8:
    // debounce 3 with drill on and asil off gives 0x37.
    unsigned b = 5 | unsigned(m.debounce) << 4;
    if (p.drill != 0)
        b |= 2;
    if (p.asil != 0)
        b |= 8;
    return b & 0xFF;
}

void bytes(ByteStream& s, std::initializer_list<unsigned> values)
{
    for (unsigned v : values)
        s.u8(v);
}

// A text in the panel's code page that must fit maxChars characters; a text
// that does not is refused rather than cut, since a shortened phone number or
// report string would reach the wrong place or say the wrong thing.
std::string fitted(const TConfigStringDataModule& data, const std::string& what, const std::string& utf8,
                   std::size_t maxChars)
{
    // The limit applies to the converted bytes, one per character, so an accented letter counts
    // once.
    std::string text = panelText(utf8);
    if (text.size() > maxChars)
        throw std::runtime_error(data.context().state.format("%s is too long for the panel: %d characters, at most %d.",
                                                             what, text.size(), maxChars));
    return text;
}

// Characters, a 0 terminator and zeros to the end of the field.
void textField(ByteStream& s, const std::string& text, std::size_t width)
{
    // Pads with zeros from the end of the text up to width, so each field takes width bytes
    // whatever the text's length.
    s.raw(text);
    s.fill(0, width - text.size());
}

} // namespace

int DefaultCircuitType(int cardType, int address, int market)
{
    // On the EN54 market both output positions default to common alarm; elsewhere the first is
    // visual and the second audible. E.g. on an 8-zone card outside EN54, circuit 8 is visual,
    // circuit 4 audible and the rest smoke detectors.
    const bool en54 = market == model::kEn54Market;
    const int firstOutput = en54 ? model::kCommonAlarmType : model::kVisualSignalType;
    const int secondOutput = en54 ? model::kCommonAlarmType : model::kAudibleSignalType;
    switch (cardType) {
    case model::kTessaraCardType:
        return address == 270 ? firstOutput : secondOutput;
    case model::kAdcCardType:
        return address == 340 ? firstOutput : secondOutput;
    case model::kZone8CardType:
        return address == 4 ? secondOutput : address == 8 ? firstOutput : model::kSmokeDetectorType;
    case model::kZone16CardType:
        return address == 13 || address == 14 ? secondOutput
               : address == 15 || address == 16 ? firstOutput
                                                 : model::kSmokeDetectorType;
    default:
        return model::kSmokeDetectorType;
    }
}

// ---------------------------------------------------------------------------

std::array<std::uint8_t, layout::card_config::circuit::kSize> TConventionalDevice::Entry()
{
    // A circuit with no object type of its own takes the default for its card type, address and
    // the project's market.
    const int type = data_.objectType(panel_, card_, address_)
                         .value_or(DefaultCircuitType(cardType_, address_, data_.project().market));
    auto entry = data_.circuitData(type);
    // For signal outputs the activation byte from circuitData is replaced: the project's
    // activation type for audible and common alarm, a fixed 1 for visual.
    if (type == model::kAudibleSignalType || type == model::kCommonAlarmType)
        entry[layout::card_config::circuit::kActivation] = std::uint8_t(data_.project().activationType);
    else if (type == model::kVisualSignalType)
        entry[layout::card_config::circuit::kActivation] = 1;
    return entry;
}

void TConventionalDevice::Write(ByteStream& stream)
{
    const auto entry = Entry();
    stream.bytes(entry.data(), entry.size());
}

std::uint32_t TDalvoDevice::Value()
{
    // Each lookup first finds its row by index; a missing row is passed to missingRow with the
    // table name and key before the field is read.
    auto sensitivity = [&](int index) -> std::uint32_t {
        if (!data_.tblDalvoSensy.find(index))
            data_.missingRow("DalvoSensy", key("Index", index));
        return std::uint32_t(data_.tblDalvoSensy.field("CCUIndex").asInteger()) & 3;
    };
    auto model = [&](int index) -> std::uint32_t {
        if (!data_.tblDalvoModels.find(index))
            data_.missingRow("DalvoModels", key("Index", index));
        // Three 3-bit groups, at bits 13, 10 and 7.
        return (std::uint32_t(data_.tblDalvoModels.field("Group1").asInteger()) & 7) << 13 |
               (std::uint32_t(data_.tblDalvoModels.field("Group2").asInteger()) & 7) << 10 |
               (std::uint32_t(data_.tblDalvoModels.field("Group3").asInteger()) & 7) << 7;
    };
    auto deviceType = [&](int vornIndex) -> std::uint32_t {
        if (!data_.tblDevTypes.find(vornIndex))
            data_.missingRow("DevTypes", key("VornIndex", vornIndex));
        return std::uint32_t(data_.tblDevTypes.field("CCUIndex").asInteger()) & 0x7F;
    };

    db::Table& sensors = data_.tblDalvoSensors;
    if (sensors.find(panel_, card_, address_)) {
        const int preAlarm = sensors.field("PreAlarm").asInteger();
        const bool verified = sensors.field("Verified").asBoolean();
        const int pri = sensors.field("PriSens").asInteger();
        const int alt = sensors.field("AltSens").asInteger();
        const int m = sensors.field("Model").asInteger();
        const int t = sensors.field("DeviceType").asInteger();
        // Pre-alarm fills bits 21 to 31, verified is bit 20, primary sensitivity 18-19, alternate
        // 16-17, model groups 7-15 and device type 0-6. E.g. pre-alarm 5, verified, sensitivity
        // CCU indexes 1 and 2 and device CCU index 3 give 0x00B60003 plus the model's bits.
        return (std::uint32_t(preAlarm) & 0x7FF) << 21 | (verified ? 0x100000u : 0u) | sensitivity(pri) << 18 |
               sensitivity(alt) << 16 | model(m) | deviceType(t);
    }
    db::Table& modules = data_.tblDalvoModules;
    if (modules.find(panel_, card_, address_)) {
        const int m = modules.field("Model").asInteger();
        const int t = modules.field("DeviceType").asInteger();
        // A module has no pre-alarm or verify bit, and both sensitivity fields take DalvoSensy
        // index 0.
        const std::uint32_t sens = sensitivity(0);
        return sens << 18 | sens << 16 | model(m) | deviceType(t);
    }
    // An address found in neither table gives an all-zero entry.
    return 0;
}

// ---------------------------------------------------------------------------

void TCPUString::Write(ByteStream& stream)
{
    struct Annunciator {
        int type;
        int group;
    };
    std::vector<Annunciator> cards;
    db::Table& ann = data_.tblAnnCard;
    // The filter is cleared before the count check can throw, so later users of tblAnnCard see all
    // its rows again.
    ann.setFilter("Panel = %d", {panel_});
    for (ann.first(); !ann.eof(); ann.next())
        cards.push_back({ann.field("Type").asInteger(), ann.field("Group").asInteger()});
    ann.clearFilter();
    if (cards.size() > std::size_t(kMaxAnnunciators))
        throw std::runtime_error(data_.context().state.format(
            "Panel %d has %d annunciator cards; at most %d fit the configuration image.", panel_, cards.size(),
            kMaxAnnunciators));

    namespace C = layout::card_config::cpu;
    const std::size_t n = cards.size();
    // A count byte, then one byte per annunciator slot: kSlotUsed for the first n and 0 for the
    // rest.
    stream.u8(unsigned(n));
    for (std::size_t i = 0; i < std::size_t(kMaxAnnunciators); ++i)
        stream.u8(i < n ? C::kSlotUsed : 0);

    db::Table& switches = data_.tblSwitches;
    // Cards are written in reverse of the order they were read, the last one first.
    for (auto it = cards.rbegin(); it != cards.rend(); ++it) {
        // The group is stored less one, so group 1 becomes 0.
        stream.u8((unsigned(it->type) << C::kTypeShift | unsigned(it->group - 1)) & 0xFF);
        std::array<std::uint8_t, C::kSwitchTypeBytes> types{};
        constexpr unsigned kTypeMask = (1u << C::kSwitchTypeBits) - 1;
        // Switch s is packed into byte (s-1)/kSwitchesPerByte at bit kSwitchTypeBits times
        // (s-1)%kSwitchesPerByte; a switch with no row keeps type 0.
        for (int s = 1; s <= C::kSwitches; ++s) {
            if (!switches.find(it->group, s))
                continue;
            const unsigned t = unsigned(switches.field("Type").asInteger()) & kTypeMask;
            types[std::size_t((s - 1) / C::kSwitchesPerByte)] |=
                std::uint8_t(t << (C::kSwitchTypeBits * unsigned((s - 1) % C::kSwitchesPerByte)));
        }
        stream.bytes(types.data(), types.size());
    }
}

void TRelayString::Write(ByteStream& stream)
{
    bytes(stream, {1, 1, 0, 0, 0, 0, 0, 0});
}

void TPSString::Write(ByteStream& stream)
{
    // The market's psData bytes are copied unchanged.
    stream.bytes(data_.market().psData);
}

void T16ZoneString::Write(ByteStream& stream)
{
    const auto& m = data_.market();
    bytes(stream, {4, 26, 24, 24, 24, 0, 0, verifyByte(m), signalByte(m, data_.project())});
    for (int circuit = 1; circuit <= 16; ++circuit)
        TConventionalDevice(data_, panel_, card_, circuit, model::kZone16CardType).Write(stream);
}

void T8ZoneString::Write(ByteStream& stream)
{
    const auto& m = data_.market();
    bytes(stream, {2, 26, 24, 0, 0, 0, 0, verifyByte(m), signalByte(m, data_.project())});
    // The card reads its outputs (circuits 4 and 8) after the six inputs.
    for (int circuit : {1, 2, 3, 5, 6, 7, 4, 8})
        TConventionalDevice(data_, panel_, card_, circuit, model::kZone8CardType).Write(stream);
}

void TVexaString::Write(ByteStream& stream)
{
    bytes(stream, {1, 14, 0, 0, 0, 0, 0});
    TConventionalDevice(data_, panel_, card_, 270, model::kTessaraCardType).Write(stream);
    TConventionalDevice(data_, panel_, card_, 271, model::kTessaraCardType).Write(stream);
    // The same bits as signalByte, but without the debounce nibble.
    unsigned signal = 5;
    if (data_.project().drill != 0)
        signal |= 2;
    if (data_.project().asil != 0)
        signal |= 8;
    stream.u8(signal);
    // A Wiring value other than 0 in the card's Vexa row gives 8; a card with no row gives 0.
    const bool classA = data_.tblVexa.find(panel_, card_) && data_.tblVexa.field("Wiring").asInteger() != 0;
    stream.u8(classA ? 8 : 0);
}

void TDialerString::Write(ByteStream& stream)
{
    const auto& project = data_.project();
    const bool level3 = project.compLevel > 2;
    db::Table& dialer = data_.tblDialer;
    dialer.first();
    // Only the dialer table's first row is read.
    if (dialer.eof())
        throw std::runtime_error(data_.context().state.format("%s has no row.", "Dialer.db"));

    // Gather and check every field before writing, so a refused text leaves
    // nothing half written.
    namespace D = layout::card_config::dialer;
    std::string receivers[D::kReceivers];
    const char* receiverFields[D::kReceivers] = {"Rec1Primary", "Rec1Secondary", "Rec2Primary", "Rec2Secondary"};
    for (std::size_t i = 0; i < D::kReceivers; ++i) {
        std::string number;
        // Phone punctuation is stripped before the length check, e.g. "(12) 345-67" becomes
        // "1234567".
        for (char c : dialer.field(receiverFields[i]).asString())
            if (c != '-' && c != '(' && c != ')' && c != ' ')
                number += c;
        receivers[i] = fitted(data_, std::string("Dialer.") + receiverFields[i], number, D::kMaxReceiver);
    }
    std::string trouble = dialer.field("DefTrblMsg").asString();
    // An empty message falls back to a fixed default, which is also checked for length.
    if (trouble.empty())
        trouble = "130000000";
    trouble = fitted(data_, "Dialer.DefTrblMsg", trouble, D::kMaxTrouble);
    std::string alarm = dialer.field("DefAlarmMsg").asString();
    if (alarm.empty())
        alarm = "111000000";
    alarm = fitted(data_, "Dialer.DefAlarmMsg", alarm, D::kMaxAlarm);
    std::string programMode;
    // The program-mode text is read and checked only above level 2; otherwise it stays empty and
    // its block is zero-filled.
    if (level3)
        programMode = fitted(data_, "Dialer.DefPrgmModeMsg", dialer.field("DefPrgmModeMsg").asString(),
                             D::kMaxProgramMode);
    const int retryCount = dialer.field("RetryCount").asInteger();
    const bool dual = dialer.field("Dual").asBoolean();
    const int trblAccount = dialer.field("DefTrblAccount").asInteger();
    const int alarmAccount = dialer.field("DefAlarmAccount").asInteger();
    const int lineTest = data_.market().dialerLineTest;

    struct Account {
        std::string number;
        unsigned route;
    };
    std::vector<Account> accounts;
    db::Table& acc = data_.tblAccounts;
    for (acc.first(); !acc.eof(); acc.next()) {
        const int index = acc.field("Index").asInteger();
        // The route byte holds the receiver less one in the high nibble and the format in the low
        // one: receiver 2 with format 3 gives 0x13.
        accounts.push_back({fitted(data_, "Accounts.Account (" + key("Index", index) + ")",
                                   acc.field("Account").asString(), D::kAccountNumber),
                            (unsigned(acc.field("Receiver").asInteger() - 1) << 4 |
                             unsigned(acc.field("Format").asInteger())) &
                                0xFF});
    }
    if (accounts.size() > std::size_t(kMaxAccounts))
        throw std::runtime_error(data_.context().state.format(
            "The dialer has %d accounts; at most %d fit the configuration image.", accounts.size(), kMaxAccounts));

    stream.u8(level3 ? 5 : 4);
    bytes(stream, {0x35, 0x31, 0x28, 0x41});
    stream.u8(level3 ? 0x20 : 0);
    bytes(stream, {0, 2, 0x55, 0xAA, 0});
    // The retry count starts at bit 2, bit 1 is always set and dual adds bit 0: 3 retries with
    // dual give 15.
    stream.u8(((unsigned(retryCount) << 2 | 2) + (dual ? 1 : 0)) & 0xFF);
    for (const auto& r : receivers)
        textField(stream, r, D::kReceiverField);

    stream.u8(unsigned(accounts.size()));
    // Every account slot is written. A used slot holds its number, zero padding and route byte; an
    // unused one holds kAccountSize bytes of 0xFF.
    for (std::size_t i = 0; i < std::size_t(kMaxAccounts); ++i) {
        if (i < accounts.size()) {
            stream.raw(accounts[i].number);
            stream.fill(0, D::kAccountNumber - accounts[i].number.size());
            stream.u8(accounts[i].route);
        } else {
            stream.fill(0xFF, D::kAccountSize);
        }
    }

    // Each default account is stored less one and followed by its message's length and zero-padded
    // text.
    stream.u8(unsigned(trblAccount - 1) & 0xFF);
    stream.u8(unsigned(trouble.size()));
    textField(stream, trouble, D::kTroubleField);
    stream.u8(unsigned(alarmAccount - 1) & 0xFF);
    stream.u8(unsigned(alarm.size()));
    textField(stream, alarm, D::kAlarmField);
    stream.u8(1);
    stream.u8(unsigned(lineTest) & 0xFF);
    if (level3) {
        stream.u8(unsigned(trblAccount - 1) & 0xFF);
        stream.u8(unsigned(programMode.size()));
        textField(stream, programMode, D::kProgramModeField);
    } else {
        // Below level 3 the program-mode block is still written, as kProgramModeBlock zero bytes.
        stream.fill(0, D::kProgramModeBlock);
    }
}

void TDalvoString::Write(ByteStream& stream)
{
    const auto& project = data_.project();
    const auto& m = data_.market();
    bytes(stream, {5, 244, 244, 244, 244, 67, 0});

    // The market number goes from bit 5 up; the branches below set the low bits.
    unsigned word = unsigned(project.market) << 5;
    if (data_.context().debugFlag) {
        // Commissioning aid: the card blinks every device's LED so the
        // installer can find them; wiring is not sent in this mode.
        const auto answer = data_.context().prompter.askYesNo(
            data_.context().state.format("Pulse Device Leds on Card %2.2d?", card_));
        if (answer == platform::Answer::Yes)
            word |= 4;
    } else {
        // Outside debug mode, bit 8 is set for every brand index except 5, bit 4 outside EN54, and
        // bits 1 and 0 together for non-zero wiring in the card's Dalvo row.
        if (data_.context().brand != 5)
            word |= 8;
        if (project.market != model::kEn54Market)
            word |= 4;
        if (data_.tblDalvo.find(panel_, card_) && data_.tblDalvo.field("Wiring").asInteger() != 0)
            word |= 3;
    }
    stream.u16(word & 0xFFFF);
    stream.u8(verifyByte(m));
    stream.u8(signalByte(m, project));
    // Outputs 340 and 341 come first, then each sensor address and then each module address, in
    // ascending order.
    TConventionalDevice(data_, panel_, card_, 340, model::kAdcCardType).Write(stream);
    TConventionalDevice(data_, panel_, card_, 341, model::kAdcCardType).Write(stream);
    namespace A = layout::card_config::adc;
    for (int address = A::kFirstSensor; address <= A::kLastSensor; ++address)
        TDalvoDevice(data_, panel_, card_, address).Write(stream);
    for (int address = A::kFirstModule; address <= A::kLastModule; ++address)
        TDalvoDevice(data_, panel_, card_, address).Write(stream);
    bytes(stream, {0x01, 0x04});
    stream.fill(0x7D, A::kTailFill);
}

void TMardoString::Write(ByteStream& stream)
{
    int options = 0;
    int startingZone = 1;
    db::Table& mardo = data_.tblMardoCabinet;
    // A panel with no cabinet row gets no options and starting zone 1.
    if (mardo.find(panel_)) {
        options = mardo.field("OptionCount").asInteger();
        startingZone = mardo.field("StartingZone").asInteger();
    }
    bytes(stream, {1, 21, 0, 0, 0, 0, 0});
    stream.u8(unsigned(options) & 0xFF);
    stream.u8(4);
    // Each of the 16 slots holds 5 or 3 while in use, depending on whether the panel type is at
    // most 103, and 15 when unused: panel type 104 with 2 options gives 3, 3, then fourteen 15s.
    const unsigned used = panelType_ <= 103 ? 5 : 3;
    for (int i = 0; i < 16; ++i)
        stream.u8(i < options ? used : 15);
    // The panel type less 100, e.g. 104 gives 4.
    stream.u8(unsigned(panelType_ - 100) & 0xFF);
    stream.u16(unsigned(startingZone) & 0xFFFF);
}

} // namespace image
