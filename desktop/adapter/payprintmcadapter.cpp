/*
 * Fills the read-only rows of a print order, one per file, with the printer name shared by all of
 * them. SetData replaces the files, and getView formats a row on demand.
 */
#include "desktop/adapter/payprintmcadapter.h"

#include "common/utility.h"

using namespace SOUI;

void CPayPrintMcAdapter::SetData(ArrayStruct<PayPrintInfo> files) {
    SAutoLock lock(m_lock);
    // The list came in by value, so it can be moved here without touching the caller's own.
    m_files = std::move(files);
    ChangedAndCount();
}

void CPayPrintMcAdapter::getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) {
    if (!pItem->GetChildrenCount()) pItem->InitFromXml(xmlTemplate);
    if (position < 0 || position >= getCount()) return;
    const PayPrintInfo f = m_files[static_cast<size_t>(position)];
    // A template may leave out any of these columns; a missing window is skipped.
    auto set = [&](const wchar_t* name, const SStringW& text) {
        if (SWindow* w = pItem->FindChildByName(name)) w->SetWindowText(text);
    };
    SStringW number;
    // Positions start at 0 and serial numbers at 1.
    number.Format(L"%d", position + 1);
    set(L"txt_serial_num", number);
    set(L"txt_printer", m_printerName);
    set(L"txt_filename", f.fileName);
    // The four words of the parameters are shown as they are, untranslated.
    set(L"txt_print_para", CUtility::FormatPrintSettings(f.paperSize, f.colorMode, f.singleDoubleSides));
    number.Format(L"%d", f.printTotalNum);
    set(L"txt_page_num", number);
    number.Format(L"%d", f.printingCopies);
    set(L"txt_copies_num", number);
}
