// The installer interface of libZarixPrinterSetup.so: 20 plain C functions
// that an installer host (our zarix-setup) calls in this order.
//
// Install:   SetProductInfo, SetupInit(0, silent), SetSetupInstallPath,
//            SetIsInstalled, [GetMyTempInfo, SetInstallDate],
//            CheckAppStart("ZarixPrinter") (false ends the installation),
//            SetupWaitUserAction (1 go on, -1 stop), GetInstallPath,
//            GetCreateIcon, GetQuickLaunch, GetAutoStart, [UpdateProgress
//            while copying], InstallPrinter(folder), SetupWaitCompleted
//            (or SetupInstallFailed when the installation failed),
//            SetupUninit.
// Uninstall: SetProductInfo, SetupInit(1, silent), CheckAppStart,
//            SetupWaitUserAction (1: confirmed, the service is stopped),
//            removal, UninstallPrinter, UninstallWaitComplete or
//            UninstallComplete, SetupUninit.
//
// Strings are zero-terminated UTF-16; the library copies what it keeps.
// SetupInit reports whether the wizard runs: false when it could not start
// (a second call, no window possible for a non-silent wizard, the thread
// failed).  Every other call that needs the wizard waits for it at most 30 s
// and, once the wizard has closed (or never came up), answers at once:
// the three option getters true, GetInstallPath 0 with an empty text,
// CheckAppStart false, the decision waits -1.  Decision codes: 1 proceed,
// 2 left from the finish page, -1 cancelled or refused.  The host calls
// SetupInit before it starts threads of its own: a wizard that is shown sets
// the language of GTK's own texts in the process environment there.
#pragma once

#include <stdbool.h>
#include <uchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZARIX_SETUP_EXPORT __attribute__((visibility("default")))

ZARIX_SETUP_EXPORT bool CheckAppStart(const char16_t* processName);
ZARIX_SETUP_EXPORT bool GetAutoStart(void);
ZARIX_SETUP_EXPORT bool GetCreateIcon(void);
// Copies at most size - 1 characters of the install folder and a
// terminating zero into buffer (nothing when buffer is null or size < 1);
// answers the folder's full length, so that a result >= size means the copy
// was cut and tells the size needed (result + 1).
ZARIX_SETUP_EXPORT int GetInstallPath(char16_t* buffer, int size);
ZARIX_SETUP_EXPORT int GetMyTempInfo(const char16_t* first, const char16_t* second);
ZARIX_SETUP_EXPORT bool GetQuickLaunch(void);
// Installs the virtual printer from driverFolder (which holds the PPD and
// the backend); true when the queue is in place as it should be.
ZARIX_SETUP_EXPORT bool InstallPrinter(const char16_t* driverFolder);
ZARIX_SETUP_EXPORT void SetInstallDate(const char16_t* yyyymmdd);
ZARIX_SETUP_EXPORT void SetIsInstalled(bool installed);
ZARIX_SETUP_EXPORT void SetProductInfo(const char16_t* productId, const char16_t* agent,
                                       const char16_t* version);
ZARIX_SETUP_EXPORT void SetSetupInstallPath(const char16_t* path);
// In place of SetupWaitCompleted when the installation failed: a shown
// wizard says so in its language, naming subject (the file or folder the
// installation failed on), and closes once the user has read it; a silent
// one says nothing.  step 1: the installed program cannot start (a library or
// a file it needs is missing or damaged); 0: another step failed.  Returns -1
// once the wizard has ended.
ZARIX_SETUP_EXPORT int SetupInstallFailed(int step, const char16_t* subject);
ZARIX_SETUP_EXPORT bool SetupInit(int mode, int silent);
ZARIX_SETUP_EXPORT void SetupUninit(void);
ZARIX_SETUP_EXPORT int SetupWaitCompleted(void);
ZARIX_SETUP_EXPORT int SetupWaitUserAction(void);
ZARIX_SETUP_EXPORT int UninstallComplete(void);
ZARIX_SETUP_EXPORT bool UninstallPrinter(void);
ZARIX_SETUP_EXPORT int UninstallWaitComplete(void);
ZARIX_SETUP_EXPORT void UpdateProgress(int position, int maximum);

#ifdef __cplusplus
}
#endif
