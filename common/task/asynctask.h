// The task framework: CTask (one background operation), ITaskSink (who
// started it and hears of it) and CAsyncTask (the process-wide queue that
// owns every task, refuses duplicates, runs each task on one of two thread
// pools and deletes it once it has run or was cancelled).
//
// Ownership: PostTask takes the task; the queue deletes it after its Run has
// returned (or, when it was cancelled before it started, without running
// it).  Once a task has been handed to a pool, only its pooled body deletes
// it, so a task is never deleted under its running thread, whether it is
// removed or the queue ends while it runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/task/taskevent.h"
#include "common/task/taskreports.h"
#include "platform/soui/core/slock.h"

class CTask;

struct ITaskSink {
    virtual ~ITaskSink() = default;
    virtual void OnTaskComplete(CTask* task, int userData, int unused) = 0;
    virtual void OnTaskProgress(CTask* task, double position, double range) = 0;
    // data points into the task and is valid only during the call; its
    // type is the one the task's class declares (common/task/taskreports.h).
    virtual void OnTaskResult(CTask* task, int code, int userData, void* data) = 0;
    // Whether a detaching cancel (CAsyncTask::Cancel(id, true)) waits for a
    // notice to this sink that is in progress on another thread.  Yes by
    // default, so that the sink may go once the cancel returns.  A sink that
    // hands a notice to another thread and waits there (a window's UI
    // thread, which may be the one cancelling) must answer false, or the
    // two would wait for each other; it must then stay alive for good and
    // drop late notices itself.
    virtual bool DetachWaitsForNotices() const { return true; }
};

// Task states.
enum TaskStatus {
    TASK_STATUS_NEW = 0,
    TASK_STATUS_RUNNING = 1,
    TASK_STATUS_DONE = 3,
    TASK_STATUS_CANCELLED = 4
};

// The sink of one task and the notices under way to it.  Shared by the task
// and a detaching cancel, which waits on it outside the queue's lock while
// the task may end and be deleted.
class CTaskSinkGate {
public:
    explicit CTaskSinkGate(ITaskSink* sink) : m_sink(sink) {}
    // Calls notice with the sink unless it was detached; the call counts as
    // in progress until notice returns.
    template <class Notice>
    void Notify(Notice&& notice) {
        ITaskSink* sink = Enter();
        if (!sink) return;
        struct Leaving {
            CTaskSinkGate* gate;
            ~Leaving() { gate->Leave(); }
        } leaving{this};
        notice(*sink);
    }
    ITaskSink* Sink() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sink;
    }
    // No notice starts after this returns.
    void Detach();
    // After Detach: returns once no notice is in progress on another thread
    // than the caller's (a sink may cancel its own task from inside a
    // notice); at once when the sink answered DetachWaitsForNotices false.
    void WaitForNotices();

private:
    ITaskSink* Enter();
    void Leave();

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    ITaskSink* m_sink;  // null once detached
    bool m_waitAtDetach = true;
    // One entry per notice in progress, by its thread.
    std::vector<std::thread::id> m_inProgress;
};

class CTask {
public:
    CTask(ITaskSink* sink, int userData)
        : m_gate(std::make_shared<CTaskSinkGate>(sink)), m_userData(userData) {}
    virtual ~CTask() = default;
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;

    int GetId() const { return m_id; }
    int GetType() const { return m_type; }
    int GetStatus() const { return m_status; }
    int GetUserData() const { return m_userData; }
    int GetProgress() const { return m_progress; }

    // Whether this task stands for the same work as other (same type id is
    // checked by the queue first).  This base answer, false, stands for a
    // class without a sameness of its own (each task is its own work): the
    // queue learns from the first call that reached it that no queued task
    // can be equal, and asks no further one, so such a post costs the same
    // with 40,000 of its type queued as with none.  An override must not
    // call it.
    virtual bool IsSame(CTask* other);
    // The work this task stands for as a key, for tasks whose sameness is a
    // key: two tasks of one type with equal keys are the same work, tasks
    // with different keys are not, and the key does not change while the
    // task is queued.  The queue then finds an equal queued task by one hash
    // lookup instead of asking IsSame of every queued task of the type, so a
    // post costs the same with 40,000 of its type queued as with none.
    // Empty (the default): the queue asks IsSame, which suits a sameness
    // that depends on the other task's state (running, cancelled).
    virtual std::optional<std::string> SameKey() const { return std::nullopt; }
    virtual bool Run() = 0;
    // Marks the task cancelled; with detach the sink is let go first, so
    // that no notice starts after this returns, nor once the task can see
    // that it is cancelled.  A notice already under way is not waited for
    // here (the queue calls this under its lock): CAsyncTask::Cancel and
    // CancelAll do that after they release the lock.
    virtual bool Cancel(bool detach);
    virtual bool QueryFlag();
    virtual bool IsRunning();
    virtual bool IsCancelled();
    virtual void NotifyComplete();
    virtual void SetProgress(int percent);

protected:
    friend class CAsyncTask;
    void SetId(int id) { m_id = id; }
    void SetStatus(int status) { m_status = status; }
    void SetType(int type) { m_type = type; }
    ITaskSink* Sink() const { return m_gate->Sink(); }

