/*
 * Simulates a print server in memory, with one mutex guarding the printers, per-printer scripts,
 * recorded requests and written documents. A print call first passes AcceptNoLock, which either
 * rejects it or records it with a job id, then TakeDocument collects the output of a request that
 * has a writer, and a page loop plays the printer's script to its outcome. Helpers ending in
 * NoLock expect the caller to hold the mutex, which is released before a request's or caller's
 * callback is run.
 */
#include "platform/spooler/fakespooler.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/spooler/joboptions.h"
#include "platform/spooler/spoolerstatus.h"

namespace platform {

LocalPrinter FakeSpooler::MakePrinter(const std::wstring& name, std::vector<int32_t> papers, bool color,
                                      bool duplex) {
    LocalPrinter p;
    p.info2.pPrinterName = name;
    p.info2.pPortName = L"zarixtest:///dev/null";
    p.info2.pDriverName = L"Fake Printer";
    p.info2.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    p.info2.hasDevMode = true;
    p.info2.pDevMode.dmDeviceName = name;
    p.info2.pDevMode.dmFields = DM_ORIENTATION | DM_COPIES | DM_COLOR | DM_DUPLEX;
    // An empty paper list becomes A4 alone, so a printer made here has at least one paper.
    p.papers = papers.empty() ? std::vector<int32_t>{DMPAPER_A4} : std::move(papers);
    p.color = color;
    p.duplex = duplex;
    p.cupsState = kIppPrinterIdle;
    p.stateReasons = {"none"};
    p.acceptingJobs = true;
    return p;
}

// The pointer leads into printers_, so it is good only while the mutex stays held: adding or
// erasing a printer can move the elements.
LocalPrinter* FakeSpooler::FindNoLock(const std::wstring& name) {
    for (LocalPrinter& p : printers_) {
        if (p.info2.pPrinterName == name) return &p;
    }
    return nullptr;
}

void FakeSpooler::PutPrinter(const LocalPrinter& printer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (LocalPrinter* existing = FindNoLock(printer.info2.pPrinterName)) {
        *existing = printer;
    } else {
        printers_.push_back(printer);
    }
}

void FakeSpooler::SetPrinterStatus(const std::wstring& name, uint32_t status) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (LocalPrinter* p = FindNoLock(name)) {
        p->info2.Status = status;
        // Acceptance follows the status word: one bit of PRINTER_STATUS_NOT_AVAILABLE is enough to
        // make AcceptNoLock refuse jobs, and a later status without such bits opens the printer
        // again.
        p->acceptingJobs = (status & PRINTER_STATUS_NOT_AVAILABLE) == 0;
    }
}

void FakeSpooler::SetServerAvailable(bool available) {
    std::lock_guard<std::mutex> lock(mutex_);
    available_ = available;
}

void FakeSpooler::SetJobScript(const std::wstring& printerName, const JobScript& script) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Scripts are keyed by name and need no existing printer, so one may be set before its printer
    // is added.
    scripts_[printerName] = script;
}

std::vector<PrintRequest> FakeSpooler::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> FakeSpooler::WrittenDocuments() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return documents_;
}

SpoolerError FakeSpooler::EnumPrinters(std::vector<LocalPrinter>* printers) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared before the availability check, so a caller gets an empty list, not stale entries, on
    // failure.
    printers->clear();
    if (!available_) return SpoolerError::ServerUnavailable;
    *printers = printers_;
    return SpoolerError::Ok;
}

SpoolerError FakeSpooler::GetPrinter(const std::wstring& name, LocalPrinter* printer) {
    std::lock_guard<std::mutex> lock(mutex_);
    *printer = LocalPrinter();
    // On failure the caller still gets a default record that carries the requested name; only a
    // found printer overwrites it.
    printer->info2.pPrinterName = name;
    if (!available_) {
        printer->info2.Status = PRINTER_STATUS_SERVER_OFFLINE;
        return SpoolerError::ServerUnavailable;
    }
    LocalPrinter* p = FindNoLock(name);
    if (!p) return SpoolerError::NotFound;
    *printer = *p;
    return SpoolerError::Ok;
}

namespace {

// The IPP job state a job ends in when it runs to the script's outcome.
int JobStateOf(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::Completed:
            return kIppJobCompleted;
        case JobOutcome::Canceled:
            return kIppJobCanceled;
        case JobOutcome::Aborted:
        case JobOutcome::NotSubmitted:
        case JobOutcome::Lost:
        case JobOutcome::Unreachable:
        case JobOutcome::NoDocument:
            return kIppJobAborted;
        case JobOutcome::Stopped:
            return kIppJobStopped;
        case JobOutcome::Left:
            return kIppJobProcessing;
    }
    // Reached only by a value outside the cases above.
    return kIppJobCompleted;
}

}  // namespace

bool FakeSpooler::AcceptNoLock(const PrintRequest& request, JobScript* script, PrintResult& result) {
    // The order of the checks decides which error wins: bad options or an unreadable file on a
    // printer that refuses jobs give BadRequest, not NotAccepting.
    if (!available_) {
        result.error = SpoolerError::ServerUnavailable;
        result.printerStatus = PRINTER_STATUS_SERVER_OFFLINE;
        return false;
    }
    LocalPrinter* printer = FindNoLock(request.printerName);
    if (!printer) {
        result.error = SpoolerError::NotFound;
        result.message = "no such printer";
        return false;
    }
    JobOptions options;
    if (!BuildJobOptions(request, &options, &result.message)) {
        result.error = SpoolerError::BadRequest;
        return false;
    }
    // Only a request without a writer names a file to check; it is opened to prove it readable and
    // closed at once, its content unread.
    if (!request.writeDocument) {
        int fd = open(request.filePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            result.error = SpoolerError::BadRequest;
            result.message = "the document cannot be read";
            return false;
        }
        close(fd);
    }
    if (!printer->acceptingJobs) {
        result.error = SpoolerError::NotAccepting;
        result.printerStatus = printer->info2.Status;
        return false;
    }
    auto found = scripts_.find(request.printerName);
    // The script is copied and stays in the map, so it also governs later jobs on this printer.
    // Without one, *script keeps the caller's defaults: completed after one page.
    if (found != scripts_.end()) *script = found->second;
    // Recording comes after the last check, so a rejected request leaves no trace and uses up no
    // job id.
    requests_.push_back(request);
    result.jobId = nextJobId_++;
    return true;
}

