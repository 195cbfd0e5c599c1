// CHostPrintJournal: the journal of the jobs this computer has taken for
// printing, so that no job is printed twice and none is lost when the
// printing process ends at any point (killed, crashed, switched off).
//
// Each step of a job is recorded durably (written and flushed to disk)
// before the step is taken:
//   Taken       the loop took the job (the job's record is kept, so that it
//               can be printed after a restart)
//   Submitting  the spooler is about to create the job (its document may
//               still be downloading)
//   Created     the spooler holds job cupsJobId; its document may still be
//               on its way
//   Spooled     the spooler holds the whole document of cupsJobId
//   Finished    the outcome is known: final status "2" or "3", its text and
//               the page counts; reportedAtMs: when it last went out (0:
//               not yet)
//   Reported    the final status went out (written by earlier versions;
//               the host-print task now confirms it with the cloud as a
//               Finished entry, and a delivered status removes the entry)
// Each line reaches the file before the step is taken, so a killed process
// loses nothing.  One step is also flushed to the disk first, for a machine
// that loses power: Created, after which the spooler gets the document and
// the cloud is told that the job prints (and no longer lists it as waiting);
// a Created step recorded again for the same spooler job (its page counts
// added) is not flushed again.
// The other steps go to the disk with the next flush: lost with the power,
// they are taken again after the restart without printing twice (at worst a
// final status goes out twice); a job whose Created line was lost never got
// its document to the spooler, which then never prints it, and the cloud
// still lists it as waiting.
// A job in the journal is never printed again by the loop's ordinary road.
// After a restart the host-print task settles each entry of its printer
// (task/hostprinttask.h): Taken and Submitting are printed (the spooler never
// received a whole document), Created and Spooled are followed on the spooler
// (a completed job is reported printed, a document that never arrived is
// cancelled and printed), Finished is reported.
//
// An entry leaves when the cloud shows a final status: the host-print task
// asks the cloud about a Finished entry whose status went out (or at the next
// start about every Finished entry) and removes it once the cloud has a final
// status.  When the cloud still lacks it kReportGraceMs after the report,
// the report was lost, and it goes out again.  Every change of an entry is
// the host-print task's (CHostPrintTask::ChangeJobState); a job list only
// reads the journal, to leave out the jobs it holds.
//
// File: "HostPrint.journal" in the data root, created 0600; one JSON line
// per step (the entry as it stands after the step; a removal line drops it),
// appended and flushed.  A last line cut short by a crash is ignored.  The
// file is rewritten (atomically) when old lines outnumber the live entries.
// Writes hold an flock beside the file and reload first when another
// process changed it.
//
// Threads: every member may be called from any thread (one lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

enum class HostPrintStep : int {
    Taken = 1,
    Submitting = 2,
    Created = 3,
    Spooled = 4,
    Finished = 5,
    Reported = 6,
};
const char* HostPrintStepName(HostPrintStep step);

struct HostPrintJournalEntry {
    std::wstring printNo;
    int64_t equipmentId = 0;
    HostPrintStep step = HostPrintStep::Taken;
    std::wstring printerName;  // the queue the document went to
    int cupsJobId = 0;         // from Created on
    // Which spooler job cupsJobId was when it was created (a restarted
    // spooler gives ids out again): its name and creation time (seconds
    // since 1970 by the spooler's clock).  Empty and 0: not known.
    std::string cupsJobName;
    int64_t cupsJobCreated = 0;
    std::string jobJson;       // the job as the cloud listed it
    std::wstring finalStatus;  // "2" printed or "3" failed, from Finished on
    std::wstring statusDesc;
    int32_t docPages = 0;
    int32_t printedPages = 0;
    int64_t reportedAtMs = 0;  // when the final status last went out (ms since 1970)
};

class CHostPrintJournal {
public:
    // How long the cloud may lack a final status that went out before the
    // report counts as lost.
    static constexpr int64_t kReportGraceMs = 60000;

    // The process's journal in the data root; an unusable one (no data root)
    // when the user has none.
    static CHostPrintJournal* GetInstance();

    // A journal in the file at path (loaded now; empty path: unusable).
    explicit CHostPrintJournal(std::wstring path);
    ~CHostPrintJournal();
    CHostPrintJournal(const CHostPrintJournal&) = delete;
    CHostPrintJournal& operator=(const CHostPrintJournal&) = delete;

    // False when the file cannot be opened: steps are then kept in memory
    // only (printing goes on without the crash guarantee).
    bool IsDurable() const;
    const std::wstring& Path() const { return m_path; }

    // Records the entry's step (replacing the entry of its print number) and
    // returns once it is in the file (and, for the steps that need it, on
    // the disk); false when it could not be written (the step is kept in
    // memory all the same).
    static bool NeedsFlush(HostPrintStep step) { return step == HostPrintStep::Created; }
    bool Record(const HostPrintJournalEntry& entry);
    // As Record, but the flush the step needs is left to the caller: it
    // returns once the line is in the file (a killed process loses nothing),
    // and the caller runs FlushToDisk (perhaps on another thread, while it
    // readies what the step needs) and takes the step only once that ended.
    bool RecordUnflushed(const HostPrintJournalEntry& entry);
    // Puts every line written so far on the disk (without holding the
    // journal's lock through the disk's wait); false when it failed.
    bool FlushToDisk();
    bool Remove(const std::wstring& printNo);
    bool Contains(const std::wstring& printNo);
    bool Find(const std::wstring& printNo, HostPrintJournalEntry* entry);
    std::vector<HostPrintJournalEntry> Entries(int64_t equipmentId);
    std::vector<HostPrintJournalEntry> AllEntries();

    // Tests: called after each step is on disk (outside the lock), e.g. to
    // end the process at that point.
    void SetStepHook(std::function<void(const HostPrintJournalEntry&)> hook);

    // The line of an entry and back (exposed for tests).
    static std::string EntryToLine(const HostPrintJournalEntry& entry);
    static bool LineToEntry(const std::string& line, HostPrintJournalEntry* entry, bool* removed);

private:
    bool OpenNoLock();                                                        // m_lock held
    void ReloadIfChangedNoLock();                                             // m_lock held
    bool AppendNoLock(const std::string& line, bool flush);                   // m_lock held
    void CompactIfNeededNoLock();                                             // m_lock held
    void ApplyLineNoLock(const std::string& line);                            // m_lock held
    bool WriteStepNoLock(const HostPrintJournalEntry& entry, bool mayFlush);  // m_lock held
    bool RecordStep(const HostPrintJournalEntry& entry, bool mayFlush);

    const std::wstring m_path;
    std::mutex m_lock;
    std::map<std::wstring, HostPrintJournalEntry> m_entries;
    int m_fd = -1;
    std::atomic<bool> m_durable{false};
    uint64_t m_lines = 0;      // lines in the file
    uint64_t m_fileSize = 0;   // size after our last read or write
    uint64_t m_fileInode = 0;  // inode after our last read or write
    std::function<void(const HostPrintJournalEntry&)> m_hook;
};
