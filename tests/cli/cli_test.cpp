// ostrel-cli as a process in a temporary Root: a sitting at the program spread
// over several runs, its outputs and exit statuses, and the ways it must fail.
#include "db/session.h"
#include "db/table.h"
#include "db/temp_dir.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <sys/stat.h>

#include "cli_fixture.h"

namespace fs = std::filesystem;

// The README's session, checked: new, save-as, export, import, validate,
// build, image and report, each with its output and exit status.
TEST_F(Cli, ASittingSpreadOverRuns)
{
    // A new project is loaded and counts as modified because it has never been saved. The work
    // table's file name is accepted in either letter case.
    Result r = json({"new"});
    ASSERT_EQ(r.status, kOk) << r.all();
    EXPECT_TRUE(r.json["loaded"].toBool());
    EXPECT_TRUE(r.json["modified"].toBool());
    EXPECT_TRUE(fs::exists(root / "WORK" / "Project.db") || fs::exists(root / "WORK" / "PROJECT.DB"));

    // Both values get normalised: "Depot " loses its trailing blank, and "1.2" becomes three
    // two-digit fields, 01.02.00. The stored copy goes under PROJECTS/DEPOT/01_02_00, with the
    // name upper-cased and the fields joined by underscores.
    r = json({"save-as", "Depot ", "1.2", "--description", "First issue"});
    ASSERT_EQ(r.status, kOk) << r.all();
    EXPECT_EQ(r.json["name"].toString(), "Depot"); // trailing blanks dropped
    EXPECT_EQ(r.json["version"].toString(), "01.02.00");
    EXPECT_FALSE(r.json["modified"].toBool());
    EXPECT_TRUE(fs::is_directory(root / "PROJECTS" / "DEPOT" / "01_02_00"));

    r = json({"list"});
    ASSERT_EQ(r.status, kOk) << r.all();
    ASSERT_EQ(r.json["projects"].toArray().size(), 1);
    const QJsonObject listed = r.json["projects"].toArray()[0].toObject();
    // list reports the stored, upper-cased folder name, unlike save-as and import, which report
    // "Depot".
    EXPECT_EQ(listed["name"].toString(), "DEPOT");
    EXPECT_EQ(listed["version"].toString(), "01.02.00");
    EXPECT_EQ(listed["description"].toString(), "First issue");
    EXPECT_TRUE(listed["lastCompiled"].isNull()); // never built

    // The archive is written outside Root, in the TempDir.
    const fs::path archive = dir / "depot.ovx";
    r = json({"export", q(archive.string())});
    ASSERT_EQ(r.status, kOk) << r.all();
    EXPECT_GT(fs::file_size(archive), 0u);

    // Importing the archive just exported restores the project's name, version and description as
    // they were saved.
    r = json({"import", q(archive.string())});
    ASSERT_EQ(r.status, kOk) << r.all();
    EXPECT_EQ(r.json["name"].toString(), "Depot");
    EXPECT_EQ(r.json["version"].toString(), "01.02.00");
    EXPECT_EQ(r.json["description"].toString(), "First issue");
    EXPECT_TRUE(r.json["imported"].toBool());

    // Before giveFindings the new project validates with no findings and status kOk.
    r = json({"validate"});
    EXPECT_EQ(r.status, kOk) << r.all();
    EXPECT_EQ(r.json["findings"].toInt(), 0);

    giveFindings();
    r = json({"validate"});
    const int findings = r.json["findings"].toInt();
    EXPECT_EQ(r.status, kFindings) << r.all();
    ASSERT_GT(findings, 0);
    // The same validation in text mode must show the finding's message.
    EXPECT_NE(run({"validate"}).out.find("AC Trouble Delay Feature is not allowed in EN54 Market"), std::string::npos);
    int listedFindings = 0;
    // Each group has a heading, and the findings across all groups must add up to the top-level
    // count.
    for (const auto& g : r.json["groups"].toArray()) {
        EXPECT_FALSE(g.toObject()["heading"].toString().isEmpty());
        listedFindings += int(g.toObject()["findings"].toArray().size());
    }
    EXPECT_EQ(listedFindings, findings);

    // The findings are put to the user before the build; unanswered, nothing is built.
    r = run({"build"});
    EXPECT_EQ(r.status, kRefused) << r.all();
    EXPECT_NE(r.err.find("The current project has warnings do you wish to proceed?"), std::string::npos) << r.all();
    // KCAB1.BIN is the image the build would leave in WORK; its absence shows that the refused
    // build wrote nothing.
    EXPECT_FALSE(fs::exists(root / "WORK" / "KCAB1.BIN"));

    // --yes answers the warnings question. Each entry of panels gives the image's file, size,
    // check value, base address and panel number, which the steps below reuse.
    r = json({"--yes", "build"});
    ASSERT_EQ(r.status, kOk) << r.all();
    EXPECT_TRUE(r.json["built"].toBool());
    EXPECT_FALSE(r.json["requiresConversion"].toBool());
    const QJsonArray panels = r.json["panels"].toArray();
    ASSERT_FALSE(panels.isEmpty()) << r.all();
    const QJsonObject first = panels[0].toObject();
    const fs::path kcab = first["file"].toString().toStdString();
    ASSERT_TRUE(fs::exists(kcab)) << kcab;
    // Both sides are widened to qint64 because file_size is unsigned and toInt is int.
    EXPECT_EQ(qint64(fs::file_size(kcab)), qint64(first["size"].toInt()));

    // Unchanged since: the images stay as they are unless forced.
    r = json({"--yes", "build"});
    EXPECT_EQ(r.status, kOk) << r.all();
    // A second build with nothing changed still exits kOk but reports that nothing was built.
    EXPECT_FALSE(r.json["built"].toBool());

    // Reading the built image by panel number must verify its check value and agree with what
    // build reported for that panel.
    r = json({"image", "--panel", QString::number(first["panel"].toInt())});
    ASSERT_EQ(r.status, kOk) << r.all();
    EXPECT_TRUE(r.json["checkValueVerifies"].toBool());
    EXPECT_EQ(r.json["storedCheckValue"].toString(), first["checkValue"].toString());
    EXPECT_EQ(r.json["baseAddress"].toString(), first["baseAddress"].toString());
    EXPECT_EQ(r.json["projectVersion"].toString(), "01.02.00");
    EXPECT_EQ(r.json["sections"].toArray().size(), 11);

    // The same image as a file, in text: the sections are listed by name.
    r = run({"image", q(kcab.string())});
    // Given as a file path in text mode, the image is described by section names and shows the
    // same check value.
    ASSERT_EQ(r.status, kOk) << r.all();
    EXPECT_NE(r.out.find("Card configuration"), std::string::npos) << r.all();
    EXPECT_NE(r.out.find(first["checkValue"].toString().toStdString()), std::string::npos) << r.all();

    // Each format is written to its own file in the TempDir. A pdf is checked only by its leading
    // %PDF- signature; the other formats must contain the finding's text.
    for (const char* format : {"txt", "csv", "html", "pdf"}) {
        const fs::path out = dir / (std::string("errors.") + format);
        r = json({"report", "system-errors", "--format", format, "--output", q(out.string())});
        ASSERT_EQ(r.status, kOk) << format << r.all();
        EXPECT_TRUE(r.json["written"].toBool()) << format;
        const std::string text = readFile(out);
        if (std::string(format) == "pdf")
            EXPECT_EQ(text.substr(0, 5), "%PDF-");
        else
            EXPECT_NE(text.find("AC Trouble Delay Feature"), std::string::npos) << format << text;
    }

    // The built version is saved and listed with its compile time.
    ASSERT_EQ(run({"--yes", "save-as", "Depot", "1.2"}).status, kOk);
    // After save-as overwrites the built version with --yes, list shows a compile time for it.
    r = json({"list"});
    EXPECT_FALSE(r.json["projects"].toArray()[0].toObject()["lastCompiled"].isNull()) << r.all();
}

