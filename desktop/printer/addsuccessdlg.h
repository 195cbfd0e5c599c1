// CAddSuccessDlg: after printers were added to the account
// ("LAYOUT:XML_ADD_SUCCESS_DLG", translation context "add_success"): how
// many were added and the next step.  Personal accounts choose "Share
// equipment" or "Set now", enterprise accounts "Set now" or "Not set
// temporarily" (AddSuccessRowsFor).  It ends with kEndOk on "Set now" and on
// "Share equipment" (Share() true then), kEndCancel on the close buttons and
// the main window's close event.  Printer() is the printer the caller named
// (the last one added), kept for the caller.
#pragma once

#include "desktop/window/dialogrules.h"
#include "desktop/window/windowkit.h"

class CAddSuccessDlg : public CZarixDialog {
public:
    CAddSuccessDlg(int count, const SOUI::SStringW& printer);

    const SOUI::SStringW& Printer() const { return m_printer; }
    bool Share() const { return m_share; }

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

private:
    void OnInitDialog() override;

    int m_count;
    SOUI::SStringW m_printer;
    bool m_share = false;
};
