// The print spooler layer: the printers of this computer, their state and
// capabilities, printing a PDF document and following its job to the end,
// and adding or deleting a queue.
//
// Callers see the printer the way the rest of the program reasons about it:
// a level-2 printer record with the status word, the attribute bits and the
// paper ids of the Windows spooler (the values below keep those names and
// numbers), filled from CUPS by CupsSpooler (cupsspooler.h).  FakeSpooler
// (fakespooler.h) is an in-memory stand-in for tests of the modules above.
//
// Every operation is synchronous, reports failure by its return value and is
// safe to call from several threads at once (each call uses a connection to
// the print server of its own while it runs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Printer status bits (PRINTER_INFO_2 Status).  A word of 0 is "ready".
inline constexpr uint32_t PRINTER_STATUS_PAUSED = 0x00000001;
inline constexpr uint32_t PRINTER_STATUS_ERROR = 0x00000002;
inline constexpr uint32_t PRINTER_STATUS_PENDING_DELETION = 0x00000004;
inline constexpr uint32_t PRINTER_STATUS_PAPER_JAM = 0x00000008;
inline constexpr uint32_t PRINTER_STATUS_PAPER_OUT = 0x00000010;
inline constexpr uint32_t PRINTER_STATUS_MANUAL_FEED = 0x00000020;
inline constexpr uint32_t PRINTER_STATUS_PAPER_PROBLEM = 0x00000040;
inline constexpr uint32_t PRINTER_STATUS_OFFLINE = 0x00000080;
inline constexpr uint32_t PRINTER_STATUS_IO_ACTIVE = 0x00000100;
inline constexpr uint32_t PRINTER_STATUS_BUSY = 0x00000200;
inline constexpr uint32_t PRINTER_STATUS_PRINTING = 0x00000400;
inline constexpr uint32_t PRINTER_STATUS_OUTPUT_BIN_FULL = 0x00000800;
inline constexpr uint32_t PRINTER_STATUS_NOT_AVAILABLE = 0x00001000;
inline constexpr uint32_t PRINTER_STATUS_WAITING = 0x00002000;
inline constexpr uint32_t PRINTER_STATUS_PROCESSING = 0x00004000;
inline constexpr uint32_t PRINTER_STATUS_INITIALIZING = 0x00008000;
inline constexpr uint32_t PRINTER_STATUS_WARMING_UP = 0x00010000;
inline constexpr uint32_t PRINTER_STATUS_TONER_LOW = 0x00020000;
inline constexpr uint32_t PRINTER_STATUS_NO_TONER = 0x00040000;
inline constexpr uint32_t PRINTER_STATUS_PAGE_PUNT = 0x00080000;
inline constexpr uint32_t PRINTER_STATUS_USER_INTERVENTION = 0x00100000;
inline constexpr uint32_t PRINTER_STATUS_OUT_OF_MEMORY = 0x00200000;
inline constexpr uint32_t PRINTER_STATUS_DOOR_OPEN = 0x00400000;
inline constexpr uint32_t PRINTER_STATUS_SERVER_UNKNOWN = 0x00800000;
inline constexpr uint32_t PRINTER_STATUS_POWER_SAVE = 0x01000000;
// The print server that holds the queue cannot be reached.
inline constexpr uint32_t PRINTER_STATUS_SERVER_OFFLINE = 0x02000000;

// Job status bits (JOB_INFO Status).
inline constexpr uint32_t JOB_STATUS_PAUSED = 0x00000001;
inline constexpr uint32_t JOB_STATUS_ERROR = 0x00000002;
inline constexpr uint32_t JOB_STATUS_DELETING = 0x00000004;
inline constexpr uint32_t JOB_STATUS_SPOOLING = 0x00000008;
inline constexpr uint32_t JOB_STATUS_PRINTING = 0x00000010;
inline constexpr uint32_t JOB_STATUS_OFFLINE = 0x00000020;
inline constexpr uint32_t JOB_STATUS_PAPEROUT = 0x00000040;
inline constexpr uint32_t JOB_STATUS_PRINTED = 0x00000080;
inline constexpr uint32_t JOB_STATUS_DELETED = 0x00000100;
inline constexpr uint32_t JOB_STATUS_BLOCKED_DEVQ = 0x00000200;
inline constexpr uint32_t JOB_STATUS_USER_INTERVENTION = 0x00000400;
inline constexpr uint32_t JOB_STATUS_RESTART = 0x00000800;
inline constexpr uint32_t JOB_STATUS_COMPLETE = 0x00001000;

