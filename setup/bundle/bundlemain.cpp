// zarix-bundle: the single-file installer (setup/bundle/bundle.h).
//
//   zarix-bundle --pack FOLDER OUTPUT
//       writes OUTPUT: this program with FOLDER appended (this program must
//       carry no payload itself).
//   <bundle> [ARGUMENTS...]
//       a program with a payload: unpacks it into a private temporary
//       folder, runs its zarix-setup with ARGUMENTS, removes the folder and
//       exits with the setup's status (128 + the signal when it was killed).
//
// Exit status 2 for a usage error, 1 when the bundle cannot be read,
// unpacked or started.
#include <fcntl.h>
#include <ftw.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "setup/bundle/bundle.h"

namespace {

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

// Removes the unpacked folder; nothing in it is followed.
void RemoveTree(const std::string& folder) {
    ::nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

int Pack(std::string_view program, const std::string& folder, const std::string& output) {
    std::vector<zarixbundle::Entry> entries;
    std::deque<std::string> contents;
    if (!zarixbundle::CollectFolder(folder, &entries, &contents)) {
        std::fprintf(stderr, "zarix-bundle: cannot read %s\n", folder.c_str());
        return 1;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << program << zarixbundle::EncodePayload(entries, program.size());
    out.close();
    if (!out || ::chmod(output.c_str(), 0755) != 0) {
        std::fprintf(stderr, "zarix-bundle: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

int RunPayload(const std::vector<zarixbundle::Entry>& entries, char** args) {
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && base[0] == '/' ? base : "/tmp") + "/zarix-bundle-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        std::fprintf(stderr, "zarix-bundle: no private temporary folder\n");
        return 1;
    }
    const std::string setup = folder + "/" + zarixbundle::kSetupProgram;
    struct stat st {};
    if (!zarixbundle::Unpack(entries, folder) || ::lstat(setup.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "zarix-bundle: the installer cannot be unpacked\n");
        RemoveTree(folder);
        return 1;
    }
    std::vector<char*> argv = {const_cast<char*>(setup.c_str())};
    for (char** a = args; *a; ++a) argv.push_back(*a);
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(setup.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    int result = 1;
    if (pid > 0) {
        while (::waitpid(pid, &status, 0) < 0) {
        }
        result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    RemoveTree(folder);
    return result;
}

// This program's file, mapped read-only for the life of the process.
std::string_view MapSelf() {
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    void* map = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return {};
    return std::string_view(static_cast<const char*>(map), static_cast<size_t>(st.st_size));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view self = MapSelf();
    if (self.empty()) {
        std::fprintf(stderr, "zarix-bundle: cannot read its own program\n");
        return 1;
    }
    std::vector<zarixbundle::Entry> entries;
    switch (zarixbundle::ParseBundle(self, &entries)) {
        case zarixbundle::ParseResult::Ok:
            return RunPayload(entries, argv + 1);
        case zarixbundle::ParseResult::Malformed:
            std::fprintf(stderr, "zarix-bundle: the bundle is damaged\n");
            return 1;
        case zarixbundle::ParseResult::NoPayload:
            // A bundle cut short loses its trailer first: more (or fewer)
            // bytes than the program itself are a damaged bundle.
            if (zarixbundle::ProgramFileEnd(self) != self.size()) {
                std::fprintf(stderr, "zarix-bundle: the bundle is damaged (incomplete download?)\n");
                return 1;
            }
            break;
    }
    if (argc == 4 && std::strcmp(argv[1], "--pack") == 0) return Pack(self, argv[2], argv[3]);
    std::fprintf(stderr, "usage: zarix-bundle --pack FOLDER OUTPUT\n");
    return 2;
}
