#include "task/printtask.h"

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

CPrintListTask::CPrintListTask(ITaskSink* sink, CHostPrintModule* store) : CTask(sink, 0), m_store(store) {
    SetType(TASK_TYPE_PRINT_LIST);
}

// A fetch that has not started yet reads the cloud after this request and
// covers it.  One already running may have read the list before the job this
// request is for existed (a job pushed while the list is being fetched), so a
// new fetch is queued behind it.
bool CPrintListTask::IsSame(CTask* other) {
    return other->GetStatus() == TASK_STATUS_NEW;
}

bool CPrintListTask::Run() {
    CAppContext& context = CAppContext::GetInstance();
    if (!CUserInfo::IsMember()) {
        if (IsCancelled()) return false;
        // Fetches write the store one after another, so the last written
        // list is the last one read.
        static std::mutex fetchMutex;
        std::lock_guard<std::mutex> fetching(fetchMutex);
        const std::wstring computer = context.GetDeviceUuid(false).str();
        auto jobs = CallServer([&](CServerModule& server, bool& ok, int& status) {
            return server.GetHostPrintDocPrintingList(computer, ok, status);
        });
        if (jobs.Succeeded()) {
            CHostPrintModule* store = m_store ? m_store : CHostPrintModule::GetInstance();
            store->SetPrintInfos(std::vector<_PrintInfo>(jobs.reply.begin(), jobs.reply.end()));
        }
    }
    if (context.IsServiceMode()) return true;
    auto own = CallServer([](CServerModule& server, bool& ok, int& status) {
        return server.GetPrintDocPrintingList(ok, status);
    });
    ReportReply(*this, own, ReplyRule::Answered, &own.reply, nullptr);
    return true;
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
        NotifyResult(TASK_RESULT_FAILED, &empty);
        return false;
    }
    if (m_job.securePrinting != L"0") {
        ResStruct none = EmptyEnvelope();
        NotifyResult(TASK_RESULT_OK, &none);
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
        NotifyResult(TASK_RESULT_FAILED, &refusal);
        return false;
    }
    CServerModule server;
    auto settings = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
        return s.BatchSetPrintSetting(m_jobs, ok, status);
    });
    if (!settings.Accepted(ReplyRule::CodeZero)) {
        ResStruct empty = EmptyEnvelope();
        NotifyResult(TASK_RESULT_FAILED, &empty);
        return false;
    }
    if (m_jobs[0].securePrinting != L"0") {
        ResStruct none = EmptyEnvelope();
        NotifyResult(TASK_RESULT_OK, &none);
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

bool CTopTask::Run() {
    auto r = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.TopPrintDoc(m_printNo.str(), ok, status);
    });
    return ReportReply(*this, r, ReplyRule::CodeZero, nullptr);
}
