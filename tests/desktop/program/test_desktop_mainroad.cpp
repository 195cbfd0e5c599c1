// The main road on a real X server: the service, signed in with a stored
// ticket, starts the desktop program with "-verysilent" when a job is pushed
// for this computer's printer; the program signs in itself, keeps the push
// connection, downloads, stamps (text watermark, page numbers) and prints
// the job on a private CUPS queue and reports status "2".  A second start
// brings the window up (hand-over) and "-close" ends the program.
//
// With ZARIX_DEMO_OUT set (make demo) the printed PDF and the screenshot of
// the main window are kept in that folder and their places printed.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/namedobject/namedobject.h"
#include "tests/desktop/program/mainroadfixture.h"
#include "tests/support/runtool.h"

namespace {

namespace fs = std::filesystem;
using mainroad::kWatermark;
using mainroad::Ms;
using servicetest::WaitUntil;
using testsupport::RunTool;

// The number after "Pages:" in pdfinfo's report, or -1.
int PdfPages(const std::string& info) {
    const size_t at = info.find("Pages:");
    if (at == std::string::npos) return -1;
    size_t i = at + 6;
    while (i < info.size() && info[i] == ' ') ++i;
    int pages = 0;
    const auto [end, ec] = std::from_chars(info.data() + i, info.data() + info.size(), pages);
    return ec == std::errc() && end != info.data() + i ? pages : -1;
}

// The X screen around the centred main window.
bool SaveMainWindowShot(const std::string& path) {
    if (!gdk_init_check(nullptr, nullptr)) return false;
    GdkWindow* root = gdk_get_default_root_window();
    const int w = gdk_window_get_width(root), h = gdk_window_get_height(root);
    const int ww = std::min(w, 960), wh = std::min(h, 640);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, (w - ww) / 2, (h - wh) / 2, ww, wh);
    if (!shot) return false;
    const bool saved = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    return saved;
}

// How often text occurs in all.
int Count(const std::string& all, const std::string& text) {
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
    return n;
}

// The push action of a job's status.
constexpr int kActionPrintStatus = 5;

class MainRoadTest : public mainroad::MainRoadFixture {
protected:
    // The status messages with status of the job that reached the cloud
    // (answered or not), oldest first.
    std::vector<Json::Value> StatusMessages(const std::string& printNo, const std::string& status) {
        std::vector<Json::Value> found;
        for (const Json::Value& m : Cloud().PushMessages(0, kActionPrintStatus, "in")) {
            const Json::Value& data = m["json"]["data"];
            if (data["printNo"].asString() == printNo && data["status"].asString() == status)
                found.push_back(m);
        }
        return found;
    }
};

