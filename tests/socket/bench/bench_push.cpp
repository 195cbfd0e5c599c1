// The push client against its floor: a minimal blocking OpenSSL WebSocket
// client (tests/platform/netkit/nativewsclient.h), in interleaved pairs
// (tests/platform/netkit/wsbench.h).  Both sign in over wss with the
// certificate and host name verified, as two computers of the same account,
// then send heartbeats and wait for the service's answers.  The service is
// push_echo_peer: a small C++ server that answers as the local cloud's push
// service does, in a few microseconds, with the cloud's certificate of its
// push host.  The cloud's own push service (Python) takes longer per message
// than either client, so rows against it timed the server on both sides; the
// log shows the peer's CPU per message beside the clients'.  Both write each heartbeat from its
// record (the same bytes: same fields, timestamp and number lengths) and read
// each answer into one, so that only the client differs:
//   echo rate     a burst with a bounded number unanswered
//   round trip    one at a time: p50 and p99 from the send to the answer in
//                 the application's hands (our sink's call; the floor's read)
//   reconnect     a new connection signed in (median)
// Each answer makes the next heartbeat go out from where it is handed over:
// our sink, on the client's I/O thread, like the floor on its one thread.
// A second set of rows sends as the programs do: a thread of their own
// sends, then waits until the sink (on the I/O thread) has handed it the
// answer, so that the hop between the two threads is in every round trip.
// Its floor does the same: the OpenSSL client reads on a thread of its own
// (a client that takes the service's unasked messages must always be
// reading) and hands each answer to the waiting thread alike.  A third set,
// for information, holds the same waiting thread to the one-thread floor:
// what the hop itself costs.
// python3-websockets (push_peer.py) does the same work for information rows.
// The cloud still signs the account on (the ticket and the print token).
// Our client's log lines are formatted as in the program and dropped.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "platform/process/process.h"
#include "platform/soui/core/slog.h"
#include "socket/websocketclient.h"
#include "tests/platform/netkit/nativewsclient.h"
#include "tests/platform/netkit/wsbench.h"
#include "tests/support/benchtable.h"
#include "tests/support/localcloud.h"
#include "usersystem/ctoken.h"
#include "usersystem/userinfo.h"

namespace {

using Clock = std::chrono::steady_clock;
using wsbench::NowUs;
constexpr wsbench::Plan kPlan;
constexpr int kPairs = 9;
constexpr int kPythonPairs = 5;
constexpr char kPushHost[] = "push.zarix.test";
// Placeholders in the heartbeat template, replaced per message.
constexpr char kStampMark[] = "@STAMP@";
constexpr char kTrackMark[] = "@TRACK@";

struct NullLog : SOUI::ILogMgr {
    void Log(int, const char*, const char*) override {}
};

std::string NowMsText() {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count());
}

// The answers as a thread that sent heartbeats and waits for them sees
// them: counted, with the time the last one came.
class AnswerWaiter {
public:
    void Reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answered = 0;
        m_failed = false;
    }
    // On the client's I/O thread.
    // The waiter is woken after the lock is let go, so that it does not wake
    // only to wait for the lock.
    void Answered(bool good) {
        const double now = NowUs();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!good) m_failed = true;
            ++m_answered;
            m_lastUs = now;
        }
        m_cv.notify_one();
    }
    void Failed() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_failed = true;
        }
        m_cv.notify_one();
    }
    // Waits until n answers in all came (10 s at most); false on a wrong
    // answer, a closed connection or the time-out.
    bool WaitFor(long n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_answered >= n || m_failed; }) &&
               !m_failed;
    }
    double LastAnswerUs() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastUs;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    long m_answered = 0;
    bool m_failed = false;
    double m_lastUs = 0;
};

// Hands the heartbeat answers to the echo driver, which sends the next
// heartbeat from the client's I/O thread, or to the waiter of a thread that
// sends; tells when the client has signed in.
class EchoSink : public IWebSocketSink {
public:
    explicit EchoSink(CWebSocketClient& client)
        : m_client(client), m_driver([this](long) { return m_client.SendHeartbeat(); }) {}

