// Built by ctest, never linked: with no WRONG_* macro every binding of a
// continuation to a task below compiles; each WRONG_* macro adds one binding
// of the wrong type, which must not compile (tests/task/CMakeLists.txt).
#include <functional>
#include <memory>

#include "desktop/window/windowtasks.h"
#include "task/printertask.h"
#include "task/printtask.h"
#include "task/taskresult.h"

void RightTypes(CWindowTasks& tasks) {
    tasks.Post(std::make_unique<CPrinterListTask>(CWindowTasks::Sink(), TASK_TYPE_PRINTER_LIST),
               [](const TaskResultOf<CPrinterListTask>&) {});
    tasks.Post(std::make_unique<CDeleteTask>(CWindowTasks::Sink(), SOUI::SStringW(L"P1")),
               [](const TaskResult<NoData, ResStruct>&) {});
    TaskResultSink<CPrinterListTask> sink{[](const TaskResult<ArrayStruct<_HostPrinterInfo>>&) {}};
    std::function<TaskPtrOf<CPrinterListTask>(ITaskSink*)> make = [](ITaskSink* s) {
        return std::make_unique<CPrinterTimerListTask>(s);
    };
    tasks.Post(make(sink.SinkFor<CPrinterTimerListTask>()),
               [](const TaskResultOf<CPrinterTimerListTask>&) {});
}

#ifdef WRONG_POST
// The job list's type on the printer list: the window kit refuses it.
void WrongPost(CWindowTasks& tasks) {
    tasks.Post(std::make_unique<CPrinterListTask>(CWindowTasks::Sink(), TASK_TYPE_PRINTER_LIST),
               [](const TaskResult<ArrayStruct<_PrintInfo>>&) {});
}
#endif

#ifdef WRONG_FAILURE
// The right data but not the failure the task declares.
void WrongFailure(CWindowTasks& tasks) {
    tasks.Post(std::make_unique<CDeleteTask>(CWindowTasks::Sink(), SOUI::SStringW(L"P1")),
               [](const TaskResult<NoData>&) {});
}
#endif

#ifdef WRONG_SINK
// A service sink whose handler takes another task's result.
TaskResultSink<CPrinterListTask> wrongSink{[](const TaskResultOf<CPrintListTask>&) {}};
#endif

#ifdef WRONG_FACTORY
// A factory of printer lists handing back the job list.
TaskPtrOf<CPrinterListTask> WrongFactory(ITaskSink* sink) {
    return std::make_unique<CPrintListTask>(sink);
}
#endif
