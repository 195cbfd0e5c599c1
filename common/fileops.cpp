/*
 * Wraps POSIX file calls behind wide-path functions, which convert to UTF-8 and hand over to the
 * narrow helpers above them. Deletes walk the tree through open folder descriptors; moves of
 * folders and links try a rename first and fall back to copy, rename and delete. The product
 * folders are all built on GetSpecialFolder. There an unknown folder, empty in the helpers,
 * becomes "/", which GetAppDataDir and GetUserSystemDbDir test for before they create anything.
 */
#include "common/fileops.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "common/textencoding.h"
#include "platform/fsutil/fsutil.h"

namespace {

constexpr mode_t kPrivateDirMode = 0700;

bool TooLong(const std::string& path) {
    // PATH_MAX counts the terminating zero, so with 4096 the longest path let through has 4095
    // bytes.
    return path.size() >= PATH_MAX;
}

// The UTF-8 form of a wide C string; empty for null.
std::string Narrow(const wchar_t* path) {
    return path ? WideToUtf8(path) : std::string();
}

// Removes one trailing "/" unless the path is the root itself.
std::string StripOneSlash(std::string path) {
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// An empty path becomes "/", which is how GetSpecialFolder comes to answer "/" for a folder it
// does not know.
std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') path.push_back('/');
    return path;
}

// Uses stat, so a link to a folder counts as a folder; MoveNarrow therefore moves into the folder
// behind such a link.
bool IsDirNarrow(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeTree(const std::string& input) {
    return platform::MakeFolderTree(input, kPrivateDirMode);
}

std::string HomeDir() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset; the account entry of the effective user then decides.
    if (home && *home) return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return std::string();
}

// An XDG base folder: the variable when it holds an absolute path, else the
// fallback below the home folder.
std::string XdgBase(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    if (v && v[0] == '/') return v;
    std::string home = HomeDir();
    return home.empty() ? std::string() : home + "/" + fallback;
}

// One of the user's XDG user dirs ("DESKTOP", "DOCUMENTS"), read from
// user-dirs.dirs as xdg-user-dir reads it; the environment and then
// `fallback` below the home folder stand in when the file does not say.
std::string XdgUserDir(const std::string& name, const char* fallback) {
    std::string home = HomeDir();
    std::string key = "XDG_" + name + "_DIR";
    std::string config = XdgBase("XDG_CONFIG_HOME", ".config");
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        // The "=" must follow the key directly, so a longer name that merely begins with the key
        // does not match. When the first comparison succeeds the line holds the whole key, so the
        // second starts at the line's end at the latest and cannot throw.
        if (line.compare(start, key.size(), key) != 0 || line.compare(start + key.size(), 1, "=") != 0)
            continue;
        std::string value = line.substr(start + key.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With the home folder /home/u, the line XDG_DESKTOP_DIR="$HOME/Work" loses its quotes
        // above and becomes /home/u/Work here. A value that is still not absolute is passed over
        // and the search goes on.
        if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
        if (!value.empty() && value[0] == '/') return value;
    }
    const char* env = std::getenv(key.c_str());
    if (env && env[0] == '/') return env;
    if (home.empty()) return std::string();
    // An empty fallback stands for the home folder itself, as GetSpecialFolder asks for with the
    // documents folder.
    return fallback[0] ? home + "/" + fallback : home;
}

// ---- Deleting folder trees without following links --------------------------

bool RemoveTreeAt(int parentFd, const char* name);

// Deletes every entry of the open folder.  True when all went.
bool RemoveContents(int dirFd) {
    // Opens the folder a second time because closedir closes the descriptor given to fdopendir,
    // while dirFd must stay usable for the deletes below and belongs to the caller.
    int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return false;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return false;
    }
    bool ok = true;
    // The names are collected before anything is deleted, since removing entries during a readdir
    // walk leaves it open which ones are still listed. It also means that only one listing is open
    // at a time, however deep the tree.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished since the listing is as good as deleted. Other errors are
            // remembered, but the walk goes on so that as much as possible is removed.
            if (errno != ENOENT) ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!RemoveTreeAt(dirFd, name.c_str())) ok = false;
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            ok = false;
        }
    }
    return ok;
}

