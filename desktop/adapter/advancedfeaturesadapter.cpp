/*
 * Feeds a grouped tile view from a flat run of positions, where each group takes one header
 * position and, while expanded, one more per feature. PositionsOf gives a group's length, and the
 * position queries walk the groups adding up these lengths, so no stored index has to be kept in
 * step with bExpand. getView resolves a position to its type, group and feature through those
 * queries and hands the result to BindHeader or BindTile. The sizes start at zero, so
 * InitByTemplate has to run before getViewDesiredSize can return a visible size.
 */
#include "desktop/adapter/advancedfeaturesadapter.h"

#include "platform/soui/core/sconv.h"
#include "platform/soui/core/sstrutil.h"
#include "platform/soui/ui/sbuttonex.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/srender.h"
#include "platform/soui/ui/sskin.h"

using namespace SOUI;

namespace {

// A collapsed group still counts its header, so the result is at least 1. A group of three
// features takes 4 positions expanded and 1 collapsed.
int PositionsOf(const _HostAdvanFeatureInfo& g) {
    return 1 + (g.bExpand ? static_cast<int>(g.ItemList.size()) : 0);
}

}  // namespace

int CAdvancedFeaturesAdapter::getCount() {
    int count = 0;
    for (const auto& g : m_groups) count += PositionsOf(g);
    return count;
}

// Take groups of 3 features expanded, 5 collapsed and 2 expanded: their lengths are 4, 1 and 3, so
// end runs 4, 5, 8. Position 4 is then the second group's header, and position 6 is a tile of the
// third group.
int CAdvancedFeaturesAdapter::getItemViewType(int position) {
    SAutoLock lock(m_lock);
    if (position < 0) return -1;
    if (position == 0) return 0;
    int end = 0;
    for (const auto& g : m_groups) {
        end += PositionsOf(g);
        // For a position below getCount(), being equal to end means it is the first one after this
        // group, hence the next group's header. Position 0 has no group before it, which is why it
        // is answered earlier.
        if (end >= position) return position < end ? 1 : 0;
    }
    return -1;
}

int CAdvancedFeaturesAdapter::GetGroupIndex(int position) {
    SAutoLock lock(m_lock);
    if (position <= 0) return 0;
    int end = 0;
    for (size_t g = 0; g < m_groups.size(); ++g) {
        end += PositionsOf(m_groups[g]);
        // The strict comparison sends a position equal to end on to the next group: with lengths
        // 4, 1 and 3, position 4 gives group 1.
        if (end > position) return static_cast<int>(g);
    }
    return 0;
}

int CAdvancedFeaturesAdapter::GetItemIndex(int position) {
    SAutoLock lock(m_lock);
    if (position < 0) return -1;
    int header = 0;
    for (const auto& g : m_groups) {
        int end = header + PositionsOf(g);
        // The header takes offset 0, so a feature's index is its offset less one: with the header
        // at 5, position 7 is feature 1.
        if (position < end) return position == header ? -1 : position - header - 1;
        header = end;
    }
    return -1;
}

void CAdvancedFeaturesAdapter::SetData(const ArrayStruct<_HostAdvanFeatureInfo>& groups) {
    SAutoLock lock(m_lock);
    if (&groups != &m_groups) m_groups = groups;
    // An observer that asks for a view type during this notice, on the same thread, takes m_lock a
    // second time, so the lock has to be recursive.
    notifyDataSetChanged();
}

void CAdvancedFeaturesAdapter::InitByTemplate(pugi::xml_node xmlTemplate) {
    auto read = [&](const char* name) {
        return ParseLeadingInt(SStringW(Utf8ToWide(xmlTemplate.attribute(name).as_string())), 0);
    };
    m_nHeaderHeight = read("groupHeight");
    m_nItemWidth = read("itemWidth");
    m_nItemHeight = read("itemHeight");
}

CSize CAdvancedFeaturesAdapter::getViewDesiredSize(int position, SItemPanel*, const CRect&) {
    // Without a scale of its own the adapter takes its view's, so the tiles
    // follow the window to a monitor of another scale.
    const int scale = m_nScale > 0 ? m_nScale : m_pOwner ? m_pOwner->GetScale() : 100;
    // The integer division drops the fraction: a height of 45 at 150 percent gives 67.
    switch (getItemViewType(position)) {
        case 0:
            return CSize(0, m_nHeaderHeight * scale / 100);
        case 1:
            return CSize(m_nItemWidth * scale / 100, m_nItemHeight * scale / 100);
        default:
            return CSize(0, 0);
    }
}

