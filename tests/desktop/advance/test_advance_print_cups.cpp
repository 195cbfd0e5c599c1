// A job printed with the templates chosen for it carries the stamps its
// preview showed: the account's templates listed by the print-settings
// dialog from the local cloud, chosen with clicks in the advanced dialog it
// opens (offscreen), whose preview shows the copy its stamping task made;
// the job submitted with the print-settings dialog to the local cloud, and
// printed by the host-print task on the private CUPS.  The printed document and the preview copy are compared
// word by word (pdftotext -bbox): the same stamp texts at the same places.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "common/md5.h"
#include "desktop/advance/advancesettingdlg.h"
#include "desktop/print/printsettingdlg.h"
#include "desktop/window/desktoptoolkit.h"
#include "module/advanfeaturesmodule.h"
#include "module/conductprintmodule.h"
#include "module/hostprintersmodule.h"
#include "module/hostprintmodule.h"
#include "module/printermodule.h"
#include "platform/soui/core/sinput.h"
#include "task/advancefeaturetask.h"
#include "tests/platform/spooler/testcups.h"
#include "tests/support/offscreenwindow.h"
#include "tests/support/runtool.h"
#include "tests/support/textpdf.h"
#include "tests/task/hostprinttesthelpers.h"
#include "tests/task/tasktesthelpers.h"

namespace fs = std::filesystem;
using namespace SOUI;
using namespace tasktest;
using testsupport::RunTool;

namespace {

::testing::Environment* const kCups = ::testing::AddGlobalTestEnvironment(new zarixtest::TestCupsEnvironment);

const char kQueue[] = "AdvanceOffice";

struct Offscreen : OffscreenWindowTest {
    using OffscreenWindowTest::BuildDir;
    using OffscreenWindowTest::PumpUntil;
};
bool PumpUntil(const std::function<bool()>& condition) {
    return Offscreen::PumpUntil(condition);
}

// A click on a control of a window, as the user's (handled when the loop
// takes it).
void ClickOn(SHostWnd& wnd, const wchar_t* name) {
    wnd.UpdateWindow();
    SWindow* w = wnd.FindChildByName(name);
    ASSERT_NE(w, nullptr) << WideToUtf8(std::wstring(name));
    CPoint pt = w->GetWindowRect().CenterPoint();
    ClientToScreen(wnd.m_hWnd, &pt);
    SInput::MouseMove(pt);
    SInput::Click(pt);
}

// One word of pdftotext -bbox on a page, in points from the top left.
struct Word {
    std::string text;
    double xMin, yMin, xMax, yMax;
    double cx() const { return (xMin + xMax) / 2; }
    double cy() const { return (yMin + yMax) / 2; }
};

// The words of each page of a PDF.
std::vector<std::vector<Word>> WordsOf(const std::string& pdf) {
    const std::string html = RunTool("pdftotext", {"-bbox", pdf, "-"});
    std::vector<std::vector<Word>> pages;
    static const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::istringstream in(html);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("<page ") != std::string::npos) pages.emplace_back();
        std::smatch m;
        if (pages.empty() || !std::regex_search(line, m, word)) continue;
        // The numbers are pdftotext's "C" decimals: read without the locale.
        auto number = [](const std::string& t) {
            double v = 0;
            std::istringstream s(t);
            s.imbue(std::locale::classic());
            s >> v;
            return v;
        };
        pages.back().push_back({m[5].str(), number(m[1]), number(m[2]), number(m[3]), number(m[4])});
    }
    return pages;
}

// The words of a page naming one of the stamp texts, by text, in reading
// order.
std::multimap<std::string, Word> Stamps(const std::vector<Word>& page,
                                        const std::vector<std::string>& texts) {
    std::multimap<std::string, Word> found;
    for (const Word& w : page)
        for (const std::string& t : texts)
            if (w.text == t) found.emplace(t, w);
    return found;
}

class AdvancePrintCupsTest : public TaskCloudTest {
protected:
    void SetUp() override {
        TaskCloudTest::SetUp();
        ASSERT_TRUE(zarixtest::TestCups::Instance().AddQueue(kQueue, zarixtest::QueueKind::Copy));
        DesktopToolkitOptions options;
        options.resourceFolder = Offscreen::BuildDir() + "/bin/resources";
        toolkit = std::make_unique<DesktopToolkit>(options);
        ASSERT_TRUE(toolkit->Ok());
        folder = fs::path(testing::TempDir()) / ("advance-cups-" + std::to_string(getpid()));
        fs::create_directories(folder / "thumbs");
        SetPrintStatusSender(&sender);
    }
    void TearDown() override {
        queue.CancelAll(true);
        hostprinttest::WaitUntil([&] { return queue.Count() == 0; });
        SetPrintStatusSender(nullptr);
        fs::remove_all(folder);
        toolkit.reset();
        TaskCloudTest::TearDown();
    }

    std::unique_ptr<DesktopToolkit> toolkit;
    fs::path folder;
    hostprinttest::RecordingSender sender;
    CAsyncTask queue;
};

}  // namespace

