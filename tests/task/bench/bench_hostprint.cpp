// Host printing without the push connection: 50 jobs of one printer placed
// in the job store at once, each downloaded from the local cloud, stamped
// with a text watermark and page numbers, printed on the private CUPS and
// reported; against lp submitting the same 50 stamped PDFs (as the backend
// received them) to the same queue, each round in the same run.  Reports
// the total times, their ratio and the median time from a job entering the
// store to its status "2".  Exits 1 when host printing takes more than 1.3
// times lp's time.
#include <cups/cups.h>
#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/sqlite/pushdb.h"
#include "common/textencoding.h"
#include "module/conductprintmodule.h"
#include "module/hostprintersmodule.h"
#include "module/hostprintjournal.h"
#include "module/hostprintmodule.h"
#include "module/printermodule.h"
#include "module/servermodule.h"
#include "platform/process/process.h"
#include "task/hostprinttask.h"
#include "task/printstatussender.h"
#include "tests/platform/spooler/testcups.h"
#include "tests/support/localcloud.h"
#include "tests/task/hostprinttesthelpers.h"
#include "usersystem/userinfo.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kJobs = 50;
constexpr int kRounds = 2;
constexpr double kLimit = 1.3;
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

int ActiveJobs() {
    cups_job_t* jobs = nullptr;
    int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, kQueue, 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(count, jobs);
    return count;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

int Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "bench_hostprint: %s %s\n", what, detail.c_str());
    return 2;
}

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / ("bench-hostprint-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "db");
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    // build/bench/bench_hostprint: the component library lies in build/bin.
    const std::string componentDir = platform::SelfExecutableDir() + "/../bin";

    zarixtest::TestCups& cups = zarixtest::TestCups::Instance();
    if (!cups.Start() || !cups.AddQueue(kQueue, zarixtest::QueueKind::Copy))
        return Fail("cups", cups.LastError());
    testsupport::LocalCloud cloud;
    std::string error;
    if (!cloud.Start(&error)) {
        cups.Stop(true);
        return Fail("local cloud", error);
    }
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
        const int64_t pageNumId = server.GetHostPageNumIList(PAGE_NUM_KIND_NUMBER, ok, status).data.at(0).id;
        std::vector<_HostPrinterInfo> printersList;
        for (const auto& p : server.GetPrintEquipmentList(ok, status).data) printersList.push_back(p);
        if (equipmentId <= 0 || watermarkId <= 0 || pageNumId <= 0 || printersList.empty()) {
            cloud.Stop();
            cups.Stop(true);
            return Fail("setting up the cloud");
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

        double oursTotal = 0;
        double lpTotal = 0;
        std::vector<double> perJob;
        for (int round = 1; round <= kRounds && result == 0; ++round) {
            std::vector<std::string> titles;
            for (int i = 0; i < kJobs; ++i) {
                Json::Value job;
                job["user"] = "demo";
                job["equipmentId"] = Json::Int64(equipmentId);
                job["fileName"] = "b" + std::to_string(round) + "-" + std::to_string(i) + ".pdf";
                job["pdfPages"] = 2;
                job["printingCopies"] = 1;
                job["paperSize"] = "A4";
                job["colorMode"] = "1";
                job["singleDoubleSides"] = "single";
                job["paperDirection"] = "0";
                job["printingRange"] = "-1";
                job["setting"]["watermarkId"] = Json::Int64(watermarkId);
                job["setting"]["pageNumId"] = Json::Int64(pageNumId);
                cloud.AdminJson("POST", "/admin/jobs", job);
                titles.push_back(job["fileName"].asString());
            }
            ArrayStruct<_PrintInfo> list =
                server.GetHostPrintDocPrintingList(Utf8ToWide(computerNo), ok, status);
            if (!ok || list.size() != kJobs) {
                result = Fail("fetching the jobs");
                break;
            }
            sender.Clear();
            CAsyncTask queue;
            const Clock::time_point entered = Clock::now();
            jobs.SetPrintInfos(std::vector<_PrintInfo>(list.begin(), list.end()));
            queue.PostTask(new CHostPrintTask(&sink, equipmentId, services), true);
            const Clock::time_point deadline = entered + std::chrono::minutes(5);
            while (sender.Finals().size() < static_cast<size_t>(kJobs) && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::vector<TimingSender::Final> finals = sender.Finals();
            queue.CancelAll(true);
            if (finals.size() < static_cast<size_t>(kJobs) ||
                std::any_of(finals.begin(), finals.end(), [](const auto& f) { return f.status != L"2"; })) {
                result = Fail("a job did not print");
                break;
            }
            const double ours = Seconds(finals.back().at - entered);
            // As the push service would: the cloud now shows these jobs
            // printed, so the next round's list holds only its own.
            for (const auto& f : finals) {
                Json::Value done;
                done["printNo"] = WideToUtf8(f.printNo);
                done["status"] = "2";
                cloud.AdminJson("POST", "/admin/jobs/status", done);
            }
            for (const auto& f : finals) perJob.push_back(Seconds(f.at - entered));

            // The same stamped documents through lp.
            std::vector<std::string> stamped;
            for (const auto& f : fs::directory_iterator(cups.OutputDir())) {
                const std::string name = f.path().filename().string();
                if (name.rfind("job-", 0) != 0 || f.path().extension() != ".args") continue;
                zarixtest::ReceivedJob r = cups.Received(std::stoi(name.substr(4)));
                if (std::find(titles.begin(), titles.end(), r.title) != titles.end())
                    stamped.push_back(r.documentPath);
            }
            if (stamped.size() != static_cast<size_t>(kJobs)) {
                result = Fail("collecting the stamped documents");
                break;
            }
            const Clock::time_point lpStart = Clock::now();
            for (const std::string& pdf : stamped) {
                if (!cups.RunTool({"lp", "-d", kQueue, pdf})) {
                    result = Fail("lp failed");
                    break;
                }
            }
            while (result == 0 && ActiveJobs() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const double lp = Seconds(Clock::now() - lpStart);
            std::printf("round %d: host printing %.3f s, lp %.3f s\n", round, ours, lp);
            oursTotal += ours;
            lpTotal += lp;
        }
        SetPrintStatusSender(nullptr);
        if (result == 0) {
            std::sort(perJob.begin(), perJob.end());
            const double p50 = perJob[perJob.size() / 2];
            const double ratio = oursTotal / lpTotal;
            std::printf(
                "%d two-page jobs with a watermark and page numbers, mean of %d rounds: host printing %.3f "
                "s, "
                "lp %.3f s, ratio %.2f (limit %.1f); p50 from the store to status \"2\": %.3f s\n",
                kJobs, kRounds, oursTotal / kRounds, lpTotal / kRounds, ratio, kLimit, p50);
            if (ratio > kLimit) {
                std::printf("host printing is slower than %.1f times lp\n", kLimit);
                result = 1;
            }
        }
    }
    cloud.Stop();
    cups.Stop(result == 2);
    fs::remove_all(root);
    return result;
}
