#include "setup/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/fsutil/fsutil.h"
#include "platform/process/process.h"
#include "platform/process/shortcut.h"
#include "platform/registry/registry.h"
#include "platform/soui/core/sconv.h"
#include "platform/soui/core/slog.h"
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

class Manifest {
public:
    explicit Manifest(std::string path) : m_path(std::move(path)) {}
    void Add(const std::string& kind, const std::string& value) { m_lines += kind + " " + value + "\n"; }
    bool Save() const { return platform::WriteFileAtomically(m_path, m_lines, 0644); }

private:
    std::string m_path;
    std::string m_lines;
};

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

}  // namespace

std::string CInstaller::ManifestPath(const std::string& installDir) {
    return installDir + "/" + kManifestName;
}

bool CInstaller::AddToManifest(const std::string& installDir, const std::string& kind) {
    std::ifstream in(ManifestPath(installDir), std::ios::binary);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return platform::WriteFileAtomically(ManifestPath(installDir), text + kind + " \n", 0644);
}

bool CInstaller::ManifestHas(const std::string& installDir, const std::string& kind) {
    std::ifstream in(ManifestPath(installDir));
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, kind.size() + 1, kind + " ") == 0) return true;
    }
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

bool CInstaller::Install(const InstallRequest& request, Progress progress, void* context) {
    if (request.installDir.empty() || request.installDir[0] != '/' || request.sourceDir.empty()) return false;
    const std::string dir = request.installDir;
    Manifest manifest(ManifestPath(dir));
    if (!MakeRecordedFolder(manifest, dir)) return false;

    // What to copy: regular files and folders, never links.
    std::vector<fs::directory_entry> items;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(request.sourceDir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const fs::path rel = fs::relative(it->path(), request.sourceDir);
        const std::string top = rel.begin()->string();
        bool skip = false;
        for (const std::string& name : request.skipNames) skip = skip || top == name;
        if (skip || it->is_symlink() || rel.string().find('\n') != std::string::npos) {
            if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory() || it->is_regular_file()) items.push_back(*it);
    }
    if (ec) return false;
    bool ok = true;
    int done = 0;
    for (const fs::directory_entry& item : items) {
        const std::string target = dir + "/" + fs::relative(item.path(), request.sourceDir).string();
        if (item.is_directory()) {
            if (!MakeRecordedFolder(manifest, target)) ok = false;
        } else {
            struct stat st;
            if (::stat(item.path().c_str(), &st) != 0 || !CopyRegularFile(item.path(), target, st.st_mode)) {
                ok = false;
                continue;
            }
            manifest.Add("file", target);
        }
        if (progress) progress(context, ++done, static_cast<int>(items.size()));
    }
    const std::string program = dir + "/" + kProgramName;
    if (request.desktopShortcut) ok = MakeEntry(manifest, DesktopDir(), program, {}, dir) && ok;
    if (request.menuEntry) ok = MakeEntry(manifest, MenuDir(), program, {}, dir) && ok;
    if (request.autoStart) ok = MakeEntry(manifest, AutostartDir(), program, {"-hide"}, dir) && ok;

    platform::RegRoot root = RecordRoot();
    if (platform::Registry::WriteString(root, kSetupUninstallKey, kSetupInstallLocationValue,
                                        SOUI::Utf8ToWide(dir)) &&
        platform::Registry::WriteString(root, kSetupUninstallKey, kSetupDisplayVersionValue, request.version))
        manifest.Add("record", "");
    else
        ok = false;

    if (request.installService) {
        int code = -1;
        bool finished = false;
        bool started =
            platform::RunAndWait(dir + "/" + kServiceProgram, {"-install"}, 60000, &finished, &code);
        if (started && finished && code == 0)
            manifest.Add("service", kSetupServiceName);
        else
            ok = false;
    }
    return manifest.Save() && ok;
}

bool CInstaller::Uninstall(const std::string& installDir) {
    std::ifstream in(ManifestPath(installDir));
    if (!in) return false;
    std::vector<std::pair<std::string, std::string>> lines;
    for (std::string line; std::getline(in, line);) {
        size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        lines.emplace_back(line.substr(0, space), line.substr(space + 1));
    }
    bool ok = true;
    // The service first, while its program is still there to remove it.
    for (const auto& [kind, value] : lines) {
        if (kind != "service") continue;
        int code = -1;
        bool finished = false;
        ok = platform::RunAndWait(installDir + "/" + kServiceProgram, {"-uninstall"}, 60000, &finished,
                                  &code) &&
             finished && code == 0 && ok;
    }
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::string& kind = it->first;
        const std::string& path = it->second;
        if (kind == "file" || kind == "entry") {
            // Only a regular file of ours: a link put in its place is not
            // followed and stays.
            struct stat st;
            if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) != 0)
                ok = false;
        } else if (kind == "record") {
            platform::RegRoot root = RecordRoot();
            platform::Registry::DeleteValue(root, kSetupUninstallKey, kSetupInstallLocationValue);
            platform::Registry::DeleteValue(root, kSetupUninstallKey, kSetupDisplayVersionValue);
        }
    }
    ::unlink(ManifestPath(installDir).c_str());
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->first == "dir") ::rmdir(it->second.c_str());  // only when empty
    }
    return ok;
}
