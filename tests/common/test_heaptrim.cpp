// The heap trimmer of the programs: what a job left free in the
// heaps goes back to the system, nothing is done below the threshold nor
// again for a heap at rest, and the trimmer's thread ends at once with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "common/heaptrim.h"

namespace {

// This process's resident set in bytes (/proc/self/statm), 0 when unread.
size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// 48 MiB of small blocks, written so that their pages are resident, of
// which every 64th stays allocated, so that the free space lies between
// blocks in use, where free() alone never returns it; the ones kept.
std::vector<char*> LeaveFreeSpaceBetweenBlocks() {
    constexpr size_t kBlock = 1024, kBlocks = 48 * 1024;
    std::vector<char*> blocks(kBlocks);
    for (char*& b : blocks) {
        b = static_cast<char*>(std::malloc(kBlock));
        for (size_t i = 0; b && i < kBlock; i += 256) b[i] = 1;
    }
    for (size_t i = 0; i < kBlocks; ++i) {
        if (i % 64 != 0) {
            std::free(blocks[i]);
            blocks[i] = nullptr;
        }
    }
    return blocks;
}

TEST(HeapTrim, FreedBlocksInsideTheHeapGoBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator keeps its own heap";
#endif
    const std::vector<char*> blocks = LeaveFreeSpaceBetweenBlocks();
    ASSERT_GT(CHeapTrimmer::FreeBytes(), size_t{40} << 20);
    const size_t before = ResidentBytes();
    // Below the threshold nothing happens.
    EXPECT_FALSE(CHeapTrimmer::TrimIfAbove(size_t{1} << 40));
    EXPECT_TRUE(CHeapTrimmer::TrimIfAbove(size_t{2} << 20));
    const size_t after = ResidentBytes();
    EXPECT_LT(after + (size_t{32} << 20), before) << "resident " << before << " -> " << after;
    for (char* b : blocks) std::free(b);
}

// The free bytes still count what a trim gave back: a heap at rest is
// trimmed once, not at every look, and again once it has been used.
TEST(HeapTrim, AHeapAtRestIsTrimmedOnceAndAgainAfterUse) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator keeps its own heap";
#endif
    THeapTrimOptions options;
    options.periodMs = 3600 * 1000;  // the test looks itself
    CHeapTrimmer trimmer(options);
    const std::vector<char*> blocks = LeaveFreeSpaceBetweenBlocks();
    ASSERT_GT(CHeapTrimmer::FreeBytes(), options.minFreeBytes);
    EXPECT_TRUE(trimmer.Look());
    ASSERT_GT(CHeapTrimmer::FreeBytes(), options.minFreeBytes);
    EXPECT_FALSE(trimmer.Look()) << "trimmed again at rest";
    EXPECT_FALSE(trimmer.Look()) << "trimmed again at rest";
    char* used = static_cast<char*>(std::malloc(4096));
    ASSERT_NE(used, nullptr);
    used[0] = 1;
    EXPECT_TRUE(trimmer.Look());
    std::free(used);
    for (char* b : blocks) std::free(b);
}

TEST(HeapTrim, TheThreadEndsAtOnceWithTheTrimmer) {
    THeapTrimOptions options;
    options.periodMs = 60000;
    const auto start = std::chrono::steady_clock::now();
    { const CHeapTrimmer trimmer(options); }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
