/*
 * Builds the records of the object directory section and packs the keys that point at them.
 * TObjectRecord::Write always lays out the prefix, the route byte, the message header and items,
 * the logic list and the suffix, and the subclasses for zones, AND groups, matrices, services and
 * output zones replace the prefix, the suffix or the message items. A record must get SetPoint,
 * then Load, before Write, because Load reads the scratch rows for point_ and Write uses what Load
 * kept. CreateObjectRecord picks the subclass from the point's pseudo card.
 */
#include "image/object_record.h"

#include "model/cards.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace image {

namespace {

constexpr unsigned kLastItem = 0x8000;
constexpr unsigned kLastEntry = 0x2000;
constexpr unsigned kMemberCountFlag = 0x4000;
constexpr unsigned kNothingFed = 0x2200; // type 1, number 0, last

// Message item types.
constexpr int kLinesItem = 1;
// A coder item is added only when the bell code is exactly kCoderLength characters.
constexpr int kCoderItem = 3;
constexpr std::size_t kCoderLength = 4;

// Logic list entry types.
constexpr unsigned kServiceEntry = 1;
constexpr unsigned kZoneEntry = 2;
constexpr unsigned kAndEntry = 3;
constexpr unsigned kMatrixEntry = 4;
constexpr unsigned kOutputZoneEntry = 5;
// Group numbers take the 9 bits below the type, which is shifted left by 9.
constexpr int kMaxGroupNumber = 0x1FF;

// The header byte holds OutputUsage in bits 7..6 and the items' length below.
constexpr int kMaxMessageBytes = 63;
constexpr int kMaxOutputUsage = 3;

// An odd text gets one space: items end on even offsets.
std::string evenText(std::string text)
{
    // Example: "ABC" becomes "ABC " with length 4, so the next item starts on an even offset.
    if (text.size() % 2)
        text += ' ';
    return text;
}

} // namespace

// Packs panel (bits 31..28), card (27..23), address (22..12) and a 12-bit low part. Example: panel
// 1, card 2, address 3, low 0 gives 0x11003000. Any field out of range throws with the data's
// PointTooLarge text.
std::uint32_t PointKey(const TObjectRecordsData& data, const TPoint& point, unsigned low)
{
    if (point.panel < 0 || point.panel > 0xF || point.card < 0 || point.card > 0x1F || point.address < 0 ||
        point.address > 0x7FF || low > 0xFFF)
        throw std::runtime_error(data.PointTooLarge(point));
    return static_cast<std::uint32_t>(point.panel) << 28 | static_cast<std::uint32_t>(point.card) << 23 |
           static_cast<std::uint32_t>(point.address) << 12 | low;
}

// The low part is the profile in bits 11..8 and the CCU index below; profile 2 with index 5 gives
// 0x205.
std::uint32_t ObjectKey(const TObjectRecordsData& data, const TPoint& point, int profile, int ccuIndex)
{
    if (profile < 0 || profile > 0xF || ccuIndex < 0 || ccuIndex > 0xFF)
        throw std::runtime_error(data.PointTooLarge(point));
    return PointKey(data, point, static_cast<unsigned>(profile) << 8 | static_cast<unsigned>(ccuIndex));
}

// The event mask goes into bits 11..8, and the low byte stays 0.
std::uint32_t MemberKey(const TObjectRecordsData& data, const TPoint& point, unsigned eventMask)
{
    if (eventMask > 0xF)
        throw std::runtime_error(data.PointTooLarge(point));
    return PointKey(data, point, eventMask << 8);
}

// ---------------------------------------------------------------------------

TMessageItem::TMessageItem(int type, const std::string& panelBytes) : type_(type), text_(evenText(panelBytes)) {}

void TMessageItem::Write(ByteStream& stream, bool last) const
{
    // Example: a last lines item of 20 characters gives 0x8000 | 0x1000 | 0x14 = 0x9014.
    stream.u16((last ? kLastItem : 0) | static_cast<unsigned>(type_) << 12 | (text_.size() & 0xFFF));
    stream.raw(text_);
}

// ---------------------------------------------------------------------------

void TLogicList::Load(TObjectRecordsData& data, const TPoint& object)
{
    // Cleared so that a repeated Load doesn't append to the entries of the previous one.
    entries_.clear();
    // Each entry is the type shifted left by 9 with the group number below it; a number outside
    // 0..511 throws.
    const auto add = [&](unsigned type, const TPoint& group, int number) {
        if (number < 0 || number > kMaxGroupNumber)
            throw std::runtime_error(data.PointTooLarge(group));
        entries_.push_back(type << 9 | static_cast<unsigned>(number));
    };
    const auto& memberships = data.Memberships(object);
    // Entries come out grouped by type, services first, then zones, AND groups and matrices,
    // whatever the order of the memberships. Memberships on any other card are skipped.
    for (const auto& [type, card] :
         {std::pair{kServiceEntry, model::kServicePseudoCard}, std::pair{kZoneEntry, model::kZonePseudoCard},
          std::pair{kAndEntry, model::kAndPseudoCard}, std::pair{kMatrixEntry, model::kMatrixPseudoCard}})
        for (const TMemberRow& row : memberships)
            if (row.group.card == card)
                add(type, row.group, row.group.address);
    // Output zones come last, from a separate query rather than from the memberships.
    for (const TPoint& zone : data.OutputZones(object))
        add(kOutputZoneEntry, zone, zone.address);
}

