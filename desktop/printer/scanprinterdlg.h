// CScanPrinterDlg: "Find device" ("LAYOUT:XML_SCAN_PRINTER", translation
// context "main"): this computer's printers that the account does not have
// yet as check boxes, and the add of the checked ones, one request after
// another on a worker thread.  Each printer added gets its fast-print
// poster printed (unless "noposter.dll" lies beside the program), and after
// at least one the add-success dialog (CAddSuccessDlg) runs over this one;
// its end code ends this dialog, its share choice and printer are kept for
// the caller (ResultPrinter, ResultShare).  Closed or cancelled: kEndCancel.
//
// The rules are in scanrules.h, the items and the add worker (shared with
// the main window's scan page) in printeradd.h.  While the worker runs the
// dialog takes no input.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/jsonstruct.h"
#include "common/records/printerrecords.h"
#include "desktop/printer/printeradd.h"
#include "desktop/printer/scanrules.h"
#include "desktop/window/windowkit.h"

// What the dialog reaches outside itself: the add's (printeradd.h) and the
// help page; a member left empty takes the program's own way, tests fill
// them.
struct ScanDialogOutside : PrinterAddOutside {
    // Opens the help page on adding printers.
    std::function<void()> openHelp;
};

class CScanPrinterDlg : public CZarixDialog {
public:
    explicit CScanPrinterDlg(ScanDialogOutside outside = {});
    ~CScanPrinterDlg() override;

    // After DoModal: the serial ("equipmentSn") the add-success dialog was
    // opened with (empty unless a printer was added) and whether the user
    // chose to share it.
    const std::wstring& ResultPrinter() const { return m_resultPrinter; }
    bool ResultShare() const { return m_resultShare; }

    // The items offered by the last scan, in their order.
    const std::vector<ScanItem>& Items() const { return m_items; }
    int PanelState() const { return m_panelState; }
    bool Adding() const { return m_adding; }

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

    // Runs the scan now (the timer's work).
    void Scan();

private:
    static constexpr SOUI::UINT_PTR kScanTimer = 1002;

    void OnInitDialog() override;
    bool OnTimer(SOUI::UINT_PTR id) override;
    void Run(ScanAction action, SOUI::EventArgs* evt);
    void SetPanelState(int state);
    void UpdateAddButton();
    void OnBtnAdd();
    // On the UI thread, for one printer's reply.
    void OnPrinterAdded(const _HostPrinterInfo& request, const ResObjStruct<_HostPrinterInfo>& reply,
                        bool ok);
    void OnAddFinished();
    void Toast(const wchar_t* text, int type);

    ScanDialogOutside m_outside;
    std::vector<ScanItem> m_items;
    int m_panelState = kScanScanning;
    bool m_adding = false;
    AddRunState m_run;
    std::wstring m_resultPrinter;
    bool m_resultShare = false;
};

// The main window's entry: runs the dialog modally over owner; answers its
// end code and fills the result printer and share choice.
int RunScanPrinterDialog(SOUI::HWND owner, std::wstring* resultPrinter, bool* resultShare);
