/*
 * Hands a secret address to the browser through a small redirecting HTML page and deletes that
 * page once it has been read or its time is up. Write and Sweep enter pages in m_pages and start a
 * keeper thread, Run, which sleeps in poll until a page is due, inotify reports a read, or Wake
 * writes to the eventfd. Reads flow from ReadEvents through OnReadsNoLock into new deadlines. The
 * NoLock methods need m_lock held, whereas Wake takes it itself and must be called without it. The
 * keeper lets go of the lock only while it waits and collects events.
 */
#include "usersystem/signonpages.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <vector>

#include "platform/namedobject/runtimedir.h"
#include "platform/process/process.h"
#include "platform/soui/core/slog.h"

namespace usersystem {

namespace {

constexpr char kPagePrefix[] = "signon-";
constexpr char kPageSuffix[] = ".html";
constexpr size_t kPrefixLength = sizeof kPagePrefix - 1;
constexpr size_t kSuffixLength = sizeof kPageSuffix - 1;
// Writing a page raises neither event: a descriptor open for writing closes with IN_CLOSE_WRITE,
// so Write does not count as the first reader of its own page.
constexpr uint32_t kReadEvents = IN_ACCESS | IN_CLOSE_NOWRITE;

// The strict size check asks for at least one character between prefix and suffix, so
// "signon-.html" is refused. MakerOf relies on it, as its length subtraction would otherwise wrap
// around.
bool IsPageName(const std::string& name) {
    return name.size() > kPrefixLength + kSuffixLength && name.rfind(kPagePrefix, 0) == 0 &&
           name.compare(name.size() - kSuffixLength, kSuffixLength, kPageSuffix) == 0;
}

// The run id a page's name gives for its maker: what stands between
// "signon-" and the last "-"; "" for a name without one (a page of a program
// that did not name its maker).
std::string MakerOf(const std::string& pageName) {
    // For "signon-42.7-aB3dE9.html" the stem is "42.7-aB3dE9" and the maker "42.7";
    // "signon-aB3dE9.html" has no dash left in its stem and gives "". Searching from the end keeps
    // a dash inside the run id harmless.
    const std::string stem = pageName.substr(kPrefixLength, pageName.size() - kPrefixLength - kSuffixLength);
    const size_t dash = stem.rfind('-');
    return dash == std::string::npos ? std::string() : stem.substr(0, dash);
}

// Whether the run that maker names is still running: the process of its pid
// has that very run id.  A maker that names no pid has ended.
bool IsRunning(const std::string& maker) {
    const size_t dot = maker.find('.');
    const std::string digits = maker.substr(0, dot);
    int pid = 0;
    const std::from_chars_result r = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // from_chars stops at the first character that is no digit, so the end pointer must be checked
    // too: "42x.7" would otherwise pass as pid 42. A number too large for int sets ec, and "-5"
    // parses but fails the last test.
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || pid <= 0)
        return false;
    // The whole id is compared because the system reuses pids: a live process with this number may
    // be a different one from the page's maker.
    return platform::ProcessRunId(pid) == maker;
}

// Makes text fit for a double-quoted attribute, which is how Write uses it; single quotes may
// therefore stay. Each input character is looked at once, so an ampersand just produced is not
// escaped again.
std::string HtmlAttribute(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A page of ours: a regular file (not followed through a link) of this user.
bool IsOwnPage(const std::string& path, struct stat* st) {
    return ::lstat(path.c_str(), st) == 0 && S_ISREG(st->st_mode) && st->st_uid == ::geteuid();
}

// Ownership and file type are checked again at removal, since the path may have come to name
// something else while the page was kept. A page already gone is simply passed over.
void RemovePage(const std::string& path) {
    struct stat st {};
    if (IsOwnPage(path, &st)) ::unlink(path.c_str());
}

// The pages read since the last call: (watch, page name) of each read
// event; fd is non-blocking.
std::vector<std::pair<int, std::string>> ReadEvents(int fd) {
    std::vector<std::pair<int, std::string>> reads;
    // Aligned because the event records are read in place, and large enough for an event with the
    // longest file name; inotify fails a read whose buffer cannot hold the next event.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = fd >= 0 ? ::read(fd, buffer, sizeof buffer) : -1;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Advances before the filters below, so that a skipped event cannot stall the loop.
            // len includes the padding after the name, which is why the name is then taken up to
            // its first NUL.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len == 0 || !(event->mask & kReadEvents)) continue;
            const std::string name = event->name;
            if (IsPageName(name)) reads.emplace_back(event->wd, name);
        }
    }
    return reads;
}

