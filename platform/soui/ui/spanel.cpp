/*
 * Gives a window scroll bars that it measures, draws and operates itself, and builds a view on
 * them that can be larger than its window. Mouse messages enter through ProcessSwndMessage, are
 * matched to a bar part and become OnScroll calls that change the position kept in m_siVer or
 * m_siHor. Showing or hiding a bar sends WM_NCCALCSIZE, which cuts the bars' room out of
 * m_rcClient. SScrollView sizes its view first, then decides on the bars, and takes its origin
 * from their positions; children are laid out in a rectangle shifted by that origin. Bar geometry
 * is computed afresh from the scroll data each time, so drawing and hit testing agree.
 */
#include "platform/soui/ui/spanel.h"

#include <algorithm>
#include <cstdlib>

#include "platform/soui/core/sclock.h"
#include "platform/soui/core/sstrutil.h"

namespace SOUI {
namespace {

constexpr int kWheelDelta = 120;
constexpr int64_t kRepeatDelayMs = 300;
constexpr int64_t kRepeatPeriodMs = 50;

// Bit 1 is the horizontal bar and bit 2 the vertical one, the same layout as in m_wBarVisible and
// m_wBarEnable. An unknown code gives 0, which the callers turn into FALSE.
DWORD BarBits(int wBar) {
    switch (wBar) {
        case SB_HORZ:
            return 1;
        case SB_VERT:
            return 2;
        case SB_BOTH:
            return 3;
        default:
            return 0;
    }
}

DWORD BarBit(BOOL bVertical) {
    return bVertical ? 2 : 1;
}

}  // namespace

// ---- SPanel ----

SPanel::SPanel() {
    m_bClipClient = true;
    m_repeater.owner = this;
    m_strSbSkin = kSysSkinScrollbar;
    // The cast gives null when the skin is missing or of another kind. The bars then still take up
    // room, 16dp unless a width is set, but aren't drawn.
    m_pSkinSb = dynamic_cast<SSkinScrollbar*>(GetSkinByName(m_strSbSkin, m_nScale));
}

SPanel::~SPanel() {
    // The timeline is given a pointer to m_repeater, a member, so it must be taken off before the
    // panel's memory goes.
    StopRepeat();
}

void SPanel::OnDestroy() {
    // Comes before the base class's teardown because StopRepeat still asks for the container.
    StopRepeat();
    SWindow::OnDestroy();
}

BOOL SPanel::ShowScrollBar(int wBar, BOOL bShow) {
    DWORD bits = BarBits(wBar);
    if (!bits) return FALSE;
    DWORD now = bShow ? (m_wBarVisible | bits) : (m_wBarVisible & ~bits);
    // Only a real change recalculates the client area, so UpdateScrollBar can call this on every
    // layout at no cost.
    if (now != m_wBarVisible) {
        m_wBarVisible = now;
        SDispatchMessage(WM_NCCALCSIZE, 0, 0);
        Invalidate();
    }
    return TRUE;
}

BOOL SPanel::HasScrollBar(BOOL bVertical) const {
    return (m_wBarVisible & BarBit(bVertical)) != 0;
}

BOOL SPanel::EnableScrollBar(int wBar, BOOL bEnable) {
    DWORD bits = BarBits(wBar);
    if (!bits) return FALSE;
    DWORD now = bEnable ? (m_wBarEnable | bits) : (m_wBarEnable & ~bits);
    if (now != m_wBarEnable) {
        // A disabled bar keeps its place and only looks different, so a repaint is enough and the
        // client area stays.
        m_wBarEnable = now;
        if (bits & 2) InvalidateRect(GetScrollBarRect(TRUE));
        if (bits & 1) InvalidateRect(GetScrollBarRect(FALSE));
    }
    return TRUE;
}

BOOL SPanel::IsScrollBarEnable(BOOL bVertical) const {
    return (m_wBarEnable & BarBit(bVertical)) != 0;
}

// Copies only the fields named in fMask, then pulls the position back into range. With range 0 to
// 99 and page 20, a position of 95 becomes 80.
void SPanel::SetScrollInfo(SCROLLINFO si, BOOL bVertical) {
    SCROLLINFO& p = bVertical ? m_siVer : m_siHor;
    if (si.fMask & SIF_RANGE) p.nMin = si.nMin, p.nMax = si.nMax;
    if (si.fMask & SIF_PAGE) p.nPage = si.nPage;
    if (si.fMask & SIF_POS) p.nPos = si.nPos;
    if (si.fMask & SIF_TRACKPOS) p.nTrackPos = si.nTrackPos;
    // A page of 0 means there is nothing to scroll by, so the position is dropped even if SIF_POS
    // has just set one.
    if (p.nPage == 0) {
        p.nPos = 0;
    } else {
        p.nPos = std::clamp(p.nPos, p.nMin, GetScrollMaxPos(bVertical));
    }
    InvalidateRect(GetScrollBarRect(bVertical));
}

BOOL SPanel::GetScrollInfo(SCROLLINFO* si, BOOL bVertical) const {
    if (!si) return FALSE;
    const SCROLLINFO& p = bVertical ? m_siVer : m_siHor;
    if (si->fMask & SIF_RANGE) si->nMin = p.nMin, si->nMax = p.nMax;
    if (si->fMask & SIF_PAGE) si->nPage = p.nPage;
    if (si->fMask & SIF_POS) si->nPos = p.nPos;
    if (si->fMask & SIF_TRACKPOS) si->nTrackPos = p.nTrackPos;
    return TRUE;
}

// nMax is inclusive, hence the + 1: range 0 to 99 with page 20 ends at 99 - 20 + 1 = 80. The
// result is never below nMin, which the std::clamp calls need, as a high bound under the low one
// is undefined. The 64-bit sum keeps the unsigned page from wrapping.
int SPanel::GetScrollMaxPos(BOOL bVertical) const {
    const SCROLLINFO& p = bVertical ? m_siVer : m_siHor;
    long long maxPos = static_cast<long long>(p.nMax) - static_cast<long long>(p.nPage) + 1;
    return static_cast<int>(std::max<long long>(p.nMin, maxPos));
}

// FALSE means that the position didn't change, which SScrollView uses to leave its origin alone.
BOOL SPanel::SetScrollPos(BOOL bVertical, int nNewPos, BOOL bRedraw) {
    SCROLLINFO& p = bVertical ? m_siVer : m_siHor;
    int pos = std::clamp(nNewPos, p.nMin, GetScrollMaxPos(bVertical));
    if (pos == p.nPos) return FALSE;
    p.nPos = p.nTrackPos = pos;
    if (bRedraw) InvalidateRect(GetScrollBarRect(bVertical));
    return TRUE;
}

int SPanel::GetScrollPos(BOOL bVertical) const {
    return (bVertical ? m_siVer : m_siHor).nPos;
}

BOOL SPanel::SetScrollRange(BOOL bVertical, int nMinPos, int nMaxPos, BOOL bRedraw) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE;
    si.nMin = nMinPos;
    si.nMax = nMaxPos;
    // Going through SetScrollInfo also clamps the current position to the new range.
    SetScrollInfo(si, bVertical);
    if (!bRedraw) return TRUE;
    InvalidateRect(GetScrollBarRect(bVertical));
    return TRUE;
}

