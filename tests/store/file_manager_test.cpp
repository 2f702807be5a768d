// Project files: clearing and copying table directories, and the project archive.
#include "store/app_state.h"
#include "store/file_manager.h"

#include "db/temp_dir.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

using platform::RecordingProgress;
using store::TFileManager;
namespace fs = std::filesystem;

namespace {

// Fills a file with exactly the given bytes, creating any missing parent directories first, so one
// call can place a file deep in a tree such as sub/deeper/x.bin.
void writeFile(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    // Binary mode on a fresh stream truncates any earlier file and keeps bytes like the "\r\n" of
    // Notes.txt exactly as given.
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& p)
{
    // Binary mode, so file contents compare byte for byte against what writeFile put there.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file (with its bytes) and directory under dir, by relative path.
std::map<std::string, std::string> snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> m;
    // Keys are generic relative paths, so expected maps use forward slashes on every platform;
    // directories get a trailing slash and an empty value, which keeps an empty directory apart
    // from an empty file.
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = e.path().lexically_relative(dir).generic_string();
        // Symlinks are tested first and recorded as "<link>" without being read, so a link planted
        // by an import shows up as a change instead of pulling in its target's bytes.
        if (e.is_symlink())
            m[rel] = "<link>";
        else if (e.is_directory())
            m[rel + "/"] = "";
        else
            m[rel] = readFile(e.path());
    }
    return m;
}

std::string randomBytes(std::size_t n, unsigned seed)
{
    // Seeded generator: the same seed gives the same bytes on every run, and distinct seeds keep
    // the test files distinct from each other.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

std::string allBytes()
{
    std::string s;
    // 768 bytes cycling through every value 0..255 three times, so a copy or archive that alters
    // NUL, CR, LF or any high byte is caught.
    for (int i = 0; i < 3 * 256; ++i)
        s += static_cast<char>(i & 0xFF);
    return s;
}

// Runs a command and hands back its exit status and what it printed.
std::pair<int, std::string> run(const std::string& command)
{
    std::string out;
    // stderr is merged into the pipe, so a tool's error text also lands in out and shows in
    // failure messages.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return {-1, out};
    char buffer[4096];
    // Reads until fread returns 0, at the end of the output or on an error.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    // The status is pclose's wait status, not a bare exit code; the tests only compare it with 0.
    return {::pclose(pipe), out};
}

// One entry of a hand-built archive: stored uncompressed unless method and level say otherwise;
// with symlink set, data is the link target.
struct RawEntry {
    std::string name;
    std::string data;
    bool symlink = false;
    zip_int32_t method = ZIP_CM_STORE;
    zip_uint32_t level = 0;
};

// Archives no export of ours would write, made directly with the library.
void buildArchive(const fs::path& file, const std::vector<RawEntry>& entries, const char* comment = nullptr)
{
    int error = 0;
    // ZIP_TRUNCATE makes each call replace an archive left at the same path by the previous case.
    zip_t* za = zip_open(file.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // An ASSERT here returns from this helper only; the calling test goes on with whatever file
    // exists.
    ASSERT_NE(za, nullptr);
    for (const auto& e : entries) {
        // With a last argument of 0 the source neither takes nor frees the buffer; the entries'
        // strings stay alive until zip_close below, which is where the data is read.
        zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
        ASSERT_NE(src, nullptr);
        // ZIP_FL_ENC_RAW stores the name bytes as given, so hostile names like "..\\evil.txt" or
        // "C:/x.txt" reach the reader unaltered.
        zip_int64_t idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(idx, 0) << e.name;
        // Per-entry method and level let cases choose stored, deflated or bzip2 data.
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), e.method, e.level);
        // The Unix mode goes in the top 16 bits of the external attributes; 0120777 is the symlink
        // file type with all permissions, so readers treat the entry as a link.
        if (e.symlink)
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, 0120777u << 16);
    }
    // The archive comment is optional; declareSize needs an archive built without one.
    if (comment)
        zip_set_archive_comment(za, comment, static_cast<zip_uint16_t>(std::string(comment).size()));
    // zip_close writes the file; a nonzero result means no archive was produced.
    ASSERT_EQ(zip_close(za), 0);
}

// A progress that breaks the disk under the work at a chosen moment.
class SabotagingProgress : public RecordingProgress {
public:
    // Each hook runs once: std::exchange clears it before calling it, so later progress calls
    // leave the disk alone.
    std::function<void()> onRange;
    std::function<void()> onFirstPosition;
    // setRange comes once the operation has counted its files, so onRange breaks the disk after
    // the listing but before the first file is handled.
    void setRange(int m) override
    {
        // The base class records first, so the value that triggered the sabotage is in the record
        // too.
        RecordingProgress::setRange(m);
        if (onRange)
            std::exchange(onRange, nullptr)();
    }
    // onFirstPosition fires on the first setPosition; the export tests use it to break the work
    // directory once writing has begun.
    void setPosition(int p) override
    {
        RecordingProgress::setPosition(p);
        if (onFirstPosition)
            std::exchange(onFirstPosition, nullptr)();
    }
};

