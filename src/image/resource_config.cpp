/*
 * Builds one panel's card configuration section of the image. TConfigStringDataModule opens the
 * work and lookup tables once, keeps the project settings and, on first use, the market defaults.
 * Its lookups throw through missingRow when a needed row is absent. TResourceConfig::Write skips
 * over the fixed card table at the stream's position and writes the CPU, card, power supply and
 * line annunciator strings after it, each on an even offset. It records each string's type and
 * address in an entry, then seeks back to fill in the table's class bytes, port and network words,
 * panel mask and entries. Write uses context.configStrings when it is set and otherwise builds a
 * module of its own for the call.
 */
#include "image/resource_config.h"

#include "image/config_string.h"
#include "db/session.h"
#include "model/aliases.h"
#include "model/cards.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace image {

namespace {

using model::alias::kStatic;
using model::alias::kWork;

// Builds the key text for error messages, e.g. key("Panel", 3) gives "Panel = 3".
std::string key(const std::string& a, int va)
{
    return a + " = " + std::to_string(va);
}
// The two-field form joins both parts with a comma, e.g. key("Market", 2, "VornIndex", 5) gives
// "Market = 2, VornIndex = 5".
std::string key(const std::string& a, int va, const std::string& b, int vb)
{
    return key(a, va) + ", " + key(b, vb);
}

// Panel types 101 through 105 inclusive. In the network entries only these get their own CPU code
// and a TMardoString.
bool isLineAnnunciator(int panelType)
{
    return panelType >= 101 && panelType <= 105;
}

// The string class of a card position; none for the types the CPU is not told about.
std::unique_ptr<TConfigString> cardString(TConfigStringDataModule& data, int type, int panel, int card)
{
    // Any type not listed yields null, and the Write loop then leaves that card position's entry
    // at its empty default.
    switch (type) {
    case model::kTessaraCardType:
        return std::make_unique<TVexaString>(data, panel, card);
    case model::kZone16CardType:
        return std::make_unique<T16ZoneString>(data, panel, card);
    case model::kDialerCardType:
        return std::make_unique<TDialerString>(data, panel, card);
    case model::kRelayCardType:
        return std::make_unique<TRelayString>(data, panel, card);
    case model::kZone8CardType:
        return std::make_unique<T8ZoneString>(data, panel, card);
    case model::kAdcCardType:
        return std::make_unique<TDalvoString>(data, panel, card);
    default:
        return nullptr;
    }
}

// Compared with the CPU code of this panel's own cabinet, not the main one; any other code gets
// the power supply entry and string.
constexpr int kNoPowerSupplyCpu = 3; // line annunciator CPUs have no power supply card

} // namespace

// ---------------------------------------------------------------------------

