// Item panels: the rows and tiles of list and tile views.  A panel is a
// window tree of its own, built from the view's template, that belongs to
// its view (the frame host) without being one of its children: the view
// places it (IItemContainer::OnItemGetRect), draws it (Draw) and passes it
// the mouse and keys (DoFrameEvent) with points relative to the panel.
// Inside, the panel is the container of its windows: it keeps their hover,
// capture and focus, and turns their repaints into repaints of the view.
//
// Events of the panel's windows go first to their own subscribers; one that
// no subscriber handled travels on wrapped in EventOfPanel (10006), fired
// by the view, and from there to the host.  A left-button press on a panel
// raises EventItemPanelClick (10007) from the panel after the window under
// the pointer has had the press.
//
// States: WndState_Hover while the pointer is over the panel, and the
// views set WndState_Check on the panels of selected positions
// (ModifyItemState).  Attributes: colorNormal (or colorBkgnd),
// colorSelected, colorHover fill the background by state; a skin draws in
// state 2 when selected, 1 when hovered.
#pragma once

#include "platform/soui/ui/sfocus.h"
#include "platform/soui/ui/sviewevents.h"
#include "platform/soui/ui/swnd.h"

namespace SOUI {

class SItemPanel;

// Creates the child windows of a layout element like SWindow's child
// creation, leaving out the elements named skip (a view's "template", a
// header's "items").
void CreateChildWindows(SWindow* parent, pugi::xml_node node, const char* skip);

// What an item panel asks of its view.
class IItemContainer {
public:
    virtual ~IItemContainer() = default;
    // A window of the panel took (bCapture) or let go of the mouse: the view
    // captures the host's mouse for itself and passes the messages on.
    virtual void OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) = 0;
    // The panel's rectangle in the view (window coordinates); FALSE when
    // the panel does not show.
    virtual BOOL OnItemGetRect(const SItemPanel* pItem, CRect& rcItem) = 0;
    // TRUE: repaints of the panel wait for the view's next paint.
    virtual BOOL IsItemRedrawDelay() = 0;
    // A window of the panel asked to be laid out again.
    virtual void OnItemRequestRelayout(SItemPanel* pItem) = 0;
};

// The focus inside a panel.  Views clear it when a panel loses its
// selection, and store and restore it when the view loses and regains the
// keyboard focus.
class SPanelFocusManager {
public:
    SWND GetFocusedHwnd() const { return m_focus.GetFocus(); }
    // Moves the focus to a window of the panel (null: no window), with
    // WM_KILLFOCUS / WM_SETFOCUS and the focus events (see sfocus.h).
    void SetFocusedHwnd(SWND swnd) { m_focus.SetFocus(swnd); }
    // Remembers the focused window and takes the focus away.
    void StoreFocusedView() { m_focus.StoreFocus(); }
    // Gives the focus back to the window remembered (when it is still there).
    void RestoreFocusedView() { m_focus.RestoreFocus(); }

private:
    friend class SItemPanel;
    SFocusManager m_focus;
};

class SItemPanel : public SWindow, public ISwndContainer {
    SOUI_CLASS_NAME(SItemPanel, SWindow, L"itempanel")

public:
    // A panel of pFrameHost (count 1, owned by the caller), built from
    // xmlNode when the node is not empty (adapters build an empty panel
    // from the template on their first binding).
    static SItemPanel* Create(SWindow* pFrameHost, pugi::xml_node xmlNode, IItemContainer* pItemContainer);

    SWindow* GetFrameHost() const { return m_pFrmHost; }
    IItemContainer* GetItemContainer() const { return m_pItemContainer; }

    // The position the panel shows.
    LPARAM GetItemIndex() const { return m_lpItemIndex; }
    void SetItemIndex(LPARAM lp) { m_lpItemIndex = lp; }
    ULONG_PTR GetItemData() const { return m_dwData; }
    void SetItemData(ULONG_PTR data) { m_dwData = data; }

    // Sets and clears state bits without events; the panel repaints unless
    // its updates are locked.
    void ModifyItemState(DWORD dwStateAdd, DWORD dwStateRemove);
    // While locked, repaints of the panel are dropped (the view paints the
    // bound panel afterwards).  Locks nest.
    void LockUpdate() { ++m_nUpdateLock; }
    void UnlockUpdate() {
        if (m_nUpdateLock > 0) --m_nUpdateLock;
    }
    BOOL IsUpdateLocked() const { return m_nUpdateLock > 0; }
    // Colorizes the panel's windows (UM_SETCOLORIZE) when the colour
    // differs from the one they have.
    void SetColorizeColor(COLORREF cr);
    COLORREF GetColorizeColor() const { return m_crColorize; }

