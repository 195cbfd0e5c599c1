// The main road under a steady load, for memory that grows with every job:
// the service starts the desktop program for a first job, then a stamped
// one-page job is pushed every 2 s for SOAK_MINUTES (default 30, at least 2).
// Every 10 s the resident memory (VmRSS) of the desktop program and of the
// service is sampled; a table of one row a minute is printed as it goes.
//
// Fails when the desktop program's resident memory after the first minute
// rises more than 2 MiB above its figure at the end of the first minute (the
// first minute fills the caches, fonts and allocator arenas a job needs),
// when a program ends during the run, or when a pushed job did not end with
// status "2" reported exactly once and printed exactly once.
//
// Not a CTest test: "make soak" (the build target "soak") runs it on a
// private X server.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/program/mainroadfixture.h"

namespace {

using mainroad::Ms;
using servicetest::WaitUntil;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::seconds;

constexpr Seconds kPushEvery{2};
constexpr Seconds kSampleEvery{10};
constexpr Seconds kWarmUp{60};
constexpr long kAllowedGrowthKb = 2048;
constexpr int kDefaultMinutes = 30;

// The run's length from SOAK_MINUTES: the default when unset, 0 when it is
// not a whole number of minutes from 2 to a day.
int SoakMinutes() {
    const char* text = getenv("SOAK_MINUTES");
    if (!text || !*text) return kDefaultMinutes;
    const std::string value = text;
    int minutes = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), minutes);
    if (ec != std::errc() || end != value.data() + value.size() || minutes < 2 || minutes > 24 * 60) return 0;
    return minutes;
}

// A process's resident memory in kB, -1 when it is gone (or a zombie).
long RssKb(pid_t pid) {
    long rssKb = -1;
    long long cpuTicks = 0;
    return servicetest::ReadProcessFigures(pid, &rssKb, &cpuTicks) ? rssKb : -1;
}

std::string JobTitle(int n) {
    char title[32];
    snprintf(title, sizeof title, "soak-%05d.pdf", n);
    return title;
}

struct Sample {
    long long second = 0;  // since the first timed push
    int pushed = 0;
    int printed = 0;  // jobs whose status in the cloud is "2"
    long desktopKb = -1;
    long serviceKb = -1;
};

using SoakTest = mainroad::MainRoadFixture;

