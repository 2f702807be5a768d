// Nothing lost, nobody out: hostile names never reach outside Root, and a
// failure (or a stop) at any file step of a project command leaves every saved
// version, the register and the work directory as they were or as they were
// meant to become, never a mix.
#include "store/file_manager.h"
#include "store/project_files.h"
#include "store/project_name.h"
#include "store/registry_manager.h"
#include "store/root_layout.h"
#include "store/shipped.h"
#include "store/scripted_dialogs.h"

#include "db/session.h"
#include "db/table.h"
#include "db/temp_dir.h"
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using platform::Answer;
using platform::FileError;
using platform::Files;
using platform::FileStep;
using platform::Hive;

namespace {

// Reads the whole file in binary into a string; a file that cannot be opened gives an empty string
// rather than an error.
std::string readBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file under dir with its bytes; folders as "name/".
using Snapshot = std::map<std::string, std::string>;
// Keys are paths relative to dir in generic form, so snapshots of the same tree taken at different
// times compare equal. A missing dir gives an empty map, so a version folder that vanished
// compares unequal to one that exists.
Snapshot snapshot(const fs::path& dir)
{
    Snapshot m;
    std::error_code ec;
    if (!fs::exists(dir, ec))
        return m;
    // The iterator is built without an error_code, so an unreadable entry throws out of the
    // snapshot instead of being skipped silently.
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = e.path().lexically_relative(dir).generic_string();
        // Folders get an entry of their own, so an empty folder left behind still changes the
        // snapshot.
        if (e.is_directory())
            m[rel + "/"] = "";
        else
            m[rel] = readBytes(e.path());
    }
    return m;
}

// Fails the k-th file step (counting from 1) as the disk would; 0 counts only.
struct FaultAt {
    // Installs a process-wide hook on every file step that Files performs. The lambda captures
    // this, so the object must stay in place while the hook is installed; only one FaultAt can be
    // active at a time.
    explicit FaultAt(int k) : failAt(k)
    {
        Files::setFaultHook([this](FileStep step, const fs::path& path) {
            // The count is pre-incremented, so the first step is 1. With k = 3, the third step
            // throws and later steps go on counting without failing. With k = 0 the count never
            // matches, so nothing fails.
            if (++count == failAt)
                throw FileError(step, path, std::make_error_code(std::errc::io_error));
        });
    }
    // Clears the hook, so code after the object's scope runs without faults or counting.
    ~FaultAt() { Files::setFaultHook({}); }
    int failAt;
    int count = 0;
};

class ProjectSafetyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Root lies inside a temporary outer folder, so anything a name reaches beside Root can be
        // seen by snapshotting outer.
        root = outer / "Root";
        fs::create_directories(root);
        // What lies beside Root must never change: a folder a hostile name
        // would reach, holding something of its own.
        fs::create_directories(outer / "X" / "01_00_00");
        std::ofstream(outer / "X" / "01_00_00" / "keep.txt") << "not the program's";
        // The Root value is written to the settings before the registry manager is built with
        // those settings.
        settings.writeValue(Hive::Machine, "Software\\Kelmar\\Ostrel\\1.0\\Directories", "Root", root.string());
        store::RegistryOptions o;
        o.executablePath = root / "ostrel";
        registry = std::make_unique<store::TRegistryManager>(settings, session, o);
        store::layOutRoot(*registry, shipped::dir());
        // ProjectFiles keeps the session, registry, state, prompter, runner and dialogs it is
        // given, so all of them are built first. The first window callback records whether a
        // project is loaded, and the fourth counts work-directory changes for the import test.
        files = std::make_unique<store::ProjectFiles>(session, *registry, state, prompter, runner, dialogs,
                                                      store::ProjectWindow{[this](bool on) { loaded = on; }, [] {},
                                                                           [] {}, [this] { ++workChanges; }});
        // Every test starts with a fresh empty project open. A failure here stops the test before
        // its body runs.
        ASSERT_TRUE(files->NewProject());
        // The baseline is taken after Root is laid out and a project is open, so later comparisons
        // see only changes made by the test body.
        outside = outsideRoot();
    }
    void TearDown() override { Files::setFaultHook({}); }

    fs::path work() const { return registry->GetWorkDir(); }
    fs::path projects() const { return registry->GetProjectsDir(); }

    // Everything beside Root.
    Snapshot outsideRoot()
    {
        // rfind with position 0 is a prefix test. Every key that starts with "Root/" is dropped,
        // and that includes the "Root/" entry itself.
        Snapshot all = snapshot(outer.path());
        Snapshot out;
        for (auto& [k, v] : all)
            if (k.rfind("Root/", 0) != 0)
                out[k] = v;
        return out;
    }

    void saveAs(const std::string& name, int major, const std::string& text = {})
    {
        // The name, then the major version, two zeros and the description. saveAs("Site", 1) ends
        // up in projects()/"SITE"/"01_00_00", as later tests rely on.
        dialogs.save = store::SaveRequest{name, major, 0, 0, text};
        ASSERT_TRUE(files->SaveProjectAs());
    }

    // The register as rows "NAME|VERSION|Description".
    std::set<std::string> registerRows()
    {
        // A set makes the comparison independent of table order, but two identical rows collapse
        // into one.
        std::set<std::string> rows;
        db::Table t(session, "Tivel_Global", "Projects");
        t.open();
        for (t.first(); !t.eof(); t.next())
            rows.insert(t["Name"].asString() + "|" + t["Version"].asString() + "|" + t["Description"].asString());
        return rows;
    }

    // Makes the work directory differ from what was saved.
    void touchWork(const std::string& text)
    {
        // Edits the record the table stands on after open. Changing the Description makes the work
        // directory differ from the saved version, so a save has something new to write.
        db::Table t(session, "Tivel_Work", "Project");
        t.open();
        t.edit();
        t["Description"].setString(text);
        t.post();
    }

    // Writes straight into the register and skips every name check, the way a row written by
    // another program would arrive.
    void addRegisterRow(const std::string& name, const std::string& version)
    {
        db::Table t(session, "Tivel_Global", "Projects");
        t.open();
        t.append();
        t["Name"].setString(name);
        t["Version"].setString(version);
        t.post();
    }

    // An archive of the work directory with that comment; a NUL in the comment
    // is written into the file afterwards, as a hand-made archive would have it.
    fs::path archiveWithComment(std::string comment)
    {
        // The counter gives each call a fresh file: a1.ovx, a2.ovx and so on.
        const fs::path file = archiveDir / ("a" + std::to_string(++archives) + ".ovx");
        const std::size_t nul = comment.find('\0');
        // Only the first NUL is handled. The '#' has the same length, so the comment's size, and
        // with it the NUL's offset in the file, stays the same.
        if (nul != std::string::npos)
            comment[nul] = '#';
        store::TFileManager zip(state);
        platform::NullProgress p;
        zip.ZipProject(file, work(), comment, p);
        if (nul != std::string::npos) {
            std::string bytes = readBytes(file);
            // The comment is taken to be the file's final bytes, as in a zip end record. For
            // example, with a file of 1000 bytes, a 20-byte comment and the NUL at index 3, byte
            // 983 is set to 0.
            bytes[bytes.size() - comment.size() + nul] = '\0';
            std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        }
        return file;
    }

    TempDir outer;
    TempDir archiveDir;
    fs::path root;
    platform::MemoryRegistry settings;
    db::Session session;
    std::unique_ptr<store::TRegistryManager> registry;
    store::AppState state;
    platform::ScriptedPrompter prompter;
    platform::DirectRunner runner;
    ScriptedDialogs dialogs;
    // Declared after everything it keeps, so it is destroyed before them.
    std::unique_ptr<store::ProjectFiles> files;
    bool loaded = false;
    int workChanges = 0;
    int archives = 0;
    Snapshot outside;
};

