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
// watch asks CUPS directly.  The requests per job are compared with the lp
// command's (through a relay of its own) submitting the same file with the
// same options: lp does not wait for the job's end, which our road must
// learn, so the rows allow one request a job more than lp and fail above.
//
// Rows:
//   one job at a time, p50 and p95: ours and the floor alternate, the order
//     turning every pair, each submit after a random pause of 0.3-1.3 s (a
//     user's pace; the seed is in the log); the ratio is the floor's
//     percentile over ours, min and max those of the single pairs;
//   one job at a time, requests reaching CUPS per job (all that each
//     side's relay saw while those jobs ran, over their number; the log
//     lists them per IPP operation, the libcups floor's too) against lp's,
//     one job at a time too; the connections per job for information;
//   10 and 50 jobs at once: every job pushed (or submitted) back to back,
//     the rate from the first push (libcups request) to the last job
//     completed, in alternating pairs (benchtable::Compare); each burst
//     starts once the previous one's jobs are all reported to the cloud.
//     The requests per job of every burst of ours against lp's, its jobs
//     submitted back to back;
//   the same requests per job on a second printer whose queue takes a
//     second a page (three seconds a job), one job at a time (each pushed
//     once the one before is reported) and 50 at once, against lp's on that
//     queue (its 50 cancelled once submitted).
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

#include "common/appcontext.h"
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
const char* const kBurst10RequestsRow = "real road, 10 jobs at once: requests reaching CUPS per job";
const char* const kBurst50Row = "real road, 50 jobs at once: jobs completed per second";
const char* const kBurst50RequestsRow = "real road, 50 jobs at once: requests reaching CUPS per job";
const char* const kSlowRequestsRow =
    "real road, a second a page, one job at a time: requests reaching CUPS per job";
const char* const kSlowBurstRequestsRow =
    "real road, a second a page, 50 jobs at once: requests reaching CUPS per job";

// The printer whose queue takes a second a page, and its jobs: a few one at
// a time (after a warm-up job), then one burst.
constexpr char kSlowQueue[] = "ZarixDemoSlow";
constexpr int kSlowJobs = 10;
constexpr int kSlowBurst = 50;
// lp's jobs one at a time on the quick queue.
constexpr int kLpJobs = 10;
constexpr char kLp[] = "/usr/bin/lp";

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
    // Pushes count jobs of spec back to back and waits until CUPS has
    // completed them all (watch: of the spec's queue); the ms from the first
    // push to the last completion.
    std::optional<double> Ours(int count, std::string* error) { return Ours(job, *watch, count, error); }
    std::optional<double> Ours(const Json::Value& spec, zarixtest::CupsJobWatch& on, int count,
                               std::string* error);
    // lp submitting the stamped file count times back to back to queue,
    // each lp waited for; then, with on, waits until CUPS has completed the
    // jobs, else cancels them.
    bool Lp(const char* queue, int count, zarixtest::CupsJobWatch* on, std::string* error);
    // A second printer of the account, on a queue that takes a second a
    // page; *spec: the push of the same job on it.
    void AddSlowPrinter(Json::Value* spec);
    // The same with libcups submitting the stamped file.
    std::optional<double> Floor(int count, std::string* error);
    // The steps of each job pushed alone, from the program's log.
    void PrintSteps();
    // Waits until the desktop program has reported every job it took (its
    // journal settled), so that one measurement does not run into the next.
    bool Settled(std::string* error);
    std::string Title(const char* side) { return std::string(side) + "-" + std::to_string(++jobs) + ".pdf"; }

    Json::Value job, slowJob;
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
    std::unique_ptr<zarixtest::CupsJobWatch> watch, slowWatch;
    // Between CUPS and the programs, the floor and lp.
    std::unique_ptr<zarixtest::CupsRelay> programRelay, floorRelay, lpRelay;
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

// ours against lp: passes when ours sends at most one request a job more.
bool RequestsRow(const char* row, const PerJob& ours, const PerJob& lp, int jobs) {
    const double bound = lp.requests + 1;
    const double ratio = ours.requests > 0 ? bound / ours.requests : 0;
    return benchtable::PrintRow(row, benchtable::Figure(ours.requests, ""),
                                "lp " + benchtable::Figure(lp.requests, "") + ", bound lp + 1",
                                {ratio, ratio, ratio}, jobs, 1.0);
}

