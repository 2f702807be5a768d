/*
 * Writes the image's fixed operational blocks: the operational configuration, built from the
 * market's defaults and patched with project settings, plus the profiles and ECP constants, the
 * market contacts, time controls, routing masks, user texts, logic labels and dialer defaults.
 * Each Write appends at the stream's current position. Several of them lay out fixed-offset
 * records by seeking relative to a saved start, then leave the stream after what they wrote.
 * DelayMode scans the work command table to choose the delay mode packed into the configuration's
 * mode word. An empty Project.db, Debug.db or Dialer.db stops the build, as does a missing or
 * short MarketData block.
 */
#include "image/operational_tables.h"

#include "image/layout/contacts.h"
#include "image/layout/dialer_defaults.h"
#include "image/layout/ecp_data.h"
#include "image/layout/logic_labels.h"
#include "image/layout/operational_config.h"
#include "image/layout/profiles.h"
#include "image/layout/routing_tables.h"
#include "image/layout/time_controls.h"
#include "image/layout/user_info.h"

#include "db/session.h"
#include "db/table.h"
#include "model/aliases.h"
#include "model/command_codes.h"
#include "model/markets.h"
#include "model/object_types.h"

#include <cstdint>
#include <stdexcept>
#include <tuple>

namespace image {

namespace {

using model::alias::kStatic;
using model::alias::kTemp;
using model::alias::kWork;

// Brands 5 and 6 write their own masks over the market's common indicator bytes. The mask array is
// sized by kCommonIndicators, so entry i pairs with offset i.
constexpr int kBrandsWithOwnIndicators[] = {5, 6};
constexpr unsigned kOwnIndicatorMasks[layout::operational_config::kCommonIndicators.size()] = {0x40, 0x10, 0x08};

// The four commands that drive an output; DelayMode only counts these when they follow a delay.
bool isOutputCommand(int command)
{
    return command == model::kActivateCommand || command == model::kMarchTimeCommand ||
           command == model::kTemporalCommand || command == model::kCaliforniaCommand;
}

// The first row of a one-row table (Project, Debug, Dialer); a project
// without it cannot be built.
void openSingleRow(db::Table& table, const store::AppState& state, const char* fileName)
{
    table.open();
    table.first();
    if (table.eof())
        throw std::runtime_error(state.format("The table %s is empty.", fileName));
}

int projectMarket(BuildContext& context)
{
    db::Table project(context.session, kWork, "Project");
    openSingleRow(project, context.state, "Project.db");
    return project["Market"].asInteger();
}

// The first `size` bytes of one of the market's blocks.
db::Blob marketBlock(BuildContext& context, int market, const char* field, std::size_t size)
{
    db::Table markets(context.session, kStatic, "MarketData");
    markets.open();
    if (!markets.find(market))
        throw std::runtime_error(context.state.format("The table %s has no row with %s = %d.", "MarketData.db",
                                                      "Index", market));
    db::Blob block = markets[field].asBlob();
    if (block.size() < size)
        throw std::runtime_error(context.state.format("The %s block of market %d in %s is shorter than %d bytes.",
                                                      field, market, "MarketData.db", static_cast<int>(size)));
    block.resize(size);
    return block;
}

// Every numeric project or time column that goes into the image is read through here, as a 64-bit
// value narrowed to 32 bits.
std::uint32_t u32Of(db::Table& t, const char* field)
{
    return static_cast<std::uint32_t>(t[field].asInt64());
}

} // namespace

// Returns 0 outside the EN54 market. Otherwise it returns 2 as soon as, within one response (owner
// plus response number), an output command follows a delay and targets an object of audible signal
// type; failing that, 1 if any delay command exists, else 0. For example, Delay then Activate on a
// bell gives 2, while Activate on a bell then Delay gives 1.
int DelayMode(db::Session& session, int market)
{
    if (market != model::kEn54Market)
        return 0;

    db::Table commands(session, kWork, "ObjectCmd");
    commands.open();
    db::Table objects(session, kWork, "Object");
    objects.open();

    // Rows come in key order, so the rows of one response are consecutive and
    // their order is their position within it.
    bool anyDelay = false;
    // The -1 sentinel matches no real key, so the first row always starts a new response and
    // clears the delay flag.
    std::tuple<int, int, int, int> response{-1, -1, -1, -1};
    bool delayEarlierInResponse = false;
    for (commands.first(); !commands.eof(); commands.next()) {
        const std::tuple<int, int, int, int> key{commands["Panel"].asInteger(), commands["Card"].asInteger(),
                                                 commands["Address"].asInteger(), commands["Response"].asInteger()};
        if (key != response) {
            response = key;
            delayEarlierInResponse = false;
        }
        const int command = commands["Command"].asInteger();
        if (command == model::kDelayCommand) {
            anyDelay = true;
            delayEarlierInResponse = true;
        } else if (delayEarlierInResponse && isOutputCommand(command) &&
                   objects.find(commands["CmdPanel"].asInteger(), commands["CmdCard"].asInteger(),
                                commands["Device"].asInteger()) &&
                   objects["Type"].asInteger() == model::kAudibleSignalType) {
            return 2;
        }
    }
    return anyDelay ? 1 : 0;
}

// ---------------------------------------------------------------------------

void TOperationalConfig::Write(ByteStream& stream)
{
    namespace L = layout::operational_config;
    db::Table project(context_.session, kWork, "Project");
    openSingleRow(project, context_.state, "Project.db");
    const int market = project["Market"].asInteger();

    // The market's block, patched in a stream of its own and copied in one go.
    ByteStream block;
    block.bytes(marketBlock(context_, market, "OpConfig", L::kSize));

    block.putU32At(L::kSilenceResound, u32Of(project, "SilenceResound"));
    block.putU16At(L::kACDelay, u32Of(project, "ACDelay"));
    block.putU16At(L::kSilenceInhibit, u32Of(project, "SilenceInhibit"));
    block.putU16At(L::kWaterflow, project["WaterFlow"].asBoolean() ? 1 : 0);
    block.putU16At(L::kAutoSilence, u32Of(project, "AutoSil"));
    // UserTimeout is patched only when the debug flag is set; otherwise the market's default
    // stays.
    if (context_.debugFlag) {
        db::Table debug(context_.session, kWork, "Debug");
        openSingleRow(debug, context_.state, "Debug.db");
        block.putU16At(L::kUserTimeout, u32Of(debug, "UserTimeout"));
    }
    // The extra signal flags are added only when the columns hold exactly 1; any other value
    // leaves just the base.
    unsigned signalOptions = L::kSignalBase;
    if (project["ASil"].asInteger() == 1)
        signalOptions += L::kSignalAutoSilence;
    if (project["Drill"].asInteger() == 1)
        signalOptions += L::kSignalDrill;
    block.putU16At(L::kSignalOptions, signalOptions);
    block.putU16At(L::kTwoStage, project["TwoStage"].asBoolean() ? L::kTwoStageOn : 0);
    block.putU16At(L::kTroubleReminder, project["TroubleReminder"].asBoolean() ? L::kTroubleReminderOn : 0);
    // Delay mode, language and the zone resound bit share one word at the layout's shifts, so
    // DelayMode runs here once per write and rescans the whole command table.
    const unsigned modeWord = (static_cast<unsigned>(DelayMode(context_.session, market)) << L::kDelayModeShift) |
                              (static_cast<unsigned>(project["Language"].asInteger()) << L::kLanguageShift) |
                              (project["ZoneResound"].asBoolean() ? L::kZoneResoundBit : 0u);
    block.putU16At(L::kModeWord, modeWord);
    block.seek(L::kMarket);
    block.u8(static_cast<unsigned>(market));
    // Only the build's own brand, if it is 5 or 6, overwrites the common indicator bytes; every
    // other brand keeps the market's values.
    for (int brand : kBrandsWithOwnIndicators) {
        if (context_.brand != brand)
            continue;
        for (std::size_t i = 0; i < L::kCommonIndicators.size(); ++i) {
            block.seek(L::kCommonIndicators[i]);
            block.u8(kOwnIndicatorMasks[i]);
        }
    }
    stream.bytes(block.data());
}

void TProfiles::Write(ByteStream& stream)
{
    stream.bytes(layout::profiles::kContent.data(), layout::profiles::kContent.size());
}

void TContacts::Write(ByteStream& stream)
{
    stream.bytes(marketBlock(context_, projectMarket(context_), "Contacts", layout::contacts::kSize));
}

void TTimeControls::Write(ByteStream& stream)
{
    // The scratch copy: it holds the dialer's test-call timers too.
    db::Table time(context_.session, kTemp, "Time");
    time.open();
    time.setIndexName("ByMinute");
    using R = layout::time_controls::Record;
    // The record count goes at start plus kCount and the records from start plus kRecords,
    // R::kSize bytes each, in ByMinute order. The at helper seeks to one field of the current
    // record.
    const std::size_t start = stream.position();
    stream.seek(start + layout::time_controls::kCount);
    // The count comes from recordCount, and the loop writes one record per row of the same
    // dataset.
    stream.u16(static_cast<unsigned>(time.recordCount()));
    std::size_t record = start + layout::time_controls::kRecords;
    for (time.first(); !time.eof(); time.next(), record += R::kSize) {
        const auto at = [&](std::size_t field) -> ByteStream& {
            stream.seek(record + field);
            return stream;
        };
        at(R::kHours).u32(u32Of(time, "Hours"));
        at(R::kMinute).u8(u32Of(time, "Minute"));
        at(R::kNumber).u8(u32Of(time, "Address"));
        at(R::kMonth).u16(u32Of(time, "Month"));
        at(R::kDayOfWeek).u16(u32Of(time, "DayOfWeek"));
        at(R::kDate).u32(u32Of(time, "Date"));
        at(R::kDuration).u32(u32Of(time, "Duration"));
    }
    // Leaves the stream at the end of the last record, or at the first record's place when there
    // are none. The field writes alone need not end there.
    stream.seek(record);
}

void TRoutingTables::Write(ByteStream& stream)
{
    db::Table routing(context_.session, kWork, "Routing");
    routing.open();
    // The assert guards the one-word write below: each Routing.db row becomes one 16-bit mask, in
    // table order.
    static_assert(layout::routing_tables::kMaskSize == 2, "one word per mask");
    for (routing.first(); !routing.eof(); routing.next())
        stream.u16(u32Of(routing, "Mask"));
}

void TECPData::Write(ByteStream& stream)
{
    stream.bytes(layout::ecp_data::kContent.data(), layout::ecp_data::kContent.size());
}

// ---------------------------------------------------------------------------

TUserPointers::TUserPointers(BuildContext& context)
{
    db::Table project(context.session, kWork, "Project");
    openSingleRow(project, context.state, "Project.db");
    Facility = project["Facility"].asString();
    Programmer = project["Programmer"].asString();
    Phone = project["Phone"].asString();
    Company = project["Company"].asString();
}

void TUserInfo::Write(ByteStream& stream)
{
    namespace L = layout::user_info;
    const TUserPointers user(context_);
    const std::size_t start = stream.position();
    const std::string* texts[L::kTextCount];
    texts[L::kFacility] = &user.Facility;
    texts[L::kProgrammer] = &user.Programmer;
    texts[L::kPhone] = &user.Phone;
    texts[L::kCompany] = &user.Company;
    // Zeroes everything up to where the texts begin, so the address slots start at 0 and are
    // filled in as each text is placed.
    stream.fill(0, L::kTexts);
    for (std::size_t i = 0; i < L::kTextCount; ++i) {
        // The address is taken before the text is written, so it points at this text's length
        // word.
        stream.putU32At(start + L::kAddresses + i * L::kAddressSize, context_.address(stream.position()));
        // The panel reads texts of even length; a 0 character makes up the odd one.
        std::string bytes = panelText(*texts[i]);
        if (bytes.size() % 2 != 0)
            bytes.push_back(static_cast<char>(L::kPad));
        // The length word counts the pad byte as well, so an odd 5-character text is stored with
        // length 6.
        stream.u16(static_cast<unsigned>(bytes.size()));
        stream.raw(bytes);
    }
}

// ---------------------------------------------------------------------------

std::vector<std::string> TLogicLabelsDataModule::Labels(const char* alias, const char* table, bool testTimersToo)
{
    // Unless testTimersToo is set, rows at or above the first test timer address are left out. The
    // list is sized by the highest address, which is read from the last row in key order, and each
    // label goes to slot address minus 1. With addresses 1 and 3, for example, the list holds
    // three labels and the second is empty. A table with no rows, or a highest address of 0 or
    // less, gives an empty list.
    db::Table rows(context_.session, alias, table);
    rows.open();
    if (!testTimersToo)
        rows.filter("Address < %d", layout::time_controls::kFirstTestTimer);
    if (rows.isEmpty())
        return {};
    rows.last();
    const int n = rows["Address"].asInteger();
    if (n <= 0)
        return {};
    std::vector<std::string> labels(static_cast<std::size_t>(n));
    for (rows.first(); !rows.eof(); rows.next()) {
        const int a = rows["Address"].asInteger();
        if (a >= 1 && a <= n)
            labels[static_cast<std::size_t>(a - 1)] = rows["Label"].asString();
    }
    return labels;
}

void TLogicLabels::Write(ByteStream& stream)
{
    namespace L = layout::logic_labels;
    using E = L::Entry;
    struct Source {
        L::Kind kind;
        const char* alias;
        const char* table;
        bool testTimersToo;
    };
    // The directory's first entry stays empty.
    static const Source kSources[] = {{L::kZones, kWork, "Zone", true},           {L::kAndGroups, kWork, "And", true},
                                      {L::kMatrices, kWork, "Matrix", true},      {L::kServices, kWork, "Service", true},
                                      {L::kTimeControls, kTemp, "Time", false}, {L::kOutputGroups, kTemp, "OutputGroup", true}};
    TLogicLabelsDataModule data(context_);

    // The directory is zeroed first, so a source with no labels leaves its entry at count 0 and
    // address 0. Each source's entry sits at its kind times E::kSize.
    const std::size_t directory = stream.position();
    stream.fill(0, L::kDirectorySize);
    for (const Source& source : kSources) {
        const std::vector<std::string> labels = data.Labels(source.alias, source.table, source.testTimersToo);
        if (labels.empty())
            continue;
        const std::size_t entry = directory + source.kind * E::kSize;
        stream.putU16At(entry + E::kCount, static_cast<unsigned>(labels.size()));
        // The entry's address is taken before the labels are written, so it points at the first
        // label.
        stream.putU32At(entry + E::kAddress, context_.address(stream.position()));
        for (const std::string& label : labels) {
            // Each label is cut to kLabelSize bytes of panel text and padded with kLabelFill, so
            // every label takes exactly kLabelSize bytes.
            const std::string bytes = panelText(label).substr(0, L::kLabelSize);
            stream.raw(bytes);
            stream.fill(L::kLabelFill, L::kLabelSize - bytes.size());
        }
        // When the block's total size is odd, one pad byte keeps the next block at an even offset.
        if (labels.size() * L::kLabelSize % 2 != 0)
            stream.u8(L::kBlockPad);
    }
}

// ---------------------------------------------------------------------------

void TDialerDefaults::Write(ByteStream& stream)
{
    namespace L = layout::dialer_defaults;
    namespace C = layout::dialer_command;
    using F = C::Field;
    struct Entry {
        unsigned sendOn;
        L::Event event;
        const char* account;
        const char* message;
    };
    // Three events sent on activation, then the same three on restoration; each pair shares its
    // account column and has its own message column.
    static const Entry kEntries[L::kEntries] = {
        {C::kSendOnActivation, L::kAlarm, "DefAlarmAccount", "DefAlarmMsg"},
        {C::kSendOnActivation, L::kTrouble, "DefTrblAccount", "DefTrblMsg"},
        {C::kSendOnActivation, L::kSupervisory, "DefSupAccount", "DefSupMsg"},
        {C::kSendOnRestoration, L::kAlarm, "DefAlarmAccount", "DefAlarmRstMsg"},
        {C::kSendOnRestoration, L::kTrouble, "DefTrblAccount", "DefTrblRstMsg"},
        {C::kSendOnRestoration, L::kSupervisory, "DefSupAccount", "DefSupRstMsg"}};

    db::Table dialer(context_.session, kWork, "Dialer");
    openSingleRow(dialer, context_.state, "Dialer.db");
    db::Table accounts(context_.session, kWork, "Accounts");
    accounts.open();

    for (const Entry& e : kEntries) {
        const int account = dialer[e.account].asInteger();
        const std::string text = dialer[e.message].asString();
        const std::string message = panelText(text);
        // A default naming an account that is gone is sent as a two-digit call.
        const int format = accounts.find(account) ? accounts["Format"].asInteger() : 0;

        // Every field is placed by seeking from the entry's start, so the fields' order in the
        // code does not matter.
        const std::size_t start = stream.position();
        stream.seek(start + F::kSendOn);
        stream.u8(e.sendOn);
        stream.seek(start + F::kClass);
        for (unsigned b : C::kClassBytes)
            stream.u8(b);
        stream.seek(start + F::kPriority);
        stream.u8(L::kPriority[e.event]);
        stream.seek(start + F::kAccount);
        stream.u8(static_cast<unsigned>(account));
        stream.seek(start + F::kDelay);
        stream.u16(0);
        stream.seek(start + F::kMessageLength);
        // A Contact ID account with an empty message gets the fixed blank pattern. The continue
        // also skips the fill loop below, so this entry ends where the pattern does.
        if (static_cast<unsigned>(format) == L::kContactIdFormat && message.empty()) {
            stream.u8(L::kBlankLength);
            stream.fill(0x00, L::kBlankZeros);
            stream.fill(0xFF, L::kBlankSet);
            stream.fill(0x00, L::kBlankTail);
            continue;
        }
        // A longer message would run into the next entry.
        if (message.size() > L::kMaxMessage)
            throw std::runtime_error(context_.state.format(
                "The default dialer message %s is longer than %d characters.", text,
                static_cast<int>(L::kMaxMessage)));
        stream.u8(static_cast<unsigned>(message.size()));
        stream.raw(message);
        // An even-length message gets a pad byte so that the length byte, text and pad add up to
        // an even count: 4 characters give 1 + 4 + 1 = 6 bytes, and 5 characters give 6 with no
        // pad.
        if (message.size() % 2 == 0)
            stream.u8(C::kMessagePad);
        stream.u16(C::SizeWord(message.size()));
        // Fill words run until the entry reaches kEntrySize; an entry already at that size gets
        // none.
        while (stream.position() - start < L::kEntrySize)
            stream.u16(L::kFillWord);
    }
}

} // namespace image
