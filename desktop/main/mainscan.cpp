#include "desktop/main/mainscan.h"

#include <chrono>
#include <thread>

#include "desktop/main/mainpages.h"
#include "desktop/uicontrol/stoast.h"
#include "module/hostprintersmodule.h"
#include "module/printermodule.h"

using SOUI::SStringW;

namespace {

// The scan waits this long first: the window shows at once.
constexpr int kScanDelayMs = 500;

}  // namespace

CMainScanPage::CMainScanPage(CZarixWindow& window, CHostPrintersModule* hostPrinters, MainScanPort port)
    : m_window(window), m_hostPrinters(hostPrinters), m_port(std::move(port)) {}

void CMainScanPage::Start() {
    // The flag is set before the thread starts, so that a second request
    // that comes before the thread runs starts no second scan.
    if (m_scanning.exchange(true)) return;
    // The thread holds the mailbox, never the window: the answer runs only
    // while the window is open.
    std::thread([this, mailbox = m_window.Mailbox()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kScanDelayMs));
        CPrinterModule* printers = CPrinterModule::GetInstance();
        const bool found = printers->EnumPrinterInfo();
        mailbox->Send([this, found] {
            m_scanning = false;
            // A sign-in or a printer list since the scan started has put a
            // later page up (loading, the signed-in panel): the result no
            // longer has a page to show on.
            if (m_port.pageState() > kPagePrintersFound) return;
            // The printers the account does not have yet, as check boxes
            // (the same items as the find-device dialog's).
            m_items.clear();
            if (found)
                m_items =
                    ScanItemsOf(CPrinterModule::GetInstance()->GetPrinters(), m_hostPrinters->GetPrinters());
            FillScanList(m_window.Ctl(L"printer_lists"), m_items);
            UpdateAddButton();
            m_port.setPageState(m_items.empty() ? kPageNoPrinter : kPagePrintersFound);
        });
    }).detach();
}

void CMainScanPage::UpdateAddButton() {
    if (SOUI::SWindow* add = m_window.Ctl(L"btn_add"))
        add->SetWindowText(
            SStringW(ScanAddButtonText(m_window.Ctl(L"printer_lists"), [this](const wchar_t* t) {
                         return m_window.Tr(t).str();
                     }).c_str()));
}

void CMainScanPage::AddChecked() {
    if (m_adding) return;
    std::vector<std::wstring> names = CheckedScanNames(m_window.Ctl(L"printer_lists"), m_items);
    if (names.empty()) {
        m_port.toast(m_window.Tr(L"Please select a device to add!"), TOAST_INFO);
        return;
    }
    if (!m_addOutside.addPrinter) {
        m_addOutside.hostPrinters = m_hostPrinters;
        m_addOutside = WithAddDefaults(m_addOutside);
    }
    m_adding = true;
    m_addRun = AddRunState();
    if (SOUI::SWindow* add = m_window.Ctl(L"btn_add")) add->EnableWindow(FALSE, TRUE);
    StartAddWorker(
        m_window.Mailbox(), std::move(names), m_addOutside,
        [this](const _HostPrinterInfo& request, const ResObjStruct<_HostPrinterInfo>& reply, bool ok) {
            const AddReplyToast toast = HandleAddReply(m_addRun, m_addOutside, request, reply, ok);
            if (toast.text)
                m_port.toast(SStringW(FillAddToast(m_window.Tr(toast.text).str(), toast.code).c_str()),
                             TOAST_FAILURE);
        },
        [this] { OnAddFinished(); });
}

void CMainScanPage::OnAddFinished() {
    m_adding = false;
    if (m_addRun.added == 0) {
        if (SOUI::SWindow* add = m_window.Ctl(L"btn_add")) add->EnableWindow(TRUE, TRUE);
        return;
    }
    bool share = false;
    const std::wstring serial = m_addRun.lastSn;
    const int code = m_addOutside.runSuccess(m_window.m_hWnd, m_addRun.added, serial, share);
    m_port.added(serial, share, code == kEndOk);
}
