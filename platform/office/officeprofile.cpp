#include "platform/office/officeprofile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/fsutil/fsutil.h"
#include "platform/session/session.h"

namespace platform::officeprofile {

namespace {

// Settings a profile gets at every start: documents come from other
// people, so no macro ever runs and no linked content is fetched from
// elsewhere.  Links of documents are blocked as from an untrusted source;
// what LibreOffice would still fetch over HTTP, HTTPS or FTP (an HTML page's
// style sheets) must go through a proxy that cannot exist (port 0 of this
// computer, which the system refuses at once), so nothing leaves even where
// the process runs with the network.
struct ProfileSetting {
    const char* path;
    const char* name;
    const char* value;
};
constexpr ProfileSetting kProfileSettings[] = {
    {"/org.openoffice.Office.Common/Security/Scripting", "MacroSecurityLevel", "3"},
    {"/org.openoffice.Office.Common/Security/Scripting", "DisableMacrosExecution", "true"},
    {"/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "true"},
    {"/org.openoffice.Inet/Settings", "ooInetProxyType", "1"},
    {"/org.openoffice.Inet/Settings", "ooInetNoProxy", ""},
    {"/org.openoffice.Inet/Settings", "ooInetHTTPProxyName", "127.0.0.1"},
    {"/org.openoffice.Inet/Settings", "ooInetHTTPProxyPort", "0"},
    {"/org.openoffice.Inet/Settings", "ooInetHTTPSProxyName", "127.0.0.1"},
    {"/org.openoffice.Inet/Settings", "ooInetHTTPSProxyPort", "0"},
    {"/org.openoffice.Inet/Settings", "ooInetFTPProxyName", "127.0.0.1"},
    {"/org.openoffice.Inet/Settings", "ooInetFTPProxyPort", "0"},
};

constexpr std::string_view kItemsEnd = "</oor:items>";

// The lines of registrymodifications.xcu that carry our settings, in the
// form LibreOffice writes them itself.  With the installation's version
// recorded as the last one the profile ran: LibreOffice otherwise takes each
// start for the first of a new version and runs its graphics self-test
// (seconds of the main thread before it accepts connections), since only a
// document window, which it never opens for us, would record the version.
std::vector<std::string> SettingLines(const std::string& version) {
    std::vector<std::string> lines;
    auto add = [&](const std::string& path, const std::string& name, const std::string& value) {
        lines.push_back("<item oor:path=\"" + path + "\"><prop oor:name=\"" + name +
                        "\" oor:op=\"fuse\"><value>" + value + "</value></prop></item>");
    };
    for (const ProfileSetting& p : kProfileSettings) add(p.path, p.name, p.value);
    if (!version.empty()) add("/org.openoffice.Setup/Product", "ooSetupLastVersion", version);
    return lines;
}

}  // namespace

std::string ProgramFolder(const std::string& program) {
    return std::filesystem::path(program).parent_path().string();
}

std::string InstalledVersion(const std::string& programFolder) {
    // Never destroyed: a start aside may still run while the program exits.
    static auto* lock = new std::mutex;
    static auto* cachedFolder = new std::string;
    static auto* cachedVersion = new std::string;
    std::lock_guard<std::mutex> guard(*lock);
    std::string& folder = *cachedFolder;
    std::string& version = *cachedVersion;
    if (folder == programFolder) return version;
    folder = programFolder;
    version.clear();
    std::ifstream in(std::filesystem::path(programFolder).parent_path() / "share/registry/main.xcd",
                     std::ios::binary);
    const std::string xcd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::string_view prop = "<prop oor:name=\"ooSetupVersion\">";
    const size_t at = xcd.find(prop);
    if (at == std::string::npos) return version;
    const size_t begin = xcd.find("<value>", at);
    const size_t end = begin == std::string::npos ? begin : xcd.find("</value>", begin);
    if (end == std::string::npos || end - begin > 7 + 16) return version;
    const std::string value = xcd.substr(begin + 7, end - begin - 7);
    if (value.empty() || value.find_first_not_of("0123456789.") != std::string::npos) return version;
    version = value;
    return version;
}

bool ApplySettings(const std::string& user, const std::string& version) {
    const std::string path = user + "/registrymodifications.xcu";
    const std::vector<std::string> ours = SettingLines(version);
    std::string body;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        body =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
            "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    } else {
        if (!S_ISREG(st.st_mode)) return false;
        std::string old;
        if (!ReadFileInPieces(path, 65536, [&](const char* data, size_t size) { old.append(data, size); }))
            return false;
        while (!old.empty() && std::isspace(static_cast<unsigned char>(old.back()))) old.pop_back();
        if (old.rfind("<?xml", 0) != 0 || old.find("<oor:items") == std::string::npos ||
            old.size() < kItemsEnd.size() ||
            old.compare(old.size() - kItemsEnd.size(), kItemsEnd.size(), kItemsEnd) != 0)
            return false;
        old.resize(old.size() - kItemsEnd.size());
        // Our lines of the last start go, so that the file does not grow
        // while LibreOffice has no reason to write it again.
        size_t from = 0;
        while (from < old.size()) {
            size_t nl = old.find('\n', from);
            const size_t next = nl == std::string::npos ? old.size() : nl + 1;
            const std::string_view line(old.data() + from,
                                        (nl == std::string::npos ? old.size() : nl) - from);
            if (std::find(ours.begin(), ours.end(), line) == ours.end()) body.append(old, from, next - from);
            from = next;
        }
        if (!body.empty() && body.back() != '\n') body += '\n';
    }
    for (const std::string& line : ours) body += line + "\n";
    body += std::string(kItemsEnd) + "\n";
    return WriteFileAtomically(path, body, 0600);
}

bool IsOwnFolder(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

bool MakeProfile(const std::string& profile, bool fresh, bool* reused) {
    *reused = false;
    const std::string user = profile + "/user";
    struct stat st {};
    if (lstat(profile.c_str(), &st) == 0) {
        if (!fresh && IsOwnFolder(profile) && IsOwnFolder(user)) {
            chmod(profile.c_str(), 0700);
            *reused = true;
            return true;
        }
        // remove_all removes a link itself, not what it names.
        std::error_code ec;
        std::filesystem::remove_all(profile, ec);
        if (ec) return false;
    } else if (errno != ENOENT) {
        return false;
    }
    return mkdir(profile.c_str(), 0700) == 0 && mkdir(user.c_str(), 0700) == 0;
}

int TryLockProfile(const std::string& lockPath) {
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string KeptProfileFolder(const OfficeSettings& cfg) {
    if (!cfg.profileFolder.empty()) return cfg.profileFolder;
    const std::string cache = CurrentUserFolders().cacheHome;
    return cache.empty() ? std::string() : cache + "/zarixprinter/office";
}

}  // namespace platform::officeprofile
