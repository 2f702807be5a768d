// The open project between runs: its record and the work directory never
// disagree, a command that changes nothing writes nothing, hostile archive
// names stay inside Root, and one program at a time works under a Root.
#include "cli_fixture.h"

#include "platform/qt/root_lock.h"

#include <chrono>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file in Root that records the open project between runs; the tests compare its bytes and its
// inode.
const char* kRecord = "ostrel-cli-project.json";

class OpenProjectRecord : public Cli {
protected:
    fs::path record() const { return root / kRecord; }

    // A saved project "Depot" is open, with changes of its own in WORK.
    void openWithChanges()
    {
        // Edits the Description in WORK's Project table directly, so WORK differs from the saved
        // version and the project has unsaved work.
        newSavedProject();
        db::Session session;
        session.addAlias("Tivel_Work", root / "WORK");
        db::Table project(session, "Tivel_Work", "Project");
        project.open();
        project.first();
        project.edit();
        project["Description"].setString("unsaved work");
        project.post();
    }

    // An archive of this Root's work directory, its Object.db replaced by bytes
    // that are no table.
    fs::path damagedArchive()
    {
        // Exports, unpacks the archive with the shell's unzip, overwrites Object.db with 8192 'x'
        // bytes and zips the folder again. It needs zip and unzip on PATH, and the paths go to the
        // shell unquoted.
        const fs::path good = dir / "good.ovx";
        EXPECT_EQ(run({"--quiet", "export", q(good.string())}).status, kOk);
        const fs::path bad = dir / "bad.ovx";
        const fs::path unpack = dir / "unpack";
        fs::create_directories(unpack);
        EXPECT_EQ(std::system(("cd " + unpack.string() + " && unzip -q " + good.string()).c_str()), 0);
        writeFile(unpack / "Object.db", std::string(8192, 'x'));
        EXPECT_EQ(std::system(("cd " + unpack.string() + " && zip -q -r " + bad.string() + " .").c_str()), 0);
        return bad;
    }
};

TEST_F(OpenProjectRecord, ACommandThatChangesNothingWritesNothing)
{
    newSavedProject();
    const std::string before = readFile(record());
    // Replacing the record by rename would give it a new inode, so an equal inode and equal bytes
    // show the file was never rewritten.
    struct stat st0, st1;
    ASSERT_EQ(::stat(record().c_str(), &st0), 0);
    // A read-only command, a validation, and two commands that fail: none may write the record.
    for (const QStringList& args : {QStringList{"list"}, QStringList{"validate"}, QStringList{"image", "--panel", "9"},
                                    QStringList{"open", "NOPE", "1.0"}}) {
        run(args);
        ASSERT_EQ(::stat(record().c_str(), &st1), 0);
        EXPECT_EQ(st1.st_ino, st0.st_ino) << args.join(' ').toStdString() << " rewrote the record";
        EXPECT_EQ(readFile(record()), before);
    }
}

TEST_F(OpenProjectRecord, AFailedImportLeavesTheWorkDirectoryAndTheRecordAsTheyWere)
{
    openWithChanges();
    const fs::path bad = damagedArchive();
    const auto work = snapshot(root / "WORK");
    const std::string rec = readFile(record());

    // The import must fail on the damaged table, naming Object.db, before WORK or the record
    // change; a save afterwards must still succeed.
    const Result r = run({"--discard", "import", q(bad.string())});
    expectErrorLine(r, kFailed, "Object.db");
    EXPECT_EQ(snapshot(root / "WORK"), work);
    EXPECT_EQ(readFile(record()), rec);
    // And the open project is still the one it was: its save goes where it belongs.
    EXPECT_EQ(run({"--quiet", "save"}).status, kOk);
}

TEST_F(OpenProjectRecord, ARecordThatCannotBeWrittenFailsTheCommandBeforeTheWorkDirectoryChanges)
{
    openWithChanges();
    const fs::path archive = dir / "other.ovx";
    ASSERT_EQ(run({"--quiet", "export", q(archive.string())}).status, kOk);
    const auto work = snapshot(root / "WORK");
    // Something the record cannot be renamed over.
    fs::remove(record());
    fs::create_directories(record() / "in the way");

    for (const QStringList& args : {QStringList{"--discard", "import", q(archive.string())},
                                    QStringList{"--discard", "new"}, QStringList{"--discard", "open", "DEPOT", "1.0"}}) {
        const Result r = run(args);
        expectErrorLine(r, kFailed, kRecord);
        EXPECT_EQ(snapshot(root / "WORK"), work) << args.join(' ').toStdString();
    }
}

