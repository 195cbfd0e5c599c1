// Host windows: SHostWnd, a native window whose content is a window tree
// built from a layout resource, and SHostDialog, a host run modally.
//
// The layout's root element carries the host attributes (title, width,
// height in layout sizes, margin: the resize border, resize, translucent,
// alpha, sendWheel2Hover, trCtx); its <root> child is the root window with
// the tree.  The host draws the tree into an offscreen render target of
// its client size (several dirty parts painted each alone), held only
// while the window is shown or its pixels are asked for; RenderToPng
// writes that image.  Mouse messages go to the window under the point (or
// the one holding the capture; the native window holds the mouse capture
// meanwhile), hover and leave follow the pointer, and the wheel (screen
// coordinates, given to the tree in client ones) goes to the hovered window
// when sendWheel2Hover is set.  Keys, characters, the focus, cursors,
// activation, the caret, window timers, the tooltip and drops are the
// input side's (shostinput.h).
#pragma once

#include "platform/soui/core/sinput.h"
#include "platform/soui/core/ssimplewnd.h"
#include "platform/soui/ui/shostinput.h"
#include "platform/soui/ui/swnd.h"

namespace SOUI {

// The edges of a window's resize border (HitTestBorder).
constexpr int HTLEFT = 10, HTRIGHT = 11, HTTOP = 12, HTTOPLEFT = 13, HTTOPRIGHT = 14, HTBOTTOM = 15,
              HTBOTTOMLEFT = 16, HTBOTTOMRIGHT = 17;

// Sent by a display backend on the window's thread: lParam points to an
// SHostFrame that the host fills with the image of its content (laid out
// and painted first when something is due); answers 1, or 0 when it has no
// image yet.
constexpr UINT UM_GETHOSTFRAME = WM_USER + 0x5B0;
struct SHostFrame {
    // The host's image (premultiplied ARGB, client size), valid until the
    // host paints or is resized again; the host keeps the reference.
    IRenderTarget* image = nullptr;
    // Whether transparent pixels of the image are meant to show what lies
    // behind the window (the "translucent" host attribute).
    bool translucent = false;
    // The host alpha, already applied to the image.
    BYTE alpha = 255;
};

constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_RESTORE = 0xF120;

struct SHostAttr {
    SStringW title;
    SLayoutSize width{SIZE_WRAP_CONTENT, SLayoutSize::px}, height{SIZE_WRAP_CONTENT, SLayoutSize::px};
    SLayoutSize margin[4];
    bool resizable = false;
    bool translucent = false;
    int alpha = 255;
    bool sendWheel2Hover = false;
    SStringW trCtx;
    // The smallest size the window takes from its layout ("minSize"), and
    // the largest width ("maxWidth"); negative: none.
    SLayoutSize minWidth{-1.0f, SLayoutSize::px}, minHeight{-1.0f, SLayoutSize::px};
    SLayoutSize maxWidth{-1.0f, SLayoutSize::px};

    // Sets one host attribute from its text; false for an unknown name or
    // a malformed value (the attribute keeps its value).
    bool SetAttribute(const SStringW& name, const SStringW& value);
};

class SHostWnd : public CSimpleWnd, public ISwndContainer {
public:
    explicit SHostWnd(LPCWSTR layoutName = nullptr);
    ~SHostWnd() override;

    // Creates the native window with the layout's size where cx or cy is 0,
    // builds the tree, lays it out and sends WM_INITDIALOG (left unhandled
    // by the host so that derived maps see it).
    HWND Create(HWND owner, int x = 0, int y = 0, int cx = 0, int cy = 0);
    HWND Create(HWND owner, DWORD style, DWORD exStyle, int x, int y, int cx, int cy);
    // Builds the tree from a layout element (the host attributes on it).
    BOOL InitFromXml(pugi::xml_node node);
    SWindow* GetRoot() { return m_root; }
    const SHostAttr& GetHostAttr() const { return m_hostAttr; }
    int GetScale() const { return m_root ? m_root->GetScale() : 100; }
    // The host's scale value: the tree at that scale, laid out again (set
    // before the tree exists, it applies to the tree once made; it stays
    // when InitFromXml makes the tree again).
    void SetScale(int scale);
    SWindow* FindChildByName(const SStringW& name) {
        return m_root ? m_root->FindChildByName(name) : nullptr;
    }
    template <class T>
    T* FindChildByName2(const SStringW& name) {
        return m_root ? m_root->FindChildByName2<T>(name) : nullptr;
    }
    SWindow* FindChildByID(int id) { return m_root ? m_root->FindChildByID(id) : nullptr; }

