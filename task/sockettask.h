// The keep-alive tasks of the push connection, started (each with the
// program's sink) right after CWebSocketClient::Connect when a user has
// signed in, and ended by cancelling them (sign-out, quitting, stopping):
//   CSocketHeartTask   (36) a heartbeat every 300 s while signed in; closes
//                      the connection when cancelled
//   CSocketDaemonTask  (35) checks at once and then every 10 s: a closed
//                      connection is made anew while signed in (while this
//                      computer's identifier cannot be read, the client
//                      only looks for it again: CWebSocketClient::Connect)
//   CSocketSyncTask    (37) every second: when the other process's presence
//                      object has gone after it was seen, one printer status
//                      pass runs on this task's thread
// They report nothing to their sink.  A second task of a kind is refused
// while one is queued, unless that one was cancelled (it is on its way out).
#pragma once

#include <functional>

#include "common/task/asynctask.h"

class CWebSocketClient;

// How the tasks wait between passes; tests put a manual clock in its place.
class ISocketTaskTimer {
public:
    virtual ~ISocketTaskTimer() = default;
    // Waits up to periodMs, or until wake is set (true then).
    virtual bool Wait(CTaskEvent& wake, int periodMs) = 0;
};

class CSocketKeepAliveTask : public CTask {
public:
    // The same kind, still queued and not cancelled.
    bool IsSame(CTask* other) override;
    bool Cancel(bool detach) override;

    // The timer (null: real time) and the client (null: the process's);
    // set before the task is posted.  Not owned.
    void SetTimer(ISocketTaskTimer* timer) { m_timer = timer; }
    void SetClient(CWebSocketClient* client) { m_client = client; }

protected:
    CSocketKeepAliveTask(ITaskSink* sink, int type, bool firstPassAtOnce);
    // Waits for the period or a wake-up; false when the task was cancelled.
    bool WaitNext(int periodMs);
    CWebSocketClient& Client();

private:
    CTaskEvent m_wake;
    ISocketTaskTimer* m_timer = nullptr;
    CWebSocketClient* m_client = nullptr;
};

class CSocketHeartTask : public CSocketKeepAliveTask, public TaskReports<NoData> {
public:
    static constexpr int kType = 36;
    static constexpr int kPeriodMs = 300000;
    explicit CSocketHeartTask(ITaskSink* sink) : CSocketKeepAliveTask(sink, kType, false) {}
    bool Run() override;
};

class CSocketDaemonTask : public CSocketKeepAliveTask, public TaskReports<NoData> {
public:
    static constexpr int kType = 35;
    static constexpr int kPeriodMs = 10000;
    explicit CSocketDaemonTask(ITaskSink* sink) : CSocketKeepAliveTask(sink, kType, true) {}
    bool Run() override;
};

class CSocketSyncTask : public CSocketKeepAliveTask, public TaskReports<NoData> {
public:
    static constexpr int kType = 37;
    static constexpr int kPeriodMs = 1000;

    explicit CSocketSyncTask(ITaskSink* sink) : CSocketKeepAliveTask(sink, kType, false) {}
    bool Run() override;

    // One printer status pass that sends the state of every hosted printer,
    // changed or not (the printer tasks install it; empty: none, logged).
    static void SetStatusPass(std::function<void()> pass);

private:
    bool m_peerSeen = false;
};
