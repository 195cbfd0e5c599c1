// SWindow: a window of the toolkit's tree, drawn into its host's render
// target.  It carries its layout parameters (see slayout.h), its state
// (WndState_* bits), text, colours, fonts and background skin, its events,
// and a message map (ProcessSwndMessage) that controls extend:
//
//   class SMyCtrl : public SWindow {
//       SOUI_CLASS_NAME(SMyCtrl, SWindow, L"myctrl")
//   protected:
//       BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override {
//           MESSAGE_HANDLER_EX(WM_KEYDOWN, OnKey)
//           return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
//       }
//   };
//
// Messages to a window carry window coordinates of the host's client
// area: mouse messages have the point in lParam (MAKELPARAM).  WM_PAINT has
// the render target in wParam.  UM_SETSCALE (wParam = scale) re-lays the
// subtree out at that scale and fetches its skins again; UM_SETLANGUAGE
// translates the texts again.
// A window gets WM_NCCALCSIZE when its rectangle changes and WM_SIZE
// (lParam: the client size) when its size changes, both before its
// children are laid out; WM_SHOWWINDOW (wParam: shown) when its visibility
// changes; WM_DESTROY when it is destroyed (the base calls OnDestroy).
//
// Layout attributes on a container: layout="vbox|hbox|grid" (absolute
// positions from "pos" otherwise), interval (linear gap), gravity
// ("left|center|right" / "top|center|bottom" across the line), columnCount,
// xInterval, yInterval (grid gaps).  On a child: pos, offset, size, width,
// height, weight (share of the space left in a line), extend
// ("l,t,r,b" outer spacing in lines and grids), layout_gravity.  On any
// window: margin (a border inside the window rectangle that the client
// area excludes), padding (between the client area and text and
// children), display ("0": an invisible window takes no space in lines and
// grids).
#pragma once

#include <functional>
#include <vector>

#include "platform/soui/core/sdragdrop.h"
#include "platform/soui/core/sevent.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/smsgmap.h"
#include "platform/soui/core/stimeline.h"
#include "platform/soui/ui/slayout.h"
#include "platform/soui/ui/srender.h"
#include "platform/soui/ui/sskin.h"

namespace SOUI {

class SWindow;

// The point of a mouse message (lParam: x low, y high, both signed).
inline CPoint PointFromLParam(LPARAM lp) {
    return CPoint(static_cast<short>(LOWORD(static_cast<uintptr_t>(lp))),
                  static_cast<short>(HIWORD(static_cast<uintptr_t>(lp))));
}
using SWND = SWindow*;
using ULONG_PTR = uintptr_t;

// Events of windows.
SEVENT_BEGIN(EventCmd, 10000, on_command)
SEVENT_END()
SEVENT_BEGIN(EventSwndStateChanged, 8106, on_state_changed)
DWORD dwOldState = 0;
DWORD dwNewState = 0;
bool CheckState(DWORD bit) const {
    return (dwOldState & bit) != (dwNewState & bit);
}
SEVENT_END()
SEVENT_BEGIN(EventSwndMouseHover, 9000, on_mouse_hover)
SEVENT_END()
SEVENT_BEGIN(EventSwndMouseLeave, 9001, on_mouse_leave)
SEVENT_END()
SEVENT_BEGIN(EventTabSelChanging, 11000, on_tab_sel_changing)
int uOldSel = -1;
int uNewSel = -1;
BOOL bCancel = FALSE;
SEVENT_END()
SEVENT_BEGIN(EventTabSelChanged, 11001, on_tab_sel_changed)
int uOldSel = -1;
int uNewSel = -1;
SEVENT_END()

// What a window tree needs of its host.
class ISwndContainer {
public:
    virtual ~ISwndContainer() = default;
    virtual HWND GetHostHwnd() = 0;
    // Events that bubble out of the tree (the host's _HandleEvent).
    virtual BOOL OnFireEvent(EventArgs& evt) = 0;
    virtual void OnRedraw(const CRect& rc) = 0;
    virtual void OnRelayoutRequested() = 0;
    virtual SWND OnSetSwndCapture(SWND swnd) = 0;
    virtual BOOL OnReleaseSwndCapture() = 0;
    virtual SWND GetCapture() = 0;
    virtual SWND GetFocus() = 0;
    // Moves the focus (null: none); a host sends the focus messages and
    // events of sfocus.h.
    virtual void OnSetSwndFocus(SWND swnd) = 0;
    virtual SWND GetHover() = 0;
    virtual BOOL RegisterTimelineHandler(ITimelineHandler* h) = 0;
    virtual BOOL UnregisterTimelineHandler(ITimelineHandler* h) = 0;
    // Called when a window leaves the tree or is hidden (capture, hover,
    // focus let go).
    virtual void OnSwndDestroyed(SWND swnd) = 0;
    // The host's target clipped to rc with the tree under rc drawn, for
    // drawing outside a paint; null without one.  Released with
    // OnReleaseRenderTarget.
    virtual IRenderTarget* OnGetRenderTarget(const CRect& rc) = 0;
    virtual void OnReleaseRenderTarget(IRenderTarget* rt) = 0;

