/*
 * Decides the course of a payment: create the order, get a page key, open the page, run the check,
 * print, end. Run starts it, and the two result methods carry it on as the tasks answer; both then
 * lead to Pay, which runs the last steps in one call. m_orderTask, m_codeTask and m_paying mark
 * the step under way, and a non-zero m_endCode stops everything after it. A created order is kept,
 * so a later attempt starts again at the page key.
 */
#include "desktop/pay/paypresenter.h"

#include <cctype>
#include <utility>

#include "common/textencoding.h"
#include "desktop/pay/checkpaypresenter.h"
#include "desktop/window/windowkit.h"

const RouteTable<PayAction>& PayRoutes() {
    static const RouteTable<PayAction> routes = {
        {kEventCommand, L"btn_close", PayAction::Close},
        {kEventCommand, L"btn_payandprint", PayAction::PayAndPrint},
    };
    return routes;
}

const wchar_t* PayNoticeText(PayNotice notice) {
    switch (notice) {
        case PayNotice::NoFile:
            return L"Failed to create order, no print file selected";
        case PayNotice::OrderFailed:
            return L"Failed to create order";
        case PayNotice::PageFailed:
            return L"The payment page could not be opened, please try again";
        case PayNotice::NotPaid:
            return L"This order has not been paid yet, please pay again";
    }
    // Reached only by a value outside the enumeration; the switch covers the four named notices.
    return L"";
}

