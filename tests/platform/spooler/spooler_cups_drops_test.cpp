// The spooler layer when requests to CUPS or their answers are lost: a relay
// in front of the private cupsd (cupsrelay.h) drops a request before the
// server sees it, lets the server handle it and drops its answer, holds it
// back and delivers it late, or kills the server as it answers, as a server
// that dies or a network that fails does.  Part of spooler_cups_test (its
// file starts the private cupsd).
#include <cups/cups.h>
#include <cups/ipp.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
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

// Retries 20 ms after a server stops answering, then at most 200 ms apart;
// the server counts as away after `away`.
ServerAwayOptions AwayAfter(std::chrono::milliseconds away) {
    return ServerAwayOptions{std::chrono::milliseconds(20), std::chrono::milliseconds(200), away};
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

    // How many documents the server holds for a job (number-of-documents);
    // -1 when it does not say.
    static int Documents(int jobId) {
        http_t* http = httpConnect2(TestCups::Instance().SocketPath().c_str(), 0, nullptr, AF_UNSPEC,
                                    HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
        if (!http) return -1;
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        const std::string uri = "ipp://localhost/jobs/" + std::to_string(jobId);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ipp_t* response = cupsDoRequest(http, request, "/");
        ipp_attribute_t* documents = ippFindAttribute(response, "number-of-documents", IPP_TAG_INTEGER);
        const int count = documents ? ippGetInteger(documents, 0) : -1;
        ippDelete(response);
        httpClose(http);
        return count;
    }

    CupsRelay relay_{TestCups::Instance().SocketPath()};
    // Through the relay; a server that gives no answer counts as away for 5 s.
    CupsSpooler overTcp_{relay_.Address(), AwayAfter(std::chrono::milliseconds(5000))};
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
    CupsSpooler overTcp(relay_.Address(), AwayAfter(std::chrono::milliseconds(0)));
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
// once and no job is left waiting.  Lost twice, the creation fails as one
// the server did not answer, and says so (not in the words of the success of
// the look between the two, which is what libcups last kept).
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
    relay_.DropNext(Drop::Request, IPP_OP_CREATE_JOB, 2);
    const PrintResult unanswered = overTcp_.CreateJob(Request(kQuick, L"creation-twice.pdf"));
    EXPECT_EQ(unanswered.error, SpoolerError::ServerUnavailable);
    EXPECT_FALSE(unanswered.message.empty());
    EXPECT_NE(unanswered.message, std::strerror(0));
    EXPECT_NE(unanswered.message, ippErrorString(IPP_STATUS_OK));
    EXPECT_TRUE(Empty(kQuick, L"creation-twice.pdf").empty());
}

// A document whose request or answer was lost: the job tells whether it
// arrived.  Arrived, the job is not cancelled; not arrived, the request that
// went out whole may still come late, so another job takes the document (see
// below).  Either way the document prints once, whole.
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

// A document whose request got no answer and may still reach the server:
// held back by the network and delivered late, after the client gave up on
// it, it would become the job's second document if the client sent the
// document to that job again.  So the job is cancelled and a new one, of
// which the caller hears, takes the document; the late request lands on the
// cancelled job, which never prints.  A request that broke off before it
// went out whole never reaches the server: the document goes again to the
// same job.  The queue is stopped meanwhile, so that a job holding two
// documents would hold them when the late one comes.
TEST_F(CupsDropsTest, ADocumentThatMayStillArriveLateGoesToAJobOfItsOwn) {
    TestCups& cups = TestCups::Instance();
    const std::string pdf = ReadFile(onePage_);
    // Larger than what the connections hold on their way, so that the
    // client is still writing it when its connection is closed.
    const std::string large = pdf + "%" + std::string(8 << 20, 'x') + "\n";
    const struct {
        const char* label;
        Drop drop;
        const std::string* document;
        bool sameJob;  // the document went again to the job it was meant for
    } rows[] = {
        {"held back and delivered late", Drop::Hold, &pdf, false},
        {"cut short on its way", Drop::Request, &large, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(cups.RunTool({"cupsdisable", "DropQuick"})) << cups.LastError();
        PrintRequest request = Request(kQuick, L"late-document.pdf");
        request.writeDocument = [&](const DocumentSink& send) {
            return send(row.document->data(), row.document->size());
        };
        std::vector<int> created;
        request.onSubmitted = [&](const PrintResult& job) { created.push_back(job.jobId); };
        relay_.DropNext(row.drop, IPP_OP_SEND_DOCUMENT);
        const PrintResult submitted = overTcp_.SubmitDocument(request);
        EXPECT_EQ(relay_.DropsPending(), 0);
        ASSERT_EQ(submitted.error, SpoolerError::Ok) << submitted.message;
        ASSERT_FALSE(created.empty());
        EXPECT_EQ(created.back(), submitted.jobId) << "the caller hears of the job that has the document";
        const int first = created.front();
        if (row.sameJob) {
            EXPECT_EQ(created, std::vector<int>{first});
        } else {
            EXPECT_EQ(created.size(), 2u);
            JobInfo cancelled;
            ASSERT_EQ(direct_.GetJob(first, &cancelled), SpoolerError::Ok);
            EXPECT_EQ(cancelled.state, kIppJobCanceled);
            // The late request reaches the server now.
            ASSERT_EQ(relay_.ReleaseHeld(), 1) << "the server answers the late request";
        }
        EXPECT_EQ(Documents(submitted.jobId), 1) << "the job that prints holds one document";
        ASSERT_TRUE(cups.RunTool({"cupsenable", "DropQuick"})) << cups.LastError();
        const PrintResult result = direct_.FollowJob(kQuick, submitted, {});
        EXPECT_EQ(result.outcome, JobOutcome::Completed)
            << JobOutcomeName(result.outcome) << ": " << result.message;
        const zarixtest::ReceivedJob received = cups.Received(submitted.jobId);
        ASSERT_TRUE(received.found);
        EXPECT_EQ(ReadFile(received.documentPath), *row.document);
        if (first != submitted.jobId) {
            JobInfo late;
            ASSERT_EQ(direct_.GetJob(first, &late), SpoolerError::Ok);
            EXPECT_EQ(late.state, kIppJobCanceled);
            EXPECT_FALSE(cups.Received(first).found);
        }
        EXPECT_TRUE(Empty(kQuick, L"late-document.pdf").empty());
    }
}

// A server killed as it answered a job's last Send-Document, and started
// again, holds the job with its document, as the job's creation left it,
// with no reason given and no hold asked for; left so, it prints only once
// the server's hold for a job waiting for its documents ends, a quarter of
// an hour later.  Following the job releases it: it prints once, at once.
TEST_F(CupsDropsTest, AJobARestartHoldsWithItsDocumentIsReleasedAndPrintsOnce) {
    TestCups server("heldwithdocument");
    ASSERT_TRUE(server.Start()) << server.LastError();
    ASSERT_TRUE(server.AddQueue("Quick", QueueKind::Copy)) << server.LastError();
    CupsRelay relay(server.SocketPath());
    CupsSpooler spooler(relay.Address(), AwayAfter(std::chrono::milliseconds(10000)));
    const pid_t cupsd = server.Pid();
    relay.DropNextAndRun(Drop::Answer, IPP_OP_SEND_DOCUMENT, [cupsd] { kill(cupsd, SIGKILL); });
    const PrintResult submitted = spooler.SubmitDocument(Request(L"Quick", L"held-with-document.pdf"));
    EXPECT_EQ(relay.DropsPending(), 0);
    EXPECT_EQ(submitted.error, SpoolerError::ServerUnavailable) << submitted.message;
    ASSERT_GT(submitted.jobId, 0);
    ASSERT_TRUE(server.Crash()) << server.LastError();
    JobInfo info;
    ASSERT_EQ(spooler.GetJob(submitted.jobId, &info), SpoolerError::Ok);
    ASSERT_EQ(info.state, kIppJobHeld) << "the restarted server holds the job";
    ASSERT_FALSE(info.withoutDocument);

    const auto start = std::chrono::steady_clock::now();
    const PrintResult followed = spooler.FollowJob(L"Quick", submitted, [&](int) {
        return std::chrono::steady_clock::now() - start > std::chrono::seconds(30) ? FollowAnswer::Cancel
                                                                                   : FollowAnswer::Continue;
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(followed.outcome, JobOutcome::Completed) << JobOutcomeName(followed.outcome);
    const zarixtest::ReceivedJob received = server.Received(submitted.jobId);
    ASSERT_TRUE(received.found);
    EXPECT_EQ(ReadFile(received.documentPath), ReadFile(onePage_));
}

// A server restarted without its jobs while a job's document was on its way
// gives the job's id to the next job created, another one.  The look after
// the lost answer must not take that job for ours: our document goes to a
// new job of ours, and the other job gets nothing of it.
TEST_F(CupsDropsTest, AJobIdARestartGaveAnotherJobIsNotGivenOurDocument) {
    TestCups server("recycled");
    ASSERT_TRUE(server.Start()) << server.LastError();
    ASSERT_TRUE(server.AddQueue("Quick", QueueKind::Copy)) << server.LastError();
    CupsRelay relay(server.SocketPath());
    CupsSpooler spooler(relay.Address(), AwayAfter(std::chrono::milliseconds(10000)));
    CupsSpooler direct(server.SocketPath());
    PrintResult other;
    relay.DropNextAndRun(Drop::Answer, IPP_OP_SEND_DOCUMENT, [&] {
        if (!server.Restart()) return;
        // On a loaded machine the first server may have printed our job
        // before it died: that print is not the other job's.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(server.OutputDir(), ec))
            std::filesystem::remove(entry.path(), ec);
        other = direct.CreateJob(Request(L"Quick", L"someone-else.pdf"));
    });
    std::vector<int> created;
    PrintRequest request = Request(L"Quick", L"ours.pdf");
    request.onSubmitted = [&](const PrintResult& job) { created.push_back(job.jobId); };
    const PrintResult submitted = spooler.SubmitDocument(request);
    ASSERT_EQ(relay.DropsPending(), 0);
    ASSERT_EQ(other.error, SpoolerError::Ok) << server.LastError() << other.message;
    ASSERT_FALSE(created.empty());
    ASSERT_EQ(other.jobId, created.front()) << "the restart gave our job's id to the other job";
    ASSERT_EQ(submitted.error, SpoolerError::Ok) << submitted.message;
    EXPECT_NE(submitted.jobId, other.jobId);
    EXPECT_EQ(spooler.FollowJob(L"Quick", submitted, {}).outcome, JobOutcome::Completed);
    EXPECT_EQ(server.Received(submitted.jobId).title, "ours.pdf");
    JobInfo untouched;
    ASSERT_EQ(direct.GetJob(other.jobId, &untouched), SpoolerError::Ok);
    EXPECT_TRUE(untouched.incoming) << "the other job still waits for its own document";
    EXPECT_FALSE(server.Received(other.jobId).found);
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