    // ---- input (sfocus.h, shostinput.h); the defaults are for containers
    // that offer none of it ----
    // The target with the flags of SWindow::GetRenderTarget.
    virtual IRenderTarget* OnGetRenderTarget(const CRect& rc, UINT flags) {
        (void)flags;
        return OnGetRenderTarget(rc);
    }
    // The message loop of the container's thread (message filters go there).
    virtual SMessageLoop* GetMsgLoop() { return SMessageLoop::GetCurrent(); }
    // Whether the focus reached its window by the keyboard.
    virtual BOOL IsFocusFromKeyboard() { return FALSE; }
    // Drop targets of windows of the tree (the container holds a reference).
    virtual BOOL RegisterDragDrop(SWND, IDropTarget*) { return FALSE; }
    virtual BOOL RevokeDragDrop(SWND) { return FALSE; }
    // The caret (one per container, owned by the window that made it;
    // client coordinates of the host).
    virtual BOOL OnCreateCaret(SWND, int, int, COLORREF) { return FALSE; }
    virtual void OnShowCaret(SWND, BOOL) {}
    virtual void OnSetCaretPos(SWND, int, int) {}
    virtual void OnDestroyCaret(SWND) {}
    // Window timers: WM_TIMER with the window's id to the window's map.
    virtual BOOL SetSwndTimer(SWND, UINT, UINT) { return FALSE; }
    virtual BOOL KillSwndTimer(SWND, UINT) { return FALSE; }
};

// What OnUpdateToolTip answers: the window the tip belongs to, a cookie
// telling tips of one window apart (items of a view), the rectangle the tip
// covers (host client coordinates) and its text.
struct SwndToolTipInfo {
    SWindow* swnd = nullptr;
    DWORD dwCookie = 0;
    CRect rcTarget;
    SStringW strTip;
};

// GetRenderTarget flags.
constexpr UINT OLEDC_NODRAW = 0;      // the host's image as it is
constexpr UINT OLEDC_PAINTBKGND = 1;  // the tree under the rectangle drawn first
constexpr UINT OLEDC_OFFSCREEN = 2;   // a separate target, copied into the host's image on release

// Tree walking (GetWindow).
enum { GSW_FIRSTCHILD = 0, GSW_LASTCHILD, GSW_PREVSIBLING, GSW_NEXTSIBLING, GSW_PARENT, GSW_OWNER };

enum SLayoutType { kLayoutAbsolute, kLayoutVBox, kLayoutHBox, kLayoutGrid };

// What BeforePaint changed in a target, for AfterPaint to put back.
struct SPainter {
    SAutoRefPtr<IFont> oldFont;
    COLORREF oldTextColor = 0;
};

class SWindow : public SObject {
    SOUI_CLASS_NAME_EX(SWindow, SObject, L"window", OT_WINDOW)

public:
    SWindow();

