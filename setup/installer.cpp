#include "setup/installer.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fsutil/fsutil.h"
#include "platform/process/process.h"
#include "platform/process/shortcut.h"
#include "platform/registry/registry.h"
#include "platform/service/servicemanager.h"
#include "platform/soui/core/sconv.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/sresprovider.h"
#include "setup/utility.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kManifestName = "install-manifest.txt";
constexpr const char* kEntryName = "岚柯智慧打印";
constexpr const char* kProgramName = "ZarixPrinter";
constexpr const char* kServiceProgram = "ZarixPrinterService";

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v == '/' ? std::string(v) : fallback;
}

std::string Home() {
    return EnvOr("HOME", "/");
}

platform::RegRoot RecordRoot() {
    return ::geteuid() == 0 ? platform::RegRoot::LocalMachine : platform::RegRoot::CurrentUser;
}

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// A manifest path: "%" and control characters as "%XX".
std::string EscapePath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (c == '%' || IsControl(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The reverse of EscapePath; false for a bad escape or a raw control
// character.
bool UnescapePath(const std::string& text, std::string* path) {
    path->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsControl(static_cast<unsigned char>(text[i]))) return false;
        if (text[i] != '%') {
            *path += text[i];
            continue;
        }
        int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) return false;
        *path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

using ManifestItems = std::vector<std::pair<std::string, std::string>>;

class Manifest {
public:
    explicit Manifest(std::string path) : m_path(std::move(path)) {}
    void Add(const std::string& kind, const std::string& value) { m_items.emplace_back(kind, value); }
    bool Save() const {
        std::string text;
        for (const auto& [kind, value] : m_items) text += kind + " " + EscapePath(value) + "\n";
        return platform::WriteFileAtomically(m_path, text, 0644);
    }
    const ManifestItems& Items() const { return m_items; }

private:
    std::string m_path;
    ManifestItems m_items;
};

// Longest manifest read: far more than an install lists.
constexpr off_t kMaxManifestBytes = 16 * 1024 * 1024;

// The bytes of the manifest, when it is a regular file: no link in its place
// is followed, and a FIFO or a device there is refused without waiting on it.
bool ReadManifestFile(const std::string& manifestPath, std::string* text) {
    text->clear();
    const int fd = ::open(manifestPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxManifestBytes;
    char buf[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text->append(buf, static_cast<size_t>(n));
        ok = text->size() <= static_cast<size_t>(kMaxManifestBytes);
    }
    ::close(fd);
    return ok;
}

// The manifest's lines that decode, as (kind, path); false when the manifest
// cannot be read as a regular file.
bool ReadManifest(const std::string& manifestPath, ManifestItems* lines) {
    lines->clear();
    std::string text;
    if (!ReadManifestFile(manifestPath, &text)) return false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        size_t space = line.find(' ');
        std::string value;
        if (space == std::string::npos || !UnescapePath(line.substr(space + 1), &value)) continue;
        lines->emplace_back(line.substr(0, space), value);
    }
    return true;
}

// Whether path, taken as written, is folder or lies below it (or strictly
// below when orSelf is false).  A path with "." or ".." parts is never
// below anything.
bool IsWithin(const std::string& path, const std::string& folder, bool orSelf) {
    if (path.empty() || path[0] != '/' || folder.empty()) return false;
    for (const auto& part : fs::path(path))
        if (part == "." || part == "..") return false;
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (path == base) return orSelf;
    return path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
           (base == "/" || path[base.size()] == '/');
}

// The install folder for the removal, opened without following a link in
// its place; -1 when it is no folder.  Every path below it is reached from
// this descriptor.
int OpenInstallFolder(const std::string& installDir) {
    return ::open(installDir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder that holds path, reached from the install folder (open as
// folderFd, named installDir) one part at a time without following a link,
// so that a link made or put below the install folder leads nowhere; *leaf
// gets path's last part.  -1 when path does not lie strictly below the
// install folder or a part on the way is not a real folder.  The caller
// closes the answer.
int OpenParentBelow(int folderFd, const std::string& installDir, const std::string& path, std::string* leaf) {
    if (folderFd < 0 || !IsWithin(path, installDir, false)) return -1;
    std::string base = installDir;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::vector<std::string> parts;
    std::istringstream rest(path.substr(base == "/" ? 1 : base.size() + 1));
    for (std::string part; std::getline(rest, part, '/');)
        if (!part.empty()) parts.push_back(part);
    if (parts.empty()) return -1;
    int dir = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    for (size_t i = 0; dir >= 0 && i + 1 < parts.size(); ++i) {
        const int next = ::openat(dir, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        dir = next;
    }
    *leaf = parts.back();
    return dir;
}

// Removes the regular file (flags 0) or the empty folder (AT_REMOVEDIR) at
// path below the install folder, never through a link; true when it is gone
// or was not there as such.
bool RemoveBelow(int folderFd, const std::string& installDir, const std::string& path, int flags) {
    std::string leaf;
    const int parent = OpenParentBelow(folderFd, installDir, path, &leaf);
    if (parent < 0) return true;
    struct stat st;
    bool ok = true;
    if (::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (flags == AT_REMOVEDIR ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)))
        ok = ::unlinkat(parent, leaf.c_str(), flags) == 0 || (flags == AT_REMOVEDIR && errno == ENOTEMPTY);
    ::close(parent);
    return ok;
}

bool CopyRegularFile(const std::string& from, const std::string& to, mode_t mode) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return platform::WriteFileAtomically(to, bytes, mode & 0755);
}

// Makes folder and its missing parents, recording each one it made
// (outermost first), so that removal takes them away again.
bool MakeRecordedFolder(Manifest& manifest, const std::string& folder) {
    std::vector<std::string> missing;
    for (fs::path p = folder; !p.empty() && p != p.root_path() && !fs::exists(p); p = p.parent_path())
        missing.push_back(p.string());
    if (!platform::MakeFolderTree(folder, 0755)) return false;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) manifest.Add("dir", *it);
    return true;
}

bool MakeEntry(Manifest& manifest, const std::string& folder, const std::string& program,
               const std::vector<std::string>& args, const std::string& workDir) {
    if (!MakeRecordedFolder(manifest, folder)) return false;
    platform::Shortcut shortcut{kEntryName, program, args, workDir, ""};
    if (!platform::CreateShortcut(folder, shortcut)) return false;
    manifest.Add("entry", platform::ShortcutPath(folder, kEntryName));
    return true;
}

// Removes what the items list, last first: the service (first, while its
// program is still there to remove it), files, entries and the record.  A
// path outside the places the installer puts things is left alone, and so
// is anything but a regular file; a file below the install folder is
// reached through its real folders only (a link put in place of a folder or
// of the file is not followed).  True when all of it is gone.
bool RemoveItems(const std::string& installDir, const ManifestItems& items) {
    bool ok = true;
    for (const auto& [kind, value] : items) {
        if (kind != "service") continue;
        int code = -1;
        bool finished = false;
        ok = platform::RunAndWait(installDir + "/" + kServiceProgram, {"-uninstall"}, 60000, &finished,
                                  &code) &&
             finished && code == 0 && ok;
    }
    const std::string entryFiles[] = {platform::ShortcutPath(CInstaller::DesktopDir(), kEntryName),
                                      platform::ShortcutPath(CInstaller::MenuDir(), kEntryName),
                                      platform::ShortcutPath(CInstaller::AutostartDir(), kEntryName)};
    const int folderFd = OpenInstallFolder(installDir);
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const std::string& kind = it->first;
        const std::string& path = it->second;
        bool entry = false;
        if (kind == "entry")
            for (const std::string& file : entryFiles) entry = entry || path == file;
        if (kind == "file") {
            ok = RemoveBelow(folderFd, installDir, path, 0) && ok;
        } else if (entry) {
            struct stat st;
            if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) != 0)
                ok = false;
        } else if (kind == "record") {
            platform::RegRoot root = RecordRoot();
            platform::Registry::DeleteValue(root, kSetupUninstallKey, kSetupInstallLocationValue);
            platform::Registry::DeleteValue(root, kSetupUninstallKey, kSetupDisplayVersionValue);
        }
    }
    if (folderFd >= 0) ::close(folderFd);
    return ok;
}

