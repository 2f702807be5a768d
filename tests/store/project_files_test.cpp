// The project commands: new, open, save, save as, delete, import, export.
#include "store/file_manager.h"
#include "store/project_files.h"
#include "store/registry_manager.h"
#include "store/root_layout.h"
#include "store/shipped.h"
#include "store/scripted_dialogs.h"

#include "db/query.h"
#include "db/session.h"
#include "db/table.h"
#include "db/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using platform::Answer;
using platform::Hive;

namespace {

// A status window whose copy breaks off half way, as a full disk would.
struct FailingRunner : platform::TaskRunner {
    // Caption of the one task whose progress breaks off; a task under any other caption runs to
    // its end, and an empty value arms none of them.
    std::string failOn;
    // Returns true when the task finishes and false when it throws any std::exception, so the code
    // under test sees a failed run as a plain false rather than an exception.
    bool run(const std::string& caption, const std::function<void(platform::Progress&)>& task) override
    {
        struct Breaking : platform::NullProgress {
            bool armed;
            void setPosition(int p) override
            {
                // Positions 0 and 1 pass, so the task does part of its work before the throw; that
                // partial work is what the save test then checks was left nowhere.
                if (armed && p >= 2)
                    throw std::runtime_error("disk full");
            }
        } progress;
        // Armed again on each call, so only the run whose caption matches breaks and a later run
        // with another caption completes.
        progress.armed = caption == failOn;
        try {
            task(progress);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
};

class ProjectFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root directory is written before the registry manager is built, and the layout and
        // the project files are made in that order after it, so every directory the tests look at
        // lands in the temporary directory.
        settings.writeValue(Hive::Machine, "Software\\Kelmar\\Ostrel\\1.0\\Directories", "Root", dir.path().string());
        store::RegistryOptions o;
        o.executablePath = dir / "ostrel";
        registry = std::make_unique<store::TRegistryManager>(settings, session, o);
        store::layOutRoot(*registry, shipped::dir());
        // The first window callback records in loaded whether a project is shown; the other two do
        // nothing.
        files = std::make_unique<store::ProjectFiles>(
            session, *registry, state, prompter, runner, dialogs,
            store::ProjectWindow{[this](bool on) { loaded = on; }, [] {}, [] {}});
    }

    // Reads the whole file as bytes, so a test can tell whether a save rewrote it.
    std::string read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every row of every table of a directory, as text.
    std::map<std::string, std::string> dump(const fs::path& d)
    {
        // Keyed by file name, with fields joined by '|' and rows by a newline; two dumps compare
        // equal only when every entry holds the same rows in the same order.
        std::map<std::string, std::string> r;
        for (const auto& e : fs::directory_iterator(d)) {
            db::Table t(session, d.string(), e.path().filename().string());
            t.open();
            std::string rows;
            for (t.first(); !t.eof(); t.next()) {
                for (int i = 0; i < t.fieldCount(); ++i)
                    rows += t.field(i).asString() + "|";
                rows += "\n";
            }
            r[e.path().filename().string()] = rows;
        }
        return r;
    }
    void saveAs(const std::string& name, int major, int minor, int revision, const std::string& text = {})
    {
        // Scripts what the Save As dialog returns; the ASSERT inside this helper stops only the
        // helper, so the calling test goes on after a failure.
        dialogs.save = store::SaveRequest{name, major, minor, revision, text};
        ASSERT_TRUE(files->SaveProjectAs());
    }

