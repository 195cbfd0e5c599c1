/*
 * Connects the pay presenter to the window, the task kit and the outside functions. MakePort turns
 * each request of the presenter into a posted task, a control change, a notice or a modal check;
 * task results and routed events go back into the presenter, which alone decides the next step.
 * The outside functions that the caller left null are filled in by the constructor, except print.
 * RunPayDialog builds the dialog on the stack and blocks until it ends.
 */
#include "desktop/pay/paydlg.h"

#include <utility>

#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "desktop/adapter/payprintmcadapter.h"
#include "desktop/uicontrol/smclistviewex.h"
#include "desktop/uicontrol/smsgboxex.h"
#include "desktop/uicontrol/stoast.h"
#include "platform/soui/core/slog.h"
#include "task/paytask.h"
#include "usersystem/loginutil.h"

namespace {

// Does nothing when the control was not found, so callers can pass the result of Ctl unchecked;
// SetEnabled does the same.
void SetShown(SOUI::SWindow* w, bool shown) {
    if (w) w->SetVisible(shown ? TRUE : FALSE, TRUE);
}

void SetEnabled(SOUI::SWindow* w, bool enabled) {
    if (w) w->EnableWindow(enabled ? TRUE : FALSE, TRUE);
}

}  // namespace

bool OpenPaymentPageOfOrder(int64_t orderId, const PayPageKey& key) {
    const std::string page = PaymentPageAddress(BuildSettings::Get("webHost"), orderId, key);
    // An empty address means that the host, the order id or the key was refused. The false answer
    // makes the presenter show PageFailed and leave the dialog open for another try.
    if (page.empty()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "payment page of order %lld: no valid web host or page key",
             static_cast<long long>(orderId));
        return false;
    }
    // The address carries a secret: only its order id goes to the log.
    ZLOG(SOUI::LOG_LEVEL_INFO, "opening the payment page of order %lld", static_cast<long long>(orderId));
    return CLoginUtil::OpenSecretURL(Utf8ToWide(page));
}

CPayPresenter::Port CPayDlg::MakePort() {
    CPayPresenter::Port port;
    port.postOrder = [this](int64_t printerId, const TextIdArray& printNos) {
        return Tasks().Post(m_outside.makeOrder(CWindowTasks::Sink(), printerId, printNos),
                            [this](const TaskResultOf<CCreatePayOrderTask>& r) {
                                if (r.data) {
                                    m_presenter.OnOrderResult(r.task.GetId(), r.code, r.data->data,
                                                              r.data->msg);
                                } else {
                                    // Without data there is no order to pay, so this must never
                                    // look like a success: code 0 becomes 1, while another code,
                                    // say 5, is passed on as it is.
                                    m_presenter.OnOrderResult(r.task.GetId(), r.code == 0 ? 1 : r.code,
                                                              PayPrintOrder(), std::string());
                                }
                            });
    };
    port.cancelTasks = [this] { Tasks().CancelAll(); };
    port.setBusy = [this](bool busy) { SetBusy(busy); };
    port.enableClose = [this](bool enabled) { SetEnabled(Ctl(L"btn_close"), enabled); };
    port.postPageCode = [this](int64_t orderId) {
        return Tasks().Post(m_outside.makePageCode(CWindowTasks::Sink(), orderId),
                            [this](const TaskResultOf<CPayPageCodeTask>& r) {
                                PayPageKey key;
                                // The one-time code wins when the reply has one, and the print
                                // token is used only when the code is empty. After a failed task
                                // the key keeps its default state, and the code passed on follows
                                // from Usable() rather than from the task's own code.
                                if (r.Succeeded() && r.data)
                                    key = r.data->data.code.empty()
                                              ? PayPageKey::OfToken(r.data->data.printToken)
                                              : PayPageKey::OfCode(r.data->data.code);
                                m_presenter.OnPageCodeResult(r.task.GetId(), key.Usable() ? 0 : 1, key);
                            });
    };
    port.openPaymentPage = [this](int64_t orderId, const PayPageKey& key) {
        return m_outside.openPaymentPage(orderId, key);
    };
    // The check is modal over this window, so the call returns only when the check has ended.
    // Events of this dialog can arrive meanwhile; the presenter's m_paying and m_endCode cover
    // that.
    port.runCheck = [this](int64_t orderId) { return m_outside.runCheck(m_hWnd, orderId); };
    port.print = [this](const TextIdArray& printNos) {
        if (m_outside.print) {
            m_outside.print(printNos);
        } else {
            ZLOG(SOUI::LOG_LEVEL_ERROR, "a paid order has no print sink; %zu job(s) not printed",
                 printNos.size());
        }
    };
    port.notify = [this](PayNotice notice, const std::wstring& detail) { Notify(notice, detail); };
    port.end = [this](int code) { EndDialog(code); };
    return port;
}