TEST_F(MainRoadTest, TheServiceStartsTheProgramWhichPrintsAPushedJobStampedAndReportsIt) {
    Json::Value push;
    ASSERT_NO_FATAL_FAILURE(StartSignedInService(&push));
    // The job, pushed to the computer that hosts the printer.
    const Json::Value pushed = Cloud().Push(push);
    ASSERT_GE(pushed["delivered"].asInt(), 1) << pushed;
    const std::string printNo = pushed["data"]["printNo"].asString();
    ASSERT_FALSE(printNo.empty()) << pushed;

    // The service starts the desktop program, which prints the job.
    ASSERT_TRUE(WaitUntil([&] { return (desktopPid = mainroad::FindProcess(Desktop())) > 0; }, Ms(30000)))
        << Logs();
    ASSERT_TRUE(WaitUntil([&] { return JobStatus(printNo) == "2"; }, Ms(120000)))
        << "status " << JobStatus(printNo) << "\n"
        << testsupport::ReadFile(Log());
    EXPECT_TRUE(platform::NamedObjectExists(L"Global\\ZarixPrinterStartEvent"));
    // The desktop program printed it, not the service: the program's own
    // push connection carries the status.
    bool desktopConnection = false;
    for (const auto& c : Cloud().PushConnections())
        desktopConnection =
            desktopConnection || (c["signedIn"].asBool() && c["useType"].asString() != "service");
    EXPECT_TRUE(desktopConnection);

    std::vector<zarixtest::ReceivedJob> received;
    ASSERT_TRUE(WaitUntil([&] { return !(received = Received("demo.pdf")).empty(); }, Ms(30000)));
    ASSERT_EQ(received.size(), 1u);
    const std::string pdf = received[0].documentPath;
    const std::string text = RunTool("pdftotext", {pdf, "-"});
    EXPECT_NE(text.find(kWatermark), std::string::npos) << text;
    // The page numbers "-1-", "-2-", "-3-" on the three pages.
    const std::string info = RunTool("pdfinfo", {pdf});
    EXPECT_EQ(PdfPages(info), 3) << info;
    for (int page = 1; page <= 3; ++page) {
        const std::string pageText =
            RunTool("pdftotext", {"-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"});
        EXPECT_NE(pageText.find("-" + std::to_string(page) + "-"), std::string::npos)
            << "page " << page << ": " << pageText;
    }

    // A second start without arguments brings the window up; it hands over
    // and ends at once.
    const pid_t second = mainroad::Spawn(Desktop(), {}, Environment(), Log());
    ASSERT_GT(second, 0);
    EXPECT_EQ(mainroad::WaitChild(second, Ms(15000)), 0);
    std::this_thread::sleep_for(Ms(1500));
    const char* demoOut = getenv("ZARIX_DEMO_OUT");
    const std::string outDir =
        demoOut && *demoOut ? demoOut : (fs::path(testing::TempDir()) / "zarix-mainroad").string();
    fs::create_directories(outDir);
    const std::string shot = outDir + "/mainwindow.png";
    EXPECT_TRUE(SaveMainWindowShot(shot));
    if (demoOut && *demoOut) {
        fs::copy_file(pdf, outDir + "/printed.pdf", fs::copy_options::overwrite_existing);
        printf("printed PDF: %s/printed.pdf (%s pages)\nmain window: %s\n", outDir.c_str(),
               PdfPages(info) == 3 ? "3" : "?", shot.c_str());
    }

    // "-close" ends the program without asking; then the service stops.
    const pid_t closer = mainroad::Spawn(Desktop(), {"-close"}, Environment(), Log());
    EXPECT_EQ(mainroad::WaitChild(closer, Ms(15000)), 0);
    EXPECT_TRUE(mainroad::WaitGone(desktopPid, Ms(15000))) << testsupport::ReadFile(Log());
    desktopPid = -1;
    EXPECT_FALSE(platform::NamedObjectExists(L"Global\\ZarixPrinterStartEvent"));
    kill(servicePid, SIGTERM);
    EXPECT_EQ(mainroad::WaitChild(servicePid, Ms(10000)), 0);
    servicePid = -1;
    // A clean run logs no error: a real one must not drown among others.
    const std::string logs = Logs();
    EXPECT_EQ(logs.find(" ERROR "), std::string::npos) << logs;
    // The printed job brought the program back after "-close" neither.
    EXPECT_EQ(Count(logs, "LaunchedZarixPrinter success"), 1) << logs;
}

// The user closes the program while the cloud has not yet shown the final
// status of the job it printed (here the cloud lost the program's "1" and
// "2"): that status is the service's to deliver, on its own connection, and
// it does not start the program again for it.
TEST_F(MainRoadTest, AStatusAwaitingTheCloudIsDeliveredByTheServiceWithoutStartingTheProgram) {
    Json::Value push;
    ASSERT_NO_FATAL_FAILURE(StartSignedInService(&push));
    ASSERT_TRUE(Cloud().PushReplyCode(500, 2, kActionPrintStatus));
    const size_t printedBefore = Received("demo.pdf").size();
    const Json::Value pushed = Cloud().Push(push);
    const std::string printNo = pushed["data"]["printNo"].asString();
    ASSERT_FALSE(printNo.empty()) << pushed;
    ASSERT_TRUE(WaitUntil([&] { return (desktopPid = mainroad::FindProcess(Desktop())) > 0; }, Ms(30000)))
        << Logs();
    ASSERT_TRUE(WaitUntil([&] { return !StatusMessages(printNo, "2").empty(); }, Ms(120000))) << Logs();
    ASSERT_EQ(Received("demo.pdf").size(), printedBefore + 1);
    EXPECT_NE(JobStatus(printNo), "2") << "the cloud lost the program's status";

    const pid_t closer = mainroad::Spawn(Desktop(), {"-close"}, Environment(), Log());
    EXPECT_EQ(mainroad::WaitChild(closer, Ms(15000)), 0);
    ASSERT_TRUE(mainroad::WaitGone(desktopPid, Ms(15000))) << Logs();
    desktopPid = -1;
    ASSERT_TRUE(WaitUntil([&] { return JobStatus(printNo) == "2"; }, Ms(60000))) << Logs();
    // The service's own connection carried it.
    const std::vector<Json::Value> sent = StatusMessages(printNo, "2");
    ASSERT_EQ(sent.size(), 2u);
    bool byService = false;
    for (const Json::Value& c : Cloud().PushConnections())
        byService = byService || (c["id"] == sent[1]["connection"] && c["useType"].asString() == "service");
    EXPECT_TRUE(byService) << sent[1];
    EXPECT_LT(mainroad::FindProcess(Desktop()), 0) << "the program was started again";
    EXPECT_EQ(Count(Logs(), "LaunchedZarixPrinter success"), 1) << Logs();
    EXPECT_EQ(Received("demo.pdf").size(), printedBefore + 1) << "printed once";
    kill(servicePid, SIGTERM);
    EXPECT_EQ(mainroad::WaitChild(servicePid, Ms(10000)), 0);
    servicePid = -1;
}

