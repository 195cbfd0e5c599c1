#include "common/heaptrim.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>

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