// Printer attribute bits (PRINTER_INFO_2 Attributes).
inline constexpr uint32_t PRINTER_ATTRIBUTE_QUEUED = 0x00000001;
inline constexpr uint32_t PRINTER_ATTRIBUTE_DEFAULT = 0x00000004;
inline constexpr uint32_t PRINTER_ATTRIBUTE_SHARED = 0x00000008;
inline constexpr uint32_t PRINTER_ATTRIBUTE_NETWORK = 0x00000010;
inline constexpr uint32_t PRINTER_ATTRIBUTE_LOCAL = 0x00000040;

// Device-mode field bits (DEVMODE dmFields) and values.
inline constexpr uint32_t DM_ORIENTATION = 0x00000001;
inline constexpr uint32_t DM_PAPERSIZE = 0x00000002;
inline constexpr uint32_t DM_COPIES = 0x00000100;
inline constexpr uint32_t DM_COLOR = 0x00000800;
inline constexpr uint32_t DM_DUPLEX = 0x00001000;
inline constexpr int16_t DMORIENT_PORTRAIT = 1;
inline constexpr int16_t DMORIENT_LANDSCAPE = 2;
inline constexpr int16_t DMCOLOR_MONOCHROME = 1;
inline constexpr int16_t DMCOLOR_COLOR = 2;
inline constexpr int16_t DMDUP_SIMPLEX = 1;
inline constexpr int16_t DMDUP_VERTICAL = 2;    // two-sided, flipped on the long edge
inline constexpr int16_t DMDUP_HORIZONTAL = 3;  // two-sided, flipped on the short edge

// Paper ids (DEVMODE dmPaperSize) that papersize.h knows.
inline constexpr int DMPAPER_LETTER = 1;
inline constexpr int DMPAPER_TABLOID = 3;
inline constexpr int DMPAPER_LEGAL = 5;
inline constexpr int DMPAPER_STATEMENT = 6;
inline constexpr int DMPAPER_EXECUTIVE = 7;
inline constexpr int DMPAPER_A3 = 8;
inline constexpr int DMPAPER_A4 = 9;
inline constexpr int DMPAPER_A5 = 11;
inline constexpr int DMPAPER_B4 = 12;  // JIS B4
inline constexpr int DMPAPER_B5 = 13;  // JIS B5
inline constexpr int DMPAPER_FOLIO = 14;
inline constexpr int DMPAPER_ENV_10 = 20;
inline constexpr int DMPAPER_ENV_DL = 27;
inline constexpr int DMPAPER_ENV_C5 = 28;
inline constexpr int DMPAPER_ENV_B5 = 34;
inline constexpr int DMPAPER_ENV_MONARCH = 37;
inline constexpr int DMPAPER_ISO_B4 = 42;
inline constexpr int DMPAPER_JAPANESE_POSTCARD = 43;
inline constexpr int DMPAPER_A2 = 66;
inline constexpr int DMPAPER_A6 = 70;
inline constexpr int DMPAPER_P16K = 93;
inline constexpr int DMPAPER_P32K = 94;

// The default device mode of a printer: the fields the program reads.
struct DevMode {
    std::wstring dmDeviceName;  // the printer's name
    uint32_t dmFields = 0;      // DM_* bits of the fields that carry a value
    int16_t dmOrientation = DMORIENT_PORTRAIT;
    int16_t dmPaperSize = 0;  // paper id; 0 when the default medium has no id
    int16_t dmCopies = 1;
    int16_t dmColor = DMCOLOR_MONOCHROME;
    int16_t dmDuplex = DMDUP_SIMPLEX;
};

// The level-2 record of one printer, filled from the CUPS queue:
//   pPrinterName  queue name            pPortName    device URI (see
//   pLocation     printer-location                   DeviceUriToPortName)
//   pComment      printer-info          pDriverName  printer-make-and-model
//   Status        PrinterStatusFromCups (spoolerstatus.h)
//   Attributes    LOCAL or NETWORK, SHARED, DEFAULT
//   cJobs         queued-job-count
struct PrinterInfo2 {
    std::wstring pServerName;  // empty: the queue is on the server we talk to
    std::wstring pPrinterName;
    std::wstring pShareName;  // the queue name when the queue is shared
    std::wstring pPortName;
    std::wstring pDriverName;
    std::wstring pComment;
    std::wstring pLocation;
    bool hasDevMode = false;  // pDevMode is meaningful
    DevMode pDevMode;
    uint32_t Attributes = 0;
    uint32_t Status = 0;
    uint32_t cJobs = 0;
};

