// The main window's account panel and its printer and share pages: the
// list adapters, the counters, the detail panels by role, renaming, the
// "more" menus, the user menu, and the results of the tasks these start.
// The decisions are the pure rules of desktop/main/mainpanels.h.
#include <algorithm>

#include "common/appcontext.h"
#include "common/fileops.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/adapter/adapterbase.h"
#include "desktop/adapter/printermcadapter.h"
#include "desktop/adapter/printmcadapter.h"
#include "desktop/adapter/shareuserinfoadapter.h"
#include "desktop/main/controlstate.h"
#include "desktop/main/deletedlg.h"
#include "desktop/main/exceptionmsgdlg.h"
#include "desktop/main/maindlg.h"
#include "desktop/main/mainpanels.h"
#include "desktop/main/phoneprintdlg.h"
#include "desktop/main/usersystemsink.h"
#include "desktop/share/sharedlg.h"
#include "desktop/uicontrol/smclistviewex.h"
#include "desktop/uicontrol/smclistviewmuex.h"
#include "desktop/uicontrol/smenuexfix.h"
#include "desktop/uicontrol/smsgboxex.h"
#include "desktop/uicontrol/stoast.h"
#include "module/hostprintersmodule.h"
#include "module/hostprintmodule.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/slistbox.h"
#include "platform/soui/ui/stileview.h"
#include "platform/soui/ui/sviewevents.h"
#include "task/printertask.h"
#include "task/printtask.h"
#include "task/sharetask.h"
#include "usersystem/loginutil.h"
#include "usersystem/userinfo.h"

using SOUI::SStringW;

namespace {

// Worked out afresh on each call from the sign-in state, the company flag and the role name.
// Nothing is cached here, so a change of account or role shows in the next call.
AccountRole CurrentRole() {
    const UserInfo user = CUserInfo::GetUserInfo();
    return RoleOf(CUserInfo::IsLogin(), CUserInfo::IsCompanyUser(), user.roleName);
}

// Attaches an adapter to the named view, which keeps it, and makes the view
// the adapter's owner.  Null when the layout has no such view.
template <class View, class Adapter>
Adapter* AttachAdapter(SOUI::SWindow* root, const wchar_t* name) {
    View* view = root ? root->FindChildByName2<View>(name) : nullptr;
    if (!view) return nullptr;
    SOUI::SAutoRefPtr<Adapter> adapter;
    // Attach takes over the reference a new object starts with, without adding one. The view adds
    // its own in SetAdapter, so the adapter survives this function; if the view refuses it, the
    // local pointer frees it on return.
    adapter.Attach(new Adapter);
    if (!view->SetAdapter(adapter)) return nullptr;
    adapter->SetOwner(view);
    return adapter;
}

}  // namespace

// ---- adapters and results ----------------------------------------------------------

void CMainDlg::CreateListAdapters() {
    SOUI::SWindow* root = GetRoot();
    m_queue.SetAdapter(AttachAdapter<SOUI::SMCListViewMuEx, CPrintMcAdapter>(root, L"mclv_print_list"));
    m_printerAdapter = AttachAdapter<SOUI::SMcListViewEx, CPrinterMcAdapter>(root, L"mclv_printer_list");
    m_sharePage.SetAdapters(
        AttachAdapter<SOUI::SMcListViewEx, CSharePrinterMcAdapter>(root, L"mclv_share_list"),
        AttachAdapter<SOUI::STileView, CShareUserInfoAdapter>(root, L"lv_tile_view"));
    m_queue.UpdateCount();
    UpdatePrinterCount(0);
    m_sharePage.UpdateCount(0);
}

// ---- account panel -------------------------------------------------------------------

