/*
 * Keeps a row of columns and lets the user resize, reorder and click them. An item has an index in
 * m_arrItems and, apart from it, a display position in iOrder; code that places, hits or paints
 * items walks DisplayOrder and adds up GetItemWidth, where a hidden item counts as zero. A press
 * starts either a resize (m_nResizeItem) or a click that may turn into a drag (m_nPressItem), and
 * later moves and the release act on whichever index is not -1. Resize and swap events fire after
 * the item data has changed, so a handler reads the new state.
 */
#include "platform/soui/ui/sheaderctrl.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <pugixml.hpp>

#include "platform/soui/core/sapp.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/sstrutil.h"
#include "platform/soui/ui/sitempanel.h"

namespace SOUI {
namespace {

// Pixels on either side of an item's right edge that grab it for resizing,
// and the distance the pointer must move before a press becomes a drag.
constexpr int kDividerSlopDp = 4;
constexpr int kDragStartDp = 5;

}  // namespace

SHeaderCtrl::SHeaderCtrl() {
    m_evtSet.addEvent<EventHeaderClick>();
    m_evtSet.addEvent<EventHeaderItemChanging>();
    m_evtSet.addEvent<EventHeaderItemChanged>();
    m_evtSet.addEvent<EventHeaderItemSwap>();
    // A default for the item texts; DrawItem adds the vertical centring, single-line and ellipsis
    // flags to it.
    m_uAlign = DT_LEFT;
}

// ---- items ----

int SHeaderCtrl::InsertItem(int iItem, const SStringW& text, SLayoutSize width, SHDSORTFLAG stFlag,
                            LPARAM lParam, bool bVisible) {
    int n = GetItemCount();
    if (iItem < 0 || iItem > n) iItem = n;
    SHDITEM item;
    item.cx = width;
    item.text.SetCtx(GetTrCtx());
    item.text.SetText(text);
    item.stFlag = stFlag;
    item.lParam = lParam;
    item.bVisible = bVisible;
    // The new item takes the display position of its index; items at or
    // after it move one place on.
    item.iOrder = iItem;
    // Runs before the insert, so the new item itself is not shifted. The iOrder values stay a
    // permutation of 0..n-1: with orders 0, 1, 2 an insert at 1 gives the old items 0, 2, 3 and
    // the new one 1. MoveItemOrder and DeleteItem keep the same rule.
    for (SHDITEM& it : m_arrItems)
        if (it.iOrder >= iItem) ++it.iOrder;
    m_arrItems.insert(m_arrItems.begin() + iItem, item);
    Invalidate();
    return iItem;
}

int SHeaderCtrl::InsertItem(int iItem, const SStringW& text, int nWidthPx, SHDSORTFLAG stFlag,
                            LPARAM lParam) {
    // A negative pixel width becomes 0 here; the layout-size overload stores what it is given.
    return InsertItem(iItem, text, SLayoutSize(static_cast<float>(std::max(0, nWidthPx)), SLayoutSize::px),
                      stFlag, lParam, true);
}

BOOL SHeaderCtrl::GetItem(int iItem, SHDITEM* pItem) const {
    if (!pItem || iItem < 0 || iItem >= GetItemCount()) return FALSE;
    const SHDITEM& it = m_arrItems[static_cast<size_t>(iItem)];
    // The mask is read from the caller's struct, so it must be set before the call. Fields whose
    // bit is missing keep what the caller had in them.
    UINT mask = pItem->mask;
    if (mask & SHDI_WIDTH) pItem->cx = it.cx;
    if (mask & SHDI_TEXT) pItem->text = it.text;
    if (mask & SHDI_SORTFLAG) pItem->stFlag = it.stFlag;
    if (mask & SHDI_LPARAM) pItem->lParam = it.lParam;
    if (mask & SHDI_ORDER) pItem->iOrder = it.iOrder;
    if (mask & SHDI_VISIBLE) pItem->bVisible = it.bVisible;
    return TRUE;
}

BOOL SHeaderCtrl::SetItem(int iItem, const SHDITEM* pItem) {
    if (!pItem || iItem < 0 || iItem >= GetItemCount()) return FALSE;
    SHDITEM& it = m_arrItems[static_cast<size_t>(iItem)];
    UINT mask = pItem->mask;
    if (mask & SHDI_WIDTH) it.cx = pItem->cx;
    if (mask & SHDI_TEXT) {
        it.text = pItem->text;
        // The copied text may carry the context of wherever it was made, so it is tied to this
        // header's context again, as InsertItem does.
        it.text.SetCtx(GetTrCtx());
    }
    if (mask & SHDI_SORTFLAG) it.stFlag = pItem->stFlag;
    if (mask & SHDI_LPARAM) it.lParam = pItem->lParam;
    // The order is never assigned directly, as that could give two items the same position.
    // MoveItemOrder shifts the items in between and also updates this item, and the clamp keeps
    // the target within 0..n-1.
    if (mask & SHDI_ORDER) MoveItemOrder(it.iOrder, std::clamp(pItem->iOrder, 0, GetItemCount() - 1));
    if (mask & SHDI_VISIBLE) it.bVisible = pItem->bVisible;
    Invalidate();
    return TRUE;
}

BOOL SHeaderCtrl::DeleteItem(int iItem) {
    if (iItem < 0 || iItem >= GetItemCount()) return FALSE;
    int order = m_arrItems[static_cast<size_t>(iItem)].iOrder;
    m_arrItems.erase(m_arrItems.begin() + iItem);
    // Closes the gap that the deleted item leaves in the display positions: orders 0, 1, 2, 3
    // without the item at 1 become 0, 1, 2.
    for (SHDITEM& it : m_arrItems)
        if (it.iOrder > order) --it.iOrder;
    // These are indices into m_arrItems, and the erase has moved the later items down by one, so
    // an old value could name another item or none.
    m_nHoverItem = m_nPressItem = m_nResizeItem = -1;
    Invalidate();
    return TRUE;
}

void SHeaderCtrl::DeleteAllItems() {
    m_arrItems.clear();
    m_nHoverItem = m_nPressItem = m_nResizeItem = -1;
    Invalidate();
}

int SHeaderCtrl::GetItemWidth(int iItem) const {
    if (iItem < 0 || iItem >= GetItemCount()) return 0;
    const SHDITEM& it = m_arrItems[static_cast<size_t>(iItem)];
    // The size is converted on each call with the current m_nScale, so no pixel width is cached
    // that a scale change would make stale. Hidden items and negative sizes give 0, which lets the
    // callers add up widths without testing visibility.
    return it.bVisible ? std::max(0, it.cx.toPixelSize(m_nScale)) : 0;
}

BOOL SHeaderCtrl::SetItemWidth(int iItem, int nWidth) {
    if (iItem < 0 || iItem >= GetItemCount() || nWidth < 0) return FALSE;
    // Replaces the unit as well as the number: an item declared as 120dp holds a pixel size from
    // the first resize on.
    m_arrItems[static_cast<size_t>(iItem)].cx = SLayoutSize(static_cast<float>(nWidth), SLayoutSize::px);
    Invalidate();
    return TRUE;
}

int SHeaderCtrl::GetTotalWidth() const {
    int w = 0;
    for (int i = 0; i < GetItemCount(); ++i) w += GetItemWidth(i);
    return w;
}

// Sorts the item indices by iOrder, so that entry k is the item shown at position k. Items 0, 1, 2
// with orders 2, 0, 1 give {1, 2, 0}. Hidden items are included, so positions count them too. The
// list is built anew on each call.
std::vector<int> SHeaderCtrl::DisplayOrder() const {
    std::vector<int> order(m_arrItems.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return m_arrItems[static_cast<size_t>(a)].iOrder < m_arrItems[static_cast<size_t>(b)].iOrder;
    });
    return order;
}

