// How host printing tells the cloud the state of a job: "1" printing,
// "2" printed, "3" failed, with a text and the page counts.
//
// The push connection carries the message (CWebSocketClient::SendPrintStatus,
// which keeps it for resending until it is answered).  The program installs a
// CWebSocketPrintStatusSender over its client at start; unit tests install a
// recording one.
//
// Everyone who reports a host-printed job sends through SendHostPrintStatus:
// it forwards to the installed sender and, for a final status that the sender
// accepted, records in the journal when it went out.  Accepted is not
// delivered: the journal entry leaves only once the cloud shows a final
// status for the job (see CHostPrintTask).
#pragma once

#include "platform/soui/core/sstring.h"

class CHostPrintJournal;
struct HostPrintJournalEntry;
class CWebSocketClient;

class IPrintStatusSender {
public:
    virtual ~IPrintStatusSender() = default;
    // True when the message was sent or kept for resending.
    virtual bool SendPrintStatus(const SOUI::SStringW& printNo, const SOUI::SStringW& status,
                                 const SOUI::SStringW& statusDesc, int docTotalNum, int printTotalNum) = 0;
};

// The sender over a push client: a status counts as accepted when it went out
// or, once the client has been started, when the client keeps it to send
// after its next sign-in (so a job is reported even across a dropped
// connection).  Before the first Connect nothing is kept: not accepted.
class CWebSocketPrintStatusSender : public IPrintStatusSender {
public:
    // client: not owned; null: the process's client.
    explicit CWebSocketPrintStatusSender(CWebSocketClient* client = nullptr) : m_client(client) {}
    bool SendPrintStatus(const SOUI::SStringW& printNo, const SOUI::SStringW& status,
                         const SOUI::SStringW& statusDesc, int docTotalNum, int printTotalNum) override;

private:
    CWebSocketClient* m_client;
};

// Installs the process's sender (null: none; messages are then dropped and
// reported as not sent).  The caller keeps ownership.
void SetPrintStatusSender(IPrintStatusSender* sender);
IPrintStatusSender* GetPrintStatusSender();

// Final status values.
inline constexpr const wchar_t* kPrintStatusPrinting = L"1";
inline constexpr const wchar_t* kPrintStatusPrinted = L"2";
inline constexpr const wchar_t* kPrintStatusFailed = L"3";

// Sends through the installed sender; for "2" and "3" accepted by it, sets
// the time it went out (reportedAtMs) on the job's Finished journal entry
// (the process's journal when null).
bool SendHostPrintStatus(const SOUI::SStringW& printNo, const SOUI::SStringW& status,
                         const SOUI::SStringW& statusDesc, int docTotalNum, int printTotalNum,
                         CHostPrintJournal* journal = nullptr);

// The statuses the host-print tasks send themselves (any thread; journal:
// where a final status is marked reported, null: the process's journal).
// "1": the job goes to the printer.
bool ReportHostPrinting(const SOUI::SStringW& printNo, CHostPrintJournal* journal);
// The final status a journal entry holds: one an earlier run journalled but
// did not report, or one the task journalled itself (a job of a printer
// that left the account).
bool ReportJournalled(const HostPrintJournalEntry& entry, CHostPrintJournal* journal);
