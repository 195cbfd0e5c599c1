/*
 * Lets the user set who in the company may use a printer. Choosing the designated scope opens a
 * member panel and, until a load has succeeded, posts a task for the members. m_departments is the
 * master copy of the permissions: ShowMembers draws the tree from it, filtered by the search text,
 * and FollowTree writes the ticks back after each change. Apply builds its request from that copy
 * and not from the tree, so members hidden by a search are included. A saved scope ends the
 * dialog; a failed one leaves it open.
 */
#include "desktop/printer/scopedlg.h"

#include <utility>

#include "common/textencoding.h"
#include "desktop/adapter/adapterbase.h"
#include "desktop/share/shareview.h"
#include "desktop/uicontrol/scheckboxex.h"
#include "desktop/uicontrol/stoast.h"
#include "desktop/uicontrol/streectrlex.h"
#include "desktop/window/dialogrules.h"
#include "platform/soui/ui/sedit.h"
#include "platform/soui/ui/swnd.h"
#include "task/companytask.h"
#include "usersystem/userinfo.h"

namespace {

void SetShown(SOUI::SWindow* w, bool shown) {
    if (w) w->SetVisible(shown ? TRUE : FALSE, TRUE);
}

}  // namespace

CPrinterScopeDlg::CPrinterScopeDlg(_HostPrinterInfo printer, ScopeDialogOutside outside)
    : CZarixDialog(L"LAYOUT:XML_PRINTER_SCOPE", L"dlg_scope"),
      m_printer(std::move(printer)),
      m_outside(std::move(outside)),
      m_scope(UseScopeFromText(m_printer.useScope)) {
    // Only members left empty get a default. forward has none and may stay empty, so it is tested
    // before each call.
    if (!m_outside.makeMembersTask)
        m_outside.makeMembersTask = [](ITaskSink* sink,
                                       const _HostPrinterInfo& p) -> TaskPtrOf<CCompanyUserInfoTask> {
            return std::make_unique<CCompanyUserInfoTask>(sink, p);
        };
    if (!m_outside.makeSetTask)
        m_outside.makeSetTask =
            [](ITaskSink* sink, const _HostPrinterInfo& p,
               const device_users_permit& request) -> TaskPtrOf<CCompanySetUserPermitInfoTask> {
            return std::make_unique<CCompanySetUserPermitInfoTask>(sink, p, request);
        };
    if (!m_outside.companyName)
        m_outside.companyName = [] { return Utf8ToWide(CUserInfo::GetUserInfo().companyName); };
}

void CPrinterScopeDlg::OnInitDialog() {
    m_tree = FindChildByName2<SOUI::STreeCtrlEx>(L"company_tree");
    const SOUI::SStringW company(m_outside.companyName().c_str());
    if (SOUI::SWindow* check = Ctl(L"company_check")) {
        // The label takes the name with "&" doubled, the tooltip takes it as it is.
        check->SetWindowText(adapter::DoubleAmpersands(company));
        check->SetToolTipText(company);
    }
    FillPrinterHeader(*this, m_printer);
    // Checking the radio raises a state change of its own; m_opened is still false here, so
    // OnRadio ignores it.
    if (const wchar_t* radio = OpeningRadioOf(m_printer.useScope))
        if (SOUI::SWindow* w = Ctl(radio)) w->SetCheck(TRUE);
    const bool panel = m_scope == USE_SCOPE_DESIGNATED;
    SetShown(Ctl(L"scope_panel"), panel);
    SOUI::CRect rc;
    GetWindowRect(&rc);
    SetWindowPos(nullptr, 0, 0, rc.Width(), ScopeHeightDp(m_scope),
                 SOUI::SWP_NOMOVE | SOUI::SWP_NOZORDER | SOUI::SWP_NOACTIVATE);
}

void CPrinterScopeDlg::OnOpened() {
    m_opened = true;
    // m_scope already holds the designated scope, so SetScope must not skip an unchanged value, or
    // the first load of the members would not start.
    if (m_scope == USE_SCOPE_DESIGNATED) SetScope(m_scope, false);
}

// Ends the loading state that SetScope began. OK comes back on failure too, so the user is not
// stuck; m_membersLoaded then stays false, and choosing the designated scope again makes a new
// request.
void CPrinterScopeDlg::OnMembers(const TaskResultOf<CCompanyUserInfoTask>& r) {
    if (SOUI::SWindow* ok = Ctl(L"btn_ok")) ok->EnableWindow(TRUE, TRUE);
    if (r.Succeeded()) {
        m_membersLoaded = true;
        SetShown(Ctl(L"loading"), false);
        if (r.data) {
            // Copied into the dialog, because later searches and ticks work on this list long
            // after the task result is gone.
            m_departments = *r.data;
            ShowMembers(SearchText());
        }
    } else {
        SetShown(Ctl(L"loading"), false);
        SetShown(Ctl(L"scope_tree_panel"), false);
        SetShown(Ctl(L"scope_empty_panel"), true);
        Toast(L"Failed to obtain enterprise member information. Procedure", TOAST_FAILURE);
    }
    if (m_outside.forward) m_outside.forward(TASK_TYPE_COMPANY_USER_INFO, r.code);
}

