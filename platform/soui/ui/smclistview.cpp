/*
 * Shows adapter rows as panels under a header whose columns set the horizontal place of the cells.
 * The locator supplies row offsets and heights, the header supplies widths, and the scroll
 * position ties both to the client area. UpdateScrollBar fits the bars to these sizes,
 * UpdateVisibleItems binds panels for the rows in view, and OnPaint first carries out updates
 * deferred through flags. Binding a flexible row also measures it and hands the height back to the
 * locator, so a changed total leads to another round of bars and rows.
 */
#include "platform/soui/ui/smclistview.h"

#include <algorithm>
#include <pugixml.hpp>

#include "platform/soui/core/slog.h"

namespace SOUI {

SMCListView::SMCListView() = default;

SMCListView::~SMCListView() = default;

int SMCListView::GetHeaderHeight() const {
    return m_pHeader ? m_nHeaderHeight.toPixelSize(m_nScale) : 0;
}

// ---- children ----

BOOL SMCListView::CreateChildren(pugi::xml_node node) {
    CreateChildWindows(this, node, "template");
    if (pugi::xml_node tpl = node.child("template")) {
        m_xmlTemplate.reset();
        m_xmlTemplate.append_copy(tpl);
        SLayoutSize itemHeight, defHeight(30, SLayoutSize::dp);
        if (pugi::xml_attribute a = tpl.attribute("itemHeight"))
            itemHeight.parse(SStringW(Utf8ToWide(a.value())));
        if (pugi::xml_attribute a = tpl.attribute("defHeight")) {
            SLayoutSize d;
            if (d.parse(SStringW(Utf8ToWide(a.value())))) defHeight = d;
        }
        SAutoRefPtr<IListViewItemLocator> locator;
        // Only a positive itemHeight selects the fixed locator; otherwise rows are flexible and
        // start from defHeight, or from 30 dp if that is absent or does not parse. The divider
        // size is handed over here, so it has to be set before the children are created.
        if (itemHeight.isValid() && itemHeight.fSize > 0)
            locator.Attach(new SListViewItemLocatorFix(itemHeight, m_nDividerSize));
        else
            locator.Attach(new SListViewItemLocatorFlex(defHeight, m_nDividerSize));
        SetItemLocator(locator);
    }
    for (SWindow* c = GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) {
        if (c->IsClass(SHeaderCtrl::GetClassName())) {
            m_pHeader = static_cast<SHeaderCtrl*>(c);
            break;
        }
    }
    if (!m_pHeader) {
        ZWLOG(LOG_LEVEL_ERROR, L"mclistview %s has no header", m_strName.c_str());
        return FALSE;
    }
    SEventSet* evts = m_pHeader->GetEventSet();
    evts->subscribeEvent(EventHeaderItemChanging::EventID,
                         Subscriber(&SMCListView::OnHeaderSizeChanging, this));
    evts->subscribeEvent(EventHeaderItemSwap::EventID, Subscriber(&SMCListView::OnHeaderSizeChanging, this));
    evts->subscribeEvent(EventHeaderClick::EventID, Subscriber(&SMCListView::OnHeaderClick, this));
    return TRUE;
}

// ---- adapter and locator ----

BOOL SMCListView::SetAdapter(IMcAdapter* adapter) {
    return AttachAdapter(adapter);
}

void SMCListView::SetItemLocator(IListViewItemLocator* locator) {
    m_lvItemLocator = locator;
    if (!locator) return;
    // The scale goes in before the adapter, because a flexible locator computes its segment totals
    // from scaled sizes as soon as it gets an adapter.
    locator->SetScale(m_nScale);
    locator->SetAdapter(m_adapter);
    if (m_adapter) OnDataSetChanged();
}

void SMCListView::OnDataSetChanged() {
    if (!m_adapter || !m_lvItemLocator) return;
    m_lvItemLocator->OnDataSetChanged();
    SItemViewBase::OnDataSetChanged();
    UpdateHeaderCtrl();
}

// ---- columns ----

int SMCListView::InsertColumn(int nIndex, const SStringW& text, int nWidth, LPARAM lParam) {
    if (!m_pHeader) return -1;
    int r = m_pHeader->InsertItem(nIndex, text, nWidth, ST_NULL, lParam);
    UpdateScrollBar();
    return r;
}

BOOL SMCListView::DeleteColumn(int iCol) {
    if (!m_pHeader || !m_pHeader->DeleteItem(iCol)) return FALSE;
    UpdateScrollBar();
    return TRUE;
}

int SMCListView::GetColumnCount() const {
    return m_pHeader ? m_pHeader->GetItemCount() : 0;
}

// ---- geometry ----

CRect SMCListView::GetRowsRect() const {
    CRect rc = GetClientRect();
    rc.top = std::min(rc.bottom, rc.top + GetHeaderHeight());
    return rc;
}

// Turns a content offset into a place in the window: with a header of 24, a row at 320 and a
// scroll position of 300, the top lies 24 + 320 - 300 = 44 below the client's top. The width is
// that of all columns, so it may reach past the client area.
CRect SMCListView::OnItemGetRect(int iItem) {
    CRect rc = GetClientRect();
    if (!m_lvItemLocator) return CRect();
    int left = rc.left - GetScrollPos(FALSE);
    int top = rc.top + GetHeaderHeight() + m_lvItemLocator->Item2Position(iItem) - GetScrollPos(TRUE);
    int width = m_pHeader ? m_pHeader->GetTotalWidth() : rc.Width();
    return CRect(left, top, left + width, top + m_lvItemLocator->GetItemHeight(iItem));
}

// The header follows the horizontal scroll position only. Just its left edge shifts, so it grows
// wider by the scrolled distance while its right edge stays at the client's edge.
void SMCListView::UpdateHeaderCtrl() {
    if (!m_pHeader) return;
    CRect rc = GetClientRect();
    rc.bottom = rc.top + GetHeaderHeight();
    rc.left -= GetScrollPos(FALSE);
    if (rc != m_pHeader->GetWindowRect() || !m_pHeader->IsFloat()) m_pHeader->Move(&rc);
}

// A call that arrives while an update runs only sets m_bScrollBarAgain, and the outer loop then
// does another round. The limit of 4 ends the loop even if every round asks for one more.
void SMCListView::UpdateScrollBar() {
    if (m_bInScrollBarUpdate) {
        m_bScrollBarAgain = true;
        return;
    }
    m_bInScrollBarUpdate = true;
    // A few rounds settle it: each one starts from the widths the last one
    // left.
    for (int round = 0; round < 4; ++round) {
        m_bScrollBarAgain = false;
        UpdateScrollBarOnce();
        if (!m_bScrollBarAgain) break;
    }
    m_bInScrollBarUpdate = false;
}

void SMCListView::UpdateScrollBarOnce() {
    CRect inner = SWindow::GetClientRect();
    inner.top = std::min(inner.bottom, inner.top + GetHeaderHeight());
    int cx = inner.Width(), cy = inner.Height(), sb = GetSbWidth();
    int W = m_pHeader ? m_pHeader->GetTotalWidth() : 0;
    int H = m_lvItemLocator && m_adapter ? m_lvItemLocator->GetTotalHeight() : 0;
    // A vertical bar when the rows do not fit, and also when they would not
    // fit once the horizontal bar that the columns need takes its room.
    bool vert = (cy > 0 && cy < H) || (cy < H + sb && cx > 0 && cx < W);
    bool horz;
    SCROLLINFO v, h;
    v.fMask = h.fMask = SIF_RANGE | SIF_PAGE;
    if (vert) {
        v.nMax = std::max(0, H - 1);
        v.nPage = static_cast<UINT>(std::max(0, cy));
        // The vertical bar takes its size from the width, which can itself call for a horizontal
        // bar: with cx 300, sb 16 and columns of 290, 284 < 290 shows it, and h gets nMax 289 and
        // nPage 284.
        horz = cx - sb < W;
        if (horz) {
            v.nPage = static_cast<UINT>(std::max(cy - sb, 0));
            h.nMax = std::max(0, W - 1);
            h.nPage = static_cast<UINT>(std::max(cx - sb, 0));
        } else {
            h.nMax = std::max(0, cx - 1);
            h.nPage = static_cast<UINT>(std::max(0, cx));
        }
    } else {
        // The range is made equal to the page, which leaves nothing to scroll; nMax is inclusive,
        // hence the - 1.
        v.nMax = std::max(0, cy - 1);
        v.nPage = static_cast<UINT>(std::max(0, cy));
        horz = cx < W;
        h.nMax = std::max(0, horz ? W - 1 : cx - 1);
        h.nPage = static_cast<UINT>(std::max(0, cx));
    }
    ShowScrollBar(SB_VERT, vert);
    ShowScrollBar(SB_HORZ, horz);
    SetScrollInfo(v, TRUE);
    SetScrollInfo(h, FALSE);
    SDispatchMessage(WM_NCCALCSIZE, 0, 0);
    Invalidate();
}

void SMCListView::OnNcCalcSize() {
    SItemViewBase::OnNcCalcSize();
    UpdateHeaderCtrl();
}

// Scrolls no further than needed: with a page of 200 at position 100, a row from 290 to 320 moves
// the position to 120. Flexible rows not yet measured count with the default height.
void SMCListView::EnsureVisible(int iItem) {
    if (!m_adapter || !m_lvItemLocator || iItem < 0 || iItem >= m_adapter->getCount()) return;
    int top = m_lvItemLocator->Item2Position(iItem);
    int bottom = top + m_lvItemLocator->GetItemHeight(iItem);
    int pos = GetScrollPos(TRUE), page = GetRowsRect().Height();
    if (top < pos)
        OnScroll(TRUE, SB_THUMBPOSITION, top);
    else if (bottom > pos + page)
        OnScroll(TRUE, SB_THUMBPOSITION, bottom - page);
}

int SMCListView::GetKeyTarget(UINT vk) {
    int count = m_adapter ? m_adapter->getCount() : 0;
    if (vk == VK_DOWN) return m_iSelItem < count - 1 ? m_iSelItem + 1 : -1;
    if (vk == VK_UP) return m_iSelItem > 0 ? m_iSelItem - 1 : -1;
    return -1;
}

// ---- rows ----

void SMCListView::PlaceCells(SItemPanel* pItem, int height) {
    if (!m_pHeader) return;
    IMcAdapter* adapter = GetAdapter();
    int x = 0;
    for (int k = 0; k < m_pHeader->GetItemCount(); ++k) {
        // k runs in display order, while widths and names are looked up by the original index, so
        // cells follow their columns after a swap.
        int col = m_pHeader->GetOriItemIndex(k);
        int w = m_pHeader->GetItemWidth(col);
        if (SWindow* cell = pItem->FindChildByName(adapter->GetColumnName(col))) {
            CRect rc(x, 0, x + w, height);
            if (cell->GetWindowRect() != rc || !cell->IsFloat()) cell->Move(&rc);
        }
        // Advances even if the panel has no cell of that name, so the columns after it still line
        // up with the header.
        x += w;
    }
}

void SMCListView::BindRow(int iItem, SItemPanel* pItem) {
    int width = m_pHeader ? m_pHeader->GetTotalWidth() : GetClientRect().Width();
    bool fixed = m_lvItemLocator->IsFixHeight() != FALSE;
    int height = m_lvItemLocator->GetItemHeight(iItem);
    CRect rc(0, 0, width, height);
    // A fixed row gets its size before the adapter fills it; a flexible one is sized after
    // getView, since its height depends on the content.
    if (fixed && pItem->GetWindowRect() != rc) pItem->Move(&rc);
    m_adapter->getView(iItem, pItem, m_xmlTemplate.first_child());
    pItem->SetColorizeColor(m_crColorize);
    if (!fixed) {
        CSize sz = m_adapter->getViewDesiredSize(iItem, pItem, CRect(0, 0, width, 100000));
        height = std::max(0, sz.cy);
        // Stored at once, because UpdateVisibleItems reads the height back right after this call
        // to find where the next row starts.
        m_lvItemLocator->SetItemHeight(iItem, height);
        rc = CRect(0, 0, width, height);
        if (pItem->GetWindowRect() != rc) pItem->Move(&rc);
    }
    pItem->UpdateLayoutIfNeeded();
    PlaceCells(pItem, height);
}

void SMCListView::UpdateVisibleItems() {
    if (!m_adapter || !m_lvItemLocator) return;
    // Holds a reference to the view, so that adapter code run while rows are bound cannot destroy
    // it before the method ends.
    SAutoRefPtr<SWindow> keep(this);
    int totalBefore = m_lvItemLocator->GetTotalHeight();
    int pos = GetScrollPos(TRUE), page = GetRowsRect().Height();
    int first = m_lvItemLocator->Position2Item(pos);
    int count = m_adapter->getCount();
    // The rows that will show as far as the heights known now tell.
    int last = first;
    for (int i = first, y = first >= 0 ? m_lvItemLocator->Item2Position(first) : 0;
         i >= 0 && i < count && y < pos + page; ++i) {
        last = i;
        y += m_lvItemLocator->GetItemHeight(i) + m_lvItemLocator->GetDividerSize();
    }
    VisibleSnapshot snap = BeginVisibleUpdate(first, last);
    // Panels look their position up while they are bound.
    m_iFirstVisible = first;
    if (first >= 0) {
        int y = m_lvItemLocator->Item2Position(first);
        // Uses the heights BindRow has just measured, so it may stop at another row than the
        // estimate: a page of 200 from offset 0 with a default of 30 and no divider expects 7
        // rows, but 4 fill it at 60 each. Binding changes heights only from first on, so the
        // starting offset stays valid.
        for (int i = first; i < count && y < pos + page; ++i) {
            DWORD state = StateOfItem(i, snap.iHover);
            SItemPanel* p = AcquirePanel(i, m_adapter->getItemViewType(i, state), state, snap);
            BindRow(i, p);
            y += m_lvItemLocator->GetItemHeight(i) + m_lvItemLocator->GetDividerSize();
        }
    }
    EndVisibleUpdate(snap, first);
    // Measured rows changed the content's height: the bars and the rows
    // that show follow once.
    if (!m_lvItemLocator->IsFixHeight() && m_lvItemLocator->GetTotalHeight() != totalBefore && !m_bInUpdate) {
        // Keeps the nested call from starting yet another round if its own measuring changes the
        // total again.
        m_bInUpdate = true;
        UpdateScrollBar();
        UpdateVisibleItems();
        m_bInUpdate = false;
    }
}

void SMCListView::UpdateVisibleItem(int iItem) {
    OnItemDataChanged(iItem);
}

// ---- painting ----

void SMCListView::OnPaint(IRenderTarget* rt) {
    // Bars and header come before the rows, because the client area they leave decides which rows
    // show. Each flag is cleared before its work, so a request raised meanwhile stays set for the
    // next paint.
    if (m_bLayoutDirty) {
        m_bLayoutDirty = false;
        UpdateScrollBar();
        UpdateHeaderCtrl();
    }
    if (m_bDatasetInvalidated) {
        m_bDatasetInvalidated = false;
        UpdateVisibleItems();
    }
    DrawBackground(rt, m_rcWindow);
    if (m_lstItems.empty()) return;
    CRect rows = GetRowsRect();
    // Keeps a row that is partly scrolled out at the top from painting over the header.
    rt->PushClipRect(rows);
    DrawItems(rt);
    DrawDividers(rt);
    rt->PopClip();
}

void SMCListView::DrawDividers(IRenderTarget* rt) {
    int div = m_lvItemLocator ? m_lvItemLocator->GetDividerSize() : 0;
    if (!m_pSkinDivider || div <= 0) return;
    CRect clip = rt->GetClipBox();
    for (ItemInfo& ii : m_lstItems) {
        CRect rc = OnItemGetRect(static_cast<int>(ii.pItem->GetItemIndex()));
        CRect rcDiv(rc.left, rc.bottom, rc.right, rc.bottom + div), inter;
        if (inter.IntersectRect(rcDiv, clip)) m_pSkinDivider->Draw(rt, rcDiv, 0);
    }
}

// ---- messages ----

BOOL SMCListView::OnScroll(BOOL bVertical, UINT uCode, int nPos) {
    // The base class moves the position first, and the rest reads it. A vertical move needs other
    // rows bound; a horizontal one only shifts the header, as OnItemGetRect works out row places
    // from the current position.
    BOOL moved = SPanel::OnScroll(bVertical, uCode, nPos);
    if (!moved) return FALSE;
    if (bVertical)
        UpdateVisibleItems();
    else
        UpdateHeaderCtrl();
    InvalidateRect(GetClientRect());
    if (uCode == SB_THUMBTRACK) ScrollUpdate();
    return TRUE;
}

BOOL SMCListView::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    if (uMsg == WM_SIZE) {
        UpdateScrollBar();
        UpdateHeaderCtrl();
        UpdateVisibleItems();
    }
    return SItemViewBase::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

void SMCListView::OnScaleChanged(int scale) {
    SItemViewBase::OnScaleChanged(scale);
    if (m_lvItemLocator) m_lvItemLocator->SetScale(scale);
    m_pSkinDivider.OnScale(scale);
}

bool SMCListView::OnHeaderSizeChanging(EventArgs*) {
    UpdateScrollBar();
    UpdateHeaderCtrl();
    int width = m_pHeader ? m_pHeader->GetTotalWidth() : 0;
    // Resizes the bound panels in place without asking the adapter for their content again; their
    // heights stay as they were.
    for (ItemInfo& ii : m_lstItems) {
        CRect rc = ii.pItem->GetWindowRect();
        rc.right = rc.left + width;
        ii.pItem->Move(&rc);
        PlaceCells(ii.pItem, rc.Height());
    }
    InvalidateRect(GetRowsRect());
    return true;
}

bool SMCListView::OnHeaderClick(EventArgs* e) {
    auto* click = dynamic_cast<EventHeaderClick*>(e);
    IMcAdapter* adapter = GetAdapter();
    if (!click || !adapter || !m_pHeader) return false;
    int n = m_pHeader->GetItemCount();
    std::vector<SHDSORTFLAG> flags(static_cast<size_t>(n));
    std::vector<int> items(static_cast<size_t>(n));
    int clicked = -1;
    // items maps a display place to the original column index, and flags runs parallel to it. If
    // the header shows columns 2, 0, 1, a click on column 0 gives clicked = 1, the display place
    // that OnSort receives.
    for (int k = 0; k < n; ++k) {
        items[static_cast<size_t>(k)] = m_pHeader->GetOriItemIndex(k);
        flags[static_cast<size_t>(k)] = m_pHeader->GetItemSort(items[static_cast<size_t>(k)]);
        if (items[static_cast<size_t>(k)] == click->iItem) clicked = k;
    }
    // OnSort gets the flags as a writable array. If it declines, the header keeps its sort marks
    // and the rows are not reloaded.
    if (clicked < 0 || !adapter->OnSort(clicked, flags.data(), n)) return false;
    for (int k = 0; k < n; ++k)
        m_pHeader->SetItemSort(items[static_cast<size_t>(k)], flags[static_cast<size_t>(k)]);
    OnDataSetChanged();
    return true;
}

// ---- attributes ----

HRESULT SMCListView::OnAttrHeaderHeight(const SStringW& v, BOOL loading) {
    SLayoutSize s;
    if (!s.parse(v) || s.fSize < 0) return E_INVALIDARG;
    m_nHeaderHeight = s;
    // While loading, only the value is stored; a later change moves the top of the rows, so bars
    // and header are fitted again.
    if (!loading) {
        UpdateScrollBar();
        UpdateHeaderCtrl();
    }
    return S_FALSE;
}

HRESULT SMCListView::OnAttrDividerSize(const SStringW& v, BOOL) {
    SLayoutSize s;
    if (!s.parse(v) || s.fSize < 0) return E_INVALIDARG;
    m_nDividerSize = s;
    return S_FALSE;
}

}  // namespace SOUI