void CMainDlg::ShowAccountPanel(bool signedIn) {
    SetShown(Ctl(L"btn_login"), !signedIn);
    SetShown(Ctl(L"btn_big_login"), !signedIn);
    SetShown(Ctl(L"btn_photo"), signedIn);
    SetShown(Ctl(L"img_down"), signedIn);
    SetShown(Ctl(L"big_img_down"), signedIn);
    if (!signedIn) {
        for (const wchar_t* name : {L"user_name", L"big_user_name"}) {
            if (SOUI::SWindow* w = Ctl(name)) w->SetWindowText(Tr(L"Not logged in"));
        }
        if (SOUI::SWindow* id = Ctl(L"user_id")) id->SetWindowText(SStringW());
        return;
    }
    // "My share" is for personal accounts.
    auto* bar = FindChildByName2<SOUI::SListBox>(L"lb_leftbar");
    if (!bar) return;
    // SetPageState calls this method each time it runs, so the bar is changed only where it
    // differs from what the role asks for: the entry is removed if present and inserted if absent.
    // Item data 3 marks it; the position alone would not do.
    int shareEntry = -1;
    for (int i = 0; i < bar->GetCount(); ++i)
        if (bar->GetItemData(i) == 3) shareEntry = i;
    if (!LeftBarHasShareEntry(CurrentRole())) {
        if (shareEntry >= 0) bar->DeleteString(shareEntry);
    } else if (shareEntry < 0 && bar->GetCount() < 4) {
        // Goes in at position 2 with item data 3, the value searched for above and read by
        // OnLeftBar. A bar of three entries becomes one of four, the old third moving down; a bar
        // that already has four is left alone.
        bar->InsertString(2, Tr(L"My share"), 2, 3);
    }
}

void CMainDlg::ShowFirstPage() {
    auto* bar = FindChildByName2<SOUI::SListBox>(L"lb_leftbar");
    if (!bar || bar->GetCount() == 0) return;
    bar->SetCurSel(0);
    const wchar_t* shown = LeftBarPage(static_cast<long>(bar->GetItemData(0)));
    for (const wchar_t* page : LeftBarPages()) SetShown(Ctl(page), page == shown);
}

void CMainDlg::ClearAccountLists() {
    m_queue.Clear();
    if (m_printerAdapter) m_printerAdapter->SetData({});
    m_sharePage.Clear();
}

void CMainDlg::OnLoginClick(SOUI::SWindow* sender) {
    if (!CUserInfo::IsLogin()) {
        CZarixUserSystemSink::GetInstance().ShowLoginDlg();
        return;
    }
    // The menu hangs under the control that was clicked, so the small and the big account controls
    // can share this handler. The name is used within the one call expression; kept in a variable,
    // the pointer could outlive the string it points into.
    const int chosen =
        TrackMenuUnder(L"SMENU:XML_MENU_USER", sender ? sender->GetName().c_str() : L"btn_login");
    RunUserCommand(chosen);
}

void CMainDlg::RunUserCommand(int id) {
    const bool enterprise = CUserInfo::IsLogin() && CUserInfo::IsCompanyUser();
    switch (id) {
        case kUserCmdCenter:
        case kUserCmdWeb:
            CLoginUtil::OpenURL(Utf8ToWide(MenuPageOf(id, enterprise)));
            break;
        case kUserCmdLogout: {
            // The question is put only on a computer for which IsHostPrinter is true, with wording
            // that depends on the number of jobs. Any answer but OK, closing the box included,
            // leaves the switch before LogoutAsync.
            if (CAppContext::GetInstance().IsHostPrinter()) {
                const LogoutQuestion q =
                    LogoutQuestionFor(CHostPrintModule::GetInstance()->GetPrintInfoCount());
                const int answer = ShowMessageBox(m_hWnd, Tr(q.text).c_str(), Tr(L"Zarix Printer").c_str(),
                                                  SOUI::MB_OKCANCEL, GetScale(), Tr(q.okButton).c_str());
                if (answer != SOUI::IDOK) break;
            }
            CLoginUtil::GetInstance().LogoutAsync(std::wstring());
            break;
        }
        case kUserCmdPhonePrint:
            // Owned by the window, so that a window manager puts it on top.
            RunPhonePrintDialog(m_hWnd);
            break;
        default:
            break;
    }
}

// ---- lists ----------------------------------------------------------------------------

