// The pay road against the local cloud, with the real dialogs and tasks
// offscreen: "Print" in the print-settings dialog on a charging printer
// prices the job, the pay dialog creates the order, asks for the payment
// page's one-time code and opens the page; the test is the browser that
// pays there.  The payment check sees the order paid and the job is printed
// once through a print sink that outlives both dialogs, as the main window's
// is.  Where the cloud issues codes the page's address carries the code,
// never the user's token, and the code opens the page once; where no code
// can be had (the local cloud with "payPageCode" off, a server error, a
// refusal, no answer) the address carries the print token, goes through the
// sign-on service to the web host with the installation's parameters, and
// is never logged.
//
// A fault must fail the test at once, not by ctest's time-out: the road
// runs three modal loops inside each other (print settings, pay, payment
// check), and a check whose order is never paid waits for the user's
// button.  RoadGuard ends the open dialogs, innermost first, as soon as the
// road cannot succeed any more, and says why.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>

#include "common/http/libcurlclient.h"
#include "desktop/pay/paidprint.h"
#include "desktop/pay/paydlg.h"
#include "desktop/print/printsettingdlg.h"
#include "desktop/uicontrol/smclistviewex.h"
#include "desktop/window/desktoptoolkit.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/smsgloop.h"
#include "task/paytask.h"
#include "tests/desktop/print/printsettingcloud.h"
#include "tests/support/browserpage.h"
#include "tests/support/capturelog.h"
#include "tests/support/offscreenwindow.h"
#include "tests/task/tasktesthelpers.h"
#include "usersystem/ctoken.h"
#include "usersystem/loginutil.h"
#include "usersystem/ssohelpers.h"

using namespace tasktest;
using namespace SOUI;
namespace fs = std::filesystem;

namespace {

void Click(SHostWnd& dlg, const wchar_t* name) {
    ClickControl(dlg, name);
}

using printsettingtest::Offscreen;
using printsettingtest::PumpUntil;

// The window that outlives the dialogs and carries the paid print's task,
// as the main window does.
class HolderWindow : public CZarixWindow {
public:
    HolderWindow() : CZarixWindow(L"LAYOUT:XML_PAY_DLG", L"dlg_pay") {}
};

// Ends the modal dialogs of the road once it has failed: a step or the
// browser said so, a test assertion failed, the check's watch ended with
// the order unpaid (nothing else would end that dialog), or the deadline
// passed.  Each tick of a timer on a window that outlives the road ends
// the innermost dialog still open (one per tick, each once), so that every
// nested loop returns to the one around it.  The first reason holds.
class RoadGuard : public IMessageFilter {
public:
    struct Dialog {
        std::function<SHostDialog*()> open;  // the dialog while it runs, else null
        intptr_t code;                       // the end code it is given
        bool ended = false;
    };

    RoadGuard(HWND timerWindow, std::chrono::seconds limit)
        : m_window(timerWindow), m_deadline(std::chrono::steady_clock::now() + limit), m_limit(limit) {
        SMessageLoop::GetCurrent()->AddMessageFilter(this);
        SetTimer(m_window, kTimer, 50);
    }
    ~RoadGuard() override {
        KillTimer(m_window, kTimer);
        SMessageLoop::GetCurrent()->RemoveMessageFilter(this);
    }

    // The dialogs of the road, innermost first.
    std::vector<Dialog> dialogs;
    // Asked on each tick: a reason to stop the road, or "".
    std::function<std::string()> watch;
    // Runs on each tick while the road goes on: the user's hand in the
    // dialogs' nested loops.
    std::function<void()> hand;

    void Fail(const std::string& reason) {
        if (m_reason.empty()) m_reason = reason;
    }
    bool Tripped() const { return !m_reason.empty(); }
    const std::string& Reason() const { return m_reason; }

    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message != WM_TIMER || msg->hwnd != m_window || msg->wParam != kTimer) return FALSE;
        if (!Tripped() && testing::Test::HasFailure()) Fail("an assertion of the road failed (above)");
        if (!Tripped() && watch) Fail(watch());
        if (!Tripped() && std::chrono::steady_clock::now() > m_deadline)
            Fail("the road did not end within " + std::to_string(m_limit.count()) + " s");
        if (!Tripped()) {
            if (hand) hand();
            return TRUE;
        }
        for (Dialog& d : dialogs) {
            SHostDialog* dlg = d.open ? d.open() : nullptr;
            if (d.ended || !dlg) continue;
            d.ended = true;
            dlg->EndDialog(d.code);
            break;
        }
        return TRUE;
    }

