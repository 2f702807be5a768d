// File stamps tell a changed file from an unchanged one without reading it.
#include "platform/file_stamp.h"
#include "platform/process.h"

#include "db/temp_dir.h"
#include "pseudo_terminal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Truncating makes every case start from the same 9-byte file.
void writeText(const fs::path& p, const char* text)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Each case rewrites the file, stamps it twice to show that taking a stamp changes nothing,
// applies one change and expects a different stamp.
TEST(FileStamp, EveryKindOfChangeGivesAnotherStamp)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
    };
    const Case cases[] = {
        {"grown", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "more"; }},
        {"shrunk", [](const fs::path& p) { fs::resize_file(p, 2); }},
        {"replaced by a rename",
         [](const fs::path& p) {
             // The replacement has the same size and bytes, so the size alone cannot tell it apart
             // from the file it replaces.
             writeText(p.string() + ".new", "same size");
             fs::rename(p.string() + ".new", p);
         }},
        {"touched", [](const fs::path& p) { fs::last_write_time(p, fs::last_write_time(p) + std::chrono::hours(1)); }},
        {"given other permissions",
         [](const fs::path& p) { fs::permissions(p, fs::perms::owner_exec, fs::perm_options::add); }},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same path is reused by every case. Removing the file at the end makes the next case
        // start from a newly created file.
        const fs::path file = dir / "Object.db";
        writeText(file, "same size");
        const auto before = platform::fileStamp(file);
        ASSERT_TRUE(before);
        EXPECT_EQ(platform::fileStamp(file), before) << "looking changed it";
        c.change(file);
        const auto after = platform::fileStamp(file);
        ASSERT_TRUE(after);
        EXPECT_NE(after, before);
        fs::remove(file);
    }
}

TEST(FileStamp, FollowsLinksAndHasNothingForAMissingFile)
{
    TempDir dir;
    writeText(dir / "target", "bytes");
    fs::create_symlink(dir / "target", dir / "link");
    const auto target = platform::fileStamp(dir / "target");
    ASSERT_TRUE(target);
    // "bytes" is 5 characters written in binary mode, so the stamp's size is 5.
    EXPECT_EQ(target->size, 5u);
    // A link's stamp equals its target's, so fileStamp follows the link rather than stamping the
    // link itself.
    EXPECT_EQ(platform::fileStamp(dir / "link"), target);
    EXPECT_EQ(target->identity, platform::Files::identity(dir / "target"));

    // A missing file yields an empty optional instead of throwing. A link whose target is gone is
    // treated the same way.
    EXPECT_EQ(platform::fileStamp(dir / "missing"), std::nullopt);
    fs::remove(dir / "target");
    EXPECT_EQ(platform::fileStamp(dir / "link"), std::nullopt) << "a dangling link";
}

// A regular file opened for writing is not a terminal, but the terminal side of a pseudo-terminal
// is.
TEST(Process, TellsATerminalFromAFileAndKnowsItsId)
{
    TempDir dir;
    std::FILE* file = std::fopen((dir / "log").c_str(), "w");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(platform::isTerminal(file));
    std::fclose(file);

    PseudoTerminal pty;
    std::FILE* terminal = std::fopen(pty.path().c_str(), "w");
    ASSERT_NE(terminal, nullptr);
    EXPECT_TRUE(platform::isTerminal(terminal));
    std::fclose(terminal);

    // processId() must agree with the POSIX getpid().
    EXPECT_EQ(platform::processId(), ::getpid());
}

} // namespace