TEST_F(AdvancePrintCupsTest, ThePrintedJobCarriesTheStampsItsPreviewShowed) {
    // The account's templates, as the advanced dialog lists them.
    const int64_t markId = hostprinttest::AddTextWatermark(L"mark", L"ZARIXMARK", L"FF0000", 40, 30, false);
    ASSERT_GT(markId, 0);
    CServerModule server;
    bool ok = false;
    int status = 0;
    _HostPageNumInfo footer;
    footer.pageFooterName = L"foot";
    footer.font = L"WenQuanYi Micro Hei";
    footer.fontSize = 12;
    footer.fontColor = L"000000";
    footer.style = L"0";
    footer.textCenter = L"FOOTTXT";
    footer.position = L"21";
    server.AddPageNum(footer, PAGE_NUM_KIND_FOOTER, ok, status);
    ASSERT_TRUE(ok) << status;

    // The document on the cloud holds the bytes of the local file.
    const std::string local = (folder / "plan.pdf").string();
    ASSERT_TRUE(testsupport::WriteTextPdf(local, 2));
    std::ifstream in(local, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string base64 = Base64Encode(bytes);
    std::erase_if(base64, [](char c) { return c == '\r' || c == '\n'; });
    Json::Value spec;
    spec["user"] = "demo";
    spec["fileName"] = "plan.pdf";
    spec["pdfPages"] = 2;
    spec["contentBase64"] = base64;
    const Json::Value doc = Cloud().CreateDocument(spec);
    ASSERT_TRUE(doc["document"]["printNo"].isString()) << doc;
    PrintFileData file;
    file.printNo = Utf8ToWide(doc["document"]["printNo"].asString()).c_str();
    file.fileName = L"plan.pdf";
    file.convertedPath = Utf8ToWide(local).c_str();
    file.sourcePath = file.convertedPath;
    file.convertPages = 2;

    // The print-settings dialog lists the account's templates, the user
    // picks the text watermark and the footer in the advanced dialog,
    // confirms, and prints.
    Json::Value extra;
    extra["equipmentName"] = kQueue;
    const Json::Value made = AddPrinter("sn-advance-cups", extra);
    _HostPrinterInfo printer;
    printer.id = made["id"].asInt64();
    printer.equipmentSn = L"sn-advance-cups";
    printer.equipmentName = L"AdvanceOffice";
    printer.equipmentStatus = L"online";
    printer.shareStatus = L"1";
    printer.paperSizeIds = {9};
    printer.supportSingle = printer.supportDouble = printer.supportBlackWhite = 1;
    PrintSettingOutside outside;
    outside.printers = [printer] { return std::vector<_HostPrinterInfo>{printer}; };
    outside.findPrinter = [printer](int64_t id) { return id == printer.id ? printer : _HostPrinterInfo(); };
    outside.componentFolder = Utf8ToWide(Offscreen::BuildDir() + "/bin");
    outside.advance.componentFolder = outside.componentFolder;
    outside.thumbDir = Utf8ToWide((folder / "thumbs").string()) + L"/";
    ArrayStruct<PrintFileData> files;
    files.push_back(file);
    // The preview copy the advanced dialog showed, kept past the dialogs
    // (they delete their copies when they end).
    const std::string copy = (folder / "preview.pdf").string();
    AdvancePrintSelection selection;
    std::wstring advanceShown, printShown;
    {
        auto& store = CAdvanFeaturesModule::GetInstance();
        CPrintSettingDlg dlg(files, nullptr, outside);
        // Each step runs when the loop of the window then in front is idle:
        // the advanced dialog's own loop once the click has opened it.
        auto advance = [&] { return dlg.AdvanceDialog(); };
        auto settled = [&] { return advance() && !advance()->Presenter().Busy(); };
        // A step that finds the advanced dialog gone ends the test's dialog.
        auto inAdvance = [&](const std::function<void(CAdvanceSettingDlg&)>& step) {
            return [&, step] {
                if (!advance()) {
                    ADD_FAILURE() << "the advanced dialog is not open";
                    dlg.EndDialog(kEndCancel);
                    return;
                }
                step(*advance());
            };
        };
        IdleScript script;
        script.Then([&] {
            ASSERT_TRUE(PumpUntil([&] {
                return store.GetWaterMarks().size() == 1 &&
                       store.GetPageNums(PAGE_NUM_KIND_FOOTER).size() == 1;
            })) << "the template lists did not come";
            ClickOn(dlg, L"btn_advance_feature");
        });
        script.Then(inAdvance([&](CAdvanceSettingDlg& a) {
            EXPECT_TRUE(PumpUntil(settled));
            ClickOn(a, L"radio_water_text");
        }));
        script.Then(inAdvance([&](CAdvanceSettingDlg& a) {
            EXPECT_TRUE(PumpUntil(settled));
            ClickOn(a, L"radio_pagefooter_yes");
        }));
        script.Then(inAdvance([&](CAdvanceSettingDlg& a) {
            EXPECT_TRUE(PumpUntil([&] { return settled() && a.Presenter().PageCount() == 2; }));
            advanceShown = a.ShownDocument();
            std::error_code ec;
            fs::copy_file(WideToUtf8(advanceShown), copy, fs::copy_options::overwrite_existing, ec);
            ClickOn(a, L"btn_ok");
        }));
        script.Then([&] {
            EXPECT_EQ(advance(), nullptr);
            EXPECT_TRUE(PumpUntil([&] { return dlg.ShownDocument() == advanceShown; }))
                << "the print-settings preview does not show the advanced dialog's copy";
            printShown = dlg.ShownDocument();
            selection = dlg.Presenter().Selection();
            ClickOn(dlg, L"btn_print");
        });
        ASSERT_EQ(dlg.DoModal(nullptr), kEndOk);
    }
    ASSERT_EQ(selection.waterMark.id, markId);
    ASSERT_GT(selection.pageFooter.id, 0);
    EXPECT_EQ(selection.pageFooter.textCenter, SStringW(L"FOOTTXT"));
    EXPECT_EQ(printShown, advanceShown);
    ASSERT_TRUE(fs::exists(copy));
    const std::string printNo = WideToUtf8(file.printNo.str());
    const Json::Value job = Cloud().State()["jobs"][printNo];
    ASSERT_EQ(job["setting"]["watermarkId"].asInt64(), markId) << job;
    ASSERT_EQ(job["setting"]["pageFooterId"].asInt64(), selection.pageFooter.id) << job;

    // The host prints it on the private CUPS.
    CHostPrintModule jobs;
    CHostPrintersModule printers;
    CPrinterModule localPrinters;
    CConductPrintModule conduct;
    ASSERT_TRUE(HostPrintServices::Default().refreshPrinters(&printers));
    ArrayStruct<_PrintInfo> list = server.GetHostPrintDocPrintingList(Utf8ToWide(ComputerNo()), ok, status);
    ASSERT_TRUE(ok) << status;
    jobs.SetPrintInfos(std::vector<_PrintInfo>(list.begin(), list.end()));
    HostPrintServices services;
    services.jobs = &jobs;
    services.printers = &printers;
    services.localPrinters = &localPrinters;
    services.conduct = &conduct;
    services.componentFolder = Utf8ToWide(Offscreen::BuildDir() + "/bin");
    services.periodMs = 50;
    services.refreshPrinters = HostPrintServices::Default().refreshPrinters;
    services.confirmReportMs = 200;
    hostprinttest::ReportingSink sink;
    // The task uses the stores above: it ends before they go, whichever way
    // the test leaves.
    struct StopFirst {
        CAsyncTask& queue;
        ~StopFirst() {
            queue.CancelAll(true);
            hostprinttest::WaitUntil([&] { return queue.Count() == 0; });
        }
    } stopFirst{queue};
    ASSERT_GT(queue.PostTask(new CHostPrintTask(&sink, printer.id, services), true), 0);
    ASSERT_TRUE(sender.WaitFor(
        [&](const std::vector<hostprinttest::SentStatus>& s) {
            return hostprinttest::CountFinal(s, file.printNo.str()) > 0;
        },
        std::chrono::seconds(60)));
    std::string printed;
    const std::string out = zarixtest::TestCups::Instance().OutputDir();
    for (const auto& f : fs::directory_iterator(out)) {
        const std::string name = f.path().filename().string();
        if (name.rfind("job-", 0) != 0 || f.path().extension() != ".args") continue;
        zarixtest::ReceivedJob received = zarixtest::TestCups::Instance().Received(std::stoi(name.substr(4)));
        if (received.found && received.title == "plan.pdf") printed = received.documentPath;
    }
    ASSERT_FALSE(printed.empty()) << "the queue received no job titled plan.pdf";

    // Every stamp word of each preview page is printed at its place (within
    // 2 % of the page width: the printed sheet is the page fitted to A4).
    const std::vector<std::vector<Word>> shown = WordsOf(copy), paper = WordsOf(printed);
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_EQ(paper.size(), shown.size());
    const double tolerance = 0.02 * 595;
    for (size_t p = 0; p < shown.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const auto preview = Stamps(shown[p], {"ZARIXMARK", "FOOTTXT"});
        const auto onPaper = Stamps(paper[p], {"ZARIXMARK", "FOOTTXT"});
        EXPECT_GE(preview.count("ZARIXMARK"), 1u);
        EXPECT_EQ(preview.count("FOOTTXT"), 1u);
        ASSERT_EQ(onPaper.size(), preview.size());
        for (auto a = preview.begin(), b = onPaper.begin(); a != preview.end(); ++a, ++b) {
            EXPECT_EQ(a->first, b->first);
            EXPECT_NEAR(a->second.cx(), b->second.cx(), tolerance) << a->first;
            EXPECT_NEAR(a->second.cy(), b->second.cy(), tolerance) << a->first;
        }
    }
}
