// Measurement of WebSocket clients side by side, for the benchmarks that
// hold a client to its floor (nativewsclient.h).  Each side echoes messages
// through the same server: a burst with a bounded number unanswered (the
// rate), messages one at a time (round trips), and new connections.  The
// sides take turns in short blocks, the order turning every block, so that a
// shared machine's load falls on both alike; InterleavedPair hands one such
// measurement to both sides of a pair of benchtable::Compare.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/benchtable.h"

namespace wsbench {

inline double NowUs() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU time of this process (every thread; no child's) in us.
inline double ProcessCpuUs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

inline double Percentile(std::vector<double> v, int p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * static_cast<size_t>(p) / 100)];
}

// Drives the echoes of a client whose answers arrive on its own thread, the
// way the floor drives its own on its one thread: each answer sends the next
// message from where it is handed over, so that no thread of the benchmark
// stands between an answer and the next message.
class EchoDriver {
public:
    // send(i) sends message i of a run (0, 1, ...); it runs under the
    // driver's lock, so that messages go out in their order.
    explicit EchoDriver(std::function<bool(long)> send) : m_send(std::move(send)) {}

    // Sends window messages, then one per answer until total are answered;
    // records each round trip when window is 1.  False when a message could
    // not go out, an answer was wrong or none came for 10 s.
    bool Run(long total, long window, std::vector<double>* rtt) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_total = total;
        m_sent = m_answered = 0;
        m_failed = false;
        m_rtt = rtt;
        for (long i = 0; i < std::min(window, total); ++i) {
            if (!SendNextNoLock()) return false;
        }
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] {
            return m_answered >= m_total || m_failed;
        }) && !m_failed;
    }
    double LastAnswerUs() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastUs;
    }

    // An answer came (on the client's thread): right(i) tells whether it
    // answers message i.
    void Answered(const std::function<bool(long)>& right) {
        const double now = NowUs();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!right(m_answered)) m_failed = true;
        if (m_rtt) m_rtt->push_back(now - m_sentUs);
        m_lastUs = now;
        ++m_answered;
        if (!m_failed && m_sent < m_total && !SendNextNoLock()) m_failed = true;
        if (m_answered >= m_total || m_failed) m_cv.notify_all();
    }
    // The connection ended: a run in progress fails.
    void Failed() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failed = true;
        m_cv.notify_all();
    }

private:
    // The caller holds m_mutex.
    bool SendNextNoLock() {
        m_sentUs = NowUs();
        return m_send(m_sent++);
    }

    std::function<bool(long)> m_send;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    long m_total = 0, m_sent = 0, m_answered = 0;
    bool m_failed = false;
    double m_sentUs = 0, m_lastUs = 0;
    std::vector<double>* m_rtt = nullptr;
};

// One side of the comparison, in steps that a measurement interleaves.
class Side {
public:
    virtual ~Side() = default;
    // Connected (and signed in where the server asks for it); connects when not.
    virtual bool Ready() = 0;
    // n messages with at most window unanswered: the seconds from the first
    // send to the last answer, or a negative value on failure.
    virtual double Burst(long n, long window) = 0;
    // n messages one at a time; adds each round trip in us.
    virtual bool OneAtATime(long n, std::vector<double>* rtt) = 0;
    // A new connection, ready: ms, or a negative value on failure.
    virtual double Reconnect() = 0;
    virtual std::string Error() const = 0;
};

struct Plan {
    long burst = 4000;       // messages of the rate phase
    long window = 32;        // most unanswered in it
    long sequential = 3000;  // messages one at a time
    int reconnects = 10;
    int blocks = 10;  // turns per phase
};