    // ---- tree ----
    SWindow* GetParent() const { return m_pParent; }
    SWindow* GetRoot() const;
    SWindow* GetWindow(int code) const;
    int GetChildrenCount() const { return static_cast<int>(m_children.size()); }
    SWindow* GetChild(int index) const;
    // Adds a child (the tree takes the caller's reference: the child is
    // released when destroyed) after insertAfter (null: last; the first
    // child when insertAfter is this window).
    void InsertChild(SWindow* child, SWindow* insertAfter = nullptr);
    // Removes a child from the tree without destroying it (the caller takes
    // the tree's reference).
    BOOL RemoveChild(SWindow* child);
    BOOL DestroyChild(SWindow* child);
    void DestroyAllChildren();
    // Creates children from XML text, the templates expanded; an element
    // whose tag has no window class is left out (and logged).  FALSE when
    // the text is not XML.
    BOOL CreateChildren(const SStringW& xml);
    // Any depth, breadth first; nameless search answers null.
    SWindow* FindChildByName(const SStringW& name, int depth = -1) const;
    SWindow* FindChildByID(int id, int depth = -1) const;
    // Typed lookup: null, and a log line "FindChildByName2 Failed, no window
    // of class ...", when the window found is not a T.
    template <class T>
    T* FindChildByName2(const SStringW& name, int depth = -1) const {
        SWindow* w = FindChildByName(name, depth);
        if (!w) return nullptr;
        if (!w->IsClass(T::GetClassName())) {
            LogClassMismatch(name, T::GetClassName());
            return nullptr;
        }
        return static_cast<T*>(w);
    }
    template <class T>
    T* FindChildByID2(int id, int depth = -1) const {
        SWindow* w = FindChildByID(id, depth);
        return w && w->IsClass(T::GetClassName()) ? static_cast<T*>(w) : nullptr;
    }
    // The deepest visible window under a point (window coordinates), this
    // one when no child takes it; null when outside.  Windows with
    // msgTransparent do not take points.
    SWindow* SwndFromPoint(CPoint pt, bool includeMsgTransparent = false);

    ISwndContainer* GetContainer() const;
    // The native window of the host (null outside a host).
    HWND GetHostHwnd() const {
        ISwndContainer* c = GetContainer();
        return c ? c->GetHostHwnd() : nullptr;
    }
    void SetContainer(ISwndContainer* container);
    SWND GetSwnd() { return this; }
    SWindow* GetOwner() const { return m_pOwner; }
    void SetOwner(SWindow* owner) { m_pOwner = owner; }

    // ---- state and content ----
    DWORD GetState() const { return m_dwState; }
    // Sets and clears state bits; fires EventSwndStateChanged and calls
    // OnStateChanged when the state changes.  Answers the old state.
    DWORD ModifyState(DWORD add, DWORD remove, BOOL redraw = TRUE);
    void SetVisible(BOOL show, BOOL redraw = TRUE);
    // checkParents: visible only when every ancestor is visible too.
    BOOL IsVisible(BOOL checkParents = FALSE) const;
    BOOL IsDisplay() const { return m_bDisplay; }
    void EnableWindow(BOOL enable, BOOL redraw = TRUE);
    BOOL IsDisabled(BOOL checkParents = FALSE) const;
    void SetCheck(BOOL check);
    BOOL IsChecked() const { return (m_dwState & WndState_Check) != 0; }
    // The text as set (raw), or translated in the window's context.
    virtual SStringW GetWindowText(BOOL rawText = FALSE) const;
    virtual void SetWindowText(const SStringW& text);
    void SetToolTipText(const SStringW& tip) { m_strToolTip = tip; }
    const SStringW& GetToolTipText() const { return m_strToolTip; }
    ULONG_PTR GetUserData() const { return m_uData; }
    ULONG_PTR SetUserData(ULONG_PTR data) {
        ULONG_PTR old = m_uData;
        m_uData = data;
        return old;
    }
    // The translation context: the nearest "trCtx" up the tree.
    SStringW GetTrCtx() const;

