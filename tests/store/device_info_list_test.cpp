// The device type cache: what it reads from DevTypes, its lookups, and that
// copying an entry's flags into an Object row does what SetDeviceTypeFlags
// does for the same type.
#include "store/device_info_list.h"

#include "db/table.h"
#include "db/temp_dir.h"
#include "store/project_objects.h"
#include "store/shipped.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using store::TDeviceInfo;
using store::TDeviceInfoList;

namespace {

// Tests TDeviceInfoList against a private copy of the shipped data. SetUp copies the skeleton work
// tables, STATIC and LOOKUPS into a temporary directory and points the session's three aliases at
// them, so no test writes to the shipped files. devType writes or overwrites DevTypes rows before
// a list is built. flagsAfter runs one writer on a reused Object row and reads back the flags in
// kObjectFlags order. The expected vectors below index into that order: Disabled is last, and
// UsewithTZ is not in it.
const char* const kObjectFlags[] = {"IsInput",       "IsOutput",       "IsLed",            "UsewithAnd",
                                    "UsewithMatrix", "UsewithService", "UsewithAlarmZone", "UsewithSupZone",
                                    "UsewithMonitorZone", "Disabled"};

void copyFiles(const fs::path& from, const fs::path& to)
{
    // Creates the target directory first so that copy_file has somewhere to write. Only plain
    // files are copied; subdirectories are skipped.
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from))
        if (e.is_regular_file())
            fs::copy_file(e.path(), to / e.path().filename());
}

class DeviceInfoList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skeleton goes to WORK, so the Object table the copy tests write into starts as
        // shipped.
        copyFiles(shipped::dir() / "STATIC" / "SKELETON", dir / "WORK");
        copyFiles(shipped::dir() / "STATIC", dir / "STATIC");
        copyFiles(shipped::dir() / "LOOKUPS", dir / "LOOKUPS");
        session.addAlias("Tivel_Work", dir / "WORK");
        session.addAlias("Tivel_Static", dir / "STATIC");
        session.addAlias("Tivel_Lookups", dir / "LOOKUPS");
    }

    // A row of DevTypes written into the test's own lookups.
    void devType(const TDeviceInfo& d)
    {
        db::Table t(session, "Tivel_Lookups", "DevTypes");
        t.open();
        // Looks up the row by VornIndex. A row that already exists is edited instead of
        // duplicated, so calling devType again with the same index replaces that row.
        if (t.find(d.VornIndex))
            t.edit();
        else
            t.append();
        t["VornIndex"].setInteger(d.VornIndex);
        t["DeviceType"].setString(d.DeviceType);
        t["CCUIndex"].setInteger(d.CCUIndex);
        t["Profile"].setInteger(d.Profile);
        // UsewithTZ is written here but is not in kObjectFlags. A type's TZ flag is therefore
        // never compared on an Object row.
        const std::pair<const char*, bool> flags[] = {
            {"IsOutput", d.IsOutput},           {"IsInput", d.IsInput},
            {"IsLed", d.IsLed},                 {"UsewithTZ", d.UsewithTZ},
            {"UsewithAnd", d.UsewithAnd},       {"UsewithMatrix", d.UsewithMatrix},
            {"UsewithService", d.UsewithService}, {"UsewithAlarmZone", d.UsewithAlarmZone},
            {"UsewithSupZone", d.UsewithSupZone}, {"UsewithMonitorZone", d.UsewithMonitorZone}};
        for (auto [name, value] : flags)
            t[name].setBoolean(value);
        t.post();
    }

    // The Object row's flags after `write` ran on it in edit mode, starting from
    // every flag set and Disabled true so that a flag left alone shows.
    template <class Write>
    std::vector<bool> flagsAfter(int type, Write write)
    {
        db::Table object(session, "Tivel_Work", "Object");
        object.open();
        // Looks the row up by Panel 5, Card 1, Address 1. Every call therefore rewrites that same
        // row instead of adding a new one.
        if (object.find(5, 1, 1))
            object.edit();
        else
            object.append();
        object["Panel"].setInteger(5);
        object["Card"].setInteger(1);
        object["Address"].setInteger(1);
        object["Type"].setInteger(type);
        // Sets every flag to true, Disabled included, before the writer runs. Any flag the writer
        // fails to clear then reads true and shows up in the result.
        for (const char* f : kObjectFlags)
            object[f].setBoolean(true);
        write(object);
        std::vector<bool> out;
        for (const char* f : kObjectFlags)
            out.push_back(object[f].asBoolean());
        object.post();
        return out;
    }

    TempDir dir;
    // Members are destroyed in reverse order, so the session is destroyed before dir.
    db::Session session;
};

