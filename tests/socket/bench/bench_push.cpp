// Pushes from the local cloud to one signed-in client: 10,000 job messages
// in one burst, then 1,000 one at a time, through our client and, in the same
// run, through a python3-websockets client of the same service (push_peer.py).
// Prints the messages per second the sink handled and the p50/p99 time from
// the service's send to the sink (both sides read CLOCK_MONOTONIC), then the
// time from a restarted listener to a new signed-in connection.  No bar: the
// figures are for the note.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "platform/soui/core/slog.h"
#include "socket/websocketclient.h"
#include "tests/support/localcloud.h"
#include "usersystem/ctoken.h"
#include "usersystem/userinfo.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBurst = 10000;
constexpr int kPaced = 1000;
constexpr int kReconnects = 5;

// The client's lines are formatted as in the program and then dropped.
struct NullLog : SOUI::ILogMgr {
    void Log(int, const char*, const char*) override {}
};

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Records the arrival time of each job push.
class TimingSink : public IWebSocketSink {
public:
    explicit TimingSink(size_t capacity) : m_arrivals(capacity) {}
    void OnMessage(int action, SocketInfo* info) override {
        if (action != SOCKET_ACTION_JOB_CHANGED || info == nullptr || info->code != 0) return;
        auto* job = static_cast<SocketDataInfo<_PrintInfo>*>(info);
        if (job->data.printNo.IsEmpty()) return;
        const size_t i = m_count.load(std::memory_order_relaxed);
        if (i < m_arrivals.size()) m_arrivals[i] = NowNs();
        m_count.store(i + 1, std::memory_order_release);
    }
    void Reset() { m_count = 0; }
    size_t Count() const { return m_count.load(std::memory_order_acquire); }
    std::vector<int64_t> Arrivals() const { return {m_arrivals.begin(), m_arrivals.begin() + Count()}; }

private:
    std::vector<int64_t> m_arrivals;
    std::atomic<size_t> m_count{0};
};

struct Figures {
    double perSecond = 0, p50us = 0, p99us = 0;
    bool ok = false;
};

Figures Measure(const std::vector<int64_t>& sent, const std::vector<int64_t>& arrived) {
    Figures f;
    if (sent.empty() || sent.size() != arrived.size()) return f;
    std::vector<double> latency;
    for (size_t i = 0; i < sent.size(); ++i) latency.push_back((arrived[i] - sent[i]) / 1000.0);
    std::sort(latency.begin(), latency.end());
    f.p50us = latency[latency.size() / 2];
    f.p99us = latency[std::min(latency.size() - 1, latency.size() * 99 / 100)];
    const double seconds = (arrived.back() - sent.front()) / 1e9;
    f.perSecond = seconds > 0 ? sent.size() / seconds : 0;
    f.ok = true;
    return f;
}