    // Host alpha (0..255) applied when the content is drawn.
    void SetAlpha(BYTE alpha);
    // Changes a host attribute at run time ("alpha" redraws with the new
    // value); false when the name or value is refused.
    bool SetHostAttribute(const SStringW& name, const SStringW& value);
    BYTE GetAlpha() const { return m_byAlpha; }
    // Lays out when asked for and redraws what is dirty now.
    void UpdateWindow();
    // Draws the whole tree now and writes the image; false when it cannot
    // be written.
    bool RenderToPng(const std::string& path);
    // The host's pixels: made when they are wanted (a shown window's
    // paint, UpdateWindow, RenderToPng, the display's frame, a control's
    // render target) and given back when the window is hidden, so that a
    // hidden window holds none; null then.
    IRenderTarget* GetMemRenderTarget() { return m_memRT; }
    // Which edge of the resize border (from "margin") is under a client
    // point: 0 none, else HTLEFT.. as in Windows (10..17).  A left-button
    // press there starts resizing: the window follows the mouse on that
    // edge (not below minSize nor the border itself, not above maxWidth)
    // until the button is released.
    int HitTestBorder(CPoint pt) const;
    // The edge being dragged (HTLEFT..), or 0.
    int GetResizingEdge() const { return m_nResizeEdge; }

    // The size the layout asks for: width and height when fixed, else the
    // content's, within minSize and maxWidth.
    CSize CalcWindowSize();

    // Centres the window over ref (null: the owner when visible, else the
    // work area of the window's monitor), kept inside that work area.
    BOOL CenterWindow(HWND ref = nullptr);

    // All events of the tree that bubble up arrive here.
    virtual BOOL _HandleEvent(EventArgs* evt);

    // ISwndContainer
    HWND GetHostHwnd() override { return m_hWnd; }
    BOOL OnFireEvent(EventArgs& evt) override { return _HandleEvent(&evt); }
    void OnRedraw(const CRect& rc) override;
    void OnRelayoutRequested() override { m_bNeedLayout = true; }
    SWND OnSetSwndCapture(SWND swnd) override;
    BOOL OnReleaseSwndCapture() override;
    SWND GetCapture() override { return m_capture; }
    SWND GetFocus() override { return m_input.FocusManager().GetFocus(); }
    void OnSetSwndFocus(SWND swnd) override { m_input.SetFocus(swnd); }
    SWND GetHover() override { return m_hover; }
    BOOL RegisterTimelineHandler(ITimelineHandler* h) override;
    BOOL UnregisterTimelineHandler(ITimelineHandler* h) override;
    void OnSwndDestroyed(SWND swnd) override;
    IRenderTarget* OnGetRenderTarget(const CRect& rc) override;
    void OnReleaseRenderTarget(IRenderTarget* rt) override;
    IRenderTarget* OnGetRenderTarget(const CRect& rc, UINT flags) override;
    BOOL IsFocusFromKeyboard() override { return m_input.FocusManager().IsFocusFromKeyboard(); }
    BOOL RegisterDragDrop(SWND swnd, IDropTarget* target) override {
        return m_input.RegisterDragDrop(swnd, target);
    }
    BOOL RevokeDragDrop(SWND swnd) override { return m_input.RevokeDragDrop(swnd); }
    BOOL OnCreateCaret(SWND owner, int w, int h, COLORREF color) override {
        return m_input.CreateCaret(owner, w, h, color);
    }
    void OnShowCaret(SWND owner, BOOL show) override { m_input.ShowCaret(owner, show); }
    void OnSetCaretPos(SWND owner, int x, int y) override { m_input.SetCaretPos(owner, x, y); }
    void OnDestroyCaret(SWND owner) override { m_input.DestroyCaret(owner); }
    BOOL SetSwndTimer(SWND swnd, UINT id, UINT ms) override { return m_input.SetSwndTimer(swnd, id, ms); }
    BOOL KillSwndTimer(SWND swnd, UINT id) override { return m_input.KillSwndTimer(swnd, id); }