const std::vector<std::string>& hostileNames()
{
    // Built once and shared by the tests. The list covers traversal, an absolute path, both
    // separators, an embedded NUL (a 3-byte string), a tab, a 300-character name and dots.
    static const std::vector<std::string> names{
        "../../X", "/abs/X", "..", "a/b", "a\\b", std::string("a\0b", 3), "tab\there", std::string(300, 'N'),
        "dots.in.name", "..\\..\\X",
    };
    return names;
}

// ---------------------------------------------------------------------------

TEST_F(ProjectSafetyTest, TheNameRulesOfTheSaveFormHoldForEveryName)
{
    struct Case {
        std::string name;
        bool passes;
    } cases[] = {
        {"Harbour", true},        {"Main Site 2", true},     {"Harbour   ", true}, // trailing blanks go
        {"", false},              {"   ", false},            {"a.b", false},
        {"a/b", false},           {"a\\b", false},           {"a:b", false},
        {"\"q\"", false},         {"a*b", false},            {"a?b", false},
        {"a<b>", false},          {"a|b", false},            {"a`b", false},
        {"it's", false},          {"line\nbreak", false},    {std::string("nul\0x", 5), false},
        {"del\x7f", false},       {std::string(300, 'N'), false},
    };
    for (const auto& c : cases) {
        // No problem means the name is accepted, so a value being present must match passes being
        // false.
        const auto problem = store::projectNameProblem(c.name, projects(), state);
        EXPECT_EQ(!problem.has_value(), c.passes) << "name: " << c.name;
        // Every input, including each rejected one, must be turned into a name that both checks
        // accept.
        const std::string passable = store::passableProjectName(c.name, projects());
        EXPECT_FALSE(store::projectNameProblem(passable, projects(), state)) << c.name << " -> " << passable;
        EXPECT_TRUE(store::isPassableProjectName(passable, projects())) << passable;
    }
}

TEST_F(ProjectSafetyTest, HostileArchiveCommentsNeverReachOutsideRoot)
{
    for (const auto& hostile : hostileNames()) {
        SCOPED_TRACE(hostile);
        prompter.log.clear();
        // The comment reads "name\01_00_00\hostile".
        dialogs.import = archiveWithComment(hostile + "\\01_00_00\\hostile");
        ASSERT_TRUE(files->ImportProject());
        // The name that came in passes the rules, and the user was told of the change.
        EXPECT_TRUE(store::isPassableProjectName(state.projectName, projects())) << state.projectName;
        EXPECT_EQ(state.projectVersion, "01.00.00");
        // The comment's name is what stands before its first "\".
        const std::string commentName = hostile.substr(0, hostile.find('\\'));
        bool told = false;
        for (const auto& e : prompter.log)
            told = told || e.text.find("cannot be a project name") != std::string::npos;
        // The user must be told exactly when the name part of the comment would be refused.
        EXPECT_EQ(told, store::projectNameProblem(commentName, projects(), state).has_value());

        // "Save the changes?" answered Yes saves it under that name; then it is deleted again.
        dialogs.save = store::SaveRequest{state.projectName, 1, 0, 0, "hostile"};
        prompter.push(Answer::Yes); // overwrite, when an earlier case left the same name
        ASSERT_TRUE(files->SaveProjectAs());
        ASSERT_TRUE(fs::is_directory(projects() / store::ProjectFiles::versionDirectory(state.projectName, "01.00.00")));
        // The chosen name is upper-cased, matching the NAME folders seen under projects().
        dialogs.choose = store::ChosenProject{db::upper(state.projectName), "01.00.00"};
        prompter.push(Answer::Yes);
        files->DeleteProject();
        // The check runs after every case, so the hostile name that broke out can be identified.
        EXPECT_EQ(outsideRoot(), outside);
    }
}

