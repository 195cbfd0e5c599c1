// Host printing from the local cloud to the private CUPS: a job with every
// stamp printed and checked on what the test backend received (text and a
// rendered pixel probe), the job options, the statuses, a printer leaving
// the account, a cancel during the download, two jobs in order, leaflets,
// posters, a quit that leaves the job for the next start, and the journal
// when the printing process is killed at each step.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/md5.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "module/conductprintmodule.h"
#include "module/hostprintersmodule.h"
#include "module/hostprintjournal.h"
#include "module/hostprintmodule.h"
#include "module/printermodule.h"
#include "module/servermodule.h"
#include "platform/process/process.h"
#include "platform/soui/core/slog.h"
#include "platform/spooler/cupsspooler.h"
#include "platform/spooler/spoolerstatus.h"
#include "socket/websocketclient.h"
#include "task/hostprintcontroller.h"
#include "task/jobcache.h"
#include "task/postertask.h"
#include "tests/platform/spooler/cupsrelay.h"
#include "tests/platform/spooler/testcups.h"
#include "tests/support/localcloud.h"
#include "tests/support/lsan_lists.h"
#include "tests/support/runtool.h"
#include "tests/task/hostprinttesthelpers.h"
#include "tests/usersystem/usersystemtesthelpers.h"

namespace fs = std::filesystem;
using namespace hostprinttest;
using testsupport::LocalCloudTest;

// The stamps measure text with pango on the printing threads (fontconfig's
// races: kTsanFontconfigSuppressions).
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
    return kTsanFontconfigSuppressions;
}

namespace {

::testing::Environment* const kCups = ::testing::AddGlobalTestEnvironment(new zarixtest::TestCupsEnvironment);

const char kQueue[] = "HostOffice";

std::string BuildDir() {
    const char* dir = getenv("ZARIX_BUILD_DIR");
    return dir ? dir : ".";
}

using testsupport::RunTool;

// Base64 on one line, as the cloud's admin API takes it.
std::string Base64Line(const std::string& bytes) {
    std::string text = Base64Encode(bytes);
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

// The backend's documents, by CUPS job id, whose title is title.
std::vector<zarixtest::ReceivedJob> ReceivedTitled(const std::string& title) {
    std::vector<std::pair<int, zarixtest::ReceivedJob>> found;
    const std::string out = zarixtest::TestCups::Instance().OutputDir();
    for (const auto& f : fs::directory_iterator(out)) {
        const std::string name = f.path().filename().string();
        if (name.rfind("job-", 0) != 0 || f.path().extension() != ".args") continue;
        int id = std::stoi(name.substr(4));
        zarixtest::ReceivedJob job = zarixtest::TestCups::Instance().Received(id);
        if (job.found && (title.empty() || job.title == title)) found.emplace_back(id, job);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<zarixtest::ReceivedJob> jobs;
    for (auto& [id, job] : found) jobs.push_back(job);
    return jobs;
}

// Page 1 of a PDF as RGB pixels at 36 dpi.
struct Raster {
    int width = 0;
    int height = 0;
    std::string rgb;
    bool Red(int x, int y) const {
        const auto* p =
            reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<size_t>(y) * width + x) * 3;
        return p[0] > 180 && p[1] < 110 && p[2] < 110;
    }
    bool White(int x, int y) const {
        const auto* p =
            reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<size_t>(y) * width + x) * 3;
        return p[0] > 240 && p[1] > 240 && p[2] > 240;
    }
};

Raster RenderFirstPage(const std::string& pdf) {
    std::string ppm = RunTool("pdftoppm", {"-r", "36", "-f", "1", "-l", "1", "-singlefile", pdf});
    Raster r;
    std::istringstream in(ppm);
    std::string magic;
    int maxval = 0;
    in >> magic >> r.width >> r.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255) return Raster();
    r.rgb.resize(static_cast<size_t>(r.width) * r.height * 3);
    in.read(r.rgb.data(), static_cast<std::streamsize>(r.rgb.size()));
    return r;
}

class HostPrintCupsTest : public LocalCloudTest {
protected:
    static void SetUpTestSuite() {
        // The data root (cache, journal) of this test program.
        dataHome = fs::path(testing::TempDir()) / ("hostprint-data-" + std::to_string(getpid()));
        fs::remove_all(dataHome);
        fs::create_directories(dataHome);
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        LocalCloudTest::SetUpTestSuite();
        ustest::UsePrivateDatabase("hostprint-cups");
        ASSERT_TRUE(zarixtest::TestCups::Instance().AddQueue(kQueue, zarixtest::QueueKind::Copy));
    }
    static void TearDownTestSuite() {
        LocalCloudTest::TearDownTestSuite();
        fs::remove_all(dataHome);
    }

    void SetUp() override {
        LocalCloudTest::SetUp();
        WriteSettings();
        ustest::ResetUserSystem();
        Json::Value ticket = Cloud().SignOn("demo");
        ASSERT_TRUE(ticket["tgt"].isString()) << ticket;
        tgt = ticket["tgt"].asString();
        UserInfo info;
        info.userId = "1";
        info.fid = tgt;
        CUserInfo::SetUserInfo(info, false);
        SetPrintStatusSender(&sender);

        computerNo = WideToUtf8(CAppContext::GetInstance().GetDeviceUuid(false).str());
        Json::Value fields;
        fields["user"] = "demo";
        fields["equipmentName"] = kQueue;
        fields["equipmentSn"] = "sn-host-office";
        fields["computerNo"] = computerNo;
        Json::Value printer = Cloud().CreatePrinter(fields);
        equipmentId = printer["id"].asInt64();
        ASSERT_GT(equipmentId, 0) << printer;
        RefreshPrinters();

        journalPath = dataHome / ("journal-" + std::to_string(++journalCount));
        journal = std::make_unique<CHostPrintJournal>(journalPath.wstring());
        jobs.SetJournal(journal.get());
        sink = std::make_unique<ReportingSink>(journal.get());
        services.jobs = &jobs;
        services.printers = &printers;
        services.localPrinters = &localPrinters;
        services.conduct = &conduct;
        services.journal = journal.get();
        services.componentFolder = Utf8ToWide(BuildDir() + "/bin");
        services.periodMs = 50;
        services.refreshPrinters = HostPrintServices::Default().refreshPrinters;
        services.confirmReportMs = 200;
    }

    void TearDown() override {
        queue.CancelAll(true);
        WaitUntil([&] { return queue.Count() == 0; });
        SetPrintStatusSender(nullptr);
        ustest::ResetUserSystem();
    }

    void WriteSettings() {
        settingsPath = (dataHome / "settings.json").string();
        std::ofstream(settingsPath) << Cloud().ClientSettings().toStyledString();
        setenv("ZARIX_SETTINGS", settingsPath.c_str(), 1);
        BuildSettings::Reload();
    }

    void RefreshPrinters() { ASSERT_TRUE(HostPrintServices::Default().refreshPrinters(&printers)); }
    // The slow queue (one second a page) as this computer's printer with
    // the serial number, in the cloud; equipmentId becomes its id.
    void UseSlowPrinter(const char* serial) {
        ASSERT_TRUE(zarixtest::TestCups::Instance().AddQueue("HostSlow", zarixtest::QueueKind::Slow));
        Json::Value fields;
        fields["user"] = "demo";
        fields["equipmentName"] = "HostSlow";
        fields["equipmentSn"] = serial;
        fields["computerNo"] = computerNo;
        equipmentId = Cloud().CreatePrinter(fields)["id"].asInt64();
        ASSERT_GT(equipmentId, 0);
    }

    // A one-page leaflet document in the cloud: its address, and the MD5 of
    // its file (downloaded once to learn it).
    struct CloudLeaflet {
        std::string url;
        std::wstring md5;
    };
    void MakeLeaflet(CloudLeaflet* leaflet) {
        Json::Value doc;
        doc["user"] = "demo";
        doc["fileName"] = "leaflet.pdf";
        doc["pdfPages"] = 1;
        leaflet->url = Cloud().CreateDocument(doc)["downloadURL"].asString();
        ASSERT_FALSE(leaflet->url.empty());
        const fs::path copy = dataHome / "leaflet-copy.pdf";
        CServerModule server;
        bool ok = false;
        int status = 0;
        server.DownloadPreviewFile(Utf8ToWide(leaflet->url), copy.wstring(), ok, status);
        ASSERT_TRUE(ok) << status;
        leaflet->md5 = FileMd5(copy.wstring());
        fs::remove(copy);
    }
    // Gives the printer (equipmentId) in the printers store that leaflet,
    // under the id, the position ("0" before the batch, "1" after it) and
    // the MD5 its record names.
    void SetLeaflet(int64_t id, const char* position, const std::string& url, const std::wstring& md5) {
        std::vector<_HostPrinterInfo> list = printers.GetPrinters();
        for (_HostPrinterInfo& p : list) {
            if (p.id != equipmentId) continue;
            p.printLeaflet.id = id;
            p.printLeaflet.position = Utf8ToWide(position);
            p.printLeaflet.leafletUrl = Utf8ToWide(url);
            p.printLeaflet.leafletMd5 = md5;
        }
        printers.SetPrinters(list);
    }

    // A job in the cloud's queue for the printer; answers its print number.
    std::string AddJob(const std::string& fileName, int pages, Json::Value extra = Json::Value()) {
        Json::Value fields = extra.isObject() ? extra : Json::Value(Json::objectValue);
        fields["user"] = "demo";
        fields["equipmentId"] = Json::Int64(equipmentId);
        fields["fileName"] = fileName;
        fields["pdfPages"] = pages;
        if (!fields.isMember("printingCopies")) fields["printingCopies"] = 1;
        if (!fields.isMember("paperSize")) fields["paperSize"] = "A4";
        if (!fields.isMember("colorMode")) fields["colorMode"] = "1";
        if (!fields.isMember("singleDoubleSides")) fields["singleDoubleSides"] = "single";
        if (!fields.isMember("paperDirection")) fields["paperDirection"] = "0";
        if (!fields.isMember("printingRange")) fields["printingRange"] = "-1";
        std::string error;
        Json::Value job = Cloud().AdminJson("POST", "/admin/jobs", fields, &error);
        EXPECT_TRUE(job["printNo"].isString()) << error << job;
        return job["printNo"].asString();
    }

    // The host's job list into the store, as the job-list task does.
    // The user deletes this computer's printer from the account (the jobs
    // the cloud lists for it stay waiting).
    void DeletePrinterInTheCloud() {
        CServerModule server;
        bool ok = false;
        int status = 0;
        _HostPrinterInfo gone;
        gone.id = equipmentId;
        ASSERT_TRUE(server.DeletePrintEquipment(gone, ok, status)) << status;
    }
    void FetchJobs() {
        CServerModule server;
        bool ok = false;
        int status = 0;
        ArrayStruct<_PrintInfo> list = server.GetHostPrintDocPrintingList(Utf8ToWide(computerNo), ok, status);
        ASSERT_TRUE(ok) << status;
        jobs.SetPrintInfos(std::vector<_PrintInfo>(list.begin(), list.end()));
    }

    int PostTask() { return queue.PostTask(new CHostPrintTask(sink.get(), equipmentId, services), true); }

    bool WaitFinal(const std::string& printNo, std::chrono::seconds timeout = std::chrono::seconds(60)) {
        const std::wstring p = Utf8ToWide(printNo);
        return sender.WaitFor([&](const std::vector<SentStatus>& s) { return CountFinal(s, p) > 0; },
                              timeout);
    }

    int64_t AddTemplateId(const std::function<void(CServerModule&)>& add,
                          const std::function<int64_t(CServerModule&)>& find) {
        CServerModule server;
        add(server);
        return find(server);
    }

    // A page-number (kind 0), header (1) or footer (2) template of the
    // signed-in user; answers its id.
    int64_t AddPageTemplate(int kind, const std::wstring& name, const std::wstring& center, int fontSize) {
        CServerModule server;
        bool ok = false;
        int status = 0;
        _HostPageNumInfo t;
        if (kind == PAGE_NUM_KIND_NUMBER) t.pageNumName = name;
        if (kind == PAGE_NUM_KIND_HEADER) t.pageHeaderName = name;
        if (kind == PAGE_NUM_KIND_FOOTER) t.pageFooterName = name;
        t.font = L"WenQuanYi Micro Hei";
        t.fontSize = fontSize;
        t.fontColor = L"000000";
        t.style = L"0";
        t.textCenter = center;
        t.position = kind == PAGE_NUM_KIND_HEADER ? L"11" : L"21";
        server.AddPageNum(t, kind, ok, status);
        EXPECT_TRUE(ok) << status;
        ResArrayStruct<_HostPageNumInfo> list = server.GetHostPageNumIList(kind, ok, status);
        for (const auto& item : list.data) {
            const std::wstring& n = kind == PAGE_NUM_KIND_NUMBER   ? item.pageNumName
                                    : kind == PAGE_NUM_KIND_HEADER ? item.pageHeaderName
                                                                   : item.pageFooterName;
            if (n == name) return item.id;
        }
        ADD_FAILURE() << "template not listed";
        return 0;
    }

    // An image watermark template whose picture is at url; answers its id.
    int64_t AddImageWatermark(const std::wstring& name, const std::string& url) {
        CServerModule server;
        bool ok = false;
        int status = 0;
        _HostWaterMarkInfo wm;
        wm.watermarkName = name;
        wm.watermarkType = L"image";
        wm.imageUrl = Utf8ToWide(url);
        wm.imageSize = 50;
        wm.tiling = L"1";
        server.AddWaterMark(wm, ok, status);
        EXPECT_TRUE(ok) << status;
        ResArrayStruct<_HostWaterMarkInfo> marks = server.GetHostWaterMarklateList(L"image", ok, status);
        for (const auto& m : marks.data)
            if (m.watermarkName == name) return m.id;
        ADD_FAILURE() << "watermark not listed";
        return 0;
    }

    // The download address of a file the cloud's file host serves.
    std::string StoredFileUrl(const std::string& name, const std::string& bytes) {
        Json::Value doc;
        doc["user"] = "demo";
        doc["fileName"] = name;
        doc["contentBase64"] = Base64Line(bytes);
        const Json::Value stored = Cloud().CreateDocument(doc);
        EXPECT_TRUE(stored["downloadURL"].isString()) << stored;
        return stored["downloadURL"].asString();
    }

    static fs::path dataHome;
    static int journalCount;
    std::string settingsPath;
    std::string tgt;
    std::string computerNo;
    int64_t equipmentId = 0;
    CHostPrintModule jobs;
    CHostPrintersModule printers;
    CPrinterModule localPrinters;
    CConductPrintModule conduct;
    fs::path journalPath;
    std::unique_ptr<CHostPrintJournal> journal;
    RecordingSender sender;
    std::unique_ptr<ReportingSink> sink;
    HostPrintServices services;
    CAsyncTask queue;
};

fs::path HostPrintCupsTest::dataHome;
int HostPrintCupsTest::journalCount = 0;

}  // namespace

