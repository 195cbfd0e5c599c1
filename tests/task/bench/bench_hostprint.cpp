// Host printing end to end, without the push connection, against a plain
// client doing the same work, in the same run.
//
// A run prints 20 two-page jobs of one printer, one after the other, each
// downloaded from the local cloud, printed on the private CUPS and waited
// for until CUPS has completed it.  Ours: CHostPrintTask waits for jobs, as in
// the running program, and the clock starts with the push: the list task asks
// the cloud for the host's jobs and stores them, which wakes the host-print
// task, and it prints them (it asks the cloud for each file's
// address, downloads it, checks it opens as a PDF, lays its pages out on the
// sheets, submits it through the spooler layer, follows it to its end,
// journals each step and reports the status).  The peer: libcurl on one
// connection downloading the same files from the same server, libcups on one
// connection submitting each with the same options and polling its state
// until it completed (tests/platform/spooler/cupspeer.h).  Both keep the
// downloaded file on the disk (fsync) before printing it.
//
// Stamping is left out of the comparison, as the peer has no stamping of its
// own: the files in the cloud are already stamped (a watermark and page
// numbers, made by our host printing once before the timing and taken as the
// CUPS backend received them) and the timed jobs ask for no stamp, so both
// sides print the same stamped documents.
//
// Goal: >= 0.8.  Ours does more per job than the peer, for its safety and
// its layout: it asks the cloud for the file's address, checks the file
// opens as a PDF, lays its pages out on the sheets (a new PDF), asks CUPS
// for the job's identity and the printer's status, journals its steps with
// fdatasync (a job is never printed twice after a crash) and reports the
// status (to an in-process recorder here; the peer reports nothing).  It
// downloads the next jobs while one prints, and submits them while CUPS still
// prints the earlier ones; the peer waits for each job's end.
//
// For information, ours stamping the documents itself (jobs with the
// watermark and page numbers on the unstamped files) against the same peer:
// what stamping adds.
//
// Then the in-process road's rows (RoadRows), for information: latency
// from a job-list task posted in this process (what a push would start; no
// push connection, no service, no desktop program, files stamped before) to
// CUPS' end of the job, and the rate of 50 jobs listed at once, beside
// libcups submitting the same stamped files.  They time the host-print
// task's share of the road, not the road a user has.
//
// Prints table rows (tests/support/benchtable.h); exits 2 when it cannot run.
#include <curl/curl.h>
#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/sqlite/pushdb.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "module/conductprintmodule.h"
#include "module/hostprintersmodule.h"
#include "module/hostprintjournal.h"
#include "module/hostprintmodule.h"
#include "module/printermodule.h"
#include "module/servermodule.h"
#include "platform/process/process.h"
#include "platform/spooler/joboptions.h"
#include "task/hostprinttask.h"
#include "task/printstatussender.h"
#include "task/printtask.h"
#include "tests/platform/spooler/cupspeer.h"
#include "tests/platform/spooler/testcups.h"
#include "tests/support/benchtable.h"
#include "tests/support/localcloud.h"
#include "tests/task/hostprinttesthelpers.h"
#include "usersystem/userinfo.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kJobs = 20;
constexpr double kGoal = 0.8;
// Pairs of the row with a goal: more than the least, as the queue's own time
// varies much on a busy machine.
constexpr int kPairs = 9;
const char kQueue[] = "BenchHost";

// Records when each final status went out.
class TimingSender : public IPrintStatusSender {
public:
    bool SendPrintStatus(const SOUI::SStringW& printNo, const SOUI::SStringW& status, const SOUI::SStringW&,
                         int, int) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (status == L"2" || status == L"3") m_finals.push_back({printNo.str(), status.str(), Clock::now()});
        return true;
    }
    struct Final {
        std::wstring printNo;
        std::wstring status;
        Clock::time_point at;
    };
    std::vector<Final> Finals() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_finals;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finals.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<Final> m_finals;
};

