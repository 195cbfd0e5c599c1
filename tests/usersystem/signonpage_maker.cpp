// Another run of a program that opens sign-on pages, for the sign-on tests:
// it writes one page into the runtime folder of its XDG_RUNTIME_DIR, names
// the page's path in a file, and then runs until it is killed, as another
// start of the program or the service does (killed: as a crash ends one).
//
// Usage: signonpage_maker URL FILE
#include <unistd.h>

#include <cstdio>
#include <string>

#include "usersystem/signonpages.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: signonpage_maker URL FILE\n");
        return 2;
    }
    const std::string path = usersystem::CSignOnPages::GetInstance().Write(argv[1]);
    if (path.empty()) return 1;
    // Named under another name first: the test reads the path only whole.
    const std::string file = argv[2];
    FILE* out = std::fopen((file + ".part").c_str(), "we");
    if (!out) return 1;
    const bool written = std::fputs(path.c_str(), out) >= 0;
    if (std::fclose(out) != 0 || !written || std::rename((file + ".part").c_str(), file.c_str()) != 0)
        return 1;
    for (;;) ::pause();
}
