// CDeleteDlg: the confirmation before one of the account's printers is
// deleted ("LAYOUT:XML_DELETE_DLG", translation context "dlg_delete").  It
// names the printer (cut with an ellipsis, the whole name in the tooltip)
// and warns that a deleted printer no longer prints remotely.  It ends with
// kEndOk on "OK" and kEndCancel on either close button (or the main
// window's close event); it starts no task: the caller deletes on kEndOk.
#pragma once

#include "desktop/window/dialogrules.h"
#include "desktop/window/windowkit.h"

class CDeleteDlg : public CZarixDialog {
public:
    explicit CDeleteDlg(const SOUI::SStringW& printerName);

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

private:
    void OnInitDialog() override;
    SOUI::SStringW m_printerName;
};

// Asks over owner whether printerName is to be deleted: true on "OK".
bool ConfirmPrinterDelete(SOUI::HWND owner, const SOUI::SStringW& printerName);
