// The generated projects: the rows a real installation has, every code in a
// row found where it points, the largest project at the panels' limits, and a
// small one that validates and builds.
#include "tools/generator/project_generator.h"
#include "tools/generator/scratch_root.h"

#include "image/image_info.h"
#include "image/main_dir.h"
#include "image/transmit_build.h"
#include "validate/validation_data_module.h"
#include "db/session.h"
#include "db/table.h"
#include "db/temp_dir.h"
#include "platform/prompter.h"
#include "platform/task_runner.h"
#include "store/db_cleanup_data.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Point = std::tuple<int, int, int>;

// Builds one generated project in its own temporary root and keeps the session, state and summary
// alive, so a test can read the project's tables after generation; each instance has its own
// directory, so two instances never share files.
class Generated {
public:
    // The steps run in a fixed order: the root is laid out from the shipped directory, the
    // session's aliases are bound to that root, the state gets a project name and version, and
    // only then is the project generated into the session. The summary it returns holds the counts
    // the tests compare tables with.
    explicit Generated(gen::Options options) : options_(options)
    {
        gen::LayOutRoot(dir_.path(), gen::DefaultShippedDir());
        gen::BindAliases(session, dir_.path());
        state.projectName = "FIXTURE";
        state.projectVersion = "01.00.00";
        summary = gen::GenerateProject(session, state, options);
    }

    // Opens the table under the given alias (the work alias unless told otherwise) and returns its
    // record count.
    int rows(const char* table, const char* alias = "Tivel_Work")
    {
        db::Table t(session, alias, table);
        t.open();
        return t.recordCount();
    }
    // Distinct integer values of one field; the set collapses duplicates, so ten objects all of
    // type 4 give just {4}.
    std::set<int> values(const char* table, const char* field, const char* alias = "Tivel_Work")
    {
        std::set<int> v;
        db::Table t(session, alias, table);
        t.open();
        for (t.first(); !t.eof(); t.next())
            v.insert(t[field].asInteger());
        return v;
    }
    // Collects (panel, card, address) triples from three named fields. The tests use these as keys
    // to check that a reference lands on an existing object.
    std::set<Point> points(const char* table, const char* p, const char* c, const char* a)
    {
        std::set<Point> v;
        db::Table t(session, "Tivel_Work", table);
        t.open();
        for (t.first(); !t.eof(); t.next())
            v.insert({t[p].asInteger(), t[c].asInteger(), t[a].asInteger()});
        return v;
    }
    // Every row of a table as text, to compare two projects.
    std::string dump(const char* table)
    {
        // Every field but CommandIndex goes into the text, so two projects that differ only in
        // that field still give the same dump.
        db::Table t(session, "Tivel_Work", table);
        t.open();
        std::string out;
        for (t.first(); !t.eof(); t.next()) {
            for (const auto& f : t.def().fields)
                if (f.name != "CommandIndex")
                    out += t[f.name].asString() + "|";
            out += "\n";
        }
        return out;
    }

    gen::Options options_;
    // dir_ is declared before session, so the session is destroyed first and whatever TempDir does
    // on destruction happens only after the session is gone.
    TempDir dir_;
    db::Session session;
    store::AppState state;
    gen::Summary summary;
};

// The small project is built once, on the first call, and shared by every test that calls this; a
// change made by one test would be seen by the next.
Generated& small()
{
    static Generated g({gen::Size::Small, 7, 1});
    return g;
}

TEST(ProjectGenerator, SmallProjectHasTheRowsOfARealInstallation)
{
    Generated& g = small();
    const gen::Summary& s = g.summary;
    struct Case {
        const char* table;
        int expected;
    } cases[] = {
        {"Cabinet", 2},
        {"Filters", 2},
        {"Accounts", 8},
        {"Vexa", 1},
        {"Dalvo", 1},
        {"Zone", s.zones},
        {"And", s.andGroups},
        {"Matrix", s.matrixGroups},
        {"Service", s.serviceGroups + 1}, // and the default service
        {"Time", s.timeControls},
        {"OutputGroup", s.outputGroups},
        {"ObjectCmd", s.commands},
        {"Object", s.workObjects},
        {"AnnCard", 1},
    };
    // Each table must match its expected count exactly, and the count must also be above zero, so
    // a summary count of zero fails even when the table agrees with it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(g.rows(c.table), c.expected);
        EXPECT_GT(c.expected, 0);
    }
    // Expected and found Tessara devices match, as after a mapped loop.
    EXPECT_EQ(g.rows("Sensor"), g.rows("ActualSensor"));
    EXPECT_EQ(g.rows("Module"), g.rows("ActualModule"));
    // The four device tables together must hold exactly the loop devices the summary counted.
    EXPECT_EQ(g.rows("Sensor") + g.rows("Module") + g.rows("DalvoSensors") + g.rows("DalvoModules"), s.loopDevices);
    EXPECT_LE(s.loopDevices, 60) << "small stays small";
}

