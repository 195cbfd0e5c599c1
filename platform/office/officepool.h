// Office documents converted by LibreOffice processes of our own.
//
// The pool keeps up to maxProcesses LibreOffice processes, each with a
// private profile and a private UNO pipe, started on first use and kept
// running between conversions, as an automation server would be.  A process
// serves one conversion at a time; concurrent conversions each take their own
// process (a caller waits while all are busy).  A conversion that takes longer
// than the time-out has its process killed; a process that crashed or was
// killed is started again for the next conversion.  Documents are opened
// hidden and read-only, macros are never run, links are never updated and no
// dialog is ever shown: a password is only ever taken from the request.
// Every process is stopped by its id at Shutdown and at process exit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// What LibreOffice made of a loaded document.
enum class OfficeDocKind { Unknown, Text, Spreadsheet, Presentation, Drawing };

enum class OfficeStatus {
    Ok = 0,
    // LibreOffice could not be started or reached.
    Unavailable = 2,
    // The document could not be opened (missing or wrong password, damaged or
    // unsupported file) or not be written, or LibreOffice crashed or hung
    // while working on it.
    DocumentFailed = 3,
};

struct OfficeJob {
    std::string source;    // UTF-8 path of the document
    std::string password;  // empty: the document is opened without one
    std::string target;    // UTF-8 path of the file to write (replaced when it exists)
    // LibreOffice export filter; empty: PDF through the filter that belongs to
    // the loaded document's kind (writer, calc, impress or draw PDF export).
    std::string filter;
    // PDF of a spreadsheet: every sheet on exactly one page.
    bool singlePageSheets = false;
    // Document formats: the written file is encrypted with this password.
    std::string targetPassword;
};

struct OfficeResult {
    OfficeStatus status = OfficeStatus::Unavailable;
    OfficeDocKind kind = OfficeDocKind::Unknown;  // known once the document was loaded
    // True when the failure lay with LibreOffice itself (could not start, no
    // connection, crash, time-out) rather than with the document: then trying
    // again on a fresh process can help.
    bool processFailed = false;
    std::string error;  // a short description for the log; never holds a password
};

struct OfficeSettings {
    std::string program = "/usr/lib/libreoffice/program/soffice.bin";
    // Start-up of one process, profile creation included.
    std::chrono::milliseconds startTimeout{60000};
    // One conversion, from loading the document to closing it.
    std::chrono::milliseconds convertTimeout{120000};
    size_t maxProcesses = 5;
    // Called with the process id after the document was loaded and before it
    // is exported; lets tests make LibreOffice crash or hang at that point.
    std::function<void(pid_t)> beforeExport;
};

class OfficePool {
public:
    // The process-wide pool.
    static OfficePool& Instance();

    // Replaces the settings; processes already running keep going.
    void Configure(const OfficeSettings& settings);
    OfficeSettings Settings() const;

    // Converts one document.  freshProcess: the conversion runs on a process
    // that has served no conversion before (a running idle one is replaced).
    // Thread-safe.
    OfficeResult Convert(const OfficeJob& job, bool freshProcess = false);

    // Ids of the LibreOffice processes running now.
    std::vector<pid_t> Pids() const;

    // Stops every process by its id and removes the private profiles; waits
    // for conversions in progress to fail.  The pool can be used again
    // afterwards.
    void Shutdown();

    OfficePool(const OfficePool&) = delete;
    OfficePool& operator=(const OfficePool&) = delete;

    struct Impl;

private:
    OfficePool();
    ~OfficePool();
    std::unique_ptr<Impl> impl_;
};

const char* OfficeKindName(OfficeDocKind kind);

}  // namespace platform