BOOL SPanel::GetScrollRange(BOOL bVertical, int* lpMinPos, int* lpMaxPos) const {
    const SCROLLINFO& p = bVertical ? m_siVer : m_siHor;
    if (lpMinPos) *lpMinPos = p.nMin;
    if (lpMaxPos) *lpMaxPos = p.nMax;
    return TRUE;
}

// Arrows, rail, thumb and wheel all move the bar through here, so an override sees each of them.
// TRUE is returned only when the position changed.
BOOL SPanel::OnScroll(BOOL bVertical, UINT uCode, int nPos) {
    SCROLLINFO& p = bVertical ? m_siVer : m_siHor;
    // A step of at least 1 keeps a line or page command from standing still when the size is 0.
    int line = std::max(1, GetScrollLineSize(bVertical));
    int page = std::max(1, static_cast<int>(p.nPage));
    // Held in 64 bits so that adding a page near the end of the int range can't overflow before
    // the clamp.
    long long pos = p.nPos;
    switch (uCode) {
        case SB_LINEUP:
            pos -= line;
            break;
        case SB_LINEDOWN:
            pos += line;
            break;
        case SB_PAGEUP:
            pos -= page;
            break;
        case SB_PAGEDOWN:
            pos += page;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            pos = nPos;
            break;
        case SB_TOP:
            pos = p.nMin;
            break;
        case SB_BOTTOM:
            pos = GetScrollMaxPos(bVertical);
            break;
        default:
            return FALSE;  // SB_ENDSCROLL and unknown codes move nothing
    }
    int newPos = static_cast<int>(std::clamp<long long>(pos, p.nMin, GetScrollMaxPos(bVertical)));
    // Stored before the test for an unchanged position, because a dragged thumb is drawn at
    // nTrackPos and that can differ from nPos after SetScrollInfo has set the position alone.
    if (uCode == SB_THUMBTRACK) p.nTrackPos = newPos;
    if (newPos == p.nPos) return FALSE;
    p.nPos = newPos;
    if (uCode != SB_THUMBTRACK) p.nTrackPos = newPos;
    InvalidateRect(GetScrollBarRect(bVertical));
    return TRUE;
}

int SPanel::GetScrollLineSize(BOOL) {
    return SLayoutSize(10, SLayoutSize::dp).toPixelSize(m_nScale);
}

// Paints at once by sending WM_PAINT, but at most once per m_dwUpdateInterval, so a fast drag
// isn't held up by drawing. A negative m_lastScrollUpdate lets the paint through whatever the time
// is.
void SPanel::ScrollUpdate() {
    int64_t now = GetClock()->NowMs();
    if (m_lastScrollUpdate >= 0 && now - m_lastScrollUpdate < static_cast<int64_t>(m_dwUpdateInterval))
        return;
    m_lastScrollUpdate = now;
    if (HWND h = GetHostHwnd()) ::SOUI::SendMessage(h, WM_PAINT);
}

