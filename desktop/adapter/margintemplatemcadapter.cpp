/*
 * Lists margin templates and reports clicks on a row's "more" button. getView stores the position
 * in the button, and OnBtnMoreClick reads it back to find the template it sends through the owner.
 */
#include "desktop/adapter/margintemplatemcadapter.h"

using namespace SOUI;

void CMarginTemplateMcAdapter::SetData(const ArrayStruct<_HostMarginTemplateInfo>& list) {
    SAutoLock lock(m_lock);
    if (&list != &m_list) m_list = list;
    ChangedAndCount();
}

int CMarginTemplateMcAdapter::CountById(int64_t id) {
    SAutoLock lock(m_lock);
    int n = 0;
    for (const auto& t : m_list) n += t.id == id ? 1 : 0;
    return n;
}

void CMarginTemplateMcAdapter::getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) {
    if (!pItem->GetChildrenCount()) pItem->InitFromXml(xmlTemplate);
    if (position < 0 || position >= getCount()) return;
    // A copy, so the binding below does not depend on the list element staying in place.
    const _HostMarginTemplateInfo t = m_list[static_cast<size_t>(position)];
    SWindow* name = pItem->FindChildByName(L"txt_margin_name");
    SWindow* info = pItem->FindChildByName(L"txt_margin_info");
    SWindow* more = pItem->FindChildByName(L"btn_more");
    // The position is written again on each binding, because a reused button would otherwise still
    // point to its former row.
    if (more) more->SetUserData(static_cast<ULONG_PTR>(position));
    if (name) name->SetWindowText(adapter::DoubleAmpersands(SStringW(t.marginName)));
    if (info)
        info->SetWindowText(
            adapter::FormatFourMargins(t.marginTop, t.marginBottom, t.marginLeft, t.marginRight));
    if (more)
        more->GetEventSet()->subscribeEvent(EventCmd::EventID, &CMarginTemplateMcAdapter::OnBtnMoreClick,
                                            this);
}

bool CMarginTemplateMcAdapter::OnBtnMoreClick(EventArgs* e) {
    SWindow* sender = adapter::SenderWindow(e);
    if (!sender) return false;
    int row = adapter::RowOfWindow(sender, getCount());
    // A row outside the list raises no event, which also protects the index below.
    if (row < 0) return true;
    EventMCItemSubBtnClick evt(m_pOwner);
    evt.marginInfo = m_list[static_cast<size_t>(row)];
    FireThroughOwner(evt);
    return true;
}
