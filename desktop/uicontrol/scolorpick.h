// SColorPick ("colorpick"): a colour plane for one hue, saturation from left
// to right and brightness from top to bottom.  Pressing and dragging a small
// marker picks the colour under it; each change raises EventColorChange
// (17000, "on_color_change"; the slider's position event shares the id, so
// hosts tell them apart by the sender's name).
//
// Colours are the toolkit's COLORREF everywhere (red in the low byte, alpha
// in the high byte): the colour read back from the render target, the
// stored colour, SetColor and the event.  CR_INVALID (no pixel) is never
// stored.
#pragma once

#include "platform/soui/core/smsgloop.h"
#include "platform/soui/ui/swnd.h"

SEVENT_BEGIN(EventColorChange, 17000, on_color_change)
SOUI::COLORREF crColor = 0;
SEVENT_END()

// The colour of strip k of 94 for a hue (degrees): full value, saturation
// k / 94; hues of 360 and more give black.
SOUI::COLORREF ColorPickStripColor(int hue, int strip);

class SColorPick : public SOUI::SWindow, public SOUI::IMessageFilter {
    SOUI_CLASS_NAME(SColorPick, SOUI::SWindow, L"colorpick")

public:
    SColorPick();
    void SetHue(int hue) { m_nHue = hue; }
    int GetHue() const { return m_nHue; }
    // Stores the colour and raises the event when it differs; no redraw.
    void SetColor(SOUI::COLORREF color);
    SOUI::COLORREF GetColor() const { return m_crColor; }
    SOUI::CPoint GetMarker() const { return SOUI::CPoint(m_nMarkerX, m_nMarkerY); }
    // Puts the marker where the plane shows this saturation and value (each
    // 0 to 1) of its hue, at the next paint (when the plane has its size).
    void SetMarkerAt(double saturation, double value);
    bool IsPressed() const { return m_bPressed; }

    // Sees every message of the host's loop; takes the drag of its own host
    // window and any button release.  Never consumes a message.
    SOUI::BOOL PreTranslateMessage(SOUI::MSG* pMsg) override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"selectSkin", OnAttrSelectSkin)
    SOUI_ATTRS_END()

protected:
    ~SColorPick() override;
    SOUI::BOOL ProcessSwndMessage(SOUI::UINT uMsg, SOUI::WPARAM wParam, SOUI::LPARAM lParam,
                                  SOUI::LRESULT& lResult) override;
    void OnDestroy() override;
    void OnScaleChanged(int scale) override;
    void Paint(SOUI::IRenderTarget* rt);
    SOUI::HRESULT OnAttrSelectSkin(const SOUI::SStringW& v, SOUI::BOOL);
    void RemoveFilter();

    int m_nHue = 0;
    SOUI::COLORREF m_crColor = 0;
    bool m_bPressed = false;
    int m_nMarkerX = 0, m_nMarkerY = 0;
    // A marker place asked for before the plane had its size (-1: none).
    double m_markerSaturation = -1, m_markerValue = -1;
    SOUI::SStringW m_strSelectSkin;
    SOUI::SAutoRefPtr<SOUI::SSkinObj> m_selectSkin;
    SOUI::SMessageLoop* m_pLoop = nullptr;  // where the filter is registered
};
