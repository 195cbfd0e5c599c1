// The host-print task without a cloud or a print server: its loop (with
// Print and the leaflet steps replaced by recorders), the service's
// deferral and the start of the desktop program, a printer leaving the
// account, its cancellation callbacks and the pure parts of a print (print
// parameters, failure texts, print-number check).  The loop runs in the
// ThreadSanitizer pass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "module/conductprintmodule.h"
#include "module/hostprintersmodule.h"
#include "module/hostprintjournal.h"
#include "module/hostprintmodule.h"
#include "module/printermodule.h"
#include "platform/component/zarixcomponent.h"
#include "platform/namedobject/namedobject.h"
#include "platform/session/session.h"
#include "platform/soui/core/slog.h"
#include "platform/spooler/fakespooler.h"
#include "tests/task/hostprinttesthelpers.h"

namespace fs = std::filesystem;
using namespace hostprinttest;
using SOUI::SStringW;

namespace {

_PrintInfo Job(const wchar_t* printNo, int64_t equipmentId, const wchar_t* status = L"0") {
    _PrintInfo job;
    job.printNo = printNo;
    job.equipmentId = equipmentId;
    job.status = status;
    return job;
}

_HostPrinterInfo Printer(int64_t id) {
    _HostPrinterInfo p;
    p.id = id;
    p.equipmentName = L"Office";
    p.equipmentSn = L"sn-" + std::to_wstring(id);
    return p;
}

// A task whose Print and PrintConduct only record their calls.
class RecordingTask : public CHostPrintTask {
public:
    struct Shared {
        std::mutex mutex;
        std::vector<std::wstring> calls;  // "print P1", "conduct P1"
        std::atomic<bool> printResult{true};
        // Run inside Print before it returns (the loop's thread, no lock held).
        std::function<void(const _PrintInfo&)> duringPrint;
        void Record(std::wstring call) {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(std::move(call));
        }
        std::vector<std::wstring> Calls() {
            std::lock_guard<std::mutex> lock(mutex);
            return calls;
        }
    };
    RecordingTask(ITaskSink* sink, int64_t id, HostPrintServices services, Shared* shared)
        : CHostPrintTask(sink, id, std::move(services)), m_shared(shared) {}
    bool Print(_PrintInfo& job) override {
        m_shared->Record(L"print " + job.printNo.str());
        if (m_shared->duringPrint) m_shared->duringPrint(job);
        return job.status == L"0" && m_shared->printResult;
    }
    bool PrintConduct(_HostPrinterInfo, _PrintInfo job) override {
        m_shared->Record(L"conduct " + job.printNo.str());
        return false;
    }

private:
    Shared* m_shared;
};

// The cloud's view of jobs as the task asks it: the answer per print number
// (none: no answer) and the questions asked.
struct FakeCloudJobs {
    std::mutex mutex;
    std::map<std::wstring, CloudJobState> states;
    std::vector<std::wstring> asked;
    void Set(const std::wstring& printNo, CloudJobState::Kind kind, const wchar_t* status = L"") {
        std::lock_guard<std::mutex> lock(mutex);
        states[printNo] = CloudJobState{kind, status};
    }
    CloudJobState Ask(const std::wstring& printNo) {
        std::lock_guard<std::mutex> lock(mutex);
        asked.push_back(printNo);
        auto it = states.find(printNo);
        return it == states.end() ? CloudJobState() : it->second;
    }
    size_t Asked() {
        std::lock_guard<std::mutex> lock(mutex);
        return asked.size();
    }
};

class HostPrintLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        services.cloudJobState = [this](const std::wstring& printNo) { return cloud.Ask(printNo); };
        SetPrintStatusSender(&sender);
        ResetDesktopLaunchBackoff();
        services.jobs = &jobs;
        services.printers = &printers;
        services.localPrinters = &localPrinters;
        services.conduct = &conduct;
        services.journal = nullptr;
        services.launcher = &launcher;
        services.periodMs = 20;
        printers.SetPrinters({Printer(1), Printer(2)});
    }
    void TearDown() override {
        queue.CancelAll(true);
        WaitUntil([&] { return queue.Count() == 0; });
        SetPrintStatusSender(nullptr);
        CAppContext::GetInstance().SetServiceMode(false);
        if (!journalDir.empty()) fs::remove_all(journalDir);
    }
    int Post(int64_t id) { return queue.PostTask(new RecordingTask(&sink, id, services, &shared), true); }
    // A fresh journal for the tasks, in a folder of its own.  The fixture
    // owns it: the tasks still run until TearDown has cancelled them, also
    // when a test ends early.
    CHostPrintJournal& UseJournal(const std::string& name) {
        journalDir = fs::path(testing::TempDir()) / (name + "-" + std::to_string(getpid()));
        fs::remove_all(journalDir);
        fs::create_directories(journalDir);
        ownJournal = std::make_unique<CHostPrintJournal>((journalDir / "j").wstring());
        services.journal = ownJournal.get();
        return *ownJournal;
    }

    CHostPrintModule jobs;
    CHostPrintersModule printers;
    CPrinterModule localPrinters{std::make_shared<platform::FakeSpooler>()};
    CConductPrintModule conduct;
    RecordingLauncher launcher;
    RecordingSender sender;
    ReportingSink sink;
    HostPrintServices services;
    RecordingTask::Shared shared;
    FakeCloudJobs cloud;
    fs::path journalDir;
    std::unique_ptr<CHostPrintJournal> ownJournal;
    CAsyncTask queue;
};

}  // namespace

TEST_F(HostPrintLoopTest, PrintsItsPrintersJobsOneAfterAnotherInStoreOrder) {
    jobs.SetPrintInfos({Job(L"A1", 1), Job(L"B1", 2), Job(L"A2", 1), Job(L"A3", 1, L"1")});
    ASSERT_GT(Post(1), 0);
    ASSERT_TRUE(WaitUntil([&] { return jobs.GetPrintInfos(1).empty(); }));
    // Each job leaves the store after its attempt; a job in another state is
    // taken, refused by Print and dropped all the same.
    EXPECT_EQ(shared.Calls(), (std::vector<std::wstring>{L"print A1", L"print A2", L"print A3"}));
    EXPECT_EQ(jobs.GetPrintInfos(2).size(), 1u) << "another printer's job is not touched";
}