private:
    static constexpr UINT_PTR kTimer = 0x5047;
    HWND m_window;
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::seconds m_limit;
    std::string m_reason;
};

// The browser: visits each opened address (through the sign-on redirect
// when there is one) and then the payment page it arrived at once more, as
// a reloaded or shared link would.  A first visit that did not pay leaves
// its reason in failure.  While the cloud issues page codes, an address
// that carries the print token is a failure at once and is not visited.
struct Browser {
    std::vector<std::string> opened;
    std::string failure;                     // why the page did not pay; "" while it did
    std::function<std::string()> arrivedAt;  // the last payment page's address
    bool tokenAllowed = false;               // the cloud issues no page codes
    bool Open(const std::string& url) {
        opened.push_back(url);
        const std::string token = CPrintToken::GetInstance().Peek().token;
        if (!tokenAllowed && !token.empty() &&
            (url.find(token) != std::string::npos || url.find(UrlEncode(token)) != std::string::npos ||
             url.find(UrlEncode(UrlEncode(token))) != std::string::npos)) {
            failure = "the payment page's address carries the print token although the cloud issues codes";
            return false;
        }
        CLibCurlClient first(usersystem::CloudHttpOptions());
        first.Get(url);
        if (first.GetResponseCode() != 200) {
            failure = "the payment page answered HTTP " + std::to_string(first.GetResponseCode());
            return false;
        }
        CLibCurlClient again(usersystem::CloudHttpOptions());
        const std::string page = arrivedAt ? arrivedAt() : std::string();
        if (!page.empty()) again.Get(page);
        return true;
    }
};

class PayCloudTest : public printsettingtest::PrintSettingCloudTest {
protected:
    PayCloudTest() : printsettingtest::PrintSettingCloudTest("pay-cloud") {}
    void SetUp() override {
        PrintSettingCloudTest::SetUp();
        Json::Value codes;
        codes["payPageCode"] = true;
        ASSERT_TRUE(Cloud().Configure(codes));
        browser.arrivedAt = [] {
            const Json::Value pages = Cloud().Requests("web", "/clientPay");
            if (pages.empty()) return std::string();
            return "https://" + Cloud().Host("web") + "/clientPay?" +
                   pages[pages.size() - 1]["query"].asString();
        };
        CLoginUtil::SetUrlOpener([this](const std::string& url) {
            handed.push_back(url);
            return browser.Open(testsupport::BrowserDestination(url));
        });
        holder = std::make_unique<HolderWindow>();
        ASSERT_TRUE(holder->Create(nullptr));
        paidPrint = std::make_unique<PaidPrintStarter>(
            holder->Tasks(), [this](const std::wstring& text) { printFailures.push_back(text); },
            [this] { ++printedReports; });
    }
    void TearDown() override {
        Json::Value codes;
        codes["payPageCode"] = true;
        EXPECT_TRUE(Cloud().Configure(codes));
        paidPrint.reset();
        if (holder && holder->IsWindow()) holder->DestroyWindow();
        holder.reset();
        CLoginUtil::SetUrlOpener(nullptr);
        PrintSettingCloudTest::TearDown();
    }

    _HostPrinterInfo PricedPrinter(const std::string& sn) {
        Json::Value extra;
        extra["priceListId"] = 7;
        extra["priceMono"] = "0.20";
        extra["whiteList"] = Json::Value(Json::arrayValue);
        return Printer(sn, extra);
    }