    // Shows or hides the panel for its view, without the events and the
    // relayout of SetVisible (a hidden panel's windows lose hover, capture
    // and focus).
    void ShowPanel(BOOL bShow);
    // The panel's rectangle in the view (empty when it does not show).
    CRect GetItemRect() const;
    // Draws the panel with its top-left corner at rc's.
    void Draw(IRenderTarget* rt, const CRect& rc);
    // A message from the view; mouse points relative to the panel.  Mouse
    // messages go to the window under the point (or the one holding the
    // capture), keys to the panel's focused window, others to the panel.
    // IsMsgHandled() tells afterwards whether a window took it.
    LRESULT DoFrameEvent(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // The window of the panel under a point relative to the panel.
    SWND HitTest(CPoint pt) { return SwndFromPoint(pt); }
    SPanelFocusManager* GetFocusManager() { return &m_focusMgr; }
    // Lays the panel's windows out now when one asked for it.
    void UpdateLayoutIfNeeded();
    CSize GetDesiredSize(int wRoom, int hRoom) override;

    // ISwndContainer
    HWND GetHostHwnd() override;
    BOOL OnFireEvent(EventArgs& evt) override;
    void OnRedraw(const CRect& rc) override;
    void OnRelayoutRequested() override;
    SWND OnSetSwndCapture(SWND swnd) override;
    BOOL OnReleaseSwndCapture() override;
    SWND GetCapture() override { return m_capture; }
    SWND GetFocus() override { return m_focusMgr.GetFocusedHwnd(); }
    void OnSetSwndFocus(SWND swnd) override { m_focusMgr.SetFocusedHwnd(swnd); }
    SWND GetHover() override { return m_hover; }
    BOOL RegisterTimelineHandler(ITimelineHandler* h) override;
    BOOL UnregisterTimelineHandler(ITimelineHandler* h) override;
    void OnSwndDestroyed(SWND swnd) override;
    IRenderTarget* OnGetRenderTarget(const CRect& rc) override {
        return OnGetRenderTarget(rc, OLEDC_PAINTBKGND);
    }
    IRenderTarget* OnGetRenderTarget(const CRect& rc, UINT flags) override;
    void OnReleaseRenderTarget(IRenderTarget* rt) override;
    // Input services of the view's host, in its coordinates.
    BOOL IsFocusFromKeyboard() override;
    BOOL RegisterDragDrop(SWND swnd, IDropTarget* target) override;
    BOOL RevokeDragDrop(SWND swnd) override;
    BOOL OnCreateCaret(SWND swnd, int w, int h, COLORREF color) override;
    void OnShowCaret(SWND swnd, BOOL show) override;
    void OnSetCaretPos(SWND swnd, int x, int y) override;
    void OnDestroyCaret(SWND swnd) override;
    BOOL SetSwndTimer(SWND swnd, UINT id, UINT ms) override;
    BOOL KillSwndTimer(SWND swnd, UINT id) override;
    // The tip of the panel's window under pt (relative to the panel), its
    // rectangle in the view's coordinates.
    BOOL OnUpdateToolTip(CPoint pt, SwndToolTipInfo& info) override;

    SOUI_ATTRS_BEGIN()
    ATTR_COLOR(L"colorNormal", m_crBg, TRUE)
    ATTR_COLOR(L"colorSelected", m_crSelBk, TRUE)
    ATTR_COLOR(L"colorHover", m_crHover, TRUE)
    SOUI_ATTRS_END()

protected:
    SItemPanel(SWindow* pFrameHost, IItemContainer* pItemContainer);
    ~SItemPanel() override;
    void DrawBackground(IRenderTarget* rt, const CRect& rc) override;
    void UpdateChildrenPosition() override;
    void SetHoverChild(SWND hover, WPARAM wp, LPARAM lp);

    SWindow* m_pFrmHost;
    IItemContainer* m_pItemContainer;
    LPARAM m_lpItemIndex = -1;
    ULONG_PTR m_dwData = 0;
    int m_nUpdateLock = 0;
    bool m_bNeedLayout = true;
    COLORREF m_crSelBk = CR_INVALID;
    COLORREF m_crHover = CR_INVALID;
    COLORREF m_crColorize = 0;
    // The view's host container (null outside a host).
    ISwndContainer* HostContainer() const { return m_pFrmHost ? m_pFrmHost->GetContainer() : nullptr; }

    SWND m_capture = nullptr, m_hover = nullptr;
    SPanelFocusManager m_focusMgr;
    CPoint m_rtOffset;
};

}  // namespace SOUI