// One printer with its record and its capabilities.
struct LocalPrinter {
    PrinterInfo2 info2;
    // Paper ids in the order the printer lists its media; media without an id
    // are left out, and a printer that lists no medium with an id gets the
    // single id 9 (A4).
    std::vector<int32_t> papers;
    bool color = false;   // prints in colour
    bool duplex = false;  // prints on both sides
    // What CUPS said, for logs and for callers that need more than the
    // record: printer-state (3 idle, 4 processing, 5 stopped), the reasons,
    // and media-supported as listed.
    int cupsState = 0;
    std::vector<std::string> stateReasons;
    std::vector<std::string> mediaSupported;
    bool acceptingJobs = false;
};

enum class SpoolerError {
    Ok,
    ServerUnavailable,  // no print server answers (not: "no printers")
    NotFound,           // no such printer or job
    NotAccepting,       // the printer refuses new jobs
    Forbidden,          // the server refused: not authorised
    BadRequest,         // the arguments were refused (by us or by the server)
    Failed,             // any other failure
};
const char* SpoolerErrorName(SpoolerError error);

enum class Sides { Default, OneSided, TwoSidedLongEdge, TwoSidedShortEdge };
enum class ColorMode { Default, Color, Monochrome };
enum class Orientation { Default, Portrait, Landscape, ReverseLandscape, ReversePortrait };

// Sides for a DEVMODE duplex value (1, 2, 3); other values: the default.
Sides SidesFromDuplex(int dmDuplex);

struct PrintResult;

// Takes the next piece of a document on its way to the server; false once
// the server no longer takes it.
using DocumentSink = std::function<bool(const char* data, size_t size)>;

// One document to print.  Fields left at their defaults leave the choice to
// the printer's own defaults.
struct PrintRequest {
    std::wstring printerName;
    std::string filePath;       // a PDF file; not read when writeDocument is set
    std::wstring documentName;  // the job's name as queues show it
    int copies = 1;             // 1 to 9999
    Sides sides = Sides::Default;
    ColorMode color = ColorMode::Default;
    int paperId = 0;  // a paper id of papersize.h; 0 or an unknown id: printer default
    // Pages as "1-3,5,8-": ascending, not overlapping, counted from 1;
    // "8-" runs to the end.  Empty: every page.
    std::string pageRanges;
    Orientation orientation = Orientation::Default;
    int numberUp = 1;            // pages per sheet: 1, 2, 4, 6, 9 or 16
    std::string numberUpLayout;  // "lrtb", "lrbt", "rltb", "rlbt", "tblr", "tbrl", "btlr", "btrl" or empty
    std::string printScaling;    // "auto", "auto-fit", "fill", "fit", "none" or empty
    int scalingPercent = 0;      // 1 to 800; 0 leaves the size alone
    // Called once the server holds the job and before the document is sent,
    // so that a caller can record the job before it can print: submitted
    // holds the job's id and, when the server told them, its name and
    // creation time (jobName, jobCreated), as the final result will.  A job
    // whose document never arrives completely never prints.  Called again
    // when another job takes the place of the first one (its document got no
    // answer and might still reach it late: that job is cancelled); the
    // caller then records the new job in place of the first.
    std::function<void(const PrintResult& submitted)> onSubmitted;
    // Makes the PDF as it is sent, in place of reading filePath: called
    // after onSubmitted, with the sink that sends each piece to the server;
    // answers whether the whole document went through.  A document that
    // fails on the way (false) never prints: the server never receives it
    // whole, and the job is cancelled.  Called again when the server gave
    // no answer for the document: for its job, still waiting for it, or for
    // a job that takes that job's place.
    std::function<bool(const DocumentSink& send)> writeDocument;
    // A job that ISpooler::CreateJob made for this very request (the same
    // printer and options), waiting for its document: the document goes to
    // it and no job is created (onSubmitted is called only for a job that
    // takes its place, and none does without onSubmitted).  0: a job is
    // created.  Its name and creation time as CreateJob returned them.
    int createdJobId = 0;
    std::string createdJobName;
    int64_t createdJobTime = 0;
};

