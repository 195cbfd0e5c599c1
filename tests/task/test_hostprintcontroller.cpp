// The host-print controller both programs hold: what each program reports
// for a task's result, that a job's final status goes out once, which of
// them defers its tasks to the desktop program, and the tasks it starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "module/hostprintersmodule.h"
#include "module/hostprintjournal.h"
#include "task/hostprintcontroller.h"
#include "task/printstatussender.h"
#include "tests/task/hostprinttesthelpers.h"

namespace fs = std::filesystem;
using hostprinttest::RecordingSender;
using hostprinttest::SentStatus;

namespace {

// The counts are fixed, 3 document pages and 6 printed ones, and the expected values in the tests
// rely on them. For a failed result, statusDesc supplies the failure text that is reported.
_PrintInfo Job(const wchar_t* printNo, const wchar_t* statusDesc = L"") {
    _PrintInfo job;
    job.printNo = printNo;
    job.statusDesc = statusDesc;
    job.pageCount = 3;
    job.printedCount = 6;
    return job;
}

// The sender is installed as a bare pointer to a member of the fixture, so TearDown must take it
// out again before the fixture is destroyed, or later tests would send through a dangling pointer.
// GoogleTest wants one fixture class per suite name, which is why the plain TEST cases here use
// other suite names.
class HostPrintController : public ::testing::Test {
protected:
    void SetUp() override { SetPrintStatusSender(&sender); }
    void TearDown() override { SetPrintStatusSender(nullptr); }
    RecordingSender sender;
};

TEST(HostPrintReportDecision, EachProgramReportsAResultAsItsSetting) {
    const auto desktop = HostPrintControllerOptions::ForDesktop();
    const auto service = HostPrintControllerOptions::ForService();
    // The rows hold references to the two option sets, so desktop and service must outlive the
    // table. Code 0 gives status 2, and the non-zero codes tried, 1 and 7, both give status 3.
    // Only a failure in the service loses its page counts: the same job reports 3 and 6 from the
    // desktop but 0 and 0 from the service.
    const struct {
        const char* label;
        const HostPrintControllerOptions& options;
        int code;
        const wchar_t* failure;
        const wchar_t* status;
        const wchar_t* statusDesc;
        int docPages, printedPages;
    } cases[] = {
        {"desktop printed", desktop, 0, L"", L"2", L"Printing succeeded", 3, 6},
        {"service printed", service, 0, L"", L"2", L"Printing succeeded", 3, 6},
        {"printed keeps no failure text", desktop, 0, L"stale", L"2", L"Printing succeeded", 3, 6},
        {"desktop failed with counts", desktop, 1, L"paper jam", L"3", L"paper jam", 3, 6},
        {"service failed without counts", service, 1, L"paper jam", L"3", L"paper jam", 0, 0},
        {"failed without a text", desktop, 7, L"", L"3", L"Printing failed: unknown error", 3, 6},
        {"service failed without a text", service, 1, L"", L"3", L"Printing failed: unknown error", 0, 0},
    };
    for (const auto& c : cases) {
        // The failure text travels inside the job, not beside the code. A successful job can
        // therefore still carry an old text, as the "stale" row does, and the decision has to
        // replace it.
        const _PrintInfo job = Job(L"P1", c.failure);
        const HostPrintReport r = DecideHostPrintReport(c.options, c.code, &job);
        EXPECT_TRUE(r.send) << c.label;
        EXPECT_EQ(r.status.str(), c.status) << c.label;
        EXPECT_EQ(r.statusDesc.str(), c.statusDesc) << c.label;
        EXPECT_EQ(r.docPages, c.docPages) << c.label;
        EXPECT_EQ(r.printedPages, c.printedPages) << c.label;
    }
    // Without a job there is nothing to report, whether the code means success or failure.
    EXPECT_FALSE(DecideHostPrintReport(desktop, 0, nullptr).send);
    EXPECT_FALSE(DecideHostPrintReport(service, 1, nullptr).send);
}

TEST_F(HostPrintController, AJobsFinalStatusGoesOutExactlyOnce) {
    CHostPrintController controller(HostPrintControllerOptions::ForDesktop());
    const _PrintInfo printed = Job(L"P1");
    const _PrintInfo failed = Job(L"P2", L"paper jam");
    HostPrintReport report;
    // The report argument is optional: the decision is copied out when a pointer is given, while
    // the return value tells whether a status was sent by this call.
    EXPECT_TRUE(controller.OnResult(0, &printed, &report));
    EXPECT_EQ(report.status.str(), L"2");
    // The same job again, as printed or as failed: not sent a second time.
    EXPECT_FALSE(controller.OnResult(0, &printed));
    // What is remembered is the job number, not the number together with the status. P1 has
    // already gone out as printed, so a later failure of P1 is held back although it would be a
    // different status.
    EXPECT_FALSE(controller.OnResult(1, &printed, &report));
    EXPECT_EQ(report.status.str(), L"3") << "the decision is still handed back";
    EXPECT_TRUE(controller.OnResult(1, &failed));
    // A null job also overwrites the report, so the send flag left by the previous call does not
    // survive.
    EXPECT_FALSE(controller.OnResult(1, nullptr, &report));
    EXPECT_FALSE(report.send);

    const std::vector<SentStatus> sent = sender.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].printNo, L"P1");
    EXPECT_EQ(sent[0].status, L"2");
    EXPECT_EQ(sent[1].printNo, L"P2");
    EXPECT_EQ(sent[1].status, L"3");
    EXPECT_EQ(sent[1].statusDesc, L"paper jam");

    // After a sign-out the controller starts afresh.
    controller.Clear();
    // Clear drops the controller's memory of reported jobs but not the sender's recording, so this
    // repeat of P1 makes the third entry after the earlier two.
    EXPECT_TRUE(controller.OnResult(0, &printed));
    EXPECT_EQ(sender.Sent().size(), 3u);
}

