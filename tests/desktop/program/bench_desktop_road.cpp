// The road a user has, timed from outside: the local cloud pushes a job over
// the push connection to the running service, which hands it to the running
// desktop program; the program downloads the 3-page PDF, stamps it with a
// text watermark and page numbers, submits it to the private CUPS, and the
// clock stops when CUPS reports the job completed.  Beside it, the floor:
// libcups submitting the same finished document (the stamped PDF as the CUPS
// backend received it from the program) to the same queue with the same
// options (media, sides, scaling: they decide the work of CUPS's filter).
// Both ends are seen the same way (tests/desktop/program/cupsjobwatch.h).
// Our clock starts when the cloud sends the push (the admin call that makes
// the cloud push first makes the job, as another user's upload would), the
// floor's when this process begins the libcups job creation.
//
// Each side reaches CUPS through a relay of its own (cupsrelay.h: the
// programs through CUPS_SERVER, the floor's libcups client by its address),
// which counts the connections and requests that reach the server; the
// watch asks CUPS directly.
//
// Rows:
//   one job at a time, p50 and p95: ours and the floor alternate, the order
//     turning every pair, each submit after a random pause of 0.3-1.3 s (a
//     user's pace; the seed is in the log); the ratio is the floor's
//     percentile over ours, min and max those of the single pairs;
//   one job at a time, requests and connections reaching CUPS per job (all
//     that each side's relay saw while those jobs ran, over their number;
//     the log lists them per IPP operation), for information;
//   10 and 50 jobs at once: every job pushed (or submitted) back to back,
//     the rate from the first push (libcups request) to the last job
//     completed, in alternating pairs (benchtable::Compare); each burst
//     starts once the previous one's jobs are all reported to the cloud.
// Every job of ours must end reported printed in the cloud.  The log shows
// where the time of a job at a time goes: the median of each step from the
// desktop program's log, ms after the push.
//
// The program needs an X display: without DISPLAY the benchmark runs itself
// again under scripts/with-xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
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
#include "tests/platform/spooler/cupsrelay.h"
#include "tests/support/benchtable.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using mainroad::Ms;
using servicetest::WaitUntil;

// Jobs of each side one at a time: p95 of 30 is the 29th value.
constexpr int kSingleJobs = 30;
constexpr Ms kPauseMin{300}, kPauseMax{1300};
// Pairs of each burst size (after a warm-up pair).
constexpr int kBurstPairs = 7;
constexpr Ms kJobTimeout{120000};

const char* const kP50Row =
    "real road, one job at a time: push to CUPS completed, p50 (3 pages, watermark + page numbers)";
const char* const kP95Row =
    "real road, one job at a time: push to CUPS completed, p95 (3 pages, watermark + page numbers)";
const char* const kRequestsRow = "real road, one job at a time: requests reaching CUPS per job";
const char* const kConnectionsRow = "real road, one job at a time: connections to CUPS per job";
const char* const kBurst10Row = "real road, 10 jobs at once: jobs completed per second";
const char* const kBurst50Row = "real road, 50 jobs at once: jobs completed per second";

DisplayBenchOutcome g_outcome;

double MsBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double Percentile(std::vector<double> v, int p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (v.size() * static_cast<size_t>(p) + 99) / 100 - 1)];
}

class RoadBench : public mainroad::MainRoadFixture {
protected:
    // Pushes count jobs back to back and waits until CUPS has completed them
    // all; the ms from the first push to the last completion.
    std::optional<double> Ours(int count, std::string* error);
    // The same with libcups submitting the stamped file.
    std::optional<double> Floor(int count, std::string* error);
    // The steps of each job pushed alone, from the program's log.
    void PrintSteps();
    // Waits until the desktop program has reported every job it took (its
    // journal settled), so that one measurement does not run into the next.
    bool Settled(std::string* error);
    std::string Title(const char* side) { return std::string(side) + "-" + std::to_string(++jobs) + ".pdf"; }

    Json::Value job;
    int jobs = 0;
    std::string stampedFile;
    zarixtest::CupsPeer::Options floorOptions;  // those the program printed with
    std::vector<std::string> printNos;          // every job of ours
    // Each job pushed alone: its print number, the wall clock when the cloud
    // sent the push (ms since 1970) and its time to CUPS completed.
    struct Single {
        std::string printNo;
        double wallMs = 0, cupsMs = 0;
    };
    std::vector<Single> singles;
    zarixtest::CupsPeer peer;
    std::unique_ptr<zarixtest::CupsJobWatch> watch;
    // Between CUPS and the programs, and between CUPS and the floor.
    std::unique_ptr<zarixtest::CupsRelay> programRelay, floorRelay;
};

