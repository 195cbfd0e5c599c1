// SPanel: a window with scroll bars; SScrollView: a panel that scrolls a
// view larger than itself (its children live in the view).
//
// A panel keeps one SCROLLINFO per bar with Windows' meaning: positions run
// from nMin to nMax - nPage + 1 (nMax is the last unit of the content,
// nPage the units that show at once).  Subclasses say which bars show
// (ShowScrollBar) and what the range is (SetScrollInfo / SetScrollRange);
// the bars live in the non-client area: the client rectangle is the window
// less its margin and less the bars that show (WM_NCCALCSIZE), and the
// children are clipped to it.
//
// The bars are drawn with the scroll-bar skin ("sbSkin", the built-in one by
// default): its parts line up, line down, rail and thumb in the states
// normal 0, hover 1, pushed 2, disabled 3 and inactive 4.  The mouse works
// them as in Windows: a press on an arrow scrolls a line and repeats while
// held, a press on the rail scrolls a page towards the pointer and repeats,
// the thumb is dragged (SB_THUMBTRACK while it moves, SB_THUMBPOSITION and
// SB_ENDSCROLL at the release).  Every scroll goes through the virtual
// OnScroll, which subclasses override to move their content.
//
// Attributes: sbSkin (skin name), sbWidth (layout size; the skin's width by
// default), sbArrowSize (layout size; the bar width by default, 0 for no
// arrows), sbEnable ("0" disables both bars), updateInterval (ms between two
// forced repaints of ScrollUpdate, 40 by default), wheelLines (lines per
// wheel notch, 3).
#pragma once

#include "platform/soui/core/stimeline.h"
#include "platform/soui/ui/swnd.h"

namespace SOUI {

// Bars.
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_BOTH = 3;

// Scroll codes (the Windows values); the horizontal names are the same
// numbers.
constexpr UINT SB_LINEUP = 0;
constexpr UINT SB_LINELEFT = 0;
constexpr UINT SB_LINEDOWN = 1;
constexpr UINT SB_LINERIGHT = 1;
constexpr UINT SB_PAGEUP = 2;
constexpr UINT SB_PAGELEFT = 2;
constexpr UINT SB_PAGEDOWN = 3;
constexpr UINT SB_PAGERIGHT = 3;
constexpr UINT SB_THUMBPOSITION = 4;
constexpr UINT SB_THUMBTRACK = 5;
constexpr UINT SB_TOP = 6;
constexpr UINT SB_LEFT = 6;
constexpr UINT SB_BOTTOM = 7;
constexpr UINT SB_RIGHT = 7;
constexpr UINT SB_ENDSCROLL = 8;

// SCROLLINFO masks.
constexpr UINT SIF_RANGE = 0x1;
constexpr UINT SIF_PAGE = 0x2;
constexpr UINT SIF_POS = 0x4;
constexpr UINT SIF_DISABLENOSCROLL = 0x8;
constexpr UINT SIF_TRACKPOS = 0x10;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

struct SCROLLINFO {
    UINT cbSize = sizeof(SCROLLINFO);
    UINT fMask = 0;
    int nMin = 0;
    int nMax = 0;    // inclusive: the last unit of the content
    UINT nPage = 0;  // units that show at once; 0: none
    int nPos = 0;
    int nTrackPos = 0;
};

// The part of a bar under a point: one of the scroll codes SB_LINEUP,
// SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN (the rail before and after the thumb)
// and SB_THUMBTRACK (the thumb), or kSbPartNone.
constexpr int kSbPartNone = -1;

class SSkinScrollbar;

class SPanel : public SWindow {
    SOUI_CLASS_NAME(SPanel, SWindow, L"panel")

public:
    SPanel();
    ~SPanel() override;