// A directory where a file was: neither removed nor read as a file.
void replaceWithDirectory(const fs::path& p)
{
    // The file is removed and a non-empty directory made at the same path, so both deleting it as
    // a file and opening it for reading fail.
    fs::remove(p);
    writeFile(p / "inside.txt", "x");
}

// Each test gets its own temporary directory; state is declared before files because files is
// built from it and members are initialised in declaration order.
class FileManager : public ::testing::Test {
protected:
    void makeProject(const fs::path& work)
    {
        // The project mixes a table holding every byte value, an empty table, a .db that import
        // treats as no project table, nested files and an empty directory.
        writeFile(work / "Object.db", allBytes());
        writeFile(work / "Zone.db", "");
        writeFile(work / "Message.db", randomBytes(5000, 1));
        writeFile(work / "sub" / "Notes.txt", "notes\r\nline two\n");
        writeFile(work / "sub" / "deeper" / "x.bin", randomBytes(300, 2));
        fs::create_directories(work / "emptydir");
    }
    // The native separator, for expected messages built from native path strings.
    std::string sep() const { return std::string(1, static_cast<char>(fs::path::preferred_separator)); }

    TempDir tmp;
    store::AppState state;
    TFileManager files{state};
};

// --- DeleteFiles -----------------------------------------------------------

TEST_F(FileManager, DeleteFilesRemovesTopLevelFilesOneStepEach)
{
    // Three top-level files and one in a subdirectory: only the top level is deleted, and the
    // subdirectory with its file survives.
    const fs::path dir = tmp / "WORK";
    writeFile(dir / "A.db", "a");
    writeFile(dir / "B.db", "b");
    writeFile(dir / "C.db", "c");
    writeFile(dir / "keep" / "D.db", "d");
    RecordingProgress p;
    files.DeleteFiles(dir, p);
    EXPECT_EQ(snapshot(dir), (std::map<std::string, std::string>{{"keep/", ""}, {"keep/D.db", "d"}}));
    // The range is the count of top-level files, and positions run from 0 up by one per deleted
    // file.
    EXPECT_EQ(p.maximum, 3);
    EXPECT_EQ(p.positions, (std::vector<int>{0, 1, 2, 3}));

    RecordingProgress none;
    files.DeleteFiles(tmp / "missing", none); // nothing to delete is not an error
    EXPECT_TRUE(none.positions.empty());
}

TEST_F(FileManager, DeleteFilesFailureNamesTheFile)
{
    const fs::path dir = tmp / "WORK";
    writeFile(dir / "A.db", "a");
    writeFile(dir / "B.db", "b");
    SabotagingProgress p;
    // B.db becomes a non-empty directory after the files are counted, so deleting A.db succeeds
    // and B.db fails.
    p.onRange = [&] { replaceWithDirectory(dir / "B.db"); };
    try {
        files.DeleteFiles(dir, p);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "File Error, Unable to delete file " + dir.string() + "\\B.db.");
    }
    // Position 1 was reached for A.db; no position follows the failure.
    EXPECT_EQ(p.positions, (std::vector<int>{0, 1}));
    // The deletion already done is not undone.
    EXPECT_FALSE(fs::exists(dir / "A.db"));
}

// --- CopyFiles -------------------------------------------------------------

