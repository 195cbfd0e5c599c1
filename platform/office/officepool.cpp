#include "platform/office/officepool.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/fsutil/fsutil.h"
#include "platform/office/officepoolimpl.h"
#include "platform/soui/core/slog.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Resident memory of a process in bytes, from /proc; 0 when unknown.
uint64_t ResidentBytes(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::string line;
    if (!std::getline(statm, line)) return 0;
    // "size resident shared text lib data dt", in pages.
    const size_t space = line.find(' ');
    if (space == std::string::npos) return 0;
    uint64_t pages = 0;
    const char* begin = line.data() + space + 1;
    const char* end = line.data() + line.size();
    auto [ptr, ec] = std::from_chars(begin, end, pages);
    if (ec != std::errc() || ptr == begin) return 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages * static_cast<uint64_t>(pageSize > 0 ? pageSize : 4096);
}

OfficePool::Impl* g_impl = nullptr;

// How long the exit step waits for conversions still running on other
// threads to fail once their processes are killed.
constexpr std::chrono::seconds kExitWaitForConversions{10};

// Set once KillAtExit has run.
std::atomic<bool> g_killedAtExit{false};

// Closes the pool for a program that ends: the watchdog stops, and the
// starts and conversions still running are ended (their processes killed;
// each thread stops its own slot) and waited for a bounded time.  No UNO
// call is made here: at exit, libraries loaded after the exit step was
// registered may be gone already.
void EndStarts(OfficePool::Impl* impl) {
    std::unique_lock<std::mutex> guard(impl->lock);
    impl->closed = true;
    impl->stopWatchdog = true;
    impl->tick.notify_all();
    std::thread watchdog;
    watchdog.swap(impl->watchdog);
    impl->KillBusyNoLock();
    impl->freed.wait_for(guard, kExitWaitForConversions, [impl] { return impl->NoSlotBusyNoLock(); });
    std::vector<std::thread> ended = impl->TakeStartersNoLock(false);
    guard.unlock();
    if (watchdog.joinable()) watchdog.join();
    for (std::thread& t : ended) t.join();
}

// Runs at exit after KillAtExit (registered before it), or alone when the
// program ends before its first process was connected without closing the
// pool first, so that no start runs on into the program's end.
void EndStartsAtExit() {
    OfficePool::Impl* impl = g_impl;
    // After KillAtExit there is nothing left to do (the slots it stopped
    // stay marked busy).
    if (impl && !g_killedAtExit.load()) EndStarts(impl);
}

// Runs at exit, or when the library holding the pool is unloaded: idle
// processes and those of conversions still running on other threads are
// killed (not asked to quit: the program's end does not wait for
// LibreOffice's own); every connection is disposed, so that no bridge thread
// runs on while the program's static objects are destroyed.

void KillAtExit() {
    OfficePool::Impl* impl = g_impl;
    if (!impl) return;
    g_killedAtExit = true;
    std::thread watchdog;
    {
        std::lock_guard<std::mutex> guard(impl->lock);
        impl->closed = true;
        impl->stopWatchdog = true;
        impl->tick.notify_all();
        watchdog.swap(impl->watchdog);
        // Conversions still running on other threads lose their process.
        impl->KillBusyNoLock();
    }
    impl->freed.notify_all();  // callers waiting for a slot give up
    if (watchdog.joinable()) watchdog.join();
    // Those conversions fail now and stop their slots themselves (the
    // bridge disposed, the references released).  They are waited for, a
    // bounded time, so that none of them still uses the UNO libraries while
    // the program's static objects are destroyed and the libraries unloaded.
    std::vector<Slot*> idle;
    std::vector<uno::Reference<lang::XComponent>> busyBridges;
    {
        std::unique_lock<std::mutex> guard(impl->lock);
        impl->freed.wait_for(guard, kExitWaitForConversions, [impl] { return impl->NoSlotBusyNoLock(); });
        // Starts that ended are joined; one still hanging is left to end
        // with the process, like a conversion that did not end in time.
        for (std::thread& t : impl->TakeStartersNoLock(false)) t.join();
        for (OfficePool::Impl::Starter& st : impl->starters) st.thread.detach();
        impl->starters.clear();
        for (auto& s : impl->slots) {
            if (s->busy) {
                busyBridges.push_back(s->bridge);
            } else {
                s->busy = true;
                idle.push_back(s.get());
            }
        }
    }
    for (Slot* s : idle) impl->StopProcess(s);
    // A conversion that did not end in time: disposing its connection (its
    // process is gone) at least joins the bridge's threads.
    for (auto& b : busyBridges) {
        try {
            if (b.is()) b->dispose();
        } catch (const uno::Exception&) {
        }
    }
    std::lock_guard<std::mutex> guard(impl->lock);
    if (!impl->root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(impl->root, ec);
        impl->root.clear();
    }
}

}  // namespace

