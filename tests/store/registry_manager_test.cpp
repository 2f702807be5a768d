// The settings store: reading rules, defaults, the root key and the aliases.
#include "db/session.h"
#include "store/branding.h"
#include "store/registry_manager.h"

#include "db/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using platform::Hive;
using platform::MemoryRegistry;
using store::TRegistryManager;
namespace fs = std::filesystem;

namespace {

// The key every test expects when no string table sits beside the executable. Each value path is
// this prefix plus a subkey such as "Directories", "Branding" or "Communications".
const std::string kKey = "Software\\Kelmar\\Ostrel\\1.0\\";

class RegistryTest : public ::testing::Test {
protected:
    // Puts the executable in the test's temporary directory, so a string table written there is
    // found beside it. The default root is fixed so that directory results can be compared
    // exactly.
    store::RegistryOptions options(const std::string& exe = "ostrel")
    {
        store::RegistryOptions o;
        o.executablePath = dir / exe;
        o.defaultRoot = "c:\\projects\\tivel";
        return o;
    }
    // An inherited OSTREL_ROOT would replace the default root and change every directory expected
    // below, so it is cleared before each test.
    void SetUp() override { unsetenv("OSTREL_ROOT"); }

    TempDir dir;
    // A fresh in-memory registry per test keeps values written by one test from reaching another.
    MemoryRegistry reg;
    // The manager binds its directory aliases into this session, which outlives each manager built
    // in a test.
    db::Session session;
};

TEST_F(RegistryTest, MissingOrMistypedMachineValuesGiveTheirDefaults)
{
    TRegistryManager m(reg, session, options());
    EXPECT_EQ(m.rootKey(), kKey);
    EXPECT_EQ(m.GetBrand(), 1); // no Branding key
    reg.writeValue(Hive::Machine, kKey + "Branding", "ID", std::string("5"));
    EXPECT_EQ(m.GetBrand(), 1); // text instead of a number
    reg.writeValue(Hive::Machine, kKey + "Branding", "ID", std::int64_t{5});
    // Only an integer ID is accepted. The text "5" above fell back to 1, while the number 5 is
    // returned as stored.
    EXPECT_EQ(m.GetBrand(), 5);
    // The machine key is never created by reading it.
    EXPECT_FALSE(reg.hasKey(Hive::Machine, kKey + "Directories"));
    // Reading the brand-change flag must not create anything in the Machine hive either, as the
    // Debugging check shows.
    EXPECT_FALSE(m.GetAllowBrandChange());
    EXPECT_FALSE(reg.hasKey(Hive::Machine, kKey + "Debugging"));
}

TEST_F(RegistryTest, RootAndDirectories)
{
    TRegistryManager m(reg, session, options());
    const std::string root = "c:\\projects\\tivel";
    EXPECT_EQ(m.GetRoot(), root);
    // The expected paths are joined with fs::path, so they match however the platform joins the
    // root and its subdirectories.
    EXPECT_EQ(m.GetWorkDir(), (fs::path(root) / "WORK").string());
    EXPECT_EQ(m.GetSkeletonDir(), (fs::path(root) / "STATIC" / "SKELETON").string());

    // Every directory call reads Root afresh, without a trailing separator.
    reg.writeValue(Hive::Machine, kKey + "Directories", "Root", std::string("/data/tivel/"));
    // The trailing separator is stripped: "/data/tivel/" reads as "/data/tivel", so TEMP is
    // appended without a doubled slash.
    EXPECT_EQ(m.GetRoot(), "/data/tivel");
    EXPECT_EQ(m.GetTempDir(), "/data/tivel/TEMP");
    // An empty Root would send every table to the top of the disk: it reads as the default.
    reg.writeValue(Hive::Machine, kKey + "Directories", "Root", std::string());
    EXPECT_EQ(m.GetRoot(), root);
    // A Root stored as an integer counts as missing and also gives the default.
    reg.writeValue(Hive::Machine, kKey + "Directories", "Root", std::int64_t{3});
    EXPECT_EQ(m.GetRoot(), root);
}

TEST_F(RegistryTest, EnvironmentReplacesOnlyTheDefaultRoot)
{
    // The variable is set before construction, because the manager is expected to take it in place
    // of defaultRoot.
    setenv("OSTREL_ROOT", "/tmp/from-env", 1);
    TRegistryManager m(reg, session, options());
    EXPECT_EQ(m.GetRoot(), "/tmp/from-env");
    // A Root value in the Machine hive still takes precedence over the environment.
    reg.writeValue(Hive::Machine, kKey + "Directories", "Root", std::string("/srv/tivel"));
    EXPECT_EQ(m.GetRoot(), "/srv/tivel");
    // It is unset here as well, so other fixtures running later do not inherit it.
    unsetenv("OSTREL_ROOT");
}

TEST_F(RegistryTest, UserValuesAreCreatedOnReadAndWrittenThrough)
{
    TRegistryManager m(reg, session, options());
    // The defaults are baud rate 2 and port 0. Unlike Machine values, reading a User value creates
    // its key.
    EXPECT_EQ(m.GetBaudRate(), 2);
    EXPECT_EQ(m.GetPort(), 0);
    EXPECT_TRUE(reg.hasKey(Hive::User, kKey + "Communications"));
    EXPECT_EQ(m.GetLanguage(), 0);
    EXPECT_TRUE(reg.hasKey(Hive::User, kKey + "Language"));
    // With no last-export path stored, the root is returned instead.
    EXPECT_EQ(m.GetLastExport(), m.GetRoot());

    m.SetBaudRate(4);
    m.SetPort(1);
    m.SetLanguage(6);
    m.SetLastExport("/home/eng/exports");
    m.SetLastImport("/home/eng/imports");
    // A second manager over the same registry shows that the setters wrote through to reg, not
    // only into m.
    TRegistryManager again(reg, session, options());
    EXPECT_EQ(again.GetBaudRate(), 4);
    EXPECT_EQ(again.GetPort(), 1);
    EXPECT_EQ(again.GetLanguage(), 6);
    EXPECT_EQ(again.GetLastExport(), "/home/eng/exports");
    EXPECT_EQ(again.GetLastImport(), "/home/eng/imports");

    // Each getter reads the registry afresh: a text baud rate falls back to 2, and a DebugFlag of
    // 1 written directly reads as true.
    reg.writeValue(Hive::User, kKey + "Communications", "BaudRate", std::string("fast"));
    EXPECT_EQ(again.GetBaudRate(), 2);
    reg.writeValue(Hive::User, kKey + "Debugging", "DebugFlag", std::int64_t{1});
    EXPECT_TRUE(again.GetDebugFlag());
}

TEST_F(RegistryTest, UnwritableSettingsFailOnWriteOnly)
{
    // The registry is set read-only before construction, so no User key can ever be created.
    reg.setReadOnly(true);
    TRegistryManager m(reg, session, options());
    EXPECT_EQ(m.GetBaudRate(), 2); // the key cannot be created: default
    // Only the write reports the failure, as std::runtime_error.
    EXPECT_THROW(m.SetBaudRate(3), std::runtime_error);
}

TEST_F(RegistryTest, RootKeyComesFromTheStringTableBesideOurProgram)
{
    struct Case {
        const char* what;
        const char* exe;
        const char* file; // contents of the string table, nullptr for none
        const char* key;
    } cases[] = {
        {"no file", "ostrel", nullptr, "Software\\Kelmar\\Ostrel\\1.0\\"},
        {"only the version", "ostrel", "[STRINGTABLE:DATA:0009]\nPRODUCT_VERSION=2.0\n",
         "Software\\Kelmar\\Ostrel\\2.0\\"},
        {"all three, name in other case", "OSTREL.EXE",
         "[StringTable:Data:0009]\r\nCOMPANY_NAME=Acme Safety\r\nPRODUCT_NAME=Tivel\r\nPRODUCT_VERSION=3.1\r\n",
         "Software\\Acme Safety\\Tivel\\3.1\\"},
        {"the command-line twin reads it too", "ostrel-cli", "[STRINGTABLE:DATA:0009]\nPRODUCT_VERSION=2.0\n",
         "Software\\Kelmar\\Ostrel\\2.0\\"},
        {"another program name", "setup", "[STRINGTABLE:DATA:0009]\nPRODUCT_VERSION=2.0\n",
         "Software\\Kelmar\\Ostrel\\1.0\\"},
        {"another section", "ostrel", "[OTHER]\nPRODUCT_VERSION=2.0\n", "Software\\Kelmar\\Ostrel\\1.0\\"},
    };
    // Each case deletes the table first, so a file left by the previous case never reaches a case
    // that expects none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path table = dir / "StringTable-0009-English.ips";
        fs::remove(table);
        if (c.file)
            std::ofstream(table) << c.file;
        // The table is read for ostrel, OSTREL.EXE and ostrel-cli but not for setup. A section
        // other than STRINGTABLE:DATA:0009, matched in any letter case, is ignored, and names the
        // table omits stay Kelmar and Ostrel.
        TRegistryManager m(reg, session, options(c.exe));
        EXPECT_EQ(m.rootKey(), c.key);
    }
}