CPayDlg::CPayDlg(PayPrintObject price, PayDialogOutside outside)
    : CZarixDialog(L"LAYOUT:XML_PAY_DLG", L"dlg_pay"),
      m_outside(std::move(outside)),
      m_presenter(std::move(price), MakePort()) {
    // Only null members get a default, so a function given by the caller stays in place. This must
    // be done before the first event or result, because the port's lambdas call these members
    // without testing them.
    if (!m_outside.makeOrder)
        m_outside.makeOrder = [](ITaskSink* sink, int64_t printerId,
                                 const TextIdArray& printNos) -> TaskPtrOf<CCreatePayOrderTask> {
            return std::make_unique<CCreatePayOrderTask>(sink, printerId, printNos);
        };
    if (!m_outside.makePageCode)
        m_outside.makePageCode = [](ITaskSink* sink, int64_t orderId) -> TaskPtrOf<CPayPageCodeTask> {
            return std::make_unique<CPayPageCodeTask>(sink, orderId);
        };
    if (!m_outside.openPaymentPage) m_outside.openPaymentPage = OpenPaymentPageOfOrder;
    if (!m_outside.runCheck)
        m_outside.runCheck = [](SOUI::HWND parent, int64_t orderId) {
            // The check takes the id as decimal text, so order 42 is passed as "42". The object
            // lives on the stack for the whole modal run, and its end code is the answer.
            CCheckPayDlg check(std::to_wstring(orderId));
            return static_cast<int>(check.DoModal(parent));
        };
}

CPayDlg::~CPayDlg() = default;

void CPayDlg::OnInitDialog() {
    const PayPrintObject& price = m_presenter.Price();
    if (auto* list = FindChildByName2<SOUI::SMcListViewEx>(L"mclv_file_list")) {
        SOUI::SAutoRefPtr<CPayPrintMcAdapter> adapter;
        // Attach takes over the reference that the new object starts with; adding another one here
        // would keep the adapter from ever being freed.
        adapter.Attach(new CPayPrintMcAdapter);
        // The adapter gets its owner and rows only after the list has accepted it.
        if (list->SetAdapter(adapter)) {
            adapter->SetOwner(list);
            adapter->SetPrinterName(price.printerName);
            adapter->SetData(price.itemList);
        }
    }
    if (SOUI::SWindow* total = Ctl(L"total_price")) total->SetWindowText(price.payPrice);
    SetShown(Ctl(L"loading_panel"), false);
}

// The close button is left out on purpose of this switch: the presenter drives it through
// enableClose, because it stays disabled longer. Once the page key has arrived the busy look goes,
// but closing is possible again only after the payment check returns or the page fails to open.
void CPayDlg::SetBusy(bool busy) {
    for (const wchar_t* name : {L"btn_payandprint", L"total_price", L"mclv_file_list"})
        SetEnabled(Ctl(name), !busy);
    SetShown(Ctl(L"btn_payandprint"), !busy);
    SetShown(Ctl(L"loading_panel"), busy);
}

void CPayDlg::Notify(PayNotice notice, const std::wstring& detail) {
    // A detail, such as the service's reason for refusing an order, is shown as it came; only the
    // built-in text goes through the translation.
    const SOUI::SStringW text = detail.empty() ? Tr(PayNoticeText(notice)) : SOUI::SStringW(detail.c_str());
    // The presenter ends the dialog right after the first two notices, so they get a message box.
    // After the other two the dialog stays open for another try, and a toast over it is enough.
    switch (notice) {
        case PayNotice::NoFile:
        case PayNotice::OrderFailed:
            ShowMessageBox(m_hWnd, text.c_str(), Tr(L"Zarix Printer").c_str(), SOUI::MB_OKCANCEL, GetScale());
            return;
        case PayNotice::PageFailed:
        case PayNotice::NotPaid:
            ShowToast(m_hWnd, text, GetScale(), TOAST_FAILURE);
            return;
    }
}

void CPayDlg::OnMainWindowClose() {
    // Going through the presenter rather than straight to EndDialog also cancels running tasks,
    // and it works while the close button is disabled. If a payment check is open, the presenter
    // sees the end code when the check returns and does not print.
    m_presenter.Run(PayAction::Close);
}

SOUI::BOOL CPayDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed = RouteEvent(PayRoutes(), evt, [this](PayAction action, SOUI::EventArgs*) {
        m_presenter.Run(action);
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}

int RunPayDialog(SOUI::HWND owner, const PayPrintObject& price,
                 std::function<void(const TextIdArray& printNos)> print) {
    PayDialogOutside outside;
    // Only the print sink is set here; the constructor supplies the rest.
    outside.print = std::move(print);
    CPayDlg dlg(price, std::move(outside));
    return static_cast<int>(dlg.DoModal(owner));
}
