// ZarixPrinter: the desktop program.
#include <cstdlib>
#include <string>
#include <vector>

#include "common/http/libcurlclient.h"
#include "desktop/heaptrim.h"
#include "desktop/startup.h"
#include "platform/process/process.h"

int main(int argc, char** argv) {
    // The windows draw with cairo and never use GL.  On a display where no
    // GTK program has yet cached its choice of GL visuals, GTK would probe
    // them and load the GL stack (some 50 MiB resident) for nothing.  A
    // value the user set stays, and goes on to the programs started from
    // here (a browser for a link); ours is kept from them.  Before any
    // thread: setenv is not thread-safe.
    if (!std::getenv("GDK_GL")) {
        setenv("GDK_GL", "disable", 1);
        platform::KeepVariableFromChildren("GDK_GL");
    }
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
