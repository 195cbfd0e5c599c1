// The spooler layer when requests to CUPS or their answers are lost: a relay
// in front of the private cupsd (cupsrelay.h) drops a request before the
// server sees it, or lets the server handle it and drops its answer, as a
// server that dies or a network that fails does.  Part of spooler_cups_test
// (its file starts the private cupsd).
#include <cups/ipp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/soui/core/sconv.h"
#include "platform/spooler/cupsspooler.h"
#include "platform/spooler/spoolerstatus.h"
#include "tests/platform/spooler/cupsrelay.h"
#include "tests/platform/spooler/testcups.h"

namespace platform {
namespace drops {
namespace {

using zarixtest::CupsRelay;
using zarixtest::QueueKind;
using zarixtest::TestCups;
using Drop = CupsRelay::Drop;

const std::wstring kQuick = L"DropQuick";
const std::wstring kSlow = L"DropSlow";  // one second a page

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CupsDropsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestCups& cups = TestCups::Instance();
        if (!cups.Running()) return;
        ASSERT_TRUE(cups.AddQueue("DropQuick", QueueKind::Copy)) << cups.LastError();
        ASSERT_TRUE(cups.AddQueue("DropSlow", QueueKind::Slow)) << cups.LastError();
        onePage_ = cups.MakePdf(1, "drops-one.pdf");
    }

    void SetUp() override {
        ASSERT_TRUE(TestCups::Instance().Running());
        ASSERT_GT(relay_.Port(), 0);
    }

    static PrintRequest Request(const std::wstring& printer, const std::wstring& title) {
        PrintRequest r;
        r.printerName = printer;
        r.filePath = onePage_;
        r.documentName = title;
        return r;
    }

    // This user's jobs of the title on the queue that wait without their
    // document, as the server (not the relay) tells.
    std::vector<int> Empty(const std::wstring& printer, const std::wstring& title) {
        std::vector<int> ids;
        EXPECT_EQ(direct_.GetIncomingJobs(printer, SOUI::WideToUtf8(title), &ids), SpoolerError::Ok);
        return ids;
    }