TEST_F(HostPrintCupsTest, AJobWithEveryStampPrintsStampedAndIsReported) {
    const int64_t watermarkId = AddTextWatermark(L"red", L"ZARIXMARK", L"FF0000", 48, 0, true);
    ASSERT_GT(watermarkId, 0);
    CServerModule server;
    bool ok = false;
    int status = 0;

    auto addPageTemplate = [&](int kind, const wchar_t* name, const wchar_t* center) {
        _HostPageNumInfo t;
        if (kind == PAGE_NUM_KIND_NUMBER) t.pageNumName = name;
        if (kind == PAGE_NUM_KIND_HEADER) t.pageHeaderName = name;
        if (kind == PAGE_NUM_KIND_FOOTER) t.pageFooterName = name;
        t.font = L"WenQuanYi Micro Hei";
        t.fontSize = 14;
        t.fontColor = L"000000";
        t.style = L"0";
        t.textCenter = center;
        t.position = kind == PAGE_NUM_KIND_HEADER ? L"11" : L"21";
        bool added = false;
        server.AddPageNum(t, kind, added, status);
        EXPECT_TRUE(added) << status;
        ResArrayStruct<_HostPageNumInfo> list = server.GetHostPageNumIList(kind, added, status);
        EXPECT_TRUE(added && !list.data.empty());
        return list.data.empty() ? int64_t(0) : list.data[0].id;
    };
    const int64_t pageNumId = addPageTemplate(PAGE_NUM_KIND_NUMBER, L"numbers", L"");
    const int64_t headerId = addPageTemplate(PAGE_NUM_KIND_HEADER, L"head", L"HEADTXT");
    const int64_t footerId = addPageTemplate(PAGE_NUM_KIND_FOOTER, L"foot", L"FOOTTXT");
    _HostMarginTemplateInfo margin;
    margin.marginName = L"wide";
    margin.marginLeft = 4.0f;
    margin.marginRight = 1.0f;
    margin.marginTop = 1.0f;
    margin.marginBottom = 1.0f;
    server.AddMarginTemplate(margin, ok, status);
    ASSERT_TRUE(ok);
    ResArrayStruct<_HostMarginTemplateInfo> margins = server.GetHostMarginTemplateList(ok, status);
    ASSERT_TRUE(ok && !margins.data.empty());

    Json::Value extra;
    extra["setting"]["watermarkId"] = Json::Int64(watermarkId);
    extra["setting"]["pageNumId"] = Json::Int64(pageNumId);
    extra["setting"]["pageHeaderId"] = Json::Int64(headerId);
    extra["setting"]["pageFooterId"] = Json::Int64(footerId);
    extra["setting"]["marginId"] = Json::Int64(margins.data[0].id);
    const std::string printNo = AddJob("stamped.pdf", 2, extra);
    FetchJobs();
    ASSERT_GT(PostTask(), 0);
    ASSERT_TRUE(WaitFinal(printNo));

    std::vector<SentStatus> sent = sender.SentFor(Utf8ToWide(printNo));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].status, L"1");
    EXPECT_EQ(sent[1].status, L"2");
    EXPECT_EQ(sent[1].docTotalNum, 2);
    EXPECT_EQ(sent[1].printTotalNum, 2);

    std::vector<zarixtest::ReceivedJob> received = ReceivedTitled("stamped.pdf");
    ASSERT_EQ(received.size(), 1u);
    const std::string text = RunTool("pdftotext", {received[0].documentPath, "-"});
    EXPECT_NE(text.find("ZARIXMARK"), std::string::npos) << text;
    EXPECT_NE(text.find("HEADTXT"), std::string::npos) << text;
    EXPECT_NE(text.find("FOOTTXT"), std::string::npos) << text;
    EXPECT_NE(text.find("stamped.pdf 2"), std::string::npos) << "the document itself";

    // The red watermark is drawn; the 4 cm left margin stays blank.
    Raster page = RenderFirstPage(received[0].documentPath);
    ASSERT_GT(page.width, 200);
    int red = 0;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) red += page.Red(x, y) ? 1 : 0;
    EXPECT_GT(red, 200);
    const int marginPx = static_cast<int>(3.5 / 2.54 * 36);
    for (int y = 0; y < page.height; y += 2)
        for (int x = 0; x < marginPx; ++x) ASSERT_TRUE(page.White(x, y)) << x << "," << y;

    // Nothing of the job stays in the cache folder.
    for (const auto& f : fs::directory_iterator(WideToUtf8(CAppContext::GetInstance().GetCacheFileDir())))
        EXPECT_EQ(f.path().filename().string().find(printNo), std::string::npos) << f.path();
}

// The statuses travel on a real push connection: the cloud's push service
// receives "1" then "2" with the page counts, applies them to the job, and the
// journal records the job as reported.
TEST_F(HostPrintCupsTest, StatusesGoOutOnThePushConnectionAndReachTheJob) {
    // The push sign-in names the account by its id.
    const Json::Value state = Cloud().State();
    for (const auto& id : state["accounts"].getMemberNames()) {
        if (state["accounts"][id]["userName"].asString() != "demo") continue;
        UserInfo info;
        info.userId = id;
        info.fid = tgt;
        CUserInfo::SetUserInfo(info, false);
    }
    // Signing in is the local cloud's readiness here, which a busy machine
    // delays: both the connection's own deadline and the wait are the
    // helpers' ready wait.
    TWebSocketClientOptions options;
    options.signInTimeoutMs = static_cast<unsigned>(testsupport::kReadyWait.count());
    CWebSocketClient client(false, options);
    CWebSocketPrintStatusSender push(&client);
    EXPECT_FALSE(push.SendPrintStatus(L"none", L"1", L"", 0, 0)) << "nothing is kept before a connection";
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(
        WaitUntil([&] { return client.GetState() == SOCKET_STATE_SIGNED_IN; }, testsupport::kReadyWait));
    SetPrintStatusSender(&push);

    const std::string printNo = AddJob("pushed.pdf", 3);
    FetchJobs();
    ASSERT_GT(PostTask(), 0);
    auto statuses = [&] {
        std::vector<Json::Value> found;
        for (const auto& m : Cloud().PushMessages(0, SOCKET_ACTION_PRINT_STATUS, "in"))
            if (m["json"]["data"]["printNo"].asString() == printNo) found.push_back(m["json"]["data"]);
        return found;
    };
    ASSERT_TRUE(WaitUntil([&] { return statuses().size() >= 2; }, std::chrono::seconds(60)));
    SetPrintStatusSender(nullptr);
    const std::vector<Json::Value> sent = statuses();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["status"].asString(), "1");
    EXPECT_EQ(sent[1]["status"].asString(), "2");
    EXPECT_EQ(sent[1]["docTotalNum"].asInt(), 3);
    EXPECT_EQ(sent[1]["printTotalNum"].asInt(), 3);
    EXPECT_EQ(ReceivedTitled("pushed.pdf").size(), 1u);
    const Json::Value job = Cloud().State()["jobs"][printNo];
    EXPECT_EQ(job["status"].asString(), "2") << job;
    EXPECT_EQ(job["_printTotalNum"].asInt(), 3);
    ASSERT_TRUE(WaitUntil([&] { return client.KeptTrackIds().empty(); })) << "the service answered both";
    // The task asks the cloud, which shows "2": the journal lets the job go.
    EXPECT_TRUE(WaitUntil([&] { return !journal->Contains(Utf8ToWide(printNo)); }));
}

TEST_F(HostPrintCupsTest, CopiesSidesAndGreyReachTheBackendAndTwoJobsPrintInStoreOrder) {
    Json::Value extra;
    extra["printingCopies"] = 2;
    extra["singleDoubleSides"] = "double";
    extra["colorMode"] = "0";
    const std::string first = AddJob("first.pdf", 3, extra);
    const std::string second = AddJob("second.pdf", 1);
    FetchJobs();
    ASSERT_GT(PostTask(), 0);
    ASSERT_TRUE(WaitFinal(first));
    ASSERT_TRUE(WaitFinal(second));

    std::vector<zarixtest::ReceivedJob> all = ReceivedTitled("");
    std::vector<std::string> titles;
    for (const auto& j : all)
        if (j.title == "first.pdf" || j.title == "second.pdf") titles.push_back(j.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"first.pdf", "second.pdf"}));
    std::vector<zarixtest::ReceivedJob> firstJob = ReceivedTitled("first.pdf");
    ASSERT_EQ(firstJob.size(), 1u);
    EXPECT_EQ(firstJob[0].copies, 2);
    EXPECT_EQ(firstJob[0].options["sides"], "two-sided-long-edge");
    EXPECT_EQ(firstJob[0].options["print-color-mode"], "monochrome");
    std::vector<SentStatus> done = sender.SentFor(Utf8ToWide(first));
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back().status, L"2");
    EXPECT_EQ(done.back().docTotalNum, 3);
    EXPECT_EQ(done.back().printTotalNum, 4) << "3 pages on both sides are 2 sheets, twice";
}

TEST_F(HostPrintCupsTest, APrinterRemovedFromTheAccountFailsEachWaitingJobOnce) {
    const std::string a = AddJob("removed-a.pdf", 1);
    const std::string b = AddJob("removed-b.pdf", 1);
    FetchJobs();
    ASSERT_NO_FATAL_FAILURE(DeletePrinterInTheCloud());
    printers.SetPrinters({});  // the next list no longer holds it
    int id = PostTask();
    ASSERT_GT(id, 0);
    // The task ends once the cloud has answered about each status; the
    // cloud, without the printer, still shows the jobs waiting.
    ASSERT_TRUE(WaitUntil([&] { return queue.GetTask(id) == nullptr; }));
    for (const std::string& printNo : {a, b}) {
        std::vector<SentStatus> sent = sender.SentFor(Utf8ToWide(printNo));
        ASSERT_EQ(sent.size(), 1u) << printNo;
        EXPECT_EQ(sent[0].status, L"3");
        EXPECT_EQ(sent[0].statusDesc, L"Printing failed: the printer has been deleted!");
    }
    EXPECT_TRUE(journal->Entries(equipmentId).empty()) << "settled";
    EXPECT_TRUE(ReceivedTitled("removed-a.pdf").empty());
}

// A run killed between journalling a removed printer's job failed and
// sending its status leaves the entry with the status unsent.  The next
// start finds the printer in the journal only: it sends the status once,
// the entry leaves, and a later start has nothing more to do.
TEST_F(HostPrintCupsTest, ARemovedPrintersStatusAKilledRunLeftUnsentGoesOutOnceAtTheNextStart) {
    const std::string printNo = AddJob("removed-killed.pdf", 1);
    FetchJobs();
    ASSERT_EQ(jobs.GetPrintInfos(equipmentId).size(), 1u);
    ASSERT_NO_FATAL_FAILURE(DeletePrinterInTheCloud());
    RefreshPrinters();
    // What the killed run left: the job journalled failed, nothing sent.
    HostPrintJournalEntry left;
    left.printNo = Utf8ToWide(printNo);
    left.equipmentId = equipmentId;
    left.step = HostPrintStep::Finished;
    left.jobJson = jobs.GetPrintInfos(equipmentId).front().ToJsonString();
    left.finalStatus = L"3";
    left.statusDesc = L"Printing failed: the printer has been deleted!";
    ASSERT_TRUE(journal->Record(left));

    HostPrintControllerOptions options = HostPrintControllerOptions::ForDesktop();
    options.printers = &printers;
    options.journal = journal.get();
    CHostPrintController controller(options);
    const auto post = [&](CHostPrintTask* task) { return queue.PostTask(task, true); };
    ASSERT_EQ(controller.StartTasks(sink.get(), post), 1);
    const int id = controller.Tasks().at(equipmentId);
    ASSERT_TRUE(WaitUntil([&] { return queue.GetTask(id) == nullptr; }));
    const std::vector<SentStatus> sent = sender.SentFor(Utf8ToWide(printNo));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].status, L"3");
    EXPECT_EQ(sent[0].statusDesc, L"Printing failed: the printer has been deleted!");
    EXPECT_TRUE(journal->Entries(equipmentId).empty());

    controller.Clear();
    EXPECT_EQ(controller.StartTasks(sink.get(), post), 0) << "nothing left to settle";
    EXPECT_EQ(sender.SentFor(Utf8ToWide(printNo)).size(), 1u);
    EXPECT_TRUE(ReceivedTitled("removed-killed.pdf").empty());
}

TEST_F(HostPrintCupsTest, CancellingAJobDuringItsDownloadStopsIt) {
    const std::string printNo = AddJob("cancelled.pdf", 1);
    FetchJobs();
    Json::Value slow;
    slow["service"] = "files";
    slow["path"] = "/d/*";
    slow["delay"] = 4;
    ASSERT_TRUE(Cloud().Script(slow));
    int id = PostTask();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitUntil([&] { return Cloud().Requests("files").size() > 0; }));
    const auto start = std::chrono::steady_clock::now();
    auto* task = dynamic_cast<CHostPrintTask*>(queue.GetTask(id));
    ASSERT_NE(task, nullptr);
    task->CancelJob(Utf8ToWide(printNo));
    ASSERT_TRUE(WaitFinal(printNo));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3))
        << "the transfer was aborted";
    std::vector<ReportingSink::Result> results = sink->Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, 1);
    EXPECT_EQ(results[0].job.statusDesc.str(), L"Failed to download file");
    EXPECT_TRUE(ReceivedTitled("cancelled.pdf").empty());
}

TEST_F(HostPrintCupsTest, TheNextJobIsMadeReadyWhileOnePrintsAndACancelStillStopsIt) {
    // A slow printer: one second a page.
    ASSERT_NO_FATAL_FAILURE(UseSlowPrinter("sn-host-slow"));
    RefreshPrinters();
    const std::string slow = AddJob("ahead-slow.pdf", 2);
    const std::string ready = AddJob("ahead-ready.pdf", 1);
    const std::string next = AddJob("ahead-next.pdf", 1);
    FetchJobs();
    int id = PostTask();
    ASSERT_GT(id, 0);
    // The second job's document arrives while the first one prints.
    ASSERT_TRUE(WaitUntil([&] { return Cloud().Requests("files").size() >= 2; }));
    ASSERT_TRUE(WaitUntil([&] { return !sender.SentFor(Utf8ToWide(slow)).empty(); }));
    EXPECT_EQ(CountFinal(sender.Sent(), Utf8ToWide(slow)), 0u) << "the first job still prints";
    auto* task = dynamic_cast<CHostPrintTask*>(queue.GetTask(id));
    ASSERT_NE(task, nullptr);
    task->CancelJob(Utf8ToWide(ready));
    ASSERT_TRUE(WaitFinal(next));
    EXPECT_EQ(ReceivedTitled("ahead-slow.pdf").size(), 1u);
    EXPECT_TRUE(ReceivedTitled("ahead-ready.pdf").empty()) << "a cancelled job is not printed";
    EXPECT_EQ(ReceivedTitled("ahead-next.pdf").size(), 1u);
    for (const auto& f : fs::directory_iterator(WideToUtf8(CAppContext::GetInstance().GetCacheFileDir())))
        EXPECT_EQ(f.path().filename().string().find(ready), std::string::npos) << f.path();
}