TConfigStringDataModule::TConfigStringDataModule(BuildContext& context)
    : tblCabinet(context.session, kWork, "Cabinet"),
      tblCards(context.session, kWork, "Cards"),
      tblFilters(context.session, kWork, "Filters"),
      tblAnnCard(context.session, kWork, "AnnCard"),
      tblSwitches(context.session, kWork, "Switches"),
      tblObject(context.session, kWork, "Object"),
      tblVexa(context.session, kWork, "Vexa"),
      tblDalvo(context.session, kWork, "Dalvo"),
      tblDalvoSensors(context.session, kWork, "DalvoSensors"),
      tblDalvoModules(context.session, kWork, "DalvoModules"),
      tblMardoCabinet(context.session, kWork, "MardoCabinet"),
      tblDialer(context.session, kWork, "Dialer"),
      tblAccounts(context.session, kWork, "Accounts"),
      tblCabinets(context.session, kStatic, "Cabinets"),
      tblMarketData(context.session, kStatic, "MarketData"),
      tblTradDevConfig(context.session, kStatic, "TradDevConfig"),
      tblDalvoSensy(context.session, kStatic, "DalvoSensy"),
      tblDalvoModels(context.session, kStatic, "DalvoModels"),
      tblDevTypes(context.session, kStatic, "DevTypes"),
      context_(context)
{
    // Circuits and loop devices are looked up by their whole address, panel
    // included: the tables are read whole, once for every panel of the build.
    for (db::Table* t : {&tblCabinet, &tblCards, &tblFilters, &tblAnnCard, &tblSwitches, &tblObject, &tblVexa,
                         &tblDalvo, &tblDalvoSensors, &tblDalvoModules, &tblMardoCabinet, &tblDialer, &tblAccounts,
                         &tblCabinets, &tblMarketData, &tblTradDevConfig, &tblDalvoSensy, &tblDalvoModels,
                         &tblDevTypes})
        t->open();

    // Only the first Project row is read, and its settings are copied into project_, so this table
    // is not kept open like the others.
    db::Table project(context.session, kWork, "Project");
    project.open();
    project.first();
    if (project.eof())
        throw std::runtime_error(context.state.format("%s has no row.", "Project.db"));
    project_.market = project.field("Market").asInteger();
    project_.asil = project.field("ASil").asInteger();
    project_.drill = project.field("Drill").asInteger();
    project_.activationType = project.field("ActivationType").asInteger();
    project_.compLevel = project.field("CompLevel").asInteger();
    project_.netSpeed = project.field("NetSpeed").asInteger();
    project_.netClass = project.field("NetClass").asInteger();
}

// Always throws, which lets callers go on reading fields as if the find had succeeded.
void TConfigStringDataModule::missingRow(const std::string& table, const std::string& keyText) const
{
    throw std::runtime_error(context_.state.format("%s has no row for %s.", table + ".db", keyText));
}

const TConfigStringDataModule::MarketDefaults& TConfigStringDataModule::market()
{
    // The row is read on the first call only and later calls return the cached copy. A missing
    // MarketData row therefore throws at first use, not when the module is built.
    if (!market_) {
        if (!tblMarketData.find(project_.market))
            missingRow("MarketData", key("Index", project_.market));
        MarketDefaults m;
        m.verifyDelay = tblMarketData.field("TradVerifyDelay").asInteger();
        m.verifyReset = tblMarketData.field("TradVerifyReset").asInteger();
        m.debounce = tblMarketData.field("TradDebounce").asInteger();
        m.dialerLineTest = tblMarketData.field("DialerLineTest").asInteger();
        m.psData = tblMarketData.field("PSData").asBlob();
        market_ = std::move(m);
    }
    return *market_;
}

std::array<std::uint8_t, 6> TConfigStringDataModule::circuitData(int vornIndex)
{
    const std::string k = key("Market", project_.market, "VornIndex", vornIndex);
    if (!tblTradDevConfig.find(project_.market, vornIndex))
        missingRow("TradDevConfig", k);
    const db::Blob data = tblTradDevConfig.field("Data").asBlob();
    std::array<std::uint8_t, 6> out{};
    // A shorter blob throws rather than leaving zero bytes; any bytes past the sixth are ignored.
    if (data.size() < out.size())
        throw std::runtime_error(
            context_.state.format("The %s row for %s holds fewer than %d bytes.", "TradDevConfig.db", k, 6));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = data[i];
    return out;
}

// Unlike the other lookups, a missing row is no error here: the caller gets nullopt and decides.
std::optional<int> TConfigStringDataModule::objectType(int panel, int card, int address)
{
    if (!tblObject.find(panel, card, address))
        return std::nullopt;
    return tblObject.field("Type").asInteger();
}

int TConfigStringDataModule::ccuPanelType(int panelType)
{
    // Throws through missingRow when Cabinets has no row for the context's brand and this panel
    // type.
    if (!tblCabinets.find(context_.brand, panelType))
        missingRow("Cabinets", key("Brand", context_.brand, "Index", panelType));
    return tblCabinets.field("CCUIndex").asInteger();
}

