// The virtual printer as a CUPS queue: printer "岚柯智慧打印机" on the port
// "ZARIX_ZarixPrinter:" (device URI zarix:/ZARIX_ZarixPrinter:, our own
// backend "zarix") with the PPD whose model is "ZarixPrinter Driver".
//
// The backend hands each job to the desktop program of the user who printed
// it (setup/backend/zarixbackend.cpp).  CUPS runs a backend as root only
// when it is owned by root and closed to others (0700); ours needs that to
// take on the job's user before it touches anything, so it is installed that
// way and never from a folder others can write.
#pragma once

#include <functional>
#include <string>

#include "platform/spooler/spooler.h"

inline constexpr const wchar_t* kVirtualPrinterName = L"岚柯智慧打印机";
inline constexpr const wchar_t* kVirtualPrinterPort = L"ZARIX_ZarixPrinter:";
inline constexpr const wchar_t* kVirtualPrinterDriver = L"ZarixPrinter Driver";
// Files the installer delivers in the driver folder.
inline constexpr const char* kVirtualPrinterPpd = "ZarixPrinter.ppd";
inline constexpr const char* kVirtualPrinterBackendProgram = "zarix-backend";
// The backend's name in the CUPS backend folder (the URI scheme).
inline constexpr const char* kVirtualPrinterBackendName = "zarix";

struct VirtualPrinterTarget {
    platform::ISpooler* spooler = nullptr;  // null: CUPS of this process
    // The CUPS backend folder; empty: $ZARIX_CUPS_BACKEND_DIR, else
    // /usr/lib/cups/backend.
    std::string backendDir;
    // Asked with the prompt text when the queue cannot be deleted: true tries
    // again, false gives up.  None (a silent removal): no second try.
    std::function<bool(const std::wstring& prompt)> askRetry;
};

// The prompt of a queue that could not be deleted (English source text; the
// caller translates it in the context "setup_tip").
inline constexpr const wchar_t* kVirtualPrinterDeletePrompt =
    L"Cannot delete Printer. Please close all applications that may be using the printer and try again, or "
    L"click \"Cancel\" to quit.";

// What a user's install answers when the backend is not in place: only root
// can put it there (VirtualPrinterRootCommand says how).
inline constexpr int kVirtualPrinterNeedsRoot = 2;
// The text that says so in the wizard (English source; the caller
// translates it in the context "setup_tip" and puts the command for "%1").
inline constexpr const wchar_t* kVirtualPrinterNeedsRootText =
    L"The virtual printer was not added: its CUPS backend can only be put in place by root. Run this "
    L"command as root, then run the setup again: %1";

// What an install answers when the scheduler's policy for the queue takes a
// request that makes or fills a job without asking who sends it (the policy
// leaves it out of what it authenticates, or resolves to AuthType None for
// it): no queue is made, since the backend would deliver a job to whichever
// user it names.
inline constexpr int kVirtualPrinterUnauthenticated = 3;
// The text that says so in the wizard (English source; the caller
// translates it in the context "setup_tip").
inline constexpr const wchar_t* kVirtualPrinterUnauthenticatedText =
    L"The virtual printer was not added: the print server does not ask who prints to it, so anybody could "
    L"print in another user's name. Make its policy \"authenticated\" authenticate users (AuthType Basic), "
    L"then run the setup again.";

// 0 when the backend, the PPD and a queue of the right port and driver are
// in place (a queue of that name with another port or driver is made again)
// and, on CUPS, the queue takes jobs only from users the scheduler
// authenticated.  On CUPS a queue that is not already so (open under the
// operation policy platform::kAuthenticatedPolicy, which a probe shows to
// ask who the user is for every request that makes or fills a job) is made
// (again) under that policy, stopped and refusing jobs, in one request; the
// jobs it held are purged, it accepts jobs (still stopped) for the probe of
// the policy, and it starts printing only when the probe shows the policy
// authenticates; otherwise it is deleted with all it took:
// kVirtualPrinterUnauthenticated when the policy takes such a request
// unauthenticated, 1 on any other failure (also where the probe cannot be
// made: over TCP the scheduler creates the probe's own job only with a
// password).  Only root can install the backend; another user succeeds only
// when a safe backend is already there, and answers kVirtualPrinterNeedsRoot
// when there is none.
int InstallVirtualPrinter(const std::string& driverFolder, const VirtualPrinterTarget& target = {});
// The one shell command root runs so that a user's install can add the
// virtual printer: it installs the backend of driverFolder (root's, 0700)
// into the backend folder.  Paths are quoted for the shell.
std::string VirtualPrinterRootCommand(const std::string& driverFolder,
                                      const VirtualPrinterTarget& target = {});
// 0 when the queue is gone (or was not there) and, as root, the backend
// removed; 1 when the queue could not be deleted and the user gave up (or
// could not be asked).  Each failed delete asks target.askRetry.
int UninstallVirtualPrinter(const VirtualPrinterTarget& target = {});
// The backend folder the target names.
std::string VirtualPrinterBackendDir(const VirtualPrinterTarget& target);
// A backend file CUPS may run as root and nobody else could have changed:
// a regular file owned by root, mode without group or other write bits, in
// folders that are all root's and closed to writes by others.
bool IsSafeBackendFile(const std::string& path);