    // The input side: focus, dialog keys, caret, tooltip, drop dispatcher.
    SHostInput& GetInput() { return m_input; }
    // The drop dispatcher of the window (what RegisterDragDrop of the native
    // window takes; registering a window of the tree registers it too).
    IDropTarget* GetDropTarget() { return m_input.GetDropDispatcher(); }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

protected:
    void OnSize(WPARAM kind, CSize sz);
    void OnMouseEvent(UINT msg, WPARAM wp, LPARAM lp);
    // Border resizing; true when the message was taken by it.
    bool OnResizeMouse(UINT msg, CPoint pt);
    void ResizeTo(CPoint ptScreen);
    void OnSysCommand(UINT cmd);
    void Layout();
    // Makes the pixels at the client size when there are none (the whole
    // window is then due for painting); false without a render factory.
    bool EnsureBackBuffer();
    // Drops the pixels (kept while a control draws into a separate target).
    void ReleaseBackBuffer();
    // Visible and not minimised: the window's pixels are on the screen.
    bool ShowsOnScreen() const;
    void Paint(bool all);
    void PaintRect(const CRect& rc);

    SStringW m_strLayout;
    SHostAttr m_hostAttr;
    SWindow* m_root = nullptr;  // one reference
    SAutoRefPtr<IRenderTarget> m_memRT;
    bool m_bNeedLayout = true;
    BYTE m_byAlpha = 255;
    SWND m_capture = nullptr, m_hover = nullptr;
    SHostInput m_input{this};
    // The parts waiting to be painted (merged when they overlap).
    std::vector<CRect> m_dirty;
    SAutoRefPtr<IRenderTarget> m_offscreenRT;  // OLEDC_OFFSCREEN target handed out
    CRect m_rcOffscreen;
    STimelineHandlersMgr m_timelines;
    CRect m_rcRestore;
    int m_nResizeEdge = 0;
    CPoint m_ptResizeStart;  // screen
    CRect m_rcResizeStart;
    bool m_bTimelineTimer = false;
    bool m_bPaintPosted = false;
    int m_nPendingScale = 0;
};

class SHostDialog : public SHostWnd {
public:
    explicit SHostDialog(LPCWSTR layoutName = nullptr) : SHostWnd(layoutName) {}
    // Creates the window (when needed), disables the owner, shows and
    // activates the dialog, runs a nested loop until EndDialog (sent and
    // posted messages and timers of the thread are served meanwhile, and
    // dialogs may run modally inside), enables the owner again, destroys the
    // window (the activation returns to the owner) and answers the end
    // code.  -1 when the window cannot be created.
    intptr_t DoModal(HWND parent = nullptr);
    void EndDialog(intptr_t code);
    BOOL IsModal() const { return m_bModal; }
    SMessageLoop* GetMsgLoop() { return SMessageLoop::GetCurrent(); }
    // Commands of the buttons named IDOK ("1") and IDCANCEL ("2") end the
    // dialog with their ids.
    BOOL _HandleEvent(EventArgs* evt) override;
    // WM_COMMAND with IDCANCEL (Esc without a cancel button) ends the dialog
    // with IDCANCEL.
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

private:
    bool m_bModal = false;
    bool m_bEnded = false;
    intptr_t m_nRetCode = IDCANCEL;
};

}  // namespace SOUI
