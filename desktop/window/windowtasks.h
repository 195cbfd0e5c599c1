// The tasks a window starts, each with its continuation: what runs with the
// task's result, typed, on the window's UI thread.
//
//   Tasks().Post(std::make_unique<CMarginTemplateListTask>(CWindowTasks::Sink()),
//                [this](const TaskResultOf<CMarginTemplateListTask>& r) { ... });
//
// The task declares what it reports (its TaskReports, common/task/taskreports.h) and the
// continuation takes exactly that result: one of another type does not
// compile.  The task engine's untyped result becomes that type in one place
// (task/taskresult.h), so no window casts a void pointer.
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
    // runs onDone on the UI thread while the task is remembered.  onDone
    // takes const TaskResultOf<Task>&, the result the task declares (its
    // Reports); any other does not compile.  The task comes as its own
    // unique_ptr or as a factory's TaskPtr.  Answers the task's id, or -1
    // when the queue refused it as a duplicate of a queued task or the tasks
    // were ended (End); the task is deleted then and onDone never runs.
    template <ReportingTask Task, class OnDone>
    int Post(std::unique_ptr<Task> task, OnDone onDone) {
        return Post(TaskPtrOf<Task>(std::move(task)), std::move(onDone));
    }
    template <class Reports, class OnDone>
    int Post(TaskPtr<Reports> task, OnDone onDone) {
        return PostTask(std::move(task).Release(), Continue<Reports>(std::move(onDone)));
    }
    // The same, with onProgress(double percent) run for each progress report
    // of a task that declares PercentProgress.
    template <ReportingTask Task, class OnDone>
    int Post(std::unique_ptr<Task> task, OnDone onDone, std::function<void(double)> onProgress) {
        return Post(TaskPtrOf<Task>(std::move(task)), std::move(onDone), std::move(onProgress));
    }
    template <class Reports, class OnDone>
    int Post(TaskPtr<Reports> task, OnDone onDone, std::function<void(double)> onProgress) {
        static_assert(std::is_same_v<typename Reports::Progress, PercentProgress>,
                      "a progress continuation needs a task that reports its progress");
        return PostTask(std::move(task).Release(), Continue<Reports>(std::move(onDone)),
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
    // onDone behind the untyped continuation (checked against Reports).
    template <class Reports, class OnDone>
    static Continuation Continue(OnDone onDone) {
        static_assert(taskresult::kContinues<Reports, OnDone>,
                      "the continuation must take const TaskResultOf<Task>&, the result its task declares");
        return [onDone = std::move(onDone)](CTask& t, int code, void* raw) {
            HandleTaskResult<Reports>(onDone, t, code, raw);
        };
    }
    // Forgets the tasks that have left the queue (they ended).
    void ForgetEnded();

    std::shared_ptr<State> m_state;
};
