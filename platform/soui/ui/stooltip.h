// Tooltips.  A host window asks the application's tooltip factory
// (SApplication::SetToolTipFactory; the toolkit's own STipCtrl when none is
// installed) for one IToolTip when its native window is created, installs
// it as a message filter of its loop, and drives it:
//   UpdateTip(id, rect, text, scale)  when the pointer moves over a window
//       that has a tip (SWindow::OnUpdateToolTip): id is {the window's
//       serial number, the window's cookie}, rect the window's rectangle in
//       the host's client coordinates, text translated, scale the window's;
//   ClearTip()  when the pointer is over a window without a tip or leaves
//       the host;
//   RelayEvent(msg)  with every mouse message of the host (after UpdateTip).
// The host gives the tip back (DestroyToolTip) when its window goes.
//
// STipCtrl: a non-activating topmost popup that shows the text 500 ms after
// the pointer rests in the tip's rectangle, 24 pixels below the pointer and
// inside the monitor, for 5 seconds; a click, leaving the rectangle or
// ClearTip hide it.  "\n" (backslash, n) in a tip is a line break; lines
// wrap at 500 pixels times the scale.  A program changes the look by
// deriving and making its own font (MakeTipFont).
#pragma once

#include "platform/soui/core/sapp.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/ssimplewnd.h"
#include "platform/soui/ui/srender.h"

namespace SOUI {

struct TIPID {
    DWORD dwHi = 0;
    DWORD dwLow = 0;
    friend bool operator==(const TIPID& a, const TIPID& b) { return a.dwHi == b.dwHi && a.dwLow == b.dwLow; }
    friend bool operator!=(const TIPID& a, const TIPID& b) { return !(a == b); }
};

struct IToolTip : public IMessageFilter {
    virtual void UpdateTip(const TIPID& id, CRect rc, LPCWSTR pszTip, int nScale) = 0;
    virtual void ClearTip() = 0;
    virtual void RelayEvent(const MSG* pMsg) = 0;
};

// The toolkit's tooltip window.
class STipCtrl : public IToolTip, public CSimpleWnd {
public:
    static constexpr UINT_PTR kTimerDelay = 1;
    static constexpr UINT_PTR kTimerDuration = 2;
    static constexpr UINT kDelayMs = 500;
    static constexpr UINT kDurationMs = 5000;

    STipCtrl() = default;
    ~STipCtrl() override;
    // The popup window (hidden) and its font for scale 100; FALSE when the
    // window cannot be made.  Only hHost's mouse moves are followed.
    BOOL CreateTip(HWND hHost);

    void UpdateTip(const TIPID& id, CRect rc, LPCWSTR pszTip, int nScale) override;
    void ClearTip() override;
    void RelayEvent(const MSG* pMsg) override;
    // Relays every message it sees; consumes none.
    BOOL PreTranslateMessage(MSG* pMsg) override;

    const SStringW& GetText() const { return m_strTip; }
    const TIPID& GetTipId() const { return m_id; }
    // The font's height in pixels (0 before CreateTip).
    int GetFontPixels() const { return m_font ? m_font->PixelSize() : 0; }
    // The last drawn image (empty while hidden).
    IRenderTarget* GetRenderTarget() { return m_rt; }
    bool RenderToPng(const std::string& path);

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

protected:
    // The font of tips at scale (percent, > 0); null when none can be made.
    // The toolkit's is the default face at 12 pixels times the scale.
    virtual IFont* MakeTipFont(SRenderFactory* factory, int scale);
    void SetScale(int scale);
    void ShowTip();
    void HideTip();
    void Paint();

    HWND m_hHost = nullptr;
    TIPID m_id;
    CRect m_rcTool;  // host client coordinates
    SStringW m_strTip;
    int m_nScale = 100;
    SAutoRefPtr<IFont> m_font;
    SAutoRefPtr<IRenderTarget> m_rt;
};

// Makes STipCtrls.  The tip objects are deleted when destroyed.
class SDefToolTipFactory : public TObjRefImpl<IToolTipFactory> {
public:
    IToolTip* CreateToolTip(HWND hHost) override;
    void DestroyToolTip(IToolTip* tip) override;
};

// The application's factory, or the toolkit's own.
IToolTipFactory* GetToolTipFactory();

}  // namespace SOUI
