#include "desktop/pay/checkpaydlg.h"

#include <utility>

#include "common/jsonstruct.h"
#include "common/records/payrecords.h"
#include "task/paytask.h"

CCheckPayDlg::CCheckPayDlg(std::wstring orderNo, QueryMaker makeQuery)
    : CZarixDialog(L"LAYOUT:XML_CHECKPAY_DLG", L"dlg_check_pay"),
      m_makeQuery(makeQuery
                      ? std::move(makeQuery)
                      : [](ITaskSink* sink, const std::wstring& no, int queries) -> std::unique_ptr<CTask> {
          return std::make_unique<CSelectOrderTask>(sink, no, queries);
      }),
      m_presenter(std::move(orderNo),
                  CCheckPayPresenter::Port{
                      [this](const std::wstring& no, int queries) {
                          return Tasks().Post(m_makeQuery(CWindowTasks::Sink(), no, queries));
                      },
                      [this](int id) { Tasks().Cancel(id); },
                      [this](int code) { EndDialog(code); },
                  }) {
    Tasks().On<ResObjStruct<PayPrintOrder>>(TASK_TYPE_SELECT_ORDER,
                                            [this](const TaskResult<ResObjStruct<PayPrintOrder>>& r) {
                                                m_presenter.OnQueryResult(r.task.GetId(), r.code);
                                            });
}

SOUI::BOOL CCheckPayDlg::ProcessWindowMessage(SOUI::HWND hWnd, SOUI::UINT uMsg, SOUI::WPARAM wParam,
                                              SOUI::LPARAM lParam, SOUI::LRESULT& lResult,
                                              SOUI::DWORD dwMsgMapID) {
    // The kit opens the mailbox on WM_INITDIALOG first, so the watch starts
    // after it: its results have a way in.
    const SOUI::BOOL handled =
        CZarixDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    if (uMsg == SOUI::WM_INITDIALOG && dwMsgMapID == 0) m_presenter.Open();
    return handled;
}

SOUI::BOOL CCheckPayDlg::_HandleEvent(SOUI::EventArgs* evt) {
    if (evt && evt->GetID() == kEventMainDlgClose) {
        // Ends with kEndCancel through the base; the running query goes too.
        Tasks().CancelAll();
        return CZarixDialog::_HandleEvent(evt);
    }
    const bool routed = RouteEvent(CheckPayRoutes(), evt, [this](CheckPayAction action, SOUI::EventArgs*) {
        m_presenter.Run(action);
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}
