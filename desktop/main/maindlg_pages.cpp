// The main window's pages: the page states of the printer area, the scan of
// this computer's printers, what the panels show, and the routing of the
// control events.
#include <chrono>
#include <thread>

#include "common/appcontext.h"
#include "common/fileops.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/main/aboutdlg.h"
#include "desktop/main/handover.h"
#include "desktop/main/maindlg.h"
#include "desktop/main/mainpanels.h"
#include "desktop/main/usersystemsink.h"
#include "desktop/printer/printersettingdlg.h"
#include "desktop/printer/qrcodedlg.h"
#include "desktop/printer/scanprinterdlg.h"
#include "desktop/printer/scopedlg.h"
#include "desktop/share/sharebinddlg.h"
#include "desktop/uicontrol/slistevents.h"
#include "desktop/uicontrol/smclistviewex.h"
#include "desktop/uicontrol/smenuexfix.h"
#include "desktop/uicontrol/smsgboxex.h"
#include "desktop/uicontrol/sshellnotifyicon.h"
#include "desktop/uicontrol/stoast.h"
#include "module/conductprintmodule.h"
#include "module/hostprintersmodule.h"
#include "module/hostprintmodule.h"
#include "module/printermodule.h"
#include "platform/namedobject/namedobject.h"
#include "platform/process/process.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/snotifycenter.h"
#include "platform/soui/core/stranslator.h"
#include "platform/soui/ui/slistbox.h"
#include "platform/soui/ui/smsgbox.h"
#include "platform/soui/ui/sviewevents.h"
#include "task/companytask.h"
#include "task/hostprinttask.h"
#include "task/printertask.h"
#include "task/printstatussender.h"
#include "task/printtask.h"
#include "task/sockettask.h"
#include "usersystem/logintask.h"
#include "usersystem/loginutil.h"
#include "usersystem/userinfo.h"

using SOUI::SStringW;

namespace {

// The item data of the left bar's "My share" entry.
constexpr long kLeftBarMyShare = 3;

}  // namespace

// ---- page states ------------------------------------------------------------------

void CMainDlg::SetPageState(int state) {
    const PageStateView view = ViewOfPageState(state);
    // The view above is asked for with the state as given, but the stored one is brought into
    // range: anything below kPageScanning or above kPageSignedIn is kept as kPageLoading. The
    // tests further down read m_pageState, so an unknown number gets the loading text and spinner
    // as well.
    m_pageState = state < kPageScanning || state > kPageSignedIn ? kPageLoading : state;
    for (const auto& [name, shown] : view.visible) {
        if (SOUI::SWindow* w = Ctl(name)) w->SetVisible(shown ? TRUE : FALSE, TRUE);
    }
    if (SOUI::SWindow* add = Ctl(L"btn_add")) add->EnableWindow(view.addEnabled ? TRUE : FALSE, TRUE);
    if (m_pageState == kPageLoading) {
        if (SOUI::SWindow* status = Ctl(L"loading_status")) status->SetWindowText(Tr(L"Loading..."));
        if (SOUI::SWindow* retry = Ctl(L"btn_retry")) retry->SetVisible(FALSE, TRUE);
    }
    // Called for the other states too, because leaving the loading page has to stop the animation,
    // not only hide its panel.
    ShowSpinner(L"loading_gif", m_pageState == kPageLoading);
    for (const ControlAttribute& a : view.titleBar) {
        if (SOUI::SWindow* w = Ctl(a.control)) {
            w->SetAttribute(SStringW(a.attribute), SStringW(a.value), FALSE);
            w->Invalidate();
        }
    }
    SetHostAttribute(L"margin", view.hostMargin);
    // The sign-in buttons are offered only while nobody is signed in.
    ShowAccountPanel(CUserInfo::IsLogin());
}

// The leading :: is needed: inside the class the name finds this two-argument member first and
// hides the free function, so the call would not compile without it. Callers leave the window and
// the scale to this method, which keeps toasts in step with the current GetScale().
void CMainDlg::ShowToast(const SStringW& text, int type) {
    ::ShowToast(m_hWnd, text, GetScale(), type);
}

