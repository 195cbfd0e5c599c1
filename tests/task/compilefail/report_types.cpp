// Built by ctest, never linked: with no WRONG_* macro every report and
// binding below compiles; each WRONG_* macro adds one report or binding of
// the wrong type, which must not compile (tests/task/CMakeLists.txt).
#include <memory>
#include <string>

#include "desktop/window/windowtasks.h"
#include "task/printertask.h"
#include "task/printtask.h"
#include "task/taskreply.h"
#include "task/taskresult.h"

using PrinterList = ArrayStruct<_HostPrinterInfo>;
using JobList = ArrayStruct<_PrintInfo>;

// A task that reports every declared form.
class CRightReports : public CTask, public TaskReports<std::wstring, ResStruct> {
public:
    explicit CRightReports(ITaskSink* sink) : CTask(sink, 0) {}
    bool Run() override {
        std::wstring printNo = L"P1";
        ResStruct refusal;
        ReportSuccess(*this, &printNo);
        ReportFailure(*this, 1, &refusal);
        ReportResult(*this, 1);
        ServerReply<ResStruct> r;
        ReportReply(*this, r, ReplyRule::ForbiddenApart, &printNo, &refusal);
        ReportReply(*this, r, ReplyRule::CodeZero, nullptr, &r.reply);
        return true;
    }
};

// A subclass reports under its base's declaration what the base declared.
class CRightSubclass : public CPrinterListTask {
public:
    using CPrinterListTask::CPrinterListTask;
    bool Run() override {
        PrinterList printers;
        ReportResult(*this, 0, &printers);
        return true;
    }
};

class CRightNumber : public CTask, public TaskReports<NumberInPlace> {
public:
    CRightNumber() : CTask(nullptr, 0) {}
    bool Run() override {
        ReportResult(*this, 1, NumberInPlace{40001});
        return true;
    }
};

void RightBindings(CWindowTasks& tasks) {
    TaskResultSink<CPrinterListTask> sink{[](const TaskResultOf<CPrinterListTask>&) {}};
    CAsyncTask::GetInstance().PostTask(
        std::make_unique<CPrinterTimerListTask>(sink.SinkFor<CPrinterTimerListTask>()), true);
    // A subclass posted as its base: it reports what its base declared.
    std::unique_ptr<CPrinterListTask> timed = std::make_unique<CPrinterTimerListTask>(CWindowTasks::Sink());
    tasks.Post(std::move(timed), [](const TaskResultOf<CPrinterListTask>&) {});
}

#ifdef WRONG_REPORT
// A task declaring the printer list reports the job list.
class CListReportingJobs : public CTask, public TaskReports<PrinterList> {
public:
    explicit CListReportingJobs(ITaskSink* sink) : CTask(sink, 0) {}
    bool Run() override {
        JobList jobs;
        ReportSuccess(*this, &jobs);
        return true;
    }
};
#endif

#ifdef WRONG_SUBCLASS
// A subclass of the printer list sends the job list under its base's
// declaration.
class CPrinterListSendingJobs : public CPrinterListTask {
public:
    using CPrinterListTask::CPrinterListTask;
    bool Run() override {
        JobList jobs;
        ReportResult(*this, 0, &jobs);
        return true;
    }
};
#endif

#ifdef WRONG_SINK
// The sink of the printer lists handed to a job-list task.
void SinkGivenToJobList() {
    TaskResultSink<CPrinterListTask> sink{[](const TaskResultOf<CPrinterListTask>&) {}};
    CAsyncTask::GetInstance().PostTask(std::make_unique<CPrintListTask>(sink.SinkFor<CPrintListTask>()),
                                       true);
}
#endif

#ifdef WRONG_POSTED_AS_BASE
// A subclass that declares the job list besides its base's printer list,
// posted as its base with the base's continuation.
class CJobsUnderPrinterList : public CPrinterListTask, public TaskReports<JobList> {
public:
    using CPrinterListTask::CPrinterListTask;
    bool Run() override {
        JobList jobs;
        ReportSuccess(*this, &jobs);
        return true;
    }
};
void PostedAsBase(CWindowTasks& tasks) {
    std::unique_ptr<CPrinterListTask> task =
        std::make_unique<CJobsUnderPrinterList>(CWindowTasks::Sink(), TASK_TYPE_PRINTER_LIST);
    tasks.Post(std::move(task), [](const TaskResultOf<CPrinterListTask>&) {});
}
#endif

#ifdef WRONG_REPORTS_ALIAS
// Reports named by an alias that is no base of the class: no declaration.
class CAliasOnly : public CTask {
public:
    using Reports = TaskReports<JobList>;
    explicit CAliasOnly(ITaskSink* sink) : CTask(sink, 0) {}
    bool Run() override {
        JobList jobs;
        ReportSuccess(*this, &jobs);
        return true;
    }
};
#endif

#ifdef WRONG_UNTYPED
// The engine's untyped notice called by a task.
class CUntyped : public CTask, public TaskReports<JobList> {
public:
    explicit CUntyped(ITaskSink* sink) : CTask(sink, 0) {}
    bool Run() override {
        PrinterList printers;
        NotifyResult(0, &printers);
        return true;
    }
};
#endif

#ifdef WRONG_ONE_DATUM
// One datum for any code where success and failure differ: a failure's
// envelope would reach the continuation as the success's print number.
class COneDatum : public CTask, public TaskReports<std::wstring, ResStruct> {
public:
    explicit COneDatum(ITaskSink* sink) : CTask(sink, 0) {}
    bool Run() override {
        ResStruct reply;
        ReportResult(*this, 1, &reply);
        return true;
    }
};
#endif

#ifdef WRONG_REPLY
// A judged reply whose datum is another type than the task declares.
class CReplyOfJobs : public CTask, public TaskReports<PrinterList> {
public:
    explicit CReplyOfJobs(ITaskSink* sink) : CTask(sink, 0) {}
    bool Run() override {
        ServerReply<ResArrayStruct<_PrintInfo>> r;
        ReportReply(*this, r, ReplyRule::Answered, &r.reply.data);
        return true;
    }
};
#endif
