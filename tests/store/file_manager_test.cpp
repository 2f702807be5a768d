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

void writeFile(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file (with its bytes) and directory under dir, by relative path.
std::map<std::string, std::string> snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> m;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = e.path().lexically_relative(dir).generic_string();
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
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

std::string allBytes()
{
    std::string s;
    for (int i = 0; i < 3 * 256; ++i)
        s += static_cast<char>(i & 0xFF);
    return s;
}

// Runs a command and hands back its exit status and what it printed.
std::pair<int, std::string> run(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return {-1, out};
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    return {::pclose(pipe), out};
}

struct RawEntry {
    std::string name;
    std::string data;
    bool symlink = false;
};

// Archives no export of ours would write, made directly with the library.
void buildArchive(const fs::path& file, const std::vector<RawEntry>& entries, const char* comment = nullptr)
{
    int error = 0;
    zip_t* za = zip_open(file.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    for (const auto& e : entries) {
        zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
        ASSERT_NE(src, nullptr);
        zip_int64_t idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(idx, 0) << e.name;
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
        if (e.symlink)
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, 0120777u << 16);
    }
    if (comment)
        zip_set_archive_comment(za, comment, static_cast<zip_uint16_t>(std::string(comment).size()));
    ASSERT_EQ(zip_close(za), 0);
}

// A progress that breaks the disk under the work at a chosen moment.
class SabotagingProgress : public RecordingProgress {
public:
    std::function<void()> onRange;
    std::function<void()> onFirstPosition;
    void setRange(int m) override
    {
        RecordingProgress::setRange(m);
        if (onRange)
            std::exchange(onRange, nullptr)();
    }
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
    fs::remove(p);
    writeFile(p / "inside.txt", "x");
}

class FileManager : public ::testing::Test {
protected:
    void makeProject(const fs::path& work)
    {
        writeFile(work / "Object.db", allBytes());
        writeFile(work / "Zone.db", "");
        writeFile(work / "Message.db", randomBytes(5000, 1));
        writeFile(work / "sub" / "Notes.txt", "notes\r\nline two\n");
        writeFile(work / "sub" / "deeper" / "x.bin", randomBytes(300, 2));
        fs::create_directories(work / "emptydir");
    }
    std::string sep() const { return std::string(1, static_cast<char>(fs::path::preferred_separator)); }

    TempDir tmp;
    store::AppState state;
    TFileManager files{state};
};

// --- DeleteFiles -----------------------------------------------------------

TEST_F(FileManager, DeleteFilesRemovesTopLevelFilesOneStepEach)
{
    const fs::path dir = tmp / "WORK";
    writeFile(dir / "A.db", "a");
    writeFile(dir / "B.db", "b");
    writeFile(dir / "C.db", "c");
    writeFile(dir / "keep" / "D.db", "d");
    RecordingProgress p;
    files.DeleteFiles(dir, p);
    EXPECT_EQ(snapshot(dir), (std::map<std::string, std::string>{{"keep/", ""}, {"keep/D.db", "d"}}));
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
    p.onRange = [&] { replaceWithDirectory(dir / "B.db"); };
    try {
        files.DeleteFiles(dir, p);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "File Error, Unable to delete file " + dir.string() + "\\B.db.");
    }
    EXPECT_EQ(p.positions, (std::vector<int>{0, 1}));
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
        const fs::path destination = tmp / ("out" + std::to_string(n++)) / "nested";
        writeFile(source / "Object.db", "new object");
        writeFile(source / "Zone.db", "new zone");
        writeFile(source / "sub" / "Skipped.db", "not top level");
        for (const auto& [name, bytes] : c.destinationBefore)
            writeFile(destination / name, bytes);
        RecordingProgress p;
        files.CopyFiles(source, destination, p);
        EXPECT_EQ(snapshot(destination), c.destinationAfter);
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
            EXPECT_EQ(std::string(e.what()), "File Error, Unable to copy file " + source.string() + sep() +
                                                 "Zone.db to " + destination.string() + sep() + "Zone.db.");
        }
        EXPECT_EQ(p.positions, (std::vector<int>{0, 1}));
        // Only the finished copy and whatever was there before: no scratch file.
        for (auto& e : fs::directory_iterator(destination)) {
            std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "Object.db" || name == "Zone.db") << name;
        }
        EXPECT_EQ(readFile(destination / "Object.db"), "object");
    }
}

// --- Archive comment -------------------------------------------------------

TEST_F(FileManager, ArchiveCommentIsBuiltFromTheProject)
{
    struct Case {
        std::string name, version, description, comment;
    };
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
        const fs::path archive = tmp / "p.ovx";
        RecordingProgress zp, up;
        files.ZipProject(archive, work, c.comment, zp);
        TFileManager reader(state);
        reader.UnzipProject(archive, tmp / "OTHER", up);
        EXPECT_EQ(reader.commentName(), c.name);
        EXPECT_EQ(reader.commentVersion(), c.version);
        EXPECT_EQ(reader.commentDescription(), c.description);
    }
}

// --- Zip and unzip ---------------------------------------------------------