// How a job ended.
enum class JobOutcome {
    NotSubmitted,  // the server did not take the job (see error)
    Completed,     // CUPS completed the job: the document is printed
    Canceled,      // cancelled, by the progress callback or by someone else
    Aborted,       // the printer or the server gave up on the job
    Stopped,       // the queue stopped with the job in it
    // The job can no longer be followed and counts as not printed: the
    // server no longer knows the job (it was restarted without it, or the id
    // was never its own), holds another job under its id (a restarted server
    // gives ids out again), or refused to cancel it when the progress
    // callback asked (it may then still print later).  error tells which:
    // NotFound, or the refusal (Forbidden, Failed, ...), and message the
    // server's words.
    Lost,
    // The server went away while it held the job and did not answer again
    // for as long as the spooler follows a server that is away (or, from
    // submitting, did not answer for the job's document and then not at
    // all): the job's end is unknown (a server stopped cleanly keeps its jobs
    // and prints them once back), so it is neither printed nor failed.
    // error is ServerUnavailable and printerStatus
    // PRINTER_STATUS_SERVER_OFFLINE; a caller keeps the job and follows it
    // again (FollowJobOf) once the server answers.
    Unreachable,
    // The progress callback answered Leave: the server keeps the job, whole,
    // and prints it; error is Ok and printed false.  FollowJobOf picks it up
    // again.
    Left,
    // The server holds the job without any document (JobInfo::
    // withoutDocument: it restarted and lost the document), so the job never
    // prints as it stands and nothing of it was printed; or, from
    // submitting, the job's document got no answer and the job was cancelled
    // without it.  error is ServerUnavailable and printerStatus
    // PRINTER_STATUS_SERVER_OFFLINE, as for a server that went away holding
    // the job: a caller that looks at the job again (GetJob) finds it so
    // (or cancelled), cancels it and prints the document anew.
    NoDocument,
};
const char* JobOutcomeName(JobOutcome outcome);

struct PrintResult {
    SpoolerError error = SpoolerError::Failed;  // Ok once the server took the job
    JobOutcome outcome = JobOutcome::NotSubmitted;
    bool printed = false;  // outcome == Completed
    int jobId = 0;
    // Which job jobId is, as the server told once it had taken it: its name
    // and its creation time (seconds since 1970 by the server's clock).
    // Empty and 0 when the server did not say.  Following a job compares
    // them, since a restarted server may give the same id to another job.
    std::string jobName;
    int64_t jobCreated = 0;
    int pagesCompleted = 0;      // as the server counted them; 0 when it does not count
    uint32_t printerStatus = 0;  // printer status word when the job ended not printed (0 when printed)
    uint32_t jobStatus = 0;      // job status word when the job ended
    std::string message;         // the server's text when something failed
};

// What the caller following a job wants next.
enum class FollowAnswer {
    Continue,  // go on following
    // Go on following, with pauses of 10 ms and more between looks: the caller
    // need not see its end at once (more of its jobs wait behind it, so the
    // printer does not go idle), and the server is spared the looks.
    ContinueUnhurried,
    Cancel,  // cancel the job; following goes on until the server has cancelled it
    // Stop following at once and leave the job with the server, which prints
    // it as if it were still followed (a program that quits without failing
    // the job it prints); the result's outcome is Left.
    Leave,
};

// Called while a job is followed, at least once per poll, with the pages
// completed so far; its answer says whether to go on.  A caller that wants a
// time-out counts here.
using PrintProgress = std::function<FollowAnswer(int pagesCompleted)>;

// A queue to add: its name, its port and the PPD file that describes it.
struct PrinterDefinition {
    std::wstring name;  // no spaces, "/", "\\", "?", "'", "\"", "#", "@" or controls
    std::wstring port;  // a device URI or a port name of our backend (PortNameToDeviceUri)
    std::string ppdPath;
    std::wstring location;
    std::wstring comment;
    // The queue's operation policy (printer-op-policy, platform/spooler/
    // queuepolicy.h), set in the same request that makes the queue, so that
    // no job reaches it under another one first; empty: the server's default.
    std::string opPolicy{};
    // Whether the queue takes jobs once the request is done; false leaves it
    // refusing them until the caller opens it (SetQueueAccepting).
    bool acceptingJobs = true;
    // Whether the queue prints its jobs once the request is done; false
    // leaves it stopped, its jobs (also those a queue of that name held)
    // waiting, until the caller starts it (StartQueue).
    bool started = true;
};

// A job the server holds, as it stands now.
struct JobInfo {
    int state = 0;  // IPP job-state (kIppJob* of spoolerstatus.h)
    // The job waits (pending or held) without any document: it never prints
    // as it stands.  Either the server still waits for its document
    // (incoming), or it lost it (a server restarted before the document was
    // whole holds such a job until it gives up on it).
    bool withoutDocument = false;
    bool incoming = false;  // the server still waits for the job's document
    int pagesCompleted = 0;
    // Which job this is (a restarted server gives ids out again): its
    // job-name and its creation time (seconds since 1970 by the server's
    // clock); empty and 0 when the server did not say.
    std::string name;
    int64_t created = 0;
};

class ISpooler {
public:
    virtual ~ISpooler() = default;

    // Every printer of the server, in the server's order.  Ok with an empty
    // list when there is none; ServerUnavailable when no server answers.
    virtual SpoolerError EnumPrinters(std::vector<LocalPrinter>* printers) = 0;

