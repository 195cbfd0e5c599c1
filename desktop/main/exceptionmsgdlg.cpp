/*
 * Lets the user choose a printer's alarm setting and sends it as a background task while the
 * window stays open. The result returns through the dialog's task list, and a success informs the
 * caller and ends the dialog.
 */
#include "desktop/main/exceptionmsgdlg.h"

#include <utility>

#include "desktop/uicontrol/stoast.h"
#include "task/printertask.h"
#include "usersystem/userinfo.h"

CExceptionMsgDlg::CExceptionMsgDlg(const _HostPrinterInfo& printer, SetHandler onSet, TaskMaker makeTask)
    : CZarixDialog(L"LAYOUT:XML_EXCEPTIONNOTIFY_DLG", L"dlg_exception_notify"),
      m_printer(printer),
      m_onSet(std::move(onSet)),
      m_makeTask(makeTask ? std::move(makeTask) : [](ITaskSink* sink, const _HostPrinterInfo& p) {
          return std::make_unique<CSetPrinterAlarmStatusTask>(sink, p);
      }) {}

void CExceptionMsgDlg::OnInitDialog() {
    const AlarmOpening o = AlarmOpeningOf(m_printer, CUserInfo::IsLogin(), CUserInfo::IsCompanyUser());
    if (SOUI::SWindow* text = Ctl(L"text")) {
        text->SetWindowText(o.name);
        text->SetToolTipText(o.name);
    }
    if (SOUI::SWindow* tip = Ctl(L"tip")) tip->SetWindowText(PrinterSummaryOf(m_printer));
    if (SOUI::SWindow* icon = Ctl(L"printer_ico")) icon->SetAttribute(L"skin", o.iconSkin, FALSE);
    if (SOUI::SWindow* open = Ctl(L"radio_open")) open->SetCheck(o.openChecked ? TRUE : FALSE);
    if (SOUI::SWindow* close = Ctl(L"radio_close")) close->SetCheck(o.openChecked ? FALSE : TRUE);
    // Without the code the window shrinks to the height the opening rules give, keeping its width;
    // SWP_NOMOVE makes the two zeros for the position count for nothing.
    if (!o.qrCode) {
        if (SOUI::SWindow* code = Ctl(L"qrcode_window")) code->SetVisible(FALSE, FALSE);
        SOUI::CRect rc;
        GetWindowRect(&rc);
        SetWindowPos(nullptr, 0, 0, rc.Width(), o.heightDp,
                     SOUI::SWP_NOMOVE | SOUI::SWP_NOZORDER | SOUI::SWP_NOACTIVATE);
    }
}

void CExceptionMsgDlg::Apply() {
    SOUI::SWindow* open = Ctl(L"radio_open");
    // The choice is written into the dialog's own copy before sending, so it stays there even if
    // the request fails. A layout without "radio_open" counts as not checked.
    m_printer.alarmStatus = AlarmStatusOf(open && open->IsChecked());
    Tasks().Post(m_makeTask(CWindowTasks::Sink(), m_printer),
                 [this](const TaskResultOf<CSetPrinterAlarmStatusTask>& r) {
                     if (!r.Succeeded()) {
                         // The radio buttons keep the user's choice: OK tries again.
                         ShowToast(m_hWnd, Tr(L"Setting fail"), GetScale(), TOAST_FAILURE);
                         return;
                     }
                     // The printer the task returned is preferred; without one, the dialog's copy
                     // with the status last sent is passed on. The handler runs before End, while
                     // the dialog is still open.
                     if (m_onSet) m_onSet(r.data ? *r.data : m_printer);
                     End(kEndOk);
                 });
    ShowToast(m_hWnd, Tr(L"Setting, please wait.."), GetScale(), TOAST_INFO);
}

void CExceptionMsgDlg::End(int code) {
    // A second request still running must not reach an ended dialog.
    Tasks().CancelAll();
    EndDialog(code);
}

SOUI::BOOL CExceptionMsgDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed = RouteEvent(AlarmRoutes(), evt, [this](AlarmAction action, SOUI::EventArgs*) {
        if (action == AlarmAction::Apply)
            Apply();
        else
            End(kEndCancel);
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}
