// The printer lists of the main window: CPrinterMcAdapter feeds
// "mclv_printer_list" (every printer of the account) and
// CSharePrinterMcAdapter "mclv_share_list" (only the printers the user
// shares).  One row per printer: icon, name, a one-line summary and the
// "Default", "Offline", "Local Device" and "Printer Box" badges.  A click on
// a row raises EventMCItemClick with the row's panel through the owner.
#pragma once

#include <vector>

#include "common/records/printerrecords.h"
#include "desktop/adapter/adapterbase.h"

// The rows and the data operations both printer lists share.
class CPrinterListAdapterBase : public TOwnedAdapter<SOUI::SMcAdapterBase> {
public:
    int getCount() override { return static_cast<int>(m_printers.size()); }
    SOUI::SStringW GetColumnName(int iCol) const override { return adapter::ColumnName(iCol); }
    void getView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;

    bool AddItem(const _HostPrinterInfo& printer);
    // A copy of the printer at the index; a default record outside the list.
    _HostPrinterInfo GetItem(int index) const;
    std::vector<_HostPrinterInfo> GetData() const { return m_printers; }
    // This computer's device identifier, which marks "Local Device" rows
    // (CAppContext's by default; tests give their own).
    void SetDeviceUuid(const SOUI::SStringW& uuid) { m_deviceUuid = uuid; }

protected:
    // Stores the printers, notifies and raises the count (under the lock).
    void Replace(std::vector<_HostPrinterInfo> printers);
    // The summary line and the dimming of the account's list; the share
    // list leaves both out.
    virtual bool ShowsShareDetails() const = 0;
    bool OnItemClick(SOUI::EventArgs* e);
    const SOUI::SStringW& DeviceUuid();

    std::vector<_HostPrinterInfo> m_printers;  // display order
    SOUI::SStringW m_deviceUuid;               // empty until first needed
    SOUI::SCriticalSection m_lock;             // guards m_printers
};

class CPrinterMcAdapter : public CPrinterListAdapterBase {
public:
    void SetData(const std::vector<_HostPrinterInfo>& printers) { Replace(printers); }
    // Online default printers first (the last met foremost), then the other
    // printers that are not offline, then the offline ones.  No notice.
    void SortByStatus();

protected:
    bool ShowsShareDetails() const override { return true; }
};

class CSharePrinterMcAdapter : public CPrinterListAdapterBase {
public:
    // Keeps the printers whose shareStatus is "1", in order.
    void SetData(const std::vector<_HostPrinterInfo>& printers);

protected:
    bool ShowsShareDetails() const override { return false; }
};
