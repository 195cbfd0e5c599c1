// Helpers of the push tests: a sink that records what the client hands on,
// and a local-cloud suite whose settings point the push client (and the token
// requests it makes) at the local cloud, with a user signed in.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "socket/websocketclient.h"
#include "tests/support/localcloud.h"
#include "tests/support/poll.h"
#include "tests/support/signedin.h"
#include "tests/support/usesettings.h"
#include "tests/usersystem/usersystemtesthelpers.h"

namespace pushtest {

using Ms = std::chrono::milliseconds;

// What IWebSocketSink::OnMessage received, in order.
class RecordingSink : public IWebSocketSink {
public:
    struct Event {
        int action = 0;
        int code = 0;
        std::string trackId;
        bool flag = false;     // "data" of a reply
        std::wstring printNo;  // of a job push
        int64_t leafletId = 0;
    };

    void OnMessage(int action, SocketInfo* info) override {
        Event e;
        e.action = action;
        if (info != nullptr) {
            e.code = info->code;
            e.trackId = info->trackId;
        }
        if (auto* reply = dynamic_cast<SocketBoolReply*>(info)) e.flag = reply->data;
        if (auto* job = dynamic_cast<SocketDataInfo<_PrintInfo>*>(info)) e.printNo = job->data.printNo.str();
        if (auto* leaflet = dynamic_cast<SocketDataInfo<SocketPrintLeaflet>*>(info))
            e.leafletId = leaflet->data.leafletId;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
        m_cv.notify_all();
    }

    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    size_t Count(int action) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return CountNoLock(action);
    }
    // Waits until at least n events of the action arrived.
    bool WaitFor(int action, size_t n, Ms timeout = Ms(10000)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return CountNoLock(action) >= n; });
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }

private:
    size_t CountNoLock(int action) const {
        size_t n = 0;
        for (const auto& e : m_events) n += e.action == action ? 1 : 0;
        return n;
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Event> m_events;
};

// The limits of a connection that a test expects to come up: what a
// machine running several test programs and builds beside each other needs
// under the sanitizers (there the first connection of a process, with its
// TLS set-up, took more than 15 s), so that only a real fault runs into
// them.  No test waits for these to pass.
inline TWebSocketClientOptions FastOptions() {
    TWebSocketClientOptions o;
    o.signInTimeoutMs = static_cast<unsigned>(testsupport::kReadyWait.count());
    o.upgradeTimeoutMs = static_cast<unsigned>(testsupport::kReadyWait.count());
    o.connectTimeoutMs = static_cast<unsigned>(testsupport::kReadyWait.count());
    o.closeTimeoutMs = 1000;
    return o;
}

// Short limits for the cases that wait for a limit to pass.
inline TWebSocketClientOptions ShortLimitOptions() {
    TWebSocketClientOptions o = FastOptions();
    o.signInTimeoutMs = 8000;
    o.upgradeTimeoutMs = 4000;
    o.connectTimeoutMs = 10000;
    return o;
}

inline bool WaitState(const CWebSocketClient& client, int state, Ms timeout = testsupport::kReadyWait) {
    return ustest::WaitUntil([&] { return client.GetState() == state; }, timeout);
}

class PushCloudTest : public testsupport::LocalCloudTest {
protected:
    static void SetUpTestSuite() {
        LocalCloudTest::SetUpTestSuite();
        ustest::UsePrivateDatabase("push");
    }

    void SetUp() override {
        LocalCloudTest::SetUp();
        WriteSettings();
        ustest::ResetUserSystem();
        SignIn("demo");
    }

    void TearDown() override { ustest::ResetUserSystem(); }

    // The client settings point at the local cloud: the push URL on its
    // host name, the API host for the print token, its CA and addresses.
    void WriteSettings() { testsupport::UseSettings(Cloud().ClientSettings(), "push-settings"); }

    // Makes the account the current user, as a finished sign-on would.
    void SignIn(const std::string& user) {
        const UserInfo info = testsupport::SignInAs(Cloud(), user);
        ASSERT_FALSE(info.userId.empty());
        ASSERT_FALSE(info.fid.empty());
    }

    static std::string ComputerNo() { return WideToUtf8(CAppContext::GetInstance().GetDeviceUuid().str()); }

    // A printer of the demo account hosted on this computer.
    Json::Value AddPrinter(const std::string& sn = "sn-1") {
        Json::Value spec;
        spec["user"] = "demo";
        spec["equipmentSn"] = sn;
        spec["computerNo"] = ComputerNo();
        Json::Value printer = Cloud().CreatePrinter(spec);
        EXPECT_TRUE(printer["id"].isIntegral()) << printer;
        return printer;
    }

    // A queued job on the printer; its print number.
    std::string AddJob(int64_t printerId) {
        Json::Value spec;
        spec["user"] = "demo";
        spec["equipmentId"] = Json::Int64(printerId);
        const Json::Value job = Cloud().AdminJson("POST", "/admin/jobs", spec);
        EXPECT_TRUE(job["printNo"].isString()) << job;
        return job["printNo"].asString();
    }

    Json::Value Job(const std::string& printNo) { return Cloud().State()["jobs"][printNo]; }

    // A client of the test's own, signed in; fails the test otherwise.
    std::unique_ptr<CWebSocketClient> SignedInClient(RecordingSink* sink, bool service = false,
                                                     TWebSocketClientOptions options = FastOptions()) {
        auto client = std::make_unique<CWebSocketClient>(service, options);
        client->SetSink(sink);
        EXPECT_TRUE(client->Connect());
        EXPECT_TRUE(WaitState(*client, SOCKET_STATE_SIGNED_IN)) << "state " << client->GetState();
        return client;
    }

    // Messages the service received with this action, oldest first.
    Json::Value Received(int action) { return Cloud().PushMessages(0, action, "in"); }
    // Waits until the service has received n messages of the action.
    bool WaitReceived(int action, Json::ArrayIndex n, Ms timeout = Ms(10000)) {
        return ustest::WaitUntil([&] { return Received(action).size() >= n; }, timeout);
    }
    // Connections of the service that are still open.
    int OpenConnections() {
        int n = 0;
        for (const auto& c : Cloud().PushConnections()) n += c["closed"].isNull() ? 1 : 0;
        return n;
    }
};

}  // namespace pushtest
