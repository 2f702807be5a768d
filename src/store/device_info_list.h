#pragma once

// The device type cache: the rows of DevTypes.db that building new objects
// needs, read once when the application starts.
#include <cstddef>
#include <string>
#include <vector>

namespace db {
class Dataset;
class Session;
class Table;
} // namespace db

namespace store {

struct TDeviceInfo {
    int VornIndex = 0;
    int CCUIndex = 0;
    int Profile = 0;
    std::string DeviceType;
    bool IsOutput = false;
    bool IsInput = false;
    bool IsLed = false;
    bool UsewithTZ = false;
    bool UsewithAnd = false;
    bool UsewithMatrix = false;
    bool UsewithService = false;
    bool UsewithAlarmZone = false;
    bool UsewithSupZone = false;
    bool UsewithMonitorZone = false;

    // The entry of the current DevTypes row.
    static TDeviceInfo FromRow(db::Dataset& devTypes);

    // Writes the availability flags into the Object row being edited (edit or
    // insert mode; nothing is posted) and clears Disabled. Object rows have no
    // UsewithTZ. A default-constructed entry writes all flags false, which is
    // what an object of a type without a DevTypes row gets.
    void CopyTo(db::Table& object) const;
};

class TDeviceInfoList {
public:
    // Reads DevTypes.db of the alias (the English masters in Tivel_Lookups).
    explicit TDeviceInfoList(db::Session& session, const char* alias = "Tivel_Lookups");

    // The entry of the type, or nullptr when DevTypes has none.
    const TDeviceInfo* Find(int vornIndex) const;

    // Writes the flags of the type into the Object row being edited; a type
    // without an entry gets every flag false.
    void CopyTo(int vornIndex, db::Table& object) const;

    const std::vector<TDeviceInfo>& Items() const { return items_; }
    std::size_t Count() const { return items_.size(); }

private:
    std::vector<TDeviceInfo> items_; // in VornIndex order
};

} // namespace store
