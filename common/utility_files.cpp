// CUtility: paths, folders and text files.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/fileops.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "platform/fsutil/fsutil.h"

using SOUI::SStringW;

namespace {

// A copy of the path in which "\" is a "/" as well.
std::wstring Slashes(std::wstring path) {
    for (auto& c : path)
        if (c == L'\\') c = L'/';
    return path;
}

// The last element of a path whose separators are "/".
std::wstring LastElement(const std::wstring& path) {
    size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Without the extension the name is cut at its first dot, so "/a/b.tar.gz" gives "b".
// GetFileNameWithoutExt cuts at the last dot and gives "b.tar".
std::wstring FileNameOf(const std::wstring& path, bool withExt) {
    // A text without a separator is answered as it stands, whatever the flag.
    if (path.find_first_of(L"/\\") == std::wstring::npos) return path;
    std::wstring name = LastElement(Slashes(path));
    if (withExt) return name;
    size_t dot = name.find(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

bool ReadAll(const std::string& path, std::string* out) {
    // Pieces are gathered in a local string and swapped in at the end, so a read that fails
    // halfway leaves the caller's text as it was.
    std::string data;
    if (!platform::ReadFileInPieces(path, 65536,
                                    [&](const char* piece, size_t size) { data.append(piece, size); }))
        return false;
    out->swap(data);
    return true;
}

// Writes the bytes into a new file beside `path` and renames it over `path`,
// so that readers see either the old or the whole new contents.  A file that
// exists keeps its mode; a new one is private to the user (0600).
bool ReplaceFile(const std::string& path, const std::string& bytes) {
    if (path.empty() || path.size() >= PATH_MAX) return false;
    mode_t mode = 0600;
    struct stat st;
    // lstat looks at a link itself, not at its target, so a link matches neither test below and
    // the mode stays 0600.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return false;
        if (S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    }
    return platform::WriteFileAtomically(path, bytes, mode);
}

bool Exists(const std::wstring& path) {
    return IsPathExist(path.c_str());
}

// folder + "/" + name, without doubling a "/" the folder already ends with.
std::string Join(const std::string& folder, const char* name) {
    return (!folder.empty() && folder.back() == '/') ? folder + name : folder + "/" + name;
}

// The desktop program's own per-user folder, with "/", or empty.
std::wstring ProgramDataFolder() {
    // A bare "/" is taken as the sign that no such folder is known; otherwise the base is expected
    // to end with "/".
    std::wstring base = GetSpecialFolder(CSIDL_APPDATA);
    if (base == L"/") return std::wstring();
    return base + L"Zarix Software/ZarixPrinter/";
}

// Creates the folder on the way out, but the path is returned whatever the outcome, so it is no
// proof that the folder exists. An empty path stays empty and creates nothing.
SStringW MadeFolder(const std::wstring& dir) {
    if (dir.empty()) return SStringW();
    ::CreateDirectoryTree(dir.c_str());
    return SStringW(dir);
}

}  // namespace

std::wstring CUtility::GetExeDir() {
    std::wstring dir = GetModuleDir();
    // Callers such as ConfigIniPath add their own "/", so the trailing one goes; the root alone is
    // kept.
    if (dir.size() > 1 && dir.back() == L'/') dir.pop_back();
    return dir;
}

SStringW CUtility::GetFileName(const SStringW& path, bool withExt) {
    return SStringW(FileNameOf(path.str(), withExt));
}

// A null path is read as an empty one.
SStringW CUtility::GetFileName(const wchar_t* path, bool withExt) {
    return SStringW(FileNameOf(path ? path : L"", withExt));
}

std::wstring CUtility::GetFileName(const std::wstring& path, bool withExt) {
    return FileNameOf(path, withExt);
}

SStringW CUtility::GetFileNameWithoutExt(const SStringW& path) {
    if (path.IsEmpty()) return SStringW();
    std::wstring name = LastElement(Slashes(path.str()));
    size_t dot = name.rfind(L'.');
    // A name without a dot gives an empty text here, not the name itself.
    return dot == std::wstring::npos ? SStringW() : SStringW(name.substr(0, dot));
}

// The result keeps its final "/", so a file name can be appended directly: "a\b.pdf" gives "a/". A
// path without a separator has no folder and gives an empty text.
SStringW CUtility::GetFileDir(const SStringW& path) {
    std::wstring p = Slashes(path.str());
    size_t slash = p.rfind(L'/');
    return slash == std::wstring::npos ? SStringW() : SStringW(p.substr(0, slash + 1));
}

// "a.tar.gz" gives "gz". With no extension the whole path comes back instead of an empty text, so
// callers cannot test for emptiness.
SStringW CUtility::GetFileExt(const SStringW& path) {
    const std::wstring& p = path.str();
    size_t dot = p.rfind(L'.');
    // A "." in a folder name is no extension of the file.
    if (dot == std::wstring::npos || p.find_first_of(L"/\\", dot) != std::wstring::npos) return path;
    return SStringW(p.substr(dot + 1));
}

bool CUtility::CreateDirectoryTree(const SStringW& folder) {
    if (folder.IsEmpty()) return false;
    // The leading "::" matters: without it the name would resolve to this method, which would call
    // itself without end.
    return ::CreateDirectoryTree(folder.c_str());
}

bool CUtility::MoveFileReplace(const SStringW& source, const SStringW& target) {
    std::string src = NativePath(source.str());
    std::string dst = NativePath(target.str());
    struct stat s, t;
    // lstat also accepts a link whose target is gone, so the link itself can be moved.
    if (src.empty() || dst.empty() || ::lstat(src.c_str(), &s) != 0) return false;
    if (::lstat(dst.c_str(), &t) == 0) {
        // This test must come before the deletion below, or moving a folder onto itself would
        // delete it.
        if (s.st_dev == t.st_dev && s.st_ino == t.st_ino) return true;  // the same file
        // rename replaces a file in one step; a folder must go first.
        if (S_ISDIR(t.st_mode) && !::DeletePath(target.c_str())) return false;
    }
    // errno has to be read straight after rename fails, since another call in between could
    // overwrite it. Only a move between file systems is retried, and the helper takes the target
    // first.
    if (::rename(src.c_str(), dst.c_str()) == 0) return true;
    // Across file systems: copy and delete.
    return errno == EXDEV && ::MoveByShell(target.c_str(), source.c_str());
}

// A missing file, a failed read and an empty file all give the same empty text.
std::string CUtility::ReadFileText(const std::string& path) {
    std::string data;
    if (path.empty() || !ReadAll(path, &data)) return std::string();
    return data;
}

// Appends to the list without clearing it, which the recursion relies on and which lets a caller
// collect several folders. A folder that cannot be opened adds nothing.
void CUtility::ListFilesRecursive(const std::string& folder, std::vector<std::string>& files) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        std::string path = Join(folder, e->d_name);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            ListFilesRecursive(path, files);
        } else if (S_ISLNK(st.st_mode)) {
            // A link to a folder is not entered (it could lead back up).
            struct stat target;
            // If the target cannot be reached stat fails, so a broken link is listed like a file.
            if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) continue;
            files.push_back(path);
        } else {
            files.push_back(path);
        }
    }
    ::closedir(dir);
}

