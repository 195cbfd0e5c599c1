#include "common/task/asynctask.h"

#include <chrono>
#include <exception>
#include <thread>

#include "common/processobjects.h"
#include "common/threadpool.h"
#include "platform/soui/core/slog.h"

bool CTask::IsSame(CTask*) {
    return false;
}

bool CTask::Cancel(bool detach) {
    m_status = TASK_STATUS_CANCELLED;
    if (detach) m_sink = nullptr;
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
    if (ITaskSink* sink = Sink()) sink->OnTaskComplete(this, m_userData, 0);
}

int CTask::NotifyResult(int code, void* data) {
    if (ITaskSink* sink = Sink()) sink->OnTaskResult(this, code, m_userData, data);
    return 1;
}

void CTask::SetProgress(int percent) {
    m_progress = percent;
    if (ITaskSink* sink = Sink()) sink->OnTaskProgress(this, static_cast<double>(percent), 100.0);
}

CAsyncTask& CAsyncTask::GetInstance() {
    static CAsyncTask instance;
    return instance;
}

CAsyncTask::CAsyncTask() {
    GetGeneralTaskPool().SetMaxThreads(100);
    GetConversionTaskPool().SetMaxThreads(5);
}

CAsyncTask::~CAsyncTask() {
    Shared& s = *m_shared;
    s.stopping = true;
    for (int round = 0; round < m_waitRounds && Count() > 0; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_waitMs));
    SOUI::SAutoLock lock(s.lock);
    // A task whose Run has not returned is handed to its pooled body, which
    // deletes it when Run returns; deleting it here would pull the object
    // from under the running code.  Tasks waiting in a pool are deleted
    // here: their pooled body finds them gone and does nothing.
    for (auto& task : s.tasks)
        if (task->GetStatus() == TASK_STATUS_RUNNING) s.orphans.push_back(std::move(task));
    s.tasks.clear();
    s.byId.clear();
}

void CAsyncTask::SetShutdownWait(int rounds, int msPerRound) {
    m_waitRounds = rounds;
    m_waitMs = msPerRound;
}

int CAsyncTask::PostTask(CTask* task, bool start) {
    if (!task) return -1;
    std::unique_ptr<CTask> refused;
    int id = -1;
    {
        // The search for an equal task and the insertion are one step under
        // the lock, so two threads posting equal tasks at once cannot both
        // queue them.
        SOUI::SAutoLock lock(m_shared->lock);
        for (auto& queued : m_shared->tasks) {
            if (queued->GetType() == task->GetType() && task->IsSame(queued.get())) {
                refused.reset(task);
                break;
            }
        }
        if (!refused) id = AddTask(task);
    }
    // A refused task is deleted outside the lock: its destructor may take
    // other locks.
    if (refused) return -1;
    if (start) Start(id);
    return id;
}

int CAsyncTask::AddTask(CTask* task) {
    SOUI::SAutoLock lock(m_shared->lock);
    int id = ++GetTaskIdCounter();
    task->SetId(id);
    m_shared->tasks.emplace_back(task);
    m_shared->byId[id] = std::prev(m_shared->tasks.end());
    ZLOG(SOUI::LOG_LEVEL_WARN, "AddTask id = %d", id);
    return id;
}

bool CAsyncTask::Start(int id) {
    ZLOG(SOUI::LOG_LEVEL_WARN, "Task Start id =%d ", id);
    if (id == -1) return false;
    SOUI::SAutoLock lock(m_shared->lock);
    CTask* task = m_shared->FindNoLock(id);
    if (!task) return true;
    if (task->IsRunning() || task->m_queuedToPool) return false;
    task->m_queuedToPool = true;
    ThreadPool& pool =
        task->GetType() == kConversionTaskType ? GetConversionTaskPool() : GetGeneralTaskPool();
    try {
        std::shared_ptr<Shared> shared = m_shared;
        (void)pool.Commit([shared, id] { Run(shared, id); });
    } catch (const std::exception& e) {
        // Only while the process is ending.
        task->m_queuedToPool = false;
        ZLOG(SOUI::LOG_LEVEL_ERROR, "task id = %d ,start error = %s", id, e.what());
        return false;
    }
    return true;
}

void CAsyncTask::Run(const std::shared_ptr<Shared>& shared, int id) {
    CTask* task = nullptr;
    bool run = false;
    {
        SOUI::SAutoLock lock(shared->lock);
        task = shared->FindNoLock(id);
        if (!task) return;  // deleted by the queue's shutdown
        // A cancel that arrived before this point wins: the task never runs.
        int fresh = TASK_STATUS_NEW;
        run = task->m_status.compare_exchange_strong(fresh, TASK_STATUS_RUNNING);
    }
    if (run) {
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
    // From here on the task may be deleted: only the id is used.
    RemoveTask(*shared, id);
}

bool CAsyncTask::RemoveTask(int id) {
    return RemoveTask(*m_shared, id);
}

bool CAsyncTask::RemoveTask(Shared& s, int id) {
    std::unique_ptr<CTask> removed;
    {
        SOUI::SAutoLock lock(s.lock);
        if (s.stopping) {
            // Only an orphan of a destroyed queue is deleted now.
            for (auto it = s.orphans.begin(); it != s.orphans.end(); ++it) {
                if ((*it)->GetId() == id) {
                    removed = std::move(*it);
                    s.orphans.erase(it);
                    break;
                }
            }
            return false;
        }
        ZLOG(SOUI::LOG_LEVEL_WARN, "Task Remove id =%d ", id);
        auto found = s.byId.find(id);
        if (found != s.byId.end()) {
            removed = std::move(*found->second);
            s.tasks.erase(found->second);
            s.byId.erase(found);
        }
    }
    // Deleted outside the lock: a task's destructor may take other locks.
    return removed != nullptr;
}

bool CAsyncTask::Cancel(int id, bool detach) {
    ZLOG(SOUI::LOG_LEVEL_WARN, "Task Cancel id =%d ", id);
    SOUI::SAutoLock lock(m_shared->lock);
    CTask* task = m_shared->FindNoLock(id);
    if (!task) return false;
    task->Cancel(detach);
    return true;
}

bool CAsyncTask::CancelAll(bool detach) {
    ZLOG(SOUI::LOG_LEVEL_WARN, "Task CancelAll");
    SOUI::SAutoLock lock(m_shared->lock);
    for (auto& t : m_shared->tasks) t->Cancel(detach);
    return true;
}

bool CAsyncTask::IsRuning(int id) {
    SOUI::SAutoLock lock(m_shared->lock);
    CTask* task = m_shared->FindNoLock(id);
    if (!task) return false;
    bool running = task->IsRunning();
    ZLOG(SOUI::LOG_LEVEL_WARN, "task id = %d ,run status = %d", id, running ? 1 : 0);
    return running;
}

CTask* CAsyncTask::GetTask(int id) {
    SOUI::SAutoLock lock(m_shared->lock);
    return m_shared->FindNoLock(id);
}

bool CAsyncTask::VisitTask(int id, const std::function<void(CTask&)>& visit) {
    SOUI::SAutoLock lock(m_shared->lock);
    CTask* task = m_shared->FindNoLock(id);
    if (!task) return false;
    visit(*task);
    return true;
}

size_t CAsyncTask::Count() {
    SOUI::SAutoLock lock(m_shared->lock);
    return m_shared->tasks.size();
}