TEST_F(HostPrintController, AStatusNotAcceptedMayGoAgainAndTheMemoryIsBounded) {
    HostPrintControllerOptions options = HostPrintControllerOptions::ForService();
    // With room for two jobs, the third one reported pushes out the oldest.
    options.reportedMemory = 2;
    CHostPrintController controller(options);
    const _PrintInfo p1 = Job(L"P1"), p2 = Job(L"P2"), p3 = Job(L"P3");

    SetPrintStatusSender(nullptr);  // nothing accepts it
    // A job may be remembered only once its status was accepted. If this failed attempt counted,
    // the next call for P1 would return false and its final status would be lost.
    EXPECT_FALSE(controller.OnResult(0, &p1));
    SetPrintStatusSender(&sender);
    EXPECT_TRUE(controller.OnResult(0, &p1));
    EXPECT_TRUE(controller.OnResult(0, &p2));
    EXPECT_TRUE(controller.OnResult(0, &p3));  // P1 is forgotten
    // The memory now holds P2 and P3, so P3 is still held back while P1 below goes out again. That
    // makes four sends in all: P1, P2, P3, P1.
    EXPECT_FALSE(controller.OnResult(0, &p3));
    EXPECT_TRUE(controller.OnResult(0, &p1));
    EXPECT_EQ(sender.Sent().size(), 4u);
}

TEST_F(HostPrintController, ResultsHandledAtOnceReportAJobOnce) {
    CHostPrintController controller(HostPrintControllerOptions::ForService());
    const _PrintInfo job = Job(L"P1");
    std::vector<std::thread> threads;
    // Even values of i report success and odd ones failure, so both outcomes race for the same
    // job. Either may win; what must hold is that looking up the job and marking it happen as one
    // step, or two threads could both send. The loop variable is captured by value because it
    // changes while the threads run.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { controller.OnResult(i % 2, &job); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(sender.SentFor(L"P1").size(), 1u);
}