    // Skins: the background skin and its name (fetched again at a new scale).
    SSkinObj* GetSkin() const { return m_pBgSkin; }
    void SetSkin(SSkinObj* skin);
    void SetWindowRgn(IRegion* rgn, BOOL redraw = TRUE);
    IRegion* GetWindowRgn() const { return m_rgn; }

    // Focus and capture go through the container.
    void SetFocus();
    void KillFocus();
    BOOL IsFocused() const;
    SWND SetCapture();
    BOOL ReleaseCapture();

    // ---- geometry (swndlayout.cpp) ----
    CRect GetWindowRect() const { return m_rcWindow; }
    void GetWindowRect(RECT* rc) const { *rc = m_rcWindow; }
    // The window rectangle less the margin.
    virtual CRect GetClientRect() const;
    void GetClientRect(RECT* rc) const { *rc = GetClientRect(); }
    // Where text is drawn: the client rectangle less the padding.
    virtual CRect GetTextRect() const;
    // Where children are laid out (the client rectangle less the padding).
    virtual CRect GetChildrenLayoutRect() const;
    // The size the window wants with the given room (content + padding +
    // margin); -1 for room that is not limited.
    virtual CSize GetDesiredSize(int wParent, int hParent);
    // A fixed rectangle (the window leaves layout positioning), or null to
    // return to it.
    void Move(const RECT* rc);
    void Move(int x, int y, int cx, int cy) {
        CRect r(x, y, x + cx, y + cy);
        Move(&r);
    }
    BOOL IsFloat() const { return m_bFloat; }
    // Places the window (layout) and lays its children out.
    void OnRelayout(const CRect& rc);
    // Lays the children out again now.
    virtual void UpdateChildrenPosition();
    // Asks the host to lay the tree out again before the next paint.
    void RequestRelayout();
    // Lays the whole tree out now (from the root).
    void UpdateLayout();
    void Invalidate();
    void InvalidateRect(const CRect& rc);

    // ---- layout parameters ----
    SLayoutType GetLayoutType() const { return m_layoutType; }
    const SPosItems& GetPosItems() const { return m_pos; }
    void SetPosItems(const SPosItems& pos) { m_pos = pos; }
    const SLayoutSize& GetLayoutWidth() const { return m_width; }
    const SLayoutSize& GetLayoutHeight() const { return m_height; }

    // ---- scale and language ----
    int GetScale() const { return m_nScale; }
    // Sets the scale of this subtree (fonts and skins fetched again, then
    // OnScaleChanged) without laying it out.
    void SetScaleTree(int scale);

    // ---- messages and events ----
    LRESULT SDispatchMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
    // The same, telling in *pHandled whether the window's map took the
    // message (containers that route input on use it).
    LRESULT SDispatchMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL* pHandled);
    // TRUE when a point (window coordinates) lies in the window's
    // non-client area (scroll bars): the host then sends the mouse message
    // in its WM_NC* form.  No non-client area by default.
    virtual BOOL OnNcHitTest(CPoint pt);
    SEventSet* GetEventSet() { return &m_evtSet; }
    // Fires in this window's set; when the event bubbles, then to the
    // owner (when set) or the host.
    // Virtual: a window that owns another (a combo box its drop list) sees
    // the events that window passes on to it here.
    virtual BOOL FireEvent(EventArgs& evt);
    BOOL FireCommand();
    BOOL IsMsgHandled() const { return m_bMsgHandled; }
    void SetMsgHandled(BOOL handled) { m_bMsgHandled = handled; }
    BOOL IsMsgTransparent() const { return m_bMsgTransparent; }