bool FakeSpooler::TakeDocument(const PrintRequest& request, PrintResult& result) {
    std::string document;
    // The writer runs without the mutex and may deliver the document in several pieces, which are
    // joined in a local string; the lock is taken only afterwards to store the result.
    const bool whole = request.writeDocument([&](const char* data, size_t size) {
        document.append(data, size);
        return true;
    });
    std::lock_guard<std::mutex> lock(mutex_);
    if (!whole) {
        // As CUPS: the job is cancelled and never prints.
        result.error = SpoolerError::Failed;
        result.message = "the document could not be made";
        return false;
    }
    documents_.push_back(std::move(document));
    return true;
}

PrintResult FakeSpooler::PrintDocument(const PrintRequest& request, const PrintProgress& progress) {
    PrintResult result;
    JobScript script;
    {
        // This scope ends the lock before the callbacks below. The mutex is not recursive, so a
        // callback that calls back into the spooler would otherwise lock it twice.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!AcceptNoLock(request, &script, result)) return result;
    }
    result.error = SpoolerError::Ok;
    // The callback already sees the job id and an Ok error, but runs before the document is
    // written and before an outcome is set.
    if (request.onSubmitted) request.onSubmitted(result);
    if (request.writeDocument && !TakeDocument(request, result)) return result;

    int jobState = JobStateOf(script.outcome);
    // The progress callback sees 0 .. pages-1 before each page, as a real job
    // reports pages as they are done; it may cancel before any page.
    result.outcome = script.outcome;
    result.pagesCompleted = script.pages;
    // With 3 pages and a Cancel answered at page 1, the callback has seen 0 and 1, pagesCompleted
    // is 1 and the outcome is Canceled. With 0 pages it is not called, so the script's outcome
    // stands.
    for (int page = 0; page < script.pages; ++page) {
        const FollowAnswer answer = progress ? progress(page) : FollowAnswer::Continue;
        // Leaving returns at once with the job still processing: the script's message and status
        // words are not applied, and the printer's stored status stays as it was.
        if (answer == FollowAnswer::Leave) {
            result.outcome = JobOutcome::Left;
            result.pagesCompleted = page;
            result.jobStatus = JobStatusFromCups(kIppJobProcessing, {});
            return result;
        }
        if (answer == FollowAnswer::Cancel) {
            result.outcome = JobOutcome::Canceled;
            result.pagesCompleted = page;
            jobState = kIppJobCanceled;
            break;
        }
    }
    result.printed = result.outcome == JobOutcome::Completed;
    // Replaces the Ok set at acceptance; other scripted outcomes, even Aborted, keep Ok and show
    // the failure through outcome and printed.
    if (result.outcome == JobOutcome::Unreachable) result.error = SpoolerError::ServerUnavailable;
    // The script's own status word counts only if the job ended as scripted. If a Completed script
    // is canceled midway, the word is derived from kIppJobCanceled instead.
    result.jobStatus = (script.jobStatus != 0 && result.outcome == script.outcome)
                           ? script.jobStatus
                           : JobStatusFromCups(jobState, {});
    result.printerStatus = script.printerStatus;
    if (!result.printed) result.message = script.message;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Looked up afresh because the lock was released in between: a callback or another thread
        // may have deleted or moved the printer.
        if (LocalPrinter* p = FindNoLock(request.printerName)) p->info2.Status = script.printerStatus;
    }
    return result;
}

SpoolerError FakeSpooler::AddPrinter(const PrinterDefinition& printer) {
    // Checked ahead of availability, so an invalid name gives BadRequest even while the server is
    // unavailable.
    if (!IsValidQueueName(printer.name)) return SpoolerError::BadRequest;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!available_) return SpoolerError::ServerUnavailable;
    LocalPrinter p = MakePrinter(printer.name);
    // Going through the device URI and back stores the port name in the form the conversion
    // yields, whatever spelling was passed in.
    p.info2.pPortName = DeviceUriToPortName(PortNameToDeviceUri(printer.port));
    p.info2.pLocation = printer.location;
    p.info2.pComment = printer.comment.empty() ? printer.name : printer.comment;
    // Replacing in place keeps the printer's position in the list, and a script set for that name
    // stays in force.
    if (LocalPrinter* existing = FindNoLock(printer.name)) {
        *existing = p;
    } else {
        printers_.push_back(p);
    }
    return SpoolerError::Ok;
}

SpoolerError FakeSpooler::DeletePrinter(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!available_) return SpoolerError::ServerUnavailable;
    for (auto it = printers_.begin(); it != printers_.end(); ++it) {
        if (it->info2.pPrinterName == name) {
            printers_.erase(it);
            // The script goes with the printer, so a later printer of the same name starts with
            // the default one. Recorded requests and documents are kept.
            scripts_.erase(name);
            return SpoolerError::Ok;
        }
    }
    return SpoolerError::NotFound;
}

}  // namespace platform
