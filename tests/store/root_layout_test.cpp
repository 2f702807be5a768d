// First start: the tree under Root, laid out from the shipped tables.
#include "db/session.h"
#include "db/table.h"
#include "store/registry_manager.h"
#include "store/root_layout.h"
#include "store/shipped.h"

#include "db/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using platform::Hive;
namespace fs = std::filesystem;

namespace {

class RootLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Root points at a "root" directory inside the temporary directory, under the default key,
        // because no string table is present.
        reg.writeValue(Hive::Machine, "Software\\Kelmar\\Ostrel\\1.0\\Directories", "Root",
                       (dir / "root").string());
        store::RegistryOptions o;
        o.executablePath = dir / "ostrel";
        // The manager is built here, after Root is written, and lives as long as the fixture so
        // that its aliases stay bound in session.
        manager = std::make_unique<store::TRegistryManager>(reg, session, o);
    }
    fs::path root() const { return dir / "root"; }

    TempDir dir;
    platform::MemoryRegistry reg;
    db::Session session;
    std::unique_ptr<store::TRegistryManager> manager;
};

TEST_F(RootLayoutTest, FirstStartLaysOutEveryDirectoryFromTheShippedTables)
{
    store::layOutRoot(*manager, shipped::dir());
    for (const char* d : {"WORK", "GLOBAL", "TEMP", "STATIC", "LOOKUPS", "STATIC/SKELETON", "PROJECTS", "BIN", "HELP"})
        EXPECT_TRUE(fs::is_directory(root() / d)) << d;
    // Work and project directories are created empty. The work tables a new project starts from
    // are opened below through Tivel_Skeleton.
    EXPECT_TRUE(fs::is_empty(root() / "WORK"));
    EXPECT_TRUE(fs::is_empty(root() / "PROJECTS"));

    // Every catalogued table of each place is there and opens through its alias.
    const std::pair<store::Place, const char*> places[] = {{store::Place::Static, "Tivel_Static"},
                                                           {store::Place::Work, "Tivel_Skeleton"},
                                                           {store::Place::Global, "Tivel_Global"},
                                                           {store::Place::Temp, "Tivel_Temp"}};
    // Work tables are checked through Tivel_Skeleton, where the shipped copies for new projects
    // are laid out.
    for (auto [place, alias] : places)
        for (const auto* e : store::Catalogue::builtIn().inPlace(place)) {
            db::Table t(session, alias, e->def.name);
            EXPECT_NO_THROW(t.open()) << alias << " " << e->def.name;
        }
    // Each catalogue table that has a master must also exist under Tivel_Lookups.
    for (const auto& e : store::Catalogue::builtIn().entries()) {
        if (e.hasMaster()) {
            EXPECT_TRUE(session.tableExists("Tivel_Lookups", e.def.name)) << e.def.name;
        }
    }
}

TEST_F(RootLayoutTest, LaterStartsKeepTheUsersTablesAndRefreshTheInstallation)
{
    store::layOutRoot(*manager, shipped::dir());
    // The user's files.
    std::ofstream(root() / "WORK" / "Object.db") << "user work";
    std::ofstream(root() / "PROJECTS" / "keep.txt") << "user project";
    fs::path projects = root() / "GLOBAL" / "Projects.db";
    ASSERT_TRUE(fs::exists(projects));
    // The register is replaced by an upper-case copy to check that a later layout matches existing
    // names without regard to case.
    fs::remove(projects);
    std::ofstream(root() / "GLOBAL" / "PROJECTS.DB") << "user register";
    // A damaged installation file.
    fs::path staticFile = *session.findTable("Tivel_Static", store::Catalogue::builtIn().inPlace(store::Place::Static)
                                                                  .front()->def.name);
    std::ofstream(staticFile) << "damaged";

    // Same shipped data: nothing is copied again.
    store::layOutRoot(*manager, shipped::dir());
    auto read = [](const fs::path& p) {
        std::ifstream in(p);
        std::string s;
        std::getline(in, s);
        return s;
    };
    // The shipped marker under STATIC is unchanged, so the damaged file is left as it is.
    EXPECT_EQ(read(staticFile), "damaged");
    EXPECT_EQ(read(root() / "GLOBAL" / "PROJECTS.DB"), "user register");
    EXPECT_FALSE(fs::exists(projects)); // no second register in another letter case

    // New shipped data: the installation is refreshed, the user's files stay.
    std::ofstream(root() / "STATIC" / store::kShippedId) << "older generation";
    // The marker under STATIC now differs from the shipped data, so this layout refreshes the
    // installation files.
    store::layOutRoot(*manager, shipped::dir());
    EXPECT_NE(read(staticFile), "damaged");
    EXPECT_EQ(read(root() / "WORK" / "Object.db"), "user work");
    EXPECT_EQ(read(root() / "PROJECTS" / "keep.txt"), "user project");
    EXPECT_EQ(read(root() / "GLOBAL" / "PROJECTS.DB"), "user register");
}

TEST_F(RootLayoutTest, MissingShippedTablesAreAClearError)
{
    try {
        // A shipped directory that does not exist must raise runtime_error rather than lay out an
        // incomplete tree.
        store::layOutRoot(*manager, dir / "nowhere");
        FAIL();
    } catch (const std::runtime_error& e) {
        // The message must name the missing directory.
        EXPECT_NE(std::string(e.what()).find("nowhere"), std::string::npos);
    }
}

} // namespace
