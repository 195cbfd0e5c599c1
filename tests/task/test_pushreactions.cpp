// The reactions of a program that hosts printing to pushed messages (the
// one home the service and the desktop program's main window share): which
// message asks for what, and what each reaction does to the program, the
// job cache and the batches of leaflet printing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "module/conductprintmodule.h"
#include "module/hostprintersmodule.h"
#include "socket/socketrecords.h"
#include "task/hostprintcontroller.h"
#include "task/jobcache.h"
#include "task/pushreactions.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

std::unique_ptr<SocketInfo> Reply(int code, bool data) {
    auto r = std::make_unique<SocketBoolReply>();
    r->code = code;
    r->data = data;
    return r;
}

std::unique_ptr<SocketDataInfo<_PrintInfo>> Job(int code, const wchar_t* printNo, int64_t printer = 0,
                                                const wchar_t* status = L"") {
    auto j = std::make_unique<SocketDataInfo<_PrintInfo>>();
    j->code = code;
    j->data.printNo = printNo;
    j->data.equipmentId = printer;
    j->data.batchNo = L"B-1";
    j->data.status = status;
    return j;
}

TEST(PushReactions, EachMessageAsksForItsReactionOnlyWhenItsConditionsHold) {
    const struct {
        int action;
        std::unique_ptr<SocketInfo> info;
        PushReaction reaction;
    } cases[] = {
        {1, Reply(0, true), PushReaction::StartHostPrinting},
        {1, Reply(0, false), PushReaction::None},
        {1, Reply(401, true), PushReaction::None},
        {1, nullptr, PushReaction::None},
        {3, Reply(0, true), PushReaction::RefreshPrinters},
        {3, Reply(50005, false), PushReaction::None},
        {2, Reply(0, true), PushReaction::None},
        {5, Reply(0, true), PushReaction::None},
        {4, Job(0, L"P1"), PushReaction::NewJob},
        {4, Job(0, L""), PushReaction::None},
        {4, Job(1, L"P1"), PushReaction::None},
        {4, Reply(0, true), PushReaction::None},  // not a job record
        {6, Job(0, L"P1"), PushReaction::JobChanged},
        {7, Job(0, L"P1"), PushReaction::CancelJob},
        {9, Job(0, L"P1"), PushReaction::JobStatus},
        {8, Job(0, L"P1"), PushReaction::None},
        {13, Job(0, L"P1"), PushReaction::RefreshPrinters},
        {13, Job(1, L"P1"), PushReaction::None},
        {100, nullptr, PushReaction::None},
    };
    for (const auto& c : cases) EXPECT_EQ(DecidePushMessage(c.action, c.info.get()), c.reaction) << c.action;
}

TEST(PushReactions, FinalStatusesAreExactTexts) {
    for (const wchar_t* s : {L"2", L"3", L"4"}) EXPECT_TRUE(IsFinalJobStatus(s)) << s;
    for (const wchar_t* s : {L"", L"0", L"1", L"5", L"6", L"-1", L"02", L"2 ", L"12"})
        EXPECT_FALSE(IsFinalJobStatus(s)) << WideToUtf8(s);
}

TEST(JobCache, APrintNumberNamesAFileOnlyWhenItIsAPlainName) {
    for (const wchar_t* good : {L"P1", L"20240101-abc_9"})
        EXPECT_TRUE(IsSafeJobCacheName(good)) << WideToUtf8(good);
    for (const wchar_t* bad : {L"", L"../x", L"a/b", L"a b", L"a.b", L"甲"})
        EXPECT_FALSE(IsSafeJobCacheName(bad)) << WideToUtf8(bad);
    EXPECT_TRUE(IsSafeJobCacheName(std::wstring(64, L'a').c_str()));
    EXPECT_FALSE(IsSafeJobCacheName(std::wstring(65, L'a').c_str()));
}

// What the program was asked to do, in order.
class RecordingHost : public IPushReactionHost {
public:
    std::vector<std::string> calls;
    void StartHostPrinting() override { calls.push_back("host printing"); }
    void RefreshPrinters() override { calls.push_back("printers"); }
    void RefreshJobs() override { calls.push_back("jobs"); }
    void ShowJobChanged(const _PrintInfo& job) override {
        calls.push_back("changed " + WideToUtf8(job.printNo.str()));
    }
    void ShowJobGone(const _PrintInfo& job) override {
        calls.push_back("gone " + WideToUtf8(job.printNo.str()));
    }
};

class PushReactionsRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static testsupport::TempDir data("pushreactions");
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    }
    void SetUp() override {
        _HostPrinterInfo withLeaflet;
        withLeaflet.id = 11;
        withLeaflet.equipmentSn = L"sn-11";
        withLeaflet.printLeaflet.id = 5;
        withLeaflet.printLeaflet.position = L"0";
        _HostPrinterInfo plain;
        plain.id = 12;
        plain.equipmentSn = L"sn-12";
        printers.SetPrinters({withLeaflet, plain});
    }
    // A cached document of the job, as host printing leaves it.
    static std::string Cache(const wchar_t* printNo) {
        const std::string file = WideToUtf8(JobCacheFile(printNo));
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file) << "%PDF-1.4";
        return file;
    }

    RecordingHost host;
    CHostPrintersModule printers;
    CConductPrintModule batches;
    CHostPrintController hostPrint{HostPrintControllerOptions::ForService()};
    CPushReactions reactions{host, PushReactionParts{&hostPrint, &printers, &batches}};
};