// ---------------------------------------------------------------------------

TResourceConfig::TResourceConfig(BuildContext& context) : context_(context) {}

void TResourceConfig::Write(ByteStream& stream)
{
    // own is filled only when the context supplies no module. It lives until Write returns, so
    // data stays valid for every string written below.
    std::optional<TConfigStringDataModule> own;
    if (!context_.configStrings)
        own.emplace(context_);
    TConfigStringDataModule& data = own ? *own : *context_.configStrings;
    namespace L = layout::card_config;
    const int panel = context_.panel;
    const auto& project = data.project();

    // Fields of the table.
    const std::size_t start = stream.position();

    // Cabinet.db must have at least one row, because the first row's PanelType gives the CPU code
    // used for the CPU and network entries.
    db::Table& cabinet = data.tblCabinet;
    cabinet.first();
    if (cabinet.eof())
        throw std::runtime_error(context_.state.format("%s has no row.", "Cabinet.db"));
    // The CPU entry and the entries of the network's panels carry the CPU type
    // of the first cabinet (the main panel): what panels in the field have
    // always been sent. Only line annunciators get their own type.
    const int firstCpu = data.ccuPanelType(cabinet.field("PanelType").asInteger());

    struct CabinetRow {
        int panel;
        int panelType;
    };
    std::vector<CabinetRow> cabinets;
    std::uint32_t panelMask = 0;
    // Every cabinet row is listed. Panels 1..kMaxPanels also set bit panel-1 of the mask, e.g.
    // panels 1, 2 and 5 give 0x13; other panel numbers add no bit.
    for (cabinet.first(); !cabinet.eof(); cabinet.next()) {
        const CabinetRow row{cabinet.field("Panel").asInteger(), cabinet.field("PanelType").asInteger()};
        cabinets.push_back(row);
        if (row.panel >= 1 && row.panel <= L::kMaxPanels)
            panelMask |= std::uint32_t{1} << (row.panel - 1);
    }

    // find leaves cabinet on this panel's row, so the PortType, PortSpeed and RailSpeed reads
    // below are this panel's, not the main cabinet's.
    if (!cabinet.find(panel))
        data.missingRow("Cabinet", key("Panel", panel));
    const int ownCpu = data.ccuPanelType(cabinet.field("PanelType").asInteger());
    // Each nibble kept to its own width, so one value out of range cannot
    // change its neighbours.
    const unsigned ports = (unsigned(cabinet.field("PortType").asInteger()) & L::kNibble) << L::kPortTypeShift |
                           (unsigned(cabinet.field("PortSpeed").asInteger()) & L::kNibble) << L::kPortSpeedShift |
                           (unsigned(cabinet.field("RailSpeed").asInteger()) & L::kNibble) << L::kRailSpeedShift |
                           (unsigned(project.netSpeed) & L::kNibble) << L::kNetSpeedShift;
    // Only the low bit of NetClass is kept, and the panel number is masked to kPanelBits before it
    // is shifted into place.
    const unsigned network =
        (unsigned(project.netClass) & 1) << L::kNetClassBit | (unsigned(panel) & L::kPanelBits) << L::kPanelShift;

    // The display and printer classes are the main cabinet's (the first
    // Filters row) in every panel's image: the retrieval reads them back as the
    // main panel's. With no row at all every class is shown, as on a new cabinet.
    unsigned display = L::kAllClasses, printer = L::kAllClasses;
    db::Table& filters = data.tblFilters;
    filters.first();
    if (!filters.eof()) {
        // A class bit is set only when its Boolean field is true, so the same helper serves both
        // the LCD and the printer field sets.
        const auto classes = [&](const char* alarm, const char* sup, const char* trouble, const char* monitor) {
            return (filters.field(alarm).asBoolean() ? L::kClassAlarm : 0u) |
                   (filters.field(sup).asBoolean() ? L::kClassSupervisory : 0u) |
                   (filters.field(trouble).asBoolean() ? L::kClassTrouble : 0u) |
                   (filters.field(monitor).asBoolean() ? L::kClassMonitor : 0u);
        };
        display = classes("LCDAlarm", "LCDSup", "LCDTrouble", "LCDMonitor");
        printer = classes("PrinterAlarm", "PrinterSup", "PrinterTrouble", "PrinterMonitor");
    }

    // Every entry starts as kEmptyCardType with address 0. Positions that get no string keep that
    // value when the table is filled in.
    std::array<Entry, kEntries> entries{};

    // The strings, each on an even offset.
    std::size_t first = start + kTableSize;
    // The strings start right after the table. If that offset is odd, one pad byte is written
    // there first, e.g. a table ending at 279 puts the pad at 279 and the CPU string at 280.
    if (first % 2) {
        stream.seek(first);
        stream.u8(L::kStringPad);
        ++first;
    }
    stream.seek(first);

    // The address is taken before the string is written, so it points at the string's first byte
    // as context_.address maps stream offsets.
    entries[L::kCpuEntry] = {unsigned(firstCpu), context_.address(stream.position())};
    TCPUString(data, panel, 0).Write(stream);
    stream.alignEven(L::kStringPad);

    // The entry index equals the card position. Positions with no Cards row, or with a type that
    // has no string class, are skipped and stay empty.
    for (int position = L::kFirstCard; position <= L::kLastCard; ++position) {
        if (!data.tblCards.find(panel, position))
            continue;
        const int type = data.tblCards.field("Type").asInteger();
        const auto string = cardString(data, type, panel, position);
        if (!string)
            continue;
        entries[std::size_t(position)] = {unsigned(type), context_.address(stream.position())};
        string->Write(stream);
        stream.alignEven(L::kStringPad);
    }

    if (ownCpu != kNoPowerSupplyCpu) {
        entries[std::size_t(model::kPowerSupplySlot)] = {unsigned(model::kPowerSupplyCardType),
                                                         context_.address(stream.position())};
        TPSString(data, panel, 0).Write(stream);
        stream.alignEven(L::kStringPad);
    }

    // One entry per panel 1..12 of the system; the table has no room for more.
    for (const auto& c : cabinets) {
        // Panels outside kFirstNetworkPanel..kLastNetworkPanel get no entry. The others use index
        // kNetworkPanelBase plus the panel number.
        if (c.panel < L::kFirstNetworkPanel || c.panel > L::kLastNetworkPanel)
            continue;
        Entry& e = entries[std::size_t(L::kNetworkPanelBase + c.panel)];
        if (isLineAnnunciator(c.panelType)) {
            e = {unsigned(data.ccuPanelType(c.panelType)), context_.address(stream.position())};
            TMardoString(data, c.panel, c.panelType).Write(stream);
            stream.alignEven(L::kStringPad);
        } else {
            // Other network panels get the main CPU code but address 0, because no string is
            // written for them.
            e = {unsigned(firstCpu), 0};
        }
    }

    // The end is kept so that, after the fixed fields are patched in at their offsets, the stream
    // is left past the last string.
    const std::size_t end = stream.position();
    stream.seek(start + L::kDisplayClasses);
    stream.u8(display);
    stream.seek(start + L::kPrinterClasses);
    stream.u8(printer);
    stream.putU16At(start + L::kPorts, ports);
    stream.putU16At(start + L::kNetwork, network);
    stream.putU32At(start + L::kPanelMask, panelMask);
    // Each entry sits at kEntries plus i times Entry::kSize inside the table, with its type word
    // and address long word at their own offsets.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t entry = start + L::kEntries + i * L::Entry::kSize;
        stream.putU16At(entry + L::Entry::kType, entries[i].type);
        stream.putU32At(entry + L::Entry::kAddress, entries[i].address);
    }
    stream.seek(end);
}

} // namespace image
