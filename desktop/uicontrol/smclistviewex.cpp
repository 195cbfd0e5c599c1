/*
 * Scrolls a list of measured rows to a chosen one, turns right clicks into a selection and a menu
 * notice, and builds on that a variant that only displays. Both classes share one computation of
 * the client rectangle: the first follows it with a header update, the variant cuts a gap from the
 * result and relies on the header position set when its children are created. In the variant,
 * messages meet its own filter first, and what passes goes on to the first class's switch and then
 * to the toolkit. Row positions come from the locator, whose heights can change as scrolling binds
 * more rows.
 */
#include "desktop/uicontrol/smclistviewex.h"

#include <algorithm>
#include <pugixml.hpp>

#include "platform/soui/core/sapp.h"

namespace SOUI {
namespace {

// How often ScrollToItem scrolls again while rows it brought into view
// change their measured heights.
constexpr int kMeasureRounds = 8;
// Pixels the display-only list keeps free right of its rows.
constexpr int kEx1RightGap = 10;
// The last mouse and key messages (WM_MOUSELAST, WM_KEYLAST).
constexpr UINT kMouseLast = 0x020D;
constexpr UINT kKeyLast = 0x0109;

}  // namespace

// ---- SMcListViewEx ----

SMcListViewEx::SMcListViewEx() {
    m_bNotifySameSel = true;
}

void SMcListViewEx::ScrollToItem(float factor, int iItem) {
    if (!m_adapter || !m_lvItemLocator) return;
    int count = m_adapter->getCount();
    if (iItem < 0 || iItem >= count) return;
    // The goal is chosen once, from the view as it stands before the first scroll. Each scroll
    // moves the first visible row, so choosing again inside the loop could turn one goal into
    // another halfway.
    int first = m_iFirstVisible, n = GetVisibleItemCount();
    enum class Goal { RowTop, Bottom, NextRowAbove };
    Goal goal = Goal::RowTop;
    if (iItem <= first) {
        goal = Goal::RowTop;
    } else if (iItem >= first + n) {
        goal = iItem == count - 1 ? Goal::Bottom : Goal::RowTop;
    } else if (iItem == first + n - 1 && iItem == count - 1) {
        goal = Goal::Bottom;
    } else {
        // Here iItem + 1 always exists: the row is visible, and the case of the last visible row
        // also being the list's last one was taken above.
        goal = Goal::NextRowAbove;
    }
    // Rows that never showed count with the default height, so the scroll
    // range can be too short for the goal at first and the scroll stops
    // short.  Each scroll binds (measures) the rows it brings into view;
    // the goal's position is worked out again until no height changes.
    for (int round = 0; round < kMeasureRounds; ++round) {
        const int totalBefore = m_lvItemLocator->GetTotalHeight();
        switch (goal) {
            case Goal::RowTop:
                OnScroll(TRUE, SB_THUMBPOSITION, m_lvItemLocator->Item2Position(iItem));
                break;
            case Goal::Bottom:
                OnScroll(TRUE, SB_BOTTOM, 0);
                break;
            case Goal::NextRowAbove: {
                float page = static_cast<float>(GetScrollInfo(TRUE).nPage);
                float next = static_cast<float>(m_lvItemLocator->Item2Position(iItem + 1));
                // With the next row's top at 1200, a page of 600 and a factor of 0.5 the position
                // becomes 900, which leaves that top 300 pixels below the start of the page. A
                // factor of 1 puts it at the page's end, so the chosen row finishes there.
                OnScroll(TRUE, SB_THUMBPOSITION, static_cast<int>(next - page * factor));
                break;
            }
        }
        // An unchanged total means that this scroll measured nothing new and the position it used
        // still holds. The bound on the rounds ends the loop even if heights keep changing.
        if (m_lvItemLocator->GetTotalHeight() == totalBefore) break;
    }
}

void SMcListViewEx::CalcClientWithoutHorzBar() {
    CRect rc = SWindow::GetClientRect();
    // The lower bound keeps the rectangle from turning inside out when the window is narrower than
    // the bar: with left 0, right 10 and a bar of 16 the right edge becomes 0, not -6.
    if (HasScrollBar(TRUE)) rc.right = std::max(rc.left, rc.right - GetSbWidth());
    m_rcClient = rc;
    Invalidate();
}

void SMcListViewEx::OnNcCalcSize() {
    CalcClientWithoutHorzBar();
    UpdateHeaderCtrl();
}

BOOL SMcListViewEx::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    switch (uMsg) {
        case WM_RBUTTONDOWN: {
            CPoint pt = PointFromLParam(lParam);
            // The qualified call runs the toolkit's SetSel directly, so an override in a derived
            // class is not consulted. A press on empty space leaves the selection alone.
            if (SItemPanel* p = HitTest(pt)) SMCListView::SetSel(static_cast<int>(p->GetItemIndex()), TRUE);
            lResult = 0;
            return TRUE;
        }
        case WM_RBUTTONUP: {
            CPoint pt = PointFromLParam(lParam);
            if (SItemPanel* p = HitTest(pt)) {
                EventMCMenu evt(this);
                evt.pItem = p;
                // The coordinates are taken from lParam again instead of from pt, so the event
                // carries the pointer as received whatever HitTest did to the point passed to it.
                evt.x = PointFromLParam(lParam).x;
                evt.y = PointFromLParam(lParam).y;
                FireEvent(evt);
            }
            lResult = 0;
            return TRUE;
        }
        case WM_IME_CHAR:
            lResult = 0;
            return TRUE;
        default:
            return SMCListView::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
    }
}