    // ---- drawing ----
    // Draws the window and its children (clipped to the window, and to the
    // client rectangle with clipClient), then its non-client part
    // (WM_NCPAINT, wParam the target).
    void DrawTree(IRenderTarget* rt, const CRect& rcDirty);
    // What lies beneath this window inside rc (host coordinates): the tree
    // from the root in drawing order up to, not including, this window.
    void PaintBackground(IRenderTarget* rt, const CRect& rc);
    // What lies above this window inside rc: the windows drawn after it
    // (its later siblings and those of its ancestors), without the
    // ancestors' own backgrounds.
    void PaintForeground2(IRenderTarget* rt, const CRect& rc);
    // Draws the window's own background and content.
    virtual void OnPaint(IRenderTarget* rt);
    virtual void DrawBackground(IRenderTarget* rt, const CRect& rc);
    virtual void DrawText(IRenderTarget* rt, const SStringW& text, CRect& rc, UINT format);
    // The format of the window's text (align, valign, multiLines, dotted).
    virtual UINT GetTextAlign() const;
    // Selects the font and text colour of the current state into rt;
    // AfterPaint restores what was there.
    void BeforePaint(IRenderTarget* rt, SPainter& painter);
    void AfterPaint(IRenderTarget* rt, SPainter& painter);
    // The font and text colour of the current state.
    IFont* GetStateFont();
    COLORREF GetStateTextColor() const;
    // The host's render target for drawing part of a window outside a paint:
    // clipped to rc (within the window); with OLEDC_PAINTBKGND the tree under
    // rc is drawn first, with OLEDC_OFFSCREEN the drawing goes to a separate
    // target (holding the host's pixels, or the tree with OLEDC_PAINTBKGND)
    // that is copied into the host's image on release.  What is drawn stays
    // in the host's image.  Null without a host.  Release it with
    // ReleaseRenderTarget.
    IRenderTarget* GetRenderTarget(const CRect& rc, UINT flags = OLEDC_NODRAW);
    void ReleaseRenderTarget(IRenderTarget* rt);
    // Selects the window's font and text colour into rt without keeping what
    // was there (for a measuring target, such as a 0x0 one).
    void BeforePaintEx(IRenderTarget* rt);

