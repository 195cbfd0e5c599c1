// Gives the memory the allocator holds free back to the system while a
// program rests.  A printed job (download, stamping, the spooler) and a
// closed window leave megabytes free inside glibc's heaps, one per thread
// that allocated, which glibc returns only from the top of each heap;
// malloc_trim returns the free pages anywhere in them.  Both programs, the
// desktop program and the service, run one.
//
// A thread of its own looks every periodMs at the free bytes the heaps hold
// and trims when they exceed minFreeBytes, so that a program at rest after
// a job gives back what the job left within one period.  The free
// bytes count the pages already given back too, so a heap at rest would
// stay above the threshold after its trim: it is trimmed again only once
// the bytes in use have changed, and a program at rest only looks.  Each
// look and trim holds each heap's lock for a moment (a walk over its free
// chunks), which the period keeps far below anything measurable.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

// The heaps glibc may make, the main one included, for mallopt(M_ARENA_MAX)
// before the program's first thread (a heap once made stays).  By default
// each thread that allocates while another holds a heap gets a heap of its
// own, up to eight per core: a program's task pools, its sign-on watch and
// its connection threads then keep a dozen heaps, each with its own free
// memory and its own fragments, for work that is mostly one job at a time.
// Even a second heap kept a megabyte or more of its own, more or less from
// run to run as contention happened to place threads in it; one heap shared
// by all (each thread keeps its own small cache of blocks in front of it) is
// enough for a program that mostly waits.
constexpr int kMallocArenas = 1;

// The blocks of each size a thread keeps for itself in front of the heap
// (glibc's per-thread cache; seven by default).  What a thread keeps there
// counts as in use and pins the pages around it: the desktop program's
// twenty-odd threads, each keeping seven blocks of the sizes its last job
// or window used, left most of a megabyte resident between blocks in use
// at rest.  Two still keep a busy thread's allocate-and-free pairs off the
// heap's lock.
constexpr int kMallocThreadCacheBlocks = 2;

// glibc sizes that cache only when a program starts, from its environment
// (GLIBC_TUNABLES).  Starts the program again in this process (the same pid,
// arguments and inherited descriptors) with the cache set to
// kMallocThreadCacheBlocks, unless the environment sets it already (a
// user's own choice stands).  The program started again puts the
// environment back as it found it, so that the programs it starts get
// glibc's defaults or the user's setting.  Call first in main, before any
// thread or descriptor of the program's own exists.  Returns at once in the
// program started again, where a sanitizer's allocator replaces glibc's,
// and when the start failed (the program then runs with glibc's cache).
void StartWithSmallThreadCaches(char** argv);

struct THeapTrimOptions {
    unsigned periodMs = 5000;
    // Below this, free bytes are left where they are.  Kept small: what a
    // closed window leaves free is often a megabyte or two spread between
    // blocks still in use, which would otherwise stay resident all day.
    size_t minFreeBytes = 256u << 10;
};

class CHeapTrimmer {
public:
    // Starts the thread.
    explicit CHeapTrimmer(const THeapTrimOptions& options = {});
    // Stops it (at most one look's time).
    ~CHeapTrimmer();
    CHeapTrimmer(const CHeapTrimmer&) = delete;
    CHeapTrimmer& operator=(const CHeapTrimmer&) = delete;

    // The free bytes the heaps hold now (glibc's mallinfo2: fordblks).
    static size_t FreeBytes();
    // Trims when more than minFreeBytes are free; whether it trimmed.
    static bool TrimIfAbove(size_t minFreeBytes);
    // One look as the thread makes it: trims when more than minFreeBytes
    // are free and the heaps' use has changed since the last trim; whether
    // it trimmed.
    bool Look();

private:
    void Loop();

    const THeapTrimOptions m_options;
    std::mutex m_lookMutex;
    // The bytes in use (in the heaps, in mapped blocks) at the last trim.
    size_t m_heapUsedAtTrim = 0;    // guarded by m_lookMutex
    size_t m_mappedUsedAtTrim = 0;  // guarded by m_lookMutex
    bool m_trimmed = false;         // guarded by m_lookMutex
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;  // guarded by m_mutex
    std::thread m_thread;
};