TEST(ProjectGenerator, SmallProjectHasEveryCardTypeAndCommandClass)
{
    Generated& g = small();
    const std::set<int> cards = g.values("Cards", "Type");
    // Every listed card type must appear at least once among the work project's cards.
    for (int type : {0, 4, 5, 7, 8, 10, 11, 12})
        EXPECT_TRUE(cards.count(type)) << "card type " << type;

    const std::set<int> codes = g.values("ObjectCmd", "Command");
    // One code of each class the image compiles: activate (and LED), route,
    // delay, no parameters, dialer, enable/disable, test, set time.
    const std::vector<std::pair<const char*, std::set<int>>> classes = {
        {"activate", {1, 2, 17, 18, 19}}, {"LED", {6, 7, 8}},      {"route", {3, 4, 9, 13, 14, 20}},
        {"delay", {5}},                   {"no parameters", {15, 24}}, {"dialer", {16}},
        {"enable/disable", {21, 22}},     {"test", {23}},          {"set time", {29}},
    };
    // A class passes when any one of its codes is used; for example, the route class passes with
    // only code 9 present.
    for (const auto& [name, members] : classes) {
        bool found = false;
        for (int c : members)
            found = found || codes.count(c);
        EXPECT_TRUE(found) << name;
    }
    // At least three distinct response values must be used, so commands are not all in one
    // response.
    EXPECT_GE(g.values("ObjectCmd", "Response").size(), 3u) << "commands in several responses";
}

