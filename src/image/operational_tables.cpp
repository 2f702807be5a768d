#include "image/operational_tables.h"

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

constexpr int kBrandsWithOwnIndicators[] = {5, 6};
constexpr unsigned kOwnIndicatorMasks[] = {0x40, 0x10, 0x08};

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

std::uint32_t u32Of(db::Table& t, const char* field)
{
    return static_cast<std::uint32_t>(t[field].asInt64());
}

} // namespace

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
    using namespace optables;
    db::Table project(context_.session, kWork, "Project");
    openSingleRow(project, context_.state, "Project.db");
    const int market = project["Market"].asInteger();

    // The market's block, patched in a stream of its own and copied in one go.
    ByteStream block;
    block.bytes(marketBlock(context_, market, "OpConfig", kOpConfigSize));

    block.putU32At(kSilenceResoundAt, u32Of(project, "SilenceResound"));
    block.putU16At(kACDelayAt, u32Of(project, "ACDelay"));
    block.putU16At(kSilenceInhibitAt, u32Of(project, "SilenceInhibit"));
    block.putU16At(kWaterflowAt, project["WaterFlow"].asBoolean() ? 1 : 0);
    block.putU16At(kAutoSilAt, u32Of(project, "AutoSil"));
    if (context_.debugFlag) {
        db::Table debug(context_.session, kWork, "Debug");
        openSingleRow(debug, context_.state, "Debug.db");
        block.putU16At(kUserTimeoutAt, u32Of(debug, "UserTimeout"));
    }
    unsigned signalOptions = 10;
    if (project["ASil"].asInteger() == 1)
        signalOptions += 1;
    if (project["Drill"].asInteger() == 1)
        signalOptions += 4;
    block.putU16At(kSignalOptionsAt, signalOptions);
    block.putU16At(kTwoStageAt, project["TwoStage"].asBoolean() ? 300 : 0);
    block.putU16At(kTroubleReminderAt, project["TroubleReminder"].asBoolean() ? 1425 : 0);
    const unsigned modeWord = (static_cast<unsigned>(DelayMode(context_.session, market)) << 8) |
                              (static_cast<unsigned>(project["Language"].asInteger()) << 3) |
                              (project["ZoneResound"].asBoolean() ? 4u : 0u);
    block.putU16At(kModeWordAt, modeWord);
    block.seek(kMarketAt);
    block.u8(static_cast<unsigned>(market));
    for (int brand : kBrandsWithOwnIndicators) {
        if (context_.brand != brand)
            continue;
        for (int i = 0; i < 3; ++i) {
            block.seek(kCommonIndicatorAt[i]);
            block.u8(kOwnIndicatorMasks[i]);
        }
    }
    stream.bytes(block.data());
}

void TProfiles::Write(ByteStream& stream)
{
    stream.fill(0xFF, 12);
    stream.fill(0x00, 12);
    for (int end : {0xFF, 0x00}) {
        for (unsigned n = 0; n <= 9; ++n)
            stream.u8(n);
        stream.fill(static_cast<unsigned>(end), 2);
    }
}

void TContacts::Write(ByteStream& stream)
{
    stream.bytes(marketBlock(context_, projectMarket(context_), "Contacts", optables::kContactsSize));
}

void TTimeControls::Write(ByteStream& stream)
{
    // The scratch copy: it holds the dialer's test-call timers too.
    db::Table time(context_.session, kTemp, "Time");
    time.open();
    time.setIndexName("ByMinute");
    stream.u16(static_cast<unsigned>(time.recordCount()));
    for (time.first(); !time.eof(); time.next()) {
        stream.u32(u32Of(time, "Hours"));
        stream.u8(u32Of(time, "Minute"));
        stream.u8(u32Of(time, "Address"));
        stream.u16(u32Of(time, "Month"));
        stream.u16(u32Of(time, "DayOfWeek"));
        stream.u32(u32Of(time, "Date"));
        stream.u32(u32Of(time, "Duration"));
    }
}

void TRoutingTables::Write(ByteStream& stream)
{
    db::Table routing(context_.session, kWork, "Routing");
    routing.open();
    for (routing.first(); !routing.eof(); routing.next())
        stream.u16(u32Of(routing, "Mask"));
}