int SHeaderCtrl::GetOriItemIndex(int iOrder) const {
    std::vector<int> order = DisplayOrder();
    return iOrder >= 0 && iOrder < static_cast<int>(order.size()) ? order[static_cast<size_t>(iOrder)] : -1;
}

CRect SHeaderCtrl::GetItemRect(int iItem) const {
    if (iItem < 0 || iItem >= GetItemCount() || !m_arrItems[static_cast<size_t>(iItem)].bVisible)
        return CRect();
    CRect rc = GetClientRect();
    int x = rc.left;
    // The left edge is the sum of the widths of the items displayed before this one, so a change
    // of width or order moves the items behind it without any stored rectangle to update.
    for (int i : DisplayOrder()) {
        if (i == iItem) return CRect(x, rc.top, x + GetItemWidth(i), rc.bottom);
        x += GetItemWidth(i);
    }
    return CRect();
}

BOOL SHeaderCtrl::SetItemSort(int iItem, SHDSORTFLAG stFlag) {
    if (iItem < 0 || iItem >= GetItemCount()) return FALSE;
    m_arrItems[static_cast<size_t>(iItem)].stFlag = stFlag;
    InvalidateRect(GetItemRect(iItem));
    return TRUE;
}

SHDSORTFLAG SHeaderCtrl::GetItemSort(int iItem) const {
    return iItem >= 0 && iItem < GetItemCount() ? m_arrItems[static_cast<size_t>(iItem)].stFlag : ST_NULL;
}