    std::atomic<int> m_progress{0};
    std::atomic<int> m_id{-1};
    // Never null; shared with a detaching cancel that waits on it.
    const std::shared_ptr<CTaskSinkGate> m_gate;
    std::atomic<int> m_status{TASK_STATUS_NEW};
    int m_type = 0;
    int m_userData;

private:
    // The untyped notice to the sink: only the typed reports of
    // common/task/taskreports.h call it, each with the declared type.
    void NotifyResult(int code, void* data);
    template <PointerReportingTask Self>
    friend void ReportSuccess(Self& task, typename Self::Reports::Result* data);
    template <PointerReportingTask Self>
    friend void ReportFailure(Self& task, int code, typename Self::Reports::Failure* data);
    template <PointerReportingTask Self>
    requires std::same_as<typename Self::Reports::Result, typename Self::Reports::Failure>
    friend void ReportResult(Self& task, int code, typename Self::Reports::Result* data);
    template <PointerReportingTask Self>
    friend void ReportResult(Self& task, int code);
    template <ReportingTask Self>
    requires std::same_as<typename Self::Reports::Result, NumberInPlace>
    friend void ReportResult(Self& task, int code, NumberInPlace number);

    // Set once the queue has handed the task to a pool, so that a second
    // Start before the task begins to run does not run it twice.
    bool m_queuedToPool = false;
    // Set by the base IsSame: the class has no sameness of its own.  Read
    // and written under the queue's lock, before the task is queued.
    bool m_neverSame = false;
};

template <PointerReportingTask Self>
void ReportSuccess(Self& task, typename Self::Reports::Result* data) {
    static_cast<CTask&>(task).NotifyResult(0, data);
}

template <PointerReportingTask Self>
void ReportFailure(Self& task, int code, typename Self::Reports::Failure* data) {
    static_cast<CTask&>(task).NotifyResult(code != 0 ? code : 1, data);
}

template <PointerReportingTask Self>
requires std::same_as<typename Self::Reports::Result, typename Self::Reports::Failure>
void ReportResult(Self& task, int code, typename Self::Reports::Result* data) {
    static_cast<CTask&>(task).NotifyResult(code, data);
}

template <PointerReportingTask Self>
void ReportResult(Self& task, int code) {
    static_cast<CTask&>(task).NotifyResult(code, nullptr);
}

template <ReportingTask Self>
requires std::same_as<typename Self::Reports::Result, NumberInPlace>
void ReportResult(Self& task, int code, NumberInPlace number) {
    static_cast<CTask&>(task).NotifyResult(code, reinterpret_cast<void*>(number.value));
}

// Base of the tasks that loop until cancelled: each pass starts with
// WaitNext(period); Cancel wakes the wait at once.
class CLoopingTask : public CTask {
public:
    CLoopingTask(ITaskSink* sink, int userData, bool firstPassAtOnce)
        : CTask(sink, userData), m_event(true, firstPassAtOnce) {}
    bool Cancel(bool detach) override {
        CTask::Cancel(detach);
        m_event.Set();
        return true;
    }

protected:
    // Waits for the period or a wake-up; answers false when the task was
    // cancelled and Run should return.
    bool WaitNext(int periodMs) {
        m_event.Wait(periodMs);
        return !IsCancelled();
    }
    void Wake() { m_event.Set(); }

private:
    CTaskEvent m_event;
};

class CAsyncTask {
public:
    // Type id of the conversion task, which runs on its own pool of five.
    static constexpr int kConversionTaskType = 26;

    static CAsyncTask& GetInstance();

