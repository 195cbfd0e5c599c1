#include "desktop/window/windowtasks.h"

#include <mutex>
#include <unordered_map>

// The sink of every window's tasks.  A task keeps a plain pointer to its
// sink and may be about to call it while its window ends, so the sink is
// never freed; the window a result belongs to is looked up here, by task,
// under the relay's lock.  Entries are made before a task is posted (its
// result may come before PostTask returns) and removed when the window
// cancels or forgets the task; an entry for a freed task is harmless, as a
// new task at the same address is registered over it before it can report.
class TaskResultRelay : public ITaskSink {
public:
    static TaskResultRelay& Get() {
        static TaskResultRelay* relay = new TaskResultRelay;  // never freed, see above
        return *relay;
    }
    void Add(CTask* task, const std::shared_ptr<CWindowTasks::State>& state) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_windows[task] = state;
    }
    void Remove(CTask* task, const CWindowTasks::State* state) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_windows.find(task);
        if (it != m_windows.end() && it->second.get() == state) m_windows.erase(it);
    }

    void OnTaskComplete(CTask*, int, int) override {}
    void OnTaskProgress(CTask* task, double position, double) override {
        if (!task) return;
        std::shared_ptr<CWindowTasks::State> state = Find(task);
        if (!state) return;
        // Posted: the task need not wait for the window.  The task is
        // named by its id and compared by address, never dereferenced on
        // the UI thread (it may have ended meanwhile).
        const int id = task->GetId();
        state->mailbox->Post([state, id, task, position] { state->Progress(id, task, position); });
    }
    void OnTaskResult(CTask* task, int code, int, void* data) override {
        if (!task) return;
        std::shared_ptr<CWindowTasks::State> state = Find(task);
        if (!state) return;
        // The state (and its mailbox) stays alive through the send, held by
        // this thread, even when the window ends meanwhile.
        state->mailbox->Send([&] { state->Deliver(*task, code, data); });
    }
    // The send above waits for the UI thread, which is the one that
    // cancels: a cancel must not wait for it.  Late results are dropped by
    // Deliver, and this sink is never freed.
    bool DetachWaitsForNotices() const override { return false; }

private:
    std::shared_ptr<CWindowTasks::State> Find(CTask* task) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_windows.find(task);
        return it == m_windows.end() ? nullptr : it->second;
    }

    std::mutex m_mutex;
    std::unordered_map<CTask*, std::shared_ptr<CWindowTasks::State>> m_windows;
};

void CWindowTasks::State::Deliver(CTask& task, int code, void* data) {
    // The id was set before the task could run; a task that was cancelled
    // (forgotten) meanwhile is not remembered any more.
    auto it = tasks.find(task.GetId());
    if (ended || it == tasks.end() || it->second.task != &task) return;
    it->second.answered = true;
    if (!it->second.onDone) return;
    // A copy: the continuation may cancel its own task, which forgets it.
    Continuation run = it->second.onDone;
    run(task, code, data);
}

void CWindowTasks::State::Progress(int id, const CTask* task, double percent) {
    auto it = tasks.find(id);
    if (ended || it == tasks.end() || it->second.task != task || it->second.answered ||
        !it->second.onProgress)
        return;
    std::function<void(double)> run = it->second.onProgress;
    run(percent);
}

CWindowTasks::CWindowTasks(std::shared_ptr<CUiMailbox> mailbox) : m_state(std::make_shared<State>()) {
    m_state->mailbox = std::move(mailbox);
}

CWindowTasks::~CWindowTasks() {
    End();
}

ITaskSink* CWindowTasks::Sink() {
    return &TaskResultRelay::Get();
}

int CWindowTasks::PostTask(std::unique_ptr<CTask> task, Continuation onDone,
                           std::function<void(double)> onProgress) {
    if (!task || m_state->ended) return -1;
    ForgetEnded();
    CTask* posted = task.get();
    TaskResultRelay::Get().Add(posted, m_state);
    // Remembered under the id before any result can be delivered: delivery
    // runs on this thread, which is busy here until the map holds the id.
    const int id = CAsyncTask::GetInstance().PostTask(std::move(task), true);
    if (id < 0) {
        TaskResultRelay::Get().Remove(posted, m_state.get());
        return -1;
    }
    m_state->tasks[id] = Posted{posted, std::move(onDone), std::move(onProgress)};
    return id;
}

void CWindowTasks::Cancel(int id) {
    auto it = m_state->tasks.find(id);
    if (it == m_state->tasks.end()) return;
    CAsyncTask::GetInstance().Cancel(id, true);
    TaskResultRelay::Get().Remove(it->second.task, m_state.get());
    m_state->tasks.erase(it);
}

void CWindowTasks::CancelAll() {
    CAsyncTask& queue = CAsyncTask::GetInstance();
    for (const auto& [id, posted] : m_state->tasks) {
        queue.Cancel(id, true);
        TaskResultRelay::Get().Remove(posted.task, m_state.get());
    }
    m_state->tasks.clear();
}

void CWindowTasks::End() {
    m_state->ended = true;
    CancelAll();
}

std::set<int> CWindowTasks::Running() const {
    std::set<int> ids;
    for (const auto& [id, posted] : m_state->tasks)
        if (CAsyncTask::GetInstance().GetTask(id) == posted.task) ids.insert(id);
    return ids;
}

void CWindowTasks::ForgetEnded() {
    // A task leaves the queue once its Run has returned: it reports no more.
    CAsyncTask& queue = CAsyncTask::GetInstance();
    for (auto it = m_state->tasks.begin(); it != m_state->tasks.end();) {
        if (queue.GetTask(it->first) == it->second.task) {
            ++it;
            continue;
        }
        TaskResultRelay::Get().Remove(it->second.task, m_state.get());
        it = m_state->tasks.erase(it);
    }
}
