// The pay dialog's and the payment check's rules from tables, without a
// display: routes, the watch and the button queries with their end codes,
// the order, the payment page's address, the print after payment (once)
// and every task cancelled at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/textencoding.h"
#include "desktop/pay/checkpaypresenter.h"
#include "desktop/pay/paypresenter.h"
#include "desktop/window/windowkit.h"

namespace {

// ---- the payment check --------------------------------------------------------------

// The check's window: what the presenter asked of it, as text.
struct FakeCheckWindow {
    // Calls are kept in order and compared as a whole list, so an extra, missing or misplaced call
    // fails a test.
    std::vector<std::string> calls;
    // The first query that starts gets id 5 and the next one 6. The result steps in the tables
    // below name these ids, so changing the start value means changing the tables.
    int nextId = 5;
    // A refused query is still recorded, but it returns -1 and uses up no id.
    bool refuse = false;
    // The three callbacks hold this pointer, so the window must outlive the presenter. The tests
    // declare the window first, which destroys it last.
    CCheckPayPresenter::Port Port() {
        return {[this](const std::wstring& no, int queries) {
                    calls.push_back("query " + WideToUtf8(no) + " x" + std::to_string(queries));
                    return refuse ? -1 : nextId++;
                },
                [this](int id) { calls.push_back("cancel " + std::to_string(id)); },
                [this](int code) { calls.push_back("end " + std::to_string(code)); }};
    }
};

TEST(CheckPayRules, RoutesBothButtonsToConfirmAndTheCloseButtonToClose) {
    EXPECT_EQ(CheckPayRoutes().Duplicate(), nullptr);
    const struct {
        const wchar_t* sender;
        CheckPayAction action;
    } rows[] = {{L"btn_close", CheckPayAction::Close},
                {L"btn_ok", CheckPayAction::Confirm},
                {L"btn_retry", CheckPayAction::Confirm}};
    for (const auto& row : rows) {
        const auto* route = CheckPayRoutes().Find(kEventCommand, row.sender);
        // Stops the test on a missing route, because the next line dereferences it.
        ASSERT_NE(route, nullptr) << WideToUtf8(row.sender);
        EXPECT_EQ(route->action, row.action) << WideToUtf8(row.sender);
    }
    // The event is part of the key: the same button that confirms on a command has no route for a
    // hover.
    EXPECT_EQ(CheckPayRoutes().Find(kEventHover, L"btn_ok"), nullptr);
}

// One step of a script: an action, or a result of the task with that id.
struct Step {
    // Confirm and Close steps leave id and code at 0, as the loop below reads those two for a
    // Result alone.
    enum Kind { Confirm, Close, Result } kind;
    int id = 0;
    int code = 0;
};

// Opening starts the watch, a query with 60 tries under id 5; a click replaces it with a single
// try under id 6. An unpaid watch leaves the dialog open, while an unpaid click query ends it with
// 2. For example, Confirm followed by result 6 with code 1 gives cancel 5, query 42 x1 and end 2.
TEST(CheckPayRules, TheWatchTheButtonsAndTheCloseEndAsTheCallerExpects) {
    const struct {
        const char* label;
        std::vector<Step> steps;
        std::vector<std::string> calls;  // after "query 42 x60"
        int endCode;
    } rows[] = {
        {"paid during the watch ends with 1 without a click", {{Step::Result, 5, 0}}, {"end 1"}, 1},
        {"a click during the watch cancels it and queries once; paid ends with 1",
         {{Step::Confirm}, {Step::Result, 6, 0}},
         {"cancel 5", "query 42 x1", "end 1"},
         1},
        {"a click during the watch cancels it and queries once; unpaid ends with 2",
         {{Step::Confirm}, {Step::Result, 6, 1}},
         {"cancel 5", "query 42 x1", "end 2"},
         2},
        {"the cancelled watch's late answer is dropped: the click's query decides",
         {{Step::Confirm}, {Step::Result, 5, 0}, {Step::Result, 6, 1}},
         {"cancel 5", "query 42 x1", "end 2"},
         2},
        {"the watch ends unpaid: the dialog stays idle", {{Step::Result, 5, 1}}, {}, 0},
        {"after the watch a click queries once; paid ends with 1",
         {{Step::Result, 5, 1}, {Step::Confirm}, {Step::Result, 6, 0}},
         {"query 42 x1", "end 1"},
         1},
        {"after the watch a click queries once; unpaid ends with 2",
         {{Step::Result, 5, 1}, {Step::Confirm}, {Step::Result, 6, 2}},
         {"query 42 x1", "end 2"},
         2},
        {"a click while its own query runs waits for its answer",
         {{Step::Result, 5, 1}, {Step::Confirm}, {Step::Confirm}},
         {"query 42 x1"},
         0},
        {"close during the watch cancels it and ends with 7", {{Step::Close}}, {"cancel 5", "end 7"}, 7},
        {"close in idle ends with 7", {{Step::Result, 5, 1}, {Step::Close}}, {"end 7"}, 7},
        {"a late result of the cancelled watch reaches nothing",
         {{Step::Close}, {Step::Result, 5, 0}, {Step::Confirm}},
         {"cancel 5", "end 7"},
         7},
        {"a result of another task is dropped", {{Step::Result, 9, 0}}, {}, 0},
        {"two quick clicks during the watch: one query, its answer ends",
         {{Step::Confirm}, {Step::Confirm}, {Step::Result, 6, 0}},
         {"cancel 5", "query 42 x1", "end 1"},
         1},
    };
    for (const auto& row : rows) {
        FakeCheckWindow window;
        CCheckPayPresenter check(L"42", window.Port());
        // The watch starts here, not in the constructor's caller steps, so every row begins with
        // id 5 already running.
        check.Open();
        for (const Step& s : row.steps) {
            if (s.kind == Step::Confirm) check.Run(CheckPayAction::Confirm);
            if (s.kind == Step::Close) check.Run(CheckPayAction::Close);
            if (s.kind == Step::Result) check.OnQueryResult(s.id, s.code);
        }
        // The watch's own query is common to all rows, so it is put in front here and the rows
        // list what follows it.
        std::vector<std::string> expected = {"query 42 x60"};
        expected.insert(expected.end(), row.calls.begin(), row.calls.end());
        EXPECT_EQ(window.calls, expected) << row.label;
        // An end code of 0 in a row means that the dialog is still open after the last step.
        EXPECT_EQ(check.EndCode(), row.endCode) << row.label;
    }
}

TEST(CheckPayRules, AButtonQueryThatCannotStartEndsUnpaid) {
    FakeCheckWindow window;
    CCheckPayPresenter check(L"42", window.Port());
    // Set before Open, so the watch is refused as well: nothing is being queried and the dialog
    // stays open. The click then tries a query of its own, gets -1 too, and has to end as unpaid
    // because no answer could ever arrive.
    window.refuse = true;
    check.Open();
    EXPECT_FALSE(check.Querying());
    check.Run(CheckPayAction::Confirm);
    EXPECT_EQ(check.EndCode(), kCheckPayUnpaid);
}

// ---- the pay dialog -----------------------------------------------------------------

PayPrintObject Price(std::vector<const wchar_t*> numbers) {
    PayPrintObject price;
    for (const wchar_t* n : numbers) {
        PayPrintInfo item;
        item.printNo = n;
        item.fileName = L"a.pdf";
        price.itemList.push_back(item);
    }
    price.payPrice = L"1.20";
    // This printer id is the 77 in the expected "order 77" entries.
    price.printerId = 77;
    return price;
}

// Joins the numbers with commas and no trailing one: P1 and P2 give "P1,P2", and an empty list
// gives an empty text.
std::string Numbers(const TextIdArray& numbers) {
    std::string text;
    for (const auto& n : numbers) text += (text.empty() ? "" : ",") + n.ToJsonValue().asString();
    return text;
}

// The pay dialog's window and outside: every call as text; the check
// dialog answers from a queue.
struct FakePayWindow {
    std::vector<std::string> calls;
    // Answers are taken from the front, one for each check. Once the queue is empty a check
    // answers as closed, so a test that sets none still gets a defined result.
    std::vector<int> checkAnswers;
    bool pageOpens = true;
    // When false, the code request is recorded but returns -1, as for a task that could not start.
    bool codeStarts = true;
    // Orders and page codes share this counter: the order gets id 3, the first page code 4, and
    // each later code the next number. The results fed in by the tests rely on that.
    int nextId = 3;
    CPayPresenter* presenter = nullptr;
    // Runs inside the modal check (the main window's close, a late result).
    std::function<void()> duringCheck;
    CPayPresenter::Port Port() {
        CPayPresenter::Port p;
        p.postOrder = [this](int64_t printer, const TextIdArray& nos) {
            calls.push_back("order " + std::to_string(printer) + " " + Numbers(nos));
            return nextId++;
        };
        p.cancelTasks = [this] { calls.push_back("cancel all"); };
        p.setBusy = [this](bool busy) { calls.push_back(busy ? "busy" : "idle"); };
        p.enableClose = [this](bool on) { calls.push_back(on ? "close on" : "close off"); };
        p.postPageCode = [this](int64_t id) {
            calls.push_back("code " + std::to_string(id));
            return codeStarts ? nextId++ : -1;
        };
        p.openPaymentPage = [this](int64_t id, const PayPageKey& key) {
            // A token is marked in the text and a code is not, so "page 5 c1" stands for a code
            // and a token would read "page 5 token t1".
            calls.push_back("page " + std::to_string(id) + (key.kind == PayPageKey::Token ? " token " : " ") +
                            key.value);
            return pageOpens;
        };
        p.runCheck = [this](int64_t id) {
            calls.push_back("check " + std::to_string(id));
            // Runs before the answer is taken, so whatever the hook does to the presenter has
            // already happened when the answer is returned to it.
            if (duringCheck) duringCheck();
            const int answer = checkAnswers.empty() ? kCheckPayClosed : checkAnswers.front();
            if (!checkAnswers.empty()) checkAnswers.erase(checkAnswers.begin());
            return answer;
        };
        p.print = [this](const TextIdArray& nos) { calls.push_back("print " + Numbers(nos)); };
        p.notify = [this](PayNotice n, const std::wstring& detail) {
            calls.push_back(std::string("notify ") + WideToUtf8(PayNoticeText(n)) +
                            (detail.empty() ? "" : " / " + WideToUtf8(detail)));
        };
        p.end = [this](int code) { calls.push_back("end " + std::to_string(code)); };
        return p;
    }
};

// Fills in the id alone; the other fields keep their defaults, so the flow under test has to
// manage with just that.
PayPrintOrder OrderOf(int64_t id) {
    PayPrintOrder order;
    order.id = id;
    return order;
}

TEST(PayRules, RoutesTheCloseAndPayButtons) {
    EXPECT_EQ(PayRoutes().Duplicate(), nullptr);
    EXPECT_EQ(PayRoutes().Find(kEventCommand, L"btn_close")->action, PayAction::Close);
    EXPECT_EQ(PayRoutes().Find(kEventCommand, L"btn_payandprint")->action, PayAction::PayAndPrint);
}

// Walks the whole successful path: order under id 3, page code under id 4, page, check, print,
// end. The extra clicks and the repeated code result must leave no trace in the calls, which is
// why the full list is compared.
TEST(PayRules, PaidPrintsTheItemsOnceAndEndsWith1) {
    FakePayWindow w;
    w.checkAnswers = {kCheckPayPaid};
    CPayPresenter pay(Price({L"P1", L"P2"}), w.Port());
    pay.Run(PayAction::PayAndPrint);
    pay.Run(PayAction::PayAndPrint);  // a second quick click while ordering
    pay.OnOrderResult(3, 0, OrderOf(901), "");
    pay.Run(PayAction::PayAndPrint);  // and while the page's code is asked for
    pay.OnPageCodeResult(4, 0, PayPageKey::OfCode("c1"));
    pay.OnPageCodeResult(4, 0, PayPageKey::OfCode("c1"));  // a repeated result opens nothing
    // The close button stays off from the order until the check returns, while the busy look
    // already ends before the page opens. Printing comes before the tasks are cancelled and the
    // dialog ends.
    const std::vector<std::string> expected = {"order 77 P1,P2", "busy",        "close off", "code 901",
                                               "idle",           "page 901 c1", "check 901", "close on",
                                               "print P1,P2",    "cancel all",  "end 1"};
    EXPECT_EQ(w.calls, expected);
    EXPECT_TRUE(pay.Printed());
}

TEST(PayRules, UnpaidShowsTheToastAndPayAgainReopensTheSameOrder) {
    FakePayWindow w;
    // The three answers cover three outcomes: unpaid shows a notice, closed returns silently, and
    // paid prints and ends. After either of the first two the dialog stays open for another click.
    w.checkAnswers = {kCheckPayUnpaid, kCheckPayClosed, kCheckPayPaid};
    CPayPresenter pay(Price({L"P1"}), w.Port());
    pay.Run(PayAction::PayAndPrint);
    pay.OnOrderResult(3, 0, OrderOf(5), "");
    pay.OnPageCodeResult(4, 0, PayPageKey::OfCode("c1"));
    pay.Run(PayAction::PayAndPrint);
    // No new order is posted on the second and third click, so the ids run on as 5 and 6, both for
    // page codes.
    pay.OnPageCodeResult(5, 0, PayPageKey::OfCode("c2"));
    pay.Run(PayAction::PayAndPrint);
    pay.OnPageCodeResult(6, 0, PayPageKey::OfCode("c3"));
    // Each opening of the page has its own code: a code opens it once.
    const std::vector<std::string> expected = {
        "order 77 P1",
        "busy",
        "close off",
        "code 5",
        "idle",
        "page 5 c1",
        "check 5",
        "close on",
        "notify This order has not been paid yet, please pay again",  //
        "busy",
        "close off",
        "code 5",
        "idle",
        "page 5 c2",
        "check 5",
        "close on",  //
        "busy",
        "close off",
        "code 5",
        "idle",
        "page 5 c3",
        "check 5",
        "close on",
        "print P1",
        "cancel all",
        "end 1"};
    EXPECT_EQ(w.calls, expected);
}

// A failed order ends the dialog at once with 2. The reply's message is appended as detail when
// there is one; an empty message leaves the generic text alone.
TEST(PayRules, FailuresEndWith2AndSayWhy) {
    const struct {
        const char* label;
        PayPrintObject price;
        int code;
        const char* message;
        std::vector<std::string> tail;  // after the order and the busy look
    } rows[] = {
        {"a refused order shows the reply's message",
         Price({L"P1"}),
         1,
         "printer offline",
         {"idle", "notify Failed to create order / printer offline", "cancel all", "end 2"}},
        {"an order without message shows the generic text",
         Price({L"P1"}),
         2,
         "",
         {"idle", "notify Failed to create order", "cancel all", "end 2"}},
    };
    for (const auto& row : rows) {
        FakePayWindow w;
        CPayPresenter pay(row.price, w.Port());
        pay.Run(PayAction::PayAndPrint);
        pay.OnOrderResult(3, row.code, PayPrintOrder(), row.message);
        std::vector<std::string> expected = {"order 77 P1", "busy", "close off"};
        expected.insert(expected.end(), row.tail.begin(), row.tail.end());
        EXPECT_EQ(w.calls, expected) << row.label;
        EXPECT_EQ(pay.EndCode(), kEndCancel) << row.label;
    }
}

// An empty item list is caught before anything starts, so neither the order nor the busy look
// appears among the calls.
TEST(PayRules, NoFileShowsTheBoxAndEndsWithoutAnOrder) {
    FakePayWindow w;
    CPayPresenter pay(Price({}), w.Port());
    pay.Run(PayAction::PayAndPrint);
    const std::vector<std::string> expected = {"notify Failed to create order, no print file selected",
                                               "cancel all", "end 2"};
    EXPECT_EQ(w.calls, expected);
}

TEST(PayRules, ClosingCancelsTheOrderAndALateResultReachesNothing) {
    FakePayWindow w;
    CPayPresenter pay(Price({L"P1"}), w.Port());
    pay.Run(PayAction::PayAndPrint);
    pay.Run(PayAction::Close);
    // The late result is a success with the right id 3, yet it must add no call and must not count
    // as a created order, because the dialog has already ended.
    pay.OnOrderResult(3, 0, OrderOf(5), "");
    const std::vector<std::string> expected = {"order 77 P1", "busy", "close off", "cancel all", "end 2"};
    EXPECT_EQ(w.calls, expected);
    EXPECT_FALSE(pay.OrderCreated());
}

TEST(PayRules, TheMainWindowClosingDuringTheCheckPrintsNothing) {
    FakePayWindow w;
    CPayPresenter pay(Price({L"P1"}), w.Port());
    w.presenter = &pay;
    w.checkAnswers = {kCheckPayPaid};
    // Closes the pay dialog from inside its own runCheck call. The paid answer comes back only
    // afterwards, so the presenter must look at its state again after the check instead of acting
    // on the answer alone.
    w.duringCheck = [&] { pay.Run(PayAction::Close); };
    pay.Run(PayAction::PayAndPrint);
    pay.OnOrderResult(3, 0, OrderOf(5), "");
    pay.OnPageCodeResult(4, 0, PayPageKey::OfCode("c1"));
    EXPECT_FALSE(pay.Printed());
    EXPECT_EQ(pay.EndCode(), kEndCancel);
}

// Every failure on the way to the page gives the same end: buttons usable again, one notice, no
// check. The order survives and the end code stays 0, so the user can try again in the same
// dialog.
TEST(PayRules, APageThatCannotOpenRunsNoCheckAndLeavesTheOrder) {
    const struct {
        const char* label;
        bool codeStarts;
        int codeResult;
        PayPageKey key;
        bool pageOpens;
        std::vector<std::string> tail;  // after the order and the code asked
    } rows[] = {
        {"the code task cannot start", false, 0, {}, true, {"idle", "close on"}},
        {"a refused answer that still carries a code",
         true,
         1,
         PayPageKey::OfCode("c1"),
         true,
         {"idle", "close on"}},
        {"a refused answer that still carries a token",
         true,
         1,
         PayPageKey::OfToken("t1"),
         true,
         {"idle", "close on"}},
        {"a reply without a code", true, 0, PayPageKey::OfCode(""), true, {"idle", "close on"}},
        {"a reply without a token", true, 0, PayPageKey::OfToken(""), true, {"idle", "close on"}},
        {"the browser cannot open it",
         true,
         0,
         PayPageKey::OfCode("c1"),
         false,
         {"idle", "page 5 c1", "close on"}},
    };
    for (const auto& row : rows) {
        FakePayWindow w;
        w.codeStarts = row.codeStarts;
        w.pageOpens = row.pageOpens;
        CPayPresenter pay(Price({L"P1"}), w.Port());
        pay.Run(PayAction::PayAndPrint);
        pay.OnOrderResult(3, 0, OrderOf(5), "");
        // With a code task that did not start, id 4 was not handed out, so there is no result to
        // deliver.
        if (row.codeStarts) pay.OnPageCodeResult(4, row.codeResult, row.key);
        std::vector<std::string> expected = {"order 77 P1", "busy", "close off", "code 5"};
        expected.insert(expected.end(), row.tail.begin(), row.tail.end());
        // The notice is the last call in each row, after the close button is back on.
        expected.push_back("notify The payment page could not be opened, please try again");
        EXPECT_EQ(w.calls, expected) << row.label;
        EXPECT_TRUE(pay.OrderCreated()) << row.label;
        EXPECT_FALSE(pay.AskingPageCode()) << row.label;
        EXPECT_EQ(pay.EndCode(), 0) << row.label;
    }
}

TEST(PayRules, ClosingWhileTheCodeIsAskedForOpensNoPage) {
    FakePayWindow w;
    CPayPresenter pay(Price({L"P1"}), w.Port());
    pay.Run(PayAction::PayAndPrint);
    pay.OnOrderResult(3, 0, OrderOf(5), "");
    pay.Run(PayAction::Close);
    // The code arrives under the right id but after the close, so no page entry may follow "end
    // 2".
    pay.OnPageCodeResult(4, 0, PayPageKey::OfCode("late"));
    const std::vector<std::string> expected = {"order 77 P1", "busy",       "close off",
                                               "code 5",      "cancel all", "end 2"};
    EXPECT_EQ(w.calls, expected);
}

// The key is percent-encoded so that it cannot split the query: "a&b=c" becomes a%26b%3Dc and
// stays one token. A port is accepted, but an empty host, a path, a user part or a colon without a
// port gives an empty address, as do order id 0 and an empty or default key.
TEST(PayRules, ThePaymentAddressGoesOnlyToAPlainHttpsHostWithTheKeyEncoded) {
    const PayPageKey code = PayPageKey::OfCode("abc");
    const struct {
        const char* host;
        // One row uses 9000000000, which does not fit in 32 bits, so a narrowed id would show up
        // in the address.
        int64_t order;
        PayPageKey key;
        const char* address;
    } rows[] = {
        {"www.zarix.test", 12, PayPageKey::OfCode("t/k+="),
         "https://www.zarix.test/clientPay?orderId=12&code=t%2Fk%2B%3D"},
        {"www.zarix.test", 12, PayPageKey::OfToken("a&b=c"),
         "https://www.zarix.test/clientPay?orderId=12&token=a%26b%3Dc"},
        {"www.zarix.test:8443", 9000000000, code,
         "https://www.zarix.test:8443/clientPay?orderId=9000000000&code=abc"},
        {"", 12, code, ""},
        {"evil.test/x?", 12, code, ""},
        {"user@evil.test", 12, code, ""},
        {"www.zarix.test:", 12, PayPageKey::OfToken("abc"), ""},
        {"www.zarix.test", 0, code, ""},
        {"www.zarix.test", 12, PayPageKey::OfCode(""), ""},
        {"www.zarix.test", 12, PayPageKey::OfToken(""), ""},
        {"www.zarix.test", 12, PayPageKey{}, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PaymentPageAddress(row.host, row.order, row.key), row.address) << row.host;
}

}  // namespace