class Sink : public ITaskSink {
public:
    explicit Sink(CHostPrintJournal* journal) : m_journal(journal) {}
    void OnTaskComplete(CTask*, int, int) override {}
    void OnTaskProgress(CTask*, double, double) override {}
    void OnTaskResult(CTask*, int code, int, void* data) override {
        const _PrintInfo& job = *static_cast<const _PrintInfo*>(data);
        SendHostPrintStatus(job.printNo, code == 0 ? kPrintStatusPrinted : kPrintStatusFailed, job.statusDesc,
                            job.pageCount, job.printedCount, m_journal);
    }

private:
    CHostPrintJournal* m_journal;
};

// The list task's reports of the user's own jobs: not part of the road.
class ListSink : public ITaskSink {
public:
    void OnTaskComplete(CTask*, int, int) override {}
    void OnTaskProgress(CTask*, double, double) override {}
    void OnTaskResult(CTask*, int, int, void*) override {}
};

// The value below which q of the values lie (nearest rank).
double Percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

// The peer's download: libcurl with one handle (its connection kept between
// transfers), TLS verified against the local cloud's CA, the file synced to
// the disk.
class Downloader {
public:
    Downloader(const std::string& caFile, const std::vector<std::string>& connectTo) {
        curl_ = curl_easy_init();
        for (const std::string& e : connectTo) connectTo_ = curl_slist_append(connectTo_, e.c_str());
        if (!curl_) return;
        curl_easy_setopt(curl_, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(curl_, CURLOPT_CONNECT_TO, connectTo_);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, WriteToFile);
        curl_easy_setopt(curl_, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    }
    ~Downloader() {
        if (curl_) curl_easy_cleanup(curl_);
        curl_slist_free_all(connectTo_);
    }
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    bool Get(const std::string& url, const std::string& path, std::string* error) {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!curl_ || !file) {
            if (file) std::fclose(file);
            *error = "cannot download to " + path;
            return false;
        }
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, file);
        const CURLcode rc = curl_easy_perform(curl_);
        // On the disk before it is printed, as ours keeps its download.
        const bool synced = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
        const bool closed = std::fclose(file) == 0;
        if (rc != CURLE_OK || !synced || !closed) {
            *error = std::string("download: ") + curl_easy_strerror(rc);
            return false;
        }
        return true;
    }

private:
    CURL* curl_ = nullptr;
    curl_slist* connectTo_ = nullptr;
};

// Base64 on one line, as the admin API takes it.
std::string Base64Line(const std::string& bytes) {
    std::string text = Base64Encode(bytes);
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
               text.end());
    return text;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the rows of the road share with main.
struct RoadContext {
    testsupport::LocalCloud& cloud;
    std::function<Json::Value(const std::string&, const std::string*)> jobFields;
    const std::vector<std::string>& stamped;
    TimingSender& sender;
    std::function<void()> push;
    ITaskSink& sink;
    const HostPrintServices& services;
    int64_t equipmentId;
    CHostPrintJournal& journal;
    zarixtest::CupsPeer& peer;
    const platform::JobOptions& options;
    fs::path root;
};