void CMainDlg::ShowConnection(bool connected) {
    m_connected = connected;
    if (SOUI::SWindow* img = Ctl(L"socket_img")) {
        img->SetAttribute(L"skin", connected ? L"skin_success" : L"skin_fail", FALSE);
        img->Invalidate();
    }
    // The identifier is asked for only while disconnected, since !connected is tested first. That
    // leaves three outcomes: connected, disconnected without an identifier, and disconnected for
    // another reason.
    if (SOUI::SWindow* text = Ctl(L"socket_txt")) {
        // Without this computer's identifier the service cannot be signed in
        // to: the line says so, its tip what to do.
        const bool noId = !connected && CAppContext::GetInstance().GetDeviceUuid(false).IsEmpty();
        text->SetWindowText(Tr(connected ? L"Service connection succeeded"
                               : noId    ? CAppContext::kDeviceUuidMissingStatus
                                         : L"Service connection failed"));
        // An empty tip is set in the other cases, or the advice about a missing identifier would
        // stay on the line after the connection came up.
        text->SetToolTipText(noId ? SStringW(CAppContext::kDeviceUuidMissingText) : SStringW());
    }
}

void CMainDlg::ShowUser() {
    const UserInfo user = CUserInfo::GetUserInfo();
    // "&" doubled: the toolkit shows a single one.
    const SStringW name(ShownUserName(user.nickname, user.userName));
    for (const wchar_t* control : {L"user_name", L"big_user_name"}) {
        if (SOUI::SWindow* w = Ctl(control)) w->SetWindowText(name);
    }
    if (SOUI::SWindow* id = Ctl(L"user_id")) id->SetWindowText(SStringW(UserIdLine(user.userId)));
    const SStringW photo(Utf8ToWide(user.headIcon));
    for (const wchar_t* control : {L"btn_photo", L"btn_big_photo"}) {
        if (SOUI::SWindow* w = Ctl(control); w && !photo.IsEmpty()) w->SetAttribute(L"url", photo, FALSE);
    }
}

// ---- control events ----------------------------------------------------------------------

SOUI::BOOL CMainDlg::_HandleEvent(SOUI::EventArgs* evt) {
    // The callback answers true whatever RunAction did, so its result does not tell whether any
    // work was done. Only when RouteEvent gives false does the event go on to the base class.
    const bool routed = RouteEvent(MainRouteTable(), evt, [this](MainAction action, SOUI::EventArgs* e) {
        RunAction(action, e);
        return true;
    });
    return routed ? TRUE : CZarixWindow::_HandleEvent(evt);
}

// Offers the action to four switches in turn; a switch returns false only from its default branch,
// and the first true ends the chain. BindPrinter, for example, is turned down by the shell and
// queue switches, taken by RunPrinterDialogAction, and does not reach RunPrinterAction. An action
// must therefore stand in exactly one switch: in two, the later one is dead, and in none it is
// dropped without a sign, as the last result is not looked at.
void CMainDlg::RunAction(MainAction action, SOUI::EventArgs* evt) {
    if (!RunShellAction(action, evt) && !RunQueueAction(action, evt) && !RunPrinterDialogAction(action))
        RunPrinterAction(action, evt);
}

// The window itself, the account, the left bar, links and the advert.
bool CMainDlg::RunShellAction(MainAction action, SOUI::EventArgs* evt) {
    using A = MainAction;
    switch (action) {
        case A::Close:
            OnCloseButton();
            break;
        case A::Minimize:
            SendMessage(SOUI::WM_SYSCOMMAND, SOUI::SC_MINIMIZE);
            break;
        case A::Maximize:
            SendMessage(SOUI::WM_SYSCOMMAND, SOUI::SC_MAXIMIZE);
            break;
        case A::Restore:
            SendMessage(SOUI::WM_SYSCOMMAND, SOUI::SC_RESTORE);
            break;
        case A::Setting:
            OnSettingButton();
            break;
        case A::Advertise:
            m_advert.OnClick();
            break;
        case A::AdvertiseClose:
            m_advert.Hide();
            break;
        case A::Login:
            // A sender that is not a window becomes null here; OnLoginClick allows for that and
            // places its menu under btn_login.
            OnLoginClick(dynamic_cast<SOUI::SWindow*>(evt->sender));
            break;
        case A::LeftBar:
            OnLeftBar(evt);
            break;
        case A::AdvancedTile:
            m_advancePage.OnTileClick(evt);
            break;
        case A::HelpPage:
            // One action can serve several links, because the name of the clicked control selects
            // the page. A name that HelpPageOf answers with an empty string opens nothing.
            if (evt) {
                const std::string page = HelpPageOf(evt->nameFrom.c_str());
                if (!page.empty()) CLoginUtil::OpenURL(Utf8ToWide(page));
            }
            break;
        default:
            return false;
    }
    return true;
}

