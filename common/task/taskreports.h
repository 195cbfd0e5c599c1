// What a task reports, as the task class declares it:
//
//   class CPrinterListTask : public CTask {
//   public:
//       using Reports = TaskReports<ArrayStruct<_HostPrinterInfo>>;
//
// Result is the data of a success (the pointer NotifyResult hands the sink
// with code 0), Failure the data of a failure when that is another type,
// Progress whether the task reports its percent (SetProgress).  Whoever
// binds a continuation to a task is held to this at compile time
// (task/taskresult.h).
#pragma once

#include <cstdint>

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

template <class ResultT, class FailureT = ResultT, class ProgressT = NoProgress>
struct TaskReports {
    using Result = ResultT;
    using Failure = FailureT;
    using Progress = ProgressT;
};
