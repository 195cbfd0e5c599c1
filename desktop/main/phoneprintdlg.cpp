/*
 * Runs a modal dialog whose routed actions all just close it.
 */
#include "desktop/main/phoneprintdlg.h"

CPhonePrintDlg::CPhonePrintDlg() : CZarixDialog(L"LAYOUT:XML_PHONEPRINT_DLG", L"dlg_phoneprint") {}

SOUI::BOOL CPhonePrintDlg::_HandleEvent(SOUI::EventArgs* evt) {
    // The action's value is ignored; events without a route go to the base class.
    const bool routed = RouteEvent(PhonePrintRoutes(), evt, [this](PhonePrintAction, SOUI::EventArgs*) {
        EndDialog(kEndCancel);
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}

void RunPhonePrintDialog(SOUI::HWND owner) {
    CPhonePrintDlg dlg;
    dlg.DoModal(owner);
}
