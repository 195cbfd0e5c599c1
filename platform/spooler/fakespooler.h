// An in-memory spooler for tests of the modules that print: printers are
// put in by the test, jobs end as the test scripts them, and every request
// that reached a printer is recorded.
//
// It checks its arguments like CupsSpooler (queue names, job options,
// readable document), so that a caller's mistake fails here as it would on
// CUPS.  Thread-safe; callbacks run without the lock held.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/spooler/spooler.h"

namespace platform {

class FakeSpooler : public ISpooler {
public:
    // How the next jobs on a printer end.
    struct JobScript {
        JobOutcome outcome = JobOutcome::Completed;
        int pages = 1;               // progress sees 0 .. pages-1, the result pages
        uint32_t printerStatus = 0;  // the printer status word at the end (also stored on the printer)
        uint32_t jobStatus = 0;      // 0: the word that belongs to the outcome
        std::string message;
    };

    // A printer record as CupsSpooler would fill it for a local queue.
    static LocalPrinter MakePrinter(const std::wstring& name, std::vector<int32_t> papers = {DMPAPER_A4},
                                    bool color = false, bool duplex = false);

    // Adds the printer, or replaces the one of the same name.
    void PutPrinter(const LocalPrinter& printer);
    void SetPrinterStatus(const std::wstring& name, uint32_t status);
    // While unavailable every operation answers ServerUnavailable.
    void SetServerAvailable(bool available);
    void SetJobScript(const std::wstring& printerName, const JobScript& script);

    // Every print request that reached a printer, in order.
    std::vector<PrintRequest> Requests() const;
    // The documents that requests with a writer made, in order.
    std::vector<std::string> WrittenDocuments() const;

    SpoolerError EnumPrinters(std::vector<LocalPrinter>* printers) override;
    SpoolerError GetPrinter(const std::wstring& name, LocalPrinter* printer) override;
    PrintResult PrintDocument(const PrintRequest& request, const PrintProgress& progress) override;
    SpoolerError AddPrinter(const PrinterDefinition& printer) override;
    SpoolerError DeletePrinter(const std::wstring& name) override;

private:
    mutable std::mutex mutex_;
    bool available_ = true;
    std::vector<LocalPrinter> printers_;  // in the order they were added
    std::map<std::wstring, JobScript> scripts_;
    std::vector<PrintRequest> requests_;
    std::vector<std::string> documents_;
    int nextJobId_ = 1;

    LocalPrinter* FindNoLock(const std::wstring& name);
    // Checks the request as the server would and, when it is taken, records
    // it, gives it a job id and fills *script with the printer's script;
    // false with result's error otherwise.
    bool AcceptNoLock(const PrintRequest& request, JobScript* script, PrintResult& result);
    // Has the request's writer make the document and keeps it; false with
    // result's error when the writer gave up.
    bool TakeDocument(const PrintRequest& request, PrintResult& result);
};

}  // namespace platform