TEST_F(HostPrintCupsTest, ALeafletPrintsOnceBeforeOrAfterItsBatchAndOnlyWithItsMd5) {
    CloudLeaflet leaflet;
    ASSERT_NO_FATAL_FAILURE(MakeLeaflet(&leaflet));
    const std::wstring& md5 = leaflet.md5;

    struct Case {
        const char* position;
        const wchar_t* jobMd5;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"0", md5.c_str(), {"Leaflet", "lf0-1.pdf", "lf0-2.pdf"}},
        {"1", md5.c_str(), {"lf1-1.pdf", "lf1-2.pdf", "Leaflet"}},
        // A leaflet whose file does not have the batch's MD5 is not printed.
        {"1", L"00000000000000000000000000000000", {"lfx-1.pdf", "lfx-2.pdf"}},
    };
    int leafletId = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const std::string tag = c.jobMd5 == md5.c_str() ? std::string(c.position) : "x";
        RefreshPrinters();
        ASSERT_EQ(printers.GetPrinters().size(), 1u);
        SetLeaflet(++leafletId, c.position, leaflet.url, c.jobMd5);
        const size_t before = ReceivedTitled("").size();
        std::vector<std::string> printNos;
        for (int i = 1; i <= 2; ++i) {
            Json::Value extra;
            extra["batchNo"] = "batch-" + tag;
            extra["batchCount"] = 2;
            extra["leafletMd5"] = WideToUtf8(c.jobMd5);
            printNos.push_back(AddJob("lf" + tag + "-" + std::to_string(i) + ".pdf", 1, extra));
        }
        FetchJobs();
        for (const _PrintInfo& job : jobs.GetAllPrintInfos())
            conduct.AddConductPrintInfo(job, Utf8ToWide(c.position));  // as the push receiver does
        int id = PostTask();
        ASSERT_GT(id, 0);
        for (const auto& p : printNos) ASSERT_TRUE(WaitFinal(p));
        // A trailing leaflet follows the last job's report.
        WaitUntil([&] { return ReceivedTitled("").size() >= before + c.expected.size(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        queue.Cancel(id, true);
        ASSERT_TRUE(WaitUntil([&] { return queue.GetTask(id) == nullptr; }));
        std::vector<zarixtest::ReceivedJob> all = ReceivedTitled("");
        std::vector<std::string> titles;
        for (size_t i = before; i < all.size(); ++i) titles.push_back(all[i].title);
        EXPECT_EQ(titles, c.expected);
    }
    Json::Value leaflets = Cloud().Requests("api", "/printLeaflet/addPrintDocPrintingLeaflet");
    EXPECT_EQ(leaflets.size(), 2u) << "each printed leaflet is reported";
}

// A job cancelled while it prints is learnt of twice, by the push of the
// cancel and by the print loop, which sees its print end cancelled: it counts
// once, so the trailing leaflet still follows the batch's last job.
TEST_F(HostPrintCupsTest, AJobCancelledWhileItPrintsLeavesTheLeafletAfterTheLastJob) {
    ASSERT_NO_FATAL_FAILURE(UseSlowPrinter("sn-host-leaflet-cancel"));
    RefreshPrinters();
    CloudLeaflet leaflet;
    ASSERT_NO_FATAL_FAILURE(MakeLeaflet(&leaflet));
    const std::wstring& md5 = leaflet.md5;
    SetLeaflet(90, "1", leaflet.url, md5);

    std::vector<std::string> printNos;
    for (int i = 1; i <= 3; ++i) {
        Json::Value extra;
        extra["batchNo"] = "batch-cancel";
        extra["batchCount"] = 3;
        extra["leafletMd5"] = WideToUtf8(md5);
        printNos.push_back(AddJob("lc-" + std::to_string(i) + ".pdf", i == 2 ? 4 : 1, extra));
    }
    FetchJobs();
    for (const _PrintInfo& job : jobs.GetAllPrintInfos())
        conduct.AddConductPrintInfo(job, L"1");  // as the push receiver does
    const int id = PostTask();
    ASSERT_GT(id, 0);
    // The second job prints (four seconds on this queue): the cloud cancels
    // it, and the push receiver cancels it in the task and counts it.
    const std::wstring second = Utf8ToWide(printNos[1]);
    ASSERT_TRUE(WaitUntil([&] { return !sender.SentFor(second).empty(); }, std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(
        queue.VisitTask(id, [&](CTask& task) { dynamic_cast<CHostPrintTask&>(task).CancelJob(second); }));
    _PrintInfo cancelled;
    cancelled.printNo = second;
    cancelled.batchNo = L"batch-cancel";
    conduct.CountPrintResult(cancelled.batchNo, cancelled.printNo, CONDUCT_CANCELLED);

    ASSERT_TRUE(WaitFinal(printNos[2]));
    // The cancelled job reads as cancelled, whatever the printer was doing.
    const std::vector<SentStatus> sent = sender.SentFor(second);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().status, L"3");
    EXPECT_EQ(WideToUtf8(sent.back().statusDesc), "Printing failed:The print was cancelled");
    // A printed leaflet is reported to the cloud.
    ASSERT_TRUE(WaitUntil(
        [&] { return !Cloud().Requests("api", "/printLeaflet/addPrintDocPrintingLeaflet").empty(); },
        std::chrono::seconds(30)));
    queue.Cancel(id, true);
    ASSERT_TRUE(WaitUntil([&] { return queue.GetTask(id) == nullptr; }));
    std::vector<std::string> titles;
    for (const zarixtest::ReceivedJob& j : ReceivedTitled(""))
        if (j.printer == "HostSlow" && (j.title.rfind("lc-", 0) == 0 || j.title == "Leaflet") &&
            j.title != "lc-2.pdf")
            titles.push_back(j.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"lc-1.pdf", "lc-3.pdf", "Leaflet"}));
}

TEST_F(HostPrintCupsTest, APosterPrintsOnItsPrinterAndNeverOnAnEmptyName) {
    const std::wstring bin = Utf8ToWide(BuildDir() + "/bin");
    CPrintPosterTask unknown(nullptr, equipmentId + 1000, &printers, bin);
    unknown.Run();
    CPrintPosterTask poster(nullptr, equipmentId, &printers, bin);
    poster.Run();
    std::vector<zarixtest::ReceivedJob> posters = ReceivedTitled("Poster");
    ASSERT_EQ(posters.size(), 1u);
    EXPECT_EQ(posters[0].printer, kQueue);
    EXPECT_EQ(Cloud()
                  .Requests("api", "/printEquipment/getQrCodePoster/" + std::to_string(equipmentId + 1000))
                  .size(),
              0u);
    EXPECT_FALSE(fs::exists(WideToUtf8(CPrintPosterTask::ImageFile(equipmentId))));
    EXPECT_FALSE(fs::exists(WideToUtf8(CPrintPosterTask::DocumentFile(equipmentId))));
}

// Jobs taken by an earlier run and never handed to the spooler are printed
// again only when the cloud still has them waiting: one cancelled meanwhile
// (while no program ran) is not printed, and no status goes out for it; a
// planted entry whose print number is a path never reaches a file outside
// the cache.
TEST_F(HostPrintCupsTest, AJournalledJobIsReprintedOnlyWhileTheCloudStillHasItWaiting) {
    const std::string cancelled = AddJob("cancelled-meanwhile.pdf", 1);
    const std::string waiting = AddJob("still-waiting.pdf", 1);
    FetchJobs();
    std::map<std::string, _PrintInfo> listed;
    for (const _PrintInfo& job : jobs.GetPrintInfos(equipmentId)) listed[WideToUtf8(job.printNo.str())] = job;
    ASSERT_EQ(listed.count(cancelled), 1u);
    ASSERT_EQ(listed.count(waiting), 1u);
    jobs.SetPrintInfos({});
    auto taken = [&](const _PrintInfo& job) {
        HostPrintJournalEntry e;
        e.printNo = job.printNo.str();
        e.equipmentId = equipmentId;
        e.step = HostPrintStep::Taken;
        e.jobJson = job.ToJsonString();
        ASSERT_TRUE(journal->Record(e));
    };
    taken(listed[cancelled]);
    taken(listed[waiting]);
    // A planted entry: its number walks out of the cache folder onto a PDF
    // that this computer's own job would print and then delete.
    const fs::path cacheDir = WideToUtf8(CAppContext::GetInstance().GetCacheFileDir());
    const fs::path victim = cacheDir / ("../../victim" + WideToUtf8(CAppContext::GetCacheExtension(true)));
    fs::create_directories(victim.parent_path());
    fs::copy_file(BuildDir() + "/bin/resources/PDF/120.pdf", victim, fs::copy_options::overwrite_existing);
    _PrintInfo planted = listed[waiting];
    planted.printNo = L"../../victim";
    planted.fileName = L"planted.pdf";
    planted.computerNo = CAppContext::GetInstance().GetDeviceUuid(false);
    taken(planted);

    Json::Value cancel;
    cancel["printNo"] = cancelled;
    cancel["status"] = "3";
    ASSERT_TRUE(Cloud().AdminJson("POST", "/admin/jobs/status", cancel).isObject());
    // The document the earlier run had downloaded for the cancelled job.
    const fs::path cancelledFile = cacheDir / (cancelled + WideToUtf8(CAppContext::GetCacheExtension(true)));
    fs::copy_file(BuildDir() + "/bin/resources/PDF/120.pdf", cancelledFile,
                  fs::copy_options::overwrite_existing);

    ASSERT_GT(PostTask(), 0);
    ASSERT_TRUE(WaitFinal(waiting));
    ASSERT_TRUE(WaitUntil([&] { return !journal->Contains(Utf8ToWide(cancelled)); }));
    EXPECT_EQ(ReceivedTitled("still-waiting.pdf").size(), 1u);
    EXPECT_TRUE(ReceivedTitled("cancelled-meanwhile.pdf").empty()) << "cancelled in the cloud: not printed";
    EXPECT_TRUE(sender.SentFor(Utf8ToWide(cancelled)).empty()) << "the cloud has its outcome already";
    EXPECT_FALSE(fs::exists(cancelledFile)) << "a job dropped at the start leaves no document behind";
    // The planted entry is a job like any other whose fate the cloud
    // decides; a number holding "/" cannot be asked about in the cloud's
    // paths, so it waits, unprinted, and its number names no file but its
    // own inside the cache.
    EXPECT_TRUE(ReceivedTitled("planted.pdf").empty());
    EXPECT_TRUE(fs::exists(victim)) << "a print number never names a file outside the cache";
    fs::remove(victim);
}

// A run killed between CUPS creating a job and the journal recording it
// (Created) leaves CUPS an empty job held for its document: the next start
// cancels it and prints the job once.
TEST_F(HostPrintCupsTest, AnEmptySpoolerJobOfAKilledSubmissionIsCancelledAtTheNextStart) {
    const std::string printNo = AddJob("empty-left.pdf", 1);
    FetchJobs();
    const std::vector<_PrintInfo> listed = jobs.GetPrintInfos(equipmentId);
    ASSERT_EQ(listed.size(), 1u);
    jobs.SetPrintInfos({});
    HostPrintJournalEntry entry;
    entry.printNo = listed[0].printNo.str();
    entry.equipmentId = equipmentId;
    entry.step = HostPrintStep::Submitting;
    entry.printerName = Utf8ToWide(kQueue);
    entry.jobJson = listed[0].ToJsonString();
    ASSERT_TRUE(journal->Record(entry));
    // The job the killed run had CUPS create, whose document never came.
    const int empty = cupsCreateJob(CUPS_HTTP_DEFAULT, kQueue, "empty-left.pdf", 0, nullptr);
    ASSERT_GT(empty, 0) << cupsLastErrorString();

    ASSERT_GT(PostTask(), 0);
    ASSERT_TRUE(WaitFinal(printNo));
    EXPECT_EQ(sender.SentFor(Utf8ToWide(printNo)).back().status, L"2");
    EXPECT_EQ(ReceivedTitled("empty-left.pdf").size(), 1u) << "printed once";
    platform::JobInfo left;
    ASSERT_EQ(localPrinters.GetSpooler()->GetJob(empty, &left), platform::SpoolerError::Ok);
    EXPECT_EQ(left.state, platform::kIppJobCanceled) << "the empty job is taken back";
}

// A copy count out of range fails the job with its own text before any
// arithmetic with it, on the ordinary road and when an earlier run left it
// taken in the journal; the entry ends finished, so no later start meets it.
TEST_F(HostPrintCupsTest, OutOfRangeCopiesFailTheJobOnBothRoads) {
    Json::Value huge;
    huge["printingCopies"] = 2147483647;
    const std::string listed = AddJob("huge-listed.pdf", 2, huge);
    const std::string journalled = AddJob("huge-journalled.pdf", 2, huge);
    FetchJobs();
    for (const _PrintInfo& job : jobs.GetPrintInfos(equipmentId)) {
        if (WideToUtf8(job.printNo.str()) != journalled) continue;
        ASSERT_EQ(job.printingCopies, 2147483647);
        HostPrintJournalEntry e;
        e.printNo = job.printNo.str();
        e.equipmentId = equipmentId;
        e.step = HostPrintStep::Taken;
        e.jobJson = job.ToJsonString();
        ASSERT_TRUE(journal->Record(e));
        jobs.RemovePrintInfo(job);
    }
    ASSERT_GT(PostTask(), 0);
    for (const std::string& printNo : {listed, journalled}) {
        ASSERT_TRUE(WaitFinal(printNo)) << printNo;
        const std::vector<SentStatus> sent = sender.SentFor(Utf8ToWide(printNo));
        EXPECT_EQ(sent.back().status, L"3") << printNo;
        EXPECT_EQ(sent.back().statusDesc, L"Printing failed:Invalid number of copies") << printNo;
        HostPrintJournalEntry e;
        ASSERT_TRUE(journal->Find(Utf8ToWide(printNo), &e));
        EXPECT_EQ(e.step, HostPrintStep::Finished);
    }
    EXPECT_TRUE(ReceivedTitled("huge-listed.pdf").empty());
    EXPECT_TRUE(ReceivedTitled("huge-journalled.pdf").empty());
}

// A download that worked but holds no document the component can open is
// reported as such ("error code N"), not as a failed download, and is not
// left in the cache.
TEST_F(HostPrintCupsTest, ADocumentThatDoesNotOpenFailsWithTheComponentsCode) {
    const struct {
        const char* label;
        const char* base64;
    } rows[] = {
        {"damaged", "JVBERi0xLjQKZ2FyYmFnZQo="},  // "%PDF-1.4\ngarbage\n"
        {"not a pdf", "aGVsbG8gd29ybGQK"},        // "hello world\n"
    };
    const fs::path cacheDir = WideToUtf8(CAppContext::GetInstance().GetCacheFileDir());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        Json::Value extra;
        extra["contentBase64"] = row.base64;
        const std::string title = std::string("unopenable-") + row.label + ".pdf";
        const std::string printNo = AddJob(title, 1, extra);
        FetchJobs();
        ASSERT_GT(PostTask(), 0);
        ASSERT_TRUE(WaitFinal(printNo));
        const std::vector<SentStatus> sent = sender.SentFor(Utf8ToWide(printNo));
        EXPECT_EQ(sent.back().status, L"3");
        EXPECT_EQ(sent.back().statusDesc.rfind(L"Printing failed:error code ", 0), 0u)
            << WideToUtf8(sent.back().statusDesc);
        EXPECT_TRUE(ReceivedTitled(title).empty());
        EXPECT_FALSE(fs::exists(cacheDir / (printNo + WideToUtf8(CAppContext::GetCacheExtension(true)))));
        queue.CancelAll(true);
        ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 0; }));
    }
}