// ---- geometry ----

int SPanel::GetSbWidth() const {
    // A width set by attribute wins over the skin's, and the skin's over the 16dp default.
    if (m_nSbWid.isFixed()) return m_nSbWid.toPixelSize(m_nScale);
    if (m_pSkinSb) {
        int w = m_pSkinSb->PartRect(SB_PART_RAIL, 0, true).Width();
        // A skin made for another scale draws at this one.
        int skinScale = std::max(1, m_pSkinSb->GetScale());
        // Adding half the divisor rounds to the nearest pixel: a 17 pixel rail made for scale 100
        // gives (17 * 150 + 50) / 100 = 26 at scale 150.
        if (w > 0) return (w * m_nScale + skinScale / 2) / skinScale;
    }
    return SLayoutSize(16, SLayoutSize::dp).toPixelSize(m_nScale);
}

int SPanel::GetSbArrowSize() const {
    // Without a size of their own the arrows are as long as the bar is wide, which makes them
    // square.
    return m_nSbArrowSize.isFixed() ? m_nSbArrowSize.toPixelSize(m_nScale) : GetSbWidth();
}

// A hidden bar has an empty rectangle, so hit tests and invalidation need no check of their own.
// When both bars show, each stops short of the corner they would share.
CRect SPanel::GetScrollBarRect(BOOL bVertical) const {
    if (!HasScrollBar(bVertical)) return CRect();
    // Uses the base class's rectangle, which still includes the bars; m_rcClient has already lost
    // their room.
    CRect rc = SWindow::GetClientRect();
    int w = GetSbWidth();
    if (bVertical) {
        rc.left = std::max(rc.left, rc.right - w);
        if (HasScrollBar(FALSE)) rc.bottom = std::max(rc.top, rc.bottom - w);
    } else {
        rc.top = std::max(rc.top, rc.bottom - w);
        if (HasScrollBar(TRUE)) rc.right = std::max(rc.left, rc.right - w);
    }
    return rc;
}

CRect SPanel::GetSbRailwayRect(BOOL bVertical) const {
    CRect rc = GetScrollBarRect(bVertical);
    if (rc.IsRectEmpty()) return rc;
    int len = bVertical ? rc.Height() : rc.Width();
    // On a short bar the arrows share the length: with 16 pixel arrows on a 20 pixel bar each gets
    // 10 and no rail is left.
    int a = std::min(GetSbArrowSize(), len / 2);
    if (bVertical)
        rc.DeflateRect(0, a, 0, a);
    else
        rc.DeflateRect(a, 0, a, 0);
    return rc;
}

CRect SPanel::GetSbPartRect(BOOL bVertical, UINT uPart) const {
    CRect bar = GetScrollBarRect(bVertical);
    if (bar.IsRectEmpty()) return CRect();
    CRect rail = GetSbRailwayRect(bVertical);
    // Arrows are answered before any thumb arithmetic because they exist even when there is
    // nothing to scroll.
    switch (uPart) {
        case SB_LINEUP:
            return bVertical ? CRect(bar.left, bar.top, bar.right, rail.top)
                             : CRect(bar.left, bar.top, rail.left, bar.bottom);
        case SB_LINEDOWN:
            return bVertical ? CRect(bar.left, rail.bottom, bar.right, bar.bottom)
                             : CRect(rail.right, bar.top, bar.right, bar.bottom);
        default:
            break;
    }
    const SCROLLINFO& si = bVertical ? m_siVer : m_siHor;
    long long range = static_cast<long long>(si.nMax) - si.nMin + 1;
    int len = bVertical ? rail.Height() : rail.Width();
    // When the page covers the whole range there is no thumb, and the two rail pieces beside it
    // are empty as well.
    if (range <= 0 || si.nPage == 0 || static_cast<long long>(si.nPage) >= range || len <= 0) return CRect();
    int minThumb = std::min(len, SLayoutSize(10, SLayoutSize::dp).toPixelSize(m_nScale));
    // The thumb takes the page's share of the rail: 200 pixels, page 100 and range 0 to 999 give
    // 200 * 100 / 1000 = 20. It isn't made smaller than 10dp unless the rail itself is shorter.
    int thumb =
        static_cast<int>(std::max<long long>(minThumb, len * static_cast<long long>(si.nPage) / range));
    thumb = std::min(thumb, len);
    long long span = static_cast<long long>(GetScrollMaxPos(bVertical)) - si.nMin;
    int pos = IsThumbDragging(bVertical) ? si.nTrackPos : si.nPos;
    // Maps the position to the free part of the rail. In the same example the last position is
    // 900, so position 450 puts the thumb at 180 * 450 / 900 = 90.
    int offset =
        span > 0 ? static_cast<int>((len - thumb) * (static_cast<long long>(pos) - si.nMin) / span) : 0;
    offset = std::clamp(offset, 0, len - thumb);
    int start = (bVertical ? rail.top : rail.left) + offset;
    CRect rcThumb = bVertical ? CRect(rail.left, start, rail.right, start + thumb)
                              : CRect(start, rail.top, start + thumb, rail.bottom);
    switch (uPart) {
        case SB_THUMBTRACK:
            return rcThumb;
        case SB_PAGEUP:
            return bVertical ? CRect(rail.left, rail.top, rail.right, rcThumb.top)
                             : CRect(rail.left, rail.top, rcThumb.left, rail.bottom);
        case SB_PAGEDOWN:
            return bVertical ? CRect(rail.left, rcThumb.bottom, rail.right, rail.bottom)
                             : CRect(rcThumb.right, rail.top, rail.right, rail.bottom);
        default:
            return CRect();
    }
}

