#include "tools/zarixdriveds/usagelog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fsutil/fsutil.h"
#include "platform/session/session.h"

namespace {

constexpr size_t kMaxEventBytes = 4096;
// Past this size the log is moved to "usage.log.1" (replacing an older one),
// so that it never grows without bound.
constexpr off_t kRotateBytes = 1024 * 1024;

// Opens the log for appending, created private to the user.
int OpenLog(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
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
    if (path.empty() || !platform::MakeFolderTree(path.substr(0, path.rfind('/')))) return false;
    // Reports start concurrently.  One lock beside the log (not on the log,
    // which rotation renames) keeps their lines whole and lets exactly one
    // of them rotate a full log.
    platform::FileLock lock(path + ".lock");
    if (!lock.IsLocked()) return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kRotateBytes &&
        rename(path.c_str(), (path + ".1").c_str()) != 0)
        return false;
    int fd = OpenLog(path);
    if (fd < 0) return false;
    std::string lines;
    std::time_t now = std::time(nullptr);
    for (int i = 0; i < count; ++i) lines += UsageLogLine(events[i] ? events[i] : "", now);
    bool ok = true;
    for (size_t done = 0; done < lines.size();) {
        ssize_t n = write(fd, lines.data() + done, lines.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) ok = false;
    return ok;
}