TEST_F(PushReactionsRun, EachReactionAsksTheProgramForItsSteps) {
    const struct {
        const char* label;
        int action;
        std::unique_ptr<SocketInfo> info;
        std::vector<std::string> calls;
    } cases[] = {
        {"signed in", 1, Reply(0, true), {"host printing", "printers"}},
        {"a device status taken", 3, Reply(0, true), {"printers"}},
        {"a job for a known printer", 4, Job(0, L"P1", 12), {"jobs"}},
        {"a job for a printer bound meanwhile", 4, Job(0, L"P2", 99), {"jobs", "printers"}},
        {"a job changed", 6, Job(0, L"P3", 12), {"changed P3", "jobs"}},
        {"a job cancelled", 7, Job(0, L"P4", 12), {"gone P4"}},
        {"a job printed", 9, Job(0, L"P5", 12, L"2"), {"jobs"}},
        {"a leaflet changed", 13, Job(0, L"", 0), {"printers"}},
        {"refused", 1, Reply(30006, false), {}},
    };
    for (const auto& c : cases) {
        host.calls.clear();
        reactions.OnMessage(c.action, c.info.get());
        EXPECT_EQ(host.calls, c.calls) << c.label;
    }
}

// A flood of sign-in replies (a forged or broken service) starts host
// printing and fetches the printers a bounded number of times over time.
TEST_F(PushReactionsRun, SignInReactionsAreBoundedOverTime) {
    auto now = std::chrono::steady_clock::now();
    PushReactionParts parts{&hostPrint, &printers, &batches};
    parts.signInLimit = 3;
    parts.signInWindowMs = 60000;
    parts.clock = [&now] { return now; };
    CPushReactions bounded(host, parts);
    auto count = [&] { return std::count(host.calls.begin(), host.calls.end(), "host printing"); };
    for (int i = 0; i < 5000; ++i) {
        bounded.OnMessage(SOCKET_ACTION_LOGIN, Reply(0, true).get());
        if (i % 100 == 0) now += std::chrono::milliseconds(100);
    }
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "printers"), 3);
    // Other messages are not held back by the sign-ins.
    bounded.OnMessage(SOCKET_ACTION_DEVICE_STATUS, Reply(0, true).get());
    EXPECT_EQ(host.calls.back(), "printers");
    // Once the window has passed the first, a sign-in reacts again.
    now += std::chrono::seconds(60);
    bounded.OnMessage(SOCKET_ACTION_LOGIN, Reply(0, true).get());
    EXPECT_EQ(count(), 4);
}

TEST_F(PushReactionsRun, ACancelledOrFinishedJobsCachedDocumentGoesAndAnUnfinishedOnesStays) {
    const std::string cancelled = Cache(L"P-cancel");
    const std::string printed = Cache(L"P-printed");
    const std::string waiting = Cache(L"P-waiting");
    reactions.OnMessage(SOCKET_ACTION_JOB_CANCEL, Job(0, L"P-cancel", 12).get());
    reactions.OnMessage(SOCKET_ACTION_JOB_STATUS, Job(0, L"P-printed", 12, L"2").get());
    reactions.OnMessage(SOCKET_ACTION_JOB_STATUS, Job(0, L"P-waiting", 12, L"1").get());
    EXPECT_FALSE(fs::exists(cancelled));
    EXPECT_FALSE(fs::exists(printed));
    EXPECT_TRUE(fs::exists(waiting));
    // A folder of a job's name is not one of ours; a number that is no plain
    // name names nothing.
    fs::create_directories(WideToUtf8(JobCacheFile(L"P-folder")));
    reactions.OnMessage(SOCKET_ACTION_JOB_CANCEL, Job(0, L"P-folder", 12).get());
    EXPECT_TRUE(fs::is_directory(WideToUtf8(JobCacheFile(L"P-folder"))));
    const std::string outside = fs::path(waiting).parent_path().parent_path().string() + "/x.zarixpdf";
    std::ofstream(outside) << "%PDF-1.4";
    reactions.OnMessage(SOCKET_ACTION_JOB_CANCEL, Job(0, L"../x", 12).get());
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(PushReactionsRun, AJobOfAPrinterWithALeafletJoinsItsBatch) {
    reactions.OnMessage(SOCKET_ACTION_NEW_JOB, Job(0, L"P1", 12).get());
    EXPECT_EQ(batches.GetBatchCount(), 0u) << "a printer without a leaflet keeps no batch";
    reactions.OnMessage(SOCKET_ACTION_NEW_JOB, Job(0, L"P2", 11).get());
    EXPECT_EQ(batches.GetBatchCount(), 1u);
}

}  // namespace
