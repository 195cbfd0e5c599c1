#include "common/heaptrim.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

CHeapTrimmer::CHeapTrimmer(const THeapTrimOptions& options) : m_options(options) {
    // The thread takes no signals: the program's signal watcher waits for
    // them on its own thread.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    m_thread = std::thread([this] { Loop(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

CHeapTrimmer::~CHeapTrimmer() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

size_t CHeapTrimmer::FreeBytes() {
    return mallinfo2().fordblks;
}

bool CHeapTrimmer::TrimIfAbove(size_t minFreeBytes) {
    if (FreeBytes() <= minFreeBytes) return false;
    malloc_trim(0);
    return true;
}

bool CHeapTrimmer::Look() {
    std::lock_guard<std::mutex> lock(m_lookMutex);
    const struct mallinfo2 info = mallinfo2();
    if (info.fordblks <= m_options.minFreeBytes) return false;
    if (m_trimmed && info.uordblks == m_heapUsedAtTrim && info.hblkhd == m_mappedUsedAtTrim) return false;
    malloc_trim(0);
    m_heapUsedAtTrim = info.uordblks;
    m_mappedUsedAtTrim = info.hblkhd;
    m_trimmed = true;
    return true;
}

void CHeapTrimmer::Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_cv.wait_for(lock, std::chrono::milliseconds(m_options.periodMs), [this] { return m_stop; })) {
        lock.unlock();
        Look();
        lock.lock();
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

// A sanitizer's allocator replaces glibc's, and its caches with it.
void StartWithSmallThreadCaches(char**) {}

#else

namespace {

constexpr char kTunables[] = "GLIBC_TUNABLES";
constexpr char kThreadCacheTunable[] = "glibc.malloc.tcache_count";
// Set only between the two starts: the user's GLIBC_TUNABLES behind "=", or
// "-" when the user had none.
constexpr char kUsersTunables[] = "ZARIX_USERS_GLIBC_TUNABLES";

// Whether a GLIBC_TUNABLES value ("name=value:name=value") sets name.
bool SetsTunable(std::string_view tunables, std::string_view name) {
    while (!tunables.empty()) {
        const size_t end = tunables.find(':');
        const std::string_view entry = tunables.substr(0, end);
        if (entry.substr(0, entry.find('=')) == name) return true;
        if (end == std::string_view::npos) break;
        tunables.remove_prefix(end + 1);
    }
    return false;
}

// Puts GLIBC_TUNABLES back as kUsersTunables recorded it.
void RestoreUsersTunables(const std::string& recorded) {
    if (!recorded.empty() && recorded[0] == '=')
        setenv(kTunables, recorded.c_str() + 1, 1);
    else
        unsetenv(kTunables);
    unsetenv(kUsersTunables);
}

}  // namespace

void StartWithSmallThreadCaches(char** argv) {
    if (const char* recorded = getenv(kUsersTunables)) {
        RestoreUsersTunables(recorded);
        return;
    }
    const char* users = getenv(kTunables);
    if (users && SetsTunable(users, kThreadCacheTunable)) return;
    const std::string record = users ? std::string("=") + users : std::string("-");
    std::string tunables = users && *users ? std::string(users) + ":" : std::string();
    tunables += std::string(kThreadCacheTunable) + "=" + std::to_string(kMallocThreadCacheBlocks);
    if (setenv(kUsersTunables, record.c_str(), 1) != 0 || setenv(kTunables, tunables.c_str(), 1) != 0) {
        RestoreUsersTunables(record);
        return;
    }
    execv("/proc/self/exe", argv);
    // Not started again (no /proc, say): glibc's cache it is.
    RestoreUsersTunables(record);
}

#endif
