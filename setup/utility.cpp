/*
 * Answers the setup's questions about the machine: which version is installed, whether its program
 * or service runs, and whether a folder's disk has room. GetInstallLocation supplies the folder
 * for the search for the running program, which goes from the window's pid to a process that
 * passes the tests of PickMainProgramProcess. SetProductInfo must run before the version check,
 * which compares its version with the registry's. The product strings behind g_productLock are the
 * only state kept here; the rest is read afresh at each call.
 */
#include "setup/utility.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <mutex>
#include <thread>

#include "platform/ipc/windowclass.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/service/servicemanager.h"
#include "platform/soui/core/sconv.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/sstrutil.h"

namespace {

std::mutex g_productLock;
std::wstring g_productId;
std::wstring g_agent;
std::wstring g_version;

// Optional blanks and a sign, then the leading digits; 0 when there are
// none.  Saturates instead of overflowing.
int64_t ReadLeadingNumber(std::wstring_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t' || text[i] == L'\n' || text[i] == L'\r' ||
                               text[i] == L'\v' || text[i] == L'\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        // Once value has reached INT_MAX further digits are skipped; below it value × 10 + 9 still
        // fits 64 bits. With the limit after the loop an overlong number gives 2147483647.
        if (value < INT_MAX) value = value * 10 + (text[i] - L'0');
    }
    if (value > INT_MAX) value = INT_MAX;
    return negative ? -value : value;
}

// Gives at least one piece: empty text gives one empty piece, and 1..2 gives 1, an empty piece and
// 2. CompareVersion reads the empty ones as 0.
std::vector<std::wstring> SplitAtDots(const std::wstring& text) {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find(L'.', start);
        pieces.push_back(text.substr(start, dot == std::wstring::npos ? std::wstring::npos : dot - start));
        if (dot == std::wstring::npos) break;
        start = dot + 1;
    }
    return pieces;
}

// month must be 1 to 12, as it indexes the table; ParseDate tests it before calling.
int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && CUtility::IsLeapYear(year)) return 29;
    return kDays[month - 1];
}

int DaysInYear(int year) {
    return CUtility::IsLeapYear(year) ? 366 : 365;
}

int PidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// The added slash keeps /opt/app2/x from counting as inside /opt/app. An empty folder sets no
// limit.
bool IsInsideFolder(const std::string& path, const std::string& folder) {
    if (folder.empty()) return true;
    std::string prefix = folder;
    if (prefix.back() != '/') prefix += '/';
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void CUtility::SetProductInfo(const std::wstring& productId, const std::wstring& agent,
                              const std::wstring& version) {
    std::lock_guard<std::mutex> lock(g_productLock);
    g_productId = productId;
    g_agent = agent;
    g_version = version;
}

std::wstring CUtility::GetProductId() {
    std::lock_guard<std::mutex> lock(g_productLock);
    return g_productId;
}

std::wstring CUtility::GetAgent() {
    std::lock_guard<std::mutex> lock(g_productLock);
    return g_agent;
}

std::wstring CUtility::GetProductVersion() {
    std::lock_guard<std::mutex> lock(g_productLock);
    return g_version;
}

bool CUtility::CloseService(const std::string& name, int timeoutMs) {
    platform::IServiceManager& manager = platform::ServiceManager();
    platform::ServiceQuery query = manager.Query(name);
    if (query.failedAt == platform::ServiceQuery::Manager) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "open service manager error %d", query.error);
        return false;
    }
    if (query.failedAt != platform::ServiceQuery::Done) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "open service %s error %d", name.c_str(), query.error);
        return false;
    }
    if (query.state == platform::ServiceState::Stopped) return true;
    if (!manager.Stop(name)) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "stop service %s error", name.c_str());
        return false;
    }
    // The limit starts after Stop has returned. The state is read before the limit is tested, so
    // even a timeout of 0 gets one look.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        platform::ServiceState state;
        if (!manager.QueryState(name, &state)) {
            ZLOG(SOUI::LOG_LEVEL_ERROR, "get service %s state error", name.c_str());
            return false;
        }
        if (state == platform::ServiceState::Stopped) return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            ZLOG(SOUI::LOG_LEVEL_ERROR, "service %s did not stop within %d ms", name.c_str(), timeoutMs);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool CUtility::ProcessUid(pid_t pid, uid_t* uid) {
    struct stat st;
    // A process's folder in /proc normally belongs to its effective user; when the process has
    // ended, stat fails and the answer is false.
    std::string path = "/proc/" + std::to_string(pid);
    if (::stat(path.c_str(), &st) != 0) return false;
    *uid = st.st_uid;
    return true;
}