TEST_F(FileManager, CopyFilesCases)
{
    struct Case {
        const char* what;
        std::map<std::string, std::string> destinationBefore;
        std::map<std::string, std::string> destinationAfter;
    };
    // Each case gives the destination's contents before and after copying Object.db and Zone.db;
    // an old name in another letter case is replaced, not kept beside the new one.
    const std::vector<Case> cases = {
        {"into a missing directory", {}, {{"Object.db", "new object"}, {"Zone.db", "new zone"}}},
        {"over the same names",
         {{"Object.db", "old"}, {"Zone.db", "old"}},
         {{"Object.db", "new object"}, {"Zone.db", "new zone"}}},
        {"over another letter case",
         {{"OBJECT.DB", "old"}, {"zone.db", "old"}},
         {{"Object.db", "new object"}, {"Zone.db", "new zone"}}},
        {"beside other files",
         {{"Other.db", "other"}},
         {{"Object.db", "new object"}, {"Other.db", "other"}, {"Zone.db", "new zone"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path source = tmp / ("src" + std::to_string(n));
        // A fresh nested destination per case, so copying must create missing parents and no case
        // sees another's files.
        const fs::path destination = tmp / ("out" + std::to_string(n++)) / "nested";
        writeFile(source / "Object.db", "new object");
        writeFile(source / "Zone.db", "new zone");
        // A file in a subdirectory of the source, which must not be copied.
        writeFile(source / "sub" / "Skipped.db", "not top level");
        for (const auto& [name, bytes] : c.destinationBefore)
            writeFile(destination / name, bytes);
        RecordingProgress p;
        files.CopyFiles(source, destination, p);
        EXPECT_EQ(snapshot(destination), c.destinationAfter);
        // Range 2: only the two top-level files count.
        EXPECT_EQ(p.maximum, 2);
        EXPECT_EQ(p.positions, (std::vector<int>{0, 1, 2}));
    }
}

TEST_F(FileManager, CopyFilesFailureNamesBothPathsAndLeavesNoPartialFile)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& source, const fs::path& destination)> breakIt;
    };
    // Every breakage happens after the files are counted and always hits Zone.db, the second file
    // copied.
    const std::vector<Case> cases = {
        {"unreadable source", [](const fs::path& s, const fs::path&) { replaceWithDirectory(s / "Zone.db"); }},
        {"vanished source", [](const fs::path& s, const fs::path&) { fs::remove(s / "Zone.db"); }},
        {"directory in the way", [](const fs::path&, const fs::path& d) { writeFile(d / "Zone.db" / "x", "x"); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path source = tmp / ("src" + std::to_string(n));
        const fs::path destination = tmp / ("out" + std::to_string(n++));
        writeFile(source / "Object.db", "object");
        writeFile(source / "Zone.db", "zone");
        fs::create_directories(destination);
        SabotagingProgress p;
        p.onRange = [&] { c.breakIt(source, destination); };
        try {
            files.CopyFiles(source, destination, p);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // The message names both paths with the native separator and ends in a full stop.
            EXPECT_EQ(std::string(e.what()), "File Error, Unable to copy file " + source.string() + sep() +
                                                 "Zone.db to " + destination.string() + sep() + "Zone.db.");
        }
        // Object.db was copied (position 1) before Zone.db failed.
        EXPECT_EQ(p.positions, (std::vector<int>{0, 1}));
        // Only the finished copy and whatever was there before: no scratch file.
        for (auto& e : fs::directory_iterator(destination)) {
            std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "Object.db" || name == "Zone.db") << name;
        }
        // The copy that finished before the failure is kept whole.
        EXPECT_EQ(readFile(destination / "Object.db"), "object");
    }
}

// --- Archive comment -------------------------------------------------------

TEST_F(FileManager, ArchiveCommentIsBuiltFromTheProject)
{
    struct Case {
        std::string name, version, description, comment;
    };
    // Dots in name and version become underscores and the parts are joined by backslashes, with
    // the description verbatim: "A.B", "1.2" gives "A_B\\1_2\\keeps. dots". With no name the
    // comment is "Exported\\01_00_00\\" whatever version and description are passed.
    const std::vector<Case> cases = {
        {"PLANT", "01.02.03", "first issue", "PLANT\\01_02_03\\first issue"},
        {"A.B", "1.2", "keeps. dots", "A_B\\1_2\\keeps. dots"},
        {"", "02.00.00", "ignored", "Exported\\01_00_00\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFileManager::archiveComment(c.name, c.version, c.description), c.comment) << c.name;
}

TEST_F(FileManager, CommentPartsSurviveTheRoundTrip)
{
    struct Case {
        std::string comment, name, version, description;
    };
    // Reading splits on the first two backslashes, so later ones stay in the description;
    // underscores in the version come back as dots; missing parts read as empty.
    const std::vector<Case> cases = {
        {"PLANT\\01_02_03\\changes\\with\\backslashes", "PLANT", "01.02.03", "changes\\with\\backslashes"},
        {"", "", "", ""},
        {"ONLYNAME", "ONLYNAME", "", ""},
        {"NAME\\2_0_1", "NAME", "2.0.1", ""},
        {"NAME\\01_00_00\\", "NAME", "01.00.00", ""},
        {std::string(300, 'x'), std::string(255, 'x'), "", ""}, // the comment is read to 255 characters
    };
    const fs::path work = tmp / "WORK";
    writeFile(work / "Object.db", "object");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        // The same archive path is rewritten for every case.
        const fs::path archive = tmp / "p.ovx";
        RecordingProgress zp, up;
        files.ZipProject(archive, work, c.comment, zp);
        // A separate manager reads the archive, so the parts come from the file and not from
        // anything files kept while writing.
        TFileManager reader(state);
        reader.UnzipProject(archive, tmp / "OTHER", up);
        EXPECT_EQ(reader.commentName(), c.name);
        EXPECT_EQ(reader.commentVersion(), c.version);
        EXPECT_EQ(reader.commentDescription(), c.description);
    }
}

// --- Zip and unzip ---------------------------------------------------------

TEST_F(FileManager, ZipThenUnzipBringsBackEveryProjectFile)
{
    const fs::path work = tmp / "WORK", other = tmp / "OTHER", archive = tmp / "PLANT.OVX";
    makeProject(work);
    // An earlier export at the archive path must be replaced, not added to.
    writeFile(archive, "an earlier export");
    RecordingProgress zp;
    files.ZipProject(archive, work, "PLANT\\01_00_00\\desc", zp);
    // Export progress is a percentage: 0 first, 100 last, never going back.
    EXPECT_EQ(zp.maximum, 100);
    ASSERT_FALSE(zp.positions.empty());
    EXPECT_EQ(zp.positions.front(), 0);
    EXPECT_EQ(zp.positions.back(), 100);
    EXPECT_TRUE(std::is_sorted(zp.positions.begin(), zp.positions.end()));
    // Nothing but the archive is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2);

    // The import replaces what was there: stale tables go. What is not a
    // project file stays out and is named.
    writeFile(other / "Stale.db", "stale");
    // A table in another letter case must give way to the archive's casing.
    writeFile(other / "OBJECT.DB", "old object");
    const std::map<std::string, std::string> tables{{"Object.db", allBytes()}, {"Zone.db", ""}};
    // Left out, in archive order: anything under a directory is reported by its top-level name
    // only, so sub/deeper/ and sub/Notes.txt appear as "sub/".
    const std::vector<std::string> leftOut{"emptydir/", "sub/", "Message.db"};
    RecordingProgress up;
    files.UnzipProject(archive, other, up);
    // Only the two tables remain: Stale.db is gone and nothing nested arrives.
    EXPECT_EQ(snapshot(other), tables);
    EXPECT_EQ(files.leftOut(), leftOut);
    EXPECT_EQ(up.maximum, 100);
    ASSERT_FALSE(up.positions.empty());
    EXPECT_EQ(up.positions.back(), 100);
    EXPECT_TRUE(std::is_sorted(up.positions.begin(), up.positions.end()));
    // No staging directory is left beside the work directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 3);

    // Into a work directory that does not exist yet.
    files.UnzipProject(archive, tmp / "NEW" / "WORK", up);
    // A missing work directory and its missing parent are both created.
    EXPECT_EQ(snapshot(tmp / "NEW" / "WORK"), tables);
    EXPECT_EQ(files.leftOut(), leftOut);
}

TEST_F(FileManager, ArchiveOpensWithTheStandardTools)
{
    const fs::path work = tmp / "WORK", archive = tmp / "PLANT.OVX";
    makeProject(work);
    RecordingProgress p;
    files.ZipProject(archive, work, "PLANT\\01_02_03\\tested", p);

    // zipinfo -1 lists names only; this test needs zipinfo and unzip on the PATH, and paths are
    // single-quoted for the shell.
    auto [listStatus, names] = run("zipinfo -1 '" + archive.string() + "'");
    EXPECT_EQ(listStatus, 0) << names;
    // Exact order: directory entries first, then top-level files, then nested files.
    EXPECT_EQ(names, "emptydir/\nsub/\nsub/deeper/\nMessage.db\nObject.db\nZone.db\nsub/Notes.txt\n"
                     "sub/deeper/x.bin\n");
    auto [commentStatus, comment] = run("zipinfo -z '" + archive.string() + "'");
    EXPECT_EQ(commentStatus, 0);
    // zipinfo -z prints the archive comment, backslashes intact.
    EXPECT_NE(comment.find("PLANT\\01_02_03\\tested"), std::string::npos) << comment;
    // unzip -t checks every entry's data against its stored check value.
    auto [testStatus, test] = run("unzip -t '" + archive.string() + "'");
    EXPECT_EQ(testStatus, 0) << test;
    EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
    auto [verboseStatus, verbose] = run("zipinfo -v '" + archive.string() + "' Message.db");
    EXPECT_EQ(verboseStatus, 0);
    // The random 5000-byte Message.db must be deflated, not stored; the spacing matches zipinfo's
    // verbose layout.
    EXPECT_NE(verbose.find("compression method:                             deflated"), std::string::npos)
        << verbose;
}

TEST_F(FileManager, FailedExportKeepsTheEarlierArchive)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& work)> breakIt;
        std::string message;
    };
    const fs::path work = tmp / "WORK", archive = tmp / "PLANT.OVX";
    // Two failures: a table vanishing once writing has begun, and a work directory holding only an
    // empty subdirectory.
    const std::vector<Case> cases = {
        {"a file vanishes while writing", [](const fs::path& w) { fs::remove(w / "Object.db"); },
         "Unable to export the project to " + archive.string()},
        {"nothing to export", [](const fs::path& w) { fs::remove_all(w); fs::create_directories(w / "sub"); },
         "There are no project files to export in " + work.string() + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work);
        makeProject(work);
        writeFile(archive, "an earlier export");
        SabotagingProgress p;
        // The empty-directory case is set up before the export starts; the other breaks the work
        // directory at the first progress position.
        if (c.what == cases[1].what)
            c.breakIt(work);
        else
            p.onFirstPosition = [&] { c.breakIt(work); };
        try {
            files.ZipProject(archive, work, "X\\1\\", p);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // Only the message's start is compared, so any text after it is free.
            EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << e.what();
        }
        // The earlier archive keeps its bytes and tmp holds only WORK and the archive: no partial
        // or scratch archive remains.
        EXPECT_EQ(readFile(archive), "an earlier export");
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2);
    }
}