// Exit handlers run in the reverse order of their registration: KillAtExit,
// registered once UNO and its bridge libraries are loaded, runs while they
// still work, and before EndStartsAtExit.
void officeuno::RegisterStartsExitStep() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(EndStartsAtExit); });
}

void officeuno::RegisterKillExitStep() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(KillAtExit); });
}

bool OfficePool::Impl::Alive(Slot* s) {
    std::lock_guard<std::mutex> guard(lock);
    if (s->child.Running()) return true;
    s->pid = -1;
    return false;
}

void OfficePool::Impl::KillBusyNoLock() {
    for (auto& s : slots)
        if (s->busy && s->pid > 0) {
            kill(-s->pid, SIGKILL);
            kill(s->pid, SIGKILL);
        }
}

void OfficePool::Impl::EnsureWatchdogNoLock() {
    if (watchdog.joinable()) return;
    stopWatchdog = false;
    watchdog = std::thread([this] { WatchdogLoop(); });
}

void OfficePool::Impl::WatchdogLoop() {
    std::unique_lock<std::mutex> guard(lock);
    while (!stopWatchdog) {
        auto now = Clock::now();
        for (auto& s : slots) {
            // An idle process that ended (crashed, or killed by someone) is
            // reaped here rather than left a zombie until its slot is used.
            if (!s->busy && s->pid > 0 && !s->child.Running()) {
                ZLOG(SOUI::LOG_LEVEL_WARN, "idle LibreOffice process %d ended", static_cast<int>(s->pid));
                s->pid = -1;
                continue;
            }
            if (s->pid <= 0 || s->timedOut || s->overMemory) continue;
            // The owner of the slot reaps a killed process; until then its
            // id stays ours.
            if (s->deadline <= now) {
                ZLOG(SOUI::LOG_LEVEL_ERROR, "LibreOffice process %d exceeded the time-out, killing it",
                     static_cast<int>(s->pid));
                s->timedOut = true;
                kill(-s->pid, SIGKILL);
                kill(s->pid, SIGKILL);
            } else if (s->deadline != Clock::time_point::max() && settings.memoryLimitBytes > 0) {
                const uint64_t resident = ResidentBytes(s->pid);
                if (resident > settings.memoryLimitBytes) {
                    ZLOG(SOUI::LOG_LEVEL_ERROR,
                         "LibreOffice process %d holds %llu MiB, above its bound of %llu MiB, killing it",
                         static_cast<int>(s->pid), static_cast<unsigned long long>(resident >> 20),
                         static_cast<unsigned long long>(settings.memoryLimitBytes >> 20));
                    s->overMemory = true;
                    kill(-s->pid, SIGKILL);
                    kill(s->pid, SIGKILL);
                }
            }
        }
        tick.wait_for(guard, std::chrono::milliseconds(100));
    }
}

std::vector<std::thread> OfficePool::Impl::TakeStartersNoLock(bool every) {
    std::vector<std::thread> ended;
    for (auto it = starters.begin(); it != starters.end();) {
        if (every || it->done->load()) {
            ended.push_back(std::move(it->thread));
            it = starters.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

void OfficePool::Impl::StartAside(Slot* s) {
    pid_t waiting = -1;
    if (!Closing()) {  // closed before this thread ran: nothing to start
        // A process that ended while idle is stopped first.
        if (s->desktop.is()) StopProcess(s);
        std::string error;
        if (!StartProcess(s, error)) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "LibreOffice not started ahead: %s", error.c_str());
        } else if (WarmUp(s)) {
            std::lock_guard<std::mutex> guard(lock);
            waiting = s->pid;
        }
    }
    ReleaseSlot(s);
    if (waiting > 0)
        ZLOG(SOUI::LOG_LEVEL_INFO, "LibreOffice process %d started ahead waits for documents",
             static_cast<int>(waiting));
}

Slot* OfficePool::Impl::AcquireSlot() {
    std::unique_lock<std::mutex> guard(lock);
    if (closed) return nullptr;
    EnsureWatchdogNoLock();
    for (;;) {
        if (closed) return nullptr;
        // An idle slot with a running process first, then (unless a process
        // started ahead is on its way) an idle empty one, then a new one.
        Slot* empty = nullptr;
        for (auto& s : slots) {
            if (s->busy) continue;
            if (s->pid > 0) {
                s->busy = true;
                return s.get();
            }
            if (!empty) empty = s.get();
        }
        // A process started ahead is on its way: a second one started now
        // would take the machine's time from it, and both would be ready
        // later than the first alone.
        const bool oneOnItsWay = std::any_of(slots.begin(), slots.end(),
                                             [](const std::unique_ptr<Slot>& s) { return s->startingAhead; });
        if (empty && !oneOnItsWay) {
            empty->busy = true;
            return empty;
        }
        if (!oneOnItsWay && slots.size() < std::max<size_t>(settings.maxProcesses, 1)) {
            auto s = std::make_unique<Slot>();
            s->index = slots.size();
            s->busy = true;
            slots.push_back(std::move(s));
            return slots.back().get();
        }
        freed.wait(guard);
    }
}

void OfficePool::Impl::ReleaseSlot(Slot* s) {
    std::lock_guard<std::mutex> guard(lock);
    s->busy = false;
    s->startingAhead = false;
    s->deadline = Clock::time_point::max();
    freed.notify_all();
}

OfficePool::OfficePool() : impl_(std::make_unique<Impl>()) {}

OfficePool::~OfficePool() = default;

OfficePool& OfficePool::Instance() {
    // Never destroyed: conversions on other threads may still use it while
    // the process exits.  Its processes are stopped by an exit handler.
    static OfficePool* pool = [] {
        auto* p = new OfficePool();
        g_impl = p->impl_.get();
        return p;
    }();
    return *pool;
}

void OfficePool::Configure(const OfficeSettings& settings) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->settings = settings;
}