void CPrinterScopeDlg::OnScopeSaved(const TaskResultOf<CCompanySetUserPermitInfoTask>& r) {
    if (SOUI::SWindow* ok = Ctl(L"btn_ok")) ok->EnableWindow(TRUE, TRUE);
    // Forwarded before the dialog is ended, and for failures as well, so the caller hears of each
    // result.
    if (m_outside.forward) m_outside.forward(TASK_TYPE_COMPANY_SET_USER_PERMIT, r.code);
    if (r.Succeeded())
        EndDialog(kEndOk);
    else
        Toast(L"Description Failed to set enterprise member information", TOAST_FAILURE);
}

SOUI::BOOL CPrinterScopeDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed = RouteEvent(ScopeRoutes(), evt, [this](ScopeAction action, SOUI::EventArgs* e) {
        switch (action) {
            case ScopeAction::Close:
                EndDialog(kEndCancel);
                break;
            case ScopeAction::Apply:
                Apply();
                break;
            case ScopeAction::Radio:
                OnRadio(e);
                break;
            case ScopeAction::TreeCheck:
                // The company box is a summary of the tree, so it is refreshed after a single tick
                // too; FollowTree then stores the tick.
                UpdateCompanyCheck();
                FollowTree();
                break;
            case ScopeAction::CompanyCheck:
                OnCompanyCheck();
                break;
            case ScopeAction::Search:
                // Other edit notifications do nothing but still count as handled.
                if (static_cast<SOUI::EventRENotify*>(e)->iNotify == SOUI::EN_CHANGE) {
                    ShowMembers(SearchText());
                    FollowTree();
                }
                break;
        }
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}

void CPrinterScopeDlg::OnRadio(SOUI::EventArgs* evt) {
    auto* state = static_cast<SOUI::EventSwndStateChanged*>(evt);
    // Switching radios changes two buttons, one losing and one gaining its check. Only the gain
    // counts, so one click leads to one SetScope.
    const bool gained =
        (state->dwNewState & SOUI::WndState_Check) && !(state->dwOldState & SOUI::WndState_Check);
    PrinterUseScope scope = USE_SCOPE_COMPANY;
    // The opening's own radio changes do not count.
    if (!m_opened || !gained || !ScopeOfRadio(evt->nameFrom.str(), &scope)) return;
    SetScope(scope, true);
}

// Makes scope the current one, fits the window to it and loads the members when they are first
// needed. skipUnchanged is for clicks; the opening passes false to force the load for a scope that
// is already set.
void CPrinterScopeDlg::SetScope(PrinterUseScope scope, bool skipUnchanged) {
    if (skipUnchanged && scope == m_scope) return;
    m_scope = scope;
    const bool panel = scope == USE_SCOPE_DESIGNATED;
    SetShown(Ctl(L"scope_panel"), panel);
    SOUI::CRect rc;
    GetWindowRect(&rc);
    // GetScale() is a percentage: a height of 400 at scale 150 gives 600 pixels. The zero position
    // is ignored because of SWP_NOMOVE.
    SetWindowPos(nullptr, 0, 0, rc.Width(), ScopeHeightDp(scope) * GetScale() / 100,
                 SOUI::SWP_NOMOVE | SOUI::SWP_NOZORDER | SOUI::SWP_NOACTIVATE);
    // Once loaded, the members are kept, so going back to the designated scope shows the same tree
    // with the user's ticks.
    if (!panel || m_membersLoaded) return;
    // Loading: the tree panel with its loading layer, OK off until the
    // members arrive.
    if (SOUI::SWindow* ok = Ctl(L"btn_ok")) ok->EnableWindow(FALSE, TRUE);
    SetShown(Ctl(L"scope_empty_panel"), false);
    SetShown(Ctl(L"scope_tree_panel"), true);
    SetShown(Ctl(L"loading"), true);
    // A load still queued is not started twice; its result comes here.
    Tasks().Post(m_outside.makeMembersTask(CWindowTasks::Sink(), m_printer),
                 [this](const TaskResultOf<CCompanyUserInfoTask>& r) { OnMembers(r); });
}

std::wstring CPrinterScopeDlg::SearchText() {
    SOUI::SWindow* edit = Ctl(L"search_edit");
    return edit ? std::wstring(edit->GetWindowText().c_str()) : std::wstring();
}

// Rebuilds the tree from m_departments for the given search text. It relies on the order of the
// rows: a department row has a negative member and comes before its members, which are inserted
// under the handle it left in department. With no department row at all, the empty panel takes the
// place of the tree.
void CPrinterScopeDlg::ShowMembers(const std::wstring& search) {
    if (!m_tree) return;
    m_tree->DeleteAllItems();
    SOUI::HSTREEITEM department = 0;
    size_t roots = 0;
    for (const ScopeRow& row : ScopeRowsOf(m_departments, search)) {
        const _department& d = m_departments[row.department];
        if (row.member < 0) {
            department = m_tree->InsertItem(d.name, -1, -1, kScopeDepartmentData);
            ++roots;
            continue;
        }
        const _employee_information& member = d.userList[static_cast<size_t>(row.member)];
        // The item data carries the position in m_departments, not in the filtered rows, so
        // FollowTree finds the right member during a search as well.
        const SOUI::HSTREEITEM item =
            m_tree->InsertItem(member.nickName, -1, -1, ScopeItemData(row.department, row.member), department,
                               SOUI::STVI_LAST, FALSE, row.locked ? TRUE : FALSE);
        m_tree->SetCheckState(item, row.checked ? TRUE : FALSE);
    }
    UpdateCompanyCheck();
    SetShown(Ctl(L"scope_tree_panel"), roots > 0);
    SetShown(Ctl(L"scope_empty_panel"), roots == 0);
}

void CPrinterScopeDlg::UpdateCompanyCheck() {
    // Without a tree the box shows unchecked.
    if (auto* check = FindChildByName2<SCheckBoxEx>(L"company_check"))
        check->SetCheckState(m_tree ? m_tree->GetTopLevelCheckState() : SCheckBoxEx::Unchecked);
}

// Copies the ticks back to m_departments. Only items now in the tree are visited, so members
// filtered out keep their earlier permission.
void CPrinterScopeDlg::FollowTree() {
    if (!m_tree) return;
    for (SOUI::HSTREEITEM h = m_tree->GetNextItem(SOUI::STVI_ROOT); h; h = m_tree->GetNextItem(h)) {
        size_t d = 0, m = 0;
        // Items whose data is not a member position, such as departments, are passed over; the
        // range check below guards the indexes before they are used.
        if (!ScopeItemPosition(m_tree->GetItemData(h), &d, &m)) continue;
        if (d >= m_departments.size() || m >= m_departments[d].userList.size()) continue;
        // Only the value 1 grants permission; any other check value is stored as not permitted.
        m_departments[d].userList[m].permitted = m_tree->GetCheckValue(h) == 1;
    }
}

void CPrinterScopeDlg::OnCompanyCheck() {
    auto* check = FindChildByName2<SCheckBoxEx>(L"company_check");
    if (!m_tree || !check) return;
    // Reaches just the items in the tree: during a search, members that are filtered out are not
    // changed by the company box.
    m_tree->SetAllCheckState(check->IsChecked());
    UpdateCompanyCheck();
    FollowTree();
}

// OK goes off before posting, so a second click cannot send the request again while the first is
// under way. OnScopeSaved turns it back on.
void CPrinterScopeDlg::Apply() {
    if (SOUI::SWindow* ok = Ctl(L"btn_ok")) ok->EnableWindow(FALSE, TRUE);
    const device_users_permit request = ScopeRequestOf(m_printer.id, m_scope, m_departments);
    if (Tasks().Post(m_outside.makeSetTask(CWindowTasks::Sink(), m_printer, request),
                     [this](const TaskResultOf<CCompanySetUserPermitInfoTask>& r) { OnScopeSaved(r); }) < 0) {
        // Refused while a save is still queued: its result enables OK.
        if (Tasks().Running().empty())
            if (SOUI::SWindow* ok = Ctl(L"btn_ok")) ok->EnableWindow(TRUE, TRUE);
        return;
    }
    Toast(L"Setting enterprise employee information, please wait..", TOAST_INFO);
}

void CPrinterScopeDlg::Toast(const wchar_t* text, int type) {
    ShowToast(m_hWnd, Tr(text), GetScale(), type);
}

int RunPrinterScopeDialog(SOUI::HWND owner, const _HostPrinterInfo& printer,
                          std::function<void(int type, int code)> forward) {
    ScopeDialogOutside outside;
    outside.forward = std::move(forward);
    // The dialog works on its own copy of printer; the caller's record is not changed by it.
    CPrinterScopeDlg dlg(printer, std::move(outside));
    return static_cast<int>(dlg.DoModal(owner));
}