TEST_F(FileManager, CancelledExportKeepsTheEarlierArchive)
{
    const fs::path work = tmp / "WORK", archive = tmp / "PLANT.OVX";
    // 2 MiB of random bytes do not compress, which gives the export enough work to be stopped
    // partway.
    writeFile(work / "Big.db", randomBytes(2 << 20, 3));
    writeFile(archive, "an earlier export");
    RecordingProgress p;
    p.cancelAt = 20;
    EXPECT_THROW(files.ZipProject(archive, work, "", p), platform::Cancelled);
    EXPECT_EQ(readFile(archive), "an earlier export");
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2);
    // The last recorded position is below 100: the export stopped before finishing.
    EXPECT_LT(p.positions.back(), 100);
}

// --- Refused archives --------------------------------------------------------

TEST_F(FileManager, UnsafeEntriesAreRefusedBeforeAnythingIsWritten)
{
    struct Case {
        RawEntry entry;
    };
    // Parent steps with either slash, Unix and Windows roots, a drive letter with and without a
    // slash, climbing out after descending, a name ending in "..", and link entries pointing at an
    // absolute path or at "..".
    const std::vector<Case> cases = {
        {{"../evil.txt", "evil"}},     {{"..\\evil.txt", "evil"}}, {{"/abs.txt", "abs"}},
        {{"\\abs.txt", "abs"}},        {{"C:/x.txt", "x"}},        {{"c:x.txt", "x"}},
        {{"a/../../x", "x"}},          {{"a\\..\\..\\x", "x"}},    {{"sub/..", "x"}},
        {{"link", "/etc/passwd", true}}, {{"sub/link/", "..", true}},
    };
    const fs::path work = tmp / "WORK", archive = tmp / "hostile.ovx";
    makeProject(work);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.name);
        // A harmless entry first, so that writing as it goes would show.
        buildArchive(archive, {{"Object.db", "good"}, c.entry, {"Zone.db", "later"}}, "EVIL\\1_0\\x");
        // The whole temporary tree is compared, so a file written anywhere under it, in the work
        // directory or a staging directory, fails the case.
        const auto before = snapshot(tmp.path());
        RecordingProgress p;
        try {
            files.UnzipProject(archive, work, p);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // The message names the offending entry exactly as stored.
            EXPECT_EQ(std::string(e.what()), "The archive " + archive.string() + " holds the unsafe entry " +
                                                 c.entry.name + "; nothing was imported.");
        }
        EXPECT_EQ(snapshot(tmp.path()), before);
        // Places outside tmp where the absolute and climbing names would land.
        EXPECT_FALSE(fs::exists("/abs.txt"));
        EXPECT_FALSE(fs::exists(tmp.path().parent_path() / "evil.txt"));
        // The comment of a refused archive is not taken up.
        EXPECT_TRUE(files.commentName().empty());
    }
}