void CMainDlg::FillPrinterLists(const ArrayStruct<_HostPrinterInfo>& received) {
    if (!m_printerAdapter) return;
    auto* list = FindChildByName2<SOUI::SMcListViewEx>(L"mclv_printer_list");
    const std::vector<_HostPrinterInfo> old = m_printerAdapter->GetData();
    const int oldRow = list ? list->GetSel() : -1;
    // The identifier of the selected row is remembered before SetData replaces the rows; 0 stands
    // for no selection. The bound is checked because the view's row and the adapter's data are
    // separate and need not agree.
    const int64_t oldId = oldRow >= 0 && static_cast<size_t>(oldRow) < old.size() ? old[oldRow].id : 0;
    const std::vector<_HostPrinterInfo> printers(received.begin(), received.end());
    m_printerAdapter->SetData(printers);
    m_printerAdapter->SortByStatus();
    m_printerAdapter->notifyDataSetChanged();
    if (CPrintMcAdapter* jobs = m_queue.Adapter()) jobs->notifyDataSetInvalidated();
    if (list) {
        // Read back from the adapter, because SortByStatus reordered its rows while printers still
        // has the order received. The selection stays only where the same printer is found in the
        // same row: with id 57 selected in row 2, row 2 is kept if 57 is there after sorting; if
        // 57 has moved to row 1, row 0 is selected. An empty list gives -1.
        const std::vector<_HostPrinterInfo> now = m_printerAdapter->GetData();
        int row = 0;
        if (now.empty()) {
            row = -1;
        } else if (oldRow >= 0 && static_cast<size_t>(oldRow) < now.size() && now[oldRow].id == oldId) {
            row = oldRow;
        }
        list->SetSel(row, TRUE);
        // The same row again raises no change: the panel follows anyway.
        if (row >= 0) ShowPrinterDetails(row);
    }
    if (CUserInfo::IsLogin() && CUserInfo::IsCompanyUser()) return;
    m_sharePage.Fill(printers);
}

void CMainDlg::UpdatePrinterCount(int count) {
    const std::vector<_HostPrinterInfo> printers =
        m_printerAdapter ? m_printerAdapter->GetData() : std::vector<_HostPrinterInfo>();
    if (SOUI::SWindow* text = Ctl(L"printer_count_text")) {
        SStringW line;
        // The total is the caller's count, while the online number is counted from the adapter's
        // rows: three printers of which two are online give "(2 online, 3 in total)".
        line.Format(Tr(L"(%d online, %d in total)").c_str(), CountOnline(printers), count);
        text->SetWindowText(line);
    }
    SetShown(Ctl(L"mclv_printer_list"), count > 0);
    SetShown(Ctl(L"empty_printer_panel"), count == 0);
    // An empty list takes the details away. The opposite case is not handled here: it is
    // ShowPrinterDetails that brings dev_panel back when a row is selected.
    if (count == 0) {
        SetShown(Ctl(L"dev_panel"), false);
        SetShown(Ctl(L"none_panel"), true);
    }
}

// ---- printer page ---------------------------------------------------------------------

_HostPrinterInfo CMainDlg::SelectedPrinter(bool share) const {
    // The cast is there only to look up the control from a const method. Where the list or its
    // adapter is missing the caller gets a default record, which can be recognised by its empty
    // equipmentName.
    auto* self = const_cast<CMainDlg*>(this);
    auto* list =
        self->FindChildByName2<SOUI::SMcListViewEx>(share ? L"mclv_share_list" : L"mclv_printer_list");
    if (!list) return _HostPrinterInfo();
    if (share)
        return m_sharePage.Printers() ? m_sharePage.Printers()->GetItem(list->GetSel()) : _HostPrinterInfo();
    return m_printerAdapter ? m_printerAdapter->GetItem(list->GetSel()) : _HostPrinterInfo();
}

