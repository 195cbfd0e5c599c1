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

// A probe of NamedObjectExists holds a shared lock for microseconds; a
// holder keeps an exclusive one.  Create retries while only probes are in
// its way, for this long at most.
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
    bool held = false;
    for (int waited = 0;; ++waited) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            st = NamedObjectStatus::Created;
            return std::unique_ptr<NamedObject>(new NamedObject(name, fd));
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) break;
        held = true;
        // Only a holder's exclusive lock keeps a shared one out: a second
        // start learns at once that the program runs, instead of waiting
        // out the probes' time (every hand-over of a document waited so).
        int probe;
        do probe = flock(fd, LOCK_SH | LOCK_NB);
        while (probe != 0 && errno == EINTR);
        if (probe != 0) break;
        flock(fd, LOCK_UN);
        if (waited >= kProbeWaitMs) break;
        SleepMs(1);
    }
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
