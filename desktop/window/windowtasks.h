// The tasks a window starts and their results, typed, on the window's UI
// thread.
//
// A window registers one handler per task type with the type of the data
// that type's tasks report (On<Data>(type, handler)); the kit turns the
// task engine's untyped result into that type in this one place, so no
// window casts a void pointer.  Tasks are made with Sink() as their sink and
// started with Post, which remembers them.  CancelAll (and the window's end)
// cancels every remembered task with its sink detached; a result that was
// already on its way is dropped on the UI thread, before any handler runs.
//
// A result reaches its handler through the window's mailbox with a waiting
// send: the data points into the task and stays valid while the handler
// runs, and only then.  Results of a type without a handler are dropped.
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

// One task result as a handler sees it.
template <class Data>
struct TaskResult {
    CTask& task;
    int code;    // 0 success, else the task's failure code
    Data* data;  // into the task, valid during the handler only; may be null
    bool Succeeded() const { return code == 0; }
};

// The data of task types that report none.
struct NoData {};

// The data of task types that report a number in the data pointer's place
// instead of a pointer (the SMS-code request: 200, or its failure code).
struct NumberInPlace {
    intptr_t value;
};

class CWindowTasks {
public:
    explicit CWindowTasks(std::shared_ptr<CUiMailbox> mailbox);
    // Cancels every task still remembered.
    ~CWindowTasks();
    CWindowTasks(const CWindowTasks&) = delete;
    CWindowTasks& operator=(const CWindowTasks&) = delete;

    // The handler of taskType's results, replacing any earlier one.  Data is
    // what tasks of that type report (the task's documented result type).
    template <class Data>
    void On(int taskType, std::function<void(const TaskResult<Data>&)> handler) {
        m_state->handlers[taskType] = [handler = std::move(handler)](CTask& task, int code, void* data) {
            if constexpr (std::is_same_v<Data, NumberInPlace>) {
                NumberInPlace number{reinterpret_cast<intptr_t>(data)};
                handler(TaskResult<Data>{task, code, &number});
            } else if constexpr (std::is_same_v<Data, NoData>) {
                handler(TaskResult<Data>{task, code, nullptr});
            } else {
                handler(TaskResult<Data>{task, code, static_cast<Data*>(data)});
            }
        };
    }

    // The sink to make this window's tasks with: a process-wide relay that
    // outlives every window, so a task holding it never holds a freed
    // object.
    static ITaskSink* Sink();

    // Starts a task made with Sink() and remembers it.  Answers its id, or
    // -1 when the queue refused it as a duplicate of a queued task or the
    // tasks were ended (End); the task is deleted then.
    int Post(std::unique_ptr<CTask> task);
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
    using Handler = std::function<void(CTask&, int, void*)>;
    // Shared with the relay's entries, which may outlive this object while a
    // result is on its way.
    struct State {
        std::shared_ptr<CUiMailbox> mailbox;
        std::map<int, Handler> handlers;  // UI thread only
        std::map<int, CTask*> tasks;      // remembered id -> task; UI thread only
        bool ended = false;               // UI thread only
        // On the UI thread: runs the handler of a result whose task is still
        // remembered.
        void Deliver(CTask& task, int code, void* data);
    };
    friend class TaskResultRelay;

    // Forgets the tasks that have left the queue (they ended).
    void ForgetEnded();

    std::shared_ptr<State> m_state;
};
