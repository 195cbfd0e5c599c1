// The spooler layer against a real CUPS: the private cupsd of this test
// program, with queues whose backend records what each job asked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/soui/core/sconv.h"
#include "platform/spooler/cupsspooler.h"
#include "platform/spooler/spoolerstatus.h"
#include "tests/platform/spooler/testcups.h"

namespace platform {
namespace {

using zarixtest::QueueKind;
using zarixtest::TestCups;

::testing::Environment* const kCups = ::testing::AddGlobalTestEnvironment(new zarixtest::TestCupsEnvironment);

const std::wstring kCopy = L"ZarixCopy";
const std::wstring kSlow = L"ZarixSlow";
const std::wstring kFail = L"ZarixFail";
const std::wstring kMono = L"ZarixMono";
const std::wstring kPause = L"ZarixPause";
const std::wstring kReject = L"ZarixReject";
const std::wstring kChinese = L"测试打印机";
const std::wstring kRaw = L"ZarixRaw";
const std::wstring kNoCancel = L"ZarixNoCancel";

std::string Utf8(const std::wstring& s) {
    return SOUI::WideToUtf8(s);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CupsSpoolerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestCups& cups = TestCups::Instance();
        if (!cups.Running()) return;
        const std::pair<std::wstring, QueueKind> queues[] = {
            {kCopy, QueueKind::Copy},    {kSlow, QueueKind::Slow},  {kFail, QueueKind::Fail},
            {kMono, QueueKind::Mono},    {kPause, QueueKind::Copy}, {kReject, QueueKind::Copy},
            {kChinese, QueueKind::Copy}, {kRaw, QueueKind::Raw},    {kNoCancel, QueueKind::NoCancel},
        };
        for (const auto& [name, kind] : queues) {
            ASSERT_TRUE(cups.AddQueue(Utf8(name), kind)) << cups.LastError();
        }
        onePage_ = cups.MakePdf(1, "one.pdf");
        fourPages_ = cups.MakePdf(4, "four.pdf");
        ASSERT_FALSE(onePage_.empty());
    }

    void SetUp() override { ASSERT_TRUE(TestCups::Instance().Running()); }

    static PrintRequest Request(const std::wstring& printer, const std::string& file) {
        PrintRequest r;
        r.printerName = printer;
        r.filePath = file;
        r.documentName = L"测试 文档.pdf";
        return r;
    }

    static const LocalPrinter* Find(const std::vector<LocalPrinter>& printers, const std::wstring& name) {
        for (const LocalPrinter& p : printers) {
            if (p.info2.pPrinterName == name) return &p;
        }
        return nullptr;
    }

    CupsSpooler spooler_;
    static std::string onePage_;
    static std::string fourPages_;
};

std::string CupsSpoolerTest::onePage_;
std::string CupsSpoolerTest::fourPages_;

TEST_F(CupsSpoolerTest, EnumeratesQueuesWithTheirRecordAndCapabilities) {
    std::vector<LocalPrinter> printers;
    ASSERT_EQ(spooler_.EnumPrinters(&printers), SpoolerError::Ok);

    const LocalPrinter* copy = Find(printers, kCopy);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->info2.pLocation, L"Test bench");
    EXPECT_EQ(copy->info2.pComment, L"Test queue copy");
    EXPECT_EQ(copy->info2.pDriverName, L"Zarix Test Printer");
    EXPECT_EQ(copy->info2.pPortName, L"zarixtest:/copy");
    EXPECT_EQ(copy->info2.Status, 0u);
    EXPECT_TRUE(copy->info2.Attributes & PRINTER_ATTRIBUTE_LOCAL);
    EXPECT_FALSE(copy->info2.Attributes & PRINTER_ATTRIBUTE_NETWORK);
    // The PPD lists A4, A3, A5, B5, Letter, Legal in this order.
    EXPECT_EQ(copy->papers, (std::vector<int32_t>{9, 8, 11, 13, 1, 5}));
    EXPECT_TRUE(copy->color);
    EXPECT_TRUE(copy->duplex);
    ASSERT_TRUE(copy->info2.hasDevMode);
    EXPECT_EQ(copy->info2.pDevMode.dmDeviceName, kCopy);
    EXPECT_EQ(copy->info2.pDevMode.dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(copy->info2.pDevMode.dmDuplex, DMDUP_SIMPLEX);
    EXPECT_EQ(copy->info2.pDevMode.dmColor, DMCOLOR_COLOR);

    // A grey one-sided printer whose only size has no paper id.
    const LocalPrinter* mono = Find(printers, kMono);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->papers, std::vector<int32_t>{DMPAPER_A4});
    EXPECT_FALSE(mono->color);
    EXPECT_FALSE(mono->duplex);
    EXPECT_EQ(mono->info2.pDevMode.dmColor, DMCOLOR_MONOCHROME);

    // A queue without a PPD lists no media and takes its document as it is.
    const LocalPrinter* raw = Find(printers, kRaw);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->papers, std::vector<int32_t>{DMPAPER_A4});
    EXPECT_EQ(raw->info2.pPortName, L"zarixtest:/raw");
    EXPECT_TRUE(spooler_.PrintDocument(Request(kRaw, onePage_), {}).printed);

    const LocalPrinter* chinese = Find(printers, kChinese);
    ASSERT_NE(chinese, nullptr);
    EXPECT_EQ(chinese->info2.pPrinterName, kChinese);
}