void TLogicList::Write(ByteStream& stream) const
{
    // An object that feeds nothing still writes one word, already flagged as last.
    if (entries_.empty()) {
        stream.u16(kNothingFed);
        return;
    }
    // Only the final word carries the last flag; a single zone 5 entry is 2 << 9 | 5 = 0x405,
    // written as 0x2405.
    for (std::size_t i = 0; i < entries_.size(); ++i)
        stream.u16(entries_[i] | (i + 1 == entries_.size() ? kLastEntry : 0));
}

// ---------------------------------------------------------------------------

TMemberList::TMemberList(TObjectRecordsData& data, const TPoint& group, unsigned troubleMask)
    : data_(data), group_(group), troubleMask_(troubleMask)
{
}

void TMemberList::Write(ByteStream& stream)
{
    const auto& members = data_.Members(group_);
    // The count has to stay below the 0x4000 flag, so more than 0x3FFF members throws.
    if (members.size() > 0x3FFF)
        throw std::runtime_error(data_.PointTooLarge(group_));
    // Example: three members write 0x4003.
    stream.u16(static_cast<unsigned>(members.size()) | kMemberCountFlag);
    for (const TMemberRow& row : members) {
        // ORed rather than added: a member whose own class is the trouble
        // class keeps that one bit instead of carrying into the next class.
        const unsigned mask = data_.EventMask(group_, row.member) | troubleMask_;
        // MemberKey throws when the combined mask exceeds 0xF.
        stream.u32(MemberKey(data_, row.member, mask));
        WriteMemberExtra(stream, row);
    }
}

void TMatrixMemberList::WriteMemberExtra(ByteStream& stream, const TMemberRow& row)
{
    // x goes in the high byte and y in the low, each cut to 8 bits; x 3 and y 7 give 0x0307.
    stream.u16((static_cast<unsigned>(row.x) & 0xFF) << 8 | (static_cast<unsigned>(row.y) & 0xFF));
}

// ---------------------------------------------------------------------------

TObjectRecord::TObjectRecord(TObjectRecordsData& data) : data_(data) {}

TObjectRecord::~TObjectRecord() = default;

void TObjectRecord::SetPoint(int panel, int card, int address)
{
    // Must come before Load, which looks the object up by this point.
    point_ = {panel, card, address};
}

void TObjectRecord::Load()
{
    const TObjectRow* row = data_.FindObject(point_);
    // Every point handed to a record is expected to have its Object row; a missing one is a
    // logic_error, not a user error.
    if (!row)
        throw std::logic_error("TObjectRecord::Load: the point has no scratch Object.db row");
    route_ = row->route;
    altRoute_ = row->altRoute;
    // The output usage comes from the row's device type rather than from the object row itself.
    outputUsage_ = data_.DeviceTypeOrBlank(row->type).outputUsage;
    text1_ = row->text1;
    text2_ = row->text2;
}

void TObjectRecord::AddMessageItems(std::vector<TMessageItem>& items) const
{
    // With both texts empty no lines item is added, though a subclass may still add its own items.
    if (text1_.empty() && text2_.empty())
        return;
    std::string text = panelText(text1_);
    const std::string second = panelText(text2_);
    // A negative line width counts as 0, so the first text then gets no padding.
    const auto width = static_cast<std::size_t>(std::max(0, data_.messageLineWidth()));
    // The first line is padded out to the width only when there is a second line, so the second
    // starts at the width offset. Example: width 20 with "FIRE" appends 16 spaces. A first line
    // longer than the width is kept as it is.
    if (!second.empty() && text.size() < width)
        text.append(width - text.size(), ' ');
    items.emplace_back(kLinesItem, text + second);
}

std::vector<TMessageItem> TObjectRecord::MessageItems() const
{
    std::vector<TMessageItem> items;
    AddMessageItems(items);
    return items;
}

void TObjectRecord::WriteMessages(ByteStream& stream) const
{
    const std::vector<TMessageItem> items = MessageItems();
    int length = 0;
    // Each item counts its text plus its 2-byte header word. Example: 40 characters of lines plus
    // a 4-character coder make 42 + 6 = 48, which fits.
    for (const TMessageItem& item : items)
        length += item.Length() + 2;
    // The total must fit the header byte's six bits and the output usage its two.
    if (length > kMaxMessageBytes || outputUsage_ < 0 || outputUsage_ > kMaxOutputUsage)
        throw std::runtime_error(data_.state().format("The messages of %2.2d:%2.2d:%3.3d are too long for the image.",
                                                      point_.panel, point_.card, point_.address));
    stream.u8(static_cast<unsigned>(outputUsage_ << 6 | length));
    // With no items only the header byte is written, with length 0.
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i].Write(stream, i + 1 == items.size());
}

