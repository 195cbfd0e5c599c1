// ZarixPrinter: the desktop program.
#include <malloc.h>

#include <string>
#include <vector>

#include "common/heaptrim.h"
#include "common/http/libcurlclient.h"
#include "desktop/startup.h"

int main(int argc, char** argv) {
    // Before any thread exists: the threads' caches are sized when the
    // program starts, and a heap once made stays.
    StartWithSmallThreadCaches(argv);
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