TEST_F(CupsSpoolerTest, GetsOnePrinterAfreshAndTellsAMissingOne) {
    LocalPrinter printer;
    ASSERT_EQ(spooler_.GetPrinter(kChinese, &printer), SpoolerError::Ok);
    EXPECT_EQ(printer.info2.pPrinterName, kChinese);
    EXPECT_EQ(printer.info2.pPortName, L"zarixtest:/copy");
    EXPECT_EQ(spooler_.GetPrinter(L"NoSuchQueue", &printer), SpoolerError::NotFound);
    EXPECT_EQ(printer.info2.pPrinterName, L"NoSuchQueue");
    // A name CUPS cannot hold is no queue either.
    EXPECT_EQ(spooler_.GetPrinter(L"with space", &printer), SpoolerError::NotFound);
}

// The status word asked for alone is the whole record's, in each state a
// printer may be in before a job goes to it.
TEST_F(CupsSpoolerTest, ThePrinterStatusAloneIsTheWholeRecords) {
    TestCups& cups = TestCups::Instance();
    // A failed job leaves its printer jammed.
    EXPECT_FALSE(spooler_.PrintDocument(Request(kFail, onePage_), {}).printed);
    ASSERT_TRUE(cups.RunTool({"cupsdisable", Utf8(kPause)})) << cups.LastError();
    ASSERT_TRUE(cups.RunTool({"cupsreject", Utf8(kReject)})) << cups.LastError();
    struct Row {
        const char* label;
        std::wstring name;
        SpoolerError error;
        uint32_t bits;  // set in the status word
    } rows[] = {
        {"idle", kCopy, SpoolerError::Ok, 0},
        {"idle, a name in Chinese", kChinese, SpoolerError::Ok, 0},
        {"paused", kPause, SpoolerError::Ok, PRINTER_STATUS_PAUSED},
        {"refusing jobs", kReject, SpoolerError::Ok, PRINTER_STATUS_NOT_AVAILABLE},
        {"jammed", kFail, SpoolerError::Ok, PRINTER_STATUS_PAPER_JAM},
        {"no such queue", L"NoSuchQueue", SpoolerError::NotFound, 0},
        {"no queue's name", L"with space", SpoolerError::NotFound, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        uint32_t status = 0xFFFFFFFF;
        EXPECT_EQ(spooler_.GetPrinterStatus(row.name, &status), row.error);
        LocalPrinter printer;
        EXPECT_EQ(spooler_.GetPrinter(row.name, &printer), row.error);
        EXPECT_EQ(status, row.error == SpoolerError::Ok ? printer.info2.Status : 0u) << std::hex << status;
        EXPECT_EQ(status & row.bits, row.bits) << std::hex << status;
    }
    EXPECT_TRUE(cups.RunTool({"cupsenable", Utf8(kPause)})) << cups.LastError();
    EXPECT_TRUE(cups.RunTool({"cupsaccept", Utf8(kReject)})) << cups.LastError();
}

// The submit notice names the job as the server holds it while it still waits
// for its document, and the result names it the same, so that a caller can
// journal who the job is before it can print.
TEST_F(CupsSpoolerTest, TheSubmitNoticeNamesTheJobBeforeItsDocumentArrives) {
    PrintRequest request = Request(kChinese, onePage_);
    PrintResult notice;
    JobInfo seen;
    SpoolerError seenError = SpoolerError::Failed;
    request.onSubmitted = [&](const PrintResult& submitted) {
        notice = submitted;
        seenError = spooler_.GetJob(submitted.jobId, &seen);
    };
    const PrintResult result = spooler_.PrintDocument(request, {});
    EXPECT_TRUE(result.printed) << result.message;
    ASSERT_GT(notice.jobId, 0);
    EXPECT_EQ(notice.jobId, result.jobId);
    EXPECT_EQ(notice.jobName, "测试 文档.pdf");
    EXPECT_GT(notice.jobCreated, 0);
    EXPECT_EQ(result.jobName, notice.jobName);
    EXPECT_EQ(result.jobCreated, notice.jobCreated);
    ASSERT_EQ(seenError, SpoolerError::Ok);
    EXPECT_TRUE(seen.incoming) << "the document was not sent yet";
    EXPECT_EQ(seen.name, notice.jobName);
    EXPECT_EQ(seen.created, notice.jobCreated);
}

struct OptionCase {
    const char* label;
    void (*apply)(PrintRequest*);
    int copies;                                             // argv[4] of the backend
    std::vector<std::pair<std::string, std::string>> seen;  // in argv[5]
};

TEST_F(CupsSpoolerTest, PrintOptionsReachTheBackend) {
    const OptionCase cases[] = {
        {"defaults", [](PrintRequest*) {}, 1, {}},
        {"copies", [](PrintRequest* r) { r->copies = 3; }, 3, {}},
        {"long edge",
         [](PrintRequest* r) { r->sides = Sides::TwoSidedLongEdge; },
         1,
         {{"sides", "two-sided-long-edge"}, {"Duplex", "DuplexNoTumble"}}},
        {"short edge",
         [](PrintRequest* r) { r->sides = SidesFromDuplex(DMDUP_HORIZONTAL); },
         1,
         {{"sides", "two-sided-short-edge"}, {"Duplex", "DuplexTumble"}}},
        {"one-sided", [](PrintRequest* r) { r->sides = Sides::OneSided; }, 1, {{"Duplex", "None"}}},
        {"grey",
         [](PrintRequest* r) { r->color = ColorMode::Monochrome; },
         1,
         {{"print-color-mode", "monochrome"}, {"ColorModel", "Gray"}}},
        {"colour", [](PrintRequest* r) { r->color = ColorMode::Color; }, 1, {{"print-color-mode", "color"}}},
        {"A3", [](PrintRequest* r) { r->paperId = DMPAPER_A3; }, 1, {{"PageSize", "A3"}}},
        {"A5", [](PrintRequest* r) { r->paperId = DMPAPER_A5; }, 1, {{"PageSize", "A5"}}},
        {"letter", [](PrintRequest* r) { r->paperId = DMPAPER_LETTER; }, 1, {{"PageSize", "Letter"}}},
        {"page ranges", [](PrintRequest* r) { r->pageRanges = "1-2,4"; }, 1, {{"page-ranges", "1-2,4"}}},
        {"landscape",
         [](PrintRequest* r) { r->orientation = Orientation::Landscape; },
         1,
         {{"orientation-requested", "4"}}},
        {"four up",
         [](PrintRequest* r) {
             r->numberUp = 4;
             r->numberUpLayout = "tblr";
         },
         1,
         {{"number-up", "4"}, {"number-up-layout", "tblr"}}},
        {"fit", [](PrintRequest* r) { r->printScaling = "fit"; }, 1, {{"print-scaling", "fit"}}},
        {"everything at once",
         [](PrintRequest* r) {
             r->copies = 2;
             r->sides = Sides::TwoSidedLongEdge;
             r->color = ColorMode::Monochrome;
             r->paperId = DMPAPER_A5;
             r->pageRanges = "2-3";
         },
         2,
         {{"Duplex", "DuplexNoTumble"}, {"ColorModel", "Gray"}, {"PageSize", "A5"}, {"page-ranges", "2-3"}}},
    };
    // All submitted first, then followed: the queue prints while the rest
    // are sent.
    const std::string sent = ReadFile(fourPages_);
    std::vector<int> jobs;
    for (const OptionCase& c : cases) {
        PrintRequest request = Request(kCopy, fourPages_);
        c.apply(&request);
        PrintResult submitted = spooler_.SubmitDocument(request);
        ASSERT_EQ(submitted.error, SpoolerError::Ok) << c.label << ": " << submitted.message;
        jobs.push_back(submitted.jobId);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const OptionCase& c = cases[i];
        PrintResult result = spooler_.FollowJob(kCopy, jobs[i], {});
        ASSERT_TRUE(result.printed) << c.label << ": " << JobOutcomeName(result.outcome) << " "
                                    << result.message;
        zarixtest::ReceivedJob job = TestCups::Instance().Received(result.jobId);
        ASSERT_TRUE(job.found) << c.label;
        EXPECT_EQ(job.printer, Utf8(kCopy)) << c.label;
        EXPECT_EQ(job.title, "测试 文档.pdf") << c.label;
        EXPECT_EQ(job.copies, c.copies) << c.label;
        for (const auto& [name, value] : c.seen) {
            auto found = job.options.find(name);
            ASSERT_NE(found, job.options.end()) << c.label << ": no " << name;
            EXPECT_EQ(found->second, value) << c.label << ": " << name;
        }
        EXPECT_EQ(ReadFile(job.documentPath), sent) << c.label;
    }
}

TEST_F(CupsSpoolerTest, CompletedJobIsPrintedWithItsPages) {
    std::vector<int> seen;
    PrintResult result = spooler_.PrintDocument(Request(kCopy, fourPages_), [&](int pages) {
        seen.push_back(pages);
        return FollowAnswer::Continue;
    });
    EXPECT_EQ(result.error, SpoolerError::Ok);
    EXPECT_EQ(result.outcome, JobOutcome::Completed);
    EXPECT_TRUE(result.printed);
    EXPECT_GT(result.jobId, 0);
    EXPECT_EQ(result.pagesCompleted, 4);
    EXPECT_EQ(result.jobStatus & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE),
              JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE);
    EXPECT_EQ(result.jobStatus & JOB_STATUS_ERROR, 0u);
    EXPECT_FALSE(seen.empty());
}

