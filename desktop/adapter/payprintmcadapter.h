// CPayPrintMcAdapter: the files of a charged print order in the pay dialog
// ("mclv_file_list"): serial number, printer, file name, print parameters,
// pages and copies.  Read-only: it raises only the count.
#pragma once

#include "common/records/payrecords.h"
#include "desktop/adapter/adapterbase.h"

class CPayPrintMcAdapter : public TOwnedAdapter<SOUI::SMcAdapterBase> {
public:
    int getCount() override { return static_cast<int>(m_files.size()); }
    SOUI::SStringW GetColumnName(int iCol) const override { return adapter::ColumnName(iCol); }
    void getView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;

    // Replaces the files, notifies and raises the count (under the lock).
    void SetData(ArrayStruct<PayPrintInfo> files);
    // The order's printer, shown on every row; set it before the data.
    void SetPrinterName(const SOUI::SStringW& name) { m_printerName = name; }
    ArrayStruct<PayPrintInfo> GetData() const { return m_files; }
    // EventMCItemCountChange with the current count (no lock, no notice).
    void RaiseCountChange() { RaiseCountChangeOf(getCount()); }

protected:
    ArrayStruct<PayPrintInfo> m_files;
    SOUI::SStringW m_printerName;
    SOUI::SCriticalSection m_lock;  // guards m_files in SetData
};