    wsbench::EchoDriver& Driver() { return m_driver; }
    AnswerWaiter& Waiter() { return m_waiter; }
    // Where the answers go from now on: the waiter (true) or the driver.
    void SetThreaded(bool threaded) { m_threaded.store(threaded); }
    // Waits until the client is signed in (10 s at most).
    bool WaitSignedIn() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10),
                             [&] { return m_client.GetState() == SOCKET_STATE_SIGNED_IN; });
    }

    void OnMessage(int action, SocketInfo* info) override {
        if (action == SOCKET_ACTION_LOGIN) {
            // The client is signed in before it hands on the answer.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cv.notify_all();
            return;
        }
        if (action == SOCKET_ACTION_CLOSED) {
            m_driver.Failed();
            m_waiter.Failed();
        }
        if (action != SOCKET_ACTION_HEART || info == nullptr) return;
        const bool good = info->code == 0 && static_cast<SocketBoolReply*>(info)->data;
        if (m_threaded.load()) {
            m_waiter.Answered(good);
        } else {
            m_driver.Answered([&](long) { return good; });
        }
    }

private:
    CWebSocketClient& m_client;
    wsbench::EchoDriver m_driver;
    AnswerWaiter m_waiter;
    std::atomic<bool> m_threaded{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

// Our client's heartbeat text with the two placeholders in it.
std::string HeartbeatTemplate() {
    SocketHeartInfo message;
    message.data.userId = SOUI::SStringW(Utf8ToWide(GetLoginUserInfo().userId));
    message.data.computerNo = CAppContext::GetInstance().GetDeviceUuid();
    message.type = "request";
    message.timestamp = kStampMark;
    message.trackId = kTrackMark;
    return message.ToJsonString();
}

std::string Fill(const std::string& form, const std::string& stamp, int64_t trackId) {
    std::string out = form;
    out.replace(out.find(kStampMark), sizeof kStampMark - 1, stamp);
    out.replace(out.find(kTrackMark), sizeof kTrackMark - 1, std::to_string(trackId));
    return out;
}

// Our client: the heartbeats go through SendHeartbeat, the answers through
// the sink, which sends the next one.
class OursSide : public wsbench::Side {
public:
    OursSide(CWebSocketClient& client, EchoSink& sink) : m_client(client), m_sink(sink) {}
    bool Ready() override { return m_sink.WaitSignedIn(); }
    double Burst(long n, long window) override {
        m_sink.SetThreaded(false);
        const double start = NowUs();
        return m_sink.Driver().Run(n, window, nullptr) ? (m_sink.Driver().LastAnswerUs() - start) / 1e6 : -1;
    }
    bool OneAtATime(long n, std::vector<double>* rtt) override {
        m_sink.SetThreaded(false);
        return m_sink.Driver().Run(n, 1, rtt);
    }
    double Reconnect() override {
        const double t0 = NowUs();
        if (!m_client.Connect() || !Ready()) return -1;
        return (NowUs() - t0) / 1000;
    }
    std::string Error() const override { return "a heartbeat was not answered, or the sign-in failed"; }

protected:
    CWebSocketClient& m_client;
    EchoSink& m_sink;
};

// A thread that sends and waits, as the programs' threads do: sends n
// messages with at most window unanswered, each after the waiter has the
// answers before it; the seconds to the last answer, or -1.
double WaitingBurst(AnswerWaiter& waiter, const std::function<bool()>& send, long n, long window) {
    const double start = NowUs();
    for (long sent = 0; sent < n; ++sent) {
        if (!waiter.WaitFor(sent - window + 1) || !send()) return -1;
    }
    return waiter.WaitFor(n) ? (waiter.LastAnswerUs() - start) / 1e6 : -1;
}

// The same one at a time, each round trip timed on the waiting thread.
bool WaitingOneAtATime(AnswerWaiter& waiter, const std::function<bool()>& send, long n,
                       std::vector<double>* rtt) {
    for (long i = 0; i < n; ++i) {
        const double t0 = NowUs();
        if (!send() || !waiter.WaitFor(i + 1)) return false;
        rtt->push_back(NowUs() - t0);
    }
    return true;
}

// Our client as the programs use it: this thread sends each heartbeat
// through SendHeartbeat and waits for the sink to hand it the answer.
class WaitingThreadSide : public OursSide {
public:
    using OursSide::OursSide;
    double Burst(long n, long window) override {
        return WaitingBurst(
            Start(), [this] { return m_client.SendHeartbeat(); }, n, window);
    }
    bool OneAtATime(long n, std::vector<double>* rtt) override {
        return WaitingOneAtATime(
            Start(), [this] { return m_client.SendHeartbeat(); }, n, rtt);
    }

private:
    AnswerWaiter& Start() {
        m_sink.SetThreaded(true);
        m_sink.Waiter().Reset();
        return m_sink.Waiter();
    }
};

// The floor: the same heartbeats, written and read on this thread.  Like
// ours it writes each heartbeat from its record and reads each answer into
// one (the same JSON records), so that only the client differs.
//
// With a reader thread it is the floor of a client as the programs need
// one: a thread of its own reads all the time (the service may send at any
// moment), while a thread that sends waits until the reader hands it the
// answer through the same waiter as ours, so that both sides pay the same
// hop between two threads.
class FloorSide : public wsbench::Side {
public:
    FloorSide(nktest::NativeWsClient::Options options, std::string signIn, const std::string& computerNo,
              const CWebSocketClient& ours)
        : m_client(std::move(options)),
          m_signIn(std::move(signIn)),
          m_ours(ours),
          m_threaded(m_client.options().readerThread) {
        m_heartbeat.type = "request";
        m_heartbeat.data.userId = L"10001";
        m_heartbeat.data.computerNo = SOUI::SStringW(Utf8ToWide(computerNo));
    }
    ~FloorSide() override { StopReader(); }

    bool Ready() override { return m_client.ok() && (m_connected || (m_connected = Connect())); }
    double Burst(long n, long window) override {
        Renumber();
        if (m_threaded)
            return WaitingBurst(
                m_waiter, [this] { return Send(); }, n, window);
        long sent = 0, answered = 0;
        const double start = NowUs();
        while (answered < n) {
            if (sent < n && sent - answered < window) {
                if (!Send()) return Failed();
                ++sent;
            } else {
                if (!Answered()) return Failed();
                ++answered;
            }
        }
        return (NowUs() - start) / 1e6;
    }
    bool OneAtATime(long n, std::vector<double>* rtt) override {
        Renumber();
        if (m_threaded)
            return WaitingOneAtATime(
                m_waiter, [this] { return Send(); }, n, rtt);
        for (long i = 0; i < n; ++i) {
            const double t0 = NowUs();
            if (!Send() || !Answered()) return Failed() > 0;
            rtt->push_back(NowUs() - t0);
        }
        return true;
    }
    double Reconnect() override {
        const double t0 = NowUs();
        if (!(m_connected = Connect())) return -1;
        return (NowUs() - t0) / 1000;
    }
    std::string Error() const override {
        return m_client.error().empty() ? "a heartbeat was not answered" : m_client.error();
    }

private:
    // Numbers of the same length as ours at this point (no answer is due:
    // the reader waits for the next message).
    void Renumber() {
        m_trackId = m_ours.LastTrackId();
        m_answeredId.store(m_trackId);
        m_waiter.Reset();
    }
    double Failed() {
        m_connected = false;
        return -1;
    }
    // Signs in on this thread, then starts the reader when there is one.
    bool Connect() {
        StopReader();
        std::string reply;
        ++m_trackId;
        m_answeredId.store(m_trackId);
        if (!m_client.Connect() || !m_client.SendText(Fill(m_signIn, NowMsText(), m_trackId)) ||
            !m_client.ReadMessage(&reply) || reply.find("\"data\":true") == std::string::npos)
            return false;
        if (m_threaded) {
            m_reader = std::thread([this] {
                bool good = true;
                while (Answered(&good)) m_waiter.Answered(good);
                m_waiter.Failed();
            });
        }
        return true;
    }
    void StopReader() {
        if (!m_reader.joinable()) return;
        m_client.Interrupt();
        m_reader.join();
    }
    bool Send() {
        m_heartbeat.timestamp = NowMsText();
        m_heartbeat.trackId = std::to_string(++m_trackId);
        return m_client.SendText(m_heartbeat.ToJsonString());
    }
    // Reads one answer into its record and checks that it accepts the
    // oldest heartbeat not yet answered.  With the reader: false only when
    // the connection ended, *good telling a wrong answer.
    bool Answered(bool* good = nullptr) {
        if (!m_client.ReadMessage(&m_reply)) return false;
        SocketBoolReply reply;
        const bool right = reply.FromJson(m_reply) && reply.action == SOCKET_ACTION_HEART &&
                           reply.code == 0 && reply.data &&
                           SocketTrackIdValue(reply.trackId) == m_answeredId.fetch_add(1) + 1;
        if (good == nullptr) return right;
        *good = right;
        return true;
    }

    nktest::NativeWsClient m_client;
    std::string m_signIn, m_reply;
    SocketHeartInfo m_heartbeat;
    const CWebSocketClient& m_ours;
    const bool m_threaded;
    int64_t m_trackId = 0;
    std::atomic<int64_t> m_answeredId{0};  // the reader's, once it runs
    bool m_connected = false;
    AnswerWaiter m_waiter;
    std::thread m_reader;
};

// python3-websockets: push_peer.py does one run and prints its six figures.
std::optional<std::vector<double>> RunPython(const std::vector<std::string>& args, std::string* error) {
    std::vector<std::string> all = {ZARIX_PUSH_PEER_SCRIPT};
    all.insert(all.end(), args.begin(), args.end());
    std::string text;
    int status = -1;
    const bool ran = platform::RunAndCapture("/usr/bin/python3", all, 120000, &text, &status);
    std::vector<double> values;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (p < end && values.size() < 6) {
        while (p < end && *p == ' ') ++p;
        double v = 0;
        const auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc()) break;
        values.push_back(v);
        p = next;
    }
    if (!ran || status != 0 || values.size() != 6) {
        *error = "push_peer.py failed: " + text.substr(0, 200);
        return std::nullopt;
    }
    return values;
}

