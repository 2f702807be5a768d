#pragma once

// The card configuration section of a panel's image: the 178-byte card table
// and one configuration string per configured card after it.
#include "image/build_context.h"
#include "image/byte_stream.h"
#include "image/layout/card_config.h"
#include "db/table.h"
#include "db/value.h"
#include "model/cards.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace image {

// The project and lookup tables the card strings read, opened once for the
// section. Lookups the build cannot do without throw a translated
// std::runtime_error naming the table and the key.
class TConfigStringDataModule {
public:
    explicit TConfigStringDataModule(BuildContext& context);

    struct ProjectSettings {
        int market = 0;
        int asil = 0;
        int drill = 0;
        int activationType = 0;
        int compLevel = 0;
        int netSpeed = 0;
        int netClass = 0;
    };
    struct MarketDefaults {
        int verifyDelay = 0;
        int verifyReset = 0;
        int debounce = 0;
        int dialerLineTest = 0;
        db::Blob psData;
    };

    BuildContext& context() const { return context_; }
    const ProjectSettings& project() const { return project_; }
    // The MarketData row of Project.Market, read when first needed.
    const MarketDefaults& market();
    // The first 6 bytes of the TradDevConfig row (Project.Market, type).
    std::array<std::uint8_t, 6> circuitData(int vornIndex);
    // Type of the Object row (panel, card, address), if there is one.
    std::optional<int> objectType(int panel, int card, int address);
    // The panel type's CPU code: Cabinets.CCUIndex of (brand, PanelType).
    int ccuPanelType(int panelType);

    // Throws "<table>.db has no row for <key>." translated.
    [[noreturn]] void missingRow(const std::string& table, const std::string& key) const;

    // Work tables.
    db::Table tblCabinet;
    db::Table tblCards;
    db::Table tblFilters;
    db::Table tblAnnCard;
    db::Table tblSwitches;
    db::Table tblObject;
    db::Table tblVexa;
    db::Table tblDalvo;
    db::Table tblDalvoSensors;
    db::Table tblDalvoModules;
    db::Table tblMardoCabinet;
    db::Table tblDialer;
    db::Table tblAccounts;
    // Lookups.
    db::Table tblCabinets;
    db::Table tblMarketData;
    db::Table tblTradDevConfig;
    db::Table tblDalvoSensy;
    db::Table tblDalvoModels;
    db::Table tblDevTypes;

private:
    BuildContext& context_;
    ProjectSettings project_;
    std::optional<MarketDefaults> market_;
};

// Writes the card configuration section of context.panel.
class TResourceConfig {
public:
    static constexpr std::size_t kTableSize = layout::card_config::kTableSize;
    static constexpr int kEntries = layout::card_config::kEntryCount;

    explicit TResourceConfig(BuildContext& context);
    // The card table and the strings, from the stream's position; leaves the
    // position at the end of the last string.
    void Write(ByteStream& stream);

private:
    struct Entry {
        unsigned type = model::kEmptyCardType;
        std::uint32_t address = 0;
    };

    BuildContext& context_;
};

} // namespace image