// A spooler job id of the journal that now names another job (a restarted
// spooler gives ids out again) is not taken for the journalled job: one that
// was Created is printed afresh, one that was Spooled is not reported printed.
TEST_F(HostPrintCupsTest, AJournalledSpoolerIdThatNowNamesAnotherJobIsNotTakenForIt) {
    const std::string other = AddJob("other-job.pdf", 1);
    FetchJobs();
    ASSERT_GT(PostTask(), 0);
    ASSERT_TRUE(WaitFinal(other));
    queue.CancelAll(true);
    ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 0; }));
    int otherId = 0;
    for (const auto& f : fs::directory_iterator(zarixtest::TestCups::Instance().OutputDir())) {
        const std::string name = f.path().filename().string();
        if (name.rfind("job-", 0) != 0 || f.path().extension() != ".args") continue;
        const int id = std::stoi(name.substr(4));
        if (zarixtest::TestCups::Instance().Received(id).title == "other-job.pdf") otherId = id;
    }
    ASSERT_GT(otherId, 0);
    HostPrintJournalEntry seen;
    ASSERT_TRUE(journal->Find(Utf8ToWide(other), &seen));
    EXPECT_FALSE(seen.cupsJobName.empty()) << "the journal keeps who the spooler job is";
    EXPECT_GT(seen.cupsJobCreated, 0);

    const std::string created = AddJob("reused-created.pdf", 1);
    const std::string spooled = AddJob("reused-spooled.pdf", 1);
    FetchJobs();
    std::map<std::string, _PrintInfo> listed;
    for (const _PrintInfo& job : jobs.GetPrintInfos(equipmentId)) listed[WideToUtf8(job.printNo.str())] = job;
    jobs.SetPrintInfos({});
    auto journalled = [&](const std::string& printNo, HostPrintStep step) {
        HostPrintJournalEntry e;
        e.printNo = Utf8ToWide(printNo);
        e.equipmentId = equipmentId;
        e.step = step;
        e.printerName = Utf8ToWide(kQueue);
        e.jobJson = listed[printNo].ToJsonString();
        e.cupsJobId = otherId;  // the id the spooler gave to "other-job.pdf"
        e.cupsJobName = "reused";
        e.cupsJobCreated = seen.cupsJobCreated - 100;
        e.docPages = 1;
        e.printedPages = 1;
        ASSERT_TRUE(journal->Record(e));
    };
    ASSERT_EQ(listed.count(created), 1u);
    ASSERT_EQ(listed.count(spooled), 1u);
    journalled(created, HostPrintStep::Created);
    journalled(spooled, HostPrintStep::Spooled);

    ASSERT_GT(PostTask(), 0);
    ASSERT_TRUE(WaitFinal(created));
    ASSERT_TRUE(WaitFinal(spooled));
    EXPECT_EQ(ReceivedTitled("reused-created.pdf").size(), 1u) << "printed afresh";
    EXPECT_EQ(sender.SentFor(Utf8ToWide(created)).back().status, L"2");
    EXPECT_EQ(sender.SentFor(Utf8ToWide(spooled)).back().status, L"3")
        << "another job's completion is not ours";
}

// The print server stopped while it holds a job that is spooled whole: the
// job is not reported failed (the server prints it when it is back); the
// journal keeps it and the task follows it again once the server answers.
TEST_F(HostPrintCupsTest, AJobSpooledWhenThePrintServerStopsIsFollowedAgainOnceItIsBack) {
    const std::string printNo = AddJob("server-stopped.pdf", 2);
    // 1 once the hook took the step, 2 once the server is stopped.
    std::atomic<int> stopped{0};
    journal->SetStepHook([&](const HostPrintJournalEntry& e) {
        int none = 0;
        if (e.step == HostPrintStep::Spooled && WideToUtf8(e.printNo) == printNo &&
            stopped.compare_exchange_strong(none, 1)) {
            zarixtest::TestCups::Instance().Stop(true);
            stopped = 2;
        }
    });
    FetchJobs();
    ASSERT_GT(PostTask(), 0);
    ASSERT_TRUE(WaitUntil([&] { return stopped.load() == 2; }));
    // The server stays away for a while: the job is still being followed,
    // not failed.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_EQ(CountFinal(sender.Sent(), Utf8ToWide(printNo)), 0u) << "not failed while the server is away";
    HostPrintJournalEntry e;
    ASSERT_TRUE(journal->Find(Utf8ToWide(printNo), &e));
    EXPECT_EQ(e.step, HostPrintStep::Spooled);
    ASSERT_TRUE(zarixtest::TestCups::Instance().Resume()) << zarixtest::TestCups::Instance().LastError();
    ASSERT_TRUE(WaitFinal(printNo));
    const std::vector<SentStatus> sent = sender.SentFor(Utf8ToWide(printNo));
    EXPECT_EQ(CountFinal(sent, Utf8ToWide(printNo)), 1u);
    EXPECT_EQ(sent.back().status, L"2");
    EXPECT_EQ(ReceivedTitled("server-stopped.pdf").size(), 1u);
    journal->SetStepHook(nullptr);
}

// A spooler that cannot create a job ahead of its document (ISpooler's
// default): the print of the document creates it, and its submit notice
// journals it.
class NoCreateAheadSpooler : public platform::CupsSpooler {
public:
    platform::PrintResult CreateJob(const platform::PrintRequest& request) override {
        return platform::ISpooler::CreateJob(request);
    }
};

// Status "1" tells the cloud to stop listing the job as waiting: by then the
// journal must already hold the job with its spooler job (Created, the step
// flushed to the disk), or a crash or a power loss right after it loses the
// job.  So whether the spooler created the job ahead of its document or
// with it.
TEST_F(HostPrintCupsTest, StatusOneGoesOutOnlyOnceTheJournalHoldsTheSubmission) {
    const struct {
        const char* title;
        bool createAhead;
    } rows[] = {
        {"journal-before-one.pdf", true},
        {"journal-before-one-late.pdf", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        if (!row.createAhead) localPrinters.SetSpooler(std::make_shared<NoCreateAheadSpooler>());
        const std::string printNo = AddJob(row.title, 1);
        std::mutex mutex;
        std::vector<int> stepsAtOne;  // the journalled step each time "1" went out
        sender.SetForward([&](const SentStatus& s) {
            if (WideToUtf8(s.printNo) != printNo || s.status != L"1") return;
            HostPrintJournalEntry e;
            const int step = journal->Find(s.printNo, &e) ? static_cast<int>(e.step) : 0;
            std::lock_guard<std::mutex> lock(mutex);
            stepsAtOne.push_back(step);
        });
        FetchJobs();
        ASSERT_GT(PostTask(), 0);
        ASSERT_TRUE(WaitFinal(printNo));
        sender.SetForward(nullptr);
        queue.CancelAll(true);
        ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 0; }));
        EXPECT_EQ(sender.SentFor(Utf8ToWide(printNo)).back().status, L"2");
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(stepsAtOne.size(), 1u);
        EXPECT_GE(stepsAtOne[0], static_cast<int>(HostPrintStep::Created));
    }
}

// A spooler killed before a job's document came and started again holds the
// job without its document (CUPS keeps it held for a quarter of an hour): the
// next start takes that job back and prints the job once, at once, whether
// the journal has it Created or (the document lost with the restart)
// Spooled.
TEST_F(HostPrintCupsTest, AJobARestartedSpoolerHoldsWithoutItsDocumentIsPrintedAgainAtOnce) {
    const struct {
        const char* title;
        HostPrintStep step;
    } rows[] = {
        {"held-created.pdf", HostPrintStep::Created},
        {"held-spooled.pdf", HostPrintStep::Spooled},
    };
    std::map<std::string, int> emptyJobs;  // by print number
    for (const auto& row : rows) {
        const std::string printNo = AddJob(row.title, 1);
        FetchJobs();
        _PrintInfo listed;
        for (const _PrintInfo& job : jobs.GetPrintInfos(equipmentId))
            if (WideToUtf8(job.printNo.str()) == printNo) listed = job;
        jobs.SetPrintInfos({});
        ASSERT_EQ(WideToUtf8(listed.printNo.str()), printNo);
        platform::PrintRequest request;
        request.printerName = Utf8ToWide(kQueue);
        request.documentName = Utf8ToWide(row.title);
        const platform::PrintResult created = localPrinters.GetSpooler()->CreateJob(request);
        ASSERT_EQ(created.error, platform::SpoolerError::Ok) << created.message;
        HostPrintJournalEntry e;
        e.printNo = listed.printNo.str();
        e.equipmentId = equipmentId;
        e.step = row.step;
        e.printerName = Utf8ToWide(kQueue);
        e.jobJson = listed.ToJsonString();
        e.cupsJobId = created.jobId;
        e.cupsJobName = created.jobName;
        e.cupsJobCreated = created.jobCreated;
        e.docPages = 1;
        e.printedPages = 1;
        ASSERT_TRUE(journal->Record(e));
        emptyJobs[printNo] = created.jobId;
    }
    zarixtest::TestCups& cups = zarixtest::TestCups::Instance();
    ASSERT_TRUE(cups.Crash()) << cups.LastError();

    ASSERT_GT(PostTask(), 0);
    for (const auto& [printNo, emptyId] : emptyJobs) {
        SCOPED_TRACE(printNo);
        ASSERT_TRUE(WaitFinal(printNo, std::chrono::seconds(30)));
        EXPECT_EQ(sender.SentFor(Utf8ToWide(printNo)).back().status, L"2");
        platform::JobInfo info;
        ASSERT_EQ(localPrinters.GetSpooler()->GetJob(emptyId, &info), platform::SpoolerError::Ok);
        EXPECT_EQ(info.state, platform::kIppJobCanceled) << "the empty job is taken back";
    }
    for (const auto& row : rows) EXPECT_EQ(ReceivedTitled(row.title).size(), 1u) << row.title;
}

// The spooler creates a job's spooler job while its document downloads, so
// that only the document is left to send once it is ready; the cloud hears
// "1" only once the document is ready, and the job prints once.
TEST_F(HostPrintCupsTest, TheSpoolerJobIsCreatedWhileTheDocumentDownloads) {
    const std::string title = "created-ahead.pdf";
    const std::string printNo = AddJob(title, 1);
    FetchJobs();
    ASSERT_TRUE(Cloud().Script(testsupport::LocalCloud::ScriptHold("files", "/d/*")));
    ASSERT_GT(PostTask(), 0);
    std::vector<int> waiting;
    // The download is held: a spooler job seen meanwhile was created before
    // the document was ready.
    const bool createdAhead = WaitUntil([&] {
        return !Cloud().Requests("files", "/d/*").empty() &&
               localPrinters.GetSpooler()->GetIncomingJobs(Utf8ToWide(kQueue), title, &waiting) ==
                   platform::SpoolerError::Ok &&
               !waiting.empty();
    });
    const std::vector<SentStatus> whileHeld = sender.SentFor(Utf8ToWide(printNo));
    // The journal takes the spooler's job number just after the spooler
    // answered, while the download is still held.
    HostPrintJournalEntry entry;
    const bool journalled =
        createdAhead && WaitUntil([&] {
            return journal->Find(Utf8ToWide(printNo), &entry) && entry.cupsJobId == waiting.front();
        });
    ASSERT_TRUE(Cloud().ClearScripts());
    ASSERT_TRUE(createdAhead) << "no spooler job while the document downloads";
    EXPECT_TRUE(whileHeld.empty()) << "\"1\" before the document was ready";
    EXPECT_TRUE(journalled) << "journalled spooler job " << entry.cupsJobId << ", the spooler's "
                            << waiting.front();

    ASSERT_TRUE(WaitFinal(printNo));
    const std::vector<SentStatus> sent = sender.SentFor(Utf8ToWide(printNo));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].status, L"1");
    EXPECT_EQ(sent[1].status, L"2");
    const std::vector<zarixtest::ReceivedJob> received = ReceivedTitled(title);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_NE(received[0].documentPath.find("job-" + std::to_string(waiting.front()) + "."),
              std::string::npos)
        << received[0].documentPath << ": the document went to the job created ahead";
}

// ---- the failure table of one job ------------------------------------------------------------

// Each way a job fails ends in one "3" with its own text and nothing printed,
// with no "1" when it failed before it reached the spooler; the next job
// prints.
TEST_F(HostPrintCupsTest, EachFailureOfAJobIsReportedWithItsOwnText) {
    const fs::path work = dataHome / "failure-table";
    fs::create_directories(work);
    const std::string plain = BuildDir() + "/bin/resources/PDF/120.pdf";
    const std::string encrypted = (work / "encrypted.pdf").string();
    RunTool("qpdf", {"--encrypt", "user-pw", "owner-pw", "256", "--", plain, encrypted});
    std::ifstream in(encrypted, std::ios::binary);
    const std::string encryptedBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(encryptedBytes.size(), 100u);

    std::string image404 = StoredFileUrl("gone.png", "x");
    ASSERT_NE(image404.find("/d/"), std::string::npos) << image404;
    image404.replace(image404.find("/d/"), 3, "/d/missing");  // a key the file host does not know
    const std::string notImage = StoredFileUrl("not-an-image.png", "plain text, not a picture");
    const std::string brokenPng =
        StoredFileUrl("broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + "garbage");
    const int64_t watermark404 = AddImageWatermark(L"image-404", image404);
    const int64_t watermarkText = AddImageWatermark(L"image-text", notImage);
    const int64_t watermarkBroken = AddImageWatermark(L"image-broken", brokenPng);
    // Font sizes the stamp refuses (above 1000 pt).
    const int64_t numberTooLarge = AddPageTemplate(PAGE_NUM_KIND_NUMBER, L"n-huge", L"", 5000);
    const int64_t headerTooLarge = AddPageTemplate(PAGE_NUM_KIND_HEADER, L"h-huge", L"H", 5000);
    const int64_t footerTooLarge = AddPageTemplate(PAGE_NUM_KIND_FOOTER, L"f-huge", L"F", 5000);
    const int64_t kNoTemplate = 987654;
    // A queue whose backend reports a paper jam and fails: CUPS aborts the
    // job, whose text is built from the states CUPS reports.
    ASSERT_TRUE(zarixtest::TestCups::Instance().AddQueue("HostJam", zarixtest::QueueKind::Fail));
    Json::Value jam;
    jam["user"] = "demo";
    jam["equipmentName"] = "HostJam";
    jam["equipmentSn"] = "sn-host-jam";
    jam["computerNo"] = computerNo;
    ASSERT_GT(Cloud().CreatePrinter(jam)["id"].asInt64(), 0);
    RefreshPrinters();
    auto run = [](std::vector<std::string> argv) {
        return [argv] { ASSERT_TRUE(zarixtest::TestCups::Instance().RunTool(argv)); };
    };

    const struct Row {
        const char* label;
        std::function<void(Json::Value&)> job;    // fields of the cloud's job
        std::function<void(_PrintInfo&)> listed;  // the job as the store holds it
        std::wstring text;
        std::function<void()> before = nullptr;  // the world around the job, and back
        std::function<void()> after = nullptr;
        bool reachesSpooler = false;  // "1" went out before the failure
    } rows[] = {
        {"encrypted PDF", [&](Json::Value& j) { j["contentBase64"] = Base64Line(encryptedBytes); }, nullptr,
         L"Printing failed:Unable to print an encrypted PDF file"},
        {"no local printer of the job's name", nullptr,
         [](_PrintInfo& j) { j.equipmentSn = L"sn-of-no-printer"; },
         L"Printing failed:Offline printer is unavailable"},
        {"empty print number", nullptr, [](_PrintInfo& j) { j.printNo = L""; },
         L"Printing failed:Invalid print number"},
        {"watermark template fetch",
         [&](Json::Value& j) { j["setting"]["watermarkId"] = Json::Int64(kNoTemplate); }, nullptr,
         L"Failed to get watermark template"},
        {"page number template fetch",
         [&](Json::Value& j) { j["setting"]["pageNumId"] = Json::Int64(kNoTemplate); }, nullptr,
         L"Failed to get page number template"},
        {"header template fetch",
         [&](Json::Value& j) { j["setting"]["pageHeaderId"] = Json::Int64(kNoTemplate); }, nullptr,
         L"Failed to get page header template"},
        {"footer template fetch",
         [&](Json::Value& j) { j["setting"]["pageFooterId"] = Json::Int64(kNoTemplate); }, nullptr,
         L"Failed to get page footer template"},
        {"watermark image not found",
         [&](Json::Value& j) { j["setting"]["watermarkId"] = Json::Int64(watermark404); }, nullptr,
         L"Failed to download watermark image"},
        {"watermark image not a picture",
         [&](Json::Value& j) { j["setting"]["watermarkId"] = Json::Int64(watermarkText); }, nullptr,
         L"Failed to download watermark image"},
        {"watermark stamp",
         [&](Json::Value& j) { j["setting"]["watermarkId"] = Json::Int64(watermarkBroken); }, nullptr,
         L"Printing failed:Failed to add watermark to file"},
        {"page number stamp",
         [&](Json::Value& j) { j["setting"]["pageNumId"] = Json::Int64(numberTooLarge); }, nullptr,
         L"Printing failed:Failed to add page number to file"},
        {"header stamp", [&](Json::Value& j) { j["setting"]["pageHeaderId"] = Json::Int64(headerTooLarge); },
         nullptr, L"Printing failed:Failed to add page header to file"},
        {"footer stamp", [&](Json::Value& j) { j["setting"]["pageFooterId"] = Json::Int64(footerTooLarge); },
         nullptr, L"Printing failed:Failed to add page footer to file"},
        {"no download address", nullptr, nullptr, L"Failed to obtain file",
         [&] {
             Json::Value empty;
             empty["downloadURL"] = "";
             ASSERT_TRUE(Cloud().Script(testsupport::LocalCloud::ScriptReply(
                 "api", "/printDocConvert/getDownloadURL/*", 0, empty, -1)));
         },
         [&] { Cloud().ClearScripts(); }},
        {"the printer refuses jobs", nullptr, nullptr, L"Printing failed:Unable to print",
         run({"cupsreject", kQueue}), run({"cupsaccept", kQueue})},
        {"the printer's queue stopped", nullptr, nullptr, L"Printing failed:Suspend",
         run({"cupsdisable", kQueue}), run({"cupsenable", kQueue}), true},
        {"the printer jams", nullptr, [](_PrintInfo& j) { j.equipmentSn = L"sn-host-jam"; },
         L"Printing failed:error condition,Printer paper jam", nullptr, nullptr, true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Json::Value extra(Json::objectValue);
        if (row.job) row.job(extra);
        const std::string title = "failure-" + std::to_string(++n) + ".pdf";
        const std::string cloudNo = AddJob(title, 1, extra);
        FetchJobs();
        std::vector<_PrintInfo> listed = jobs.GetPrintInfos(equipmentId);
        ASSERT_EQ(listed.size(), 1u);
        if (row.listed) row.listed(listed[0]);
        const std::wstring printNo = listed[0].printNo.str();
        jobs.SetPrintInfos(listed);
        if (row.before) {
            ASSERT_NO_FATAL_FAILURE(row.before());
        }
        ASSERT_GT(PostTask(), 0);
        const bool reported =
            sender.WaitFor([&](const std::vector<SentStatus>& s) { return CountFinal(s, printNo) > 0; });
        queue.CancelAll(true);
        ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 0; }));
        if (row.after) {
            ASSERT_NO_FATAL_FAILURE(row.after());
        }
        ASSERT_TRUE(reported);
        const std::vector<SentStatus> sent = sender.SentFor(printNo);
        ASSERT_EQ(sent.size(), row.reachesSpooler ? 2u : 1u) << "\"1\" only once the spooler has the job";
        EXPECT_EQ(sent.back().status, L"3");
        EXPECT_EQ(WideToUtf8(sent.back().statusDesc), WideToUtf8(row.text));
        if (!row.reachesSpooler) {
            EXPECT_TRUE(ReceivedTitled(title).empty());
            // A job the spooler created ahead of a document that never came
            // does not wait there for good.
            std::vector<int> waiting;
            ASSERT_EQ(localPrinters.GetSpooler()->GetIncomingJobs(Utf8ToWide(kQueue), title, &waiting),
                      platform::SpoolerError::Ok);
            EXPECT_TRUE(waiting.empty()) << "job " << waiting.front() << " waits for its document";
        }
        // The cloud's copy of a job whose number the store changed.
        Json::Value done;
        done["printNo"] = cloudNo;
        done["status"] = "3";
        Cloud().AdminJson("POST", "/admin/jobs/status", done);
    }
    const std::string after = AddJob("failure-after.pdf", 1);
    FetchJobs();
    ASSERT_GT(PostTask(), 0);
    ASSERT_TRUE(WaitFinal(after));
    EXPECT_EQ(sender.SentFor(Utf8ToWide(after)).back().status, L"2");
}

