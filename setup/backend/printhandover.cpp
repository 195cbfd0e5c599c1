#include "setup/backend/printhandover.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/ipc/windowclass.h"
#include "platform/ipc/wireformat.h"

namespace zarixbackend {

namespace {

// How long the hand-over waits for the program's answer.
constexpr int kHandOverTimeoutMs = 10000;
// The desktop program's window class as a socket name in its runtime folder.
constexpr const char* kProgramSocket = "ZarixPrinter_Class.sock";
// The desktop program's file name.
constexpr const char* kProgramName = "ZarixPrinter";
// Longest class or title a reply may carry.
constexpr uint32_t kMaxReplyName = 4096;

void Log(const char* level, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", level, text.c_str());
}

struct UserIds {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};

bool LookUpUser(const std::string& name, UserIds* ids) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
    ids->name = found->pw_name;
    ids->uid = found->pw_uid;
    ids->gid = found->pw_gid;
    return true;
}

// Takes on the user for good.  A backend not running as root can only be
// that user already.
bool BecomeUser(const UserIds& user) {
    if (::geteuid() != 0) return ::geteuid() == user.uid && ::getuid() == user.uid;
    if (::initgroups(user.name.c_str(), user.gid) != 0) return false;
    if (::setresgid(user.gid, user.gid, user.gid) != 0) return false;
    if (::setresuid(user.uid, user.uid, user.uid) != 0) return false;
    uid_t r, e, s;
    if (::getresuid(&r, &e, &s) != 0 || r != user.uid || e != user.uid || s != user.uid) return false;
    // Root must be out of reach from here on.
    if (user.uid != 0 && ::setuid(0) == 0) return false;
    return true;
}

// The program's private folder for a runtime folder (empty: the platform's
// fallback below /tmp): it must exist (only the program makes it), be a
// real folder, not a link, of uid and of mode 0700.  Empty otherwise, with
// the reason in *why (empty when there is no such folder).  A folder that
// cannot be opened (another user's, closed to this one) is refused for
// what it is, not for the error opening it met.
std::string ProgramFolder(const std::string& runtime, uid_t uid, std::string* why) {
    const std::string dir =
        runtime.empty() ? "/tmp/zarixprinter-" + std::to_string(uid) : runtime + "/zarixprinter";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        why->clear();
        return {};
    }
    struct stat st;
    const bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
                    (st.st_mode & 07777) == 0700;
    if (fd >= 0) ::close(fd);
    if (!ok) *why = dir + " 不是该用户私有的文件夹（须为该用户所有、权限 0700，且不是链接）";
    return ok ? dir : std::string();
}

// The XDG_RUNTIME_DIR in a process's environment block; empty when unset,
// empty or not absolute (the program then uses the fallback too).
std::string RuntimeDirOf(const std::string& environ) {
    constexpr std::string_view kName = "XDG_RUNTIME_DIR=";
    for (size_t at = 0; at < environ.size();) {
        size_t end = environ.find('\0', at);
        if (end == std::string::npos) end = environ.size();
        std::string_view entry(environ.data() + at, end - at);
        if (entry.substr(0, kName.size()) == kName) {
            std::string value(entry.substr(kName.size()));
            while (value.size() > 1 && value.back() == '/') value.pop_back();
            return !value.empty() && value[0] == '/' ? value : std::string();
        }
        at = end + 1;
    }
    return {};
}

bool ReadSmallFile(const std::string& path, std::string* bytes, size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    bytes->clear();
    ssize_t n = 0;
    while (bytes->size() < limit && ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0) bytes->append(buf, static_cast<size_t>(n));
    ::close(fd);
    return n >= 0;
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The copy-data hand-over to the program's window socket, in the window
// classes' wire format (platform/ipc/wireformat.h).  The backend speaks it
// itself rather than through the ipc layer: it runs as root from CUPS's
// folder and so links none of our shared libraries, which live in a folder
// the installing user may write.  The peer must be of our (the job's) uid.
bool SendHandOver(const std::string& socketPath, const std::string& payload) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof addr.sun_path || payload.size() > platform::kMaxMessageData) return false;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    struct timeval tv {
        kHandOverTimeoutMs / 1000, 0
    };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int rc;
    do rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    ucred cred{};
    socklen_t len = sizeof cred;
    bool ok = rc == 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
              cred.uid == ::geteuid();
    platform::wire::RequestHeader request{platform::wire::kRequestMagic,
                                          platform::wire::kFlagWantsReply,
                                          platform::kMsgHandOver,
                                          static_cast<uint32_t>(payload.size()),
                                          0,
                                          0};
    ok = ok && WriteAll(fd, &request, sizeof request) && WriteAll(fd, payload.data(), payload.size());
    platform::wire::ReplyHeader reply{};
    ok = ok && ReadAll(fd, &reply, sizeof reply) && reply.magic == platform::wire::kReplyMagic &&
         reply.classLen <= kMaxReplyName && reply.titleLen <= kMaxReplyName;
    std::string names(ok ? reply.classLen + reply.titleLen : 0, '\0');
    ok = ok && ReadAll(fd, names.data(), names.size());
    ::close(fd);
    return ok;
}

