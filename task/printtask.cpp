#include "task/printtask.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "module/hostprintmodule.h"
#include "platform/soui/core/slog.h"
#include "task/taskreply.h"
#include "usersystem/userinfo.h"

namespace {

// The envelope a failed settings call reports: code 0, no message.
ResStruct EmptyEnvelope() {
    return LocalReply(0, std::string());
}

// Coalesces the fetches of one list.  Requests are counted when they are
// made (also those the queue refuses for a task still to fetch); a fetch
// covers every request counted before it started, so once a fetch that
// started after the newest request has succeeded, none is needed.  One
// fetch runs at a time and one task at most waits for its turn: a task that
// finds one waiting leaves at once, since the waiting one counts the
// requests only when its turn comes, this task's included.  So a flood of
// requests holds no more than two tasks here, however slowly the fetch or
// its sink goes.  The fetch lock also orders the fetches, so the last
// result written is the last read.
class FetchGate {
public:
    void Request() { ++m_requested; }
    // Runs fetch (which answers whether it succeeded) unless every request
    // made so far is covered or another task waits to fetch; false when
    // skipped.  started is set before the requests are counted: a request
    // counted later is not refused for the task (CPrintListTask::IsSame).
    bool Fetch(std::atomic<bool>* started, const std::function<bool()>& fetch) {
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            if (m_waiting) {
                started->store(true);
                return false;
            }
            m_waiting = true;
        }
        std::lock_guard<std::mutex> turn(m_fetchLock);
        uint64_t covers = 0;
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            m_waiting = false;
            started->store(true);
            covers = m_requested.load();
            if (m_covered >= covers) return false;
        }
        const bool ok = fetch();
        std::lock_guard<std::mutex> lock(m_stateLock);
        if (ok) m_covered = std::max(m_covered, covers);
        return true;
    }

private:
    std::mutex m_fetchLock;  // held while a fetch runs
    std::mutex m_stateLock;  // the fields below
    std::atomic<uint64_t> m_requested{0};
    uint64_t m_covered = 0;
    bool m_waiting = false;
};

// One gate per destination of a list (the store of the host's jobs, the sink
// of the own list): a fetch covers only requests for where it delivers.
// Entries stay; a program has a handful of destinations.
FetchGate& GateFor(const void* destination) {
    static std::mutex lock;
    static std::map<const void*, FetchGate> gates;
    std::lock_guard<std::mutex> guard(lock);
    return gates[destination];
}

}  // namespace

bool CheckOneBatch(const ArrayStruct<_PrintInfo>& jobs, ResStruct* refusal) {
    const char* why = nullptr;
    if (jobs.empty()) {
        why = "The batch holds no job";
    } else {
        for (const _PrintInfo& job : jobs) {
            if (job.equipmentId != jobs[0].equipmentId) {
                why = "The jobs of one batch must print on one printer";
                break;
            }
            if (job.securePrinting != jobs[0].securePrinting) {
                why = "The jobs of one batch must share the secure-printing setting";
                break;
            }
        }
    }
    if (!why) return true;
    if (refusal) *refusal = LocalReply(REPLY_MIXED_BATCH, why);
    return false;
}

TextIdArray PrintNumbersOf(const ArrayStruct<_PrintInfo>& jobs) {
    TextIdArray numbers;
    for (const _PrintInfo& job : jobs)
        numbers.push_back(CJsonBaseObj<SOUI::SStringW, JSON_FIELD_SSTRING>(job.printNo));
    return numbers;
}

// ---- CPrintListTask ---------------------------------------------------------------

CPrintListTask::CPrintListTask(ITaskSink* sink, CHostPrintModule* store)
    : CLoopingTask(sink, 0, false),
      m_store(store ? store : CHostPrintModule::GetInstance()),
      m_requestSink(sink) {
    SetType(TASK_TYPE_PRINT_LIST);
    GateFor(m_store).Request();
    GateFor(sink).Request();
}

// A task that has not begun to fetch reads the cloud after this request and
// covers it.  One already fetching may have read the list before the job
// this request is for existed (a job pushed while the list is being
// fetched), so a new fetch is queued behind it.
bool CPrintListTask::IsSame(CTask* other) {
    const auto* list = dynamic_cast<const CPrintListTask*>(other);
    if (!list) return false;
    const int status = list->GetStatus();
    return status == TASK_STATUS_NEW || (status == TASK_STATUS_RUNNING && !list->m_fetching.load());
}

