// Where a job's time goes on the main road, from the programs' logs (their
// lines carry millisecond time stamps): the steps a benchmark names, each
// the first line that holds its texts after the clock started, in ms after
// that start.
#pragma once

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/benchtable.h"

namespace mainroad {

// The time of a log line ("2026-12-14 20:08:51.347 WARN ..."), local time,
// in ms since 1970; nothing for a line without one.
inline std::optional<double> LogLineMs(const std::string& line) {
    if (line.size() < 23 || line[19] != '.') return std::nullopt;
    std::tm tm{};
    if (!strptime(line.substr(0, 19).c_str(), "%Y-%m-%d %H:%M:%S", &tm)) return std::nullopt;
    tm.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&tm);
    int ms = 0;
    if (seconds < 0 || std::from_chars(line.data() + 20, line.data() + 23, ms).ec != std::errc())
        return std::nullopt;
    return static_cast<double>(seconds) * 1000.0 + ms;
}

// A clock's time now in ms: CLOCK_REALTIME is the clock of the log time
// stamps (ms since 1970).
inline double ClockMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A step of the road as a program's log shows it: the first line of file
// that holds every one of the texts, at or after the start (and after the
// step named by after, when set).
struct LogStep {
    const char* label;
    const char* program;  // the log file's name begins with it
    std::vector<std::string> texts;
    const char* after = nullptr;
};

// The lines of every log file in folder, by file name.
using LogLines = std::map<std::string, std::vector<std::string>>;

inline LogLines ReadLogs(const std::string& folder) {
    LogLines lines;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(folder, ec)) {
        std::ifstream in(f.path());
        for (std::string line; std::getline(in, line);) lines[f.path().filename().string()].push_back(line);
    }
    return lines;
}

// Each step found, ms after startWallMs (log time stamps are whole ms: a
// line up to 1 ms before the start counts).
inline std::map<std::string, double> FindSteps(const LogLines& lines, const std::vector<LogStep>& steps,
                                               double startWallMs) {
    std::map<std::string, double> at;
    for (const LogStep& step : steps) {
        const double from = step.after && at.count(step.after) ? at[step.after] : 0;
        for (const auto& [file, fileLines] : lines) {
            if (file.rfind(step.program, 0) != 0) continue;
            for (const std::string& line : fileLines) {
                const std::optional<double> wall = LogLineMs(line);
                if (!wall || *wall - startWallMs < from - 1) continue;
                bool all = true;
                for (const std::string& t : step.texts) all = all && line.find(t) != std::string::npos;
                if (!all) continue;
                at[step.label] = *wall - startWallMs;
                break;
            }
        }
    }
    return at;
}

// Each step's median over the rounds, in the order of the medians.
inline void PrintSteps(const char* title, const std::map<std::string, std::vector<double>>& steps) {
    std::vector<std::pair<double, std::string>> medians;
    for (const auto& [label, values] : steps)
        medians.emplace_back(benchtable::Median(values),
                             label + " (" + std::to_string(values.size()) + " rounds)");
    std::sort(medians.begin(), medians.end());
    std::printf("%s, median ms after the start of the clock:\n", title);
    for (const auto& [ms, label] : medians) std::printf("%8.1f  %s\n", ms, label.c_str());
}

}  // namespace mainroad
