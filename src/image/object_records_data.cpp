/*
 * Reads each table the logic object records need into memory, one pass per table, and then answers
 * the records' lookups from those maps without touching the database again. Open must run before
 * any lookup. It fills the scratch objects, device types, zone, AND and matrix groups, ObjectDev
 * members (kept both by group and by member), ObjectOz output links, ObjectCmd commands split by
 * response, routing masks and dialer priorities. A key with no row gives null, nullopt or a shared
 * empty vector, except RouteMask, DialerPriorityValue and EventMask, which throw with a message
 * naming the table and the point. The market's event table is read lazily on first use and then
 * kept.
 */
#include "image/object_records_data.h"

#include "db/query.h"
#include "db/session.h"
#include "db/table.h"
#include "model/aliases.h"

#include <stdexcept>

namespace image {

namespace {

using model::alias::kStatic;
using model::alias::kTemp;
using model::alias::kWork;

// The three fields of a point, looked up once for a whole reading.
struct PointFields {
    // The fields are looked up by name once, so each row only converts values. The defaults are
    // the usual key columns; readMembers and readOutputLinks pass other names to read a second
    // point from the same row.
    PointFields(db::Dataset& t, const char* panel = "Panel", const char* card = "Card", const char* address = "Address")
        : panel(t.field(panel)), card(t.field(card)), address(t.field(address))
    {
    }
    // Converts the dataset's current row, so it is only meaningful while the dataset is positioned
    // on a row.
    TPoint operator()() const { return {panel.asInteger(), card.asInteger(), address.asInteger()}; }
    db::Field panel, card, address;
};

// Returned by reference when a key has no entry, so callers can iterate the result without a
// check; being namespace statics, the references outlive the call.
const std::vector<TMemberRow> kNoMembers;
const std::vector<TPoint> kNoPoints;
const std::vector<TCommandRow> kNoCommands;

} // namespace

TObjectRecordsData::TObjectRecordsData(BuildContext& context) : context_(context) {}

void TObjectRecordsData::Open()
{
    // readProject runs first and throws on an empty Project.db before any other table is read; the
    // market it stores is what eventTable later looks up.
    readProject();
    readObjects();
    readDeviceTypes();
    readGroups();
    readMembers();
    readOutputLinks();
    readCommands();
    readRouting();
    readDialerPriority();
}

void TObjectRecordsData::readProject()
{
    db::Table project(context_.session, kWork, "Project");
    project.open();
    project.first();
    if (project.eof())
        throw std::runtime_error(state().Translate("Project.db has no row."));
    compLevel_ = project["CompLevel"].asInteger();
    market_ = project["Market"].asInteger();
}

void TObjectRecordsData::readObjects()
{
    // The fields the records take, in key order.
    auto q = context_.session.query(kTemp, "select Panel, Card, Address, Type, Route, AltRoute, Text1, Text2 from Object");
    db::Dataset& t = *q;
    const PointFields point(t);
    const db::Field type = t.field("Type"), route = t.field("Route"), altRoute = t.field("AltRoute"),
                    text1 = t.field("Text1"), text2 = t.field("Text2");
    // The reserve only sizes objects_ once. FindObject hands out pointers into objects_, and those
    // stay valid because objects_ is never changed after this loop.
    objects_.reserve(std::size_t(t.recordCount()));
    for (t.first(); !t.eof(); t.next()) {
        TObjectRow row;
        row.point = point();
        row.type = type.asInteger();
        row.route = route.asInteger();
        row.altRoute = altRoute.asInteger();
        row.text1 = text1.asString();
        row.text2 = text2.asString();
        // The map holds an index, not a pointer, because push_back may move elements. A point that
        // appears twice keeps both rows in objects_, but the index then names the later one.
        objectIndex_[row.point] = objects_.size();
        objects_.push_back(std::move(row));
    }
}

void TObjectRecordsData::readDeviceTypes()
{
    db::Table t(context_.session, kStatic, "DevTypes");
    t.open();
    // Keyed by VornIndex; a repeated index keeps the last row read.
    for (t.first(); !t.eof(); t.next())
        deviceTypes_[t["VornIndex"].asInteger()] = {t["CCUIndex"].asInteger(), t["Profile"].asInteger(),
                                                    t["OutputUsage"].asInteger()};
}

void TObjectRecordsData::readGroups()
{
    {
        db::Table t(context_.session, kWork, "Zone");
        t.open();
        const PointFields point(t);
        for (t.first(); !t.eof(); t.next())
            zones_[point()] = {t["Trouble"].asBoolean(), t["Led"].asInteger(), t["Coder"].asString()};
    }
    {
        db::Table t(context_.session, kWork, "And");
        t.open();
        const PointFields point(t);
        for (t.first(); !t.eof(); t.next())
            ands_[point()] = {t["ActivationCount"].asInteger(), 0};
    }
    {
        db::Table t(context_.session, kWork, "Matrix");
        t.open();
        const PointFields point(t);
        for (t.first(); !t.eof(); t.next())
            matrices_[point()] = {t["ActivationCount"].asInteger(), t["Radius"].asInteger()};
    }
}

void TObjectRecordsData::readMembers()
{
    db::Table t(context_.session, kTemp, "ObjectDev");
    t.open();
    const PointFields group(t), member(t, "DevPanel", "DevCard", "Device");
    const db::Field x = t.field("X"), y = t.field("Y");
    for (t.first(); !t.eof(); t.next()) {
        // Each row is stored twice, under its group in members_ and under its member in
        // memberships_, so both directions cost one map lookup.
        TMemberRow row{group(), member(), x.asInteger(), y.asInteger()};
        members_[row.group].push_back(row);
        memberships_[row.member].push_back(row);
    }
}

void TObjectRecordsData::readOutputLinks()
{
    db::Table t(context_.session, kTemp, "ObjectOz");
    t.open();
    const PointFields owner(t), zone(t, "ZonePanel", "ZoneCard", "ZoneID");
    for (t.first(); !t.eof(); t.next())
        outputZones_[owner()].push_back(zone());
}

void TObjectRecordsData::readCommands()
{
    db::Table t(context_.session, kTemp, "ObjectCmd");
    t.open();
    const PointFields owner(t);
    const db::Field response = t.field("Response"), sequence = t.field("Sequence"),
                    cmdPriority = t.field("CmdPriority"), command = t.field("Command"), cmdPanel = t.field("CmdPanel"),
                    cmdCard = t.field("CmdCard"), device = t.field("Device"), priority = t.field("Priority"),
                    delay = t.field("Delay"), delayType = t.field("DelayType"), group = t.field("Group"),
                    route = t.field("Route"), account = t.field("Account"), string = t.field("String"),
                    timeStamp = t.field("TimeStamp1");
    for (t.first(); !t.eof(); t.next()) {
        TCommandRow row;
        row.owner = owner();
        row.response = response.asInteger();
        // Only the ten responses of the table exist on the panel.
        if (row.response < 0 || row.response >= kResponseCount)
            continue;
        row.sequence = sequence.asInteger();
        row.cmdPriority = cmdPriority.asInteger();
        row.command = command.asInteger();
        row.cmdPanel = cmdPanel.asInteger();
        row.cmdCard = cmdCard.asInteger();
        row.device = device.asInteger();
        row.priority = priority.asInteger();
        row.delay = delay.asInteger();
        row.delayType = delayType.asInteger();
        row.group = group.asInteger();
        row.route = route.asInteger();
        row.account = account.asInteger();
        row.string = string.asString();
        const db::Time time = timeStamp.asTime();
        row.hour = time.hour;
        row.minute = time.minute;
        row.second = time.second;
        // Commands are grouped by owner, then by response slot. The slot index is safe because
        // rows outside 0..9 were skipped above, before any other field was read.
        commands_[row.owner][static_cast<std::size_t>(row.response)].push_back(std::move(row));
    }
}

void TObjectRecordsData::readRouting()
{
    db::Table t(context_.session, kWork, "Routing");
    t.open();
    for (t.first(); !t.eof(); t.next())
        routes_[t["Id"].asInteger()] = static_cast<unsigned>(t["Mask"].asInt64());
}

void TObjectRecordsData::readDialerPriority()
{
    db::Table t(context_.session, kStatic, "DialerPriority");
    t.open();
    for (t.first(); !t.eof(); t.next())
        dialerPriorities_[t["Index"].asInteger()] = t["CPUValue"].asInteger();
}

const TObjectRow* TObjectRecordsData::FindObject(const TPoint& point) const
{
    auto it = objectIndex_.find(point);
    // The pointer aims into objects_, which stays fixed after Open, so it can be kept for the rest
    // of the build.
    return it == objectIndex_.end() ? nullptr : &objects_[it->second];
}

std::optional<TDeviceTypeRow> TObjectRecordsData::DeviceType(int type) const
{
    auto it = deviceTypes_.find(type);
    if (it == deviceTypes_.end())
        return std::nullopt;
    return it->second;
}

TDeviceTypeRow TObjectRecordsData::DeviceTypeOrBlank(int type) const
{
    // A type with no DevTypes.db row yields CCU index, profile and output usage all 0.
    return DeviceType(type).value_or(TDeviceTypeRow{});
}

const TZoneRow* TObjectRecordsData::FindZone(const TPoint& point) const
{
    auto it = zones_.find(point);
    return it == zones_.end() ? nullptr : &it->second;
}

const TGroupRow* TObjectRecordsData::FindAnd(const TPoint& point) const
{
    auto it = ands_.find(point);
    return it == ands_.end() ? nullptr : &it->second;
}

const TGroupRow* TObjectRecordsData::FindMatrix(const TPoint& point) const
{
    auto it = matrices_.find(point);
    return it == matrices_.end() ? nullptr : &it->second;
}

const std::vector<TMemberRow>& TObjectRecordsData::Members(const TPoint& group) const
{
    auto it = members_.find(group);
    return it == members_.end() ? kNoMembers : it->second;
}

const std::vector<TMemberRow>& TObjectRecordsData::Memberships(const TPoint& member) const
{
    auto it = memberships_.find(member);
    return it == memberships_.end() ? kNoMembers : it->second;
}

const std::vector<TPoint>& TObjectRecordsData::OutputZones(const TPoint& object) const
{
    auto it = outputZones_.find(object);
    return it == outputZones_.end() ? kNoPoints : it->second;
}

const std::vector<TCommandRow>& TObjectRecordsData::Commands(const TPoint& owner, int response) const
{
    auto it = commands_.find(owner);
    // An unknown owner and an out-of-range response both give the empty list, so the array is
    // never indexed past its ten slots.
    if (it == commands_.end() || response < 0 || response >= kResponseCount)
        return kNoCommands;
    return it->second[static_cast<std::size_t>(response)];
}

unsigned TObjectRecordsData::RouteMask(int routeId, const TPoint& owner) const
{
    auto it = routes_.find(routeId);
    if (it == routes_.end())
        throw std::runtime_error(state().format("Routing.db has no row with Id %d, used by a command of %2.2d:%2.2d:%3.3d.",
                                                routeId, owner.panel, owner.card, owner.address));
    return it->second;
}

int TObjectRecordsData::DialerPriorityValue(int priority, const TPoint& owner) const
{
    auto it = dialerPriorities_.find(priority);
    if (it == dialerPriorities_.end())
        throw std::runtime_error(
            state().format("DialerPriority.db has no row with Index %d, used by a command of %2.2d:%2.2d:%3.3d.",
                           priority, owner.panel, owner.card, owner.address));
    return it->second;
}

// The first call finds market_'s MarketData row and copies bytes 44 to 115 of its OpConfig blob
// (offset 44, size 72). A blob shorter than 116 bytes, or a missing row, stops the build. Later
// calls return the kept copy without reading the table.
const std::array<std::uint8_t, TObjectRecordsData::kEventTableSize>& TObjectRecordsData::eventTable()
{
    if (eventTable_)
        return *eventTable_;
    db::Table t(context_.session, kStatic, "MarketData");
    t.open();
    if (!t.find(market_))
        throw std::runtime_error(state().format("The table %s has no row with %s = %d.", "MarketData.db", "Index", market_));
    const db::Blob blob = t["OpConfig"].asBlob();
    if (blob.size() < kEventTableOffset + kEventTableSize)
        throw std::runtime_error(
            state().format("The OpConfig data of MarketData.db row %d is too short for the event table.", market_));
    std::array<std::uint8_t, kEventTableSize> table{};
    for (std::size_t i = 0; i < kEventTableSize; ++i)
        table[i] = blob[kEventTableOffset + i];
    eventTable_ = table;
    return *eventTable_;
}

unsigned TObjectRecordsData::maskOf(unsigned value)
{
    // Maps values 1 to 4 onto bits 0 to 3, so 1 gives 0x1, 3 gives 0x4 and 4 gives 0x8; 0 and
    // anything above 4 give no bit.
    return value >= 1 && value <= 4 ? 1u << (value - 1) : 0u;
}

unsigned TObjectRecordsData::EventMask(const TPoint& group, const TPoint& member)
{
    // The member is checked before the event table is touched, so a member missing from Object.db
    // reports that fault even when the market table itself would fail.
    const TObjectRow* object = FindObject(member);
    if (!object)
        throw std::runtime_error(
            state().format("%2.2d:%2.2d:%3.3d lists the member %2.2d:%2.2d:%3.3d, which is not in Object.db.",
                           group.panel, group.card, group.address, member.panel, member.card, member.address));
    const auto& table = eventTable();
    const auto type = DeviceType(object->type);
    // The type's CCU index selects the table entry, and this guard keeps it within 0..71; a type
    // with no row has no event class at all.
    if (!type || type->ccuIndex < 0 || static_cast<std::size_t>(type->ccuIndex) >= kEventTableSize)
        return 0;
    return maskOf(table[static_cast<std::size_t>(type->ccuIndex)]);
}

unsigned TObjectRecordsData::TroubleMask()
{
    // Entry 25 of the same table, decoded like any member's entry.
    return maskOf(eventTable()[kTroubleEntry]);
}

std::string TObjectRecordsData::PointTooLarge(const TPoint& point) const
{
    return state().format("Point %2.2d:%2.2d:%3.3d does not fit the object key of the image.", point.panel, point.card,
                          point.address);
}

} // namespace image