TEST_F(FileManager, DamagedArchivesLeaveTheWorkDirectoryAsItWas)
{
    const fs::path work = tmp / "WORK", good = tmp / "good.zip";
    makeProject(work);
    RecordingProgress zp;
    // A valid exported archive, cut down below.
    files.ZipProject(good, work, "GOOD\\1_0\\", zp);
    const std::string goodBytes = readFile(good);

    // Stored entries, so that a byte of the second file's data can be spoiled.
    const fs::path stored = tmp / "stored.zip";
    const std::string marker(4000, 'M');
    buildArchive(stored, {{"Object.db", "first"}, {"Zone.db", marker}});
    std::string spoiled = readFile(stored);
    // One byte changed in the middle of the 4000-byte run keeps every size right but breaks the
    // entry's check value.
    spoiled[spoiled.find(marker) + 2000] = 'N';
    // The source archive goes, so it is not in the snapshots taken below.
    fs::remove(stored);

    struct Case {
        const char* what;
        std::string bytes;
    };
    // Halving loses the central directory; dropping 10 bytes breaks the 22-byte end record; text
    // and empty files have no archive structure; the spoiled file fails only its data check. All
    // give one message.
    const std::vector<Case> cases = {
        {"truncated", goodBytes.substr(0, goodBytes.size() / 2)},
        {"cut before its end record", goodBytes.substr(0, goodBytes.size() - 10)},
        {"a text file", "This is a text file, not an archive.\n"},
        {"empty", ""},
        {"data that fails its check", spoiled},
    };
    const fs::path archive = tmp / "broken.ovx";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(archive, c.bytes);
        const auto before = snapshot(tmp.path());
        RecordingProgress p;
        try {
            files.UnzipProject(archive, work, p);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "The file " + archive.string() + " is not a valid project archive.");
        }
        EXPECT_EQ(snapshot(tmp.path()), before);
    }

    RecordingProgress p;
    try {
        // A missing file gets its own message, not the invalid-archive one.
        files.UnzipProject(tmp / "missing.ovx", work, p);
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to open the file " + (tmp / "missing.ovx").string() + ".");
    }
}