TEST_F(DeviceInfoList, LoadsEveryTypeAndFindsItsEntry)
{
    TDeviceInfo custom;
    custom.VornIndex = 250;
    custom.DeviceType = "Test Type";
    custom.CCUIndex = 61;
    custom.Profile = 1;
    custom.IsInput = true;
    custom.UsewithTZ = true;
    custom.UsewithMatrix = true;
    custom.UsewithMonitorZone = true;
    devType(custom);

    const TDeviceInfoList list(session);
    db::Table devTypes(session, "Tivel_Lookups", "DevTypes");
    devTypes.open();
    // The list must hold one entry per DevTypes row, including the row for 250 added above.
    EXPECT_EQ(list.Count(), static_cast<std::size_t>(devTypes.recordCount()));

    struct Case {
        int vornIndex;
        bool found;
    };
    // 250 is the row added above, and 50 and 1 are expected to come from the shipped lookups. 249
    // sits next to 250, and 0, -1 and 32000 lie outside any row, so all four must return null.
    for (const Case c : {Case{250, true}, Case{50, true}, Case{1, true}, Case{0, false}, Case{249, false},
                         Case{-1, false}, Case{32000, false}}) {
        SCOPED_TRACE(c.vornIndex);
        const TDeviceInfo* info = list.Find(c.vornIndex);
        ASSERT_EQ(info != nullptr, c.found);
        if (info) {
            EXPECT_EQ(info->VornIndex, c.vornIndex);
        }
    }

    const TDeviceInfo* d = list.Find(250);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->DeviceType, "Test Type");
    EXPECT_EQ(d->CCUIndex, 61);
    EXPECT_EQ(d->Profile, 1);
    EXPECT_TRUE(d->IsInput);
    EXPECT_FALSE(d->IsOutput);
    EXPECT_FALSE(d->IsLed);
    EXPECT_TRUE(d->UsewithTZ);
    EXPECT_FALSE(d->UsewithAnd);
    EXPECT_TRUE(d->UsewithMatrix);
    EXPECT_FALSE(d->UsewithService);
    EXPECT_FALSE(d->UsewithAlarmZone);
    EXPECT_FALSE(d->UsewithSupZone);
    EXPECT_TRUE(d->UsewithMonitorZone);

    // Every entry is its row.
    for (devTypes.first(); !devTypes.eof(); devTypes.next()) {
        const TDeviceInfo* e = list.Find(devTypes["VornIndex"].asInteger());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->DeviceType, devTypes["DeviceType"].asString());
        EXPECT_EQ(e->CCUIndex, devTypes["CCUIndex"].asInteger());
        EXPECT_EQ(e->IsOutput, devTypes["IsOutput"].asBoolean());
        EXPECT_EQ(e->UsewithSupZone, devTypes["UsewithSupZone"].asBoolean());
    }
}

TEST_F(DeviceInfoList, ReadsTheListOnceOnly)
{
    // The list is built before row 251 exists. Both the unchanged Count and the null from Find
    // show that it does not read DevTypes again.
    const TDeviceInfoList list(session);
    const std::size_t count = list.Count();
    TDeviceInfo later;
    later.VornIndex = 251;
    devType(later);
    EXPECT_EQ(list.Count(), count);
    EXPECT_EQ(list.Find(251), nullptr);
}

TEST_F(DeviceInfoList, CopyWritesWhatSetDeviceTypeFlagsWrites)
{
    TDeviceInfo custom;
    custom.VornIndex = 250;
    custom.IsOutput = true;
    custom.UsewithAnd = true;
    custom.UsewithSupZone = true;
    devType(custom);
    // The program reads DevTypes in STATIC for SetDeviceTypeFlags: the same row there.
    session.addAlias("Tivel_Static", dir / "LOOKUPS");

    const TDeviceInfoList list(session);
    std::vector<int> types;
    for (const TDeviceInfo& d : list.Items())
        types.push_back(d.VornIndex);
    // 9999 has no row, so it checks the fallback: both writers must clear every flag, Disabled
    // included.
    types.push_back(9999); // no row: every flag false
    for (int type : types) {
        SCOPED_TRACE(type);
        // Both writers run on the same Object row with the same type. Each call to flagsAfter
        // resets every flag to true first, so the two results can be compared directly.
        const std::vector<bool> byList = flagsAfter(type, [&](db::Table& o) { list.CopyTo(type, o); });
        const std::vector<bool> byTable = flagsAfter(type, [](db::Table& o) { store::SetDeviceTypeFlags(o); });
        EXPECT_EQ(byList, byTable);
    }

    // Exactly: IsOutput, UsewithAnd and UsewithSupZone set, Disabled cleared.
    const std::vector<bool> expected = {false, true, false, true, false, false, false, true, false, false};
    // In kObjectFlags order, indices 1, 3 and 7 are IsOutput, UsewithAnd and UsewithSupZone: the
    // three flags set on type 250. Disabled, at index 9, is cleared.
    EXPECT_EQ(flagsAfter(250, [&](db::Table& o) { list.CopyTo(250, o); }), expected);
    EXPECT_EQ(flagsAfter(9999, [&](db::Table& o) { list.CopyTo(9999, o); }), std::vector<bool>(10, false));
}

TEST_F(DeviceInfoList, CopyLeavesTheRowUnposted)
{
    const TDeviceInfoList list(session);
    db::Table object(session, "Tivel_Work", "Object");
    object.open();
    object.append();
    object["Panel"].setInteger(3);
    object["Card"].setInteger(2);
    object["Address"].setInteger(1);
    object["Type"].setInteger(50);
    // Type 50 is one of the types the lookup test expects to find.
    list.CopyTo(50, object);
    // CopyTo must leave the dataset in Insert state without posting, so the caller can still
    // cancel or post the row.
    EXPECT_EQ(object.state(), db::Dataset::State::Insert);
    object.cancel();
    // Nothing was posted, so after cancel the row for Panel 3, Card 2, Address 1 is not in Object.
    EXPECT_FALSE(object.find(3, 2, 1));
}

} // namespace
