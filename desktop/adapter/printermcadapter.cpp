/*
 * Fills the printer rows of both lists from one vector of records in display order. New data comes
 * in through Replace, which swaps the vector and raises the notices under the lock; the share list
 * filters its records first. getView then binds a row by position, and a click on the row's panel
 * travels back through the owner as EventMCItemClick. The two lists differ in the row only where
 * ShowsShareDetails is asked.
 */
#include "desktop/adapter/printermcadapter.h"

#include <deque>

#include "common/appcontext.h"
#include "common/utility.h"

using namespace SOUI;

void CPrinterListAdapterBase::Replace(std::vector<_HostPrinterInfo> printers) {
    SAutoLock lock(m_lock);
    m_printers = std::move(printers);
    ChangedAndCount();
}

bool CPrinterListAdapterBase::AddItem(const _HostPrinterInfo& printer) {
    SAutoLock lock(m_lock);
    AppendNoLock(m_printers, printer);
    return true;
}

_HostPrinterInfo CPrinterListAdapterBase::GetItem(int index) const {
    // The bounds check lets callers pass a stale or negative index, such as -1 for no selection,
    // and get a default record.
    if (index < 0 || static_cast<size_t>(index) >= m_printers.size()) return _HostPrinterInfo();
    return m_printers[static_cast<size_t>(index)];
}

const SStringW& CPrinterListAdapterBase::DeviceUuid() {
    // Only a non-empty identifier is kept; while the context answers an empty one, the next row
    // asks again.
    if (m_deviceUuid.IsEmpty()) m_deviceUuid = CAppContext::GetInstance().GetDeviceUuid();
    return m_deviceUuid;
}

void CPrinterListAdapterBase::getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) {
    if (!pItem->GetChildrenCount()) pItem->InitFromXml(xmlTemplate);
    // The template is loaded before this check, so a panel for a position outside the list still
    // gets its child windows but no data.
    if (position < 0 || position >= getCount()) return;
    const _HostPrinterInfo p = m_printers[static_cast<size_t>(position)];
    SWindow* icon = pItem->FindChildByName(L"printer_ico");
    SWindow* name = pItem->FindChildByName(L"txt_name");
    SWindow* tip = pItem->FindChildByName(L"txt_tip");
    SWindow* defaultBadge = pItem->FindChildByName(L"default_status");
    SWindow* offlineBadge = pItem->FindChildByName(L"offline_status");
    SWindow* local = pItem->FindChildByName(L"local_device");
    SWindow* box = pItem->FindChildByName(L"printer_box");
    pItem->GetEventSet()->subscribeEvent(EventItemPanelClick::EventID, &CPrinterListAdapterBase::OnItemClick,
                                         this);

    SStringW title =
        adapter::DoubleAmpersands(p.equipmentAlias.IsEmpty() ? p.equipmentName : p.equipmentAlias);
    adapter::SetTextAndTip(name, title, title);

    CUtility::PrinterAbility ability;
    ability.paperIds.assign(p.paperSizeIds.begin(), p.paperSizeIds.end());
    ability.colourCapable = p.supportColor != 0;
    ability.bothColours = p.supportColor != 0 && p.supportBlackWhite != 0;
    ability.bothSides = p.supportDouble != 0 && p.supportSingle != 0;
    SStringW summary = CUtility::FormatPrinterAbility(ability, p.supportDouble != 0);
    // For a printer with equipmentFrom "1" the sharer's nickname replaces the ability summary
    // instead of being added to it.
    if (ShowsShareDetails() && p.equipmentFrom == L"1") {
        SStringW shared;
        shared.Format(adapter::Tr(L"Share from %s").c_str(), p.shareNickName.c_str());
        summary = shared;
    }
    adapter::SetTextAndTip(tip, summary, summary);

    if (ShowsShareDetails()) {
        // Both the dimmed and the normal values are written at each binding, because a panel may
        // have shown another printer before and would otherwise keep its look.
        const bool dimmed = p.shareStatus == L"2";
        if (icon) icon->SetAttribute(L"alpha", dimmed ? L"153" : L"255", FALSE);
        if (name) name->SetAttribute(L"colorText", dimmed ? L"#999999" : L"#333333", FALSE);
        if (tip) tip->SetAttribute(L"colorText", dimmed ? L"#bbbbbb" : L"#999999", FALSE);
    }

    const bool isDefault = p.defaultFlag == L"yes";
    const bool offline = p.equipmentStatus == L"offline";
    const bool charged = p.priceListId > 0;
    if (defaultBadge) defaultBadge->SetVisible(isDefault, FALSE);
    if (offlineBadge) offlineBadge->SetVisible(offline, FALSE);
    if (icon) {
        // The price decides the picture and the status its variant: a charged printer keeps a pay
        // icon even when offline, and the "_line" skins are for printers that are not offline.
        const wchar_t* skin =
            offline ? (charged ? L"skin_small_printer_pay_ico" : L"skin_small_printer_offline_ico")
                    : (charged ? L"skin_small_printer_pay_ico_line" : L"skin_small_printer_ico_line");
        icon->SetAttribute(L"skin", skin, FALSE);
    }
    if (defaultBadge)
        // Beside the name; left of the offline badge when both show.
        defaultBadge->SetAttribute(L"pos", isDefault && offline ? L"-56dp,11dp" : L"-12dp,11dp", FALSE);
    // The badge needs both this computer's identifier and equipmentFrom "0"; a printer of this
    // computer that came from another source does not get it.
    if (local)
        local->SetVisible(p.computerNo == DeviceUuid() && p.equipmentFrom.CompareNoCase(L"0") == 0, FALSE);
    if (box) box->SetVisible(p.equipmentFrom.CompareNoCase(L"2") == 0, FALSE);
}

bool CPrinterListAdapterBase::OnItemClick(EventArgs* e) {
    EventMCItemClick evt(m_pOwner);
    if (e && e->sender && e->sender->IsClass(SItemPanel::GetClassName()))
        evt.pItem = static_cast<SItemPanel*>(e->sender);
    FireThroughOwner(evt);
    return true;
}

// With A online, B default and online, C offline and D default and online, the deque grows A, then
// B A, then D B A, and C is appended last: D, B, A, C. A default printer that is offline gets no
// preference and stays among the offline ones. Apart from the defaults, the order within each part
// is kept.
void CPrinterMcAdapter::SortByStatus() {
    std::deque<_HostPrinterInfo> first;
    std::vector<_HostPrinterInfo> offline;
    for (auto& p : m_printers) {
        if (p.defaultFlag == L"yes" && p.equipmentStatus == L"online")
            first.push_front(std::move(p));
        else if (p.equipmentStatus != L"offline")
            first.push_back(std::move(p));
        else
            offline.push_back(std::move(p));
    }
    m_printers.assign(std::make_move_iterator(first.begin()), std::make_move_iterator(first.end()));
    for (auto& p : offline) m_printers.push_back(std::move(p));
}

// Filters into a new vector, so the caller's list stays whole and the row index counts shared
// printers only.
void CSharePrinterMcAdapter::SetData(const std::vector<_HostPrinterInfo>& printers) {
    std::vector<_HostPrinterInfo> shared;
    for (const auto& p : printers)
        if (p.shareStatus == L"1") shared.push_back(p);
    Replace(std::move(shared));
}