TEST_F(HostPrintLoopTest, AJobStoredWhileTheLoopWaitsIsTakenAtOnceNotAtTheNextPass) {
    services.periodMs = 60000;
    ASSERT_GT(Post(1), 0);
    // The first pass finds nothing; the loop then waits its minute.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto stored = std::chrono::steady_clock::now();
    jobs.SetPrintInfos({Job(L"A1", 1)});
    ASSERT_TRUE(WaitUntil([&] { return jobs.GetPrintInfos(1).empty(); }, std::chrono::milliseconds(5000)));
    EXPECT_LT(std::chrono::steady_clock::now() - stored, std::chrono::milliseconds(1000));
    EXPECT_EQ(shared.Calls(), std::vector<std::wstring>{L"print A1"});
    // So does a job added to the store.
    _PrintInfo second = Job(L"A2", 1);
    jobs.AddPrintInfo(second);
    ASSERT_TRUE(WaitUntil([&] { return jobs.GetPrintInfos(1).empty(); }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(shared.Calls(), (std::vector<std::wstring>{L"print A1", L"print A2"}));
}

TEST_F(HostPrintLoopTest, OneTaskPerPrinter) {
    ASSERT_GT(Post(1), 0);
    EXPECT_EQ(Post(1), -1);
    EXPECT_GT(Post(2), 0);
}

TEST_F(HostPrintLoopTest, APrinterWithALeafletFramesEachJobAndCountsItsResult) {
    _HostPrinterInfo p = Printer(1);
    p.printLeaflet.id = 5;
    printers.SetPrinters({p});
    _PrintInfo a = Job(L"A1", 1);
    a.batchNo = L"B";
    a.batchCount = 2;
    conduct.AddConductPrintInfo(a, L"1");
    shared.printResult = false;
    jobs.SetPrintInfos({a});
    ASSERT_GT(Post(1), 0);
    ASSERT_TRUE(WaitUntil([&] { return shared.Calls().size() == 3; }));
    EXPECT_EQ(shared.Calls(), (std::vector<std::wstring>{L"conduct A1", L"print A1", L"conduct A1"}));
    _ConductPrintInfo info;
    ASSERT_TRUE(conduct.GetConductPrintInfo(L"B", &info));
    EXPECT_EQ(info.failed, 1);
}

TEST_F(HostPrintLoopTest, AJobTheJournalHoldsIsNeverTakenAgain) {
    CHostPrintJournal& journal = UseJournal("loop-journal");
    HostPrintJournalEntry e;
    e.printNo = L"A1";
    e.equipmentId = 1;
    e.step = HostPrintStep::Reported;
    journal.Record(e);
    jobs.AddPrintInfo(Job(L"A1", 1));  // put there without the journal's filter
    jobs.AddPrintInfo(Job(L"A2", 1));
    ASSERT_GT(Post(1), 0);
    ASSERT_TRUE(WaitUntil([&] { return jobs.GetPrintInfoCount() == 0; }));
    EXPECT_EQ(shared.Calls(), (std::vector<std::wstring>{L"print A2"}));
}

// A final status that went out is delivered only once the cloud shows one;
// until then it stays in the journal and goes out again: at the next start
// (the settling), or while running once the grace time has passed.
TEST_F(HostPrintLoopTest, JournalledFinalStatusesLeaveOnlyOnceTheCloudShowsOne) {
    CHostPrintJournal& journal = UseJournal("loop-confirm");
    const int64_t now = CUtility::GetTimestampMs();
    auto finished = [&](const wchar_t* printNo, int64_t sentAtMs) {
        journal.Record(SentFinalStatus(printNo, 1, sentAtMs));
    };
    // Written by an earlier version once its status went out: confirmed as
    // one that went out.
    auto reported = [&](const wchar_t* printNo, int64_t sentAtMs) {
        HostPrintJournalEntry e = SentFinalStatus(printNo, 1, sentAtMs);
        e.step = HostPrintStep::Reported;
        journal.Record(e);
    };
    const int64_t beyondGrace = now - CHostPrintJournal::kReportGraceMs - 1000;
    finished(L"NeverSent", 0);                    // cloud still says printing: sent at start
    finished(L"SentAndKnown", now);               // cloud shows it printed: leaves unsent
    finished(L"CloudLost", now);                  // cloud forgot the job: leaves
    finished(L"NoReply", now);                    // cloud does not answer: sent, stays
    reported(L"ReportedDelivered", beyondGrace);  // cloud shows it printed: leaves unsent
    reported(L"ReportedLost", beyondGrace);       // cloud still printing: sent once more
    cloud.Set(L"NeverSent", CloudJobState::Kind::Known, L"1");
    cloud.Set(L"SentAndKnown", CloudJobState::Kind::Known, L"2");
    cloud.Set(L"CloudLost", CloudJobState::Kind::Unknown);
    cloud.Set(L"LostLongAgo", CloudJobState::Kind::Known, L"1");
    cloud.Set(L"ReportedDelivered", CloudJobState::Kind::Known, L"2");
    cloud.Set(L"ReportedLost", CloudJobState::Kind::Known, L"1");
    services.confirmReportMs = 50;
    ASSERT_GT(Post(1), 0);
    ASSERT_TRUE(WaitUntil([&] {
        return !journal.Contains(L"SentAndKnown") && !journal.Contains(L"CloudLost") &&
               !journal.Contains(L"ReportedDelivered");
    }));
    ASSERT_TRUE(WaitUntil([&] {
        return sender.SentFor(L"NoReply").size() == 1 && sender.SentFor(L"ReportedLost").size() == 1;
    }));
    // Sent by this run, long unconfirmed, the cloud still printing: once more.
    finished(L"LostLongAgo", beyondGrace);
    ASSERT_TRUE(WaitUntil([&] { return sender.SentFor(L"LostLongAgo").size() >= 1; }));
    EXPECT_TRUE(sender.SentFor(L"SentAndKnown").empty());
    EXPECT_TRUE(sender.SentFor(L"CloudLost").empty());
    EXPECT_TRUE(sender.SentFor(L"ReportedDelivered").empty());
    EXPECT_EQ(sender.SentFor(L"NeverSent").size(), 1u);
    EXPECT_EQ(sender.SentFor(L"NoReply").size(), 1u);
    for (const wchar_t* kept : {L"NeverSent", L"NoReply", L"LostLongAgo", L"ReportedLost"}) {
        HostPrintJournalEntry e;
        ASSERT_TRUE(journal.Find(kept, &e)) << WideToUtf8(kept);
        EXPECT_EQ(e.step, HostPrintStep::Finished) << WideToUtf8(kept);
        EXPECT_GT(e.reportedAtMs, 0) << WideToUtf8(kept);
    }

    // The cloud now shows them: they leave, and nothing goes out twice more.
    cloud.Set(L"NeverSent", CloudJobState::Kind::Known, L"2");
    cloud.Set(L"NoReply", CloudJobState::Kind::Known, L"3");
    cloud.Set(L"LostLongAgo", CloudJobState::Kind::Known, L"2");
    cloud.Set(L"ReportedLost", CloudJobState::Kind::Known, L"2");
    EXPECT_TRUE(WaitUntil([&] { return journal.Entries(1).empty(); }));
    EXPECT_EQ(sender.SentFor(L"LostLongAgo").size(), 1u)
        << "resent once after the grace time, not every look";
    EXPECT_EQ(sender.SentFor(L"ReportedLost").size(), 1u);
}

// Asking the cloud about the statuses that went out costs a request each, a
// burst's worth after a burst: jobs waiting to print go first, also one
// stored while the task is asking.
TEST_F(HostPrintLoopTest, SentStatusesAreAskedAboutOnlyWhileNoJobWaits) {
    CHostPrintJournal& journal = UseJournal("loop-confirm-idle");
    services.confirmReportMs = 50;
    services.cloudJobState = [this](const std::wstring& printNo) {
        shared.Record(L"ask " + printNo);
        // A push arrives while the task asks about the first status.
        if (printNo == L"F1") jobs.AddPrintInfo(Job(L"Pushed", 1));
        return CloudJobState{CloudJobState::Kind::Known, L"2"};
    };
    // While the first job prints, a burst's statuses fall due and the next
    // job is stored: it is printed before any of them is asked about.
    shared.duringPrint = [&](const _PrintInfo& job) {
        if (job.printNo.str() != L"First") return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * services.confirmReportMs));
        for (const wchar_t* printNo : {L"F1", L"F2"})
            journal.Record(SentFinalStatus(printNo, 1, CUtility::GetTimestampMs() - 1000));
        jobs.AddPrintInfo(Job(L"Next", 1));
    };
    jobs.AddPrintInfo(Job(L"First", 1));
    ASSERT_GT(Post(1), 0);
    ASSERT_TRUE(WaitUntil([&] { return shared.Calls().size() >= 5 && journal.Entries(1).empty(); }));
    EXPECT_EQ(shared.Calls(), (std::vector<std::wstring>{L"print First", L"print Next", L"ask F1",
                                                         L"print Pushed", L"ask F2"}));
}

