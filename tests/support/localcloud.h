// Test fixture for the local cloud (tools/localcloud): starts the server for
// a test binary, tells the test where each service listens, drives the admin
// API and stops the server by pid.
//
// The server listens on 127.0.0.1 only, one ephemeral HTTPS port per service,
// each with a certificate for that service's host name, signed by a CA that
// the server generates at start (CaFile()).  A client under test keeps TLS
// verification on: it names CaFile() as its extra CA and maps each host name
// to 127.0.0.1 and the service's port (ConnectTo() gives the mapping in the
// form of libcurl's CURLOPT_CONNECT_TO).
//
// Services: "sso" (sign-on), "account", "enterprise", "api" (cloud REST API),
// "files" (foreign document store, takes no credentials), "ads", "web",
// "echo" (WebSocket echo), "push" (the push service, "/iot").  Seed accounts
// after a reset: "demo"/"demo1234" (personal, id 10001),
// "admin@zarixdemo"/"admin1234" (enterprise admin, 10002),
// "member@zarixdemo"/"member1234" (enterprise member, 10003).
//
// Start() and Stop() are not thread-safe; the admin calls may run on any
// thread (each opens its own connection).
#ifndef ZARIX_TESTS_SUPPORT_LOCALCLOUD_H
#define ZARIX_TESTS_SUPPORT_LOCALCLOUD_H

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/support/poll.h"

namespace testsupport {

// A reply of the admin API: HTTP status (0 when no reply arrived) and body.
struct AdminReply {
    int status = 0;
    std::string body;
};

class LocalCloud {
public:
    struct Options {
        // Further command-line arguments of the server, e.g. {"--no-seed"} or
        // {"--host", "api=api.example.test"}.
        std::vector<std::string> extraArgs;
        // How long Start() waits for the ready file (its start takes some
        // 0.3 s of processor time: 3-7 s at a load of 40 on 8 processors).
        std::chrono::milliseconds readyTimeout{kReadyWait};
    };

    LocalCloud();
    explicit LocalCloud(Options options);
    ~LocalCloud();  // stops a running server
    LocalCloud(const LocalCloud&) = delete;
    LocalCloud& operator=(const LocalCloud&) = delete;

    // Starts the server in a fresh private folder and waits until its ready
    // file names every port.  False (with the reason and the server log's end
    // in *error) when it exits or is not ready in time; nothing is left running.
    bool Start(std::string* error = nullptr);

    // SIGTERM, then waits up to 5 s (SIGKILL after that) and removes the state
    // folder (kept when ZARIX_KEEP_LOCALCLOUD is set).  True when the server
    // ended by itself with status 0.  Does nothing when not running.
    bool Stop();

    bool IsRunning() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    const std::string& StateDir() const { return stateDir_; }
    const std::string& CaFile() const { return caFile_; }
    // A CA file that verifies none of the services (for refusal tests).
    const std::string& OtherCaFile() const { return otherCaFile_; }
    const std::string& AppKey() const { return appKey_; }
    const std::string& SmsSecret() const { return smsSecret_; }
    int AdminPort() const { return adminPort_; }

    std::vector<std::string> Services() const;
    std::string Host(const std::string& service) const;  // empty when unknown
    int Port(const std::string& service) const;          // 0 when unknown
    // "https://" + host name of the service.
    std::string BaseUrl(const std::string& service) const;
    // One "host:443:127.0.0.1:port" entry per service.
    std::vector<std::string> ConnectTo() const;

    // ---- admin API (see tools/localcloud/cloud/admin.py for every call) ----
    AdminReply Admin(const std::string& method, const std::string& path,
                     const std::string& jsonBody = std::string()) const;
    // The reply parsed as JSON; null (and *error set) unless HTTP 200 and JSON.
    Json::Value AdminJson(const std::string& method, const std::string& path,
                          const Json::Value& body = Json::Value(), std::string* error = nullptr) const;