// Removes the listed folders that are empty, innermost first: the install
// folder and those below it, and the parents of it and of the entry folders
// that the install made.
void RemoveFolders(const std::string& installDir, const ManifestItems& items) {
    const std::string entryFolders[] = {CInstaller::DesktopDir(), CInstaller::MenuDir(),
                                        CInstaller::AutostartDir()};
    const int folderFd = OpenInstallFolder(installDir);
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (it->first != "dir") continue;
        const std::string& path = it->second;
        // Below the install folder through its real folders only.
        if (IsWithin(path, installDir, false)) {
            RemoveBelow(folderFd, installDir, path, AT_REMOVEDIR);
            continue;
        }
        bool ours = IsWithin(path, installDir, true) || IsWithin(installDir, path, false);
        for (const std::string& folder : entryFolders) ours = ours || IsWithin(folder, path, true);
        if (ours) ::rmdir(path.c_str());  // only when empty
    }
    if (folderFd >= 0) ::close(folderFd);
}

// The dynamic loader that started this process (the main program's
// interpreter), or empty.
std::string OwnLoader() {
    std::string loader;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            // The main program comes first.
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type != PT_INTERP) continue;
                *static_cast<std::string*>(data) =
                    reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            }
            return 1;
        },
        &loader);
    return loader;
}

