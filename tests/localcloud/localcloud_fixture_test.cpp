// The local-cloud fixture: the server starts and stops by pid, every service
// is reached under its host name with TLS verification on, and the record and
// scripted replies of the admin API work as the client tests rely on.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/localcloud.h"

namespace {

using testsupport::LocalCloud;
using testsupport::LocalCloudTest;

// Outcome of one Fetch. An HTTP error such as 400 still gives CURLE_OK, because curl is not told
// to fail on it; status stays 0 when no response arrived, which is how the tests recognise a
// refused handshake or a dropped connection.
struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
};

// Empty fields select the defaults. The cases of the refusal test fill this struct by position, so
// the order of the fields matters.
struct FetchOptions {
    std::string caFile;                // default: the cloud's CA
    std::string asHost;                // default: the service's own host name
    std::vector<std::string> headers;  // "Name: value"
};

// libcurl may deliver one body in several pieces, so each is appended. A return value other than
// size * count would make curl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// GET https://<host><path> on the service's port, verifying peer and host.
Fetched Fetch(const LocalCloud& cloud, const std::string& service, const std::string& path,
              const FetchOptions& options = FetchOptions()) {
    Fetched result;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        result.code = CURLE_FAILED_INIT;
        return result;
    }
    // Only the name changes with asHost; the port below still belongs to service. This is how a
    // test asks one service's port for another's certificate name.
    const std::string host = options.asHost.empty() ? cloud.Host(service) : options.asHost;
    const std::string url = "https://" + host + path;
    curl_slist* connectTo =
        curl_slist_append(nullptr, (host + ":443:127.0.0.1:" + std::to_string(cloud.Port(service))).c_str());
    curl_slist* headers = nullptr;
    for (const auto& h : options.headers) headers = curl_slist_append(headers, h.c_str());
    const std::string ca = options.caFile.empty() ? cloud.CaFile() : options.caFile;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // curl keeps pointers to this list and to the header list instead of copying them, so both
    // must live until the transfer is over.
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the requested host; a valid chain alone is
    // not enough.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    result.code = curl_easy_perform(curl);
    // Must be read before the cleanup, which destroys the handle holding it.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(connectTo);
    curl_slist_free_all(headers);
    return result;
}

// Gives a null value for text that is not JSON, dropping whatever was parsed before the error.
Json::Value ParseJson(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errs;
    std::istringstream in(text);
    if (!Json::parseFromStream(builder, in, &value, &errs)) return Json::Value();
    return value;
}

std::vector<std::string> ApiHeaders(const LocalCloud& cloud, const std::string& token) {
    return {"token: " + token, "appKey: " + cloud.AppKey()};
}

