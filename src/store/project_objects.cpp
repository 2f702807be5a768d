/*
 * Fills a project's work tables with the rows its cards, cabinets and market imply, reading
 * reference rows from the static tables. Object rows go through CardObjectTable, which narrows the
 * Object cursor to one card and, per address, edits or appends a row, sets its fields, copies the
 * device-type flags of its Type and posts. CreateNewProjectObjects runs the full order for a new
 * project: market defaults first, since they set the Language by which pseudo points are chosen,
 * then the built-in cards' pseudo points, cabinet points and card objects, and the Brand last.
 * Card batches are committed together on the Object file after their last row.
 */
#include "project_objects.h"

#include "branding.h"

#include "db/query.h"
#include "db/session.h"
#include "db/table.h"
#include "i18n/format.h"
#include "model/aliases.h"
#include "model/cards.h"
#include "model/markets.h"
#include "model/object_types.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace store {

namespace {

using model::alias::kStatic;
using model::alias::kWork;

// Address of the communications point that each cabinet gets on its card 0.
constexpr int kCommunicationsAddress = 5;

// First address of the two on-board outputs of each loop card; the second output takes the next
// address.
constexpr int kTessaraOutputs = 270;
constexpr int kAdcOutputs = 340;

// The OpConfig fields that hold the project's market options; the rest of the
// block belongs to the configuration image.
constexpr std::size_t kSilenceResoundAt = 4; // 4 bytes
constexpr std::size_t kACDelayAt = 8;
constexpr std::size_t kSilenceInhibitAt = 10;
constexpr std::size_t kWaterFlowAt = 12;
constexpr std::size_t kAutoSilAt = 14;
constexpr std::size_t kSignalOptionsAt = 18;
constexpr std::size_t kTwoStageAt = 24;
constexpr std::size_t kTroubleReminderAt = 34;
constexpr std::size_t kLanguageWordAt = 38;
// One past the last byte read: the language word at 38 ends at 40, so a block at least this long
// keeps every read below inside it.
constexpr std::size_t kMarketFieldsEnd = 40;

// This bit and the next are read from the signal options word.
constexpr unsigned kSilenceVisualsBit = 0x0001;
constexpr unsigned kDrillVisualsBit = 0x0004;
// Read from the language word, whose five bits from bit 3 up hold the language number.
constexpr unsigned kZoneResoundBit = 0x0004;
constexpr unsigned kLanguageShift = 3;
constexpr unsigned kLanguageMask = 0x1F;

// Reads width bytes from at, most significant first: bytes 0x01 0x2C with width 2 give 300. The
// caller keeps at + width within the blob.
std::uint32_t readBigEndian(const db::Blob& b, std::size_t at, std::size_t width)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v = (v << 8) | b[at + i];
    return v;
}

struct ProjectSettings {
    int language = 0;
    int market = 0;
    int brand = kStandardBrand;
};

ProjectSettings readProject(db::Session& session)
{
    db::Table project(session, kWork, "Project");
    project.open();
    ProjectSettings s;
    // With no Project row the defaults stand: language and market 0 and the standard brand.
    if (project.isEmpty())
        return s;
    project.first();
    s.language = project["Language"].asInteger();
    s.market = project["Market"].asInteger();
    s.brand = project["Brand"].asInteger();
    return s;
}

// The single Project row in edit mode.
void editProjectRow(db::Table& project)
{
    project.open();
    // Appending only when the table is empty keeps Project at a single row; otherwise the first
    // row is edited.
    if (project.isEmpty()) {
        project.append();
    } else {
        project.first();
        project.edit();
    }
}

// The Object cursor of one card: narrowed so that a find after each post
// reloads only that card's rows, whatever the size of the project.
class CardObjectTable {
public:
    CardObjectTable(db::Session& session, int panel, int card)
        : object_(session, kWork, "Object"), devTypes_(session, kStatic, "DevTypes"), panel_(panel), card_(card)
    {
        object_.open();
        object_.filter("Panel = %d and Card = %d", panel, card);
        devTypes_.open();
    }