// Whether program's libraries all load: the loader lists them without
// running anything of the program and ends with 0 only when every one was
// found (a file that is not a dynamic program, a cut one among them, fails).
// The list goes to /dev/null; the loader's complaint, naming what it missed,
// to our standard error.
bool ProgramLoads(const std::string& program, std::string* why) {
    const std::string loader = OwnLoader();
    if (loader.empty()) {
        *why = "no dynamic loader to check " + program + " with";
        return false;
    }
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    platform::SpawnOptions options;
    options.stdoutFd = null;
    int code = -1;
    bool finished = false;
    const bool ran = platform::RunAndWait(loader, {"--list", program}, 60000, &finished, &code, options);
    if (null >= 0) ::close(null);
    if (ran && finished && code == 0) return true;
    *why = program + " cannot start: " +
           (!ran        ? std::string("the loader could not be run")
            : !finished ? std::string("the loader did not end")
                        : "the loader ended with " + std::to_string(code) +
                              " (a library missing, or the file is not a whole program)");
    return false;
}

// Whether each resource ("TYPE:NAME") can be read through the index of
// folder; *why names the first one that cannot.
bool ResourcesLoad(const std::string& folder, const std::vector<std::string>& resources, std::string* why) {
    SOUI::SAutoRefPtr<SOUI::SResProviderFiles> index;
    index.Attach(new SOUI::SResProviderFiles);
    if (!index->Init(folder)) {
        *why = "the resources in " + folder + " have no index";
        return false;
    }
    for (const std::string& id : resources) {
        SOUI::SStringW type, name;
        std::string bytes;
        if (!SOUI::SResProviderMgr::SplitResId(SOUI::SStringW(SOUI::Utf8ToWide(id).c_str()), type, name) ||
            !index->GetRawBuffer(type, name, bytes)) {
            *why = "the resource " + id + " in " + folder + " cannot be read";
            return false;
        }
    }
    return true;
}

// The first failure of an install; what fails after it follows from it.
struct FirstFailure {
    InstallFailure failure;
    // Keeps what failed when nothing failed before; false, for the step
    // that failed to return.
    bool Set(const std::string& what, const std::string& subject,
             InstallFailure::Step step = InstallFailure::Step::Other) {
        if (failure.text.empty()) failure = InstallFailure{step, subject, what};
        return false;
    }
};

// Stops the service of an earlier install, so that its program can be
// replaced; true when there is one (it starts again on the new program once
// that is in place).
bool StopEarlierService() {
    if (!platform::ServiceManager().IsInstalled(kSetupServiceName)) return false;
    if (!CUtility::CloseService(kSetupServiceName))
        ZLOG(SOUI::LOG_LEVEL_WARN, "the service of the earlier install did not stop");
    return true;
}

// The install folder and its missing parents.
bool MakeInstallFolder(const std::string& dir, Manifest& manifest, FirstFailure& first) {
    return MakeRecordedFolder(manifest, dir) || first.Set("cannot create " + dir, dir);
}

