#include "platform/namedobject/namedobject.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/namedobject/runtimedir.h"
#include "platform/soui/core/slog.h"

namespace platform {

namespace {

// A probe of NamedObjectExists holds its shared lock for microseconds; a
// holder keeps the lock.  Create retries for this long before it concludes
// that a holder exists.
constexpr int kProbeWaitMs = 100;

void SleepMs(int ms) {
    struct timespec ts {
        0, ms * 1000000L
    };
    nanosleep(&ts, nullptr);
}

// The lock file must be a regular file of ours; anything else in our private
// folder means tampering, and we fail closed.
bool IsOurRegularFile(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

}  // namespace

std::string NamedObjectPath(const std::wstring& name) {
    std::string stem = ObjectNameToStem(name);
    if (stem.empty()) return {};
    std::string dir = PrivateRuntimeDir();
    if (dir.empty()) return {};
    return dir + "/" + stem + ".lock";
}

NamedObject::~NamedObject() {
    if (m_fd >= 0) close(m_fd);  // closing the only descriptor drops the lock
}

std::unique_ptr<NamedObject> NamedObject::Create(const std::wstring& name, NamedObjectStatus* status) {
    NamedObjectStatus dummy;
    NamedObjectStatus& st = status ? *status : dummy;
    st = NamedObjectStatus::Failed;
    std::string path = NamedObjectPath(name);
    if (path.empty()) return nullptr;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || !IsOurRegularFile(fd)) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "cannot use lock file %s: errno %d", path.c_str(), errno);
        if (fd >= 0) close(fd);
        return nullptr;
    }
    for (int waited = 0;; ++waited) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            st = NamedObjectStatus::Created;
            return std::unique_ptr<NamedObject>(new NamedObject(name, fd));
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || waited >= kProbeWaitMs) break;
        SleepMs(1);
    }
    bool held = errno == EWOULDBLOCK;
    close(fd);
    if (held) st = NamedObjectStatus::AlreadyExists;
    return nullptr;
}

bool NamedObjectExists(const std::wstring& name) {
    std::string path = NamedObjectPath(name);
    if (path.empty()) return false;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;  // never created: nobody holds it
    bool exists = false;
    if (IsOurRegularFile(fd)) {
        int rc;
        do rc = flock(fd, LOCK_SH | LOCK_NB);
        while (rc != 0 && errno == EINTR);
        exists = rc != 0 && errno == EWOULDBLOCK;
    }
    close(fd);  // also drops the probe's own shared lock
    return exists;
}

}  // namespace platform