// ---- SMcListViewEx1 ----

BOOL SMcListViewEx1::CreateChildren(pugi::xml_node node) {
    if (!SMcListViewEx::CreateChildren(node)) return FALSE;
    // Rows without a fixed height are measured with the program's locator.
    if (pugi::xml_node tpl = node.child("template")) {
        SLayoutSize itemHeight, defHeight(30, SLayoutSize::dp);
        if (pugi::xml_attribute a = tpl.attribute("itemHeight")) itemHeight.parse(SStringW(a.value()));
        if (pugi::xml_attribute a = tpl.attribute("defHeight")) {
            SLayoutSize d;
            if (d.parse(SStringW(a.value()))) defHeight = d;
        }
        // A missing, unreadable, zero or negative itemHeight selects measured rows. An unreadable
        // defHeight leaves the 30 dp default standing, because it is parsed into a separate
        // variable first.
        if (!itemHeight.isValid() || itemHeight.fSize <= 0) {
            SAutoRefPtr<IListViewItemLocator> locator;
            // Attach takes over the reference that comes with the new object without adding
            // another, so the smart pointer's release balances it.
            locator.Attach(new SListViewItemLocatorFlexEx(defHeight, m_nDividerSize));
            SetItemLocator(locator);
        }
    }
    SStringW pos;
    // The header is tied to the left, top and right edges, and its height is converted to pixels
    // at the current scale. It then follows the width by layout, which is why OnNcCalcSize here
    // makes no header update.
    pos.Format(L"0,0,-0,%d", m_nHeaderHeight.toPixelSize(m_nScale));
    m_pHeader->SetAttribute(SStringW(L"pos"), pos, TRUE);
    return TRUE;
}

BOOL SMcListViewEx1::OnMouseWheel(UINT flags, short delta, CPoint pt) {
    return SPanel::OnMouseWheel(flags, delta, pt);
}

void SMcListViewEx1::OnNcCalcSize() {
    CalcClientWithoutHorzBar();
    // The gap comes off after the bar: a 400 pixel wide window with a 16 pixel bar has its client
    // end at 384 and then at 374.
    m_rcClient.right = std::max(m_rcClient.left, m_rcClient.right - kEx1RightGap);
}

BOOL SMcListViewEx1::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    // Right presses fall in this range too, so the inherited selection and menu notice never run
    // for this list. The wheel is let through to reach OnMouseWheel.
    bool mouse = uMsg >= WM_MOUSEMOVE && uMsg <= kMouseLast && uMsg != WM_MOUSEWHEEL;
    bool keys = (uMsg >= WM_KEYDOWN && uMsg <= kKeyLast) ||
                (uMsg >= WM_IME_STARTCOMPOSITION && uMsg <= WM_IME_COMPOSITION);
    if (mouse || keys) {
        lResult = 0;
        return TRUE;
    }
    return SMcListViewEx::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

void SMcListViewEx1::OnNcPaint(IRenderTarget* rt) {
    if (!rt || !m_pSkinSb || !HasScrollBar(TRUE)) return;
    // These numbers are states of the bar's skin: 3 when the window or the bar is disabled, 4 for
    // the inactive look otherwise.
    int base = IsDisabled(TRUE) || !IsScrollBarEnable(TRUE) ? 3 : 4;
    bool dragging = IsThumbDragging(TRUE) != FALSE;
    BOOL hoverVert = FALSE;
    // The call must stand left of the && because it fills hoverVert. The flag is needed since the
    // same part code can also belong to the horizontal bar.
    bool overThumb = GetSbHoverPart(&hoverVert) == static_cast<int>(SB_THUMBTRACK) && hoverVert;
    m_pSkinSb->DrawPart(rt, GetSbPartRect(TRUE, SB_LINEUP), SB_PART_LINEUP, base, true);
    m_pSkinSb->DrawPart(rt, GetSbRailwayRect(TRUE), SB_PART_RAIL, dragging ? 1 : base, true);
    CRect thumb = GetSbPartRect(TRUE, SB_THUMBTRACK);
    if (!thumb.IsRectEmpty())
        m_pSkinSb->DrawPart(rt, thumb, SB_PART_THUMB, dragging ? 2 : overThumb ? 1 : base, true);
    m_pSkinSb->DrawPart(rt, GetSbPartRect(TRUE, SB_LINEDOWN), SB_PART_LINEDOWN, base, true);
}

}  // namespace SOUI
