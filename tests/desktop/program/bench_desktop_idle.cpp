// The desktop program at rest in the tray: the service starts it for one
// pushed job ("-verysilent", the main window never shown), it prints the job,
// and then nothing happens.  After a settling pause the resident set of the
// program and of the service is sampled a few times.  Then 99 more jobs are
// pushed and printed (ten at a time), and the program at rest is sampled
// again: the memory it keeps, not its best.  Then the user prints from the
// program ten times as a person does: a 300-page PDF handed over by a second
// start, OK in the batch dialog, a look at the pages of the print-settings
// dialog, which is then closed; and the program at rest is sampled again.
//
// Each row is a bound a user would notice, as there is no like-for-like peer:
//   the desktop program's resident set under 60 MiB: it sits in the tray all
//   day beside the user's programs.  The service's figure of the same run
//   stands beside the bound for comparison (its own bound is
//   bench_service_idle's).
// The log shows what holds the program's memory: its resident set by
// mapping (libraries, heap, anonymous memory), largest first.
//
// The program needs an X display: without DISPLAY the benchmark runs itself
// again under scripts/with-xvfb.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/program/displaybench.h"
#include "tests/desktop/program/mainroadfixture.h"
#include "tests/desktop/program/xscreen.h"
#include "tests/support/benchtable.h"
#include "tests/support/textpdf.h"