void CMainDlg::ShowPrinterDetails(int row) {
    SetShown(Ctl(L"dev_panel"), row != -1);
    SetShown(Ctl(L"none_panel"), row == -1);
    if (!m_printerAdapter) return;
    const _HostPrinterInfo p = m_printerAdapter->GetItem(row);
    if (p.equipmentName.IsEmpty()) return;
    const AccountRole role = CurrentRole();
    const PrinterDetailView view = ViewOfPrinterDetail(p, role);
    const SStringW name = ShownPrinterName(p);
    // The edit takes the name as it is, for it is compared as typed text when the rename is
    // committed. Its user data keeps the row, which CommitRename reads back, so the rename
    // concerns the row shown here and not whatever row is selected by then.
    if (SOUI::SWindow* edit = Ctl(L"friendName_edit")) {
        edit->SetWindowText(name);
        edit->SetUserData(static_cast<SOUI::ULONG_PTR>(row));
    }
    if (SOUI::SWindow* label = Ctl(L"friendName_label")) {
        // A link draws "&" as a mnemonic mark: the name shows as it is.
        label->SetWindowText(adapter::DoubleAmpersands(name));
        label->SetToolTipText(name);
    }
    if (SOUI::SWindow* tip = Ctl(L"unnormaltip_btn")) tip->SetToolTipText(Tr(view.alarmTip));
    if (SOUI::SWindow* alarm = Ctl(L"exception_notify")) alarm->SetWindowText(Tr(view.alarmText));
    SetShown(Ctl(L"exception_msg_panel"), view.exceptionPanel);
    CUtility::PrinterAbility ability;
    ability.paperIds.assign(p.paperSizeIds.begin(), p.paperSizeIds.end());
    ability.colourCapable = p.supportColor != 0;
    // A printer with colour but no black and white is colour capable without bothColours;
    // bothSides likewise needs both double and single to be supported.
    ability.bothColours = p.supportColor != 0 && p.supportBlackWhite != 0;
    ability.bothSides = p.supportDouble != 0 && p.supportSingle != 0;
    if (SOUI::SWindow* param = Ctl(L"printParam")) {
        const SStringW summary = CUtility::FormatPrinterAbility(ability, p.supportDouble != 0);
        // An ability with nothing to tell gives an empty summary, and the link then shows a
        // general text instead of nothing.
        param->SetWindowText(summary.IsEmpty() ? Tr(L"Print settings") : summary);
    }
    SetShown(Ctl(L"ip_panel"), view.ipPanel);
    SetShown(Ctl(L"scope_panel"), view.scopePanel);
    SetShown(Ctl(L"fast_code_panel"), view.fastCodePanel);
    SetShown(Ctl(L"deviceModel"), view.devPanel);
    SetShown(Ctl(L"share_panel"), view.sharePanel);
    SetShown(Ctl(L"from_panel"), view.fromPanel);
    // Printers added from a computer have no network address: a dash, as
    // for other values a printer does not have.
    if (SOUI::SWindow* ip = Ctl(L"ipAddress"))
        ip->SetWindowText(p.equipmentIp.IsEmpty() ? SStringW(L"-") : p.equipmentIp);
    // A joined printer shows whom it comes from, and ShowPrinterQrCode is not called for it, so no
    // code picture is fetched. Other printers show their model and code.
    if (view.joined) {
        SStringW from;
        from.Format(Tr(L"Share from %s").c_str(), p.shareNickName.c_str());
        if (SOUI::SWindow* w = Ctl(L"deviceFrom")) {
            w->SetWindowText(from);
            w->SetToolTipText(from);
        }
    } else {
        if (SOUI::SWindow* model = Ctl(L"deviceModel")) {
            model->SetWindowText(adapter::DoubleAmpersands(p.equipmentModel));
            model->SetToolTipText(p.equipmentModel);
        }
        ShowPrinterQrCode(p);
    }
    SetEnabled(Ctl(L"printParam"), view.settingsEnabled);
    for (const wchar_t* control :
         {L"deviceModel", L"friendName_label", L"printer_qrcode", L"exception_notify"})
        SetEnabled(Ctl(control), view.editable);
    SetEnabled(Ctl(L"printer_scope"), view.scopeEnabled);
    // Shown whatever the role: the rights are checked in OnBtnMore, which answers a user without
    // them with a toast.
    SetShown(Ctl(L"btn_more"), true);
}