    // The print-settings dialog's outside: the real pay dialog (its own
    // tasks, page and check) with the holder's paid print.
    PrintSettingOutside Outside(const _HostPrinterInfo& printer) {
        PrintSettingOutside o = OutsideFor(printer);
        o.paidPrint = paidPrint->Starter();
        o.runPay = [this](HWND owner, const PayPrintObject& price) {
            PayDialogOutside pay;
            pay.print = paidPrint->Starter();
            // The real check and its query task, by default with at most
            // three queries so that an order that was not paid ends the
            // check in seconds.
            pay.runCheck = [this](HWND parent, int64_t orderId) {
                CCheckPayDlg check(
                    std::to_wstring(orderId),
                    checkQueries
                        ? checkQueries
                        : [](ITaskSink* sink, const std::wstring& no, int) -> TaskPtrOf<CSelectOrderTask> {
                        return std::make_unique<CSelectOrderTask>(sink, no, 3);
                    });
                checkDlg = &check;
                checkEnd = static_cast<int>(check.DoModal(parent));
                checkDlg = nullptr;
                return checkEnd;
            };
            CPayDlg dlg(price, pay);
            payDlg = &dlg;
            payEnd = static_cast<int>(dlg.DoModal(owner));
            payDlg = nullptr;
            return payEnd;
        };
        return o;
    }

    // The road from Print in the print-settings dialog to its end: Pay and
    // Print clicked twice quickly, the browser pays on the page, the check
    // sees it paid.  A fault fails the test at once through the guard.
    void RunRoad(const _HostPrinterInfo& printer, const PrintFileData& file) {
        ArrayStruct<PrintFileData> files;
        files.push_back(file);
        CPrintSettingDlg dlg(files, nullptr, Outside(printer));
        RoadGuard guard(holder->m_hWnd, std::chrono::seconds(90));
        guard.dialogs = {
            {[&]() -> SHostDialog* { return checkDlg; }, kCheckPayClosed},
            {[&]() -> SHostDialog* { return payDlg; }, kEndCancel},
            {[&]() -> SHostDialog* { return dlg.IsWindow() ? &dlg : nullptr; }, kEndCancel},
        };
        guard.watch = [&]() -> std::string {
            if (!browser.failure.empty()) return browser.failure;
            if (!checkHand && checkDlg && !checkDlg->Presenter().Querying() &&
                checkDlg->Presenter().EndCode() == 0)
                return "the payment check's watch ended with the order unpaid";
            if (checkEnd == kCheckPayUnpaid) return "the payment check ended with the order unpaid";
            return {};
        };
        guard.hand = [&] {
            if (checkHand && checkDlg) checkHand(*checkDlg);
        };
        IdleScript script;
        script.Then([&] { Click(dlg, L"btn_print"); });
        // Waits for the pay dialog; the click below runs in its own loop.
        script.Then([&] {
            if (!PumpUntil([&] { return payDlg != nullptr || payEnd != -1 || guard.Tripped(); }))
                guard.Fail("the pay dialog did not open");
        });
        script.Then([&] {
            if (!payDlg) return guard.Fail("Print opened no pay dialog");
            auto* list = payDlg->FindChildByName2<SMcListViewEx>(L"mclv_file_list");
            SWindow* name = list && list->GetItemPanel(0)
                                ? list->GetItemPanel(0)->FindChildByName(L"txt_printer")
                                : nullptr;
            if (name) payPrinterShown = name->GetWindowText().c_str();
            Click(*payDlg, L"btn_payandprint");
            Click(*payDlg, L"btn_payandprint");  // a second quick click orders nothing more
        });
        // The order, the page and the check run in loops nested in this wait.
        script.Then([&] {
            if (!PumpUntil([&] { return !payDlg || payDlg->Presenter().EndCode() != 0 || guard.Tripped(); }))
                guard.Fail("the pay dialog did not end");
        });
        dlg.DoModal(nullptr);
        ASSERT_FALSE(guard.Tripped()) << guard.Reason();
    }

    Browser browser;
    std::vector<std::string> handed;  // what the browser opener was given
    std::unique_ptr<HolderWindow> holder;
    std::unique_ptr<PaidPrintStarter> paidPrint;
    std::vector<std::wstring> printFailures;
    int printedReports = 0;  // successes the holder heard of
    CPayDlg* payDlg = nullptr;
    CCheckPayDlg* checkDlg = nullptr;
    int payEnd = -1;
    int checkEnd = -1;
    // The check's query tasks (null: the default above) and the user's hand
    // on the open check, run on each tick of the road's guard (null: the
    // browser pays and the watch sees it).
    CCheckPayDlg::QueryMaker checkQueries;
    std::function<void(CCheckPayDlg&)> checkHand;
    std::wstring payPrinterShown;  // the printer column of the pay dialog's first row
};

}  // namespace