TEST_F(RegistryTest, AliasesPointIntoRootWhileTheStoreLives)
{
    // Root is written before the manager exists, because the aliases come from Root when it is
    // created.
    reg.writeValue(Hive::Machine, kKey + "Directories", "Root", std::string("/data/tivel"));
    {
        TRegistryManager m(reg, session, options());
        const std::pair<const char*, const char*> expected[] = {
            {"Tivel_Global", "/data/tivel/GLOBAL"},   {"Tivel_Work", "/data/tivel/WORK"},
            {"Tivel_Temp", "/data/tivel/TEMP"},       {"Tivel_Static", "/data/tivel/STATIC"},
            {"Tivel_Lookups", "/data/tivel/LOOKUPS"}, {"Tivel_Skeleton", "/data/tivel/STATIC/SKELETON"},
            {"Tivel_Project", "/data/tivel/PROJECTS"}};
        for (auto [alias, path] : expected)
            EXPECT_EQ(session.aliasPath(alias), fs::path(path)) << alias;
        // A later change of Root does not move the aliases of this run.
        reg.writeValue(Hive::Machine, kKey + "Directories", "Root", std::string("/elsewhere"));
        EXPECT_EQ(session.aliasPath("Tivel_Work"), fs::path("/data/tivel/WORK"));
    }
    // Destroying the manager at the end of the block must remove its aliases from the session.
    EXPECT_FALSE(session.hasAlias("Tivel_Work"));
}

