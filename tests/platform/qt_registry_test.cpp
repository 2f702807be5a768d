// The real settings backend, isolated in a configuration directory of its own.
#include "platform/qt_registry.h"
#include "db/session.h"
#include "store/registry_manager.h"

#include "db/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using platform::Hive;

TEST(QtRegistry, SettingsSurviveInTheirOwnConfigurationDirectory)
{
    TempDir dir;
    // Before the first settings object: Qt reads these once.
    setenv("XDG_CONFIG_HOME", (dir / "user").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir / "system").c_str(), 1);

    platform::QtRegistry reg;
    const std::string key = "Software\\Kelmar\\Ostrel\\1.0\\";
    EXPECT_FALSE(reg.openKey(Hive::User, key + "Communications", false));
    EXPECT_FALSE(reg.readValue(Hive::User, key + "Communications", "Port"));

    db::Session session;
    store::RegistryOptions o;
    o.executablePath = dir / "ostrel";
    o.defaultRoot = (dir / "root").string();
    {
        store::TRegistryManager m(reg, session, o);
        EXPECT_EQ(m.GetPort(), 0);
        EXPECT_EQ(m.GetRoot(), (dir / "root").string());
        m.SetPort(3);
        m.SetLastImport("/home/eng/imports");
    }
    store::TRegistryManager again(reg, session, o);
    EXPECT_EQ(again.GetPort(), 3);
    EXPECT_EQ(again.GetLastImport(), "/home/eng/imports");
    EXPECT_TRUE(std::filesystem::exists(dir / "user" / "ostrel" / "registry.ini"));

    // The machine hive is the system scope: an installation writes Root there.
    reg.writeValue(Hive::Machine, key + "Directories", "Root", std::string((dir / "installed").string()));
    reg.writeValue(Hive::Machine, key + "Branding", "ID", std::int64_t{5});
    EXPECT_EQ(again.GetRoot(), (dir / "installed").string());
    EXPECT_EQ(again.GetBrand(), 5);
    EXPECT_TRUE(std::filesystem::exists(dir / "system" / "ostrel" / "registry.ini"));
}
