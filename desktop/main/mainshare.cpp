/*
 * Turns a printer list into the share page's controls and keeps the people list in step through
 * background tasks. Fill hands the records to the printer adapter, then selects the first row or
 * fetches again for the kept one; ShowDetails writes the texts and may fetch too. Both go through
 * LoadUsers, whose continuation fills the people adapter, and a completed deletion ends there as
 * well. SetAdapters has to come first, since the other methods skip whatever needs an adapter that
 * is still null.
 */
#include "desktop/main/mainshare.h"

#include <memory>

#include "desktop/adapter/adapterbase.h"
#include "desktop/adapter/printermcadapter.h"
#include "desktop/adapter/shareuserinfoadapter.h"
#include "desktop/main/controlstate.h"
#include "desktop/main/mainpanels.h"
#include "desktop/uicontrol/smclistviewex.h"
#include "desktop/uicontrol/stoast.h"
#include "task/sharetask.h"
#include "usersystem/userinfo.h"

using SOUI::SStringW;

CMainSharePage::CMainSharePage(CZarixWindow& window, MainSharePort port)
    : m_window(window), m_port(std::move(port)) {}

void CMainSharePage::SetAdapters(CSharePrinterMcAdapter* printers, CShareUserInfoAdapter* users) {
    m_printers = printers;
    m_users = users;
}

void CMainSharePage::Fill(const std::vector<_HostPrinterInfo>& printers) {
    if (!m_printers) return;
    m_printers->SetData(printers);
    auto* shares = m_window.FindChildByName2<SOUI::SMcListViewEx>(L"mclv_share_list");
    if (!shares) return;
    // The new list may be shorter than the old one: with row 4 selected and 3 printers left, row 0
    // is selected instead. An empty list selects nothing.
    if (shares->GetSel() < 0 || shares->GetSel() >= m_printers->getCount()) {
        if (m_printers->getCount() > 0) shares->SetSel(0, TRUE);
    } else {
        // The kept row's people are refreshed without the loading panel.
        LoadUsers(m_printers->GetItem(shares->GetSel()), false);
        ShowDetails(shares->GetSel(), shares->GetSel() + 1);
    }
}

void CMainSharePage::Clear() {
    if (m_printers) m_printers->SetData({});
    if (m_users) m_users->SetData({});
}

void CMainSharePage::UpdateCount(int count) {
    const std::vector<_HostPrinterInfo> printers =
        m_printers ? m_printers->GetData() : std::vector<_HostPrinterInfo>();
    if (SOUI::SWindow* text = m_window.Ctl(L"share_printer_count_text")) {
        SStringW line;
        // The online figure is counted from the adapter's rows, the total is the caller's count: 5
        // printers with 2 online read "(2 online, 5 in total)". Without an adapter the online
        // figure comes from an empty list.
        line.Format(m_window.Tr(L"(%d online, %d in total)").c_str(), CountOnline(printers), count);
        text->SetWindowText(line);
    }
    SetShown(m_window.Ctl(L"mclv_share_list"), count > 0);
    SetShown(m_window.Ctl(L"empty_share_printer_panel"), count == 0);
    for (const wchar_t* name : {L"share_friendName_label", L"share_deviceModel", L"btn_share_manager",
                                L"lv_tile_view", L"btn_share_more"})
        SetShown(m_window.Ctl(name), count > 0);
}

