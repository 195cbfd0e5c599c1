// The first job after sign-in: the desktop program does not run, the service
// is signed in (a stored ticket), and a job waits for this computer's
// printer.  The service lists the job and starts the desktop program
// ("-verysilent"), which signs in, connects its own push connection, lists
// the printers and the jobs, downloads the document, stamps it (a text
// watermark and page numbers), submits it to the private CUPS and reports it
// printed.  Two clocks, each stopped when CUPS reports the job completed
// (seen as tests/desktop/program/cupsjobwatch.h sees it, for the floor too):
//   pushed: the service has signed in (its push connection signed in) and
//     the job is pushed; the clock starts when the test asks the cloud to
//     push it.  The rows with the goals: median < 1.2 s, worst < 1.5 s; the
//     median row says how much of it is the desktop program's own start
//     (its process began to its main window created: started hidden, the
//     program shows no frame, and the window is its first one ready).
//   waiting: the job is in the cloud before the service starts; the clock
//     starts when the service is started (a user's session beginning with
//     the ticket stored), so it holds the service's own start and sign-in.
//     Beside the bound too.
// Each round starts the service afresh (so that its start grace for the
// desktop program does not carry over) and ends with the desktop program's
// journal settled, "-close" and the service stopped with SIGTERM.
//
// For comparison in the same rounds (alternating order): libcups submitting
// the same stamped PDF (as the CUPS backend received it, with the same
// options) to the same queue until it has ended (the floor), and a second job
// pushed while the desktop program runs (what the start adds); the time until
// the cloud holds the printed report stands beside the pushed row.
// The log shows where the first job's time goes: the steps from the
// programs' logs (millisecond time stamps), the desktop process's start and
// the cloud's message log, against the start of the clock, per round and
// their medians.
//
// The program needs an X display: without DISPLAY the benchmark runs itself
// again under scripts/with-xvfb.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/textencoding.h"
#include "module/hostprintjournal.h"
#include "tests/desktop/program/cupsjobwatch.h"
#include "tests/desktop/program/displaybench.h"
#include "tests/desktop/program/logsteps.h"
#include "tests/desktop/program/mainroadfixture.h"
#include "tests/platform/spooler/cupspeer.h"
#include "tests/support/benchtable.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using mainroad::Ms;
using servicetest::WaitUntil;

constexpr double kBoundMs = 1200;
constexpr double kWorstBoundMs = 1500;
// Rounds of each side: more than the least, as a shared machine's load
// varies.
constexpr int kPairs = 7;

const char* const kPushedRow =
    "first job after sign-in: push to CUPS completed (service starts the desktop program)";
const char* const kPushedWorstRow = "first job after sign-in: push to CUPS completed, worst of the rounds";
const char* const kWaitingRow =
    "first job after sign-in: service start to CUPS completed, job waiting in the cloud";

enum class Kind { Pushed, Waiting };

DisplayBenchOutcome g_outcome;

double MsBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// ---- where the time goes ------------------------------------------------------

// The start of the clock on the clocks the programs' traces use: the steady
// clock (this side's timings), the wall clock (log time stamps, the
// cloud's message log) and the boot clock (process start times).
struct StartMoment {
    Clock::time_point steady;
    double wallMs = 0;  // ms since 1970
    double bootMs = 0;  // ms since boot
};

StartMoment Now() {
    StartMoment m;
    m.steady = Clock::now();
    m.wallMs = mainroad::ClockMs(CLOCK_REALTIME);
    m.bootMs = mainroad::ClockMs(CLOCK_BOOTTIME);
    return m;
}

// When a process began, ms after the start, from its start time in /proc
// (in 10 ms steps, rounded down).
std::optional<double> ProcessStartMs(pid_t pid, const StartMoment& start) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // Fields from the third on; the start time is the 22nd.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i != 22) continue;
        long long ticks = 0;
        if (std::from_chars(field.data(), field.data() + field.size(), ticks).ec != std::errc())
            return std::nullopt;
        return static_cast<double>(ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) - start.bootMs;
    }
    return std::nullopt;
}