TEST_F(CupsSpoolerTest, ProgressCallbackCancelsTheJob) {
    // The slow backend takes a second per page: the callback sees the first
    // page completed while the job is still printing, and stops it there.
    auto start = std::chrono::steady_clock::now();
    std::vector<int> seen;
    PrintResult result = spooler_.PrintDocument(Request(kSlow, fourPages_), [&](int pages) {
        seen.push_back(pages);
        return pages < 1 ? FollowAnswer::Continue : FollowAnswer::Cancel;
    });
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.error, SpoolerError::Ok);
    EXPECT_EQ(result.outcome, JobOutcome::Canceled);
    EXPECT_FALSE(result.printed);
    EXPECT_TRUE(result.jobStatus & JOB_STATUS_DELETED);
    EXPECT_FALSE(result.jobStatus & JOB_STATUS_PRINTED);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 1);  // not called again once the cancel was sent
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 1);
    EXPECT_GE(result.pagesCompleted, 1);
    EXPECT_LT(result.pagesCompleted, 4);
    EXPECT_LT(elapsed, std::chrono::seconds(4));
    EXPECT_FALSE(TestCups::Instance().Received(result.jobId).found);
}

// A job waiting behind another in its queue is looked at every 20 ms at
// most: while the server prints a burst of jobs, their followers must not
// flood it (it answers requests and runs the filters on one thread).
// A job waiting behind another, and one printing while its follower is in no
// hurry, are looked at a few times in 100 ms, where a printing job is looked
// at about ten times.
TEST_F(CupsSpoolerTest, AJobWaitingBehindAnotherOrFollowedUnhurriedIsLookedAtCalmly) {
    const struct {
        const char* label;
        bool followAhead;  // the printing job, else the one waiting behind it
        FollowAnswer answer;
    } cases[] = {
        {"waiting behind another", false, FollowAnswer::Continue},
        {"printing, followed unhurried", true, FollowAnswer::ContinueUnhurried},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto leave = [](int) { return FollowAnswer::Leave; };
        const PrintResult ahead = spooler_.PrintDocument(Request(kSlow, fourPages_), leave);
        const PrintResult behind = spooler_.PrintDocument(Request(kSlow, fourPages_), leave);
        ASSERT_EQ(ahead.outcome, JobOutcome::Left);
        ASSERT_EQ(behind.outcome, JobOutcome::Left);
        const PrintResult& target = c.followAhead ? ahead : behind;

        // Followed for 150 ms, then cancelled.
        std::vector<std::chrono::steady_clock::time_point> looks;
        auto look = [&](int) {
            looks.push_back(std::chrono::steady_clock::now());
            const bool enough = looks.back() - looks.front() >= std::chrono::milliseconds(150);
            return enough ? FollowAnswer::Cancel : c.answer;
        };
        const PrintResult followed =
            spooler_.FollowJobOf(kSlow, target.jobId, target.jobName, target.jobCreated, look);
        EXPECT_EQ(spooler_.CancelJob(c.followAhead ? behind.jobId : ahead.jobId), SpoolerError::Ok);
        EXPECT_EQ(followed.outcome, JobOutcome::Canceled);
        const auto early = std::count_if(looks.begin(), looks.end(), [&](const auto& at) {
            return at - looks.front() < std::chrono::milliseconds(100);
        });
        EXPECT_GE(early, 2);
        EXPECT_LE(early, 6) << "looks in its first 100 ms";
    }
}

