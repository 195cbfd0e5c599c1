// CPrinterSettingDlg: "Printer parameters" ("LAYOUT:XML_PRINTER_SETTING_DLG",
// translation context "dlg_printer"): the paper sizes, printing methods and
// modes and the default flag of the printer the user chose: one hosted here
// among this computer's printers, one at a time; any other printer of the
// account alone (SettingListFor).  OK checks the boxes
// (printersettingrules.h), hands the changed record to the caller's changed
// function (the main window sends it to the cloud) and ends with kEndOk; a
// refusal shows its toast and keeps the dialog open.  Closed: kEndCancel,
// nothing handed over.
#pragma once

#include <functional>
#include <vector>

#include "common/records/printerrecords.h"
#include "desktop/printer/printersettingrules.h"
#include "desktop/window/windowkit.h"

class CHostPrintersModule;

class CPrinterSettingDlg : public CZarixDialog {
public:
    using Changed = std::function<void(const _HostPrinterInfo& printer)>;
    // printer: the one to edit (by "id"; nothing is listed without one).
    // hostPrinters: the store to list from (null: the process's).
    CPrinterSettingDlg(_HostPrinterInfo printer, Changed changed,
                       CHostPrintersModule* hostPrinters = nullptr);

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

    const std::vector<_HostPrinterInfo>& Printers() const { return m_printers; }

private:
    void OnInitDialog() override;
    void ShowPrinter(int index);
    SettingBoxes ReadBoxes();
    void Apply();

    _HostPrinterInfo m_printer;
    Changed m_changed;
    CHostPrintersModule* m_hostPrinters;
    std::vector<_HostPrinterInfo> m_printers;
    size_t m_defaultAmong = 0;
};
