// Fair comparisons for the benchmarks, and the rows of the table that
// "make bench" prints (scripts/bench-table gathers them).
//
// A comparison runs our implementation and a peer that does the same work in
// alternating pairs after a warm-up of one run each: pair i runs ours first
// when i is even and the peer first when it is odd, so that a machine whose
// load drifts weighs on both alike.  Each pair gives one ratio per measured
// quantity, always "how many times as good ours is": peer / ours for a cost
// (time, latency), ours / peer for a rate.  A row reports the medians of both
// sides, the median ratio with its minimum and maximum, and passes when the
// median ratio reaches the goal.  A single sample decides nothing on a shared
// machine; the median of five or more pairs does.
//
// Each row is one line on standard output:
//   BENCH-ROW {"quantity":"..","ours":"..","peer":"..","ratio":0.97,"min":0.9,
//              "max":1.02,"pairs":5,"goal":">= 0.95","verdict":"pass"}
// verdict is "pass", "fail", "info" (no goal: a figure for comparison only) or
// "error" (the comparison could not run; "ours" holds the reason).  A
// benchmark exits 0 when every row with a goal passed, 1 when one missed it
// and 2 when it could not run at all.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace benchtable {

enum class Better { Lower, Higher };

// One quantity a run measures.
struct Metric {
    std::string quantity;  // what is measured, e.g. "100,000 trivial tasks"
    std::string unit;      // of the values, e.g. "ms", "us", "MiB/s"
    Better better = Better::Lower;
    // The least median ratio that passes; 0 = no goal (the row is
    // information only).
    double goal = 0;
};

// One run of one side: a value per metric, in the order of the metrics, or
// nothing when the run failed (then *error says why).
using Run = std::function<std::optional<std::vector<double>>(std::string* error)>;

struct Spread {
    double median = 0, min = 0, max = 0;
};

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline Spread SpreadOf(const std::vector<double>& v) {
    Spread s;
    if (v.empty()) return s;
    s.median = Median(v);
    s.min = *std::min_element(v.begin(), v.end());
    s.max = *std::max_element(v.begin(), v.end());
    return s;
}

struct Comparison {
    bool ok = false;
    std::string error;
    // [metric][pair]
    std::vector<std::vector<double>> ours, peer, ratios;

    Spread Ratio(size_t metric) const { return SpreadOf(ratios.at(metric)); }
    double OursMedian(size_t metric) const { return Median(ours.at(metric)); }
    double PeerMedian(size_t metric) const { return Median(peer.at(metric)); }
};

inline double RatioOf(Better better, double ours, double peer) {
    if (better == Better::Lower) return ours > 0 ? peer / ours : 0;
    return peer > 0 ? ours / peer : 0;
}

// Runs `warmups` rounds of both sides (not counted), then `pairs` pairs in
// alternating order.  Stops at the first failed run.
inline Comparison Compare(const std::vector<Metric>& metrics, const Run& ours, const Run& peer, int pairs = 5,
                          int warmups = 1) {
    Comparison c;
    c.ours.resize(metrics.size());
    c.peer.resize(metrics.size());
    c.ratios.resize(metrics.size());
    auto one = [&](const Run& run, const char* side) -> std::optional<std::vector<double>> {
        std::string error;
        std::optional<std::vector<double>> values = run(&error);
        if (!values || values->size() != metrics.size()) {
            c.error = std::string(side) + ": " + (error.empty() ? "the run failed" : error);
            return std::nullopt;
        }
        return values;
    };
    for (int i = 0; i < warmups; ++i) {
        if (!one(ours, "ours") || !one(peer, "peer")) return c;
    }
    for (int i = 0; i < pairs; ++i) {
        std::optional<std::vector<double>> a, b;
        if (i % 2 == 0) {
            if (!(a = one(ours, "ours")) || !(b = one(peer, "peer"))) return c;
        } else {
            if (!(b = one(peer, "peer")) || !(a = one(ours, "ours"))) return c;
        }
        for (size_t m = 0; m < metrics.size(); ++m) {
            c.ours[m].push_back((*a)[m]);
            c.peer[m].push_back((*b)[m]);
            c.ratios[m].push_back(RatioOf(metrics[m].better, (*a)[m], (*b)[m]));
        }
        std::fflush(stdout);
    }
    c.ok = true;
    return c;
}

