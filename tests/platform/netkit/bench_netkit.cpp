// Round trips of small WebSocket messages through the local websockets
// server over TLS: our client against python3-websockets' client in the
// same run.  Prints p50 and p99 round-trip times and messages per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "peerfixture.h"
#include "platform/netkit/httpclient.h"

extern char** environ;

namespace {

using namespace platform;
using nktest::Shared;
using Clock = std::chrono::steady_clock;

constexpr int kMessages = 10000;

struct Result {
    double p50us = 0, p99us = 0, perSecond = 0, seconds = 0;
    bool ok = false;
};
Result g_ours, g_python;

// Waits for each echo on a condition variable, as a caller of the kit would.
class EchoWaiter : public CHttpClientListener {
public:
    EnHandleResult OnHandShake(CHttpClient* sender) override {
        return sender->SendRequest("GET", "bench", {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}})
                   ? HR_OK
                   : HR_ERROR;
    }
    EnHandleResult OnUpgrade(CHttpClient*, EnHttpUpgradeType) override {
        std::lock_guard<std::mutex> lock(mu_);
        upgraded_ = true;
        cv_.notify_all();
        return HR_OK;
    }
    EnHandleResult OnWSMessageBody(CHttpClient*, const uint8_t* data, size_t length) override {
        std::lock_guard<std::mutex> lock(mu_);
        last_.assign(reinterpret_cast<const char*>(data), length);
        ++received_;
        cv_.notify_all();
        return HR_OK;
    }
    EnHandleResult OnClose(CHttpClient*, EnSocketOperation, int) override {
        std::lock_guard<std::mutex> lock(mu_);
        closed_ = true;
        cv_.notify_all();
        return HR_OK;
    }
    bool WaitUpgraded() {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return upgraded_ || closed_; }) && upgraded_;
    }
    // Waits until n messages have come in; returns the last one.
    bool WaitReceived(long n, std::string& last) {
        std::unique_lock<std::mutex> lock(mu_);
        if (!cv_.wait_for(lock, std::chrono::seconds(5), [&] { return received_ >= n || closed_; }))
            return false;
        last = last_;
        return received_ >= n;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool upgraded_ = false, closed_ = false;
    long received_ = 0;
    std::string last_;
};

double Percentile(std::vector<double>& v, int p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * p / 100)];
}

void BM_NetkitEcho(benchmark::State& state) {
    if (!Shared().peer || !Shared().peer->ok()) {
        state.SkipWithError("the Python peer did not start");
        return;
    }
    for (auto _ : state) {
        EchoWaiter waiter;
        THttpClientOptions options;
        options.caFile = Shared().certs.Path("ca.pem");
        CHttpClient client(&waiter, options);
        if (!client.Start(Shared().peer->Url("ws_tls")) || !waiter.WaitUpgraded()) {
            state.SkipWithError("no connection");
            return;
        }
        std::vector<double> samples;
        samples.reserve(kMessages);
        std::string last;
        const auto start = Clock::now();
        for (int i = 0; i < kMessages; ++i) {
            const std::string message = "{\"action\":2,\"trackId\":\"" + std::to_string(i) + "\"}\n";
            const auto t0 = Clock::now();
            if (!client.SendText(message) || !waiter.WaitReceived(i + 1, last) || last != message) {
                state.SkipWithError("echo failed");
                return;
            }
            samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        g_ours = {Percentile(samples, 50), Percentile(samples, 99), kMessages / seconds, seconds, true};
        client.Stop();
    }
    state.counters["p50_us"] = g_ours.p50us;
    state.counters["p99_us"] = g_ours.p99us;
    state.counters["msgs_per_s"] = g_ours.perSecond;
}

// Runs bench_client.py and reads its one line of figures.
void BM_PythonWebsocketsEcho(benchmark::State& state) {
    if (!Shared().peer || !Shared().peer->ok()) {
        state.SkipWithError("the Python peer did not start");
        return;
    }
    for (auto _ : state) {
        const char* src = std::getenv("ZARIX_SOURCE_DIR");
        std::vector<std::string> args = {"/usr/bin/python3",
                                         std::string(src) + "/tests/platform/netkit/bench_client.py",
                                         "--url",
                                         Shared().peer->Url("ws_tls") + "/bench",
                                         "--cafile",
                                         Shared().certs.Path("ca.pem"),
                                         "--count",
                                         std::to_string(kMessages)};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string text;
        char buf[256];
        ssize_t n;
        while (rc == 0 && (n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        if (rc == 0) waitpid(pid, &status, 0);
        Result r;
        // "p50_us=.. p99_us=.. msgs_per_s=.. total_s=..", read without the locale.
        auto field = [&](const char* key, double* value) {
            size_t at = text.find(std::string(key) + "=");
            if (at == std::string::npos) return false;
            const char* begin = text.data() + at + std::strlen(key) + 1;
            return std::from_chars(begin, text.data() + text.size(), *value).ec == std::errc();
        };
        if (!field("p50_us", &r.p50us) || !field("p99_us", &r.p99us) || !field("msgs_per_s", &r.perSecond) ||
            !field("total_s", &r.seconds)) {
            state.SkipWithError("the Python client failed");
            return;
        }
        r.ok = true;
        g_python = r;
        state.SetIterationTime(r.seconds);
    }
    state.counters["p50_us"] = g_python.p50us;
    state.counters["p99_us"] = g_python.p99us;
    state.counters["msgs_per_s"] = g_python.perSecond;
}

BENCHMARK(BM_NetkitEcho)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonWebsocketsEcho)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("ZARIX_SOURCE_DIR", NETKIT_SOURCE_ROOT, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ours.ok && g_python.ok) {
        std::fflush(stdout);
        std::printf(
            "%d round trips over wss: netkit p50 %.1f us, p99 %.1f us, %.0f msg/s; "
            "python3-websockets p50 %.1f us, p99 %.1f us, %.0f msg/s; netkit %s\n",
            kMessages, g_ours.p50us, g_ours.p99us, g_ours.perSecond, g_python.p50us, g_python.p99us,
            g_python.perSecond, g_ours.perSecond >= g_python.perSecond ? "at least as fast" : "SLOWER");
        return g_ours.perSecond >= g_python.perSecond ? 0 : 1;
    }
    return 1;
}