    // ---- bars ----
    // Shows or hides a bar (SB_HORZ, SB_VERT, SB_BOTH); the client rectangle
    // is calculated again when that changes.
    BOOL ShowScrollBar(int wBar, BOOL bShow);
    BOOL HasScrollBar(BOOL bVertical) const;
    // A disabled bar draws in state 3 and takes no input.
    BOOL EnableScrollBar(int wBar, BOOL bEnable);
    BOOL IsScrollBarEnable(BOOL bVertical) const;
    // Sets the fields named by si.fMask; the position is then kept in its
    // range (0 when nPage is 0).
    void SetScrollInfo(SCROLLINFO si, BOOL bVertical);
    BOOL GetScrollInfo(SCROLLINFO* si, BOOL bVertical) const;
    const SCROLLINFO& GetScrollInfo(BOOL bVertical) const { return bVertical ? m_siVer : m_siHor; }
    // Clamped into the range; answers whether the position changed.
    virtual BOOL SetScrollPos(BOOL bVertical, int nNewPos, BOOL bRedraw);
    int GetScrollPos(BOOL bVertical) const;
    BOOL SetScrollRange(BOOL bVertical, int nMinPos, int nMaxPos, BOOL bRedraw);
    BOOL GetScrollRange(BOOL bVertical, int* lpMinPos, int* lpMaxPos) const;
    // The largest position: nMax - nPage + 1 (at least nMin).
    int GetScrollMaxPos(BOOL bVertical) const;

    // Scrolls by a code (SB_*), nPos for SB_THUMBTRACK and
    // SB_THUMBPOSITION.  The base moves the bar's position and repaints
    // the bar; TRUE when the position changed.
    virtual BOOL OnScroll(BOOL bVertical, UINT uCode, int nPos);
    // Pixels of one line (SB_LINEUP/SB_LINEDOWN and the wheel): 10 dp.
    virtual int GetScrollLineSize(BOOL bVertical);
    // Repaints the host now, at most once per updateInterval: for thumb
    // tracking, so that the content follows the thumb without painting on
    // every mouse move.
    void ScrollUpdate();
    void SetScrollUpdateInterval(UINT ms) { m_dwUpdateInterval = ms; }
    UINT GetScrollUpdateInterval() const { return m_dwUpdateInterval; }

    // ---- geometry of the bars (window coordinates) ----
    int GetSbWidth() const;
    int GetSbArrowSize() const;
    // The whole bar (empty when it does not show).
    CRect GetScrollBarRect(BOOL bVertical) const;
    // A part of a bar: SB_LINEUP, SB_LINEDOWN, SB_PAGEUP (rail before the
    // thumb), SB_PAGEDOWN (rail after it), SB_THUMBTRACK (the thumb).
    CRect GetSbPartRect(BOOL bVertical, UINT uPart) const;
    // The rail between the arrows.
    CRect GetSbRailwayRect(BOOL bVertical) const;
    // The part under a point, or kSbPartNone.
    int HitTestScrollBar(BOOL bVertical, CPoint pt) const;
    SSkinScrollbar* GetSbSkin() const { return m_pSkinSb; }
    // Mouse state of the bars: the part under the pointer and the part
    // pressed (kSbPartNone when none) and the bar they belong to.
    int GetSbHoverPart(BOOL* pbVertical = nullptr) const;
    int GetSbPressedPart(BOOL* pbVertical = nullptr) const;
    BOOL IsThumbDragging(BOOL bVertical) const;

    CRect GetClientRect() const override;
    BOOL OnNcHitTest(CPoint pt) override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"sbSkin", OnAttrSbSkin)
    ATTR_CUSTOM(L"sbWidth", OnAttrSbWidth)
    ATTR_CUSTOM(L"sbArrowSize", OnAttrSbArrowSize)
    ATTR_CUSTOM(L"sbEnable", OnAttrSbEnable)
    ATTR_INT(L"updateInterval", m_dwUpdateInterval, FALSE)
    ATTR_INT(L"wheelLines", m_nWheelLines, FALSE)
    SOUI_ATTRS_END()

protected:
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;
    void OnScaleChanged(int scale) override;
    void OnDestroy() override;
    // WM_NCCALCSIZE: the client rectangle is the window less its margin and
    // less the bars that show.
    virtual void OnNcCalcSize();
    // WM_NCPAINT: draws the bars that show.
    virtual void OnNcPaint(IRenderTarget* rt);
    // Draws one bar with the skin.
    void DrawScrollBar(IRenderTarget* rt, BOOL bVertical);
    // The state (0..4) a part of a bar is drawn in.
    int GetSbPartState(BOOL bVertical, UINT uPart) const;

