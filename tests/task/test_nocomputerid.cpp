// With no readable identifier of this computer (no machine id, no hardware
// fact, no installer's identifier) nothing that names the computer goes to
// the local cloud: each call that would carry "computerNo" sends nothing and
// reports a failure, the push connection waits for the identifier, and no
// printer counts as hosted here.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/task/asynctask.h"
#include "module/hostprintersmodule.h"
#include "module/hostprintmodule.h"
#include "module/servermodule.h"
#include "task/printtask.h"
#include "task/sockettask.h"
#include "tests/socket/pushtesthelpers.h"
#include "tests/support/capturelog.h"
#include "tests/support/tempdir.h"
#include "tests/task/manualsockettimer.h"

using namespace pushtest;

namespace {

// Makes this computer's identifier unreadable for the scope: an empty
// hardware root and an empty registry; the kept identifier is forgotten on
// the way in and on the way out.
class NoComputerId {
public:
    NoComputerId() { CAppContext::GetInstance().ResetDeviceUuidForTest(); }
    ~NoComputerId() {
        m_hardwareRoot.reset();
        m_registryRoot.reset();
        CAppContext::GetInstance().ResetDeviceUuidForTest();
    }

private:
    testsupport::TempDir m_hardware{"no-hwid"}, m_registry{"no-registry"};
    std::unique_ptr<testsupport::ScopedEnv> m_hardwareRoot =
        std::make_unique<testsupport::ScopedEnv>("ZARIX_HWID_ROOT", m_hardware.path());
    std::unique_ptr<testsupport::ScopedEnv> m_registryRoot =
        std::make_unique<testsupport::ScopedEnv>("ZARIX_REGISTRY_ROOT", m_registry.path());
};

// Whether a form or query text holds "computerNo" with an empty value.
bool HasEmptyComputerParam(const std::string& text) {
    for (size_t at = text.find("computerNo="); at != std::string::npos;
         at = text.find("computerNo=", at + 1)) {
        const size_t end = at + std::string("computerNo=").size();
        if (end == text.size() || text[end] == '&') return true;
    }
    return false;
}

class NoComputerIdTest : public PushCloudTest {
protected:
    // Every message and request the cloud got that names an empty computer,
    // after the first skip messages and requests.
    struct Seen {
        Json::ArrayIndex messages = 0, requests = 0;
    };
    Seen Now() { return {Cloud().PushMessages(0, 0, "in").size(), Cloud().Requests().size()}; }
    std::vector<std::string> EmptyComputerIds(Seen skip) {
        std::vector<std::string> found;
        const Json::Value messages = Cloud().PushMessages(0, 0, "in");
        for (Json::ArrayIndex i = skip.messages; i < messages.size(); ++i) {
            const Json::Value& m = messages[i];
            const Json::Value& data = m["json"]["data"];
            if (data.isObject() && data.isMember("computerNo") && data["computerNo"].asString().empty())
                found.push_back(m["text"].asString());
        }
        const Json::Value requests = Cloud().Requests();
        for (Json::ArrayIndex i = skip.requests; i < requests.size(); ++i) {
            const Json::Value& r = requests[i];
            const std::string body = r["body"].asString();
            if (HasEmptyComputerParam(r["query"].asString()) || HasEmptyComputerParam(body) ||
                body.find("\"computerNo\":\"\"") != std::string::npos)
                found.push_back(r["path"].asString() + "?" + r["query"].asString());
        }
        return found;
    }
};

// Each row is one road that names this computer to the cloud, run while no
// identifier can be read on a push connection that signed in before; its
// answer is whether it reported success.  A heartbeat sent afterwards, with
// the identifier back, marks the end of what the row could have sent on the
// connection.
TEST_F(NoComputerIdTest, NoCallNamesAnEmptyComputerAndEachReportsAFailure) {
    const Json::Value printer = AddPrinter("sn-host");
    AddJob(printer["id"].asInt64());
    RecordingSink sink;
    auto client = SignedInClient(&sink);
    ASSERT_EQ(client->GetState(), SOCKET_STATE_SIGNED_IN);
    CHostPrintModule store;
    CAsyncTask queue;
    queue.SetShutdownWait(50, 100);

    const struct {
        const char* name;
        std::function<bool()> send;
    } rows[] = {
        {"push heartbeat", [&] { return client->SendHeartbeat(); }},
        {"clear tasks", [&] { return client->SendClearTask(); }},
        {"job list of this computer",
         [&] {
             CServerModule server;
             bool ok = false;
             int status = 0;
             server.GetHostPrintDocPrintingList(ok, status);
             return ok;
         }},
        // The service's list task: a fetch that cannot be made is not
        // tried again and again; the store stays as it was.
        {"job list task",
         [&] {
             CAppContext::GetInstance().SetServiceMode(true);
             queue.PostTask(new CPrintListTask(nullptr, &store), true);
             const bool ended = ustest::WaitUntil([&] { return queue.Count() == 0; }, Ms(5000));
             EXPECT_TRUE(ended) << "the list task ends";
             queue.CancelAll(true);
             EXPECT_TRUE(ustest::WaitUntil([&] { return queue.Count() == 0; }));
             CAppContext::GetInstance().SetServiceMode(false);
             return store.GetPrintInfoCount() > 0;
         }},
        // Last: a sign-in the cloud refuses would end the connection.
        {"push sign-in", [&] { return client->SendLogin(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Seen before = Now();
        bool reported = true;
        {
            NoComputerId none;
            ASSERT_TRUE(CAppContext::GetInstance().GetDeviceUuid(false).IsEmpty());
            reported = row.send();
        }
        EXPECT_FALSE(reported) << "a call that sent nothing is no success";
        ASSERT_TRUE(client->SendHeartbeat());
        const std::string marker = std::to_string(client->LastTrackId());
        ASSERT_TRUE(ustest::WaitUntil([&] {
            for (const auto& m : Received(SOCKET_ACTION_HEART))
                if (m["trackId"].asString() == marker) return true;
            return false;
        }));
        EXPECT_EQ(EmptyComputerIds(before), std::vector<std::string>());
        EXPECT_EQ(client->GetState(), SOCKET_STATE_SIGNED_IN);
    }
    EXPECT_TRUE(client->KeptTrackIds().empty()) << "no clear-tasks message waits to be sent again";
}

// Signed in on a computer whose identifier cannot be read, the program
// makes no push connection that could only time out unsigned, again and
// again: the reconnect task waits, the log says so once and the window's
// status hears nothing.  Once the identifier can be read, the next pass
// connects and signs in with it.
TEST_F(NoComputerIdTest, PushConnectionWaitsForAnIdentifierAndThenSignsIn) {
    testsupport::CaptureLog log;
    RecordingSink sink;
    CWebSocketClient client(false, FastOptions());
    client.SetSink(&sink);
    CAsyncTask queue;
    queue.SetShutdownWait(50, 100);
    ManualTimer timer;
    const std::string waitLine = "push connection waits for it";
    auto linesWith = [&](const std::string& text) {
        size_t n = 0;
        for (const std::string& line : log.Lines()) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    };
    auto* daemon = new CSocketDaemonTask(nullptr);
    daemon->SetTimer(&timer);
    daemon->SetClient(&client);
    {
        NoComputerId none;
        ASSERT_TRUE(CAppContext::GetInstance().GetDeviceUuid(false).IsEmpty());
        // As the window connects after a sign-in, then the reconnect task's
        // first pass at once and six more passes: a minute.
        EXPECT_FALSE(client.Connect());
        ASSERT_GT(queue.PostTask(daemon, true), 0);
        ASSERT_TRUE(timer.WaitForWaits(2));
        for (int pass = 0; pass < 6; ++pass) ASSERT_TRUE(timer.Advance(CSocketDaemonTask::kPeriodMs));
        EXPECT_EQ(Cloud().PushConnections().size(), 0u) << "no connection is tried";
        EXPECT_EQ(client.GetState(), SOCKET_STATE_CLOSED);
        EXPECT_EQ(sink.Events().size(), 0u) << "the status hears nothing";
        EXPECT_EQ(linesWith(waitLine), 1u) << "the wait is said once";
        EXPECT_EQ(linesWith("not sent"), 0u);
    }

    // The identifier is readable again: the next pass signs in with it.
    ASSERT_TRUE(timer.Advance(CSocketDaemonTask::kPeriodMs));
    EXPECT_TRUE(WaitState(client, SOCKET_STATE_SIGNED_IN)) << "state " << client.GetState();
    ASSERT_TRUE(WaitReceived(SOCKET_ACTION_LOGIN, 1));
    const Json::Value signIn = Received(SOCKET_ACTION_LOGIN)[0];
    EXPECT_EQ(signIn["json"]["data"]["computerNo"].asString(), ComputerNo());
    EXPECT_EQ(Cloud().PushConnections().size(), 1u);
    EXPECT_TRUE(sink.WaitFor(SOCKET_ACTION_LOGIN, 1)) << "the sink hears of the sign-in";
    EXPECT_EQ(linesWith(waitLine), 1u);
    queue.CancelAll(true);
    EXPECT_TRUE(ustest::WaitUntil([&] { return queue.Count() == 0; }));
}

// A printer the cloud lists without a computer is not hosted by a computer
// whose identifier cannot be read: it gets no host-print task here.
TEST(NoComputerIdStore, NoPrinterIsHostedHere) {
    CHostPrintersModule printers;
    _HostPrinterInfo orphan;
    orphan.id = 7;
    orphan.equipmentSn = L"sn-orphan";
    printers.SetPrinters({orphan});
    NoComputerId none;
    ASSERT_TRUE(CAppContext::GetInstance().GetDeviceUuid(false).IsEmpty());
    EXPECT_TRUE(printers.GetLocalPrinters().empty());
    EXPECT_EQ(printers.GetLocalPrinterCount(), 0);
}

}  // namespace