std::vector<int64_t> Numbers(const Json::Value& array) {
    std::vector<int64_t> out;
    for (const auto& v : array) out.push_back(v.asInt64());
    return out;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The Python peer with a pipe to its standard input and one from its output.
class Peer {
public:
    explicit Peer(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> all = {"/usr/bin/python3", ZARIX_PUSH_PEER_SCRIPT};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = fdopen(out[0], "r");
    }
    ~Peer() {
        if (m_in >= 0) close(m_in);
        if (m_out) fclose(m_out);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    std::string ReadLine() {
        std::string line;
        if (!m_out) return line;
        int c;
        while ((c = fgetc(m_out)) != EOF && c != '\n') line += static_cast<char>(c);
        return line;
    }
    void WriteLine(const std::string& line) {
        const std::string text = line + "\n";
        if (write(m_in, text.data(), text.size()) < 0) perror("peer");
    }
    bool ok() const { return m_pid > 0 && m_out != nullptr; }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    FILE* m_out = nullptr;
};

void Print(const char* who, const char* what, const Figures& f) {
    if (!f.ok) {
        std::printf("%-8s %-26s failed\n", who, what);
        return;
    }
    std::printf("%-8s %-26s %9.0f msg/s   p50 %8.1f us   p99 %8.1f us\n", who, what, f.perSecond, f.p50us,
                f.p99us);
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    NullLog nullLog;
    SOUI::SetLogManager(&nullLog);
    testsupport::LocalCloud cloud;
    std::string error;
    if (!cloud.Start(&error)) {
        std::fprintf(stderr, "local cloud did not start: %s\n", error.c_str());
        return 2;
    }
    const std::filesystem::path settings =
        std::filesystem::temp_directory_path() / ("bench-push-" + std::to_string(getpid()) + ".json");
    std::ofstream(settings) << cloud.ClientSettings().toStyledString();
    setenv("ZARIX_SETTINGS", settings.c_str(), 1);
    BuildSettings::Reload();

    const Json::Value ticket = cloud.SignOn("demo");
    UserInfo user;
    user.userId = "10001";
    user.fid = ticket["tgt"].asString();
    CUserInfo::SetUserInfo(user, false);
    const std::string computer = WideToUtf8(CAppContext::GetInstance().GetDeviceUuid().str());
    Json::Value printerSpec;
    printerSpec["user"] = "demo";
    printerSpec["equipmentSn"] = "bench";
    printerSpec["computerNo"] = computer;
    const Json::Value printer = cloud.CreatePrinter(printerSpec);
    Json::Value jobSpec;
    jobSpec["user"] = "demo";
    jobSpec["equipmentId"] = printer["id"];
    const std::string printNo = cloud.AdminJson("POST", "/admin/jobs", jobSpec)["printNo"].asString();

    TimingSink sink(kBurst);
    TWebSocketClientOptions options;
    CWebSocketClient client(false, options);
    client.SetSink(&sink);
    if (!client.Connect() ||
        !WaitFor([&] { return client.GetState() == SOCKET_STATE_SIGNED_IN; }, std::chrono::seconds(10))) {
        std::fprintf(stderr, "our client did not sign in\n");
        return 1;
    }
    const int ours = cloud.PushConnections()[0]["id"].asInt();

    // The peer signs in as another computer of the same account.
    const std::string peerComputer = "PEER-" + computer;
    const std::vector<std::string> peerArgs = {std::to_string(cloud.Port("push")), cloud.CaFile(),
                                               ticket["printToken"].asString(), "10001", peerComputer};
    std::vector<std::string> recvArgs = {"recv"};
    recvArgs.insert(recvArgs.end(), peerArgs.begin(), peerArgs.end());

    auto push = [&](int connection, int count) {
        Json::Value spec;
        spec["action"] = SOCKET_ACTION_JOB_CHANGED;
        spec["printNo"] = printNo;
        spec["connection"] = connection;
        spec["count"] = count;
        return Numbers(cloud.Push(spec)["sentNs"]);
    };
    auto peerConnection = [&]() {
        int id = 0;
        for (const auto& c : cloud.PushConnections())
            if (c["closed"].isNull() && c["computerNo"].asString() == peerComputer) id = c["id"].asInt();
        return id;
    };
    // One run of count pushes to our client (paced: one admin call each).
    auto runOurs = [&](int count, bool paced) {
        sink.Reset();
        std::vector<int64_t> sent;
        if (paced) {
            for (int i = 0; i < count; ++i) {
                const auto one = push(ours, 1);
                sent.insert(sent.end(), one.begin(), one.end());
                WaitFor([&] { return sink.Count() >= static_cast<size_t>(i + 1); }, std::chrono::seconds(10));
            }
        } else {
            sent = push(ours, count);
        }
        WaitFor([&] { return sink.Count() >= static_cast<size_t>(count); }, std::chrono::seconds(60));
        return Measure(sent, sink.Arrivals());
    };
    auto runPeer = [&](int count, bool paced) {
        Figures failed;
        Peer peer(recvArgs);
        if (!peer.ok() || peer.ReadLine() != "ready") return failed;
        const int id = peerConnection();
        peer.WriteLine(std::to_string(count));
        std::vector<int64_t> sent;
        if (paced) {
            for (int i = 0; i < count; ++i) {
                const auto one = push(id, 1);
                sent.insert(sent.end(), one.begin(), one.end());
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        } else {
            sent = push(id, count);
        }
        Json::Value arrivals;
        const std::string line = peer.ReadLine();
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        if (!reader->parse(line.data(), line.data() + line.size(), &arrivals, nullptr)) return failed;
        return Measure(sent, Numbers(arrivals));
    };

    std::printf("push benchmark: %d job messages in a burst, %d one at a time, over wss on loopback\n",
                kBurst, kPaced);
    runOurs(500, false);  // warm-up
    Print("ours", "burst of 10000", runOurs(kBurst, false));
    Print("python", "burst of 10000", runPeer(kBurst, false));
    Print("ours", "one at a time (1000)", runOurs(kPaced, true));
    Print("python", "one at a time (1000)", runPeer(kPaced, true));

    // A restarted listener: from the listener's return to a signed-in
    // connection, with Connect called at once (the reconnect task calls it
    // within its 10 s period).
    std::vector<double> reconnect;
    for (int i = 0; i < kReconnects; ++i) {
        cloud.PushListener(false);
        WaitFor([&] { return client.GetState() == SOCKET_STATE_CLOSED; }, std::chrono::seconds(10));
        cloud.PushListener(true);
        const auto start = Clock::now();
        client.Connect();
        if (!WaitFor([&] { return client.GetState() == SOCKET_STATE_SIGNED_IN; }, std::chrono::seconds(10)))
            break;
        reconnect.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::vector<std::string> connectArgs = {"connect"};
    connectArgs.insert(connectArgs.end(), peerArgs.begin(), peerArgs.end());
    connectArgs.push_back(std::to_string(kReconnects));
    Peer peer(connectArgs);
    const std::string peerMs = peer.ok() ? peer.ReadLine() : "failed";
    std::printf("ours     reconnect to signed in   median %.1f ms of %zu (the print token is cached)\n",
                Median(reconnect), reconnect.size());
    std::printf("python   connect to signed in     median %s ms of %d\n", peerMs.c_str(), kReconnects);

    std::filesystem::remove(settings);
    SOUI::SetLogManager(nullptr);
    return 0;
}