// What a relay counted from before to after, per job.
struct PerJob {
    double requests = 0, connections = 0;
    std::map<int, double> byOperation;
};

PerJob CountedPerJob(const zarixtest::CupsRelay::Counts& before, const zarixtest::CupsRelay::Counts& after,
                     int jobs) {
    PerJob per;
    per.requests = static_cast<double>(after.requests - before.requests) / jobs;
    per.connections = static_cast<double>(after.connections - before.connections) / jobs;
    for (const auto& [op, count] : after.byOperation) {
        const auto it = before.byOperation.find(op);
        const int was = it == before.byOperation.end() ? 0 : it->second;
        if (count > was) per.byOperation[op] = static_cast<double>(count - was) / jobs;
    }
    return per;
}

void PrintPerJob(const char* side, const PerJob& per) {
    std::printf("requests reaching CUPS per job, %s: %.2f over %.2f connections:", side, per.requests,
                per.connections);
    for (const auto& [op, count] : per.byOperation)
        std::printf(" %s %.2f", zarixtest::IppOperationName(op).c_str(), count);
    std::printf("\n");
}

std::optional<double> RoadBench::Ours(int count, std::string* error) {
    std::vector<std::string> titles;
    double wallMs = mainroad::ClockMs(CLOCK_REALTIME);
    const Clock::time_point called = Clock::now();
    Clock::time_point start = called;
    for (int i = 0; i < count; ++i) {
        titles.push_back(Title("ours"));
        Json::Value spec = job;
        spec["fileName"] = titles.back();
        const Json::Value pushed = Cloud().Push(spec);
        if (pushed["delivered"].asInt() < 1) {
            *error = "the push was not delivered: " + pushed.toStyledString();
            return std::nullopt;
        }
        printNos.push_back(pushed["data"]["printNo"].asString());
        // The clock starts when the cloud sends the first push: the cloud's
        // clock is this machine's monotonic clock, as Clock is.  The admin
        // call's own work before it (making the job, as another user's
        // upload would) is not the road's.
        const Json::Value& sentNs = pushed["sentNs"];
        if (i == 0 && sentNs.isArray() && !sentNs.empty() && sentNs[0].isIntegral()) {
            start = Clock::time_point(std::chrono::nanoseconds(sentNs[0].asInt64()));
            wallMs += MsBetween(called, start);
        }
    }
    Clock::time_point last = start;
    for (const std::string& title : titles) {
        const auto done = watch->WaitCompleted(title, kJobTimeout, error);
        if (!done) return std::nullopt;
        last = std::max(last, *done);
    }
    if (count == 1) singles.push_back({printNos.back(), wallMs, MsBetween(start, last)});
    return MsBetween(start, last);
}

void RoadBench::PrintSteps() {
    const mainroad::LogLines lines = mainroad::ReadLogs(DataRoot() + "Log");
    std::map<std::string, std::vector<double>> steps;
    for (const Single& single : singles) {
        const std::vector<mainroad::LogStep> logSteps = {
            {"program: push received", "ZarixPrinter_", {"OnWSMessageBody action = 4"}},
            {"program: job listed", "ZarixPrinter_", {"SetPrintInfos nCount"}},
            {"program: host-print task takes it", "ZarixPrinter_", {"Start Print No=", single.printNo}},
            {"program: downloaded", "ZarixPrinter_", {"start download filepath", single.printNo}},
            {"program: stamped and laid out",
             "ZarixPrinter_",
             {"start print document"},
             "program: host-print task takes it"},
            {"program: submitted to CUPS",
             "ZarixPrinter_",
             {"DoPrint end"},
             "program: host-print task takes it"},
        };
        std::map<std::string, double> at = mainroad::FindSteps(lines, logSteps, single.wallMs);
        at["CUPS: job completed"] = single.cupsMs;
        for (const auto& [label, ms] : at) steps[label].push_back(ms);
    }
    mainroad::PrintSteps("one job at a time, ours", steps);
}

std::optional<double> RoadBench::Floor(int count, std::string* error) {
    std::vector<std::string> titles;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        titles.push_back(Title("floor"));
        if (peer.Submit(mainroad::kQueue, stampedFile, titles.back(), floorOptions, error) <= 0)
            return std::nullopt;
    }
    Clock::time_point last = start;
    for (const std::string& title : titles) {
        const auto done = watch->WaitCompleted(title, kJobTimeout, error);
        if (!done) return std::nullopt;
        last = std::max(last, *done);
    }
    return MsBetween(start, last);
}

