// Background tasks of the signed-in account: the daily ticket extension
// (CProlongTGTTask), the watch of the stored sign-on that keeps the two
// programs signed in and out together (CListenLoginThread), the daily usage
// event (CPollStaticThread) and the SMS-code request (CPhoneCodeTask).
//
// The three looping tasks hold a pool thread while they run and end at once
// when cancelled.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "common/task/asynctask.h"

// Extends the stored ticket once a period (a day).  An explicit refusal by
// the sign-on service signs that ticket out; a failed transfer or a server
// error changes nothing until the next round.
class CProlongTGTTask : public CLoopingTask, public TaskReports<NoData> {
public:
    static constexpr int kType = 1;
    static constexpr int kPeriodMs = 86400000;

    explicit CProlongTGTTask(ITaskSink* sink, int periodMs = kPeriodMs);
    bool IsSame(CTask*) override { return true; }
    bool Run() override;

    // One round (what Run does after each wait); public for tests.
    void ExtendOnce();

private:
    int m_periodMs;
};

// Once a period (a second) compares this process's sign-on with the stored
// one: a stored ticket while signed out signs in from it (when the automatic
// sign-on was started here); no stored ticket while signed in, confirmed by
// a second look 100 ms later, signs out here too.
class CListenLoginThread : public CLoopingTask, public TaskReports<NoData> {
public:
    static constexpr int kType = 3;

    explicit CListenLoginThread(ITaskSink* sink, int periodMs = 1000);
    // Refuses a second watch only while the first one runs.
    bool IsSame(CTask* other) override { return other->GetStatus() == TASK_STATUS_RUNNING; }
    bool Run() override;
    int PeriodMs() const { return m_periodMs; }

private:
    int m_periodMs;
};

// Sends the daily usage event "100001" 300 s after each local midnight.
class CPollStaticThread : public CLoopingTask, public TaskReports<NoData> {
public:
    static constexpr int kType = 4;

    // How a usage event is sent (event, user id); by default through
    // CUtility::ReportUsage.  Tests install their own.
    using UsageReporter = std::function<void(const std::wstring& event, const std::wstring& userId)>;
    static void SetUsageReporter(UsageReporter reporter);

    explicit CPollStaticThread(ITaskSink* sink);
    bool IsSame(CTask* other) override { return other->GetStatus() == TASK_STATUS_RUNNING; }
    bool Run() override;

    // Seconds from now until the next local midnight (1 to 86400, longer or
    // shorter on the days the clock changes).
    static int64_t SecondsToNextDay(time_t now);
    // One event with the current user's id; public for tests.
    static void ReportOnce();

protected:
    // Milliseconds until the next event; tests shorten it.
    virtual int64_t NextWaitMs();
};

// Asks the sign-on service to send an SMS code; the sink hears code 0 with
// data 200 on success, else code 1 with the failure code as data.
class CPhoneCodeTask : public CTask, public TaskReports<NumberInPlace> {
public:
    static constexpr int kType = 2;

    CPhoneCodeTask(ITaskSink* sink, const std::wstring& phone);
    bool IsSame(CTask*) override { return true; }
    bool Run() override;

private:
    std::wstring m_phone;
};