    // State back to the seed, record and scripts cleared.
    bool Reset() const;
    // The recorded requests, oldest first; service and path ("*" suffix for a
    // prefix) filter when not empty.  Each entry: seq, service, method, host,
    // path (raw), query (raw), headers [[name, value]...], contentType, body,
    // bodyEncoding ("text", "base64" or "omitted"), bodySize, bodyMd5, status,
    // and for multipart uploads "parts".
    Json::Value Requests(const std::string& service = std::string(),
                         const std::string& path = std::string()) const;
    bool ClearRequests() const;
    Json::Value State() const;
    // Scripted replies: an object or an array of objects with "service",
    // "path", optional "method", "count" and one of "code" (+"msg", "data",
    // "key"), "status" (+"body", "contentType", "headers", "chunked": the
    // body without Content-Length), "delay" (seconds), "hold", "drop".
    bool Script(const Json::Value& spec) const;
    bool ClearScripts() const;
    bool Configure(const Json::Value& settings) const;
    Json::Value CreateAccount(const Json::Value& spec) const;
    Json::Value CreatePrinter(const Json::Value& spec) const;
    Json::Value CreateDocument(const Json::Value& spec) const;
    // A ticket and a print token for an account ({"tgt", "printToken"}),
    // without going through the sign-on service.
    Json::Value SignOn(const std::string& user) const;

    // The build settings of a client under test pointed at this server: the
    // CA file, the host name of each service under its settings key
    // ("ssoHost", "accountHost", "enterpriseHost", "apiHost", "adsHost"),
    // "pushUrl" when the push service runs, and "connectTo".
    Json::Value ClientSettings() const;
    // Script specs (see Script): a reply envelope with code, data and
    // message; a raw answer with an HTTP status and body; a dropped
    // connection; the usual answer, seconds late.  Each answers the next
    // count calls of path on service.
    static Json::Value ScriptReply(const std::string& service, const std::string& path, int code,
                                   const Json::Value& data = Json::Value(), int count = 1,
                                   const std::string& msg = "scripted");
    static Json::Value ScriptRaw(const std::string& service, const std::string& path, int status,
                                 const std::string& body, int count = 1,
                                 const std::string& contentType = "image/png");
    static Json::Value ScriptDrop(const std::string& service, const std::string& path, int count = 1);
    static Json::Value ScriptDelay(const std::string& service, const std::string& path, double seconds,
                                   int count = 1);
    // The usual answer, held until ClearScripts() (or Reset()): for a test
    // that must see the program while a call is in flight, however slowly
    // the program reached that point.
    static Json::Value ScriptHold(const std::string& service, const std::string& path, int count = 1);

    // ---- the push service (tools/localcloud/cloud/push.py) ----
    // Pushes a message: {"action": 4|6|7|9|13, the job or leaflet fields,
    // optional targets "connection"/"computerNo"/"user", "code", "trackId",
    // "count"}.  The reply {"delivered", "connections", "data", "sentNs"}, or
    // null.
    Json::Value Push(const Json::Value& spec) const;
    // The next count requests of action (0: any) are answered with code.
    bool PushReplyCode(int code, int count = 1, int action = 0) const;
    // Aborts connections named by spec ({"connection"|"computerNo"|"user"};
    // all when null); the number dropped, -1 when the call failed.
    int PushDrop(const Json::Value& spec = Json::Value()) const;
    // Stops the listener (dropping every connection) or starts it again on
    // the same port.
    bool PushListener(bool up) const;
    // "upgrade": accept connections, never answer the upgrade; "messages":
    // never answer a message; "": answer again.
    bool PushSilent(const std::string& mode) const;
    // The recorded messages, oldest first, filtered when the arguments are
    // set: {seq, time, connection, direction ("in"/"out"), text, and for
    // JSON objects action, trackId, code, json; "close" for a close frame}.
    Json::Value PushMessages(int connection = 0, int action = 0, const std::string& direction = "") const;
    // Every connection so far: {id, opened, closed, closeCode, signedIn,
    // userId, computerNo, useType, companyId}.
    Json::Value PushConnections() const;

private:
    bool ReadReady(std::string* error);
    std::string LogTail() const;
    void Forget();

    Options options_;
    pid_t pid_ = -1;
    std::string stateDir_;
    std::string caFile_;
    std::string otherCaFile_;
    std::string appKey_;
    std::string smsSecret_;
    int adminPort_ = 0;
    std::map<std::string, std::pair<std::string, int>> services_;
};

// Base of GoogleTest suites that talk to a local cloud: one server per suite,
// started in SetUpTestSuite and stopped in TearDownTestSuite; each test
// starts from a reset state (seed accounts, empty record, no scripts).
class LocalCloudTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    static LocalCloud& Cloud();

private:
    static LocalCloud* cloud_;
    static std::string startError_;
};

}  // namespace testsupport

#endif  // ZARIX_TESTS_SUPPORT_LOCALCLOUD_H