// Deletes the folder `name` of the open parent and everything in it.  The
// folder is opened without following a link, so an entry swapped for a link
// while the walk runs is refused rather than followed.
bool RemoveTreeAt(int parentFd, const char* name) {
    // O_PATH needs no read permission on the folder itself, so even one with mode 0000 can be
    // opened here and repaired below.
    int pathFd = ::openat(parentFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (pathFd < 0) return false;
    struct stat st;
    if (::fstat(pathFd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & S_IRWXU) != S_IRWXU) {
        // A folder of ours that we may not list or change: open it up, as
        // the owner may, so that its entries can go.
        char procPath[64];
        // fchmod does not accept an O_PATH descriptor, so the mode is changed through its /proc
        // entry, which still names this very folder. A mode of 0555, for example, becomes 0755.
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", pathFd);
        ::chmod(procPath, (st.st_mode & 07777) | S_IRWXU);
    }
    // Opened relative to pathFd and not by name again, so it is the folder checked above even if
    // the name has since been given to something else.
    int dirFd = ::openat(pathFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(pathFd);
    bool ok = false;
    if (dirFd >= 0) {
        ok = RemoveContents(dirFd);
        ::close(dirFd);
    }
    // Removes only an empty folder, so anything RemoveContents had to leave behind makes this fail
    // as well.
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0) return false;
    return ok;
}

// Splits a path into its parent (opened) and its last element.
bool OpenParent(const std::string& path, int* parentFd, std::string* base) {
    size_t slash = path.rfind('/');
    *base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Refuses paths without a usable last name: "/" and "a/b/" both give an empty base. Callers
    // strip one trailing slash first, so "a/b/" reaches this point as "a/b", but "a/b//" is
    // refused.
    if (base->empty() || *base == "." || *base == "..") return false;
    // "/a" has the parent "/", "x/a" has "x", and a bare "a" lies in the current folder. On
    // success the caller owns the opened descriptor and must close it.
    std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    *parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return *parentFd >= 0;
}

bool DeleteTreeNarrow(const std::string& input) {
    if (input.empty() || TooLong(input)) return false;
    std::string path = StripOneSlash(input);
    int parentFd;
    std::string base;
    if (!OpenParent(path, &parentFd, &base)) return false;
    bool ok = RemoveTreeAt(parentFd, base.c_str());
    ::close(parentFd);
    return ok;
}

// ---- Copying across file systems -----------------------------------------------

bool CopyFileData(const std::string& from, const std::string& to, mode_t mode) {
    int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return false;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::unique_ptr<char[]> buf(new char[1 << 16]);
    for (;;) {
        ssize_t n = ::read(in, buf.get(), 1 << 16);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // write may take less than it was offered: if 40000 of 65536 bytes go out, the next round
        // offers the remaining 25536.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf.get() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ::close(in);
    // The mode given to open is cut by the umask and ignored for a file that already exists, so it
    // is set again here exactly.
    if (::fchmod(out, mode & 07777) != 0) ok = false;
    // Some file systems report a failed write only on close, so its result counts too.
    if (::close(out) != 0) ok = false;
    return ok;
}

// Copies one entry according to its own type, calling itself for folder contents. It stops at the
// first failure and leaves the partial copy in place; MoveNarrow clears that up with RemoveAny.
// Sockets, pipes and devices are refused, which fails the whole copy.
bool CopyTree(const std::string& from, const std::string& to) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        // Some file systems report a link size of 0, hence the extra PATH_MAX. readlink writes no
        // terminating zero, so one byte is kept back for it.
        std::vector<char> target(static_cast<size_t>(st.st_size) + 1 + PATH_MAX);
        ssize_t n = ::readlink(from.c_str(), target.data(), target.size() - 1);
        if (n < 0) return false;
        target[static_cast<size_t>(n)] = '\0';
        ::unlink(to.c_str());
        return ::symlink(target.data(), to.c_str()) == 0;
    }
    if (S_ISREG(st.st_mode)) return CopyFileData(from, to, st.st_mode);
    if (!S_ISDIR(st.st_mode)) return false;
    // The folder starts with mode 0700 and gets the source's mode only after its contents are in:
    // with a source mode of 0555 set at once, an ordinary user could not create the entries.
    if (::mkdir(to.c_str(), kPrivateDirMode) != 0 && errno != EEXIST) return false;
    DIR* dir = ::opendir(from.c_str());
    if (!dir) return false;
    bool ok = true;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!CopyTree(from + "/" + e->d_name, to + "/" + e->d_name)) {
            ok = false;
            break;
        }
    }
    ::closedir(dir);
    if (ok && ::chmod(to.c_str(), st.st_mode & 07777) != 0) ok = false;
    return ok;
}