void TObjectRecord::Write(ByteStream& stream)
{
    WritePrefix(stream);
    // The alternate route takes the high nibble and the route the low one; alternate 2 with route
    // 5 gives 0x25.
    stream.u8((static_cast<unsigned>(altRoute_) & 0xF) << 4 | (static_cast<unsigned>(route_) & 0xF));
    WriteMessages(stream);
    // The logic list is built fresh from point_ on every Write.
    TLogicList logic;
    logic.Load(data_, point_);
    logic.Write(stream);
    WriteSuffix(stream);
}

// ---------------------------------------------------------------------------

void TZoneRecord::Load()
{
    TObjectRecord::Load();
    const TZoneRow* zone = data_.FindZone(point_);
    found_ = zone != nullptr;
    // A missing zone row leaves a default row, so the coder is empty and trouble false for the
    // message items and the suffix.
    zone_ = found_ ? *zone : TZoneRow{};
}

void TZoneRecord::WritePrefix(ByteStream& stream)
{
    // Without a zone row the prefix word is 0 rather than carrying the fixed bits.
    if (!found_) {
        stream.u16(0);
        return;
    }
    // LED from bit 7 up, the fixed bits 0x38, trouble in bit 0; LED 1 with trouble gives 0xB9.
    stream.u16((static_cast<unsigned>(zone_.led) << 7 | 3u << 4 | 4u << 1 | (zone_.trouble ? 1u : 0u)) & 0xFFFF);
}

void TZoneRecord::AddMessageItems(std::vector<TMessageItem>& items) const
{
    TObjectRecord::AddMessageItems(items);
    const std::string coder = panelText(zone_.coder);
    if (coder.size() == kCoderLength)
        items.emplace_back(kCoderItem, coder);
}

void TZoneRecord::WriteSuffix(ByteStream& stream)
{
    // In a trouble zone every member's event mask also gets the data's trouble mask.
    TMemberList members(data_, point_, zone_.trouble ? data_.TroubleMask() : 0);
    members.Write(stream);
}

void TAndRecord::Load()
{
    TObjectRecord::Load();
    const TGroupRow* row = data_.FindAnd(point_);
    // Without an AND row the activation count is 0.
    activationCount_ = row ? row->activationCount : 0;
}

void TAndRecord::WritePrefix(ByteStream& stream)
{
    stream.u16(static_cast<unsigned>(activationCount_) & 0xFFFF);
}

void TAndRecord::WriteSuffix(ByteStream& stream)
{
    TMemberList members(data_, point_);
    members.Write(stream);
}

void TMatrixRecord::Load()
{
    TObjectRecord::Load();
    const TGroupRow* row = data_.FindMatrix(point_);
    activationCount_ = row ? row->activationCount : 0;
    radius_ = row ? row->radius : 0;
}

void TMatrixRecord::WritePrefix(ByteStream& stream)
{
    // Two bytes, the activation count then the radius, each cut to 8 bits.
    stream.u8(static_cast<unsigned>(activationCount_) & 0xFF);
    stream.u8(static_cast<unsigned>(radius_) & 0xFF);
}

void TMatrixRecord::WriteSuffix(ByteStream& stream)
{
    TMatrixMemberList members(data_, point_);
    members.Write(stream);
}

void TServiceRecord::WriteSuffix(ByteStream& stream)
{
    TMemberList members(data_, point_);
    members.Write(stream);
}

// The response list is built on the same data the record reads.
TOutputZoneRecord::TOutputZoneRecord(TObjectRecordsData& data) : TObjectRecord(data), responses_(data) {}

void TOutputZoneRecord::Load()
{
    TObjectRecord::Load();
    // Responses are loaded for the point once the base record has read its row.
    responses_.Load(point_);
}

void TOutputZoneRecord::WriteSuffix(ByteStream& stream)
{
    responses_.Write(stream);
}

// ---------------------------------------------------------------------------

std::unique_ptr<TObjectRecord> CreateObjectRecord(TObjectRecordsData& data, const TPoint& point)
{
    // A point with address 0, or on any other card, gets the plain record with no group prefix or
    // suffix.
    if (point.address != 0) {
        switch (point.card) {
        case model::kZonePseudoCard: return std::make_unique<TZoneRecord>(data);
        case model::kAndPseudoCard: return std::make_unique<TAndRecord>(data);
        case model::kMatrixPseudoCard: return std::make_unique<TMatrixRecord>(data);
        case model::kServicePseudoCard: return std::make_unique<TServiceRecord>(data);
        case model::kOutputGroupPseudoCard: return std::make_unique<TOutputZoneRecord>(data);
        default: break;
        }
    }
    return std::make_unique<TObjectRecord>(data);
}

} // namespace image
