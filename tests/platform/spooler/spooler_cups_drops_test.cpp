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

}  // namespace
}  // namespace drops
}  // namespace platform