// Copies the open document into a new file name of the folder open as dirFd
// (path names it for messages); false (and no file left) when it cannot, or
// when it is not a PDF.
bool WriteDocument(int from, int dirFd, const std::string& name, const std::string& path,
                   std::string* error) {
    int to = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (to < 0) {
        *error = "无法创建 " + path + "：" + std::strerror(errno);
        return false;
    }
    char buf[65536];
    bool first = true;
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("无法读取打印的文档：") + std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        if (first && !LooksLikePdf(buf, static_cast<size_t>(n))) {
            *error = "打印的文档不是 PDF 文件";
            ok = false;
            break;
        }
        first = false;
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = ::write(to, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                *error = std::string("无法写入打印的文档：") + std::strerror(errno);
                ok = false;
            } else {
                done += w;
            }
        }
        if (!ok) break;
    }
    if (ok && first) {
        *error = "打印的文档是空的";
        ok = false;
    }
    if (::close(to) != 0 && ok) {
        *error = std::string("无法写入打印的文档：") + std::strerror(errno);
        ok = false;
    }
    if (!ok) ::unlinkat(dirFd, name.c_str(), 0);
    return ok;
}

// The length of the UTF-8 character at text[at], or 0 when the bytes there
// are not one (overlong forms and surrogates included).
size_t Utf8CharAt(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(at);
    if (c < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

bool EndsWithPdf(const std::string& name) {
    if (name.size() < 4) return false;
    std::string end = name.substr(name.size() - 4);
    for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return end == ".pdf";
}

// The job's document: its file, or standard input (0) when it has none.
bool OpenDocument(const JobArgs& job, int* document) {
    *document = 0;
    if (job.file.empty()) return true;
    *document = ::open(job.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (*document >= 0) return true;
    Log("ERROR", "无法打开打印的文档：" + std::string(std::strerror(errno)));
    return false;
}

// Takes on the job's user for good (BecomeUser).
bool TakeOnJobUser(const std::string& name, UserIds* user) {
    const std::string userName = PrintableName(name);
    if (!LookUpUser(name, user)) {
        Log("ERROR", "未知的用户 " + userName);
        return false;
    }
    if (!BecomeUser(*user)) {
        Log("ERROR", "无法以用户 " + userName + " 的身份交付文档");
        return false;
    }
    return true;
}

// The private folder of the user's running program that holds its window
// socket, found the way the program finds it: through the runtime folder of
// its own environment.  A test's scheduler may narrow the search to runtime
// folders below a root of its own (see the header).  Empty after saying why
// there is none.
std::string FindProgramFolder(uid_t uid) {
    const char* override = std::getenv("ZARIX_BACKEND_RUNTIME_ROOT");
    const std::string testRoot = override && *override == '/' ? std::string(override) + "/" : std::string();
    std::string refused;
    for (const std::string& runtime : ProgramRuntimeDirs(uid, kProgramName)) {
        if (!testRoot.empty() && runtime.compare(0, testRoot.size(), testRoot) != 0) continue;
        std::string why;
        const std::string candidate = ProgramFolder(runtime, uid, &why);
        struct stat st;
        if (!candidate.empty() && ::lstat((candidate + "/" + kProgramSocket).c_str(), &st) == 0 &&
            S_ISSOCK(st.st_mode))
            return candidate;
        if (refused.empty()) refused = why;
    }
    Log("ERROR", refused.empty() ? std::string("岚柯智慧打印没有运行，无法接收打印的文档")
                                 : "无法交付打印的文档：" + refused);
    return {};
}

// Writes the document (closing it) into a new folder of the job's own below
// the program's folder and hands its path to the program; false after
// saying why, with nothing of the job left.
bool HandOverDocument(int document, const JobArgs& job, const std::string& folder) {
    const std::string printFolder = folder + "/print";
    if (::mkdir(printFolder.c_str(), 0700) != 0 && errno != EEXIST) {
        Log("ERROR", "无法创建 " + printFolder + "：" + std::strerror(errno));
        return false;
    }
    // A folder of the job's own holds the document under its title.
    const std::string jobFolder = printFolder + "/" + HandOverFolderName(job.jobId, ::getpid());
    const int jobFd = ::mkdir(jobFolder.c_str(), 0700) == 0
                          ? ::open(jobFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                          : -1;
    if (jobFd < 0) {
        Log("ERROR", "无法创建 " + jobFolder + "：" + std::strerror(errno));
        ::rmdir(jobFolder.c_str());
        return false;
    }
    const std::string name = HandOverDocumentName(job.title, job.jobId);
    const std::string path = jobFolder + "/" + name;
    std::string error;
    const bool written = WriteDocument(document, jobFd, name, path, &error);
    if (document != 0) ::close(document);
    if (!written) {
        ::close(jobFd);
        ::rmdir(jobFolder.c_str());
        Log("ERROR", error);
        return false;
    }
    std::string payload = path;
    payload.push_back('\0');
    if (!SendHandOver(folder + "/" + kProgramSocket, payload)) {
        ::unlinkat(jobFd, name.c_str(), 0);
        ::close(jobFd);
        ::rmdir(jobFolder.c_str());
        Log("ERROR", "岚柯智慧打印没有接收打印的文档");
        return false;
    }
    ::close(jobFd);
    Log("INFO", "文档已交给岚柯智慧打印");
    return true;
}

}  // namespace

ArgsKind ParseBackendArgs(int argc, const char* const* argv, JobArgs* job) {
    if (argc == 1) return ArgsKind::ListDevices;
    if (argc != 6 && argc != 7) return ArgsKind::Invalid;
    const char* id = argv[1];
    const char* end = id + std::strlen(id);
    int value = 0;
    auto [stop, ec] = std::from_chars(id, end, value);
    if (ec != std::errc() || stop != end || value <= 0 || *argv[2] == '\0') return ArgsKind::Invalid;
    job->jobId = value;
    job->user = argv[2];
    job->title = argv[3];
    job->file = argc == 7 ? argv[6] : "";
    return ArgsKind::Job;
}

std::vector<std::string> ProgramRuntimeDirs(uid_t uid, const std::string& programName) {
    std::vector<std::string> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (const dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        const char* end = name + std::strlen(name);
        int pid = 0;
        auto [stop, ec] = std::from_chars(name, end, pid);
        if (ec != std::errc() || stop != end || pid <= 0) continue;
        const std::string base = std::string("/proc/") + name;
        struct stat st;
        if (::stat(base.c_str(), &st) != 0 || st.st_uid != uid) continue;
        char exe[4096];
        const ssize_t n = ::readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
        if (n <= 0) continue;
        std::string path(exe, static_cast<size_t>(n));
        // A program file replaced by an update while it runs.
        constexpr std::string_view kDeleted = " (deleted)";
        if (path.size() > kDeleted.size() &&
            path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted.data()) == 0)
            path.resize(path.size() - kDeleted.size());
        if (path.substr(path.find_last_of('/') + 1) != programName) continue;
        std::string environ;
        if (!ReadSmallFile(base + "/environ", &environ, 1 << 20)) continue;
        const std::string dir = RuntimeDirOf(environ);
        bool known = false;
        for (const std::string& d : found) known = known || d == dir;
        if (!known) found.push_back(dir);
    }
    ::closedir(proc);
    return found;
}

std::string PrintableName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    return out;
}

bool LooksLikePdf(const char* head, size_t size) {
    return size >= 5 && std::memcmp(head, "%PDF-", 5) == 0;
}

std::string HandOverFolderName(int jobId, pid_t pid) {
    return "job-" + std::to_string(jobId) + "-" + std::to_string(pid);
}

std::string HandOverDocumentName(const std::string& title, int jobId) {
    std::string base = title.substr(title.find_last_of('/') + 1);
    // Its own ending is kept as it is written.
    const std::string ending = EndsWithPdf(base) ? base.substr(base.size() - 4) : std::string(".pdf");
    if (EndsWithPdf(base)) base.resize(base.size() - 4);
    std::string stem;
    for (size_t at = 0; at < base.size();) {
        const size_t length = Utf8CharAt(base, at);
        const unsigned char c = static_cast<unsigned char>(base[at]);
        const bool safe = length > 0 && c >= 0x20 && c != 0x7F && c != '\\' && !(stem.empty() && c == '.');
        // Too long: the rest of the title goes.
        if (stem.size() + (safe ? length : 1) + ending.size() > kMaxDocumentNameBytes) break;
        if (safe) {
            stem.append(base, at, length);
        } else {
            stem += '_';
        }
        at += safe ? length : 1;
    }
    if (stem.empty()) return "job-" + std::to_string(jobId) + ".pdf";
    return stem + ending;
}

int RunBackend(int argc, const char* const* argv) {
    JobArgs job;
    switch (ParseBackendArgs(argc, argv, &job)) {
        case ArgsKind::ListDevices:
            // The queue is made by the setup with its own URI; there is
            // nothing to discover.
            return kBackendOk;
        case ArgsKind::Invalid:
            Log("ERROR", "usage: zarix job-id user title copies options [file]");
            return kBackendFailed;
        case ArgsKind::Job:
            break;
    }
    // 1. The document, while the spool can still be read.
    int document = 0;
    if (!OpenDocument(job, &document)) return kBackendFailed;
    // 2. The job's user.
    UserIds user;
    if (!TakeOnJobUser(job.user, &user)) return kBackendCancel;
    // 3. The user's program, and the document handed to it.
    const std::string folder = FindProgramFolder(user.uid);
    if (folder.empty()) return kBackendCancel;
    return HandOverDocument(document, job, folder) ? kBackendOk : kBackendCancel;
}

}  // namespace zarixbackend