TEST(HostPrintJournalFate, TheCloudDecidesWhatBecomesOfAJournalledJob) {
    using K = CloudJobState::Kind;
    using F = JournalledJobFate;
    const struct {
        const char* label;
        K kind;
        const wchar_t* status;
        bool finalKnown;
        F fate;
    } rows[] = {
        {"taken, still waiting", K::Known, L"0", false, F::Print},
        {"taken, printing (status 1 went out)", K::Known, L"1", false, F::Print},
        {"taken, cancelled in the cloud", K::Known, L"3", false, F::Drop},
        {"taken, final without text", K::Known, L"4", false, F::Drop},
        {"taken, printed elsewhere", K::Known, L"2", false, F::Drop},
        {"taken, back to a scan code", K::Known, L"5", false, F::Drop},
        {"taken, unknown job", K::Unknown, L"", false, F::Drop},
        {"taken, no answer: never print blind", K::NoAnswer, L"", false, F::Later},
        {"finished, cloud still printing", K::Known, L"1", true, F::Resend},
        {"finished, cloud shows printed", K::Known, L"2", true, F::Drop},
        {"finished, cloud shows failed", K::Known, L"3", true, F::Drop},
        {"finished, unknown job", K::Unknown, L"", true, F::Drop},
        {"finished, no answer: resending is harmless", K::NoAnswer, L"", true, F::Resend},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DecideJournalledJob(CloudJobState{row.kind, row.status}, row.finalKnown), row.fate)
            << row.label;
    }
}

TEST_F(HostPrintLoopTest, ARemovedPrinterFailsEachWaitingJobOnceButOnlyAfterAFreshListConfirmsIt) {
    jobs.SetPrintInfos({Job(L"A1", 1), Job(L"A2", 1)});
    printers.SetPrinters({Printer(2)});  // printer 1 is missing ...
    // ... the first fetch fails; each later one brings the account's list
    // as it is then: printer 1 back, and later gone (a fetch comes whenever
    // the task is due one, however long the steps below take).
    std::atomic<int> fetches{0};
    std::mutex accountMutex;
    std::vector<_HostPrinterInfo> account = {Printer(1), Printer(2)};
    services.refreshPrinters = [&](CHostPrintersModule* store) {
        if (++fetches == 1) return false;
        std::lock_guard<std::mutex> lock(accountMutex);
        store->SetPrinters(account);
        return true;
    };
    // A fetch at most every five seconds: waiting for three takes too long,
    // so the store is refreshed by "someone else" in between.
    int id = Post(1);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitUntil([&] { return fetches.load() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(sender.Sent().empty()) << "a failed fetch concludes nothing";
    printers.SetPrinters({Printer(1), Printer(2)});  // back in the account
    ASSERT_TRUE(WaitUntil([&] { return shared.Calls().size() == 2; }));
    EXPECT_TRUE(sender.Sent().empty());

    // A list without the printer, then its jobs (stored jobs wake the task
    // at once: jobs stored first would be printed before the list came).
    {
        std::lock_guard<std::mutex> lock(accountMutex);
        account = {Printer(2)};
    }
    printers.SetPrinters({Printer(2)});
    jobs.SetPrintInfos({Job(L"A3", 1), Job(L"A4", 1)});
    // The next list without it confirms the removal.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    printers.SetPrinters({Printer(2)});
    ASSERT_TRUE(WaitUntil([&] { return !queue.IsRuning(id) && queue.GetTask(id) == nullptr; }));
    std::vector<SentStatus> sent = sender.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].printNo, L"A3");
    EXPECT_EQ(sent[1].printNo, L"A4");
    for (const auto& s : sent) {
        EXPECT_EQ(s.status, L"3");
        EXPECT_EQ(s.statusDesc, L"Printing failed: the printer has been deleted!");
        EXPECT_EQ(s.docTotalNum, 0);
    }
    EXPECT_EQ(jobs.GetPrintInfoCount(), 0) << "failed, the jobs leave the store";
}