// A rail without a thumb matches no part, so a click there isn't taken as a page step.
int SPanel::HitTestScrollBar(BOOL bVertical, CPoint pt) const {
    if (!GetScrollBarRect(bVertical).PtInRect(pt)) return kSbPartNone;
    for (UINT part : {SB_THUMBTRACK, SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN})
        if (GetSbPartRect(bVertical, part).PtInRect(pt)) return static_cast<int>(part);
    return kSbPartNone;
}

int SPanel::GetSbHoverPart(BOOL* pbVertical) const {
    if (pbVertical) *pbVertical = m_bSbHoverVert;
    return m_sbHoverPart;
}

int SPanel::GetSbPressedPart(BOOL* pbVertical) const {
    if (pbVertical) *pbVertical = m_bSbPressVert;
    return m_sbPressPart;
}

BOOL SPanel::IsThumbDragging(BOOL bVertical) const {
    // Both bars share one pressed part, so the direction has to match too, or dragging one thumb
    // would make the other bar use its track position.
    return m_sbPressPart == static_cast<int>(SB_THUMBTRACK) && m_bSbPressVert == bVertical;
}

CRect SPanel::GetClientRect() const {
    // This is the value from the last OnNcCalcSize, so whatever changes the bars or their width
    // has to send WM_NCCALCSIZE before relying on it.
    return m_rcClient;
}

BOOL SPanel::OnNcHitTest(CPoint pt) {
    // While a part is held every point counts as non-client, so the drag goes on when the pointer
    // leaves the bar.
    if (m_sbPressPart != kSbPartNone) return TRUE;
    if (GetScrollBarRect(TRUE).PtInRect(pt) || GetScrollBarRect(FALSE).PtInRect(pt)) return TRUE;
    // The corner between two bars.
    if (HasScrollBar(TRUE) && HasScrollBar(FALSE)) {
        CRect inner = SWindow::GetClientRect();
        int w = GetSbWidth();
        return CRect(inner.right - w, inner.bottom - w, inner.right, inner.bottom).PtInRect(pt);
    }
    return FALSE;
}

void SPanel::OnNcCalcSize() {
    CRect rc = SWindow::GetClientRect();
    int w = GetSbWidth();
    if (HasScrollBar(TRUE)) rc.right = std::max(rc.left, rc.right - w);
    if (HasScrollBar(FALSE)) rc.bottom = std::max(rc.top, rc.bottom - w);
    m_rcClient = rc;
}

// ---- drawing ----

int SPanel::GetSbPartState(BOOL bVertical, UINT uPart) const {
    // The numbers are the skin's states as used in this class: 0 normal, 1 hovered, 2 pressed, 3
    // disabled.
    if (IsDisabled(TRUE) || !IsScrollBarEnable(bVertical)) return 3;
    bool pressed = m_sbPressPart == static_cast<int>(uPart) && m_bSbPressVert == bVertical;
    // The thumb stays pressed wherever the pointer goes, while an arrow or rail piece looks
    // pressed only with the pointer on it.
    if (pressed && (uPart == SB_THUMBTRACK || GetSbPartRect(bVertical, uPart).PtInRect(m_ptLastMouse)))
        return 2;
    if (m_sbHoverPart == static_cast<int>(uPart) && m_bSbHoverVert == bVertical &&
        m_sbPressPart == kSbPartNone)
        return 1;
    return 0;
}

void SPanel::DrawScrollBar(IRenderTarget* rt, BOOL bVertical) {
    if (!m_pSkinSb || !HasScrollBar(bVertical)) return;
    bool v = bVertical != FALSE;
    CRect rail = GetSbRailwayRect(bVertical);
    CRect thumb = GetSbPartRect(bVertical, SB_THUMBTRACK);
    // A bar with no thumb has nothing to scroll and is drawn as disabled, although it may still be
    // enabled.
    int railState = IsDisabled(TRUE) || !IsScrollBarEnable(bVertical) || thumb.IsRectEmpty() ? 3 : 0;
    m_pSkinSb->DrawPart(rt, rail, SB_PART_RAIL, railState, v);
    // The rail was drawn whole in its normal state, so the held piece is painted over it.
    for (UINT page : {SB_PAGEUP, SB_PAGEDOWN}) {
        if (GetSbPartState(bVertical, page) == 2)
            m_pSkinSb->DrawPart(rt, GetSbPartRect(bVertical, page), SB_PART_RAIL, 2, v);
    }
    m_pSkinSb->DrawPart(rt, GetSbPartRect(bVertical, SB_LINEUP), SB_PART_LINEUP,
                        thumb.IsRectEmpty() ? 3 : GetSbPartState(bVertical, SB_LINEUP), v);
    m_pSkinSb->DrawPart(rt, GetSbPartRect(bVertical, SB_LINEDOWN), SB_PART_LINEDOWN,
                        thumb.IsRectEmpty() ? 3 : GetSbPartState(bVertical, SB_LINEDOWN), v);
    if (!thumb.IsRectEmpty())
        m_pSkinSb->DrawPart(rt, thumb, SB_PART_THUMB, GetSbPartState(bVertical, SB_THUMBTRACK), v);
}