TEST(Branding, LanguagesOfferedPerBrand)
{
    // One row per brand, indexed by brand number, listing which of languages 0 to 8 it offers.
    const std::vector<int> offered[] = {{0, 1, 2, 3, 4, 6, 7, 8}, {0, 1, 2, 3}, {0, 2}, {0, 1, 3, 4, 6, 7, 8},
                                        {0, 2},                   {0, 1, 3, 4, 6, 7, 8}, {0}, {0, 1, 2, 3}};
    for (int b = 0; b < store::kBrandCount; ++b) {
        std::vector<int> got;
        for (int l = 0; l < 9; ++l)
            if (store::brandInfo(b).offersLanguage(l))
                got.push_back(l);
        EXPECT_EQ(got, offered[b]) << "brand " << b;
        EXPECT_EQ(store::brandInfo(b).ledsPerGroup, 3 * store::brandInfo(b).switchesPerGroup);
    }
    // Brand numbers out of range, whether too high or negative, fall back to brand 1.
    EXPECT_EQ(store::brandInfo(42).id, 1);
    EXPECT_EQ(store::brandInfo(-1).id, 1);
}

TEST(Branding, SwitchAndLedNumbering)
{
    struct Case {
        int perGroup;
        int group, sw, led;
        int number;
    } leds[] = {{90, 1, 1, 0, 1}, {90, 1, 30, 2, 90}, {90, 2, 1, 2, 93}, {60, 2, 1, 0, 61}, {60, 3, 20, 2, 180}};
    for (const auto& c : leds) {
        EXPECT_EQ(store::ledNumber(c.group, c.sw, c.led, c.perGroup), c.number);
        // Converting each number back checks that the two functions are inverses.
        auto p = store::ledOfNumber(c.number, c.perGroup);
        EXPECT_EQ(p.group, c.group);
        EXPECT_EQ(p.sw, c.sw);
        EXPECT_EQ(p.led, c.led);
    }
    struct SwitchCase {
        int perGroup, group, sw, number;
    } switches[] = {{30, 1, 1, 1}, {30, 1, 30, 30}, {30, 2, 1, 31}, {20, 3, 5, 45}};
    for (const auto& c : switches) {
        EXPECT_EQ(store::switchNumber(c.group, c.sw, c.perGroup), c.number);
        auto p = store::switchOfNumber(c.number, c.perGroup);
        EXPECT_EQ(p.group, c.group);
        EXPECT_EQ(p.sw, c.sw);
    }
}

} // namespace