// JSON string literal of text (UTF-8 passes through).
inline std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// A value with its unit, with three significant figures or more.
inline std::string Figure(double value, const std::string& unit) {
    char buf[64];
    const double a = std::fabs(value);
    const int decimals = a >= 100 ? 0 : a >= 10 ? 1 : a >= 1 ? 2 : 3;
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return unit.empty() ? std::string(buf) : std::string(buf) + " " + unit;
}

inline std::string Number(double value) {
    if (!std::isfinite(value)) return "null";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4g", value);
    return buf;
}

// Prints one row line; returns false for a row that missed its goal.
inline bool PrintRow(const std::string& quantity, const std::string& ours, const std::string& peer,
                     const Spread& ratio, int pairs, double goal) {
    const bool hasGoal = goal > 0;
    const bool pass = !hasGoal || ratio.median >= goal;
    std::string goalText = "-";
    if (hasGoal) {
        char buf[32];
        std::snprintf(buf, sizeof buf, ">= %.2f", goal);
        goalText = buf;
    }
    std::fflush(stdout);
    std::printf(
        "BENCH-ROW {\"quantity\":%s,\"ours\":%s,\"peer\":%s,\"ratio\":%s,\"min\":%s,\"max\":%s,"
        "\"pairs\":%d,\"goal\":%s,\"verdict\":\"%s\"}\n",
        Quote(quantity).c_str(), Quote(ours).c_str(), Quote(peer).c_str(), Number(ratio.median).c_str(),
        Number(ratio.min).c_str(), Number(ratio.max).c_str(), pairs, Quote(goalText).c_str(),
        !hasGoal ? "info"
        : pass   ? "pass"
                 : "fail");
    std::fflush(stdout);
    return pass;
}

// A row for a comparison that could not run.
inline void PrintErrorRow(const std::string& quantity, const std::string& reason) {
    std::fflush(stdout);
    std::printf(
        "BENCH-ROW {\"quantity\":%s,\"ours\":%s,\"peer\":\"-\",\"ratio\":null,\"min\":null,"
        "\"max\":null,\"pairs\":0,\"goal\":\"-\",\"verdict\":\"error\"}\n",
        Quote(quantity).c_str(), Quote(reason).c_str());
    std::fflush(stdout);
}

// The rows of a comparison, one per metric; peerName names the peer in the
// "peer" column.  Returns false when a row missed its goal or the comparison
// failed.
inline bool PrintRows(const std::vector<Metric>& metrics, const Comparison& c, const std::string& peerName) {
    bool all = true;
    for (size_t m = 0; m < metrics.size(); ++m) {
        const Metric& metric = metrics[m];
        if (!c.ok) {
            PrintErrorRow(metric.quantity, c.error);
            all = false;
            continue;
        }
        all &= PrintRow(metric.quantity, Figure(c.OursMedian(m), metric.unit),
                        peerName + " " + Figure(c.PeerMedian(m), metric.unit), c.Ratio(m),
                        static_cast<int>(c.ratios[m].size()), metric.goal);
    }
    return all;
}

// A row with an absolute bound instead of a peer (e.g. a frame under 16 ms):
// the ratio is bound / value for a cost, value / bound for a rate, so that
// it passes at 1 or more.  values are the samples, one per round.
inline bool PrintBoundRow(const std::string& quantity, const std::vector<double>& values,
                          const std::string& unit, Better better, double bound) {
    std::vector<double> ratios;
    for (double v : values) ratios.push_back(RatioOf(better, v, bound));
    const std::string limit = (better == Better::Lower ? "bound < " : "bound > ") + Figure(bound, unit);
    return PrintRow(quantity, Figure(Median(values), unit), limit, SpreadOf(ratios),
                    static_cast<int>(values.size()), 1.0);
}

}  // namespace benchtable