void SPanel::OnNcPaint(IRenderTarget* rt) {
    if (!rt || !m_wBarVisible) return;
    DrawScrollBar(rt, TRUE);
    DrawScrollBar(rt, FALSE);
    // The corner belongs to neither bar's rectangle and would stay unpainted without this.
    if (HasScrollBar(TRUE) && HasScrollBar(FALSE) && m_pSkinSb) {
        CRect inner = SWindow::GetClientRect();
        int w = GetSbWidth();
        m_pSkinSb->DrawPart(rt, CRect(inner.right - w, inner.bottom - w, inner.right, inner.bottom),
                            SB_PART_RAIL, 0, true);
    }
}

// ---- mouse ----

void SPanel::SetSbHover(int part, BOOL bVertical) {
    // With no part hovered the direction means nothing and is left out of the comparison. A move
    // from one bar to the other repaints both.
    if (part == m_sbHoverPart && (part == kSbPartNone || bVertical == m_bSbHoverVert)) return;
    if (m_sbHoverPart != kSbPartNone) InvalidateRect(GetScrollBarRect(m_bSbHoverVert));
    m_sbHoverPart = part;
    m_bSbHoverVert = bVertical;
    if (part != kSbPartNone) InvalidateRect(GetScrollBarRect(bVertical));
}

void SPanel::OnNcLButtonDown(CPoint pt) {
    m_ptLastMouse = pt;
    if (IsDisabled(TRUE)) return;
    for (BOOL v : {TRUE, FALSE}) {
        int part = HitTestScrollBar(v, pt);
        if (part == kSbPartNone) continue;
        // The press ends here on a disabled bar: no capture is taken and nothing is marked as
        // pressed.
        if (!IsScrollBarEnable(v)) return;
        SetCapture();
        m_sbPressPart = part;
        m_bSbPressVert = v;
        if (part == static_cast<int>(SB_THUMBTRACK)) {
            CRect thumb = GetSbPartRect(v, SB_THUMBTRACK);
            // Remembers where on the thumb it was grabbed, so that the thumb doesn't jump to put
            // its edge under the pointer at the first move.
            m_nDragOffset = v ? pt.y - thumb.top : pt.x - thumb.left;
            (v ? m_siVer : m_siHor).nTrackPos = GetScrollPos(v);
        } else {
            // The first step happens on the press itself; StartRepeat only arranges the later
            // ones.
            OnScroll(v, static_cast<UINT>(part), 0);
            StartRepeat();
        }
        InvalidateRect(GetScrollBarRect(v));
        return;
    }
}

void SPanel::OnNcMouseMove(CPoint pt) {
    m_ptLastMouse = pt;
    if (m_sbPressPart == static_cast<int>(SB_THUMBTRACK)) {
        BOOL v = m_bSbPressVert;
        SCROLLINFO& si = v ? m_siVer : m_siHor;
        CRect rail = GetSbRailwayRect(v);
        CRect thumb = GetSbPartRect(v, SB_THUMBTRACK);
        int len = v ? rail.Height() : rail.Width();
        int thumbLen = v ? thumb.Height() : thumb.Width();
        int travel = len - thumbLen;
        long long span = static_cast<long long>(GetScrollMaxPos(v)) - si.nMin;
        if (travel <= 0 || span <= 0) return;
        int at = (v ? pt.y - rail.top : pt.x - rail.left) - m_nDragOffset;
        at = std::clamp(at, 0, travel);
        // The reverse of the offset in GetSbPartRect, rounded to the nearest position. With travel
        // 180 and span 900, a thumb moved to 91 gives (91 * 900 + 90) / 180, cut to 455.
        int pos = si.nMin + static_cast<int>((at * span + travel / 2) / travel);
        if (pos != si.nTrackPos) {
            OnScroll(v, SB_THUMBTRACK, pos);
            InvalidateRect(GetScrollBarRect(v));
        }
        return;
    }
    if (m_sbPressPart != kSbPartNone) {
        // A held arrow or rail shows pressed only while the pointer is on it.
        InvalidateRect(GetScrollBarRect(m_bSbPressVert));
        return;
    }
    int part = HitTestScrollBar(TRUE, pt);
    BOOL v = TRUE;
    if (part == kSbPartNone) part = HitTestScrollBar(FALSE, pt), v = FALSE;
    SetSbHover(part, v);
}

