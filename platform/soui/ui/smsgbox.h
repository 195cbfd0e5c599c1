// The message box: SMessageBoxImpl, a dialog built from the application's
// message-box template ("SYS_XML_MSGBOX", SApplication::GetMsgTemplate), or
// from a plain built-in one when the application has none.
//
// Template: the host element (width, height, minSize, trCtx, ...) with
//   <buttonText ok="OK" cancel="Cancel" abort="Abort" retry="Retry"
//               ignore="Ignore" yes="Yes" no="No"/>   (texts may be "@string/x")
// and its <root>, which holds:
//   "msgtitle"  the title text (replaced by the caption when one is given),
//   "msgtext"   the message,
//   "msgicon"   the icon (shown when the type asks for one),
//   "btnSwitch" a tab control whose page n-1 holds the buttons of a set of
//               n buttons, named "button1st", "button2nd", "button3rd",
//   and a close button with id 8 (IDCLOSE) wherever it likes.
// The type's low four bits choose the button set (ids and buttonText names):
//   MB_OK 1 ok; MB_OKCANCEL 1 ok, 2 cancel; MB_ABORTRETRYIGNORE 3 abort,
//   4 retry, 5 ignore; MB_YESNOCANCEL 6 yes, 7 no, 2 cancel; MB_YESNO 6 yes,
//   7 no; MB_RETRYCANCEL 4 retry, 2 cancel (any other value: MB_OK).
// A click on a button ends the box with its id, the close button with 8;
// Enter clicks the first button; Esc ends it with IDCANCEL when the set has
// a cancel button (or is MB_OK, which then ends with IDOK), else nothing.
// Texts are translated in the box's context (the template's trCtx).
#pragma once

#include <pugixml.hpp>

#include "platform/soui/ui/shostwnd.h"

namespace SOUI {

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_ICONMASK = 0xF0;

// The button set of a type: ids and buttonText names, in order.
struct SMsgBoxButton {
    int id;
    const wchar_t* name;
};
int GetMsgBoxButtons(UINT type, const SMsgBoxButton** buttons);

class SMessageBoxImpl : public SHostDialog {
public:
    SMessageBoxImpl() = default;
    // Shows the box modally over hWnd and answers the id that ended it; -1
    // when it cannot be made.
    intptr_t MessageBox(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;
    BOOL _HandleEvent(EventArgs* evt) override;

    // The built-in template used when the application has none.
    static const char* PlainTemplate();

protected:
    // Shows "msgicon" when the type has an icon (MB_ICON*), hides it else;
    // FALSE without the element.
    virtual BOOL OnSetIcon(UINT uType);
    // The text of button i (0..2) of the set; empty: the template's.
    virtual SStringW GetButtonText(int index) const;
    // The template's text for a button before it is shown (a box may
    // translate it); unchanged here.
    virtual SStringW TranslateButtonText(const SStringW& text) const { return text; }
    // Sets up the buttons of the type on the template's "btnSwitch" page:
    // ids, texts (GetButtonText, else the template's "buttonText", else the
    // button's name, through TranslateButtonText), Enter on the first.
    void SetUpButtons(UINT uType);
    // Fills the box from the template (see above) and sizes and centres it.
    BOOL OnInitDialog(HWND hFocus, LPARAM lParam);
    // Makes the box taller, about the same centre, by as much of "msgtext"
    // as the template's fixed size leaves out: a long message is shown
    // whole, never clipped.  Called once the box has its size.
    void GrowToShowText();

    SStringW m_strText, m_strCaption;
    bool m_bCaption = false;
    UINT m_uType = MB_OK;
    pugi::xml_document m_tpl;  // the template in use
};

// Shows a message box (see above).
intptr_t SMessageBox(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

}  // namespace SOUI
