// The tasks a window starts, each with its continuation: what runs with the
// task's result, typed, on the window's UI thread.
//
//   Tasks().Post(std::make_unique<CPrinterListTask>(CWindowTasks::Sink(), TASK_TYPE_PRINTER_LIST),
//                [this](const TaskResult<ArrayStruct<_HostPrinterInfo>>& r) { ... });
//
// The continuation names the type of the data the task reports (the task's
// documented result type) in its parameter; the task engine's untyped
// result becomes that type in one place (task/taskresult.h), so no window
// casts a void pointer.  A task whose failure reports another type
// than its success names both: TaskResult<PrintFileData, ResStruct>.
//
// Tasks are made with Sink() as their sink.  CancelAll (and the window's
// end) cancels every task the window posted with its sink detached; a
// result that was already on its way is dropped on the UI thread, before
// its continuation runs.  A result reaches its continuation through the
// window's mailbox with a waiting send: the data points into the task and
// stays valid while the continuation runs, and only then.  A task posted
// without a continuation has its results dropped.  A task that reports its
// progress may be posted with a progress continuation as well: each report
// (the task's percent) is posted to the UI thread, without the task
// waiting, and dropped once the task is cancelled or has reported its
// result.
//
// Threads: everything on the window's thread except the sink, which pool
// threads call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <type_traits>
#include <utility>

#include "common/task/asynctask.h"
#include "desktop/window/uimailbox.h"
#include "task/taskresult.h"

class CWindowTasks {
public:
    // What runs with each result of one task (untyped: see Post).
    using Continuation = std::function<void(CTask&, int, void*)>;

    explicit CWindowTasks(std::shared_ptr<CUiMailbox> mailbox);
    // Cancels every task still remembered.
    ~CWindowTasks();
    CWindowTasks(const CWindowTasks&) = delete;
    CWindowTasks& operator=(const CWindowTasks&) = delete;

    // The sink to make this window's tasks with: a process-wide relay that
    // outlives every window, so a task holding it never holds a freed
    // object.
    static ITaskSink* Sink();

    // Starts a task made with Sink() and remembers it; each of its results
    // runs onDone (a callable taking const TaskResult<Data>& or
    // const TaskResult<Data, Failure>&) on the UI thread while the task is
    // remembered.  Answers the task's id, or -1 when the queue refused it as
    // a duplicate of a queued task or the tasks were ended (End); the task
    // is deleted then and onDone never runs.
    template <class Task, class OnDone>
    int Post(std::unique_ptr<Task> task, OnDone onDone) {
        using Result = typename taskresult::ResultOf<OnDone>::type;
        return PostTask(std::unique_ptr<CTask>(std::move(task)),
                        [onDone = std::move(onDone)](CTask& t, int code, void* raw) {
                            HandleTaskResult<Result>(onDone, t, code, raw);
                        });
    }
    // The same, with onProgress(double percent) run for each progress report.
    template <class Task, class OnDone>
    int Post(std::unique_ptr<Task> task, OnDone onDone, std::function<void(double)> onProgress) {
        using Result = typename taskresult::ResultOf<OnDone>::type;
        return PostTask(
            std::unique_ptr<CTask>(std::move(task)),
            [onDone = std::move(onDone)](CTask& t, int code, void* raw) {
                HandleTaskResult<Result>(onDone, t, code, raw);
            },
            std::move(onProgress));
    }
    // Starts a task whose results nobody needs (they are dropped).
    int Post(std::unique_ptr<CTask> task) { return PostTask(std::move(task), nullptr); }
    // Cancels one remembered task (sink detached); later results dropped.
    void Cancel(int id);
    // Cancels every remembered task; the window keeps posting new ones
    // afterwards (a sign-out, then a sign-in).
    void CancelAll();
    // CancelAll, and every later Post is refused (the window ends).
    void End();
    // The ids of the remembered tasks that are still queued.
    std::set<int> Running() const;

private:
    struct Posted {
        CTask* task = nullptr;  // compared, dereferenced only while queued
        Continuation onDone;    // null: results dropped
        std::function<void(double)> onProgress;
        bool answered = false;  // a result came: later progress is dropped
    };
    // Shared with the relay's entries, which may outlive this object while a
    // result is on its way.
    struct State {
        std::shared_ptr<CUiMailbox> mailbox;
        std::map<int, Posted> tasks;  // remembered id -> task; UI thread only
        bool ended = false;           // UI thread only
        // On the UI thread: runs the continuation of a result whose task is
        // still remembered.
        void Deliver(CTask& task, int code, void* data);
        // On the UI thread: runs the progress continuation of the task with
        // that id, when it is still the same remembered, unanswered task.
        void Progress(int id, const CTask* task, double percent);
    };
    friend class TaskResultRelay;

    int PostTask(std::unique_ptr<CTask> task, Continuation onDone,
                 std::function<void(double)> onProgress = nullptr);
    // Forgets the tasks that have left the queue (they ended).
    void ForgetEnded();

    std::shared_ptr<State> m_state;
};