void CUtility::FindFiles(const std::wstring& folder, const std::wstring& pattern,
                         std::vector<std::wstring>& files) {
    files.clear();
    // fnmatch would demand a real dot for "*.*"; turning it into "*" also finds names without an
    // extension.
    std::string glob = NativePath(pattern == L"*.*" ? std::wstring(L"*") : pattern);
    // Folders still to be searched wait on this stack, so only one directory is open at a time,
    // however deep the tree is.
    std::vector<std::string> stack{NativePath(folder)};
    while (!stack.empty()) {
        std::string dirPath = stack.back();
        stack.pop_back();
        DIR* dir = ::opendir(dirPath.c_str());
        if (!dir) return;
        while (dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            // The pattern is tested before files and folders are told apart, so a subfolder is
            // entered only if its own name matches: "*.pdf" passes over a folder called "scans".
            if (::fnmatch(glob.c_str(), e->d_name, FNM_CASEFOLD) != 0) continue;
            std::string path = Join(dirPath, e->d_name);
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0) continue;
            // With lstat a link to a folder is not a folder, so it is listed as an entry and not
            // entered.
            if (S_ISDIR(st.st_mode)) {
                stack.push_back(path);
            } else {
                files.push_back(Utf8ToWide(path));
            }
        }
        ::closedir(dir);
    }
}

// Returned without the final "/", unlike GetAppDataDir; an empty text means that no documents
// folder is known.
std::wstring CUtility::GetDocumentsDir() {
    std::wstring dir = GetSpecialFolder(CSIDL_PERSONAL);
    if (dir == L"/") return std::wstring();
    dir.pop_back();
    return dir;
}