class FirstJobBench : public mainroad::MainRoadFixture {
protected:
    // One round of ours of the kind; the programs ended at its end.
    // Milliseconds: {first job to CUPS, first job to the cloud's report,
    // second job to CUPS} (the second job only for Pushed: 0 otherwise).
    std::optional<std::vector<double>> Ours(Kind kind, std::string* error);
    // One round of the floor: the stamped file through libcups.
    std::optional<double> Floor(std::string* error);

    bool StartService(std::string* error);
    // Waits until the desktop program has settled its journal (an entry
    // left unsettled would make the next service start the program at
    // once), then ends both programs and removes their logs.
    void StopPrograms();
    // Pushes a job titled title (or only adds it to the cloud); its print
    // number, or "".
    std::string AddJob(const std::string& title, bool push, std::string* error);
    // The steps of the first job of a round, ms after start, from the
    // programs' logs, the desktop process and the cloud's message log.
    std::map<std::string, double> Steps(const StartMoment& start, const std::string& printNo, double cupsMs);

    Json::Value job;
    int round = 0;
    std::string stampedFile;                    // the first job's PDF as CUPS received it
    zarixtest::CupsPeer::Options floorOptions;  // and the options it was printed with
    zarixtest::CupsPeer peer;
    std::unique_ptr<zarixtest::CupsJobWatch> watch;
    // Per kind: the desktop program's start (process began to main window
    // created) in each counted round that shows both.
    std::map<Kind, std::vector<double>> programStart;
    // Per kind and step: its time in each counted round.
    std::map<Kind, std::map<std::string, std::vector<double>>> stepTimes;
};

bool FirstJobBench::StartService(std::string* error) {
    int last = 0;
    for (const auto& c : Cloud().PushConnections()) last = std::max(last, c["id"].asInt());
    servicePid = mainroad::Spawn(bin / "ZarixPrinterService", {}, Environment(), Log());
    if (servicePid <= 0) {
        *error = "the service did not start";
        return false;
    }
    const bool signedIn = WaitUntil(
        [&] {
            for (const auto& c : Cloud().PushConnections())
                if (c["id"].asInt() > last && c["signedIn"].asBool() && !c["closed"].asBool() &&
                    c["useType"].asString() == "service")
                    return true;
            return false;
        },
        Ms(30000));
    if (!signedIn) *error = "the service's push connection did not sign in";
    return signedIn;
}

void FirstJobBench::StopPrograms() {
    CHostPrintJournal journal(Utf8ToWide(DataRoot() + "HostPrint.journal"));
    WaitUntil(
        [&] {
            for (const HostPrintJournalEntry& e : journal.AllEntries())
                if (e.step != HostPrintStep::Reported) return false;
            return true;
        },
        Ms(15000));
    if (desktopPid > 0) {
        const pid_t closer = mainroad::Spawn(Desktop(), {"-close"}, Environment(), Log());
        if (closer > 0) mainroad::WaitChild(closer, Ms(15000));
        if (!mainroad::WaitGone(desktopPid, Ms(15000))) kill(desktopPid, SIGKILL);
        mainroad::WaitGone(desktopPid, Ms(5000));
        desktopPid = -1;
    }
    if (servicePid > 0) {
        kill(servicePid, SIGTERM);
        if (mainroad::WaitChild(servicePid, Ms(15000)) < 0) {
            kill(servicePid, SIGKILL);
            mainroad::WaitChild(servicePid, Ms(5000));
        }
        servicePid = -1;
    }
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(DataRoot() + "Log", ec)) fs::remove(f.path(), ec);
}