LPARAM SHeaderCtrl::GetItemData(int iItem) const {
    return iItem >= 0 && iItem < GetItemCount() ? m_arrItems[static_cast<size_t>(iItem)].lParam : 0;
}

BOOL SHeaderCtrl::SetItemVisible(int iItem, bool bVisible) {
    if (iItem < 0 || iItem >= GetItemCount()) return FALSE;
    m_arrItems[static_cast<size_t>(iItem)].bVisible = bVisible;
    Invalidate();
    return TRUE;
}

BOOL SHeaderCtrl::IsItemVisible(int iItem) const {
    return iItem >= 0 && iItem < GetItemCount() && m_arrItems[static_cast<size_t>(iItem)].bVisible;
}

SStringW SHeaderCtrl::GetItemText(int iItem, BOOL bRawText) const {
    if (iItem < 0 || iItem >= GetItemCount()) return SStringW();
    return m_arrItems[static_cast<size_t>(iItem)].text.GetText(bRawText != FALSE);
}

// Shifts the items between the two positions by one to make room, which keeps the orders a
// permutation. Moving 0 to 2 turns orders 0, 1, 2, 3 into 2, 0, 1, 3. The arguments are passed by
// value, which matters because SetItem passes the iOrder of an item that the loop changes.
void SHeaderCtrl::MoveItemOrder(int from, int to) {
    if (from == to) return;
    for (SHDITEM& it : m_arrItems) {
        if (it.iOrder == from)
            it.iOrder = to;
        else if (from < to && it.iOrder > from && it.iOrder <= to)
            --it.iOrder;
        else if (from > to && it.iOrder >= to && it.iOrder < from)
            ++it.iOrder;
    }
}

// ---- XML ----

BOOL SHeaderCtrl::CreateChildren(pugi::xml_node node) {
    SApplication* app = SApplication::getSingletonPtr();
    for (pugi::xml_node it = node.child("items").child("item"); it; it = it.next_sibling("item")) {
        SStringW text(Utf8ToWide(it.child_value()));
        text.Trim();
        // Without an application object the text is used as written, and a string resource name is
        // not looked up.
        if (app) text = app->GetString(text);
        SLayoutSize width(50, SLayoutSize::px);
        if (pugi::xml_attribute a = it.attribute("width")) width.parse(SStringW(Utf8ToWide(a.value())));
        int data = 0, sort = 0, visible = 1;
        if (pugi::xml_attribute a = it.attribute("userData"))
            StrToIntEx(SStringW(Utf8ToWide(a.value())), data);
        if (pugi::xml_attribute a = it.attribute("sortFlag"))
            StrToIntEx(SStringW(Utf8ToWide(a.value())), sort);
        if (pugi::xml_attribute a = it.attribute("visible"))
            StrToIntEx(SStringW(Utf8ToWide(a.value())), visible);
        // A width that does not parse to a valid size, or is negative, falls back to the same 50
        // pixels as a missing attribute.
        if (!width.isValid() || width.fSize < 0) width = SLayoutSize(50, SLayoutSize::px);
        // Index -1 appends, so the items take the order of the XML both as indices and as display
        // positions. A sort number outside 0..2 is clamped before the cast to the enum.
        InsertItem(-1, text, width, static_cast<SHDSORTFLAG>(std::clamp(sort, 0, 2)), data, visible != 0);
    }
    // Other children are ordinary windows.
    CreateChildWindows(this, node, "items");
    return TRUE;
}

// ---- mouse ----