    CupsRelay relay_{TestCups::Instance().SocketPath()};
    // Through the relay; a server that gives no answer counts as away for 5 s.
    CupsSpooler overTcp_{relay_.Address(),
                         ServerAwayOptions{std::chrono::milliseconds(20), std::chrono::milliseconds(200),
                                           std::chrono::milliseconds(5000)}};
    CupsSpooler direct_;  // straight to the server
    static std::string onePage_;
};

std::string CupsDropsTest::onePage_;

// A question whose request or answer was lost goes out again on a new
// connection, and its answer is the server's; lost twice, the server is
// reported unavailable (the printer's status offline), not as refusing.
TEST_F(CupsDropsTest, AQuestionWithoutAnAnswerIsAskedAgainOnANewConnection) {
    const PrintResult job = direct_.SubmitDocument(Request(kQuick, L"question.pdf"));
    ASSERT_EQ(job.error, SpoolerError::Ok) << job.message;
    const struct {
        const char* label;
        int op;
        SpoolerError (*ask)(CupsSpooler&, int jobId);
    } questions[] = {
        {"the printer's status", IPP_OP_GET_PRINTER_ATTRIBUTES,
         [](CupsSpooler& s, int) {
             uint32_t status = 0;
             return s.GetPrinterStatus(kQuick, &status);
         }},
        {"the printer", IPP_OP_GET_PRINTER_ATTRIBUTES,
         [](CupsSpooler& s, int) {
             LocalPrinter printer;
             return s.GetPrinter(kQuick, &printer);
         }},
        {"the printers", IPP_OP_CUPS_GET_PRINTERS,
         [](CupsSpooler& s, int) {
             std::vector<LocalPrinter> printers;
             const SpoolerError e = s.EnumPrinters(&printers);
             return e == SpoolerError::Ok && printers.empty() ? SpoolerError::Failed : e;
         }},
        {"a job", IPP_OP_GET_JOB_ATTRIBUTES,
         [](CupsSpooler& s, int jobId) {
             JobInfo info;
             return s.GetJob(jobId, &info);
         }},
        {"the jobs waiting for their document", IPP_OP_GET_JOBS,
         [](CupsSpooler& s, int) {
             std::vector<int> ids;
             return s.GetIncomingJobs(kQuick, "question.pdf", &ids);
         }},
    };
    for (const auto& q : questions) {
        for (const Drop drop : {Drop::Request, Drop::Answer}) {
            SCOPED_TRACE(std::string(q.label) + (drop == Drop::Request ? ", request lost" : ", answer lost"));
            relay_.DropNext(drop, q.op);
            EXPECT_EQ(q.ask(overTcp_, job.jobId), SpoolerError::Ok);
            EXPECT_EQ(relay_.DropsPending(), 0);
        }
    }
    relay_.DropNext(Drop::Request, IPP_OP_GET_PRINTER_ATTRIBUTES, 2);
    uint32_t status = 0;
    EXPECT_EQ(overTcp_.GetPrinterStatus(kQuick, &status), SpoolerError::ServerUnavailable);
    EXPECT_EQ(status, PRINTER_STATUS_SERVER_OFFLINE);
}

// A server that dropped the follow's connection with a request on its way is
// still there: the request goes out again on a new connection, without the
// server counting as away (no time away is allowed here), whether it is a
// look or the cancel.
TEST_F(CupsDropsTest, ARequestOnAConnectionTheServerDroppedIsSentAgain) {
    TestCups& cups = TestCups::Instance();
    CupsSpooler overTcp(relay_.Address(),
                        ServerAwayOptions{std::chrono::milliseconds(20), std::chrono::milliseconds(200),
                                          std::chrono::milliseconds(0)});
    const struct {
        const char* name;
        FollowAnswer answer;  // what the caller says right after the drop
        JobOutcome outcome;
    } cases[] = {
        {"the next look", FollowAnswer::Continue, JobOutcome::Completed},
        {"the cancel", FollowAnswer::Cancel, JobOutcome::Canceled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintResult submitted = direct_.SubmitDocument(Request(kSlow, L"dropped.pdf"));  // one second
        ASSERT_EQ(submitted.error, SpoolerError::Ok) << submitted.message;
        bool dropped = false;
        PrintResult result = overTcp.FollowJob(kSlow, submitted, [&](int) {
            if (dropped) return FollowAnswer::Continue;
            dropped = true;
            relay_.DropNext(Drop::Request);
            return c.answer;
        });
        EXPECT_TRUE(dropped);
        EXPECT_EQ(result.outcome, c.outcome) << JobOutcomeName(result.outcome) << ": " << result.message;
        EXPECT_EQ(result.error, SpoolerError::Ok) << SpoolerErrorName(result.error);
        EXPECT_EQ(cups.Received(submitted.jobId).found, c.outcome == JobOutcome::Completed);
    }
}

// Looks that get no answer say nothing of the job: however many in a row
// are lost, within the time a server may be away, the job that prints is
// followed to its end and reported printed.
TEST_F(CupsDropsTest, LooksWithoutAnAnswerSayNothingAndAPrintedJobIsReportedPrinted) {
    const struct {
        const char* label;
        Drop drop;
        int count;
    } rows[] = {
        {"two requests in a row", Drop::Request, 2},
        {"two answers in a row", Drop::Answer, 2},
        {"five requests in a row", Drop::Request, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const PrintResult submitted = direct_.SubmitDocument(Request(kSlow, L"looks.pdf"));  // one second
        ASSERT_EQ(submitted.error, SpoolerError::Ok) << submitted.message;
        relay_.DropNext(row.drop, IPP_OP_GET_JOB_ATTRIBUTES, row.count);
        const PrintResult result = overTcp_.FollowJob(kSlow, submitted, {});
        EXPECT_EQ(relay_.DropsPending(), 0);
        EXPECT_EQ(result.outcome, JobOutcome::Completed)
            << JobOutcomeName(result.outcome) << ": " << result.message;
        EXPECT_TRUE(result.printed);
        EXPECT_EQ(result.error, SpoolerError::Ok) << SpoolerErrorName(result.error);
        EXPECT_TRUE(TestCups::Instance().Received(submitted.jobId).found);
    }
}

// A Create-Job whose answer was lost may have created the job all the same:
// that job, which would wait for its document for good, is cancelled and
// the job created again.  A job of ours that waits for its document (created
// ahead, with the same title) is not taken for it.  The job then prints
// once and no job is left waiting.
TEST_F(CupsDropsTest, ALostCreationLeavesNoJobWaitingForItsDocument) {
    for (const Drop drop : {Drop::Answer, Drop::Request}) {
        const std::wstring title = drop == Drop::Answer ? L"creation-answer.pdf" : L"creation-request.pdf";
        SCOPED_TRACE(SOUI::WideToUtf8(title));
        const PrintResult ahead = overTcp_.CreateJob(Request(kQuick, title));
        ASSERT_EQ(ahead.error, SpoolerError::Ok) << ahead.message;

        relay_.DropNext(drop, IPP_OP_CREATE_JOB);
        const PrintResult created = overTcp_.CreateJob(Request(kQuick, title));
        EXPECT_EQ(relay_.DropsPending(), 0);
        ASSERT_EQ(created.error, SpoolerError::Ok) << created.message;
        ASSERT_GT(created.jobId, ahead.jobId);
        EXPECT_EQ(Empty(kQuick, title), (std::vector<int>{ahead.jobId, created.jobId}));

        for (const PrintResult& job : {ahead, created}) {
            PrintRequest send = Request(kQuick, title);
            send.createdJobId = job.jobId;
            send.createdJobName = job.jobName;
            send.createdJobTime = job.jobCreated;
            const PrintResult sent = direct_.SubmitDocument(send);
            ASSERT_EQ(sent.error, SpoolerError::Ok) << sent.message;
            EXPECT_EQ(direct_.FollowJob(kQuick, sent, {}).outcome, JobOutcome::Completed);
        }
        EXPECT_TRUE(Empty(kQuick, title).empty());
    }
}

// A document whose request or answer was lost: the job tells whether it
// arrived.  Lost on its way, it goes again to the same job; arrived, the job
// is not cancelled.  Either way the document prints once, whole.
TEST_F(CupsDropsTest, ADocumentWhoseAnswerWasLostPrintsOnce) {
    TestCups& cups = TestCups::Instance();
    const std::string pdf = ReadFile(onePage_);
    const struct {
        const char* label;
        Drop drop;
        bool writer;  // the document made as it is sent, else read from its file
    } rows[] = {
        {"request lost, file", Drop::Request, false},
        {"request lost, writer", Drop::Request, true},
        {"answer lost, file", Drop::Answer, false},
        {"answer lost, writer", Drop::Answer, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const std::wstring title = L"document-drop.pdf";
        PrintRequest request = Request(kQuick, title);
        if (row.writer) {
            request.writeDocument = [&](const DocumentSink& send) { return send(pdf.data(), pdf.size()); };
        }
        relay_.DropNext(row.drop, IPP_OP_SEND_DOCUMENT);
        const PrintResult submitted = overTcp_.SubmitDocument(request);
        EXPECT_EQ(relay_.DropsPending(), 0);
        ASSERT_EQ(submitted.error, SpoolerError::Ok) << submitted.message;
        const PrintResult result = direct_.FollowJob(kQuick, submitted, {});
        EXPECT_EQ(result.outcome, JobOutcome::Completed)
            << JobOutcomeName(result.outcome) << ": " << result.message;
        const zarixtest::ReceivedJob received = cups.Received(submitted.jobId);
        ASSERT_TRUE(received.found);
        EXPECT_EQ(ReadFile(received.documentPath), pdf);
        EXPECT_TRUE(Empty(kQuick, title).empty());
    }
}

// A server killed before a job's document came, and started again, holds
// the job without any document until it gives up on it (CUPS: after a
// quarter of an hour): the job is told apart from one waiting to print, and
// following it ends at once, leaving the job to its owner to take back.
TEST_F(CupsDropsTest, AJobARestartLeftWithoutItsDocumentIsToldApartAndNotFollowedForEver) {
    TestCups server("nodocument");
    ASSERT_TRUE(server.Start()) << server.LastError();
    ASSERT_TRUE(server.AddQueue("Quick", QueueKind::Copy)) << server.LastError();
    CupsSpooler spooler(server.SocketPath());
    const PrintResult created = spooler.CreateJob(Request(L"Quick", L"held-empty.pdf"));
    ASSERT_EQ(created.error, SpoolerError::Ok) << created.message;
    JobInfo info;
    ASSERT_EQ(spooler.GetJob(created.jobId, &info), SpoolerError::Ok);
    EXPECT_TRUE(info.incoming);
    EXPECT_TRUE(info.withoutDocument);
    ASSERT_TRUE(server.Crash()) << server.LastError();

    ASSERT_EQ(spooler.GetJob(created.jobId, &info), SpoolerError::Ok);
    EXPECT_EQ(info.state, kIppJobHeld);
    EXPECT_FALSE(info.incoming);
    EXPECT_TRUE(info.withoutDocument);
    std::vector<int> empty;
    ASSERT_EQ(spooler.GetIncomingJobs(L"Quick", "held-empty.pdf", &empty), SpoolerError::Ok);
    EXPECT_EQ(empty, std::vector<int>{created.jobId});

    const auto start = std::chrono::steady_clock::now();
    const PrintResult followed = spooler.FollowJob(L"Quick", created, [&](int) {
        return std::chrono::steady_clock::now() - start > std::chrono::seconds(5) ? FollowAnswer::Cancel
                                                                                  : FollowAnswer::Continue;
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(followed.outcome, JobOutcome::NoDocument) << JobOutcomeName(followed.outcome);
    EXPECT_EQ(followed.error, SpoolerError::ServerUnavailable);
    EXPECT_EQ(followed.printerStatus, PRINTER_STATUS_SERVER_OFFLINE);
    EXPECT_FALSE(followed.printed);
    EXPECT_EQ(spooler.CancelJob(created.jobId), SpoolerError::Ok);
}

}  // namespace
}  // namespace drops
}  // namespace platform
