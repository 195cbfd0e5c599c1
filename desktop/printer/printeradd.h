// Adding this computer's printers to the account, shared by the two places
// that offer it: the find-device dialog (CScanPrinterDlg) and the main
// window's own scan page.  Both show the offered printers as g.block items
// in a "printer_lists" container, gather the checked printers' real names
// on the UI thread, and run the same add worker and reply handling.
//
// The worker gets copies of everything it needs and the window's mailbox,
// never the window: each reply is handled on the UI thread while the window
// is open (Send waits for it), and the worker stops at the first reply the
// closed mailbox drops.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/jsonstruct.h"
#include "common/records/printerrecords.h"
#include "desktop/printer/scanrules.h"
#include "desktop/window/uimailbox.h"
#include "platform/soui/core/sdef.h"

class CHostPrintersModule;
class CPrinterModule;
namespace SOUI {
class SWindow;
}

// What adding reaches outside the window; a member left empty takes the
// program's own way (WithAddDefaults), tests fill them.
struct PrinterAddOutside {
    CPrinterModule* printers = nullptr;           // null: the process's module
    CHostPrintersModule* hostPrinters = nullptr;  // null: the process's store
    // One add request (CServerModule::AddPrintEquipment on a server module
    // of the worker's own).  Runs on the add worker's thread.
    std::function<ResObjStruct<_HostPrinterInfo>(_HostPrinterInfo& printer, bool& ok, int& status)>
        addPrinter;
    // Starts the poster print of an added printer; its outcome is not shown.
    std::function<void(int64_t printerId)> printPoster;
    // Whether the poster print is turned off (the marker beside the program).
    std::function<bool()> posterOff;
    // Runs the add-success dialog over parent; answers its end code and
    // sets share.
    std::function<int(SOUI::HWND parent, int count, const std::wstring& serial, bool& share)> runSuccess;
};
PrinterAddOutside WithAddDefaults(PrinterAddOutside outside);

// Replaces the items of list with one g.block item per printer; false
// when an item could not be made.
bool FillScanList(SOUI::SWindow* list, const std::vector<ScanItem>& items);
// The item check boxes of list, in item order.
std::vector<SOUI::SWindow*> ScanItemBoxes(SOUI::SWindow* list);
// The real names of the checked items (by position in items).
std::vector<std::wstring> CheckedScanNames(SOUI::SWindow* list, const std::vector<ScanItem>& items);
// The add button's text for list: translated "OK to add(%d/%d)" filled, or
// "OK to add"; tr translates a source text.
std::wstring ScanAddButtonText(SOUI::SWindow* list, const std::function<std::wstring(const wchar_t*)>& tr);

// Starts the add worker for names on a thread of its own.  For each name
// found among the local printers it sends the request and runs onReply on
// the UI thread with the request and the reply; at the end onFinished runs
// there.  Both run only while mailbox is open.  Without this computer's
// identifier (CAppContext::GetDeviceUuid empty) nothing is sent: onReply
// runs once with an empty request (no computerNo) and a failed reply.
void StartAddWorker(
    const std::shared_ptr<CUiMailbox>& mailbox, std::vector<std::wstring> names,
    const PrinterAddOutside& outside,
    std::function<void(const _HostPrinterInfo& request, const ResObjStruct<_HostPrinterInfo>& reply, bool ok)>
        onReply,
    std::function<void()> onFinished);

// One reply taken in on the UI thread: counted in run, the added printer
// appended to the account's printers and its poster printed (unless turned
// off).  Answers the failure toast's source text ("%d" for the code) and
// the code, or null when the printer was added;
// CAppContext::kDeviceUuidMissingText for a request without a computer.
struct AddReplyToast {
    const wchar_t* text = nullptr;
    int code = 0;
};
AddReplyToast HandleAddReply(AddRunState& run, const PrinterAddOutside& outside,
                             const _HostPrinterInfo& request, const ResObjStruct<_HostPrinterInfo>& reply,
                             bool ok);
// The toast text with "%d" replaced by the code.
std::wstring FillAddToast(const std::wstring& translated, int code);