int WaitMs(std::chrono::steady_clock::duration left) {
    // Rounded up: 0.4 ms becomes 1, where 0 would make poll return at once and the keeper spin
    // until the page is due. A wait cut to INT_MAX only wakes it early.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::clamp<int64_t>(ms, 0, INT_MAX));
}

}  // namespace

CSignOnPages& CSignOnPages::GetInstance() {
    static CSignOnPages instance;
    return instance;
}

CSignOnPages::~CSignOnPages() {
    Stop();
    if (m_inotify >= 0) ::close(m_inotify);
    if (m_wake >= 0) ::close(m_wake);
}

void CSignOnPages::SetOptions(const SignOnPageOptions& options) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_options = options;
}

SignOnPageOptions CSignOnPages::Options() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_options;
}

size_t CSignOnPages::KeptCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pages.size();
}

std::string CSignOnPages::Write(const std::string& url) {
    const std::string folder = platform::PrivateRuntimeDir();
    if (folder.empty()) return {};
    std::thread ended;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        SweepNoLock(folder);
        // Watched before the page exists, so that no read of it is missed.
        WatchNoLock(folder);
        const std::string& run = RunIdNoLock();
        // mkstemps replaces the XXXXXX in place, so path holds the real name afterwards. Without a
        // run id the dash is left out too, and MakerOf then finds no maker.
        path =
            folder + "/" + kPagePrefix + (run.empty() ? std::string() : run + "-") + "XXXXXX" + kPageSuffix;
        const int fd = ::mkstemps(path.data(), static_cast<int>(kSuffixLength));  // 0600
        if (fd < 0) return {};
        const std::string target = HtmlAttribute(url);
        const std::string page =
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
            "<meta http-equiv=\"refresh\" content=\"0;url=" +
            target +
            "\">"
            "</head><body><a href=\"" +
            target + "\">&#8594;</a></body></html>\n";
        // A short write counts as a failure, so the browser never gets half a page.
        const bool written = ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
        ::close(fd);
        if (!written) {
            ::unlink(path.c_str());
            return {};
        }
        KeepNoLock(path, Clock::now() + std::chrono::milliseconds(m_options.lifetimeMs));
        ended = StartNoLock();
    }
    Wake();
    if (ended.joinable()) ended.join();
    return path;
}

void CSignOnPages::Sweep() {
    const std::string folder = platform::PrivateRuntimeDir();
    if (folder.empty()) return;
    std::thread ended;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        SweepNoLock(folder);
        if (!m_pages.empty()) ended = StartNoLock();
    }
    Wake();
    if (ended.joinable()) ended.join();
}

const std::string& CSignOnPages::RunIdNoLock() {
    if (m_runId.empty()) m_runId = platform::ProcessRunId(::getpid());
    return m_runId;
}

void CSignOnPages::SweepNoLock(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    // Without a run id of its own the process cannot tell whether a maker
    // runs: every page then goes by its time.
    const std::string& run = RunIdNoLock();
    const auto nowWall = std::chrono::system_clock::now();
    const auto now = Clock::now();
    const auto lifetime = std::chrono::milliseconds(m_options.lifetimeMs);
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!IsPageName(name)) continue;
        const std::string path = folder + "/" + name;
        // A page already kept must not be entered again, or a deadline moved by a read would fall
        // back to one counted from writing.
        if (m_pages.count(path)) continue;
        struct stat st {};
        if (!IsOwnPage(path, &st)) continue;
        const std::string maker = MakerOf(name);
        if (!run.empty() && !maker.empty() && maker != run) {
            // Another running program keeps its pages itself; what an ended
            // one left has no keeper.
            if (!IsRunning(maker)) ::unlink(path.c_str());
            continue;
        }
        const auto written = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) +
                             std::chrono::nanoseconds(st.st_mtim.tv_nsec);
        // A page written "in the future" (the clock was set back) counts as
        // written now.
        const auto age = std::max(nowWall - written, std::chrono::system_clock::duration::zero());
        if (age >= lifetime) {
            ::unlink(path.c_str());
            continue;
        }
        WatchNoLock(folder);
        // Age is measured on the wall clock, like the file's time, and only the remainder is
        // carried to the steady clock: with a lifetime of 600 s, a page 240 s old is due 360 s
        // from now.
        KeepNoLock(path, now + std::chrono::duration_cast<Clock::duration>(lifetime - age));
    }
    ::closedir(dir);
}