    db::Table& table() { return object_; }
    db::Table& devTypes() { return devTypes_; }

    // Puts the row of the address in edit mode; adds it when the card lacks it.
    db::Table& editOrAppend(int address)
    {
        // The find runs within the narrowed cursor; on a miss the appended row gets the key
        // fields, so the posted row belongs to this card.
        if (object_.find(panel_, card_, address)) {
            object_.edit();
        } else {
            object_.append();
            object_["Panel"].setInteger(panel_);
            object_["Card"].setInteger(card_);
            object_["Address"].setInteger(address);
        }
        return object_;
    }

    void write(int address, int type, const std::string& text1, const std::string& text2, int route, bool isPseudo)
    {
        editOrAppend(address);
        object_["Type"].setInteger(type);
        object_["Text1"].setString(text1);
        object_["Text2"].setString(text2);
        object_["Route"].setInteger(route);
        // AltRoute starts out equal to Route.
        object_["AltRoute"].setInteger(route);
        object_["IsPseudo"].setBoolean(isPseudo);
        // Must follow the Type assignment, because the flags are looked up by the Type just set.
        SetDeviceTypeFlags(object_, devTypes_);
        object_.post();
    }

private:
    db::Table object_;
    db::Table devTypes_;
    int panel_;
    int card_;
};

std::string pseudoText(const std::string& format, int number)
{
    // Pseudo texts are already in the panel's language, which need not be the
    // one the program speaks, so they are not translated again.
    return i18n::formatText(format, {i18n::formatArg(number)});
}

std::string addressText(const char* format, int panel, int card, int address)
{
    // Printf-style widths: "%2.2d %2.2d %3.3d" for panel 1, card 3 and address 270 gives "01 03
    // 270".
    return i18n::formatText(format, {i18n::formatArg(panel), i18n::formatArg(card), i18n::formatArg(address)});
}

int pseudoCardTypeOfCabinet(db::Session& session, int cabinet, int brand)
{
    db::Table cabinets(session, kWork, "Cabinet");
    cabinets.open();
    // A cabinet whose type is unknown still gets the main CPU's point.
    if (!cabinets.find(cabinet)) {
        // An empty Cabinet table falls back to the main CPU card type; otherwise the first
        // cabinet's PanelType is used.
        if (cabinets.isEmpty())
            return model::kMainCpuCardType;
        cabinets.first();
    }
    const int panelType = cabinets["PanelType"].asInteger();

    db::Table types(session, kStatic, "Cabinets");
    types.open();
    // The exact brand and panel type are tried first.
    if (types.find(brand, panelType))
        return types["PseudoCardType"].asInteger();
    // New runs before the project carries the installation's brand; a type
    // has the same pseudo card in every brand that offers it.
    types.filter("Index = %d", panelType);
    // A panel type that no brand offers also falls back to the main CPU card type.
    if (types.isEmpty())
        return model::kMainCpuCardType;
    types.first();
    return types["PseudoCardType"].asInteger();
}

// Loop cards: the two on-board signal outputs and the card's settings row.
void writeLoopOutputs(const AppState& state, CardObjectTable& objects, int panel, int card,
                      int firstAddress, int firstType, int secondType)
{
    // Both outputs share one translated Text1; Text2 carries the address, which tells them apart.
    const std::string text1 = state.Translate("Output");
    const int types[2] = {firstType, secondType};
    for (int i = 0; i < 2; ++i) {
        const int address = firstAddress + i;
        objects.write(address, types[i], text1, addressText("%2.2d %2.2d %3.3d", panel, card, address), 0,
                      false);
    }
}

