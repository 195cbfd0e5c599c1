// With no readable identifier of this computer (no machine id, no hardware
// fact, no installer's identifier) nothing that names the computer goes to
// the local cloud: each call that would carry "computerNo" sends nothing and
// reports a failure, and no printer counts as hosted here.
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
#include "tests/socket/pushtesthelpers.h"
#include "tests/support/tempdir.h"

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
