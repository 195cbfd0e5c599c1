#include "setup/backend/printhandover.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/fsutil/fsutil.h"
#include "platform/ipc/windowclass.h"
#include "platform/namedobject/runtimedir.h"
#include "platform/soui/core/sconv.h"
#include "setup/utility.h"

namespace zarixbackend {

namespace {

// How long the hand-over waits for the program's answer.
constexpr int kHandOverTimeoutMs = 10000;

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

// Copies the open document into a new file of the user's; false (and no
// file left) when it cannot, or when it is not a PDF.
bool WriteDocument(int from, const std::string& path, std::string* error) {
    int to = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (to < 0) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    char buf[65536];
    bool first = true;
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("cannot read the document: ") + std::strerror(errno);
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
                *error = std::string("cannot write the document: ") + std::strerror(errno);
                ok = false;
            } else {
                done += w;
            }
        }
        if (!ok) break;
    }
    if (ok && first) {
        *error = "the document is empty";
        ok = false;
    }
    if (::close(to) != 0 && ok) {
        *error = std::string("cannot write the document: ") + std::strerror(errno);
        ok = false;
    }
    if (!ok) ::unlink(path.c_str());
    return ok;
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

std::string UserRuntimeRoot(uid_t uid, const std::string& root) {
    const std::string dir = (root.empty() ? std::string("/run/user") : root) + "/" + std::to_string(uid);
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) return {};
    return dir;
}

bool LooksLikePdf(const char* head, size_t size) {
    return size >= 5 && std::memcmp(head, "%PDF-", 5) == 0;
}

std::string HandOverFileName(int jobId, pid_t pid) {
    return "job-" + std::to_string(jobId) + "-" + std::to_string(pid) + ".pdf";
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
    if (!job.file.empty()) {
        document = ::open(job.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (document < 0) {
            Log("ERROR", "cannot open the document: " + std::string(std::strerror(errno)));
            return kBackendFailed;
        }
    }

    // 2. The job's user.
    UserIds user;
    if (!LookUpUser(job.user, &user)) {
        Log("ERROR", "unknown user " + job.user);
        return kBackendCancel;
    }
    if (!BecomeUser(user)) {
        Log("ERROR", "cannot act as user " + job.user);
        return kBackendCancel;
    }

    // 3. The user's program and folder.
    const char* override = std::getenv("ZARIX_BACKEND_RUNTIME_ROOT");
    const std::string runtime =
        UserRuntimeRoot(user.uid, override && *override == '/' ? std::string(override) : std::string());
    if (runtime.empty())
        ::unsetenv("XDG_RUNTIME_DIR");
    else
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (!platform::FindWindowOfClass(kSetupMainWindowClass)) {
        Log("ERROR", "岚柯智慧打印没有运行，无法接收打印的文档");
        return kBackendCancel;
    }
    const std::string folder = platform::PrivateRuntimeDir();
    if (folder.empty() || !platform::MakeFolderTree(folder + "/print", 0700)) {
        Log("ERROR", "no private folder for user " + job.user);
        return kBackendCancel;
    }
    const std::string path = folder + "/print/" + HandOverFileName(job.jobId, ::getpid());
    std::string error;
    if (!WriteDocument(document, path, &error)) {
        Log("ERROR", error);
        return kBackendCancel;
    }
    if (document != 0) ::close(document);

    std::string payload = path;
    payload.push_back('\0');
    int64_t answer = 0;
    if (!platform::SendCopyData(kSetupMainWindowClass, 0, payload, &answer, kHandOverTimeoutMs)) {
        ::unlink(path.c_str());
        Log("ERROR", "岚柯智慧打印没有接收打印的文档");
        return kBackendCancel;
    }
    Log("INFO", "文档已交给岚柯智慧打印");
    return kBackendOk;
}

}  // namespace zarixbackend