TEST_F(PayCloudTest, APricedJobIsPaidOnTheCodesPageAndPrintedOnce) {
    _HostPrinterInfo printer = PricedPrinter("sn-pay-road");
    // The user named the printer; every page shows that name.
    printer.equipmentAlias = L"三楼财务室";
    const PrintFileData file = File();
    ASSERT_TRUE(Cloud().ClearRequests());
    RunRoad(printer, file);
    if (HasFatalFailure()) return;
    EXPECT_EQ(payEnd, kEndOk);
    EXPECT_EQ(payPrinterShown, L"三楼财务室") << "the pay dialog names the printer by its alias";

    const std::string number = Narrow(file.printNo.str());
    ASSERT_TRUE(PumpUntil([&] { return Cloud().State()["jobs"][number]["status"].asString() == "0"; }))
        << "the paid job reached the queue";
    EXPECT_EQ(Count("/printPayOrder/createOrder/*"), 1u);
    EXPECT_EQ(Count("/printPayOrder/payPageCode/*"), 1u);
    EXPECT_EQ(Count("/printDocPrinting/batchPrint"), 1u) << "printed once";
    EXPECT_TRUE(printFailures.empty());
    // The holder hears of it once, after the job is queued (so its queue
    // refresh finds the job).
    ASSERT_TRUE(PumpUntil([&] { return printedReports > 0; }));
    EXPECT_EQ(printedReports, 1);

    // The browser got the page with the code, and only once.
    ASSERT_EQ(browser.opened.size(), 1u);
    const std::string& address = browser.opened[0];
    EXPECT_TRUE(address.find("code=") != std::string::npos || address.find("code%3D") != std::string::npos)
        << "the code travels in the address";
    const std::string token = CPrintToken::GetInstance().GetToken(std::string(), false).token;
    if (!token.empty()) {
        EXPECT_EQ(address.find(UrlEncode(token)), std::string::npos) << "no token in the address";
    }
    const Json::Value pages = Cloud().Requests("web", "/clientPay");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]["status"].asInt(), 200);
    EXPECT_EQ(pages[1]["status"].asInt(), 410) << "the code is used up";
    EXPECT_EQ(pages[0]["query"].asString().find("token="), std::string::npos);

    const Json::Value orders = Cloud().State()["orders"];
    ASSERT_EQ(orders.size(), 1u);
    for (const Json::Value& order : orders) EXPECT_EQ(order["orderPayStatus"].asInt(), PAY_ORDER_PAID);
}

TEST_F(PayCloudTest, APaidJobWhosePrintFailsShowsTheRepliesMessageInTheMainWindow) {
    const _HostPrinterInfo printer = PricedPrinter("sn-pay-print-fails");
    const PrintFileData file = File();
    ASSERT_TRUE(Cloud().Script(testsupport::LocalCloud::ScriptReply(
        "api", "/printDocPrinting/batchPrint", 10010, Json::Value(), 1, "打印机已离线")));
    RunRoad(printer, file);
    if (HasFatalFailure()) return;
    EXPECT_EQ(payEnd, kEndOk) << "paid: the dialog has ended before the print answers";

    // The pay dialog is gone; the window that started the print shows why.
    ASSERT_TRUE(PumpUntil([&] { return !printFailures.empty(); })) << "the failure reached the holder";
    EXPECT_EQ(printFailures, std::vector<std::wstring>{L"打印机已离线"});
    EXPECT_EQ(printedReports, 0);
    EXPECT_EQ(Count("/printDocPrinting/batchPrint"), 1u) << "the paid print is not repeated";
    const Json::Value orders = Cloud().State()["orders"];
    ASSERT_EQ(orders.size(), 1u);
    for (const Json::Value& order : orders) EXPECT_EQ(order["orderPayStatus"].asInt(), PAY_ORDER_PAID);
}

