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

std::string key(const std::string& a, int va)
{
    return a + " = " + std::to_string(va);
}
std::string key(const std::string& a, int va, const std::string& b, int vb)
{
    return key(a, va) + ", " + key(b, vb);
}

bool isLineAnnunciator(int panelType)
{
    return panelType >= 101 && panelType <= 105;
}

// The string class of a card position; none for the types the CPU is not told about.
std::unique_ptr<TConfigString> cardString(TConfigStringDataModule& data, int type, int panel, int card)
{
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

void TConfigStringDataModule::missingRow(const std::string& table, const std::string& keyText) const
{
    throw std::runtime_error(context_.state.format("%s has no row for %s.", table + ".db", keyText));
}

const TConfigStringDataModule::MarketDefaults& TConfigStringDataModule::market()
{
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
    if (data.size() < out.size())
        throw std::runtime_error(
            context_.state.format("The %s row for %s holds fewer than %d bytes.", "TradDevConfig.db", k, 6));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = data[i];
    return out;
}

std::optional<int> TConfigStringDataModule::objectType(int panel, int card, int address)
{
    if (!tblObject.find(panel, card, address))
        return std::nullopt;
    return tblObject.field("Type").asInteger();
}

int TConfigStringDataModule::ccuPanelType(int panelType)
{
    if (!tblCabinets.find(context_.brand, panelType))
        missingRow("Cabinets", key("Brand", context_.brand, "Index", panelType));
    return tblCabinets.field("CCUIndex").asInteger();
}

// ---------------------------------------------------------------------------

TResourceConfig::TResourceConfig(BuildContext& context) : context_(context) {}

void TResourceConfig::Write(ByteStream& stream)
{
    std::optional<TConfigStringDataModule> own;
    if (!context_.configStrings)
        own.emplace(context_);
    TConfigStringDataModule& data = own ? *own : *context_.configStrings;
    const int panel = context_.panel;
    const auto& project = data.project();

    // Fields of the table.
    const std::size_t start = stream.position();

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
    for (cabinet.first(); !cabinet.eof(); cabinet.next()) {
        const CabinetRow row{cabinet.field("Panel").asInteger(), cabinet.field("PanelType").asInteger()};
        cabinets.push_back(row);
        if (row.panel >= 1 && row.panel <= 32)
            panelMask |= std::uint32_t{1} << (row.panel - 1);
    }

    if (!cabinet.find(panel))
        data.missingRow("Cabinet", key("Panel", panel));
    const int ownCpu = data.ccuPanelType(cabinet.field("PanelType").asInteger());
    // Each nibble kept to its own width, so one value out of range cannot
    // change its neighbours.
    const unsigned ports = (unsigned(cabinet.field("PortType").asInteger()) & 0xF) << 12 |
                           (unsigned(cabinet.field("PortSpeed").asInteger()) & 0xF) << 8 |
                           (unsigned(cabinet.field("RailSpeed").asInteger()) & 0xF) << 4 |
                           (unsigned(project.netSpeed) & 0xF);
    const unsigned network = (unsigned(project.netClass) & 1) << 15 | (unsigned(panel) & 0x3FF) << 5;

    // The display and printer classes are the main cabinet's (the first
    // Filters row) in every panel's image: the retrieval reads them back as the
    // main panel's. With no row at all every class is shown, as on a new cabinet.
    unsigned display = 0x0F, printer = 0x0F;
    db::Table& filters = data.tblFilters;
    filters.first();
    if (!filters.eof()) {
        display = (filters.field("LCDAlarm").asBoolean() ? 1u : 0u) | (filters.field("LCDSup").asBoolean() ? 2u : 0u) |
                  (filters.field("LCDTrouble").asBoolean() ? 4u : 0u) |
                  (filters.field("LCDMonitor").asBoolean() ? 8u : 0u);
        printer = (filters.field("PrinterAlarm").asBoolean() ? 1u : 0u) |
                  (filters.field("PrinterSup").asBoolean() ? 2u : 0u) |
                  (filters.field("PrinterTrouble").asBoolean() ? 4u : 0u) |
                  (filters.field("PrinterMonitor").asBoolean() ? 8u : 0u);
    }

    std::array<Entry, kEntries> entries{};

    // The strings, each on an even offset.
    std::size_t first = start + kTableSize;
    if (first % 2) {
        stream.seek(first);
        stream.u8(0xFF);
        ++first;
    }
    stream.seek(first);

    entries[0] = {unsigned(firstCpu), context_.address(stream.position())};
    TCPUString(data, panel, 0).Write(stream);
    stream.alignEven(0xFF);

    for (int position = 1; position <= 14; ++position) {
        if (!data.tblCards.find(panel, position))
            continue;
        const int type = data.tblCards.field("Type").asInteger();
        const auto string = cardString(data, type, panel, position);
        if (!string)
            continue;
        entries[std::size_t(position)] = {unsigned(type), context_.address(stream.position())};
        string->Write(stream);
        stream.alignEven(0xFF);
    }

    if (ownCpu != kNoPowerSupplyCpu) {
        entries[std::size_t(model::kPowerSupplySlot)] = {unsigned(model::kPowerSupplyCardType),
                                                         context_.address(stream.position())};
        TPSString(data, panel, 0).Write(stream);
        stream.alignEven(0xFF);
    }

    // One entry per panel 1..12 of the system; the table has no room for more.
    for (const auto& c : cabinets) {
        if (c.panel < 1 || c.panel > 12)
            continue;
        Entry& e = entries[std::size_t(15 + c.panel)];
        if (isLineAnnunciator(c.panelType)) {
            e = {unsigned(data.ccuPanelType(c.panelType)), context_.address(stream.position())};
            TMardoString(data, c.panel, c.panelType).Write(stream);
            stream.alignEven(0xFF);
        } else {
            e = {unsigned(firstCpu), 0};
        }
    }

    const std::size_t end = stream.position();
    stream.seek(start);
    stream.u8(display);
    stream.u8(printer);
    stream.u16(ports);
    stream.u16(network);
    stream.u32(panelMask);
    for (const auto& e : entries) {
        stream.u16(e.type);
        stream.u32(e.address);
    }
    stream.seek(end);
}

} // namespace image