// Treats a path that is already missing as removed, so MoveNarrow can call it for a temporary copy
// that was never begun.
bool RemoveAny(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) return DeleteTreeNarrow(path);
    return ::unlink(path.c_str()) == 0;
}

// Takes the destination first. The source is examined with lstat, so a link is moved as a link and
// its target stays where it is.
bool MoveNarrow(const std::string& destInput, const std::string& srcInput) {
    if (destInput.empty() || srcInput.empty() || TooLong(destInput) || TooLong(srcInput)) return false;
    std::string src = StripOneSlash(srcInput);
    std::string dest = StripOneSlash(destInput);
    struct stat st;
    if (::lstat(src.c_str(), &st) != 0) return false;
    std::string target = dest;
    if (IsDirNarrow(dest)) {
        size_t slash = src.rfind('/');
        // Moving /x/c to the existing folder /a/b gives the target /a/b/c.
        target = WithSlash(dest) + (slash == std::string::npos ? src : src.substr(slash + 1));
    }
    size_t slash = target.rfind('/');
    // The result is not needed: if the parent is still missing, the move itself fails. A target
    // directly below "/" or without a slash has no parent to create.
    if (slash != std::string::npos && slash > 0) MakeTree(target.substr(0, slash));
    if (S_ISREG(st.st_mode)) return platform::MoveFile(src, target);
    if (::rename(src.c_str(), target.c_str()) == 0) return true;
    // Only a move between file systems is worth a copy. Other errors, such as a target folder that
    // is not empty, are final and leave the source untouched.
    if (errno != EXDEV) return false;
    // A folder or link across file systems: copy beside the target under a
    // temporary name and rename that into place, so that a failed copy
    // leaves an existing target as it was; the source goes only once the
    // copy is in place.
    std::string temp = target + ".moving." + std::to_string(::getpid());
    if (!CopyTree(src, temp) || ::rename(temp.c_str(), target.c_str()) != 0) {
        RemoveAny(temp);
        return false;
    }
    // False here means that the target is complete but some of the source could not be deleted.
    return RemoveAny(src);
}

}  // namespace

std::string NativePath(const std::wstring& path) {
    return WideToUtf8(path);
}

bool IsPathExist(const wchar_t* path) {
    std::string p = Narrow(path);
    if (p.empty() || TooLong(p)) return false;
    struct stat st;
    // lstat lets a dangling link count as existing. The slash has to go first, because with it the
    // system would follow a link and would reject a regular file.
    return ::lstat(StripOneSlash(p).c_str(), &st) == 0;
}

bool IsDirectory(const wchar_t* path) {
    std::string p = Narrow(path);
    return !TooLong(p) && IsDirNarrow(p);
}

bool DeletePath(const wchar_t* path) {
    std::string p = Narrow(path);
    if (p.empty() || TooLong(p)) return false;
    p = StripOneSlash(p);
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return false;
    // lstat reports a link to a folder as a link, so it takes the unlink below and the folder
    // behind it keeps its contents.
    if (S_ISDIR(st.st_mode)) return DeleteTreeNarrow(p);
    return ::unlink(p.c_str()) == 0;
}

bool CreateDirectoryTree(const wchar_t* path) {
    return MakeTree(Narrow(path));
}

bool DeleteDirectoryTree(const wchar_t* path) {
    return DeleteTreeNarrow(Narrow(path));
}

// Does the same as MoveFolder; both take the destination first, whereas CopyFileReplacing takes
// the source first.
bool MoveByShell(const wchar_t* destination, const wchar_t* source) {
    return MoveNarrow(Narrow(destination), Narrow(source));
}

bool MoveFolder(const wchar_t* destination, const wchar_t* source) {
    return MoveNarrow(Narrow(destination), Narrow(source));
}

bool CopyFileReplacing(const wchar_t* source, const wchar_t* target) {
    std::string from = Narrow(source);
    std::string to = Narrow(target);
    if (from.empty() || to.empty() || TooLong(from) || TooLong(to)) return false;
    struct stat st;
    if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The callback ignores its first argument and fills the temporary file by name; its false
    // result makes the whole call answer false.
    return platform::ReplaceFileThroughTemp(to, 0600, [&](int, const std::string& temp) {
               return CopyFileData(from, temp, 0600);
           }) == platform::ReplaceResult::Ok;
}

