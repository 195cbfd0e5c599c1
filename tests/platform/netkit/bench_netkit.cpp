// The network kit's WebSocket client against its floor, a minimal blocking
// OpenSSL client (nativewsclient.h), on the python3-websockets echo server of
// the tests (wspeer.py, TLS with the test CA, certificate and host name
// verified by both), in interleaved pairs (wsbench.h): small text messages
// echoed in a burst with a bounded number unanswered, one at a time, and new
// connections.  Our echoes are handled where the kit hands them over, on its
// I/O thread, which sends the next message from there, as the floor does on
// its one thread.  python3-websockets' own client (bench_client.py) gives
// information rows.

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nativewsclient.h"
#include "peerfixture.h"
#include "platform/netkit/httpclient.h"
#include "platform/process/process.h"
#include "wsbench.h"

namespace {

using namespace platform;
using nktest::Shared;
using wsbench::NowUs;

constexpr wsbench::Plan kPlan;
constexpr int kPairs = 9;
constexpr int kPythonPairs = 5;

std::string Message(long i) {
    return "{\"action\":2,\"trackId\":\"" + std::to_string(i) + "\"}\n";
}

// Our side: each echo, checked on the kit's I/O thread, sends the next
// message from there.
class OursSide : public wsbench::Side, public CHttpClientListener {
public:
    explicit OursSide(const std::string& url)
        : m_url(url), m_driver([this](long i) { return m_client->SendText(Message(i)); }) {
        THttpClientOptions options;
        options.caFile = Shared().certs.Path("ca.pem");
        // Straight to the address the floor connects to; TLS still
        // verifies the URL's host name.
        options.connectTo = {"localhost::127.0.0.1:"};
        m_client = std::make_unique<CHttpClient>(this, options);
    }
    ~OursSide() override { m_client->Stop(); }

    bool Ready() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_upgraded) return true;
        }
        return Reconnect() >= 0;
    }
    double Burst(long n, long window) override {
        const double start = NowUs();
        return m_driver.Run(n, window, nullptr) ? (m_driver.LastAnswerUs() - start) / 1e6 : -1;
    }
    bool OneAtATime(long n, std::vector<double>* rtt) override { return m_driver.Run(n, 1, rtt); }
    double Reconnect() override {
        const double t0 = NowUs();
        m_client->Stop();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_upgraded = m_closed = false;
        }
        if (!m_client->Start(m_url)) return -1;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_upgraded || m_closed; }) ||
            !m_upgraded)
            return -1;
        return (NowUs() - t0) / 1000;
    }
    std::string Error() const override { return "an echo failed or the connection did not come up"; }

    EnHandleResult OnHandShake(CHttpClient* sender) override {
        return sender->SendRequest("GET", "bench", {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}})
                   ? HR_OK
                   : HR_ERROR;
    }
    EnHandleResult OnUpgrade(CHttpClient*, EnHttpUpgradeType) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_upgraded = true;
        m_cv.notify_all();
        return HR_OK;
    }
    EnHandleResult OnClose(CHttpClient*, EnSocketOperation, int) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
            m_cv.notify_all();
        }
        m_driver.Failed();
        return HR_OK;
    }
    EnHandleResult OnWSMessageBody(CHttpClient*, const uint8_t* data, size_t length) override {
        const std::string_view text(reinterpret_cast<const char*>(data), length);
        m_driver.Answered([&](long i) { return text == Message(i); });
        return HR_OK;
    }

private:
    std::string m_url;
    std::unique_ptr<CHttpClient> m_client;
    wsbench::EchoDriver m_driver;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_upgraded = false, m_closed = false;
};

// The floor: the same messages, written and read on this thread.
class FloorSide : public wsbench::Side {
public:
    explicit FloorSide(nktest::NativeWsClient::Options options) : m_client(std::move(options)) {}