void CSignOnPages::KeepNoLock(const std::string& path, Clock::time_point due) {
    m_pages[path] = Page{due, false};
}

bool CSignOnPages::WatchNoLock(const std::string& folder) {
    if (m_inotify < 0) m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "sign-on pages: no inotify; pages are removed only when their time is up");
        return false;
    }
    // Adding a folder that is already watched returns the same descriptor, so repeated calls do
    // not pile up watches.
    const int wd = ::inotify_add_watch(m_inotify, folder.c_str(), kReadEvents | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0) return false;
    m_watches[wd] = folder;
    return true;
}

std::thread CSignOnPages::StartNoLock() {
    if (m_running || m_stop) return {};
    if (m_wake < 0) m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_running = true;
    // The old thread is moved out first, because assigning to a std::thread that is still joinable
    // terminates the program.
    std::thread ended = std::move(m_thread);
    m_thread = std::thread([this] { Run(); });
    return ended;
}

// The eventfd keeps its count, so a wake sent before the keeper reaches poll is not lost: that
// poll returns at once.
void CSignOnPages::Wake() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_wake < 0) return;
    const uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
}

void CSignOnPages::OnReadNoLock(const std::string& path) {
    auto it = m_pages.find(path);
    // Pages of other running programs lie in the same folder and raise events too; they are not in
    // m_pages and are ignored.
    if (it == m_pages.end()) return;
    // Counted from the last read: a browser that reads it again (a reload,
    // the opener and then the browser) still finds it.
    it->second.read = true;
    // With afterReadMs at 30 s, a page read 2 s after writing is due at 32 s, and a second read at
    // 20 s moves that to 50 s.
    it->second.due = Clock::now() + std::chrono::milliseconds(m_options.afterReadMs);
}

void CSignOnPages::Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop) {
        const auto now = Clock::now();
        auto next = Clock::time_point::max();
        for (auto it = m_pages.begin(); it != m_pages.end();) {
            if (it->second.due <= now) {
                RemovePage(it->first);
                it = m_pages.erase(it);
            } else {
                next = std::min(next, it->second.due);
                ++it;
            }
        }
        // Leaving here keeps the lock until m_running is false, so a page added next finds no
        // keeper running and StartNoLock starts a new one. It also means next is a real deadline
        // below.
        if (m_pages.empty()) break;
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};  // -1 is left out by poll
        lock.unlock();
        ::poll(fds, 2, WaitMs(next - now));
        uint64_t wakes = 0;
        // Reading sets the eventfd back to zero; otherwise every later poll would return
        // immediately.
        if (fds[1].fd >= 0) (void)!::read(fds[1].fd, &wakes, sizeof wakes);
        const std::vector<std::pair<int, std::string>> reads = ReadEvents(fds[0].fd);
        lock.lock();
        // Applied before the loop checks deadlines again, so a page read just before its time gets
        // its extension instead of being removed.
        OnReadsNoLock(reads);
    }
    m_running = false;
}

void CSignOnPages::OnReadsNoLock(const std::vector<std::pair<int, std::string>>& reads) {
    for (const auto& [wd, name] : reads) {
        auto folder = m_watches.find(wd);
        if (folder != m_watches.end()) OnReadNoLock(folder->second + "/" + name);
    }
}

void CSignOnPages::Stop() {
    std::thread keeper;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
        // Taken out under the lock but joined after its release, since Run must lock again before
        // it can see m_stop and end.
        keeper = std::move(m_thread);
    }
    Wake();
    if (keeper.joinable()) keeper.join();
    std::lock_guard<std::mutex> lock(m_lock);
    // The keeper has been joined by now, so nothing else in it competes for these events.
    OnReadsNoLock(ReadEvents(m_inotify));  // reads the keeper had not taken in
    for (const auto& [path, page] : m_pages)
        if (page.read) RemovePage(path);
    // Only the record is dropped; files of unread pages stay on disk.
    m_pages.clear();
    m_running = false;
    m_stop = false;
}

}  // namespace usersystem
