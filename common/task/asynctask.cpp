#include "common/task/asynctask.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <vector>

#include "common/processobjects.h"
#include "common/threadpool.h"
#include "platform/soui/core/slog.h"

namespace {

// Holds the queue's lock for a scope.  It is held only for a few steps of
// its tables, so a thread that finds it taken tries again for a moment
// before it sleeps: a sleep on the lock costs a wake-up and two context
// switches, far more than the wait.
class QueueLock {
public:
    explicit QueueLock(SOUI::SCriticalSection& cs) : m_cs(cs) {
        for (int i = 0; i < kSpins; ++i) {
            if (m_cs.TryEnter()) return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        m_cs.Enter();
    }
    ~QueueLock() {
        m_cs.Leave();
    }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

private:
    static constexpr int kSpins = 100;
    SOUI::SCriticalSection& m_cs;
};

}  // namespace

bool CTask::IsSame(CTask*) {
    m_neverSame = true;
    return false;
}

ITaskSink* CTaskSinkGate::Enter() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sink) m_inProgress.push_back(std::this_thread::get_id());
    return m_sink;
}

void CTaskSinkGate::Leave() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Any entry of this thread will do: they are alike.
        auto it = std::find(m_inProgress.begin(), m_inProgress.end(), std::this_thread::get_id());
        if (it != m_inProgress.end()) m_inProgress.erase(it);
    }
    m_idle.notify_all();
}

void CTaskSinkGate::Detach() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sink) m_waitAtDetach = m_sink->DetachWaitsForNotices();
    m_sink = nullptr;
}

void CTaskSinkGate::WaitForNotices() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_waitAtDetach) return;
    m_idle.wait(lock, [&] {
        return std::all_of(m_inProgress.begin(), m_inProgress.end(),
                           [&](std::thread::id t) { return t == self; });
    });
}

bool CTask::Cancel(bool detach) {
    // The sink goes before the flag: a running task that sees the flag
    // finds no sink to notify.
    if (detach) m_gate->Detach();
    m_status = TASK_STATUS_CANCELLED;
    return true;
}

bool CTask::QueryFlag() {
    return true;
}
bool CTask::IsRunning() {
    return m_status == TASK_STATUS_RUNNING;
}
bool CTask::IsCancelled() {
    return m_status == TASK_STATUS_CANCELLED;
}

void CTask::NotifyComplete() {
    m_gate->Notify([&](ITaskSink& sink) { sink.OnTaskComplete(this, m_userData, 0); });
}

void CTask::NotifyResult(int code, void* data) {
    m_gate->Notify([&](ITaskSink& sink) { sink.OnTaskResult(this, code, m_userData, data); });
}

void CTask::SetProgress(int percent) {
    m_progress = percent;
    m_gate->Notify([&](ITaskSink& sink) { sink.OnTaskProgress(this, static_cast<double>(percent), 100.0); });
}

CAsyncTask& CAsyncTask::GetInstance() {
    static CAsyncTask instance;
    return instance;
}

CAsyncTask::CAsyncTask() {
    GetGeneralTaskPool().SetMaxThreads(100);
    GetConversionTaskPool().SetMaxThreads(5);
    GetGeneralTaskPool().SetIdleTimeout(kTaskPoolIdleTimeout);
    GetConversionTaskPool().SetIdleTimeout(kTaskPoolIdleTimeout);
}

CAsyncTask::~CAsyncTask() {
    Shared& s = *m_shared;
    // Tasks that end during the wait leave the queue as usual, so the wait
    // ends as soon as the queue is empty.
    for (int round = 0; round < m_waitRounds && Count() > 0; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_waitMs));
    std::vector<std::unique_ptr<CTask>> dropped;
    QueueLock lock(s.lock);
    s.stopping = true;
    // A task handed to a pool is left to its pooled body, which deletes it
    // (without running it, when it had not started): deleting it here could
    // pull the object from under the running code.  The other tasks are
    // deleted here, after the lock is released.
    for (auto& [type, bucket] : s.byType) {
        for (auto& task : bucket.tasks) {
            if (task->m_queuedToPool) {
                int fresh = TASK_STATUS_NEW;
                task->m_status.compare_exchange_strong(fresh, TASK_STATUS_CANCELLED);
                const int id = task->GetId();
                s.handedOff.emplace(id, std::move(task));
            } else {
                dropped.push_back(std::move(task));
            }
        }
    }
    s.byType.clear();
    s.byId.clear();
}

