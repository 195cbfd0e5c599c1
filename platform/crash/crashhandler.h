// The crash report of a program: a handler of the fatal signals (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT) that writes the signal, the faulting
// address and a backtrace of the crashing thread into one new file in a
// private folder, then lets the signal take its default action, so that the
// process still ends as it would have (and systemd-coredump still sees it).
//
// The report holds no process memory (a Windows-style dump would carry the
// tokens of the signed-in user): only addresses and symbol names.  While a
// debugger is attached nothing is written and the signal passes on.
#pragma once

#include <ctime>
#include <string>

namespace platform {

struct CrashReportOptions {
    // Folder of the reports; created 0700 at installation.  Empty: no
    // report is written (the handler is not installed).
    std::string folder;
    // First part of the file name ("ZarixPrinter"); letters, digits, "-"
    // and "_" only, at most 64 characters.
    std::string programName;
};

// Installs the handler for the process (on an alternate signal stack of the
// calling thread, so that a stack overflow of that thread is reported too).
// False when the options are unusable or the folder cannot be made; the
// signals then keep their default action.  Calling it again replaces the
// options.
bool InstallCrashHandler(const CrashReportOptions& options);

// "<program>-YYYYMMDD-HHMMSS.dmp" for a local time.
std::string CrashReportFileName(const std::string& programName, const std::tm& localTime);

// True while another process traces this one (TracerPid in /proc/self/status).
bool IsDebuggerAttached();

}  // namespace platform
