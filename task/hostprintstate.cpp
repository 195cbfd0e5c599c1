// The one place that changes the state of a job a host-print task took
// (CHostPrintTask::ChangeJobState): each change is journalled, reported to
// the cloud and logged by the table below, on whichever thread makes it
// (the loop, the sender, the follower, the print callbacks).
#include <cstddef>
#include <iterator>

#include "module/hostprintjournal.h"
#include "platform/soui/core/slog.h"
#include "task/hostprintsteps.h"
#include "task/hostprinttask.h"
#include "task/printstatussender.h"

using SOUI::SStringW;
using namespace hostprint;

namespace {

using Change = HostPrintJobChange;

// What the journal gets for a change.
enum class JournalWrite {
    None,       // the entry changes in memory; its journalled step stands
    Record,     // the entry as it stands now (flushed when its step needs it)
    Unflushed,  // as Record, the flush left to the caller
    Remove,     // the entry leaves
};
// What the cloud gets for a change.  A final status of a job printed in this
// run goes out through the task's sink and its controller, not from here;
// every other status goes out from here.
enum class CloudReport {
    None,
    Printing,    // "1"
    Journalled,  // the final status the entry holds (on the disk before it goes)
};

struct ChangeRule {
    Change change;
    const char* name;
    bool setsStep;
    HostPrintStep step;
    JournalWrite journal;
    CloudReport report;
};

// What each change does, and who makes it:
//
// Taken: the loop took the job from the store (Print).  The entry, with the
// job as the cloud listed it, is written before anything else happens to
// the job, so that a later start settles it and no list offers it again.
//
// TakenAgain: the settling prints a journalled job again that never reached
// the spooler whole (SettleUnspooled), the cloud still having it waiting.
// Nothing is written: the entry's step on the disk stands until the next.
//
// Submitting: the spooler is about to create the job, with its document
// (DoPrint's own submission) or ahead of it (CreateSpoolerJob).  A start
// that finds it cancels the spooler's empty jobs of the job's name first.
//
// CreatedAhead: the spooler created the job ahead of its document.  The
// line is written but not flushed: the caller flushes it on a worker while
// the document is readied, and "1" and the document wait for that flush.
//
// Created: the submit notice of a job sent with its document (any thread
// the component library calls back on).  Flushed, then "1": only once the
// disk has the spooler's job may the cloud stop listing the job as waiting.
//
// Replaced: a second submit notice; the spooler gave the document to a new
// job because the first one's document got no answer.  Flushed in place of
// the first, so that a later start follows the job with the document; no
// second "1".
//
// Counted: the page counts of a job created ahead, its document laid out;
// the Created step again, which the journal does not flush twice.
//
// Printing: "1" for a job created ahead, sent by the thread that sends its
// document (the loop or the sender) once the Created flush ended.
//
// Spooled: the spooler holds the whole document (the print callback, or the
// question whether to leave the job).  From here a start follows the job
// on the spooler and never prints it again.
//
// FollowedAgain: the settling follows a journalled Created or Spooled job
// that the spooler still holds; nothing is written until its outcome.
//
// Finished: the outcome is known (FinishJob: the loop, the sender or the
// follower).  Written with the final status, its text and the page counts;
// the status itself goes out from the sink's controller, which marks the
// entry reported (SendHostPrintStatus).
//
// PrinterRemoved: a waiting job of a printer that has left the account
// (the loop, FailJobsOfRemovedPrinter).  It was never taken: written
// Finished with "3" first, then reported from here, so that a run killed in
// between sends it at the next start and none sends it twice.
//
// Forgotten: the entry leaves: the cloud shows a final status or does not
// know the job, a journalled job is no longer the cloud's to print, or the
// status of a job whose printer has gone was answered for.
//
// Resent: a journalled final status the cloud does not show goes out again
// (the settling at a start, ConfirmReports after the grace time); the send
// marks when it went out.
//
// Unconfirmed: an entry an earlier version wrote Reported (its status went
// out, and a job list without the job counted as delivery) becomes Finished
// with the time it went out, and is confirmed with the cloud as any other
// (ConfirmReports): the job list is never a reason to write the journal.
// clang-format off
constexpr ChangeRule kChangeRules[] = {
    // change              name               sets   step (when it sets one)    journal                  cloud
    {Change::Taken,          "taken",           true,  HostPrintStep::Taken,      JournalWrite::Record,    CloudReport::None},
    {Change::TakenAgain,     "taken again",     true,  HostPrintStep::Taken,      JournalWrite::None,      CloudReport::None},
    {Change::Submitting,     "submitting",      true,  HostPrintStep::Submitting, JournalWrite::Record,    CloudReport::None},
    {Change::CreatedAhead,   "created ahead",   true,  HostPrintStep::Created,    JournalWrite::Unflushed, CloudReport::None},
    {Change::Created,        "created",         true,  HostPrintStep::Created,    JournalWrite::Record,    CloudReport::Printing},
    {Change::Replaced,       "replaced",        true,  HostPrintStep::Created,    JournalWrite::Record,    CloudReport::None},
    {Change::Counted,        "counted",         false, HostPrintStep::Created,    JournalWrite::Record,    CloudReport::None},
    {Change::Printing,       "printing",        false, HostPrintStep::Created,    JournalWrite::None,      CloudReport::Printing},
    {Change::Spooled,        "spooled",         true,  HostPrintStep::Spooled,    JournalWrite::Record,    CloudReport::None},
    {Change::FollowedAgain,  "followed again",  true,  HostPrintStep::Spooled,    JournalWrite::None,      CloudReport::None},
    {Change::Finished,       "finished",        true,  HostPrintStep::Finished,   JournalWrite::Record,    CloudReport::None},
    {Change::PrinterRemoved, "printer removed", true,  HostPrintStep::Finished,   JournalWrite::Record,    CloudReport::Journalled},
    {Change::Forgotten,      "forgotten",       false, HostPrintStep::Taken,      JournalWrite::Remove,    CloudReport::None},
    {Change::Resent,         "resent",          false, HostPrintStep::Finished,   JournalWrite::None,      CloudReport::Journalled},
    {Change::Unconfirmed,    "unconfirmed",     true,  HostPrintStep::Finished,   JournalWrite::Record,    CloudReport::None},
};
// clang-format on

constexpr bool EveryChangeHasItsRow() {
    for (size_t i = 0; i < std::size(kChangeRules); ++i)
        if (static_cast<size_t>(kChangeRules[i].change) != i) return false;
    return std::size(kChangeRules) == static_cast<size_t>(Change::Unconfirmed) + 1;
}
static_assert(EveryChangeHasItsRow(), "the rows follow HostPrintJobChange, one per change");

}  // namespace