void writeCardSettings(db::Session& session, const char* table, int panel, int card, int output1, int output2,
                       bool hasMapping)
{
    // Edits the card's settings row or adds it, resets Wiring, and Mapping only where the table
    // has it, to 0, and stores the two output types.
    db::Table t(session, kWork, table);
    t.open();
    if (t.find(panel, card)) {
        t.edit();
    } else {
        t.append();
        t["Panel"].setInteger(panel);
        t["Card"].setInteger(card);
    }
    t["Wiring"].setInteger(0);
    if (hasMapping)
        t["Mapping"].setInteger(0);
    t["Output1"].setInteger(output1);
    t["Output2"].setInteger(output2);
    t.post();
}

// Zone cards: one circuit per address, with the signal outputs where the card has them.
template <class TypeOf>
void writeCircuits(CardObjectTable& objects, int panel, int card, int count, const std::string& text1, TypeOf typeOf)
{
    // Addresses start at 1 because address 0 holds the card object row.
    for (int address = 1; address <= count; ++address)
        objects.write(address, typeOf(address), text1, addressText("%2.2d %2.2d %2.2d", panel, card, address),
                      0, false);
}

std::string deviceTypeText(db::Table& devTypes, int type)
{
    // An unknown type gives an empty text.
    return devTypes.find(type) ? devTypes["DeviceType"].asString() : std::string();
}

} // namespace

void SetDeviceTypeFlags(db::Table& object, db::Table& devTypes)
{
    static const char* const flags[] = {"UsewithAnd",         "UsewithMatrix",      "UsewithService",
                                        "UsewithAlarmZone",   "UsewithSupZone",     "UsewithMonitorZone",
                                        "IsInput",            "IsOutput",           "IsLed"};
    // An unknown Type clears every flag; Disabled is cleared in either case.
    const bool known = devTypes.find(object["Type"].asInteger());
    for (const char* f : flags)
        object[f].setBoolean(known && devTypes[f].asBoolean());
    object["Disabled"].setBoolean(false);
}

void SetDeviceTypeFlags(db::Table& object)
{
    // Opens a DevTypes cursor on each call; the two-argument form lets a caller reuse one, as
    // CardObjectTable does.
    db::Table devTypes(object.session(), kStatic, "DevTypes");
    devTypes.open();
    SetDeviceTypeFlags(object, devTypes);
}

void CreatePseudoPoints(db::Session& session, const AppState&, int cardType, int panel, int card)
{
    // Pseudo rows are chosen by the Project's language, so that has to be set before this runs.
    const ProjectSettings project = readProject(session);
    auto rows = session.select(kStatic, "select * from Pseudo where Language = %d and CardType = %d",
                               project.language, cardType);
    db::Table except(session, kStatic, "PseudoExcept");
    except.open();
    CardObjectTable objects(session, panel, card);
    // All rows of the card are committed together once the loop has ended.
    db::Transaction tx(objects.table().file());
    for (rows->first(); !rows->eof(); rows->next()) {
        const int address = (*rows)["Address"].asInteger();
        // The number in Text1 is the card, or the panel when the card is 0: panel 2, card 0 gives
        // 2. IsPseudo holds unless PseudoExcept lists this card type and address.
        objects.write(address, (*rows)["Vorn Index"].asInteger(),
                      pseudoText((*rows)["Text1"].asString(), card == 0 ? panel : card), (*rows)["Text2"].asString(),
                      (*rows)["Route"].asInteger(), !except.find(cardType, address));
    }
    tx.commit();
}

void CreateCabinetPoint(db::Session& session, const AppState&, int cabinet)
{
    const ProjectSettings project = readProject(session);
    // The cabinet's panel type picks the card type whose Pseudo rows apply.
    const int cardType = pseudoCardTypeOfCabinet(session, cabinet, project.brand);
    db::Table pseudo(session, kStatic, "Pseudo");
    pseudo.open();
    // A card type without a row at the communications address gets no cabinet point, and no error.
    if (!pseudo.find(project.language, cardType, kCommunicationsAddress))
        return;
    // The point sits on card 0 of the panel numbered like the cabinet, and it is always pseudo.
    CardObjectTable objects(session, cabinet, 0);
    objects.write(kCommunicationsAddress, pseudo["Vorn Index"].asInteger(),
                  pseudoText(pseudo["Text1"].asString(), cabinet), pseudo["Text2"].asString(),
                  pseudo["Route"].asInteger(), true);
}