    // One printer, read afresh.
    virtual SpoolerError GetPrinter(const std::wstring& name, LocalPrinter* printer) = 0;

    // The status word of one printer, read afresh: GetPrinter's info2.Status
    // (PRINTER_STATUS_SERVER_OFFLINE with ServerUnavailable; 0 with the other
    // errors), for callers that need nothing else of the record, which a
    // server answers with far less work.  The default asks GetPrinter.
    virtual SpoolerError GetPrinterStatus(const std::wstring& name, uint32_t* status) {
        LocalPrinter printer;
        const SpoolerError error = GetPrinter(name, &printer);
        *status =
            error == SpoolerError::Ok || error == SpoolerError::ServerUnavailable ? printer.info2.Status : 0;
        return error;
    }

    // Prints the request's PDF and follows the job until it is completed,
    // cancelled, aborted or stopped.  progress may be empty.
    virtual PrintResult PrintDocument(const PrintRequest& request, const PrintProgress& progress) = 0;

    // Creates the job of request on its printer, waiting for its document,
    // and returns at once: error Ok with the job's id, name and creation time
    // (put them in the request's createdJob fields for PrintDocument to send
    // the document), or the refusal as PrintDocument would report it.  A
    // caller that readies the document meanwhile saves the job's creation
    // from the time to print; one that then gives up cancels the job
    // (CancelJob), which never prints without its document.  The default
    // creates nothing (error Failed): the caller lets PrintDocument create it.
    virtual PrintResult CreateJob(const PrintRequest& request);

    // Adds a queue (or replaces the queue of that name), enabled and accepting
    // jobs unless the definition says otherwise.  Needs the print server's
    // administrator rights.
    virtual SpoolerError AddPrinter(const PrinterDefinition& printer) = 0;

    // Deletes a queue with its jobs.  NotFound when there is no such queue.
    virtual SpoolerError DeletePrinter(const std::wstring& name) = 0;

    // A job submitted earlier (also by another process), e.g. after a
    // restart: its state, its cancellation, and following it to its end as
    // PrintDocument does.  NotFound for a job the server does not know.
    virtual SpoolerError GetJob(int jobId, JobInfo* job) {
        (void)jobId;
        (void)job;
        return SpoolerError::NotFound;
    }
    virtual SpoolerError CancelJob(int jobId) {
        (void)jobId;
        return SpoolerError::NotFound;
    }
    // The ids of this user's jobs named name on the printer that wait
    // without any document (JobInfo::withoutDocument): jobs created whose
    // document never came whole.  Ok with none.
    virtual SpoolerError GetIncomingJobs(const std::wstring& printerName, const std::string& name,
                                         std::vector<int>* jobIds) {
        (void)printerName;
        (void)name;
        jobIds->clear();
        return SpoolerError::NotFound;
    }
    virtual PrintResult FollowJob(const std::wstring& printerName, int jobId, const PrintProgress& progress) {
        (void)printerName;
        (void)progress;
        PrintResult result;
        result.error = SpoolerError::NotFound;
        result.jobId = jobId;
        return result;
    }
    // FollowJob of the job that had name and created (a JobInfo of an earlier
    // look): when the server now holds another job under jobId, that job is
    // not followed (outcome Lost, error NotFound).  An empty name and 0 are
    // not compared.  The default compares nothing.
    virtual PrintResult FollowJobOf(const std::wstring& printerName, int jobId, const std::string& name,
                                    int64_t created, const PrintProgress& progress) {
        (void)name;
        (void)created;
        return FollowJob(printerName, jobId, progress);
    }
};

// True when CUPS accepts name as a queue name (1 to 127 bytes of UTF-8, no
// space, control character, "/", "\\", "?", "'", "\"", "#" or "@").
bool IsValidQueueName(const std::wstring& name);

// Ports and device URIs.  A queue's port is its device URI; a port name that
// is not a URI (the virtual printer's "ZARIX_ZarixPrinter:") names a port of
// our own backend and is carried in a device URI of scheme kZarixBackendScheme:
// "ZARIX_ZarixPrinter:" <-> "zarix:/ZARIX_ZarixPrinter:" (bytes other than
// letters, digits and "-._~:" percent-encoded).
inline constexpr char kZarixBackendScheme[] = "zarix";
// A password in a device URI ("smb://user:secret@host/q") is not part of
// the port name ("smb://user@host/q").
std::string PortNameToDeviceUri(const std::wstring& port);
std::wstring DeviceUriToPortName(const std::string& uri);

}  // namespace platform
