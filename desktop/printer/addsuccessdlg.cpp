/*
 * Shows how many printers were added with the buttons that suit the account, then turns a routed
 * button event into an end code and a share flag.
 */
#include "desktop/printer/addsuccessdlg.h"

#include "usersystem/userinfo.h"

CAddSuccessDlg::CAddSuccessDlg(int count, const SOUI::SStringW& printer)
    : CZarixDialog(L"LAYOUT:XML_ADD_SUCCESS_DLG", L"add_success"), m_count(count), m_printer(printer) {}

void CAddSuccessDlg::OnInitDialog() {
    if (SOUI::SWindow* text = Ctl(L"text"))
        text->SetWindowText(
            SOUI::SStringW(FillFirstNumber(Tr(L"%d printer added successfully").str(), m_count)));
    // The account state is read once, when the dialog opens; the rows do not follow a later
    // change.
    const AddSuccessRows rows = AddSuccessRowsFor(CUserInfo::IsLogin(), CUserInfo::IsCompanyUser());
    if (SOUI::SWindow* cloud = Ctl(L"btn_cloud")) cloud->SetVisible(rows.cloudRow ? TRUE : FALSE, FALSE);
    if (SOUI::SWindow* normal = Ctl(L"btn_normal")) normal->SetVisible(rows.normalRow ? TRUE : FALSE, FALSE);
}

SOUI::BOOL CAddSuccessDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed =
        RouteEvent(AddSuccessRoutes(), evt, [this](AddSuccessAction action, SOUI::EventArgs*) {
            const AddSuccessChoice choice = AddSuccessChoiceOf(action);
            // Stored before EndDialog, because the caller reads Share() once DoModal has returned.
            m_share = choice.share;
            EndDialog(choice.endCode);
            return true;
        });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}