TEST_F(FileManager, CancelledImportLeavesTheWorkDirectoryAsItWas)
{
    const fs::path source = tmp / "SOURCE", work = tmp / "WORK", archive = tmp / "big.ovx";
    writeFile(source / "Cabinet.db", "a");
    // 1 MiB of random bytes between two tiny tables, so the import has work to cancel partway.
    writeFile(source / "Binary.db", randomBytes(1 << 20, 4));
    writeFile(source / "Zone.db", "z");
    RecordingProgress zp;
    files.ZipProject(archive, source, "", zp);
    makeProject(work);
    // Cancel at position 0 and at 30; the snapshot before each must match after, so nothing
    // half-imported or staged stays.
    for (int cancelAt : {0, 30}) {
        SCOPED_TRACE(cancelAt);
        const auto before = snapshot(tmp.path());
        RecordingProgress p;
        p.cancelAt = cancelAt;
        EXPECT_THROW(files.UnzipProject(archive, work, p), platform::Cancelled);
        EXPECT_EQ(snapshot(tmp.path()), before);
        EXPECT_LT(p.positions.back(), 100);
    }
}

// --- Archives that cannot be a project ---------------------------------------

// Mostly zeros with a byte of noise every 512: deflated about 100 to 1, as large
// as a bomb without a bomb's ratio.
std::string sparseBytes(std::size_t n, unsigned seed)
{
    // Every 512-byte block starts with a byte 1..255, never 0, and is zero otherwise.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; i += 512)
        s[i] = static_cast<char>(1 + gen() % 255);
    return s;
}