TEST(ProjectGenerator, EveryCodeInARowExistsWhereItPoints)
{
    Generated& g = small();
    // Every value used must be among the known values; an empty used set passes trivially.
    auto subset = [](const std::set<int>& used, const std::set<int>& known, const char* what) {
        for (int v : used)
            EXPECT_TRUE(known.count(v)) << what << " " << v;
    };
    // Most codes are looked up in the shipped tables under Tivel_Static, but routes are checked
    // against the project's own Routing table in the work alias.
    subset(g.values("Object", "Type"), g.values("DevTypes", "VornIndex", "Tivel_Static"), "object type");
    subset(g.values("Cards", "Type"), g.values("Cards", "Index", "Tivel_Static"), "card type");
    subset(g.values("ObjectCmd", "Command"), g.values("Command", "Index", "Tivel_Static"), "command");
    subset(g.values("ObjectCmd", "Response"), g.values("Responses", "Index", "Tivel_Static"), "response");
    subset(g.values("ObjectCmd", "DelayType"), g.values("Delays", "Index", "Tivel_Static"), "delay type");
    subset(g.values("ObjectCmd", "Route"), g.values("Routing", "Id"), "route");
    subset(g.values("Object", "Route"), g.values("Routing", "Id"), "object route");
    subset(g.values("Accounts", "Format"), g.values("DialerFormat", "Index", "Tivel_Static"), "dialer format");

    const std::set<Point> objects = g.points("Object", "Panel", "Card", "Address");
    const auto exists = [&](const Point& p) { return objects.count(p) > 0; };
    // Groups and their members, output links, command owners and targets.
    for (const Point& p : g.points("ObjectDev", "Panel", "Card", "Address"))
        EXPECT_TRUE(exists(p)) << "group " << std::get<1>(p) << ":" << std::get<2>(p);
    for (const Point& p : g.points("ObjectDev", "DevPanel", "DevCard", "Device"))
        EXPECT_TRUE(exists(p)) << "member " << std::get<0>(p) << ":" << std::get<1>(p) << ":" << std::get<2>(p);
    for (const Point& p : g.points("ObjectOz", "ZonePanel", "ZoneCard", "ZoneID"))
        EXPECT_TRUE(exists(p));
    // Each of these tables keys its rows by panel, card and address, and each such triple must
    // also be an object row.
    for (const char* table : {"Zone", "And", "Matrix", "Service", "Time", "OutputGroup", "Sensor", "Module",
                              "DalvoSensors", "DalvoModules"})
        for (const Point& p : g.points(table, "Panel", "Card", "Address"))
            EXPECT_TRUE(exists(p)) << table;

    // Owners are objects or annunciator switches; targets are objects, the
    // LEDs of used switches, the dialer card, or the code itself.
    std::set<int> ledAddresses;
    {
        db::Table leds(g.session, "Tivel_Work", "Leds");
        leds.open();
        // Only LEDs whose Used field reads 'True' count, so unused switches cannot own or receive
        // a command.
        leds.filter("Used = 'True'");
        for (leds.first(); !leds.eof(); leds.next())
            ledAddresses.insert(store::TDBCleanupData::SwitchAddress(1, leds["Group"].asInteger(),
                                                                     leds["Switch"].asInteger(),
                                                                     leds["Led"].asInteger()));
    }
    db::Table cmd(g.session, "Tivel_Work", "ObjectCmd");
    cmd.open();
    for (cmd.first(); !cmd.eof(); cmd.next()) {
        const Point owner{cmd["Panel"].asInteger(), cmd["Card"].asInteger(), cmd["Address"].asInteger()};
        const Point target{cmd["CmdPanel"].asInteger(), cmd["CmdCard"].asInteger(), cmd["Device"].asInteger()};
        const int code = cmd["Command"].asInteger();
        SCOPED_TRACE(cmd["Description"].asString());
        // An owner passes if it is an object, or if it sits on card 16 at one of the used LED
        // addresses.
        EXPECT_TRUE(exists(owner) || (std::get<1>(owner) == 16 && ledAddresses.count(std::get<2>(owner))));
        // Codes 6, 7 and 8 make up the LED class; their targets must be on card 16 at a used LED
        // address.
        if (code == 6 || code == 7 || code == 8) {
            EXPECT_TRUE(std::get<1>(target) == 16 && ledAddresses.count(std::get<2>(target)));
        } else if (code == 16) {
            // The expected point takes its address from the target itself, so only panel 1 and
            // card 14 are checked for code 16.
            EXPECT_EQ(target, Point(1, 14, std::get<2>(target)));
        } else if (std::get<1>(target) == 0 && std::get<2>(target) == 0) {
            // A target with card and device both zero must carry the command code in its panel
            // field.
            EXPECT_EQ(std::get<0>(target), code);
        } else {
            // Any other target must be an existing object.
            EXPECT_TRUE(exists(target));
        }
        // The command list describes every code but the few it leaves as they are (15, 27, 28).
        if (code != 15) {
            // Only code 15 is allowed an empty description here.
            EXPECT_FALSE(cmd["Description"].asString().empty());
        }
    }
}

