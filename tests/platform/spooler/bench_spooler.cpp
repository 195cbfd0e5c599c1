// Printing 50 one-page PDFs to completion on one queue of the private CUPS,
// the same way through the spooler layer and through the lp command: all 50
// submitted, then waited for until CUPS has completed each.  Exits 1 when
// the layer is slower than lp.
//
// For information it also times the layer's PrintDocument one job after the
// other (each followed to its end before the next is sent, as the host print
// does); that run cannot overlap submission with printing and so measures
// the queue's own speed more than the layer's.
#include <benchmark/benchmark.h>
#include <cups/cups.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/spooler/cupsspooler.h"
#include "tests/platform/spooler/testcups.h"

namespace {

constexpr int kJobs = 50;
const char kQueue[] = "ZarixBench";

std::string g_pdf;
double g_layerSeconds = 0;
double g_sequentialSeconds = 0;
double g_lpSeconds = 0;
bool g_failed = false;

// Jobs of the queue that are not completed yet (pending, held, processing).
int ActiveJobs() {
    cups_job_t* jobs = nullptr;
    int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, kQueue, 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(count, jobs);
    return count;
}

platform::PrintRequest BenchRequest() {
    platform::PrintRequest request;
    request.printerName = L"ZarixBench";
    request.filePath = g_pdf;
    return request;
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// All submitted through the layer, then each followed to its end.
bool RunLayer(platform::CupsSpooler& spooler, double* seconds) {
    const platform::PrintRequest request = BenchRequest();
    auto start = std::chrono::steady_clock::now();
    std::vector<int> jobs;
    for (int i = 0; i < kJobs; ++i) {
        platform::PrintResult submitted = spooler.SubmitDocument(request);
        if (submitted.error != platform::SpoolerError::Ok) return false;
        jobs.push_back(submitted.jobId);
    }
    for (int job : jobs) {
        if (!spooler.FollowJob(request.printerName, job, {}).printed) return false;
    }
    *seconds = Since(start);
    return true;
}

// All submitted with lp, then waited for until none is active.
bool RunLp(double* seconds) {
    zarixtest::TestCups& cups = zarixtest::TestCups::Instance();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kJobs; ++i) {
        if (!cups.RunTool({"lp", "-d", kQueue, g_pdf})) return false;
    }
    // Polled as often as the layer polls at first.
    while (ActiveJobs() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    *seconds = Since(start);
    return true;
}

// PrintDocument one after the other, as the host print does.
bool RunOneByOne(platform::CupsSpooler& spooler, double* seconds) {
    const platform::PrintRequest request = BenchRequest();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kJobs; ++i) {
        if (!spooler.PrintDocument(request, {}).printed) return false;
    }
    *seconds = Since(start);
    return true;
}

// Each iteration runs the three ways in turn, so that a machine whose load
// changes during the run weighs on all of them alike.  Counters are the
// means over the iterations.
void BM_LayerVsLp(benchmark::State& state) {
    platform::CupsSpooler spooler;
    double layer = 0;
    double lp = 0;
    double oneByOne = 0;
    int rounds = 0;
    for (auto _ : state) {
        double a = 0;
        double b = 0;
        double c = 0;
        if (!RunLayer(spooler, &a) || !RunLp(&b) || !RunOneByOne(spooler, &c)) {
            state.SkipWithError("a job failed");
            g_failed = true;
            return;
        }
        layer += a;
        lp += b;
        oneByOne += c;
        ++rounds;
        state.SetIterationTime(a + b + c);
    }
    g_layerSeconds = layer / rounds;
    g_lpSeconds = lp / rounds;
    g_sequentialSeconds = oneByOne / rounds;
    state.counters["layer_s"] = g_layerSeconds;
    state.counters["lp_s"] = g_lpSeconds;
    state.counters["one_by_one_s"] = g_sequentialSeconds;
}

BENCHMARK(BM_LayerVsLp)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    zarixtest::TestCups& cups = zarixtest::TestCups::Instance();
    if (!cups.Start()) {
        std::fprintf(stderr, "bench_spooler: %s\n", cups.LastError().c_str());
        return 2;
    }
    g_pdf = cups.MakePdf(1, "one.pdf");
    if (g_pdf.empty() || !cups.AddQueue(kQueue, zarixtest::QueueKind::Copy)) {
        std::fprintf(stderr, "bench_spooler: %s\n", cups.LastError().c_str());
        cups.Stop(true);
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cups.Stop(g_failed);
    if (g_failed) return 2;
    std::printf(
        "%d one-page PDFs to completion, mean of 3 rounds: layer %.3f s, lp %.3f s"
        " (layer one by one %.3f s)\n",
        kJobs, g_layerSeconds, g_lpSeconds, g_sequentialSeconds);
    if (g_layerSeconds > g_lpSeconds) {
        std::printf("the layer is slower than lp\n");
        return 1;
    }
    return 0;
}
