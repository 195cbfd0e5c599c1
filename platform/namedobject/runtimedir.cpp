#include "platform/namedobject/runtimedir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/soui/core/sconv.h"
#include "platform/soui/core/slog.h"

namespace platform {

namespace {

// Opens dir (creating it 0700 when missing) and checks that it is ours and
// private.  The checks run on the opened descriptor, so a folder swapped for
// a link between the checks and the use is not followed.
bool EnsurePrivateDir(const std::string& dir) {
    // One level only: the runtime root itself belongs to the session
    // manager and is never made here.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "cannot create runtime folder %s: errno %d", dir.c_str(), errno);
        return false;
    }
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "runtime folder %s is not a plain directory: errno %d", dir.c_str(),
             errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    if (ok && (st.st_mode & 077) != 0) ok = fchmod(fd, 0700) == 0;
    close(fd);
    if (!ok) ZLOG(SOUI::LOG_LEVEL_ERROR, "runtime folder %s is not private to this user", dir.c_str());
    return ok;
}

}  // namespace

std::string PrivateRuntimeDir() {
    const char* xdg = getenv("XDG_RUNTIME_DIR");
    std::string dir;
    if (xdg && *xdg == '/') {
        dir = std::string(xdg);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        dir += "/zarixprinter";
    } else {
        char buf[64];
        snprintf(buf, sizeof buf, "/tmp/zarixprinter-%u", static_cast<unsigned>(geteuid()));
        dir = buf;
    }
    return EnsurePrivateDir(dir) ? dir : std::string();
}

std::string ObjectNameToStem(const std::wstring& name) {
    std::wstring_view v(name);
    for (std::wstring_view prefix : {std::wstring_view(L"Global\\"), std::wstring_view(L"Local\\")}) {
        if (v.substr(0, prefix.size()) == prefix) {
            v.remove_prefix(prefix.size());
            break;
        }
    }
    std::string utf8 = SOUI::WideToUtf8(v);
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '{' || c == '}' || (c == '.' && i > 0);
        if (keep) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace platform