void CAdvancedFeaturesAdapter::getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) {
    int type = getItemViewType(position);
    // A panel that already has children is being reused, so it is only bound again, not rebuilt.
    if (!pItem->GetChildrenCount()) pItem->InitFromXml(xmlTemplate);
    if (!pItem->GetChildrenCount())
        pItem->InitFromXml(xmlTemplate.child(type == 0 ? "item_group" : "item_data"));
    ArrayStruct<_HostAdvanFeatureInfo> groups = m_groups;
    int g = GetGroupIndex(position);
    // GetGroupIndex falls back to 0, so with no groups at all this size check is what prevents an
    // access to groups[0].
    if (g < 0 || static_cast<size_t>(g) >= groups.size()) return;
    const _HostAdvanFeatureInfo& group = groups[static_cast<size_t>(g)];
    if (type == 0) {
        BindHeader(pItem, group);
        return;
    }
    int i = GetItemIndex(position);
    if (type != 1 || i < 0 || static_cast<size_t>(i) >= group.ItemList.size()) return;
    BindTile(pItem, group.ItemList[static_cast<size_t>(i)]);
}

void CAdvancedFeaturesAdapter::BindHeader(SItemPanel* pItem, const _HostAdvanFeatureInfo& group) {
    if (SWindow* tip = pItem->FindChildByName(L"text_my_tip"))
        tip->SetAttribute(L"show", group.isMy && group.ItemList.empty() ? L"1" : L"0", FALSE);
    if (SWindow* icon = pItem->FindChildByName(L"img_item_icon")) {
        SWindow* mark = pItem->FindChildByName(L"img_item_new");
        // The panel may have served another group before, so the mark is hidden first and shown
        // again only for a new group.
        if (mark) mark->SetAttribute(L"show", L"0", FALSE);
        // isMy is tested before bNew, so a group with both set gets skin_tv_group_my and no mark.
        // The icon file is loaded only when neither is set.
        if (group.isMy) {
            icon->SetAttribute(L"skin", L"skin_tv_group_my", FALSE);
        } else if (group.bNew) {
            icon->SetAttribute(L"skin", L"skin_tv_group_new", FALSE);
            if (mark) mark->SetAttribute(L"show", L"1", FALSE);
        } else if (SRenderFactory* f = GetRenderFactory()) {
            SAutoRefPtr<IBitmap> bmp;
            bmp.Attach(f->LoadBitmapFromFile(WideToUtf8(group.singleIcon_path.str())));
            if (bmp) {
                SAutoRefPtr<SSkinImgFrame> skin;
                // Attach takes over the reference that new created without adding another, so the
                // smart pointer releases exactly that one.
                skin.Attach(new SSkinImgFrame);
                skin->SetImage(bmp);
                icon->SetSkin(skin);
            }
        }
    }
    if (SWindow* text = pItem->FindChildByName(L"text_group")) text->SetWindowText(group.name);
}

void CAdvancedFeaturesAdapter::BindTile(SItemPanel* pItem, const _HostAdvanFeatureItem& f) {
    SWindow* button = pItem->FindChildByName(L"tv_data_window");
    SWindow* icon = pItem->FindChildByName(L"text_item_icon");
    // The click handler goes only on an SButtonEx; a template that uses another class under this
    // name gets a tile that raises no click.
    if (button && button->IsClass(SButtonEx::GetClassName())) {
        button->EnableWindow(f.bEnabled, TRUE);
        // A tile with an icon window of its own shows the icon there only:
        // the button would draw it a second time, centred.
        if (!icon) button->SetAttribute(L"icon", f.icon_skin, FALSE);
        button->GetEventSet()->subscribeEvent(EventCmd::EventID, &CAdvancedFeaturesAdapter::OnItemButtonClick,
                                              this);
    }
    if (icon) {
        icon->SetAttribute(L"skin", f.icon_skin, FALSE);
        icon->EnableWindow(f.bEnabled);
    }
    if (SWindow* name = pItem->FindChildByName(L"text_item")) {
        name->SetWindowText(f.name);
        name->SetAttribute(L"colorText", f.bEnabled ? L"#333333" : L"#CCCCCC", FALSE);
    }
    if (SWindow* tip = pItem->FindChildByName(L"text_item_tip")) {
        tip->SetWindowText(f.tip);
        tip->SetAttribute(L"colorText", f.bEnabled ? L"#999999" : L"#DCDCDC", FALSE);
    }
    if (SWindow* mark = pItem->FindChildByName(L"text_item_anglemark"))
        mark->SetVisible(f.bComingSoon != 0, FALSE);
}

bool CAdvancedFeaturesAdapter::OnItemButtonClick(EventArgs* e) {
    SWindow* sender = adapter::SenderWindow(e);
    SWindow* parent = sender ? sender->GetParent() : nullptr;
    // The tile's panel: the button's parent, or the nearest item panel above
    // a button that a template nests in a frame.
    while (parent && !parent->IsClass(SItemPanel::GetClassName())) parent = parent->GetParent();
    // The loop ends at an item panel or at null, so the static_cast below is valid, and a button
    // outside any panel raises no event.
    if (parent) {
        EventTVItemClick evt(m_pOwner);
        evt.pItem = static_cast<SItemPanel*>(parent);
        FireThroughOwner(evt);
    }
    return true;
}