void TECPData::Write(ByteStream& stream)
{
    static const std::uint8_t kBytes[optables::kECPDataSize] = {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00,
                                                                0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00};
    stream.bytes(kBytes, sizeof kBytes);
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
    const TUserPointers user(context_);
    const std::size_t pointers = stream.position();
    stream.fill(0, 16);
    std::size_t slot = pointers;
    for (const std::string* text : {&user.Facility, &user.Programmer, &user.Phone, &user.Company}) {
        stream.putU32At(slot, context_.address(stream.position()));
        slot += 4;
        // The panel reads texts of even length; a 0 character makes up the odd one.
        std::string bytes = panelText(*text);
        if (bytes.size() % 2 != 0)
            bytes.push_back('\0');
        stream.u16(static_cast<unsigned>(bytes.size()));
        stream.raw(bytes);
    }
}

// ---------------------------------------------------------------------------

std::vector<std::string> TLogicLabelsDataModule::Labels(const char* alias, const char* table, bool testTimersToo)
{
    db::Table rows(context_.session, alias, table);
    rows.open();
    if (!testTimersToo)
        rows.filter("Address < %d", optables::kFirstTestTimer);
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
    using optables::kLabelSize;
    struct Source {
        const char* alias;
        const char* table;
        bool testTimersToo;
    };
    // The directory's first entry stays empty.
    static const Source kSources[] = {{kWork, "Zone", true},    {kWork, "And", true},
                                      {kWork, "Matrix", true},  {kWork, "Service", true},
                                      {kTemp, "Time", false},   {kTemp, "OutputGroup", true}};
    TLogicLabelsDataModule data(context_);

    const std::size_t directory = stream.position();
    stream.fill(0, 6 * optables::kLabelDirectoryEntries);
    std::size_t entry = directory + 6;
    for (const Source& source : kSources) {
        const std::vector<std::string> labels = data.Labels(source.alias, source.table, source.testTimersToo);
        if (!labels.empty()) {
            stream.putU16At(entry, static_cast<unsigned>(labels.size()));
            stream.putU32At(entry + 2, context_.address(stream.position()));
            for (const std::string& label : labels) {
                const std::string bytes = panelText(label).substr(0, kLabelSize);
                stream.raw(bytes);
                stream.fill(0, kLabelSize - bytes.size());
            }
            if (labels.size() * kLabelSize % 2 != 0)
                stream.u8(0xFF);
        }
        entry += 6;
    }
}

// ---------------------------------------------------------------------------

void TDialerDefaults::Write(ByteStream& stream)
{
    struct Entry {
        unsigned code;
        const char* account;
        unsigned priority;
        const char* message;
    };
    static const Entry kEntries[optables::kDialerEntries] = {
        {65, "DefAlarmAccount", 79, "DefAlarmMsg"},   {65, "DefTrblAccount", 210, "DefTrblMsg"},
        {65, "DefSupAccount", 160, "DefSupMsg"},      {129, "DefAlarmAccount", 79, "DefAlarmRstMsg"},
        {129, "DefTrblAccount", 210, "DefTrblRstMsg"}, {129, "DefSupAccount", 160, "DefSupRstMsg"}};
    constexpr int kContactIdFormat = 1;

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

        const std::size_t start = stream.position();
        for (unsigned b : {e.code, 35u, 1u, 14u, e.priority, static_cast<unsigned>(account), 0u, 0u})
            stream.u8(b);
        if (format == kContactIdFormat && message.empty()) {
            stream.u8(9);
            stream.fill(0x00, 10);
            stream.fill(0xFF, 9);
            stream.fill(0x00, 2);
            continue;
        }
        // A longer message would run into the next entry.
        if (message.size() > optables::kMaxDialerMessage)
            throw std::runtime_error(context_.state.format(
                "The default dialer message %s is longer than %d characters.", text,
                static_cast<int>(optables::kMaxDialerMessage)));
        stream.u8(static_cast<unsigned>(message.size()));
        stream.raw(message);
        std::size_t padded = message.size();
        if (padded % 2 == 0) {
            stream.u8(0);
            ++padded;
        }
        stream.u16(static_cast<unsigned>((padded + 1) / 2 + 4));
        stream.u16(0xFFFF);
        while (stream.position() - start < optables::kDialerEntrySize)
            stream.u16(0xFFFF);
    }
}

} // namespace image