// Finds a free name by counting: if "/d/a.pdf" exists, "/d/a(1).pdf" is tried next, then
// "/d/a(2).pdf". Nothing is created, so the name is not reserved.
SStringW CUtility::GetUniqueFilePath(const SStringW& input) {
    std::wstring path = input.str();
    size_t slash = path.rfind(L'/');
    std::wstring dir = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    // Only the last dot starts the extension, so "a.tar.gz" becomes "a.tar(1).gz".
    size_t dot = name.rfind(L'.');
    std::wstring stem = dot == std::wstring::npos ? name : name.substr(0, dot);
    std::wstring ext = dot == std::wstring::npos ? std::wstring() : name.substr(dot);
    // A name the file system would refuse is shortened, leaving room for the
    // "(1000)" that may be added below.
    constexpr size_t kRoom = NAME_MAX - 6;
    // The limit counts bytes, not characters, so the UTF-8 form is measured: 100 Chinese
    // characters of three bytes each are already 300.
    if (WideToUtf8(name).size() > NAME_MAX) {
        if (WideToUtf8(ext).size() > kRoom / 2) {
            stem = name;  // an "extension" that long is part of the name
            ext.clear();
        }
        // The stem then loses whole characters from its end until it fits, so no UTF-8 sequence is
        // cut in half and the extension survives.
        size_t extBytes = WideToUtf8(ext).size();
        while (!stem.empty() && WideToUtf8(stem).size() + extBytes > kRoom) stem.pop_back();
        path = dir + stem + ext;
    }
    if (!Exists(path)) return SStringW(path);
    std::wstring candidate;
    for (int n = 1; n <= 1000; ++n) {
        candidate = dir + stem + L"(" + std::to_wstring(n) + L")" + ext;
        if (!Exists(candidate)) break;
    }
    return SStringW(candidate);
}

// Looks only at the byte order mark. TEXT_NO_BOM therefore says nothing about the real encoding,
// and a file that cannot be opened is reported as TEXT_UTF8_BOM.
int CUtility::DetectTextEncoding(const std::wstring& path) {
    std::ifstream in(NativePath(path), std::ios::binary);
    if (!in) return TEXT_UTF8_BOM;
    // The zeros stand in for bytes that a shorter file lacks, so they cannot complete a mark.
    unsigned char b[3] = {0, 0, 0};
    in.read(reinterpret_cast<char*>(b), 3);
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return TEXT_UTF8_BOM;
    if (b[0] == 0xFF && b[1] == 0xFE) return TEXT_UTF16LE_BOM;
    if (b[0] == 0xFE && b[1] == 0xFF) return TEXT_UTF16BE_BOM;
    return TEXT_NO_BOM;
}

std::wstring CUtility::ReadTextFile(const std::wstring& path) {
    std::string data;
    if (path.empty() || !ReadAll(NativePath(path), &data)) return std::wstring();
    // Answers 0 beyond the end, so the mark tests need no length checks.
    auto byte = [&](size_t i) { return i < data.size() ? static_cast<unsigned char>(data[i]) : 0; };
    if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return Utf8ToWide(data.substr(3));
    if (byte(0) == 0xFF && byte(1) == 0xFE) return Utf16BytesToWide(data.substr(2), false);
    if (byte(0) == 0xFE && byte(1) == 0xFF) return Utf16BytesToWide(data.substr(2), true);
    // UTF-8 is tried before GBK because its strict form rarely fits other text by chance, while
    // GBK would read many UTF-8 bytes as wrong characters.
    if (IsValidUtf8(data)) return Utf8ToWide(data);
    return CodePageToWide(data, kCodePageGbk);
}

// Adds no byte order mark; ReadTextFile recognises the result by its valid UTF-8.
bool CUtility::WriteTextFileUtf8(const std::wstring& path, const std::wstring& text) {
    return ReplaceFile(NativePath(path), WideToUtf8(text));
}

bool CUtility::WriteFileData(const std::string& bytes, const SStringW& path) {
    return ReplaceFile(NativePath(path.str()), bytes);
}

// Only names the folder, while GetCacheDir and GetFeatureDir also try to create theirs.
std::wstring CUtility::GetAppDataDir() {
    return ProgramDataFolder();
}

SStringW CUtility::GetCacheDir() {
    std::wstring base = ProgramDataFolder();
    return MadeFolder(base.empty() ? base : base + L"Cache/");
}

SStringW CUtility::GetFeatureDir() {
    std::wstring base = ProgramDataFolder();
    return MadeFolder(base.empty() ? base : base + L"Feature/");
}