void SPanel::OnNcLButtonUp(CPoint pt) {
    m_ptLastMouse = pt;
    if (m_sbPressPart == kSbPartNone) return;
    BOOL v = m_bSbPressVert;
    bool thumb = m_sbPressPart == static_cast<int>(SB_THUMBTRACK);
    StopRepeat();
    // The track position is read before the press is cleared and the capture released, so the
    // final scroll uses the value from the drag.
    int track = (v ? m_siVer : m_siHor).nTrackPos;
    m_sbPressPart = kSbPartNone;
    ReleaseCapture();
    // Gives an override that ignores SB_THUMBTRACK the final position. The SB_ENDSCROLL after it
    // moves nothing in SPanel but reports the end of the action.
    if (thumb) OnScroll(v, SB_THUMBPOSITION, track);
    OnScroll(v, SB_ENDSCROLL, 0);
    InvalidateRect(GetScrollBarRect(v));
    // With no part pressed any more, this finds out what the pointer is over now and sets the
    // hover state.
    OnNcMouseMove(pt);
}

void SPanel::OnNcMouseLeave() {
    SetSbHover(kSbPartNone, TRUE);
}

void SPanel::RepeatPressedPart() {
    // A held thumb follows the mouse by itself and has nothing to repeat.
    if (m_sbPressPart == kSbPartNone || m_sbPressPart == static_cast<int>(SB_THUMBTRACK)) return;
    // The rail repeats until the thumb reaches the pointer.
    if (!GetSbPartRect(m_bSbPressVert, static_cast<UINT>(m_sbPressPart)).PtInRect(m_ptLastMouse)) return;
    OnScroll(m_bSbPressVert, static_cast<UINT>(m_sbPressPart), 0);
}

void SPanel::Repeater::OnNextFrame() {
    int64_t now = GetClock()->NowMs();
    if (now < next) return;
    // Counted from now, not from the missed time, so a late frame doesn't cause a burst: due at
    // 1000 but run at 1030, the next step comes at 1080.
    next = now + kRepeatPeriodMs;
    owner->RepeatPressedPart();
}

void SPanel::StartRepeat() {
    ISwndContainer* c = GetContainer();
    // The first repeat waits 300 ms, so a short click makes a single step; the 50 ms period
    // applies from then on.
    m_repeater.next = GetClock()->NowMs() + kRepeatDelayMs;
    // The flag keeps the handler from being registered twice. Without a container there is no
    // repeating, but the first step has already been made.
    if (c && !m_repeater.registered) m_repeater.registered = c->RegisterTimelineHandler(&m_repeater) != FALSE;
}

void SPanel::StopRepeat() {
    // Makes repeated calls harmless, since the button release, OnDestroy and the destructor may
    // all come here.
    if (!m_repeater.registered) return;
    m_repeater.registered = false;
    if (ISwndContainer* c = GetContainer()) c->UnregisterTimelineHandler(&m_repeater);
}

BOOL SPanel::OnMouseWheel(UINT, short delta, CPoint) {
    BOOL v = TRUE;
    // The wheel moves the horizontal bar only when no vertical one shows. Without any bar FALSE
    // leaves the wheel unhandled.
    if (!HasScrollBar(TRUE)) {
        if (!HasScrollBar(FALSE)) return FALSE;
        v = FALSE;
    }
    if (!IsScrollBarEnable(v)) return FALSE;
    // Collects the small deltas of fine wheels: three of 40 make 120 and so one notch. What is
    // left over, with its sign, stays for the next message.
    m_nWheelRest += delta;
    int notches = m_nWheelRest / kWheelDelta;
    m_nWheelRest %= kWheelDelta;
    int lines = std::abs(notches) * std::max(1, m_nWheelLines);
    // A positive delta scrolls up. Each line is a separate OnScroll call, so an override sees
    // ordinary line steps; at the end of the range they do nothing, yet the wheel still counts as
    // handled.
    for (int i = 0; i < lines; ++i) OnScroll(v, notches > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    return TRUE;
}

void SPanel::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    // If no scroll bar skin is found for the new scale the old one stays, and GetSbWidth converts
    // its width.
    if (auto* s = dynamic_cast<SSkinScrollbar*>(FetchSkin(m_strSbSkin))) m_pSkinSb = s;
    SDispatchMessage(WM_NCCALCSIZE, 0, 0);
}