void CMainDlg::ShowPrinterQrCode(const _HostPrinterInfo& p) {
    const bool on = p.qrStatus == L"enabled";
    SetShown(Ctl(L"qrcode_panel"), on);
    // A code switched off offers no save or copy when it is shown again.
    if (!on) SetShown(Ctl(L"qrcode_mask"), false);
    if (SOUI::SWindow* link = Ctl(L"printer_qrcode"))
        link->SetWindowText(Tr(on ? L"Fast printing code enabled" : L"Fast printing code is not turned on"));
    if (on) {
        // The image's name is reduced to a safe base name inside the folder.
        const std::wstring file = PrinterQrCodeImagePath(p);
        // An image control has no source attribute: the picture is loaded
        // into it.  A missing one is fetched (its result comes back here);
        // one that does not decode is not fetched again and again.
        if (auto* img = FindChildByName2<SOUI::SImageWnd>(L"device_qrcode")) {
            const bool stored = !file.empty() && IsPathExist(file.c_str());
            // Three cases meet here. A stored picture that decodes is shown; a stored one that
            // does not is cleared and not fetched; a missing one with a usable path is cleared and
            // fetched, since stored alone decides about fetching.
            if (!stored || !ShowPictureIn(img, file, true)) img->ClearImage();
            const bool fetching = !file.empty() && !stored;
            // The spinner turns over the empty picture while it downloads.
            ShowSpinner(L"loading_big_gif", fetching);
            // The identifier is copied into the callback, since p is a reference that may be gone
            // when the answer comes. A success draws the returned record through this same method,
            // which settles the spinner too; a failure only stops it.
            if (fetching)
                Post(new CPrinterQrCodeTask(CWindowTasks::Sink(), p),
                     [this, id = p.id](const TaskResultOf<CPrinterQrCodeTask>& r) {
                         // An answer for a printer no longer selected is dropped, spinner
                         // included: the panel now belongs to another printer, whose own call has
                         // set it.
                         if (SelectedPrinter().id != id) return;
                         if (r.Succeeded() && r.data)
                             ShowPrinterQrCode(*r.data);
                         else
                             ShowSpinner(L"loading_big_gif", false);
                     });
            img->Invalidate();
        }
    } else {
        ShowSpinner(L"loading_big_gif", false);
    }
    if (SOUI::SWindow* scope = Ctl(L"printer_scope")) scope->SetWindowText(Tr(ScopeTextOf(p, CurrentRole())));
}

void CMainDlg::ShowSpinner(const wchar_t* name, bool on) {
    auto* spinner = FindChildByName2<SOUI::SGifPlayer>(name);
    if (!spinner) return;
    SetShown(spinner, on);
    if (on)
        spinner->Start();
    else
        spinner->Stop();
}

void CMainDlg::CommitRename(bool share) {
    SOUI::SWindow* edit = Ctl(share ? L"share_friendName_edit" : L"friendName_edit");
    SOUI::SWindow* label = Ctl(share ? L"share_friendName_label" : L"friendName_label");
    if (!edit || !label) return;
    // The row was put there by ShowPrinterDetails for the printers page. If the adapter is
    // missing, printer keeps its empty name, and all that happens is that the label takes the
    // edit's place again.
    const int row = static_cast<int>(edit->GetUserData());
    _HostPrinterInfo printer;
    if (share && m_sharePage.Printers()) printer = m_sharePage.Printers()->GetItem(row);
    if (!share && m_printerAdapter) printer = m_printerAdapter->GetItem(row);
    if (!printer.equipmentName.IsEmpty()) {
        std::wstring alias;
        switch (DecideRename(edit->GetWindowText().str(), printer.equipmentAlias.str(), &alias)) {
            case RenameOutcome::Rename:
                // The label keeps the old name until the cloud agreed
                // (OnPrinterWritten).
                printer.equipmentAlias = SStringW(alias);
                WritePrinter(printer, PrinterWrite::Rename);
                break;
            case RenameOutcome::Refused:
                // An emptied edit keeps the printer's name.
                edit->SetWindowText(ShownPrinterName(printer));
                ShowToast(Tr(L"The printer name cannot be empty"), TOAST_INFO);
                break;
            case RenameOutcome::Unchanged:
                break;
        }
    }
    edit->SetVisible(FALSE, TRUE);
    label->SetVisible(TRUE, TRUE);
}

void CMainDlg::ShowChangedPrinter(const _HostPrinterInfo& printer) {
    // Identifier 0 is taken as no printer, and one not in the list changes nothing. A match is
    // replaced in a copy of the rows, and the whole copy goes through FillPrinterLists, so that
    // sorting, selection, details and share page follow in the one usual way.
    if (!m_printerAdapter || printer.id == 0) return;
    std::vector<_HostPrinterInfo> rows = m_printerAdapter->GetData();
    bool found = false;
    for (_HostPrinterInfo& row : rows) {
        if (row.id != printer.id) continue;
        row = printer;
        found = true;
    }
    if (!found) return;
    ArrayStruct<_HostPrinterInfo> changed;
    changed.assign(rows.begin(), rows.end());
    FillPrinterLists(changed);
}

