#include "platform/fsutil/fsutil.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What MakeTempBeside puts between the target's name and the process id.
constexpr char kTempMark[] = ".tmp-";
// How old a temporary file without a process id must be before a start
// takes it for a leftover: no write through a temporary file lasts so long.
constexpr auto kUnmarkedTempAge = std::chrono::minutes(10);

// Whether the process runs (as this user or another: either way its files
// stay).
bool ProcessRuns(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// The process id in digits (1 or more, nothing else), or 0.
pid_t PidOf(std::string_view digits) {
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    return ec == std::errc() && end == digits.data() + digits.size() && pid > 0 ? pid : 0;
}

// Whether text is n letters or digits (what mkostemp puts for "XXXXXX").
bool IsRandomPart(std::string_view text, size_t n) {
    return text.size() == n && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c));
           });
}

// How a file name reads as a temporary file.
struct TempName {
    bool temp = false;  // a temporary file of ours
    pid_t pid = 0;      // its process; 0 for the older names without one
};

TempName ReadTempName(std::string_view name) {
    constexpr size_t kRandom = 6;
    const size_t mark = name.rfind(kTempMark);
    if (name.size() > 1 && name[0] == '.' && mark != std::string_view::npos && mark > 1) {
        // ".<name>.tmp-<pid>-XXXXXX"
        const std::string_view rest = name.substr(mark + sizeof kTempMark - 1);
        const size_t dash = rest.find('-');
        if (dash != std::string_view::npos && IsRandomPart(rest.substr(dash + 1), kRandom)) {
            const pid_t pid = PidOf(rest.substr(0, dash));
            if (pid > 0) return {true, pid};
        }
    }
    // ".<name>.tmpXXXXXX" and "<name>.partXXXXXX", of earlier versions.
    for (const std::string_view old : {std::string_view(".tmp"), std::string_view(".part")}) {
        if (name.size() <= old.size() + kRandom + 1) continue;
        const size_t at = name.size() - kRandom - old.size();
        if (name.substr(at, old.size()) != old || !IsRandomPart(name.substr(at + old.size()), kRandom))
            continue;
        if (old == ".tmp" && name[0] != '.') continue;
        return {true, 0};
    }
    return {};
}

// The shared parent of the process folders: "<tmp>/zarixprinter-<uid>".
std::string SharedTempParent() {
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/zarixprinter-" + std::to_string(getuid());
}

// Whether path is a folder (not a link) of this user that no one else may
// enter; made so when missing.
bool IsPrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 077) == 0;
}

// The folder of ProcessTempFolder, removed at the process's normal end.
class ProcessTemp {
public:
    ProcessTemp() {
        const std::string parent = SharedTempParent();
        std::string templ = IsPrivateFolder(parent) ? parent + "/" + std::to_string(getpid()) + "-XXXXXX"
                                                    : parent.substr(0, parent.rfind('-')) + "-XXXXXX";
        if (::mkdtemp(templ.data())) m_path = templ;
    }
    ~ProcessTemp() {
        // A forked child that exits leaves the folder to its parent.
        std::error_code ec;
        if (!m_path.empty() && ::getpid() == m_owner) std::filesystem::remove_all(m_path, ec);
    }
    const std::string& Path() const { return m_path; }

private:
    const pid_t m_owner = ::getpid();
    std::string m_path;
};

void RemoveStaleTempsIn(const std::string& folder, int depth, size_t* removed) {
    namespace fs = std::filesystem;
    const auto now = fs::file_time_type::clock::now();
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code e;
        const fs::file_status status = it->symlink_status(e);
        if (e) continue;
        if (fs::is_directory(status)) {
            if (depth > 0) RemoveStaleTempsIn(it->path().string(), depth - 1, removed);
            continue;
        }
        if (!fs::is_regular_file(status)) continue;
        const TempName name = ReadTempName(it->path().filename().string());
        if (!name.temp) continue;
        if (name.pid > 0) {
            if (name.pid == getpid() || ProcessRuns(name.pid)) continue;
        } else {
            const fs::file_time_type written = it->last_write_time(e);
            if (e || now - written < kUnmarkedTempAge) continue;
        }
        if (::unlink(it->path().c_str()) == 0) ++*removed;
    }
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

int MakeTempBeside(const std::string& path, std::string* tempPath) {
    if (path.empty() || path.back() == '/') return -1;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A unique hidden name beside the target: two writers of one file never
    // share it, and folder listings skip it.  A long name is shortened (at a
    // character boundary) so that the temporary name stays within NAME_MAX.
    const std::string suffix = kTempMark + std::to_string(getpid()) + "-XXXXXX";
    const size_t maxNameBytes = NAME_MAX - 1 - suffix.size();
    if (name.size() > maxNameBytes) {
        size_t cut = maxNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    std::string temp = dir + "." + name + suffix;
    if (temp.size() >= PATH_MAX) return -1;
    // mkostemp makes the file 0600 and fails on anything in the way, a link
    // included.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0) *tempPath = std::move(temp);
    return fd;
}

ReplaceResult ReplaceFileThroughTemp(const std::string& path, mode_t mode,
                                     const std::function<bool(int fd, const std::string& tempPath)>& write,
                                     Flush flush) {
    std::string temp;
    int fd = MakeTempBeside(path, &temp);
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

const std::string& ProcessTempFolder() {
    static const ProcessTemp folder;
    return folder.Path();
}

size_t RemoveStaleTemps(const std::string& folder, int depth) {
    size_t removed = 0;
    if (!folder.empty()) RemoveStaleTempsIn(folder, depth, &removed);
    return removed;
}

size_t RemoveStaleProcessTempFolders() {
    namespace fs = std::filesystem;
    const std::string parent = SharedTempParent();
    if (!IsPrivateFolder(parent)) return 0;
    size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        std::error_code e;
        if (!fs::is_directory(it->symlink_status(e)) || e) continue;
        // "<pid>-XXXXXX"
        const std::string name = it->path().filename().string();
        const size_t dash = name.find('-');
        if (dash == std::string::npos || !IsRandomPart(std::string_view(name).substr(dash + 1), 6)) continue;
        const pid_t pid = PidOf(std::string_view(name).substr(0, dash));
        if (pid == 0 || pid == getpid() || ProcessRuns(pid)) continue;
        // remove_all removes links inside, never what they point at.
        if (fs::remove_all(it->path(), e) > 0 && !e) ++removed;
    }
    return removed;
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
