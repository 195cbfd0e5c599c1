// CPhonePrintDlg: how to print from a phone ("LAYOUT:XML_PHONEPRINT_DLG",
// translation context "dlg_phoneprint"): the QR code of the service's
// mini-program, a picture of the program drawn at 100 % and 150 %, with two
// lines of help.  It fetches nothing and starts no task; it always ends
// with kEndCancel.  Opened from the user menu (entry 313).
#pragma once

#include "desktop/window/dialogrules.h"
#include "desktop/window/windowkit.h"

class CPhonePrintDlg : public CZarixDialog {
public:
    CPhonePrintDlg();
    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;
};

// Runs the phone-print dialog over owner (the main window): a dialog
// without an owner is stacked as the window manager likes, which may be
// behind the window it was opened from.
void RunPhonePrintDialog(SOUI::HWND owner);
