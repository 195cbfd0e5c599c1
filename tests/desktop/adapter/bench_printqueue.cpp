// The print queue's single changes at 100 and at 30,000 jobs, on the real
// multi-select list offscreen at 150 %: one job's status change (the update
// of its row, as a host-print result does), one job added and one job
// deleted near the top (as a printed job leaves), each timed with the frame
// that shows it (information rows).  A single change must not grow with the
// queue: three rows bound the adapter's call at 30,000 jobs by four times
// the call at 100 (a hashed or O(log n) step stays inside with room for a
// busy machine; a linear search over the jobs took about 50 times as long
// at 10,000, and a delete that moved the rows after it and rebuilt the
// index about 130 times at 30,000: 16 ms against 0.12 ms at 100).  A median
// hides a change that is cheap but for one call in many, so the added jobs
// are bounded by their worst call too: the first job added after the queue
// was filled copied the whole queue into a larger array (126-147 ms at
// 30,000).
#include <algorithm>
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

constexpr int kSizes[] = {100, 30000};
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
    std::vector<double> statusUs, addUs, deleteUs, statusMs, addMs, deleteMs;
    // One worst per round: the slowest added job's call (us) and with its
    // frame (ms).
    std::vector<double> worstAddUs, worstAddMs;
};

// Times kChanges status changes, kChanges added jobs and kChanges deletes
// on a queue of n.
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
        std::vector<double> statusCall, addCall, deleteCall, status, add, del;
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
        for (int k = 0; k < kChanges; ++k) {
            // Queued jobs near the top leave: every row after them moves up.
            SStringW printNo = Job(1 + k, 0).printNo;
            auto t0 = Clock::now();
            if (!queue->Delete(printNo)) return false;
            auto t1 = Clock::now();
            host.UpdateWindow();
            deleteCall.push_back(1000 * Ms(t1 - t0));
            del.push_back(Ms(Clock::now() - t0));
        }
        if (round == 0) continue;  // warm-up
        out->statusUs.push_back(benchtable::Median(statusCall));
        out->addUs.push_back(benchtable::Median(addCall));
        out->statusMs.push_back(benchtable::Median(status));
        out->addMs.push_back(benchtable::Median(add));
        out->worstAddUs.push_back(*std::max_element(addCall.begin(), addCall.end()));
        out->worstAddMs.push_back(*std::max_element(add.begin(), add.end()));
        out->deleteUs.push_back(benchtable::Median(deleteCall));
        out->deleteMs.push_back(benchtable::Median(del));
    }
    return queue->getCount() == n;
}

std::string Quantity(const char* what, int n) {
    return std::string("print queue at 150 %, ") + what + " + frame, " + (n == 100 ? "100" : "30,000") +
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
        benchtable::PrintRow(Quantity("worst added job of 60", kSizes[s]),
                             benchtable::Figure(benchtable::Median(at[s].worstAddMs), "ms"), "-", {}, kRounds,
                             0);
        const benchtable::Spread de = benchtable::SpreadOf(at[s].deleteMs);
        benchtable::PrintRow(Quantity("one deleted job", kSizes[s]), benchtable::Figure(de.median, "ms"), "-",
                             {}, kRounds, 0);
    }
    // The frame hides a linear search (about 0.2 ms at 10,000 jobs in a
    // frame of 0.9 ms): the bounds are on the adapter's calls alone.
    const double statusBound = 4 * benchtable::Median(at[0].statusUs);
    const double addBound = 4 * benchtable::Median(at[0].addUs);
    const double deleteBound = 4 * benchtable::Median(at[0].deleteUs);
    const double worstAddBound = 4 * benchtable::Median(at[0].worstAddUs);
    pass &= benchtable::PrintBoundRow(
        "print queue, one status change (adapter call), 30,000 jobs within 4x of 100", at[1].statusUs, "us",
        Better::Lower, statusBound);
    pass &=
        benchtable::PrintBoundRow("print queue, one added job (adapter call), 30,000 jobs within 4x of 100",
                                  at[1].addUs, "us", Better::Lower, addBound);
    pass &= benchtable::PrintBoundRow(
        "print queue, worst added job of 60 after a refill (adapter call), 30,000 jobs within 4x of 100",
        at[1].worstAddUs, "us", Better::Lower, worstAddBound);
    pass &=
        benchtable::PrintBoundRow("print queue, one deleted job (adapter call), 30,000 jobs within 4x of 100",
                                  at[1].deleteUs, "us", Better::Lower, deleteBound);
    return pass ? 0 : 1;
}

}  // namespace

int main() {
    // The fixtures lie in the source tree this program was built from.
    setenv("ZARIX_SOURCE_DIR", ZARIX_SOURCE_DIR, 0);
    return Run();
}