int SHeaderCtrl::HitTest(CPoint pt, BOOL* pbOnDivider) const {
    if (pbOnDivider) *pbOnDivider = FALSE;
    CRect rc = GetClientRect();
    if (pt.y < rc.top || pt.y >= rc.bottom) return -1;
    int slop = SLayoutSize(kDividerSlopDp, SLayoutSize::dp).toPixelSize(m_nScale);
    int x = rc.left;
    std::vector<int> order = DisplayOrder();
    // The right edges first, so that a zero-width item can still be grabbed.
    for (int i : order) {
        x += GetItemWidth(i);
        if (IsItemVisible(i) && std::abs(pt.x - x) <= slop) {
            if (pbOnDivider) *pbOnDivider = TRUE;
            return i;
        }
    }
    x = rc.left;
    for (int i : order) {
        int w = GetItemWidth(i);
        // The range is half-open, so a point on the border between two items belongs to the right
        // one alone.
        if (w > 0 && pt.x >= x && pt.x < x + w) return i;
        x += w;
    }
    return -1;
}

void SHeaderCtrl::SetHoverItem(int iItem) {
    if (iItem == m_nHoverItem) return;
    // Both the item that loses the hover look and the one that gains it need a repaint. Either
    // index may be -1, for which GetItemRect gives an empty rectangle.
    InvalidateRect(GetItemRect(m_nHoverItem));
    m_nHoverItem = iItem;
    InvalidateRect(GetItemRect(iItem));
}

void SHeaderCtrl::OnLButtonDown(UINT, CPoint pt) {
    if (IsDisabled(TRUE)) return;
    BOOL onDivider = FALSE;
    int i = HitTest(pt, &onDivider);
    if (i < 0) return;
    // With the capture, moves and the release reach the header even when the pointer leaves it, so
    // a resize or drag can be finished outside.
    SetCapture();
    m_ptPress = pt;
    if (onDivider && !m_bFixWidth) {
        m_nResizeItem = i;
        // Kept until the release: moves compute the width from it, and the release compares
        // against it to decide whether EventHeaderItemChanged is due.
        m_nResizeStartWidth = GetItemWidth(i);
        return;
    }
    if (onDivider) {
        // A fixed header treats the edge as part of the item it lies in.
        i = HitTest(
            CPoint(pt.x - SLayoutSize(kDividerSlopDp + 1, SLayoutSize::dp).toPixelSize(m_nScale), pt.y));
        if (i < 0) i = HitTest(pt);
    }
    m_nPressItem = i;
    m_nDragX = pt.x;
    InvalidateRect(GetItemRect(i));
}

void SHeaderCtrl::OnMouseMove(UINT, CPoint pt) {
    if (m_nResizeItem >= 0) {
        int item = m_nResizeItem;
        int old = GetItemWidth(item);
        // Measured from the press and not from the last move, so the edge stays with the pointer
        // after the width has been stopped at 0. Pressed at x 100 with width 100, a pointer at 130
        // gives 130, one at -20 gives 0, and back at 40 gives 40.
        int w = std::max(0, m_nResizeStartWidth + pt.x - m_ptPress.x);
        if (w == old) return;
        // Set before the event, so that a handler laying out its columns already gets the new
        // width from GetItemWidth.
        SetItemWidth(item, w);
        EventHeaderItemChanging evt(this);
        evt.iItem = item;
        evt.nWidth = w;
        FireEvent(evt);
        if (evt.bCancel) {
            // The old width stays: restored and announced, so that whoever
            // laid out for the new one follows.
            SetItemWidth(item, old);
            EventHeaderItemChanging back(this);
            back.iItem = item;
            back.nWidth = old;
            // The result of this second event is not looked at, so cancelling it has no effect.
            // The resize itself goes on, and the next move tries a new width.
            FireEvent(back);
        }
        Invalidate();
        return;
    }
    if (m_nPressItem >= 0) {
        int slop = SLayoutSize(kDragStartDp, SLayoutSize::dp).toPixelSize(m_nScale);
        // Once dragging, the distance no longer counts: bringing the pointer back to where it was
        // pressed does not turn the drag into a click again.
        if (m_bItemSwapEnable && (m_bSwapDragging || std::abs(pt.x - m_ptPress.x) >= slop)) {
            m_bSwapDragging = true;
            m_nDragX = pt.x;
            Invalidate();
        }
        return;
    }
    // Reached only when nothing is pressed or resized, so the hover item stays as it is during
    // either.
    SetHoverItem(HitTest(pt));
}

// Answers a gap between items, from 0 to n, counted with the dragged item still in its place. With
// three items 100 wide starting at 0, x 160 is past the middles 50 and 150 but not 250, which
// gives 2; x 260 gives 3, behind the last item.
int SHeaderCtrl::DropPosition(int x) const {
    // The display position whose item's middle is the first right of x.
    CRect rc = GetClientRect();
    int left = rc.left, pos = 0;
    std::vector<int> order = DisplayOrder();
    for (size_t k = 0; k < order.size(); ++k) {
        int w = GetItemWidth(order[k]);
        if (x < left + w / 2) return static_cast<int>(k);
        left += w;
        pos = static_cast<int>(k) + 1;
    }
    return pos;
}