TEST_F(HostPrintController, AFinalStatusThatWentOutIsTimedInTheControllersJournal) {
    // The process id keeps test programs running side by side out of each other's folder.
    const fs::path dir = fs::path(testing::TempDir()) / ("controller-journal-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        // The inner block ends the lives of the journal and the controller before the folder is
        // deleted.
        CHostPrintJournal journal((dir / "j").wstring());
        HostPrintJournalEntry entry;
        entry.printNo = L"P1";
        entry.step = HostPrintStep::Finished;
        // The job is journalled before its result arrives, so that the controller finds an entry
        // to put the time on.
        journal.Record(entry);
        HostPrintControllerOptions options = HostPrintControllerOptions::ForDesktop();
        options.journal = &journal;
        CHostPrintController controller(options);
        const _PrintInfo job = Job(L"P1");
        EXPECT_TRUE(controller.OnResult(0, &job));
        // Find refills the same entry variable, so the checks below read what the journal holds
        // and not what was set above.
        ASSERT_TRUE(journal.Find(L"P1", &entry));
        EXPECT_EQ(entry.step, HostPrintStep::Finished) << "delivered only once the cloud shows it";
        EXPECT_GT(entry.reportedAtMs, 0);
    }
    fs::remove_all(dir);
}

TEST_F(HostPrintController, TheTasksOwnStatusesGoOutThroughTheSender) {
    // The start of printing needs just the job number; status 1 and its text are filled in by the
    // function.
    EXPECT_TRUE(ReportHostPrinting(L"P1", nullptr));
    HostPrintJournalEntry entry;
    entry.printNo = L"P3";
    entry.finalStatus = L"2";
    entry.statusDesc = L"done";
    entry.docPages = 2;
    entry.printedPages = 4;
    // A journalled result is sent from the entry alone: status, text and both page counts come out
    // as they were stored, without a _PrintInfo.
    EXPECT_TRUE(ReportJournalled(entry, nullptr));
    const std::vector<SentStatus> sent = sender.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].status, L"1");
    EXPECT_EQ(sent[0].statusDesc, L"Printing");
    EXPECT_EQ(sent[1].status, L"2");
    EXPECT_EQ(sent[1].statusDesc, L"done");
    EXPECT_EQ(sent[1].docTotalNum, 2);
    EXPECT_EQ(sent[1].printTotalNum, 4);
}

