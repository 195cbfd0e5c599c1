// CCheckPayDlg: the payment check ("LAYOUT:XML_CHECKPAY_DLG", translation
// context "dlg_check_pay"), run modally by the pay dialog right after it
// opened the order's payment page.  It watches the order (60 queries two
// seconds apart) and ends by itself with kCheckPayPaid once the order is
// paid; either of its two buttons stops the watch and queries once, and the
// dialog ends on that answer; its close button ends it with kCheckPayClosed.
//
// The rules are in CCheckPayPresenter (checkpaypresenter.h); this class
// starts the query tasks on the window kit and routes the events.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/task/asynctask.h"
#include "desktop/pay/checkpaypresenter.h"
#include "desktop/window/windowkit.h"
#include "task/paytask.h"
#include "task/taskresult.h"

class CCheckPayDlg : public CZarixDialog {
public:
    // Makes the query task (CSelectOrderTask with the kit's sink); tests
    // give tasks of their own.
    using QueryMaker =
        std::function<TaskPtrOf<CSelectOrderTask>(ITaskSink* sink, const std::wstring& orderNo, int queries)>;

    // orderNo: the decimal text of the order's id.  makeQuery: null for
    // CSelectOrderTask.
    explicit CCheckPayDlg(std::wstring orderNo, QueryMaker makeQuery = nullptr);

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

    const CCheckPayPresenter& Presenter() const { return m_presenter; }

private:
    void OnOpened() override;

    QueryMaker m_makeQuery;
    CCheckPayPresenter m_presenter;
};