// An answer of 0 does not tell an empty file from one that is missing, unreadable or not regular.
int64_t GetFileSize64(const wchar_t* path) {
    std::string p = Narrow(path);
    if (p.empty()) return 0;
    struct stat st;
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(p.c_str(), R_OK) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

std::wstring GetSpecialFolder(int csidl) {
    std::string folder;
    switch (csidl) {
        case CSIDL_APPDATA:
        case CSIDL_LOCAL_APPDATA:
            folder = XdgBase("XDG_DATA_HOME", ".local/share");
            break;
        case CSIDL_COMMON_APPDATA:
            folder = "/var/lib";
            break;
        case CSIDL_DESKTOP:
        case CSIDL_DESKTOPDIRECTORY:
            folder = XdgUserDir("DESKTOP", "Desktop");
            break;
        case CSIDL_PERSONAL:
            folder = XdgUserDir("DOCUMENTS", "");
            break;
        case CSIDL_PROFILE:
            folder = HomeDir();
            break;
        default:
            break;
    }
    // With no folder found, WithSlash turns the empty text into "/".
    return Utf8ToWide(WithSlash(folder));
}

std::wstring GetModuleDir() {
    std::vector<char> buf(PATH_MAX + 1);
    // The link holds the program's full path without a terminating zero, so the length comes from
    // n. From /opt/app/prog the part up to the last slash, /opt/app/, is returned.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return std::wstring();
    std::string exe(buf.data(), static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return std::wstring();
    return Utf8ToWide(exe.substr(0, slash + 1));
}

std::wstring GetCompanyFolderName(const std::wstring& product) {
    return L"Zarix Software/" + product;
}

// For a product P and the default base of /home/u this gives /home/u/.local/share/Zarix
// Software/P/. The results of MakeTree are not passed on, so a non-empty answer does not prove
// that the folder exists.
std::wstring GetAppDataDir(const std::wstring& product) {
    std::wstring base = GetSpecialFolder(CSIDL_APPDATA);
    if (base == L"/") return std::wstring();  // no home folder to put it in
    MakeTree(NativePath(base));
    std::wstring dir = base + GetCompanyFolderName(product) + L"/";
    MakeTree(NativePath(dir));
    return dir;
}

// Needs no test for "/", since its base is fixed and does not depend on a home folder.
std::wstring GetCommonDataDir(const std::wstring& product) {
    return GetSpecialFolder(CSIDL_COMMON_APPDATA) + GetCompanyFolderName(product) + L"/";
}

std::wstring GetLogDir(const std::wstring& product) {
    std::wstring base = GetAppDataDir(product);
    // An empty base is passed on; adding "Log/" to it would name a folder relative to the current
    // one.
    if (base.empty()) return base;
    std::wstring dir = base + L"Log/";
    MakeTree(NativePath(dir));
    return dir;
}

std::wstring GetUpdateDir(const std::wstring& product) {
    std::wstring base = GetAppDataDir(product);
    if (base.empty()) return base;
    std::wstring dir = base + L"Update/";
    MakeTree(NativePath(dir));
    return dir;
}

std::wstring GetUserSystemDbDir() {
    std::wstring base = GetSpecialFolder(CSIDL_APPDATA);
    if (base == L"/") return std::wstring();
    std::wstring dir = base + L"UserSystemSDK_DB/";
    MakeTree(NativePath(dir));
    return dir;
}

std::wstring GetDesktopDir() {
    return GetSpecialFolder(CSIDL_DESKTOPDIRECTORY);
}

// Asking has a side effect: GetLogDir creates the log folder when it is missing. Only the
// existence of log.lib counts, not its contents.
bool IsLogEnabled(const std::wstring& product) {
    std::wstring dir = GetLogDir(product);
    return !dir.empty() && IsPathExist((dir + L"log.lib").c_str());
}

bool IsLogEnabled(const wchar_t* product) {
    return product && IsLogEnabled(std::wstring(product));
}

int CreateLimitedAccessFileByAdmin(const char* path) {
    if (!path || !*path) return ENOENT;
    if (std::strlen(path) >= PATH_MAX) return ENAMETOOLONG;
    // O_EXCL makes the existence test and the creation one step, so of two callers racing for the
    // same name only one gets 0.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only the "exists" case is translated to the project's own number; other failures keep their
    // errno value.
    if (fd < 0) return errno == EEXIST ? kErrorFileExists : errno;
    // The mode is exact whatever the umask says.
    ::fchmod(fd, 0600);
    ::close(fd);
    return 0;
}

int CreateLimitedAccessFileByAdmin(const wchar_t* path) {
    // Null is answered like an empty path, with ENOENT.
    if (!path) return ENOENT;
    return CreateLimitedAccessFileByAdmin(Narrow(path).c_str());
}