// The rows of the road as a user meets it, beside libcups submitting the same
// stamped files to the same queue (the floor: no download, no cloud):
//   - latency from a push to the job's end in CUPS, one job at a time, p50
//     and p95 of kLatencyJobs jobs a run (goals: at most 1.5 and 2 times the
//     floor's);
//   - kBurstJobs jobs pushed at once, jobs per second until the last one
//     ended (goal: 0.9 of the floor's rate; libcups submits them all and then
//     waits for each).
// The host-print task runs throughout, as in the program, waiting for jobs.
// False when a row missed its goal or could not run.
bool RoadRows(const RoadContext& road) {
    constexpr int kLatencyJobs = 10;
    constexpr int kBurstJobs = 50;
    // A burst lasts about half a second, and one pair's ratio spreads by a
    // tenth either way on a shared machine; besides, once or twice a run
    // CUPS itself stands still for one to two seconds (on an ext4 without a
    // journal, creating a spool file scans the inodes deleted recently) and
    // the side that runs then loses its pair.  The median of 15 pairs rides
    // over both; that of 5 moved by a tenth from run to run.
    constexpr int kBurstPairs = 15;
    const std::string inProcess =
        "in process (a list task posted here, no push connection, service or desktop program, "
        "pre-stamped files): ";
    const std::string latencyQuantity = inProcess + "list task to CUPS completed, one job at a time";
    const std::string burstQuantity = inProcess + std::to_string(kBurstJobs) + " jobs listed at once";
    const std::vector<benchtable::Metric> latencyMetrics = {
        {latencyQuantity + ", p50", "ms", benchtable::Better::Lower, 0},
        {latencyQuantity + ", p95", "ms", benchtable::Better::Lower, 0}};
    const std::vector<benchtable::Metric> burstMetrics = {
        {burstQuantity + ", rate", "jobs/s", benchtable::Better::Higher, 0}};

    // The floor's files on the disk, as libcups' caller would have them.
    std::vector<std::string> files;
    for (size_t i = 0; i < road.stamped.size(); ++i) {
        files.push_back((road.root / "peer" / ("floor-" + std::to_string(i) + ".pdf")).string());
        std::ofstream(files.back(), std::ios::binary) << road.stamped[i];
    }

    CAsyncTask printQueue;
    printQueue.PostTask(new CHostPrintTask(&road.sink, road.equipmentId, road.services), true);
    int added = 0;
    // Adds n jobs of the stamped files to the cloud (no push); their print
    // numbers, or none.
    auto addJobs = [&](int n, std::string* err) -> std::optional<std::vector<std::wstring>> {
        std::vector<std::wstring> printNos;
        for (int i = 0; i < n; ++i, ++added) {
            const std::string& content = road.stamped[added % road.stamped.size()];
            const Json::Value job =
                road.cloud.AdminJson("POST", "/admin/jobs",
                                     road.jobFields("road-" + std::to_string(added) + ".pdf", &content), err);
            if (job["printNo"].asString().empty()) return std::nullopt;
            printNos.push_back(Utf8ToWide(job["printNo"].asString()));
        }
        return printNos;
    };
    // Waits for the final statuses of the print numbers; their times, or none.
    auto waitFinals = [&](const std::vector<std::wstring>& printNos,
                          std::string* err) -> std::optional<std::vector<Clock::time_point>> {
        const Clock::time_point deadline = Clock::now() + std::chrono::minutes(3);
        for (;;) {
            std::vector<Clock::time_point> at;
            for (const auto& f : road.sender.Finals()) {
                if (std::find(printNos.begin(), printNos.end(), f.printNo) == printNos.end()) continue;
                if (f.status != L"2") {
                    *err = "a job did not print";
                    return std::nullopt;
                }
                at.push_back(f.at);
            }
            if (at.size() >= printNos.size()) {
                // The cloud shows them printed, as after the push service's
                // report, so the next list holds only new jobs.
                for (const std::wstring& printNo : printNos) {
                    Json::Value done;
                    done["printNo"] = WideToUtf8(printNo);
                    done["status"] = "2";
                    road.cloud.AdminJson("POST", "/admin/jobs/status", done);
                }
                return at;
            }
            if (Clock::now() > deadline) {
                *err = "the jobs did not end within 3 minutes";
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    int peerJobs = 0;
    auto peerSubmit = [&](size_t file, std::string* err) {
        return road.peer.Submit(kQueue, files[file % files.size()],
                                "floor-" + std::to_string(peerJobs++) + ".pdf", road.options, err);
    };

    // Where a job's time goes (standard error, for the log): from the push
    // to each journalled step and to the final status, ms per job.
    std::mutex stepLock;
    std::map<HostPrintStep, Clock::time_point> stepAt;
    road.journal.SetStepHook([&](const HostPrintJournalEntry& e) {
        std::lock_guard<std::mutex> lock(stepLock);
        stepAt.emplace(e.step, Clock::now());
    });
    std::map<std::string, std::vector<double>> split;
    const benchtable::Run latencyOurs = [&](std::string* err) -> std::optional<std::vector<double>> {
        std::vector<double> ms;
        for (int i = 0; i < kLatencyJobs; ++i) {
            road.sender.Clear();
            const auto printNos = addJobs(1, err);
            if (!printNos) return std::nullopt;
            {
                std::lock_guard<std::mutex> lock(stepLock);
                stepAt.clear();
            }
            const Clock::time_point pushed = Clock::now();
            road.push();
            const auto finals = waitFinals(*printNos, err);
            if (!finals) return std::nullopt;
            ms.push_back(Seconds(finals->front() - pushed) * 1000);
            std::lock_guard<std::mutex> lock(stepLock);
            for (const auto& [step, at] : stepAt)
                split[HostPrintStepName(step)].push_back(Seconds(at - pushed) * 1000);
            split["final status"].push_back(ms.back());
        }
        return std::vector<double>{Percentile(ms, 0.5), Percentile(ms, 0.95)};
    };
    const benchtable::Run latencyPeer = [&](std::string* err) -> std::optional<std::vector<double>> {
        std::vector<double> ms;
        for (int i = 0; i < kLatencyJobs; ++i) {
            const Clock::time_point start = Clock::now();
            const int job = peerSubmit(static_cast<size_t>(i), err);
            if (job <= 0 || !road.peer.WaitCompleted(job, err)) return std::nullopt;
            ms.push_back(Seconds(Clock::now() - start) * 1000);
        }
        return std::vector<double>{Percentile(ms, 0.5), Percentile(ms, 0.95)};
    };
    const benchtable::Comparison latency = benchtable::Compare(latencyMetrics, latencyOurs, latencyPeer, 9);
    bool all = benchtable::PrintRows(latencyMetrics, latency, "libcups, local file");
    road.journal.SetStepHook(nullptr);
    for (const auto& [step, values] : split)
        std::fprintf(stderr, "latency: push to %s: median %.1f ms\n", step.c_str(), Percentile(values, 0.5));

    const benchtable::Run burstOurs = [&](std::string* err) -> std::optional<std::vector<double>> {
        road.sender.Clear();
        const auto printNos = addJobs(kBurstJobs, err);
        if (!printNos) return std::nullopt;
        const Clock::time_point pushed = Clock::now();
        road.push();
        const auto finals = waitFinals(*printNos, err);
        if (!finals) return std::nullopt;
        const Clock::time_point last = *std::max_element(finals->begin(), finals->end());
        return std::vector<double>{kBurstJobs / Seconds(last - pushed)};
    };
    const benchtable::Run burstPeer = [&](std::string* err) -> std::optional<std::vector<double>> {
        const Clock::time_point start = Clock::now();
        std::vector<int> ids;
        for (int i = 0; i < kBurstJobs; ++i) {
            ids.push_back(peerSubmit(static_cast<size_t>(i), err));
            if (ids.back() <= 0) return std::nullopt;
        }
        for (int id : ids)
            if (!road.peer.WaitCompleted(id, err)) return std::nullopt;
        return std::vector<double>{kBurstJobs / Seconds(Clock::now() - start)};
    };
    const benchtable::Comparison burst = benchtable::Compare(burstMetrics, burstOurs, burstPeer, kBurstPairs);
    all = benchtable::PrintRows(burstMetrics, burst, "libcups, local files") && all;
    printQueue.CancelAll(true);
    return all && latency.ok && burst.ok;
}

}  // namespace

int main() {
    const std::string mainQuantity =
        std::to_string(kJobs) + " stamped two-page jobs, downloaded and printed one by one";
    const std::string stampQuantity =
        std::to_string(kJobs) + " two-page jobs: ours stamping them vs peer printing them stamped";
    auto cannotRun = [&](const std::string& why) {
        benchtable::PrintErrorRow(mainQuantity, why);
        benchtable::PrintErrorRow(stampQuantity, why);
        return 2;
    };
    const fs::path root = fs::temp_directory_path() / ("bench-hostprint-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "db");
    fs::create_directories(root / "peer");
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    // build/bench/bench_hostprint: the component library lies in build/bin.
    const std::string componentDir = platform::SelfExecutableDir() + "/../bin";

    zarixtest::TestCups& cups = zarixtest::TestCups::Instance();
    if (!cups.Start() || !cups.AddQueue(kQueue, zarixtest::QueueKind::Copy)) {
        const std::string why = "private CUPS: " + cups.LastError();
        cups.Stop(true);
        fs::remove_all(root);
        return cannotRun(why);
    }
    testsupport::LocalCloud cloud;
    std::string error;
    if (!cloud.Start(&error)) {
        cups.Stop(true);
        fs::remove_all(root);
        return cannotRun("local cloud: " + error);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int result = 0;
    {
        std::ofstream((root / "settings.json").string()) << cloud.ClientSettings().toStyledString();
        setenv("ZARIX_SETTINGS", (root / "settings.json").c_str(), 1);
        BuildSettings::Reload();
        const std::wstring db = (root / "db").wstring();
        CPushDB::SetDataRootResolver([db] { return db; });
        UserInfo user;
        user.userId = "1";
        user.fid = cloud.SignOn("demo")["tgt"].asString();
        CUserInfo::SetUserInfo(user, false);

        const std::string computerNo = WideToUtf8(CAppContext::GetInstance().GetDeviceUuid(false).str());
        Json::Value fields;
        fields["user"] = "demo";
        fields["equipmentName"] = kQueue;
        fields["equipmentSn"] = "sn-bench";
        fields["computerNo"] = computerNo;
        const int64_t equipmentId = cloud.CreatePrinter(fields)["id"].asInt64();

        CServerModule server;
        bool ok = false;
        int status = 0;
        const int64_t watermarkId =
            hostprinttest::AddTextWatermark(L"bench", L"CONFIDENTIAL", L"808080", 40, 50, false);
        _HostPageNumInfo pn;
        pn.pageNumName = L"bench";
        pn.style = L"0";
        server.AddPageNum(pn, PAGE_NUM_KIND_NUMBER, ok, status);
        const auto pageNums = server.GetHostPageNumIList(PAGE_NUM_KIND_NUMBER, ok, status).data;
        const int64_t pageNumId = pageNums.empty() ? 0 : pageNums.at(0).id;
        std::vector<_HostPrinterInfo> printersList;
        for (const auto& p : server.GetPrintEquipmentList(ok, status).data) printersList.push_back(p);
        if (equipmentId <= 0 || watermarkId <= 0 || pageNumId <= 0 || printersList.empty()) {
            cloud.Stop();
            cups.Stop(true);
            fs::remove_all(root);
            return cannotRun("setting up the cloud failed");
        }

        CHostPrintModule jobs;
        CHostPrintersModule printers;
        printers.SetPrinters(printersList);
        CPrinterModule localPrinters;
        CConductPrintModule conduct;
        CHostPrintJournal journal((root / "journal").wstring());
        jobs.SetJournal(&journal);
        TimingSender sender;
        SetPrintStatusSender(&sender);
        Sink sink(&journal);
        HostPrintServices services;
        services.jobs = &jobs;
        services.printers = &printers;
        services.localPrinters = &localPrinters;
        services.conduct = &conduct;
        services.journal = &journal;
        services.componentFolder = Utf8ToWide(componentDir);

        // The job as the cloud lists it; the file is either the cloud's
        // generated two-page PDF (stamped by ours) or the given one.
        auto jobFields = [&](const std::string& name, const std::string* content) {
            Json::Value job;
            job["user"] = "demo";
            job["equipmentId"] = Json::Int64(equipmentId);
            job["fileName"] = name;
            if (content) {
                job["contentBase64"] = Base64Line(*content);
            } else {
                job["pdfPages"] = 2;
                job["setting"]["watermarkId"] = Json::Int64(watermarkId);
                job["setting"]["pageNumId"] = Json::Int64(pageNumId);
            }
            job["printingCopies"] = 1;
            job["paperSize"] = "A4";
            job["colorMode"] = "1";
            job["singleDoubleSides"] = "single";
            job["paperDirection"] = "0";
            job["printingRange"] = "-1";
            return job;
        };

        // What a push does: the list task on the push connection's queue
        // asks the cloud for the host's jobs and stores them, which wakes
        // the host-print task.
        ListSink listSink;
        CAsyncTask pushQueue;
        auto Push = [&] { pushQueue.PostTask(new CPrintListTask(&listSink, &jobs), true); };

        // One run of ours: kJobs jobs into the cloud (contents: their files;
        // null: generated ones, stamped by ours) and into the store, printed
        // by the host print task; the seconds from the store to the last
        // final status.
        int runNumber = 0;
        auto runOurs = [&](const std::vector<std::string>* contents,
                           std::string* err) -> std::optional<std::vector<double>> {
            ++runNumber;
            for (int i = 0; i < kJobs; ++i) {
                const std::string name = "r" + std::to_string(runNumber) + "-" + std::to_string(i) + ".pdf";
                std::string addError;
                if (cloud
                        .AdminJson("POST", "/admin/jobs",
                                   jobFields(name, contents ? &(*contents)[i] : nullptr), &addError)
                        .isNull()) {
                    *err = "adding a job: " + addError;
                    return std::nullopt;
                }
            }
            sender.Clear();
            // The task waits for jobs, as in the running program; the clock
            // starts with the push, whose handler asks the cloud for the list
            // and stores it.
            CAsyncTask queue;
            queue.PostTask(new CHostPrintTask(&sink, equipmentId, services), true);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const Clock::time_point entered = Clock::now();
            Push();
            const Clock::time_point deadline = entered + std::chrono::minutes(3);
            while (sender.Finals().size() < static_cast<size_t>(kJobs) && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::vector<TimingSender::Final> finals = sender.Finals();
            queue.CancelAll(true);
            // As the push service would: the cloud now shows these jobs
            // printed, so the next run's list holds only its own.
            for (const auto& f : finals) {
                Json::Value done;
                done["printNo"] = WideToUtf8(f.printNo);
                done["status"] = "2";
                cloud.AdminJson("POST", "/admin/jobs/status", done);
            }
            if (finals.size() < static_cast<size_t>(kJobs) ||
                std::any_of(finals.begin(), finals.end(), [](const auto& f) { return f.status != L"2"; })) {
                *err = "a job did not print";
                return std::nullopt;
            }
            return std::vector<double>{Seconds(finals.back().at - entered)};
        };

        // Before the timing: ours stamps kJobs documents; the stamped files
        // are taken as the backend received them.
        std::vector<std::string> stamped;
        int oursJobId = 0;  // a CUPS job of ours, for its options
        if (!runOurs(nullptr, &error)) {
            result = 2;
        } else {
            std::set<std::string> titles;
            for (int i = 0; i < kJobs; ++i) titles.insert("r1-" + std::to_string(i) + ".pdf");
            std::vector<std::pair<std::string, std::string>> byTitle;
            for (const auto& f : fs::directory_iterator(cups.OutputDir())) {
                const std::string name = f.path().filename().string();
                if (name.rfind("job-", 0) != 0 || f.path().extension() != ".args") continue;
                int id = 0;
                const std::string digits = name.substr(4, name.size() - 4 - 5);
                auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
                if (ec != std::errc() || end != digits.data() + digits.size()) continue;
                zarixtest::ReceivedJob r = cups.Received(id);
                if (!titles.count(r.title)) continue;
                byTitle.push_back({r.title, ReadAll(r.documentPath)});
                oursJobId = id;
            }
            std::sort(byTitle.begin(), byTitle.end());
            for (const auto& [title, bytes] : byTitle)
                if (bytes.rfind("%PDF", 0) == 0) stamped.push_back(bytes);
            if (stamped.size() != static_cast<size_t>(kJobs)) {
                error = "collecting the stamped documents";
                result = 2;
            }
        }

        // The peer's files: the same stamped documents in the same cloud.
        std::vector<std::string> urls;
        platform::JobOptions options;
        if (result == 0) {
            for (int i = 0; i < kJobs && result == 0; ++i) {
                Json::Value doc;
                doc["user"] = "demo";
                doc["fileName"] = "peer-" + std::to_string(i) + ".pdf";
                doc["contentBase64"] = Base64Line(stamped[i]);
                const Json::Value added = cloud.AdminJson("POST", "/admin/documents", doc, &error);
                urls.push_back(added["downloadURL"].asString());
                if (urls.back().empty()) result = 2;
            }
            // The options the layer gives a job like these: one copy, one-sided,
            // colour, A4, sheets laid out already.
            platform::PrintRequest request;
            request.printerName = Utf8ToWide(kQueue);
            request.copies = 1;
            request.sides = platform::Sides::OneSided;
            request.color = platform::ColorMode::Default;
            request.paperId = CUtility::PaperNameToId(L"A4");
            request.printScaling = "none";
            if (result == 0 && !platform::BuildJobOptions(request, &options, &error)) result = 2;
        }
        Downloader downloader(cloud.CaFile(), cloud.ConnectTo());
        zarixtest::CupsPeer peer;
        int peerRun = 0;
        auto runPeer = [&](std::string* err) -> std::optional<std::vector<double>> {
            ++peerRun;
            const auto start = Clock::now();
            for (int i = 0; i < kJobs; ++i) {
                const std::string file =
                    (root / "peer" / (std::to_string(peerRun) + "-" + std::to_string(i) + ".pdf")).string();
                if (!downloader.Get(urls[i], file, err)) return std::nullopt;
                const int job = peer.Submit(kQueue, file, "peer-" + std::to_string(i) + ".pdf", options, err);
                if (job <= 0 || !peer.WaitCompleted(job, err)) return std::nullopt;
                fs::remove(file);
            }
            return std::vector<double>{Seconds(Clock::now() - start)};
        };

        // The same options as ours, as the backend saw them.
        if (result == 0) {
            const std::string file = (root / "peer" / "check.pdf").string();
            int job = 0;
            if (downloader.Get(urls[0], file, &error)) {
                job = peer.Submit(kQueue, file, "check.pdf", options, &error);
                if (job > 0 && !peer.WaitCompleted(job, &error)) job = 0;
            }
            if (job <= 0) result = 2;
            for (int i = 0; result == 0 && i < 100 && !cups.Received(job).found; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            zarixtest::ReceivedJob theirs = result == 0 ? cups.Received(job) : zarixtest::ReceivedJob();
            zarixtest::ReceivedJob ours = result == 0 ? cups.Received(oursJobId) : zarixtest::ReceivedJob();
            for (const auto& [key, value] : options) {
                if (result == 0 && theirs.options[key] != ours.options[key]) {
                    error = "the peer's " + key + " differs from ours: " + theirs.options[key] + " vs " +
                            ours.options[key];
                    result = 2;
                }
            }
        }

        if (result != 0) {
            cannotRun(error);
        } else {
            const std::vector<benchtable::Metric> mainMetric = {
                {mainQuantity, "s", benchtable::Better::Lower, kGoal}};
            const benchtable::Comparison c = benchtable::Compare(
                mainMetric, [&](std::string* err) { return runOurs(&stamped, err); }, runPeer, kPairs);
            if (!c.ok) result = 2;
            if (!benchtable::PrintRows(mainMetric, c, "libcurl + libcups") && result == 0) result = 1;

            const std::vector<benchtable::Metric> stampMetric = {
                {stampQuantity, "s", benchtable::Better::Lower, 0}};
            const benchtable::Comparison s = benchtable::Compare(
                stampMetric, [&](std::string* err) { return runOurs(nullptr, err); }, runPeer);
            if (!s.ok) result = 2;
            benchtable::PrintRows(stampMetric, s, "libcurl + libcups");

            if (!RoadRows(RoadContext{cloud, jobFields, stamped, sender, Push, sink, services, equipmentId,
                                      journal, peer, options, root}) &&
                result == 0) {
                result = 1;
            }
        }
        SetPrintStatusSender(nullptr);
    }
    curl_global_cleanup();
    cloud.Stop();
    cups.Stop(result == 2);
    fs::remove_all(root);
    return result;
}