// The tasks a controller starts: one per printer of this computer and one
// per printer that only the journal still names (it left the account while
// a run had jobs of it), none a second time for a printer the queue
// refused, deferring to the desktop program only in the service.
TEST(HostPrintControllerTasks, EachProgramStartsThisComputersPrintersWithItsDeferral) {
    // A printer belongs to this computer when its computerNo equals this id.
    const SOUI::SStringW here = CAppContext::GetInstance().GetDeviceUuid(false);
    CHostPrintersModule store;
    auto printer = [](int64_t id, const SOUI::SStringW& computerNo) {
        _HostPrinterInfo p;
        p.id = id;
        p.computerNo = computerNo;
        return p;
    };
    store.SetPrinters({printer(11, here), printer(12, L"another-computer"), printer(13, here)});
    const fs::path dir = fs::path(testing::TempDir()) / ("controller-tasks-" + std::to_string(getpid()));
    // A process id can come round again, and entries from an old journal would add printers to the
    // count.
    fs::remove_all(dir);
    fs::create_directories(dir);
    CHostPrintJournal journal((dir / "j").wstring());
    // Printer 12 is still in the store, only under another computer, so its journal entry must not
    // earn it a task. Printer 99 is in no list and is named twice, yet gets a single task. With 11
    // and 13 that makes three.
    const std::pair<const wchar_t*, int64_t> entries[] = {
        {L"OfAPrinterHere", 11}, {L"OfAPrinterElsewhereNow", 12}, {L"Gone1", 99}, {L"Gone2", 99}};
    for (const auto& [printNo, printerId] : entries) {
        HostPrintJournalEntry e;
        e.printNo = printNo;
        e.equipmentId = printerId;
        e.step = HostPrintStep::Finished;
        ASSERT_TRUE(journal.Record(e));
    }

    const struct {
        const char* label;
        HostPrintControllerOptions options;
        bool defers;
    } cases[] = {
        {"desktop", HostPrintControllerOptions::ForDesktop(), false},
        {"service", HostPrintControllerOptions::ForService(), true},
    };
    for (const auto& c : cases) {
        HostPrintControllerOptions options = c.options;
        options.printers = &store;
        options.journal = &journal;
        CHostPrintController controller(options);
        std::vector<std::unique_ptr<CTask>> posted;
        int nextId = 100;
        // Whoever posts a task takes ownership of it, here through the vector. The rising ids make
        // the order visible: 11 gets 100, 13 gets 101, and 99, known from the journal alone, comes
        // last with 102.
        const auto post = [&](CTask* task) {
            posted.emplace_back(task);
            return nextId++;
        };
        EXPECT_EQ(controller.StartTasks(nullptr, post), 3) << c.label;
        ASSERT_EQ(posted.size(), 3u) << c.label;
        for (const auto& task : posted) {
            const auto* hostPrint = dynamic_cast<CHostPrintTask*>(task.get());
            ASSERT_NE(hostPrint, nullptr) << c.label;
            EXPECT_EQ(hostPrint->DefersToDesktop(), c.defers) << c.label;
        }
        const std::map<int64_t, int> expected{{11, 100}, {13, 101}, {99, 102}};
        EXPECT_EQ(controller.Tasks(), expected) << c.label;

        // The queue refuses the second task of a printer: the first stays.
        const auto refuse = [](CTask* task) {
            // Ownership passes even when the task is refused, so the refusing side deletes it. A
            // negative id is not counted as started and must not replace the id already stored for
            // that printer.
            delete task;
            return -1;
        };
        EXPECT_EQ(controller.StartTasks(nullptr, refuse), 0) << c.label;
        EXPECT_EQ(controller.Tasks(), expected) << c.label;
        controller.Clear();
        EXPECT_TRUE(controller.Tasks().empty()) << c.label;
    }
    fs::remove_all(dir);
}

// A quit that must not fail jobs leaves the tasks the controller started
// (they keep their jobs for the next start) and no other task.
TEST(HostPrintControllerTasks, AQuitLeavesTheTasksItStartedAndNoOther) {
    CHostPrintersModule store;
    _HostPrinterInfo mine;
    mine.id = 21;
    mine.computerNo = CAppContext::GetInstance().GetDeviceUuid(false);
    store.SetPrinters({mine});
    HostPrintControllerOptions options = HostPrintControllerOptions::ForDesktop();
    options.printers = &store;
    CHostPrintController controller(options);
    // The queue is shared by the whole process, so the tasks put in here have to be removed again
    // at the end of the test.
    CAsyncTask& queue = CAsyncTask::GetInstance();
    ASSERT_EQ(controller.StartTasks(nullptr, [&](CTask* task) { return queue.PostTask(task, false); }), 1);
    // This is the same type of task, but posted around the controller. LeaveTasks must therefore
    // go by the ids it recorded, not by the type of task it meets in the queue.
    const int other = queue.PostTask(new CHostPrintTask(nullptr, 22), false);
    ASSERT_GT(other, 0);

    controller.LeaveTasks();
    auto leaving = [&](int id) {
        bool left = false;
        // The visit has to succeed as well: a task already gone from the queue would otherwise
        // look the same as one that was not told to leave.
        EXPECT_TRUE(queue.VisitTask(id, [&](CTask& task) {
            left = dynamic_cast<CHostPrintTask&>(task).IsLeaving() && task.IsCancelled();
        }));
        return left;
    };
    EXPECT_TRUE(leaving(controller.Tasks().at(21)));
    EXPECT_FALSE(leaving(other));
    for (const auto& [printer, id] : controller.Tasks()) queue.RemoveTask(id);
    queue.RemoveTask(other);
}

