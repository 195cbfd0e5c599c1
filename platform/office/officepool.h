// Office documents converted by LibreOffice processes of our own.
//
// The pool keeps up to maxProcesses LibreOffice processes, each with a
// private profile and a private UNO pipe, started on first use and kept
// running between conversions, as an automation server would be.  The
// profiles are kept between runs of the program (see
// OfficeSettings::profileFolder), so that only the very first start pays
// LibreOffice's first-run work; the settings below are written into a kept
// profile anew at every start.  A process
// serves one conversion at a time; concurrent conversions each take their own
// process (a caller waits while all are busy).  A conversion that takes longer
// than the time-out has its process killed; a process that crashed or was
// killed is started again for the next conversion.  Documents are opened
// hidden and read-only, macros are never run, links are never updated and no
// dialog is ever shown: a password is only ever taken from the request.
//
// Documents come from other people, so each process is bounded: it runs
// without network where the system allows it (a network namespace of its
// own) and its profile blocks linked content besides, its memory is bounded
// (a watchdog on its resident memory, and an address-space limit set on the
// process as the hard bound), and a document of the wrong format is not
// loaded at all when the caller names the kind it expects.  A conversion that
// exceeds the time-out or the memory bound fails as the document's fault.
// Every process is stopped by its id at Shutdown and at process exit; when
// this program ends otherwise (killed, crashed), the system kills them
// (ChildOptions::endWithProgram).
//
// Starting a process sets SIGPIPE to be ignored in this program (when it is
// still at its default action): a process that dies while UNO writes to it
// must not end ours.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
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
    // The kind of document the caller expects.  Text, Spreadsheet or
    // Presentation: the file is loaded only through an import filter of the
    // Microsoft Office formats of that kind (Word, Excel, PowerPoint; Word
    // also reads RTF), so that a file of any other format (random bytes, an
    // HTML page, another kind's document) fails with DocumentFailed.
    // Unknown: any format LibreOffice recognises.
    OfficeDocKind expectedKind = OfficeDocKind::Unknown;
    std::string target;  // UTF-8 path of the file to write (replaced when it exists)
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
    // connection, crashed or was killed by someone) rather than with the
    // document: then trying again on a fresh process can help.
    bool processFailed = false;
    // True when the conversion was stopped because it exceeded the time-out
    // or the memory bound: the document is at fault (status DocumentFailed,
    // processFailed false) and would exceed them again on a fresh process.
    bool limitReached = false;
    std::string error;  // a short description for the log; never holds a password
};

struct OfficeSettings {
    std::string program = "/usr/lib/libreoffice/program/soffice.bin";
    // Start-up of one process, profile creation included.
    std::chrono::milliseconds startTimeout{60000};
    // One conversion, from loading the document to closing it.
    std::chrono::milliseconds convertTimeout{120000};
    size_t maxProcesses = 5;
    // Resident memory one process may hold while it starts or converts, in
    // bytes; the watchdog looks every 100 ms and kills a process above it.
    // The process also gets an address-space limit (RLIMIT_AS) of twice this
    // plus 1 GiB, for growth faster than the watchdog looks (LibreOffice maps
    // and reserves much that it never touches).  3 GiB: five processes stay
    // within 15 GiB of a 24 GiB machine.  0: no bound.
    uint64_t memoryLimitBytes = uint64_t{3} << 30;
    // Where the profiles are kept between runs: "profile0", "profile1", ...
    // (one per process of the pool) in a folder of mode 0700 that this user
    // owns.  Empty: the user's cache folder, $XDG_CACHE_HOME/zarixprinter/
    // office (~/.cache/... without it).  Each profile is locked (flock on
    // "profileN.lock" beside it) while a process runs on it, the process
    // itself holding the lock as well: a profile that another pool holds
    // (another process of this user, such as the service beside the desktop
    // program) is not shared; that process runs on a temporary profile
    // instead, as it does when the folder is not ours (a symbolic link, of
    // another owner) or cannot be made.  A profile entry that is not a plain
    // folder of ours, or that LibreOffice cannot start with, is removed and
    // made anew, never followed.
    std::string profileFolder;
    // Run each process without network (ChildOptions::noNetwork).  Where the
    // system does not allow it the process runs with the network and the
    // profile's blocking of linked content alone; a warning is logged.
    bool noNetwork = true;
    // Called with the process id after the document was loaded and before it
    // is exported; lets tests make LibreOffice crash or hang at that point.
    std::function<void(pid_t)> beforeExport;
    // Called with the process id once the export call has returned, before
    // the document is closed; lets tests make LibreOffice crash there.
    std::function<void(pid_t)> afterExport;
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
    // Once the process has begun to exit, it answers Unavailable without
    // starting anything; the exit waits (10 s at most) for conversions in
    // progress, whose processes it kills, to end.  Thread-safe.
    OfficeResult Convert(const OfficeJob& job, bool freshProcess = false);

    // Starts LibreOffice processes aside (threads of the pool) until count of
    // them run or are starting, at most maxProcesses, and returns at once: a
    // window that knows conversions will follow (a list of documents the
    // user is about to convert) calls it so that they find their processes
    // ready instead of starting them one after another.  A start that fails
    // is left to the next conversion, which tries again.  A conversion asked
    // for meanwhile waits for a starting process rather than starting one
    // more.  Nothing starts once the process has begun to exit; Shutdown and
    // the exit wait for the starts in progress.  Thread-safe.
    void Prestart(size_t count);

    // Ids of the LibreOffice processes running now.
    std::vector<pid_t> Pids() const;

    // Stops every process by its id and removes the temporary profiles (the
    // kept ones stay for the next start); waits for conversions in progress
    // to fail.  The pool can be used again afterwards.
    void Shutdown();

    // For a program about to end, before it returns from main: takes no
    // conversion or start any more, kills the processes of the starts and
    // conversions in progress, and waits (10 s at most) for them to let go
    // of their slots, so that no thread of the pool is still loading or
    // using the UNO libraries while the program's static objects go.  A
    // start is ended at its next step (its UNO set-up, a few hundred ms at
    // most, is not cut short).  The exit step stops what is left.
    void Close();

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