TEST(ProjectGenerator, TheSameSeedGivesTheSameProject)
{
    // This is a fresh build with the same options as small(), in its own directory; the other
    // build differs only in the seed, 8 instead of 7.
    Generated again({gen::Size::Small, 7, 1});
    Generated other({gen::Size::Small, 8, 1});
    for (const char* table : {"Object", "ObjectCmd", "ObjectDev", "Zone", "Sensor", "Accounts", "Switches"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(small().dump(table), again.dump(table));
    }
    // Only the Object table is required to differ between the two seeds.
    EXPECT_NE(small().dump("Object"), other.dump("Object"));
}

TEST(ProjectGenerator, LargestProjectIsAtThePanelsLimits)
{
    Generated g({gen::Size::Largest, 1, 1});
    // The generator's own count must reach the largest object count and use every output group
    // number.
    EXPECT_EQ(g.summary.buildObjects, gen::kLargestObjectCount);
    EXPECT_EQ(g.summary.buildOutputGroups, gen::kOutputGroupNumbers);
    // Measured again on a fresh scratch copy, as the build does.
    const gen::BuildCounts counts = gen::MeasureBuild(g.session, g.state, 1);
    EXPECT_EQ(counts.objects, 4186);
    EXPECT_EQ(counts.outputGroups, store::TDBCleanupData::kMaxOutputGroups);
    EXPECT_EQ(g.summary.cabinets, 9);
    EXPECT_EQ(g.rows("Accounts"), 8);
}

TEST(ProjectGenerator, GeneratedProjectsValidateAndBuild)
{
    for (gen::Size size : {gen::Size::Small, gen::Size::Medium}) {
        SCOPED_TRACE(gen::sizeName(size));
        Generated g({size, 3, 1});
        validate::TValidationDataModule validation(g.session, g.state, 1);
        validation.Validate();
        EXPECT_EQ(validation.ErrorCount(), 0);

        platform::ScriptedPrompter prompter;
        platform::DirectRunner runner;
        image::TTransmitBuild transmit(g.session, g.state, prompter, 1, false);
        // ASSERT returns from the whole test, so a failed Small build means Medium is never tried.
        ASSERT_TRUE(transmit.BuildTransmitFiles(runner));
        EXPECT_EQ(int(transmit.panelsBuilt().size()), g.summary.cabinets);
        // The build leaves one Download row for each cabinet.
        EXPECT_EQ(g.rows("Download"), g.summary.cabinets);
    }
}

// A realistic project's images: every directory slot points inside the
// image, the sections follow one another without gaps in their fixed order,
// and two builds with the constant stamp give the same bytes.
TEST(ProjectGenerator, ImagesOfARealisticProjectAreWholeAndStable)
{
    Generated g({gen::Size::Small, 11, 1});
    {
        // Sets ConstantStamp on the first Debug row; the two builds below are expected to give
        // identical bytes only with this flag set. The test stops if the Debug table has no row.
        db::Table debug(g.session, "Tivel_Work", "Debug");
        debug.open();
        debug.first();
        ASSERT_FALSE(debug.eof());
        debug.edit();
        debug["ConstantStamp"].setBoolean(true);
        debug.post();
    }
    auto buildImages = [&] {
        platform::ScriptedPrompter prompter;
        platform::DirectRunner runner;
        image::TTransmitBuild transmit(g.session, g.state, prompter, 1, false);
        EXPECT_TRUE(transmit.BuildTransmitFiles(runner));
        std::map<int, std::vector<std::uint8_t>> images;
        db::Table binary(g.session, "Tivel_Work", "Binary");
        // The filter is set before open, and only parcel 1 is read. Images are keyed by panel, so
        // a second row for the same panel would replace the first.
        binary.setFilter("Parcel = %d", {1});
        binary.open();
        for (binary.first(); !binary.eof(); binary.next())
            images[int(binary["Panel"].asInteger())] = binary["Data"].asBlob();
        return images;
    };
    const auto first = buildImages();
    const auto second = buildImages();
    // At least two panels are needed, and the maps compare equal only when they have the same
    // panels with byte-identical images.
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first, second);

    const std::vector<std::size_t> order = {
        image::header::kCardConfigSlot,    image::header::kOperationalConfigSlot, image::header::kObjectDirSlot,
        image::header::kProfilesSlot,      image::header::kContactsSlot,          image::header::kTimeControlsSlot,
        image::header::kRoutingTablesSlot, image::header::kECPDataSlot,           image::header::kUserLabelsSlot,
        image::header::kLogicLabelsSlot,   image::header::kDialerDefaultsSlot};
    for (const auto& [panel, bytes] : first) {
        SCOPED_TRACE("panel " + std::to_string(panel));
        const image::ImageInfo info = image::DecodeImage(bytes, g.state);
        EXPECT_EQ(info.storedCheck, info.computedCheck);
        // The length field counts 10 bytes fewer than the image; for example, a 1000-byte image
        // must store 990.
        EXPECT_EQ(info.lengthField + 10, bytes.size());
        std::vector<std::size_t> slots;
        // The first present section must start right at kSections, and each later one where the
        // previous one ended.
        std::size_t next = image::header::kSections;
        for (const auto& section : info.sections) {
            // Sections with address 0 are absent; they are neither listed in slots nor checked for
            // position.
            if (section.address == 0)
                continue;
            slots.push_back(section.slot);
            EXPECT_EQ(section.offset, next) << "slot " << section.slot;
            EXPECT_LT(section.offset, bytes.size()) << "slot " << section.slot;
            next = section.offset + section.size;
        }
        // The last section must end exactly at the end of the image, so no bytes trail after it.
        EXPECT_EQ(next, bytes.size());
        EXPECT_EQ(slots, order); // the small project has a dialer card: every section is there
    }
}

} // namespace
