// A task's result, typed by the task: each task class declares what it
// reports (its TaskReports base, common/task/taskreports.h), reports only
// that, and whoever binds a continuation to a task is checked against that
// declaration when it compiles.  A continuation of such a task takes exactly
// const TaskResultOf<Task>& (TaskResult<Result, Failure>); the window kit's
// Tasks().Post and the service's TaskResultSink refuse any other at compile
// time.  Factories that stand in for making a task (tests replace them) hand
// back a TaskPtr: the task owned, typed by what it reports.
//
// This header is the one place where the task engine's untyped result
// (ITaskSink::OnTaskResult's void pointer) becomes the declared type.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "common/task/asynctask.h"
#include "common/task/taskreports.h"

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
};

// The result a continuation of a task with these reports takes.
template <class Reports>
using TaskResultFor = TaskResult<typename Reports::Result, typename Reports::Failure>;
template <ReportingTask Task>
using TaskResultOf = TaskResultFor<typename Task::Reports>;

// An owned task, typed by what it reports: a factory's answer.  Made from
// the unique_ptr of any task class that declares these reports, and only
// from one.
template <class Reports>
class TaskPtr {
public:
    TaskPtr() = default;
    TaskPtr(std::nullptr_t) {}
    template <ReportingTask Task>
    requires std::same_as<typename Task::Reports, Reports> TaskPtr(std::unique_ptr<Task> task)
        : m_task(std::move(task)) {}

    explicit operator bool() const { return m_task != nullptr; }
    CTask* get() const { return m_task.get(); }
    CTask* operator->() const { return m_task.get(); }
    // Hands the task on untyped (to the queue).
    std::unique_ptr<CTask> Release() && { return std::move(m_task); }

private:
    std::unique_ptr<CTask> m_task;
};
template <ReportingTask Task>
using TaskPtrOf = TaskPtr<typename Task::Reports>;

namespace taskresult {
// The parameter a continuation takes (decayed).
template <class F>
struct ParameterOf : ParameterOf<decltype(&std::decay_t<F>::operator())> {};
template <class C, class R, class A>
struct ParameterOf<R (C::*)(A) const> {
    using type = std::decay_t<A>;
};
template <class C, class R, class A>
struct ParameterOf<R (C::*)(A)> {
    using type = std::decay_t<A>;
};

// Whether OnDone is a continuation of a task with these reports.
template <class Reports, class OnDone>
inline constexpr bool kContinues = std::is_same_v<typename ParameterOf<OnDone>::type, TaskResultFor<Reports>>;
}  // namespace taskresult

// Runs onDone with one untyped result of a task that declared Reports; the
// one place where a task's data pointer is cast.
template <class Reports, class OnDone>
void HandleTaskResult(const OnDone& onDone, CTask& task, int code, void* raw) {
    static_assert(taskresult::kContinues<Reports, OnDone>,
                  "the continuation must take const TaskResultOf<Task>&, the result its task declares");
    using Data = typename Reports::Result;
    using Failure = typename Reports::Failure;
    if constexpr (std::is_same_v<Data, NumberInPlace>) {
        static_assert(std::is_same_v<Failure, NumberInPlace>, "a number in place is both result and failure");
        NumberInPlace number{reinterpret_cast<intptr_t>(raw)};
        onDone(TaskResultFor<Reports>{task, code, &number, code != 0 ? &number : nullptr});
    } else {
        constexpr bool kSame = std::is_same_v<Data, Failure>;
        Data* data = nullptr;
        Failure* failure = nullptr;
        if constexpr (!std::is_same_v<Data, NoData>)
            if (code == 0 || kSame) data = static_cast<Data*>(raw);
        if constexpr (!std::is_same_v<Failure, NoData>)
            if (code != 0) failure = static_cast<Failure*>(raw);
        onDone(TaskResultFor<Reports>{task, code, data, failure});
    }
}

// The sink of the tasks of one class whose results one handler takes,
// typed, on the thread that reports them.  Progress and completion are not
// passed on.  The sink must outlive its tasks (or their sinks be detached at
// their cancel).  Make the tasks with Make; SinkFor<T>() is for a maker of
// tasks of class T, which must report what Task reports (no other task
// class can be handed this sink by it).
template <ReportingTask Task>
class TaskResultSink : private ITaskSink {
public:
    using Handler = std::function<void(const TaskResultOf<Task>&)>;
    TaskResultSink() = default;
    template <class OnDone>
    explicit TaskResultSink(OnDone onDone) : m_handler(std::move(onDone)) {
        static_assert(taskresult::kContinues<typename Task::Reports, OnDone>,
                      "the continuation must take const TaskResultOf<Task>&, the result its task declares");
    }

    // A task of this class reporting here (the sink is its constructor's
    // first argument).
    template <class... Args>
    std::unique_ptr<Task> Make(Args&&... args) {
        return std::make_unique<Task>(static_cast<ITaskSink*>(this), std::forward<Args>(args)...);
    }
    template <ReportingTask T>
    requires std::same_as<typename T::Reports, typename Task::Reports> ITaskSink* SinkFor() { return this; }

private:
    void OnTaskComplete(CTask*, int, int) override {}
    void OnTaskProgress(CTask*, double, double) override {}
    void OnTaskResult(CTask* task, int code, int, void* data) override {
        if (task && m_handler) HandleTaskResult<typename Task::Reports>(m_handler, *task, code, data);
    }

    Handler m_handler;
};

// The sink of tasks whose results nobody takes: every notice is dropped.
class DroppingTaskSink : public ITaskSink {
public:
    void OnTaskComplete(CTask*, int, int) override {}
    void OnTaskProgress(CTask*, double, double) override {}
    void OnTaskResult(CTask*, int, int, void*) override {}
};
