// The job tasks: submitting the settings and the print order of uploaded
// documents (one or a batch), the print order of a paid batch, reprint,
// cancel (one or several), move to the top of the queue, the job lists and
// their periodic refresh.
//
// Each Run builds its own CServerModule and reports with the types its class
// declares (common/task/taskreports.h): code 0 success, 1 failure, with the data named per class (valid only
// during the call).  A cloud call succeeds when the REST client sets its
// flag, the HTTP status is 200 and, for every call here, the reply's code
// is 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/jsonstruct.h"
#include "common/records/printjobrecords.h"
#include "common/task/asynctask.h"
#include "module/servermodule.h"

class CHostPrintModule;

// Type ids of the job tasks.
enum PrintTaskType {
    TASK_TYPE_PRINT_LIST = 24,
    TASK_TYPE_PRINT_TIME_UPDATE = 25,
    TASK_TYPE_PRINT = 28,
    TASK_TYPE_REPRINT = 29,
    TASK_TYPE_BATCH_PRINT = 30,  // also the paid batch's print order
    TASK_TYPE_DELETE = 31,
    TASK_TYPE_BATCH_DELETE = 32,
    TASK_TYPE_TOP = 33,
};

// Checks that the jobs form one batch: at least one job, every job on the
// first job's printer ("equipmentId") with its secure-printing flag.  False
// with *refusal set (code REPLY_MIXED_BATCH and a message) otherwise.
bool CheckOneBatch(const ArrayStruct<_PrintInfo>& jobs, ResStruct* refusal);

// The print numbers of the jobs, in job order.
TextIdArray PrintNumbersOf(const ArrayStruct<_PrintInfo>& jobs);

// The host's job list into the host-print store, then the user's own list.
//   1. Unless the user is an enterprise member: the jobs waiting for the
//      printers this computer hosts replace the store's content (a failed
//      fetch leaves it as it was).  A task cancelled before this step ends
//      at once without a result.  A queued task whose fetch fails tries
//      again after ListRetryDelayMs (1 s, doubling up to 30 s) until the
//      fetch succeeds or the task is cancelled: a job pushed while the
//      cloud fails is fetched within 30 s of the cloud answering again,
//      with no further push.  A task run in place (never queued, so that
//      nothing could cancel its wait) fetches once.  Without this
//      computer's identifier nothing is fetched and nothing retried.
//   2. Unless in service mode or asked for the host's jobs only: the user's
//      own jobs: 0 with the ArrayStruct<_PrintInfo>, or 1 with no data.
//      Otherwise there is no result.
// Requests coalesce, one fetch in flight and one pending: a request is
// refused while a task that has not begun to fetch is queued (it fetches
// after the request, so it covers it); a task fetches nothing, and reports
// nothing, when a fetch that began after the newest request has already
// delivered (to the same store and sink) or another task waits to fetch
// after it.  A flood of requests thus holds a few tasks, not one per
// request, and their fetches follow one another.
class CPrintListTask : public CLoopingTask, public TaskReports<ArrayStruct<_PrintInfo>> {
public:
    // store: where the host's jobs go (null: the process's store).
    explicit CPrintListTask(ITaskSink* sink, CHostPrintModule* store = nullptr);
    bool IsSame(CTask* other) override;
    bool Run() override;

    // The wait before the host list is fetched again after failures failures
    // in a row (1 or more), in ms: 1000, 2000, 4000, ... at most 30000.
    static int ListRetryDelayMs(int failures);

protected:
    // Set once the task holds the host list's gate: from then on a new
    // request may have come too late for its fetch and is queued.
    std::atomic<bool> m_fetching{false};

private:
    CHostPrintModule* m_store;
    // The sink the request was made for (the own list's gate).
    ITaskSink* m_requestSink;
};

// Fetches the user's own jobs every period until cancelled, the first time
// one period after the start: 0 with the ArrayStruct<_PrintInfo>, or 1 with
// no data.  Only one is queued at a time.
class CPrintTimeUpdateTask : public CLoopingTask, public TaskReports<ArrayStruct<_PrintInfo>> {
public:
    explicit CPrintTimeUpdateTask(ITaskSink* sink);
    bool IsSame(CTask* other) override;
    bool Run() override;

    // The period in milliseconds: 60000 in the service, 5000 in the desktop
    // program.
    static int PeriodMs(bool serviceMode);
};

// Sends one job's settings, then (unless it prints securely) its print
// order.  0 with the print order's ResStruct (an empty one when no order
// was sent); 1 with an empty ResStruct when the settings failed, with the
// print order's reply when that failed.
class CPrintTask : public CTask, public TaskReports<ResStruct> {
public:
    CPrintTask(ITaskSink* sink, _PrintInfo job);
    bool Run() override;

private:
    _PrintInfo m_job;
};

// Reprints a job: 0 with a pointer to the print number (std::wstring); 1
// with the reply's ResStruct.
class CRePrintTask : public CTask, public TaskReports<std::wstring, ResStruct> {
public:
    CRePrintTask(ITaskSink* sink, std::wstring printNo);
    bool Run() override;

private:
    std::wstring m_printNo;
};

// Sends the settings of a batch, then (unless its jobs print securely) the
// print order of all its jobs.  A batch whose jobs differ in printer or in
// secure printing is refused before any call: 1 with a ResStruct of code
// REPLY_MIXED_BATCH.  Otherwise as CPrintTask, with the batch's calls.
class CBatchPrintTask : public CTask, public TaskReports<ResStruct> {
public:
    CBatchPrintTask(ITaskSink* sink, ArrayStruct<_PrintInfo> jobs);
    bool Run() override;

private:
    ArrayStruct<_PrintInfo> m_jobs;
};

// The print order of a batch that has been paid for (its settings went with
// the price request): 0 or 1 with the reply's ResStruct.  A failure is also
// logged.
class CBatchPrintTaskNoSetting : public CTask, public TaskReports<ResStruct> {
public:
    CBatchPrintTaskNoSetting(ITaskSink* sink, TextIdArray printNos);
    bool Run() override;

private:
    TextIdArray m_printNos;
};

// Cancels one job: 0 with no data; 1 with the reply's ResStruct.  A second
// one for the same print number is refused while one is queued.
class CDeleteTask : public CTask, public TaskReports<NoData, ResStruct> {
public:
    CDeleteTask(ITaskSink* sink, SOUI::SStringW printNo);
    bool IsSame(CTask* other) override;
    std::optional<std::string> SameKey() const override;
    bool Run() override;

private:
    SOUI::SStringW m_printNo;
};

// Cancels several jobs: 0 with no data; 1 with the reply's ResStruct.
class CBatchDeleteTask : public CTask, public TaskReports<NoData, ResStruct> {
public:
    CBatchDeleteTask(ITaskSink* sink, TextIdArray printNos);
    bool Run() override;

private:
    TextIdArray m_printNos;
};

// Moves a job to the top of its printer's queue: 0 or 1, no data.  A second
// one for the same print number is refused while one is queued.
class CTopTask : public CTask, public TaskReports<NoData> {
public:
    CTopTask(ITaskSink* sink, SOUI::SStringW printNo);
    bool IsSame(CTask* other) override;
    std::optional<std::string> SameKey() const override;
    bool Run() override;

private:
    SOUI::SStringW m_printNo;
};