// A killed run leaves files in the cache folder: downloads cut short,
// stamping temporaries, the documents of jobs that ended meanwhile.  The
// program that prints removes them when it starts host printing; the files
// of a journalled job and those of this run stay, and the service, which
// never prints, removes nothing.
TEST_F(HostPrintController, StartingToPrintRemovesWhatAKilledRunLeftInTheCache) {
    const fs::path dir = fs::path(testing::TempDir()) / ("controller-cache-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const char* was = getenv("XDG_DATA_HOME");
    // The text is copied because setenv may invalidate the pointer getenv returned. Afterwards the
    // pointer serves only to tell whether the variable was set at all.
    const std::string previous = was ? was : "";
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    const fs::path cache = WideToUtf8(CAppContext::GetInstance().GetCacheFileDir());
    // With an empty folder the names below would be relative, and the test would write and delete
    // in the working directory.
    ASSERT_FALSE(cache.empty());
    CHostPrintJournal journal((dir / "journal").wstring());
    _PrintInfo kept = Job(L"KEEP1");
    // The watermark id becomes part of the stamped copy's name, KEEP1-7.zarixpdf. It reaches the
    // journal only inside jobJson, so keeping that file depends on the id being read back from
    // there.
    kept.setting.watermarkId = 7;
    HostPrintJournalEntry entry;
    entry.printNo = L"KEEP1";
    entry.jobJson = kept.ToJsonString();
    ASSERT_TRUE(journal.Record(entry));

    const struct {
        const char* name;
        bool earlierRun;
        bool stays;
    } files[] = {
        {"GONE1.zarixpdf", true, false},               // a job that ended meanwhile
        {"GONE1.zarixpdf.partAb12Cd", true, false},    // its download cut short
        {".GONE1-7.zarixpdf.tmpXy34Zw", true, false},  // a stamp cut short
        {"KEEP1.zarixpdf", true, true},                // the journalled job's document
        {"KEEP1-7.zarixpdf", true, true},              // and its stamped copy
        {"NEW1.zarixpdf.partQw56Er", false, true},     // a download of this run
    };
    // Age is what separates an earlier run's files from this one's. The KEEP1 files are made old,
    // so only the journal protects them; NEW1 has no journal entry, so only its fresh time does.
    const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& f : files) {
        // The temporary stream is closed at the end of this statement, before the time is set
        // back; a later flush would make the file new again.
        std::ofstream(cache / f.name) << "x";
        if (f.earlierRun) fs::last_write_time(cache / f.name, earlier);
    }
    CHostPrintersModule none;
    auto refuse = [](CTask* task) {
        delete task;
        return 0;
    };
    // The service has to go first. It leaves the files alone, so the desktop round still finds the
    // full set; the other way round, the GONE1 files would already be missing when the service is
    // checked.
    for (HostPrintControllerOptions options :
         {HostPrintControllerOptions::ForService(), HostPrintControllerOptions::ForDesktop()}) {
        options.journal = &journal;
        options.printers = &none;
        CHostPrintController controller(options);
        controller.StartTasks(nullptr, refuse);
        for (const auto& f : files) {
            // For GONE1.zarixpdf this expects true in the service round, where deferToDesktop is
            // set, and false in the desktop round.
            EXPECT_EQ(fs::exists(cache / f.name), f.stays || options.deferToDesktop)
                << f.name << (options.deferToDesktop ? " (service)" : " (desktop)");
        }
    }
    // The files are removed by name as well, so the cleanup does not depend on the cache folder
    // lying inside the test's own. Removing one that is already gone is no error.
    for (const auto& f : files) fs::remove(cache / f.name);
    // A variable that was unset must be unset again, since an empty value is not the same as none.
    if (was) {
        setenv("XDG_DATA_HOME", previous.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    fs::remove_all(dir);
}

}  // namespace