OfficeSettings OfficePool::Settings() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->settings;
}

OfficeResult OfficePool::Convert(const OfficeJob& job, bool freshProcess) {
    Slot* s = impl_->AcquireSlot();
    if (!s) {
        OfficeResult closing;
        closing.status = OfficeStatus::Unavailable;
        closing.error = "the program is ending";
        return closing;
    }
    if (freshProcess && s->served > 0) impl_->StopProcess(s);
    if (s->desktop.is() && !impl_->Alive(s)) impl_->StopProcess(s);  // died while idle
    OfficeResult result;
    std::string error;
    if (!s->desktop.is() && !impl_->StartProcess(s, error)) {
        result.status = OfficeStatus::Unavailable;
        result.processFailed = true;
        result.error = error;
        ZLOG(SOUI::LOG_LEVEL_ERROR, "LibreOffice unavailable: %s", error.c_str());
    } else {
        result = impl_->Run(s, job);
        if (result.processFailed || result.limitReached) impl_->StopProcess(s);
        if (result.status != OfficeStatus::Ok)
            ZLOG(SOUI::LOG_LEVEL_ERROR, "conversion failed: %s", result.error.c_str());
    }
    impl_->ReleaseSlot(s);
    return result;
}

void OfficePool::Prestart(size_t count) {
    std::vector<std::thread> ended;
    std::vector<Slot*> starting;
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        ended = impl_->TakeStartersNoLock(false);
        if (impl_->closed) return;
        impl_->EnsureWatchdogNoLock();
        const size_t wanted = std::min(count, std::max<size_t>(impl_->settings.maxProcesses, 1));
        // Running, starting or converting (a conversion on an empty slot
        // starts its own process).
        size_t have = 0;
        for (auto& s : impl_->slots)
            if (s->pid > 0 || s->busy) ++have;
        for (auto& s : impl_->slots) {
            if (have + starting.size() >= wanted) break;
            if (!s->busy && s->pid <= 0) {
                s->busy = true;
                s->startingAhead = true;
                starting.push_back(s.get());
            }
        }
        while (have + starting.size() < wanted) {
            auto s = std::make_unique<Slot>();
            s->index = impl_->slots.size();
            s->busy = true;
            s->startingAhead = true;
            starting.push_back(s.get());
            impl_->slots.push_back(std::move(s));
        }
        for (Slot* s : starting) {
            auto done = std::make_shared<std::atomic<bool>>(false);
            Impl* impl = impl_.get();
            std::thread thread([impl, s, done] {
                impl->StartAside(s);
                done->store(true);
            });
            impl_->starters.push_back({std::move(thread), done});
        }
    }
    for (std::thread& t : ended) t.join();
}

std::vector<pid_t> OfficePool::Pids() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    std::vector<pid_t> pids;
    for (auto& s : impl_->slots)
        if (s->pid > 0) pids.push_back(s->pid);
    return pids;
}

void OfficePool::Close() {
    EndStarts(impl_.get());
}

void OfficePool::Shutdown() {
    std::unique_lock<std::mutex> guard(impl_->lock);
    impl_->KillBusyNoLock();
    // Conversions in progress fail now that their process is gone.
    impl_->freed.wait(guard, [&] { return impl_->NoSlotBusyNoLock(); });
    // The starts ahead have released their slots: their threads end now.
    std::vector<std::thread> starters = impl_->TakeStartersNoLock(true);
    std::vector<Slot*> stopping;
    for (auto& s : impl_->slots) {
        s->busy = true;  // keeps conversions off the slot while it stops
        stopping.push_back(s.get());
    }
    guard.unlock();
    for (std::thread& t : starters) t.join();
    for (Slot* s : stopping) impl_->StopProcess(s);
    guard.lock();
    for (Slot* s : stopping) s->busy = false;
    if (!impl_->root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(impl_->root, ec);
        impl_->root.clear();
    }
    impl_->freed.notify_all();
}

}  // namespace platform