// A document this computer converted itself and still holds in its cache is
// printed from there without a download; a cached file that does not open
// is downloaded again.
TEST_F(HostPrintCupsTest, ACachedDocumentOfThisComputerIsPrintedWithoutADownload) {
    const fs::path cacheDir = WideToUtf8(CAppContext::GetInstance().GetCacheFileDir());
    fs::create_directories(cacheDir);
    const std::string extension = WideToUtf8(CAppContext::GetCacheExtension(true));
    const std::string reused = AddJob("cached-reused.pdf", 1);
    const std::string redone = AddJob("cached-damaged.pdf", 1);
    fs::copy_file(BuildDir() + "/bin/resources/PDF/120.pdf", cacheDir / (reused + extension),
                  fs::copy_options::overwrite_existing);
    std::ofstream(cacheDir / (redone + extension)) << "%PDF-1.4\ncut short";
    FetchJobs();
    Cloud().ClearRequests();
    ASSERT_GT(PostTask(), 0);
    ASSERT_TRUE(WaitFinal(reused));
    ASSERT_TRUE(WaitFinal(redone));
    EXPECT_EQ(sender.SentFor(Utf8ToWide(reused)).back().status, L"2");
    EXPECT_EQ(sender.SentFor(Utf8ToWide(redone)).back().status, L"2");
    EXPECT_EQ(Cloud().Requests("files").size(), 1u) << "only the damaged one is downloaded";

    const std::vector<zarixtest::ReceivedJob> fromCache = ReceivedTitled("cached-reused.pdf");
    ASSERT_EQ(fromCache.size(), 1u);
    EXPECT_EQ(RunTool("pdftotext", {fromCache[0].documentPath, "-"}).find("cached-reused.pdf"),
              std::string::npos)
        << "the cached file printed, not the cloud's";
    const std::vector<zarixtest::ReceivedJob> fetched = ReceivedTitled("cached-damaged.pdf");
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_NE(RunTool("pdftotext", {fetched[0].documentPath, "-"}).find("cached-damaged.pdf"),
              std::string::npos);
}

namespace {

// Exposes the preparing of a job's document.
class PreparingTask : public CHostPrintTask {
public:
    using CHostPrintTask::CHostPrintTask;
    using CHostPrintTask::PrepareDocument;
};

}  // namespace

// Each stamp writes a file named after the one before it and its template
// id, and the one before it goes: what is left is the job's number followed
// by every template id in stamping order.
TEST_F(HostPrintCupsTest, StampedFilesChainTheTemplateIdsInStampingOrder) {
    const int64_t watermarkId = AddTextWatermark(L"chain", L"CHAIN", L"0000FF", 30, 0, false);
    const int64_t numberId = AddPageTemplate(PAGE_NUM_KIND_NUMBER, L"chain-n", L"", 12);
    const int64_t footerId = AddPageTemplate(PAGE_NUM_KIND_FOOTER, L"chain-f", L"END", 12);
    ASSERT_GT(watermarkId, 0);
    Json::Value extra;
    extra["setting"]["watermarkId"] = Json::Int64(watermarkId);
    extra["setting"]["pageNumId"] = Json::Int64(numberId);
    extra["setting"]["pageFooterId"] = Json::Int64(footerId);
    const std::string printNo = AddJob("chain.pdf", 1, extra);
    FetchJobs();
    const std::vector<_PrintInfo> listed = jobs.GetPrintInfos(equipmentId);
    ASSERT_EQ(listed.size(), 1u);

    PreparingTask task(sink.get(), equipmentId, services);
    PreparedDocument doc;
    ASSERT_TRUE(task.PrepareDocument(listed[0], &task, &doc)) << WideToUtf8(doc.failure.str());
    const std::string expected = printNo + "-" + std::to_string(watermarkId) + "-" +
                                 std::to_string(numberId) + "-" + std::to_string(footerId) +
                                 WideToUtf8(CAppContext::GetCacheExtension(true));
    EXPECT_EQ(fs::path(WideToUtf8(doc.path)).filename().string(), expected);
    const fs::path cacheDir = WideToUtf8(CAppContext::GetInstance().GetCacheFileDir());
    std::vector<std::string> left;
    for (const auto& f : fs::directory_iterator(cacheDir)) {
        const std::string name = f.path().filename().string();
        if (name.rfind(printNo, 0) == 0) left.push_back(name);
    }
    EXPECT_EQ(left, std::vector<std::string>{expected}) << "each earlier file went once the next existed";
    fs::remove(WideToUtf8(doc.path));
}

// A job's templates are fetched at the same time as each other and as its
// document: with each of the four requests held by the cloud, all four reach
// it before any is answered, where one request after the other left three
// unasked.
TEST_F(HostPrintCupsTest, AJobsTemplatesAreFetchedTogetherWithItsDocument) {
    const int64_t watermarkId = AddTextWatermark(L"late", L"LATE", L"0000FF", 30, 0, false);
    const int64_t numberId = AddPageTemplate(PAGE_NUM_KIND_NUMBER, L"late-n", L"", 12);
    const int64_t footerId = AddPageTemplate(PAGE_NUM_KIND_FOOTER, L"late-f", L"END", 12);
    ASSERT_GT(watermarkId, 0);
    Json::Value extra;
    extra["setting"]["watermarkId"] = Json::Int64(watermarkId);
    extra["setting"]["pageNumId"] = Json::Int64(numberId);
    extra["setting"]["pageFooterId"] = Json::Int64(footerId);
    AddJob("late.pdf", 1, extra);
    FetchJobs();
    const std::vector<_PrintInfo> listed = jobs.GetPrintInfos(equipmentId);
    ASSERT_EQ(listed.size(), 1u);
    const std::vector<std::pair<std::string, std::string>> fetches = {{"files", "/d/*"},
                                                                      {"api", "/printWatermark/*"},
                                                                      {"api", "/printPageNum/*"},
                                                                      {"api", "/printPageFooter/*"}};
    for (const auto& [service, path] : fetches)
        ASSERT_TRUE(Cloud().Script(testsupport::LocalCloud::ScriptHold(service, path))) << path;

    PreparingTask task(sink.get(), equipmentId, services);
    PreparedDocument doc;
    bool prepared = false;
    std::thread preparing([&] { prepared = task.PrepareDocument(listed[0], &task, &doc); });
    const bool together = WaitUntil(
        [&] {
            for (const auto& [service, path] : fetches)
                if (Cloud().Requests(service, path).empty()) return false;
            return true;
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(Cloud().ClearScripts());
    preparing.join();
    EXPECT_TRUE(together) << Cloud().Requests().toStyledString().substr(0, 4000);
    ASSERT_TRUE(prepared) << WideToUtf8(doc.failure.str());
    const std::string text = RunTool("pdftotext", {WideToUtf8(doc.path), "-"});
    EXPECT_NE(text.find("LATE"), std::string::npos) << text;
    EXPECT_NE(text.find("END"), std::string::npos) << text;
    fs::remove(WideToUtf8(doc.path));
}

// The templates of the next job come over the connections the first job's
// fetches opened: a new connection per fetch costs a TLS handshake on both
// sides beside the job's download.
TEST_F(HostPrintCupsTest, TheNextJobsTemplatesComeOverTheConnectionsOfTheFirst) {
    const int64_t watermarkId = AddTextWatermark(L"kept", L"KEPT", L"0000FF", 30, 0, false);
    const int64_t numberId = AddPageTemplate(PAGE_NUM_KIND_NUMBER, L"kept-n", L"", 12);
    ASSERT_GT(watermarkId, 0);
    ASSERT_GT(numberId, 0);
    Json::Value extra;
    extra["setting"]["watermarkId"] = Json::Int64(watermarkId);
    extra["setting"]["pageNumId"] = Json::Int64(numberId);
    AddJob("kept-1.pdf", 1, extra);
    AddJob("kept-2.pdf", 1, extra);
    FetchJobs();
    const std::vector<_PrintInfo> listed = jobs.GetPrintInfos(equipmentId);
    ASSERT_EQ(listed.size(), 2u);

    // The first job's fetches answered late, so that they are under way
    // together: each on a worker of its own, as on a loaded road.  Answered
    // at once, a worker may finish one before the next is asked and the
    // next job's fetches, asked together, would start a worker (and a
    // connection) of their own.
    for (const char* path : {"/printWatermark/*", "/printPageNum/*", "/printDocConvert/getDownloadURL/*"}) {
        Json::Value late;
        late["service"] = "api";
        late["path"] = path;
        late["delay"] = 0.3;
        late["count"] = 1;
        ASSERT_TRUE(Cloud().Script(late)) << path;
    }
    PreparingTask task(sink.get(), equipmentId, services);
    auto templatePorts = [&] {
        std::set<int> ports;
        // The fetch workers ask for the document's address too.
        for (const char* path : {"/printWatermark/*", "/printPageNum/*", "/printDocConvert/getDownloadURL/*"})
            for (const Json::Value& r : Cloud().Requests("api", path)) ports.insert(r["clientPort"].asInt());
        return ports;
    };
    std::set<int> first;
    for (size_t i = 0; i < listed.size(); ++i) {
        PreparedDocument doc;
        ASSERT_TRUE(task.PrepareDocument(listed[i], &task, &doc)) << WideToUtf8(doc.failure.str());
        fs::remove(WideToUtf8(doc.path));
        if (i == 0) {
            first = templatePorts();
            ASSERT_TRUE(Cloud().ClearRequests());
        }
    }
    const std::set<int> next = templatePorts();
    ASSERT_FALSE(next.empty()) << Cloud().Requests().toStyledString().substr(0, 4000);
    for (int port : next) EXPECT_EQ(first.count(port), 1u) << "a new connection from port " << port;
}

// A job the cloud pushed has its document's address asked for at once,
// beside the job list's request, and its preparation takes that answer
// rather than asking again: one round trip to the cloud less per job.  The
// service's tasks (which leave printing to the desktop program) ask nothing,
// and a burst of pushes asks ahead for the first jobs only.
TEST_F(HostPrintCupsTest, AnAnnouncedJobHasItsAddressAskedOnceBeforeItsPreparation) {
    struct Case {
        const char* label;
        bool defers;
        int jobs;
        size_t askedAhead;
    };
    const Case cases[] = {
        {"a printing task", false, 1, 1},
        {"the service's task", true, 1, 0},
        {"a burst", false, CHostPrintTask::kAnnouncedKept + 2, CHostPrintTask::kAnnouncedKept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(Cloud().ClearRequests());
        std::vector<std::string> printNos;
        for (int i = 0; i < c.jobs; ++i) printNos.push_back(AddJob("told.pdf", 1));
        FetchJobs();
        std::vector<_PrintInfo> listed;  // this row's jobs (those of the rows before stay listed)
        for (const _PrintInfo& job : jobs.GetPrintInfos(equipmentId))
            if (std::count(printNos.begin(), printNos.end(), WideToUtf8(job.printNo.str())) > 0)
                listed.push_back(job);
        ASSERT_EQ(listed.size(), printNos.size());
        auto asked = [&](const std::string& printNo) {
            return Cloud().Requests("api", "/printDocConvert/getDownloadURL/" + printNo).size();
        };
        auto askedInAll = [&] {
            size_t n = 0;
            for (const std::string& printNo : printNos) n += asked(printNo);
            return n;
        };

        HostPrintServices own = services;
        own.deferToDesktop = c.defers;
        PreparingTask task(sink.get(), equipmentId, own);
        for (const _PrintInfo& job : listed) task.JobAnnounced(job);
        // What is asked goes out at once; nothing more comes later.
        WaitUntil([&] { return askedInAll() >= c.askedAhead; }, std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(askedInAll(), c.askedAhead);

        if (c.defers) continue;
        PreparedDocument doc;
        ASSERT_TRUE(task.PrepareDocument(listed[0], &task, &doc)) << WideToUtf8(doc.failure.str());
        fs::remove(WideToUtf8(doc.path));
        EXPECT_EQ(asked(WideToUtf8(listed[0].printNo.str())), 1u) << "the preparation asked again";
    }
}

// ---- a quit that must not fail the job (the program's silent quit) -------------------------

// A quit while the spooler holds the whole job leaves the job there: the
// task ends at once without a status, the spooler neither cancels nor loses
// it, the journal keeps it Spooled, and the next start follows it to one
// final "2"; cancelled meanwhile, to one "3" that says it was cancelled, as
// a job cancelled on its first road says.
TEST_F(HostPrintCupsTest, AQuitLeavesASpooledJobWithTheSpoolerAndTheNextStartReportsIt) {
    ASSERT_NO_FATAL_FAILURE(UseSlowPrinter("sn-host-slow"));
    RefreshPrinters();
    const struct {
        const char* title;
        bool cancel;  // the job is cancelled while the next start follows it
        const wchar_t* status;
        const wchar_t* text;
    } cases[] = {
        {"quit-spooled.pdf", false, L"2", nullptr},
        {"quit-cancelled.pdf", true, L"3", L"Printing failed:The print was cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string printNo = AddJob(c.title, 3);  // three seconds on this queue
        FetchJobs();
        const size_t results = sink->Results().size();
        const int id = PostTask();
        ASSERT_GT(id, 0);
        HostPrintJournalEntry entry;
        ASSERT_TRUE(WaitUntil([&] {
            return journal->Find(Utf8ToWide(printNo), &entry) && entry.step == HostPrintStep::Spooled;
        }));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(queue.VisitTask(id, [](CTask& task) { dynamic_cast<CHostPrintTask&>(task).Leave(); }));
        ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 0; }));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
            << "not followed to its end";

        EXPECT_EQ(CountFinal(sender.Sent(), Utf8ToWide(printNo)), 0u);
        EXPECT_EQ(sink->Results().size(), results);
        ASSERT_TRUE(journal->Find(Utf8ToWide(printNo), &entry));
        EXPECT_EQ(entry.step, HostPrintStep::Spooled);
        platform::JobInfo info;
        ASSERT_EQ(localPrinters.GetSpooler()->GetJob(entry.cupsJobId, &info), platform::SpoolerError::Ok);
        EXPECT_NE(info.state, platform::kIppJobCanceled) << "left with the spooler, not cancelled";
        EXPECT_NE(info.state, platform::kIppJobAborted);

        // The next start.
        const int next = PostTask();
        ASSERT_GT(next, 0);
        if (c.cancel) {
            ASSERT_TRUE(queue.VisitTask(next, [&](CTask& task) {
                dynamic_cast<CHostPrintTask&>(task).CancelJob(SOUI::SStringW(Utf8ToWide(printNo).c_str()));
            }));
        }
        ASSERT_TRUE(WaitFinal(printNo));
        const std::vector<SentStatus> sent = sender.SentFor(Utf8ToWide(printNo));
        EXPECT_EQ(CountFinal(sent, Utf8ToWide(printNo)), 1u);
        EXPECT_EQ(sent.back().status, c.status);
        if (c.text) {
            EXPECT_EQ(sent.back().statusDesc, c.text);
        }
        EXPECT_EQ(ReceivedTitled(c.title).size(), c.cancel ? 0u : 1u) << "printed once, or not at all";
        queue.Cancel(next, true);
        ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 0; }));
    }
}

