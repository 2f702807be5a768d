// Image files put in place together with the tables: copies beside their
// targets until the tables commit, the old files back when the writer is
// dropped before that, and what a stopped run left beside a target settled by
// the next run against what the tables hold.
#include "image/image_files.h"

#include "db/temp_dir.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using image::ImageFileWriter;
using platform::Files;
using Bytes = std::vector<std::uint8_t>;

namespace {

const std::set<std::string> kTargets{"KCAB1.BIN", "KCAB2.BIN", "KCAB3.BIN", "KCAB4.BIN"};

class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"KCAB1.BIN", "KCAB2.BIN", "KCAB3.BIN"})
            put(dir / name, "old " + std::string(name));
    }
    static void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    static std::string read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
    static ImageFileWriter::HeldImage holding(std::optional<std::string> text)
    {
        return [text]() -> std::optional<Bytes> {
            if (!text)
                return std::nullopt;
            return bytes(*text);
        };
    }
    // Every name in the folder but the targets'.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (!kTargets.count(e.path().filename().string()))
                left.push_back(e.path().filename().string());
        return left;
    }
    void expectOldFiles()
    {
        for (const char* name : {"KCAB1.BIN", "KCAB2.BIN", "KCAB3.BIN"})
            EXPECT_EQ(read(dir / name), "old " + std::string(name));
        EXPECT_FALSE(fs::exists(dir / "KCAB4.BIN"));
    }
    // New bytes for two files that have old ones and for one that has none yet.
    void addNew(ImageFileWriter& files)
    {
        for (const char* name : {"KCAB1.BIN", "KCAB2.BIN", "KCAB4.BIN"})
            files.add(dir / name, bytes("new " + std::string(name)), holding("old " + std::string(name)));
    }
    TempDir dir;
};

TEST_F(ImageFiles, CopiesWaitBesideTheTargetsUntilTheTablesCommit)
{
    Bytes big(200000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = std::uint8_t(i * 7);
    ImageFileWriter files;
    files.add(dir / "KCAB1.BIN", big, holding("old KCAB1.BIN"));
    files.add(dir / "KCAB2.BIN", bytes("new two"), holding("old KCAB2.BIN"));
    files.add(dir / "KCAB4.BIN", bytes("new four"), holding(std::nullopt));

    files.write();
    expectOldFiles();
    // Whole copies, beside their targets.
    std::vector<std::string> copies;
    for (const std::string& name : leftovers())
        copies.push_back(read(dir / name));
    std::sort(copies.begin(), copies.end());
    std::vector<std::string> expected{std::string(big.begin(), big.end()), "new four", "new two"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(copies, expected);

    files.putInPlace();
    const std::string one = read(dir / "KCAB1.BIN");
    EXPECT_EQ(Bytes(one.begin(), one.end()), big);
    EXPECT_EQ(read(dir / "KCAB2.BIN"), "new two");
    EXPECT_EQ(read(dir / "KCAB3.BIN"), "old KCAB3.BIN");
    EXPECT_EQ(read(dir / "KCAB4.BIN"), "new four");

    files.commit();
    EXPECT_EQ(leftovers(), std::vector<std::string>());
    EXPECT_EQ(read(dir / "KCAB2.BIN"), "new two");
}

// A build that fails at any point before its tables commit drops the writer.
TEST_F(ImageFiles, DroppedBeforeTheCommitItLeavesTheOldFilesAndNothingElse)
{
    for (int stages : {0, 1, 2}) {
        SCOPED_TRACE("stages done: " + std::to_string(stages));
        {
            ImageFileWriter files;
            addNew(files);
            if (stages >= 1)
                files.write();
            if (stages >= 2)
                files.putInPlace();
        }
        expectOldFiles();
        EXPECT_EQ(leftovers(), std::vector<std::string>());
    }
}

// What a run stopped at some step left beside KCAB1.BIN: the next run first
// makes the target hold what the tables hold, so that it too can fail and
// leave files and tables agreeing; then it goes on as usual.
TEST_F(ImageFiles, LeftoversOfAStoppedRunAreSettledAgainstTheTables)
{
    const fs::path target = dir / "KCAB1.BIN";
    struct Left {
        std::string purpose;
        std::string text;
    };
    struct Case {
        const char* stoppedAt;
        std::optional<std::string> target; // nothing: missing
        std::vector<Left> left;
        std::optional<std::string> tables; // nothing: no row
        std::optional<std::string> settled; // nothing: missing
    };
    const Case cases[] = {
        {"while writing the copies", "old", {{"new", "half"}, {"new/new", "ha"}}, "old", "old"},
        {"between renaming the old file aside and the copy in", std::nullopt, {{"old", "old"}}, "old", "old"},
        {"after the renames, before the commit", "new", {{"old", "old"}}, "old", "old"},
        {"after the commit", "new", {{"old", "old"}}, "new", "new"},
        {"after the commit, twice", "new", {{"old", "older"}, {"old", "old"}}, "new", "new"},
        {"between the renames, without a row", std::nullopt, {{"old", "old"}}, std::nullopt, "old"},
        {"while putting back, with an older run's name", "new", {{"old", "older"}, {"old", "old"}}, "old",
         "old"},
        {"while marking a first image", std::nullopt, {{"absent/new", ""}, {"new", "new"}}, std::nullopt,
         std::nullopt},
        {"after putting a first image in place, before the commit", "new", {{"absent", ""}}, std::nullopt,
         std::nullopt},
        {"after putting a first image in place, after the commit", "new", {{"absent", ""}}, "new", "new"},
        {"while a file the tables no longer name was renamed aside", std::nullopt, {{"old", "stale"}},
         std::nullopt, "stale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("stopped ") + c.stoppedAt);
        fs::remove(target);
        if (c.target)
            put(target, *c.target);
        for (const Left& l : c.left) {
            // Named as the writer names them; the write of a copy or a mark
            // goes through one more name beside it.
            const auto slash = l.purpose.find('/');
            fs::path name = Files::besideTarget(target, l.purpose.substr(0, slash));
            if (slash != std::string::npos)
                name = Files::besideTarget(name, l.purpose.substr(slash + 1));
            put(name, l.text);
        }
        {
            ImageFileWriter files;
            files.add(target, bytes("newest"), holding(c.tables));
            files.write();
            // Dropped: the build failed right after.
        }
        if (c.settled)
            EXPECT_EQ(read(target), *c.settled);
        else
            EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(leftovers(), std::vector<std::string>());

        ImageFileWriter files;
        files.add(target, bytes("newest"), holding(c.settled));
        files.write();
        files.putInPlace();
        files.commit();
        EXPECT_EQ(read(target), "newest");
        EXPECT_EQ(leftovers(), std::vector<std::string>());
    }
}

} // namespace