void CMainDlg::ShowSelectedDetailsAgain() {
    if (auto* list = FindChildByName2<SOUI::SMcListViewEx>(L"mclv_printer_list"); list && list->GetSel() >= 0)
        ShowPrinterDetails(list->GetSel());
    if (auto* list = FindChildByName2<SOUI::SMcListViewEx>(L"mclv_share_list"); list && list->GetSel() >= 0)
        m_sharePage.ShowDetails(list->GetSel(), list->GetSel());
}

void CMainDlg::LeaveRenameEditOutside(SOUI::CPoint at) {
    for (const wchar_t* name : {L"friendName_edit", L"share_friendName_edit"}) {
        SOUI::SWindow* edit = Ctl(name);
        // TRUE makes the visibility test include the parents, so the edit of a hidden page is
        // passed over. Clicks inside the edit leave it open; the point must be in the same
        // coordinates as GetWindowRect.
        if (edit && edit->IsVisible(TRUE) && edit->IsFocused() && !edit->GetWindowRect().PtInRect(at))
            edit->KillFocus();
    }
}

void CMainDlg::OnPrinterRowClick() {
    StartPrinterListTask(TASK_TYPE_PRINTER_LIST_OTHER);
    // Read before the box opens, so the unbinding concerns the printer clicked even if the list
    // changes behind the box. The box has no choice but OK: it informs, and the unbinding follows
    // however it is closed. Both the share status and the origin have to match.
    const _HostPrinterInfo p = SelectedPrinter();
    if (p.shareStatus == L"2" && p.equipmentFrom == L"1") {
        ShowMessageBox(m_hWnd, Tr(L"The friend has unshared printer, unbind").c_str(),
                       Tr(L"Zarix Printer").c_str(), SOUI::MB_OK, GetScale());
        PostPrinterChange(std::make_unique<CPrinterUnbindTask>(CWindowTasks::Sink(), p));
    }
}

int CMainDlg::TrackMenuUnder(const wchar_t* menuRes, const wchar_t* control,
                             const std::function<void(SMenuExFix&)>& prepare) {
    SMenuExFix menu;
    if (!menu.LoadMenu(menuRes, m_hWnd)) {
        ZWLOG(SOUI::LOG_LEVEL_ERROR, L"%s error", menuRes);
        return -1;
    }
    // Runs between loading and showing, when the items exist and can still be removed. It has
    // finished before this method returns, so a caller may capture its locals by reference.
    if (prepare) prepare(menu);
    SOUI::CPoint at(0, 0);
    if (SOUI::SWindow* button = Ctl(control)) {
        const SOUI::CRect rc = button->GetWindowRect();
        // Shifts the menu left by 5 units scaled to the display. The product comes first because
        // the division is whole: at scale 150 it is 750 / 100 = 7, whereas 150 / 100 first would
        // give 1 and so 5.
        at = SOUI::CPoint(rc.left - 5 * GetScale() / 100, rc.bottom);
    }
    SOUI::ClientToScreen(m_hWnd, &at);
    return menu.TrackPopupMenu(SOUI::TPM_RETURNCMD, at.x, at.y, m_hWnd, GetScale());
}

bool CMainDlg::Confirm(const SStringW& text) {
    return ShowMessageBox(m_hWnd, text.c_str(), Tr(L"Zarix Printer").c_str(), SOUI::MB_OKCANCEL,
                          GetScale()) == SOUI::IDOK;
}

void CMainDlg::OnBtnMore() {
    const _HostPrinterInfo p = SelectedPrinter();
    const MoreMenu items = MoreMenuFor(p, CurrentRole());
    if (!items.allowed) {
        ShowToast(Tr(L"Non enterprise administrators cannot operate the printer"), TOAST_INFO);
        return;
    }
    const int chosen = TrackMenuUnder(L"SMENU:XML_MENU_MORE", L"btn_more", [&](SMenuExFix& menu) {
        if (p.equipmentName.IsEmpty()) return;
        if (!items.unbindItem) menu.DeleteMenu(kMoreCmdUnbind, MF_BYCOMMAND);
        if (!items.deleteItem) menu.DeleteMenu(kMoreCmdDelete, MF_BYCOMMAND);
    });
    switch (chosen) {
        case kMoreCmdDefault:
            SetDefaultPrinter();
            break;
        case kMoreCmdDelete:
            DeletePrinter();
            break;
        case kMoreCmdUnbind:
            if (!p.equipmentName.IsEmpty() &&
                Confirm(
                    Tr(L"There is a print job in progress on the current deviceAfter unbinding, you will no "
                       L"longer be able to use the printer. Are you sure?")))
                PostPrinterChange(std::make_unique<CPrinterUnbindTask>(CWindowTasks::Sink(), p));
            break;
        default:
            break;
    }
}

