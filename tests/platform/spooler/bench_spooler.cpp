// Printing one-page PDFs to completion on one queue of the private CUPS,
// through the spooler layer and through a plain libcups client on one
// connection (tests/platform/spooler/cupspeer.h) that sends the same
// document with the same options (the layer's own BuildJobOptions of the
// same request) and waits for each job the way the layer does, by polling
// its state.  Two ways of printing, one row each:
//
//   all at once   every job submitted, then each followed to its end
//                 (the layer: SubmitDocument, then FollowJob)
//   one by one    each job submitted and followed to its end before the
//                 next (the layer: PrintDocument, as host printing does)
//
// One by one is level within noise (goal >= 0.9); all at once the layer's
// extra requests weigh on a busy server (goal >= 0.85, see kGoalAllAtOnce).
// The submission alone of the all-at-once run is a row for information, and
// so is the lp command submitting the same jobs, then waited for until the
// queue has none active, against the layer's all at once.
//
// Prints table rows (tests/support/benchtable.h); exits 2 when CUPS cannot
// run.
#include <cups/cups.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/spooler/cupsspooler.h"
#include "platform/spooler/joboptions.h"
#include "tests/platform/spooler/cupspeer.h"
#include "tests/platform/spooler/testcups.h"
#include "tests/support/benchtable.h"