// The window's pid alone is not enough: the process must also belong to uid, carry imageName and
// lie in installDir, so another user's program or a copy elsewhere gives 0.
pid_t CUtility::PickMainProgramProcess(const std::vector<ProcessCandidate>& candidates,
                                       const std::string& imageName, const std::string& installDir, uid_t uid,
                                       pid_t windowPid) {
    if (windowPid <= 0 || imageName.empty()) return 0;
    pid_t best = 0;
    for (const ProcessCandidate& c : candidates) {
        if (c.pid != windowPid || c.uid != uid) continue;
        if (!SOUI::EqualsNoCaseAscii(c.exeName, imageName)) continue;
        if (!IsInsideFolder(c.exePath, installDir)) continue;
        if (best == 0 || c.pid < best) best = c.pid;
    }
    return best;
}

pid_t CUtility::FindMainProgramProcess(const std::wstring& imageName, const std::string& installDir) {
    platform::WindowInfo window;
    std::wstring title = kSetupMainWindowTitle;
    if (!platform::FindWindowOfClass(kSetupMainWindowClass, &window, &title) &&
        !platform::FindWindowOfClass(kSetupMainWindowClass, &window))
        return 0;
    std::vector<ProcessCandidate> candidates;
    for (const platform::ProcessInfo& p : platform::EnumProcesses()) {
        ProcessCandidate c;
        c.pid = p.pid;
        c.exeName = p.exeName;
        c.exePath = p.exePath;
        if (!ProcessUid(p.pid, &c.uid)) continue;
        candidates.push_back(std::move(c));
    }
    return PickMainProgramProcess(candidates, SOUI::WideToUtf8(imageName), installDir, ::geteuid(),
                                  window.pid);
}

bool CUtility::TerminateProcessById(pid_t pid, int waitMs) {
    if (pid <= 1 || pid == ::getpid()) return false;
    int fd = PidfdOpen(pid);
    if (fd < 0) return false;
    // The pidfd holds this very process from here on; check the owner
    // through it before signalling.
    uid_t uid;
    if (!ProcessUid(pid, &uid) || uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    // Sent through the descriptor, not the number, so a new process that got the same pid cannot
    // be hit.
    if (::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) != 0) {
        ::close(fd);
        return false;
    }
    // A pidfd becomes readable when its process ends, so 1 means gone within waitMs. A negative
    // wait becomes 0, because poll would take it as no limit. False can also mean that the signal
    // went out but the end was not seen in time.
    struct pollfd pfd = {fd, POLLIN, 0};
    int ready = ::poll(&pfd, 1, waitMs < 0 ? 0 : waitMs);
    ::close(fd);
    return ready == 1;
}

bool CUtility::IsMainWindowOpen(const std::wstring& className) {
    std::wstring title = kSetupMainWindowTitle;
    return platform::FindWindowOfClass(className, nullptr, &title);
}

bool CUtility::CloseMainWindow(int timeoutMs) {
    // The payload of a second start with the one argument "-close": UTF-8
    // text with its terminating zero byte.
    std::string payload = "-close";
    // Makes the zero byte part of the length: 7 bytes are sent, not 6.
    payload.push_back('\0');
    return platform::SendHandOver(kSetupMainWindowClass, 0, payload, nullptr, timeoutMs);
}

