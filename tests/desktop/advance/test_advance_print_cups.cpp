// A job printed with the templates chosen for it carries the stamps its
// preview showed: the account's templates chosen as the advanced dialog
// hands them to the print-settings dialog, the preview copy stamped by the
// dialog's stamping task, the job submitted with the print-settings dialog
// (offscreen) to the local cloud, and printed by the host-print task on the
// private CUPS.  The printed document and the preview copy are compared
// word by word (pdftotext -bbox): the same stamp texts at the same places.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "common/md5.h"
#include "desktop/print/printsettingdlg.h"
#include "desktop/window/desktoptoolkit.h"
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
};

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
    AdvancePrintSelection selection;
    for (const auto& m : server.GetHostWaterMarklateList(L"text", ok, status).data)
        if (m.id == markId) selection.waterMark = m;
    for (const auto& f : server.GetHostPageNumIList(PAGE_NUM_KIND_FOOTER, ok, status).data)
        if (f.pageFooterName == L"foot") selection.pageFooter = f;
    ASSERT_EQ(selection.waterMark.id, markId);
    ASSERT_GT(selection.pageFooter.id, 0);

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

    // The preview copy, as the advanced dialog has it stamped.
    const std::wstring copy = Utf8ToWide((folder / "preview.pdf").string());
    RecordingSink previewSink;
    CPreviewAdvanceTask stamping(&previewSink, selection, file.convertedPath, file, copy);
    stamping.Run();
    ASSERT_TRUE(fs::exists(WideToUtf8(copy)));

    // The print-settings dialog submits the job with the choice.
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
    outside.fetchTemplates = false;
    outside.componentFolder = Utf8ToWide(Offscreen::BuildDir() + "/bin");
    outside.thumbDir = Utf8ToWide((folder / "thumbs").string()) + L"/";
    ArrayStruct<PrintFileData> files;
    files.push_back(file);
    {
        CPrintSettingDlg dlg(files, nullptr, outside);
        dlg.SetAdvanceSelection(selection);
        IdleScript script;
        script.Then([&] {
            dlg.UpdateWindow();
            SWindow* print = dlg.FindChildByName(L"btn_print");
            ASSERT_NE(print, nullptr);
            CPoint pt = print->GetWindowRect().CenterPoint();
            ClientToScreen(dlg.m_hWnd, &pt);
            SInput::MouseMove(pt);
            SInput::Click(pt);
        });
        ASSERT_EQ(dlg.DoModal(nullptr), kEndOk);
    }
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
    const std::vector<std::vector<Word>> shown = WordsOf(WideToUtf8(copy)), paper = WordsOf(printed);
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
