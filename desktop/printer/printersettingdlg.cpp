/*
 * Fills a settings window from a printer record and turns its check boxes back into a changed
 * record. OnInitDialog gets the list from SettingListFor and fills the combo box in the same
 * order, so a combo index is also an index into m_printers. Choosing a printer runs ShowPrinter,
 * which sets the boxes from that record. OK runs Apply, which reads the boxes, has the rules check
 * them, and either shows a toast or passes the new record to m_changed and ends the dialog. Which
 * boxes are set, refused or locked is decided in the rules functions; this code moves the answers
 * to and from the controls.
 */
#include "desktop/printer/printersettingdlg.h"

#include <utility>

#include "desktop/adapter/adapterbase.h"
#include "desktop/uicontrol/scomboboxex.h"
#include "desktop/uicontrol/stoast.h"
#include "desktop/window/dialogrules.h"
#include "module/hostprintersmodule.h"

CPrinterSettingDlg::CPrinterSettingDlg(_HostPrinterInfo printer, Changed changed,
                                       CHostPrintersModule* hostPrinters)
    : CZarixDialog(L"LAYOUT:XML_PRINTER_SETTING_DLG", L"dlg_printer"),
      m_printer(std::move(printer)),
      m_changed(std::move(changed)),
      m_hostPrinters(hostPrinters ? hostPrinters : CHostPrintersModule::GetInstance()) {}

void CPrinterSettingDlg::OnInitDialog() {
    SettingList list =
        SettingListFor(m_printer, m_hostPrinters->GetLocalPrinters(), m_hostPrinters->GetPrinters());
    m_printers = std::move(list.printers);
    m_defaultAmong = list.defaultAmong;
    // Below two printers there is nothing to choose a default among, so the box is disabled before
    // a printer is shown, even when the list is empty and ShowPrinter does not run.
    if (m_defaultAmong < 2) {
        if (SOUI::SWindow* def = Ctl(L"default_check")) def->EnableWindow(FALSE, TRUE);
    }
    auto* combo = FindChildByName2<SOUI::SComboBoxEx>(L"printer_combo");
    // The combo index must stay equal to the position in m_printers: ShowPrinter and Apply use
    // GetCurSel directly as that position. Skipping or sorting items here would make OK change a
    // different printer from the one chosen.
    for (size_t i = 0; combo && i < m_printers.size(); ++i) {
        const _HostPrinterInfo& p = m_printers[i];
        // The alias is the text shown when there is one; the equipment name stands in for an empty
        // alias.
        const SOUI::SStringW text = p.equipmentAlias.IsEmpty() ? p.equipmentName : p.equipmentAlias;
        // The list shows "&" as it is only when doubled.
        combo->InsertItem(adapter::DoubleAmpersands(text), adapter::DoubleAmpersands(p.equipmentName),
                          static_cast<SOUI::LPARAM>(i));
    }
    if (combo && list.selected >= 0) combo->SetCurSel(list.selected);
    if (list.selected >= 0) ShowPrinter(list.selected);
    if (SOUI::SWindow* ico = Ctl(L"printer_ico"))
        ico->SetAttribute(SOUI::SStringW(L"skin"), SOUI::SStringW(PrinterHeadingOf(m_printer).iconSkin),
                          FALSE);
}

// Sets the boxes from the record at index. An index outside the list, such as -1 for no selection,
// leaves the boxes as they are.
void CPrinterSettingDlg::ShowPrinter(int index) {
    if (!SettingSelectionValid(index, m_printers.size())) return;
    const SettingBoxes boxes = SettingBoxesOf(m_printers[static_cast<size_t>(index)]);
    for (int b = 0; b < kBoxCount; ++b) {
        if (SOUI::SWindow* box = Ctl(SettingBoxNames()[static_cast<size_t>(b)]))
            box->SetCheck(boxes[b] ? TRUE : FALSE);
    }
    // With m_defaultAmong at 1 and a record whose flag is "no", the loop above clears the box and
    // this step checks it again, so OK hands the printer over as the default.
    if (DefaultBoxLocked(m_defaultAmong, boxes[kBoxDefault])) {
        if (SOUI::SWindow* def = Ctl(L"default_check")) {
            def->SetCheck(TRUE);
            def->EnableWindow(FALSE, TRUE);
        }
    }
}

SettingBoxes CPrinterSettingDlg::ReadBoxes() {
    SettingBoxes boxes{};
    for (int b = 0; b < kBoxCount; ++b) {
        SOUI::SWindow* box = Ctl(SettingBoxNames()[static_cast<size_t>(b)]);
        // A box the layout lacks reads as unchecked, so a whole missing group makes
        // CheckSettingBoxes refuse.
        boxes[b] = box && box->IsChecked();
    }
    return boxes;
}

void CPrinterSettingDlg::Apply() {
    auto* combo = FindChildByName2<SOUI::SComboBoxEx>(L"printer_combo");
    const int selection = combo ? combo->GetCurSel() : -1;
    // No printer chosen (an empty list): nothing to apply.
    if (!SettingSelectionValid(selection, m_printers.size())) return;
    const SettingBoxes boxes = ReadBoxes();
    const SettingVerdict verdict = CheckSettingBoxes(boxes);
    if (verdict != SettingVerdict::Ok) {
        ShowToast(m_hWnd, Tr(SettingVerdictText(verdict)), GetScale(), TOAST_INFO);
        return;
    }
    // The change is made on a copy, so m_printers keeps the record as it was listed. The caller's
    // function runs before EndDialog, while the window still exists.
    const _HostPrinterInfo changed = ApplySettingBoxes(m_printers[static_cast<size_t>(selection)], boxes);
    if (m_changed) m_changed(changed);
    EndDialog(kEndOk);
}

SOUI::BOOL CPrinterSettingDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed = RouteEvent(SettingRoutes(), evt, [this](SettingAction action, SOUI::EventArgs*) {
        switch (action) {
            case SettingAction::Close:
                EndDialog(kEndCancel);
                break;
            case SettingAction::Apply:
                Apply();
                break;
            case SettingAction::Select:
                if (auto* combo = FindChildByName2<SOUI::SComboBoxEx>(L"printer_combo"))
                    ShowPrinter(combo->GetCurSel());
                break;
        }
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}