TEST_F(CupsSpoolerTest, FailingBackendAbortsTheJob) {
    PrintResult result = spooler_.PrintDocument(Request(kFail, onePage_), {});
    EXPECT_EQ(result.error, SpoolerError::Ok);
    EXPECT_EQ(result.outcome, JobOutcome::Aborted);
    EXPECT_FALSE(result.printed);
    EXPECT_TRUE(result.jobStatus & JOB_STATUS_ERROR);
    EXPECT_FALSE(result.jobStatus & JOB_STATUS_PRINTED);
    // The backend's "paper jam" stays on the printer.
    EXPECT_TRUE(result.printerStatus & PRINTER_STATUS_PAPER_JAM) << std::hex << result.printerStatus;
    LocalPrinter printer;
    ASSERT_EQ(spooler_.GetPrinter(kFail, &printer), SpoolerError::Ok);
    EXPECT_TRUE(printer.info2.Status & PRINTER_STATUS_PAPER_JAM);
}

TEST_F(CupsSpoolerTest, PausedPrinterStopsTheJobAndTakesItBack) {
    TestCups& cups = TestCups::Instance();
    ASSERT_TRUE(cups.RunTool({"cupsdisable", Utf8(kPause)})) << cups.LastError();
    LocalPrinter printer;
    ASSERT_EQ(spooler_.GetPrinter(kPause, &printer), SpoolerError::Ok);
    EXPECT_EQ(printer.info2.Status & PRINTER_STATUS_PAUSED, PRINTER_STATUS_PAUSED);
    EXPECT_EQ(printer.cupsState, kIppPrinterStopped);

    PrintResult result = spooler_.PrintDocument(Request(kPause, onePage_), {});
    EXPECT_EQ(result.error, SpoolerError::Ok);
    EXPECT_EQ(result.outcome, JobOutcome::Stopped);
    EXPECT_FALSE(result.printed);
    EXPECT_TRUE(result.printerStatus & PRINTER_STATUS_PAUSED);
    EXPECT_TRUE(result.jobStatus & JOB_STATUS_ERROR);

    // Resumed, the queue does not print the job that was reported as failed.
    ASSERT_TRUE(cups.RunTool({"cupsenable", Utf8(kPause)})) << cups.LastError();
    ASSERT_EQ(spooler_.GetPrinter(kPause, &printer), SpoolerError::Ok);
    EXPECT_EQ(printer.info2.Status, 0u);
    PrintResult after = spooler_.PrintDocument(Request(kPause, onePage_), {});
    EXPECT_TRUE(after.printed);
    EXPECT_FALSE(cups.Received(result.jobId).found);
}