TEST_F(FileManager, ZipThenUnzipReproducesEveryFile)
{
    const fs::path work = tmp / "WORK", other = tmp / "OTHER", archive = tmp / "PLANT.OVX";
    makeProject(work);
    writeFile(archive, "an earlier export");
    RecordingProgress zp;
    files.ZipProject(archive, work, "PLANT\\01_00_00\\desc", zp);
    EXPECT_EQ(zp.maximum, 100);
    ASSERT_FALSE(zp.positions.empty());
    EXPECT_EQ(zp.positions.front(), 0);
    EXPECT_EQ(zp.positions.back(), 100);
    EXPECT_TRUE(std::is_sorted(zp.positions.begin(), zp.positions.end()));
    // Nothing but the archive is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2);

    // The import replaces what was there: stale tables go, directories it holds are replaced whole.
    writeFile(other / "Stale.db", "stale");
    writeFile(other / "OBJECT.DB", "old object");
    writeFile(other / "sub" / "Old.txt", "old");
    RecordingProgress up;
    files.UnzipProject(archive, other, up);
    EXPECT_EQ(snapshot(other), snapshot(work));
    EXPECT_EQ(up.maximum, 100);
    ASSERT_FALSE(up.positions.empty());
    EXPECT_EQ(up.positions.back(), 100);
    EXPECT_TRUE(std::is_sorted(up.positions.begin(), up.positions.end()));
    // No staging directory is left beside the work directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 3);

    // Into a work directory that does not exist yet.
    files.UnzipProject(archive, tmp / "NEW" / "WORK", up);
    EXPECT_EQ(snapshot(tmp / "NEW" / "WORK"), snapshot(work));
}

TEST_F(FileManager, ArchiveOpensWithTheStandardTools)
{
    const fs::path work = tmp / "WORK", archive = tmp / "PLANT.OVX";
    makeProject(work);
    RecordingProgress p;
    files.ZipProject(archive, work, "PLANT\\01_02_03\\tested", p);

    auto [listStatus, names] = run("zipinfo -1 '" + archive.string() + "'");
    EXPECT_EQ(listStatus, 0) << names;
    EXPECT_EQ(names, "emptydir/\nsub/\nsub/deeper/\nMessage.db\nObject.db\nZone.db\nsub/Notes.txt\n"
                     "sub/deeper/x.bin\n");
    auto [commentStatus, comment] = run("zipinfo -z '" + archive.string() + "'");
    EXPECT_EQ(commentStatus, 0);
    EXPECT_NE(comment.find("PLANT\\01_02_03\\tested"), std::string::npos) << comment;
    auto [testStatus, test] = run("unzip -t '" + archive.string() + "'");
    EXPECT_EQ(testStatus, 0) << test;
    EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
    auto [verboseStatus, verbose] = run("zipinfo -v '" + archive.string() + "' Message.db");
    EXPECT_EQ(verboseStatus, 0);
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
        if (c.what == cases[1].what)
            c.breakIt(work);
        else
            p.onFirstPosition = [&] { c.breakIt(work); };
        try {
            files.ZipProject(archive, work, "X\\1\\", p);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << e.what();
        }
        EXPECT_EQ(readFile(archive), "an earlier export");
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2);
    }
}

TEST_F(FileManager, CancelledExportKeepsTheEarlierArchive)
{
    const fs::path work = tmp / "WORK", archive = tmp / "PLANT.OVX";
    writeFile(work / "Big.db", randomBytes(2 << 20, 3));
    writeFile(archive, "an earlier export");
    RecordingProgress p;
    p.cancelAt = 20;
    EXPECT_THROW(files.ZipProject(archive, work, "", p), platform::Cancelled);
    EXPECT_EQ(readFile(archive), "an earlier export");
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2);
    EXPECT_LT(p.positions.back(), 100);
}

// --- Refused archives --------------------------------------------------------

TEST_F(FileManager, UnsafeEntriesAreRefusedBeforeAnythingIsWritten)
{
    struct Case {
        RawEntry entry;
    };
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
        buildArchive(archive, {{"Good.db", "good"}, c.entry, {"Later.db", "later"}}, "EVIL\\1_0\\x");
        const auto before = snapshot(tmp.path());
        RecordingProgress p;
        try {
            files.UnzipProject(archive, work, p);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "The archive " + archive.string() + " holds the unsafe entry " +
                                                 c.entry.name + "; nothing was imported.");
        }
        EXPECT_EQ(snapshot(tmp.path()), before);
        EXPECT_FALSE(fs::exists("/abs.txt"));
        EXPECT_FALSE(fs::exists(tmp.path().parent_path() / "evil.txt"));
        EXPECT_TRUE(files.commentName().empty());
    }
}

TEST_F(FileManager, DamagedArchivesLeaveTheWorkDirectoryAsItWas)
{
    const fs::path work = tmp / "WORK", good = tmp / "good.zip";
    makeProject(work);
    RecordingProgress zp;
    files.ZipProject(good, work, "GOOD\\1_0\\", zp);
    const std::string goodBytes = readFile(good);

    // Stored entries, so that a byte of the second file's data can be spoiled.
    const fs::path stored = tmp / "stored.zip";
    const std::string marker(4000, 'M');
    buildArchive(stored, {{"First.db", "first"}, {"Second.db", marker}});
    std::string spoiled = readFile(stored);
    spoiled[spoiled.find(marker) + 2000] = 'N';
    fs::remove(stored);

    struct Case {
        const char* what;
        std::string bytes;
    };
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
        files.UnzipProject(tmp / "missing.ovx", work, p);
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to open the file " + (tmp / "missing.ovx").string() + ".");
    }
}

TEST_F(FileManager, CancelledImportLeavesTheWorkDirectoryAsItWas)
{
    const fs::path source = tmp / "SOURCE", work = tmp / "WORK", archive = tmp / "big.ovx";
    writeFile(source / "A.db", "a");
    writeFile(source / "Big.db", randomBytes(1 << 20, 4));
    writeFile(source / "Z.db", "z");
    RecordingProgress zp;
    files.ZipProject(archive, source, "", zp);
    makeProject(work);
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

} // namespace
