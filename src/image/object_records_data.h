#pragma once

// The tables the logic object records read, each read once per build into
// memory: thousands of objects look up their members, links and commands, and
// one pass over each table is far cheaper than a filtered cursor per object.
// Rows keep the tables' key order.
#include "image/build_context.h"

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace image {

// (Panel, Card, Address) of a point.
struct TPoint {
    int panel = 0;
    int card = 0;
    int address = 0;
    auto operator<=>(const TPoint&) const = default;
};

// The fields of a scratch Object.db row the image uses.
struct TObjectRow {
    TPoint point;
    int type = 0;
    int route = 0;
    int altRoute = 0;
    std::string text1;
    std::string text2;
};

// The columns of a DevTypes.db row that go into the image.
struct TDeviceTypeRow {
    int ccuIndex = 0;
    int profile = 0;
    int outputUsage = 0;
};

struct TZoneRow {
    bool trouble = false;
    int led = 0;
    std::string coder;
};

// And.db and Matrix.db (Radius is 0 for AND groups).
struct TGroupRow {
    int activationCount = 0;
    int radius = 0;
};

// An ObjectDev.db row: a member of a group.
struct TMemberRow {
    TPoint group;
    TPoint member;
    int x = 0;
    int y = 0;
};

// An ObjectCmd.db row.
struct TCommandRow {
    TPoint owner;
    int response = 0;
    int sequence = 0;
    int cmdPriority = 0;
    int command = 0;
    int cmdPanel = 0;
    int cmdCard = 0;
    int device = 0;
    int priority = 0;
    int delay = 0;
    int delayType = 0;
    int group = 0;
    int route = 0;
    int account = 0;
    std::string string;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

constexpr int kResponseCount = 10;

class TObjectRecordsData {
public:
    explicit TObjectRecordsData(BuildContext& context);

    // Reads the scratch logic tables (Tivel_Temp) and the lookup tables.
    void Open();

    BuildContext& context() { return context_; }
    const store::AppState& state() const { return context_.state; }
    int messageLineWidth() const { return context_.messageLineWidth; }

    // Scratch Object.db rows in key order.
    const std::vector<TObjectRow>& Objects() const { return objects_; }
    const TObjectRow* FindObject(const TPoint& point) const;
    // The DevTypes.db row of a type; none when the type has no row.
    std::optional<TDeviceTypeRow> DeviceType(int type) const;
    // The key columns of an object's type as a lookup reads them: 0 when the
    // type has no row.
    TDeviceTypeRow DeviceTypeOrBlank(int type) const;

    const TZoneRow* FindZone(const TPoint& point) const;
    const TGroupRow* FindAnd(const TPoint& point) const;
    const TGroupRow* FindMatrix(const TPoint& point) const;

    // ObjectDev.db rows of a group, in key order.
    const std::vector<TMemberRow>& Members(const TPoint& group) const;
    // ObjectDev.db rows whose member is the point, in key order.
    const std::vector<TMemberRow>& Memberships(const TPoint& member) const;
    // Output zones (ZonePanel, ZoneCard, ZoneID) of the object's ObjectOz.db rows, in key order.
    const std::vector<TPoint>& OutputZones(const TPoint& object) const;
    // ObjectCmd.db rows of an owner and response (0 to 9), in key order.
    const std::vector<TCommandRow>& Commands(const TPoint& owner, int response) const;

    int CompLevel() const { return compLevel_; }
    int Market() const { return market_; }

    // Lookups a command needs; a missing row stops the build with a message
    // naming the table, the key and the owner of the command.
    unsigned RouteMask(int routeId, const TPoint& owner) const;
    int DialerPriorityValue(int priority, const TPoint& owner) const;

    // The event class mask of a group member (bits 0..3 of the 4-bit field),
    // from the market's event table. A member without an Object.db row stops
    // the build; a type without a DevTypes.db row, or a CCU index outside the
    // table, has no event class and gives 0.
    unsigned EventMask(const TPoint& group, const TPoint& member);
    // The mask of the trouble entry, added to members of zones with Trouble set.
    unsigned TroubleMask();

    // Message of the build error "Point ... does not fit the object key".
    std::string PointTooLarge(const TPoint& point) const;

    // The bytes of each object's record, by its place in Objects(), and the
    // progress steps writing it took. A record holds no image address, so
    // every panel of a build writes the same bytes: the first panel's object
    // directory fills this and the others copy from it.
    struct RecordBytes {
        std::vector<std::uint8_t> bytes;
        int steps = 0;
    };
    std::vector<RecordBytes> recordCache;

    static constexpr std::size_t kEventTableOffset = 44;
    static constexpr std::size_t kEventTableSize = 72;
    static constexpr int kTroubleEntry = 25;

private:
    void readObjects();
    void readDeviceTypes();
    void readGroups();
    void readMembers();
    void readOutputLinks();
    void readCommands();
    void readProject();
    void readRouting();
    void readDialerPriority();
    const std::array<std::uint8_t, kEventTableSize>& eventTable();
    static unsigned maskOf(unsigned value);

    BuildContext& context_;
    std::vector<TObjectRow> objects_;
    std::map<TPoint, std::size_t> objectIndex_;
    std::map<int, TDeviceTypeRow> deviceTypes_;
    std::map<TPoint, TZoneRow> zones_;
    std::map<TPoint, TGroupRow> ands_;
    std::map<TPoint, TGroupRow> matrices_;
    std::map<TPoint, std::vector<TMemberRow>> members_;
    std::map<TPoint, std::vector<TMemberRow>> memberships_;
    std::map<TPoint, std::vector<TPoint>> outputZones_;
    std::map<TPoint, std::array<std::vector<TCommandRow>, kResponseCount>> commands_;
    std::map<int, unsigned> routes_;
    std::map<int, int> dialerPriorities_;
    int compLevel_ = 0;
    int market_ = 0;
    std::optional<std::array<std::uint8_t, kEventTableSize>> eventTable_;
};

} // namespace image
