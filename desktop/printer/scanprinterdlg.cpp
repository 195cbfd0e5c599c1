/*
 * Runs the find-and-add dialog as a chain of steps on the window's events. Opening or rescanning
 * shows the scanning panel and sets a timer; the timer runs Scan, which rebuilds m_items, fills
 * the list and picks the next panel. Adding hands the checked names to a worker, whose replies
 * gather in m_run until the finish callback either gives the dialog back to the user or ends it.
 * The results are stored before EndDialog, because RunScanPrinterDialog reads them once DoModal
 * has returned.
 */
#include "desktop/printer/scanprinterdlg.h"

#include <utility>

#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "desktop/uicontrol/stoast.h"
#include "module/hostprintersmodule.h"
#include "module/printermodule.h"
#include "usersystem/loginutil.h"

namespace {

void SetShown(SOUI::SWindow* w, bool shown) {
    if (w) w->SetVisible(shown ? TRUE : FALSE, TRUE);
}

}  // namespace

CScanPrinterDlg::CScanPrinterDlg(ScanDialogOutside outside)
    : CZarixDialog(L"LAYOUT:XML_SCAN_PRINTER", L"main"), m_outside(std::move(outside)) {
    // The cast assigns only the base part of m_outside, so a caller's openHelp survives while the
    // add's own members get their defaults.
    static_cast<PrinterAddOutside&>(m_outside) = WithAddDefaults(m_outside);
    if (!m_outside.openHelp)
        m_outside.openHelp = [] {
            const std::string page = ScanHelpPageAddress(BuildSettings::Get("webHost"));
            // ScanHelpPageAddress answers an empty string for a host it does not accept; then no
            // page is opened.
            if (!page.empty()) CLoginUtil::OpenURL(Utf8ToWide(page));
        };
}

CScanPrinterDlg::~CScanPrinterDlg() = default;

void CScanPrinterDlg::OnInitDialog() {
    SetPanelState(kScanScanning);
    SetTimer(kScanTimer, kFirstScanDelayMs);
}

// Answering false for other ids leaves those timers unclaimed by this dialog.
bool CScanPrinterDlg::OnTimer(SOUI::UINT_PTR id) {
    if (id != kScanTimer) return false;
    Scan();
    return true;
}