// The push service of the rows: push_echo_peer on an ephemeral port, with
// the cloud's certificate and key of its push host.
class EchoPeer {
public:
    bool Start(const std::string& tlsFolder, std::string* error) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            *error = "pipe failed";
            return false;
        }
        platform::SpawnOptions options;
        options.stdoutFd = fds[1];
        pid_ = platform::SpawnProcess(ZARIX_PUSH_ECHO_PEER,
                                      {tlsFolder + "/push.pem", tlsFolder + "/push.key"}, options);
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
        char line[64] = {};
        if (pid_ <= 0 || !out_ || !std::fgets(line, sizeof line, out_) ||
            std::from_chars(line, line + std::strlen(line), port_).ec != std::errc() || port_ <= 0) {
            *error = "push_echo_peer did not start";
            return false;
        }
        return true;
    }
    int Port() const { return port_; }
    // Stops the peer; its CPU time and the messages it answered.
    std::string Stop() {
        std::string report;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            char line[256] = {};
            if (out_ && std::fgets(line, sizeof line, out_)) report = line;
            platform::WaitProcess(pid_, 5000);
            pid_ = -1;
        }
        if (out_) std::fclose(out_);
        out_ = nullptr;
        return report;
    }
    ~EchoPeer() { Stop(); }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    int port_ = 0;
};

}  // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    NullLog nullLog;
    SOUI::SetLogManager(&nullLog);
    testsupport::LocalCloud cloud;
    std::string error;
    // Reconnecting: a bound far below 1.  Our reconnect ends the previous
    // connection's I/O thread and starts one for the new connection, which
    // the floor does not, and it comes at most once per reconnect period;
    // the row guards against what once cost ten times the floor (the TLS
    // context loaded anew for every connection).
    const std::vector<benchtable::Metric> metrics =
        wsbench::Metrics("push heartbeat", kPlan, 0.95, 0.95, 0.5);
    if (!cloud.Start(&error)) {
        for (const auto& m : metrics)
            benchtable::PrintErrorRow(m.quantity, "local cloud did not start: " + error);
        return 2;
    }
    EchoPeer echo;
    if (!echo.Start(std::filesystem::path(cloud.CaFile()).parent_path().string(), &error)) {
        for (const auto& m : metrics) benchtable::PrintErrorRow(m.quantity, error);
        return 2;
    }
    // Every service on the cloud but the push host, which names the peer.
    Json::Value clientSettings = cloud.ClientSettings();
    Json::Value connectTo(Json::arrayValue);
    for (const Json::Value& entry : clientSettings["connectTo"])
        if (entry.asString().rfind(std::string(kPushHost) + ":", 0) != 0) connectTo.append(entry);
    connectTo.append(std::string(kPushHost) + ":443:127.0.0.1:" + std::to_string(echo.Port()));
    clientSettings["connectTo"] = connectTo;
    const std::filesystem::path settings =
        std::filesystem::temp_directory_path() / ("bench-push-" + std::to_string(getpid()) + ".json");
    std::ofstream(settings) << clientSettings.toStyledString();
    setenv("ZARIX_SETTINGS", settings.c_str(), 1);
    BuildSettings::Reload();

    const Json::Value ticket = cloud.SignOn("demo");
    UserInfo user;
    user.userId = "10001";
    user.fid = ticket["tgt"].asString();
    CUserInfo::SetUserInfo(user, false);

    CWebSocketClient client(false);
    EchoSink sink(client);
    client.SetSink(&sink);
    client.Connect();

    // The floor signs in as another computer of the same account.
    const std::string computer = WideToUtf8(CAppContext::GetInstance().GetDeviceUuid().str());
    const std::string heartbeat = HeartbeatTemplate();
    std::string peerHeartbeat = heartbeat;
    peerHeartbeat.replace(peerHeartbeat.find(computer), computer.size(), "PEER-" + computer.substr(5));
    SocketDataInfo<SocketData> signIn;
    signIn.action = SOCKET_ACTION_LOGIN;
    signIn.type = "request";
    signIn.timestamp = kStampMark;
    signIn.trackId = kTrackMark;
    signIn.data.userId = L"10001";
    signIn.data.computerNo = SOUI::SStringW(Utf8ToWide("PEER-" + computer.substr(5)));
    signIn.data.token = SOUI::SStringW(Utf8ToWide(ticket["printToken"].asString()));
    signIn.data.useType = L"client";
    const std::string signInText = signIn.ToJsonString();

    nktest::NativeWsClient::Options native;
    native.host = kPushHost;
    native.port = static_cast<uint16_t>(echo.Port());
    native.path = "/iot";
    native.caFile = cloud.CaFile();
    OursSide oursSide(client, sink);
    FloorSide floorSide(native, signInText, "PEER-" + computer.substr(5), client);
    wsbench::InterleavedPair pair(oursSide, floorSide, kPlan);

    std::printf("push benchmark over wss on loopback (push_echo_peer), heartbeat of %zu bytes (floor %zu)\n",
                Fill(heartbeat, NowMsText(), 1000).size(), Fill(peerHeartbeat, NowMsText(), 1000).size());
    const benchtable::Comparison c = benchtable::Compare(
        metrics, [&](std::string* e) { return pair.Run(0, e); },
        [&](std::string* e) { return pair.Run(1, e); }, kPairs);
    bool pass = benchtable::PrintRows(metrics, c, "OpenSSL floor");

    // As the programs send: a thread that sends and waits, against the floor
    // with a reader thread that hands it the answers the same way.  Its tail
    // (p99) is the scheduler's wake-up of the waiting thread on a loaded
    // machine, so only the median and the rates have goals; reconnecting is
    // the rows' above.
    std::vector<benchtable::Metric> threaded =
        wsbench::Metrics("push heartbeat from a waiting thread", kPlan, 0.95, 0.95, 0);
    threaded[2].goal = 0;
    WaitingThreadSide waitingSide(client, sink);
    nktest::NativeWsClient::Options readerNative = native;
    readerNative.readerThread = true;
    FloorSide readerFloorSide(readerNative, signInText, "PEER-" + computer.substr(5), client);
    wsbench::InterleavedPair threadedPair(waitingSide, readerFloorSide, kPlan);
    const benchtable::Comparison t = benchtable::Compare(
        threaded, [&](std::string* e) { return threadedPair.Run(0, e); },
        [&](std::string* e) { return threadedPair.Run(1, e); }, kPairs);
    pass &= benchtable::PrintRows(threaded, t, "OpenSSL floor, reader thread");

    // What the hop costs: the same waiting thread against the floor that
    // reads on the thread that sent, which no program that takes unasked
    // messages can do.
    std::vector<benchtable::Metric> hop = threaded;
    for (auto& m : hop) {
        m.quantity += " (one-thread floor)";
        m.goal = 0;
    }
    wsbench::InterleavedPair hopPair(waitingSide, floorSide, kPlan);
    const benchtable::Comparison h = benchtable::Compare(
        hop, [&](std::string* e) { return hopPair.Run(0, e); },
        [&](std::string* e) { return hopPair.Run(1, e); }, kPythonPairs);
    benchtable::PrintRows(hop, h, "OpenSSL floor");

    const std::vector<std::string> pythonArgs = {std::to_string(echo.Port()),
                                                 cloud.CaFile(),
                                                 signInText,
                                                 peerHeartbeat,
                                                 std::to_string(kPlan.burst),
                                                 std::to_string(kPlan.window),
                                                 std::to_string(kPlan.sequential),
                                                 std::to_string(kPlan.reconnects)};
    std::vector<benchtable::Metric> info = metrics;
    for (auto& m : info) {
        m.quantity += " (python3-websockets)";
        m.goal = 0;
    }
    auto ours = [&](std::string* e) -> std::optional<std::vector<double>> {
        std::optional<std::vector<std::vector<double>>> values = wsbench::Measure({&oursSide}, kPlan, e);
        if (!values) return std::nullopt;
        return values->front();
    };
    const benchtable::Comparison p = benchtable::Compare(
        info, ours, [&](std::string* e) { return RunPython(pythonArgs, e); }, kPythonPairs);
    benchtable::PrintRows(info, p, "python3-websockets");

    client.Stop();
    // How much of a round trip the server took: its CPU per message against
    // the clients' rows.
    std::printf("push_echo_peer: %s", echo.Stop().c_str());
    std::filesystem::remove(settings);
    SOUI::SetLogManager(nullptr);
    return c.ok && t.ok && h.ok ? (pass ? 0 : 1) : 2;
}
