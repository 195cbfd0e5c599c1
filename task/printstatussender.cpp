/*
 * Forwards the state of a host-printed job to the installed sender and, once a final state is
 * accepted, stamps the job's journal entry. ReportHostPrinting and ReportJournalled only choose
 * the arguments; both go through SendHostPrintStatus. The sender sits in one atomic pointer, so it
 * can be swapped while other threads report, but it must outlive every call that has already
 * loaded it.
 */
#include "task/printstatussender.h"

#include <atomic>

#include "common/utility.h"
#include "module/hostprintjournal.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/stranslator.h"
#include "socket/websocketclient.h"

namespace {
std::atomic<IPrintStatusSender*> g_sender{nullptr};
}  // namespace

void SetPrintStatusSender(IPrintStatusSender* sender) {
    g_sender.store(sender);
}

IPrintStatusSender* GetPrintStatusSender() {
    return g_sender.load();
}

bool CWebSocketPrintStatusSender::SendPrintStatus(const SOUI::SStringW& printNo, const SOUI::SStringW& status,
                                                  const SOUI::SStringW& statusDesc, int docTotalNum,
                                                  int printTotalNum) {
    CWebSocketClient& client = m_client ? *m_client : CWebSocketClient::GetInstance();
    const bool sent = client.SendPrintStatus(printNo, status, statusDesc, docTotalNum, printTotalNum);
    // HasStarted turns a failed send into an accepted one: with the connection dropped after a
    // start, sent is false yet the result is true.
    return sent || client.HasStarted();
}

bool SendHostPrintStatus(const SOUI::SStringW& printNo, const SOUI::SStringW& status,
                         const SOUI::SStringW& statusDesc, int docTotalNum, int printTotalNum,
                         CHostPrintJournal* journal) {
    IPrintStatusSender* sender = g_sender.load();
    if (!sender) {
        ZWLOG(SOUI::LOG_LEVEL_ERROR, L"no status sender: status %s of %s dropped", status.c_str(),
              printNo.c_str());
        return false;
    }
    if (!sender->SendPrintStatus(printNo, status, statusDesc, docTotalNum, printTotalNum)) return false;
    // "1" returns here, so the journal is neither resolved nor read for it.
    if (status != kPrintStatusPrinted && status != kPrintStatusFailed) return true;
    if (!journal) journal = CHostPrintJournal::GetInstance();
    HostPrintJournalEntry entry;
    // The entry must already be Finished when the status is sent; a missing or unfinished one gets
    // no stamp, and the result is still true.
    if (journal->Find(printNo.str(), &entry) && entry.step == HostPrintStep::Finished) {
        // Accepted is not delivered: the entry stays Finished (and so is sent
        // again after a restart) until the cloud shows a final status for the
        // job; the host-print task asks (CHostPrintTask::ConfirmReports).
        entry.reportedAtMs = CUtility::GetTimestampMs();
        journal->Record(entry);
    }
    return true;
}

bool ReportHostPrinting(const SOUI::SStringW& printNo, CHostPrintJournal* journal) {
    return SendHostPrintStatus(printNo, kPrintStatusPrinting, SOUI::TR(L"Printing"), 0, 0, journal);
}

bool ReportJournalled(const HostPrintJournalEntry& entry, CHostPrintJournal* journal) {
    // The stamp goes to the journal's own record; the entry passed in keeps its old reportedAtMs.
    return SendHostPrintStatus(SOUI::SStringW(entry.printNo), SOUI::SStringW(entry.finalStatus),
                               SOUI::SStringW(entry.statusDesc), entry.docPages, entry.printedPages, journal);
}