    bool Ready() override { return m_client.ok() && (m_connected || (m_connected = m_client.Connect())); }
    double Burst(long n, long window) override {
        long sent = 0, answered = 0;
        const double start = NowUs();
        while (answered < n) {
            if (sent < n && sent - answered < window) {
                if (!m_client.SendText(Message(sent++))) return Failed();
            } else {
                if (!m_client.ReadMessage(&m_echo) || m_echo != Message(answered++)) return Failed();
            }
        }
        return (NowUs() - start) / 1e6;
    }
    bool OneAtATime(long n, std::vector<double>* rtt) override {
        for (long i = 0; i < n; ++i) {
            const double t0 = NowUs();
            if (!m_client.SendText(Message(i)) || !m_client.ReadMessage(&m_echo) || m_echo != Message(i))
                return Failed() > 0;
            rtt->push_back(NowUs() - t0);
        }
        return true;
    }
    double Reconnect() override {
        const double t0 = NowUs();
        if (!(m_connected = m_client.Connect())) return -1;
        return (NowUs() - t0) / 1000;
    }
    std::string Error() const override {
        return m_client.error().empty() ? "an echo did not match" : m_client.error();
    }

private:
    double Failed() {
        m_connected = false;
        return -1;
    }

    nktest::NativeWsClient m_client;
    std::string m_echo;
    bool m_connected = false;
};

// bench_client.py: one run of kPlan.sequential echoes one at a time; its
// p50 and p99 in us.
std::optional<std::vector<double>> RunPython(const std::string& url, std::string* error) {
    const std::vector<std::string> args = {
        std::string(NETKIT_SOURCE_ROOT) + "/tests/platform/netkit/bench_client.py",
        "--url",
        url + "/bench",
        "--cafile",
        Shared().certs.Path("ca.pem"),
        "--count",
        std::to_string(kPlan.sequential)};
    std::string text;
    int status = -1;
    const bool ran = platform::RunAndCapture("/usr/bin/python3", args, 120000, &text, &status);
    // "p50_us=.. p99_us=.. msgs_per_s=.. total_s=..", read without the locale.
    auto field = [&](const char* key, double* value) {
        const size_t at = text.find(std::string(key) + "=");
        if (at == std::string::npos) return false;
        const char* begin = text.data() + at + std::strlen(key) + 1;
        return std::from_chars(begin, text.data() + text.size(), *value).ec == std::errc();
    };
    std::vector<double> values(2);
    if (!ran || status != 0 || !field("p50_us", &values[0]) || !field("p99_us", &values[1])) {
        *error = "bench_client.py failed: " + text.substr(0, 200);
        return std::nullopt;
    }
    return values;
}

}  // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<benchtable::Metric> metrics = wsbench::Metrics("netkit", kPlan, 0.95, 0.95, 0.5);
    if (!Shared().peer || !Shared().peer->ok()) {
        for (const auto& m : metrics) benchtable::PrintErrorRow(m.quantity, "the Python peer did not start");
        return 2;
    }
    const std::string url = Shared().peer->Url("ws_tls");
    OursSide ours(url);
    nktest::NativeWsClient::Options native;
    native.host = "localhost";
    native.port = static_cast<uint16_t>(Shared().peer->Port("ws_tls"));
    native.path = "/bench";
    native.caFile = Shared().certs.Path("ca.pem");
    FloorSide floor(native);

    // Reconnecting is bounded far below 1 (see bench_push): the kit ends the
    // previous connection's I/O thread and starts one for the next.
    wsbench::InterleavedPair pair(ours, floor, kPlan);
    const benchtable::Comparison c = benchtable::Compare(
        metrics, [&](std::string* e) { return pair.Run(0, e); },
        [&](std::string* e) { return pair.Run(1, e); }, kPairs);
    const bool pass = benchtable::PrintRows(metrics, c, "OpenSSL floor");

    const std::vector<benchtable::Metric> info = {
        {metrics[1].quantity + " (python3-websockets)", "us", benchtable::Better::Lower, 0},
        {metrics[2].quantity + " (python3-websockets)", "us", benchtable::Better::Lower, 0},
    };
    auto oursOnly = [&](std::string* e) -> std::optional<std::vector<double>> {
        std::optional<std::vector<std::vector<double>>> values = wsbench::Measure({&ours}, kPlan, e);
        if (!values) return std::nullopt;
        return std::vector<double>{values->front()[1], values->front()[2]};
    };
    const benchtable::Comparison p = benchtable::Compare(
        info, oursOnly, [&](std::string* e) { return RunPython(url, e); }, kPythonPairs);
    benchtable::PrintRows(info, p, "python3-websockets");
    return c.ok ? (pass ? 0 : 1) : 2;
}
