#include "platform/fsutil/fsutil.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <vector>

namespace platform {

namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes all bytes to fd, retrying interrupted and partial writes.
bool WriteAll(int fd, const char* data, size_t size) {
    for (size_t done = 0; done < size;) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool MakeFolderTree(const std::string& path, mode_t mode) {
    if (path.empty() || path.size() >= PATH_MAX) return false;
    if (IsFolder(path)) return true;
    // Every prefix that ends before a "/" is a parent; "a//b" and a trailing
    // "/" make no empty names.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos < path.size() && path[pos] != '/') continue;
        if (path[pos - 1] == '/') continue;
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    return IsFolder(path);
}

ReplaceResult ReplaceFileThroughTemp(const std::string& path, mode_t mode,
                                     const std::function<bool(int fd, const std::string& tempPath)>& write,
                                     Flush flush) {
    if (path.empty() || path.back() == '/') return ReplaceResult::TempFailed;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A unique hidden name beside the target: two writers of one file never
    // share it, and folder listings skip it.  A long name is shortened (at a
    // character boundary) so that the temporary name stays within NAME_MAX.
    constexpr const char kSuffix[] = ".tmpXXXXXX";
    constexpr size_t kMaxNameBytes = NAME_MAX - 1 - (sizeof kSuffix - 1);
    if (name.size() > kMaxNameBytes) {
        size_t cut = kMaxNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    std::string temp = dir + "." + name + kSuffix;
    if (temp.size() >= PATH_MAX) return ReplaceResult::TempFailed;
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return ReplaceResult::TempFailed;
    bool written = false;
    try {
        written = write(fd, temp);
    } catch (const std::exception&) {
        written = false;
    } catch (...) {
        written = false;
    }
    // A writer that opened the file by name wrote to the same inode, so the
    // mode and the flush through this descriptor cover its bytes too.
    bool committed = written && fchmod(fd, mode) == 0 && (flush == Flush::Skip || fsync(fd) == 0);
    if (close(fd) != 0) committed = false;
    if (committed) committed = rename(temp.c_str(), path.c_str()) == 0;
    if (!committed) {
        unlink(temp.c_str());
        return written ? ReplaceResult::CommitFailed : ReplaceResult::WriteFailed;
    }
    return ReplaceResult::Ok;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode) {
    return ReplaceFileThroughTemp(path, mode, [&](int fd, const std::string&) {
               return WriteAll(fd, bytes.data(), bytes.size());
           }) == ReplaceResult::Ok;
}

bool MoveFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    constexpr size_t kPieceBytes = 64 * 1024;
    const ReplaceResult copied =
        ReplaceFileThroughTemp(to, st.st_mode & 07777, [&](int fd, const std::string&) {
            bool written = true;
            const bool read = ReadFileInPieces(from, kPieceBytes, [&](const char* data, size_t size) {
                written = written && WriteAll(fd, data, size);
            });
            return read && written;
        });
    return copied == ReplaceResult::Ok && ::unlink(from.c_str()) == 0;
}

bool ReadFileInPieces(const std::string& path, size_t pieceBytes,
                      const std::function<void(const char* data, size_t size)>& take) {
    if (pieceBytes == 0) return false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> buf(pieceBytes);
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buf.data(), buf.size());
        if (n > 0) {
            take(buf.data(), static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    close(fd);
    return ok;
}

FileLock::FileLock(const std::string& lockPath) {
    if (lockPath.empty()) return;
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    int rc;
    do rc = flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        close(fd);
        return;
    }
    m_fd = fd;
}

FileLock::~FileLock() {
    if (m_fd >= 0) close(m_fd);  // closing the descriptor releases the flock
}

}  // namespace platform