// Whenever no page code can be had (a cloud without them, a server error,
// a refusal, no answer at all) the page takes the print token: opened as
// every cloud page is, with this installation's parameters and signed on
// through the sign-on service (a cloud host, over https), which sends the
// browser on to the web host; the browser opener's arguments, which every
// local user can read, carry only a private page's path, and no log line
// holds the token.
TEST_F(PayCloudTest, WithoutAPageCodeTheTokenPaysSignedOnAndIsNeverLogged) {
    struct Case {
        const char* name;
        bool codesOff;       // the cloud has no page-code endpoint (HTTP 404)
        Json::Value script;  // else the page-code call's scripted answer
        int statusSeen;      // what the cloud's record shows of that call
    } cases[] = {
        {"no such endpoint", true, Json::Value(), 404},
        {"server error", false,
         testsupport::LocalCloud::ScriptRaw("api", "/printPayOrder/payPageCode/*", 500, "oops", 1,
                                            "text/plain"),
         500},
        {"a refusal in a 200 reply", false,
         testsupport::LocalCloud::ScriptReply("api", "/printPayOrder/payPageCode/*", 10010, Json::Value(), 1,
                                              "暂不支持"),
         200},
        {"no answer", false, testsupport::LocalCloud::ScriptDrop("api", "/printPayOrder/payPageCode/*"), -1},
    };
    const WebPageParams params = CLoginUtil::InstallationParams();
    ASSERT_FALSE(params.uuid.empty());
    int road = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const _HostPrinterInfo printer = PricedPrinter("sn-pay-token-" + std::to_string(++road));
        const PrintFileData file = File();
        Json::Value codes;
        codes["payPageCode"] = !c.codesOff;
        ASSERT_TRUE(Cloud().Configure(codes));
        if (!c.script.isNull()) {
            ASSERT_TRUE(Cloud().Script(c.script));
        }
        ASSERT_TRUE(Cloud().ClearRequests());
        browser.opened.clear();
        handed.clear();
        payEnd = -1;
        browser.tokenAllowed = true;
        testsupport::CaptureLog log;
        RunRoad(printer, file);
        if (HasFatalFailure()) return;
        EXPECT_EQ(payEnd, kEndOk);

        const std::string number = Narrow(file.printNo.str());
        ASSERT_TRUE(PumpUntil([&] { return Cloud().State()["jobs"][number]["status"].asString() == "0"; }))
            << "the paid job reached the queue";
        const Json::Value asked = ApiRequests("/printPayOrder/payPageCode/*");
        ASSERT_EQ(asked.size(), 1u) << "asked once, not again";
        if (c.statusSeen > 0) {
            EXPECT_EQ(asked[0]["status"].asInt(), c.statusSeen);
        }
        EXPECT_EQ(Count("/printDocPrinting/batchPrint"), 1u) << "printed once";
        EXPECT_TRUE(printFailures.empty());

        // The road's order is the newest.
        Json::Value newest;
        const Json::Value orders = Cloud().State()["orders"];
        for (const Json::Value& order : orders)
            if (newest.isNull() || order["id"].asInt64() > newest["id"].asInt64()) newest = order;
        EXPECT_EQ(newest["orderPayStatus"].asInt(), PAY_ORDER_PAID);
        const std::string orderId = std::to_string(newest["id"].asInt64());
        const std::string token = CPrintToken::GetInstance().Peek().token;
        ASSERT_FALSE(token.empty());
        ASSERT_EQ(browser.opened.size(), 1u);
        EXPECT_EQ(browser.opened[0].rfind("https://" + Cloud().Host("sso") + "/sso/login?token=", 0), 0u)
            << "signed on: " << browser.opened[0];
        const Json::Value signOns = Cloud().Requests("sso", "/sso/login");
        ASSERT_EQ(signOns.size(), 1u);
        EXPECT_EQ(signOns[0]["status"].asInt(), 302);
        const Json::Value pages = Cloud().Requests("web", "/clientPay");
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages[0]["status"].asInt(), 200);
        EXPECT_EQ(pages[0]["query"].asString(), "orderId=" + orderId + "&token=" + UrlEncode(token) +
                                                    "&agent=" + UrlEncode(Narrow(params.agent)) +
                                                    "&productname=" + UrlEncode(Narrow(params.productName)) +
                                                    "&uuid=" + UrlEncode(Narrow(params.uuid)));
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0].rfind("file://", 0), 0u) << "a private page";
        EXPECT_EQ(handed[0].find(UrlEncode(token)), std::string::npos)
            << "the opener's arguments, which every local user can read, carry the token";
        EXPECT_EQ(handed[0].find(token), std::string::npos);
        EXPECT_EQ(log.LineWith(token), "");
        EXPECT_EQ(log.LineWith(UrlEncode(token)), "");
    }
}

