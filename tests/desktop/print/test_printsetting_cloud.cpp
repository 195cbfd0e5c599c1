// The print-settings dialog's submission roads against the local cloud, with
// the real tasks and the dialog offscreen: a free printer queues the job, a
// charging printer queues it for a white-listed user and otherwise asks the
// price and hands it to the pay dialog (a stand-in through the dialog's
// outside hook); a refused order and an unanswered white-list question are
// told apart from the paid road, and "Print" again submits the same
// selection (margin and watermark kept).
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/print/printsettingdlg.h"
#include "desktop/window/desktoptoolkit.h"
#include "platform/soui/core/sinput.h"
#include "tests/desktop/print/printsettingcloud.h"
#include "tests/support/offscreenwindow.h"
#include "tests/task/tasktesthelpers.h"

using namespace tasktest;
using namespace SOUI;
namespace fs = std::filesystem;

namespace {

void Click(SHostWnd& dlg, const wchar_t* name) {
    ClickControl(dlg, name);
}

using printsettingtest::Offscreen;
using printsettingtest::PumpUntil;

class PrintSettingCloudTest : public printsettingtest::PrintSettingCloudTest {
protected:
    PrintSettingCloudTest() : printsettingtest::PrintSettingCloudTest("printset-cloud") {}

    // The pay dialog's stand-in records the price it was shown.
    PrintSettingOutside Outside(const _HostPrinterInfo& printer) {
        PrintSettingOutside o = OutsideFor(printer);
        o.runPay = [this](HWND, const PayPrintObject& price) {
            payShown.push_back(price);
            return kEndOk;
        };
        o.paidPrint = [](const TextIdArray&) { ADD_FAILURE() << "the stand-in pays nothing"; };
        return o;
    }

    Json::Value Job(const PrintFileData& f) { return Cloud().State()["jobs"][Narrow(f.printNo.str())]; }

    std::vector<PayPrintObject> payShown;
};

}  // namespace