// Each push of a job costs the cloud one fetch of this computer's job list:
// the desktop program's, which prints it.  The service gets the same push
// on its own connection but leaves the list to the program while it runs
// (both fetched it: two host lists, and with the program's own print queue
// three job-list requests, within a few ms of every push).  The job's
// document address is asked for once, by the program, as soon as the push
// arrives: in the first round the list is held back, and the address request
// still comes.
TEST_F(MainRoadTest, APushedJobIsListedOnceWhileTheProgramRuns) {
    Json::Value push;
    ASSERT_NO_FATAL_FAILURE(StartSignedInService(&push));
    // The first job starts the desktop program; once it is printed the
    // program runs and has listed what it needs at its start.
    const std::string first = Cloud().Push(push)["data"]["printNo"].asString();
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(WaitUntil([&] { return JobStatus(first) == "2"; }, Ms(120000))) << Logs();
    desktopPid = mainroad::FindProcess(Desktop());
    ASSERT_GT(desktopPid, 0);
    std::this_thread::sleep_for(Ms(1000));

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int seen = 0;
        for (const Json::Value& r : Cloud().Requests()) seen = std::max(seen, r["seq"].asInt());
        const double pushedAt =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        const bool holdList = round == 0;
        if (holdList) {
            ASSERT_TRUE(Cloud().Script(testsupport::LocalCloud::ScriptHold(
                "api", "/printDocPrinting/findPrintDocPrintingList", -1)));
        }
        const Json::Value pushed = Cloud().Push(push);
        ASSERT_GE(pushed["delivered"].asInt(), 2) << "the service and the program both get it: " << pushed;
        const std::string printNo = pushed["data"]["printNo"].asString();
        const std::string addressPath = "/printDocConvert/getDownloadURL/" + printNo;
        if (holdList) {
            const bool askedWhileHeld =
                WaitUntil([&] { return !Cloud().Requests("api", addressPath).empty(); }, Ms(10000));
            ASSERT_TRUE(Cloud().ClearScripts());
            EXPECT_TRUE(askedWhileHeld) << "the address waited for the list";
        }
        ASSERT_TRUE(WaitUntil([&] { return JobStatus(printNo) == "2"; }, Ms(60000))) << Logs();
        EXPECT_EQ(Cloud().Requests("api", addressPath).size(), 1u);
        // The list fetches a push causes follow it within milliseconds; a
        // second is room for a loaded machine, and short of the program's
        // timed refresh of its own queue (every 5 s) most of the time.
        int hostLists = 0, ownLists = 0;
        for (const Json::Value& r : Cloud().Requests()) {
            if (r["seq"].asInt() <= seen || r["time"].asDouble() > pushedAt + 1.0) continue;
            if (r["path"].asString().find("/findPrintDocPrintingList") == std::string::npos) continue;
            const bool host = r["query"].asString().find("computerNo=") != std::string::npos;
            ++(host ? hostLists : ownLists);
        }
        EXPECT_EQ(hostLists, 1);
        EXPECT_GE(ownLists, 1) << "the program's print queue is refreshed";
    }
}

}  // namespace