std::string FirstJobBench::AddJob(const std::string& title, bool push, std::string* error) {
    Json::Value spec = job;
    spec["fileName"] = title;
    if (!push) {
        spec.removeMember("action");
        const Json::Value added = Cloud().AdminJson("POST", "/admin/jobs", spec, error);
        return added["printNo"].asString();
    }
    const Json::Value pushed = Cloud().Push(spec);
    if (pushed["delivered"].asInt() < 1) {
        *error = "the push was not delivered: " + pushed.toStyledString();
        return "";
    }
    return pushed["data"]["printNo"].asString();
}

std::map<std::string, double> FirstJobBench::Steps(const StartMoment& start, const std::string& printNo,
                                                   double cupsMs) {
    const std::vector<mainroad::LogStep> logSteps = {
        {"service: push connection signed in", "ZarixPrinterService", {"sign-in accepted"}},
        {"service: job listed", "ZarixPrinterService", {"SetPrintInfos nCount = 1"}},
        {"service: program started", "ZarixPrinterService", {"LaunchedZarixPrinter success"}},
        {"program: toolkit ready", "ZarixPrinter_", {"start-up: toolkit ready"}},
        {"program: sign-on token checked", "ZarixPrinter_", {"CToken::GetToken"}},
        {"program: main window created", "ZarixPrinter_", {"start-up: main window created"}},
        {"program: push connection signed in", "ZarixPrinter_", {"sign-in accepted"}},
        {"program: job listed", "ZarixPrinter_", {"SetPrintInfos nCount = 1"}},
        {"program: host-print task takes it", "ZarixPrinter_", {"Start Print No=", printNo}},
        {"program: file address", "ZarixPrinter_", {"download file url", printNo, "success"}},
        {"program: downloaded and stamped",
         "ZarixPrinter_",
         {"start print document"},
         "program: host-print task takes it"},
        {"program: submitted to CUPS", "ZarixPrinter_", {"DoPrint end"}, "program: host-print task takes it"},
    };
    std::map<std::string, double> at =
        mainroad::FindSteps(mainroad::ReadLogs(DataRoot() + "Log"), logSteps, start.wallMs);
    if (desktopPid > 0) {
        if (std::optional<double> started = ProcessStartMs(desktopPid, start))
            at["program: process began (10 ms steps)"] = *started;
    }
    if (servicePid > 0) {
        // Shown when the service began with the clock (the start time is
        // rounded down to its 10 ms step).
        std::optional<double> started = ProcessStartMs(servicePid, start);
        if (started && *started > -10) at["service: process began (10 ms steps)"] = *started;
    }
    at["CUPS: job completed"] = cupsMs;
    // The cloud's message log: the program's status report.
    for (const Json::Value& m : Cloud().PushMessages(0, 5, "in")) {
        const Json::Value& data = m["json"]["data"];
        if (data["printNo"].asString() == printNo && data["status"].asString() == "2") {
            at["cloud: printed report received"] = m["time"].asDouble() * 1000.0 - start.wallMs;
            break;
        }
    }
    return at;
}