// Free, white-listed and priced printers: where each submission ends.
TEST_F(PrintSettingCloudTest, EachPrinterKindTakesItsRoad) {
    Json::Value charged;
    charged["priceListId"] = 7;
    charged["priceMono"] = "0.20";
    Json::Value listed = charged;
    listed["whiteList"].append(Json::Int64(std::stoll(UserId("demo"))));
    charged["whiteList"] = Json::Value(Json::arrayValue);
    struct Case {
        const char* label;
        Json::Value printer;
        intptr_t endCode;
        const char* jobStatus;  // "0" queued, "6" not
        size_t whiteListAsked;
        size_t priceAsked;
    } cases[] = {
        {"free printer", Json::Value(Json::objectValue), kEndOk, "0", 0, 0},
        {"white-listed", listed, kEndOk, "0", 1, 0},
        {"priced", charged, kEndCancel, "6", 1, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(Cloud().ClearRequests());
        payShown.clear();
        const _HostPrinterInfo printer = Printer("sn-road-" + std::to_string(n++), c.printer);
        const PrintFileData file = File();
        ArrayStruct<PrintFileData> files;
        files.push_back(file);
        CPrintSettingDlg dlg(files, nullptr, Outside(printer));
        IdleScript script;
        script.Then([&] { Click(dlg, L"btn_print"); });
        const intptr_t code = dlg.DoModal(nullptr);
        EXPECT_EQ(code, c.endCode);
        const Json::Value job = Job(file);
        EXPECT_EQ(job["status"].asString(), c.jobStatus);
        EXPECT_EQ(job["equipmentId"].asInt64(), printer.id) << "the settings reached the cloud";
        EXPECT_EQ(Count("/printDocPrinting/checkWhiteList/*"), c.whiteListAsked);
        EXPECT_EQ(Count("/printPayOrder/calculatePrice/*"), c.priceAsked);
        ASSERT_EQ(payShown.size(), c.priceAsked);
        if (!payShown.empty()) {
            EXPECT_EQ(payShown[0].payPrice, SStringW(L"0.60")) << "three pages at 0.20";
            EXPECT_EQ(payShown[0].printerId, printer.id);
        }
    }
}

// A refused order and a white-list question without an answer: the dialog
// stays open and idle, nothing goes down the paid road, and "Print" again
// sends the same margin and watermark.
TEST_F(PrintSettingCloudTest, AFailedSubmissionIsRetriedWithTheSameSelection) {
    Json::Value listed;
    listed["priceListId"] = 7;
    listed["whiteList"].append(Json::Int64(std::stoll(UserId("demo"))));
    const _HostPrinterInfo printer = Printer("sn-retry", listed);
    const PrintFileData file = File();
    ArrayStruct<PrintFileData> files;
    files.push_back(file);
    AdvancePrintSelection selection;
    selection.margin.id = 41;
    selection.margin.marginName = L"窄边距";
    selection.waterMark.id = 52;
    selection.waterMark.watermarkType = L"text";
    selection.waterMark.text = L"内部资料";
    selection.waterMark.textFontSize = 24;
    selection.waterMark.textFontColor = L"ff0000";
    ScriptOrFail(Drop("/printDocPrinting/checkWhiteList/" + std::to_string(printer.id)));
    ScriptOrFail(Reply("/printDocPrinting/batchPrint", 7006));

    CPrintSettingDlg dlg(files, nullptr, Outside(printer));
    dlg.SetAdvanceSelection(selection);
    struct Seen {
        bool idle = false;
        size_t whiteList = 0, price = 0, orders = 0;
        std::string status;
    } afterDrop, afterRefusal;
    auto see = [&](Seen& s) {
        s.idle = !dlg.Presenter().Busy();
        s.whiteList = Count("/printDocPrinting/checkWhiteList/*");
        s.price = Count("/printPayOrder/calculatePrice/*");
        s.orders = Count("/printDocPrinting/batchPrint");
        s.status = Job(file)["status"].asString();
    };
    IdleScript script;
    script.Then([&] { Click(dlg, L"btn_print"); });
    script.Then([&] {
        PumpUntil(
            [&] { return Count("/printDocPrinting/checkWhiteList/*") == 1 && !dlg.Presenter().Busy(); });
    });
    script.Then([&] {
        see(afterDrop);
        Click(dlg, L"btn_print");
    });
    script.Then([&] {
        PumpUntil([&] { return Count("/printDocPrinting/batchPrint") == 1 && !dlg.Presenter().Busy(); });
    });
    script.Then([&] {
        see(afterRefusal);
        Click(dlg, L"btn_print");
    });
    const intptr_t code = dlg.DoModal(nullptr);

    EXPECT_TRUE(afterDrop.idle);
    EXPECT_EQ(afterDrop.whiteList, 1u);
    EXPECT_EQ(afterDrop.price, 0u) << "an unanswered question is not a refusal";
    EXPECT_EQ(afterDrop.orders, 0u);
    EXPECT_TRUE(afterRefusal.idle);
    EXPECT_EQ(afterRefusal.orders, 1u);
    EXPECT_EQ(afterRefusal.status, "6") << "the refused order left the job out of the queue";
    EXPECT_EQ(code, kEndOk);
    EXPECT_EQ(Count("/printDocPrinting/batchPrint"), 2u);
    EXPECT_EQ(Count("/printPayOrder/calculatePrice/*"), 0u);
    const Json::Value job = Job(file);
    EXPECT_EQ(job["status"].asString(), "0");
    // Both submissions carried the selection: the last settings sent name it.
    const Json::Value settings = ApiRequests("/printDocPrinting/batchSetting");
    ASSERT_GE(settings.size(), 2u);
    for (const Json::Value& r : settings) {
        Json::Value body;
        ASSERT_TRUE(Json::Reader().parse(r["body"].asString(), body)) << r["body"];
        EXPECT_EQ(body[0]["setting"]["marginId"].asInt64(), 41) << body;
        EXPECT_EQ(body[0]["setting"]["watermarkId"].asInt64(), 52) << body;
    }
    EXPECT_EQ(job["setting"]["marginId"].asInt64(), 41);
    EXPECT_EQ(job["setting"]["watermarkId"].asInt64(), 52);
}