void CAsyncTask::SetShutdownWait(int rounds, int msPerRound) {
    m_waitRounds = rounds;
    m_waitMs = msPerRound;
}

std::unique_ptr<CTask> CAsyncTask::Shared::UnlinkNoLock(int id) {
    auto found = byId.find(id);
    if (found == byId.end()) return nullptr;
    Place& place = found->second;
    std::unique_ptr<CTask> task = std::move(*place.at);
    place.bucket->tasks.erase(place.at);
    if (place.key)
        place.bucket->keys.erase(*place.key);
    else
        --place.bucket->unkeyed;
    byId.erase(found);
    return task;
}

bool CAsyncTask::Shared::HasSameNoLock(Bucket& bucket, CTask& task, const std::optional<std::string>& key) {
    if (key) {
        // Keyed tasks are compared by their keys alone; when the type also
        // has tasks without a key queued, the post asks IsSame as before.
        if (bucket.keys.count(*key)) return true;
        if (bucket.unkeyed == 0) return false;
    }
    for (auto& queued : bucket.tasks) {
        if (task.IsSame(queued.get())) return true;
        // The base answer: no queued task can be the same work.
        if (task.m_neverSame) return false;
    }
    return false;
}

int CAsyncTask::PostTask(CTask* task, bool start) {
    if (!task) return -1;
    // A refused task is deleted when this goes out of scope, outside the
    // lock: its destructor may take other locks.
    std::unique_ptr<CTask> owned(task);
    const int type = task->GetType();
    const int id = AddTask(owned, start);
    if (id == -1) return -1;
    if (start) {
        ZLOG(SOUI::LOG_LEVEL_INFO, "Task Start id =%d ", id);
        Start(task, id, type);
    }
    return id;
}

int CAsyncTask::AddTask(std::unique_ptr<CTask>& task, bool start) {
    Shared& s = *m_shared;
    int id;
    {
        // The search for an equal task and the insertion are one step under
        // the lock, so two threads posting equal tasks at once cannot both
        // queue them.  Only tasks of the same type are asked.
        // The key is asked before the lock is taken: making it may allocate.
        std::optional<std::string> key = task->SameKey();
        QueueLock lock(s.lock);
        Shared::Bucket& bucket = s.byType[task->GetType()];
        if (Shared::HasSameNoLock(bucket, *task, key)) return -1;
        auto place = s.byId.try_emplace(++GetTaskIdCounter()).first;
        id = place->first;
        task->SetId(id);
        task->m_queuedToPool = start;
        bucket.tasks.push_back(std::move(task));
        if (key)
            bucket.keys.insert(*key);
        else
            ++bucket.unkeyed;
        place->second = Shared::Place{&bucket, std::prev(bucket.tasks.end()), std::move(key)};
    }
    ZLOG(SOUI::LOG_LEVEL_INFO, "AddTask id = %d", id);
    return id;
}

bool CAsyncTask::Start(int id) {
    ZLOG(SOUI::LOG_LEVEL_INFO, "Task Start id =%d ", id);
    if (id == -1) return false;
    CTask* task;
    {
        QueueLock lock(m_shared->lock);
        task = m_shared->FindNoLock(id);
        if (!task) return true;
        if (task->IsRunning() || task->m_queuedToPool) return false;
        task->m_queuedToPool = true;
    }
    return Start(task, id, task->GetType());
}

bool CAsyncTask::Start(CTask* task, int id, int type) {
    ThreadPool& pool = type == kConversionTaskType ? GetConversionTaskPool() : GetGeneralTaskPool();
    try {
        pool.Post([shared = m_shared, task, id] { Run(shared, task, id); });
    } catch (const std::exception& e) {
        // Only while the process is ending.  No body will delete the task:
        // the queue owns it again (or, when it was removed meanwhile, it is
        // deleted now).
        std::unique_ptr<CTask> removed;
        {
            QueueLock lock(m_shared->lock);
            if (CTask* queued = m_shared->FindNoLock(id)) {
                queued->m_queuedToPool = false;
            } else if (auto it = m_shared->handedOff.find(id); it != m_shared->handedOff.end()) {
                removed = std::move(it->second);
                m_shared->handedOff.erase(it);
            }
        }
        ZLOG(SOUI::LOG_LEVEL_ERROR, "task id = %d ,start error = %s", id, e.what());
        return false;
    }
    return true;
}