namespace {

constexpr int kJobs = 30;
const char kQueue[] = "ZarixBench";
// Pairs of the rows with a goal: more than the least, as the queue's own
// time varies much on a busy machine.
constexpr int kPairs = 7;
// One by one, as host printing prints: level within noise.
constexpr double kGoalOneByOne = 0.9;
// All at once the layer pays more requests than the plain client while the
// server is busy with the queue: per job a new connection, a Get-Job-
// Attributes after creating it (its identity) and a Get-Printer-Attributes
// after it ended (the printer's status), and per look at a job still pending
// a second request for the queue's state (a job on a stopped queue stays
// pending).  These compete with the server's scheduling of the queue; within
// 15 % of the plain client is fair for what they buy.
constexpr double kGoalAllAtOnce = 0.85;

using Clock = std::chrono::steady_clock;
using Values = std::optional<std::vector<double>>;

std::string g_pdf;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

platform::PrintRequest BenchRequest() {
    platform::PrintRequest request;
    request.printerName = L"ZarixBench";
    request.filePath = g_pdf;
    return request;
}

// Jobs of the queue that are not completed yet (pending, held, processing).
int ActiveJobs() {
    cups_job_t* jobs = nullptr;
    int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, kQueue, 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(count, jobs);
    return count;
}

Values LayerAllAtOnce(platform::CupsSpooler& spooler, std::string* error) {
    const platform::PrintRequest request = BenchRequest();
    const auto start = Clock::now();
    std::vector<platform::PrintResult> jobs;
    for (int i = 0; i < kJobs; ++i) {
        platform::PrintResult submitted = spooler.SubmitDocument(request);
        if (submitted.error != platform::SpoolerError::Ok) {
            *error = "SubmitDocument: " + submitted.message;
            return std::nullopt;
        }
        jobs.push_back(submitted);
    }
    const double submitted = SecondsSince(start);
    for (const platform::PrintResult& job : jobs) {
        platform::PrintResult followed = spooler.FollowJob(request.printerName, job, {});
        if (!followed.printed) {
            *error = "FollowJob: job " + std::to_string(job.jobId) + " " + followed.message;
            return std::nullopt;
        }
    }
    return std::vector<double>{SecondsSince(start), submitted};
}

Values LayerOneByOne(platform::CupsSpooler& spooler, std::string* error) {
    const platform::PrintRequest request = BenchRequest();
    const auto start = Clock::now();
    for (int i = 0; i < kJobs; ++i) {
        platform::PrintResult printed = spooler.PrintDocument(request, {});
        if (!printed.printed) {
            *error = "PrintDocument: " + printed.message;
            return std::nullopt;
        }
    }
    return std::vector<double>{SecondsSince(start)};
}

Values PeerAllAtOnce(zarixtest::CupsPeer& peer, const platform::JobOptions& options, std::string* error) {
    const auto start = Clock::now();
    std::vector<int> jobs;
    for (int i = 0; i < kJobs; ++i) {
        const int job = peer.Submit(kQueue, g_pdf, "one.pdf", options, error);
        if (job <= 0) return std::nullopt;
        jobs.push_back(job);
    }
    const double submitted = SecondsSince(start);
    for (int job : jobs) {
        if (!peer.WaitCompleted(job, error)) return std::nullopt;
    }
    return std::vector<double>{SecondsSince(start), submitted};
}

Values PeerOneByOne(zarixtest::CupsPeer& peer, const platform::JobOptions& options, std::string* error) {
    const auto start = Clock::now();
    for (int i = 0; i < kJobs; ++i) {
        const int job = peer.Submit(kQueue, g_pdf, "one.pdf", options, error);
        if (job <= 0 || !peer.WaitCompleted(job, error)) return std::nullopt;
    }
    return std::vector<double>{SecondsSince(start)};
}

// All submitted with lp, then waited for until none is active.
Values LpAllAtOnce(std::string* error) {
    zarixtest::TestCups& cups = zarixtest::TestCups::Instance();
    const auto start = Clock::now();
    for (int i = 0; i < kJobs; ++i) {
        if (!cups.RunTool({"lp", "-d", kQueue, g_pdf})) {
            *error = "lp failed";
            return std::nullopt;
        }
    }
    // Polled as often as the layer polls at first.
    while (ActiveJobs() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return std::vector<double>{SecondsSince(start)};
}

}  // namespace

int main() {
    const std::string all = std::to_string(kJobs) + " one-page PDFs, all submitted, then each to its end";
    const std::string allSubmit = std::to_string(kJobs) + " one-page PDFs, all submitted (of the above)";
    const std::string one = std::to_string(kJobs) + " one-page PDFs one by one, each to its end";
    const std::string lp = std::to_string(kJobs) + " one-page PDFs all at once: layer vs lp";
    zarixtest::TestCups& cups = zarixtest::TestCups::Instance();
    std::string error;
    if (!cups.Start()) error = cups.LastError();
    if (error.empty()) {
        g_pdf = cups.MakePdf(1, "one.pdf");
        if (g_pdf.empty() || !cups.AddQueue(kQueue, zarixtest::QueueKind::Copy)) error = cups.LastError();
    }
    platform::JobOptions options;
    if (error.empty() && !platform::BuildJobOptions(BenchRequest(), &options, &error))
        error = "job options: " + error;
    zarixtest::CupsPeer peer;
    if (error.empty()) peer.Connect(&error);
    if (!error.empty()) {
        for (const std::string& q : {all, allSubmit, one, lp})
            benchtable::PrintErrorRow(q, "private CUPS: " + error);
        cups.Stop(true);
        return 2;
    }

    platform::CupsSpooler spooler;
    int status = 0;
    auto compare = [&](const std::vector<benchtable::Metric>& metrics, const benchtable::Run& ours,
                       const benchtable::Run& other, const std::string& peerName, int pairs) {
        const benchtable::Comparison c = benchtable::Compare(metrics, ours, other, pairs);
        if (!c.ok) status = 2;
        if (!benchtable::PrintRows(metrics, c, peerName) && status == 0) status = 1;
    };
    compare(
        {{all, "s", benchtable::Better::Lower, kGoalAllAtOnce},
         {allSubmit, "s", benchtable::Better::Lower, 0}},
        [&](std::string* e) { return LayerAllAtOnce(spooler, e); },
        [&](std::string* e) { return PeerAllAtOnce(peer, options, e); }, "libcups", kPairs);
    compare(
        {{one, "s", benchtable::Better::Lower, kGoalOneByOne}},
        [&](std::string* e) { return LayerOneByOne(spooler, e); },
        [&](std::string* e) { return PeerOneByOne(peer, options, e); }, "libcups", kPairs);
    compare(
        {{lp, "s", benchtable::Better::Lower, 0}},
        [&](std::string* e) {
            Values v = LayerAllAtOnce(spooler, e);
            if (v) v->resize(1);  // the whole time only
            return v;
        },
        LpAllAtOnce, "lp", 5);
    cups.Stop(status == 2);
    return status;
}