    // Public for tests that need a queue of their own; the programs use the
    // process-wide instance.
    CAsyncTask();
    ~CAsyncTask();
    CAsyncTask(const CAsyncTask&) = delete;
    CAsyncTask& operator=(const CAsyncTask&) = delete;

    // Takes ownership.  Returns the new id, or -1 when an equal task is
    // already queued (the new one is deleted).
    int PostTask(CTask* task, bool start);
    int PostTask(std::unique_ptr<CTask> task, bool start) { return PostTask(task.release(), start); }
    bool Start(int id);
    // Cancels the task (CTask::Cancel).  With detach, no notice reaches the
    // task's sink after this returns: a notice under way on another thread
    // is waited for, outside the queue's lock (unless the sink answers
    // DetachWaitsForNotices false).  A notice in progress on the calling
    // thread is not waited for.
    bool Cancel(int id, bool detach);
    // Cancel for every queued task, with the same wait.
    bool CancelAll(bool detach);
    // Takes the task out of the queue; false when no task has the id.  A
    // task not yet handed to a pool is deleted at once; one handed to a pool
    // is deleted by its pooled body, after Run returns when it is running
    // and without running it when it has not started.
    bool RemoveTask(int id);
    bool IsRuning(int id);
    // The queued task with this id, or null.  Valid only while the task
    // stays queued: use it at once.
    CTask* GetTask(int id);
    // Calls visit with the queued task of this id while the queue's lock is
    // held, so that the task cannot be deleted under the call; false when no
    // task has the id.  visit must be short and must not use the queue.
    bool VisitTask(int id, const std::function<void(CTask&)>& visit);
    size_t Count();

    // The destructor waits while tasks are queued, up to 40 rounds of
    // 100 ms, then deletes the tasks not handed to a pool; a handed one is
    // left to its pooled body (without running, when it has not started).
    // This sets the time of the wait, for tests.
    void SetShutdownWait(int rounds, int msPerRound);

private:
    // What the pooled bodies share with the queue; it outlives the queue
    // while a pool thread still holds it.
    struct Shared {
        SOUI::SCriticalSection lock;
        using TaskList = std::list<std::unique_ptr<CTask>>;
        // The queued tasks of one type, in the order they were posted.
        struct Bucket {
            TaskList tasks;
            // The keys of the queued tasks that answered one (SameKey).
            std::unordered_set<std::string> keys;
            // How many queued tasks answered no key: only these are asked
            // IsSame by a post with a key.
            size_t unkeyed = 0;
        };
        struct Place {
            Bucket* bucket;
            TaskList::iterator at;
            std::optional<std::string> key;
        };
        // The queued tasks by type id, so that the duplicate check of a post
        // sees only the tasks of its own type.  A type's bucket stays once
        // made (the programs use a few fixed type ids).
        std::unordered_map<int, Bucket> byType;
        // Where each queued task is, by id.
        std::unordered_map<int, Place> byId;
        CTask* FindNoLock(int id) {
            auto it = byId.find(id);
            return it == byId.end() ? nullptr : it->second.at->get();
        }
        // Whether a task equal to task (which answered key) is queued in
        // bucket.
        static bool HasSameNoLock(Bucket& bucket, CTask& task, const std::optional<std::string>& key);
        // Takes the task with this id out of the queue; null when none.
        std::unique_ptr<CTask> UnlinkNoLock(int id);
        // Tasks handed to a pool that have left the queue (removed, or the
        // queue was destroyed) before their pooled body finished: the body
        // deletes its task when it ends, and what is left when the last body
        // lets go of this object goes with it.
        std::unordered_map<int, std::unique_ptr<CTask>> handedOff;
        // Set once the queue's destructor has emptied it.
        bool stopping = false;
    };

    // Queues the task under one lock with its duplicate check; with start it
    // is marked as handed to its pool.  Answers the id, or -1 when an equal
    // task is queued (task is then left to the caller).
    int AddTask(std::unique_ptr<CTask>& task, bool start);
    // Hands a task already marked m_queuedToPool to its pool; called
    // without the lock.
    bool Start(CTask* task, int id, int type);
    // The pooled body of a task: runs it unless it was cancelled first, then
    // takes it out of the queue and deletes it.  The task is used without
    // the lock: nothing else deletes a task once it is handed to a pool.
    static void Run(const std::shared_ptr<Shared>& shared, CTask* task, int id);

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    int m_waitRounds = 40;
    int m_waitMs = 100;
};