// What to copy: regular files and folders; a link is copied as the regular
// file it names.  Anything else (a link to a folder or to nothing, a device,
// a pipe) cannot be copied and fails the install: a program missing one of
// its files would not start.
bool ListSource(const InstallRequest& request, std::vector<fs::directory_entry>* items, FirstFailure& first) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(request.sourceDir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const fs::path rel = it->path().lexically_relative(request.sourceDir);
        const std::string top = rel.begin()->string();
        bool skip = false;
        for (const std::string& name : request.skipNames) skip = skip || top == name;
        if (skip) {
            if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        if ((!it->is_directory() || it->is_symlink()) && !it->is_regular_file())
            return first.Set("cannot copy " + it->path().string() + ": not a regular file or folder",
                             it->path().string());
        items->push_back(*it);
    }
    if (ec) return first.Set("cannot read " + request.sourceDir + ": " + ec.message(), request.sourceDir);
    return true;
}

struct ProgressSink {
    CInstaller::Progress report;
    void* context;
};

// Makes the listed folders and copies the listed files below the install
// folder, recording each, and reports the progress after each one.
bool CopyItems(const InstallRequest& request, const std::vector<fs::directory_entry>& items,
               Manifest& manifest, ProgressSink progress, FirstFailure& first) {
    int done = 0;
    for (const fs::directory_entry& item : items) {
        const std::string target =
            request.installDir + "/" + item.path().lexically_relative(request.sourceDir).string();
        if (item.is_directory()) {
            if (!MakeRecordedFolder(manifest, target)) return first.Set("cannot create " + target, target);
        } else {
            struct stat st;
            if (::stat(item.path().c_str(), &st) != 0 || !CopyRegularFile(item.path(), target, st.st_mode))
                return first.Set("cannot copy " + item.path().string() + " to " + target,
                                 item.path().string());
            manifest.Add("file", target);
        }
        if (progress.report) progress.report(progress.context, ++done, static_cast<int>(items.size()));
    }
    return true;
}

// The copied programs must start from the install folder before anything
// points at them.
bool CheckProgramsStart(const InstallRequest& request, FirstFailure& first) {
    const std::string& dir = request.installDir;
    for (const std::string& name : request.programsToLoad) {
        const std::string path = dir + "/" + name;
        std::string why;
        if (!ProgramLoads(path, &why)) return first.Set(why, path, InstallFailure::Step::ProgramCannotStart);
    }
    std::string why;
    if (!request.resourcesToLoad.empty() &&
        !ResourcesLoad(dir + "/" + request.resourceFolder, request.resourcesToLoad, &why))
        return first.Set(dir + "/" + kProgramName + " cannot start: " + why, dir + "/" + kProgramName,
                         InstallFailure::Step::ProgramCannotStart);
    return true;
}

// The desktop, menu and autostart entries the request asks for.
bool MakeEntries(const InstallRequest& request, Manifest& manifest, FirstFailure& first) {
    const std::string& dir = request.installDir;
    const std::string program = dir + "/" + kProgramName;
    const struct {
        bool wanted;
        std::string folder;
        std::vector<std::string> args;
    } entries[] = {{request.desktopShortcut, CInstaller::DesktopDir(), {}},
                   {request.menuEntry, CInstaller::MenuDir(), {}},
                   {request.autoStart, CInstaller::AutostartDir(), {"-hide"}}};
    for (const auto& entry : entries) {
        if (entry.wanted && !MakeEntry(manifest, entry.folder, program, entry.args, dir))
            return first.Set("cannot make the entry in " + entry.folder, entry.folder);
    }
    return true;
}

// The install record: where the install is and its version.
bool WriteInstallRecord(const InstallRequest& request, Manifest& manifest, FirstFailure& first) {
    const platform::RegRoot root = RecordRoot();
    if (!platform::Registry::WriteString(root, kSetupUninstallKey, kSetupInstallLocationValue,
                                         SOUI::Utf8ToWide(request.installDir)) ||
        !platform::Registry::WriteString(root, kSetupUninstallKey, kSetupDisplayVersionValue,
                                         request.version))
        return first.Set("cannot write the install record", request.installDir);
    manifest.Add("record", "");
    return true;
}

// "-install -<program>" installs the service, or points the one there at
// this program; "-start" starts one that was there (serviceThere).
bool InstallService(const std::string& dir, bool serviceThere, Manifest& manifest, FirstFailure& first) {
    int code = -1;
    bool finished = false;
    const std::string service = dir + "/" + kServiceProgram;
    bool started = platform::RunAndWait(service, {"-install", "-" + service}, 60000, &finished, &code) &&
                   finished && code == 0;
    if (started && serviceThere)
        started =
            platform::RunAndWait(service, {"-start"}, 180000, &finished, &code) && finished && code == 0;
    if (!started) return first.Set("the service could not be installed", service);
    manifest.Add("service", kSetupServiceName);
    return true;
}

}  // namespace

