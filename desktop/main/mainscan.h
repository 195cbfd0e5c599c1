// CMainScanPage: the main window's scan of this computer's printers for a
// signed-out start, and the scan page's own add ("OK to add"): the printers
// the account does not have yet as check boxes ("printer_lists"), their
// count on "btn_add", and the checked printers added through the shared
// add worker (desktop/printer/printeradd.h).
//
// It owns the scan's flag, the page's items and the add's state.  The scan
// runs on a thread of its own that holds the window's mailbox, never the
// window: its answer runs on the UI thread only while the window is open.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "desktop/printer/printeradd.h"
#include "desktop/window/windowkit.h"

class CHostPrintersModule;

// What the scan page needs of the main window besides the window itself.
struct MainScanPort {
    std::function<int()> pageState;
    std::function<void(int)> setPageState;
    std::function<void(const SOUI::SStringW& text, int type)> toast;
    // Printers were added: the list again, and with confirmed (the success
    // dialog's OK) the share dialog (share) or the settings of the printer
    // with that serial.
    std::function<void(const std::wstring& serial, bool share, bool confirmed)> added;
};

class CMainScanPage {
public:
    CMainScanPage(CZarixWindow& window, CHostPrintersModule* hostPrinters, MainScanPort port);

    // Scans this computer's printers after a short delay; a scan asked for
    // while one runs starts no second one.  The page shows the printers
    // found (kPagePrintersFound) or none (kPageNoPrinter), unless a later
    // page (loading, the signed-in panel) has come up meanwhile.
    void Start();
    // The scan thread runs (or is about to).
    bool IsScanning() const { return m_scanning.load(); }
    // A check box changed: the add button counts the checked printers.
    void UpdateAddButton();
    // "OK to add": the checked printers' real names go to the add worker,
    // then the add-success dialog and the printer list follow.
    void AddChecked();

private:
    void OnAddFinished();

    CZarixWindow& m_window;
    CHostPrintersModule* m_hostPrinters;
    MainScanPort m_port;
    std::atomic<bool> m_scanning{false};
    std::vector<ScanItem> m_items;   // the page's items, in order
    PrinterAddOutside m_addOutside;  // filled on first use
    AddRunState m_addRun;
    bool m_adding = false;
};
