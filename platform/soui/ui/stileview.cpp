/*
 * Shows an adapter's positions as tiles. The locator turns an index into a rectangle in content
 * coordinates, and this class adds scrolling, panels for the visible tiles and key movement.
 * CreateChildren makes the locator from the template; until then the layout methods have nothing
 * to work with. UpdateScrollBar has to run before UpdateVisibleItems, because the bar changes the
 * width that places the tiles; OnPaint and WM_SIZE both keep that order.
 */
#include "platform/soui/ui/stileview.h"

#include <algorithm>
#include <pugixml.hpp>

namespace SOUI {

STileView::STileView() = default;

BOOL STileView::CreateChildren(pugi::xml_node node) {
    CreateChildWindows(this, node, "template");
    pugi::xml_node tpl = node.child("template");
    if (!tpl) return TRUE;
    // The template is copied, so it does not depend on the layout document later;
    // UpdateVisibleItems hands its content to the adapter for each tile.
    m_xmlTemplate.reset();
    m_xmlTemplate.append_copy(tpl);
    SLayoutSize w(10, SLayoutSize::dp), h(10, SLayoutSize::dp);
    if (pugi::xml_attribute a = tpl.attribute("itemWidth")) {
        SLayoutSize s;
        // A size that does not parse leaves the default of 10 dp in place.
        if (s.parse(SStringW(Utf8ToWide(a.value())))) w = s;
    }
    if (pugi::xml_attribute a = tpl.attribute("itemHeight")) {
        SLayoutSize s;
        if (s.parse(SStringW(Utf8ToWide(a.value())))) h = s;
    }
    SAutoRefPtr<STileViewItemLocator> locator;
    locator.Attach(new STileViewItemLocator(h, w, m_nMarginSize));
    SetItemLocator(locator);
    return TRUE;
}

BOOL STileView::SetAdapter(ILvAdapter* adapter) {
    return AttachAdapter(adapter);
}

void STileView::SetItemLocator(STileViewItemLocator* locator) {
    m_tvItemLocator = locator;
    if (!locator) return;
    // The locator gets its scale, adapter and width before the refresh below, which already asks
    // it for positions.
    locator->SetScale(m_nScale);
    locator->SetAdapter(m_adapter);
    locator->SetTileViewWidth(GetClientRect().Width());
    if (m_adapter) OnDataSetChanged();
}

void STileView::OnDataSetChanged() {
    if (!m_tvItemLocator) return;
    SItemViewBase::OnDataSetChanged();
}

CRect STileView::GetItemRectByIndex(int iItem) {
    if (!m_tvItemLocator) return CRect();
    CRect rc = m_tvItemLocator->GetItemRect(iItem);
    CRect client = GetClientRect();
    // From content to window coordinates: a tile at 300, scrolled by 250 in a client area starting
    // at 10, appears at 60.
    rc.OffsetRect(client.left, client.top - GetScrollPos(TRUE));
    return rc;
}

void STileView::UpdateScrollBar() {
    if (!m_tvItemLocator) {
        ShowScrollBar(SB_VERT, FALSE);
        return;
    }
    // The tiles fill the client width, which the bar narrows: the width and
    // the bar settle in at most two rounds.
    for (int round = 0; round < 2; ++round) {
        CRect client = GetClientRect();
        m_tvItemLocator->SetTileViewWidth(client.Width());
        int total = m_adapter ? m_tvItemLocator->GetTotalHeight() : 0;
        // Taken from the plain window rectangle, with the horizontal bar's thickness subtracted by
        // hand.
        int page = SWindow::GetClientRect().Height() - (HasScrollBar(FALSE) ? GetSbWidth() : 0);
        bool need = page > 0 && total > page;
        // A bar that appears or goes changes the client width, and with it the tiles in a row and
        // the total height, so a second round measures again.
        bool changed = (HasScrollBar(TRUE) != FALSE) != need;
        ShowScrollBar(SB_VERT, need);
        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE;
        // The range's end is inclusive, hence the 1: a total of 1000 with a page of 300 gives 0 to
        // 999 and a last position of 700. Without need for a bar the range equals the page, which
        // leaves no room to scroll.
        si.nMax = std::max(0, (need ? total : page) - 1);
        si.nPage = static_cast<UINT>(std::max(0, page));
        SetScrollInfo(si, TRUE);
        if (!changed) break;
    }
    Invalidate();
}

void STileView::UpdateVisibleItems() {
    if (!m_adapter || !m_tvItemLocator) return;
    // Holds a reference while the adapter's code runs, so that the view outlives this method even
    // if that code releases it.
    SAutoRefPtr<SWindow> keep(this);
    int pos = GetScrollPos(TRUE), page = GetClientRect().Height();
    int first = m_tvItemLocator->Position2Item(pos);
    int count = m_adapter->getCount();
    int last = first;
    // A tile counts as visible while its top is above the view's lower edge: at position 100 with
    // a page of 200, a top of 299 is in and 300 is out. A negative first leaves the range empty.
    for (int i = first; i >= 0 && i < count && m_tvItemLocator->GetItemRect(i).top < pos + page; ++i)
        last = i;
    VisibleSnapshot snap = BeginVisibleUpdate(first, last);
    m_iFirstVisible = first;
    if (first >= 0) {
        CRect rcTile(0, 0, m_tvItemLocator->GetItemWidth(), m_tvItemLocator->GetItemHeight());
        for (int i = first; i < count; ++i) {
            if (m_tvItemLocator->GetItemRect(i).top >= pos + page) break;
            DWORD state = StateOfItem(i, snap.iHover);
            SItemPanel* p = AcquirePanel(i, m_adapter->getItemViewType(i, state), state, snap);
            // Panels are laid out at the origin, not at their place in the view; one that already
            // has the tile's size is not moved.
            if (p->GetWindowRect() != rcTile) p->Move(&rcTile);
            m_adapter->getView(i, p, m_xmlTemplate.first_child());
            p->SetColorizeColor(m_crColorize);
            // Comes after getView, since the adapter may have changed the panel's content.
            p->UpdateLayoutIfNeeded();
        }
    }
    EndVisibleUpdate(snap, first);
}

// Scrolls as little as needed: a tile above the view is aligned with its top, one below with its
// bottom. At position 100 with a page of 200, a tile from 280 to 352 scrolls to 152.
void STileView::EnsureVisible(int iItem) {
    if (!m_adapter || !m_tvItemLocator || iItem < 0 || iItem >= m_adapter->getCount()) return;
    CRect rc = m_tvItemLocator->GetItemRect(iItem);
    int pos = GetScrollPos(TRUE), page = GetClientRect().Height();
    if (rc.top < pos)
        OnScroll(TRUE, SB_THUMBPOSITION, rc.top);
    else if (rc.bottom > pos + page)
        OnScroll(TRUE, SB_THUMBPOSITION, rc.bottom - page);
}

// Gives -1 when the selection has nowhere to go. With nothing selected (-1), Right, Up and Down
// start at tile 0, and Left does nothing.
int STileView::GetKeyTarget(UINT vk) {
    int count = m_adapter ? m_adapter->getCount() : 0;
    if (count == 0 || !m_tvItemLocator) return -1;
    int sel = m_iSelItem;
    switch (vk) {
        case VK_RIGHT:
            return sel < count - 1 ? sel + 1 : -1;
        case VK_LEFT:
            return sel > 0 ? sel - 1 : -1;
        case VK_UP:
            return sel < 0 ? 0 : m_tvItemLocator->GetUpItem(sel);
        case VK_DOWN:
            return sel < 0 ? 0 : m_tvItemLocator->GetDownItem(sel);
        default:
            return -1;
    }
}

int STileView::GetScrollLineSize(BOOL bVertical) {
    return m_tvItemLocator && bVertical ? m_tvItemLocator->GetScrollLineSize()
                                        : SPanel::GetScrollLineSize(bVertical);
}

void STileView::OnPaint(IRenderTarget* rt) {
    if (m_bLayoutDirty) {
        // Each flag is cleared before its update runs, so that a request made during the update
        // stays set for the next paint.
        m_bLayoutDirty = false;
        UpdateScrollBar();
    }
    if (m_bDatasetInvalidated) {
        m_bDatasetInvalidated = false;
        UpdateVisibleItems();
    }
    DrawBackground(rt, m_rcWindow);
    rt->PushClipRect(GetClientRect());
    DrawItems(rt);
    rt->PopClip();
}

BOOL STileView::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    if (uMsg == WM_SIZE) {
        UpdateScrollBar();
        UpdateVisibleItems();
    }
    return SItemViewBase::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

void STileView::OnScaleChanged(int scale) {
    SItemViewBase::OnScaleChanged(scale);
    if (m_tvItemLocator) m_tvItemLocator->SetScale(scale);
}

HRESULT STileView::OnAttrMarginSize(const SStringW& v, BOOL) {
    SLayoutSize s;
    // A margin that is malformed or negative is refused and the previous one kept.
    if (!s.parse(v) || s.fSize < 0) return E_INVALIDARG;
    m_nMarginSize = s;
    return S_FALSE;
}

}  // namespace SOUI