std::string CUtility::GetInstallLocation() {
    std::wstring location;
    if (!platform::Registry::ReadString(platform::RegRoot::CurrentUser, kSetupUninstallKey,
                                        kSetupInstallLocationValue, &location) ||
        location.empty()) {
        location.clear();
        platform::Registry::ReadString(platform::RegRoot::LocalMachine, kSetupUninstallKey,
                                       kSetupInstallLocationValue, &location);
    }
    std::string path = SOUI::WideToUtf8(location);
    // The result ends in a slash or is empty; empty makes FindMainProgramProcess accept any
    // folder.
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

std::wstring CUtility::GetInstalledVersion() {
    std::wstring version;
    std::wstring location;
    if (platform::Registry::ReadString(platform::RegRoot::CurrentUser, kSetupUninstallKey,
                                       kSetupInstallLocationValue, &location) &&
        !location.empty()) {
        // The version comes from the same root as the location, even when it is missing there: the
        // machine-wide version would belong to another installation.
        platform::Registry::ReadString(platform::RegRoot::CurrentUser, kSetupUninstallKey,
                                       kSetupDisplayVersionValue, &version);
        return version;
    }
    platform::Registry::ReadString(platform::RegRoot::LocalMachine, kSetupUninstallKey,
                                   kSetupDisplayVersionValue, &version);
    return version;
}

bool CUtility::IsSetupOlderThanInstalled() {
    std::wstring installed = GetInstalledVersion();
    if (installed.empty()) return false;
    return CompareVersion(GetProductVersion(), installed) < 0;
}

// Compares piece by piece as numbers and returns the first difference: 1.10 against 1.9 gives 10 -
// 9 = 1, though as text it would sort lower. Missing pieces count as 0, so 1.2 equals 1.2.0.
int CUtility::CompareVersion(const std::wstring& a, const std::wstring& b) {
    std::vector<std::wstring> pa = SplitAtDots(a);
    std::vector<std::wstring> pb = SplitAtDots(b);
    const size_t n = std::max(pa.size(), pb.size());
    for (size_t i = 0; i < n; ++i) {
        int64_t x = i < pa.size() ? ReadLeadingNumber(pa[i]) : 0;
        int64_t y = i < pb.size() ? ReadLeadingNumber(pb[i]) : 0;
        if (x != y) {
            int64_t d = x - y;
            // Pieces may carry a sign, so the difference can leave the int range: 2147483647
            // against -1 gives 2147483648, held at INT_MAX so that the cast keeps the sign.
            if (d > INT_MAX) d = INT_MAX;
            if (d < INT_MIN) d = INT_MIN;
            return static_cast<int>(d);
        }
    }
    return 0;
}

bool CUtility::IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Reads eight digits as year, month and day: 20240229 passes, 20230229 fails because that February
// has 28 days. The outputs are written even when the answer is false.
bool CUtility::ParseDate(const std::string& text, int* year, int* month, int* day) {
    auto field = [&text](size_t pos, size_t len) -> int {
        // substr throws for a start past the end; a text too short gives 0 instead, which fails
        // the month or day test.
        if (pos >= text.size()) return 0;
        std::wstring piece = SOUI::Utf8ToWide(text.substr(pos, len));
        return static_cast<int>(ReadLeadingNumber(piece));
    };
    *year = field(0, 4);
    *month = field(4, 2);
    *day = field(6, 2);
    if (*year < 0 || *month < 1 || *month > 12) return false;
    return *day >= 1 && *day <= DaysInMonth(*year, *month);
}

// Example: 1 March 2024 is 1 + 31 + 29 = 61.
int CUtility::DayOfYear(int year, int month, int day) {
    int days = day;
    for (int m = 1; m < month && m <= 12; ++m) days += DaysInMonth(year, m);
    return days;
}

int CUtility::GetDaysBetween(const std::string& a, const std::string& b) {
    int y1, m1, d1, y2, m2, d2;
    if (!ParseDate(a, &y1, &m1, &d1) || !ParseDate(b, &y2, &m2, &d2)) return -1;
    if (y1 == y2) {
        int diff = DayOfYear(y1, m1, d1) - DayOfYear(y2, m2, d2);
        return diff < 0 ? -diff : diff;
    }
    // E the earlier, L the later date.
    if (y1 > y2) {
        std::swap(y1, y2);
        std::swap(m1, m2);
        std::swap(d1, d2);
    }
    // Days left in the earlier year plus days gone in the later one; the loop adds the full years
    // between. Example: 20221231 to 20240101 is 0 + 1 + 365 = 366.
    int days = (DaysInYear(y1) - DayOfYear(y1, m1, d1)) + DayOfYear(y2, m2, d2);
    for (int y = y1 + 1; y < y2; ++y) days += DaysInYear(y);
    return days;
}

// The folder need not exist yet, so the path is shortened to its nearest existing parent: a
// missing /opt/ZarixPrinter is measured at /opt. Errors other than a missing part end the search
// with false.
bool CUtility::HasEnoughDiskSpace(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return false;
    std::string path = folder;
    struct statvfs st;
    for (;;) {
        if (::statvfs(path.c_str(), &st) == 0) break;
        if (errno != ENOENT && errno != ENOTDIR) return false;
        size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || path == "/") return false;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize; the cast comes
    // first so that the product is made in 64 bits.
    return HasEnoughFreeBytes(static_cast<uint64_t>(st.f_bavail) * st.f_frsize);
}

std::string CUtility::GetModuleFolder() {
    return platform::SelfExecutableDir();
}

std::string CUtility::GetFileNameFromPath(const std::string& path) {
    size_t sep = path.find_last_of("/\\");
    if (sep == std::string::npos) return std::string();
    return path.substr(sep + 1);
}

// Keeps the final slash, so RenameFile can append a name directly; a bare name gives an empty
// folder, which leaves the target relative like the path.
std::string CUtility::GetFileDir(const std::string& path) {
    size_t sep = path.find_last_of('/');
    if (sep == std::string::npos) return std::string();
    return path.substr(0, sep + 1);
}

bool CUtility::RenameFile(const std::string& path, const std::string& newName) {
    if (newName.empty() || newName == "." || newName == ".." || newName.find('/') != std::string::npos)
        return false;
    struct stat st;
    // lstat looks at a link itself, so a link whose target is gone can still be renamed.
    if (::lstat(path.c_str(), &st) != 0) return false;
    std::string target = GetFileDir(path) + newName;
    // RENAME_NOREPLACE: an existing file of the new name makes it fail, as
    // the installer expects, without a window between check and rename.
    return ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
}
