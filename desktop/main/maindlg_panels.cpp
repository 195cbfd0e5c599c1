// The main window's account panel, its printer and share pages and its
// print queue: the four list adapters, the counters, the detail panels by
// role, renaming, the "more" menus, the user menu, the queue's selection
// with its paid rows left out, and the results of the tasks these start.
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
    adapter.Attach(new Adapter);
    if (!view->SetAdapter(adapter)) return nullptr;
    adapter->SetOwner(view);
    return adapter;
}

void SetShown(SOUI::SWindow* w, bool shown) {
    if (w) w->SetVisible(shown ? TRUE : FALSE, TRUE);
}

void SetEnabled(SOUI::SWindow* w, bool enabled) {
    if (w) w->EnableWindow(enabled ? TRUE : FALSE, TRUE);
}

}  // namespace

// ---- adapters and results ----------------------------------------------------------

void CMainDlg::CreateListAdapters() {
    SOUI::SWindow* root = GetRoot();
    m_printAdapter = AttachAdapter<SOUI::SMCListViewMuEx, CPrintMcAdapter>(root, L"mclv_print_list");
    m_printerAdapter = AttachAdapter<SOUI::SMcListViewEx, CPrinterMcAdapter>(root, L"mclv_printer_list");
    m_shareAdapter = AttachAdapter<SOUI::SMcListViewEx, CSharePrinterMcAdapter>(root, L"mclv_share_list");
    m_shareUserAdapter = AttachAdapter<SOUI::STileView, CShareUserInfoAdapter>(root, L"lv_tile_view");
    UpdatePrintCount();
    UpdatePrinterCount(0);
    UpdateSharePrinterCount(0);
}

// ---- account panel -------------------------------------------------------------------

void CMainDlg::ShowAccountPanel(bool signedIn) {
    SetShown(Find(L"btn_login"), !signedIn);
    SetShown(Find(L"btn_big_login"), !signedIn);
    SetShown(Find(L"btn_photo"), signedIn);
    SetShown(Find(L"img_down"), signedIn);
    SetShown(Find(L"big_img_down"), signedIn);
    if (!signedIn) {
        for (const wchar_t* name : {L"user_name", L"big_user_name"}) {
            if (SOUI::SWindow* w = Find(name)) w->SetWindowText(Tr(L"Not logged in"));
        }
        if (SOUI::SWindow* id = Find(L"user_id")) id->SetWindowText(SStringW());
        return;
    }
    // "My share" is for personal accounts.
    auto* bar = FindChildByName2<SOUI::SListBox>(L"lb_leftbar");
    if (!bar) return;
    int shareEntry = -1;
    for (int i = 0; i < bar->GetCount(); ++i)
        if (bar->GetItemData(i) == 3) shareEntry = i;
    if (!LeftBarHasShareEntry(CurrentRole())) {
        if (shareEntry >= 0) bar->DeleteString(shareEntry);
    } else if (shareEntry < 0 && bar->GetCount() < 4) {
        bar->InsertString(2, Tr(L"My share"), 2, 3);
    }
}

void CMainDlg::ShowFirstPage() {
    auto* bar = FindChildByName2<SOUI::SListBox>(L"lb_leftbar");
    if (!bar || bar->GetCount() == 0) return;
    bar->SetCurSel(0);
    const wchar_t* shown = LeftBarPage(static_cast<long>(bar->GetItemData(0)));
    for (const wchar_t* page : LeftBarPages()) SetShown(Find(page), page == shown);
}

void CMainDlg::ClearAccountLists() {
    m_reportedJobs.clear();
    const ArrayStruct<_PrintInfo> noJobs;
    if (m_printAdapter) m_printAdapter->SetData(noJobs);
    if (m_printerAdapter) m_printerAdapter->SetData({});
    if (m_shareAdapter) m_shareAdapter->SetData({});
    if (m_shareUserAdapter) m_shareUserAdapter->SetData({});
    m_selectedPrints.clear();
    m_excludedPrints.clear();
}