std::optional<std::vector<double>> FirstJobBench::Ours(Kind kind, std::string* error) {
    const int n = round++;
    const std::string name = kind == Kind::Pushed ? "pushed" : "waiting";
    const std::string first = name + "-" + std::to_string(n) + ".pdf";
    std::string printNo;
    StartMoment start;
    if (kind == Kind::Pushed) {
        if (servicePid <= 0 && !StartService(error)) return std::nullopt;
        // The service has just signed in; the desktop program must not run
        // yet.
        std::this_thread::sleep_for(Ms(200));
        if (mainroad::FindProcess(Desktop()) > 0) {
            *error = "the desktop program runs before the job is pushed";
            return std::nullopt;
        }
        start = Now();
        printNo = AddJob(first, true, error);
    } else {
        if (servicePid > 0 || mainroad::FindProcess(Desktop()) > 0) {
            *error = "a program runs before the service is started";
            return std::nullopt;
        }
        printNo = AddJob(first, false, error);
        start = Now();
        servicePid = mainroad::Spawn(bin / "ZarixPrinterService", {}, Environment(), Log());
        if (servicePid <= 0) {
            *error = "the service did not start";
            return std::nullopt;
        }
    }
    if (printNo.empty()) return std::nullopt;
    const auto printed = watch->WaitCompleted(first, Ms(60000), error);
    desktopPid = mainroad::FindProcess(Desktop());
    if (!printed) return std::nullopt;
    if (!WaitUntil([&] { return JobStatus(printNo) == "2"; }, Ms(30000), Ms(20))) {
        *error = first + " was printed but not reported (status " + JobStatus(printNo) + ")";
        return std::nullopt;
    }
    const std::map<std::string, double> steps = Steps(start, printNo, MsBetween(start.steady, *printed));
    const auto report = steps.find("cloud: printed report received");
    if (report == steps.end()) {
        *error = "the cloud's message log holds no printed report of " + first;
        return std::nullopt;
    }
    if (stampedFile.empty()) {
        const std::vector<zarixtest::ReceivedJob> received = Received(first);
        if (received.empty()) {
            *error = "the CUPS backend did not keep " + first;
            return std::nullopt;
        }
        stampedFile = (run / "stamped.pdf").string();
        fs::copy_file(received[0].documentPath, stampedFile, fs::copy_options::overwrite_existing);
        floorOptions = mainroad::SameJobOptions(received[0]);
    }
    // The same road with the program running.
    double secondMs = 0;
    if (kind == Kind::Pushed) {
        const std::string second = "second-" + std::to_string(n) + ".pdf";
        const Clock::time_point pushedSecond = Clock::now();
        if (AddJob(second, true, error).empty()) return std::nullopt;
        const auto printedSecond = watch->WaitCompleted(second, Ms(60000), error);
        if (!printedSecond) return std::nullopt;
        secondMs = MsBetween(pushedSecond, *printedSecond);
    }

    // The steps in the order of this round, for the log.
    std::vector<std::pair<double, std::string>> ordered;
    for (const auto& [label, ms] : steps) ordered.emplace_back(ms, label);
    std::sort(ordered.begin(), ordered.end());
    std::printf("round %d (%s), first job, ms after the start of the clock:", n, name.c_str());
    for (const auto& [ms, label] : ordered) {
        std::printf(" %s %.0f;", label.c_str(), ms);
        stepTimes[kind][label].push_back(ms);
    }
    std::printf("\n");
    const auto began = steps.find("program: process began (10 ms steps)");
    const auto window = steps.find("program: main window created");
    if (began != steps.end() && window != steps.end())
        programStart[kind].push_back(window->second - began->second);
    StopPrograms();
    return std::vector<double>{MsBetween(start.steady, *printed), report->second, secondMs};
}

std::optional<double> FirstJobBench::Floor(std::string* error) {
    const std::string title = "floor-" + std::to_string(round) + ".pdf";
    const Clock::time_point start = Clock::now();
    const int id = peer.Submit(mainroad::kQueue, stampedFile, title, floorOptions, error);
    if (id <= 0) return std::nullopt;
    const auto done = watch->WaitCompleted(title, Ms(60000), error);
    if (!done) return std::nullopt;
    return MsBetween(start, *done);
}

