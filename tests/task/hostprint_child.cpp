// A printing process for the journal tests: it signs in with a ticket, fills
// the stores from the local cloud, runs one host-print task until its
// printer's jobs are reported, and ends.  With --kill STEP it kills itself
// (SIGKILL) once the journal has recorded that step, as a crash or a power
// cut would end it.
//
// Environment (from the test): ZARIX_SETTINGS (the local cloud), XDG_DATA_HOME
// (the data root with the journal), CUPS_SERVER (the private CUPS).
// Statuses sent go to the file of --status, one line each:
// "printNo<TAB>status<TAB>docTotalNum<TAB>printTotalNum", flushed to disk
// before the send counts as done.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "common/appcontext.h"
#include "common/sqlite/pushdb.h"
#include "common/textencoding.h"
#include "module/hostprintersmodule.h"
#include "module/hostprintjournal.h"
#include "module/hostprintmodule.h"
#include "module/servermodule.h"
#include "task/hostprinttask.h"
#include "task/jobcache.h"
#include "task/printstatussender.h"
#include "usersystem/userinfo.h"

namespace {

class FileSender : public IPrintStatusSender {
public:
    explicit FileSender(const std::string& path)
        : m_fd(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {}
    ~FileSender() override {
        if (m_fd >= 0) close(m_fd);
    }
    bool SendPrintStatus(const SOUI::SStringW& printNo, const SOUI::SStringW& status, const SOUI::SStringW&,
                         int docTotalNum, int printTotalNum) override {
        std::string line = WideToUtf8(printNo.str()) + "\t" + WideToUtf8(status.str()) + "\t" +
                           std::to_string(docTotalNum) + "\t" + std::to_string(printTotalNum) + "\n";
        return m_fd >= 0 && write(m_fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
               fsync(m_fd) == 0;
    }

private:
    int m_fd;
};

class Sink : public ITaskSink {
public:
    void OnTaskComplete(CTask*, int, int) override {}
    void OnTaskProgress(CTask*, double, double) override {}
    void OnTaskResult(CTask*, int code, int, void* data) override {
        if (!data) return;
        const _PrintInfo& job = *static_cast<const _PrintInfo*>(data);
        if (code == 0) {
            SendHostPrintStatus(job.printNo, kPrintStatusPrinted, L"Printing succeeded", job.pageCount,
                                job.printedCount);
        } else {
            SendHostPrintStatus(job.printNo, kPrintStatusFailed, job.statusDesc, 0, 0);
        }
    }
};

const char* Arg(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], name) == 0) return argv[i + 1];
    return "";
}

// Every final status of the printer went out (the journal keeps an entry
// until the cloud shows it, which this process does not wait for).
bool AllSent(CHostPrintJournal* journal, int64_t equipmentId) {
    for (const HostPrintJournalEntry& e : journal->Entries(equipmentId)) {
        const bool sent =
            e.step == HostPrintStep::Reported || (e.step == HostPrintStep::Finished && e.reportedAtMs != 0);
        if (!sent) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string tgt = Arg(argc, argv, "--tgt");
    const int64_t equipmentId = std::strtoll(Arg(argc, argv, "--equipment"), nullptr, 10);
    const std::string component = Arg(argc, argv, "--component");
    const std::string kill = Arg(argc, argv, "--kill");
    const std::string database = Arg(argc, argv, "--db");
    if (tgt.empty() || equipmentId <= 0 || component.empty() || database.empty()) {
        fprintf(stderr,
                "usage: hostprint_child --tgt T --equipment N --component DIR --db DIR --status FILE "
                "[--kill taken|submitting|created|prepared|spooled|finished]\n");
        return 2;
    }
    const std::wstring db = Utf8ToWide(database);
    CPushDB::SetDataRootResolver([db] { return db; });
    UserInfo user;
    user.userId = "1";
    user.fid = tgt;
    CUserInfo::SetUserInfo(user, false);

    FileSender sender(Arg(argc, argv, "--status"));
    SetPrintStatusSender(&sender);
    CHostPrintJournal* journal = CHostPrintJournal::GetInstance();
    if (!journal->IsDurable()) return 4;
    const struct {
        const char* name;
        HostPrintStep step;
    } steps[] = {{"taken", HostPrintStep::Taken},
                 {"submitting", HostPrintStep::Submitting},
                 {"created", HostPrintStep::Created},
                 {"spooled", HostPrintStep::Spooled},
                 {"finished", HostPrintStep::Finished}};
    for (const auto& s : steps) {
        if (kill != s.name) continue;
        const HostPrintStep step = s.step;
        journal->SetStepHook([step](const HostPrintJournalEntry& e) {
            if (e.step == step) raise(SIGKILL);
        });
    }
    if (kill == "prepared") {
        // The document stamped and about to go: the journal has its page
        // counts.
        journal->SetStepHook([](const HostPrintJournalEntry& e) {
            if (e.step < HostPrintStep::Spooled && e.docPages > 0) raise(SIGKILL);
        });
    }
    // What a killed run left in the cache goes, as the program's start
    // clears it before its tasks run.
    CleanJobCache(*journal);

    // The stores as the list tasks would fill them.
    CServerModule server;
    bool ok = false;
    int status = 0;
    ResArrayStruct<_HostPrinterInfo> printers = server.GetPrintEquipmentList(ok, status);
    if (!ok) return 5;
    std::vector<_HostPrinterInfo> list(printers.data.begin(), printers.data.end());
    for (auto& p : list) p.ParsePrinterOptions();
    CHostPrintersModule::GetInstance()->SetPrinters(list);
    ok = false;
    ArrayStruct<_PrintInfo> jobs =
        server.GetHostPrintDocPrintingList(CAppContext::GetInstance().GetDeviceUuid(false).str(), ok, status);
    if (!ok) return 6;
    CHostPrintModule::GetInstance()->SetPrintInfos(std::vector<_PrintInfo>(jobs.begin(), jobs.end()));

    Sink sink;
    HostPrintServices services = HostPrintServices::Default();
    services.componentFolder = Utf8ToWide(component);
    services.periodMs = 50;
    CHostPrintTask task(&sink, equipmentId, services);
    std::thread loop([&] { task.Run(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int code = 3;
    // Two quiet looks in a row: nothing waits and everything is reported.
    int quiet = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bool idle = CHostPrintModule::GetInstance()->GetPrintInfos(equipmentId).empty() &&
                    AllSent(journal, equipmentId);
        quiet = idle ? quiet + 1 : 0;
        if (quiet >= 3) {
            code = 0;
            break;
        }
    }
    task.Cancel(false);
    loop.join();
    SetPrintStatusSender(nullptr);
    return code;
}
