#include "common/filelock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/fileops.h"

CFileLock::CFileLock(const std::wstring& guardedPath) {
    if (guardedPath.empty()) return;
    std::string lockPath = NativePath(guardedPath) + ".lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    int rc;
    do rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

CFileLock::~CFileLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing the descriptor releases the flock
}