TEST_F(ProjectSafetyTest, HostileNamesAreRefusedBeforeAnythingIsWrittenOrDeleted)
{
    // A saved "Good" version and an open "Good" project give the refusals something to leave
    // unchanged.
    saveAs("Good", 1);
    const Snapshot savedBefore = snapshot(projects());
    for (const auto& hostile : hostileNames()) {
        SCOPED_TRACE(hostile);
        const auto rows = registerRows();
        const Snapshot workBefore = snapshot(work());

        // Typed, or given on the command line.
        dialogs.save = store::SaveRequest{hostile, 1, 0, 0, ""};
        EXPECT_THROW(files->SaveProjectAs(), std::runtime_error);
        // Read from a register row that another program wrote.
        addRegisterRow(hostile, "01.00.00");
        dialogs.choose = store::ChosenProject{hostile, "01.00.00"};
        EXPECT_THROW(files->OpenProject(), std::runtime_error);
        EXPECT_EQ(snapshot(work()), workBefore);
        // Yes is queued for the confirmation, so any refusal has to come from the name check
        // rather than from the user.
        prompter.push(Answer::Yes);
        EXPECT_THROW(files->DeleteProject(), std::runtime_error);

        EXPECT_EQ(outsideRoot(), outside);
        EXPECT_EQ(snapshot(projects()), savedBefore);
        // The open project stays what it was.
        EXPECT_EQ(state.projectName, "Good");
        db::Table t(session, "Tivel_Global", "Projects");
        t.open();
        // The row still being there shows that Delete removed nothing. Deleting it afterwards
        // restores the register for the next name.
        ASSERT_TRUE(t.find(hostile, "01.00.00"));
        t.deleteRecord();
        (void)rows;
    }
}

// ---------------------------------------------------------------------------
// A failure at every file step.

