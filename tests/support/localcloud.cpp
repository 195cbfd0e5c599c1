/*
 * Runs a Python server as a child process and talks to it over a plain HTTP admin port on the
 * loopback address. Start spawns the child with a fresh state folder and polls a JSON file there,
 * which supplies the ports, keys and CA paths that the getters and admin calls depend on. Almost
 * every admin method goes through AdminJson, which wraps Admin, a single request on its own
 * connection. Stop, also run by the destructor, ends and reaps the child before the state folder
 * is deleted. The test base at the end holds one server per suite and resets it before each test.
 */
#include "tests/support/localcloud.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

// A non-empty ZARIX_SOURCE_DIR in the environment wins over the path compiled in through the
// macro, so a built test binary can be pointed at another source tree without a rebuild.
std::string ServerScript() {
    const char* source = std::getenv("ZARIX_SOURCE_DIR");
    if (source != nullptr && *source != '\0') {
        return std::string(source) + "/tools/localcloud/localcloud.py";
    }
    return ZARIX_LOCALCLOUD_SCRIPT;
}

// Returns the new folder's path, or an empty string when it could not be created. An unset or
// empty TMPDIR falls back to /tmp.
std::string MakeStateDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zarix-localcloud-XXXXXX";
    // mkdtemp writes the final name over the X characters in place, so it needs a writable,
    // NUL-terminated copy of the template.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) return std::string();
    return std::string(buf.data());
}

// Replaces *out on success. error may be null; when given, it is written only on failure, so a
// caller must look at the return value and not at the text.
bool ParseJson(const std::string& text, Json::Value* out, std::string* error) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errs;
    if (!reader->parse(text.data(), text.data() + text.size(), out, &errs)) {
        if (error != nullptr) *error = "not JSON: " + errs;
        return false;
    }
    return true;
}

std::string ToJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    // An empty indentation makes the writer put the whole value on one line.
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// Sends all of data; false on a closed or failed socket (no SIGPIPE).
bool SendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, so the loop resumes at the count sent so far. An
        // interrupted call is retried, while a send timeout set on the socket comes back as an
        // error and ends in false.
        ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Decodes a chunked HTTP body; the input unchanged when it is not valid.
std::string Dechunk(const std::string& body) {
    // For "4\r\nabcd\r\n0\r\n\r\n" the size line ends at 1, the data starts at 3 and the next size
    // line at 3 + 4 + 2 = 9; its size 0 ends the body and "abcd" is returned. Trailers after the
    // zero chunk are ignored.
    std::string out;
    size_t pos = 0;
    while (pos < body.size()) {
        size_t eol = body.find("\r\n", pos);
        if (eol == std::string::npos) return body;
        size_t size = 0;
        try {
            // stoul stops at the first character that is no hex digit, so a chunk extension after
            // the size does no harm. A line without a leading number throws and is handled as an
            // invalid body.
            size = std::stoul(body.substr(pos, eol - pos), nullptr, 16);
        } catch (const std::exception&) {
            return body;
        }
        pos = eol + 2;
        if (size == 0) return out;
        if (pos + size > body.size()) return body;
        out.append(body, pos, size);
        pos += size + 2;
    }
    return out;
}

}  // namespace

LocalCloud::LocalCloud() : LocalCloud(Options()) {}

LocalCloud::LocalCloud(Options options) : options_(std::move(options)) {}

LocalCloud::~LocalCloud() {
    Stop();
}

