#include "module/hostprintersmodule.h"

#include "common/appcontext.h"
#include "platform/soui/core/slog.h"

CHostPrintersModule* CHostPrintersModule::GetInstance() {
    static CHostPrintersModule* const instance = new CHostPrintersModule();
    return instance;
}

void CHostPrintersModule::AddPrinter(const _HostPrinterInfo& printer) {
    SOUI::SAutoLock lock(m_lock);
    m_printers.push_back(printer);
}

void CHostPrintersModule::Clear() {
    SOUI::SAutoLock lock(m_lock);
    m_printers.clear();
}

void CHostPrintersModule::SetPrinters(const std::vector<_HostPrinterInfo>& printers) {
    // Copy outside the lock; the swap is the only step readers can see.
    std::vector<_HostPrinterInfo> fresh(printers);
    SOUI::SAutoLock lock(m_lock);
    m_printers.swap(fresh);
    ++m_generation;
}

void CHostPrintersModule::UpdatePrinter(const _HostPrinterInfo& printer) {
    SOUI::SAutoLock lock(m_lock);
    for (_HostPrinterInfo& p : m_printers) {
        if (p.equipmentSn == printer.equipmentSn) p = printer;
    }
}

_HostPrinterInfo CHostPrintersModule::FindPrinterBySn(const SOUI::SStringW& serial) {
    SOUI::SAutoLock lock(m_lock);
    for (const _HostPrinterInfo& p : m_printers) {
        if (p.equipmentSn == serial) return p;
    }
    return _HostPrinterInfo();
}

_HostPrinterInfo CHostPrintersModule::FindPrinterById(int64_t id) {
    SOUI::SAutoLock lock(m_lock);
    for (const _HostPrinterInfo& p : m_printers) {
        if (p.id == id) return p;
    }
    return _HostPrinterInfo();
}

bool CHostPrintersModule::IsPrinterExist(int64_t id, bool alsoShared) {
    SOUI::SAutoLock lock(m_lock);
    for (const _HostPrinterInfo& p : m_printers) {
        if (p.id == id) {
            ZLOG(SOUI::LOG_LEVEL_INFO, "CHostPrintersModule::IsPrinterExist exist");
            return true;
        }
        if (alsoShared && p.shareEquipmentId == id) {
            ZLOG(SOUI::LOG_LEVEL_INFO, "CHostPrintersModule::IsPrinterExist bIsCheckShare exist");
            return true;
        }
    }
    ZLOG(SOUI::LOG_LEVEL_ERROR, "CHostPrintersModule::IsPrinterExist not exist");
    return false;
}

int CHostPrintersModule::GetLocalPrinterCount() {
    return static_cast<int>(GetLocalPrinters().size());
}

std::vector<_HostPrinterInfo> CHostPrintersModule::GetLocalPrinters() {
    // The device identifier is read before the lock: the context takes a
    // lock of its own and may compute the identifier the first time.
    const SOUI::SStringW computerNo = CAppContext::GetInstance().GetDeviceUuid(false);
    std::vector<_HostPrinterInfo> local;
    // A computer that cannot name itself hosts nothing: an empty identifier
    // would claim every printer the cloud lists without a computer.
    if (computerNo.IsEmpty()) return local;
    SOUI::SAutoLock lock(m_lock);
    for (const _HostPrinterInfo& p : m_printers) {
        if (p.computerNo == computerNo) local.push_back(p);
    }
    return local;
}

std::vector<_HostPrinterInfo> CHostPrintersModule::GetPrinters() {
    SOUI::SAutoLock lock(m_lock);
    return m_printers;
}

uint64_t CHostPrintersModule::GetGeneration() {
    SOUI::SAutoLock lock(m_lock);
    return m_generation;
}
