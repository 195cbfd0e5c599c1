// The payment check's rules, without a window: its routes, the watch of the
// pay order (60 queries two seconds apart), the single query of its two
// buttons and its end codes.  CCheckPayDlg (checkpaydlg.h) shows what this
// decides; the tests drive it from tables.
//
// Either button asks the service once, at once, and the dialog ends on that
// answer: paid (kCheckPayPaid) or not (kCheckPayUnpaid).  Pressed while the
// watch runs, the button cancels the watch first: the user presses it right
// after paying, when the watch's last answer predates the payment.  Pressed
// again while its query runs, it does nothing.
//
// Threads: the UI thread only.  Query results come through the window's
// task kit, already on the UI thread.
#pragma once

#include <functional>
#include <string>

#include "desktop/window/routetable.h"

enum class CheckPayAction { Close, Confirm };

// Every route of the payment check: the close button, and the two buttons
// ("Payment Completed", "There is a problem ...") that both confirm.
const RouteTable<CheckPayAction>& CheckPayRoutes();

// End codes of the payment check; the pay dialog acts on them.
constexpr int kCheckPayPaid = 1;    // a query found the order paid: print
constexpr int kCheckPayUnpaid = 2;  // a button's query did not find it paid
constexpr int kCheckPayClosed = 7;  // the close button: nothing further

// Queries of the watch that starts when the dialog opens; the task waits
// two seconds between them (CSelectOrderTask::kPeriodMs).
constexpr int kCheckPayWatchQueries = 60;

class CCheckPayPresenter {
public:
    // What the presenter asks of its window.
    struct Port {
        // Starts a query task for the order with that many attempts;
        // answers its id, or -1 when it was not started.
        std::function<int(const std::wstring& orderNo, int queries)> postQuery;
        // Cancels the query with its sink detached: no result of it comes.
        std::function<void(int id)> cancel;
        // Ends the dialog with the code.
        std::function<void(int code)> end;
    };

    // orderNo: the decimal text of the order's 64-bit id.
    CCheckPayPresenter(std::wstring orderNo, Port port);

    // The dialog opened: starts the watch.
    void Open();
    void Run(CheckPayAction action);
    // A query's result: 0 the order is paid, anything else not (or not
    // known).  A result of a task other than the running one, or one that
    // arrives after the end, is dropped.
    void OnQueryResult(int taskId, int code);

    bool Querying() const { return m_querying; }
    // A button's query was made (it is the one running while Querying).
    bool UserQuery() const { return m_userQuery; }
    // The code the dialog ended with, 0 while it runs.  The first end
    // holds; nothing runs after it.
    int EndCode() const { return m_endCode; }

private:
    void StartQuery(int queries);
    void CancelQuery();
    void End(int code);

    std::wstring m_orderNo;
    Port m_port;
    bool m_querying = false;
    int m_taskId = -1;
    bool m_userQuery = false;  // set by a button's query, never reset
    int m_endCode = 0;
};
