// Programs keep freed memory for reuse: a block of a few megabytes comes from
// the heap rather than from a mapping of its own, and stays with the process
// once freed. The header comes first, as it may in a program's main.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <memory>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

TEST(KeepFreedMemory, LargeBlocksComeFromTheHeapAndStayAfterUse)
{
#if defined(__GLIBC__)
    platform::keepFreedMemory();
    constexpr std::size_t kSize = 8 << 20;
    const struct mallinfo2 before = mallinfo2();
    auto block = std::make_unique<char[]>(kSize);
    block[0] = 1;
    block[kSize - 1] = 1;
    const struct mallinfo2 during = mallinfo2();
    EXPECT_EQ(during.hblks, before.hblks) << "the block was mapped on its own";
    EXPECT_GE(during.arena, before.arena + kSize);
    block.reset();
    const struct mallinfo2 after = mallinfo2();
    EXPECT_GE(after.arena, before.arena + kSize) << "the freed block went back to the system";
#else
    GTEST_SKIP() << "only the GNU C library is tuned";
#endif
}

} // namespace