// Once CUPS holds a job whole, the next job is submitted while CUPS still
// prints it (the printer's order kept), each job ends once with its own
// status, and a cancel reaches a job that is only being followed.  Without
// overlapJobs the next job waits for the previous one's end.
TEST_F(HostPrintCupsTest, TheNextJobIsSubmittedWhileCupsStillPrintsThePrevious) {
    ASSERT_NO_FATAL_FAILURE(UseSlowPrinter("sn-host-overlap"));
    RefreshPrinters();
    struct Case {
        const char* name;
        bool overlap;
        bool cancelFirst;  // cancelled once the second job is in CUPS
        bool secondInCupsBeforeFirstEnds;
        const wchar_t* firstStatus;
    } cases[] = {
        {"overlapping", true, false, true, L"2"},
        {"overlapping, the first cancelled while followed", true, true, true, L"3"},
        {"one after the other", false, false, false, L"2"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++run;
        const std::string firstName = "overlap-a" + std::to_string(run) + ".pdf";
        const std::string secondName = "overlap-b" + std::to_string(run) + ".pdf";
        const std::string first = AddJob(firstName, 2);  // two seconds on this queue
        const std::string second = AddJob(secondName, 1);
        // Print numbers repeat between tests (each starts a fresh cloud), and
        // a cached file of this computer would be printed in place of the
        // download.
        for (const std::string& printNo : {first, second}) {
            fs::remove(WideToUtf8(CAppContext::GetInstance().GetCacheFileDir() + Utf8ToWide(printNo) +
                                  CAppContext::GetCacheExtension(true)));
        }
        // When each job reached each step (the hook runs on the task's and
        // the follower's threads).
        std::mutex lock;
        std::map<std::pair<std::wstring, HostPrintStep>, std::chrono::steady_clock::time_point> reached;
        journal->SetStepHook([&](const HostPrintJournalEntry& e) {
            std::lock_guard<std::mutex> guard(lock);
            reached.emplace(std::make_pair(e.printNo, e.step), std::chrono::steady_clock::now());
        });
        auto at = [&](const std::string& printNo, HostPrintStep step) {
            std::lock_guard<std::mutex> guard(lock);
            auto it = reached.find({Utf8ToWide(printNo), step});
            return it == reached.end() ? std::optional<std::chrono::steady_clock::time_point>() : it->second;
        };
        services.overlapJobs = c.overlap;
        FetchJobs();
        const int id = PostTask();
        ASSERT_GT(id, 0);
        if (c.cancelFirst) {
            ASSERT_TRUE(WaitUntil([&] { return at(second, HostPrintStep::Created).has_value(); }));
            ASSERT_TRUE(queue.VisitTask(id, [&](CTask& task) {
                dynamic_cast<CHostPrintTask&>(task).CancelJob(SOUI::SStringW(Utf8ToWide(first).c_str()));
            }));
        }
        ASSERT_TRUE(WaitFinal(first));
        ASSERT_TRUE(WaitFinal(second));
        queue.CancelAll(true);
        ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 0; }));
        journal->SetStepHook(nullptr);

        const auto secondCreated = at(second, HostPrintStep::Created);
        const auto firstFinished = at(first, HostPrintStep::Finished);
        ASSERT_TRUE(secondCreated && firstFinished);
        EXPECT_EQ(*secondCreated < *firstFinished, c.secondInCupsBeforeFirstEnds);
        for (const auto& [printNo, status] :
             {std::make_pair(first, c.firstStatus), std::make_pair(second, L"2")}) {
            const std::vector<SentStatus> sent = sender.SentFor(Utf8ToWide(printNo));
            EXPECT_EQ(CountFinal(sent, Utf8ToWide(printNo)), 1u) << printNo;
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.back().status, status) << printNo;
        }
        EXPECT_EQ(ReceivedTitled(secondName).size(), 1u);
        EXPECT_EQ(ReceivedTitled(firstName).size(), c.cancelFirst ? 0u : 1u);
        if (!c.cancelFirst) {
            // The queue printed them in the store's order.
            std::vector<std::string> titles;
            for (const auto& j : ReceivedTitled(""))
                if (j.title == firstName || j.title == secondName) titles.push_back(j.title);
            EXPECT_EQ(titles, (std::vector<std::string>{firstName, secondName}));
        }
    }
}

// The next job's spooler job is created while the document before it is
// still being sent: the first job's document waits at its Spooled step until
// the second job is Created, which a loop that sent the document itself
// could not do.  A quit just then leaves the first with CUPS and the second
// without its document (or sent whole, had it gone out meanwhile); the next
// start prints each exactly once.  The second cancelled just then is never
// sent and fails once as cancelled.
TEST_F(HostPrintCupsTest, TheNextJobsSpoolerJobIsCreatedWhileTheDocumentBeforeItIsSent) {
    const struct {
        const char* name;
        bool quit;          // the task is left while the first job's document goes out
        bool cancelSecond;  // the second job is cancelled then
    } cases[] = {
        {"sent on", false, false}, {"a quit meanwhile", true, false}, {"the second cancelled", false, true}};
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++run;
        const std::string firstName = "send-a" + std::to_string(run) + ".pdf";
        const std::string secondName = "send-b" + std::to_string(run) + ".pdf";
        const std::string first = AddJob(firstName, 1);
        const std::string second = AddJob(secondName, 1);
        std::atomic<int> id{0};  // the hook reads it on the sender's thread
        // The second job's Created records (the step, then its page counts
        // before its document goes), and whether the first's Spooled step
        // saw the second's at least twice.
        std::mutex lock;
        std::condition_variable changed;
        int secondCreated = 0;
        std::atomic<bool> overlapped{false};
        journal->SetStepHook([&](const HostPrintJournalEntry& e) {
            std::unique_lock<std::mutex> guard(lock);
            if (WideToUtf8(e.printNo) == second && e.step == HostPrintStep::Created) {
                ++secondCreated;
                changed.notify_all();
            }
            if (WideToUtf8(e.printNo) != first || e.step != HostPrintStep::Spooled || overlapped) return;
            overlapped =
                changed.wait_for(guard, std::chrono::seconds(10), [&] { return secondCreated >= 2; });
            queue.VisitTask(id.load(), [&](CTask& task) {
                auto& hostPrint = dynamic_cast<CHostPrintTask&>(task);
                if (c.quit) hostPrint.Leave();
                if (c.cancelSecond) hostPrint.CancelJob(SOUI::SStringW(Utf8ToWide(second).c_str()));
            });
        });
        FetchJobs();
        id = PostTask();
        ASSERT_GT(id.load(), 0);
        if (c.quit) {
            ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 0; }));
            EXPECT_EQ(CountFinal(sender.Sent(), Utf8ToWide(first)), 0u);
            EXPECT_EQ(CountFinal(sender.Sent(), Utf8ToWide(second)), 0u);
            journal->SetStepHook(nullptr);
            FetchJobs();
            id = PostTask();
            ASSERT_GT(id.load(), 0);
        }
        ASSERT_TRUE(WaitFinal(first));
        ASSERT_TRUE(WaitFinal(second));
        queue.CancelAll(true);
        ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 0; }));
        journal->SetStepHook(nullptr);

        EXPECT_TRUE(overlapped) << "the second job was not created while the first's document went out";
        for (const std::string& printNo : {first, second}) {
            const std::vector<SentStatus> sent = sender.SentFor(Utf8ToWide(printNo));
            EXPECT_EQ(CountFinal(sent, Utf8ToWide(printNo)), 1u) << printNo;
            ASSERT_FALSE(sent.empty());
            const bool cancelled = c.cancelSecond && printNo == second;
            EXPECT_EQ(sent.back().status, cancelled ? L"3" : L"2") << printNo;
            if (cancelled) {
                EXPECT_EQ(sent.back().statusDesc, L"Printing failed:The print was cancelled");
            }
        }
        std::vector<std::string> titles;
        for (const auto& j : ReceivedTitled(""))
            if (j.title == firstName || j.title == secondName) titles.push_back(j.title);
        const std::vector<std::string> printed = c.cancelSecond
                                                     ? std::vector<std::string>{firstName}
                                                     : std::vector<std::string>{firstName, secondName};
        EXPECT_EQ(titles, printed) << "each once, in the store's order";
    }
}

// A job that no other job waits behind is sent by the loop's own thread
// (its Spooled step is journalled on the thread that journalled it Created):
// handing it to the sender would only wake an idle thread.  The first of two
// goes to the sender, so that the second's spooler job is created meanwhile.
TEST_F(HostPrintCupsTest, ALoneJobIsSentByTheLoopAndOneWithAnotherBehindItByTheSender) {
    const struct {
        const char* name;
        int jobs;
        bool firstSentByTheLoop;
    } cases[] = {{"a lone job", 1, true}, {"the first of two", 2, false}};
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++run;
        std::vector<std::string> printNos;
        for (int i = 0; i < c.jobs; ++i) {
            printNos.push_back(AddJob("alone-" + std::to_string(run) + "-" + std::to_string(i) + ".pdf", 1));
            // Print numbers repeat between tests: a cached file of this
            // computer would be printed in place of the download.
            fs::remove(WideToUtf8(CAppContext::GetInstance().GetCacheFileDir() + Utf8ToWide(printNos.back()) +
                                  CAppContext::GetCacheExtension(true)));
        }
        // The threads that journalled the first job's steps (the hook runs
        // on the thread that journals).
        std::mutex lock;
        std::map<HostPrintStep, std::thread::id> threadOf;
        journal->SetStepHook([&](const HostPrintJournalEntry& e) {
            if (WideToUtf8(e.printNo) != printNos.front()) return;
            std::lock_guard<std::mutex> guard(lock);
            threadOf.emplace(e.step, std::this_thread::get_id());
        });
        FetchJobs();
        ASSERT_GT(PostTask(), 0);
        for (const std::string& printNo : printNos) ASSERT_TRUE(WaitFinal(printNo));
        queue.CancelAll(true);
        ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 0; }));
        journal->SetStepHook(nullptr);

        for (const std::string& printNo : printNos) {
            const std::vector<SentStatus> sent = sender.SentFor(Utf8ToWide(printNo));
            ASSERT_FALSE(sent.empty()) << printNo;
            EXPECT_EQ(sent.back().status, L"2") << printNo;
        }
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_TRUE(threadOf.count(HostPrintStep::Created) && threadOf.count(HostPrintStep::Spooled));
        EXPECT_EQ(threadOf[HostPrintStep::Created] == threadOf[HostPrintStep::Spooled], c.firstSentByTheLoop);
    }
}

// A lone job cancelled once its document is ready, just before the loop
// sends it, is not sent (its spooler job never gets the document: it never
// reaches Spooled) and fails once as cancelled, as one the sender had.
TEST_F(HostPrintCupsTest, ALoneJobCancelledJustBeforeItsDocumentGoesIsNotSent) {
    const std::string title = "lone-cancelled.pdf";
    const std::string printNo = AddJob(title, 1);
    std::atomic<int> id{0};
    std::mutex lock;
    std::vector<HostPrintStep> steps;
    journal->SetStepHook([&](const HostPrintJournalEntry& e) {
        if (WideToUtf8(e.printNo) != printNo) return;
        {
            std::lock_guard<std::mutex> guard(lock);
            steps.push_back(e.step);
        }
        // The Created step with the page counts: the document is ready.
        if (e.step == HostPrintStep::Created && e.docPages > 0) {
            queue.VisitTask(id.load(), [&](CTask& task) {
                dynamic_cast<CHostPrintTask&>(task).CancelJob(SOUI::SStringW(Utf8ToWide(printNo).c_str()));
            });
        }
    });
    FetchJobs();
    id = PostTask();
    ASSERT_GT(id.load(), 0);
    ASSERT_TRUE(WaitFinal(printNo));
    journal->SetStepHook(nullptr);
    const std::vector<SentStatus> sent = sender.SentFor(Utf8ToWide(printNo));
    EXPECT_EQ(CountFinal(sent, Utf8ToWide(printNo)), 1u);
    EXPECT_EQ(sent.back().status, L"3");
    EXPECT_EQ(sent.back().statusDesc, L"Printing failed:The print was cancelled");
    EXPECT_TRUE(ReceivedTitled(title).empty());
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), HostPrintStep::Spooled), 0) << "its document went";
}