void PrintPerJob(const char* side, const PerJob& per) {
    std::printf("requests reaching CUPS per job, %s: %.2f over %.2f connections:", side, per.requests,
                per.connections);
    for (const auto& [op, count] : per.byOperation)
        std::printf(" %s %.2f", zarixtest::IppOperationName(op).c_str(), count);
    std::printf("\n");
}

std::optional<double> RoadBench::Ours(const Json::Value& base, zarixtest::CupsJobWatch& on, int count,
                                      std::string* error) {
    std::vector<std::string> titles;
    double wallMs = mainroad::ClockMs(CLOCK_REALTIME);
    const Clock::time_point called = Clock::now();
    Clock::time_point start = called;
    for (int i = 0; i < count; ++i) {
        titles.push_back(Title("ours"));
        Json::Value spec = base;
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
        const auto done = on.WaitCompleted(title, kJobTimeout, error);
        if (!done) return std::nullopt;
        last = std::max(last, *done);
    }
    if (count == 1 && &on == watch.get())
        singles.push_back({printNos.back(), wallMs, MsBetween(start, last)});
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

bool RoadBench::Lp(const char* queue, int count, zarixtest::CupsJobWatch* on, std::string* error) {
    std::vector<std::string> args = {"-d", queue};
    for (const auto& [name, value] : floorOptions) args.insert(args.end(), {"-o", name + "=" + value});
    std::vector<std::string> titles;
    for (int i = 0; i < count; ++i) {
        titles.push_back(Title("lp"));
        std::vector<std::string> argv = args;
        argv.insert(argv.end(), {"-t", titles.back(), stampedFile});
        const pid_t pid = mainroad::Spawn(kLp, argv, {"CUPS_SERVER=" + lpRelay->Address()}, Log());
        const int status = pid > 0 ? mainroad::WaitChild(pid, kJobTimeout) : -1;
        if (status != 0) {
            *error = std::string(kLp) + " failed (status " + std::to_string(status) + ")";
            return false;
        }
    }
    if (!on) {
        if (zarixtest::TestCups::Instance().RunTool({"cancel", "-a", queue})) return true;
        *error = "cancel -a " + std::string(queue) + " failed";
        return false;
    }
    for (const std::string& title : titles)
        if (!on->WaitCompleted(title, kJobTimeout, error)) return false;
    return true;
}

void RoadBench::AddSlowPrinter(Json::Value* spec) {
    ASSERT_TRUE(zarixtest::TestCups::Instance().AddQueue(kSlowQueue, zarixtest::QueueKind::Slow));
    Json::Value printer;
    printer["user"] = "demo";
    printer["equipmentName"] = kSlowQueue;
    printer["equipmentSn"] = "sn-zarix-slow";
    printer["computerNo"] = WideToUtf8(CAppContext::GetInstance().GetDeviceUuid().str());
    const Json::Value made = Cloud().CreatePrinter(printer);
    ASSERT_TRUE(made["id"].isIntegral()) << made;
    *spec = job;
    (*spec)["equipmentId"] = made["id"];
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
    lpRelay = std::make_unique<zarixtest::CupsRelay>(cupsSocket, (run / "cups-lp.sock").string());
    ASSERT_GT(programRelay->Port(), 0);
    ASSERT_GT(floorRelay->Port(), 0);
    ASSERT_GT(lpRelay->Port(), 0);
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
    ASSERT_NO_FATAL_FAILURE(AddSlowPrinter(&slowJob));
    watch = std::make_unique<zarixtest::CupsJobWatch>(mainroad::kQueue);
    slowWatch = std::make_unique<zarixtest::CupsJobWatch>(kSlowQueue);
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
    // lp one job at a time, each waited for.
    const zarixtest::CupsRelay::Counts lpBefore = lpRelay->Counted();
    if (!Lp(mainroad::kQueue, kLpJobs, watch.get(), &error)) return fail();
    const PerJob lpPerJob = CountedPerJob(lpBefore, lpRelay->Counted(), kLpJobs);
    PrintPerJob("lp", lpPerJob);
    pass &= RequestsRow(kRequestsRow, oursPerJob, lpPerJob, kSingleJobs);
    {
        const double o = oursPerJob.connections, l = lpPerJob.connections;
        const double ratio = benchtable::RatioOf(benchtable::Better::Lower, o, l);
        benchtable::PrintRow(kConnectionsRow, benchtable::Figure(o, ""), "lp " + benchtable::Figure(l, ""),
                             {ratio, ratio, ratio}, kSingleJobs, 0);
    }
    g_outcome.printed = 4;

    // Jobs at once: the rate, in alternating pairs, and the requests.
    const struct {
        int count;
        const char* row;
        const char* requestsRow;
    } bursts[] = {{10, kBurst10Row, kBurst10RequestsRow}, {50, kBurst50Row, kBurst50RequestsRow}};
    for (const auto& [count, row, requestsRow] : bursts) {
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
        if (!c.ok) {
            error = c.error;
            return fail();
        }
        pass &= benchtable::PrintRows(metrics, c, "libcups");
        ++g_outcome.printed;
        // Every run of each side, the warm-up's too.
        if (!Settled(&error)) return fail();
        const int burstJobs = (kBurstPairs + 1) * count;
        const PerJob oursPer = CountedPerJob(oursBurst, programRelay->Counted(), burstJobs);
        std::printf("%d at once: ", count);
        PrintPerJob("ours", oursPer);
        std::printf("%d at once: ", count);
        PrintPerJob("libcups", CountedPerJob(floorBurst, floorRelay->Counted(), burstJobs));
        const zarixtest::CupsRelay::Counts lpBurst = lpRelay->Counted();
        if (!Lp(mainroad::kQueue, count, watch.get(), &error)) return fail();
        const PerJob lpPer = CountedPerJob(lpBurst, lpRelay->Counted(), count);
        std::printf("%d at once: ", count);
        PrintPerJob("lp", lpPer);
        pass &= RequestsRow(requestsRow, oursPer, lpPer, burstJobs);
        ++g_outcome.printed;
    }

    // The printer of a second a page: one job at a time after a warm-up
    // job, then a burst; lp's jobs on it are cancelled once counted.
    if (!Settled(&error) || !Ours(slowJob, *slowWatch, 1, &error) || !Settled(&error)) return fail();
    const zarixtest::CupsRelay::Counts slowBefore = programRelay->Counted();
    // Each pushed once the one before is reported, without a user's pause:
    // the programs' requests that come with time rather than with jobs (the
    // printers' status each minute) would count the more for each job.
    for (int i = 0; i < kSlowJobs; ++i)
        if (!Ours(slowJob, *slowWatch, 1, &error) || !Settled(&error)) return fail();
    const PerJob slowPer = CountedPerJob(slowBefore, programRelay->Counted(), kSlowJobs);
    std::printf("a second a page, one at a time: ");
    PrintPerJob("ours", slowPer);
    zarixtest::CupsRelay::Counts lpSlow = lpRelay->Counted();
    if (!Lp(kSlowQueue, kSlowJobs, nullptr, &error)) return fail();
    const PerJob lpSlowPer = CountedPerJob(lpSlow, lpRelay->Counted(), kSlowJobs);
    std::printf("a second a page, one at a time: ");
    PrintPerJob("lp", lpSlowPer);
    pass &= RequestsRow(kSlowRequestsRow, slowPer, lpSlowPer, kSlowJobs);
    ++g_outcome.printed;

    const zarixtest::CupsRelay::Counts slowBurst = programRelay->Counted();
    const std::optional<double> slowMs = Ours(slowJob, *slowWatch, kSlowBurst, &error);
    if (!slowMs || !Settled(&error)) return fail();
    const PerJob slowBurstPer = CountedPerJob(slowBurst, programRelay->Counted(), kSlowBurst);
    std::printf("a second a page, %d at once, ours: %.0f ms\n", kSlowBurst, *slowMs);
    std::printf("a second a page, %d at once: ", kSlowBurst);
    PrintPerJob("ours", slowBurstPer);
    lpSlow = lpRelay->Counted();
    if (!Lp(kSlowQueue, kSlowBurst, nullptr, &error)) return fail();
    const PerJob lpSlowBurstPer = CountedPerJob(lpSlow, lpRelay->Counted(), kSlowBurst);
    std::printf("a second a page, %d at once: ", kSlowBurst);
    PrintPerJob("lp", lpSlowBurstPer);
    pass &= RequestsRow(kSlowBurstRequestsRow, slowBurstPer, lpSlowBurstPer, kSlowBurst);
    ++g_outcome.printed;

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
                           {kP50Row, kP95Row, kRequestsRow, kConnectionsRow, kBurst10Row, kBurst10RequestsRow,
                            kBurst50Row, kBurst50RequestsRow, kSlowRequestsRow, kSlowBurstRequestsRow},
                           g_outcome);
}