void CMainDlg::SetDefaultPrinter() {
    _HostPrinterInfo p = SelectedPrinter();
    if (p.equipmentName.IsEmpty()) return;
    SStringW question = Tr(L"Set [%s] as default printer?");
    // The name is put in by Replace and not by Format, so a percent sign in it stays plain text. A
    // printer called Office gives "Set [Office] as default printer?".
    question.Replace(L"%s", ShownPrinterName(p));
    if (!Confirm(question) || p.defaultFlag == L"yes") return;
    p.defaultFlag = L"yes";
    WritePrinter(p, PrinterWrite::Default);
}

void CMainDlg::DeletePrinter() {
    const _HostPrinterInfo p = SelectedPrinter();
    if (p.equipmentName.IsEmpty()) return;
    // Without an adapter there is no count, and the printer is treated as having no jobs. Both
    // questions lead to the same DeletePrinterOfAccount; only the way of asking depends on the
    // number.
    const int jobs = m_queue.Adapter() ? m_queue.Adapter()->CountJobsOfPrinter(p.id) : 0;
    // With no job the delete dialog names the printer; with jobs a box warns
    // of them.
    const bool confirmed =
        jobs == 0
            ? ConfirmPrinterDelete(m_hWnd, ShownPrinterName(p))
            : Confirm(Tr(L"There is a print job in progress on the current device. Deleting the printer "
                         L"will abort the print job. Are you sure to delete it?"));
    if (!confirmed) return;
    DeletePrinterOfAccount(p);
}

void CMainDlg::ShowAlarmSettingDlg() {
    const _HostPrinterInfo p = SelectedPrinter();
    if (p.equipmentName.IsEmpty() || CurrentRole() == AccountRole::EnterpriseMember) return;
    // An accepted setting refreshes the list, which shows the new state.
    CExceptionMsgDlg dlg(p, [this](const _HostPrinterInfo&) { FetchPrinterListAgain(); });
    if (dlg.DoModal(m_hWnd) == kEndOk) ShowToast(Tr(L"Successfully set enterprise member"), TOAST_SUCCESS);
}

void CMainDlg::ShowShareDlg(bool fromSharePage) {
    ShowShareDlgFor(SelectedPrinter(fromSharePage));
}

void CMainDlg::ShowShareDlgFor(const _HostPrinterInfo& printer) {
    if (printer.equipmentName.IsEmpty()) return;
    // The "new" badge on the share entry goes once the user has shared.
    if (SOUI::SWindow* badge = Ctl(L"new_ico"); badge && badge->IsVisible()) {
        CAppContext::GetInstance().ClearShowNew();
        badge->SetVisible(FALSE, TRUE);
    }
    CShareDlg dlg(printer);
    dlg.DoModal(m_hWnd);
    FetchPrinterListAgain();
}

// ---- share page -----------------------------------------------------------------------

void CMainDlg::OnBtnShareMore() {
    const int chosen = TrackMenuUnder(L"SMENU:XML_MENU_SHARE_MORE", L"btn_share_more");
    // A menu that failed to load gives -1 and ends here like a dismissed one. The printer is read
    // after the choice, from the share page's list.
    if (chosen != kShareMoreCmdCancel) return;
    const _HostPrinterInfo p = SelectedPrinter(true);
    if (p.equipmentName.IsEmpty()) return;
    if (Confirm(
            Tr(L"After sharing is cancelled, the shared user cannot continue to use the printer. Do you want "
               L"to cancel the sharing?")))
        PostPrinterChange(std::make_unique<CPrinterCancelShareTask>(CWindowTasks::Sink(), p));
}

// ---- row buttons ----------------------------------------------------------------------

void CMainDlg::OnListSubButton(SOUI::EventArgs* evt) {
    auto* click = dynamic_cast<SOUI::EventMCItemSubBtnClick*>(evt);
    // The queue is asked first and the share page only if the queue does not claim the click, so a
    // click is handled once. The cast gives null for other events, which are passed over.
    if (click && !m_queue.OnRowButton(*click)) m_sharePage.OnRowButton(*click);
}