std::string CInstaller::ManifestPath(const std::string& installDir) {
    return installDir + "/" + kManifestName;
}

bool CInstaller::AddToManifest(const std::string& installDir, const std::string& kind) {
    std::string text;
    if (!ReadManifestFile(ManifestPath(installDir), &text)) return false;
    return platform::WriteFileAtomically(ManifestPath(installDir), text + kind + " \n", 0644);
}

bool CInstaller::ManifestHas(const std::string& installDir, const std::string& kind) {
    ManifestItems items;
    ReadManifest(ManifestPath(installDir), &items);
    for (const auto& item : items)
        if (item.first == kind) return true;
    return false;
}

std::string CInstaller::DefaultInstallDir() {
    if (::geteuid() == 0) return "/opt/ZarixPrinter";
    return EnvOr("XDG_DATA_HOME", Home() + "/.local/share") + "/ZarixPrinter";
}

std::string CInstaller::DesktopDir() {
    return Home() + "/Desktop";
}

std::string CInstaller::MenuDir() {
    return EnvOr("XDG_DATA_HOME", Home() + "/.local/share") + "/applications";
}

std::string CInstaller::AutostartDir() {
    return EnvOr("XDG_CONFIG_HOME", Home() + "/.config") + "/autostart";
}

std::string CInstaller::RefusedFolder(const std::string& installDir, bool withService) {
    if (installDir.empty() || installDir[0] != '/') return "the install folder must be an absolute path";
    for (unsigned char c : installDir)
        if (IsControl(c)) return "the install folder's name holds a control character";
    // Its name travels as text (the wizard, the install record, the entries):
    // bytes of another encoding would not come back as they were.
    if (!SOUI::IsValidUtf8(installDir)) return "the install folder's name is not UTF-8 text";
    if (withService && installDir.find_first_of("\"'\\") != std::string::npos)
        return "the service cannot run from a folder whose name holds a quote or a backslash";
    return {};
}

bool CInstaller::Install(const InstallRequest& request, Progress progress, void* context,
                         InstallFailure* failure) {
    FirstFailure first;
    const std::string refused = request.sourceDir.empty()
                                    ? std::string("no source folder")
                                    : RefusedFolder(request.installDir, request.installService);
    if (!refused.empty()) {
        first.Set(refused, request.installDir);
        if (failure) *failure = first.failure;
        return false;
    }
    const std::string& dir = request.installDir;
    struct stat before;
    const bool fresh = ::lstat(ManifestPath(dir).c_str(), &before) != 0;
    const bool serviceThere = request.installService && StopEarlierService();
    Manifest manifest(ManifestPath(dir));
    std::vector<fs::directory_entry> items;
    bool ok = MakeInstallFolder(dir, manifest, first) && ListSource(request, &items, first) &&
              CopyItems(request, items, manifest, {progress, context}, first) &&
              CheckProgramsStart(request, first) && MakeEntries(request, manifest, first) &&
              WriteInstallRecord(request, manifest, first) &&
              (!request.installService || InstallService(dir, serviceThere, manifest, first));
    // Saved on a failure too: over an earlier install it lists what this
    // one made.
    if (!manifest.Save()) ok = first.Set("cannot write " + ManifestPath(dir), ManifestPath(dir));
    // A first install that failed is taken back, so that nothing of it
    // stays with no record to remove it by.  Over an earlier install the
    // files replaced cannot be given back; its manifest still lists them.
    if (!ok && fresh) {
        RemoveItems(dir, manifest.Items());
        ::unlink(ManifestPath(dir).c_str());
        RemoveFolders(dir, manifest.Items());
    }
    if (!ok && failure) *failure = first.failure;
    return ok;
}

bool CInstaller::Uninstall(const std::string& installDir) {
    ManifestItems lines;
    if (!ReadManifest(ManifestPath(installDir), &lines)) return false;
    bool ok = RemoveItems(installDir, lines);
    ::unlink(ManifestPath(installDir).c_str());
    RemoveFolders(installDir, lines);
    return ok;
}