TEST_F(Cli, AConfirmationWithoutYesIsRefusedAndChangesNothing)
{
    newSavedProject();
    // Every refused question below must leave the PROJECTS tree equal byte for byte to this
    // snapshot.
    const auto saved = snapshot(root / "PROJECTS");

    // Overwriting a saved version asks; without --yes the answer is No.
    Result r = run({"save-as", "Depot", "1.0.0", "--description", "Second"});
    EXPECT_EQ(r.status, kRefused) << r.all();
    EXPECT_NE(r.err.find("Do you wish to overwrite the existing project?"), std::string::npos) << r.all();
    EXPECT_NE(r.err.find("--yes"), std::string::npos) << r.all();
    EXPECT_EQ(snapshot(root / "PROJECTS"), saved);

    // Deleting without --yes is refused the same way, and the version's folder remains.
    r = run({"delete", "Depot", "1.0.0"});
    EXPECT_EQ(r.status, kRefused) << r.all();
    EXPECT_TRUE(fs::is_directory(root / "PROJECTS" / "DEPOT" / "01_00_00"));

    // Replacing an archive asks too.
    const fs::path archive = dir / "a.ovx";
    // A file already at the target path: the refused export must leave its contents "keep".
    writeFile(archive, "keep");
    EXPECT_EQ(run({"export", q(archive.string())}).status, kRefused);
    EXPECT_EQ(readFile(archive), "keep");

    // The same questions answered Yes.
    r = json({"--yes", "save-as", "Depot", "1.0.0", "--description", "Second"});
    EXPECT_EQ(r.status, kOk) << r.all();
    r = json({"list"});
    // The overwrite with --yes replaced the description of the one listed project.
    EXPECT_EQ(r.json["projects"].toArray()[0].toObject()["description"].toString(), "Second");
    EXPECT_EQ(run({"--yes", "export", q(archive.string())}).status, kOk);
    EXPECT_NE(readFile(archive), "keep");
    // Deleting the only version of DEPOT removes the name's folder as well.
    EXPECT_EQ(run({"--yes", "delete", "Depot", "1.0.0"}).status, kOk);
    EXPECT_FALSE(fs::exists(root / "PROJECTS" / "DEPOT")); // its last version: the name goes too
}

