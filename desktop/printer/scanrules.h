// The rules of adding this computer's printers to the account, without a
// window: which local printers are offered, how an item is written, what
// the add button says, the panels of each scan state, the routes of the
// scan-and-add dialog (CScanPrinterDlg, scanprinterdlg.h) and what each
// reply of the add request does.
//
// Offline: a queue counts as offline exactly when its status word is
// PRINTER_STATUS_OFFLINE alone or PRINTER_STATUS_SERVER_OFFLINE alone, the
// rule the printer record uses for its "equipmentStatus", so an item shown
// offline is never sent as online.  On CUPS (platform/spooler) that is an
// idle queue that accepts jobs and whose only reason is "offline-report"
// (or "offline", "shutdown", "timed-out"), or a server that cannot be
// reached.  A stopped queue (PAUSED, holding its jobs) can be added.
//
// Texts returned as const wchar_t* are untranslated sources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/jsonstruct.h"
#include "common/records/printerrecords.h"
#include "desktop/window/routetable.h"
#include "module/printermodule.h"

bool IsScannedPrinterOffline(uint32_t status);

// One printer offered for adding.  name is the queue's real name (what
// the add looks up); the item shows it with "&" doubled.
struct ScanItem {
    std::wstring name;
    std::wstring ability;  // the capability line
    bool online = true;
};

// The local printers, in the spooler's order, that no printer of the
// account stands for (its "equipmentSn" equals the local printer id).
// Null entries are skipped.
std::vector<ScanItem> ScanItemsOf(const std::vector<LocalPrinterPtr>& locals,
                                  const std::vector<_HostPrinterInfo>& bound);

// The item as template markup "<t:g.block><data name=... ip=... online=...
// offline=.../></t:g.block>"; every value is written as an escaped
// attribute, so a name of a shared queue cannot change the markup.
std::wstring ScanItemMarkup(const ScanItem& item);

// The text of the add button: the translated "OK to add(%d/%d)" filled
// with the counts when something is checked, else the plain text.
std::wstring AddButtonText(const std::wstring& countFormat, const std::wstring& plain, int checked,
                           int total);

// Panel states of the scan pages.
enum ScanPanelState { kScanScanning = 0, kScanNothing = 1, kScanFound = 2 };
struct ScanPanelView {
    std::vector<const wchar_t*> shown;  // of ScanPanelControls(); the others hidden
    const wchar_t* closeSkin;
    const wchar_t* titleColour;
    const wchar_t* logoSkin;
};
// Every control the states show or hide.
const std::vector<const wchar_t*>& ScanPanelControls();
// A state outside 0-2 gives the view of 0.
ScanPanelView ScanPanelViewOf(int state);

// The nothing-to-add panel: its title and whether the hint on installing
// the printer's driver shows.  A computer whose printers are all on the
// account already is told so; one that lists none (or whose spooler could
// not be asked: locals empty) gets the hint.  offered: ScanItemsOf(locals, ...).
struct ScanNothingView {
    const wchar_t* title;
    bool driverHint;
};
ScanNothingView ScanNothingViewOf(const std::vector<LocalPrinterPtr>& locals,
                                  const std::vector<ScanItem>& offered);

// Delays of the scan: the first half a second after opening, a rescan
// after showing the scanning panel for three seconds.
constexpr int kFirstScanDelayMs = 500;
constexpr int kRescanDelayMs = 3000;

enum class ScanAction { Close, Rescan, Add, Solution, ItemChecked, Retry };
const RouteTable<ScanAction>& ScanRoutes();

// The maker's help page on adding printers, on the web site's https host;
// empty when the host is not a plain host name.
std::string ScanHelpPageAddress(const std::string& webHost);

// What one reply of the add request leads to.
enum class AddOutcome { Added, AlreadyAdded, Failed };
constexpr int kReplyDeviceExists = 30002;
AddOutcome AddOutcomeOf(int replyCode, bool ok);

// The progress of one add run (UI thread).
struct AddRunState {
    int added = 0;
    std::wstring lastSn;  // "equipmentSn" of the last printer added
};

// A reply taken in: on Added, counts it, remembers the request's serial and
// answers the record to append to the account's printers (the reply's
// printer with the request's options and the capabilities they give).
struct AddResultEffect {
    AddOutcome outcome = AddOutcome::Failed;
    int code = -1;
    _HostPrinterInfo record;  // meaningful on Added
};
AddResultEffect TakeAddReply(AddRunState& run, const _HostPrinterInfo& request,
                             const ResObjStruct<_HostPrinterInfo>& reply, bool ok);

// The marker file beside the program that turns the poster print off.
constexpr const wchar_t* kNoPosterMarker = L"noposter.dll";
