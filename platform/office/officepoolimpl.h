// The office pool's inside, shared by its files: officepool.cpp (slots, the
// watchdog, the exit steps and the public calls), officestart.cpp (starting,
// connecting and stopping a process) and officeconvert.cpp (one conversion
// and the warm-up).  Not for callers outside the layer.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <osl/file.hxx>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/office/childprocess.h"
#include "platform/office/officepool.h"

namespace platform {

namespace uno = com::sun::star::uno;
namespace beans = com::sun::star::beans;
namespace frame = com::sun::star::frame;
namespace lang = com::sun::star::lang;
namespace css = com::sun::star;

namespace officeuno {

inline std::string ToUtf8(const rtl::OUString& s) {
    return rtl::OUStringToOString(s, RTL_TEXTENCODING_UTF8).getStr();
}

inline rtl::OUString FromUtf8(const std::string& s) {
    return rtl::OUString(s.data(), static_cast<sal_Int32>(s.size()), RTL_TEXTENCODING_UTF8);
}

// A file URL for a local path; relative paths are taken from the current
// folder.  Empty on failure.
inline rtl::OUString FileUrl(const std::string& path) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) return {};
    rtl::OUString url;
    if (osl::FileBase::getFileURLFromSystemPath(FromUtf8(abs.lexically_normal().string()), url) !=
        osl::FileBase::E_None)
        return {};
    return url;
}

inline beans::PropertyValue Prop(const char* name, const uno::Any& value) {
    beans::PropertyValue p;
    p.Name = rtl::OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

template <typename T>
uno::Sequence<T> ToSequence(const std::vector<T>& v) {
    return uno::Sequence<T>(v.data(), static_cast<sal_Int32>(v.size()));
}

// Registers the exit step that ends the starts still running (once; a
// program that ends before any process was connected needs it).
void RegisterStartsExitStep();
// Registers the exit step that stops every process (once, when the first
// process is connected, so that it runs while UNO's libraries still work).
void RegisterKillExitStep();

}  // namespace officeuno

// One LibreOffice process and its connection.  Owned by the pool; used by
// one conversion at a time (the slot's busy flag).  The thread that set
// busy owns the members not marked as guarded; while the slot is idle, the
// watchdog may reap its ended process under the pool's lock.
struct Slot {
    using Clock = std::chrono::steady_clock;
    size_t index = 0;
    bool busy = false;
    // Busy with a start of Prestart's: a conversion waits for it rather than
    // starting one more process beside it.  Guarded by the pool's lock.
    bool startingAhead = false;
    ChildProcess child;
    pid_t pid = -1;  // running process, guarded by the pool's lock (the watchdog reads it)
    Clock::time_point deadline = Clock::time_point::max();  // guarded by the pool's lock
    bool timedOut = false;                                  // guarded by the pool's lock
    bool overMemory = false;                                // guarded by the pool's lock
    int served = 0;                                         // conversions run by the current process
    std::string pipe;                                       // name of the process's UNO pipe
    // Lock of the kept profile the process runs on (-1: a temporary
    // profile); the process holds it too.  Released when the process stops.
    int profileLock = -1;
    uno::Reference<frame::XDesktop2> desktop;
    uno::Reference<css::document::XTypeDetection> detection;
    // The connection to the process; disposing it ends its threads.
    // Guarded by the pool's lock (the exit handler disposes it).
    uno::Reference<lang::XComponent> bridge;
};

struct OfficePool::Impl {
    mutable std::mutex lock;
    std::condition_variable freed;  // a slot became free
    std::condition_variable tick;   // wakes the watchdog and the starts waiting to connect
    OfficeSettings settings;
    std::vector<std::unique_ptr<Slot>> slots;
    std::string root;  // private folder of the profiles, created on first use
    unsigned pipeCounter = 0;
    std::thread watchdog;
    bool stopWatchdog = false;
    // Set by the exit step for good: no conversion starts any more.
    bool closed = false;
    // Threads of Prestart, each with its flag set once it has released its
    // slot (guarded by lock); joined by the next Prestart, Shutdown and the
    // exit step.
    struct Starter {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Starter> starters;

    // A free slot, marked busy; null once the pool is closed.
    Slot* AcquireSlot();
    void ReleaseSlot(Slot* s);
    bool StartProcess(Slot* s, std::string& error);
    // Locks and prepares the slot's kept profile (made anew when fresh);
    // false when it cannot be had, *why telling the reason.
    bool TakeKeptProfile(Slot* s, const OfficeSettings& cfg, bool fresh, std::string* profile, bool* reused,
                         std::string* why);
    // Starts LibreOffice on the profile and connects to it; *ran tells
    // whether LibreOffice ran at all (so that a failure may lie with the
    // profile).
    bool Launch(Slot* s, const OfficeSettings& cfg, const uno::Reference<uno::XComponentContext>& context,
                const std::string& profile, const std::string& log, std::string& error, bool* ran);
    // Whether the pool closed (the program ends); then the start stops here:
    // the slot's process is stopped and error set.
    bool EndedByClose(Slot* s, std::string& error);
    // Stops the slot's process: kills it at once, reaps it and lets go of
    // its connection, profile lock and pipe.
    void StopProcess(Slot* s);
    // Converts one document; ownDocument: one of the pool's own (the
    // warm-up), for which the test hooks of the settings are not called.
    OfficeResult Run(Slot* s, const OfficeJob& job, bool ownDocument = false);
    // The end of a conversion: a bound exceeded or the process gone fails
    // it; otherwise the file written at partial is moved to the target
    // (removed on any failure).
    void FinishConversion(Slot* s, const OfficeJob& job, const std::string& partial, OfficeResult& result);
    void WatchdogLoop();
    void KillBusyNoLock();
    // Whether no slot is busy (lock held).
    bool NoSlotBusyNoLock() const {
        for (auto& s : slots)
            if (s->busy) return false;
        return true;
    }
    // Takes the starters out whose threads have ended (all with every),
    // for joining outside the lock.
    std::vector<std::thread> TakeStartersNoLock(bool every);
    // A Prestart thread's work: starts the process of the slot it was given
    // busy, warms it up, and releases the slot.
    void StartAside(Slot* s);
    // Whether the program is ending (Close or the exit step): nothing is
    // started or converted any more.
    bool Closing() {
        std::lock_guard<std::mutex> guard(lock);
        return closed;
    }
    // Waits for pause, or less once the pool closes (Close and the exit step
    // wake it), so that a start waiting for its process to listen ends with
    // the program rather than after its next try.
    void PauseUnlessClosing(std::chrono::milliseconds pause) {
        std::unique_lock<std::mutex> guard(lock);
        tick.wait_for(guard, pause, [this] { return closed; });
    }
    // Has a started process convert a Word document of ours to PDF once, so
    // that what LibreOffice does only for its first document (loading the
    // import and export filters, setting up the check of document
    // signatures with its certificate stores: a second and more) is done
    // before the user's first document comes.  Whether it converted.
    bool WarmUp(Slot* s);
    // Whether the slot's process still runs; one that ended is reaped and
    // its id forgotten in the same step, under the lock, so that the
    // watchdog never signals an id that is no longer ours.
    bool Alive(Slot* s);
    void EnsureWatchdogNoLock();
};

}  // namespace platform