void SHeaderCtrl::OnLButtonUp(UINT, CPoint pt) {
    ReleaseCapture();
    if (m_nResizeItem >= 0) {
        int item = m_nResizeItem, w = GetItemWidth(item);
        // Cleared before the event, so that a handler already finds the resize finished in
        // GetResizingItem.
        m_nResizeItem = -1;
        // When every change was cancelled, or the edge was brought back, the width equals the one
        // at the press and no event follows.
        if (w != m_nResizeStartWidth) {
            EventHeaderItemChanged evt(this);
            evt.iItem = item;
            evt.nWidth = w;
            FireEvent(evt);
        }
        return;
    }
    int item = m_nPressItem;
    m_nPressItem = -1;
    if (item < 0) return;
    if (m_bSwapDragging) {
        m_bSwapDragging = false;
        int from = m_arrItems[static_cast<size_t>(item)].iOrder;
        int to = DropPosition(pt.x);
        // Dropped after itself: the positions behind it move up one.
        if (to > from) --to;
        to = std::clamp(to, 0, GetItemCount() - 1);
        Invalidate();
        if (to != from) {
            MoveItemOrder(from, to);
            EventHeaderItemSwap evt(this);
            evt.iOldIndex = from;
            evt.iNewIndex = to;
            FireEvent(evt);
        }
        return;
    }
    InvalidateRect(GetItemRect(item));
    // A release outside the pressed item drops the click, so the user can still back out after
    // pressing.
    if (GetItemRect(item).PtInRect(pt)) {
        EventHeaderClick evt(this);
        evt.iItem = item;
        FireEvent(evt);
    }
}

BOOL SHeaderCtrl::OnSetCursor(const CPoint& pt) {
    BOOL onDivider = FALSE;
    // During a resize the cursor stays even when the pointer has left the edge. With a fixed width
    // HitTest is not asked at all, since the edges cannot be dragged.
    if (m_nResizeItem >= 0 || (!m_bFixWidth && HitTest(pt, &onDivider) >= 0 && onDivider)) {
        ::SOUI::SetCursor(IDC_SIZEWE);
        return TRUE;
    }
    return SWindow::OnSetCursor(pt);
}

void SHeaderCtrl::OnMouseLeave() {
    SetHoverItem(-1);
    SWindow::OnMouseLeave();
}

// ---- drawing ----

