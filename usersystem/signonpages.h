// Sign-on pages: small HTML pages in the user's private runtime folder
// (platform::PrivateRuntimeDir, 0700; each page 0600) that send the browser
// on to an address carrying a secret (a one-time sign-on token, a payment
// page's key).  The browser opener is handed only the page's path, because
// every local user can read a program's arguments; the secret is only in
// the page.
//
// A page is kept only as long as the browser may still need it:
//   - once something has read it, it is removed afterReadMs after its last
//     read (the opener looks at the file to choose the browser before the
//     browser reads it, so the first read is not yet the browser's);
//   - unread, it is removed lifetimeMs after it was written;
//   - at Stop (the program quits) pages already read are removed;
//   - what a program that has ended left (a crash, a kill, a quit right
//     after opening one) is removed by the next Sweep, at the next start.
// Reads are seen through inotify on the folder (an open for reading closed,
// or a read); the keeper thread sleeps until the next page is due or a read
// comes in, and ends when no page is left.
//
// Pages are named "signon-<run>-XXXXXX.html", run being the maker's
// platform::ProcessRunId, so that a Sweep tells what an ended program left
// (removed at once) from the pages of one still running, another start of
// the desktop program or the service (left to their maker).  A page of this
// process's own run (left unread by an earlier Stop) and a page that names
// no maker are kept until lifetimeMs after they were written.  Only regular
// files of that name that belong to the user are removed, never through a
// symbolic link.
//
// Threads: every member may be called from any thread; one lock guards the
// pages, the options and the keeper's state.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace usersystem {

struct SignOnPageOptions {
    // An unread page is removed this long after it was written.
    int64_t lifetimeMs = 10 * 60 * 1000;
    // A read page is removed this long after its last read.
    int64_t afterReadMs = 30 * 1000;
};

class CSignOnPages {
public:
    static CSignOnPages& GetInstance();

    CSignOnPages() = default;
    ~CSignOnPages();
    CSignOnPages(const CSignOnPages&) = delete;
    CSignOnPages& operator=(const CSignOnPages&) = delete;

    // Writes a page that sends the browser to url and keeps it as the class
    // comment says.  Answers the page's path, or "" when there is no safe
    // runtime folder or the page could not be written.  Sweeps the folder
    // first.
    std::string Write(const std::string& url);

    // Takes the sign-on pages found in the runtime folder: those of a
    // program that has ended are removed now; those of this run and those
    // that name no maker now when written lifetimeMs ago, else when their
    // time is up; those of another running program are left to it.
    void Sweep();

    // Ends the keeper thread and removes the pages that have been read; the
    // unread ones stay for the next Sweep.  A later Write or Sweep starts
    // the keeper again.
    void Stop();

    // Applies to pages written or swept from now on.
    void SetOptions(const SignOnPageOptions& options);
    SignOnPageOptions Options() const;
    // How many pages are being kept.
    size_t KeptCount() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Page {
        Clock::time_point due;  // removed then
        bool read = false;
    };

    // Sweeps folder into m_pages; the caller holds m_lock.
    void SweepNoLock(const std::string& folder);
    // This process's run id ("" when it cannot be read); the caller holds
    // m_lock.
    const std::string& RunIdNoLock();
    // Keeps path until due; the caller holds m_lock.
    void KeepNoLock(const std::string& path, Clock::time_point due);
    // Watches folder for reads; false when inotify is not available.
    bool WatchNoLock(const std::string& folder);
    // Starts the keeper thread unless it runs; a thread that has ended is
    // handed back to be joined outside the lock.
    std::thread StartNoLock();
    void Run();
    // Moves the deadline of a page that has just been read.
    void OnReadNoLock(const std::string& path);
    // The same for read events: (inotify watch, page name).
    void OnReadsNoLock(const std::vector<std::pair<int, std::string>>& reads);
    void Wake();

    mutable std::mutex m_lock;
    SignOnPageOptions m_options;
    std::string m_runId;                   // this process's run, once a page was written or swept
    std::map<std::string, Page> m_pages;   // by path
    std::map<int, std::string> m_watches;  // inotify watch to folder
    int m_inotify = -1;
    int m_wake = -1;  // eventfd
    bool m_running = false;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace usersystem
