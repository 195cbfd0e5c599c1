// What the files of CHostPrintTask share, and how the task works inside.
// hostprinttask.cpp takes the jobs, hostprintprepare.cpp downloads and
// stamps them, hostprintsubmit.cpp hands them to the spooler,
// hostprintleaflet.cpp prints a printer's leaflet, hostprintfollow.cpp
// follows them to their end, hostprintsettle.cpp settles the journal and
// hostprintstate.cpp changes a job's state.  Only those files include this
// header; the task's owners need task/hostprinttask.h alone.
//
// While a job prints, the next HostPrintServices::jobsPreparedAhead jobs of
// the store are downloaded, stamped and laid out on the sheets of their
// printer on a thread of their own, one after the other in the store's order
// (the first job too, while the loop checks its printer).  Preparing leaves
// no trace but files in the cache folder: a job is journalled (Taken) only
// when the loop takes it, in the store's order, so a run that ends meanwhile
// leaves prepared jobs waiting in the cloud, and the next run prepares them
// again.  Once the loop takes a job, the spooler creates its spooler job
// while the document is still being readied (CreateSpoolerJob), so that only
// the document is left to send when it is ready; a job whose document then
// fails is cancelled in the spooler, where it never printed.  Before any of
// that, a job the cloud pushes (JobAnnounced) has its document's address
// asked for at once, beside the job list's request that the push causes,
// and its preparation takes that answer.
//
// With overlapJobs, a job whose spooler job was created ahead and whose
// document is laid out goes to a sender thread, which sends the document
// while the loop takes the next job and has its spooler job created: the
// spooler's answers to the one and the other overlap.  A job that no other
// job waits behind (the store holds only it, the sender has nothing) is sent
// by the loop itself, without the hop to the sender.  The sender sends the
// documents one after the other in the store's order, and the loop waits for
// it before it sends a document itself.
//
// Once the spooler holds a job's whole document (journalled Spooled), the
// task hands the job to a follower thread and takes the next one, whose
// document CUPS then queues behind it on the same printer: the printer's
// order is the order of the store, and the printer does not wait for the
// next job's layout and submission.  Up to HostPrintServices::followedJobs
// jobs wait for the follower this way; it follows them one after the other
// in the order they were submitted (the order CUPS prints them in), cancels
// a waiting one at once when it is cancelled, journals each outcome
// (Finished), and the task's own thread passes it to the sink.  Each of them
// has its own Spooled entry in the journal with its spooler job, so a run
// that ends meanwhile leaves each to the next start, which follows it.
//
// A pushed job's way, thread by thread (the desktop program; the service
// runs step 1's reactions on the push connection's thread itself):
//   1. The push connection's thread gets the new job (action 4) and posts a
//      copy of it to the UI thread (CMainDlg::OnMessage, Mailbox()->Post,
//      which does not wait: the UI thread waits for the connection's thread
//      when it connects anew), where CPushReactions::OnNewJob runs.
//   2. OnNewJob: CHostPrintController::AnnounceJob calls JobAnnounced, which
//      commits the document's address request to a fetch-pool worker
//      (m_announced keeps the future); RefreshJobs posts a CPrintListTask
//      to the process's queue.
//   3. A queue worker fetches the host's list; CHostPrintModule::
//      SetPrintInfos replaces the store (reading the journal, never writing
//      it) and sets every waiter's event: this task's m_event wakes the loop
//      (Run's thread, a queue worker held for the task's life).
//   4. The loop hands the first jobs to the ahead thread (PrepareAhead:
//      m_aheadWanted, m_aheadChanged), takes the first job (journalled
//      Taken), has the spooler create its job (CreateSpoolerJob: Created
//      written; its flush runs on a fetch-pool worker while the document is
//      readied, or on the loop when it was prepared ahead), and waits for
//      the ahead thread's document (TakePrepared, m_aheadChanged).
//   5. The ahead thread prepares it (PrepareDocument): the announced address
//      (else asked), the templates on fetch-pool workers, the download and
//      the stamps on its own thread, the layout; m_aheadReady.
//   6. The loop sends the document itself when nothing waits behind it
//      (SentAlone), else the sender thread does (m_toSend, m_sendChanged):
//      both wait for the Created flush, send "1" and the document.
//   7. Spooled, the job goes to the follower thread (m_handedOff,
//      m_handOffChanged), which follows it on the spooler; its outcome
//      (m_followed) sets m_event, and the loop passes it to the sink, whose
//      controller sends "2" or "3".
// From the push to the spooler a job thus goes from the push connection's
// thread to the UI thread, a queue worker, the loop, the ahead thread and
// back to the loop: five hops; a job whose document is not ready when its
// spooler job is created adds two, to the flush's worker and back.  Each
// change of a job's state on the way goes through ChangeJobState
// (hostprintstate.cpp, where the table of changes says what each one
// journals and reports).
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/soui/core/sstring.h"
#include "platform/soui/core/stranslator.h"
#include "task/hostprinttask.h"

struct DocPrintParam;
struct _PrintInfo;

// A change of the state of a job a host-print task took, in the order of a
// job's way.  CHostPrintTask::ChangeJobState alone makes them: it journals,
// reports and logs each (what each does: the notes above the table in
// hostprintstate.cpp).
enum class HostPrintJobChange : int {
    Taken,           // the loop took the job
    TakenAgain,      // a journalled job is printed again (its journalled step stands until the next)
    Submitting,      // the spooler is about to create the job (or to get it with its document)
    CreatedAhead,    // the spooler created it ahead of its document (flushed by the caller)
    Created,         // the spooler holds it (its notice): flushed, then "1" to the cloud
    Replaced,        // another spooler job took the place of the one created: flushed, no report
    Counted,         // the page counts of a job created ahead, its document ready
    Printing,        // "1" to the cloud for a job created ahead, its Created step on the disk
    Spooled,         // the spooler holds its whole document
    FollowedAgain,   // a journalled job the spooler holds is followed again (no new step)
    Finished,        // its outcome known (FinishJob fills it in)
    PrinterRemoved,  // a waiting job of a printer that left the account: Finished "3", reported here
    Forgotten,       // it leaves the journal
    Resent,          // its journalled final status goes to the cloud again
    Unconfirmed,     // a status an earlier version counted delivered waits for the cloud's word again
};

namespace hostprint {

inline SOUI::SStringW Tr(const wchar_t* text) {
    return SOUI::TR(text);
}

// "Printing failed:" followed by the reason.
inline SOUI::SStringW FailedText(const SOUI::SStringW& reason) {
    SOUI::SStringW text = Tr(L"Printing failed:");
    text += reason;
    return text;
}

inline SOUI::SStringW FormatCode(const wchar_t* source, int code) {
    SOUI::SStringW text;
    text.Format(Tr(source).c_str(), code);
    return text;
}

inline int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The print parameters as the log shows them, with the job's own range and
// direction texts.
void LogPrintParams(const DocPrintParam& param, const _PrintInfo& job);

// A journal entry that waits for the cloud or the spooler is settled again
// at most this often.
constexpr int64_t kSettleRetryMs = 2000;

}  // namespace hostprint