bool CPrintListTask::Run() {
    CAppContext& context = CAppContext::GetInstance();
    if (!CUserInfo::IsMember()) {
        if (IsCancelled()) return false;
        GateFor(m_store).Fetch(&m_fetching, [&] {
            // Without this computer's identifier the list cannot be asked
            // for, now or after a wait: the fetch fails at once.
            const std::wstring computer = context.DeviceUuidToSend("the job list of this computer").str();
            if (computer.empty()) return false;
            for (int failures = 1;; ++failures) {
                auto jobs = CallServer([&](CServerModule& server, bool& ok, int& status) {
                    return server.GetHostPrintDocPrintingList(computer, ok, status);
                });
                if (jobs.Succeeded()) {
                    m_store->SetPrintInfos(std::vector<_PrintInfo>(jobs.reply.begin(), jobs.reply.end()));
                    return true;
                }
                // A list the cloud answered and refused (HTTP 200 with a
                // refusing code: a computer that hosts none of the account's
                // printers) is its answer; asking again would only hold
                // back the user's own list behind the gate.
                if (jobs.status == 200) {
                    ZLOG(SOUI::LOG_LEVEL_WARN, "the job list of this computer was refused (code %d)",
                         jobs.Code());
                    return false;
                }
                // No answer or a server error: jobs pushed meanwhile wait
                // for this list, so it is asked again, holding the gate,
                // so that later requests wait for (or are covered by) the
                // retry.
                if (GetId() < 0) return false;
                const int delayMs = ListRetryDelayMs(failures);
                ZLOG(SOUI::LOG_LEVEL_WARN, "the job list of this computer failed (HTTP %d); again in %d ms",
                     jobs.status, delayMs);
                if (!WaitNext(delayMs)) return false;
            }
        });
    }
    m_fetching = true;
    if (context.IsServiceMode()) return true;
    GateFor(m_requestSink).Fetch(&m_fetching, [&] {
        auto own = CallServer([](CServerModule& server, bool& ok, int& status) {
            return server.GetPrintDocPrintingList(ok, status);
        });
        ReportReply(*this, own, ReplyRule::Answered, &own.reply, nullptr);
        return own.Succeeded();
    });
    return true;
}

int CPrintListTask::ListRetryDelayMs(int failures) {
    constexpr int kFirstMs = 1000;
    constexpr int kMostMs = 30000;
    int delay = kFirstMs;
    for (int i = 1; i < failures && delay < kMostMs; ++i) delay *= 2;
    return std::min(delay, kMostMs);
}

// ---- CPrintTimeUpdateTask ---------------------------------------------------------

CPrintTimeUpdateTask::CPrintTimeUpdateTask(ITaskSink* sink) : CLoopingTask(sink, 0, false) {
    SetType(TASK_TYPE_PRINT_TIME_UPDATE);
}

bool CPrintTimeUpdateTask::IsSame(CTask* /*other*/) {
    return true;
}

int CPrintTimeUpdateTask::PeriodMs(bool serviceMode) {
    return serviceMode ? 60000 : 5000;
}

bool CPrintTimeUpdateTask::Run() {
    while (WaitNext(PeriodMs(CAppContext::GetInstance().IsServiceMode()))) {
        auto own = CallServer([](CServerModule& server, bool& ok, int& status) {
            return server.GetPrintDocPrintingList(ok, status);
        });
        if (IsCancelled()) break;
        ReportReply(*this, own, ReplyRule::Answered, &own.reply, nullptr);
    }
    return true;
}

// ---- CPrintTask -------------------------------------------------------------------

CPrintTask::CPrintTask(ITaskSink* sink, _PrintInfo job) : CTask(sink, 0), m_job(std::move(job)) {
    SetType(TASK_TYPE_PRINT);
}

bool CPrintTask::Run() {
    CServerModule server;
    auto setting = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
        return s.SetPrintSetting(m_job, ok, status);
    });
    if (!setting.Accepted(ReplyRule::CodeZero)) {
        ResStruct empty = EmptyEnvelope();
        ReportFailure(*this, TASK_RESULT_FAILED, &empty);
        return false;
    }
    if (m_job.securePrinting != L"0") {
        ResStruct none = EmptyEnvelope();
        ReportSuccess(*this, &none);
        return true;
    }
    auto order = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
        return s.PrintDoc(m_job.printNo.str(), ok, status);
    });
    return ReportReply(*this, order, ReplyRule::CodeZero, &order.reply);
}

// ---- CRePrintTask -----------------------------------------------------------------

CRePrintTask::CRePrintTask(ITaskSink* sink, std::wstring printNo)
    : CTask(sink, 0), m_printNo(std::move(printNo)) {
    SetType(TASK_TYPE_REPRINT);
}

