#include "tools/zarixdriveds/usagelog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/session/session.h"

namespace {

constexpr size_t kMaxEventBytes = 4096;
// Past this size the log is moved to "usage.log.1" (replacing an older one),
// so that it never grows without bound.
constexpr off_t kRotateBytes = 1024 * 1024;

bool MakeDirs(const std::string& dir) {
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos < dir.size() && dir[pos] != '/') continue;
        if (mkdir(dir.substr(0, pos).c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

std::string UsageLogPath() {
    std::string data = platform::CurrentUserFolders().dataHome;
    if (data.empty()) return {};
    return data + "/Zarix Software/ZarixPrinter/Log/usage.log";
}

std::string UsageLogLine(const std::string& event, std::time_t when) {
    std::string text = event;
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    if (text.size() > kMaxEventBytes) text.resize(kMaxEventBytes);
    for (auto& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    char stamp[32];
    struct tm tmv {};
    localtime_r(&when, &tmv);
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tmv);
    return std::string(stamp) + "\t" + text + "\n";
}

bool AppendUsageEvents(int count, char** events) {
    std::string path = UsageLogPath();
    if (path.empty() || !MakeDirs(path.substr(0, path.rfind('/')))) return false;
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Reports start concurrently; the lock keeps their lines whole.
    flock(fd, LOCK_EX);
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > kRotateBytes &&
        rename(path.c_str(), (path + ".1").c_str()) == 0) {
        close(fd);
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        flock(fd, LOCK_EX);
    }
    std::string lines;
    std::time_t now = std::time(nullptr);
    for (int i = 0; i < count; ++i) lines += UsageLogLine(events[i] ? events[i] : "", now);
    bool ok = write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    close(fd);
    return ok;
}
