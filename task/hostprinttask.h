// CHostPrintTask: prints the jobs of one cloud printer that this computer
// hosts.  The owner's CHostPrintController (the desktop program's main
// window or the service holds one) posts one task per hosted printer to
// CAsyncTask, which refuses a second one for the same printer; the task
// loops every 500 ms until it is cancelled, or until its printer has left
// the account and the journal holds nothing more of it.
//
// Each pass takes the first job of its printer from CHostPrintModule, prints
// it (download, stamps of the job's templates, print through the document
// component library on the printer's CUPS queue), removes it from the store
// and tells the sink: code 0 with the job (page counts filled
// in) when the spooler completed it, code 1 with "statusDesc" holding the
// failure text.  The sink hands the result to its CHostPrintController
// (hostprintcontroller.h), which sends the final status ("2" or "3").  The
// task sends every other status itself, from the one function that changes
// a job's state (ChangeJobState, task/hostprintstate.cpp), not through the
// sink: "1" once the spooler holds the job and the journal has it on the
// disk (Created), before its document is sent; "3" for each waiting job of
// a printer that has left the account; and a journalled final status that
// the cloud does not show yet, again.
//
// Inside the service (HostPrintServices::deferToDesktop) the task never
// prints: while the desktop program runs it does nothing; when a job with
// status "0" waits, or the journal holds an entry of the printer that is
// still to be printed or followed on the spooler (a desktop program died or
// quit with a job taken), and the desktop program does not run, it starts
// the desktop program (with back-off, see LaunchedZarixPrinter); other jobs
// are dropped.  A job the journal holds Finished needs no printing: the
// service confirms its final status with the cloud, or sends it again, on
// its own push connection (ConfirmReports), and does not bring back a
// desktop program the user closed for it.
//
// No job is printed twice and none is lost when the process ends at any
// point: every job taken is journalled (module/hostprintjournal.h) before
// each step, and the first pass settles what the journal holds for this
// printer from an earlier run.  The cloud decides what happens to a
// journalled job: one taken but never handed to the spooler is printed
// again only while the cloud still has it waiting or printing (a job
// cancelled meanwhile is not printed), and a final status counts as
// delivered only once the cloud shows a final status for the job; until
// then it is sent again (at the next start, or after
// CHostPrintJournal::kReportGraceMs, once no job waits to print).
//
// A printer missing from the store has left the account once a printer
// list fetched after it went missing confirms it.  Each of its jobs waiting
// in the store then fails: journalled Finished with "3" and "Printing
// failed: the printer has been deleted!", reported, and dropped from the
// store; a job the journal already holds keeps its own way.  The task goes
// on until the journal holds nothing more of the printer: jobs it prints
// or follows end as usual, and each final status that went out leaves once
// the cloud has answered about it (one the sender did not take waits, as
// any, for the next start).  The cloud takes no status of a job whose
// printer it no longer has, so one it still shows unfinished is not sent
// again.  The next start finds what a run that ended meanwhile left
// (CHostPrintController::StartTasks starts a task for a printer that only
// the journal still names).
//
// How the task works inside (its threads, how a job is prepared, sent and
// followed, a pushed job's way from thread to thread) is told in
// task/hostprintsteps.h, the header its implementation files share.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/http/libcurlclient.h"
#include "common/records/printerrecords.h"
#include "common/records/printjobrecords.h"
#include "common/records/templaterecords.h"
#include "common/task/taskevent.h"
#include "common/threadpool.h"
#include "module/hostprintjournal.h"
#include "platform/soui/core/sstring.h"
#include "task/advancetask.h"
#include "task/taskreply.h"

class CHostPrintModule;
class CHostPrintersModule;
class CPrinterModule;
class CConductPrintModule;
class CHostPrintJournal;
class CComponentModule;
class IDesktopLauncher;
struct DocPrintParam;
namespace platform {
class ISpooler;
struct PrintResult;
}  // namespace platform

// A job's status as the cloud has it now.
struct CloudJobState {
    enum class Kind {
        NoAnswer,  // not asked, no reply, or a reply that says nothing of the job
        Unknown,   // the cloud has no such job
        Known,     // status holds the job's status
    };
    Kind kind = Kind::NoAnswer;
    std::wstring status;  // "0" waiting, "1" printing, "2" printed, "3" failed, ...
};
// Asks the cloud (the status query of the job's print number).
CloudJobState QueryCloudJobState(const std::wstring& printNo);

