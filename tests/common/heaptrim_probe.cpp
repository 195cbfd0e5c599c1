// Starts as the desktop program does, with its threads' caches made small,
// and reports what the test looks at, a line each:
//   start <pid>        at each start, before the caches are set up
//   kept <n>           of eight blocks of one size freed, how many this
//                      thread kept in its cache (the rest went to the heap)
//   tunables <value>   GLIBC_TUNABLES as the programs it starts would get it
//                      ("(unset)" when they get none)
//   record <value>     what it kept of the user's setting for the second
//                      start ("(unset)" once it has put it back)
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/heaptrim.h"

int main(int, char** argv) {
    std::printf("start %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    StartWithSmallThreadCaches(argv);

    constexpr int kBlocks = 8;
    void* blocks[kBlocks];
    for (void*& b : blocks) b = std::malloc(48);
    // The block's size in the heap: its usable bytes and its size field.
    const size_t chunk = malloc_usable_size(blocks[0]) + sizeof(size_t);
    for (void* b : blocks) std::free(b);
    // Blocks this small that the cache does not keep wait in the heap's
    // fast bins, which mallinfo2 counts.
    const size_t inHeap = mallinfo2().fsmblks / chunk;
    std::printf("kept %d\n", kBlocks - static_cast<int>(inHeap));

    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("tunables %s\n", tunables ? tunables : "(unset)");
    const char* record = std::getenv("ZARIX_USERS_GLIBC_TUNABLES");
    std::printf("record %s\n", record ? record : "(unset)");
    return 0;
}
