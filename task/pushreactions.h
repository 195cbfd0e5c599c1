// What a program that hosts printing does with the messages that the push
// service sends it: the one home of these reactions, which the service and
// the desktop program's main window both run.
//
//   action                  when                           reaction
//   1  sign-in reply        code 0 and data true           start host printing, then the printer list
//   3  device-status reply  code 0 and data true           the printer list
//   4  new job              code 0 and a print number      the job's batch recorded when its printer has a
//                                                          leaflet, the job list, and the printer list
//                                                          when the job's printer is not known yet
//   6  job changed          code 0 and a print number      the job shown changed, the job list
//   7  job cancelled        code 0 and a print number      cancelled in host printing, shown gone, its
//                                                          cached document deleted, counted as cancelled
//                                                          in its batch when its printer has a leaflet
//   9  job status           code 0 and a print number      a final status ("2", "3", "4") deletes its
//                                                          cached document; the job list
//   13 leaflet changed      code 0                         the printer list
// Every other action, a failed condition or no record does nothing here
// (the connection indicator and a refused sign-in are the window's own).
//
// The program does its part through IPushReactionHost; host printing (the
// program's CHostPrintController), the account's printers and the batches
// of leaflet printing are reached directly.
//
// Threads: OnMessage runs on whichever thread the program hands the message
// to (the service: the push connection's; the desktop program: its UI
// thread); the record is read during the call only.  One object is called
// on one thread at a time.
#pragma once

#include <chrono>
#include <deque>
#include <functional>

#include "platform/soui/core/sstring.h"

class CHostPrintController;
class CHostPrintersModule;
class CConductPrintModule;
struct SocketInfo;
struct _PrintInfo;

// What a pushed message asks for.
enum class PushReaction {
    None,
    StartHostPrinting,  // 1
    RefreshPrinters,    // 3, 13
    NewJob,             // 4
    JobChanged,         // 6
    CancelJob,          // 7
    JobStatus,          // 9
};
// The decision for one message, by the table above.  Pure.
PushReaction DecidePushMessage(int action, const SocketInfo* info);

// A job status after which its cached document is of no more use: "2"
// printed, "3" failed, "4" (exact text).  Pure.
bool IsFinalJobStatus(const SOUI::SStringW& status);

// The program's part of the reactions.
class IPushReactionHost {
public:
    virtual ~IPushReactionHost() = default;
    // Host-print tasks for this computer's printers (CHostPrintController::
    // StartTasks with the program's sink and queue).
    virtual void StartHostPrinting() = 0;
    // The account's printer list and this computer's jobs fetched again.
    virtual void RefreshPrinters() = 0;
    virtual void RefreshJobs() = 0;
    // A job the program may show changed or went (the desktop program's
    // print queue); nothing by default.
    virtual void ShowJobChanged(const _PrintInfo&) {}
    virtual void ShowJobGone(const _PrintInfo&) {}
};

struct PushReactionParts {
    CHostPrintController* hostPrint = nullptr;  // required
    // The process's modules when null.
    CHostPrintersModule* printers = nullptr;
    CConductPrintModule* batches = nullptr;
    // The sign-in reaction (host printing started, the printer list fetched:
    // requests to the cloud) runs at most signInLimit times in any
    // signInWindowMs; further sign-in replies within the window are logged
    // and dropped, so that a flood of them (a forged or broken service) does
    // not become a flood of requests.  A connection signs in once, and the
    // reconnect task makes one at most every 10 s.  At least 1.
    unsigned signInLimit = 10;
    unsigned signInWindowMs = 60000;
    // The clock of that window; tests put their own in its place.
    std::function<std::chrono::steady_clock::time_point()> clock = nullptr;
};

class CPushReactions {
public:
    CPushReactions(IPushReactionHost& host, PushReactionParts parts);

    // Runs the reaction to one message; answers which it was.
    PushReaction OnMessage(int action, const SocketInfo* info);

private:
    void OnNewJob(const _PrintInfo& job);
    void OnJobCancelled(const _PrintInfo& job);
    void OnJobStatus(const _PrintInfo& job);
    // Whether a sign-in reaction may run now; counts it when so.
    bool MaySignInReact();

    IPushReactionHost& m_host;
    PushReactionParts m_parts;
    std::deque<std::chrono::steady_clock::time_point> m_signIns;  // oldest first
};