// On success pid_ holds the child and the fields read from the ready file are filled. Each failure
// after the state folder exists goes through Forget or Stop, so the object can be started again. A
// second Start on a running server is refused and leaves that server alone.
bool LocalCloud::Start(std::string* error) {
    std::string ignored;
    std::string& err = error != nullptr ? *error : ignored;
    if (IsRunning()) {
        err = "already running";
        return false;
    }
    stateDir_ = MakeStateDir();
    if (stateDir_.empty()) {
        err = std::string("cannot create a state folder: ") + std::strerror(errno);
        return false;
    }
    const std::string log = stateDir_ + "/server.log";
    std::vector<std::string> args = {kPython, ServerScript(), "--state-dir", stateDir_, "--exit-with-parent"};
    args.insert(args.end(), options_.extraArgs.begin(), options_.extraArgs.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must be complete before this loop and must
    // outlive the spawn call. The null entry ends the list, as exec requires.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // This has to follow the open of standard output: it copies whatever descriptor 1 is at that
    // moment, which puts both streams into the same log.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc) below.
    int rc = posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        err = std::string("cannot start ") + kPython + ": " + std::strerror(rc);
        Forget();
        return false;
    }
    pid_ = pid;

    const auto deadline = std::chrono::steady_clock::now() + options_.readyTimeout;
    while (true) {
        int status = 0;
        // Checked before the ready file, so a child that dies early is reported at once with its
        // log instead of after the full timeout. This waitpid has already reaped the child, so
        // pid_ is cleared and must not be signalled again. A child killed by a signal is reported
        // as status -1.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            err = "the local cloud exited before it was ready (status " +
                  std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")\n" + LogTail();
            Forget();
            return false;
        }
        std::string readError;
        // The file is tried before the deadline is looked at, so even a zero timeout gets one
        // attempt.
        if (ReadReady(&readError)) return true;
        if (std::chrono::steady_clock::now() > deadline) {
            // The log's end is read before Stop, because Stop removes the folder that holds it.
            err = "the local cloud was not ready in time (" + readError + ")\n" + LogTail();
            Stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// One polling attempt; false means "not yet", and Start calls it again. A file that is absent, not
// parseable as JSON or not carrying the child's pid counts as not ready. error must not be null.
bool LocalCloud::ReadReady(std::string* error) {
    std::ifstream in(stateDir_ + "/ready.json");
    if (!in) {
        *error = "no ready file";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    Json::Value ready;
    if (!ParseJson(text.str(), &ready, error) || !ready.isObject()) return false;
    if (ready["pid"].asInt64() != pid_) {
        *error = "ready file of another process";
        return false;
    }
    caFile_ = ready["ca"].asString();
    otherCaFile_ = ready["otherCa"].asString();
    appKey_ = ready["appKey"].asString();
    smsSecret_ = ready["smsSecret"].asString();
    adminPort_ = ready["admin"]["port"].asInt();
    // Cleared first so that a repeated attempt does not keep entries of an earlier one.
    services_.clear();
    const Json::Value& services = ready["services"];
    for (const auto& name : services.getMemberNames()) {
        services_[name] = {services[name]["host"].asString(), services[name]["port"].asInt()};
    }
    // A missing member reads as null, which turns into port 0 or an empty service list, so an
    // incomplete file is not accepted.
    return adminPort_ > 0 && !services_.empty();
}

std::string LocalCloud::LogTail() const {
    std::ifstream in(stateDir_ + "/server.log");
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    // Keeps the last 4000 bytes, where the reason for a failed start is most likely to be.
    return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
}

// Also returns false when there was no server to stop or when it had to be killed, so only a true
// result proves an orderly exit.
bool LocalCloud::Stop() {
    bool clean = false;
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        pid_t done = 0;
        // waitpid gives 0 while the child still runs; the pid or an error ends the loop before the
        // deadline.
        while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (done == pid_) {
            clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        } else {
            kill(pid_, SIGKILL);
            // SIGKILL cannot be ignored, so this wait may block; it reaps the child so that no
            // zombie stays behind.
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    // Runs only after the child is gone, so the server no longer writes into the folder being
    // removed.
    Forget();
    return clean;
}

// The empty check keeps remove_all from being called without a folder, so a second call is
// harmless. With ZARIX_KEEP_LOCALCLOUD set, even to an empty value, the folder stays on disk but
// its path is still dropped from the object.
void LocalCloud::Forget() {
    if (!stateDir_.empty() && std::getenv("ZARIX_KEEP_LOCALCLOUD") == nullptr) {
        // The error_code overload does not throw on a file system error, which matters because the
        // destructor reaches this code.
        std::error_code ec;
        std::filesystem::remove_all(stateDir_, ec);  // does not follow symbolic links
    }
    stateDir_.clear();
    caFile_.clear();
    otherCaFile_.clear();
    adminPort_ = 0;
    services_.clear();
}

std::vector<std::string> LocalCloud::Services() const {
    std::vector<std::string> out;
    for (const auto& entry : services_) out.push_back(entry.first);
    return out;
}

std::string LocalCloud::Host(const std::string& service) const {
    auto it = services_.find(service);
    return it == services_.end() ? std::string() : it->second.first;
}

int LocalCloud::Port(const std::string& service) const {
    auto it = services_.find(service);
    return it == services_.end() ? 0 : it->second.second;
}

std::string LocalCloud::BaseUrl(const std::string& service) const {
    return "https://" + Host(service);
}

std::vector<std::string> LocalCloud::ConnectTo() const {
    std::vector<std::string> out;
    for (const auto& entry : services_) {
        out.push_back(entry.second.first + ":443:127.0.0.1:" + std::to_string(entry.second.second));
    }
    return out;
}

// Status 0 stands for every transport failure: no known port, no connection, or an answer that is
// not HTTP/1.1 with a complete header block.
AdminReply LocalCloud::Admin(const std::string& method, const std::string& path,
                             const std::string& jsonBody) const {
    AdminReply reply;
    if (adminPort_ <= 0) return reply;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return reply;
    // The limit applies to each single send or recv, not to the whole exchange.
    timeval timeout{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(adminPort_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return reply;
    }
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                          "Connection: close\r\nContent-Type: application/json\r\n" +
                          "Content-Length: " + std::to_string(jsonBody.size()) + "\r\n\r\n" + jsonBody;
    std::string response;
    if (SendAll(fd, request)) {
        char buf[65536];
        // The request asks for "Connection: close", so the end of the reply is the end of the
        // stream and Content-Length need not be read. A receive timeout also ends the loop, and
        // what has arrived by then is parsed.
        while (true) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            response.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    size_t headerEnd = response.find("\r\n\r\n");
    if (response.compare(0, 9, "HTTP/1.1 ") != 0 || headerEnd == std::string::npos) return reply;
    // The status code starts at offset 9, right after "HTTP/1.1 ".
    reply.status = std::atoi(response.c_str() + 9);
    std::string headers = response.substr(0, headerEnd);
    reply.body = response.substr(headerEnd + 4);
    // Header names are case-insensitive; lowering a copy allows a plain search and leaves the body
    // untouched.
    for (auto& c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (headers.find("transfer-encoding: chunked") != std::string::npos) {
        reply.body = Dechunk(reply.body);
    }
    return reply;
}

Json::Value LocalCloud::AdminJson(const std::string& method, const std::string& path, const Json::Value& body,
                                  std::string* error) const {
    AdminReply reply = Admin(method, path, body.isNull() ? std::string() : ToJson(body));
    Json::Value value;
    std::string parseError;
    // Parsed before the status is looked at, because an error reply carries its reason in the JSON
    // member "error". A server that could not be reached has an empty body and is therefore
    // reported as "not JSON".
    if (!ParseJson(reply.body, &value, &parseError)) {
        if (error != nullptr) *error = method + " " + path + ": " + parseError;
        return Json::Value();
    }
    if (reply.status != 200) {
        if (error != nullptr) {
            *error = method + " " + path + ": HTTP " + std::to_string(reply.status) + " " +
                     value.get("error", "").asString();
        }
        return Json::Value();
    }
    return value;
}

bool LocalCloud::Reset() const {
    // Null is AdminJson's only failure signal, so this and the other bool wrappers count any
    // non-null reply as success.
    return !AdminJson("POST", "/admin/reset").isNull();
}

Json::Value LocalCloud::Requests(const std::string& service, const std::string& path) const {
    std::string query;
    if (!service.empty()) query += "service=" + service;
    if (!path.empty()) {
        // Paths are sent as they are apart from the characters that end a query.
        std::string encoded;
        for (char c : path) {
            if (c == '&' || c == '#' || c == '+' || c == '%' || c == ' ') {
                // Room for the percent sign, two hex digits and the terminator: '&' becomes "%26".
                // With service "api" and path "/a b" the query ends up as
                // "service=api&path=/a%20b".
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
                encoded += hex;
            } else {
                encoded += c;
            }
        }
        query += (query.empty() ? "" : "&") + std::string("path=") + encoded;
    }
    Json::Value reply = AdminJson("GET", "/admin/requests" + (query.empty() ? "" : "?" + query));
    // A failed call gives an empty array, so callers can use size() directly but cannot tell a
    // failure from an empty record.
    return reply.isNull() ? Json::Value(Json::arrayValue) : reply["requests"];
}

bool LocalCloud::ClearRequests() const {
    return !AdminJson("DELETE", "/admin/requests").isNull();
}

Json::Value LocalCloud::State() const {
    return AdminJson("GET", "/admin/state");
}

bool LocalCloud::Script(const Json::Value& spec) const {
    return !AdminJson("POST", "/admin/scripts", spec).isNull();
}

bool LocalCloud::ClearScripts() const {
    return !AdminJson("DELETE", "/admin/scripts").isNull();
}

bool LocalCloud::Configure(const Json::Value& settings) const {
    return !AdminJson("POST", "/admin/config", settings).isNull();
}

Json::Value LocalCloud::CreateAccount(const Json::Value& spec) const {
    return AdminJson("POST", "/admin/accounts", spec);
}

Json::Value LocalCloud::CreatePrinter(const Json::Value& spec) const {
    return AdminJson("POST", "/admin/printers", spec);
}

Json::Value LocalCloud::CreateDocument(const Json::Value& spec) const {
    return AdminJson("POST", "/admin/documents", spec);
}

Json::Value LocalCloud::SignOn(const std::string& user) const {
    Json::Value body;
    body["user"] = user;
    return AdminJson("POST", "/admin/tickets", body);
}

Json::Value LocalCloud::ClientSettings() const {
    Json::Value s;
    s["caFile"] = caFile_;
    // A service the server did not report has an empty host and gets no key, so the client's
    // settings name only hosts that exist here.
    for (const char* service : {"sso", "account", "enterprise", "api", "ads"})
        if (!Host(service).empty()) s[std::string(service) + "Host"] = Host(service);
    if (!Host("push").empty()) s["pushUrl"] = "wss://" + Host("push") + "/iot";
    for (const auto& e : ConnectTo()) s["connectTo"].append(e);
    return s;
}

namespace {

// The part every script spec has: which calls it answers.
Json::Value ScriptFor(const std::string& service, const std::string& path, int count) {
    Json::Value s;
    s["service"] = service;
    s["path"] = path;
    s["count"] = count;
    return s;
}

}  // namespace

// This and the other Script builders below are static and only assemble a spec; nothing changes on
// the server until the result is passed to Script().
Json::Value LocalCloud::ScriptReply(const std::string& service, const std::string& path, int code,
                                    const Json::Value& data, int count, const std::string& msg) {
    Json::Value s = ScriptFor(service, path, count);
    s["code"] = code;
    s["msg"] = msg;
    s["data"] = data;
    return s;
}

Json::Value LocalCloud::ScriptRaw(const std::string& service, const std::string& path, int status,
                                  const std::string& body, int count, const std::string& contentType) {
    Json::Value s = ScriptFor(service, path, count);
    s["status"] = status;
    s["body"] = body;
    s["contentType"] = contentType;
    return s;
}

Json::Value LocalCloud::ScriptDrop(const std::string& service, const std::string& path, int count) {
    Json::Value s = ScriptFor(service, path, count);
    s["drop"] = true;
    return s;
}

Json::Value LocalCloud::ScriptDelay(const std::string& service, const std::string& path, double seconds,
                                    int count) {
    Json::Value s = ScriptFor(service, path, count);
    s["delay"] = seconds;
    return s;
}

Json::Value LocalCloud::ScriptHold(const std::string& service, const std::string& path, int count) {
    Json::Value s = ScriptFor(service, path, count);
    s["hold"] = true;
    return s;
}

// ---------------------------------------------------------------- push service
Json::Value LocalCloud::Push(const Json::Value& spec) const {
    return AdminJson("POST", "/admin/push", spec);
}

bool LocalCloud::PushReplyCode(int code, int count, int action) const {
    Json::Value body;
    body["code"] = code;
    body["count"] = count;
    body["action"] = action;
    return !AdminJson("POST", "/admin/push/replies", body).isNull();
}

int LocalCloud::PushDrop(const Json::Value& spec) const {
    Json::Value reply =
        AdminJson("POST", "/admin/push/drop", spec.isNull() ? Json::Value(Json::objectValue) : spec);
    return reply.isNull() ? -1 : reply["dropped"].asInt();
}

bool LocalCloud::PushListener(bool up) const {
    Json::Value body;
    body["up"] = up;
    Json::Value reply = AdminJson("POST", "/admin/push/listener", body);
    // Success needs the server to report the requested state, not merely to answer.
    return !reply.isNull() && reply["up"].asBool() == up;
}

bool LocalCloud::PushSilent(const std::string& mode) const {
    Json::Value body;
    body["mode"] = mode;
    return !AdminJson("POST", "/admin/push/silent", body).isNull();
}

Json::Value LocalCloud::PushMessages(int connection, int action, const std::string& direction) const {
    // Values of 0 or below and directions other than "in" and "out" add no filter. The first item
    // gets "?" and later ones "&", so action 6 with direction "in" gives "?action=6&direction=in".
    std::string query;
    auto add = [&query](const std::string& item) { query += (query.empty() ? "?" : "&") + item; };
    if (connection > 0) add("connection=" + std::to_string(connection));
    if (action > 0) add("action=" + std::to_string(action));
    if (direction == "in" || direction == "out") add("direction=" + direction);
    Json::Value reply = AdminJson("GET", "/admin/push/messages" + query);
    return reply.isNull() ? Json::Value(Json::arrayValue) : reply["messages"];
}

Json::Value LocalCloud::PushConnections() const {
    Json::Value reply = AdminJson("GET", "/admin/push/connections");
    return reply.isNull() ? Json::Value(Json::arrayValue) : reply["connections"];
}

// ---------------------------------------------------------------- test base
LocalCloud* LocalCloudTest::cloud_ = nullptr;
std::string LocalCloudTest::startError_;

// A failed start is only remembered here; SetUp then fails each test with the stored reason. A
// derived suite that defines its own SetUpTestSuite hides this one and must call it.
void LocalCloudTest::SetUpTestSuite() {
    cloud_ = new LocalCloud();
    startError_.clear();
    if (!cloud_->Start(&startError_) && startError_.empty()) startError_ = "start failed";
}

void LocalCloudTest::TearDownTestSuite() {
    delete cloud_;  // stops the server
    cloud_ = nullptr;
}

void LocalCloudTest::SetUp() {
    ASSERT_NE(cloud_, nullptr);
    ASSERT_TRUE(cloud_->IsRunning()) << startError_;
    ASSERT_TRUE(cloud_->Reset()) << "the local cloud did not reset";
}

// Valid only between SetUpTestSuite and TearDownTestSuite, as the pointer is null outside that
// span.
LocalCloud& LocalCloudTest::Cloud() {
    return *cloud_;
}

}  // namespace testsupport
