// A task's result, typed: the one place where the task engine's untyped
// result (ITaskSink::OnTaskResult's void pointer) becomes the type a task
// documents for its data.  The desktop program's window kit hands results
// to continuations of this form (desktop/window/windowtasks.h); the service
// gives the tasks whose results it uses a TaskResultSink of their type.
#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "common/task/asynctask.h"

// The data of tasks that report none.
struct NoData {};

// The data of tasks that report a number in the data pointer's place
// instead of a pointer (the SMS-code request: 200, or its failure code).
struct NumberInPlace {
    intptr_t value;
};

// One task result.  Data is what the task reports; Failure what it reports
// when it fails, when that is another type.
template <class Data, class Failure = Data>
struct TaskResult {
    CTask& task;
    int code;  // 0 success, else the task's failure code
    // Into the task, valid while the result is handled; may be null.  For a
    // task whose failure reports another type, null on failure.
    Data* data;
    // What a failed task reported (null on success).
    Failure* failure;
    bool Succeeded() const { return code == 0; }

    // The engine's untyped result as this type.  A number in the pointer's
    // place goes through HandleTaskResult instead.
    static TaskResult Of(CTask& task, int code, void* raw) {
        static_assert(!std::is_same_v<Data, NumberInPlace>, "numbers in place go through HandleTaskResult");
        constexpr bool kSame = std::is_same_v<Data, Failure>;
        Data* data = nullptr;
        Failure* failure = nullptr;
        if constexpr (!std::is_same_v<Data, NoData>)
            if (code == 0 || kSame) data = static_cast<Data*>(raw);
        if constexpr (!std::is_same_v<Failure, NoData>)
            if (code != 0) failure = static_cast<Failure*>(raw);
        return {task, code, data, failure};
    }
};

namespace taskresult {
// The TaskResult type a handler takes (its one parameter).
template <class F>
struct ResultOf : ResultOf<decltype(&std::decay_t<F>::operator())> {};
template <class C, class R, class A>
struct ResultOf<R (C::*)(A) const> {
    using type = std::decay_t<A>;
};
template <class C, class R, class A>
struct ResultOf<R (C::*)(A)> {
    using type = std::decay_t<A>;
};
}  // namespace taskresult

// Runs handler (which takes a const Result&) with one untyped result.
template <class Result, class Handler>
void HandleTaskResult(const Handler& handler, CTask& task, int code, void* raw) {
    if constexpr (std::is_same_v<Result, TaskResult<NumberInPlace>>) {
        NumberInPlace number{reinterpret_cast<intptr_t>(raw)};
        handler(Result{task, code, &number, code != 0 ? &number : nullptr});
    } else {
        handler(Result::Of(task, code, raw));
    }
}

// The sink of tasks whose results one handler takes, typed, on the thread
// that reports them.  Progress and completion are not passed on.  The sink
// must outlive its tasks (or their sinks be detached at their cancel).
template <class Data, class Failure = Data>
class TaskResultSink : public ITaskSink {
public:
    using Handler = std::function<void(const TaskResult<Data, Failure>&)>;
    explicit TaskResultSink(Handler handler = nullptr) : m_handler(std::move(handler)) {}
    void OnTaskComplete(CTask*, int, int) override {}
    void OnTaskProgress(CTask*, double, double) override {}
    void OnTaskResult(CTask* task, int code, int, void* data) override {
        if (task && m_handler) HandleTaskResult<TaskResult<Data, Failure>>(m_handler, *task, code, data);
    }

private:
    Handler m_handler;
};