// What becomes of a journalled job the cloud was asked about; pure.
enum class JournalledJobFate {
    Print,   // still waiting or printing in the cloud: print it (again)
    Resend,  // the cloud has no final status yet: send ours (again)
    Drop,    // the cloud has a final status, or no such job: leave the journal
    Later,   // no answer: ask again later
};
// finalStatusKnown: the entry holds a final status to deliver (Finished);
// else the job was taken but never reached the spooler whole.
JournalledJobFate DecideJournalledJob(const CloudJobState& cloud, bool finalStatusKnown);

// A change of the state of a job a host-print task took (hostprintsteps.h).
enum class HostPrintJobChange : int;

// What a host-print task works with.  Default(): the process-wide stores,
// the journal, the launcher and the component library of the program folder.
struct HostPrintServices {
    CHostPrintModule* jobs = nullptr;
    CHostPrintersModule* printers = nullptr;
    CPrinterModule* localPrinters = nullptr;
    CConductPrintModule* conduct = nullptr;
    CHostPrintJournal* journal = nullptr;  // null: no journal
    IDesktopLauncher* launcher = nullptr;
    std::wstring componentFolder;  // empty: the program folder
    int periodMs = 500;            // the loop's wait
    // Whether the task defers to the desktop program (prints nothing while
    // it runs, starts it when a job waits); unset: when the process is the
    // service (CAppContext's service mode).
    std::optional<bool> deferToDesktop;
    // The job-list refresh of the service once the desktop program has gone
    // (a CPrintListTask with the task's sink, posted to the process's queue,
    // which asks again with back-off until the cloud answers).
    std::function<void(ITaskSink* sink)> refreshJobList;
    // A fresh fetch of the account's printers into the store, to confirm that
    // a printer missing from the store has really left the account before its
    // jobs are failed; false when the fetch failed (nothing is concluded).
    std::function<bool(CHostPrintersModule* printers)> refreshPrinters;
    // The cloud's status of a journalled job, asked before it is printed
    // again and to learn whether its final status arrived.
    std::function<CloudJobState(const std::wstring& printNo)> cloudJobState = QueryCloudJobState;
    // How long a final status that went out may wait for the cloud to show
    // it before the task asks, in ms; the task asks at most this often.
    int64_t confirmReportMs = 5000;
    // Whether a job whose whole document the spooler holds is followed to
    // its end on a thread of its own while the next job is submitted, so that
    // the printer's queue never waits for us between jobs; false: each job is
    // followed to its end before the next one is taken.  Jobs of a printer
    // with a leaflet are always followed to their end (the leaflet depends on
    // the outcome).
    bool overlapJobs = true;
    // How many jobs the spooler may hold for the follower at once (with
    // overlapJobs), besides the one being submitted; at least 1.  A few keep
    // the printer's queue from running dry while the next job is laid out
    // and submitted, without handing the printer the whole list at once.
    int followedJobs = 3;
    // How many of the jobs after the current one are downloaded and stamped
    // ahead while it prints (0: none); each waits as a file in the cache
    // folder until its turn.
    int jobsPreparedAhead = 2;

    static HostPrintServices Default();
};

// A job's document downloaded and stamped, ready to print.
struct PreparedDocument {
    SOUI::SStringW printNo;
    std::wstring path;  // the stamped file in the cache folder
    bool haveMargin = false;
    _HostMarginTemplateInfo margin;  // the job's margin template, when fetched
    SOUI::SStringW failure;          // the status text when preparing failed
    // The stamped file loaded in a component of its own and laid out for
    // its printer, so that printing it only sends it; null: not loaded
    // (printing loads it and reports why it does not open).
    std::shared_ptr<CComponentModule> loaded;
};

