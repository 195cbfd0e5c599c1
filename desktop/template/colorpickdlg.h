// CClockPickDlg: the colour picker ("LAYOUT:XML_COLORPICK") that the
// template editors open under their colour button: a field of the shades
// of one hue, a hue slider and the code of the current colour.  It ends
// with kEndOk on its OK button and with kEndCancel when a mouse button is
// pressed anywhere outside it (another window of the program or another
// application), like a drop-down: it holds the pointer while it is open.
//
// The caller gives the initial colour as six hexadecimal digits and, after
// kEndOk, reads ColorText ("#RRGGBB", upper case) and ColorValue (a
// COLORREF with full alpha).  Only what the user does is a pick: the field
// reports the colour under its marker whenever it paints, and the reports
// of setting the initial colour and of painting before the user pressed a
// mouse button on the field or moved the hue slider are not taken, while
// the user's first pick always is.
#pragma once

#include <string>

#include "desktop/window/windowkit.h"
#include "platform/soui/core/smsgloop.h"

class CClockPickDlg : public CZarixDialog, public SOUI::IMessageFilter {
public:
    // (x, y): the screen point of the picker's top-left corner; (-1, -1)
    // centres it over its owner.
    CClockPickDlg(int x, int y);
    ~CClockPickDlg() override;

    // Six hexadecimal digits; anything else leaves the field at black and
    // the value unset (ColorValue 0).
    void SetInitialColor(const std::wstring& digits) { m_colorText = digits; }
    const std::wstring& ColorText() const { return m_colorText; }
    SOUI::COLORREF ColorValue() const { return m_colorValue; }

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;
    SOUI::BOOL PreTranslateMessage(SOUI::MSG* msg) override;

private:
    void OnInitDialog() override;
    // At its place once scaled; from then on a press elsewhere closes it.
    void OnOpened() override;
    void OnDestroying() override;
    void ShowColorText();

    int m_x, m_y;
    std::wstring m_colorText;
    SOUI::COLORREF m_colorValue = 0;
    bool m_userActed = false;  // the user pressed on the field or moved the hue
    bool m_filtering = false;
};
