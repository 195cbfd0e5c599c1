// A stand-in of the desktop program for the virtual printer's test.  Hosts
// the program's window class in the private runtime folder of the user it
// runs as ($XDG_RUNTIME_DIR) and, for each copy-data hand-over, appends one
// line to the file named by argv[1]:
//   "<text>\t<owner uid>\t<mode, octal>\t<readable: 1 or 0>"
// where text is the payload up to its zero byte and the rest describes the
// file it names, as this user sees it.  Writes "<argv[1]>.ready" once the
// class answers; runs until SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/ipc/windowclass.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string out = argv[1];
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    std::mutex lock;
    auto host = platform::WindowClassHost::Register(
        L"ZarixPrinter_Class", L"岚柯智慧打印", [&](const platform::WindowMessage& msg) -> int64_t {
            if (msg.message != platform::kMsgHandOver) return 0;
            const std::string text = msg.data.substr(0, msg.data.find('\0'));
            struct stat st {};
            const bool known = ::lstat(text.c_str(), &st) == 0;
            const bool readable = ::access(text.c_str(), R_OK) == 0;
            char line[64];
            std::snprintf(line, sizeof line, "\t%ld\t%o\t%d\n", known ? static_cast<long>(st.st_uid) : -1L,
                          known ? static_cast<unsigned>(st.st_mode & 07777) : 0u, readable ? 1 : 0);
            std::lock_guard<std::mutex> guard(lock);
            std::ofstream(out, std::ios::app) << text << line;
            return 1;
        });
    if (!host) return 1;
    std::ofstream(out + ".ready") << getpid() << "\n";
    int sig = 0;
    sigwait(&set, &sig);
    return 0;
}