// The print queue and adding documents.
bool CMainDlg::RunQueueAction(MainAction action, SOUI::EventArgs* evt) {
    using A = MainAction;
    switch (action) {
        case A::RefreshPrints:
            ShowToast(Tr(L"Refreshing print list, please wait"), TOAST_INFO);
            StartPrintListTask();
            break;
        case A::AddPrint:
            m_addFiles.AddByChoosing();
            break;
        case A::PrintCount:
            m_queue.UpdateCount();
            break;
        case A::PrintSelection:
            m_queue.UpdateSelection();
            break;
        case A::SelectAllPrints:
            m_queue.SelectAll();
            break;
        case A::BatchCancel:
            m_queue.BatchCancel();
            break;
        case A::RowButton:
            OnListSubButton(evt);
            break;
        default:
            return false;
    }
    return true;
}

// The printers, the scan of this computer's and the share page.
bool CMainDlg::RunPrinterAction(MainAction action, SOUI::EventArgs* evt) {
    using A = MainAction;
    switch (action) {
        case A::Rescan:
            // The page changes before the scan starts. In the other order, a scan that set a page
            // state at once would have it overwritten by the scanning page.
            SetPageState(kPageScanning);
            m_scanPage.Start();
            break;
        case A::Retry:
            SetPageState(kPageLoading);
            FetchPrinterListAgain();
            StartPrintListTask();
            break;
        case A::RenamePrinter:
        case A::RenameSharePrinter: {
            const bool share = action == A::RenameSharePrinter;
            SOUI::SWindow* label = Ctl(share ? L"share_friendName_label" : L"friendName_label");
            SOUI::SWindow* edit = Ctl(share ? L"share_friendName_edit" : L"friendName_edit");
            if (label && edit) {
                // The edit takes the label's place and gets the focus last, once it is visible.
                // The focus matters later: LeaveRenameEditOutside ends only an edit that has it,
                // and CommitRename swaps the two controls back.
                edit->SetVisible(TRUE, TRUE);
                label->SetVisible(FALSE, TRUE);
                edit->SetFocus();
            }
            break;
        }
        case A::RefreshPrinters:
            ShowToast(Tr(L"Refreshing printer list, please wait"), TOAST_INFO);
            StartPrinterListTask(TASK_TYPE_PRINTER_LIST);
            break;
        case A::AddScanned:
            m_scanPage.AddChecked();
            break;
        case A::ScanItemChecked:
            m_scanPage.UpdateAddButton();
            break;
        case A::ScanRetry:
            ShowToast(Tr(L"Refreshing printer list, please wait"), TOAST_INFO);
            m_scanPage.Start();
            break;
        case A::PrinterRowClick:
            OnPrinterRowClick();
            break;
        case A::ShareRowClick:
            StartPrinterListTask(TASK_TYPE_PRINTER_LIST_OTHER);
            break;
        case A::CommitRename:
            if (SOUI::SWindow* sender = dynamic_cast<SOUI::SWindow*>(evt->sender))
                CommitRename(sender->GetName() == L"share_friendName_edit");
            break;
        case A::More:
            OnBtnMore();
            break;
        case A::ShareMore:
            OnBtnShareMore();
            break;
        case A::ShareManage:
            m_sharePage.ToggleManage();
            break;
        case A::PrinterCount:
        case A::SharePrinterCount:
            if (auto* count = dynamic_cast<SOUI::EventMCItemCountChange*>(evt)) {
                if (action == A::PrinterCount)
                    UpdatePrinterCount(count->nCount);
                else
                    m_sharePage.UpdateCount(count->nCount);
            }
            break;
        case A::PrinterDetails:
            if (auto* changed = dynamic_cast<SOUI::EventLVSelChanged*>(evt))
                ShowPrinterDetails(changed->iNewSel);
            break;
        case A::ShareDetails:
            if (auto* changed = dynamic_cast<SOUI::EventLVSelChanged*>(evt))
                m_sharePage.ShowDetails(changed->iOldSel, changed->iNewSel);
            break;
        case A::KeepSelection:
            if (auto* changing = dynamic_cast<SOUI::EventLVSelChanging*>(evt)) {
                // Row -1 would mean that nothing is selected. Refusing that change keeps the old
                // row, and with it the details panel, when the list would otherwise drop its
                // selection.
                if (changing->iNewSel == -1) changing->bCancel = TRUE;
            }
            break;
        case A::ShareSelectPrinter:
            ShowLeftBarEntryOf(2);  // the printers page
            break;
        default:
            return false;
    }
    return true;
}

