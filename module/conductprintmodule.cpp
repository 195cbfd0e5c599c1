#include "module/conductprintmodule.h"

#include "common/utility.h"
#include "platform/soui/core/slog.h"

// Decision rules, with p, f, o the printed, failed and other (cancelled)
// counts of a batch and n its size, each job counted once:
//   position "0" (leaflet before the batch): due while p = 0 and f = 0 (no
//     job of the batch printed or failed yet); the batch leaves once
//     p + f + o >= n.
//   position "1" (leaflet after the batch): due once p + f + o >= n, when at
//     least one job printed or was cancelled (p + o > 0); the first question
//     once p + f + o >= n removes the batch, due or not.  A failed
//     job counts toward the end of the batch: the leaflet follows the batch's
//     last job whatever became of the others.  A count beyond n (a job the
//     batch did not announce) removes the batch too.
//   any other position: never due; the batch leaves at its first count.

CConductPrintModule* CConductPrintModule::GetInstance() {
    static CConductPrintModule* const instance = new CConductPrintModule();
    return instance;
}

void CConductPrintModule::AddConductPrintInfo(const _PrintInfo& job, const SOUI::SStringW& position) {
    SOUI::SAutoLock lock(m_lock);
    const int64_t now = CUtility::GetTimestampMs();
    if (m_batches.count(job.batchNo) != 0) return;
    if (m_batches.size() >= kMaxBatches) {
        // The batch idle longest goes: a batch whose jobs are still being
        // printed keeps being counted, so it is never the idlest for long.
        auto idlest = m_batches.begin();
        for (auto it = m_batches.begin(); it != m_batches.end(); ++it) {
            if (it->second.lastActiveMs < idlest->second.lastActiveMs) idlest = it;
        }
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"AddConductPrintInfo evicts batchNo = %s", idlest->first.c_str());
        m_batches.erase(idlest);
    }
    _ConductPrintInfo info;
    info.batchNo = job.batchNo;
    info.batchCount = job.batchCount;
    info.postion = position;
    info.timeAddedMs = now;
    info.lastActiveMs = now;
    m_batches.emplace(job.batchNo, info);
}

bool CConductPrintModule::CountPrintResult(const SOUI::SStringW& batchNo, const SOUI::SStringW& printNo,
                                           int result) {
    SOUI::SAutoLock lock(m_lock);
    auto it = m_batches.find(batchNo);
    if (it == m_batches.end()) return false;
    _ConductPrintInfo& info = it->second;
    if (info.postion != L"0" && info.postion != L"1") {
        m_batches.erase(it);
        return false;
    }
    // A job cancelled while it prints is learnt of twice: by the push of the
    // cancel and by the print loop, which sees the print fail.
    if (!printNo.IsEmpty() && !info.counted.insert(printNo.str()).second) return false;
    if (result == CONDUCT_PRINTED) {
        ++info.printed;
    } else if (result == CONDUCT_FAILED) {
        ++info.failed;
    } else {
        ++info.other;
    }
    info.lastActiveMs = CUtility::GetTimestampMs();
    const int done = info.printed + info.failed + info.other;
    // "1" keeps the finished batch for IsBatchPrintConduct, which prints the
    // trailing leaflet and removes it.
    if (info.postion == L"0" ? done >= info.batchCount : done > info.batchCount) m_batches.erase(it);
    return true;
}

bool CConductPrintModule::IsBatchPrintConduct(const SOUI::SStringW& batchNo,
                                              const SOUI::SStringW& leafletMd5) {
    SOUI::SAutoLock lock(m_lock);
    auto it = m_batches.find(batchNo);
    if (it == m_batches.end()) return false;
    if (leafletMd5.IsEmpty()) {
        m_batches.erase(it);
        return false;
    }
    const _ConductPrintInfo& info = it->second;
    if (info.postion == L"0") return info.printed == 0 && info.failed == 0;
    if (info.postion == L"1") {
        if (info.printed + info.failed + info.other < info.batchCount) return false;
        // A cancelled job counts as a printed one (the batch was handled);
        // only a batch in which every job failed gets no trailing leaflet.
        const bool due = info.printed + info.other > 0;
        m_batches.erase(it);
        return due;
    }
    ZWLOG(SOUI::LOG_LEVEL_ERROR, L"Conduct printtype is error type=%d", PrintInfoNumber(info.postion));
    return false;
}

void CConductPrintModule::RemoveConductPrintInfo(const SOUI::SStringW& batchNo) {
    SOUI::SAutoLock lock(m_lock);
    m_batches.erase(batchNo);
}

bool CConductPrintModule::GetConductPrintInfo(const SOUI::SStringW& batchNo, _ConductPrintInfo* info) {
    SOUI::SAutoLock lock(m_lock);
    auto it = m_batches.find(batchNo);
    if (it == m_batches.end()) return false;
    *info = it->second;
    return true;
}

size_t CConductPrintModule::GetBatchCount() {
    SOUI::SAutoLock lock(m_lock);
    return m_batches.size();
}