BOOL SPanel::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    switch (uMsg) {
        case WM_NCCALCSIZE:
            OnNcCalcSize();
            lResult = 0;
            return TRUE;
        case WM_NCPAINT:
            OnNcPaint(reinterpret_cast<IRenderTarget*>(wParam));
            lResult = 0;
            return TRUE;
        case WM_NCLBUTTONDOWN:
        // The second press of a double click counts as a normal one, so fast clicking on an arrow
        // loses no steps.
        case WM_NCLBUTTONDBLCLK:
            OnNcLButtonDown(PointFromLParam(lParam));
            lResult = 0;
            return TRUE;
        case WM_NCMOUSEMOVE:
            OnNcMouseMove(PointFromLParam(lParam));
            lResult = 0;
            return TRUE;
        case WM_NCLBUTTONUP:
            OnNcLButtonUp(PointFromLParam(lParam));
            lResult = 0;
            return TRUE;
        case WM_NCMOUSELEAVE:
            OnNcMouseLeave();
            lResult = 0;
            return TRUE;
        case WM_MOUSEMOVE:
            // Back in the client area: no bar part is hovered.
            OnNcMouseLeave();
            break;
        case WM_MOUSELEAVE:
            OnNcMouseLeave();
            break;
        default:
            break;
    }
    return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

HRESULT SPanel::OnAttrSbSkin(const SStringW& v, BOOL loading) {
    auto* s = dynamic_cast<SSkinScrollbar*>(FetchSkin(v));
    // A name that gives no scroll bar skin leaves the current skin and its name untouched.
    if (!s) return E_INVALIDARG;
    m_strSbSkin = v;
    m_pSkinSb = s;
    if (!loading) SDispatchMessage(WM_NCCALCSIZE, 0, 0);
    return S_OK;
}

HRESULT SPanel::OnAttrSbWidth(const SStringW& v, BOOL loading) {
    SLayoutSize s;
    if (!s.parse(v)) return E_INVALIDARG;
    m_nSbWid = s;
    if (!loading) SDispatchMessage(WM_NCCALCSIZE, 0, 0);
    return S_OK;
}

HRESULT SPanel::OnAttrSbArrowSize(const SStringW& v, BOOL) {
    SLayoutSize s;
    if (!s.parse(v)) return E_INVALIDARG;
    // The arrows lie inside the bar and don't affect its width, so unlike the bar width this needs
    // no new client area.
    m_nSbArrowSize = s;
    return S_OK;
}

HRESULT SPanel::OnAttrSbEnable(const SStringW& v, BOOL) {
    int n;
    if (!StrToIntEx(v, n)) return E_INVALIDARG;
    m_wBarEnable = n ? 3 : 0;
    return S_OK;
}

// ---- SScrollView ----

SScrollView::SScrollView() = default;

// Each direction is settled on its own: a fixed size or the client size is used directly, and -1
// marks one still to be measured. The measuring is given the known direction, so a view of fixed
// width can find the height its contents need at that width.
CSize SScrollView::CalcViewSize() {
    CRect rc = GetClientRect();
    int cx = -1, cy = -1;
    if (m_viewSize[0].isFixed()) cx = m_viewSize[0].toPixelSize(m_nScale);
    if (m_viewSize[0].isMatchParent()) cx = rc.Width();
    if (m_viewSize[1].isFixed()) cy = m_viewSize[1].toPixelSize(m_nScale);
    if (m_viewSize[1].isMatchParent()) cy = rc.Height();
    if (cx < 0 || cy < 0) {
        CSize want = MeasureChildren(cx >= 0 ? cx : -1, cy >= 0 ? cy : -1);
        if (cx < 0) cx = want.cx;
        if (cy < 0) cy = want.cy;
    }
    return CSize(std::max(0, cx), std::max(0, cy));
}

void SScrollView::UpdateScrollBar() {
    CRect inner = SWindow::GetClientRect();
    int sbw = GetSbWidth();
    bool needV = m_szView.cy > inner.Height();
    bool needH = m_szView.cx > inner.Width();
    // A bar takes room from the other direction and can make the second bar necessary. With 16
    // pixel bars, a 300 by 295 view in a 300 by 290 window needs the vertical bar, which leaves
    // 284 of the width, so the horizontal one is needed too.
    if (needV && !needH) needH = m_szView.cx > inner.Width() - sbw;
    if (needH && !needV) needV = m_szView.cy > inner.Height() - sbw;
    ShowScrollBar(SB_VERT, needV);
    ShowScrollBar(SB_HORZ, needH);
    CRect rc = GetClientRect();
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = std::max(0, m_szView.cy - 1);
    // For a bar that isn't needed the page is the whole view, which makes the last position 0: a
    // height of 200 gives 199 - 200 + 1.
    si.nPage = static_cast<UINT>(std::max(0, needV ? rc.Height() : m_szView.cy));
    si.nPos = needV ? m_ptOrigin.y : 0;
    SetScrollInfo(si, TRUE);
    si.nMax = std::max(0, m_szView.cx - 1);
    si.nPage = static_cast<UINT>(std::max(0, needH ? rc.Width() : m_szView.cx));
    si.nPos = needH ? m_ptOrigin.x : 0;
    SetScrollInfo(si, FALSE);
    CPoint old = m_ptOrigin;
    // Reads the origin back after SetScrollInfo has clamped it, so a shrinking view can't stay
    // scrolled past its end. At origin 300 with 200 visible, a view cut to 400 high comes back to
    // 200.
    m_ptOrigin = CPoint(needH ? m_siHor.nPos : 0, needV ? m_siVer.nPos : 0);
    if (old != m_ptOrigin) OnViewOriginChanged(old, m_ptOrigin);
}