// Leaving a job stops following it at once; the server keeps it and prints
// it, and it can be followed again to its end by its identity.
TEST_F(CupsSpoolerTest, ALeftJobStaysWithTheServerAndIsFollowedAgain) {
    const auto start = std::chrono::steady_clock::now();
    int calls = 0;
    PrintResult left = spooler_.PrintDocument(Request(kSlow, fourPages_), [&](int) {
        ++calls;
        return FollowAnswer::Leave;
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(left.error, SpoolerError::Ok);
    EXPECT_EQ(left.outcome, JobOutcome::Left);
    EXPECT_FALSE(left.printed);
    ASSERT_GT(left.jobId, 0);
    JobInfo info;
    ASSERT_EQ(spooler_.GetJob(left.jobId, &info), SpoolerError::Ok);
    EXPECT_FALSE(IsFinalJobState(info.state)) << info.state;

    PrintResult again = spooler_.FollowJobOf(kSlow, left.jobId, left.jobName, left.jobCreated, {});
    EXPECT_EQ(again.outcome, JobOutcome::Completed);
    EXPECT_TRUE(again.printed);
    EXPECT_TRUE(TestCups::Instance().Received(left.jobId).found);
}

// The first look ends the follow.  It comes when the queue's jobs usually
// end (a second or so for the copying queue on a loaded machine), which may
// be after the caller is first asked; the caller lets the follow go on, so
// that only the look can end it.
TEST_F(CupsSpoolerTest, JobTheServerDoesNotKnowIsLostAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    PrintResult result = spooler_.FollowJob(kCopy, 424242, [&](int) {
        return std::chrono::steady_clock::now() - start < std::chrono::seconds(10) ? FollowAnswer::Continue
                                                                                   : FollowAnswer::Cancel;
    });
    EXPECT_EQ(result.outcome, JobOutcome::Lost);
    EXPECT_EQ(result.error, SpoolerError::NotFound);
    EXPECT_FALSE(result.printed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(CupsSpoolerTest, RefusedCancelEndsTheFollow) {
    TestCups& cups = TestCups::Instance();
    const std::string queue = Utf8(kNoCancel);
    // A job that would wait for ever: held on its queue, whose policy lets
    // nobody cancel it.
    ASSERT_TRUE(cups.RunTool({"cupsdisable", queue})) << cups.LastError();
    PrintResult submitted = spooler_.SubmitDocument(Request(kNoCancel, onePage_));
    ASSERT_EQ(submitted.error, SpoolerError::Ok) << submitted.message;
    ASSERT_TRUE(cups.RunTool({"lp", "-i", std::to_string(submitted.jobId), "-H", "indefinite"}))
        << cups.LastError();
    ASSERT_TRUE(cups.RunTool({"cupsenable", queue})) << cups.LastError();

    const auto start = std::chrono::steady_clock::now();
    int calls = 0;
    PrintResult result = spooler_.FollowJob(kNoCancel, submitted, [&](int) {
        ++calls;
        return FollowAnswer::Cancel;
    });
    EXPECT_EQ(result.outcome, JobOutcome::Lost);
    EXPECT_EQ(result.error, SpoolerError::Forbidden);
    EXPECT_FALSE(result.printed);
    EXPECT_NE(result.message.find("refused to cancel"), std::string::npos) << result.message;
    EXPECT_EQ(calls, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    // A job on a stopped queue that the server will not take back is
    // reported with that.
    ASSERT_TRUE(cups.RunTool({"cupsdisable", queue})) << cups.LastError();
    PrintResult stopped = spooler_.PrintDocument(Request(kNoCancel, onePage_), {});
    EXPECT_EQ(stopped.outcome, JobOutcome::Stopped);
    EXPECT_NE(stopped.message.find("refused"), std::string::npos) << stopped.message;
    // Deleting the queue removes its jobs.
    EXPECT_EQ(spooler_.DeletePrinter(kNoCancel), SpoolerError::Ok);
}

TEST_F(CupsSpoolerTest, RestartedServerLosesTheJobAndGivesItsIdAgain) {
    TestCups server("restart");
    ASSERT_TRUE(server.Start()) << server.LastError();
    ASSERT_TRUE(server.AddQueue("Slow", QueueKind::Slow)) << server.LastError();
    CupsSpooler spooler(server.SocketPath());
    const PrintRequest request = Request(L"Slow", fourPages_);  // four seconds on this queue
    PrintResult first = spooler.SubmitDocument(request);
    ASSERT_EQ(first.error, SpoolerError::Ok) << first.message;
    EXPECT_EQ(first.jobName, "测试 文档.pdf");
    EXPECT_GT(first.jobCreated, 0);

    // cupsd is killed and back at once while the job is followed.
    bool restarted = false;
    const auto start = std::chrono::steady_clock::now();
    PrintResult lost = spooler.FollowJob(L"Slow", first, [&](int) {
        if (!restarted) restarted = server.Restart();
        return FollowAnswer::Continue;
    });
    ASSERT_TRUE(restarted) << server.LastError();
    EXPECT_EQ(lost.outcome, JobOutcome::Lost);
    EXPECT_EQ(lost.error, SpoolerError::NotFound);
    EXPECT_FALSE(lost.printed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    // The restarted server gives the id to its next job, here of the same
    // name but created in a later second: that job is not ours.
    ASSERT_TRUE(server.AddQueue("Slow", QueueKind::Slow)) << server.LastError();
    while (time(nullptr) <= first.jobCreated) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PrintResult second = spooler.SubmitDocument(request);
    ASSERT_EQ(second.error, SpoolerError::Ok) << second.message;
    ASSERT_EQ(second.jobId, first.jobId);
    EXPECT_EQ(second.jobName, first.jobName);
    PrintResult other = spooler.FollowJob(L"Slow", first, {});
    EXPECT_EQ(other.outcome, JobOutcome::Lost);
    EXPECT_EQ(other.error, SpoolerError::NotFound);
    EXPECT_FALSE(other.printed);
    // Its own identity follows it.
    PrintResult own = spooler.FollowJob(L"Slow", second, [](int) { return FollowAnswer::Cancel; });
    EXPECT_EQ(own.outcome, JobOutcome::Canceled);
}

// cupsd killed while it prints a job and started again at once keeps the
// job: following it ends with the job printed, and nothing of it stays in
// the server's spool (a server that had not yet written the job's control
// file started without the job and left its document there for good).
TEST_F(CupsSpoolerTest, AJobOutlivesACrashOfTheServerAndLeavesNothingInItsSpool) {
    TestCups server("crash");
    ASSERT_TRUE(server.Start()) << server.LastError();
    ASSERT_TRUE(server.AddQueue("Slow", QueueKind::Slow)) << server.LastError();
    CupsSpooler spooler(server.SocketPath());
    PrintResult submitted = spooler.SubmitDocument(Request(L"Slow", fourPages_));  // four seconds
    ASSERT_EQ(submitted.error, SpoolerError::Ok) << submitted.message;

    // The callback runs on this thread, which must start cupsd (it ends with
    // the thread that started it).
    bool crashed = false;
    PrintResult result = spooler.FollowJob(L"Slow", submitted, [&](int) {
        if (!crashed) crashed = server.Crash();
        return FollowAnswer::Continue;
    });
    ASSERT_TRUE(crashed) << server.LastError();
    EXPECT_EQ(result.outcome, JobOutcome::Completed)
        << JobOutcomeName(result.outcome) << ": " << result.message;
    EXPECT_TRUE(server.Received(submitted.jobId).found);
    std::vector<std::string> documents;
    for (const auto& entry : std::filesystem::directory_iterator(server.Root() + "/spool")) {
        const std::string name = entry.path().filename().string();
        if (name[0] == 'd') documents.push_back(name);
    }
    EXPECT_EQ(documents, std::vector<std::string>{}) << "documents left in the spool";
}

// cupsd stopped cleanly while it prints a job keeps the job and prints it once
// started again: following waits for it, asking the caller meanwhile, and
// reports the job printed, once.
TEST_F(CupsSpoolerTest, AJobIsFollowedAcrossAStopAndAStartOfTheServer) {
    TestCups server("stopstart");
    ASSERT_TRUE(server.Start()) << server.LastError();
    ASSERT_TRUE(server.AddQueue("Slow", QueueKind::Slow)) << server.LastError();
    CupsSpooler spooler(server.SocketPath(),
                        ServerAwayOptions{std::chrono::milliseconds(20), std::chrono::milliseconds(200),
                                          std::chrono::milliseconds(30000)});
    PrintResult submitted = spooler.SubmitDocument(Request(L"Slow", fourPages_));  // four seconds
    ASSERT_EQ(submitted.error, SpoolerError::Ok) << submitted.message;

    // The callback runs on this thread, which must start cupsd (it ends with
    // the thread that started it).
    std::chrono::steady_clock::time_point stoppedAt;
    bool stopped = false;
    bool resumed = false;
    int callsWhileAway = 0;
    PrintResult result = spooler.FollowJob(L"Slow", submitted, [&](int) {
        if (!stopped) {
            stopped = true;
            server.Stop(true);
            stoppedAt = std::chrono::steady_clock::now();
        } else if (!resumed) {
            ++callsWhileAway;
            if (std::chrono::steady_clock::now() - stoppedAt > std::chrono::seconds(1))
                resumed = server.Resume();
        }
        return FollowAnswer::Continue;
    });
    ASSERT_TRUE(resumed) << server.LastError();
    EXPECT_GT(callsWhileAway, 1);
    EXPECT_EQ(result.error, SpoolerError::Ok) << result.message;
    EXPECT_EQ(result.outcome, JobOutcome::Completed) << JobOutcomeName(result.outcome);
    EXPECT_TRUE(result.printed);
    EXPECT_EQ(result.jobId, submitted.jobId);
    EXPECT_TRUE(server.Received(submitted.jobId).found);
}

// The time away is the time of one absence: two stops, each shorter than the
// limit but longer together, still end with the job printed.
TEST_F(CupsSpoolerTest, EachAbsenceOfTheServerIsTimedOnItsOwn) {
    TestCups server("twostops");
    ASSERT_TRUE(server.Start()) << server.LastError();
    ASSERT_TRUE(server.AddQueue("Slow", QueueKind::Slow)) << server.LastError();
    const auto away = std::chrono::milliseconds(1500);
    CupsSpooler spooler(server.SocketPath(),
                        ServerAwayOptions{std::chrono::milliseconds(20), std::chrono::milliseconds(200),
                                          std::chrono::milliseconds(2500)});
    PrintResult submitted = spooler.SubmitDocument(Request(L"Slow", fourPages_));  // four seconds
    ASSERT_EQ(submitted.error, SpoolerError::Ok) << submitted.message;

    // The callback runs on this thread, which must start cupsd (it ends with
    // the thread that started it).
    int stops = 0;
    bool isAway = false;
    bool resumeFailed = false;
    std::chrono::steady_clock::time_point stoppedAt;
    PrintResult result = spooler.FollowJob(L"Slow", submitted, [&](int) {
        if (!isAway && stops < 2) {
            server.Stop(true);
            isAway = true;
            ++stops;
            stoppedAt = std::chrono::steady_clock::now();
        } else if (isAway && std::chrono::steady_clock::now() - stoppedAt >= away) {
            resumeFailed = resumeFailed || !server.Resume();
            isAway = false;
        }
        return FollowAnswer::Continue;
    });
    ASSERT_FALSE(resumeFailed) << server.LastError();
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(result.outcome, JobOutcome::Completed) << JobOutcomeName(result.outcome);
    EXPECT_TRUE(result.printed);
}

// A server that stays away leaves the job's end unknown: not printed, not
// failed, but Unreachable after the limit, and the job can be followed again
// once the server is back.  A Leave or a Cancel asked for meanwhile is kept.
TEST_F(CupsSpoolerTest, AServerThatStaysAwayLeavesTheJobUnreachable) {
    TestCups server("away");
    ASSERT_TRUE(server.Start()) << server.LastError();
    ASSERT_TRUE(server.AddQueue("Slow", QueueKind::Slow)) << server.LastError();
    const ServerAwayOptions away{std::chrono::milliseconds(20), std::chrono::milliseconds(200),
                                 std::chrono::milliseconds(1500)};
    CupsSpooler spooler(server.SocketPath(), away);
    PrintResult submitted = spooler.SubmitDocument(Request(L"Slow", fourPages_));
    ASSERT_EQ(submitted.error, SpoolerError::Ok) << submitted.message;
    server.Stop(true);

    int calls = 0;
    auto start = std::chrono::steady_clock::now();
    PrintResult unreachable = spooler.FollowJob(L"Slow", submitted, [&](int) {
        ++calls;
        return FollowAnswer::Continue;
    });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(unreachable.outcome, JobOutcome::Unreachable) << JobOutcomeName(unreachable.outcome);
    EXPECT_EQ(unreachable.error, SpoolerError::ServerUnavailable);
    EXPECT_EQ(unreachable.printerStatus, PRINTER_STATUS_SERVER_OFFLINE);
    EXPECT_FALSE(unreachable.printed);
    EXPECT_GE(took, away.awayLimit);
    EXPECT_LT(took, away.awayLimit + std::chrono::seconds(2));
    EXPECT_GT(calls, 3) << "asked between the tries";

    start = std::chrono::steady_clock::now();
    PrintResult left = spooler.FollowJob(L"Slow", submitted, [](int) { return FollowAnswer::Leave; });
    EXPECT_EQ(left.outcome, JobOutcome::Left) << JobOutcomeName(left.outcome);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

    // A cancel asked for while the server is away goes out once it is back.
    bool resumed = false;
    PrintResult cancelled =
        spooler.FollowJobOf(L"Slow", submitted.jobId, submitted.jobName, submitted.jobCreated, [&](int) {
            resumed = resumed || server.Resume();
            return FollowAnswer::Cancel;
        });
    ASSERT_TRUE(resumed) << server.LastError();
    EXPECT_EQ(cancelled.outcome, JobOutcome::Canceled) << JobOutcomeName(cancelled.outcome);
    EXPECT_FALSE(cancelled.printed);
    EXPECT_FALSE(server.Received(submitted.jobId).found);
}

TEST_F(CupsSpoolerTest, RejectingPrinterRefusesTheJob) {
    TestCups& cups = TestCups::Instance();
    ASSERT_TRUE(cups.RunTool({"cupsreject", Utf8(kReject)})) << cups.LastError();
    LocalPrinter printer;
    ASSERT_EQ(spooler_.GetPrinter(kReject, &printer), SpoolerError::Ok);
    EXPECT_EQ(printer.info2.Status, PRINTER_STATUS_NOT_AVAILABLE);

    PrintResult result = spooler_.PrintDocument(Request(kReject, onePage_), {});
    EXPECT_EQ(result.error, SpoolerError::NotAccepting);
    EXPECT_EQ(result.outcome, JobOutcome::NotSubmitted);
    EXPECT_EQ(result.jobId, 0);
    EXPECT_FALSE(result.printed);
    EXPECT_EQ(result.printerStatus, PRINTER_STATUS_NOT_AVAILABLE);

    ASSERT_TRUE(cups.RunTool({"cupsaccept", Utf8(kReject)})) << cups.LastError();
    EXPECT_TRUE(spooler_.PrintDocument(Request(kReject, onePage_), {}).printed);
}

TEST_F(CupsSpoolerTest, NoServerIsReportedAsSuchNotAsNoPrinters) {
    CupsSpooler nowhere(TestCups::Instance().Root() + "/no-such-cupsd.sock");
    std::vector<LocalPrinter> printers;
    EXPECT_EQ(nowhere.EnumPrinters(&printers), SpoolerError::ServerUnavailable);
    LocalPrinter printer;
    EXPECT_EQ(nowhere.GetPrinter(kCopy, &printer), SpoolerError::ServerUnavailable);
    EXPECT_EQ(printer.info2.Status, PRINTER_STATUS_SERVER_OFFLINE);
    uint32_t status = 0;
    EXPECT_EQ(nowhere.GetPrinterStatus(kCopy, &status), SpoolerError::ServerUnavailable);
    EXPECT_EQ(status, PRINTER_STATUS_SERVER_OFFLINE);
    PrintResult result = nowhere.PrintDocument(Request(kCopy, onePage_), {});
    EXPECT_EQ(result.error, SpoolerError::ServerUnavailable);
    EXPECT_EQ(result.printerStatus, PRINTER_STATUS_SERVER_OFFLINE);
    EXPECT_FALSE(result.printed);
    EXPECT_EQ(nowhere.AddPrinter(PrinterDefinition{kCopy, L"ZARIX_ZarixPrinter:", "", L"", L""}),
              SpoolerError::ServerUnavailable);

    // The same server named explicitly answers.
    CupsSpooler explicitServer(TestCups::Instance().SocketPath());
    EXPECT_EQ(explicitServer.EnumPrinters(&printers), SpoolerError::Ok);
    EXPECT_NE(Find(printers, kCopy), nullptr);
}

TEST_F(CupsSpoolerTest, ServerWithoutPrintersDiffersFromNoServer) {
    TestCups empty("empty");
    ASSERT_TRUE(empty.Start()) << empty.LastError();
    CupsSpooler spooler(empty.SocketPath());
    std::vector<LocalPrinter> printers;
    printers.resize(1);
    EXPECT_EQ(spooler.EnumPrinters(&printers), SpoolerError::Ok);
    EXPECT_TRUE(printers.empty());
    LocalPrinter printer;
    EXPECT_EQ(spooler.GetPrinter(kCopy, &printer), SpoolerError::NotFound);
    EXPECT_EQ(printer.info2.Status, 0u);

    // The same server once it is gone.
    empty.Stop(false);
    EXPECT_EQ(spooler.EnumPrinters(&printers), SpoolerError::ServerUnavailable);
    EXPECT_EQ(spooler.GetPrinter(kCopy, &printer), SpoolerError::ServerUnavailable);
    EXPECT_EQ(printer.info2.Status, PRINTER_STATUS_SERVER_OFFLINE);
}

TEST_F(CupsSpoolerTest, ChineseNamesAndTextsWithSpaces) {
    PrintResult result = spooler_.PrintDocument(Request(kChinese, onePage_), {});
    ASSERT_TRUE(result.printed) << result.message;
    EXPECT_EQ(TestCups::Instance().Received(result.jobId).printer, Utf8(kChinese));

    // A queue name cannot hold a space; its description can.
    const std::string ppd = TestCups::Instance().PpdPath(QueueKind::Copy);
    EXPECT_EQ(spooler_.AddPrinter(PrinterDefinition{L"前台 打印机", L"zarixtest:/copy", ppd, L"", L""}),
              SpoolerError::BadRequest);
    ASSERT_EQ(spooler_.AddPrinter(PrinterDefinition{L"前台打印机", L"zarixtest:/copy", ppd, L"二楼 东侧",
                                                    L"前台 打印机 (HP LaserJet)"}),
              SpoolerError::Ok);
    LocalPrinter printer;
    ASSERT_EQ(spooler_.GetPrinter(L"前台打印机", &printer), SpoolerError::Ok);
    EXPECT_EQ(printer.info2.pLocation, L"二楼 东侧");
    EXPECT_EQ(printer.info2.pComment, L"前台 打印机 (HP LaserJet)");
    EXPECT_EQ(spooler_.DeletePrinter(L"前台打印机"), SpoolerError::Ok);
}

TEST_F(CupsSpoolerTest, VirtualPrinterIsAddedQueriedAndRemoved) {
    const std::wstring name = L"岚柯智慧打印机";
    PrinterDefinition def{name, L"ZARIX_ZarixPrinter:", TestCups::Instance().PpdPath(QueueKind::Copy), L"",
                          L""};
    ASSERT_EQ(spooler_.AddPrinter(def), SpoolerError::Ok);

    LocalPrinter printer;
    ASSERT_EQ(spooler_.GetPrinter(name, &printer), SpoolerError::Ok);
    EXPECT_EQ(printer.info2.pPortName, L"ZARIX_ZarixPrinter:");
    EXPECT_EQ(printer.info2.pDriverName, L"Zarix Test Printer");
    EXPECT_EQ(printer.info2.Status, 0u);
    EXPECT_TRUE(printer.acceptingJobs);
    std::vector<LocalPrinter> printers;
    ASSERT_EQ(spooler_.EnumPrinters(&printers), SpoolerError::Ok);
    EXPECT_NE(Find(printers, name), nullptr);

    // Jobs reach our backend through the port's device URI.
    PrintResult result = spooler_.PrintDocument(Request(name, onePage_), {});
    ASSERT_TRUE(result.printed) << result.message;
    EXPECT_EQ(TestCups::Instance().Received(result.jobId).printer, Utf8(name));

    // Adding it again over an existing one is no failure.
    EXPECT_EQ(spooler_.AddPrinter(def), SpoolerError::Ok);

    EXPECT_EQ(spooler_.DeletePrinter(name), SpoolerError::Ok);
    EXPECT_EQ(spooler_.GetPrinter(name, &printer), SpoolerError::NotFound);
    EXPECT_EQ(spooler_.DeletePrinter(name), SpoolerError::NotFound);
    ASSERT_EQ(spooler_.EnumPrinters(&printers), SpoolerError::Ok);
    EXPECT_EQ(Find(printers, name), nullptr);
}

// A document made as it is sent arrives as it was made; one whose maker
// gives up on the way never reaches the printer, not even cut short.
TEST_F(CupsSpoolerTest, AWrittenDocumentArrivesWholeAndOneThatFailsOnTheWayNeverPrints) {
    const std::string document = ReadFile(fourPages_);
    ASSERT_GT(document.size(), 400u);
    auto writer = [&](size_t giveUpAt) {
        return [&document, giveUpAt](const DocumentSink& send) {
            for (size_t at = 0; at < document.size(); at += 100) {
                if (at >= giveUpAt) return false;
                if (!send(document.data() + at, std::min<size_t>(100, document.size() - at))) return false;
            }
            return true;
        };
    };
    PrintRequest whole = Request(kCopy, "");
    whole.writeDocument = writer(document.size());
    const PrintResult printed = spooler_.PrintDocument(whole, {});
    ASSERT_TRUE(printed.printed) << printed.message;
    const zarixtest::ReceivedJob job = TestCups::Instance().Received(printed.jobId);
    ASSERT_TRUE(job.found);
    EXPECT_EQ(ReadFile(job.documentPath), document);

    // Also on a queue that refuses to cancel, where only the document's never
    // arriving keeps the job from printing.
    const std::wstring noCancel = L"ZarixNoCancelCut";
    ASSERT_TRUE(TestCups::Instance().AddQueue(Utf8(noCancel), QueueKind::NoCancel));
    for (const std::wstring& queue : {kCopy, noCancel}) {
        PrintRequest cut = Request(queue, "");
        cut.writeDocument = writer(document.size() / 2);
        int notified = 0;
        cut.onSubmitted = [&](const PrintResult& submitted) { notified = submitted.jobId; };
        const PrintResult failed = spooler_.PrintDocument(cut, {});
        EXPECT_EQ(failed.error, SpoolerError::Failed) << Utf8(queue);
        EXPECT_FALSE(failed.printed) << Utf8(queue);
        ASSERT_GT(failed.jobId, 0) << Utf8(queue);
        EXPECT_EQ(notified, failed.jobId) << Utf8(queue);
        JobInfo info;
        ASSERT_EQ(spooler_.GetJob(failed.jobId, &info), SpoolerError::Ok) << Utf8(queue);
        if (queue == kCopy) {
            EXPECT_EQ(info.state, kIppJobCanceled);
        } else {
            EXPECT_TRUE(info.incoming) << info.state;
        }
        // Time for a document that did arrive to reach the backend.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_FALSE(TestCups::Instance().Received(failed.jobId).found) << Utf8(queue);
    }
    // Deleting the queue removes its waiting job.
    EXPECT_EQ(spooler_.DeletePrinter(noCancel), SpoolerError::Ok);
}

TEST_F(CupsSpoolerTest, UnreadableDocumentAndBadOptionsAreRefusedBeforeCups) {
    PrintResult missing = spooler_.PrintDocument(Request(kCopy, "/nonexistent/zarix.pdf"), {});
    EXPECT_EQ(missing.error, SpoolerError::BadRequest);
    EXPECT_EQ(missing.jobId, 0);
    PrintRequest badRange = Request(kCopy, onePage_);
    badRange.pageRanges = "3-1";
    EXPECT_EQ(spooler_.PrintDocument(badRange, {}).error, SpoolerError::BadRequest);
    EXPECT_EQ(spooler_.PrintDocument(Request(L"NoSuchQueue", onePage_), {}).error, SpoolerError::NotFound);
}

}  // namespace
}  // namespace platform
