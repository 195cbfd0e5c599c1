/*
 * Keeps a set of selected row indexes beside a single focus row and changes them by clicks, keys
 * and a rubber band. Button and move messages go to OnMouseEvent, which settles shift and ctrl
 * clicks itself and passes plain ones to the row's panel; panel clicks are answered in
 * OnItemClick. Changes usually end in SelectionChanged, which has the rows refreshed and tells the
 * owner, while StateOfItem derives a row's look from the set. During a band, mouse moves and timer
 * scrolls both lead to DragSelectTo. Since rows are known only by index, a data change prunes the
 * lists before the rows are rebuilt.
 */
#include "desktop/uicontrol/smclistviewmuex.h"

#include <algorithm>
#include <pugixml.hpp>

#include "desktop/uicontrol/slistheader.h"
#include "platform/soui/core/sinput.h"

namespace SOUI {
namespace {

// A rubber band selects only once it is this many pixels wide and high.
constexpr int kDragMinPx = 5;
// The divider lines end this far left of the client's right edge.
constexpr int kDividerRightGapDp = 20;

// A linear search: the loops that test every row against the disabled list cost rows times
// disabled rows.
bool Contains(const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Orders the corners, so a band dragged up or to the left still has a positive size: (50,40) and
// (20,90) give left 20, top 40, right 50, bottom 90.
CRect RectOf(CPoint a, CPoint b) {
    return CRect(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
}

}  // namespace

SMCListViewMuEx::SMCListViewMuEx() = default;

BOOL SMCListViewMuEx::CreateChildren(pugi::xml_node node) {
    if (!SMCListView::CreateChildren(node)) return FALSE;
    SStringW pos;
    pos.Format(L"0,0,-0,%d", m_nHeaderHeight.toPixelSize(m_nScale));
    m_pHeader->SetAttribute(SStringW(L"pos"), pos, TRUE);
    // The header's band ends where the row lines do.
    if (auto* header = dynamic_cast<SHeaderCtrlEx*>(m_pHeader))
        header->SetDrawnRightGap(SLayoutSize(kDividerRightGapDp, SLayoutSize::dp));
    return TRUE;
}

// The colour is parsed into a local first, so a refused value leaves the current one in place.
HRESULT SMCListViewMuEx::OnAttrColorDropBk(const SStringW& v, BOOL) {
    COLORREF cr;
    if (v.IsEmpty() || !ParseColorValue(v, cr)) return E_INVALIDARG;
    m_crDropBk = cr;
    return S_OK;
}

// ---- selection ----

bool SMCListViewMuEx::IsItemSelected(int iItem) const {
    return Contains(m_selList, iItem);
}

bool SMCListViewMuEx::IsItemDisabled(int iItem) const {
    return Contains(m_disabledList, iItem);
}

// The focus row adds no state of its own; a row looks selected only by being in the selection
// list.
DWORD SMCListViewMuEx::StateOfItem(int iItem, int iHover) const {
    DWORD state = 0;
    if (iItem == iHover) state |= WndState_Hover;
    if (IsItemSelected(iItem)) state |= WndState_Check;
    return state;
}

// Callers update the list first, so that handlers of the event read the new selection. The extra
// reference keeps the window alive if a handler drops the last other one.
void SMCListViewMuEx::SelectionChanged() {
    m_bDatasetInvalidated = true;
    Invalidate();
    SAutoRefPtr<SWindow> keep(this);
    EventLVSelListChanged evt(this);
    FireEvent(evt);
}

void SMCListViewMuEx::SelectOnly(int iItem) {
    m_selList.clear();
    if (iItem != -1 && !IsItemDisabled(iItem)) m_selList.push_back(iItem);
}

void SMCListViewMuEx::SetSel(int iItem, BOOL) {
    if (!m_adapter || iItem >= m_adapter->getCount()) return;
    m_iSelItem = iItem < 0 ? -1 : iItem;
    // A disabled row still becomes the focus row here, but SelectOnly refuses it and the selection
    // ends empty.
    SelectOnly(m_iSelItem);
    if (SItemPanel* p = GetItemPanel(m_iSelItem)) p->ModifyItemState(WndState_Check, 0);
    SelectionChanged();
}

void SMCListViewMuEx::ToggleItemSel(int iItem) {
    if (IsItemDisabled(iItem)) return;
    auto it = std::find(m_selList.begin(), m_selList.end(), iItem);
    if (it != m_selList.end()) {
        m_selList.erase(it);
        if (m_selList.empty()) m_iSelItem = -1;
    } else if (iItem != -1) {
        // Appending makes this row the anchor of the next shift-click. The focus row stays where
        // it was.
        m_selList.push_back(iItem);
    }
    SelectionChanged();
}

void SMCListViewMuEx::SelectRangeTo(int iItem) {
    if (m_selList.empty() || !m_adapter || iItem < 0 || iItem >= m_adapter->getCount()) return;
    // With 2 and 5 selected, a range to 3 starts at 5 and leaves 5, 4, 3. The list is rebuilt in
    // walking order, so 3 is then the anchor, and a further range to 7 gives 3 to 7.
    int anchor = m_selList.back();
    m_selList.clear();
    int step = anchor <= iItem ? 1 : -1;
    for (int r = anchor;; r += step) {
        if (!IsItemDisabled(r)) m_selList.push_back(r);
        if (r == iItem) break;
    }
    SelectionChanged();
}

void SMCListViewMuEx::SelectAll() {
    if (!m_adapter) return;
    m_selList.clear();
    for (int r = 0, n = m_adapter->getCount(); r < n; ++r)
        if (!IsItemDisabled(r)) m_selList.push_back(r);
    SelectionChanged();
}

bool SMCListViewMuEx::IsAllSelected() const {
    if (!m_adapter || m_selList.empty()) return false;
    // Adding the sizes works because no row is in both lists or twice in one: of 10 rows with 2
    // disabled, 8 selected ones make the set complete. An empty selection answers false even when
    // every row is disabled.
    return static_cast<int>(m_selList.size() + m_disabledList.size()) == m_adapter->getCount();
}

void SMCListViewMuEx::SetSelList(std::map<int, SStringW> rows, bool bNotify) {
    if (!m_adapter) return;
    int count = m_adapter->getCount();
    m_selList.clear();
    // A map's keys are unique and ascending, so the list gets no duplicates and its highest row
    // becomes the shift-click anchor. The map's strings are not used.
    for (const auto& kv : rows)
        if (kv.first >= 0 && kv.first < count && !IsItemDisabled(kv.first)) m_selList.push_back(kv.first);
    if (m_selList.empty()) m_iSelItem = -1;
    m_bDatasetInvalidated = true;
    Invalidate();
    if (bNotify) {
        EventLVSelListChanged evt(this);
        FireEvent(evt);
    }
}

void SMCListViewMuEx::SetDisabledList(std::map<int, SStringW> rows) {
    m_disabledList.clear();
    for (const auto& kv : rows)
        if (kv.first >= 0) m_disabledList.push_back(kv.first);
    // A row that cannot be selected leaves the selection.
    size_t before = m_selList.size();
    std::erase_if(m_selList, [this](int r) { return IsItemDisabled(r); });
    if (m_selList.size() != before) SelectionChanged();
}

void SMCListViewMuEx::AddDisabledItem(int iItem) {
    if (iItem == -1) {
        // Enabling the rows again does not bring back selections they lost, and raises no event.
        m_disabledList.clear();
        return;
    }
    if (iItem < 0 || IsItemDisabled(iItem)) return;
    m_disabledList.push_back(iItem);
    auto it = std::find(m_selList.begin(), m_selList.end(), iItem);
    if (it != m_selList.end()) {
        m_selList.erase(it);
        SelectionChanged();
    }
}

bool SMCListViewMuEx::PruneLists(int count) {
    std::erase_if(m_disabledList, [count](int r) { return r >= count; });
    size_t before = m_selList.size();
    std::erase_if(m_selList, [count](int r) { return r >= count; });
    return m_selList.size() != before;
}

void SMCListViewMuEx::BeginDragSelect(int iItem) {
    m_iDragStartRow = iItem;
}

void SMCListViewMuEx::DragSelectTo(int iItem) {
    if (iItem == -1) return;
    if (m_adapter && (iItem < 0 || iItem >= m_adapter->getCount())) return;
    if (m_selList.empty()) {
        if (!m_adapter) {
            SelectionChanged();
            return;
        }
        // After a press on empty space nothing is selected and no start row is known. The first
        // row reached is stored here, so that the fallback to front() below finds it on later
        // calls.
        if (!IsItemDisabled(iItem)) m_selList.push_back(iItem);
        if (iItem >= m_adapter->getCount() - 1) {
            SelectionChanged();
            return;
        }
    }
    // From the row pressed (the first selected one after a press on empty
    // space) to the row reached.
    int start = m_iDragStartRow;
    // Say the press was on empty space and the band first reached row 9: reaching 7 gives 9, 8, 7,
    // and going back to 8 gives 9, 8. The start row is written first each time, so front() keeps
    // naming it.
    if (start == -1) start = m_selList.empty() ? iItem : m_selList.front();
    m_selList.clear();
    int step = start <= iItem ? 1 : -1;
    for (int r = start;; r += step) {
        if (!IsItemDisabled(r)) m_selList.push_back(r);
        if (r == iItem) break;
    }
    SelectionChanged();
}

CRect SMCListViewMuEx::GetDragRect() const {
    return m_bDragSelecting ? RectOf(m_ptDragStart, m_ptDragCur) : CRect();
}

// ---- data ----

void SMCListViewMuEx::OnDataSetChanged() {
    if (!m_adapter) return;
    SAutoRefPtr<SWindow> keep(this);
    int count = m_adapter->getCount();
    // Pruning comes before the base class handles the change, so rows bound there get their state
    // from lists without vanished rows. The selection event waits until the count event has gone
    // out.
    bool lost = PruneLists(count);
    SMCListView::OnDataSetChanged();
    EventMCItemCountChange evt(this);
    evt.nCount = count;
    FireEvent(evt);
    if (lost) {
        EventLVSelListChanged changed(this);
        FireEvent(changed);
    }
}

bool SMCListViewMuEx::OnHeaderClick(EventArgs* e) {
    if (!SMCListView::OnHeaderClick(e)) return false;
    // The selection holds row indexes, which would name other rows once a header click reorders
    // the data.
    SetSel(-1);
    return true;
}

// ---- rows ----

void SMCListViewMuEx::EnsureVisible(int iItem) {
    if (!m_adapter || !m_lvItemLocator || iItem < 0 || iItem >= m_adapter->getCount()) return;
    int first = m_iFirstVisible, lastVisible = first + GetVisibleItemCount() - 1;
    if (iItem <= first) {
        OnScroll(TRUE, SB_THUMBPOSITION, m_lvItemLocator->Item2Position(iItem));
    } else if (iItem < lastVisible) {
        // The last visible row itself is not skipped, since it may be cut off at the bottom edge.
        return;
    } else if (iItem == m_adapter->getCount() - 1) {
        OnScroll(TRUE, SB_BOTTOM, 0);
    } else {
        int page = static_cast<int>(GetScrollInfo(TRUE).nPage);
        // Aligning the next row's top with the page's end shows the wanted row in full at the
        // bottom: with rows of 40 pixels and a page of 300, row 9 scrolls to 400 - 300 = 100. The
        // last row has no successor and uses SB_BOTTOM instead.
        OnScroll(TRUE, SB_THUMBPOSITION, m_lvItemLocator->Item2Position(iItem + 1) - page);
    }
}

void SMCListViewMuEx::RedrawItem(SItemPanel* pItem) {
    if (!pItem) return;
    pItem->Invalidate();
    // OnItemGetRect works by row index, so for a panel that no longer stands for its row the
    // strips would be those of another panel.
    if (GetItemPanel(static_cast<int>(pItem->GetItemIndex())) != pItem) return;
    int div = m_lvItemLocator ? m_lvItemLocator->GetDividerSize() : 0;
    if (div <= 0) return;
    CRect rc = OnItemGetRect(static_cast<int>(pItem->GetItemIndex()));
    // The divider lines lie outside the row's rectangle, so invalidating the panel alone would
    // leave them in their former state.
    InvalidateRect(CRect(rc.left, rc.top - div, rc.right, rc.top));
    InvalidateRect(CRect(rc.left, rc.bottom, rc.right, rc.bottom + div));
}

void SMCListViewMuEx::DrawDividers(IRenderTarget* rt) {
    int div = m_lvItemLocator ? m_lvItemLocator->GetDividerSize() : 0;
    if (!m_pSkinDivider || div <= 0) return;
    int right =
        GetClientRect().right - SLayoutSize(kDividerRightGapDp, SLayoutSize::dp).toPixelSize(m_nScale);
    for (ItemInfo& ii : m_lstItems) {
        CRect rc = OnItemGetRect(static_cast<int>(ii.pItem->GetItemIndex()));
        CRect above(rc.left, rc.top - div, right, rc.top), below(rc.left, rc.bottom, right, rc.bottom + div);
        // A plain row draws only the line below it, so it cannot paint over the highlighted line
        // of the row above. With row 5 of 4 to 6 hovered, 4 draws the line between 4 and 5 plain,
        // 5 draws it again highlighted together with the one below, and 6 touches neither.
        if (ii.pItem->GetState() & (WndState_Check | WndState_PushDown | WndState_Hover)) {
            m_pSkinDivider->Draw(rt, above, 1);
            m_pSkinDivider->Draw(rt, below, 1);
        } else {
            m_pSkinDivider->Draw(rt, below, 0);
        }
    }
}

CRect SMCListViewMuEx::RowsArea(const CRect& rc) const {
    CRect area = rc;
    area.top = std::min(area.bottom, area.top + GetHeaderHeight());
    return area;
}

void SMCListViewMuEx::DrawDragRect(IRenderTarget* rt) {
    if (!m_bDragSelecting) return;
    CRect area = RowsArea(GetClientRect());
    CRect band = GetDragRect();
    // A band that has not grown to a selecting size shows nothing.
    if (band.Width() < kDragMinPx || band.Height() < kDragMinPx) return;
    // Only the edges inside the rows area are outlined.
    bool top = band.top >= area.top, bottom = band.bottom <= area.bottom;
    bool left = band.left >= area.left, right = band.right <= area.right;
    if (!band.IntersectRect(band, area)) return;
    int alpha = m_nDropBkAlpha & 0xFF;
    COLORREF fill = m_crDropBk;
    if (alpha != 255) {
        // An opaque colour with the default of 88 gives 255 x 88 / 256 = 87. The value 255 skips
        // the product, which would turn an opaque colour into 254.
        BYTE a = static_cast<BYTE>((GetAValue(m_crDropBk) * alpha) >> 8);
        fill = RGBA(GetRValue(m_crDropBk), GetGValue(m_crDropBk), GetBValue(m_crDropBk), a);
    }
    rt->FillSolidRect(band, fill);
    SRenderFactory* f = GetRenderFactory();
    if (!f) return;
    SAutoRefPtr<IPen> pen;
    pen.Attach(f->CreatePen(PS_SOLID, m_crDropBk, 1));
    SAutoRefPtr<IPen> old = rt->SelectObject(pen);
    auto line = [rt](int x1, int y1, int x2, int y2) {
        POINT pts[2] = {{x1, y1}, {x2, y2}};
        rt->DrawLines(pts, 2);
    };
    if (top) line(band.left, band.top, band.right, band.top);
    // A rectangle's right and bottom coordinates lie just past its last pixel, so these two lines
    // are drawn one pixel further in.
    if (bottom) line(band.left + 1, band.bottom - 1, band.right - 1, band.bottom - 1);
    if (left) line(band.left, band.top, band.left, band.bottom);
    if (right) line(band.right - 1, band.top + 1, band.right - 1, band.bottom - 1);
    // The former pen goes back before the local pen is released, so the target is not left with a
    // pen of this function.
    rt->SelectObject(old);
}

void SMCListViewMuEx::OnPaint(IRenderTarget* rt) {
    SMCListView::OnPaint(rt);
    DrawDragRect(rt);
}

// ---- scrolling ----

BOOL SMCListViewMuEx::OnScroll(BOOL bVertical, UINT uCode, int nPos) {
    // The position has to be read before the base class scrolls; DragFollowUp needs the
    // difference.
    int oldPos = GetScrollPos(TRUE);
    BOOL moved = SMCListView::OnScroll(bVertical, uCode, nPos);
    if (bVertical && m_bDragSelecting) DragFollowUp(oldPos);
    return moved;
}

void SMCListViewMuEx::DragFollowUp(int oldPos) {
    CPoint cur;
    // Timer scrolls bring no mouse message, so the pointer is asked for directly. The probe takes
    // the x of the band's start, so a pointer left or right of the list still finds the row at its
    // height.
    GetCursorPos(&cur);
    ScreenToClient(GetHostHwnd(), &cur);
    CPoint probe(m_ptDragStart.x, cur.y);
    SItemPanel* hit = HitTest(probe);
    int newPos = GetScrollPos(TRUE);
    int top = GetWindowRect().top + GetHeaderHeight();
    bool shows = !m_lstItems.empty();
    int first = m_iFirstVisible, last = m_iFirstVisible + GetVisibleItemCount() - 1;
    if (hit)
        DragSelectTo(static_cast<int>(hit->GetItemIndex()));
    else if (shows && cur.y < top)
        DragSelectTo(first);
    else if (shows && (newPos != oldPos || !m_selList.empty()))
        DragSelectTo(last);
    // The start stays on the same content.
    if (newPos != oldPos) m_ptDragStart.y += oldPos - newPos;
}

void SMCListViewMuEx::OnAutoScrollTimer() {
    // Going through OnScroll lets the band grow while the pointer rests outside the rows.
    if (m_bScrollDown) OnScroll(TRUE, SB_LINEDOWN, 0);
    if (m_bScrollUp) OnScroll(TRUE, SB_LINEUP, 0);
}

void SMCListViewMuEx::KillAutoScroll() {
    KillTimer(kAutoScrollTimer);
    m_bAutoScrollTimer = false;
    m_bScrollLeft = m_bScrollRight = m_bScrollUp = m_bScrollDown = false;
}

void SMCListViewMuEx::EndDragSelect() {
    // The band must be read before the flag is cleared, because GetDragRect is empty afterwards
    // and the outline would stay on the screen.
    CRect band = GetDragRect();
    m_bDragSelecting = false;
    KillAutoScroll();
    band.InflateRect(1, 1);
    InvalidateRect(band);
    OnDragSelectEnd();
}

// ---- input ----

void SMCListViewMuEx::OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) {
    if (bCapture) {
        SetCapture();
        m_itemCapture = pItem;
        return;
    }
    // A panel that gives up the capture is only forgotten here; the window keeps its own capture
    // until a call without a panel, as on button release or loss of focus.
    if (!pItem) ReleaseCapture();
    m_itemCapture = nullptr;
}

bool SMCListViewMuEx::OnItemClick(EventArgs* e) {
    auto* click = dynamic_cast<EventItemPanelClick*>(e);
    auto* panel = click ? dynamic_cast<SItemPanel*>(e->sender) : nullptr;
    if (!panel) return false;
    // A click on the row's check box stays with the check box.
    if (SWindow* check = panel->FindChildByName(L"check"))
        if (check->GetClientRect().PtInRect(PointFromLParam(click->lParam))) return true;
    int row = static_cast<int>(panel->GetItemIndex());
    if (row != m_iSelItem) SetSel(row);
    return true;
}

void SMCListViewMuEx::OnRButtonDown(CPoint pt) {
    if (SItemPanel* hit = HitTest(pt)) {
        int row = static_cast<int>(hit->GetItemIndex());
        // A selected row keeps the whole set for the menu.
        if (!IsItemSelected(row)) SetSel(row);
    } else if (m_adapter) {
        m_iSelItem = -1;
        SelectOnly(-1);
        SelectionChanged();
    }
}

void SMCListViewMuEx::OnRButtonUp(CPoint pt) {
    // HitTest gets a copy, so the event reports the pointer exactly as it came in.
    CPoint p = pt;
    EventMCMenu evt(this);
    evt.pItem = HitTest(p);
    evt.x = pt.x;
    evt.y = pt.y;
    FireEvent(evt);
}

void SMCListViewMuEx::OnMouseEvent(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    SAutoRefPtr<SWindow> keep(this);
    CPoint pt = PointFromLParam(lParam);
    CPoint ptItem = pt;
    SItemPanel* hit = HitTest(ptItem);
    int row = hit ? static_cast<int>(hit->GetItemIndex()) : -1;
    LRESULT r = 0;
    if (uMsg == WM_MOUSEMOVE && wParam == MK_LBUTTON && m_bDragSelecting) {
        m_bScrollLeft = m_bScrollRight = m_bScrollUp = m_bScrollDown = false;
        CRect old = GetDragRect();
        m_ptDragCur = pt;
        // The size tested is that of the band before this move. When one move takes it from 3 x 3
        // to 12 x 12, only the new corner is stored, and the next move begins to select.
        if (old.Width() < kDragMinPx || old.Height() < kDragMinPx) {
            SPanel::ProcessSwndMessage(uMsg, wParam, lParam, r);
            return;
        }
        old.InflateRect(1, 1);
        InvalidateRect(old);
        CRect band = GetDragRect();
        band.InflateRect(1, 1);
        InvalidateRect(band);
        if (hit) DragSelectTo(row);
        CRect area = RowsArea(GetWindowRect());
        m_bScrollLeft = pt.x < area.left;
        m_bScrollRight = pt.x > area.right;
        m_bScrollUp = pt.y < area.top;
        m_bScrollDown = pt.y > area.bottom;
        if (!m_bAutoScrollTimer) m_bAutoScrollTimer = SetTimer(kAutoScrollTimer, kAutoScrollMs) != FALSE;
    } else if (uMsg == WM_LBUTTONDOWN) {
        // Modifier clicks return without reaching the row's panel, whose click could otherwise
        // reduce the selection to one row. The comparisons are exact, so ctrl and shift together
        // match neither case and start no band either.
        if (wParam == MK_SHIFT || wParam == (MK_SHIFT | MK_LBUTTON)) {
            if (hit) SelectRangeTo(row);
            return;
        }
        if (wParam == MK_CONTROL || wParam == (MK_CONTROL | MK_LBUTTON)) {
            if (hit) {
                ToggleItemSel(row);
                bool sel = IsItemSelected(row);
                hit->ModifyItemState(sel ? WndState_Check : 0, sel ? 0 : WndState_Check);
                RedrawItem(hit);
            }
            return;
        }
        if (wParam == MK_LBUTTON) {
            m_bDragSelecting = true;
            m_ptDragStart = m_ptDragCur = pt;
            BeginDragSelect(row);
        }
    }
    if (hit != m_pHoverItem) SetHoverPanel(hit, wParam, ptItem);
    // A panel that holds the capture gets the message even when the pointer is over another row.
    // The local reference keeps it alive while its handlers run.
    if (SItemPanel* target = m_itemCapture ? m_itemCapture : m_pHoverItem) {
        SAutoRefPtr<SItemPanel> hold(target);
        CRect rc = target->GetItemRect();
        // Panels expect coordinates relative to themselves: a pointer at (150,90) over a row
        // starting at (10,70) arrives as (140,20).
        target->DoFrameEvent(uMsg, wParam, MAKELPARAM(pt.x - rc.left, pt.y - rc.top));
    } else if (uMsg == WM_LBUTTONDOWN || uMsg == WM_MBUTTONDOWN) {
        SetSel(-1);
    }
    SPanel::ProcessSwndMessage(uMsg, wParam, lParam, r);
    if (uMsg == WM_LBUTTONUP) {
        if (m_bDragSelecting) EndDragSelect();
        OnItemSetCapture(nullptr, FALSE);
    }
}

void SMCListViewMuEx::SelectKeyTarget(int iItem) {
    if (iItem < 0) return;
    // Scrolling comes first, so that the row has a panel when SetSel looks one up to mark it.
    EnsureVisible(iItem);
    SetSel(iItem);
}

void SMCListViewMuEx::OnKeyDown(UINT vk, WPARAM wParam, LPARAM lParam) {
    if (PanelTakesKey(wParam, lParam)) return;
    if (vk == VK_ESCAPE || vk == VK_RETURN) {
        if (m_pOwner) m_pOwner->SDispatchMessage(WM_KEYDOWN, wParam, lParam);
        return;
    }
    int count = m_adapter->getCount();
    if (vk == VK_DOWN) {
        // Without a focus row (-1) Down goes to row 0 and Up does nothing; at either end the key
        // is ignored. Disabled rows are not skipped: they take the focus and leave the selection
        // empty.
        if (m_iSelItem < count - 1) SelectKeyTarget(m_iSelItem + 1);
    } else if (vk == VK_UP) {
        if (m_iSelItem > 0) SelectKeyTarget(m_iSelItem - 1);
    } else {
        SelectKeyTarget(ScrollByPageKey(vk));
    }
}

BOOL SMCListViewMuEx::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    lResult = 0;
    switch (uMsg) {
        case WM_RBUTTONDOWN:
            OnRButtonDown(PointFromLParam(lParam));
            return TRUE;
        case WM_RBUTTONUP:
            OnRButtonUp(PointFromLParam(lParam));
            return TRUE;
        case WM_TIMER:
            if (wParam == kAutoScrollTimer) {
                OnAutoScrollTimer();
                return TRUE;
            }
            break;
        case WM_KILLFOCUS:
            // Once the focus is gone the button release may never arrive, so the band, its timer
            // and the capture end here. The message still goes on to the base class.
            if (m_bDragSelecting) EndDragSelect();
            KillAutoScroll();
            OnItemSetCapture(nullptr, FALSE);
            break;
        case WM_IME_CHAR:
            return TRUE;
        default:
            break;
    }
    // The range ends just below the wheel message, so the wheel is left to the base class, as is
    // all mouse input while there is no adapter.
    if (m_adapter && uMsg >= WM_MOUSEMOVE && uMsg <= WM_MBUTTONDBLCLK && uMsg != WM_MOUSEWHEEL) {
        SPanel::OnNcMouseLeave();
        OnMouseEvent(uMsg, wParam, lParam);
        return TRUE;
    }
    return SMCListView::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

}  // namespace SOUI