// A bare TCP connect without TLS: it tells whether something listens on the loopback port, not
// whether it answers requests.
bool PortAcceptsConnections(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// Time limits hold on a machine that is not overloaded: with more runnable
// processes than processors a slow start is reported, not failed.
void ExpectWithinTwoSeconds(std::chrono::steady_clock::duration took, const char* what) {
    const double seconds = std::chrono::duration<double>(took).count();
    if (seconds < 2.0) return;
    double load = 0;
    // hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps the
    // division below valid.
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    // Uses the one-minute average. A load of 12 on 8 processors gives 1.5, so slowness is only
    // noted; a load of 4 gives 0.5 and the test fails.
    if (getloadavg(&load, 1) == 1 && load / cpus > 1.0) {
        std::printf("note: %s took %.2f s under load %.1f per processor\n", what, seconds, load / cpus);
        return;
    }
    ADD_FAILURE() << what << " took " << seconds << " s";
}

using LocalCloudFixtureTest = LocalCloudTest;

TEST_F(LocalCloudFixtureTest, EveryServiceAnswersUnderItsHostNameWithVerification) {
    // The vectors are compared element by element, so the order counts as well as the names.
    const std::vector<std::string> expected = {"account", "ads",  "api", "echo",   "enterprise",
                                               "files",   "push", "sso", "update", "web"};
    ASSERT_EQ(Cloud().Services(), expected);
    ASSERT_TRUE(std::filesystem::exists(Cloud().CaFile()));
    for (const auto& service : Cloud().Services()) {
        Fetched got = Fetch(Cloud(), service, "/");
        EXPECT_EQ(got.code, CURLE_OK) << service << ": " << curl_easy_strerror(got.code);
        // Any final HTTP status will do, even 404 for "/": the point is that a reply came over a
        // verified connection.
        EXPECT_GE(got.status, 200) << service;
    }
}

TEST_F(LocalCloudFixtureTest, RefusesAnotherHostsNameAndAnUnrelatedCa) {
    struct Case {
        const char* what;
        FetchOptions options;
    };
    // Each case changes one thing: the first keeps the cloud's CA but asks for a wrong name, the
    // second keeps the right name but trusts a different CA.
    const std::vector<Case> cases = {
        {"the API's name on the sign-on port", {"", Cloud().Host("api"), {}}},
        {"an unrelated CA", {Cloud().OtherCaFile(), "", {}}},
    };
    for (const auto& c : cases) {
        Fetched got = Fetch(Cloud(), "sso", "/v1/tickets", c.options);
        EXPECT_EQ(got.code, CURLE_PEER_FAILED_VERIFICATION) << c.what << ": " << curl_easy_strerror(got.code);
        EXPECT_EQ(got.status, 0) << c.what;
    }
}

TEST_F(LocalCloudFixtureTest, RecordsRequestsAndAnswersScriptedCodesOnce) {
    Json::Value session = Cloud().SignOn("demo");
    ASSERT_TRUE(session.isObject());
    const std::string token = session["printToken"].asString();
    const std::string path = "/printEquipment/findPrintEquipmentList";
    Json::Value script;
    script["service"] = "api";
    script["path"] = path;
    script["code"] = 401;
    ASSERT_TRUE(Cloud().Script(script));
    // Clearing comes after sign-on and scripting, so that the record holds just the two fetches
    // below and its size can be checked exactly.
    ASSERT_TRUE(Cloud().ClearRequests());

    FetchOptions options;
    options.headers = ApiHeaders(Cloud(), token);
    Fetched first = Fetch(Cloud(), "api", path, options);
    Fetched second = Fetch(Cloud(), "api", path, options);
    ASSERT_EQ(first.code, CURLE_OK);
    ASSERT_EQ(second.code, CURLE_OK);
    // The scripted code is read from the JSON body, not from the HTTP status.
    EXPECT_EQ(ParseJson(first.body)["code"].asInt(), 401) << first.body;
    EXPECT_EQ(ParseJson(second.body)["code"].asInt(), 0) << second.body;

    Json::Value record = Cloud().Requests("api", path);
    ASSERT_EQ(record.size(), 2u);
    for (const auto& entry : record) {
        EXPECT_EQ(entry["method"].asString(), "GET");
        EXPECT_EQ(entry["host"].asString(), Cloud().Host("api"));
        bool tokenSent = false;
        // Each recorded header is a pair, name at index 0 and value at index 1.
        for (const auto& header : entry["headers"]) {
            if (header[0].asString() == "token") tokenSent = header[1].asString() == token;
        }
        EXPECT_TRUE(tokenSent) << entry.toStyledString();
    }
}

TEST_F(LocalCloudFixtureTest, ScriptedDropEndsTheConnectionWithoutReply) {
    Json::Value script;
    script["service"] = "sso";
    script["path"] = "/miniprogram/code/check";
    script["drop"] = true;
    ASSERT_TRUE(Cloud().Script(script));
    // The script names the path without a query, yet it applies to this request with one.
    Fetched dropped = Fetch(Cloud(), "sso", "/miniprogram/code/check?token=x");
    EXPECT_NE(dropped.code, CURLE_OK);
    EXPECT_EQ(dropped.status, 0);
    // The script is used up: the next call is answered by the service.
    Fetched answered = Fetch(Cloud(), "sso", "/miniprogram/code/check?token=x");
    EXPECT_EQ(answered.code, CURLE_OK);
    // This service reports its result in "ret", where the API uses "code".
    EXPECT_EQ(ParseJson(answered.body)["ret"].asInt(), 404) << answered.body;
}

TEST_F(LocalCloudFixtureTest, MalformedInputIsAnsweredWith400AndAnEnvelope) {
    Json::Value session = Cloud().SignOn("demo");
    FetchOptions options;
    options.headers = ApiHeaders(Cloud(), session["printToken"].asString());
    Fetched got = Fetch(Cloud(), "api", "/printEquipment/findPrintEquipment/not-a-number", options);
    ASSERT_EQ(got.code, CURLE_OK);
    EXPECT_EQ(got.status, 400);
    Json::Value reply = ParseJson(got.body);
    EXPECT_EQ(reply["code"].asInt(), 400) << got.body;
    EXPECT_FALSE(reply["msg"].asString().empty());
    // The server is still serving.
    EXPECT_EQ(Fetch(Cloud(), "api", "/printEquipment/findPrintEquipmentList", options).status, 200);
}

// Works on a LocalCloud of its own, since stopping the fixture's would affect the tests that use
// it.
TEST(LocalCloudLifecycle, StartsAndStopsByPidWithinTwoSeconds) {
    LocalCloud cloud;
    std::string error;
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(cloud.Start(&error)) << error;
    ExpectWithinTwoSeconds(std::chrono::steady_clock::now() - started, "start");
    // Pid, port and directory are copied while the server runs, because the checks after Stop need
    // the old values.
    const pid_t pid = cloud.Pid();
    const int adminPort = cloud.AdminPort();
    const std::string stateDir = cloud.StateDir();
    // Must hold before kill is called: 0 or a negative pid would address a group of processes
    // instead of one.
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing and only checks that the process exists.
    EXPECT_EQ(kill(pid, 0), 0);
    EXPECT_TRUE(PortAcceptsConnections(adminPort));

    auto stopping = std::chrono::steady_clock::now();
    EXPECT_TRUE(cloud.Stop()) << "the server did not end with status 0 on SIGTERM";
    ExpectWithinTwoSeconds(std::chrono::steady_clock::now() - stopping, "stop");
    EXPECT_FALSE(cloud.IsRunning());
    errno = 0;
    // An ended child that nobody has waited for still counts as existing, so ESRCH shows that Stop
    // also reaped it.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(PortAcceptsConnections(adminPort));
    EXPECT_FALSE(std::filesystem::exists(stateDir));
}

TEST(LocalCloudLifecycle, StartReportsAServerThatRefusesToRun) {
    LocalCloud::Options options;
    options.extraArgs = {"--bind", "192.0.2.1"};  // not loopback: the server refuses
    LocalCloud cloud(options);
    std::string error;
    EXPECT_FALSE(cloud.Start(&error));
    // The server's reason for refusing has to reach the caller through the error text.
    EXPECT_NE(error.find("loopback"), std::string::npos) << error;
    // A failed start leaves neither a running process nor a state directory to report.
    EXPECT_FALSE(cloud.IsRunning());
    EXPECT_TRUE(cloud.StateDir().empty());
}

}  // namespace
