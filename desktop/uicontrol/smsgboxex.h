// The skinned message box: SMessageBoxExImpl, the toolkit's message box
// with the program's own initialisation (custom button texts, the warning
// icon, the caller's scale, placement on a point) and a close button that
// ends the box with 8.  ShowMessageBox and ShowMessageBoxAt are the entries
// of all windows; without a message-box template the plain box of the
// platform is shown with the same text, caption and type.
//
// The parameters of a box belong to that box: a box opened from inside
// another box's handler does not change the first one.
#pragma once

#include "platform/soui/ui/smsgbox.h"

struct SMsgBoxParams {
    SOUI::SStringW text;
    SOUI::SStringW caption;
    bool hasCaption = false;  // false: the template's title stays
    SOUI::UINT type = SOUI::MB_OK;
    SOUI::SStringW iconSkin = L"skin_warning";
    SOUI::SStringW buttonText[3];  // empty: the template's text
    int x = 0, y = 0;              // centred on this screen point when both are above 0
    int scale = 100;
};

class SMessageBoxExImpl : public SOUI::SMessageBoxImpl {
public:
    explicit SMessageBoxExImpl(const SMsgBoxParams& params) : m_params(params) {}
    // Runs the box modally over parent and answers the id that ended it.
    intptr_t Run(SOUI::HWND parent);

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;
    SOUI::BOOL ProcessWindowMessage(SOUI::HWND hWnd, SOUI::UINT uMsg, SOUI::WPARAM wParam,
                                    SOUI::LPARAM lParam, SOUI::LRESULT& lResult,
                                    SOUI::DWORD dwMsgMapID = 0) override;

protected:
    SOUI::SStringW GetButtonText(int index) const override;
    SOUI::SStringW TranslateButtonText(const SOUI::SStringW& text) const override;
    SOUI::BOOL OnInitBox();

    SMsgBoxParams m_params;
};

// The id of the button that closed the box (1 OK, 2 cancel, 3-7 as
// MB_ types give them), 8 for the close button.
int ShowMessageBox(SOUI::HWND parent, SOUI::LPCWSTR text, SOUI::LPCWSTR caption, SOUI::UINT type, int scale,
                   SOUI::LPCWSTR button1 = nullptr, SOUI::LPCWSTR button2 = nullptr);
// An MB_OK box centred on the screen point (x, y).
int ShowMessageBoxAt(SOUI::HWND parent, SOUI::LPCWSTR text, SOUI::LPCWSTR caption, int x, int y);