TEST_F(FirstJobBench, FirstJobAfterSignIn) {
    g_outcome.ran = true;
    ASSERT_NO_FATAL_FAILURE(StartSignedInService(&job));
    watch = std::make_unique<zarixtest::CupsJobWatch>(mainroad::kQueue);
    std::string error;
    auto fail = [&] {
        g_outcome.error = error;
        std::fprintf(stderr, "%s\n", Logs().c_str());
    };
    // A warm-up round of each side (the files in the page cache, the
    // queue's first job behind it), not counted.
    if (!Ours(Kind::Pushed, &error) || !Ours(Kind::Waiting, &error) || !Floor(&error)) return fail();
    stepTimes.clear();
    programStart.clear();
    std::vector<double> pushed, waiting, reported, second, floor;
    for (int i = 0; i < kPairs; ++i) {
        // The three sides in turn, each first in one round of three.
        for (int k = 0; k < 3; ++k) {
            const int side = (i + k) % 3;
            if (side == 2) {
                const std::optional<double> ms = Floor(&error);
                if (!ms) return fail();
                floor.push_back(*ms);
                continue;
            }
            const Kind kind = side == 0 ? Kind::Pushed : Kind::Waiting;
            const std::optional<std::vector<double>> ours = Ours(kind, &error);
            if (!ours) return fail();
            if (kind == Kind::Pushed) {
                pushed.push_back((*ours)[0]);
                reported.push_back((*ours)[1]);
                second.push_back((*ours)[2]);
            } else {
                waiting.push_back((*ours)[0]);
            }
        }
        std::printf(
            "pair %d: pushed %.0f ms (cloud report %.0f ms), waiting %.0f ms, second job %.0f ms, "
            "libcups %.0f ms\n",
            i, pushed.back(), reported.back(), waiting.back(), second.back(), floor.back());
        std::fflush(stdout);
    }
    mainroad::PrintSteps("first job pushed after sign-in", stepTimes[Kind::Pushed]);
    mainroad::PrintSteps("first job waiting at the service's start", stepTimes[Kind::Waiting]);
    const std::string floorText = "libcups " + benchtable::Figure(benchtable::Median(floor), "ms");
    const std::string bound = "bound < " + benchtable::Figure(kBoundMs, "ms");
    auto row = [&](const char* quantity, const std::vector<double>& values, const std::string& beside) {
        std::vector<double> ratios;
        for (double v : values) ratios.push_back(benchtable::RatioOf(benchtable::Better::Lower, v, kBoundMs));
        return benchtable::PrintRow(quantity, benchtable::Figure(benchtable::Median(values), "ms"),
                                    bound + " (" + beside + ")", benchtable::SpreadOf(ratios),
                                    static_cast<int>(values.size()), 1.0);
    };
    const benchtable::Spread start = benchtable::SpreadOf(programStart[Kind::Pushed]);
    const bool pushedPass =
        row(kPushedRow, pushed,
            "program's start " + benchtable::Figure(start.median, "ms") + " (" +
                benchtable::Figure(start.min, "") + "-" + benchtable::Figure(start.max, "ms") + ", " +
                std::to_string(programStart[Kind::Pushed].size()) + " rounds), " + floorText +
                ", program running " + benchtable::Figure(benchtable::Median(second), "ms") +
                ", cloud report " + benchtable::Figure(benchtable::Median(reported), "ms"));
    // The worst round against its own bound: its ratio is the least.
    std::vector<double> worstRatios;
    for (double v : pushed)
        worstRatios.push_back(benchtable::RatioOf(benchtable::Better::Lower, v, kWorstBoundMs));
    const benchtable::Spread worst = benchtable::SpreadOf(worstRatios);
    const bool worstPass = benchtable::PrintRow(
        kPushedWorstRow, benchtable::Figure(*std::max_element(pushed.begin(), pushed.end()), "ms"),
        "bound < " + benchtable::Figure(kWorstBoundMs, "ms") + " (" + std::to_string(pushed.size()) +
            " rounds)",
        {worst.min, worst.min, worst.max}, static_cast<int>(pushed.size()), 1.0);
    const bool waitingPass = row(kWaitingRow, waiting, floorText);
    g_outcome.pass = pushedPass && worstPass && waitingPass;
}

}  // namespace

int main(int argc, char** argv) {
    return RunDisplayBench(argc, argv, ZARIX_SOURCE_DIR, {kPushedRow, kPushedWorstRow, kWaitingRow},
                           g_outcome);
}
