/*
 * Puts the payment check's presenter on a real window. The constructor fills the presenter's port
 * with lambdas that post, cancel and end through the dialog; OnOpened starts the watch, and task
 * results and routed button events lead back into the presenter, which decides when EndDialog is
 * called.
 */
#include "desktop/pay/checkpaydlg.h"

#include <utility>

#include "common/jsonstruct.h"
#include "common/records/payrecords.h"
#include "task/paytask.h"

CCheckPayDlg::CCheckPayDlg(std::wstring orderNo, QueryMaker makeQuery)
    : CZarixDialog(L"LAYOUT:XML_CHECKPAY_DLG", L"dlg_check_pay"),
      m_makeQuery(makeQuery ? std::move(makeQuery)
                            : [](ITaskSink* sink, const std::wstring& no,
                                 int queries) -> TaskPtrOf<CSelectOrderTask> {
          return std::make_unique<CSelectOrderTask>(sink, no, queries);
      }),
      m_presenter(std::move(orderNo), CCheckPayPresenter::Port{
                                          [this](const std::wstring& no, int queries) {
                                              // The id returned here is what the presenter later
                                              // compares with the id in the result, so an answer
                                              // of a watch that a button has replaced is dropped.
                                              return Tasks().Post(
                                                  m_makeQuery(CWindowTasks::Sink(), no, queries),
                                                  [this](const TaskResultOf<CSelectOrderTask>& r) {
                                                      m_presenter.OnQueryResult(r.task.GetId(), r.code);
                                                  });
                                          },
                                          [this](int id) { Tasks().Cancel(id); },
                                          [this](int code) { EndDialog(code); },
                                      }) {}

void CCheckPayDlg::OnOpened() {
    // The watch starts once the mailbox is open: its results have a way in.
    m_presenter.Open();
}

SOUI::BOOL CCheckPayDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed = RouteEvent(CheckPayRoutes(), evt, [this](CheckPayAction action, SOUI::EventArgs*) {
        m_presenter.Run(action);
        return true;
    });
    // Events outside the route table must still reach the base class.
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}