namespace {

using mainroad::Ms;
using servicetest::WaitUntil;

constexpr double kDesktopBoundMiB = 60;
constexpr std::chrono::seconds kSettle{15};
constexpr int kSamples = 5;
constexpr std::chrono::seconds kSampleEvery{2};

const char* const kDesktopRow = "desktop program tray idle: resident set after one job";
constexpr int kManyJobs = 100;
const char* const kManyJobsRow = "desktop program tray idle: resident set after 100 jobs";
constexpr int kDialogUses = 10;
constexpr int kDialogPages = 300;
const char* const kDialogRow =
    "desktop program tray idle: resident set after 100 jobs and the print-settings dialog used 10 times";

DisplayBenchOutcome g_outcome;

double RssMiB(pid_t pid) {
    long rssKb = -1;
    long long ticks = 0;
    return servicetest::ReadProcessFigures(pid, &rssKb, &ticks) ? static_cast<double>(rssKb) / 1024.0 : -1;
}

// The resident set of a process by mapping name (a file, "[heap]",
// "[anon]" for unnamed ones), in kB.
std::map<std::string, long> RssByMapping(pid_t pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, long> out;
    std::string line, name;
    while (std::getline(smaps, line)) {
        if (line.empty()) continue;
        // A mapping's first line: "start-end perms offset dev inode [name]";
        // its fields are "Key:   value kB".
        const size_t colon = line.find(':');
        const bool field = colon != std::string::npos && colon < line.find(' ');
        if (!field) {
            size_t at = 0;
            for (int i = 0; i < 5 && at != std::string::npos; ++i) at = line.find(' ', at + 1);
            const size_t start =
                at == std::string::npos ? std::string::npos : line.find_first_not_of(' ', at);
            name = start == std::string::npos ? "[anon]" : line.substr(start);
            continue;
        }
        if (line.compare(0, colon, "Rss") != 0) continue;
        const char* p = line.data() + colon + 1;
        const char* end = line.data() + line.size();
        while (p < end && *p == ' ') ++p;
        long kb = 0;
        if (std::from_chars(p, end, kb).ec == std::errc()) out[name] += kb;
    }
    return out;
}

void PrintMappings(pid_t pid, size_t top) {
    const std::map<std::string, long> byName = RssByMapping(pid);
    std::vector<std::pair<long, std::string>> sorted;
    long total = 0;
    for (const auto& [name, kb] : byName) {
        sorted.emplace_back(kb, name);
        total += kb;
    }
    std::sort(sorted.rbegin(), sorted.rend());
    std::printf("desktop program resident set by mapping: %ld kB in all\n", total);
    for (size_t i = 0; i < std::min(top, sorted.size()); ++i)
        std::printf("%10ld kB  %s\n", sorted[i].first, sorted[i].second.c_str());
    std::fflush(stdout);
}

// The desktop program's window on top of everything on screen; id 0 when
// another one (or none) is.
xscreen::Window TopOf(pid_t pid) {
    std::vector<xscreen::Window> shown = xscreen::Viewable();
    std::erase_if(shown, [](const xscreen::Window& w) { return w.width <= 1 && w.height <= 1; });
    if (shown.empty() || shown.back().pid != pid) return {};
    return shown.back();
}

// The desktop program's main window (its largest window), id 0 when none
// shows.
xscreen::Window MainWindow(pid_t pid) {
    xscreen::Window main;
    for (const auto& w : xscreen::Viewable())
        if (w.pid == pid && w.width * w.height > main.width * main.height) main = w;
    return main;
}

class DesktopIdleBench : public mainroad::MainRoadFixture {
protected:
    bool UsePrintSettings(const std::string& document, std::string* error);
};

// One use of the print-settings dialog as a person makes it: the document
// handed over by a second start, OK in the batch dialog that lists it, the
// print-settings dialog's pages turned with the wheel over its preview, and
// its close button.  False with *error set when a step did not come.
bool DesktopIdleBench::UsePrintSettings(const std::string& document, std::string* error) {
    const pid_t second = mainroad::Spawn(Desktop(), {document}, Environment(), Log());
    if (second <= 0 || mainroad::WaitChild(second, Ms(15000)) != 0) {
        *error = "the second start did not hand the document over";
        return false;
    }
    // The batch dialog (550 by 428 at 100 %, in its shadow's margin).
    xscreen::Window batch;
    if (!WaitUntil([&] { return (batch = TopOf(desktopPid)).id != 0 && batch.width < 700; }, Ms(20000))) {
        *error = "the batch dialog did not open";
        return false;
    }
    // Its OK button, once the document is listed.
    std::this_thread::sleep_for(Ms(500));
    xscreen::Click(batch.x + batch.width - 65, batch.y + batch.height - 39);
    // The print-settings dialog (974 by 641), once converted and uploaded.
    xscreen::Window dialog;
    if (!WaitUntil([&] { return (dialog = TopOf(desktopPid)).id != 0 && dialog.width > 900; }, Ms(60000))) {
        *error = "the print-settings dialog did not open";
        return false;
    }
    // A look through the first pages, the wheel over the preview.
    std::this_thread::sleep_for(Ms(1500));
    xscreen::Move(dialog.x + dialog.width / 2, dialog.y + dialog.height / 2);
    for (int i = 0; i < 12; ++i) {
        xscreen::Click(dialog.x + dialog.width / 2, dialog.y + dialog.height / 2, 5);
        std::this_thread::sleep_for(Ms(150));
    }
    std::this_thread::sleep_for(Ms(1000));
    xscreen::Click(dialog.x + dialog.width - 27, dialog.y + 27);
    if (!WaitUntil([&] { return TopOf(desktopPid).id != dialog.id; }, Ms(15000))) {
        *error = "the print-settings dialog stayed open";
        return false;
    }
    return true;
}

// After a settling pause, samples both programs' resident sets and prints
// the row with the desktop program's against the bound; false when it
// missed it, or when a program ended (g_outcome.error says so).
bool SampleRow(pid_t desktopPid, pid_t servicePid, const char* row) {
    std::this_thread::sleep_for(kSettle);
    std::vector<double> desktop, service;
    for (int i = 0; i < kSamples; ++i) {
        if (i > 0) std::this_thread::sleep_for(kSampleEvery);
        desktop.push_back(RssMiB(desktopPid));
        service.push_back(RssMiB(servicePid));
        if (desktop.back() < 0 || service.back() < 0) {
            g_outcome.error = "a program ended while idle";
            return false;
        }
    }
    PrintMappings(desktopPid, 25);
    // The service's figure of the same moment stands beside the bound.
    std::vector<double> ratios;
    for (double v : desktop)
        ratios.push_back(benchtable::RatioOf(benchtable::Better::Lower, v, kDesktopBoundMiB));
    const std::string peer = "bound < " + benchtable::Figure(kDesktopBoundMiB, "MiB") + " (service " +
                             benchtable::Figure(benchtable::Median(service), "MiB") + ")";
    return benchtable::PrintRow(row, benchtable::Figure(benchtable::Median(desktop), "MiB"), peer,
                                benchtable::SpreadOf(ratios), kSamples, 1.0);
}

TEST_F(DesktopIdleBench, TrayIdleAfterOneJobAfterAHundredAndAfterTenPrintSettings) {
    g_outcome.ran = true;
    Json::Value job;
    ASSERT_NO_FATAL_FAILURE(StartSignedInService(&job));
    job["pdfPages"] = 1;
    const std::string printNo = Cloud().Push(job)["data"]["printNo"].asString();
    ASSERT_FALSE(printNo.empty());
    if (!WaitUntil([&] { return (desktopPid = mainroad::FindProcess(Desktop())) > 0; }, Ms(30000))) {
        g_outcome.error = "the service did not start the desktop program";
        return;
    }
    if (!WaitUntil([&] { return JobStatus(printNo) == "2"; }, Ms(120000))) {
        g_outcome.error = "the job was not printed (status " + JobStatus(printNo) + ")";
        return;
    }
    g_outcome.pass = SampleRow(desktopPid, servicePid, kDesktopRow);
    if (!g_outcome.error.empty()) return;

    // The memory a day of printing leaves: 99 more jobs, ten at a time,
    // each ten printed before the next are pushed.
    for (int batch = 0; batch < (kManyJobs - 1) / 10 + 1; ++batch) {
        std::vector<std::string> pushed;
        for (int i = 0; i < 10 && 1 + batch * 10 + i < kManyJobs; ++i) {
            pushed.push_back(Cloud().Push(job)["data"]["printNo"].asString());
            if (pushed.back().empty()) {
                g_outcome.error = "a job could not be pushed";
                return;
            }
        }
        for (const std::string& p : pushed) {
            if (!WaitUntil([&] { return JobStatus(p) == "2"; }, Ms(120000))) {
                g_outcome.error = "job " + p + " was not printed (status " + JobStatus(p) + ")";
                return;
            }
        }
    }
    g_outcome.pass = SampleRow(desktopPid, servicePid, kManyJobsRow) && g_outcome.pass;
    if (!g_outcome.error.empty()) return;

    const std::string document = (run / "report.pdf").string();
    if (!testsupport::WriteTextPdf(document, kDialogPages, "Quarterly report")) {
        g_outcome.error = "the document could not be written";
        return;
    }
    for (int use = 0; use < kDialogUses; ++use) {
        if (!UsePrintSettings(document, &g_outcome.error)) {
            g_outcome.error += " (use " + std::to_string(use + 1) + ")";
            return;
        }
    }
    // Back to the tray: the main window, which the hand-overs brought up,
    // closed with its close button (hidden where a tray shows the icon,
    // else minimised; either way it leaves the screen).  A click that comes
    // while the window still ends the dialog's modal loop does nothing: the
    // user clicks again.
    for (int click = 0; click < 5; ++click) {
        const xscreen::Window main = MainWindow(desktopPid);
        if (main.id == 0) break;
        xscreen::Click(main.x + main.width - 7 - 28, main.y + 7 + 24);
        WaitUntil([&] { return MainWindow(desktopPid).id == 0; }, Ms(2000));
    }
    if (MainWindow(desktopPid).id != 0) {
        g_outcome.error = "the main window did not close";
        return;
    }
    g_outcome.pass = SampleRow(desktopPid, servicePid, kDialogRow) && g_outcome.pass;
}

}  // namespace

int main(int argc, char** argv) {
    return RunDisplayBench(argc, argv, ZARIX_SOURCE_DIR, {kDesktopRow, kManyJobsRow, kDialogRow}, g_outcome);
}
