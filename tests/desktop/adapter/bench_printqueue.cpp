// The print queue's single changes at 100 and at 10,000 jobs, on the real
// multi-select list offscreen at 150 %: one job's status change (the update
// of its row, as a host-print result does) and one job added, each timed
// with the frame that shows it (information rows).  A single change must
// not grow with the queue: two rows bound the adapter's call at 10,000 jobs
// by four times the call at 100 (a hashed or O(log n) lookup stays inside
// with room for a busy machine; a linear search over the jobs took about
// 50 times as long).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "adapter_fixture.h"
#include "desktop/adapter/printmcadapter.h"
#include "tests/platform/soui/ui/bench_direct.h"
#include "tests/support/benchtable.h"

using namespace SOUI;
using benchtable::Better;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSizes[] = {100, 10000};
constexpr int kRounds = 7;    // medians of medians, one per round
constexpr int kChanges = 60;  // single changes timed per round

class Bench : public bench_direct::App<AdapterTest> {
public:
    using AdapterTest::Attach;
    using AdapterTest::Find;
    using AdapterTest::host;
    using AdapterTest::OpenAt;
};

_PrintInfo Job(int i, int status) {
    _PrintInfo j;
    j.printNo.Format(L"P%06d", i);
    j.status.Format(L"%d", status);
    j.equipmentSn.Format(L"SN%d", i % 7);
    j.equipmentName.Format(L"Printer %d", i % 7);
    j.fileName.Format(L"report-%06d.pdf", i);
    j.createTime = L"2026-12-14 09:08:07";
    return j;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
    // One median per round: the adapter's call alone (us), and the call
    // with the frame that shows it (ms).
    std::vector<double> statusUs, addUs, statusMs, addMs;
};

// Times kChanges status changes and kChanges added jobs on a queue of n.
bool Measure(Bench& bench, int n, Figures* out) {
    if (!bench.OpenAt(L"LAYOUT:XML_QUEUE", 150)) return false;
    auto* queue = bench.Attach<SMCListViewMuEx>(L"mclv_print_list", new CPrintMcAdapter);
    if (!queue) return false;
    CViewsHost& host = *bench.host;
    for (int round = 0; round < kRounds + 1; ++round) {
        ArrayStruct<_PrintInfo> jobs;
        for (int i = 0; i < n; ++i) jobs.push_back(Job(i, i % 5 == 0 ? 1 : 0));
        queue->SetData(jobs);
        host.UpdateWindow();
        std::vector<double> statusCall, addCall, status, add;
        for (int k = 0; k < kChanges; ++k) {
            // A job deep in the queue fails, as a host-print result reports.
            _PrintInfo failed = Job(n - 1 - k, 3);
            failed.statusDesc = L"paper jam";
            auto t0 = Clock::now();
            if (!queue->UpdateItem(failed)) return false;
            auto t1 = Clock::now();
            host.UpdateWindow();
            statusCall.push_back(1000 * Ms(t1 - t0));
            status.push_back(Ms(Clock::now() - t0));
            const _PrintInfo added = Job(n + round * kChanges + k, 0);
            t0 = Clock::now();
            queue->AddItem(added);
            t1 = Clock::now();
            host.UpdateWindow();
            addCall.push_back(1000 * Ms(t1 - t0));
            add.push_back(Ms(Clock::now() - t0));
        }
        if (round == 0) continue;  // warm-up
        out->statusUs.push_back(benchtable::Median(statusCall));
        out->addUs.push_back(benchtable::Median(addCall));
        out->statusMs.push_back(benchtable::Median(status));
        out->addMs.push_back(benchtable::Median(add));
    }
    return queue->getCount() == n + kChanges;
}

std::string Quantity(const char* what, int n) {
    return std::string("print queue at 150 %, ") + what + " + frame, " + (n == 100 ? "100" : "10,000") +
           " jobs";
}

int Run() {
    Bench bench;
    if (!bench.Start()) {
        benchtable::PrintErrorRow("print queue single changes", "the fixtures did not load");
        return 2;
    }
    Figures at[2];
    for (int s = 0; s < 2; ++s) {
        if (!Measure(bench, kSizes[s], &at[s])) {
            benchtable::PrintErrorRow("print queue single changes", "the queue did not take the changes");
            return 2;
        }
    }
    bool pass = true;
    for (int s = 0; s < 2; ++s) {
        const benchtable::Spread st = benchtable::SpreadOf(at[s].statusMs);
        const benchtable::Spread ad = benchtable::SpreadOf(at[s].addMs);
        benchtable::PrintRow(Quantity("one status change", kSizes[s]), benchtable::Figure(st.median, "ms"),
                             "-", {}, kRounds, 0);
        benchtable::PrintRow(Quantity("one added job", kSizes[s]), benchtable::Figure(ad.median, "ms"), "-",
                             {}, kRounds, 0);
    }
    // The frame hides a linear search (about 0.2 ms at 10,000 jobs in a
    // frame of 0.9 ms): the bounds are on the adapter's calls alone.
    const double statusBound = 4 * benchtable::Median(at[0].statusUs);
    const double addBound = 4 * benchtable::Median(at[0].addUs);
    pass &= benchtable::PrintBoundRow(
        "print queue, one status change (adapter call), 10,000 jobs within 4x of 100", at[1].statusUs, "us",
        Better::Lower, statusBound);
    pass &=
        benchtable::PrintBoundRow("print queue, one added job (adapter call), 10,000 jobs within 4x of 100",
                                  at[1].addUs, "us", Better::Lower, addBound);
    return pass ? 0 : 1;
}

}  // namespace

int main() {
    // The fixtures lie in the source tree this program was built from.
    setenv("ZARIX_SOURCE_DIR", ZARIX_SOURCE_DIR, 0);
    return Run();
}