    // Members are built in declaration order and destroyed in reverse, so files and registry go
    // before the session, settings and directory they refer to.
    TempDir dir;
    platform::MemoryRegistry settings;
    db::Session session;
    std::unique_ptr<store::TRegistryManager> registry;
    store::AppState state;
    platform::ScriptedPrompter prompter;
    platform::DirectRunner runner;
    ScriptedDialogs dialogs;
    std::unique_ptr<store::ProjectFiles> files;
    bool loaded = false;
};

TEST_F(ProjectFilesTest, NewProjectLoadsTheSkeletonWithItsObjects)
{
    ASSERT_TRUE(files->NewProject());
    EXPECT_TRUE(loaded);
    // A fresh project counts as modified until it is first saved.
    EXPECT_TRUE(state.projectModified);
    for (const char* t : {"Project", "ConvertStatus", "Debug", "Dialer"}) {
        db::Table table(session, "Tivel_Work", t);
        table.open();
        EXPECT_EQ(table.recordCount(), 1) << t;
    }
    db::Table objects(session, "Tivel_Work", "Object");
    objects.open();
    EXPECT_TRUE(objects.find(1, 0)); // the main panel's own points
    // Card 15 of panel 1 also gets its points.
    EXPECT_TRUE(objects.find(1, 15));
    // Address 5 on card 0 of each cabinet number from 1 to 9.
    for (int cabinet = 1; cabinet <= 9; ++cabinet)
        EXPECT_TRUE(objects.find(cabinet, 0, 5)) << cabinet;
    db::Table project(session, "Tivel_Work", "Project");
    project.open();
    EXPECT_EQ(project["Brand"].asInteger(), registry->GetBrand());
}

TEST_F(ProjectFilesTest, SaveAsTrimsTheNameAndRegistersTheVersion)
{
    ASSERT_TRUE(files->NewProject());
    // The trailing spaces go and the name keeps its case in the state, while the directory is
    // upper-cased and the version's dots become underscores: "Plant West   ", 1.2.3 gives PLANT
    // WEST/01_02_03 and "01.02.03".
    saveAs("Plant West   ", 1, 2, 3, "first\nsecond");
    EXPECT_EQ(state.projectName, "Plant West");
    EXPECT_EQ(state.projectVersion, "01.02.03");
    EXPECT_FALSE(state.projectModified);
    EXPECT_TRUE(fs::is_directory(dir / "PROJECTS" / "PLANT WEST" / "01_02_03"));
    db::Table projects(session, "Tivel_Global", "Projects");
    projects.open();
    ASSERT_TRUE(projects.find("PLANT WEST", "01.02.03"));
    EXPECT_EQ(projects["Description"].asString(), "first\nsecond");
}

TEST_F(ProjectFilesTest, OverwriteAnsweredNoWritesNothingButCompletes)
{
    ASSERT_TRUE(files->NewProject());
    saveAs("PLANT", 1, 0, 0, "kept");
    fs::path saved = dir / "PROJECTS" / "PLANT" / "01_00_00" / "Object.db";
    const std::string before = read(saved);
    // Marked modified so the save reaches the overwrite question.
    state.projectModified = true;
    prompter.push(Answer::No);
    // A lower-case "plant" still meets the saved "PLANT", which is why the overwrite question is
    // asked.
    dialogs.save = store::SaveRequest{"plant", 1, 0, 0, "changed"};
    // Answering No still counts as a finished command, yet the file and the stored description
    // "kept" stay.
    EXPECT_TRUE(files->SaveProjectAs());
    EXPECT_EQ(read(saved), before);
    db::Table projects(session, "Tivel_Global", "Projects");
    projects.open();
    ASSERT_TRUE(projects.find("PLANT", "01.00.00"));
    EXPECT_EQ(projects["Description"].asString(), "kept");
    EXPECT_EQ(prompter.log.back().text, "Do you wish to overwrite the existing project?");
}

TEST_F(ProjectFilesTest, AFailedSaveLeavesTheSavedVersionAsItWas)
{
    ASSERT_TRUE(files->NewProject());
    saveAs("PLANT", 1, 0, 0);
    const fs::path saved = dir / "PROJECTS" / "PLANT" / "01_00_00";
    const auto before = dump(saved);
    // Change the work directory, then save with a copy that breaks off.
    session.exec("Tivel_Work", "update Object set Text2 = '%s'", "changed");
    // Only the task captioned "Copying Files" breaks, so the steps before it run normally.
    FailingRunner failing;
    failing.failOn = "Copying Files";
    store::ProjectFiles breaking(session, *registry, state, prompter, failing, dialogs,
                                 store::ProjectWindow{[](bool) {}, [] {}, [] {}});
    // A run reported as failed comes out of SaveProject as platform::Cancelled.
    EXPECT_THROW(breaking.SaveProject(), platform::Cancelled);
    EXPECT_EQ(dump(saved), before);
    for (const auto& e : fs::directory_iterator(saved.parent_path()))
        EXPECT_EQ(e.path().filename(), "01_00_00") << "nothing half-made is left beside it";
    // A save that completes replaces it.
    files->SaveProject();
    EXPECT_NE(dump(saved), before);
}

TEST_F(ProjectFilesTest, DeletingTheLastVersionRemovesTheNameDirectory)
{
    ASSERT_TRUE(files->NewProject());
    saveAs("PLANT", 1, 0, 0);
    saveAs("PLANT", 1, 1, 0);
    struct Step {
        const char* version;
        bool nameDirectoryStays;
    } steps[] = {{"01.00.00", true}, {"01.01.00", false}};
    for (const auto& s : steps) {
        dialogs.choose = store::ChosenProject{"PLANT", s.version};
        // Yes answers the delete question for each step.
        prompter.push(Answer::Yes);
        files->DeleteProject();
        // After 01.00.00 goes, PLANT still holds 01_01_00; deleting that last version removes
        // PLANT itself.
        EXPECT_EQ(fs::exists(dir / "PROJECTS" / "PLANT"), s.nameDirectoryStays) << s.version;
        db::Table projects(session, "Tivel_Global", "Projects");
        projects.open();
        EXPECT_FALSE(projects.find("PLANT", s.version));
    }
    EXPECT_EQ(prompter.log[prompter.log.size() - 1].text, "Are you sure you want to delete PLANT Version 01.01.00?");
}

TEST_F(ProjectFilesTest, ExportThenImportReproducesEveryTable)
{
    ASSERT_TRUE(files->NewProject());
    session.exec("Tivel_Work", "update Project set Facility = '%s'", "North Wing");
    // Unnamed: the archive says so.
    dialogs.exportTo = dir / "out" / "unnamed.ovx";
    fs::create_directories(dir / "out");
    files->ExportProject();
    // An unnamed project proposes "Exported.OVX", and its archive comment carries the name
    // "Exported" and version "01.00.00".
    EXPECT_EQ(dialogs.proposed, "Exported.OVX");
    {
        store::TFileManager fm(state);
        platform::NullProgress p;
        TempDir scratch;
        fm.UnzipProject(dir / "out" / "unnamed.ovx", scratch.path(), p);
        EXPECT_EQ(fm.commentName(), "Exported");
        EXPECT_EQ(fm.commentVersion(), "01.00.00");
    }
    saveAs("PLANT", 2, 0, 1, "handover");
    const auto before = dump(dir / "WORK");
    dialogs.exportTo = dir / "out" / "PLANT.OVX";
    files->ExportProject();
    EXPECT_EQ(dialogs.proposed, "PLANT.OVX");
    // The export directory is remembered for the next export.
    EXPECT_EQ(registry->GetLastExport(), (dir / "out").string());

    // A new project replaces the work directory first, so the equal dump at the end can only come
    // from the import.
    ASSERT_TRUE(files->NewProject());
    dialogs.import = dir / "out" / "PLANT.OVX";
    ASSERT_TRUE(files->ImportProject());
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(state.projectImported);
    EXPECT_EQ(state.projectName, "PLANT");
    EXPECT_EQ(state.projectVersion, "02.00.01");
    EXPECT_EQ(state.changeDescription, "handover");
    EXPECT_EQ(dump(dir / "WORK"), before);
}

TEST_F(ProjectFilesTest, AnArchiveWithoutCommentImportsAsImported)
{
    ASSERT_TRUE(files->NewProject());
    store::TFileManager fm(state);
    platform::NullProgress p;
    // An empty comment gives an archive without name or version, which imports as "Imported"
    // 01.00.00 with no description.
    fm.ZipProject(dir / "bare.ovx", dir / "WORK", "", p);
    dialogs.import = dir / "bare.ovx";
    ASSERT_TRUE(files->ImportProject());
    EXPECT_EQ(state.projectName, "Imported");
    EXPECT_EQ(state.projectVersion, "01.00.00");
    EXPECT_EQ(state.changeDescription, "");
}

TEST_F(ProjectFilesTest, ADamagedArchiveLeavesTheWorkDirectoryAsItWas)
{
    ASSERT_TRUE(files->NewProject());
    const auto before = dump(dir / "WORK");
    std::ofstream(dir / "broken.ovx") << "this is no archive";
    dialogs.import = dir / "broken.ovx";
    // Its empty failOn arms no task, so it only turns the unpacking error into a false result.
    FailingRunner quiet; // reports failure like the status window does
    store::ProjectFiles importing(session, *registry, state, prompter, quiet, dialogs,
                                  store::ProjectWindow{[](bool) {}, [] {}, [] {}});
    EXPECT_FALSE(importing.ImportProject());
    EXPECT_EQ(dump(dir / "WORK"), before);
}

TEST_F(ProjectFilesTest, AProjectOfAnotherBrandDoesNotOpen)
{
    ASSERT_TRUE(files->NewProject());
    saveAs("PLANT", 1, 0, 0);
    // The branding value changes after the save, so the saved project's brand no longer matches
    // the one now read.
    settings.writeValue(Hive::Machine, "Software\\Kelmar\\Ostrel\\1.0\\Branding", "ID", std::int64_t{5});
    dialogs.choose = store::ChosenProject{"PLANT", "01.00.00"};
    EXPECT_FALSE(files->OpenProject());
    EXPECT_FALSE(loaded);
    EXPECT_EQ(state.projectName, "");
    EXPECT_NE(prompter.log.back().text.find("not compatible"), std::string::npos);
}

TEST_F(ProjectFilesTest, ConvertStatusTravelsWithTheProject)
{
    ASSERT_TRUE(files->NewProject());
    for (int flag : {0, 1}) {
        // Both values make the round trip through the work directory.
        state.requiresConversion = flag;
        files->WriteConvertStatus();
        EXPECT_EQ(files->ReadConvertStatus(), flag);
    }
}

} // namespace
