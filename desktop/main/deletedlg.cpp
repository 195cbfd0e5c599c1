/*
 * Asks a modal question about one printer and reduces the dialog's end code to a yes or no for the
 * caller.
 */
#include "desktop/main/deletedlg.h"

CDeleteDlg::CDeleteDlg(const SOUI::SStringW& printerName)
    : CZarixDialog(L"LAYOUT:XML_DELETE_DLG", L"dlg_delete"), m_printerName(printerName) {}

void CDeleteDlg::OnInitDialog() {
    if (SOUI::SWindow* name = Ctl(L"print_name")) {
        // The tooltip holds what the ellipsis may cut.
        const SOUI::SStringW line(FillFirst(Tr(L"Delete [%s]").str(), m_printerName.str()));
        name->SetWindowText(line);
        name->SetToolTipText(line);
    }
}

SOUI::BOOL CDeleteDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed = RouteEvent(DeleteRoutes(), evt, [this](DeleteAction action, SOUI::EventArgs*) {
        EndDialog(action == DeleteAction::Delete ? kEndOk : kEndCancel);
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}

bool ConfirmPrinterDelete(SOUI::HWND owner, const SOUI::SStringW& printerName) {
    CDeleteDlg dlg(printerName);
    // Only kEndOk counts as consent; any other end code, whatever closed the dialog, answers false
    // and the printer is kept.
    return dlg.DoModal(owner) == kEndOk;
}
