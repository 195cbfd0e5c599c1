// The input side of a host window, kept apart from SHostWnd's drawing and
// layout: the keyboard focus and the dialog keys (sfocus.h), characters and
// input-method text to the focused window, the cursor shape per window and
// over the resize border, activation (the focus is put away while the host
// is inactive), the caret, timers of the tree's windows, the tooltip and the
// drop dispatcher.  SHostWnd owns one and passes it its messages.
#pragma once

#include <map>

#include "platform/soui/core/sbackend.h"
#include "platform/soui/ui/scaret.h"
#include "platform/soui/ui/sdroptarget.h"
#include "platform/soui/ui/sfocus.h"
#include "platform/soui/ui/stooltip.h"

namespace SOUI {

class SHostWnd;

class SHostInput {
public:
    // Host timer ids taken by the input side (the tree's window timers use
    // kSwndTimerBase and up).
    static constexpr UINT_PTR kCaretTimer = 0x7FFF0002;
    static constexpr UINT_PTR kSwndTimerBase = 0x40000000;

    explicit SHostInput(SHostWnd* host) : m_host(host) {}
    SHostInput(const SHostInput&) = delete;
    SHostInput& operator=(const SHostInput&) = delete;

    // Messages of the host window that the input side takes: keys,
    // characters, input-method messages, WM_ACTIVATE, WM_SETCURSOR, its own
    // timers, WM_CAPTURECHANGED, WM_CREATE and WM_DESTROY (the last two only
    // looked at).  TRUE when the message is handled.
    BOOL ProcessHostMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
    // After the host routed a mouse message (hover updated): the cursor and
    // the tooltip.  pt in client coordinates.
    void OnMouseMessage(UINT msg, WPARAM wp, LPARAM lp);
    // The pointer left the host window.
    void OnMouseLeaveHost();
    // A window leaves the tree or hides.
    void OnWindowLeaving(SWND swnd);
    // Draws the caret over what was painted in rcDirty.
    void DrawCaret(IRenderTarget* rt, const CRect& rcDirty) const { m_caret.Draw(rt, rcDirty); }

    SFocusManager& FocusManager() { return m_focus; }
    const SCaret& Caret() const { return m_caret; }
    IToolTip* GetToolTip() const { return m_tip; }
    SDropTargetDispatcher* GetDropDispatcher() { return m_drop; }

    // ---- what ISwndContainer asks for ----
    void SetFocus(SWND swnd);
    BOOL RegisterDragDrop(SWND swnd, IDropTarget* target);
    BOOL RevokeDragDrop(SWND swnd);
    BOOL CreateCaret(SWND owner, int w, int h, COLORREF color);
    void ShowCaret(SWND owner, BOOL show);
    void SetCaretPos(SWND owner, int x, int y);
    void DestroyCaret(SWND owner);
    BOOL SetSwndTimer(SWND swnd, UINT id, UINT ms);
    BOOL KillSwndTimer(SWND swnd, UINT id);

private:
    void OnCreated();
    void OnDestroying();
    LRESULT OnKey(UINT msg, WPARAM wp, LPARAM lp);
    void UpdateCursor(CPoint pt);
    void UpdateTip(CPoint pt);
    void InvalidateCaret();

    SHostWnd* m_host;
    SFocusManager m_focus;
    SCaret m_caret;
    bool m_bCaretTimer = false;
    struct SwndTimer {
        SAutoRefPtr<SWindow> swnd;
        UINT id;
    };
    std::map<UINT_PTR, SwndTimer> m_timers;  // host timer id -> window timer
    UINT_PTR m_nextTimer = kSwndTimerBase;
    IToolTip* m_tip = nullptr;
    SAutoRefPtr<IToolTipFactory> m_tipFactory;
    TIPID m_tipId;
    SAutoRefPtr<SDropTargetDispatcher> m_drop;
    wchar_t m_highSurrogate = 0;
    CPoint m_ptMouse;  // the last mouse point (client coordinates)
};

}  // namespace SOUI
