// CHostPrintersModule: the process-wide store of the cloud printers of the
// signed-in account, as the cloud API last listed them (one _HostPrinterInfo
// per printer, hosted here or not).
//
// Two keys find a printer: its cloud id ("id"; a bound shared printer also
// carries the sharer's printer id in "shareEquipmentId") and its serial
// ("equipmentSn": the local printer id of CPrinterModule for a printer hosted
// by a computer of this program).  A printer is hosted here when its
// "computerNo" equals this computer's device identifier.
//
// Threads: every operation holds the one lock for its whole run and hands out
// copies.  A list refresh replaces the whole list under the lock
// (SetPrinters), so a reader sees the old list or the new one, never a part;
// the generation counts those replacements.
#pragma once

#include <cstdint>
#include <vector>

#include "common/records/printerrecords.h"
#include "platform/soui/core/slock.h"
#include "platform/soui/core/sstring.h"

class CHostPrintersModule {
public:
    static CHostPrintersModule* GetInstance();

    CHostPrintersModule() = default;  // an empty store (tests; programs use GetInstance)
    virtual ~CHostPrintersModule() = default;
    CHostPrintersModule(const CHostPrintersModule&) = delete;
    CHostPrintersModule& operator=(const CHostPrintersModule&) = delete;

    // Appends a copy.  Building a list one record at a time lets readers see
    // it half-built: a refresh uses SetPrinters.
    void AddPrinter(const _HostPrinterInfo& printer);
    void Clear();
    // Replaces the list with copies of the records, in their order, in one
    // step; counts one generation.
    void SetPrinters(const std::vector<_HostPrinterInfo>& printers);
    // Overwrites every record with the same "equipmentSn" (exact); nothing is
    // appended.
    void UpdatePrinter(const _HostPrinterInfo& printer);

    // Copies of the first record with that serial / id; a default record
    // (id 0) when there is none.
    _HostPrinterInfo FindPrinterBySn(const SOUI::SStringW& serial);
    _HostPrinterInfo FindPrinterById(int64_t id);
    // A record has this id, or (alsoShared) this "shareEquipmentId".
    bool IsPrinterExist(int64_t id, bool alsoShared = false);

    // The printers hosted by this computer (device identifier compared
    // exactly with "computerNo"); none while the identifier cannot be read.
    int GetLocalPrinterCount();
    std::vector<_HostPrinterInfo> GetLocalPrinters();
    std::vector<_HostPrinterInfo> GetPrinters();

    // How many times SetPrinters replaced the list; a reader that saw a
    // printer missing can wait for a later generation to confirm it.
    uint64_t GetGeneration();

private:
    SOUI::SCriticalSection m_lock;
    std::vector<_HostPrinterInfo> m_printers;
    uint64_t m_generation = 0;
};