TEST_F(OpenProjectRecord, ADamagedRecordNeverDropsUnsavedWorkWithoutBeingTold)
{
    openWithChanges();
    const auto work = snapshot(root / "WORK");
    // With an empty record, --yes cannot save the unsaved work, so new must fail and point to
    // --discard; with --discard it proceeds.
    writeFile(record(), ""); // as a full disk once left it
    const Result r = run({"--yes", "new"});
    expectErrorLine(r, kFailed, "--discard");
    EXPECT_EQ(snapshot(root / "WORK"), work);
    EXPECT_EQ(run({"--quiet", "--discard", "new"}).status, kOk);
}

TEST_F(OpenProjectRecord, HostileArchiveNamesStayInsideRoot)
{
    newSavedProject();
    // X is a sibling of root in the TempDir: root/PROJECTS/../../X resolves to this very folder,
    // so any escape through "../../X" would reach keep.txt.
    const fs::path outside = dir / "X";
    fs::create_directories(outside / "01_00_00");
    writeFile(outside / "01_00_00" / "keep.txt", "mine");
    const fs::path plain = dir / "plain.ovx";
    ASSERT_EQ(run({"--quiet", "export", q(plain.string())}).status, kOk);

    // Path climbs, an absolute path, a bare "..", a nested name, and a 300-character name.
    for (const std::string& hostile : std::vector<std::string>{"../../X", "/abs/X", "..", "a/b", std::string(300, 'N')}) {
        SCOPED_TRACE(hostile);
        const fs::path archive = dir / "hostile.ovx";
        fs::copy_file(plain, archive, fs::copy_options::overwrite_existing);
        const std::string comment = hostile + "\\01_00_00\\";
        ASSERT_EQ(std::system(("printf '%s' '" + comment + "' | zip -q -z " + archive.string()).c_str()), 0);

        const Result imported = run({"--discard", "--json", "import", q(archive.string())});
        ASSERT_EQ(imported.status, kOk) << imported.all();
        const std::string name = imported.json["name"].toString().toStdString();
        // Whatever name import settles on must hold no slash, backslash or dot.
        EXPECT_EQ(name.find_first_of("/\\."), std::string::npos) << name;
        // "Save the changes?" answered Yes saves it under the name it was given.
        EXPECT_EQ(run({"--quiet", "--yes", "new"}).status, kOk);
        // Saving and then deleting the project under its reported name must succeed, while X keeps
        // only its own file and no /abs is created.
        EXPECT_EQ(run({"--quiet", "--yes", "delete", q(name), "1.0"}).status, kOk);
        EXPECT_EQ(snapshot(outside), (std::map<std::string, std::string>{{"01_00_00/keep.txt", "mine"}}));
        EXPECT_FALSE(fs::exists("/abs"));
    }
}

TEST_F(OpenProjectRecord, ASecondProgramWaitsForTheRootThenSaysWhoHoldsIt)
{
    newSavedProject();
    const auto work = snapshot(root / "WORK");
    {
        // This process holds the Root lock, taken with no wait. The child must fail with "in use",
        // name this test's process id, and leave WORK alone.
        platform::RootLock held(root, std::chrono::milliseconds(0));
        const Result r = run({"--discard", "new"});
        expectErrorLine(r, kFailed, "in use");
        EXPECT_NE(r.err.find(std::to_string(::getpid())), std::string::npos) << r.all();
        EXPECT_EQ(snapshot(root / "WORK"), work);
    }
    // Once the lock's scope ends, the Root can be used again.
    EXPECT_EQ(run({"--quiet", "list"}).status, kOk);
}

TEST_F(OpenProjectRecord, AGeneratedProjectIsOpenForTheCommandLine)
{
    // A separate generator writes a project into root, with its output discarded. A build with
    // --yes must then find that project open under the name GENERATED.
    const std::string command = std::string(OSTREL_GENPROJECT_BINARY) + " --root " + root.string() +
                                " --size small --seed 3 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Result r = json({"--yes", "build"});
    EXPECT_EQ(r.status, kOk) << r.all();
    EXPECT_EQ(r.json["name"].toString(), "GENERATED");
    EXPECT_TRUE(r.json["built"].toBool());
}

} // namespace
