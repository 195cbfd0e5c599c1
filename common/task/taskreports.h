// What a task reports, and the only way it reports it.
//
// A task class declares what it reports by deriving from TaskReports:
//
//   class CPrinterListTask : public CTask, public TaskReports<ArrayStruct<_HostPrinterInfo>> {
//
// Result is the data of a success (code 0), Failure the data of a failure
// (any other code) when that is another type, Progress whether the task
// reports its percent (CTask::SetProgress).  NoData stands for none.
//
// The task reports with these calls, from its own members (Self is the class
// whose code reports, deduced from *this); each takes exactly the declared
// type, so a report of another type does not compile:
//
//   ReportSuccess(*this, &list);                     // code 0 with a Result
//   ReportFailure(*this, TASK_RESULT_FAILED, &reply);  // a failure code with a Failure
//   ReportResult(*this, code, &printer);             // any code; Result and Failure alike
//   ReportResult(*this, code);                       // any code without data
//   ReportResult(*this, code, NumberInPlace{200});   // the number in the pointer's place
//
// The data must stay valid during the call only.  The engine's untyped
// notice (CTask::NotifyResult) is private to these calls.  Whoever binds a
// continuation to a task is held to the same declaration (task/taskresult.h).
//
// One declaration per class hierarchy.  A subclass reports what its base
// declared: a second TaskReports base makes its Reports ambiguous, and a
// Reports alias that is not one of its bases is no declaration; either way
// the class is not a ReportingTask, so it can neither report nor be posted
// with a continuation.  Code of a base class that reports, and a
// continuation bound to the task as one of its bases, therefore see the
// types the object really reports.  A base whose subclasses report
// different things declares nothing (and cannot report): each subclass
// declares its own.
#pragma once

#include <concepts>
#include <cstdint>

class CTask;

// The data of tasks that report none (or none that anybody reads).
struct NoData {};

// The data of tasks that report a number in the data pointer's place
// instead of a pointer (the SMS-code request: 200, or its failure code).
struct NumberInPlace {
    intptr_t value;
};

// A task's progress: none, or its percent.
struct NoProgress {};
struct PercentProgress {};

// The common base of every declaration: a task class with two declarations
// has it twice, which the check below refuses.
struct TaskReportsDeclaration {};

template <class ResultT, class FailureT = ResultT, class ProgressT = NoProgress>
struct TaskReports : TaskReportsDeclaration {
    using Reports = TaskReports;
    using Result = ResultT;
    using Failure = FailureT;
    using Progress = ProgressT;
};

// A task class with exactly one declaration of what it reports, its own or
// inherited.
template <class Task>
concept ReportingTask =
    std::derived_from<Task, CTask> && std::derived_from<Task, TaskReportsDeclaration> && requires {
    typename Task::Reports;
} && std::derived_from<Task, typename Task::Reports>;

// A task whose data are pointers (every one but those reporting NumberInPlace).
template <class Task>
concept PointerReportingTask =
    ReportingTask<Task> && !std::same_as<typename Task::Reports::Result, NumberInPlace>;

// The reports (defined in common/task/asynctask.h).
// Code 0 with the data of a success.
template <PointerReportingTask Self>
void ReportSuccess(Self& task, typename Self::Reports::Result* data);
// A failure code with the data of a failure.  Code 0 is reported as 1: a
// failure's data must never reach a continuation as a success's.
template <PointerReportingTask Self>
void ReportFailure(Self& task, int code, typename Self::Reports::Failure* data);
// Any code, for a task whose success and failure report the same type.
template <PointerReportingTask Self>
requires std::same_as<typename Self::Reports::Result, typename Self::Reports::Failure>
void ReportResult(Self& task, int code, typename Self::Reports::Result* data);
// Any code without data.
template <PointerReportingTask Self>
void ReportResult(Self& task, int code);
// Any code with the number of a task that reports NumberInPlace (as both
// result and failure).
template <ReportingTask Self>
requires std::same_as<typename Self::Reports::Result, NumberInPlace>
void ReportResult(Self& task, int code, NumberInPlace number);