// Runs op once to count its file steps, then, from the same starting point
// each time, fails each step in turn and hands each outcome to check.
template <class Setup, class Op, class Check>
void failEachStep(Setup setup, Op op, Check check)
{
    // Setup also runs before the counting run, because op may change state that the later rounds
    // then reset.
    setup();
    int steps = 0;
    {
        // The scope removes the counting hook before the loop starts. An op with 5 steps runs 6
        // times in all: once to count, then once failing each step.
        FaultAt counting(0);
        op();
        steps = counting.count;
    }
    // An op that does no file steps would make the whole test pass unchecked, so that case is
    // refused.
    ASSERT_GT(steps, 0);
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE("failing file step " + std::to_string(k) + " of " + std::to_string(steps));
        setup();
        bool threw = false;
        std::string message;
        {
            // The fault lives only around op. It is gone before check runs, so check's own
            // recovery and snapshots are never failed or counted.
            FaultAt fault(k);
            try {
                op();
            } catch (const platform::Cancelled&) {
                threw = true;
            } catch (const std::exception& e) {
                threw = true;
                message = e.what();
            }
        }
        check(threw, message);
        // A fatal assertion inside check stops the remaining rounds instead of piling up failures.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST_F(ProjectSafetyTest, ASaveFailingAtAnyStepKeepsTheOldVersionOrTheNewOne)
{
    saveAs("Site", 1);
    const fs::path version = projects() / "SITE" / "01_00_00";
    Snapshot oldVersion;
    int round = 0;
    failEachStep(
        [&] {
            // Retaken each round, because a round whose step did not fail saved the new content.
            oldVersion = snapshot(version);
            // Distinct text each round makes sure the work always differs from what is saved.
            touchWork("change " + std::to_string(++round));
        },
        [&] { files->SaveProject(); },
        [&](bool, const std::string&) {
            // Runs the start-up recovery before judging, so leftovers that recovery clears up are
            // allowed.
            store::recoverStoppedWork(*registry);
            const Snapshot now = snapshot(version);
            EXPECT_TRUE(now == oldVersion || now == snapshot(work())) << "a mix of old and new";
            // The "+1" is the "01_00_00/" entry itself. For a version with 4 entries, SITE must
            // have 5, so any stray temporary folder or file beside the version fails the check.
            EXPECT_EQ(snapshot(projects() / "SITE").size(), snapshot(version).size() + 1) << "leftovers";
        });
}

TEST_F(ProjectSafetyTest, ASaveAsFailingAtAnyStepLeavesNoVersionTheRegisterDoesNotKnow)
{
    int round = 0;
    // Each round saves under a new name: the counting run saves New1, the round failing step 1
    // saves New2, and so on, so earlier rounds cannot interfere.
    failEachStep([&] { ++round; },
                 [&] { saveAs("New" + std::to_string(round), 1, "first"); },
                 [&](bool threw, const std::string& message) {
                     store::recoverStoppedWork(*registry);
                     // Folders are named in upper case, as the name NEW2 for New2 shows.
                     const std::string name = "NEW" + std::to_string(round);
                     const bool folder = fs::exists(projects() / name / "01_00_00");
                     const bool row = registerRows().count(name + "|01.00.00|first") == 1;
                     // A folder without a row, or a row without a folder, is what this test
                     // forbids.
                     EXPECT_EQ(folder, row) << "register and folders disagree";
                     if (threw) {
                         EXPECT_FALSE(fs::exists(projects() / name) && !folder) << "an empty name folder was left";
                     }
                     if (threw && !message.empty()) {
                         // Messages with text must use the "Unable" wording, while a cancel
                         // carries no text.
                         EXPECT_NE(message.find("Unable"), std::string::npos) << message;
                     }
                 });
    EXPECT_EQ(outsideRoot(), outside);
}

TEST_F(ProjectSafetyTest, AnImportFailingAtAnyStepLeavesTheWorkDirectoryAsItWas)
{
    saveAs("Before", 1);
    touchWork("the import brings this");
    // The archive is made after the first touch, so it holds "the import brings this". The second
    // touch leaves unsaved work that a failed import must keep.
    dialogs.import = archiveWithComment("Incoming\\02_00_00\\");
    touchWork("unsaved work before the import");
    Snapshot before;
    int changesBefore = 0;
    failEachStep(
        [&] {
            // The counting run already imports successfully, so the first failing round has to
            // reopen BEFORE and touch the work again.
            if (db::upper(state.projectName) != "BEFORE") {
                // A step that did not fail let the import through: back to the start.
                dialogs.choose = store::ChosenProject{"BEFORE", "01.00.00"};
                ASSERT_TRUE(files->OpenProject());
                touchWork("unsaved work before the import");
            }
            before = snapshot(work());
            changesBefore = workChanges;
        },
        [&] { files->ImportProject(); },
        [&](bool threw, const std::string&) {
            store::recoverStoppedWork(*registry);
            if (threw) {
                EXPECT_EQ(snapshot(work()), before);
                EXPECT_EQ(db::upper(state.projectName), "BEFORE");
            } else {
                EXPECT_EQ(state.projectName, "Incoming");
                // On success, the work-change callback must have fired.
                EXPECT_GT(workChanges, changesBefore) << "the record was not told before the work directory changed";
            }
            // No import, replace or ready leftovers may remain among the entries of Root.
            for (const auto& name : Files::list(root))
                EXPECT_TRUE(name.find(".import-") == std::string::npos && name.find(".replaced") == std::string::npos &&
                            name.find(".ready") == std::string::npos)
                    << name;
        });
}

TEST_F(ProjectSafetyTest, AnExportFailingAtAnyStepLeavesTheOldArchive)
{
    // The target lies outside Root, beside it in outer.
    const fs::path target = outer / "out.ovx";
    std::ofstream(target) << "the old archive";
    dialogs.exportTo = target;
    // Setup rewrites the old content each round, because a round that went through replaced it.
    failEachStep([&] { std::ofstream(target, std::ios::trunc) << "the old archive"; },
                 [&] { files->ExportProject(); },
                 [&](bool threw, const std::string&) {
                     if (threw)
                         EXPECT_EQ(readBytes(target), "the old archive");
                     else
                         EXPECT_NE(readBytes(target), "the old archive");
                     // No temporary file named after the target may remain beside it.
                     for (const auto& name : Files::list(outer.path()))
                         EXPECT_EQ(name.find(".out.ovx"), std::string::npos) << name;
                 });
}

TEST_F(ProjectSafetyTest, OpenAndNewCheckTheirSourceBeforeTheyTouchTheWorkDirectory)
{
    saveAs("Source", 1);
    touchWork("unsaved");
    const Snapshot before = snapshot(work());
    const int changes = workChanges;

    // A saved version whose table is damaged, and one whose folder is gone.
    std::ofstream(projects() / "SOURCE" / "01_00_00" / "Object.db", std::ios::trunc) << "not a table";
    dialogs.choose = store::ChosenProject{"SOURCE", "01.00.00"};
    EXPECT_THROW(files->OpenProject(), std::runtime_error);
    fs::remove_all(projects() / "SOURCE" / "01_00_00");
    EXPECT_THROW(files->OpenProject(), std::runtime_error);
    // An empty project that cannot be read.
    std::ofstream(fs::path(registry->GetSkeletonDir()) / "Project.db", std::ios::trunc) << "not a table";
    EXPECT_THROW(files->NewProject(), std::runtime_error);

    EXPECT_EQ(snapshot(work()), before);
    // An unchanged count shows that the work-change callback never fired.
    EXPECT_EQ(workChanges, changes);
    EXPECT_EQ(state.projectName, "Source");
}

TEST_F(ProjectSafetyTest, SaveAndExportRefuseWorkTablesThatCannotBeRead)
{
    saveAs("Damaged", 1);
    const Snapshot saved = snapshot(projects());
    session.release(work());
    std::ofstream(work() / "Object.db", std::ios::trunc) << "garbage where a table was";
    EXPECT_THROW(files->SaveProject(), std::runtime_error);
    dialogs.exportTo = outer / "damaged.ovx";
    EXPECT_THROW(files->ExportProject(), std::runtime_error);
    // A refused export leaves no file, not even a partial archive, at the target.
    EXPECT_FALSE(fs::exists(outer / "damaged.ovx"));
    EXPECT_EQ(snapshot(projects()), saved);
}

TEST_F(ProjectSafetyTest, SaveAsFailsWithNothingLeftWhenTheRegisterIsLocked)
{
    const auto rows = registerRows();
    session.release(registry->GetGlobalDir());
    sqlite3* other = nullptr;
    // A second SQLite connection takes an exclusive lock on the register file, so this program
    // cannot write it.
    ASSERT_EQ(sqlite3_open((fs::path(registry->GetGlobalDir()) / "Projects.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    dialogs.save = store::SaveRequest{"Locked", 1, 0, 0, ""};
    EXPECT_ANY_THROW(files->SaveProjectAs());
    // The lock is released before the checks read the register.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Neither a version folder nor a register row may outlast a save-as that failed.
    EXPECT_FALSE(fs::exists(projects() / "LOCKED"));
    EXPECT_EQ(registerRows(), rows);
}

// ---------------------------------------------------------------------------
// A stop at every file step: the process ends there, and the next start puts
// every saved version back whole.

TEST_F(ProjectSafetyTest, ASaveStoppedAtAnyStepComesBackWholeAtTheNextStart)
{
    ::testing::FLAGS_gtest_death_test_style = "fast";
    // With the fast death-test style the child is a fork, so it starts from this fixture's state
    // as it stands at each EXPECT_EXIT.
    saveAs("Stopped", 1);
    const fs::path version = projects() / "STOPPED" / "01_00_00";
    touchWork("the new content");
    int steps = 0;
    {
        const Snapshot old = snapshot(version);
        FaultAt counting(0);
        files->SaveProject();
        steps = counting.count;
        // Put the old version back for the rounds below.
        Files::setFaultHook({});
        fs::remove_all(version);
        fs::create_directories(version);
        for (auto& [rel, bytes] : old) {
            if (rel.back() == '/')
                fs::create_directories(version / rel);
            else
                std::ofstream(version / rel, std::ios::binary) << bytes;
        }
    }
    const Snapshot oldVersion = snapshot(version);
    const Snapshot newVersion = snapshot(work());
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE("stopped at file step " + std::to_string(k));
        EXPECT_EXIT(
            {
                int count = 0;
                Files::setFaultHook([&](FileStep, const fs::path&) {
                    // _Exit ends the child at once, without destructors or flushing, much as a
                    // power cut would. The _Exit after the save covers a child that finishes, so
                    // the exit code is 7 every time.
                    if (++count == k)
                        std::_Exit(7);
                });
                files->SaveProject();
                std::_Exit(7);
            },
            ::testing::ExitedWithCode(7), "");
        // The parent does what the next start would do: recover, then inspect.
        store::recoverStoppedWork(*registry);
        const Snapshot now = snapshot(version);
        ASSERT_TRUE(now == oldVersion || now == newVersion) << "a mix, or missing";
        // Only the version folder may remain under STOPPED, with no temporary or replaced copies.
        EXPECT_EQ(Files::list(projects() / "STOPPED"), std::vector<std::string>{"01_00_00"});
        dialogs.choose = store::ChosenProject{"STOPPED", "01.00.00"};
        // Reopening and touching again gives the next child something new to save.
        ASSERT_TRUE(files->OpenProject());
        touchWork("the new content");
        // When the save got through, the old version is put back, so every round starts from the
        // same saved version.
        if (now == newVersion) {
            // Back to the old one for the next round.
            fs::remove_all(version);
            fs::create_directories(version);
            for (auto& [rel, bytes] : oldVersion) {
                if (rel.back() == '/')
                    fs::create_directories(version / rel);
                else
                    std::ofstream(version / rel, std::ios::binary) << bytes;
            }
        }
    }
}

TEST_F(ProjectSafetyTest, WhatAnImportLeavesOutIsToldInOneMessage)
{
    session.release(work());
    const fs::path source = archiveDir / "with-extras";
    fs::create_directories(source);
    // The work files are copied together with two files the project does not use, so the import
    // has something to leave out.
    for (const auto& e : fs::directory_iterator(work()))
        fs::copy_file(e.path(), source / e.path().filename());
    std::ofstream(source / "notes.txt") << "a note";
    std::ofstream(source / "old.bak") << "a copy";
    const fs::path archive = archiveDir / "extras.ovx";
    store::TFileManager zip(state);
    platform::NullProgress p;
    zip.ZipProject(archive, source, "Extras\\01_00_00\\", p);

    prompter.log.clear();
    dialogs.import = archive;
    ASSERT_TRUE(files->ImportProject());
    std::vector<std::string> told;
    for (const auto& e : prompter.log)
        if (e.text.find("left out") != std::string::npos)
            told.push_back(e.text);
    // Everything the import left out must be reported in a single message, not one message per
    // file.
    ASSERT_EQ(told.size(), 1u) << told[0] << " / " << told.back();
    EXPECT_NE(told[0].find("notes.txt"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("old.bak"), std::string::npos) << told[0];
    EXPECT_FALSE(fs::exists(work() / "notes.txt"));
}

// ---------------------------------------------------------------------------

TEST_F(ProjectSafetyTest, AnUnreadableRegisterFolderIsAnErrorNotAnEmptyRegister)
{
    saveAs("Kept", 1);
    session.release(registry->GetGlobalDir());
    const fs::path global = registry->GetGlobalDir();
    const std::string registerBytes = readBytes(global / "Projects.db");
    // Only listing the register folder fails, with a permission error.
    Files::setFaultHook([&](FileStep step, const fs::path& path) {
        if (step == FileStep::List && path == global)
            throw FileError(step, path, std::make_error_code(std::errc::permission_denied));
    });
    // An unreadable folder must raise FileError rather than be taken as empty and given a fresh
    // register.
    EXPECT_THROW(store::layOutRoot(*registry, shipped::dir()), FileError);
    Files::setFaultHook({});
    EXPECT_EQ(readBytes(global / "Projects.db"), registerBytes);
    // Truly absent, it is laid out.
    fs::remove(global / "Projects.db");
    store::layOutRoot(*registry, shipped::dir());
    EXPECT_TRUE(fs::exists(global / "Projects.db"));
}

} // namespace