// With several jobs waiting, the ones after the first all go to CUPS while the
// first prints, and each cancelled one is cancelled in CUPS before its turn,
// however many cancels come in: it never prints and fails once; the others
// print once, in the store's order.
TEST_F(HostPrintCupsTest, WaitingJobsGoToCupsTogetherAndEachCancelReachesItsJobBeforeItsTurn) {
    ASSERT_NO_FATAL_FAILURE(UseSlowPrinter("sn-host-waiting"));
    RefreshPrinters();
    const std::vector<std::string> names = {"waiting-a.pdf", "waiting-b.pdf", "waiting-c.pdf",
                                            "waiting-d.pdf"};
    std::vector<std::string> printNos;
    for (const std::string& name : names) {
        printNos.push_back(AddJob(name, name == names[0] ? 2 : 1));  // the first: two seconds
        fs::remove(WideToUtf8(CAppContext::GetInstance().GetCacheFileDir() + Utf8ToWide(printNos.back()) +
                              CAppContext::GetCacheExtension(true)));
    }
    auto spooledEntry = [&](const std::string& printNo, HostPrintJournalEntry* entry) {
        return journal->Find(Utf8ToWide(printNo), entry) && entry->step >= HostPrintStep::Spooled;
    };
    services.followedJobs = 3;
    FetchJobs();
    const int id = PostTask();
    ASSERT_GT(id, 0);
    HostPrintJournalEntry second;
    HostPrintJournalEntry third;
    HostPrintJournalEntry fourth;
    ASSERT_TRUE(WaitUntil([&] { return spooledEntry(printNos[3], &fourth); }));
    ASSERT_TRUE(spooledEntry(printNos[1], &second) && spooledEntry(printNos[2], &third));
    EXPECT_EQ(CountFinal(sender.Sent(), Utf8ToWide(printNos[0])), 0u) << "the first still prints";

    ASSERT_TRUE(queue.VisitTask(id, [&](CTask& task) {
        auto& hostPrint = dynamic_cast<CHostPrintTask&>(task);
        hostPrint.CancelJob(SOUI::SStringW(Utf8ToWide(printNos[1]).c_str()));
        hostPrint.CancelJob(SOUI::SStringW(Utf8ToWide(printNos[2]).c_str()));
    }));
    std::shared_ptr<platform::ISpooler> spooler = localPrinters.GetSpooler();
    auto cancelledInCups = [&](int jobId) {
        platform::JobInfo info;
        return spooler->GetJob(jobId, &info) == platform::SpoolerError::Ok &&
               info.state == platform::kIppJobCanceled;
    };
    ASSERT_TRUE(
        WaitUntil([&] { return cancelledInCups(second.cupsJobId) && cancelledInCups(third.cupsJobId); }));
    EXPECT_EQ(CountFinal(sender.Sent(), Utf8ToWide(printNos[0])), 0u) << "cancelled before their turn";

    const wchar_t* statuses[] = {L"2", L"3", L"3", L"2"};
    for (size_t i = 0; i < printNos.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_TRUE(WaitFinal(printNos[i]));
        const std::vector<SentStatus> sent = sender.SentFor(Utf8ToWide(printNos[i]));
        EXPECT_EQ(CountFinal(sent, Utf8ToWide(printNos[i])), 1u);
        EXPECT_EQ(sent.back().status, statuses[i]);
    }
    std::vector<std::string> titles;
    for (const auto& j : ReceivedTitled(""))
        if (std::find(names.begin(), names.end(), j.title) != names.end()) titles.push_back(j.title);
    EXPECT_EQ(titles, (std::vector<std::string>{names[0], names[3]}));
}

// While one job prints, the next jobsPreparedAhead jobs are downloaded, and
// no more; they print in the store's order.
TEST_F(HostPrintCupsTest, TheNextJobsAreMadeReadyWhileOnePrintsAsManyAsAsked) {
    ASSERT_NO_FATAL_FAILURE(UseSlowPrinter("sn-host-ahead"));
    RefreshPrinters();
    const std::vector<std::string> names = {"ready-a.pdf", "ready-b.pdf", "ready-c.pdf", "ready-d.pdf"};
    std::vector<std::string> printNos;
    for (const std::string& name : names) {
        printNos.push_back(AddJob(name, name == names[0] ? 2 : 1));  // the first: two seconds
        fs::remove(WideToUtf8(CAppContext::GetInstance().GetCacheFileDir() + Utf8ToWide(printNos.back()) +
                              CAppContext::GetCacheExtension(true)));
    }
    // Each job followed to its end before the next goes to CUPS: only the
    // preparing runs ahead.
    services.overlapJobs = false;
    services.jobsPreparedAhead = 2;
    FetchJobs();
    ASSERT_GT(PostTask(), 0);
    ASSERT_TRUE(WaitUntil([&] { return Cloud().Requests("files").size() >= 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(CountFinal(sender.Sent(), Utf8ToWide(printNos[0])), 0u) << "the first still prints";
    EXPECT_EQ(Cloud().Requests("files").size(), 3u) << "the first and the two after it";
    for (const std::string& printNo : printNos) {
        ASSERT_TRUE(WaitFinal(printNo));
        EXPECT_EQ(sender.SentFor(Utf8ToWide(printNo)).back().status, L"2");
    }
    std::vector<std::string> titles;
    for (const auto& j : ReceivedTitled(""))
        if (std::find(names.begin(), names.end(), j.title) != names.end()) titles.push_back(j.title);
    EXPECT_EQ(titles, names);
}

// Asking the cloud whether sent statuses arrived costs a request each: it
// waits while a job is with the spooler, whose own outcome goes out first.
TEST_F(HostPrintCupsTest, SentStatusesAreAskedAboutOnlyOnceTheFollowedJobHasGoneOut) {
    ASSERT_NO_FATAL_FAILURE(UseSlowPrinter("sn-host-confirm"));
    RefreshPrinters();
    const std::string printNo = AddJob("confirm-a.pdf", 1);  // one second on this queue
    fs::remove(WideToUtf8(CAppContext::GetInstance().GetCacheFileDir() + Utf8ToWide(printNo) +
                          CAppContext::GetCacheExtension(true)));
    std::mutex lock;
    std::vector<std::pair<std::wstring, bool>> asked;  // print number, the job's outcome out
    services.cloudJobState = [&](const std::wstring& p) {
        const bool out = CountFinal(sender.Sent(), Utf8ToWide(printNo)) > 0;
        std::lock_guard<std::mutex> guard(lock);
        asked.emplace_back(p, out);
        return CloudJobState{CloudJobState::Kind::Known, L"2"};
    };
    FetchJobs();
    ASSERT_GT(PostTask(), 0);
    ASSERT_TRUE(WaitUntil([&] {
        HostPrintJournalEntry e;
        return journal->Find(Utf8ToWide(printNo), &e) && e.step == HostPrintStep::Spooled;
    }));
    // A status sent a while ago falls due while the job prints.
    journal->Record(SentFinalStatus(L"SentEarlier", equipmentId, CUtility::GetTimestampMs() - 1000));
    ASSERT_TRUE(WaitFinal(printNo));
    ASSERT_TRUE(WaitUntil([&] { return !journal->Contains(L"SentEarlier"); }));
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_FALSE(asked.empty());
    for (const auto& [p, out] : asked) EXPECT_TRUE(out) << WideToUtf8(p) << " asked while the job printed";
}

// A quit before the spooler has the job stops it where it is: no status,
// nothing printed, the journal keeps the step it reached; the next start
// asks the cloud and prints it once.
namespace {

// The lines of level ERROR and above that the program logs while it is the
// log manager.  One object for the process: a pool thread that read the
// manager just before it was taken out may still call it afterwards.
class ErrorLines : public SOUI::ILogMgr {
public:
    static ErrorLines& Instance() {
        static ErrorLines& lines = *new ErrorLines;
        return lines;
    }
    // Installed from its construction to its end, with no lines kept yet.
    struct Installed {
        Installed() {
            std::lock_guard<std::mutex> lock(Instance().m_lock);
            Instance().m_lines.clear();
            SOUI::SetLogManager(&Instance());
        }
        ~Installed() { SOUI::SetLogManager(nullptr); }
    };
    void Log(int level, const char*, const char* line) override {
        if (level < SOUI::LOG_LEVEL_ERROR) return;
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back(line);
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// The private cupsd behind a relay that takes over its socket's path, for
// every thread of this process whatever server its libcups already chose:
// the server's socket is moved aside (a bound Unix socket goes on answering
// under its new name) and the relay listens where it was, so that a test can
// lose, hold back or kill at a chosen request.  The server is stopped and
// started again first, so that no connection kept from earlier tests goes
// around the relay.  A server started again meanwhile (Crash) takes its path
// back.  Cancel the task before this ends.
class RelayAtCupsSocket {
public:
    RelayAtCupsSocket() {
        zarixtest::TestCups& cups = zarixtest::TestCups::Instance();
        cups.Stop(true);
        m_started = cups.Resume();
        m_path = cups.SocketPath();
        m_aside = m_path + ".aside";
        m_started = m_started && rename(m_path.c_str(), m_aside.c_str()) == 0;
        m_relay = std::make_unique<zarixtest::CupsRelay>(m_aside, m_path);
    }
    ~RelayAtCupsSocket() {
        m_relay.reset();
        // The relay's socket gone, the server's own goes back; one the server
        // bound anew stays, and the one moved aside is dead.
        if (access(m_path.c_str(), F_OK) != 0) {
            rename(m_aside.c_str(), m_path.c_str());
        } else {
            unlink(m_aside.c_str());
        }
    }
    bool Started() const { return m_started && m_relay->Port() > 0; }
    zarixtest::CupsRelay& Relay() { return *m_relay; }

private:
    bool m_started = false;
    std::string m_path;
    std::string m_aside;
    std::unique_ptr<zarixtest::CupsRelay> m_relay;
};

}  // namespace

TEST_F(HostPrintCupsTest, AQuitDuringTheDownloadLeavesTheJobForTheNextStart) {
    const std::string printNo = AddJob("quit-downloading.pdf", 1);
    FetchJobs();
    Json::Value slow;
    slow["service"] = "files";
    slow["path"] = "/d/*";
    slow["delay"] = 4;
    ASSERT_TRUE(Cloud().Script(slow));
    const int id = PostTask();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitUntil([&] { return Cloud().Requests("files").size() > 0; }));
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> errors;
    {
        ErrorLines::Installed logging;
        ErrorLines& logged = ErrorLines::Instance();
        ASSERT_TRUE(queue.VisitTask(id, [](CTask& task) { dynamic_cast<CHostPrintTask&>(task).Leave(); }));
        ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 0; }));
        errors = logged.Lines();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3))
        << "the transfer was aborted";
    EXPECT_TRUE(errors.empty()) << "a planned stop is no error: " << errors.front();

    EXPECT_TRUE(sender.SentFor(Utf8ToWide(printNo)).empty()) << "neither printing nor failed";
    EXPECT_TRUE(sink->Results().empty());
    HostPrintJournalEntry entry;
    ASSERT_TRUE(journal->Find(Utf8ToWide(printNo), &entry));
    EXPECT_LT(entry.step, HostPrintStep::Spooled) << "its document never went";
    EXPECT_TRUE(ReceivedTitled("quit-downloading.pdf").empty());

    // The next start: the cloud still lists the job as waiting.
    FetchJobs();
    ASSERT_GT(PostTask(), 0);
    ASSERT_TRUE(WaitFinal(printNo));
    const std::vector<SentStatus> sent = sender.SentFor(Utf8ToWide(printNo));
    EXPECT_EQ(CountFinal(sent, Utf8ToWide(printNo)), 1u);
    EXPECT_EQ(sent.back().status, L"2");
    EXPECT_EQ(ReceivedTitled("quit-downloading.pdf").size(), 1u);
}

// cupsd killed as it answers a job's Send-Document, and started again by its
// service manager, holds the job with its document as the job's creation
// left it (held, no reason, no hold asked for), and would print it only once
// its hold for a job waiting for its documents ends, a quarter of an hour
// later.  The job prints once, within seconds of the server's return, and
// nothing on the way is logged as an error: the job did print.
TEST_F(HostPrintCupsTest, AJobCupsHoldsAfterDyingAsItTookTheDocumentPrintsOnceAtOnce) {
    zarixtest::TestCups& cups = zarixtest::TestCups::Instance();
    RelayAtCupsSocket through;
    ASSERT_TRUE(through.Started()) << cups.LastError();
    const pid_t cupsd = cups.Pid();
    through.Relay().DropNextAndRun(zarixtest::CupsRelay::Drop::Answer, IPP_OP_SEND_DOCUMENT,
                                   [cupsd] { kill(cupsd, SIGKILL); });
    const std::string printNo = AddJob("held-restart.pdf", 1);
    FetchJobs();
    std::vector<std::string> errors;
    {
        ErrorLines::Installed logging;
        ASSERT_GT(PostTask(), 0);
        ASSERT_TRUE(WaitUntil([&] { return through.Relay().DropsPending() == 0; }, std::chrono::seconds(60)));
        ASSERT_TRUE(cups.Crash()) << cups.LastError();
        const auto back = std::chrono::steady_clock::now();
        ASSERT_TRUE(WaitFinal(printNo, std::chrono::seconds(60)));
        EXPECT_LT(std::chrono::steady_clock::now() - back, std::chrono::seconds(15));
        errors = ErrorLines::Instance().Lines();
    }
    queue.CancelAll(true);
    ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 0; }));
    const std::vector<SentStatus> sent = sender.SentFor(Utf8ToWide(printNo));
    EXPECT_EQ(CountFinal(sent, Utf8ToWide(printNo)), 1u);
    EXPECT_EQ(sent.back().status, L"2");
    EXPECT_EQ(ReceivedTitled("held-restart.pdf").size(), 1u);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A job's document whose answer never came, held back on its way and
// delivered late: the spooler job it was meant for is cancelled, so that the
// late request finds a cancelled job, and the document prints once.  Sent by
// the loop, the document goes to a new spooler job at once, which the journal
// records in place of the first (a later start follows the job that has the
// document) and of which the cloud hears no second "1".  Sent by the sender
// thread (another job waits behind it), it is printed again once the journal
// is settled, as a job whose spooler job lost its document is.
TEST_F(HostPrintCupsTest, ADocumentThatMayArriveLateGoesToANewSpoolerJobThatTheJournalFollows) {
    const struct {
        const char* title;
        const char* behind;  // the title of a job waiting behind it, or null
    } rows[] = {
        {"late-alone.pdf", nullptr},
        {"late-sent.pdf", "late-behind.pdf"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        RelayAtCupsSocket through;
        ASSERT_TRUE(through.Started()) << zarixtest::TestCups::Instance().LastError();
        through.Relay().DropNext(zarixtest::CupsRelay::Drop::Hold, IPP_OP_SEND_DOCUMENT);
        const std::string printNo = AddJob(row.title, 1);
        const std::string behind = row.behind ? AddJob(row.behind, 1) : std::string();
        std::mutex mutex;
        std::vector<std::pair<HostPrintStep, int>> steps;  // each journalled step with its spooler job
        journal->SetStepHook([&](const HostPrintJournalEntry& e) {
            if (WideToUtf8(e.printNo) != printNo) return;
            std::lock_guard<std::mutex> lock(mutex);
            steps.emplace_back(e.step, e.cupsJobId);
        });
        FetchJobs();
        ASSERT_GT(PostTask(), 0);
        ASSERT_TRUE(WaitFinal(printNo));
        if (!behind.empty()) {
            ASSERT_TRUE(WaitFinal(behind));
        }
        journal->SetStepHook(nullptr);
        queue.CancelAll(true);
        ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 0; }));
        const std::vector<SentStatus> sent = sender.SentFor(Utf8ToWide(printNo));
        EXPECT_EQ(CountFinal(sent, Utf8ToWide(printNo)), 1u);
        EXPECT_EQ(sent.back().status, L"2");
        if (behind.empty()) {
            EXPECT_EQ(
                std::count_if(sent.begin(), sent.end(), [](const SentStatus& s) { return s.status == L"1"; }),
                1);
        } else {
            // (The settling may send its final status once more: the cloud
            // had not shown it yet.)
            EXPECT_EQ(sender.SentFor(Utf8ToWide(behind)).back().status, L"2");
            EXPECT_EQ(ReceivedTitled(row.behind).size(), 1u);
        }

        std::vector<int> created;  // the spooler jobs journalled Created, in order
        int spooled = 0;
        for (const auto& [step, jobId] : steps) {
            if (step == HostPrintStep::Created && (created.empty() || created.back() != jobId))
                created.push_back(jobId);
            if (step == HostPrintStep::Spooled) spooled = jobId;
        }
        ASSERT_EQ(created.size(), 2u) << "a second spooler job takes the document";
        EXPECT_EQ(spooled, created[1]);
        // The late request reaches cupsd now: its job is cancelled and stays so.
        EXPECT_EQ(through.Relay().ReleaseHeld(), 1);
        platform::JobInfo first;
        ASSERT_EQ(localPrinters.GetSpooler()->GetJob(created[0], &first), platform::SpoolerError::Ok);
        EXPECT_EQ(first.state, platform::kIppJobCanceled);
        EXPECT_FALSE(zarixtest::TestCups::Instance().Received(created[0]).found);
        EXPECT_EQ(ReceivedTitled(row.title).size(), 1u);
    }
}