void SScrollView::UpdateChildrenPosition() {
    // A call that arrives while the rounds are running skips them and only places the children,
    // which stops endless recursion.
    if (!m_bInUpdate) {
        m_bInUpdate = true;
        // A bar that appears narrows the client area, which may change a
        // view that follows it: a second round settles it.
        for (int round = 0; round < 2; ++round) {
            CRect before = GetClientRect();
            CSize sz = CalcViewSize();
            if (sz != m_szView) {
                CSize old = m_szView;
                m_szView = sz;
                OnViewSizeChanged(old, sz);
            }
            UpdateScrollBar();
            // An unchanged client area means that a second round would compute the same sizes.
            if (GetClientRect() == before) break;
        }
        m_bInUpdate = false;
    }
    // Children are placed last because GetChildrenLayoutRect depends on the settled view size and
    // origin.
    SPanel::UpdateChildrenPosition();
}

// The rectangle has the view's size, not the window's, and is moved against the scrolling: a
// client top of 10 with an origin of 50 gives a top of -40.
CRect SScrollView::GetChildrenLayoutRect() const {
    CRect rc = GetClientRect();
    return CRect(rc.left - m_ptOrigin.x, rc.top - m_ptOrigin.y, rc.left - m_ptOrigin.x + m_szView.cx,
                 rc.top - m_ptOrigin.y + m_szView.cy);
}

// Replaces whatever viewSize said with fixed pixels, so the view no longer follows the window or
// its contents. Negative sizes become 0.
void SScrollView::SetViewSize(CSize sz) {
    m_viewSize[0] = SLayoutSize(static_cast<float>(std::max(0, sz.cx)), SLayoutSize::px);
    m_viewSize[1] = SLayoutSize(static_cast<float>(std::max(0, sz.cy)), SLayoutSize::px);
    UpdateChildrenPosition();
    Invalidate();
}

// Sets both positions before syncing, so a diagonal move causes one OnViewOriginChanged and one
// layout instead of two. A direction without a bar is held at 0.
void SScrollView::SetViewOrigin(CPoint pt) {
    m_siHor.nPos = std::clamp<int>(pt.x, m_siHor.nMin, GetScrollMaxPos(FALSE));
    m_siVer.nPos = std::clamp<int>(pt.y, m_siVer.nMin, GetScrollMaxPos(TRUE));
    if (!HasScrollBar(FALSE)) m_siHor.nPos = 0;
    if (!HasScrollBar(TRUE)) m_siVer.nPos = 0;
    m_siHor.nTrackPos = m_siHor.nPos;
    m_siVer.nTrackPos = m_siVer.nPos;
    InvalidateRect(GetScrollBarRect(TRUE));
    InvalidateRect(GetScrollBarRect(FALSE));
    SyncOriginFromBars();
}

void SScrollView::SyncOriginFromBars() {
    CPoint now(HasScrollBar(FALSE) ? m_siHor.nPos : 0, HasScrollBar(TRUE) ? m_siVer.nPos : 0);
    // Leaves early so that a request which changes nothing causes no layout or repaint.
    if (now == m_ptOrigin) return;
    CPoint old = m_ptOrigin;
    m_ptOrigin = now;
    OnViewOriginChanged(old, now);
}

BOOL SScrollView::OnScroll(BOOL bVertical, UINT uCode, int nPos) {
    BOOL moved = SPanel::OnScroll(bVertical, uCode, nPos);
    if (moved) {
        SyncOriginFromBars();
        // Only thumb tracking asks for an immediate paint, so the contents keep up with the drag;
        // other steps wait for the ordinary repaint.
        if (uCode == SB_THUMBTRACK) ScrollUpdate();
    }
    return moved;
}

BOOL SScrollView::SetScrollPos(BOOL bVertical, int nNewPos, BOOL bRedraw) {
    BOOL moved = SPanel::SetScrollPos(bVertical, nNewPos, bRedraw);
    if (moved) SyncOriginFromBars();
    return moved;
}

void SScrollView::OnViewSizeChanged(CSize, CSize) {}

void SScrollView::OnViewOriginChanged(CPoint, CPoint) {
    // Calls the base version on purpose: a new origin changes neither view size nor bars, so the
    // children only have to move. An override that doesn't pass the call on has to move them
    // itself.
    SPanel::UpdateChildrenPosition();
    Invalidate();
}

HRESULT SScrollView::OnAttrViewSize(const SStringW& v, BOOL loading) {
    std::vector<SStringW> parts;
    SLayoutSize w, h;
    // Both halves are parsed into locals first, so a bad value in either leaves the old view size
    // in place.
    if (SplitString(v, L',', parts) != 2 || !w.parseSizeAttr(parts[0]) || !h.parseSizeAttr(parts[1]))
        return E_INVALIDARG;
    m_viewSize[0] = w, m_viewSize[1] = h;
    if (!loading) RequestRelayout();
    return S_FALSE;
}

}  // namespace SOUI
