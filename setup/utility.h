// The setup library's own helpers: stopping the background service, finding,
// asking to quit and ending the running desktop program, where the product is
// installed and which version, version and date arithmetic, free space and
// path pieces.  All static; the only state is the three product texts.
//
// Linux forms of the installer's Windows facts:
// - The desktop program is found by its executable (/proc/<pid>/exe): file
//   name compared without regard to ASCII case, inside the install folder
//   when one is known, of our own uid, and only while it hosts the program's
//   main window class.  It is ended through a pidfd, so that a pid reused by
//   another process is never signalled.
// - The service is the user unit of the service layer; every wait is bounded.
// - The install location is a value of the file-store registry (the user's
//   hive for a per-user install, the machine hive for a system one).
// - Free space is the statvfs of the folder's mount point.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Names shared with the other deliverables.
inline constexpr const wchar_t* kSetupProgramImage = L"ZarixPrinter";
inline constexpr const wchar_t* kSetupMainWindowClass = L"ZarixPrinter_Class";
inline constexpr const wchar_t* kSetupMainWindowTitle = L"岚柯智慧打印";
inline constexpr const char* kSetupServiceName = "ZarixPrinterService";
// The key of the install record in the file-store registry and its values.
inline constexpr const wchar_t* kSetupUninstallKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{47FE0246-6141-43B8-BF6A-2312728871FE}_is1";
inline constexpr const wchar_t* kSetupInstallLocationValue = L"InstallLocation";
inline constexpr const wchar_t* kSetupDisplayVersionValue = L"DisplayVersion";

// One running process as the program search sees it.
struct ProcessCandidate {
    pid_t pid = 0;
    uid_t uid = 0;
    std::string exeName;  // file name of /proc/<pid>/exe
    std::string exePath;  // full target of /proc/<pid>/exe
};

class CUtility {
public:
    // ---- Product texts (given by the installer through SetProductInfo) ----
    static void SetProductInfo(const std::wstring& productId, const std::wstring& agent,
                               const std::wstring& version);
    static std::wstring GetProductId();
    static std::wstring GetAgent();
    static std::wstring GetProductVersion();

    // ---- Service and process control ----

    // Stops the user service and waits until it reports stopped, at most
    // timeoutMs.  True when it is stopped (or already was); false when the
    // manager cannot be asked, the service is unknown, the stop request is
    // refused, a query fails while waiting, or the time runs out.  Each
    // failure is logged once.
    static bool CloseService(const std::string& name, int timeoutMs = 30000);

    // The pid of the running desktop program, 0 when none: see the header
    // comment.  installDir empty: any folder.
    static pid_t FindMainProgramProcess(const std::wstring& imageName, const std::string& installDir);
    // The choice among candidates, pure: the lowest pid whose exe name equals
    // imageName without regard to ASCII case, whose exe lies inside installDir
    // (when not empty), whose uid is uid, and which is windowPid (the host of
    // the main window; 0 when no window exists, which matches nothing).
    static pid_t PickMainProgramProcess(const std::vector<ProcessCandidate>& candidates,
                                        const std::string& imageName, const std::string& installDir,
                                        uid_t uid, pid_t windowPid);

    // Ends the process (SIGKILL through a pidfd) after checking it is ours,
    // and waits up to waitMs for it to end.  True only when it has ended.
    static bool TerminateProcessById(pid_t pid, int waitMs = 2000);

    // True when a window of the class with the program's title exists.
    static bool IsMainWindowOpen(const std::wstring& className);
    // Asks the running desktop program to quit through its own hand-over
    // (the "-close" command line); true when it took the message.
    static bool CloseMainWindow(int timeoutMs = 3000);

    // ---- Installation state and versions ----

    // The install folder with a trailing "/", or empty: the user's record
    // first, then the machine's.
    static std::string GetInstallLocation();
    // The version recorded with the installation; empty when none.
    static std::wstring GetInstalledVersion();
    // True when this setup's version is below the installed one; false when
    // nothing is installed.
    static bool IsSetupOlderThanInstalled();
    // Dotted versions compared piece by piece, the shorter padded with 0
    // ("1.2.3" equals "1.2.3.0"); the first unequal pair gives a minus b
    // (limited to the int range), else 0.  A piece reads optional blanks and
    // a sign, then leading digits (0 when none), without the locale.
    static int CompareVersion(const std::wstring& a, const std::wstring& b);

    // ---- Dates (Gregorian) ----
    static bool IsLeapYear(int year);
    // Year, month, day from the characters 1-4, 5-6, 7-8 of an eight-digit
    // text; fields past the end read as far as the text goes.  Valid when
    // year >= 0, month 1..12, day within that month.
    static bool ParseDate(const std::string& text, int* year, int* month, int* day);
    static int DayOfYear(int year, int month, int day);
    // Days between two eight-digit dates, never negative; -1 when either is
    // not a valid date.
    static int GetDaysBetween(const std::string& a, const std::string& b);

    // ---- Files and folders ----

    // At least 1 GiB available to the caller on the mount point of folder
    // (or of its nearest existing parent, since the install folder is often
    // made later); false when nothing can be asked.
    static bool HasEnoughDiskSpace(const std::string& folder);
    static bool HasEnoughFreeBytes(uint64_t availableBytes) { return (availableBytes >> 30) >= 1; }

    // The folder of the running executable, without a trailing "/".
    static std::string GetModuleFolder();
    // The text after the last "/" or "\\"; empty for a path without one.
    static std::string GetFileNameFromPath(const std::string& path);
    // The path up to and including its last "/"; empty when there is none.
    static std::string GetFileDir(const std::string& path);
    // Renames a file within its folder to newName (a plain file name); never
    // replaces an existing file.  False when the old file is missing, the
    // new name is not a plain name, or the rename fails.
    static bool RenameFile(const std::string& path, const std::string& newName);
    // The uid owning /proc/<pid>; false when the process cannot be read.
    static bool ProcessUid(pid_t pid, uid_t* uid);
};
