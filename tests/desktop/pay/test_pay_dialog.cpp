// The pay dialog and the payment check offscreen in the real layouts with
// the Chinese pack: the priced list and total, the road through Pay and
// Print with tasks of the test's own on the window kit (the order, the
// check's queries), the print once after payment, and review images at
// 100 % and 150 %.
#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

#include "common/textencoding.h"
#include "desktop/pay/checkpaydlg.h"
#include "desktop/pay/paydlg.h"
#include "task/paytask.h"
#include "tests/support/offscreenwindow.h"
#include "tests/support/poll.h"

namespace {

using namespace SOUI;

// A task of the given type that reports code with an order reply at once.
class InstantOrderTask : public CTask, public CSelectOrderTask::Reports {
public:
    // The code drives the whole reply: 0 gives ret 0 and a paid order, while 1 gives ret 500 and
    // an order still waiting. The type is a parameter so that one class can answer both the order
    // creation and the payment query.
    InstantOrderTask(ITaskSink* sink, int type, int code, int64_t orderId) : CTask(sink, 0), m_code(code) {
        SetType(type);
        m_reply.ret = code == 0 ? 0 : 500;
        m_reply.data.id = orderId;
        m_reply.data.orderPayStatus = code == 0 ? PAY_ORDER_PAID : PAY_ORDER_WAITING;
    }
    bool Run() override {
        // The reply is passed as a pointer to the task's own member, so it stays valid for the
        // whole of Run.
        ReportResult(*this, m_code, &m_reply);
        return m_code == 0;
    }

private:
    int m_code;
    ResObjStruct<PayPrintOrder> m_reply;
};

// The page-code task answering a code at once.
class InstantCodeTask : public CTask, public CPayPageCodeTask::Reports {
public:
    InstantCodeTask(ITaskSink* sink, std::string code) : CTask(sink, 0) {
        SetType(TASK_TYPE_PAY_PAGE_CODE);
        m_reply.ret = 0;
        m_reply.data.code = std::move(code);
    }
    bool Run() override {
        ReportResult(*this, 0, &m_reply);
        return true;
    }

private:
    ResObjStruct<PayPageCode> m_reply;
};

// Builds three items, PN1 to PN3, with 1, 2 and 3 copies and print totals of 3, 6 and 9; the
// second one alone has colour mode 1. The price is ready-made text, which the first test expects
// to find unchanged in the total.
PayPrintObject Price() {
    PayPrintObject price;
    const wchar_t* names[] = {L"季度报告.pdf", L"合同-终稿.docx", L"发票.png"};
    for (int i = 0; i < 3; ++i) {
        PayPrintInfo item;
        item.printNo = SStringW(L"PN") + SStringW(std::to_wstring(i + 1).c_str());
        item.fileName = names[i];
        item.paperSize = L"A4";
        item.colorMode = i == 1 ? L"1" : L"0";
        item.singleDoubleSides = L"single";
        item.printingCopies = i + 1;
        item.printTotalNum = 3 * (i + 1);
        price.itemList.push_back(item);
    }
    price.payPrice = L"2.10";
    price.printerName = L"办公室打印机";
    price.printerId = 77;
    return price;
}

class PayDialogTest : public OffscreenWindowTest {
protected:
    static void Click(SHostWnd& dlg, const wchar_t* name) { ClickControl(dlg, name); }
};

TEST_F(PayDialogTest, PaidOnTheCheckPrintsOnceAndEndsWith1) {
    std::vector<std::string> printed;
    std::vector<std::string> pages;
    int checkCode = 0;
    PayDialogOutside outside;
    outside.print = [&](const TextIdArray& nos) {
        std::string text;
        // Each call becomes one entry, so a second print would lengthen the list and break the
        // comparison below, even with the same numbers.
        for (const auto& n : nos) text += n.ToJsonValue().asString() + ";";
        printed.push_back(text);
    };
    outside.makeOrder = [](ITaskSink* sink, int64_t, const TextIdArray&) -> TaskPtrOf<CCreatePayOrderTask> {
        // Order id 901 has to travel on from here; the expected page entry shows that it reached
        // both the code request and the opened page.
        return std::make_unique<InstantOrderTask>(sink, TASK_TYPE_CREATE_PAY_ORDER, 0, 901);
    };
    outside.makePageCode = [](ITaskSink* sink, int64_t id) -> TaskPtrOf<CPayPageCodeTask> {
        return std::make_unique<InstantCodeTask>(sink, "code-of-" + std::to_string(id));
    };
    outside.openPaymentPage = [&](int64_t id, const PayPageKey& key) {
        pages.push_back(std::to_string(id) + " " + key.value);
        return true;
    };
    // Runs a second modal dialog inside the pay dialog's own loop and hands its end code back. The
    // copy in checkCode lets the test tell the check's result from the pay dialog's.
    outside.runCheck = [&](HWND parent, int64_t id) {
        // The real check, its watch answered "paid" by the test's task.
        CCheckPayDlg check(std::to_wstring(id),
                           [](ITaskSink* sink, const std::wstring&, int) -> TaskPtrOf<CSelectOrderTask> {
                               return std::make_unique<InstantOrderTask>(sink, TASK_TYPE_SELECT_ORDER, 0,
                                                                         901);
                           });
        checkCode = static_cast<int>(check.DoModal(parent));
        return checkCode;
    };
    CPayDlg dlg(Price(), outside);
    std::vector<std::wstring> shown;
    IdleScript script;
    // DoModal blocks, so the step is queued beforehand and runs inside its loop. The texts are
    // read before the click, since that click leads to the dialog's end.
    script.Then([&] {
        for (const wchar_t* name : {L"total_price", L"total_tip1", L"total_tip2", L"btn_payandprint"})
            shown.push_back(Text(dlg, name));
        Click(dlg, L"btn_payandprint");
    });
    const intptr_t code = dlg.DoModal(nullptr);
    EXPECT_EQ(code, kEndOk);
    EXPECT_EQ(checkCode, kCheckPayPaid);
    EXPECT_EQ(pages, std::vector<std::string>{"901 code-of-901"});
    EXPECT_EQ(printed, std::vector<std::string>{"PN1;PN2;PN3;"});
    // Stops the test if the step did not run, because shown[0] below needs an element.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], L"2.10");
    // Starts at 1 because the price was compared exactly above.
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_TRUE(NoEnglish(shown[i])) << WideToUtf8(shown[i]);
}

TEST_F(PayDialogTest, TheCheckEndsWith7OnCloseAndItsTextsAreChinese) {
    CCheckPayDlg check(L"901", [](ITaskSink* sink, const std::wstring&, int) -> TaskPtrOf<CSelectOrderTask> {
        // Never paid: the watch's single answer leaves the dialog idle.
        return std::make_unique<InstantOrderTask>(sink, TASK_TYPE_SELECT_ORDER, 1, 901);
    });
    std::vector<std::wstring> shown;
    IdleScript script;
    script.Then([&] {
        for (const wchar_t* name : {L"print_name", L"btn_ok", L"btn_retry"})
            shown.push_back(Text(check, name));
        // The unpaid answer does not end the dialog, so this click is what lets DoModal return
        // with the closed code.
        Click(check, L"btn_close");
    });
    EXPECT_EQ(check.DoModal(nullptr), kCheckPayClosed);
    for (const std::wstring& text : shown) EXPECT_TRUE(NoEnglish(text)) << WideToUtf8(text);
}

TEST_F(PayDialogTest, ReviewImagesAt100And150) {
    for (int scale : {100, 150}) {
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
        {
            // Empty callbacks are enough here, as the step ends the dialog without pressing the
            // pay button.
            CPayDlg dlg(Price(), PayDialogOutside{});
            int width = 0;
            IdleScript script;
            script.Then([&] {
                dlg.UpdateWindow();
                CRect rc;
                dlg.GetWindowRect(&rc);
                width = rc.Width();
                EXPECT_TRUE(dlg.RenderToPng(PngPath("pay_" + std::to_string(scale) + ".png", "pay-png")));
                dlg.EndDialog(kEndCancel);
            });
            dlg.DoModal(nullptr);
            // At 150 the expected width is 664 * 150 / 100 = 996 pixels. A step that did not run
            // leaves width at 0 and fails here too.
            EXPECT_EQ(width, 664 * scale / 100) << scale;
        }
        {
            CCheckPayDlg check(
                L"901", [](ITaskSink* sink, const std::wstring&, int) -> TaskPtrOf<CSelectOrderTask> {
                    // Code 1 keeps the check open; a paid answer would end it without the step's
                    // EndDialog.
                    return std::make_unique<InstantOrderTask>(sink, TASK_TYPE_SELECT_ORDER, 1, 901);
                });
            int width = 0;
            IdleScript script;
            script.Then([&] {
                check.UpdateWindow();
                CRect rc;
                check.GetWindowRect(&rc);
                width = rc.Width();
                EXPECT_TRUE(
                    check.RenderToPng(PngPath("checkpay_" + std::to_string(scale) + ".png", "pay-png")));
                check.EndDialog(kCheckPayClosed);
            });
            check.DoModal(nullptr);
            // A width of 422 pixels at 100 % becomes 633 at 150 %.
            EXPECT_EQ(width, 422 * scale / 100) << scale;
        }
    }
}

}  // namespace