    // Mouse on the bars (non-client messages, points in window coordinates).
    void OnNcLButtonDown(CPoint pt);
    void OnNcMouseMove(CPoint pt);
    void OnNcLButtonUp(CPoint pt);
    void OnNcMouseLeave();
    void SetSbHover(int part, BOOL bVertical);
    // One step of a held arrow or rail.
    void RepeatPressedPart();

    HRESULT OnAttrSbSkin(const SStringW& v, BOOL loading);
    HRESULT OnAttrSbWidth(const SStringW& v, BOOL loading);
    HRESULT OnAttrSbArrowSize(const SStringW& v, BOOL loading);
    HRESULT OnAttrSbEnable(const SStringW& v, BOOL loading);

    SCROLLINFO m_siVer, m_siHor;
    // Bits of SB_HORZ (1 << 0) and SB_VERT (1 << 1).
    DWORD m_wBarVisible = 0;
    DWORD m_wBarEnable = 3;
    CRect m_rcClient;  // from WM_NCCALCSIZE, window coordinates
    SLayoutSize m_nSbWid{-1.0f, SLayoutSize::px};
    SLayoutSize m_nSbArrowSize{-1.0f, SLayoutSize::px};
    SStringW m_strSbSkin;
    SAutoRefPtr<SSkinScrollbar> m_pSkinSb;
    UINT m_dwUpdateInterval = 40;
    int64_t m_lastScrollUpdate = -1;
    int m_nWheelLines = 3;
    int m_nWheelRest = 0;  // wheel delta below one notch, kept for the next

    // Mouse state of the bars.
    int m_sbHoverPart = kSbPartNone;
    BOOL m_bSbHoverVert = TRUE;
    int m_sbPressPart = kSbPartNone;
    BOOL m_bSbPressVert = TRUE;
    int m_nDragOffset = 0;  // pointer minus thumb start at the press
    CPoint m_ptLastMouse;

private:
    // Repeats a held arrow or rail on the host's frame ticks: the first
    // repeat after 300 ms, then every 50 ms.
    struct Repeater : ITimelineHandler {
        SPanel* owner = nullptr;
        int64_t next = 0;
        bool registered = false;
        void OnNextFrame() override;
    };
    void StartRepeat();
    void StopRepeat();
    Repeater m_repeater;
};

// A panel that scrolls a view: the view has its own size (viewSize) and the
// part at the view origin shows in the client rectangle.  Children are laid
// out in the view (their layout area is the view moved by the origin), so
// they scroll with it.  Bars show when the view is larger than the client
// area in that direction.
//
// viewSize="w,h": layout sizes; "full" (the default width) follows the
// client area, "wrap" (the default height) takes the children's size.
class SScrollView : public SPanel {
    SOUI_CLASS_NAME(SScrollView, SPanel, L"scrollview")

public:
    SScrollView();

    // The view size in pixels (fixes both directions).
    void SetViewSize(CSize sz);
    CSize GetViewSize() const { return m_szView; }
    // Clamped into 0 .. view - client; the children move with it.
    void SetViewOrigin(CPoint pt);
    CPoint GetViewOrigin() const { return m_ptOrigin; }

    CRect GetChildrenLayoutRect() const override;
    void UpdateChildrenPosition() override;
    BOOL OnScroll(BOOL bVertical, UINT uCode, int nPos) override;
    BOOL SetScrollPos(BOOL bVertical, int nNewPos, BOOL bRedraw) override;
    // Bars and ranges from the view and client sizes.
    void UpdateScrollBar();

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"viewSize", OnAttrViewSize)
    SOUI_ATTRS_END()

protected:
    virtual void OnViewSizeChanged(CSize szOld, CSize szNew);
    virtual void OnViewOriginChanged(CPoint ptOld, CPoint ptNew);
    // The view size the layout sizes give for the client area.
    CSize CalcViewSize();
    HRESULT OnAttrViewSize(const SStringW& v, BOOL loading);
    void SyncOriginFromBars();

    SLayoutSize m_viewSize[2] = {SLayoutSize(SIZE_MATCH_PARENT, SLayoutSize::px),
                                 SLayoutSize(SIZE_WRAP_CONTENT, SLayoutSize::px)};
    CSize m_szView;
    CPoint m_ptOrigin;
    bool m_bInUpdate = false;
};

}  // namespace SOUI