TEST_F(SoakTest, TheDesktopProgramsMemoryStaysFlatWhileAJobPrintsEveryTwoSeconds) {
    const int minutes = SoakMinutes();
    ASSERT_GT(minutes, 0) << "SOAK_MINUTES must be a whole number of minutes from 2 to 1440";
    Json::Value job;
    ASSERT_NO_FATAL_FAILURE(StartSignedInService(&job));
    job["pdfPages"] = 1;

    std::vector<std::string> printNos;  // index: the job's number in its title
    auto pushJob = [&] {
        job["fileName"] = JobTitle(static_cast<int>(printNos.size()));
        const Json::Value pushed = Cloud().Push(job);
        const std::string printNo = pushed["data"]["printNo"].asString();
        EXPECT_FALSE(printNo.empty()) << "push " << printNos.size() << ": " << pushed;
        printNos.push_back(printNo);
    };
    auto printedCount = [&] {
        const Json::Value jobs = Cloud().State()["jobs"];
        return static_cast<int>(std::count_if(printNos.begin(), printNos.end(), [&](const std::string& no) {
            return !no.empty() && jobs[no]["status"].asString() == "2";
        }));
    };

    // The first job starts the desktop program; the clock starts once it
    // has printed.
    pushJob();
    ASSERT_FALSE(printNos[0].empty());
    ASSERT_TRUE(WaitUntil([&] { return (desktopPid = mainroad::FindProcess(Desktop())) > 0; }, Ms(30000)))
        << Logs();
    ASSERT_TRUE(WaitUntil([&] { return JobStatus(printNos[0]) == "2"; }, Ms(120000)))
        << "status " << JobStatus(printNos[0]) << "\n"
        << Logs();

    printf("soak: %d minutes, a job every %lld s, memory sampled every %lld s\n", minutes,
           static_cast<long long>(kPushEvery.count()), static_cast<long long>(kSampleEvery.count()));
    printf("%6s %7s %7s %14s %14s\n", "minute", "pushed", "printed", "desktop kB", "service kB");
    fflush(stdout);
    std::vector<Sample> samples;
    const auto start = Clock::now();
    const auto end = start + std::chrono::minutes(minutes);
    auto nextPush = start;
    auto nextSample = start + kSampleEvery;
    while (nextSample <= end) {
        const auto now = Clock::now();
        if (now >= nextPush && nextPush < end) {
            pushJob();
            nextPush += kPushEvery;
            continue;
        }
        if (now >= nextSample) {
            Sample s;
            s.second = std::chrono::duration_cast<Seconds>(nextSample - start).count();
            s.pushed = static_cast<int>(printNos.size());
            s.printed = printedCount();
            s.desktopKb = RssKb(desktopPid);
            s.serviceKb = RssKb(servicePid);
            ASSERT_GT(s.desktopKb, 0) << "the desktop program ended at " << s.second << " s\n" << Logs();
            ASSERT_GT(s.serviceKb, 0) << "the service ended at " << s.second << " s\n" << Logs();
            samples.push_back(s);
            if (s.second % 60 == 0) {
                printf("%6lld %7d %7d %14ld %14ld\n", s.second / 60, s.pushed, s.printed, s.desktopKb,
                       s.serviceKb);
                fflush(stdout);
            }
            nextSample += kSampleEvery;
            continue;
        }
        std::this_thread::sleep_until(nextPush < end ? std::min(nextPush, nextSample) : nextSample);
    }

    // Growth after the first minute: the highest later sample against the
    // sample at its end.
    const auto baseline = std::find_if(samples.begin(), samples.end(),
                                       [](const Sample& s) { return s.second == kWarmUp.count(); });
    ASSERT_NE(baseline, samples.end());
    long peakKb = baseline->desktopKb;
    for (auto it = baseline; it != samples.end(); ++it) peakKb = std::max(peakKb, it->desktopKb);
    printf("desktop program: %ld kB after minute 1, peak %ld kB after it: %+ld kB (limit %+ld kB)\n",
           baseline->desktopKb, peakKb, peakKb - baseline->desktopKb, kAllowedGrowthKb);
    printf("service: %ld kB after minute 1, %ld kB at the end\n", baseline->serviceKb,
           samples.back().serviceKb);
    fflush(stdout);
    EXPECT_LE(peakKb - baseline->desktopKb, kAllowedGrowthKb);

    // Every job ends printed: status "2" in the cloud, reported once, and
    // one copy at the printer.
    const int total = static_cast<int>(printNos.size());
    EXPECT_TRUE(WaitUntil([&] { return printedCount() == total; }, Ms(120000)))
        << printedCount() << " of " << total << " jobs printed";
    std::map<std::string, int> finals;  // printNo -> reports of "2"
    for (const auto& m : Cloud().PushMessages(0, 5, "in")) {
        const Json::Value& data = m["json"]["data"];
        if (data.isObject() && data["status"].asString() == "2") ++finals[data["printNo"].asString()];
    }
    std::map<std::string, int> copies;  // title -> copies the printer received
    for (const auto& received : Received()) ++copies[received.title];
    const Json::Value jobs = Cloud().State()["jobs"];
    int wrong = 0;
    std::string firstWrong;
    for (int n = 0; n < total; ++n) {
        const std::string& no = printNos[n];
        const std::string status = no.empty() ? "" : jobs[no]["status"].asString();
        if (status == "2" && finals[no] == 1 && copies[JobTitle(n)] == 1) continue;
        if (++wrong <= 10)
            firstWrong += JobTitle(n) + " (" + no + "): status \"" + status + "\", " +
                          std::to_string(finals[no]) + " reports of \"2\", " +
                          std::to_string(copies[JobTitle(n)]) + " copies\n";
    }
    printf("jobs: %d pushed, %d not printed exactly once\n", total, wrong);
    EXPECT_EQ(wrong, 0) << firstWrong;
}

}  // namespace
