/*
 * Shows a vector of equally high items, so every position comes from index times item height less
 * the scroll position. Changes to the vector shift the selected and hover indices and then
 * recompute the scroll bar. Mouse and key handlers turn their input into an index and pass a
 * changed selection to NotifySelChange, which raises the events, while SetCurSel changes it
 * silently. Painting walks only the rows that can meet the client area and hands each one to
 * DrawItem.
 */
#include "platform/soui/ui/slistbox.h"

#include <algorithm>
#include <pugixml.hpp>

#include "platform/soui/core/sapp.h"
#include "platform/soui/core/sstrutil.h"

namespace SOUI {

SListBox::SListBox() {
    m_evtSet.addEvent<EventLBSelChanging>();
    m_evtSet.addEvent<EventLBSelChanged>();
    m_evtSet.addEvent<EventLBDbClick>();
    m_bFocusable = true;
}

// ---- items ----

int SListBox::GetItemHeight() const {
    // At least 1, because scrolling, hit testing, painting and paging divide by this height.
    return std::max(1, m_itemHeight.toPixelSize(m_nScale));
}

int SListBox::GetDesiredListHeight() const {
    return m_margin[1].toPixelSize(m_nScale) + m_margin[3].toPixelSize(m_nScale) +
           GetCount() * GetItemHeight();
}

void SListBox::SetItemHeight(SLayoutSize height) {
    m_itemHeight = height;
    UpdateScrollBar();
    Invalidate();
}

// The stored copy gets the list's translation context, whatever the caller's item had. No
// selection event is raised, even though the selected index may move.
int SListBox::InsertItem(int nIndex, const LBITEM& item) {
    int n = GetCount();
    if (nIndex < 0 || nIndex > n) nIndex = n;
    LBITEM copy = item;
    copy.strText.SetCtx(GetTrCtx());
    m_arrItems.insert(m_arrItems.begin() + nIndex, copy);
    // The same items stay selected and hot: with item 2 selected, an insertion at 1 makes it 3. An
    // index of -1 stays, since nIndex is at least 0 here.
    if (m_iSelItem >= nIndex) ++m_iSelItem;
    if (m_iHoverItem >= nIndex) ++m_iHoverItem;
    UpdateScrollBar();
    Invalidate();
    return nIndex;
}

int SListBox::InsertString(int nIndex, const SStringW& text, int nImage, LPARAM lParam) {
    LBITEM item;
    item.strText.SetText(text);
    item.nImage = nImage;
    item.lParam = lParam;
    return InsertItem(nIndex, item);
}

int SListBox::AddString(const SStringW& text, int nImage, LPARAM lParam) {
    return InsertString(-1, text, nImage, lParam);
}

BOOL SListBox::DeleteString(int nIndex) {
    if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
    m_arrItems.erase(m_arrItems.begin() + nIndex);
    // Deleting the selected item clears the selection without an event. Otherwise later indices
    // move down: with 3 selected, deleting 1 leaves 2.
    for (int* idx : {&m_iSelItem, &m_iHoverItem}) {
        if (*idx == nIndex)
            *idx = -1;
        else if (*idx > nIndex)
            --*idx;
    }
    UpdateScrollBar();
    Invalidate();
    return TRUE;
}

void SListBox::DeleteAll() {
    m_arrItems.clear();
    m_iSelItem = m_iHoverItem = -1;
    UpdateScrollBar();
    Invalidate();
}

// An index out of range answers 0, which a caller can't tell from a stored 0.
LPARAM SListBox::GetItemData(int nIndex) const {
    return nIndex >= 0 && nIndex < GetCount() ? m_arrItems[static_cast<size_t>(nIndex)].lParam : 0;
}

BOOL SListBox::SetItemData(int nIndex, LPARAM lParam) {
    if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
    m_arrItems[static_cast<size_t>(nIndex)].lParam = lParam;
    return TRUE;
}

int SListBox::GetItemImage(int nIndex) const {
    return nIndex >= 0 && nIndex < GetCount() ? m_arrItems[static_cast<size_t>(nIndex)].nImage : -1;
}

SStringW SListBox::GetText(int nIndex, BOOL bRawText) const {
    if (nIndex < 0 || nIndex >= GetCount()) return SStringW();
    return m_arrItems[static_cast<size_t>(nIndex)].strText.GetText(bRawText != FALSE);
}

// Only the row is repainted: all items have one height, so new text can't change the scroll range.
BOOL SListBox::SetItemText(int nIndex, const SStringW& text) {
    if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
    m_arrItems[static_cast<size_t>(nIndex)].strText.SetText(text);
    RedrawItem(nIndex);
    return TRUE;
}

// Passing each result back as iFindAfter walks through duplicates; the search doesn't wrap to the
// start.
int SListBox::FindString(int iFindAfter, const SStringW& text) const {
    for (int i = std::max(0, iFindAfter + 1); i < GetCount(); ++i)
        if (m_arrItems[static_cast<size_t>(i)].strText.GetText(true) == text) return i;
    return -1;
}

// ---- selection ----

BOOL SListBox::SetCurSel(int nIndex) {
    if (nIndex >= GetCount()) return FALSE;
    if (nIndex < 0) nIndex = -1;
    if (nIndex == m_iSelItem) return FALSE;
    int old = m_iSelItem;
    m_iSelItem = nIndex;
    if (IsVisible(TRUE)) {
        RedrawItem(old);
        RedrawItem(nIndex);
    }
    return TRUE;
}

// Handlers of the first event still read the old selection from the list, handlers of the second
// the new one. Either index may be -1 for none, which RedrawItem ignores.
void SListBox::NotifySelChange(int nOldSel, int nNewSel) {
    EventLBSelChanging ing(this);
    ing.nNewSel = nNewSel;
    ing.nOldSel = nOldSel;
    FireEvent(ing);
    if (ing.bCancel) return;
    m_iSelItem = nNewSel;
    RedrawItem(nOldSel);
    RedrawItem(nNewSel);
    EventLBSelChanged ed(this);
    ed.nNewSel = nNewSel;
    ed.nOldSel = nOldSel;
    FireEvent(ed);
}

// ---- geometry and scrolling ----

void SListBox::UpdateScrollBar() {
    CRect inner = SWindow::GetClientRect();
    long long total = static_cast<long long>(GetCount()) * GetItemHeight();
    // The need is decided on the base window's rectangle, but the page is read from the list's own
    // client area after ShowScrollBar. The product is 64-bit so that a long list doesn't overflow
    // it.
    bool need = total > inner.Height() && inner.Height() > 0;
    ShowScrollBar(SB_VERT, need);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMin = 0;
    // The range is inclusive, as in Win32: 10 items of 30 pixels on a page of 200 give nMax 299
    // and a last position of 100. When no bar is needed the page is the whole total, which leaves
    // nothing to scroll.
    si.nMax = static_cast<int>(std::max<long long>(0, total - 1));
    si.nPage = static_cast<UINT>(std::max(0, need ? GetClientRect().Height() : static_cast<int>(total)));
    SetScrollInfo(si, TRUE);
}

// An item partly scrolled off still counts: position 45 with height 30 answers 1.
int SListBox::GetTopIndex() const {
    return GetScrollPos(TRUE) / GetItemHeight();
}

BOOL SListBox::SetTopIndex(int nIndex) {
    if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
    OnScroll(TRUE, SB_THUMBPOSITION, nIndex * GetItemHeight());
    return TRUE;
}

// The rectangle isn't clipped and may lie outside the client area. With the client top at 10,
// height 30 and position 45, item 2 starts at 10 + 60 - 45 = 25.
CRect SListBox::GetItemRect(int nIndex) const {
    if (nIndex < 0 || nIndex >= GetCount()) return CRect();
    CRect rc = GetClientRect();
    int h = GetItemHeight();
    int top = rc.top + nIndex * h - GetScrollPos(TRUE);
    return CRect(rc.left, top, rc.right, top + h);
}

// The inverse of GetItemRect: with the same numbers, y 50 becomes 85, which is item 2 at offset
// 25. On a miss the point is left as it was.
int SListBox::HitTest(CPoint& pt) const {
    CRect rc = GetClientRect();
    if (!rc.PtInRect(pt)) return -1;
    int h = GetItemHeight();
    int y = pt.y + GetScrollPos(TRUE) - rc.top;
    int index = y / h;
    if (index >= GetCount()) return -1;
    pt = CPoint(pt.x - rc.left, y % h);
    return index;
}

// With height 30, position 45 and page 100, item 5 ends at 180, past 145, so the list scrolls to
// 80 and the item sits at the bottom. An item above the view is put at its top instead.
void SListBox::EnsureVisible(int nIndex) {
    if (nIndex < 0 || nIndex >= GetCount()) return;
    int h = GetItemHeight(), top = nIndex * h, pos = GetScrollPos(TRUE);
    int page = GetClientRect().Height();
    if (top < pos)
        OnScroll(TRUE, SB_THUMBPOSITION, top);
    else if (top + h > pos + page)
        OnScroll(TRUE, SB_THUMBPOSITION, top + h - page);
}

// An index out of range gives an empty rectangle that meets nothing, so callers may pass -1 for
// "no item".
void SListBox::RedrawItem(int nIndex) {
    if (!IsVisible(TRUE)) return;
    CRect rc = GetItemRect(nIndex);
    if (rc.IntersectRect(rc, GetClientRect())) InvalidateRect(rc);
}

BOOL SListBox::OnScroll(BOOL bVertical, UINT uCode, int nPos) {
    BOOL moved = SPanel::OnScroll(bVertical, uCode, nPos);
    if (moved) {
        // A move shifts every visible row, so the whole client area is repainted.
        InvalidateRect(GetClientRect());
        if (uCode == SB_THUMBTRACK) ScrollUpdate();
    }
    return moved;
}

// ---- drawing ----

void SListBox::DrawItem(IRenderTarget* rt, CRect& rc, int iItem) {
    if (iItem < 0 || iItem >= GetCount()) return;
    // DrawItemFrame leaves the item's text colour selected for DrawItemLine; the old one is put
    // back so that it doesn't leak into later drawing.
    COLORREF oldText = rt->GetTextColor();
    CRect rcIcon = DrawItemFrame(rt, rc, iItem);
    DrawItemLine(rt, rc, rcIcon, m_arrItems[static_cast<size_t>(iItem)].strText.GetText(), m_ptText);
    rt->SetTextColor(oldText);
}

CRect SListBox::DrawItemFrame(IRenderTarget* rt, const CRect& rc, int iItem) {
    const LBITEM& item = m_arrItems[static_cast<size_t>(iItem)];
    COLORREF crBg = m_crItemBg, crText = GetItemTextColor(iItem), crSelText = GetItemSelTextColor(iItem);
    int frame = 0;
    if ((iItem % 2) && m_crItemBg2 != CR_INVALID) crBg = m_crItemBg2;
    // Selected wins over hot. With an item skin the state only picks the skin's frame, and the
    // selected and hot colours are ignored, though the plain row background is still filled
    // beneath the skin.
    if (iItem == m_iSelItem) {
        if (m_pItemSkin)
            frame = 2;
        else if (m_crItemSelBg != CR_INVALID)
            crBg = m_crItemSelBg;
        if (crSelText != CR_INVALID) crText = crSelText;
    } else if (m_bHotTrack && iItem == m_iHoverItem) {
        if (m_pItemSkin)
            frame = 1;
        else if (m_crItemHotBg != CR_INVALID)
            crBg = m_crItemHotBg;
        if (crSelText != CR_INVALID) crText = crSelText;
    }
    if (crBg != CR_INVALID) rt->FillSolidRect(rc, crBg);
    if (m_pItemSkin) m_pItemSkin->Draw(rt, rc, frame);
    if (crText != CR_INVALID) rt->SetTextColor(crText);

    CRect rcIcon;
    SSkinObj* icons = GetItemIconSkin(iItem);
    if (item.nImage != -1 && icons) {
        int h = GetItemHeight();
        CSize sz = icons->GetSkinSize();
        // With height 30 and an icon 16 pixels high, the defaults place it 5 from the left and 7
        // from the top.
        int x = m_ptIcon[0].isValid() ? m_ptIcon[0].toPixelSize(m_nScale) : h / 6;
        int y = m_ptIcon[1].isValid() ? m_ptIcon[1].toPixelSize(m_nScale) : (h - sz.cy) / 2;
        rcIcon = CRect(rc.left + x, rc.top + y, rc.left + x + sz.cx, rc.top + y + sz.cy);
        icons->Draw(rt, rcIcon, item.nImage);
    }
    return rcIcon;
}

void SListBox::DrawItemLine(IRenderTarget* rt, const CRect& rc, const CRect& rcIcon, const SStringW& text,
                            const SLayoutSize pos[2]) {
    if (text.IsEmpty()) return;
    CRect rcText = rc;
    UINT format = DT_SINGLELINE;
    // An unset left edge depends on the icon: one ending at 21 in a row of height 30 puts the text
    // at 26, and an empty rcIcon leaves it at the row's left edge.
    if (pos[0].isValid())
        rcText.left = rc.left + pos[0].toPixelSize(m_nScale);
    else if (rcIcon.Width() > 0)
        rcText.left = rcIcon.right + GetItemHeight() / 6;
    if (pos[1].isValid())
        rcText.top = rc.top + pos[1].toPixelSize(m_nScale);
    else
        format |= DT_VCENTER;
    DrawText(rt, text, rcText, format | DT_END_ELLIPSIS);
}

void SListBox::OnPaint(IRenderTarget* rt) {
    DrawBackground(rt, m_rcWindow);
    if (GetCount() == 0) return;
    SPainter painter;
    BeforePaint(rt, painter);
    CRect client = GetClientRect();
    rt->PushClipRect(client);
    int h = GetItemHeight();
    int first = GetScrollPos(TRUE) / h;
    // The page is rounded up and counted from first, which covers a row cut off at each end. At
    // position 25 with height 30 and page 100, rows 0 to 4 are drawn; row 4 spans 95 to 125 and
    // the clip cuts it.
    int last = std::min(GetCount() - 1, first + (client.Height() + h - 1) / h);
    for (int i = first; i <= last; ++i) {
        CRect rc = GetItemRect(i);
        DrawItem(rt, rc, i);
    }
    rt->PopClip();
    AfterPaint(rt, painter);
}

// ---- input ----

void SListBox::SetHoverItem(int nIndex) {
    if (nIndex == m_iHoverItem) return;
    int old = m_iHoverItem;
    m_iHoverItem = nIndex;
    if (m_bHotTrack) {
        RedrawItem(old);
        RedrawItem(nIndex);
    }
}

void SListBox::OnLButtonDown(UINT flags, CPoint pt) {
    SWindow::OnLButtonDown(flags, pt);
    if (IsDisabled(TRUE) || m_bHotTrack) return;
    // HitTest rewrites its point, so it gets a copy.
    CPoint p = pt;
    int hit = HitTest(p);
    m_iHoverItem = hit;
    if (hit != m_iSelItem) NotifySelChange(m_iSelItem, hit);
}

void SListBox::OnLButtonUp(UINT flags, CPoint pt) {
    if (m_bHotTrack && !IsDisabled(TRUE)) {
        CPoint p = pt;
        int hit = HitTest(p);
        SetHoverItem(hit);
        // A release on empty space clears the selection unless m_bReleaseKeepsSel is set. The
        // change is made before the base class handles the release.
        if (hit != m_iSelItem && (hit >= 0 || !m_bReleaseKeepsSel)) NotifySelChange(m_iSelItem, hit);
    }
    SWindow::OnLButtonUp(flags, pt);
}

void SListBox::OnLButtonDbClick(UINT, CPoint pt) {
    if (IsDisabled(TRUE)) return;
    CPoint p = pt;
    int hit = HitTest(p);
    SetHoverItem(hit);
    if (hit != m_iSelItem) NotifySelChange(m_iSelItem, hit);
    // Raised even when the selection change was cancelled or no item was hit: nCurSel is the item
    // under the pointer, -1 for none, and may differ from the list's selection.
    EventLBDbClick evt(this);
    evt.nCurSel = hit;
    FireEvent(evt);
}

void SListBox::OnMouseMove(UINT, CPoint pt) {
    CPoint p = pt;
    SetHoverItem(HitTest(p));
}

void SListBox::OnMouseLeave() {
    SWindow::OnMouseLeave();
    SetHoverItem(-1);
}

void SListBox::OnKeyDown(UINT vk) {
    int n = GetCount();
    if (n == 0) return;
    // With hotTrack the keys go on from the hot item: hover 4 and selection 1 make Down select 5.
    // With neither, start is -1 and Down selects item 0.
    int start = m_bHotTrack && m_iHoverItem != -1 ? m_iHoverItem : m_iSelItem;
    // Counts whole rows, but at least 1, so that the page keys still move in a view lower than one
    // item.
    int page = std::max(1, GetClientRect().Height() / GetItemHeight());
    int target;
    switch (vk) {
        case VK_DOWN:
            if (m_iSelItem >= n - 1) return;
            target = start + 1;
            break;
        case VK_UP:
            if (m_iSelItem <= 0) return;
            target = start - 1;
            break;
        case VK_HOME:
            target = 0;
            break;
        case VK_END:
            target = n - 1;
            break;
        case VK_PRIOR:
            target = std::max(0, start - page);
            break;
        case VK_NEXT:
            target = std::min(n - 1, std::max(0, start) + page);
            break;
        default:
            return;
    }
    // The bounds are checked here because start may be the hover item: Down from a hot last item
    // gives n.
    if (target < 0 || target >= n || target == m_iSelItem) return;
    int hover = m_iHoverItem;
    // The hot mark is dropped before any repaint, so that it doesn't compete with the row chosen
    // by key. The former hot row is repainted at the end, unless it is the selected or target row.
    if (m_bHotTrack) m_iHoverItem = -1;
    // Scrolls before the events, so the view moves even when a handler cancels the change.
    EnsureVisible(target);
    NotifySelChange(m_iSelItem, target);
    if (hover != -1 && hover != m_iSelItem && hover != target) RedrawItem(hover);
}

BOOL SListBox::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    switch (uMsg) {
        case WM_KEYDOWN:
            OnKeyDown(static_cast<UINT>(wParam));
            lResult = 0;
            return TRUE;
        case WM_CHAR:
            // Characters belong to the owner (a combo box's edit): repeat
            // count and flags change places as the owner expects them.
            if (m_pOwner) {
                // An lParam of 0x001E0001 reaches the owner as 0x0001001E.
                uintptr_t lp = static_cast<uintptr_t>(lParam);
                m_pOwner->SDispatchMessage(WM_CHAR, wParam, MAKELPARAM(HIWORD(lp), LOWORD(lp)));
            }
            lResult = 0;
            return TRUE;
        case WM_SHOWWINDOW:
            // A list shown again must not start with the hot row it had when hidden.
            if (!wParam) m_iHoverItem = -1;
            break;
        case WM_SIZE:
            UpdateScrollBar();
            break;
        default:
            break;
    }
    return SPanel::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

void SListBox::OnScaleChanged(int scale) {
    SPanel::OnScaleChanged(scale);
    m_pItemSkin.OnScale(scale);
    m_pIconSkin.OnScale(scale);
    // A height in dp has a new pixel value at the new scale, so range and page are computed again.
    UpdateScrollBar();
}

void SListBox::OnLanguageChanged() {
    SPanel::OnLanguageChanged();
    SStringW ctx = GetTrCtx();
    // Items are plain data, not child windows, so the list has to hand them the new context
    // itself.
    for (LBITEM& it : m_arrItems) it.strText.SetCtx(ctx);
    Invalidate();
}

// ---- XML ----

BOOL SListBox::CreateChildren(pugi::xml_node node) {
    SApplication* app = SApplication::getSingletonPtr();
    for (pugi::xml_node it = node.child("items").child("item"); it; it = it.next_sibling("item")) {
        SStringW text(Utf8ToWide(it.attribute("text").value()));
        if (text.IsEmpty()) text = SStringW(Utf8ToWide(it.child_value()));
        if (app) text = app->GetString(text);
        int icon = -1, data = 0;
        if (pugi::xml_attribute a = it.attribute("icon")) StrToIntEx(SStringW(Utf8ToWide(a.value())), icon);
        if (pugi::xml_attribute a = it.attribute("data")) StrToIntEx(SStringW(Utf8ToWide(a.value())), data);
        InsertString(-1, text, icon, data);
    }
    return TRUE;
}

void SListBox::OnInitFinished(pugi::xml_node node) {
    SPanel::OnInitFinished(node);
    // The curSel attribute is only stored when read and applied here, since SetCurSel refuses an
    // index whose item doesn't exist yet. No event is raised.
    if (m_iInitSel >= 0) SetCurSel(m_iInitSel);
}

HRESULT SListBox::OnAttrItemHeight(const SStringW& v, BOOL loading) {
    // Parsed into a local first, so bad or negative text leaves the current height in place.
    SLayoutSize s;
    if (!s.parse(v) || s.fSize < 0) return E_INVALIDARG;
    m_itemHeight = s;
    if (!loading) UpdateScrollBar();
    return S_FALSE;
}

}  // namespace SOUI
