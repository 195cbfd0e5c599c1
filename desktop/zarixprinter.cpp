// ZarixPrinter: the desktop program.
#include <malloc.h>

#include <string>
#include <vector>

#include "common/http/libcurlclient.h"
#include "desktop/heaptrim.h"
#include "desktop/startup.h"

namespace {

// The heaps glibc may make, the main one included.  By default each thread
// that allocates while another holds a heap gets a heap of its own, up to
// eight per core: the program's twenty-odd threads (task pools, GLib's,
// the toolkit's) then keep a dozen heaps, each with its own free memory
// and its own fragments, for work that is mostly one job at a time.  Even
// a second heap kept a megabyte or more of its own, more or less from run
// to run as contention happened to place threads in it; one heap shared by
// all (each thread keeps its own small cache of blocks in front of it) is
// enough for a program that mostly waits.
constexpr int kMallocArenas = 1;

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists: a heap once made stays.
    mallopt(M_ARENA_MAX, kMallocArenas);
    SetUpProgramEnvironment();
    // libcurl (and with it OpenSSL) is set up once, before any thread: its
    // set-up is not thread-safe, and OpenSSL's exit handler, registered
    // before the task pools exist, then runs after they have ended their
    // threads rather than under a transfer of theirs.
    CLibCurlClient::GlobalInit();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // While the program runs, what the heaps hold free goes back to the
    // system (a job's buffers, a closed window's).
    const CHeapTrimmer heapTrim;
    return RunDesktopProgram(args);
}
