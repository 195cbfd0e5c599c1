// BaseThread: a small reusable worker that runs its run() on a detached
// thread of its own, one run at a time.
//
// Ownership: a BaseThread is always held by a std::shared_ptr (make it with
// std::make_shared).  Start() hands the new thread a second reference, so
// the object outlives its run even when its owner lets go meanwhile; the
// owner never has to wait for a run to end, and the thread never touches a
// freed object.  Derived classes are destroyed through this base, so the
// destructor is virtual.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class BaseThread : public std::enable_shared_from_this<BaseThread> {
public:
    BaseThread() = default;
    virtual ~BaseThread() = default;
    BaseThread(const BaseThread&) = delete;
    BaseThread& operator=(const BaseThread&) = delete;

    // Starts run() on a new detached thread.  False while a run is in
    // progress (from a start until its run has returned), when the object
    // is not held by a shared_ptr, or when no thread could be made.
    bool Start();
    // A run is in progress.
    bool IsRunning() const;
    // Waits up to timeout for the run in progress to end; true when none
    // runs (any more).  Never call it from the thread a run reports to
    // while the run may be waiting for that thread.
    bool WaitFinished(std::chrono::milliseconds timeout) const;

protected:
    // The work of one run; empty in the base.
    virtual void run() {}

    // Guards the run flags; derived classes may use it for their own
    // short sections (never held across a call that waits).
    mutable std::mutex m_lock;

private:
    void ThreadProc();

    mutable std::condition_variable m_finishedSignal;
    bool m_finished = true;  // the last run has ended (or none started)
};
