// Image files written on a thread of their own and put in place only at the end.
#include "build/image_files.h"

#include "db/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using build::ImageFileWriter;
using Bytes = std::vector<std::uint8_t>;

namespace {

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
    // Every name in the directory that ends in ".new" or ".old", once the old
    // files have gone.
    std::vector<std::string> copiesLeft() const
    {
        ImageFileWriter::settle();
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().extension() == ".new" || e.path().extension() == ".old")
                left.push_back(e.path().filename().string());
        return left;
    }
    void expectOldFiles()
    {
        for (const char* name : {"KCAB1.BIN", "KCAB2.BIN", "KCAB3.BIN"})
            EXPECT_EQ(read(dir / name), "old " + std::string(name));
    }
    TempDir dir;
};

TEST_F(ImageFiles, CopiesWaitBesideTheTargetsUntilPutInPlace)
{
    ImageFileWriter files;
    Bytes big(200000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = std::uint8_t(i * 7);
    files.write(dir / "KCAB1.BIN", big);
    files.write(dir / "KCAB2.BIN", bytes("new two"));
    EXPECT_EQ(files.finish(), fs::path());
    expectOldFiles();
    EXPECT_EQ(read(dir / "KCAB2.BIN.new"), "new two");

    EXPECT_EQ(files.putInPlace(), fs::path());
    const std::string one = read(dir / "KCAB1.BIN");
    EXPECT_EQ(Bytes(one.begin(), one.end()), big);
    EXPECT_EQ(read(dir / "KCAB2.BIN"), "new two");
    EXPECT_EQ(read(dir / "KCAB3.BIN"), "old KCAB3.BIN");
    EXPECT_TRUE(copiesLeft().empty());
}

// An old file that a reader still has open keeps its bytes for it; one left
// beside a target by a run that stopped half-way is no obstacle.
TEST_F(ImageFiles, OldFilesGoOnceTheCopiesAreInPlace)
{
    put(dir / "KCAB1.BIN.old", "left by a run that stopped");
    put(dir / "KCAB2.BIN.new", "left by a run that stopped");
    std::ifstream reader(dir / "KCAB3.BIN", std::ios::binary);
    ImageFileWriter files;
    for (const char* name : {"KCAB1.BIN", "KCAB2.BIN", "KCAB3.BIN", "KCAB4.BIN"})
        files.write(dir / name, bytes("new " + std::string(name)));
    ASSERT_EQ(files.finish(), fs::path());
    EXPECT_EQ(files.putInPlace(), fs::path());
    for (const char* name : {"KCAB1.BIN", "KCAB2.BIN", "KCAB3.BIN", "KCAB4.BIN"})
        EXPECT_EQ(read(dir / name), "new " + std::string(name));
    EXPECT_TRUE(copiesLeft().empty());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()),
              "old KCAB3.BIN");
}

TEST_F(ImageFiles, AFileThatCannotBeWrittenFailsTheLotAndLeavesNothingBehind)
{
    ImageFileWriter files;
    files.write(dir / "KCAB1.BIN", bytes("new one"));
    files.write(dir / "missing" / "KCAB2.BIN", bytes("new two"));
    files.write(dir / "KCAB3.BIN", bytes("new three"));
    EXPECT_EQ(files.finish(), dir / "missing" / "KCAB2.BIN");
    EXPECT_TRUE(copiesLeft().empty());
    EXPECT_EQ(files.putInPlace(), fs::path()); // nothing left to put
    expectOldFiles();
}

TEST_F(ImageFiles, ABuildDroppedBeforeTheEndLeavesTheOldFiles)
{
    {
        ImageFileWriter files;
        files.write(dir / "KCAB1.BIN", bytes("new one"));
        files.write(dir / "KCAB2.BIN", bytes("new two"));
        // Dropped with writes queued or done, as when a later panel fails.
    }
    EXPECT_TRUE(copiesLeft().empty());
    expectOldFiles();

    std::optional<ImageFileWriter> files;
    files.emplace();
    files->write(dir / "KCAB1.BIN", bytes("new one"));
    ASSERT_EQ(files->finish(), fs::path());
    files.reset(); // dropped after the writes, before putting them in place
    EXPECT_TRUE(copiesLeft().empty());
    expectOldFiles();
}

TEST_F(ImageFiles, ATargetThatCannotBeReplacedStopsThePuttingAndRemovesTheRest)
{
    fs::remove(dir / "KCAB2.BIN");
    fs::create_directories(dir / "KCAB2.BIN" / "inside"); // a non-empty directory cannot be renamed over
    ImageFileWriter files;
    files.write(dir / "KCAB1.BIN", bytes("new one"));
    files.write(dir / "KCAB2.BIN", bytes("new two"));
    files.write(dir / "KCAB3.BIN", bytes("new three"));
    ASSERT_EQ(files.finish(), fs::path());
    EXPECT_EQ(files.putInPlace(), dir / "KCAB2.BIN");
    EXPECT_EQ(read(dir / "KCAB1.BIN"), "new one");
    EXPECT_TRUE(fs::is_directory(dir / "KCAB2.BIN"));
    EXPECT_EQ(read(dir / "KCAB3.BIN"), "old KCAB3.BIN");
    EXPECT_TRUE(copiesLeft().empty());
}

} // namespace