// The dialogs of the printer pages and the selected printer's code.
bool CMainDlg::RunPrinterDialogAction(MainAction action) {
    using A = MainAction;
    switch (action) {
        case A::AlarmSetting:
            ShowAlarmSettingDlg();
            break;
        case A::PrinterShare:
            ShowShareDlg(false);
            break;
        case A::BindPrinter: {
            CShareBindDlg bind;
            bind.DoModal(m_hWnd);
            break;
        }
        case A::AddPrinter:
            OnBtnAddPrinter();
            break;
        case A::PrinterSetting:
            ShowPrinterSettingDlg(SelectedPrinter());
            break;
        case A::PrinterQrCode:
            RunPrinterQrcodeDialog(
                m_hWnd, SelectedPrinter(),
                // Printed once the dialog has gone.
                [this](int64_t printerId) {
                    Mailbox()->Post([this, printerId] { m_addFiles.PrintPoster(printerId); });
                },
                [this](int type, int code, const _HostPrinterInfo& printer) {
                    // A failed request leaves the window as it is. For a success of another type
                    // than the switch, the selection is read afresh, so that a code arriving late
                    // is drawn only if its printer is still the selected one.
                    if (code != 0) return;
                    // The code switched on or off in the cloud: the row, the
                    // panel and the hover overlay follow at once, and the
                    // dialog opened again starts from the new state.
                    if (type == TASK_TYPE_PRINTER_SET_QR_CODE_STATUS)
                        ShowChangedPrinter(printer);
                    else if (SelectedPrinter().id == printer.id)
                        ShowPrinterQrCode(printer);
                });
            break;
        case A::PrinterScope: {
            // The record is copied before the dialog opens, and the dialog works on that copy even
            // if the list is refreshed behind it. An empty equipmentName is how this window
            // recognises that there is no printer: SelectedPrinter returns a default record when
            // the list or its adapter is missing.
            const _HostPrinterInfo printer = SelectedPrinter();
            if (printer.equipmentName.IsEmpty()) break;
            // A saved scope changes the printer's record: the list is read
            // again before the success shows.
            const int code = RunPrinterScopeDialog(m_hWnd, printer, [this](int type, int result) {
                if (type == TASK_TYPE_COMPANY_SET_USER_PERMIT && result == 0)
                    StartPrinterListTask(TASK_TYPE_PRINTER_LIST);
            });
            if (code == kEndOk) ShowToast(Tr(L"Successfully set enterprise member"), TOAST_SUCCESS);
            break;
        }
        case A::CopyQrCode:
            CopyPrinterQrCodeImage(m_hWnd, GetScale(), SelectedPrinter());
            break;
        case A::SaveQrCode:
            SavePrinterQrCodeImage(m_hWnd, GetScale(), SelectedPrinter());
            break;
        default:
            return false;
    }
    return true;
}

// Looks for the entry by its item data, not by its position, since ShowAccountPanel inserts and
// removes the share entry and so moves its neighbours. An entry already selected is skipped and
// the panels stay untouched; a page without an entry changes nothing.
void CMainDlg::ShowLeftBarEntryOf(long page) {
    auto* bar = FindChildByName2<SOUI::SListBox>(L"lb_leftbar");
    if (!bar) return;
    for (int i = 0; i < bar->GetCount(); ++i) {
        if (bar->GetItemData(i) != page || bar->GetCurSel() == i) continue;
        bar->SetCurSel(i);
        const wchar_t* shown = LeftBarPage(page);
        // The comparison is between pointers, not texts. LeftBarPage has to return one of the very
        // pointers that LeftBarPages lists; an equal string stored elsewhere would match none and
        // hide every page.
        for (const wchar_t* p : LeftBarPages()) {
            if (SOUI::SWindow* w = Ctl(p)) w->SetVisible(p == shown ? TRUE : FALSE, TRUE);
        }
        return;
    }
}

void CMainDlg::OnLeftBar(SOUI::EventArgs* evt) {
    auto* changing = dynamic_cast<SOUI::EventLBSelChanging*>(evt);
    if (!changing) return;
    // This event comes before the selection moves, so the target row is read from nNewSel;
    // GetCurSel would still name the old one. Losing the selection is refused, which keeps one
    // entry and its page in view.
    if (changing->nNewSel == -1) {
        changing->bCancel = TRUE;
        return;
    }
    // The entries carry their page in their data (no entry shows page 1).
    auto* bar = dynamic_cast<SOUI::SListBox*>(changing->sender);
    if (!bar || changing->nNewSel < 0 || changing->nNewSel >= bar->GetCount()) return;
    const long page = static_cast<long>(bar->GetItemData(changing->nNewSel));
    const wchar_t* shown = LeftBarPage(page);
    // An entry whose data has no page leaves the current page showing. Without this return the
    // loop below would find no match and hide them all.
    if (!shown) return;
    for (const wchar_t* p : LeftBarPages()) {
        if (SOUI::SWindow* w = Ctl(p)) w->SetVisible(p == shown ? TRUE : FALSE, TRUE);
    }
    // "My share": the shared printer's details again, with the people who
    // joined it since it was last shown.
    if (page == kLeftBarMyShare) {
        if (auto* shares = FindChildByName2<SOUI::SMcListViewEx>(L"mclv_share_list");
            shares && shares->GetSel() >= 0)
            m_sharePage.ShowDetails(shares->GetSel(), shares->GetSel());
    }
}