TEST_F(Cli, UnsavedChangesAreNotDroppedWithoutAnAnswer)
{
    ASSERT_EQ(run({"--quiet", "new"}).status, kOk); // new, never saved: modified
    // The project is still modified, so replacing it is refused, and stderr points to --discard.
    Result r = run({"new"});
    EXPECT_EQ(r.status, kRefused) << r.all();
    EXPECT_NE(r.err.find("--discard"), std::string::npos) << r.all();
    // Yes cannot save a project without a name.
    expectErrorLine(run({"--yes", "new"}), kFailed, "save-as");
    // --discard drops the unsaved project without saving it, so new succeeds.
    EXPECT_EQ(run({"--discard", "new"}).status, kOk);
}

TEST_F(Cli, OpenAfterSaveSavesToTheSameVersion)
{
    newSavedProject("Depot", "1.0.0");
    // Saving 2.0.0 last leaves that version open. The open below uses a lower-case name and a
    // two-field version, and it must still find 01_00_00.
    newSavedProject("Depot", "2.0.0");
    ASSERT_EQ(run({"open", "depot", "1.0"}).status, kOk);
    const fs::path marker = root / "WORK" / "note.txt";
    // The file is written straight into WORK so that save has something to copy. It must appear
    // only in 01_00_00, the version that was opened, and not in the version saved most recently.
    writeFile(marker, "edited");
    Result r = json({"save"});
    ASSERT_EQ(r.status, kOk) << r.all();
    EXPECT_EQ(r.json["version"].toString(), "01.00.00");
    EXPECT_EQ(readFile(root / "PROJECTS" / "DEPOT" / "01_00_00" / "note.txt"), "edited");
    EXPECT_FALSE(fs::exists(root / "PROJECTS" / "DEPOT" / "02_00_00" / "note.txt"));
}

TEST_F(Cli, AnUnknownProjectIsNamedAndNothingChanges)
{
    newSavedProject();
    const auto work = snapshot(root / "WORK");
    for (const QStringList& args : {QStringList{"open", "Nowhere", "1.0.0"}, QStringList{"delete", "Nowhere", "1.0.0"},
                                    QStringList{"open", "Depot", "9.9.9"}}) {
        Result r = run(args);
        // Each failure names the project upper-cased: Nowhere appears as NOWHERE, and Depot at
        // 9.9.9 as DEPOT.
        expectErrorLine(r, kFailed, args[1] == "Depot" ? "DEPOT" : "NOWHERE");
    }
    // No failed open or delete may touch WORK.
    EXPECT_EQ(snapshot(root / "WORK"), work);
}