void CHostPrintTask::ChangeJobState(HostPrintJournalEntry& entry, HostPrintJobChange change) {
    const ChangeRule& rule = kChangeRules[static_cast<size_t>(change)];
    if (rule.setsStep) entry.step = rule.step;
    // Below the program's ordinary level: the steps of every job, for a
    // debugging session.
    ZWLOG(SOUI::LOG_LEVEL_DEBUG, L"print job %s %hs (%hs, spooler job %d)", entry.printNo.c_str(), rule.name,
          HostPrintStepName(entry.step), entry.cupsJobId);
    if (CHostPrintJournal* journal = m_services.journal) {
        switch (rule.journal) {
            case JournalWrite::None:
                break;
            case JournalWrite::Record:
                journal->Record(entry);
                break;
            case JournalWrite::Unflushed:
                journal->RecordUnflushed(entry);
                break;
            case JournalWrite::Remove:
                journal->Remove(entry.printNo);
                break;
        }
    }
    switch (rule.report) {
        case CloudReport::None:
            break;
        case CloudReport::Printing:
            ReportHostPrinting(SStringW(entry.printNo), m_services.journal);
            break;
        case CloudReport::Journalled:
            ReportJournalled(entry, m_services.journal);
            break;
    }
}

void CHostPrintTask::FinishJob(HostPrintJournalEntry& entry, bool printed, const SStringW& failure,
                               int docPages, int printedPages) {
    entry.finalStatus = printed ? kPrintStatusPrinted : kPrintStatusFailed;
    entry.statusDesc = printed ? SOUI::TR(L"Printing succeeded", L"main").str() : failure.str();
    entry.docPages = printed ? docPages : 0;
    entry.printedPages = printed ? printedPages : 0;
    ChangeJobState(entry, HostPrintJobChange::Finished);
}
