// The processes below another one, read from /proc: for tests that look for
// what a program they started has started in turn (a LibreOffice process
// leads a process group of its own, so its parent is the only link).
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <charconv>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

// The parent of a process and its command name (at most 15 characters),
// from /proc/<pid>/stat ("pid (comm) state ppid ..."); false when it is gone.
inline bool ParentAndName(pid_t pid, pid_t* parent, std::string* name) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= line.size()) return false;
    *name = line.substr(open + 1, close - open - 1);
    const char* at = line.data() + close + 4;  // past ") S "
    int value = 0;
    if (std::from_chars(at, line.data() + line.size(), value).ec != std::errc()) return false;
    *parent = value;
    return true;
}

// The processes named name (their command name) that descend from ancestor.
inline std::vector<pid_t> DescendantsNamed(pid_t ancestor, const std::string& name) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
        pid_t pid = 0;
        const std::string id = entry->d_name;
        if (std::from_chars(id.data(), id.data() + id.size(), pid).ec != std::errc()) continue;
        pid_t parent = 0;
        std::string comm;
        if (!ParentAndName(pid, &parent, &comm) || comm != name) continue;
        for (pid_t up = parent; up > 1;) {
            if (up == ancestor) {
                found.push_back(pid);
                break;
            }
            std::string upName;
            if (!ParentAndName(up, &up, &upName)) break;
        }
    }
    closedir(proc);
    return found;
}

// The resident set of a process in MiB (VmRSS), -1 when it is gone.
inline double ResidentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") != 0) continue;
        const size_t at = line.find_first_not_of(" \t", 6);
        long kb = -1;
        if (at != std::string::npos) std::from_chars(line.data() + at, line.data() + line.size(), kb);
        return kb < 0 ? -1 : static_cast<double>(kb) / 1024.0;
    }
    return -1;
}

}  // namespace testsupport