// A removed printer's waiting job fails once: journalled Finished "3" before
// the status goes out, so that neither a killed run nor the next one sends
// it twice or not at all.  The task stays until the cloud has answered about
// each status, which a cloud without the printer never shows as final.
TEST_F(HostPrintLoopTest, ARemovedPrintersJobsAreJournalledBeforeTheyAreReportedAndReportedOnce) {
    CHostPrintJournal& journal = UseJournal("loop-removed");
    services.confirmReportMs = 50;
    printers.SetPrinters({Printer(2)});
    services.refreshPrinters = [](CHostPrintersModule* store) {
        store->SetPrinters({Printer(2)});
        return true;
    };
    HostPrintJournalEntry taken;
    taken.printNo = L"TakenElsewhere";
    taken.equipmentId = 2;
    journal.Record(taken);
    // What the journal held of each job when its status went out.
    std::mutex seenLock;
    std::vector<std::wstring> seen;
    sender.SetForward([&](const SentStatus& s) {
        HostPrintJournalEntry e;
        const bool held = journal.Find(s.printNo, &e);
        std::lock_guard<std::mutex> lock(seenLock);
        seen.push_back(s.printNo + L" " +
                       (held ? Utf8ToWide(HostPrintStepName(e.step)) + L" " + e.finalStatus : L"none"));
    });
    auto stale = [&] {
        for (const wchar_t* printNo : {L"W1", L"W2", L"TakenElsewhere"}) jobs.AddPrintInfo(Job(printNo, 1));
    };
    stale();
    const int first = Post(1);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitUntil([&] { return sender.Sent().size() == 2; }));
    for (const wchar_t* printNo : {L"W1", L"W2"}) {
        const std::vector<SentStatus> sent = sender.SentFor(printNo);
        ASSERT_EQ(sent.size(), 1u) << WideToUtf8(printNo);
        EXPECT_EQ(sent[0].status, L"3");
        EXPECT_EQ(sent[0].statusDesc, L"Printing failed: the printer has been deleted!");
        HostPrintJournalEntry e;
        ASSERT_TRUE(journal.Find(printNo, &e));
        EXPECT_EQ(e.step, HostPrintStep::Finished);
        EXPECT_GT(e.reportedAtMs, 0);
    }
    {
        std::lock_guard<std::mutex> lock(seenLock);
        EXPECT_EQ(seen, (std::vector<std::wstring>{L"W1 finished 3", L"W2 finished 3"}));
    }
    EXPECT_EQ(jobs.GetPrintInfoCount(), 0);
    // The cloud has not answered: the statuses stay, and so does the task.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(queue.GetTask(first), nullptr);

    // The next run, with the same stale list: nothing goes out again.
    queue.CancelAll(true);
    ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 0; }));
    stale();
    const int next = Post(1);
    ASSERT_GT(next, 0);
    // A cloud without the printer shows W2 waiting still: it takes no status
    // of it, and the entry leaves all the same.
    cloud.Set(L"W1", CloudJobState::Kind::Known, L"3");
    cloud.Set(L"W2", CloudJobState::Kind::Known, L"0");
    ASSERT_TRUE(WaitUntil([&] { return queue.GetTask(next) == nullptr; }));
    EXPECT_TRUE(journal.Entries(1).empty());
    EXPECT_TRUE(journal.Contains(L"TakenElsewhere"));
    EXPECT_EQ(sender.Sent().size(), 2u) << "nothing twice";
    sender.SetForward(nullptr);
}