class CHostPrintTask : public CAdvanceCTask,
                       public ILibCurlSink,
                       public TaskReports<_PrintInfo, _PrintInfo, PercentProgress> {
public:
    static constexpr int kTypeId = 34;

    CHostPrintTask(ITaskSink* sink, int64_t equipmentId);
    CHostPrintTask(ITaskSink* sink, int64_t equipmentId, HostPrintServices services);
    ~CHostPrintTask() override;

    int64_t GetEquipmentId() const { return m_equipmentId; }
    // Whether the task defers to the desktop program (the service's tasks).
    bool DefersToDesktop() const;

    bool IsSame(CTask* other) override;
    // The loop; always answers false.
    bool Run() override;
    // Cancels the task and its current job, and wakes the loop.
    bool Cancel(bool detach) override;
    // Ends the task for a quit of the program that must not fail the job it
    // prints (a quit without the user's confirmation: "-close", SIGTERM):
    // a job whose whole document the spooler holds stays with the spooler,
    // journalled Spooled and followed again at the next start; one not yet
    // handed over stops where it is, stays at its journalled step without a
    // status, and the next start settles it.  No result reaches the sink for
    // it.  Any thread.
    void Leave();
    bool IsLeaving() const { return m_leaving; }
    // Cancels one job: a running download or print of it stops, and it
    // leaves the job store.  Any thread.
    void CancelJob(const SOUI::SStringW& printNo);
    // The job was cancelled through CancelJob (or the whole task was).
    bool IsJobCancelled(const SOUI::SStringW& printNo);
    // A job the cloud pushed for this printer, before the job list brings
    // it: its document's address is asked for now, beside the list's
    // request, and the job's preparation takes the answer (for
    // kAnnouncedFreshMs).  Nothing for a task that defers to the desktop
    // program, a job that is not waiting, has an unsafe print number, was
    // cancelled or journalled, or whose file this computer holds; at most
    // kAnnouncedKept are asked for ahead at once.  Any thread.
    void JobAnnounced(const _PrintInfo& job);
    static constexpr size_t kAnnouncedKept = 2;
    static constexpr int64_t kAnnouncedFreshMs = 10000;

    // The download progress of the current job: -2 (abort) when it was
    // cancelled; 0 without a word while a leaflet downloads.
    int OnTransferProgress(CLibCurlClient* client, void* userValue, double total, double now) override;
    // The component library's print callback (context: the task): false stops
    // the print when the task, or (except while a leaflet prints) the current
    // job, was cancelled; else keeps the pages printed so far.
    static bool HostPrintCallback(int pagesPrinted, void* context);
    // The component library's notice that the spooler holds the job (its id,
    // name and creation time, which tell it apart from a job a restarted
    // spooler gives the same id); again for a job that takes the place of
    // one whose document got no answer (journalled in its place, without a
    // second "1").  While a leaflet prints, it names the leaflet's job.
    static void HostPrintSubmitted(int cupsJobId, const char* jobName, int64_t jobCreated, void* context);
    // The component library's question whether to stop following the job and
    // leave it with the spooler: yes once Leave was called.
    static bool HostPrintLeave(void* context);

    // Starts the desktop program (service only).  Calls of all tasks follow
    // one another; after a failed attempt the next comes only after the
    // back-off (LaunchBackoffMs), and after a start only once the program
    // had time to come up, so a missing desktop costs one log line per
    // back-off step, not one every pass.
    bool LaunchedZarixPrinter();

    // One job from the cloud to paper; true when the spooler completed it,
    // or holds it whole and a follower awaits its end (overlapJobs).  A job
    // whose "status" is not "0" is refused without a notice.
    virtual bool Print(_PrintInfo& job);
    // The leaflet steps around a job of a printer with a leaflet; true when
    // a leaflet was printed.
    virtual bool PrintConduct(_HostPrinterInfo printer, _PrintInfo job);

    // The print parameters of a job on a printer (margins: the fetched
    // template, or null).
    static DocPrintParam MakeDocPrintParam(const _PrintInfo& job, const _HostPrinterInfo& printer,
                                           const _HostMarginTemplateInfo* margin);
    // The leaflet's and poster's print parameters on a printer.
    static DocPrintParam MakeSheetPrintParam(const _HostPrinterInfo& printer, const SOUI::SStringW& name);
    // The failure text of a print that the component library refused: a
    // cancelled print (result kCancelled) says so, whatever the printer and
    // the job's status words; otherwise they speak first.
    static SOUI::SStringW PrintFailureText(int printerStatus, int jobStatus, int result);
    // A print number the program can print and track: any but the empty one
    // (its files are named safely by JobCacheFile).
    static bool IsSafePrintNo(const SOUI::SStringW& printNo);

protected:
    const HostPrintServices& Services() const { return m_services; }
    // Settles the journal's entries of this printer from an earlier run.
    void SettleJournal();
    // Takes back the leaflet jobs the print server went away with (their
    // print was given up) once it answers again, unless they are printing or
    // have ended: a job left without its document would wait there for a
    // quarter of an hour, and one with it would print unreported.  False
    // while some wait for the server.
    bool TakeBackLeaflets(platform::ISpooler& spooler);
    // Settles an entry whose document never reached the spooler whole
    // (Taken, Submitting, or a spooler job that lost it): printed again while
    // the cloud still has the job waiting, else dropped; false when it stays
    // for a later pass.
    bool SettleUnspooled(HostPrintJournalEntry& entry, platform::ISpooler& spooler);
    void ResetCurrentJob();
    // The job Print works on (read by the callbacks on other threads).
    void SetCurrentJob(const _PrintInfo& job);

    // Downloads the job's document and stamps it with the job's templates;
    // false with doc->failure set.  The job's print number was checked where
    // it entered (IsSafePrintNo).  sink: the download progress (it aborts a
    // cancelled job).  Uses no state of the task but its services and its
    // fetch pool, so it may run for the next job while the current one
    // prints.
    bool PrepareDocument(const _PrintInfo& job, ILibCurlSink* sink, PreparedDocument* doc);

private:
    void RunLoop();
    std::unique_ptr<CComponentModule> MakeComponent() const;
    // The document of a job prepared ahead, for its print number (waiting
    // while it is being prepared); false when none is ready, and then none
    // is started for it any more.
    bool TakePrepared(const SOUI::SStringW& printNo, PreparedDocument* doc);
    // The address asked for when the job was announced, if it is fresh; an
    // invalid future when none was asked for.
    using AddressReply = ServerReply<ResObjStruct<DownloadFileData>>;
    std::future<AddressReply> TakeAnnouncedAddress(const SOUI::SStringW& printNo);
    // Whether the job's document may be the file this computer already holds
    // (its own job, its file present): then it asks for no address first.
    static bool MayBeLocal(const _PrintInfo& job);
    // Asks the ahead thread (started when none runs) for the first of jobs
    // and up to services.jobsPreparedAhead after it, those not prepared yet
    // (none when ahead is false or jobsPreparedAhead is 0), and deletes the
    // prepared documents of jobs no longer among them (cancelled, gone from
    // the store).
    void PrepareAhead(const std::vector<_PrintInfo>& jobs, bool ahead);
    // The ahead thread: prepares the wanted jobs one after the other.
    void AheadLoop();
    // Ends the ahead thread and deletes the documents nobody took.
    void StopAhead();
    // Whether a job may be prepared ahead: waiting, a safe print number, not
    // cancelled, not journalled.
    bool CanPrepareAhead(const _PrintInfo& job);
    bool Fail(_PrintInfo& job, const SOUI::SStringW& text);
    // Has the spooler create the job for its printer ahead of its document
    // (journalled Submitting, then Created as the submit notice does; "1"
    // goes out once the document is ready); false when the spooler did not
    // create it.
    // The Created line is in the journal's file when it returns; *onDisk
    // ends once it is on the disk too (it is flushed on a worker of the
    // fetch pool while the document is readied; invalid when it was flushed
    // here, the document being ready): the document and "1" wait for it.
    bool CreateSpoolerJob(const _PrintInfo& job, const _HostPrinterInfo& printer,
                          HostPrintJournalEntry* entry, std::future<bool>* onDisk);
    // Cancels the spooler job of an entry whose document never went whole,
    // unless a quit leaves it to the next start.
    void DropCreatedJob(const HostPrintJournalEntry& entry);
    // Fail for a job whose spooler job may have been created ahead: that job
    // is dropped first.
    bool FailBeforeDocument(_PrintInfo& job, const SOUI::SStringW& text);
    bool PrintJournalled(_PrintInfo& job, HostPrintJournalEntry* entry);
    // The job's document readied (prepared ahead, or here) and opened in a
    // component, job.localFilePath and job.pageCount set; false when it
    // failed (reported, a spooler job created ahead dropped).
    bool OpenDocument(_PrintInfo& job, PreparedDocument* doc, std::shared_ptr<CComponentModule>* component);
    // Sends the opened document of job.localFilePath (removed once sent):
    // queued for the sender, or sent here and settled by EndPrint; as Print
    // answers.
    bool SendDocument(_PrintInfo& job, HostPrintJournalEntry* entry,
                      std::shared_ptr<CComponentModule> component, DocPrintParam param, bool created,
                      std::future<bool> createdOnDisk);
    bool FollowSpooled(HostPrintJournalEntry& entry);
    // Settles a followed job that ended (printed or not): removes what its
    // print left in the cache, fills the job's counts and failure text for
    // its report (a cancelled one says so), journals it Finished with the
    // status the cloud gets, and answers the result code for the sink (0
    // printed, 1 not).
    int FinishFollowed(_PrintInfo& job, HostPrintJournalEntry& entry, const platform::PrintResult& result,
                       bool cancelled);
    // Queues a job the spooler holds whole for the follower thread (started
    // when none runs); waits while services.followedJobs wait already.
    void HandOff(const _PrintInfo& job, const HostPrintJournalEntry& entry);
    // The follower thread: follows the handed-off jobs in their order.
    void FollowLoop();
    // Follows one handed-off job to its end, journals the outcome and queues
    // it for the sink.
    void FollowHandedOff(_PrintInfo job, HostPrintJournalEntry entry);
    // Cancels on the spooler each job that waits behind the followed one and
    // was cancelled (follower thread); whether any jobs wait behind it.
    bool CancelWaitingHandedOff(const std::shared_ptr<platform::ISpooler>& spooler);
    // Waits until every handed-off job has been followed to its end (or left
    // by a quit) and the follower thread ended.
    void JoinFollower();
    // Queues a job's outcome for DeliverFollowed (a FollowedJob's code) and
    // wakes the loop (the follower's and the sender's threads).
    void QueueOutcome(int code, _PrintInfo job);
    // Passes the outcomes of followed jobs to the sink (Run's thread).
    void DeliverFollowed();
    // Asks the cloud about the journalled final statuses of this printer that
    // went out at least confirmReportMs ago: delivered ones leave the
    // journal, lost ones go out again (after kReportGraceMs, while the
    // connection that sent them may still send them again itself).  In the
    // service, for a desktop program that has gone, also those it never
    // sent, and what it sent goes out again without the grace time.  Once
    // the printer has left the account, a status that went out leaves once
    // the cloud answered about it (a cloud without the printer takes no
    // status of its jobs).  An entry an earlier version wrote Reported is
    // confirmed as a Finished one.  It costs one cloud request per status,
    // so it runs only while no printing is underway and stops as soon as
    // some is, staying due for the next pass.
    void ConfirmReports();
    // A job of this printer waits in the store, is with the follower, or has
    // an outcome the sink has not had yet.
    bool PrintingUnderway();
    // The cloud's answer through the services (none without a query).
    CloudJobState CloudState(const std::wstring& printNo);
    // Makes a change of a job's state: the one place that sets its step,
    // writes the journal and reports the change to the cloud (any thread;
    // the caller owns the entry).
    void ChangeJobState(HostPrintJournalEntry& entry, HostPrintJobChange change);
    // Fills in a job's outcome (printed: "Printing succeeded" and the page
    // counts; else failure and none) and makes it Finished.
    void FinishJob(HostPrintJournalEntry& entry, bool printed, const SOUI::SStringW& failure, int docPages,
                   int printedPages);
    // The spooler follows the job being printed: its whole document arrived.
    void MarkSpooled();
    // The same for a job's entry (Created becomes Spooled).
    void MarkSpooled(HostPrintJournalEntry& entry);
    // How a print that reached DoPrint ended, for its reporter.
    enum class PrintEnd {
        HandedOff,   // the spooler holds it; the follower awaits its end
        Left,        // left with the spooler or at its step by a quit
        Printed,     // completed: code 0 for the sink
        Failed,      // journalled Finished with its failure: code 1
        ServerAway,  // the spooler went away holding it: settled again later
    };
    // Settles a job after DoPrint answered result: hands it to the follower
    // (handOff) or journals its end.  It touches none of the loop's state,
    // so that the sender thread uses it too.
    PrintEnd EndPrint(_PrintInfo& job, HostPrintJournalEntry& entry, const DocPrintParam& param, int result,
                      int printerStatus, int jobStatus, int printedCount, bool created, bool handOff);
    // Journals a job's failure (text) as its end; false when a quit stopped
    // it (it keeps its step for the next start, and nothing is reported).
    bool EndFailed(_PrintInfo& job, HostPrintJournalEntry* entry, const SOUI::SStringW& text);
    // A document for the sender thread: the job's spooler job was created
    // ahead and the document is laid out.  Its print callbacks take it as
    // their context.
    struct QueuedSend {
        CHostPrintTask* task = nullptr;
        _PrintInfo job;
        HostPrintJournalEntry entry;
        std::shared_ptr<CComponentModule> component;
        DocPrintParam param;
        std::wstring path;  // the prepared file, removed once sent
        int printedCount = 0;
        std::future<bool> createdOnDisk;  // the Created line's flush
    };
    // Whether the job being printed is sent by the loop's own thread: the
    // sender has nothing queued and no other job of the printer waits in the
    // store, so no next job's work would overlap the send, and handing the
    // document over would only cost the wake-up of an idle thread.
    bool SentAlone();
    // Queues a document for the sender thread (started when none runs);
    // waits while one already waits behind the one being sent.
    void QueueSend(std::unique_ptr<QueuedSend> send);
    // The sender thread: sends the queued documents in their order.
    void SendLoop();
    // Sends one queued document and hands the job to the follower, or
    // queues its outcome for the sink; a quit leaves a document not yet sent
    // (its job waits Created, and the next start prints it again).
    void SendQueued(QueuedSend& send);
    // Waits until the sender has sent every queued document; with stop, the
    // sender thread ends too.
    void WaitForSends(bool stop);
    // The print callbacks of a queued send (context: the QueuedSend).
    static bool SendCallback(int pagesPrinted, void* context);
    static bool SendLeave(void* context);
    bool CurrentJobCancelled();
    bool ConfirmPrinterRemoved();
    // The journal holds an entry of this printer that only the desktop
    // program can take further: taken, submitted or with the spooler (below
    // Finished).
    bool JournalHoldsJobToPrint();
    // In the service: whether the entry's final status was sent (or never
    // sent) by a desktop program that has gone, not again by this task; and
    // the note of this task's own send (ConfirmReports, Run's thread).
    bool SentByGoneDesktop(const HostPrintJournalEntry& entry) const;
    void NoteOwnResend(const std::wstring& printNo, const std::vector<HostPrintJournalEntry>& entries);
    // A pass once the printer has left the account: its waiting jobs fail
    // (FailJobsOfRemovedPrinter) and its journalled final statuses are
    // confirmed; true once the journal holds nothing more of the printer
    // (the task ends).
    bool SettleRemovedPrinter(const std::vector<_PrintInfo>& jobs);
    // Journals each job of jobs that the journal does not hold yet Finished
    // with "3" and reports it (HostPrintJobChange::PrinterRemoved); every
    // one of them leaves the store.
    void FailJobsOfRemovedPrinter(const std::vector<_PrintInfo>& jobs);

    HostPrintServices m_services;
    int64_t m_equipmentId;
    CTaskEvent m_event{true, true};  // auto-reset, signalled at start

    // The current job's print number and the cancelled ones are read by the
    // callbacks and written from other threads: m_jobLock guards both.  The
    // cancelled print numbers are the last kCancelledKept, enough for every
    // job the task holds at once (the current, the prepared, the followed).
    static constexpr size_t kCancelledKept = 32;
    std::mutex m_jobLock;
    _PrintInfo m_currentJob;
    std::deque<SOUI::SStringW> m_cancelledPrintNos;

    std::atomic<int> m_printedCount{0};
    bool m_deferring = false;
    bool m_settled = false;
    // The printer has left the account (confirmed): the task only settles
    // what the journal holds of it (Run's thread).
    bool m_printerRemoved = false;
    // A missing printer: the store generation that confirms it (0: none
    // missing), and when this task may fetch the list itself next.
    uint64_t m_missingSince = 0;
    int64_t m_nextPrinterRefreshMs = 0;
    // When the journal is next settled again (an entry waits for the cloud or
    // the spooler), and when ConfirmReports next runs (steady ms).
    int64_t m_nextSettleMs = 0;
    int64_t m_nextConfirmMs = 0;
    // In the service: the final statuses this task sent again itself (print
    // number, the time the journal has for the send), which its own push
    // connection keeps to send again.  Any other went out from a desktop
    // program, which has gone (the service confirms only while none runs),
    // and what its connection kept with it.  Run's thread only.
    std::map<std::wstring, int64_t> m_ownResends;
    std::atomic<bool> m_leaving{false};
    std::atomic<bool> m_leafletDownloading{false};
    std::atomic<bool> m_leafletPrinting{false};
    // A spooler job as the spooler named it.
    struct SpoolerJobName {
        int id = 0;
        std::string name;
        int64_t created = 0;
    };
    // The leaflet's spooler job while it prints (its submit notice), and the
    // leaflet jobs the print server went away with, for TakeBackLeaflets
    // (Run's thread only).
    SpoolerJobName m_leafletJob;
    std::vector<SpoolerJobName> m_leafletsLeft;
    // The journal entry of the job being printed (the submit callback fills in
    // the spooler's job id); null outside Print.
    HostPrintJournalEntry* m_printing = nullptr;
    // The jobs to prepare ahead (in the store's order), the one being
    // prepared (empty: none) and the prepared documents not yet taken;
    // guarded by m_aheadLock (taken before m_jobLock, never after it).
    std::mutex m_aheadLock;
    std::condition_variable m_aheadChanged;
    std::deque<_PrintInfo> m_aheadWanted;
    SOUI::SStringW m_aheadBusy;
    std::vector<PreparedDocument> m_aheadReady;
    bool m_aheadStop = false;
    std::thread m_ahead;  // Run's thread starts and joins it
    // The workers that fetch a job's document address and templates
    // (PrepareDocument) and flush its Created step (CreateSpoolerJob): one
    // per request a job may make and one for the flush, started as needed
    // and kept with their connections until they have been idle for
    // kTaskPoolIdleTimeout.
    ThreadPool m_fetchPool;
    // The addresses asked for at the jobs' announcements, oldest first;
    // guarded by m_announcedLock (taken alone).
    struct Announced {
        SOUI::SStringW printNo;
        int64_t askedAtMs = 0;  // steady
        std::future<AddressReply> address;
    };
    std::mutex m_announcedLock;
    std::deque<Announced> m_announced;
    // Whether the job being printed may be left with the spooler for the
    // follower (Run's thread sets it around Print; the print callbacks read it).
    std::atomic<bool> m_handOff{false};
    // The jobs handed to the follower, the one it follows first; guarded by
    // m_handOffLock (taken before m_jobLock, never after it).
    struct HandedOff {
        _PrintInfo job;
        HostPrintJournalEntry entry;
        bool cancelSent = false;  // cancelled on the spooler while it waited
    };
    std::mutex m_handOffLock;
    std::condition_variable m_handOffChanged;
    std::deque<HandedOff> m_handedOff;
    bool m_followerStop = false;  // JoinFollower asks the follower to end once idle
    std::thread m_follower;       // Run's thread starts and joins it
    // A followed job's outcome: the sink's code (0 printed, 1 failed), or -1
    // when the spooler went away holding it (settled again later).
    struct FollowedJob {
        int code = 0;
        _PrintInfo job;
    };
    std::mutex m_followedLock;
    std::vector<FollowedJob> m_followed;  // guarded by m_followedLock
    // The documents for the sender, the one being sent first; guarded by
    // m_sendLock (taken before m_handOffLock and m_followedLock, never after
    // them).
    std::mutex m_sendLock;
    std::condition_variable m_sendChanged;
    std::deque<std::unique_ptr<QueuedSend>> m_toSend;
    bool m_senderStop = false;  // WaitForSends asks the sender to end once idle
    std::thread m_sender;       // Run's thread starts and joins it
};
