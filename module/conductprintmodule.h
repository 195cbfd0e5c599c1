// CConductPrintModule: the batches of jobs under way on printers that print a
// leaflet with each batch (before its first job, position "0", or after its
// last, position "1").  It counts the finished jobs of each batch and decides
// when the leaflet is due; CHostPrintTask::PrintConduct prints it.
//
// Threads: every operation holds the one lock for its whole run.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "common/jsonstruct.h"
#include "common/records/printjobrecords.h"
#include "platform/soui/core/slock.h"
#include "platform/soui/core/sstring.h"

// One batch under way.
class _ConductPrintInfo : public CJsonObject {
public:
    _ConductPrintInfo() { _ConductPrintInfo::SetProperties(); }
    _ConductPrintInfo(const _ConductPrintInfo&) = default;
    _ConductPrintInfo& operator=(const _ConductPrintInfo&) = default;
    ~_ConductPrintInfo() override = default;

    void SetProperties() override {
        AddProperty("batchNo", JSON_FIELD_SSTRING, &batchNo);
        AddProperty("batchCount", JSON_FIELD_INT, &batchCount);
        AddProperty("postion", JSON_FIELD_SSTRING, &postion);
    }

    SOUI::SStringW batchNo;
    int32_t batchCount = 1;  // jobs in the batch
    int32_t printed = 0;     // finished jobs by outcome
    int32_t failed = 0;
    int32_t other = 0;               // cancelled
    SOUI::SStringW postion;          // "0" before the batch, "1" after it (the service spells it so)
    int64_t timeAddedMs = 0;         // milliseconds since 1970
    int64_t lastActiveMs = 0;        // the last add or count, milliseconds since 1970
    std::set<std::wstring> counted;  // the print numbers counted so far
};

// Job outcomes counted by CountPrintResult.
enum ConductResult : int {
    CONDUCT_PRINTED = 0,
    CONDUCT_FAILED = 1,
    CONDUCT_CANCELLED = 2,  // any other value counts the same
};

class CConductPrintModule {
public:
    // At most this many batches are held.
    static constexpr size_t kMaxBatches = 50;

    static CConductPrintModule* GetInstance();

    CConductPrintModule() = default;  // an empty store (tests)
    virtual ~CConductPrintModule() = default;
    CConductPrintModule(const CConductPrintModule&) = delete;
    CConductPrintModule& operator=(const CConductPrintModule&) = delete;

    // Adds the job's batch (batch size from the job) with the leaflet
    // position, unless it is known.  A new batch with kMaxBatches held first
    // evicts the batch idle longest; a known batch is not touched.
    void AddConductPrintInfo(const _PrintInfo& job, const SOUI::SStringW& position);
    // Counts a finished job of the batch (see the rules in the .cpp); false
    // for an unknown batch or a position other than "0" and "1".  Each job
    // counts once: the push of its cancel and the print loop may both learn
    // its end, and the first of them counts it (false for the second).
    bool CountPrintResult(const SOUI::SStringW& batchNo, const SOUI::SStringW& printNo, int result);
    // Whether the leaflet is to be printed now.  An empty leafletMd5 drops
    // the batch and answers false.
    bool IsBatchPrintConduct(const SOUI::SStringW& batchNo, const SOUI::SStringW& leafletMd5);
    void RemoveConductPrintInfo(const SOUI::SStringW& batchNo);

    // A copy of a batch; false when unknown (tests, logs).
    bool GetConductPrintInfo(const SOUI::SStringW& batchNo, _ConductPrintInfo* info);
    size_t GetBatchCount();

private:
    struct OrdinalLess {
        bool operator()(const SOUI::SStringW& a, const SOUI::SStringW& b) const { return a.str() < b.str(); }
    };

    SOUI::SCriticalSection m_lock;
    std::map<SOUI::SStringW, _ConductPrintInfo, OrdinalLess> m_batches;
};
