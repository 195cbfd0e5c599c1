// The pay-per-print dialog's rules, without a window: its routes, the
// order of the priced files, the payment page of the order and what the
// payment check's end code leads to.  CPayDlg (paydlg.h) shows what this
// decides; the tests drive it from tables.
//
// The road: Pay and Print creates one pay order for the print numbers of
// the priced files, asks the service how the payer is known on the order's
// payment page (busy look while either runs), opens the page in the browser
// and runs the payment check over the dialog.  A service that issues
// one-time page codes gives a code (a code opens the page once, so every
// opening asks anew); one that does not has the page take the payer's print
// token.  Paid: the registered jobs are printed once, through the opener's
// print sink, and the dialog ends with kEndOk.  Unpaid: a toast, and the
// next Pay and Print offers the same order again.  The close button (or the
// main window's close) ends it with kEndCancel at any time; every task the
// dialog started is cancelled with its sink detached when it ends.
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "common/records/payrecords.h"
#include "desktop/window/routetable.h"
#include "module/servermodule.h"

enum class PayAction { Close, PayAndPrint };

// Every route of the pay dialog.
const RouteTable<PayAction>& PayRoutes();

// What the pay dialog tells the user; the view shows the source text
// translated (and a reply's message as it came).
enum class PayNotice {
    NoFile,       // message box "Failed to create order, no print file selected"
    OrderFailed,  // message box with the reply's message, or the generic text
    PageFailed,   // toast: the payment page could not be opened
    NotPaid,      // toast "This order has not been paid yet, please pay again"
};
const wchar_t* PayNoticeText(PayNotice notice);

// How the payment page knows the payer: a one-time code of the order's
// page, or (where no code can be had) the payer's print token.  Both are
// secrets.
struct PayPageKey {
    enum Kind { None, Code, Token } kind = None;
    std::string value;
    static PayPageKey OfCode(std::string code) { return {Code, std::move(code)}; }
    static PayPageKey OfToken(std::string token) { return {Token, std::move(token)}; }
    bool Usable() const { return kind != None && !value.empty(); }
};

// The address of the payment page of an order on the web site's https host:
// "https://<webHost>/clientPay?orderId=<id>&code=<code>" or, with a token,
// "...&token=<token>", the value percent-encoded.  Empty (so nothing is
// opened) when the host is not a plain host name (letters, digits, dots,
// dashes, an optional ":port"), the order id is not above 0 or the key is
// not usable.  The address carries a secret: it is never logged or stored
// (the browser gets it only through a private page), and it goes only to
// the cloud's hosts over https (this host, or the sign-on service that
// sends the signed-on browser on to it).
std::string PaymentPageAddress(const std::string& webHost, int64_t orderId, const PayPageKey& key);

// The print numbers of the priced files, in their order; files without a
// number are left out.
TextIdArray PayPrintNumbers(const PayPrintObject& price);

class CPayPresenter {
public:
    // What the presenter asks of its window.
    struct Port {
        // Starts the order task; answers its id, or -1 when not started.
        std::function<int(int64_t printerId, const TextIdArray& printNos)> postOrder;
        // Cancels every task the dialog started, sinks detached.
        std::function<void()> cancelTasks;
        // Busy look on (ordering) or off.
        std::function<void(bool busy)> setBusy;
        // Enables or disables the close button.
        std::function<void(bool enabled)> enableClose;
        // Starts the task asking how the payer is known on the order's
        // payment page (a one-time code, or the print token where the
        // service issues no codes); answers its id, or -1 when not started.
        std::function<int(int64_t orderId)> postPageCode;
        // Opens the order's payment page with the key in the browser; false
        // when it could not (no valid host).
        std::function<bool(int64_t orderId, const PayPageKey& key)> openPaymentPage;
        // Runs the payment check modally; answers its end code.
        std::function<int(int64_t orderId)> runCheck;
        // Prints the paid jobs through a sink that outlives the dialog and
        // shows a failure of that print.
        std::function<void(const TextIdArray& printNos)> print;
        // Tells the user; detail: a reply's message (may be empty).
        std::function<void(PayNotice notice, const std::wstring& detail)> notify;
        // Ends the dialog with the code.
        std::function<void(int code)> end;
    };

    CPayPresenter(PayPrintObject price, Port port);

    void Run(PayAction action);
    // The order task's result: code 0 with the created order, else its
    // failure with the reply (message may be empty).  A result of a task
    // the presenter is not waiting for, or one after the end, is dropped.
    void OnOrderResult(int taskId, int code, const PayPrintOrder& order, const std::string& message);
    // The page-code task's result: code 0 with the key, else its failure;
    // a failure or an unusable key opens no page (Pay and Print tries
    // again).  Dropped as OnOrderResult drops.
    void OnPageCodeResult(int taskId, int code, const PayPageKey& key);

    const PayPrintObject& Price() const { return m_price; }
    bool OrderCreated() const { return m_orderCreated; }
    const PayPrintOrder& Order() const { return m_order; }
    bool Ordering() const { return m_orderTask > 0; }
    bool AskingPageCode() const { return m_codeTask > 0; }
    bool Printed() const { return m_printed; }
    int EndCode() const { return m_endCode; }

private:
    void AskPageCode();
    void Pay(const PayPageKey& key);
    void End(int code);

    PayPrintObject m_price;
    Port m_port;
    PayPrintOrder m_order;
    bool m_orderCreated = false;
    TextIdArray m_printNos;
    int m_orderTask = -1;   // the running order task, -1 when none
    int m_codeTask = -1;    // the running page-code task, -1 when none
    bool m_paying = false;  // the payment page and check are running
    bool m_printed = false;
    int m_endCode = 0;
};