SOUI::BOOL CScanPrinterDlg::_HandleEvent(SOUI::EventArgs* evt) {
    // Each routed action counts as handled, whatever Run did with it; events without a route go on
    // to the base class.
    const bool routed = RouteEvent(ScanRoutes(), evt, [this](ScanAction action, SOUI::EventArgs* e) {
        Run(action, e);
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}

void CScanPrinterDlg::Run(ScanAction action, SOUI::EventArgs* evt) {
    switch (action) {
        case ScanAction::Close:
            EndDialog(kEndCancel);
            break;
        case ScanAction::Rescan:
            SetPanelState(kScanScanning);
            // The scan itself waits for the timer, so the scanning panel stays visible for the
            // delay instead of flashing by.
            SetTimer(kScanTimer, kRescanDelayMs);
            break;
        case ScanAction::Add:
            OnBtnAdd();
            break;
        case ScanAction::Solution:
            m_outside.openHelp();
            break;
        case ScanAction::ItemChecked:
            UpdateAddButton();
            break;
        // Unlike Rescan this scans at once and leaves the current panel up until the result is
        // known, so a toast tells the user that work is going on.
        case ScanAction::Retry:
            if (evt && evt->sender) {
                Toast(L"Refreshing printer list, please wait", TOAST_INFO);
                Scan();
            }
            break;
    }
}

void CScanPrinterDlg::Scan() {
    // The timer would fire again after each interval; stopping it here makes every SetTimer lead
    // to one scan, and also drops a pending one when Scan is called directly.
    KillTimer(kScanTimer);
    SOUI::SWindow* list = Ctl(L"printer_lists");
    m_items.clear();
    std::vector<LocalPrinterPtr> locals;
    // If the enumeration fails, locals and m_items both stay empty, which leads to the nothing
    // panel with the driver hint rather than to the items of an earlier scan.
    if (m_outside.printers->EnumPrinterInfo()) {
        locals = m_outside.printers->GetPrinters();
        m_items = ScanItemsOf(locals, m_outside.hostPrinters->GetPrinters());
    }
    FillScanList(list, m_items);
    const ScanNothingView nothing = ScanNothingViewOf(locals, m_items);
    if (SOUI::SWindow* title = Ctl(L"none_title")) title->SetWindowText(Tr(nothing.title));
    SetShown(Ctl(L"none_hint"), nothing.driverHint);
    SetPanelState(m_items.empty() ? kScanNothing : kScanFound);
}

// Applies a state in full: each control of ScanPanelControls is either shown or hidden, so nothing
// of the previous state has to be remembered or undone.
void CScanPrinterDlg::SetPanelState(int state) {
    m_panelState = state;
    const ScanPanelView view = ScanPanelViewOf(state);
    for (const wchar_t* name : ScanPanelControls()) {
        bool shown = false;
        // Comparing through std::wstring compares the characters; two const wchar_t* would compare
        // addresses.
        for (const wchar_t* s : view.shown) shown = shown || std::wstring(s) == name;
        SetShown(Ctl(name), shown);
    }
    if (SOUI::SWindow* close = Ctl(L"btn_close")) {
        close->SetAttribute(SOUI::SStringW(L"skin"), SOUI::SStringW(view.closeSkin), FALSE);
        close->SetAttribute(SOUI::SStringW(L"colorText"), SOUI::SStringW(view.titleColour), FALSE);
        close->Invalidate();
    }
    if (SOUI::SWindow* title = Ctl(L"title")) {
        title->SetAttribute(SOUI::SStringW(L"colorText"), SOUI::SStringW(view.titleColour), FALSE);
        title->Invalidate();
    }
    if (SOUI::SWindow* logo = Ctl(L"logo")) {
        logo->SetAttribute(SOUI::SStringW(L"skin"), SOUI::SStringW(view.logoSkin), FALSE);
        logo->Invalidate();
    }
}

void CScanPrinterDlg::UpdateAddButton() {
    if (SOUI::SWindow* add = Ctl(L"btn_add"))
        add->SetWindowText(SOUI::SStringW(ScanAddButtonText(Ctl(L"printer_lists"), [this](const wchar_t* t) {
                                              return Tr(t).str();
                                          }).c_str()));
}

// Starts one add run. m_adding blocks a second run until OnAddFinished clears it, and m_run is
// reset so that counts of an earlier run do not leak into this one. The root is disabled only
// after the empty selection was ruled out, since that path returns without anything to enable it
// again.
void CScanPrinterDlg::OnBtnAdd() {
    if (m_adding) return;
    std::vector<std::wstring> names = CheckedScanNames(Ctl(L"printer_lists"), m_items);
    if (names.empty()) {
        Toast(L"Please select a device to add!", TOAST_INFO);
        return;
    }
    m_adding = true;
    m_run = AddRunState();
    if (SOUI::SWindow* root = GetRoot()) root->EnableWindow(FALSE, TRUE);
    StartAddWorker(
        Mailbox(), std::move(names), m_outside,
        [this](const _HostPrinterInfo& request, const ResObjStruct<_HostPrinterInfo>& reply, bool ok) {
            OnPrinterAdded(request, reply, ok);
        },
        [this] { OnAddFinished(); });
}

void CScanPrinterDlg::OnPrinterAdded(const _HostPrinterInfo& request,
                                     const ResObjStruct<_HostPrinterInfo>& reply, bool ok) {
    // m_run collects the successes here for OnAddFinished; a null text means this reply needs no
    // toast.
    const AddReplyToast toast = HandleAddReply(m_run, m_outside, request, reply, ok);
    if (toast.text)
        ShowToast(m_hWnd, SOUI::SStringW(FillAddToast(Tr(toast.text).str(), toast.code).c_str()), GetScale(),
                  TOAST_FAILURE);
}

void CScanPrinterDlg::OnAddFinished() {
    m_adding = false;
    // With nothing added the dialog stays open for another try, so the input that OnBtnAdd
    // switched off must come back. After a success it stays off, because the dialog ends below.
    if (m_run.added == 0) {
        if (SOUI::SWindow* root = GetRoot()) root->EnableWindow(TRUE, TRUE);
        if (SOUI::SWindow* add = Ctl(L"btn_add")) add->EnableWindow(TRUE, TRUE);
        return;
    }
    bool share = false;
    // share goes in as false and is read back after the call; the returned code becomes this
    // dialog's own end code.
    const int code = m_outside.runSuccess(m_hWnd, m_run.added, m_run.lastSn, share);
    m_resultPrinter = m_run.lastSn;
    m_resultShare = share;
    EndDialog(code);
}

void CScanPrinterDlg::Toast(const wchar_t* text, int type) {
    ShowToast(m_hWnd, Tr(text), GetScale(), type);
}

int RunScanPrinterDialog(SOUI::HWND owner, std::wstring* resultPrinter, bool* resultShare) {
    CScanPrinterDlg dlg;
    const int code = static_cast<int>(dlg.DoModal(owner));
    // Both outputs are optional. After a cancel they are still written, with an empty serial and
    // false, so a caller's old values do not remain.
    if (resultPrinter) *resultPrinter = dlg.ResultPrinter();
    if (resultShare) *resultShare = dlg.ResultShare();
    return code;
}