void SHeaderCtrl::DrawItem(IRenderTarget* rt, const CRect& rc, int iItem, int state) {
    if (m_pSkinItem) {
        m_pSkinItem->Draw(rt, rc, state);
    } else {
        static constexpr COLORREF kFace[4] = {RGB(0xf7, 0xf7, 0xf7), RGB(0xe8, 0xf1, 0xfb),
                                              RGB(0xd5, 0xe5, 0xf5), RGB(0xf0, 0xf0, 0xf0)};
        rt->FillSolidRect(rc, kFace[std::clamp(state, 0, 3)]);
        // One pixel per 100 of scale, rounded down but at least 1: scale 150 gives 1, scale 200
        // gives 2.
        int line = std::max(1, m_nScale / 100);
        rt->FillSolidRect(CRect(rc.right - line, rc.top, rc.right, rc.bottom), RGB(0xdd, 0xdd, 0xdd));
        rt->FillSolidRect(CRect(rc.left, rc.bottom - line, rc.right, rc.bottom), RGB(0xdd, 0xdd, 0xdd));
    }
    const SHDITEM& it = m_arrItems[static_cast<size_t>(iItem)];
    int pad = SLayoutSize(6, SLayoutSize::dp).toPixelSize(m_nScale);
    CRect rcText = rc;
    rcText.DeflateRect(pad, 0, pad, 0);
    if (it.stFlag != ST_NULL) {
        // The mark sits at the right end of the padded area, centred vertically, and takes its
        // room from the text. For an item from 0 to 120 with a pad of 6 and a mark 8 wide, the
        // mark covers 106 to 114 and the text 6 to 103.
        CSize mark = m_pSkinSort ? m_pSkinSort->GetSkinSize()
                                 : CSize(SLayoutSize(8, SLayoutSize::dp).toPixelSize(m_nScale),
                                         SLayoutSize(4, SLayoutSize::dp).toPixelSize(m_nScale));
        CRect rcMark(rcText.right - mark.cx, rc.top + (rc.Height() - mark.cy) / 2, rcText.right,
                     rc.top + (rc.Height() - mark.cy) / 2 + mark.cy);
        if (m_pSkinSort) {
            m_pSkinSort->Draw(rt, rcMark, it.stFlag == ST_UP ? 0 : 1);
        } else if (SRenderFactory* f = GetRenderFactory()) {
            SAutoRefPtr<IPen> pen;
            pen.Attach(f->CreatePen(PS_SOLID, RGB(0x66, 0x66, 0x66), std::max(1, m_nScale / 100)));
            SAutoRefPtr<IPen> old = rt->SelectObject(pen);
            int mid = (rcMark.left + rcMark.right) / 2;
            CPoint pts[3];
            if (it.stFlag == ST_UP)
                pts[0] = CPoint(rcMark.left, rcMark.bottom), pts[1] = CPoint(mid, rcMark.top),
                pts[2] = CPoint(rcMark.right, rcMark.bottom);
            else
                pts[0] = CPoint(rcMark.left, rcMark.top), pts[1] = CPoint(mid, rcMark.bottom),
                pts[2] = CPoint(rcMark.right, rcMark.top);
            rt->DrawLines(pts, 3);
            // Puts the previous pen back, so that later drawing on this target does not use the
            // arrow's pen.
            rt->SelectObject(old);
        }
        rcText.right = rcMark.left - pad / 2;
    }
    SStringW text = it.text.GetText();
    if (!text.IsEmpty()) DrawText(rt, text, rcText, m_uAlign | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

void SHeaderCtrl::OnPaint(IRenderTarget* rt) {
    DrawBackground(rt, m_rcWindow);
    SPainter painter;
    BeforePaint(rt, painter);
    bool disabled = IsDisabled(TRUE);
    for (int i : DisplayOrder()) {
        CRect rc = GetItemRect(i);
        // Skips hidden items and items dragged down to width 0.
        if (rc.IsRectEmpty()) continue;
        // The first match wins: disabled hides the other states, and pushed goes before hover. An
        // item being dragged does not look pushed, and a header without sortHeader shows no pushed
        // state though it still raises clicks.
        int state = disabled                                                   ? 3
                    : (i == m_nPressItem && m_bSortHeader && !m_bSwapDragging) ? 2
                    : (i == m_nHoverItem || i == m_nResizeItem)                ? 1
                                                                               : 0;
        DrawItem(rt, rc, i, state);
    }
    if (m_bSwapDragging && m_nPressItem >= 0) {
        // The dragged item follows the pointer, shaded; a bar marks where
        // it would go.
        CRect rc = GetItemRect(m_nPressItem);
        // Moved by the distance since the press, so the shade keeps the point where it was grabbed
        // under the pointer. The items themselves stay in place until the release.
        rc.OffsetRect(m_nDragX - m_ptPress.x, 0);
        rt->FillSolidRect(rc, RGBA(0x57, 0x60, 0xc9, 0x40));
        int to = DropPosition(m_nDragX);
        CRect client = GetClientRect();
        int x = client.left;
        std::vector<int> order = DisplayOrder();
        // Adds up the widths before the gap, so the bar stands on the border between two items.
        // For three items 100 wide and the pointer at 160 the gap is 2 and the bar is at 200,
        // measured from the client's left edge.
        for (int k = 0; k < to && k < static_cast<int>(order.size()); ++k)
            x += GetItemWidth(order[static_cast<size_t>(k)]);
        int w = std::max(2, 2 * m_nScale / 100);
        rt->FillSolidRect(CRect(x - w / 2, client.top, x - w / 2 + w, client.bottom), RGB(0x57, 0x60, 0xc9));
    }
    AfterPaint(rt, painter);
}

// ---- scale, language, skins ----

void SHeaderCtrl::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    // Only the skins are told of the new scale; item widths need nothing, as GetItemWidth converts
    // them when asked.
    m_pSkinItem.OnScale(scale);
    m_pSkinSort.OnScale(scale);
}

void SHeaderCtrl::OnLanguageChanged() {
    SWindow::OnLanguageChanged();
    SStringW ctx = GetTrCtx();
    // The items' texts are not windows of their own, so the header hands them its context itself.
    for (SHDITEM& it : m_arrItems) it.text.SetCtx(ctx);
}

}  // namespace SOUI