// A leaflet's document lost on its way, and the looks at its job after it
// (the network to the print server failed): the leaflet's print fails, and
// its job waits on the server for a document that never comes, for a
// quarter of an hour.  It is taken back (cancelled) once the server answers,
// as a job's own spooler job would be, and the batch's job prints once.
TEST_F(HostPrintCupsTest, ALeafletJobThePrintServerWentAwayWithIsTakenBack) {
    CloudLeaflet leaflet;
    ASSERT_NO_FATAL_FAILURE(MakeLeaflet(&leaflet));
    RefreshPrinters();
    SetLeaflet(97, "0", leaflet.url, leaflet.md5);
    RelayAtCupsSocket through;
    ASSERT_TRUE(through.Started()) << zarixtest::TestCups::Instance().LastError();
    zarixtest::CupsRelay& relay = through.Relay();
    using Drop = zarixtest::CupsRelay::Drop;
    relay.DropNextAndRun(Drop::Request, IPP_OP_SEND_DOCUMENT,
                         [&relay] { relay.DropNext(Drop::Request, IPP_OP_GET_JOB_ATTRIBUTES, 2); });
    const size_t leafletsBefore = ReceivedTitled("Leaflet").size();
    Json::Value extra;
    extra["batchNo"] = "batch-away";
    extra["batchCount"] = 1;
    extra["leafletMd5"] = WideToUtf8(leaflet.md5);
    const std::string printNo = AddJob("lfaway-1.pdf", 1, extra);
    FetchJobs();
    for (const _PrintInfo& job : jobs.GetAllPrintInfos()) conduct.AddConductPrintInfo(job, L"0");
    ASSERT_GT(PostTask(), 0);
    ASSERT_TRUE(WaitFinal(printNo));
    EXPECT_EQ(relay.DropsPending(), 0);
    EXPECT_EQ(sender.SentFor(Utf8ToWide(printNo)).back().status, L"2");
    EXPECT_EQ(ReceivedTitled("lfaway-1.pdf").size(), 1u);
    std::shared_ptr<platform::ISpooler> spooler = localPrinters.GetSpooler();
    EXPECT_TRUE(WaitUntil([&] {
        std::vector<int> waiting;
        return spooler->GetIncomingJobs(Utf8ToWide(kQueue), "Leaflet", &waiting) ==
                   platform::SpoolerError::Ok &&
               waiting.empty();
    })) << "the leaflet's job still waits for its document";
    queue.CancelAll(true);
    ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 0; }));
    EXPECT_EQ(ReceivedTitled("Leaflet").size(), leafletsBefore) << "the given-up leaflet never prints";
}

// ---- the journal: the printing process killed at each step ----------------------------------

namespace {

struct ChildRun {
    platform::WaitResult how = platform::WaitResult::Failed;
    int code = -1;
};

}  // namespace

class HostPrintJournalKillTest : public HostPrintCupsTest, public ::testing::WithParamInterface<const char*> {
protected:
    ChildRun RunChild(const std::string& kill, const fs::path& data, const std::string& statusFile) {
        std::vector<std::string> args = {"--tgt",       tgt,
                                         "--equipment", std::to_string(equipmentId),
                                         "--component", BuildDir() + "/bin",
                                         "--db",        (data / "db").string(),
                                         "--status",    statusFile};
        if (!kill.empty()) {
            args.push_back("--kill");
            args.push_back(kill);
        }
        platform::SpawnOptions options;
        options.extraEnv = {"XDG_DATA_HOME=" + data.string()};
        pid_t pid = platform::SpawnProcess(BuildDir() + "/tests/hostprint_child", args, options);
        ChildRun run;
        if (pid <= 0) return run;
        run.how = platform::WaitProcess(pid, 120000, &run.code);
        return run;
    }

    static std::vector<std::vector<std::string>> StatusLines(const std::string& file) {
        std::vector<std::vector<std::string>> lines;
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            std::istringstream s(line);
            std::string f;
            while (std::getline(s, f, '\t')) fields.push_back(f);
            lines.push_back(fields);
        }
        return lines;
    }
};

TEST_P(HostPrintJournalKillTest, TheDocumentPrintsOnceAndOneFinalStatusGoesOut) {
    const std::string step = GetParam();
    const fs::path data = dataHome / ("child-" + step);
    fs::remove_all(data);
    fs::create_directories(data / "db");
    const std::string statusFile = (data / "status.log").string();
    const std::string title = "kill-" + step + ".pdf";
    const std::string printNo = AddJob(title, 2);

    ChildRun killed = RunChild(step, data, statusFile);
    ASSERT_EQ(killed.how, platform::WaitResult::Signalled) << "exit " << killed.code;
    EXPECT_EQ(killed.code, SIGKILL);
    HostPrintJournalEntry left;
    {
        CHostPrintJournal journalled(
            (data / "Zarix Software" / "ZarixPrinter" / "HostPrint.journal").wstring());
        ASSERT_TRUE(journalled.Find(Utf8ToWide(printNo), &left));
    }
    ChildRun again = RunChild("", data, statusFile);
    ASSERT_EQ(again.how, platform::WaitResult::Exited);
    EXPECT_EQ(again.code, 0);

    EXPECT_EQ(ReceivedTitled(title).size(), 1u) << "printed exactly once";
    if (left.step == HostPrintStep::Created) {
        // Killed before its document went: the restart printed the job afresh
        // and took the empty one back.
        platform::JobInfo empty;
        ASSERT_EQ(localPrinters.GetSpooler()->GetJob(left.cupsJobId, &empty), platform::SpoolerError::Ok);
        EXPECT_EQ(empty.state, platform::kIppJobCanceled) << "the empty spooler job is cancelled";
    }
    int finals = 0;
    for (const auto& f : StatusLines(statusFile)) {
        ASSERT_EQ(f.size(), 4u);
        if (f[0] == printNo && (f[1] == "2" || f[1] == "3")) {
            ++finals;
            EXPECT_EQ(f[1], "2");
            EXPECT_EQ(f[2], "2");
        }
    }
    EXPECT_EQ(finals, 1);
    // Nothing of the job stays in the cache: the settling removes what the
    // killed run had made, as the ordinary road does.
    const fs::path cache = data / "Zarix Software" / "ZarixPrinter" / "CacheFile";
    if (fs::exists(cache)) {
        for (const auto& f : fs::directory_iterator(cache))
            EXPECT_NE(f.path().filename().string().rfind(printNo, 0), 0u) << f.path();
    }

    // The cloud now shows the job printed: the next run prints nothing and
    // the journal lets the job go.
    Json::Value done;
    done["printNo"] = printNo;
    done["status"] = "2";
    ASSERT_TRUE(Cloud().AdminJson("POST", "/admin/jobs/status", done).isObject());
    ChildRun last = RunChild("", data, statusFile);
    EXPECT_EQ(last.code, 0);
    EXPECT_EQ(ReceivedTitled(title).size(), 1u);
    CHostPrintJournal after((data / "Zarix Software" / "ZarixPrinter" / "HostPrint.journal").wstring());
    EXPECT_TRUE(after.IsDurable());
    EXPECT_FALSE(after.Contains(Utf8ToWide(printNo)));
}

// Killed once the spooler holds the whole document; the job is then
// cancelled in the spooler before the restart: the restart follows it to its
// end and reports exactly one "3", never "2".
using HostPrintJournalSpoolerCancelTest = HostPrintJournalKillTest;
TEST_F(HostPrintJournalSpoolerCancelTest, AJobCancelledInTheSpoolerAfterAKillIsReportedFailedOnce) {
    // A queue slow enough (a second a page) to cancel the job while it prints.
    ASSERT_NO_FATAL_FAILURE(UseSlowPrinter("sn-host-slow"));
    const fs::path data = dataHome / "child-cancelled";
    fs::remove_all(data);
    fs::create_directories(data / "db");
    const std::string statusFile = (data / "status.log").string();
    const std::string printNo = AddJob("kill-cancelled.pdf", 5);

    ChildRun killed = RunChild("spooled", data, statusFile);
    ASSERT_EQ(killed.how, platform::WaitResult::Signalled) << "exit " << killed.code;
    HostPrintJournalEntry entry;
    {
        CHostPrintJournal left((data / "Zarix Software" / "ZarixPrinter" / "HostPrint.journal").wstring());
        ASSERT_TRUE(left.Find(Utf8ToWide(printNo), &entry));
    }
    ASSERT_EQ(entry.step, HostPrintStep::Spooled);
    ASSERT_GT(entry.cupsJobId, 0);
    ASSERT_EQ(localPrinters.GetSpooler()->CancelJob(entry.cupsJobId), platform::SpoolerError::Ok);

    ChildRun again = RunChild("", data, statusFile);
    ASSERT_EQ(again.how, platform::WaitResult::Exited);
    EXPECT_EQ(again.code, 0);
    std::vector<std::string> finals;
    for (const auto& f : StatusLines(statusFile)) {
        ASSERT_GE(f.size(), 2u);
        if (f[0] == printNo && (f[1] == "2" || f[1] == "3")) finals.push_back(f[1]);
    }
    EXPECT_EQ(finals, std::vector<std::string>{"3"});
}

// Killed once the document was stamped, with the stamped file then cut short
// on the disk: the restart stamps the job afresh, and the printer gets the
// whole stamped document, once.
using HostPrintJournalStampTest = HostPrintJournalKillTest;
TEST_F(HostPrintJournalStampTest, AStampedFileLeftByAKillIsNotReused) {
    const int64_t watermarkId = AddTextWatermark(L"kill", L"KILLMARK", L"0000FF", 30, 0, false);
    ASSERT_GT(watermarkId, 0);
    Json::Value extra;
    extra["setting"]["watermarkId"] = Json::Int64(watermarkId);
    const std::string title = "kill-stamped.pdf";
    const std::string printNo = AddJob(title, 2, extra);
    const fs::path data = dataHome / "child-stamped";
    fs::remove_all(data);
    fs::create_directories(data / "db");
    const std::string statusFile = (data / "status.log").string();

    ChildRun killed = RunChild("prepared", data, statusFile);
    ASSERT_EQ(killed.how, platform::WaitResult::Signalled) << "exit " << killed.code;
    const fs::path stamped =
        data / "Zarix Software" / "ZarixPrinter" / "CacheFile" /
        (printNo + "-" + std::to_string(watermarkId) + WideToUtf8(CAppContext::GetCacheExtension(true)));
    ASSERT_TRUE(fs::exists(stamped));
    fs::resize_file(stamped, fs::file_size(stamped) / 2);

    ChildRun again = RunChild("", data, statusFile);
    ASSERT_EQ(again.how, platform::WaitResult::Exited);
    EXPECT_EQ(again.code, 0);
    const std::vector<zarixtest::ReceivedJob> received = ReceivedTitled(title);
    ASSERT_EQ(received.size(), 1u) << "printed exactly once";
    const std::string text = RunTool("pdftotext", {received[0].documentPath, "-"});
    EXPECT_NE(text.find("KILLMARK"), std::string::npos) << text;
    EXPECT_NE(text.find(title + " 2"), std::string::npos) << "the whole document: " << text;
}

INSTANTIATE_TEST_SUITE_P(Steps, HostPrintJournalKillTest,
                         ::testing::Values("taken", "created", "prepared", "spooled", "finished"));

// A print number that is no plain name (a path, one with a lone surrogate)
// prints like any other: its document and its stamped copy are files of the
// cache folder named for it, gone once it printed, and nothing outside the
// folder is touched.  The documents are ones this computer converted and
// keeps (the cloud knows these jobs by other numbers), printed without a
// download.
TEST_F(HostPrintCupsTest, AJobWhosePrintNumberIsNoPlainNamePrints) {
    const int64_t watermarkId = AddTextWatermark(L"odd", L"ODDMARK", L"0000FF", 30, 0, false);
    ASSERT_GT(watermarkId, 0);
    // The cloud's own jobs carry these numbers: each is downloaded by its
    // number, stamped in the cache, printed and settled with the cloud.
    const struct Row {
        std::string printNo;
        bool stamped;
    } rows[] = {{"../x", false}, {"a/b", true}, {"x?y#z", true}, {"..", false}};
    const fs::path cacheDir = WideToUtf8(CAppContext::GetInstance().GetCacheFileDir());
    fs::create_directories(cacheDir);
    std::vector<std::string> titles;
    for (const Row& row : rows) {
        Json::Value extra(Json::objectValue);
        extra["printNo"] = row.printNo;
        if (row.stamped) extra["setting"]["watermarkId"] = Json::Int64(watermarkId);
        titles.push_back("odd-number-" + std::to_string(titles.size()) + ".pdf");
        ASSERT_EQ(AddJob(titles.back(), 1, extra), row.printNo);
    }
    FetchJobs();
    const std::vector<_PrintInfo> listed = jobs.GetPrintInfos(equipmentId);
    ASSERT_EQ(listed.size(), std::size(rows));
    ASSERT_GT(PostTask(), 0);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(titles[i]);
        const std::wstring printNo = Utf8ToWide(rows[i].printNo);
        ASSERT_TRUE(
            sender.WaitFor([&](const std::vector<SentStatus>& s) { return CountFinal(s, printNo) > 0; }));
        const SentStatus last = sender.SentFor(printNo).back();
        if (rows[i].printNo == "..") {
            // A dot segment cannot name the job in the cloud's paths: its
            // document cannot be asked for, and the job fails with that.
            EXPECT_EQ(last.status, L"3") << WideToUtf8(last.statusDesc);
            EXPECT_TRUE(ReceivedTitled(titles[i]).empty());
            continue;
        }
        EXPECT_EQ(last.status, L"2") << WideToUtf8(last.statusDesc);
        const std::vector<zarixtest::ReceivedJob> received = ReceivedTitled(titles[i]);
        ASSERT_EQ(received.size(), 1u);
        const std::string text = RunTool("pdftotext", {received[0].documentPath, "-"});
        EXPECT_EQ(text.find("ODDMARK") != std::string::npos, rows[i].stamped) << text;
        for (const _PrintInfo& job : listed) {
            if (job.printNo.str() != printNo) continue;
            for (const std::wstring& file : JobCacheFiles(job))
                EXPECT_FALSE(fs::exists(WideToUtf8(file))) << "left behind: " << WideToUtf8(file);
        }
    }
    EXPECT_FALSE(
        fs::exists(cacheDir.parent_path() / ("x" + WideToUtf8(CAppContext::GetCacheExtension(true)))));
    EXPECT_FALSE(fs::exists(cacheDir / "a"));
    for (const Row& row : rows) {
        Json::Value done;
        done["printNo"] = row.printNo;
        done["status"] = "3";
        Cloud().AdminJson("POST", "/admin/jobs/status", done);
    }
}