    // ---- input (swndinput.cpp) ----
    // "focusable": the window takes the focus when pressed and is a tab stop.
    BOOL IsFocusable() const { return m_bFocusable; }
    void SetFocusable(BOOL focusable) { m_bFocusable = focusable != FALSE; }
    // The SC_WANT* keys (sfocus.h) the window handles itself; none here.
    virtual UINT OnGetDlgCode() const { return 0; }
    // Sets the cursor for a point over the window (window coordinates): the
    // "cursor" attribute's shape, else the arrow.  TRUE when set.  Called on
    // WM_SETCURSOR (lParam: the point).
    virtual BOOL OnSetCursor(const CPoint& pt);
    // The tip at pt: the "tip" attribute (translated) over the whole window;
    // FALSE without one.
    virtual BOOL OnUpdateToolTip(CPoint pt, SwndToolTipInfo& info);
    // Marks the focus (a dotted rectangle inside the client area) when the
    // window is focusable, has the focus and reached it by the keyboard.
    virtual void DrawFocus(IRenderTarget* rt);
    // "trackMouseEvent": the window raises EventSwndMouseHover (9000) and
    // EventSwndMouseLeave (9001).
    BOOL IsTrackMouseEvent() const { return m_bTrackMouseEvent; }
    // Timers of the window: WM_TIMER (wParam: id) to its map every ms
    // milliseconds while it is in the tree.  FALSE outside a host.
    BOOL SetTimer(UINT id, UINT ms);
    BOOL KillTimer(UINT id);
    // A number that no other window of the process has (tooltip ids).
    DWORD GetSwndId() const { return m_dwSwndId; }

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"pos", OnAttrPos)
    ATTR_CUSTOM(L"offset", OnAttrOffset)
    ATTR_CUSTOM(L"size", OnAttrSize)
    ATTR_CUSTOM(L"width", OnAttrWidth)
    ATTR_CUSTOM(L"height", OnAttrHeight)
    ATTR_CUSTOM(L"margin", OnAttrMargin)
    ATTR_CUSTOM(L"padding", OnAttrPadding)
    ATTR_CUSTOM(L"extend", OnAttrExtend)
    ATTR_CUSTOM(L"layout", OnAttrLayout)
    ATTR_CUSTOM(L"interval", OnAttrInterval)
    ATTR_CUSTOM(L"xInterval", OnAttrXInterval)
    ATTR_CUSTOM(L"yInterval", OnAttrYInterval)
    ATTR_INT(L"columnCount", m_nColumns, FALSE)
    ATTR_FLOAT(L"weight", m_fWeight, FALSE)
    ATTR_ENUM_BEGIN(L"gravity", int, FALSE)
    ATTR_ENUM_VALUE(L"left", 0)
    ATTR_ENUM_VALUE(L"top", 0)
    ATTR_ENUM_VALUE(L"center", 1)
    ATTR_ENUM_VALUE(L"right", 2)
    ATTR_ENUM_VALUE(L"bottom", 2)
    ATTR_ENUM_END(m_nGravity)
    ATTR_ENUM_BEGIN(L"layout_gravity", int, FALSE)
    ATTR_ENUM_VALUE(L"left", 0)
    ATTR_ENUM_VALUE(L"top", 0)
    ATTR_ENUM_VALUE(L"center", 1)
    ATTR_ENUM_VALUE(L"right", 2)
    ATTR_ENUM_VALUE(L"bottom", 2)
    ATTR_ENUM_END(m_nLayoutGravity)
    ATTR_CUSTOM(L"visible", OnAttrVisible)
    ATTR_CUSTOM(L"show", OnAttrVisible)
    ATTR_BOOL(L"display", m_bDisplay, FALSE)
    ATTR_CUSTOM(L"enable", OnAttrEnable)
    ATTR_CUSTOM(L"text", OnAttrText)
    ATTR_STRINGW(L"tip", m_strToolTip, FALSE)
    ATTR_STRINGW(L"trCtx", m_strTrCtx, FALSE)
    ATTR_CUSTOM(L"skin", OnAttrSkin)
    ATTR_COLOR(L"colorBkgnd", m_crBg, TRUE)
    ATTR_COLOR(L"colorText", m_crText[0], TRUE)
    ATTR_COLOR(L"colorTextHover", m_crText[1], TRUE)
    ATTR_COLOR(L"colorTextPush", m_crText[2], TRUE)
    ATTR_COLOR(L"colorTextDisable", m_crText[3], TRUE)
    ATTR_STRINGW(L"font", m_strFont[0], TRUE)
    ATTR_STRINGW(L"fontHover", m_strFont[1], TRUE)
    ATTR_STRINGW(L"fontPush", m_strFont[2], TRUE)
    ATTR_ENUM_BEGIN(L"align", UINT, TRUE)
    ATTR_ENUM_VALUE(L"left", DT_LEFT)
    ATTR_ENUM_VALUE(L"center", DT_CENTER)
    ATTR_ENUM_VALUE(L"right", DT_RIGHT)
    ATTR_ENUM_END(m_uAlign)
    ATTR_ENUM_BEGIN(L"valign", UINT, TRUE)
    ATTR_ENUM_VALUE(L"top", 0)
    ATTR_ENUM_VALUE(L"middle", DT_VCENTER)
    ATTR_ENUM_VALUE(L"center", DT_VCENTER)
    ATTR_ENUM_VALUE(L"bottom", DT_BOTTOM)
    ATTR_ENUM_END(m_uVAlign)
    ATTR_INT(L"textMode", m_nTextMode, TRUE)
    ATTR_BOOL(L"multiLines", m_bMultiLines, TRUE)
    ATTR_BOOL(L"dotted", m_bDotted, TRUE)
    ATTR_BOOL(L"msgTransparent", m_bMsgTransparent, FALSE)
    ATTR_INT(L"data", m_uData, FALSE)
    ATTR_INT(L"alpha", m_nAlpha, TRUE)
    ATTR_BOOL(L"checked", m_bInitChecked, TRUE)
    ATTR_BOOL(L"clipClient", m_bClipClient, TRUE)
    ATTR_BOOL(L"focusable", m_bFocusable, FALSE)
    ATTR_BOOL(L"trackMouseEvent", m_bTrackMouseEvent, FALSE)
    ATTR_STRINGW(L"cursor", m_strCursor, FALSE)
    ATTR_BOOL(L"cache", m_bCacheDraw, TRUE)
    SOUI_ATTRS_END()