namespace {

// Accepts a bare name with an optional port, so that nothing in the setting can add a path, a user
// part or a query to the address. For "print-1:8080" the name is "print-1" and the port "8080"; a
// second colon would land in the port and fail the digit test.
bool IsPlainHost(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    const size_t colon = host.find(':');
    // Without a colon the position is npos, and substr then gives the whole host.
    const std::string name = host.substr(0, colon);
    if (name.empty() || name.front() == '.' || name.front() == '-') return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    if (colon == std::string::npos) return true;
    const std::string port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

std::string PaymentPageAddress(const std::string& webHost, int64_t orderId, const PayPageKey& key) {
    if (!IsPlainHost(webHost) || orderId <= 0 || !key.Usable()) return {};
    // The kind of key chooses the parameter name, so order 42 gives orderId=42 followed by code or
    // token. The value is encoded because a character such as & would otherwise start a new
    // parameter.
    return "https://" + webHost + "/clientPay?orderId=" + std::to_string(orderId) +
           (key.kind == PayPageKey::Code ? "&code=" : "&token=") + UrlEncode(key.value);
}

TextIdArray PayPrintNumbers(const PayPrintObject& price) {
    TextIdArray numbers;
    // Items without a print number are left out: three items of which one has none give two
    // numbers. An empty result makes Run refuse the order.
    for (const PayPrintInfo& item : price.itemList)
        if (!item.printNo.IsEmpty()) numbers.emplace_back(item.printNo);
    return numbers;
}

CPayPresenter::CPayPresenter(PayPrintObject price, Port port)
    : m_price(std::move(price)), m_port(std::move(port)) {}

void CPayPresenter::Run(PayAction action) {
    if (m_endCode != 0) return;
    switch (action) {
        case PayAction::Close:
            End(kEndCancel);
            return;
        case PayAction::PayAndPrint:
            // One order, one page code and one payment at a time: a second
            // click while any of them runs does nothing.
            if (m_orderTask > 0 || m_codeTask > 0 || m_paying) return;
            // The order exists already, from an attempt that did not end in payment. Only a new
            // page key is requested, so the user never gets a second order for the same files. The
            // busy look must come before AskPageCode, which takes it back at once if the task
            // cannot start.
            if (m_orderCreated) {
                if (m_port.setBusy) m_port.setBusy(true);
                if (m_port.enableClose) m_port.enableClose(false);
                AskPageCode();
                return;
            }
            m_printNos = PayPrintNumbers(m_price);
            if (m_printNos.empty()) {
                if (m_port.notify) m_port.notify(PayNotice::NoFile, {});
                End(kEndCancel);
                return;
            }
            // The id is stored only when the call returns, so the result has to arrive later; one
            // delivered inside the call would not match and would be dropped.
            m_orderTask = m_port.postOrder ? m_port.postOrder(m_price.printerId, m_printNos) : -1;
            if (m_orderTask <= 0) {
                m_orderTask = -1;
                if (m_port.notify) m_port.notify(PayNotice::OrderFailed, {});
                End(kEndCancel);
                return;
            }
            if (m_port.setBusy) m_port.setBusy(true);
            if (m_port.enableClose) m_port.enableClose(false);
            return;
    }
}

void CPayPresenter::OnOrderResult(int taskId, int code, const PayPrintOrder& order,
                                  const std::string& message) {
    if (m_endCode != 0 || taskId != m_orderTask) return;
    m_orderTask = -1;
    // Code 0 alone is not enough: without a positive id there is nothing to pay for.
    if (code != 0 || order.id <= 0) {
        if (m_port.setBusy) m_port.setBusy(false);
        // The reply's message tells the user why; the dialog ends as the
        // opener expects of a failed order.
        if (m_port.notify) m_port.notify(PayNotice::OrderFailed, Utf8ToWide(message));
        End(kEndCancel);
        return;
    }
    m_orderCreated = true;
    m_order = order;
    AskPageCode();
}

void CPayPresenter::AskPageCode() {
    // The busy look and the disabled close button set by Run stay on while this task runs.
    m_codeTask = m_port.postPageCode ? m_port.postPageCode(m_order.id) : -1;
    if (m_codeTask > 0) return;
    m_codeTask = -1;
    if (m_port.setBusy) m_port.setBusy(false);
    Pay(PayPageKey());  // no key: the page is not opened and the user is told
}

void CPayPresenter::OnPageCodeResult(int taskId, int code, const PayPageKey& key) {
    if (m_endCode != 0 || taskId != m_codeTask) return;
    m_codeTask = -1;
    if (m_port.setBusy) m_port.setBusy(false);
    // A refused answer opens nothing, whatever it carries.
    Pay(code == 0 ? key : PayPageKey());
}

void CPayPresenter::Pay(const PayPageKey& key) {
    // Set before the page and the modal check, during which a further click can reach Run. Each
    // way out clears it, otherwise Pay and Print would stay dead.
    m_paying = true;
    const bool opened = key.Usable() && m_port.openPaymentPage && m_port.openPaymentPage(m_order.id, key);
    if (!opened) {
        m_paying = false;
        if (m_port.enableClose) m_port.enableClose(true);
        if (m_port.notify) m_port.notify(PayNotice::PageFailed, {});
        return;
    }
    // With no check to run, the payment counts as not confirmed: nothing is printed and the dialog
    // stays open.
    const int checked = m_port.runCheck ? m_port.runCheck(m_order.id) : kCheckPayClosed;
    m_paying = false;
    if (m_endCode != 0) return;  // the dialog ended while the check ran
    if (m_port.enableClose) m_port.enableClose(true);
    if (checked == kCheckPayPaid) {
        // The jobs are handed over at most once, and before End closes the dialog.
        if (!m_printed) {
            m_printed = true;
            if (m_port.print) m_port.print(m_printNos);
        }
        End(kEndOk);
    } else if (checked == kCheckPayUnpaid) {
        // A closed check gives no notice; the dialog just stays open with its order, ready for
        // another click.
        if (m_port.notify) m_port.notify(PayNotice::NotPaid, {});
    }
}

void CPayPresenter::End(int code) {
    if (m_endCode != 0) return;
    // Set before the port is called, so that anything coming back from cancelTasks or end finds
    // the presenter ended. The code must not be 0, which means still running.
    m_endCode = code;
    m_orderTask = -1;
    m_codeTask = -1;
    if (m_port.cancelTasks) m_port.cancelTasks();
    if (m_port.end) m_port.end(code);
}