TEST_F(Cli, ADamagedArchiveIsRefusedBeforeTheWorkDirectoryChanges)
{
    newSavedProject();
    const auto work = snapshot(root / "WORK");
    const fs::path good = dir / "good.ovx";
    ASSERT_EQ(run({"export", q(good.string())}).status, kOk);
    std::string bytes = readFile(good);

    // Three bad archives: text that is no archive, the first half of a good archive, and an empty
    // file. Each must fail, naming the file's full path, with WORK unchanged.
    const std::map<std::string, std::string> damaged{
        {"garbage", "this is no archive"},
        {"cut", bytes.substr(0, bytes.size() / 2)},
        {"empty", ""},
    };
    for (const auto& [what, content] : damaged) {
        const fs::path file = dir / (what + ".ovx");
        writeFile(file, content);
        Result r = run({"import", q(file.string())});
        expectErrorLine(r, kFailed, file.string());
        EXPECT_EQ(snapshot(root / "WORK"), work) << what;
    }
    // An archive path that does not exist must also be named in the error.
    expectErrorLine(run({"import", q((dir / "missing.ovx").string())}), kFailed, "missing.ovx");
    // The project is still the one that was open.
    Result r = json({"save"});
    // save still targets the project opened before the failed imports.
    EXPECT_EQ(r.status, kOk) << r.all();
    EXPECT_EQ(r.json["name"].toString(), "Depot");
}

TEST_F(Cli, AnUnwritableOutputFailsAndLeavesNothingBehind)
{
    newSavedProject();
    // The project is built before any output path is tried.
    ASSERT_EQ(run({"--quiet", "--yes", "build"}).status, kOk);
    // A path under a regular file can never be written, whoever runs the test.
    const fs::path blocker = dir / "blocker";
    writeFile(blocker, "x");
    // blocker is a regular file, so blocker/out has no directory to go in.
    const fs::path out = blocker / "out";
    // The export error must name the path that cannot hold the file, that is blocker.
    expectErrorLine(run({"export", q(out.string())}), kFailed, out.parent_path().string());
    // The reports below need findings to write about.
    giveFindings();
    for (const char* format : {"txt", "pdf"})
        expectErrorLine(run({"report", "system-errors", "--format", format, "--output", q(out.string())}), kFailed,
                        out.string());
    // A directory in place of the file.
    fs::create_directories(dir / "taken.txt");
    // An html report aimed at an existing directory must fail, naming taken.txt, and leave the
    // directory in place.
    expectErrorLine(run({"report", "system-errors", "--format", "html", "--output", q((dir / "taken.txt").string())}),
                    kFailed, "taken.txt");
    EXPECT_TRUE(fs::is_directory(dir / "taken.txt"));
    // A file with a .part extension anywhere in the TempDir fails the test, so a failed write must
    // not leave its partial file behind.
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        EXPECT_NE(e.path().extension(), ".part") << e.path();
}

TEST_F(Cli, ImageFilesThatCannotBeTrustedAreReported)
{
    newSavedProject();
    ASSERT_EQ(run({"--quiet", "--yes", "build"}).status, kOk);
    const std::string good = readFile(root / "WORK" / "KCAB1.BIN");
    // The good image must be longer than the 100-byte prefix cut from it below.
    ASSERT_GT(good.size(), 176u);

    std::string flipped = good;
    // XOR with a nonzero mask always changes the byte. The length stays right, so the image is
    // still read, but its check value no longer verifies: status kFindings, not kFailed.
    flipped.back() = char(flipped.back() ^ 0x5A);
    writeFile(dir / "flipped.bin", flipped);
    Result r = json({"image", q((dir / "flipped.bin").string())});
    EXPECT_EQ(r.status, kFindings) << r.all();
    EXPECT_FALSE(r.json["checkValueVerifies"].toBool());

    // A 100-byte prefix is refused as too short, and a copy one byte short fails on its length
    // field.
    writeFile(dir / "short.bin", good.substr(0, 100));
    expectErrorLine(run({"image", q((dir / "short.bin").string())}), kFailed, "too short");
    writeFile(dir / "cut.bin", good.substr(0, good.size() - 1));
    expectErrorLine(run({"image", q((dir / "cut.bin").string())}), kFailed, "length field");
    // No image exists for panel 9, and the message must name that panel.
    expectErrorLine(run({"image", "--panel", "9"}), kFailed, "9");
}