TEST_F(HostPrintLoopTest, TheServiceDefersToTheDesktopProgramAndRefreshesOnceItIsGone) {
    CAppContext::GetInstance().SetServiceMode(true);
    std::atomic<int> refreshes{0};
    services.refreshJobList = [&](ITaskSink* s) {
        EXPECT_EQ(s, &sink);
        ++refreshes;
        jobs.SetPrintInfos({Job(L"A1", 1, L"2"), Job(L"A2", 1)});
    };
    launcher.m_running = true;
    jobs.SetPrintInfos({Job(L"A1", 1, L"2"), Job(L"A2", 1)});
    ASSERT_GT(Post(1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(shared.Calls().empty());
    EXPECT_EQ(jobs.GetPrintInfoCount(), 2) << "nothing is touched while the desktop program runs";
    EXPECT_EQ(refreshes.load(), 0);

    launcher.m_running = false;
    launcher.m_launchSucceeds = true;
    launcher.m_startsDesktop = true;
    // The job in another state is dropped; the waiting one starts the
    // desktop program, which then takes over.
    ASSERT_TRUE(WaitUntil([&] { return launcher.m_launches.load() == 1; }));
    EXPECT_EQ(refreshes.load(), 1);
    EXPECT_EQ(shared.Calls(), (std::vector<std::wstring>{L"print A1"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(launcher.m_launches.load(), 1);
    EXPECT_EQ(jobs.GetPrintInfoCount(), 1) << "the waiting job stays for the desktop program";
}

// The list the store held while the desktop program ran is stale once it
// has gone: a job it printed meanwhile (and whose journal entry has already
// left) does not start it again while the fresh list, asked for then, is on
// its way; the fresh list decides.
TEST_F(HostPrintLoopTest, OnceTheDesktopProgramHasGoneOnlyAFreshListStartsItAgain) {
    CAppContext::GetInstance().SetServiceMode(true);
    launcher.m_launchSucceeds = true;
    launcher.m_startsDesktop = true;
    std::atomic<int> refreshes{0};
    services.refreshJobList = [&](ITaskSink*) { ++refreshes; };  // answered below, later
    launcher.m_running = true;
    jobs.SetPrintInfos({Job(L"PrintedMeanwhile", 1)});
    ASSERT_GT(Post(1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    launcher.m_running = false;
    ASSERT_TRUE(WaitUntil([&] { return refreshes.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(launcher.m_launches.load(), 0);

    // The fresh list: a job the cloud still lists as waiting starts it.
    jobs.SetPrintInfos({Job(L"Waiting", 1)});
    EXPECT_TRUE(WaitUntil([&] { return launcher.m_launches.load() == 1; }));
    EXPECT_TRUE(shared.Calls().empty());
}

TEST_F(HostPrintLoopTest, AMissingDesktopIsRetriedWithBackOffNotEveryPass) {
    CAppContext::GetInstance().SetServiceMode(true);
    launcher.m_launchSucceeds = false;  // nobody signed in
    // Lines about the waiting job or the start, counted while the task runs.
    class CountingLog : public SOUI::ILogMgr {
    public:
        void Log(int, const char*, const char* line) override {
            if (std::strstr(line, "printNo:A1") || std::strstr(line, "LaunchedZarixPrinter")) ++lines;
        }
        std::atomic<int> lines{0};
    };
    // Outlives the pool's threads: a thread may still be writing its last
    // line ("Task Remove") when the queue already counts the task gone.
    static CountingLog log;
    log.lines = 0;
    SOUI::SetLogManager(&log);
    jobs.SetPrintInfos({Job(L"A1", 1)});
    ASSERT_GT(Post(1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    queue.CancelAll(true);
    WaitUntil([&] { return queue.Count() == 0; });
    SOUI::SetLogManager(nullptr);
    // Passes every 20 ms; attempts at 0 s and after the 1 s back-off only,
    // each with its four lines (job, begin, not found, failed).
    EXPECT_EQ(launcher.m_launches.load(), 2);
    EXPECT_EQ(log.lines.load(), 8);
    EXPECT_TRUE(shared.Calls().empty());
}

// A desktop program that died with a job taken leaves it in the journal; the
// cloud no longer lists it as waiting, so only the journal tells the service
// to start the desktop program again.  A printed one does not: its status is
// the service's to confirm.
TEST_F(HostPrintLoopTest, TheServiceStartsTheDesktopProgramForAnUnfinishedJournalEntry) {
    CAppContext::GetInstance().SetServiceMode(true);
    launcher.m_launchSucceeds = true;
    launcher.m_startsDesktop = true;
    CHostPrintJournal& journal = UseJournal("loop-service");
    const struct {
        const char* label;
        int64_t printer;
        HostPrintStep step;
        bool starts;
    } rows[] = {
        {"another printer's entry", 2, HostPrintStep::Taken, false},
        {"a delivered entry", 1, HostPrintStep::Reported, false},
        {"taken", 1, HostPrintStep::Taken, true},
        {"spooled", 1, HostPrintStep::Spooled, true},
        {"submitting", 1, HostPrintStep::Submitting, true},
        {"finished, not yet shown by the cloud", 1, HostPrintStep::Finished, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ResetDesktopLaunchBackoff();
        launcher.m_running = false;
        launcher.m_launches = 0;
        for (const HostPrintJournalEntry& old : journal.AllEntries()) journal.Remove(old.printNo);
        HostPrintJournalEntry e;
        e.printNo = L"J1";
        e.equipmentId = row.printer;
        e.step = row.step;
        journal.Record(e);
        ASSERT_GT(Post(1), 0);
        if (row.starts) {
            EXPECT_TRUE(WaitUntil([&] { return launcher.m_launches.load() == 1; }));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(launcher.m_launches.load(), 0);
        }
        queue.CancelAll(true);
        ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 0; }));
    }
    EXPECT_TRUE(shared.Calls().empty()) << "the service prints nothing itself";
}

TEST(HostPrintLaunch, BackOffDoublesFromOneSecondToFiveMinutes) {
    const std::pair<int, int64_t> rows[] = {{0, 0},      {1, 1000},    {2, 2000},   {3, 4000},
                                            {9, 256000}, {10, 300000}, {60, 300000}};
    for (auto [failures, ms] : rows) EXPECT_EQ(LaunchBackoffMs(failures), ms) << failures;
}

TEST(HostPrintLaunch, SessionVariablesComeFromTheUserManagersEnvironment) {
    auto v = CDesktopLauncher::SessionVariables(
        {"HOME=/home/u", "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", "XAUTHORITY=/run/user/1000/xauth",
         "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", "XDG_CURRENT_DESKTOP=GNOME:odd value",
         "XDG_SESSION_TYPE=", "no separator"});
    EXPECT_EQ(v.size(), 5u);
    EXPECT_EQ(v["DISPLAY"], ":0");
    EXPECT_EQ(v["WAYLAND_DISPLAY"], "wayland-0");
    EXPECT_EQ(v["XDG_CURRENT_DESKTOP"], "GNOME:odd value");
    EXPECT_EQ(v.count("HOME"), 0u);
    EXPECT_EQ(v.count("XDG_SESSION_TYPE"), 0u);
}

TEST(HostPrintLaunch, TheDesktopProgramStartsInTheActiveSessionAndIsSeenByItsPresenceObject) {
    const fs::path dir = fs::path(testing::TempDir()) / ("launch-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "run");
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    const fs::path program = dir / "ZarixPrinter";
    const fs::path marker = dir / "started";
    std::ofstream(program) << "#!/bin/sh\necho \"$1 $DISPLAY\" > '" << marker.string() << ".tmp'\n"
                           << "mv '" << marker.string() << ".tmp' '" << marker.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);

    platform::FakeSessionProvider sessions;
    platform::SetSessionProvider(&sessions);
    CDesktopLauncher launcher(program.string());
    EXPECT_FALSE(launcher.LaunchDesktop()) << "nobody signed in";
    EXPECT_FALSE(fs::exists(marker));

    platform::SessionInfo session;
    session.id = "c7";
    session.uid = geteuid();
    session.type = "x11";
    session.display = ":42";
    sessions.SetActiveSession(session);
    ASSERT_TRUE(launcher.LaunchDesktop());
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(marker); }));
    std::string line;
    std::getline(std::ifstream(marker), line);
    EXPECT_EQ(line, "-verysilent :42");

    EXPECT_FALSE(launcher.IsDesktopRunning());
    {
        auto presence = platform::NamedObject::Create(kDesktopPresenceObject);
        ASSERT_TRUE(presence);
        EXPECT_TRUE(launcher.IsDesktopRunning());
    }
    EXPECT_FALSE(launcher.IsDesktopRunning());
    platform::SetSessionProvider(nullptr);
    fs::remove_all(dir);
}

// ---- cancellation callbacks -------------------------------------------------------

TEST(HostPrintCallbacks, ACancelledJobStopsItsDownloadAndItsPrint) {
    struct Probe : CHostPrintTask {
        using CHostPrintTask::CHostPrintTask;
        using CHostPrintTask::SetCurrentJob;
    };
    CHostPrintModule jobs;
    HostPrintServices services;
    services.jobs = &jobs;
    jobs.AddPrintInfo(Job(L"P1", 1));
    jobs.AddPrintInfo(Job(L"P2", 1));
    Probe task(nullptr, 1, services);
    task.SetCurrentJob(Job(L"P1", 1));
    EXPECT_EQ(task.OnTransferProgress(nullptr, nullptr, 100, 50), 0);
    EXPECT_EQ(task.GetProgress(), 50);
    EXPECT_TRUE(CHostPrintTask::HostPrintCallback(3, &task));
    EXPECT_TRUE(CHostPrintTask::HostPrintCallback(3, nullptr));

    task.CancelJob(L"P2");  // another job: the current one goes on
    EXPECT_EQ(task.OnTransferProgress(nullptr, nullptr, 100, 60), 0);
    EXPECT_EQ(jobs.GetPrintInfoCount(), 1) << "a cancelled job leaves the store";
    task.CancelJob(L"P1");
    EXPECT_EQ(task.OnTransferProgress(nullptr, nullptr, 100, 70), -2);
    EXPECT_FALSE(CHostPrintTask::HostPrintCallback(4, &task));

    Probe other(nullptr, 2, services);
    other.SetCurrentJob(Job(L"P9", 2));
    other.Cancel(false);
    EXPECT_FALSE(CHostPrintTask::HostPrintCallback(1, &other)) << "a cancelled task stops printing";
    EXPECT_EQ(other.OnTransferProgress(nullptr, nullptr, 10, 1), -2);
}

// A quit that must not fail the job: the spooler is told to keep the job
// (asked before the cancel callback), a download stops, and nothing else
// leaves the job when no quit was asked.
TEST(HostPrintCallbacks, AQuitLeavesTheJobWithTheSpoolerInsteadOfCancellingIt) {
    struct Probe : CHostPrintTask {
        using CHostPrintTask::CHostPrintTask;
        using CHostPrintTask::SetCurrentJob;
    };
    CHostPrintModule jobs;
    HostPrintServices services;
    services.jobs = &jobs;
    Probe task(nullptr, 1, services);
    task.SetCurrentJob(Job(L"P1", 1));
    EXPECT_FALSE(CHostPrintTask::HostPrintLeave(&task));
    EXPECT_FALSE(CHostPrintTask::HostPrintLeave(nullptr));
    task.CancelJob(L"P1");
    EXPECT_FALSE(CHostPrintTask::HostPrintLeave(&task)) << "a cancelled job is cancelled, not left";

    Probe quitting(nullptr, 1, services);
    quitting.SetCurrentJob(Job(L"P2", 1));
    std::thread quit([&] { quitting.Leave(); });
    quit.join();
    EXPECT_TRUE(quitting.IsCancelled());
    EXPECT_TRUE(quitting.IsLeaving());
    EXPECT_TRUE(CHostPrintTask::HostPrintLeave(&quitting));
    EXPECT_EQ(quitting.OnTransferProgress(nullptr, nullptr, 10, 1), -2) << "a download stops";
}

// ---- what a print is made of ------------------------------------------------------------

TEST(HostPrintParams, JobSettingsBecomeThePrintParameters) {
    _HostPrinterInfo printer = Printer(1);
    auto base = [] {
        _PrintInfo job = Job(L"P", 1);
        job.fileName = L"a-very-long-document-name.pdf";
        job.paperSize = L"A3";
        job.printingCopies = 2;
        job.singleDoubleSides = L"double";
        job.colorMode = L"1";
        job.paperDirection = L"0";
        job.printingRange = L"-1";
        job.scaling = 50;
        return job;
    };
    DocPrintParam p = CHostPrintTask::MakeDocPrintParam(base(), printer, nullptr);
    EXPECT_EQ(p.sPrinterName, L"Office");
    EXPECT_EQ(p.sPrintFileName, L"a-very-long-document");
    EXPECT_EQ(p.nPaperSize, 8);
    EXPECT_EQ(p.nCopy, 2);
    EXPECT_EQ(p.nDuplex, 2);
    EXPECT_EQ(p.bPrintGray, 0);
    EXPECT_EQ(p.nZoomMode, 4);
    EXPECT_FLOAT_EQ(p.fZoomSize, 0.5f);
    EXPECT_EQ(p.nRangeMode, 0);
    EXPECT_EQ(p.bAutoOrientation, 1);
    EXPECT_EQ(p.bPrintJob, 1);
    EXPECT_EQ(p.nQuality, 1);

    struct Row {
        const char* what;
        std::function<void(_PrintInfo&)> change;
        std::function<void(const DocPrintParam&)> check;
    };
    const Row rows[] = {
        {"double sides turned on the short edge", [](_PrintInfo& j) { j.turn = L"0"; },
         [](const DocPrintParam& q) { EXPECT_EQ(q.nDuplex, 3); }},
        {"one side stays one side whatever the turn",
         [](_PrintInfo& j) {
             j.singleDoubleSides = L"single";
             j.turn = L"0";
         },
         [](const DocPrintParam& q) { EXPECT_EQ(q.nDuplex, 1); }},
        {"colour mode 0 is grey", [](_PrintInfo& j) { j.colorMode = L"0"; },
         [](const DocPrintParam& q) { EXPECT_EQ(q.bPrintGray, 1); }},
        {"an unknown colour mode prints in colour", [](_PrintInfo& j) { j.colorMode = L"colour"; },
         [](const DocPrintParam& q) { EXPECT_EQ(q.bPrintGray, 0); }},
        {"an empty colour mode prints in colour", [](_PrintInfo& j) { j.colorMode = L""; },
         [](const DocPrintParam& q) { EXPECT_EQ(q.bPrintGray, 0); }},
        {"an empty page range prints every page", [](_PrintInfo& j) { j.printingRange = L""; },
         [](const DocPrintParam& q) { EXPECT_EQ(q.nRangeMode, 0); }},
        {"a page range of spaces prints every page", [](_PrintInfo& j) { j.printingRange = L"  "; },
         [](const DocPrintParam& q) { EXPECT_EQ(q.nRangeMode, 0); }},
        {"a page range", [](_PrintInfo& j) { j.printingRange = L"1-3,5"; },
         [](const DocPrintParam& q) {
             EXPECT_EQ(q.nRangeMode, 3);
             EXPECT_EQ(q.sPageRange, L"1-3,5");
         }},
        {"pages per sheet",
         [](_PrintInfo& j) {
             j.oneMultiPages = L"2|3";
             j.oneMultiPagesOrder = L"2";
         },
         [](const DocPrintParam& q) {
             EXPECT_EQ(q.bMultiPage, 1);
             EXPECT_EQ(q.nMultiPageCols, 2);
             EXPECT_EQ(q.nMultiPageRows, 3);
             EXPECT_EQ(q.nMultiPageOrder, 1);
             EXPECT_EQ(q.nZoomMode, 3);
         }},
        {"landscape", [](_PrintInfo& j) { j.paperDirection = L"2"; },
         [](const DocPrintParam& q) {
             EXPECT_EQ(q.bAutoOrientation, 0);
             EXPECT_EQ(q.bAutoOrientation2, 0);
             EXPECT_EQ(q.nOrientation, 2);
         }},
        {"high quality", [](_PrintInfo& j) { j.setting.highPrint = 2; },
         [](const DocPrintParam& q) { EXPECT_EQ(q.nQuality, 2); }},
        {"unknown paper", [](_PrintInfo& j) { j.paperSize = L"B5"; },
         [](const DocPrintParam& q) { EXPECT_EQ(q.nPaperSize, -1); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        _PrintInfo job = base();
        r.change(job);
        r.check(CHostPrintTask::MakeDocPrintParam(job, printer, nullptr));
    }

    _HostMarginTemplateInfo margin;
    margin.marginLeft = 1.0f;
    margin.marginTop = 2.0f;
    margin.marginRight = 3.0f;
    margin.marginBottom = 4.0f;
    _PrintInfo landscape = base();
    landscape.paperDirection = L"2";
    landscape.oneMultiPages = L"2|2";
    landscape.oneMultiPagesOrder = L"1";
    DocPrintParam m = CHostPrintTask::MakeDocPrintParam(landscape, printer, &margin);
    EXPECT_EQ(m.nZoomMode, 1) << "a margin template fits the page whatever else";
    EXPECT_EQ(m.bCustomMargin, 1);
    EXPECT_FLOAT_EQ(m.fMarginLeft, 4.0f / 2.54f);
    EXPECT_FLOAT_EQ(m.fMarginRight, 2.0f / 2.54f);
    EXPECT_FLOAT_EQ(m.fMarginTop, 1.0f / 2.54f);
    EXPECT_FLOAT_EQ(m.fMarginBottom, 3.0f / 2.54f);
}

TEST(HostPrintParams, LeafletsAndPostersGoOnA4WhenThePrinterHasA4OrA3) {
    const std::pair<std::vector<int32_t>, int> rows[] = {{{9}, 9}, {{8}, 9}, {{11}, 11}, {{}, 11}};
    for (const auto& [papers, expected] : rows) {
        _HostPrinterInfo printer = Printer(1);
        printer.paperSizeIds = papers;
        DocPrintParam p = CHostPrintTask::MakeSheetPrintParam(printer, L"Leaflet");
        EXPECT_EQ(p.nPaperSize, expected);
        EXPECT_EQ(p.nZoomMode, 2);
        EXPECT_EQ(p.nCopy, 1);
        EXPECT_EQ(p.nDuplex, 0);
    }
}

TEST(HostPrintParams, FailureTextsSayWhatTheSpoolerOrTheComponentSaid) {
    const SStringW paperJam = CPrinterModule::GetPrinterStatus(0x8);
    EXPECT_EQ(CHostPrintTask::PrintFailureText(0x8, 0x2, 9), paperJam);
    EXPECT_EQ(
        CHostPrintTask::PrintFailureText(0x2, 0x40, 9).str(),
        CPrinterModule::GetPrinterStatus(0x2).str() + L"," + CPrinterModule::GetJobStatusError(0x40).str());
    EXPECT_EQ(CHostPrintTask::PrintFailureText(0, 0x40, 9), CPrinterModule::GetJobStatusError(0x40));
    // A cancelled print says so, not what the printer was doing meanwhile
    // (printing) nor that the spooler deleted the job.
    EXPECT_EQ(CHostPrintTask::PrintFailureText(0x400, 0x100, ZarixComponent::kCancelled).str(),
              L"The print was cancelled");
    // Neither status word: the component's own reason, never an unrelated
    // system error.
    EXPECT_EQ(CHostPrintTask::PrintFailureText(0, 0, ZarixComponent::kCancelled).str(),
              L"The print was cancelled");
    EXPECT_EQ(CHostPrintTask::PrintFailureText(0, 0, 12).str(), L"error code 12");
}

// Every print number names its files safely (the job cache's names): only
// the empty one, which nothing could track, is refused.
TEST(HostPrintParams, OnlyAnEmptyPrintNumberIsRefused) {
    const std::pair<const wchar_t*, bool> rows[] = {
        {L"P20240101000001", true},
        {L"a_b-C9", true},
        {L"", false},
        {L"../../x", true},
        {L"P1.zarixpdf", true},
        {L"P 1", true},
        {L"P/1", true},
        {L"打印1", true},
        {L"x\\y", true},
    };
    for (auto [printNo, ok] : rows)
        EXPECT_EQ(CHostPrintTask::IsSafePrintNo(printNo), ok) << WideToUtf8(printNo);
    EXPECT_TRUE(CHostPrintTask::IsSafePrintNo(std::wstring(65, L'a').c_str()));
}

TEST(HostPrintStatus, AnAcceptedFinalStatusIsNotDeliveredAndSurvivesARestart) {
    const fs::path dir = fs::path(testing::TempDir()) / ("status-journal-" + std::to_string(getpid()));
    fs::create_directories(dir);
    CHostPrintJournal journal((dir / "j").wstring());
    RecordingSender sender;
    SetPrintStatusSender(&sender);
    HostPrintJournalEntry e;
    e.printNo = L"P1";
    e.step = HostPrintStep::Spooled;
    journal.Record(e);
    EXPECT_TRUE(SendHostPrintStatus(L"P1", L"1", L"Printing", 0, 0, &journal));
    EXPECT_TRUE(SendHostPrintStatus(L"P1", L"2", L"done", 1, 1, &journal));
    ASSERT_TRUE(journal.Find(L"P1", &e));
    EXPECT_EQ(e.step, HostPrintStep::Spooled) << "only a finished job is reported";
    e.step = HostPrintStep::Finished;
    journal.Record(e);
    EXPECT_TRUE(SendHostPrintStatus(L"P1", L"2", L"done", 1, 1, &journal));
    ASSERT_TRUE(journal.Find(L"P1", &e));
    EXPECT_EQ(e.step, HostPrintStep::Finished) << "accepted by the sender is not seen by the cloud";
    EXPECT_GT(e.reportedAtMs, 0);
    EXPECT_EQ(sender.Sent().size(), 3u);
    {
        CHostPrintJournal restarted((dir / "j").wstring());
        HostPrintJournalEntry again;
        ASSERT_TRUE(restarted.Find(L"P1", &again));
        EXPECT_EQ(again.step, HostPrintStep::Finished);
        EXPECT_EQ(again.finalStatus, e.finalStatus);
    }
    SetPrintStatusSender(nullptr);
    EXPECT_FALSE(SendHostPrintStatus(L"P1", L"2", L"done", 1, 1, &journal));
    fs::remove_all(dir);
}

// A printed job whose final status waits for the cloud's confirmation does
// not bring back a desktop program the user closed: the service asks the
// cloud itself, lets a delivered status go, and sends one the cloud lacks
// on its own connection: at once when the desktop program never sent it or
// sent it before it went, and its own sends only after the grace time.
TEST_F(HostPrintLoopTest, TheServiceConfirmsAGoneDesktopsStatusesWithoutStartingIt) {
    CAppContext::GetInstance().SetServiceMode(true);
    CHostPrintJournal& journal = UseJournal("loop-service-confirm");
    services.confirmReportMs = 50;
    launcher.m_running = true;
    launcher.m_launchSucceeds = true;
    launcher.m_startsDesktop = true;
    const int64_t now = CUtility::GetTimestampMs();
    journal.Record(SentFinalStatus(L"Delivered", 1, now - 10000));
    journal.Record(SentFinalStatus(L"NeverSent", 1, 0));
    cloud.Set(L"Delivered", CloudJobState::Kind::Known, L"2");
    cloud.Set(L"NeverSent", CloudJobState::Kind::Known, L"1");
    cloud.Set(L"SentAtQuit", CloudJobState::Kind::Known, L"1");
    ASSERT_GT(Post(1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(cloud.Asked(), 0u) << "nothing is asked while the desktop program runs";
    // Its last status, sent just before the user closed it.
    journal.Record(SentFinalStatus(L"SentAtQuit", 1, CUtility::GetTimestampMs() - 1));
    launcher.m_running = false;

    ASSERT_TRUE(WaitUntil([&] {
        return !journal.Contains(L"Delivered") && sender.SentFor(L"NeverSent").size() == 1 &&
               sender.SentFor(L"SentAtQuit").size() == 1;
    })) << cloud.Asked()
        << " questions";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sender.SentFor(L"SentAtQuit").size(), 1u) << "its own send waits for the grace time";
    EXPECT_EQ(sender.SentFor(L"NeverSent").size(), 1u);
    EXPECT_TRUE(sender.SentFor(L"Delivered").empty());
    const SentStatus resent = sender.SentFor(L"SentAtQuit").front();
    EXPECT_EQ(resent.status, L"2");
    EXPECT_EQ(resent.statusDesc, L"done");

    cloud.Set(L"NeverSent", CloudJobState::Kind::Known, L"2");
    cloud.Set(L"SentAtQuit", CloudJobState::Kind::Known, L"2");
    EXPECT_TRUE(WaitUntil([&] { return journal.Entries(1).empty(); }));
    EXPECT_EQ(launcher.m_launches.load(), 0) << "the desktop program is not started for a status";
    EXPECT_TRUE(shared.Calls().empty());
}