void CreateCardObject(db::Session& session, const AppState& state, int panel, int card)
{
    CardObjectTable objects(session, panel, card);
    // Card 0 is labelled by its panel, as "Panel 01, Card"; any other card gets "Card 03".
    const std::string text1 = card == 0 ? state.format("Panel %2.2d, Card", panel) : state.format("Card %2.2d", card);
    objects.write(0, model::kCardObjectType, text1, state.Translate("Communications"), 0, false);
}

void CreateCardObjects(db::Session& session, const AppState& state, int cardType, int panel, int card)
{
    // EN54 has no separate audible and visual signals on the cards.
    const bool en54 = readProject(session).market == model::kEn54Market;
    // Outside EN54 the first output is visual and the second audible; under EN54 both are common
    // alarm.
    const int firstOutput = en54 ? model::kCommonAlarmType : model::kVisualSignalType;
    const int secondOutput = en54 ? model::kCommonAlarmType : model::kAudibleSignalType;

    CardObjectTable objects(session, panel, card);
    db::Transaction tx(objects.table().file());
    // Every named card type first gets its card object at address 0; power supply and dialer cards
    // get nothing more.
    switch (cardType) {
    case model::kPowerSupplyCardType:
    case model::kDialerCardType:
        CreateCardObject(session, state, panel, card);
        break;
    case model::kTessaraCardType:
        CreateCardObject(session, state, panel, card);
        writeLoopOutputs(state, objects, panel, card, kTessaraOutputs, firstOutput, secondOutput);
        // Tessara settings go to Vexa, which has a Mapping column; ADC settings go to Dalvo, which
        // has none.
        writeCardSettings(session, "Vexa", panel, card, firstOutput, secondOutput, true);
        break;
    case model::kAdcCardType:
        CreateCardObject(session, state, panel, card);
        writeLoopOutputs(state, objects, panel, card, kAdcOutputs, firstOutput, secondOutput);
        writeCardSettings(session, "Dalvo", panel, card, firstOutput, secondOutput, false);
        break;
    case model::kZone8CardType:
        CreateCardObject(session, state, panel, card);
        // On the 8-circuit card address 4 is the second output and 8 the first; addresses 1-3 and
        // 5-7 are smoke detectors.
        writeCircuits(objects, panel, card, 8, state.Translate("Conventional"), [&](int a) {
            return a == 4 ? secondOutput : a == 8 ? firstOutput : model::kSmokeDetectorType;
        });
        break;
    case model::kZone16CardType:
        CreateCardObject(session, state, panel, card);
        // On the 16-circuit card addresses 13-14 take the second output and 15-16 the first; 1-12
        // are smoke detectors.
        writeCircuits(objects, panel, card, 16, state.Translate("Conventional"), [&](int a) {
            return a == 13 || a == 14 ? secondOutput : a == 15 || a == 16 ? firstOutput : model::kSmokeDetectorType;
        });
        break;
    case model::kRelayCardType:
        CreateCardObject(session, state, panel, card);
        // Relay circuits are labelled with the DevTypes text of the relay type, which is empty
        // when DevTypes lacks it.
        writeCircuits(objects, panel, card, 8, deviceTypeText(objects.devTypes(), model::kRelayType),
                      [](int) { return model::kRelayType; });
        break;
    default: {
        // Cards without entries of their own keep an existing placeholder as
        // a communications input.
        db::Table& object = objects.table();
        // A card without that placeholder gets no rows at all.
        if (object.find(panel, card, 0)) {
            object.edit();
            object["Type"].setInteger(model::kCardObjectType);
            object["IsPseudo"].setBoolean(false);
            object["IsInput"].setBoolean(true);
            object.post();
        }
        break;
    }
    }
    tx.commit();
}

