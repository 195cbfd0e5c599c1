// CPayDlg: the pay-per-print dialog ("LAYOUT:XML_PAY_DLG", translation
// context "dlg_pay"): the priced files and their total, Pay and Print, the
// payment page (with a one-time code the service issues for the order, or
// the payer's print token where none can be had) and the payment check
// (CCheckPayDlg), then the print of the paid jobs.  Ends with kEndOk when the order was paid and its print
// started, kEndCancel otherwise (closed, no file, the order not created).
//
// The print-settings dialog opens it through RunPayDialog with the price
// that CBatchPrintSettingTask answered.  The rules are in CPayPresenter
// (paypresenter.h); this class starts the tasks on the window kit, shows
// the busy look and the notices and routes the events.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/records/payrecords.h"
#include "common/task/asynctask.h"
#include "desktop/pay/checkpaydlg.h"
#include "desktop/pay/paypresenter.h"
#include "desktop/window/windowkit.h"
#include "task/paytask.h"
#include "task/taskresult.h"

class CPayPrintMcAdapter;

// What the pay dialog reaches outside itself.  Each member may stay null
// for the program's own way; tests fill them.
struct PayDialogOutside {
    // Prints the paid jobs through a sink that outlives the dialog and shows
    // the print's failure (the main window's: PaidPrintStarter).  Required:
    // without it a paid order is not printed and the dialog says so in the
    // log.
    std::function<void(const TextIdArray& printNos)> print;
    // Makes the order task (CCreatePayOrderTask).
    std::function<TaskPtrOf<CCreatePayOrderTask>(ITaskSink* sink, int64_t printerId,
                                                 const TextIdArray& printNos)>
        makeOrder;
    // Makes the task asking for the page's key (CPayPageCodeTask).
    std::function<TaskPtrOf<CPayPageCodeTask>(ITaskSink* sink, int64_t orderId)> makePageCode;
    // Opens the order's payment page with the key (OpenPaymentPageOfOrder);
    // false when it could not.
    std::function<bool(int64_t orderId, const PayPageKey& key)> openPaymentPage;
    // Runs the payment check over the dialog (CCheckPayDlg); answers its
    // end code.
    std::function<int(SOUI::HWND parent, int64_t orderId)> runCheck;
};

// The program's way to the payment page: the page's address on the
// "webHost" of the build settings with the key, opened through
// CLoginUtil::OpenSecretURL (the installation's parameters added, signed on
// through the sign-on service when someone is signed in), so that the
// browser opener's arguments, which every local user can read, carry only a
// private page's path.  False when the host is not valid, the key is not
// usable or the page could not be opened.  Neither the key nor the address
// is logged or written anywhere but that private page.
bool OpenPaymentPageOfOrder(int64_t orderId, const PayPageKey& key);

class CPayDlg : public CZarixDialog {
public:
    CPayDlg(PayPrintObject price, PayDialogOutside outside);
    ~CPayDlg() override;

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

    const CPayPresenter& Presenter() const { return m_presenter; }

private:
    // The presenter's port onto this window; members are read when they
    // run, so m_outside's defaults may be set after.
    CPayPresenter::Port MakePort();
    void OnInitDialog() override;
    // The main window closes: the presenter ends (its tasks cancelled) and
    // ends the dialog.
    void OnMainWindowClose() override;
    void SetBusy(bool busy);
    void Notify(PayNotice notice, const std::wstring& detail);

    PayDialogOutside m_outside;
    CPayPresenter m_presenter;
};

// The entry of the print-settings dialog: runs the pay dialog modally over
// owner with the price and answers its end code.  print: the main window's
// print sink (PaidPrintStarter::Starter()).
int RunPayDialog(SOUI::HWND owner, const PayPrintObject& price,
                 std::function<void(const TextIdArray& printNos)> print);
