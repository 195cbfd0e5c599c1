// The pay-per-print tasks of a printer that charges for prints: is the
// signed-in user on the printer's white list (prints free), the batch's page
// settings and price, the pay order, and following the order until it is
// paid.
//
// Each Run builds its own CServerModule and reports once, with the types its
// class declares (common/task/taskreports.h); the data is valid only during
// the call.
#pragma once

#include <cstdint>
#include <string>

#include "common/jsonstruct.h"
#include "common/records/payrecords.h"
#include "common/records/printjobrecords.h"
#include "common/task/asynctask.h"
#include "module/servermodule.h"

enum PayTaskType {
    TASK_TYPE_BATCH_PRINT_SETTING = 41,
    TASK_TYPE_CREATE_PAY_ORDER = 42,
    TASK_TYPE_SELECT_ORDER = 43,
    TASK_TYPE_CHECK_WHITE_LIST = 44,
    // Past the numbers the other tasks use (62 is the page-number list's).
    TASK_TYPE_PAY_PAGE_CODE = 80,
};

// Whether the signed-in user prints free on the printer.  Data: a pointer
// to the task's jobs (ArrayStruct<_PrintInfo>).  0: on the white list;
// 1: not on it (the user pays); TASK_RESULT_CALL_FAILED: the question could
// not be asked or its answer read, which says nothing about the list.
class CCheckWhiteListTask : public CTask, public TaskReports<ArrayStruct<_PrintInfo>> {
public:
    CCheckWhiteListTask(ITaskSink* sink, ArrayStruct<_PrintInfo> jobs, int64_t printerId);
    bool Run() override;

private:
    ArrayStruct<_PrintInfo> m_jobs;
    int64_t m_printerId;
};

// Sends the batch's settings and asks for its price.  All jobs must be on
// one printer with one secure-printing setting; otherwise 1 with a reply of
// code REPLY_MIXED_BATCH before any call.  A failed settings call: 1 with an
// empty reply (code -1, no message).  Then 0 or 1 with the price reply
// (ResObjStruct<PayPrintObject>), whose printerName (the first job's
// printer alias, else its name) and printerId name the batch's printer on
// success.
class CBatchPrintSettingTask : public CTask, public TaskReports<ResObjStruct<PayPrintObject>> {
public:
    CBatchPrintSettingTask(ITaskSink* sink, ArrayStruct<_PrintInfo> jobs);
    bool Run() override;

private:
    ArrayStruct<_PrintInfo> m_jobs;
};

// Creates the pay order of the jobs: 0 or 1 with the order reply
// (ResObjStruct<PayPrintOrder>); 0 needs code 0.
class CCreatePayOrderTask : public CTask, public TaskReports<ResObjStruct<PayPrintOrder>> {
public:
    CCreatePayOrderTask(ITaskSink* sink, int64_t printerId, TextIdArray printNos);
    bool Run() override;

private:
    int64_t m_printerId;
    TextIdArray m_printNos;
};

// Asks for a one-time code for the payment page of the order: 0 with the
// code (ResObjStruct<PayPageCode>; the code not empty).  Whenever no code
// can be had (no such endpoint, a refusal, a server error, an unreadable
// reply, no network, an empty code) the page takes the payer's print token
// instead: 0 with printToken set and the code empty, the token renewed
// first when it expires within kPayTokenRenewSeconds; 1 when no token can
// be had either.  Codes and tokens are secrets: they are never logged.
inline constexpr int kPayTokenRenewSeconds = 2100;
class CPayPageCodeTask : public CTask, public TaskReports<ResObjStruct<PayPageCode>> {
public:
    CPayPageCodeTask(ITaskSink* sink, int64_t orderId);
    bool Run() override;

private:
    int64_t m_orderId;
};

// Asks for the order up to `queries` times, the first at once and then
// every periodMs, until it is paid.  Data: the last order reply read
// (ResObjStruct<PayPrintOrder>; code -1 when none was read).
//   0                        the order is paid;
//   1                        the service refused the query (a code other than
//                            0), reported a state other than waiting or paid,
//                            or the order was still waiting at the last query;
//   TASK_RESULT_CALL_FAILED  the last query got no readable answer.
// A query without a readable answer (no network, a refused or unreadable
// reply) does not end the polling: the next query tries again.  A cancelled
// task ends without a result.
class CSelectOrderTask : public CLoopingTask, public TaskReports<ResObjStruct<PayPrintOrder>> {
public:
    static constexpr int kPeriodMs = 2000;

    // periodMs: the wait before each query (the check uses kPeriodMs).
    CSelectOrderTask(ITaskSink* sink, std::wstring orderNo, int queries, int periodMs = kPeriodMs);
    bool Run() override;

private:
    std::wstring m_orderNo;
    int m_remaining;
    int m_periodMs;
};