void ApplyMarketDefaults(db::Session& session, const AppState& state, int market)
{
    db::Table markets(session, kStatic, "MarketData");
    markets.open();
    // An unknown market or a block that is too short throws before the Project row is touched.
    if (!markets.find(market))
        throw std::runtime_error(state.format("Market %d has no default settings.", market));
    const db::Blob block = markets["OpConfig"].asBlob();
    if (block.size() < kMarketFieldsEnd)
        throw std::runtime_error(state.format("The default settings of market %d are damaged.", market));

    // Fields are two-byte big-endian words; SilenceResound alone takes four bytes.
    auto word = [&](std::size_t at) { return readBigEndian(block, at, 2); };
    const std::uint32_t signalOptions = word(kSignalOptionsAt);
    const std::uint32_t languageWord = word(kLanguageWordAt);

    db::Table project(session, kWork, "Project");
    editProjectRow(project);
    project["Market"].setInteger(market);
    project["SilenceResound"].setInteger(readBigEndian(block, kSilenceResoundAt, 4));
    project["ACDelay"].setInteger(word(kACDelayAt));
    project["SilenceInhibit"].setInteger(word(kSilenceInhibitAt));
    project["WaterFlow"].setBoolean(word(kWaterFlowAt) != 0);
    project["AutoSil"].setInteger(word(kAutoSilAt));
    // ASil and Drill each come from a single bit of the signal options word and are stored as 0 or
    // 1.
    project["ASil"].setInteger((signalOptions & kSilenceVisualsBit) ? 1 : 0);
    project["Drill"].setInteger((signalOptions & kDrillVisualsBit) ? 1 : 0);
    project["TwoStage"].setBoolean(word(kTwoStageAt) != 0);
    project["TroubleReminder"].setBoolean(word(kTroubleReminderAt) != 0);
    // A language word of 0x0014 gives language (20 >> 3) & 31 = 2 and, with bit 0x0004 set,
    // ZoneResound true.
    project["Language"].setInteger((languageWord >> kLanguageShift) & kLanguageMask);
    project["ZoneResound"].setBoolean((languageWord & kZoneResoundBit) != 0);
    project.post();
}

void CreateNewProjectObjects(db::Session& session, const AppState& state, int brand)
{
    ApplyMarketDefaults(session, state, brandInfo(brand).defaultMarket);

    struct BuiltIn {
        int cardType, panel, card;
    };
    // The system card, then the main cabinet's CPU and power supply.
    static constexpr BuiltIn kBuiltIn[] = {{model::kSystemCardType, 0, 0},
                                           {model::kMainCpuCardType, 1, 0},
                                           {model::kPowerSupplyCardType, 1, model::kPowerSupplySlot}};
    // Cabinet numbers 1 to 9 each get a point, whether or not such a cabinet exists yet.
    constexpr int kCabinets = 9;
    for (const BuiltIn& b : kBuiltIn) {
        CreatePseudoPoints(session, state, b.cardType, b.panel, b.card);
        // Cabinet points follow the system card's pseudo points and come before its card objects.
        if (b.cardType == model::kSystemCardType) {
            // Every cabinet number has its point, so a cabinet added later is
            // already reported.
            for (int n = 1; n <= kCabinets; ++n)
                CreateCabinetPoint(session, state, n);
        }
        CreateCardObjects(session, state, b.cardType, b.panel, b.card);
    }

    // Brand is written only after all cards, so the steps above do not yet read this brand; the
    // cabinet lookup's fallback across brands covers that.
    db::Table project(session, kWork, "Project");
    editProjectRow(project);
    project["Brand"].setInteger(brand);
    project.post();
}

} // namespace store