bool RoadBench::Settled(std::string* error) {
    CHostPrintJournal journal(Utf8ToWide(DataRoot() + "HostPrint.journal"));
    const bool settled = WaitUntil(
        [&] {
            for (const HostPrintJournalEntry& e : journal.AllEntries())
                if (e.step != HostPrintStep::Reported) return false;
            return true;
        },
        kJobTimeout, Ms(20));
    if (!settled) *error = "the desktop program's journal did not settle";
    return settled;
}

TEST_F(RoadBench, RealRoad) {
    g_outcome.ran = true;
    // On sockets of their own, which libcups takes for the local server as
    // it takes the server's own socket.
    const std::string cupsSocket = zarixtest::TestCups::Instance().SocketPath();
    programRelay = std::make_unique<zarixtest::CupsRelay>(cupsSocket, (run / "cups-program.sock").string());
    floorRelay = std::make_unique<zarixtest::CupsRelay>(cupsSocket, (run / "cups-floor.sock").string());
    ASSERT_GT(programRelay->Port(), 0);
    ASSERT_GT(floorRelay->Port(), 0);
    peer.SetServer(floorRelay->Address(), 631);
    {
        // The service, and the desktop program it starts, print through the
        // relay; this process's own libcups (the watch) keeps to the socket.
        const std::string socket = getenv("CUPS_SERVER") ? getenv("CUPS_SERVER") : "";
        setenv("CUPS_SERVER", programRelay->Address().c_str(), 1);
        StartSignedInService(&job);
        setenv("CUPS_SERVER", socket.c_str(), 1);
        ASSERT_FALSE(HasFatalFailure());
    }
    watch = std::make_unique<zarixtest::CupsJobWatch>(mainroad::kQueue);
    std::string error;
    auto fail = [&] {
        g_outcome.error = error;
        std::fprintf(stderr, "%s\n", Logs().c_str());
    };

    // The first push starts the desktop program (not timed here: the
    // first-job benchmark times that); its document as CUPS received it is
    // the floor's file.
    const std::string first = Title("start");
    {
        Json::Value spec = job;
        spec["fileName"] = first;
        if (Cloud().Push(spec)["delivered"].asInt() < 1) {
            error = "the first push was not delivered";
            return fail();
        }
        if (!watch->WaitCompleted(first, kJobTimeout, &error)) return fail();
        const std::vector<zarixtest::ReceivedJob> received = Received(first);
        if (received.empty()) {
            error = "the CUPS backend did not keep " + first;
            return fail();
        }
        stampedFile = (run / "stamped.pdf").string();
        fs::copy_file(received[0].documentPath, stampedFile, fs::copy_options::overwrite_existing);
        floorOptions = mainroad::SameJobOptions(received[0]);
        desktopPid = mainroad::FindProcess(Desktop());
        if (desktopPid <= 0) {
            error = "the desktop program does not run after the first job";
            return fail();
        }
    }
    if (!Settled(&error)) return fail();

    // One job at a time, after a warm-up job of each side.
    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(static_cast<int>(kPauseMin.count()),
                                             static_cast<int>(kPauseMax.count()));
    std::printf("one job at a time: %d of each side, pauses of %lld-%lld ms (seed %u)\n", kSingleJobs,
                static_cast<long long>(kPauseMin.count()), static_cast<long long>(kPauseMax.count()), seed);
    std::vector<double> ours, floor;
    zarixtest::CupsRelay::Counts oursBefore, floorBefore;
    for (int i = -1; i < kSingleJobs; ++i) {
        if (i == 0) {
            // After the warm-up pair.
            if (!Settled(&error)) return fail();
            oursBefore = programRelay->Counted();
            floorBefore = floorRelay->Counted();
        }
        for (int k = 0; k < 2; ++k) {
            std::this_thread::sleep_for(Ms(pause(random)));
            const bool oursNow = (k == 0) == (i % 2 == 0);
            const std::optional<double> ms = oursNow ? Ours(1, &error) : Floor(1, &error);
            if (!ms) return fail();
            if (i >= 0) (oursNow ? ours : floor).push_back(*ms);
        }
        if (i >= 0) std::printf("pair %d: ours %.0f ms, libcups %.0f ms\n", i, ours.back(), floor.back());
        std::fflush(stdout);
    }
    if (!Settled(&error)) return fail();
    const PerJob oursPerJob = CountedPerJob(oursBefore, programRelay->Counted(), kSingleJobs);
    const PerJob floorPerJob = CountedPerJob(floorBefore, floorRelay->Counted(), kSingleJobs);
    // The spread of the percentile rows: the single pairs' ratios.
    std::vector<double> pairRatios;
    for (size_t i = 0; i < ours.size() && i < floor.size(); ++i)
        pairRatios.push_back(benchtable::RatioOf(benchtable::Better::Lower, ours[i], floor[i]));
    const benchtable::Spread pairs = benchtable::SpreadOf(pairRatios);
    auto percentileRow = [&](const char* row, int p, double goal) {
        const double o = Percentile(ours, p), f = Percentile(floor, p);
        const double ratio = benchtable::RatioOf(benchtable::Better::Lower, o, f);
        return benchtable::PrintRow(row, benchtable::Figure(o, "ms"),
                                    "libcups " + benchtable::Figure(f, "ms"), {ratio, pairs.min, pairs.max},
                                    kSingleJobs, goal);
    };
    singles.erase(singles.begin());  // the warm-up job
    PrintSteps();
    bool pass = percentileRow(kP50Row, 50, 0.8);
    pass &= percentileRow(kP95Row, 95, 0.6);
    PrintPerJob("ours", oursPerJob);
    PrintPerJob("libcups", floorPerJob);
    auto countRow = [&](const char* row, double o, double f) {
        const double ratio = benchtable::RatioOf(benchtable::Better::Lower, o, f);
        benchtable::PrintRow(row, benchtable::Figure(o, ""), "libcups " + benchtable::Figure(f, ""),
                             {ratio, ratio, ratio}, kSingleJobs, 0);
    };
    countRow(kRequestsRow, oursPerJob.requests, floorPerJob.requests);
    countRow(kConnectionsRow, oursPerJob.connections, floorPerJob.connections);
    g_outcome.printed = 4;

    // Jobs at once: the rate, in alternating pairs.
    for (const auto& [count, row] : {std::pair<int, const char*>{10, kBurst10Row}, {50, kBurst50Row}}) {
        const std::vector<benchtable::Metric> metrics = {{row, "jobs/s", benchtable::Better::Higher, 0.9}};
        auto side = [&, count = count](bool isOurs) {
            return [&, count, isOurs](std::string* e) -> std::optional<std::vector<double>> {
                if (!Settled(e)) return std::nullopt;
                const std::optional<double> ms = isOurs ? Ours(count, e) : Floor(count, e);
                if (!ms) return std::nullopt;
                std::printf("%d at once, %s: %.0f ms\n", count, isOurs ? "ours" : "libcups", *ms);
                return std::vector<double>{count * 1000.0 / *ms};
            };
        };
        const zarixtest::CupsRelay::Counts oursBurst = programRelay->Counted();
        const zarixtest::CupsRelay::Counts floorBurst = floorRelay->Counted();
        const benchtable::Comparison c = benchtable::Compare(metrics, side(true), side(false), kBurstPairs);
        if (c.ok && Settled(&error)) {
            // Every run of each side, the warm-up's too.
            const int burstJobs = (kBurstPairs + 1) * count;
            std::printf("%d at once: ", count);
            PrintPerJob("ours", CountedPerJob(oursBurst, programRelay->Counted(), burstJobs));
            std::printf("%d at once: ", count);
            PrintPerJob("libcups", CountedPerJob(floorBurst, floorRelay->Counted(), burstJobs));
        }
        if (!c.ok) {
            error = c.error;
            return fail();
        }
        pass &= benchtable::PrintRows(metrics, c, "libcups");
        ++g_outcome.printed;
    }

    // Every job of ours reached the cloud as printed: a row of its own when
    // one did not, as the figures above stand.
    const Json::Value state = Settled(&error) ? Cloud().State() : Json::Value();
    for (const std::string& printNo : printNos) {
        if (!error.empty()) break;
        if (state["jobs"][printNo]["status"].asString() != "2")
            error = "job " + printNo + " was not reported printed (status " +
                    state["jobs"][printNo]["status"].asString() + ")";
    }
    if (!error.empty()) {
        benchtable::PrintErrorRow("real road: every job reported printed to the cloud", error);
        std::fprintf(stderr, "%s\n", Logs().c_str());
        pass = false;
    }
    g_outcome.pass = pass;
}

}  // namespace

int main(int argc, char** argv) {
    return RunDisplayBench(argc, argv, ZARIX_SOURCE_DIR,
                           {kP50Row, kP95Row, kRequestsRow, kConnectionsRow, kBurst10Row, kBurst50Row},
                           g_outcome);
}