std::uint32_t readLE(const std::string& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    // Little-endian, built from the highest byte down: bytes 50 4B 05 06 read as 0x06054b50.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

void writeLE32(std::string& b, std::size_t at, std::uint32_t v)
{
    // Low byte first, the inverse of readLE with four bytes.
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Makes an entry declare another expanded size, in its local header and in the
// central directory alike; its data and check value stay as they were.
void declareSize(const fs::path& archive, const std::string& entry, std::uint32_t size)
{
    std::string b = readFile(archive);
    // Without an archive comment the end-of-central-directory record is the last 22 bytes.
    const std::size_t end = b.size() - 22; // no archive comment
    ASSERT_EQ(readLE(b, end, 4), 0x06054b50u);
    // Offset 16 of that record gives where the central directory starts; offset 10 gives the total
    // entry count.
    std::size_t at = readLE(b, end + 16, 4);
    for (std::uint32_t n = readLE(b, end + 10, 2); n > 0; --n) {
        ASSERT_EQ(readLE(b, at, 4), 0x02014b50u);
        // In a central header the name length sits at offset 28 and the name itself at 46.
        const std::uint32_t nameLength = readLE(b, at + 28, 2);
        if (b.compare(at + 46, nameLength, entry) == 0) {
            // Offset 42 gives the entry's local header position.
            const std::uint32_t local = readLE(b, at + 42, 4);
            ASSERT_EQ(readLE(b, local, 4), 0x04034b50u);
            // The expanded size is at offset 24 of the central header and 22 of the local header;
            // both change so either reader sees the same declared size.
            writeLE32(b, at + 24, size);
            writeLE32(b, local + 22, size);
            writeFile(archive, b);
            return;
        }
        // The next central header follows 46 fixed bytes plus the name, the extra field (length at
        // 30) and the comment (length at 32).
        at += 46 + nameLength + readLE(b, at + 30, 2) + readLE(b, at + 32, 2);
    }
    // Reached only when no name matched.
    FAIL() << entry << " is not in " << archive;
}

class ArchiveImport : public FileManager {
protected:
    // The import fails with exactly message, and nothing under tmp changes:
    // no file of the work directory, no staging directory left behind.
    void expectRefused(const fs::path& archive, const fs::path& work, const std::string& message)
    {
        const auto before = snapshot(tmp.path());
        RecordingProgress p;
        try {
            files.UnzipProject(archive, work, p);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        EXPECT_EQ(snapshot(tmp.path()), before);
        // A refused import leaves no left-out list and takes no comment, checked on the manager
        // that tried.
        EXPECT_TRUE(files.leftOut().empty());
        EXPECT_TRUE(files.commentName().empty());
    }
};

TEST_F(ArchiveImport, ArchivesThatCannotBeAProjectAreRefusedBeforeAnythingIsWritten)
{
    const fs::path work = tmp / "WORK", archive = tmp / "bomb.ovx";
    const std::string a = archive.string();
    // Each 24 MiB entry is under the per-entry limit but three together pass the total one; 33 MiB
    // passes the per-entry limit alone.
    const std::string sparse24 = sparseBytes(24 << 20, 1), sparse33 = sparseBytes(33 << 20, 2);
    // Deflate at level 1 unless another level is given.
    auto deflated = [](const char* name, const std::string& data, zip_uint32_t level = 1) {
        return RawEntry{name, data, false, ZIP_CM_DEFLATE, level};
    };
    struct Case {
        const char* what;
        std::function<std::vector<RawEntry>()> entries;
        std::string message;
    };
    // Duplicate names are matched ignoring letter case and a leading "./", for left-out entries as
    // well as tables; the message names the earlier entry first. KCAB1.BIN, a text file and a
    // nested WORK/Object.db together count as no project table.
    const std::vector<Case> cases = {
        {"more entries than any project",
         [] {
             // One table plus 1000 empty extras make 1001 entries, one past the limit.
             std::vector<RawEntry> e{{"Object.db", "o"}};
             for (int i = 0; i < 1000; ++i)
                 e.push_back({"Extra" + std::to_string(i) + ".db", ""});
             return e;
         },
         "The archive " + a + " holds 1001 entries, more than any project (1000 at most); nothing was imported."},
        {"an entry larger than any project file",
         [&] { return std::vector<RawEntry>{{"Object.db", "o"}, deflated("Binary.db", sparse33)}; },
         "The entry Binary.db of the archive " + a +
             " expands beyond 32 MB, larger than any project file; nothing was imported."},
        {"an entry that would be left out is judged too",
         [&] { return std::vector<RawEntry>{{"Object.db", "o"}, deflated("extra/junk.bin", sparse33)}; },
         "The entry extra/junk.bin of the archive " + a +
             " expands beyond 32 MB, larger than any project file; nothing was imported."},
        {"entries larger together than any project",
         [&] {
             return std::vector<RawEntry>{deflated("Object.db", sparse24), deflated("Binary.db", sparse24),
                                          deflated("Sensor.db", sparse24)};
         },
         "The archive " + a + " expands beyond 64 MB, larger than any project; nothing was imported."},
        {"deflated tighter than any project file",
         [&] {
             // 8 MiB of zeros at level 9 deflate past 1000 to 1.
             return std::vector<RawEntry>{{"Object.db", "o"}, deflated("Binary.db", std::string(8 << 20, '\0'), 9)};
         },
         "The entry Binary.db of the archive " + a +
             " is packed over 1000 to 1, tighter than any project file; nothing was imported."},
        {"a method that packs tighter than deflate",
         [&] {
             // bzip2 on 2 MiB of zeros is caught by the same ratio rule as deflate.
             return std::vector<RawEntry>{{"Object.db", "o"},
                                          {"Binary.db", std::string(2 << 20, '\0'), false, ZIP_CM_BZIP2, 9}};
         },
         "The entry Binary.db of the archive " + a +
             " is packed over 1000 to 1, tighter than any project file; nothing was imported."},
        {"two names for one file",
         [] { return std::vector<RawEntry>{{"Object.db", "a"}, {"Zone.db", "z"}, {"OBJECT.DB", "b"}}; },
         "The archive " + a + " holds the entries Object.db and OBJECT.DB, which name the same file; nothing was "
                              "imported."},
        {"two names for one file, one of them dotted",
         [] { return std::vector<RawEntry>{{"Zone.db", "a"}, {"./zone.DB", "b"}}; },
         "The archive " + a + " holds the entries Zone.db and ./zone.DB, which name the same file; nothing was "
                              "imported."},
        {"two names for one image",
         [] { return std::vector<RawEntry>{{"Object.db", "o"}, {"KCAB1.BIN", "a"}, {"kcab1.bin", "b"}}; },
         "The archive " + a + " holds the entries KCAB1.BIN and kcab1.bin, which name the same file; nothing was "
                              "imported."},
        {"two names for one file that would be left out",
         [] { return std::vector<RawEntry>{{"Object.db", "o"}, {"sub/a.txt", "a"}, {"SUB/A.txt", "b"}}; },
         "The archive " + a + " holds the entries sub/a.txt and SUB/A.txt, which name the same file; nothing was "
                              "imported."},
        {"no project table",
         [] { return std::vector<RawEntry>{{"KCAB1.BIN", "image"}, {"Notes.txt", "n"}, {"WORK/Object.db", "o"}}; },
         "The archive " + a + " holds no project tables; nothing was imported."},
    };
    makeProject(work);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each archive carries a comment, so expectRefused also shows a refused comment is not
        // taken up.
        buildArchive(archive, c.entries(), "BOMB\\1_0\\x");
        expectRefused(archive, work, c.message);
    }
}

TEST_F(ArchiveImport, EntryThatOutgrowsItsDeclaredSizeIsStoppedBeforeTheWorkDirectoryChanges)
{
    const fs::path work = tmp / "WORK", archive = tmp / "lying.ovx";
    makeProject(work);
    // The sizes it declares pass every limit; the data inflates to 4 MiB.
    buildArchive(archive, {{"Object.db", "o"}, {"Binary.db", sparseBytes(4 << 20, 3), false, ZIP_CM_DEFLATE, 1},
                           {"Zone.db", "z"}});
    // Every declared size now passes the limits while the data still inflates to 4 MiB and the
    // check value is unchanged; the archive has no comment, as declareSize requires.
    declareSize(archive, "Binary.db", 1000);
    expectRefused(archive, work,
                  "The entry Binary.db of the archive " + archive.string() +
                      " holds more than its declared size; nothing was imported.");
}

TEST_F(ArchiveImport, OnlyTheFilesOfAWorkDirectoryComeInAndTheRestIsNamed)
{
    const fs::path work = tmp / "WORK", archive = tmp / "mixed.ovx";
    // Small entries are not judged by their ratio, however tight.
    const std::string emptyPages(256 << 10, '\0');
    // "./" is skipped without being named; tables match in any case and keep the archive's casing;
    // KCAB<n>.BIN images with a panel number and no leading zero come in; Errors.db, Projects.db,
    // Message.db, journals, backups, text files and nested entries stay out.
    buildArchive(archive, {{"./", ""},
                           {"Object.db", "object"},
                           {"zone.DB", emptyPages, false, ZIP_CM_BZIP2, 9},
                           {"KCAB1.BIN", "image 1"},
                           {"kcab12.bin", "image 12"},
                           {"Notes.txt", "n"},
                           {"Object.db-journal", "j"},
                           {"Errors.db", "a scratch table"},
                           {"Projects.db", "a table of every project"},
                           {"Message.db", "no such table"},
                           {"KCAB.BIN", "no panel"},
                           {"KCAB01.BIN", "not a panel number"},
                           {"KCAB1.BIN.bak", "b"},
                           {"sub/", ""},
                           {"sub/Object.db", "nested"},
                           {"sub/deeper/x.bin", "x"},
                           {"emptydir/", ""},
                           {"Object.db.txt", "t"}},
                 "MIXED\\01_00_00\\");
    // Old.db is not in the archive and does not survive the import.
    writeFile(work / "Old.db", "old");
    RecordingProgress p;
    files.UnzipProject(archive, work, p);
    EXPECT_EQ(snapshot(work), (std::map<std::string, std::string>{{"KCAB1.BIN", "image 1"},
                                                                 {"Object.db", "object"},
                                                                 {"kcab12.bin", "image 12"},
                                                                 {"zone.DB", emptyPages}}));
    // Left out in archive order; "sub/" appears once for all three of its entries.
    EXPECT_EQ(files.leftOut(),
              (std::vector<std::string>{"Notes.txt", "Object.db-journal", "Errors.db", "Projects.db", "Message.db",
                                        "KCAB.BIN", "KCAB01.BIN", "KCAB1.BIN.bak", "sub/", "emptydir/",
                                        "Object.db.txt"}));
    // The name comes from the archive comment.
    EXPECT_EQ(files.commentName(), "MIXED");

    // The list is the last import's.
    const fs::path clean = tmp / "clean.ovx";
    buildArchive(clean, {{"Object.db", "object"}});
    // The same progress object is reused for the second import.
    files.UnzipProject(clean, work, p);
    EXPECT_TRUE(files.leftOut().empty());
}

} // namespace