void CMainDlg::OnLoginClick(SOUI::SWindow* sender) {
    if (!CUserInfo::IsLogin()) {
        CZarixUserSystemSink::GetInstance().ShowLoginDlg();
        return;
    }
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
    const int64_t oldId = oldRow >= 0 && static_cast<size_t>(oldRow) < old.size() ? old[oldRow].id : 0;
    const std::vector<_HostPrinterInfo> printers(received.begin(), received.end());
    m_printerAdapter->SetData(printers);
    m_printerAdapter->SortByStatus();
    m_printerAdapter->notifyDataSetChanged();
    if (m_printAdapter) m_printAdapter->notifyDataSetInvalidated();
    if (list) {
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
    if (!m_shareAdapter) return;
    m_shareAdapter->SetData(printers);
    auto* shares = FindChildByName2<SOUI::SMcListViewEx>(L"mclv_share_list");
    if (!shares) return;
    if (shares->GetSel() < 0 || shares->GetSel() >= m_shareAdapter->getCount()) {
        if (m_shareAdapter->getCount() > 0) shares->SetSel(0, TRUE);
    } else {
        StartGetShareUserInfoTask(m_shareAdapter->GetItem(shares->GetSel()), false);
        ShowShareDetails(shares->GetSel(), shares->GetSel() + 1);
    }
}

void CMainDlg::FillPrintQueue(const ArrayStruct<_PrintInfo>& jobs) {
    if (m_printAdapter) m_printAdapter->SetData(jobs);
}

void CMainDlg::UpdatePrintCount() {
    const int n = m_printAdapter ? m_printAdapter->getCount() : 0;
    SetShown(Find(L"print_list_panel"), true);
    SetShown(Find(L"mclv_print_list"), n != 0);
    SetShown(Find(L"empty_panel"), n == 0);
    SetShown(Find(L"sel_allprint_check"), n != 0);
    if (SOUI::SWindow* count = Find(L"print_count_text")) {
        SStringW text;
        text.Format(Tr(L"(currently %d in total)").c_str(), n);
        count->SetWindowText(Tr(L"Print queue") + L" " + text);
    }
    if (!m_printAdapter) return;
    auto* list = FindChildByName2<SOUI::SMCListViewMuEx>(L"mclv_print_list");
    m_printAdapter->GetIndexesOfPrintNos(m_selectedPrints);
    m_excludedPrints = m_printAdapter->GetPaidPrintNos();
    for (const auto& paid : m_excludedPrints) m_selectedPrints.erase(paid.first);
    if (list) {
        list->SetDisabledList(m_excludedPrints);
        list->SetSelList(m_selectedPrints, false);
    }
    const QueueSelectionView view =
        ViewOfQueueSelection(static_cast<size_t>(n), m_selectedPrints.size(), m_excludedPrints.size());
    SetShown(Find(L"batch_delprint_windows"), view.batchBar);
    if (SOUI::SWindow* all = Find(L"sel_allprint_check")) {
        all->SetCheck(view.allChecked ? TRUE : FALSE);
        SetEnabled(all, static_cast<size_t>(n) > m_excludedPrints.size());
    }
}

void CMainDlg::UpdatePrintSelection() {
    if (!m_printAdapter) return;
    m_selectedPrints = m_printAdapter->GetSelectedPrintNos();
    const QueueSelectionView view = ViewOfQueueSelection(static_cast<size_t>(m_printAdapter->getCount()),
                                                         m_selectedPrints.size(), m_excludedPrints.size());
    SetShown(Find(L"batch_delprint_windows"), view.batchBar);
    if (SOUI::SWindow* all = Find(L"sel_allprint_check")) all->SetCheck(view.allChecked ? TRUE : FALSE);
}

void CMainDlg::SelectAllPrints() {
    auto* list = FindChildByName2<SOUI::SMCListViewMuEx>(L"mclv_print_list");
    SOUI::SWindow* all = Find(L"sel_allprint_check");
    if (!list || !all) return;
    if (all->IsChecked()) {
        list->SelectAll();
    } else {
        list->SetSelList({}, true);
        list->Invalidate();
    }
    UpdatePrintSelection();
}

void CMainDlg::BatchCancelPrints() {
    if (!m_printAdapter) return;
    if (!Confirm(Tr(L"Are you sure you want to cancel printing all selected files?"))) return;
    const ArrayStruct<_PrintInfo> jobs = m_printAdapter->GetSelectedItems();
    if (jobs.empty()) return;
    Post(new CBatchDeleteTask(CWindowTasks::Sink(), PrintNumbersOf(jobs)),
         [this](const TaskResultOf<CBatchDeleteTask>& r) {
             if (r.Succeeded()) ShowToast(Tr(L"Cancel printing succeeded!"), TOAST_SUCCESS);
         });
}

void CMainDlg::UpdatePrinterCount(int count) {
    const std::vector<_HostPrinterInfo> printers =
        m_printerAdapter ? m_printerAdapter->GetData() : std::vector<_HostPrinterInfo>();
    if (SOUI::SWindow* text = Find(L"printer_count_text")) {
        SStringW line;
        line.Format(Tr(L"(%d online, %d in total)").c_str(), CountOnline(printers), count);
        text->SetWindowText(line);
    }
    SetShown(Find(L"mclv_printer_list"), count > 0);
    SetShown(Find(L"empty_printer_panel"), count == 0);
    if (count == 0) {
        SetShown(Find(L"dev_panel"), false);
        SetShown(Find(L"none_panel"), true);
    }
}

void CMainDlg::UpdateSharePrinterCount(int count) {
    const std::vector<_HostPrinterInfo> printers =
        m_shareAdapter ? m_shareAdapter->GetData() : std::vector<_HostPrinterInfo>();
    if (SOUI::SWindow* text = Find(L"share_printer_count_text")) {
        SStringW line;
        line.Format(Tr(L"(%d online, %d in total)").c_str(), CountOnline(printers), count);
        text->SetWindowText(line);
    }
    SetShown(Find(L"mclv_share_list"), count > 0);
    SetShown(Find(L"empty_share_printer_panel"), count == 0);
    for (const wchar_t* name : {L"share_friendName_label", L"share_deviceModel", L"btn_share_manager",
                                L"lv_tile_view", L"btn_share_more"})
        SetShown(Find(name), count > 0);
}

// ---- printer page ---------------------------------------------------------------------

_HostPrinterInfo CMainDlg::SelectedPrinter(bool share) const {
    auto* self = const_cast<CMainDlg*>(this);
    auto* list =
        self->FindChildByName2<SOUI::SMcListViewEx>(share ? L"mclv_share_list" : L"mclv_printer_list");
    if (!list) return _HostPrinterInfo();
    if (share) return m_shareAdapter ? m_shareAdapter->GetItem(list->GetSel()) : _HostPrinterInfo();
    return m_printerAdapter ? m_printerAdapter->GetItem(list->GetSel()) : _HostPrinterInfo();
}

void CMainDlg::ShowPrinterDetails(int row) {
    SetShown(Find(L"dev_panel"), row != -1);
    SetShown(Find(L"none_panel"), row == -1);
    if (!m_printerAdapter) return;
    const _HostPrinterInfo p = m_printerAdapter->GetItem(row);
    if (p.equipmentName.IsEmpty()) return;
    const AccountRole role = CurrentRole();
    const PrinterDetailView view = ViewOfPrinterDetail(p, role);
    const SStringW name = ShownPrinterName(p);
    if (SOUI::SWindow* edit = Find(L"friendName_edit")) {
        edit->SetWindowText(name);
        edit->SetUserData(static_cast<SOUI::ULONG_PTR>(row));
    }
    if (SOUI::SWindow* label = Find(L"friendName_label")) {
        // A link draws "&" as a mnemonic mark: the name shows as it is.
        label->SetWindowText(adapter::DoubleAmpersands(name));
        label->SetToolTipText(name);
    }
    if (SOUI::SWindow* tip = Find(L"unnormaltip_btn")) tip->SetToolTipText(Tr(view.alarmTip));
    if (SOUI::SWindow* alarm = Find(L"exception_notify")) alarm->SetWindowText(Tr(view.alarmText));
    SetShown(Find(L"exception_msg_panel"), view.exceptionPanel);
    CUtility::PrinterAbility ability;
    ability.paperIds.assign(p.paperSizeIds.begin(), p.paperSizeIds.end());
    ability.colourCapable = p.supportColor != 0;
    ability.bothColours = p.supportColor != 0 && p.supportBlackWhite != 0;
    ability.bothSides = p.supportDouble != 0 && p.supportSingle != 0;
    if (SOUI::SWindow* param = Find(L"printParam")) {
        const SStringW summary = CUtility::FormatPrinterAbility(ability, p.supportDouble != 0);
        param->SetWindowText(summary.IsEmpty() ? Tr(L"Print settings") : summary);
    }
    SetShown(Find(L"ip_panel"), view.ipPanel);
    SetShown(Find(L"scope_panel"), view.scopePanel);
    SetShown(Find(L"fast_code_panel"), view.fastCodePanel);
    SetShown(Find(L"deviceModel"), view.devPanel);
    SetShown(Find(L"share_panel"), view.sharePanel);
    SetShown(Find(L"from_panel"), view.fromPanel);
    // Printers added from a computer have no network address: a dash, as
    // for other values a printer does not have.
    if (SOUI::SWindow* ip = Find(L"ipAddress"))
        ip->SetWindowText(p.equipmentIp.IsEmpty() ? SStringW(L"-") : p.equipmentIp);
    if (view.joined) {
        SStringW from;
        from.Format(Tr(L"Share from %s").c_str(), p.shareNickName.c_str());
        if (SOUI::SWindow* w = Find(L"deviceFrom")) {
            w->SetWindowText(from);
            w->SetToolTipText(from);
        }
    } else {
        if (SOUI::SWindow* model = Find(L"deviceModel")) {
            model->SetWindowText(adapter::DoubleAmpersands(p.equipmentModel));
            model->SetToolTipText(p.equipmentModel);
        }
        ShowPrinterQrCode(p);
    }
    SetEnabled(Find(L"printParam"), view.settingsEnabled);
    for (const wchar_t* control :
         {L"deviceModel", L"friendName_label", L"printer_qrcode", L"exception_notify"})
        SetEnabled(Find(control), view.editable);
    SetEnabled(Find(L"printer_scope"), view.scopeEnabled);
    SetShown(Find(L"btn_more"), true);
}

void CMainDlg::ShowPrinterQrCode(const _HostPrinterInfo& p) {
    const bool on = p.qrStatus == L"enabled";
    SetShown(Find(L"qrcode_panel"), on);
    // A code switched off offers no save or copy when it is shown again.
    if (!on) SetShown(Find(L"qrcode_mask"), false);
    if (SOUI::SWindow* link = Find(L"printer_qrcode"))
        link->SetWindowText(Tr(on ? L"Fast printing code enabled" : L"Fast printing code is not turned on"));
    if (on) {
        // The image's name is reduced to a safe base name inside the folder.
        const std::wstring file = PrinterQrCodeImagePath(p);
        // An image control has no source attribute: the picture is loaded
        // into it.  A missing one is fetched (its result comes back here);
        // one that does not decode is not fetched again and again.
        if (auto* img = FindChildByName2<SOUI::SImageWnd>(L"device_qrcode")) {
            const bool stored = !file.empty() && IsPathExist(file.c_str());
            if (!stored || !ShowPictureFile(L"device_qrcode", file, true)) img->ClearImage();
            const bool fetching = !file.empty() && !stored;
            // The spinner turns over the empty picture while it downloads.
            ShowSpinner(L"loading_big_gif", fetching);
            if (fetching)
                Post(new CPrinterQrCodeTask(CWindowTasks::Sink(), p),
                     [this, id = p.id](const TaskResultOf<CPrinterQrCodeTask>& r) {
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
    if (SOUI::SWindow* scope = Find(L"printer_scope"))
        scope->SetWindowText(Tr(ScopeTextOf(p, CurrentRole())));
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
    SOUI::SWindow* edit = Find(share ? L"share_friendName_edit" : L"friendName_edit");
    SOUI::SWindow* label = Find(share ? L"share_friendName_label" : L"friendName_label");
    if (!edit || !label) return;
    const int row = static_cast<int>(edit->GetUserData());
    _HostPrinterInfo printer;
    if (share && m_shareAdapter) printer = m_shareAdapter->GetItem(row);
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
        ShowShareDetails(list->GetSel(), list->GetSel());
}

void CMainDlg::LeaveRenameEditOutside(SOUI::CPoint at) {
    for (const wchar_t* name : {L"friendName_edit", L"share_friendName_edit"}) {
        SOUI::SWindow* edit = Find(name);
        if (edit && edit->IsVisible(TRUE) && edit->IsFocused() && !edit->GetWindowRect().PtInRect(at))
            edit->KillFocus();
    }
}

void CMainDlg::OnPrinterRowClick() {
    StartPrinterListTask(TASK_TYPE_PRINTER_LIST_OTHER);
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
    if (prepare) prepare(menu);
    SOUI::CPoint at(0, 0);
    if (SOUI::SWindow* button = Find(control)) {
        const SOUI::CRect rc = button->GetWindowRect();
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
    question.Replace(L"%s", ShownPrinterName(p));
    if (!Confirm(question) || p.defaultFlag == L"yes") return;
    p.defaultFlag = L"yes";
    WritePrinter(p, PrinterWrite::Default);
}

void CMainDlg::DeletePrinter() {
    const _HostPrinterInfo p = SelectedPrinter();
    if (p.equipmentName.IsEmpty()) return;
    const int jobs = m_printAdapter ? m_printAdapter->CountJobsOfPrinter(p.id) : 0;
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
    if (SOUI::SWindow* badge = Find(L"new_ico"); badge && badge->IsVisible()) {
        CAppContext::GetInstance().ClearShowNew();
        badge->SetVisible(FALSE, TRUE);
    }
    CShareDlg dlg(printer);
    dlg.DoModal(m_hWnd);
    FetchPrinterListAgain();
}

// ---- share page -----------------------------------------------------------------------

void CMainDlg::ShowShareDetails(int oldRow, int newRow) {
    if (CUserInfo::IsLogin() && CUserInfo::IsCompanyUser()) return;
    if (!m_shareAdapter) return;
    const _HostPrinterInfo p = m_shareAdapter->GetItem(newRow);
    if (p.equipmentName.IsEmpty()) return;
    const SStringW name = ShownPrinterName(p);
    if (SOUI::SWindow* edit = Find(L"share_friendName_edit")) {
        edit->SetWindowText(name);
        edit->SetUserData(static_cast<SOUI::ULONG_PTR>(newRow));
    }
    if (SOUI::SWindow* label = Find(L"share_friendName_label")) {
        // A link draws "&" as a mnemonic mark: the name shows as it is.
        label->SetWindowText(adapter::DoubleAmpersands(name));
        label->SetToolTipText(name);
    }
    if (SOUI::SWindow* model = Find(L"share_deviceModel")) {
        model->SetWindowText(adapter::DoubleAmpersands(p.equipmentModel));
        model->SetToolTipText(p.equipmentModel);
    }
    if (m_shareUserAdapter) m_shareUserAdapter->SetManageMode(false);
    if (SOUI::SWindow* manage = Find(L"btn_share_manager")) manage->SetWindowText(Tr(L"manage"));
    if (newRow == oldRow || oldRow == -1) StartGetShareUserInfoTask(p, true);
}

void CMainDlg::StartGetShareUserInfoTask(const _HostPrinterInfo& printer, bool showLoading) {
    const int id = Post(new CGetShareUserInfoTask(CWindowTasks::Sink(), printer),
                        [this](const TaskResultOf<CGetShareUserInfoTask>& r) {
                            SetShown(Find(L"share_user_loading_panel"), false);
                            if (!r.Succeeded()) {
                                ShowToast(Tr(L"Failed to obtain data"), TOAST_FAILURE);
                                return;
                            }
                            if (!m_shareUserAdapter) return;
                            std::vector<SharePrinterUserInfo> users;
                            if (r.data) users.assign(r.data->begin(), r.data->end());
                            m_shareUserAdapter->SetData(users);
                        });
    if (id >= 0 && showLoading) SetShown(Find(L"share_user_loading_panel"), true);
}

void CMainDlg::OnBtnShareMore() {
    const int chosen = TrackMenuUnder(L"SMENU:XML_MENU_SHARE_MORE", L"btn_share_more");
    if (chosen != kShareMoreCmdCancel) return;
    const _HostPrinterInfo p = SelectedPrinter(true);
    if (p.equipmentName.IsEmpty()) return;
    if (Confirm(
            Tr(L"After sharing is cancelled, the shared user cannot continue to use the printer. Do you want "
               L"to cancel the sharing?")))
        PostPrinterChange(std::make_unique<CPrinterCancelShareTask>(CWindowTasks::Sink(), p));
}

void CMainDlg::ToggleShareManage() {
    if (!m_shareUserAdapter) return;
    if (!m_shareUserAdapter->IsManageMode() && m_shareUserAdapter->getCount() <= 1) {
        ShowToast(Tr(L"There are currently no friends to share"), TOAST_INFO);
        return;
    }
    m_shareUserAdapter->SetManageMode(!m_shareUserAdapter->IsManageMode());
    if (SOUI::SWindow* manage = Find(L"btn_share_manager"))
        manage->SetWindowText(Tr(m_shareUserAdapter->IsManageMode() ? L"Cancel" : L"manage"));
}

// ---- row buttons ----------------------------------------------------------------------

void CMainDlg::OnListSubButton(SOUI::EventArgs* evt) {
    auto* click = dynamic_cast<SOUI::EventMCItemSubBtnClick*>(evt);
    if (!click) return;
    switch (click->nCode) {
        case PRINT_QUEUE_BTN_TOP:
            Post(new CTopTask(CWindowTasks::Sink(), click->strText), [this](const TaskResultOf<CTopTask>& r) {
                if (r.Succeeded()) {
                    ShowToast(Tr(L"Top success!"), TOAST_SUCCESS);
                    StartPrintListTask();
                } else {
                    ShowToast(Tr(L"Topping failed!"), TOAST_FAILURE);
                }
            });
            break;
        case PRINT_QUEUE_BTN_DELETE:
            Post(new CDeleteTask(CWindowTasks::Sink(), click->strText),
                 [this](const TaskResultOf<CDeleteTask>& r) { OnJobCancelled(r); });
            break;
        case PRINT_QUEUE_BTN_RETRY: {
            const std::wstring self = Utf8ToWide(CUserInfo::GetUserInfo().userId);
            if (const wchar_t* refusal = ReprintRefusal(click->printInfo, self)) {
                ShowToast(Tr(refusal), TOAST_FAILURE);
                break;
            }
            // A reprint reports its print number on success and the reply on
            // failure.
            Post(new CRePrintTask(CWindowTasks::Sink(), click->strText.str()),
                 [this, printNo = click->strText](const TaskResultOf<CRePrintTask>& r) {
                     if (r.Succeeded()) {
                         if (m_printAdapter && !printNo.IsEmpty()) m_printAdapter->Delete(printNo);
                         return;
                     }
                     SStringW text = Tr(L"Retry Print failed,%s");
                     text.Replace(L"%s", r.failure ? SStringW(Utf8ToWide(r.failure->msg)) : SStringW());
                     ShowToast(text, TOAST_FAILURE);
                 });
            break;
        }
        case SHARE_USER_BTN_DELETE: {
            if (!m_shareUserAdapter) break;
            if (!Confirm(
                    Tr(L"After a member is deleted, the member cannot use the printer. Do you want to delete "
                       L"the member?")))
                break;
            Post(new CPrinterDeleteShareUserTask(CWindowTasks::Sink(),
                                                 m_shareUserAdapter->GetItem(click->nRow)),
                 [this](const TaskResultOf<CPrinterDeleteShareUserTask>& r) {
                     if (!r.Succeeded() || !r.data) return;
                     _HostPrinterInfo printer;
                     printer.id = r.data->shareEquipmentId;
                     StartGetShareUserInfoTask(printer, true);
                 });
            break;
        }
        case SHARE_USER_BTN_INVITE:
            ShowShareDlg(true);
            break;
        default:
            break;
    }
}