// ---- adding printers and their settings -----------------------------------------------

void CMainDlg::OnBtnAddPrinter() {
    if (CUserInfo::IsMember()) {
        ShowToast(Tr(L"Non enterprise administrators cannot add printers"), TOAST_INFO);
        return;
    }
    std::wstring printer;
    bool share = false;
    const int code = RunScanPrinterDialog(m_hWnd, &printer, &share);
    // Requested before the dialog's result is looked at, so the list is read again after a cancel
    // too. Only then do the ways part: without sharing, the settings of the new printer open; with
    // sharing and a serial, the share dialog; with sharing and no serial, nothing.
    StartPrinterListTask(TASK_TYPE_PRINTER_LIST);
    if (code != kEndOk) return;
    if (!share) {
        ShowAddedPrinterSettingDlg(SStringW(printer.c_str()));
    } else if (!printer.empty()) {
        ShowShareDlgFor(m_hostPrinters->FindPrinterBySn(SStringW(printer.c_str())));
    }
}

void CMainDlg::ShowAddedPrinterSettingDlg(const SStringW& serial) {
    // The printers of the local list are searched first, and the first match wins. FindPrinterBySn
    // is asked only if none of them carries the serial.
    for (const _HostPrinterInfo& p : m_hostPrinters->GetLocalPrinters()) {
        if (p.equipmentSn == serial) {
            ShowPrinterSettingDlg(p);
            return;
        }
    }
    ShowPrinterSettingDlg(m_hostPrinters->FindPrinterBySn(serial));
}

void CMainDlg::ShowPrinterSettingDlg(const _HostPrinterInfo& printer) {
    // The changed record comes back through this callback and is written by WritePrinter, the way
    // a rename and a new default printer go too. A record without a name is not written.
    CPrinterSettingDlg dlg(printer, [this](const _HostPrinterInfo& changed) {
        if (!changed.equipmentName.IsEmpty()) WritePrinter(changed, PrinterWrite::Capabilities);
    });
    dlg.DoModal(m_hWnd);
}

// ---- settings menu ------------------------------------------------------------------------

void CMainDlg::OnSettingButton() {
    SMenuExFix menu;
    if (!menu.LoadMenu(L"SMENU:XML_MENU_SETTING", m_hWnd)) return;
    SOUI::SWindow* button = Ctl(L"btn_setting");
    SOUI::CPoint at(0, 0);
    if (button) {
        const SOUI::CRect rc = button->GetWindowRect();
        at = SOUI::CPoint(rc.left, rc.bottom);
    }
    // The button's rectangle is relative to the window's client area, while a menu is placed in
    // screen coordinates. With the client area at (100, 50) on the screen and a button with left
    // 700 and bottom 40, the menu opens at (800, 90); without the button it opens at (100, 50).
    SOUI::ClientToScreen(m_hWnd, &at);
    // TPM_RETURNCMD makes the call return the chosen identifier instead of sending a command
    // message, so the choice is handled right here; a number that RunSettingCommand does not know
    // does nothing.
    const int chosen = menu.TrackPopupMenu(SOUI::TPM_RETURNCMD, at.x, at.y, m_hWnd, GetScale());
    RunSettingCommand(chosen);
}

void CMainDlg::RunSettingCommand(int id) {
    switch (id) {
        case kSettingCmdAbout:
            RunAboutDialog(m_hWnd);
            break;
        case kSettingCmdContact:
            CLoginUtil::OpenURL(Utf8ToWide(MenuPageOf(id, false)));
            break;
        case kSettingCmdUpdate:
            m_updates.Check(true);
            break;
        case kSettingCmdGuide:
            OpenWebURL(Utf8ToWide(MenuPageOf(id, false)));
            break;
        case kSettingCmdFeedback:
            CLoginUtil::OpenPageAsIs(
                FeedbackPageOf(CLoginUtil::InstallationParams(), CAppContext::GetInstance().GetAppVersion()));
            break;
        default:
            break;
    }
}