protected:
    ~SWindow() override;

    // The message map.  The base handles paint, mouse (state, capture and
    // the command on a click), hover/leave, the scale, language and
    // colorize messages.
    virtual BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

    virtual void OnLButtonDown(UINT flags, CPoint pt);
    virtual void OnLButtonUp(UINT flags, CPoint pt);
    virtual void OnLButtonDbClick(UINT flags, CPoint pt);
    virtual void OnRButtonDown(UINT flags, CPoint pt);
    virtual void OnMouseMove(UINT flags, CPoint pt);
    virtual void OnMouseHover(UINT flags, CPoint pt);
    virtual void OnMouseLeave();
    // TRUE when the window used the wheel (otherwise it goes to the parent).
    virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint pt);
    // A completed click: fires the command.
    virtual void OnClick();
    virtual void OnStateChanged(DWORD oldState, DWORD newState);
    virtual void OnScaleChanged(int scale);
    virtual void OnLanguageChanged();
    virtual void OnColorize(COLORREF cr);
    virtual void OnDestroy();
    // Painting one window (swndinput.cpp): WM_ERASEBKGND (a window answering
    // non-zero painted its own background), WM_PAINT, then the focus mark.
    void PaintSelf(IRenderTarget* rt);
    // A "cache" window's tree drawn from its image (made again when dirty).
    void DrawCached(IRenderTarget* rt);
    // Marks the images of this window and of its cached ancestors dirty.
    void MarkCacheDirty();
    // After the attributes and children of the XML element.
    void OnInitFinished(pugi::xml_node node) override;
    BOOL CreateChildren(pugi::xml_node node) override;
    HRESULT AfterAttribute(const SStringW& name, const SStringW& value, BOOL bLoading, HRESULT hr) override;

    // Layout of the children in each layout kind.
    CSize MeasureChild(SWindow* child, int wRoom, int hRoom);
    void LayoutAbsolute(const CRect& rc);
    void LayoutLinear(const CRect& rc, bool vertical);
    void LayoutGrid(const CRect& rc);
    CSize MeasureChildren(int wRoom, int hRoom);
    bool TakesSpace() const { return m_bVisible || m_bDisplay; }
    CRect ExtendPx() const;

    HRESULT OnAttrPos(const SStringW& v, BOOL loading);
    HRESULT OnAttrOffset(const SStringW& v, BOOL loading);
    HRESULT OnAttrSize(const SStringW& v, BOOL loading);
    HRESULT OnAttrWidth(const SStringW& v, BOOL loading);
    HRESULT OnAttrHeight(const SStringW& v, BOOL loading);
    HRESULT OnAttrMargin(const SStringW& v, BOOL loading);
    HRESULT OnAttrPadding(const SStringW& v, BOOL loading);
    HRESULT OnAttrExtend(const SStringW& v, BOOL loading);
    HRESULT OnAttrLayout(const SStringW& v, BOOL loading);
    HRESULT OnAttrInterval(const SStringW& v, BOOL loading);
    HRESULT OnAttrXInterval(const SStringW& v, BOOL loading);
    HRESULT OnAttrYInterval(const SStringW& v, BOOL loading);
    HRESULT OnAttrVisible(const SStringW& v, BOOL loading);
    HRESULT OnAttrEnable(const SStringW& v, BOOL loading);
    HRESULT OnAttrText(const SStringW& v, BOOL loading);
    HRESULT OnAttrSkin(const SStringW& v, BOOL loading);
    // A skin by name at the window's scale (null when none).
    SSkinObj* FetchSkin(const SStringW& name) const;
    static bool ParseRect4(const SStringW& v, SLayoutSize out[4]);
    static void LogClassMismatch(const SStringW& name, LPCWSTR cls);

    SWindow* m_pParent = nullptr;
    std::vector<SWindow*> m_children;  // one reference each
    SWindow* m_pOwner = nullptr;
    ISwndContainer* m_pContainer = nullptr;

    DWORD m_dwState = WndState_Normal;
    bool m_bVisible = true;
    bool m_bDisplay = true;
    bool m_bInitChecked = false;
    bool m_bMsgTransparent = false;
    BOOL m_bMsgHandled = FALSE;
    bool m_bFloat = false;
    bool m_bMultiLines = false;
    bool m_bDotted = false;
    bool m_bClipClient = false;  // children are clipped to the client rectangle
    bool m_bFocusable = false;
    bool m_bTrackMouseEvent = false;
    bool m_bCacheDraw = false;  // "cache": drawn once into m_cacheRT until invalidated
    bool m_bCacheDirty = true;
    bool m_bBkgndErased = false;  // the paint in progress had WM_ERASEBKGND handled
    DWORD m_dwSwndId = 0;
    SStringW m_strCursor;
    SAutoRefPtr<IRenderTarget> m_cacheRT;
    bool m_bInCache = false;  // drawing into m_cacheRT

    SStringW m_strText;    // raw
    SStringW m_strTextTr;  // translated
    SStringW m_strToolTip;
    SStringW m_strTrCtx;
    ULONG_PTR m_uData = 0;
    SEventSet m_evtSet;

    CRect m_rcWindow;
    SPosItems m_pos;
    double m_fOffsetX = 0, m_fOffsetY = 0;
    SLayoutSize m_width{SIZE_WRAP_CONTENT, SLayoutSize::px};
    SLayoutSize m_height{SIZE_WRAP_CONTENT, SLayoutSize::px};
    SLayoutSize m_margin[4], m_padding[4], m_extend[4];
    SLayoutType m_layoutType = kLayoutAbsolute;
    SLayoutSize m_interval, m_xInterval, m_yInterval;
    int m_nColumns = 1;
    float m_fWeight = 0;
    int m_nGravity = 0;
    int m_nLayoutGravity = -1;
    int m_nScale = 100;

    SStringW m_strSkin;
    SAutoRefPtr<SSkinObj> m_pBgSkin;
    SAutoRefPtr<IRegion> m_rgn;
    COLORREF m_crBg = CR_INVALID;
    COLORREF m_crText[4] = {CR_INVALID, CR_INVALID, CR_INVALID, CR_INVALID};
    SStringW m_strFont[3];
    SAutoRefPtr<IFont> m_fonts[3];
    UINT m_uAlign = DT_LEFT;
    UINT m_uVAlign = 0;
    int m_nTextMode = -1;
    int m_nAlpha = 255;
};

// Logs that a layout element names no window class and is left out, once
// per element name in the process: a typo shows at its first use, while
// elements that serve as data (an item view's "item_group"/"item_data"
// templates, tried as windows first) do not log at every item.
void ReportNoWindowClass(const SStringW& tag);

}  // namespace SOUI
