// The program's tooltips: STipCtrlEx, one plain non-activating topmost
// window per host window, made by SToolTipFactory (installed on the
// application at start-up).  A tip shows 500 ms after the pointer rests in
// the element's rectangle, 24 pixels below the pointer and moved back onto
// the monitor at the right and bottom, stays 5 seconds, wraps at 500
// pixels, draws in 微软雅黑 at 12 pixels times the scale, and turns the two
// characters backslash and "n" into a line break.  A click, leaving the
// rectangle or ClearTip hide it; double clicks do not.
#pragma once

#include "platform/soui/ui/stooltip.h"

class STipCtrlEx : public SOUI::IToolTip, public SOUI::CSimpleWnd {
public:
    static constexpr SOUI::UINT_PTR kTimerDelay = 1;
    static constexpr SOUI::UINT_PTR kTimerDuration = 2;

    STipCtrlEx() = default;
    ~STipCtrlEx() override = default;
    // The window (hidden) and its font; FALSE when the window cannot be made.
    SOUI::BOOL CreateTip();

    SOUI::BOOL PreTranslateMessage(SOUI::MSG* pMsg) override;
    void UpdateTip(const SOUI::TIPID& id, SOUI::CRect rc, SOUI::LPCWSTR pszTip, int nScale) override;
    void ClearTip() override;
    void RelayEvent(const SOUI::MSG* pMsg) override;

    const SOUI::SStringW& GetText() const { return m_strTip; }
    const SOUI::TIPID& GetTipId() const { return m_id; }
    int GetFontScale() const { return m_nFontScale; }
    // The font's height in pixels (12 times the scale, truncated).
    int GetFontPixels() const { return m_font ? m_font->PixelSize() : 0; }
    SOUI::IRenderTarget* GetRenderTarget() { return m_rt; }
    bool RenderToPng(const std::string& path) const { return m_rt && m_rt->SaveToPng(path); }

    SOUI::BOOL ProcessWindowMessage(SOUI::HWND hWnd, SOUI::UINT uMsg, SOUI::WPARAM wParam,
                                    SOUI::LPARAM lParam, SOUI::LRESULT& lResult,
                                    SOUI::DWORD dwMsgMapID = 0) override;

    int m_nDelay = 500;
    int m_nShowSpan = 5000;

protected:
    void OnFinalMessage(SOUI::HWND hWnd) override;
    void MakeFont(int scale);
    void ShowTip();
    void HideAndClear();
    void Paint();

    SOUI::SStringW m_strTip;
    int m_nFontScale = 100;
    SOUI::CRect m_rcTarget;
    SOUI::SAutoRefPtr<SOUI::IFont> m_font;
    SOUI::TIPID m_id;
    SOUI::SAutoRefPtr<SOUI::IRenderTarget> m_rt;
};

class SToolTipFactory : public SOUI::TObjRefImpl<SOUI::IToolTipFactory> {
public:
    SOUI::IToolTip* CreateToolTip(SOUI::HWND hHost) override;
    void DestroyToolTip(SOUI::IToolTip* tip) override;
};