// A file that cannot be an image is refused before it is read: a folder, a
// device that never ends, a pipe nobody writes to, a file far larger than any
// image; an empty or short file is read and found too short.
TEST_F(Cli, FilesThatCannotBeImagesAreRefusedWithAClearMessage)
{
    fs::create_directories(dir / "folder.bin");
    // A named pipe with no writer: opening it to read would wait for a writer, so it must be
    // refused before any read.
    ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    std::ofstream(dir / "huge.bin").close();
    // 300 << 20 is 314572800 bytes.
    fs::resize_file(dir / "huge.bin", std::uintmax_t(300) << 20); // sparse: no disk taken
    writeFile(dir / "empty.bin", "");
    writeFile(dir / "short.bin", "Panel 1, not an image\n");
    std::string garbage(1000, '\0');
    // A fixed byte pattern, for example 11 at i = 0 and 48 at i = 1, long enough to pass the
    // short-file check and then fail on its length field.
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = char(i * 37 + 11);
    writeFile(dir / "garbage.bin", garbage);
    const struct {
        std::string path;
        const char* says;
        // True only for files refused before they are read; then the full path must appear on
        // stderr.
        bool named; // the message names the file
    } cases[] = {
        {(dir / "folder.bin").string(), "it is a directory", true},
        {"/dev/zero", "it is not a regular file", true},
        {(dir / "pipe.bin").string(), "it is not a regular file", true},
        {(dir / "huge.bin").string(), "too large to be a configuration image", true},
        {(dir / "absent.bin").string(), "it does not exist", true},
        {(dir / "empty.bin").string(), "too short: 0 bytes", false},
        {(dir / "short.bin").string(), "too short", false},
        {(dir / "garbage.bin").string(), "length field", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Result r = run({"image", q(c.path)});
        expectErrorLine(r, kFailed, c.says);
        if (c.named) {
            EXPECT_NE(r.err.find(c.path), std::string::npos) << r.all();
        }
        // A refused file may print nothing to stdout.
        EXPECT_TRUE(r.out.empty()) << r.all();
    }
}

TEST_F(Cli, UsageErrorsAndHelp)
{
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"frobnicate"}, "frobnicate"},
        {{"open", "Depot"}, "open NAME VERSION"},
        {{"open", "Depot", "1.x"}, "1.x"},
        {{"open", "Depot", "1.2.3.4"}, "1.2.3.4"},
        {{"save-as", "De/pot", "1.0"}, "De/pot"},
        {{"new", "--frob"}, "--frob"},
        {{"build", "--panel", "1"}, "--panel"},
        {{"image"}, "image FILE"},
        {{"image", "x.bin", "--panel", "1"}, "image FILE"},
        {{"report", "system-errors", "--format", "txt"}, "--output"},
        {{"report", "system-errors", "--format", "doc", "--output", "x"}, "doc"},
        {{"report", "other", "--format", "txt", "--output", "x"}, "other"},
        {{"--lang", "12", "list"}, "12"},
        {{"--root"}, "--root"},
    };
    for (const auto& c : cases)
        expectErrorLine(run(c.args), kUsage, c.says);

    Result r = run({"--help"});
    EXPECT_EQ(r.status, kOk);
    // The general help must document --yes and the exit statuses, including 4, the value of
    // kRefused.
    for (const char* part : {"save-as NAME VERSION", "--yes", "Exit status", "4"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << r.all();
    for (const char* cmd : {"new", "open", "save", "save-as", "list", "delete", "import", "export", "validate", "build",
                            "image", "report"}) {
        // Per-command help exits kOk and prints a usage line beginning "ostrel-cli [global
        // options] " followed by that command.
        r = run({cmd, "--help"});
        EXPECT_EQ(r.status, kOk) << cmd;
        EXPECT_NE(r.out.find(std::string("ostrel-cli [global options] ") + cmd), std::string::npos) << r.all();
    }
}

TEST_F(Cli, NoProjectOpenIsAClearError)
{
    // In a fresh Root no project is open, so each of these commands fails and points to new, open
    // or import.
    for (const char* cmd : {"save", "validate", "build"})
        expectErrorLine(run({cmd}), kFailed, "new, open or import");
    // list needs no open project and reports an empty array.
    Result r = json({"list"});
    EXPECT_EQ(r.status, kOk);
    EXPECT_TRUE(r.json["projects"].toArray().isEmpty());
}

TEST_F(Cli, TheLanguageOptionTranslatesMessages)
{
    // With --lang 2 the English wording must be absent, while the fixed "ostrel-cli: " prefix
    // stays.
    Result r = run({"--lang", "2", "save"});
    EXPECT_EQ(r.status, kFailed);
    EXPECT_EQ(r.err.find("No project is open"), std::string::npos) << r.all();
    EXPECT_NE(r.err.find("ostrel-cli: "), std::string::npos) << r.all();
}
