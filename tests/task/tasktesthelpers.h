// Helpers of the task tests: a sink that records every notice (with what
// the test wants to keep of its data, taken during the call, while the data
// is valid), a private data root and program folder, and a local-cloud
// suite whose settings point the REST client at the local cloud with a user
// signed in.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/task/asynctask.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "tests/support/localcloud.h"
#include "tests/support/signedin.h"
#include "tests/support/tempdir.h"
#include "tests/support/usesettings.h"
#include "tests/usersystem/usersystemtesthelpers.h"

namespace tasktest {

using Ms = std::chrono::milliseconds;

// One notice a task gave its sink.
struct Notice {
    int type = 0;  // the task's type id during the call
    int code = 0;
    std::string data;  // what the test's describe function kept of the data
    bool hasData = false;
};

class RecordingSink : public ITaskSink {
public:
    // Called during OnTaskResult with the data; its answer is kept.
    using Describe = std::function<std::string(CTask* task, int code, void* data)>;
    explicit RecordingSink(Describe describe = nullptr) : m_describe(std::move(describe)) {}

    void OnTaskComplete(CTask*, int, int) override {}
    void OnTaskProgress(CTask*, double position, double) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_progress.push_back(static_cast<int>(position));
    }
    void OnTaskResult(CTask* task, int code, int, void* data) override {
        Notice n;
        n.type = task->GetType();
        n.code = code;
        n.hasData = data != nullptr;
        if (m_describe) n.data = m_describe(task, code, data);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notices.push_back(n);
        m_cv.notify_all();
    }

    std::vector<Notice> Notices() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_notices;
    }
    std::vector<int> Progress() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_progress;
    }
    // The only notice; fails the test unless there is exactly one.
    Notice Only() {
        auto all = Notices();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Notice{-1, -1, "", false} : all.front();
    }
    bool WaitFor(size_t n, Ms timeout = Ms(20000)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return m_notices.size() >= n; });
    }

private:
    Describe m_describe;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Notice> m_notices;
    std::vector<int> m_progress;
};

// The reply envelope's code and message as "code:msg".
inline std::string Envelope(const ResStruct& reply) {
    return std::to_string(reply.ret) + ":" + reply.msg;
}

// The build's program folder (build/bin: the component library and the
// resources), the data root below a private folder of this test binary.
// Call before the application context is first used.
inline std::string UsePrivateDataRoot(const std::string& tag) {
    const std::string root = testsupport::RunFolder(tag + "-data");
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    if (const char* build = std::getenv("ZARIX_BUILD_DIR"))
        CUtility::SetProgramDirForTest(Utf8ToWide(std::string(build) + "/bin"));
    return root;
}

inline std::string Narrow(const std::wstring& s) {
    return WideToUtf8(s);
}

inline bool FileExists(const std::wstring& path) {
    return std::filesystem::exists(WideToUtf8(path));
}

inline std::string ReadFile(const std::wstring& path) {
    std::ifstream in(WideToUtf8(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A local cloud with a signed-in user; the settings name its hosts, its CA
// and a short conversion deadline.
class TaskCloudTest : public testsupport::LocalCloudTest {
protected:
    static void SetUpTestSuite() {
        UsePrivateDataRoot("tasks");
        LocalCloudTest::SetUpTestSuite();
        ustest::UsePrivateDatabase("tasks");
    }

    void SetUp() override {
        LocalCloudTest::SetUp();
        Json::Value config;
        config["convertDelay"] = 0;
        config["convertStatus"] = 6;
        config["convertRules"] = Json::Value(Json::arrayValue);
        ASSERT_TRUE(Cloud().Configure(config));
        WriteSettings({});
        ustest::ResetUserSystem();
        SignIn("demo");
    }

    void TearDown() override { ustest::ResetUserSystem(); }

    // Settings pointing at the local cloud, plus the extra values given.
    void WriteSettings(const std::map<std::string, std::string>& extra) {
        Json::Value s = Cloud().ClientSettings();
        for (const auto& [key, value] : extra) s[key] = value;
        testsupport::UseSettings(s, "tasks-settings");
    }

    // Makes the account the current user, as a finished sign-on would.
    void SignIn(const std::string& user) { ASSERT_FALSE(testsupport::SignInAs(Cloud(), user).fid.empty()); }

    std::string UserId(const std::string& user) {
        const Json::Value state = Cloud().State();
        for (const auto& id : state["accounts"].getMemberNames())
            if (state["accounts"][id]["userName"].asString() == user) return id;
        ADD_FAILURE() << "no account " << user;
        return std::string();
    }

    static std::string ComputerNo() { return WideToUtf8(CAppContext::GetInstance().GetDeviceUuid().str()); }

    // A printer of the user hosted on this computer (or on computerNo); its
    // record as the cloud keeps it.
    Json::Value AddPrinter(const std::string& sn, Json::Value extra = Json::Value(Json::objectValue),
                           const std::string& user = "demo") {
        extra["user"] = user;
        extra["equipmentSn"] = sn;
        if (!extra.isMember("computerNo")) extra["computerNo"] = ComputerNo();
        Json::Value printer = Cloud().CreatePrinter(extra);
        EXPECT_TRUE(printer["id"].isIntegral()) << printer;
        return printer;
    }

    // A document of the user that the cloud has converted; its print number.
    std::string AddDocument(const std::string& name = "doc.pdf", int pages = 1,
                            const std::string& user = "demo") {
        Json::Value spec;
        spec["user"] = user;
        spec["fileName"] = name;
        spec["pdfPages"] = pages;
        const Json::Value doc = Cloud().CreateDocument(spec);
        EXPECT_TRUE(doc["document"]["printNo"].isString()) << doc;
        return doc["document"]["printNo"].asString();
    }

    // A queued job on the printer (its print number).
    std::string AddJob(int64_t printerId, const std::string& user = "demo") {
        Json::Value spec;
        spec["user"] = user;
        spec["equipmentId"] = Json::Int64(printerId);
        const Json::Value job = Cloud().AdminJson("POST", "/admin/jobs", spec);
        EXPECT_TRUE(job["printNo"].isString()) << job;
        return job["printNo"].asString();
    }

    void ScriptOrFail(const Json::Value& spec) { ASSERT_TRUE(Cloud().Script(spec)) << spec; }

    // Scripts of the API (LocalCloud::ScriptReply and the like).
    static Json::Value Reply(const std::string& path, int code, const Json::Value& data = Json::Value(),
                             int count = 1, const std::string& msg = "scripted") {
        return testsupport::LocalCloud::ScriptReply("api", path, code, data, count, msg);
    }
    static Json::Value Raw(const std::string& service, const std::string& path, int status,
                           const std::string& body, int count = 1, const std::string& type = "image/png") {
        return testsupport::LocalCloud::ScriptRaw(service, path, status, body, count, type);
    }
    static Json::Value Drop(const std::string& path, int count = 1) {
        return testsupport::LocalCloud::ScriptDrop("api", path, count);
    }

    // The requests to the API other than the token requests, filtered by path.
    Json::Value ApiRequests(const std::string& path = std::string()) {
        Json::Value out(Json::arrayValue);
        for (const auto& r : Cloud().Requests("api", path))
            if (r["path"].asString() != "/user/getToken") out.append(r);
        return out;
    }
};

}  // namespace tasktest