void CMainSharePage::ShowDetails(int oldRow, int newRow) {
    if (CUserInfo::IsLogin() && CUserInfo::IsCompanyUser()) return;
    if (!m_printers) return;
    const _HostPrinterInfo p = m_printers->GetItem(newRow);
    // A record without an equipmentName counts as no printer; the controls keep their previous
    // texts.
    if (p.equipmentName.IsEmpty()) return;
    const SStringW name = ShownPrinterName(p);
    if (SOUI::SWindow* edit = m_window.Ctl(L"share_friendName_edit")) {
        edit->SetWindowText(name);
        edit->SetUserData(static_cast<SOUI::ULONG_PTR>(newRow));
    }
    if (SOUI::SWindow* label = m_window.Ctl(L"share_friendName_label")) {
        // A link draws "&" as a mnemonic mark: the name shows as it is.
        label->SetWindowText(adapter::DoubleAmpersands(name));
        // The tooltip takes the name undoubled: "R&D" stays "R&D" here, while the label is given
        // "R&&D".
        label->SetToolTipText(name);
    }
    if (SOUI::SWindow* model = m_window.Ctl(L"share_deviceModel")) {
        model->SetWindowText(adapter::DoubleAmpersands(p.equipmentModel));
        model->SetToolTipText(p.equipmentModel);
    }
    // Manage mode ends whenever a printer is shown, and the button's caption goes back with it, so
    // the two stay in agreement.
    if (m_users) m_users->SetManageMode(false);
    if (SOUI::SWindow* manage = m_window.Ctl(L"btn_share_manager"))
        manage->SetWindowText(m_window.Tr(L"manage"));
    if (newRow == oldRow || oldRow == -1) LoadUsers(p, true);
}

void CMainSharePage::LoadUsers(const _HostPrinterInfo& printer, bool showLoading) {
    if (m_port.quitting()) return;
    const int id =
        m_window.Tasks().Post(std::make_unique<CGetShareUserInfoTask>(CWindowTasks::Sink(), printer),
                              [this](const TaskResultOf<CGetShareUserInfoTask>& r) {
                                  // Hidden before the result is checked, so that a failed fetch
                                  // does not leave the panel up. On failure the previous people
                                  // stay listed.
                                  SetShown(m_window.Ctl(L"share_user_loading_panel"), false);
                                  if (!r.Succeeded()) {
                                      m_port.toast(m_window.Tr(L"Failed to obtain data"), TOAST_FAILURE);
                                      return;
                                  }
                                  if (!m_users) return;
                                  std::vector<SharePrinterUserInfo> users;
                                  // A success without data empties the list.
                                  if (r.data) users.assign(r.data->begin(), r.data->end());
                                  m_users->SetData(users);
                              });
    // A negative id is taken as no task posted: no continuation would then hide the panel again.
    if (id >= 0 && showLoading) SetShown(m_window.Ctl(L"share_user_loading_panel"), true);
}

void CMainSharePage::ToggleManage() {
    if (!m_users) return;
    // Only entering the mode is refused, with 0 or 1 entries; leaving it works at any count.
    if (!m_users->IsManageMode() && m_users->getCount() <= 1) {
        m_port.toast(m_window.Tr(L"There are currently no friends to share"), TOAST_INFO);
        return;
    }
    m_users->SetManageMode(!m_users->IsManageMode());
    if (SOUI::SWindow* manage = m_window.Ctl(L"btn_share_manager"))
        manage->SetWindowText(m_window.Tr(m_users->IsManageMode() ? L"Cancel" : L"manage"));
}

// True means the button belongs to this page, even when the user declined or nothing was started.
bool CMainSharePage::OnRowButton(const SOUI::EventMCItemSubBtnClick& click) {
    switch (click.nCode) {
        case SHARE_USER_BTN_DELETE: {
            if (!m_users) return true;
            if (!m_port.confirm(m_window.Tr(
                    L"After a member is deleted, the member cannot use the printer. Do you want to delete "
                    L"the member?")))
                return true;
            // The program may have begun to quit while the box was open, so this is asked after
            // the answer.
            if (m_port.quitting()) return true;
            m_window.Tasks().Post(std::make_unique<CPrinterDeleteShareUserTask>(CWindowTasks::Sink(),
                                                                                m_users->GetItem(click.nRow)),
                                  [this](const TaskResultOf<CPrinterDeleteShareUserTask>& r) {
                                      if (!r.Succeeded() || !r.data) return;
                                      _HostPrinterInfo printer;
                                      // Only the id is filled in, taken from the reply; the
                                      // record's other fields keep their defaults.
                                      printer.id = r.data->shareEquipmentId;
                                      LoadUsers(printer, true);
                                  });
            return true;
        }
        case SHARE_USER_BTN_INVITE:
            m_port.invite();
            return true;
        default:
            return false;
    }
}
