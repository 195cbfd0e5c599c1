/*
 * Shows the about window and hands its clicks to a presenter, which opens the pages and answers
 * whether the window ends. The dialog itself only fills in the texts and carries out that answer.
 */
#include "desktop/main/aboutdlg.h"

#include <utility>

#include "common/appcontext.h"
#include "usersystem/loginutil.h"

CAboutDlg::CAboutDlg(CAboutPresenter::PageOpener open)
    : CZarixDialog(L"LAYOUT:XML_ABOUT_DLG", L"dlg_about"),
      m_presenter(open ? std::move(open) : [](const std::wstring& url) { CLoginUtil::OpenURL(url); }) {}

void CAboutDlg::OnInitDialog() {
    m_version = Ctl(L"version");
    if (m_version) {
        // With version "1.2" the untranslated format gives "Current version :v1.2"; a translation
        // without "%s" is shown unchanged, without the version.
        const std::wstring format = Tr(L"Current version :v%s").c_str();
        m_version->SetWindowText(
            SOUI::SStringW(AboutVersionLine(format, CAppContext::GetInstance().GetAppVersion()).c_str()));
    }
    if (SOUI::SWindow* official = Ctl(L"btn_official"))
        official->SetWindowText(SOUI::SStringW(AboutOfficialText().c_str()));
}

SOUI::BOOL CAboutDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed = RouteEvent(AboutRoutes(), evt, [this](AboutAction action, SOUI::EventArgs*) {
        if (m_presenter.Run(action) == CAboutPresenter::After::End) EndDialog(kEndCancel);
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}

void RunAboutDialog(SOUI::HWND owner) {
    CAboutDlg dlg;
    dlg.DoModal(owner);
}