// The metrics Measure gives, in its order; goals as the caller sets them.
inline std::vector<benchtable::Metric> Metrics(const std::string& what, const Plan& plan, double rateGoal,
                                               double latencyGoal, double reconnectGoal) {
    const std::string burst = std::to_string(plan.burst), seq = std::to_string(plan.sequential);
    return {
        {what + " echo rate, " + burst + " messages, " + std::to_string(plan.window) + " unanswered at most",
         "msg/s", benchtable::Better::Higher, rateGoal},
        {what + " round trip p50, " + seq + " messages one at a time", "us", benchtable::Better::Lower,
         latencyGoal},
        {what + " round trip p99, " + seq + " messages one at a time", "us", benchtable::Better::Lower,
         latencyGoal},
        {what + " sequential rate, " + seq + " messages one at a time", "msg/s", benchtable::Better::Higher,
         rateGoal},
        {what + " reconnect (median of " + std::to_string(plan.reconnects) + ")", "ms",
         benchtable::Better::Lower, reconnectGoal},
        {what + " client CPU per message (both echo phases)", "us", benchtable::Better::Lower, 0},
    };
}

// Measures the sides in interleaved blocks: the values of each side in the
// order of Metrics.
inline std::optional<std::vector<std::vector<double>>> Measure(const std::vector<Side*>& sides,
                                                               const Plan& plan, std::string* error) {
    struct Totals {
        double burstSeconds = 0, sequentialSeconds = 0, cpuUs = 0;
        std::vector<double> rtt, reconnect;
    };
    std::vector<Totals> totals(sides.size());
    auto fail = [&](Side* side) {
        *error = side->Error();
        return std::nullopt;
    };
    for (Side* side : sides) {
        if (!side->Ready()) return fail(side);
    }
    for (int block = 0; block < plan.blocks; ++block) {
        for (size_t k = 0; k < sides.size(); ++k) {
            const size_t i = block % 2 == 0 ? k : sides.size() - 1 - k;
            const double cpu0 = ProcessCpuUs();
            const double seconds = sides[i]->Burst(plan.burst / plan.blocks, plan.window);
            const double t0 = NowUs();
            if (seconds < 0 || !sides[i]->OneAtATime(plan.sequential / plan.blocks, &totals[i].rtt))
                return fail(sides[i]);
            totals[i].sequentialSeconds += (NowUs() - t0) / 1e6;
            totals[i].cpuUs += ProcessCpuUs() - cpu0;
            totals[i].burstSeconds += seconds;
        }
    }
    for (int round = 0; round < plan.reconnects; ++round) {
        for (size_t k = 0; k < sides.size(); ++k) {
            const size_t i = round % 2 == 0 ? k : sides.size() - 1 - k;
            const double ms = sides[i]->Reconnect();
            if (ms < 0) return fail(sides[i]);
            totals[i].reconnect.push_back(ms);
        }
    }
    std::vector<std::vector<double>> out;
    for (const Totals& t : totals) {
        out.push_back({static_cast<double>(plan.burst) / t.burstSeconds, Percentile(t.rtt, 50),
                       Percentile(t.rtt, 99), static_cast<double>(t.rtt.size()) / t.sequentialSeconds,
                       benchtable::Median(t.reconnect),
                       t.cpuUs / static_cast<double>(plan.burst + plan.sequential)});
    }
    return out;
}

// The two sides of a pair of benchtable::Compare from one interleaved
// measurement: whichever side Compare runs first measures both, the other
// takes its values.
class InterleavedPair {
public:
    InterleavedPair(Side& ours, Side& peer, Plan plan) : m_sides{&ours, &peer}, m_plan(plan) {}
    std::optional<std::vector<double>> Run(size_t side, std::string* error) {
        if (!m_values[side]) {
            std::optional<std::vector<std::vector<double>>> both = Measure(m_sides, m_plan, error);
            if (!both) return std::nullopt;
            m_values[0] = (*both)[0];
            m_values[1] = (*both)[1];
        }
        std::optional<std::vector<double>> out = std::move(m_values[side]);
        m_values[side].reset();
        return out;
    }

private:
    std::vector<Side*> m_sides;
    Plan m_plan;
    std::optional<std::vector<double>> m_values[2];
};

}  // namespace wsbench