void CAsyncTask::Run(const std::shared_ptr<Shared>& shared, CTask* task, int id) {
    // A cancel that arrived before this point wins: the task never runs.
    int fresh = TASK_STATUS_NEW;
    if (task->m_status.compare_exchange_strong(fresh, TASK_STATUS_RUNNING)) {
        try {
            task->Run();
        } catch (const std::exception& e) {
            ZLOG(SOUI::LOG_LEVEL_ERROR, "task id = %d ,run error = %s", id, e.what());
        } catch (...) {
            ZLOG(SOUI::LOG_LEVEL_ERROR, "task id = %d ,run error unknow", id);
        }
        // A task cancelled during its run stays marked cancelled.
        int running = TASK_STATUS_RUNNING;
        task->m_status.compare_exchange_strong(running, TASK_STATUS_DONE);
    }
    // Deleted when this goes out of scope, after the lock is released: a
    // task's destructor may take other locks.
    std::unique_ptr<CTask> done;
    bool stopping;
    {
        QueueLock lock(shared->lock);
        stopping = shared->stopping;
        done = shared->UnlinkNoLock(id);
        if (!done) {
            auto it = shared->handedOff.find(id);
            if (it != shared->handedOff.end()) {
                done = std::move(it->second);
                shared->handedOff.erase(it);
            }
        }
    }
    if (!stopping) ZLOG(SOUI::LOG_LEVEL_INFO, "Task Remove id =%d ", id);
}

bool CAsyncTask::RemoveTask(int id) {
    Shared& s = *m_shared;
    // Deleted when this goes out of scope, after the lock is released: a
    // task's destructor may take other locks.
    std::unique_ptr<CTask> removed;
    bool found;
    {
        QueueLock lock(s.lock);
        removed = s.UnlinkNoLock(id);
        found = removed != nullptr;
        if (found && removed->m_queuedToPool) {
            // Its pooled body deletes it, without running it when it has not
            // started yet.
            int fresh = TASK_STATUS_NEW;
            removed->m_status.compare_exchange_strong(fresh, TASK_STATUS_CANCELLED);
            s.handedOff.emplace(id, std::move(removed));
        }
    }
    ZLOG(SOUI::LOG_LEVEL_INFO, "Task Remove id =%d ", id);
    return found;
}

bool CAsyncTask::Cancel(int id, bool detach) {
    ZLOG(SOUI::LOG_LEVEL_INFO, "Task Cancel id =%d ", id);
    std::shared_ptr<CTaskSinkGate> gate;
    {
        QueueLock lock(m_shared->lock);
        CTask* task = m_shared->FindNoLock(id);
        if (!task) return false;
        if (detach) gate = task->m_gate;
        task->Cancel(detach);
    }
    // Outside the lock: the notice under way may post tasks.  The gate
    // outlives the task, which may end meanwhile.
    if (gate) gate->WaitForNotices();
    return true;
}

bool CAsyncTask::CancelAll(bool detach) {
    ZLOG(SOUI::LOG_LEVEL_INFO, "Task CancelAll");
    std::vector<std::shared_ptr<CTaskSinkGate>> gates;
    {
        QueueLock lock(m_shared->lock);
        for (auto& [type, bucket] : m_shared->byType)
            for (auto& t : bucket.tasks) {
                if (detach) gates.push_back(t->m_gate);
                t->Cancel(detach);
            }
    }
    for (auto& gate : gates) gate->WaitForNotices();
    return true;
}

bool CAsyncTask::IsRuning(int id) {
    bool running;
    {
        QueueLock lock(m_shared->lock);
        CTask* task = m_shared->FindNoLock(id);
        if (!task) return false;
        running = task->IsRunning();
    }
    ZLOG(SOUI::LOG_LEVEL_INFO, "task id = %d ,run status = %d", id, running ? 1 : 0);
    return running;
}

CTask* CAsyncTask::GetTask(int id) {
    QueueLock lock(m_shared->lock);
    return m_shared->FindNoLock(id);
}

bool CAsyncTask::VisitTask(int id, const std::function<void(CTask&)>& visit) {
    QueueLock lock(m_shared->lock);
    CTask* task = m_shared->FindNoLock(id);
    if (!task) return false;
    visit(*task);
    return true;
}

size_t CAsyncTask::Count() {
    QueueLock lock(m_shared->lock);
    return m_shared->byId.size();
}
