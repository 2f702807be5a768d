/*
 * Loads the rows of an alias's DevTypes table into a vector once, then serves lookups by VornIndex
 * and writes a type's availability flags onto Object rows. The constructor walks the table from
 * first to eof, and FromRow turns each current row into an entry. Find and CopyTo only read that
 * vector afterwards, so later changes to the table are not seen.
 */
#include "store/device_info_list.h"

#include "db/dataset.h"
#include "db/table.h"

#include <algorithm>

namespace store {

// Reads whichever row the dataset is positioned on; the caller moves the cursor. CCUIndex, Profile
// and DeviceType are kept in the entry, but CopyTo writes none of them.
TDeviceInfo TDeviceInfo::FromRow(db::Dataset& t)
{
    TDeviceInfo d;
    d.VornIndex = t["VornIndex"].asInteger();
    d.CCUIndex = t["CCUIndex"].asInteger();
    d.Profile = t["Profile"].asInteger();
    d.DeviceType = t["DeviceType"].asString();
    d.IsOutput = t["IsOutput"].asBoolean();
    d.IsInput = t["IsInput"].asBoolean();
    d.IsLed = t["IsLed"].asBoolean();
    d.UsewithTZ = t["UsewithTZ"].asBoolean();
    d.UsewithAnd = t["UsewithAnd"].asBoolean();
    d.UsewithMatrix = t["UsewithMatrix"].asBoolean();
    d.UsewithService = t["UsewithService"].asBoolean();
    d.UsewithAlarmZone = t["UsewithAlarmZone"].asBoolean();
    d.UsewithSupZone = t["UsewithSupZone"].asBoolean();
    d.UsewithMonitorZone = t["UsewithMonitorZone"].asBoolean();
    return d;
}

void TDeviceInfo::CopyTo(db::Table& object) const
{
    object["IsInput"].setBoolean(IsInput);
    object["IsOutput"].setBoolean(IsOutput);
    object["IsLed"].setBoolean(IsLed);
    object["UsewithAnd"].setBoolean(UsewithAnd);
    object["UsewithMatrix"].setBoolean(UsewithMatrix);
    object["UsewithService"].setBoolean(UsewithService);
    object["UsewithAlarmZone"].setBoolean(UsewithAlarmZone);
    object["UsewithSupZone"].setBoolean(UsewithSupZone);
    object["UsewithMonitorZone"].setBoolean(UsewithMonitorZone);
    object["Disabled"].setBoolean(false);
}

TDeviceInfoList::TDeviceInfoList(db::Session& session, const char* alias)
{
    db::Table devTypes(session, alias, "DevTypes");
    devTypes.open();
    for (devTypes.first(); !devTypes.eof(); devTypes.next())
        items_.push_back(TDeviceInfo::FromRow(devTypes));
}

const TDeviceInfo* TDeviceInfoList::Find(int vornIndex) const
{
    // This binary search is correct only while items_ stays in ascending VornIndex order, and that
    // order is the order in which the table yields its rows. With entries 1, 4 and 9, a search for
    // 4 stops on the second entry and returns it; a search for 5 stops on 9 and returns nullptr.
    const auto it = std::lower_bound(items_.begin(), items_.end(), vornIndex,
                                     [](const TDeviceInfo& d, int v) { return d.VornIndex < v; });
    return it != items_.end() && it->VornIndex == vornIndex ? &*it : nullptr;
}

void TDeviceInfoList::CopyTo(int vornIndex, db::Table& object) const
{
    const TDeviceInfo* info = Find(vornIndex);
    (info ? *info : TDeviceInfo{}).CopyTo(object);
}

} // namespace store
