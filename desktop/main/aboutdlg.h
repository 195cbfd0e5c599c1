// CAboutDlg: the about dialog ("LAYOUT:XML_ABOUT_DLG", translation context
// "dlg_about"), run modally from the main window's settings menu (entry
// 213).  It shows the product, the running version and three links (the
// maker's print-product page, the licence agreement, the privacy policy);
// a link leaves it open.  It ends with kEndCancel on its close button, on
// the main window's close event (sign-out, quitting) and through the
// toolkit's own close handling.
//
// The rules are in CAboutPresenter (aboutpresenter.h); this class finds the
// controls, routes the events and fills the version line.
#pragma once

#include "desktop/main/aboutpresenter.h"
#include "desktop/window/windowkit.h"

class CAboutDlg : public CZarixDialog {
public:
    // open: how links are opened; null for the program's way
    // (CLoginUtil::OpenURL).
    explicit CAboutDlg(CAboutPresenter::PageOpener open = nullptr);

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

private:
    void OnInitDialog() override;

    CAboutPresenter m_presenter;
    SOUI::SWindow* m_version = nullptr;
};

// Runs the about dialog modally over owner (the main window) and forgets
// its end code.
void RunAboutDialog(SOUI::HWND owner);