// The user pays in the browser and comes back to press "支付完成" (or the
// button beside it): the button asks the cloud once, right then, and the
// paid order prints, whether the watch was still waiting for its next query
// or had ended with the order unpaid.  The browser here only opens the page;
// the order is paid through the cloud's admin API just before the press.
TEST_F(PayCloudTest, AButtonPressedRightAfterPayingAsksOnceAndPrints) {
    struct Case {
        const char* name;
        int watchQueries;   // of the watch the dialog starts on opening
        int watchPeriodMs;  // its wait before each later query
        const wchar_t* button;
        bool afterWatch;  // pressed once the watch has ended, else while it waits
    } cases[] = {
        // The watch's next query is minutes away: only the press can see
        // the payment.
        {"paid while the watch waits for its next query", kCheckPayWatchQueries, 600000, L"btn_ok", false},
        {"paid after the watch ended unpaid", 2, 50, L"btn_retry", true},
    };
    CLoginUtil::SetUrlOpener([this](const std::string& url) {
        handed.push_back(url);
        return true;
    });
    int road = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const _HostPrinterInfo printer = PricedPrinter("sn-pay-press-" + std::to_string(++road));
        const PrintFileData file = File();
        ASSERT_TRUE(Cloud().ClearRequests());
        payEnd = checkEnd = -1;
        checkQueries = [&c](ITaskSink* sink, const std::wstring& no,
                            int queries) -> TaskPtrOf<CSelectOrderTask> {
            if (queries == 1) return std::make_unique<CSelectOrderTask>(sink, no, 1);
            return std::make_unique<CSelectOrderTask>(sink, no, c.watchQueries, c.watchPeriodMs);
        };
        bool pressed = false;
        size_t askedBefore = 0;
        checkHand = [&](CCheckPayDlg& check) {
            if (pressed) return;
            const CCheckPayPresenter& state = check.Presenter();
            const size_t asked = Count("/printPayOrder/orderInfo/*");
            const bool ready = c.afterWatch ? !state.Querying() && state.EndCode() == 0 && asked > 0
                                            : state.Querying() && asked > 0;
            if (!ready) return;
            pressed = true;
            const Json::Value orders = Cloud().State()["orders"];
            ASSERT_EQ(orders.size(), static_cast<Json::ArrayIndex>(road));
            Json::Value newest;
            for (const Json::Value& order : orders)
                if (newest.isNull() || order["id"].asInt64() > newest["id"].asInt64()) newest = order;
            Json::Value paid;
            paid["orderNo"] = newest["orderNo"];
            ASSERT_EQ(Cloud().AdminJson("POST", "/admin/orders/pay", paid)["orderPayStatus"].asInt(),
                      PAY_ORDER_PAID);
            askedBefore = asked;
            Click(check, c.button);
        };
        RunRoad(printer, file);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(pressed);
        EXPECT_EQ(checkEnd, kCheckPayPaid);
        EXPECT_EQ(payEnd, kEndOk);
        EXPECT_EQ(Count("/printPayOrder/orderInfo/*"), askedBefore + 1) << "the press asked once";
        const std::string number = Narrow(file.printNo.str());
        ASSERT_TRUE(PumpUntil([&] { return Cloud().State()["jobs"][number]["status"].asString() == "0"; }))
            << "the paid job reached the queue";
        EXPECT_EQ(Count("/printDocPrinting/batchPrint"), 1u) << "printed once";
        EXPECT_TRUE(printFailures.empty());
    }
}
