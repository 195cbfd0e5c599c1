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
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/appcontext.h"
#include "common/md5.h"
#include "common/records/printjobrecords.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "module/conductprintmodule.h"
#include "module/hostprintersmodule.h"
#include "socket/socketrecords.h"
#include "task/hostprintcontroller.h"
#include "task/jobcache.h"
#include "task/postertask.h"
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

class JobCacheNames : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static testsupport::TempDir data("jobcachenames");
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    }
};

// Every kind of file of the cache folder, named for texts that met before
// (a print number that is a path, one that is another's hash, lone
// surrogates, a stamped copy's name, a printer's id, a document named like a
// job): each name is one file inside the folder that a file system takes,
// and no two files of another kind or key share one.
TEST_F(JobCacheNames, NoTwoFilesOfTheCacheShareAName) {
    const std::wstring folder = CAppContext::GetInstance().GetCacheFileDir();
    ASSERT_FALSE(folder.empty());
    const std::wstring lone1(1, static_cast<wchar_t>(0xD800));
    const std::wstring lone2(1, static_cast<wchar_t>(0xD801));
    const std::wstring printNos[] = {
        L"P1",
        L"P1-5",
        L"P1-5-7",
        L"5",
        L"../x",
        Md5HexW(L"../x"),
        L"a/b",
        lone1,
        lone2,
        L"\uFFFD",
        L"P1.zarixpdf",
        L"poster@5",
        L"copy@P1-5",
        L".",
        L"..",
        L"打印 1",
        L"x\\y",
        std::wstring(64, L'a'),
        std::wstring(65, L'a'),
        std::wstring(300, L'打'),
        std::wstring(L"a\0b", 3),
        L"+" + std::wstring(64, L'0'),
    };
    std::map<std::wstring, std::string> named;  // path -> what it is
    auto add = [&](const std::wstring& path, const std::string& what) {
        SCOPED_TRACE(what);
        ASSERT_GT(path.size(), folder.size());
        ASSERT_EQ(path.compare(0, folder.size(), folder), 0) << "outside the folder";
        const std::wstring name = path.substr(folder.size());
        EXPECT_EQ(name.find(L'/'), std::wstring::npos);
        EXPECT_EQ(name.find(L'\0'), std::wstring::npos);
        EXPECT_TRUE(name != L"." && name != L"..");
        EXPECT_LE(WideToUtf8(name).size(), 255u) << "longer than a file system's name";
        const auto [it, added] = named.emplace(path, what);
        EXPECT_TRUE(added) << what << " and " << it->second << " share " << WideToUtf8(name);
    };
    for (size_t n = 0; n < std::size(printNos); ++n) {
        const std::wstring& printNo = printNos[n];
        // The table's row: lone surrogates show alike in UTF-8.
        const std::string shown = "print number " + std::to_string(n) + " \"" + WideToUtf8(printNo) + "\"";
        // The job's file and its copies stamped with templates 5 and 7.
        _PrintInfo job;
        job.printNo = printNo;
        job.setting.watermarkId = 5;
        job.setting.pageNumId = 7;
        const std::vector<std::wstring> files = JobCacheFiles(job);
        ASSERT_EQ(files.size(), 4u) << shown;
        EXPECT_EQ(files[0], JobCacheFile(printNo)) << shown;
        const char* stamps[] = {"document", "stamped 5", "stamped 7", "stamped 5 then 7"};
        for (size_t i = 0; i < files.size(); ++i) add(files[i], std::string(stamps[i]) + " of " + shown);
    }
    for (int64_t printer : {1, 5, 7}) {
        add(CPrintPosterTask::ImageFile(printer), "poster image of printer " + std::to_string(printer));
        add(CPrintPosterTask::DocumentFile(printer), "poster PDF of printer " + std::to_string(printer));
    }
    // Stamped previews of the user's documents, keyed by a template id or a
    // digest.
    for (const wchar_t* document :
         {L"/home/u/P1.pdf", L"/home/u/P1-5.pdf", L"/home/u/5.pdf", L"/tmp/a/b.pdf"})
        for (const wchar_t* key : {L"5", L"7", L"5f3"})
            add(CUtility::GetCacheFilePath(document, key),
                "copy of " + WideToUtf8(document) + " with " + WideToUtf8(key));
    add(CUtility::GetCacheFilePath(L"/home/u/" + std::wstring(200, L'打') + L".pdf", Md5HexW(L"k")),
        "copy of a long-named document");
    // A copy of a copy, and a document outside the folder named like one.
    add(CUtility::GetCacheFilePath(CUtility::GetCacheFilePath(L"/home/u/P1.pdf", L"5"), L"7"),
        "copy of the copy of /home/u/P1.pdf with 5, with 7");
    add(CUtility::GetCacheFilePath(L"/home/u/copy@P1-5.zarixpdf", L"7"),
        "copy of /home/u/copy@P1-5.zarixpdf");

    // A print number that is a plain name keeps the name earlier versions
    // gave its files, so that they are still found.
    EXPECT_EQ(JobCacheFile(L"P123"), folder + L"P123.zarixpdf");
    EXPECT_EQ(JobCacheFile(L"P123", {7, 9}), folder + L"P123-7-9.zarixpdf");
    EXPECT_EQ(JobCacheFile(L"../x"), JobCacheFile(L"../x")) << "one print number, one file";
    EXPECT_TRUE(JobCacheFile(L"").empty());
    EXPECT_FALSE(IsSafeJobCacheName(L""));
    EXPECT_TRUE(IsSafeJobCacheName(L"../x"));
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
    // A folder of a job's name is not one of ours; a number that is a path
    // names a file inside the folder, never the one it spells.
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
