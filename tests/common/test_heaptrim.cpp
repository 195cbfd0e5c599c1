// The heap trimmer of the programs: what a job left free in the
// heaps goes back to the system, nothing is done below the threshold nor
// again for a heap at rest, and the trimmer's thread ends at once with it.
// And the start that makes the threads' caches small: once, in the same
// process, leaving the user's own setting to the programs it starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/heaptrim.h"
#include "platform/process/process.h"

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

// What the probe reported: its "start" pids and the last value of each
// other line.
struct ProbeReport {
    std::vector<std::string> startPids;
    std::string kept, tunables, record;
};

ProbeReport RunProbe(const std::optional<std::string>& tunables) {
    if (tunables)
        setenv("GLIBC_TUNABLES", tunables->c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
    std::string out;
    int code = -1;
    const bool ran = platform::RunAndCapture(ZARIX_HEAPTRIM_PROBE, {}, 30000, &out, &code);
    unsetenv("GLIBC_TUNABLES");
    EXPECT_TRUE(ran && code == 0) << out;
    ProbeReport report;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string key = line.substr(0, space), value = line.substr(space + 1);
        if (key == "start") report.startPids.push_back(value);
        if (key == "kept") report.kept = value;
        if (key == "tunables") report.tunables = value;
        if (key == "record") report.record = value;
    }
    return report;
}

TEST(HeapTrim, TheProgramStartsOnceMoreWithSmallThreadCachesAndLeavesTheUsersSettingToItsChildren) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator has no per-thread cache of glibc's";
#endif
    const std::string small = std::to_string(kMallocThreadCacheBlocks);
    struct Row {
        const char* label;
        std::optional<std::string> users;  // the user's GLIBC_TUNABLES
        size_t starts;
        std::string kept;      // blocks of eight one thread keeps
        std::string children;  // GLIBC_TUNABLES the programs it starts get
    };
    const Row rows[] = {
        {"no setting of the user's", std::nullopt, 2, small, "(unset)"},
        {"an empty setting", std::string(), 2, small, ""},
        {"another tunable of the user's", std::string("glibc.malloc.mmap_threshold=262144"), 2, small,
         "glibc.malloc.mmap_threshold=262144"},
        {"the user's own cache size", std::string("glibc.malloc.tcache_count=5"), 1, "5",
         "glibc.malloc.tcache_count=5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const ProbeReport report = RunProbe(row.users);
        ASSERT_EQ(report.startPids.size(), row.starts);
        // Started again in the same process: whoever waits for the
        // program's pid (the service) still has it.
        EXPECT_EQ(report.startPids.front(), report.startPids.back());
        EXPECT_EQ(report.kept, row.kept);
        EXPECT_EQ(report.tunables, row.children);
        EXPECT_EQ(report.record, "(unset)");
    }
}

}  // namespace
