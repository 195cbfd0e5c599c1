// The service's idle figures: the real program signed in to the local cloud
// (push connection, keep-alive tasks, one hosted printer, the sign-on watch)
// and then left alone for rounds of 60 s (the longest period of its own
// timers, so every round holds each of its passes once): a first round in
// which each pass runs for the first time, then five measured rounds, each
// giving the resident set at its end and the CPU time spent in it.
//
// There is no like-for-like peer: a minimal daemon holding the same signed-in
// push connection would have to be a second implementation of the push
// protocol, and an interpreter-based client (python3-websockets) weighs its
// interpreter, not the work.  So the rows are bounds a user would notice:
//   - resident set under 25 MiB: the service runs all day on every machine
//     beside the user's programs, and should weigh as a light background
//     service does;
//   - CPU under 1 % of one core: idle work that does not show in top or keep
//     a laptop's core awake;
//   - resident set flat (each round's end within 512 KiB of the first
//     round's end): a service that runs for weeks must not grow while
//     nothing happens.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "platform/soui/core/slog.h"
#include "tests/platform/spooler/testcups.h"
#include "tests/service/servicefixture.h"
#include "tests/support/benchtable.h"
#include "tests/support/localcloud.h"

namespace {

using servicetest::Ms;

constexpr int kRounds = 5;
constexpr int kRoundSeconds = 60;
constexpr double kRssBoundMiB = 25;
constexpr double kCpuBoundPercent = 1;
constexpr double kGrowthBoundMiB = 0.5;

const char* const kRssRow = "service idle: resident set (signed in, 1 printer)";
const char* const kCpuRow = "service idle: CPU of one core";
const char* const kFlatRow = "service idle: resident set stays flat (first round + 0.5 MiB)";

// This process's own lines (the local database, the device identifier) are
// not part of the figures.
class QuietLog : public SOUI::ILogMgr {
public:
    bool IsLevelKept(int level) const override { return level >= SOUI::LOG_LEVEL_ERROR; }
    void Log(int, const char*, const char* line) override { fprintf(stderr, "%s\n", line); }
};

int Fail(const std::string& reason) {
    for (const char* row : {kRssRow, kCpuRow, kFlatRow}) benchtable::PrintErrorRow(row, reason);
    return 2;
}

// The rounds against a running, signed-in service; "" or why they failed.
// *firstMiB: the resident set at the end of the first round (not counted).
std::string MeasureRounds(pid_t pid, std::vector<double>* rssMiB, std::vector<double>* cpuPercent,
                          double* firstMiB) {
    const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    long rssKb = 0;
    long long ticks = 0;
    std::this_thread::sleep_for(std::chrono::seconds(kRoundSeconds));
    if (!servicetest::ReadProcessFigures(pid, &rssKb, &ticks))
        return "/proc of the service could not be read";
    *firstMiB = static_cast<double>(rssKb) / 1024.0;
    std::printf("first round: RSS %.1f MiB\n", *firstMiB);
    for (int i = 0; i < kRounds; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(kRoundSeconds));
        const long long before = ticks;
        if (!servicetest::ReadProcessFigures(pid, &rssKb, &ticks))
            return "the service ended during round " + std::to_string(i + 1);
        // CPU time comes in clock ticks; a round below one tick counts as one
        // (an upper bound), as the table cannot divide the bound by zero.
        const double seconds = static_cast<double>(std::max(ticks - before, 1LL)) / ticksPerSecond;
        rssMiB->push_back(static_cast<double>(rssKb) / 1024.0);
        cpuPercent->push_back(100.0 * seconds / kRoundSeconds);
        std::printf("round %d: RSS %.1f MiB, CPU %.2f %%\n", i + 1, rssMiB->back(), cpuPercent->back());
        std::fflush(stdout);
    }
    return "";
}

int Run() {
    testsupport::LocalCloud cloud;
    std::string error;
    if (!cloud.Start(&error)) return Fail("the local cloud did not start: " + error);
    // The service's printer-state passes ask a CUPS of their own.
    zarixtest::TestCups& cups = zarixtest::TestCups::Instance();
    if (!cups.Start()) {
        cloud.Stop();
        return Fail("CUPS did not start: " + cups.LastError());
    }

    const std::string computerNo = WideToUtf8(CAppContext::GetInstance().GetDeviceUuid().str());
    Json::Value fields;
    fields["user"] = "demo";
    fields["equipmentSn"] = "sn-bench";
    fields["computerNo"] = computerNo;
    cloud.CreatePrinter(fields);

    std::vector<double> rss, cpu;
    double firstMiB = 0;
    try {
        servicetest::ProgramFolder program;
        servicetest::ServiceRun run(program, cloud.ClientSettings().toStyledString());
        if (!servicetest::StoreTicket(cloud, run.DataRoot(), "demo") || !run.Start() ||
            !run.Notify().WaitForLine("READY=1", Ms(30000))) {
            error = "the service did not start";
        } else if (!servicetest::WaitUntil(
                       [&] {
                           for (const auto& c : cloud.PushConnections())
                               if (c["signedIn"].asBool() && c["useType"].asString() == "service")
                                   return true;
                           return false;
                       },
                       Ms(30000))) {
            error = "the service did not sign in to the push service";
        } else {
            // The first lists and printer states settle before the rounds.
            std::this_thread::sleep_for(std::chrono::seconds(5));
            error = MeasureRounds(run.Pid(), &rss, &cpu, &firstMiB);
        }
        int status = 0;
        run.Terminate(Ms(10000), &status);
    } catch (const std::exception& e) {
        error = e.what();
    }
    cups.Stop(false);
    cloud.Stop();
    if (!error.empty()) return Fail(error);

    bool pass = benchtable::PrintBoundRow(kRssRow, rss, "MiB", benchtable::Better::Lower, kRssBoundMiB);
    pass &= benchtable::PrintBoundRow(kCpuRow, cpu, "%", benchtable::Better::Lower, kCpuBoundPercent);
    pass &= benchtable::PrintBoundRow(kFlatRow, rss, "MiB", benchtable::Better::Lower,
                                      firstMiB + kGrowthBoundMiB);
    return pass ? 0 : 1;
}

}  // namespace

int main() {
    static QuietLog quiet;
    SOUI::SetLogManager(&quiet);
    return Run();
}