bool CRePrintTask::Run() {
    auto r = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.RePrintDoc(m_printNo, ok, status);
    });
    if (!r.Accepted(ReplyRule::CodeZero)) {
        std::string json = r.reply.ToJsonString();
        ZLOG(SOUI::LOG_LEVEL_ERROR, "RePrint error,m_printNo=%s,resStruct=%s", WideToUtf8(m_printNo).c_str(),
             json.c_str());
    }
    return ReportReply(*this, r, ReplyRule::CodeZero, &m_printNo, &r.reply);
}

// ---- CBatchPrintTask --------------------------------------------------------------

CBatchPrintTask::CBatchPrintTask(ITaskSink* sink, ArrayStruct<_PrintInfo> jobs)
    : CTask(sink, 0), m_jobs(std::move(jobs)) {
    SetType(TASK_TYPE_BATCH_PRINT);
}

bool CBatchPrintTask::Run() {
    ResStruct refusal;
    if (!CheckOneBatch(m_jobs, &refusal)) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "batch refused: %s", refusal.msg.c_str());
        ReportFailure(*this, TASK_RESULT_FAILED, &refusal);
        return false;
    }
    CServerModule server;
    auto settings = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
        return s.BatchSetPrintSetting(m_jobs, ok, status);
    });
    if (!settings.Accepted(ReplyRule::CodeZero)) {
        ResStruct empty = EmptyEnvelope();
        ReportFailure(*this, TASK_RESULT_FAILED, &empty);
        return false;
    }
    if (m_jobs[0].securePrinting != L"0") {
        ResStruct none = EmptyEnvelope();
        ReportSuccess(*this, &none);
        return true;
    }
    auto order = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
        return s.BatchPrintDoc(PrintNumbersOf(m_jobs), ok, status);
    });
    return ReportReply(*this, order, ReplyRule::CodeZero, &order.reply);
}

// ---- CBatchPrintTaskNoSetting -----------------------------------------------------

CBatchPrintTaskNoSetting::CBatchPrintTaskNoSetting(ITaskSink* sink, TextIdArray printNos)
    : CTask(sink, 0), m_printNos(std::move(printNos)) {
    SetType(TASK_TYPE_BATCH_PRINT);
}

bool CBatchPrintTaskNoSetting::Run() {
    auto r = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.BatchPrintDoc(m_printNos, ok, status);
    });
    if (!r.Accepted(ReplyRule::CodeZero)) {
        std::string json = r.reply.ToJsonString();
        ZLOG(SOUI::LOG_LEVEL_ERROR, "pay error，%s", json.c_str());
    }
    // The payment dialogs must learn that a paid batch will not print.
    return ReportReply(*this, r, ReplyRule::CodeZero, &r.reply);
}

// ---- CDeleteTask ------------------------------------------------------------------

CDeleteTask::CDeleteTask(ITaskSink* sink, SOUI::SStringW printNo)
    : CTask(sink, 0), m_printNo(std::move(printNo)) {
    SetType(TASK_TYPE_DELETE);
}

bool CDeleteTask::IsSame(CTask* other) {
    auto* same = dynamic_cast<CDeleteTask*>(other);
    return same && same->m_printNo == m_printNo;
}

std::optional<std::string> CDeleteTask::SameKey() const {
    return WideToUtf8(m_printNo.str());
}

bool CDeleteTask::Run() {
    auto r = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.CancelPrintDoc(m_printNo.str(), ok, status);
    });
    return ReportReply(*this, r, ReplyRule::CodeZero, nullptr, &r.reply);
}

// ---- CBatchDeleteTask -------------------------------------------------------------

CBatchDeleteTask::CBatchDeleteTask(ITaskSink* sink, TextIdArray printNos)
    : CTask(sink, 0), m_printNos(std::move(printNos)) {
    SetType(TASK_TYPE_BATCH_DELETE);
}

bool CBatchDeleteTask::Run() {
    auto r = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.BatchCancelPrintDoc(m_printNos, ok, status);
    });
    return ReportReply(*this, r, ReplyRule::CodeZero, nullptr, &r.reply);
}

// ---- CTopTask ---------------------------------------------------------------------

CTopTask::CTopTask(ITaskSink* sink, SOUI::SStringW printNo) : CTask(sink, 0), m_printNo(std::move(printNo)) {
    SetType(TASK_TYPE_TOP);
}

bool CTopTask::IsSame(CTask* other) {
    auto* same = dynamic_cast<CTopTask*>(other);
    return same && same->m_printNo == m_printNo;
}

std::optional<std::string> CTopTask::SameKey() const {
    return WideToUtf8(m_printNo.str());
}

bool CTopTask::Run() {
    auto r = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.TopPrintDoc(m_printNo.str(), ok, status);
    });
    return ReportReply(*this, r, ReplyRule::CodeZero, nullptr);
}
