// The program's edit controls:
//   SEditEx ("editex"): an edit whose skin shows its pressed frame while it
//     has the keyboard focus (the rename boxes).
//   SFloatEdit ("floatedit"): takes only a non-negative decimal number with
//     at most two digits after the point (the margin fields); typed
//     characters, input-method text and pasted text are all checked, and a
//     change that would leave another text is refused.  Editing keys
//     (Backspace, Delete, arrows, Home, End) act as in any edit.
//   SRichEditEx ("richeditex"): a rich edit whose lines lie "lineSpacing"
//     points apart (kept in twips; 20 points at first), never closer than
//     the font's single spacing.
#pragma once

#include "platform/soui/ui/sedit.h"

// Whether a typed character goes into a float edit whose text is text with
// the selection [selStart, selEnd): digits anywhere in the integer part or
// over a selection, at most two after the point; one point; nothing else.
bool FloatEditAcceptsChar(const SOUI::SStringW& text, int selStart, int selEnd, wchar_t ch);
// Whether a whole text is one a float edit may hold: empty, or digits with
// at most one point and at most two digits after it.
bool IsFloatEditText(const SOUI::SStringW& text);

// The background of SEditEx and SFloatEdit: frame 3 disabled, 2 checked,
// pressed or focused, 1 hovered, else 0 (frame 0 when the skin has fewer).
int EditExFrame(SOUI::DWORD state, bool focused, int skinStates);

class SEditEx : public SOUI::SEdit {
    SOUI_CLASS_NAME(SEditEx, SOUI::SEdit, L"editex")

protected:
    SOUI::LRESULT OnEraseBkgnd(SOUI::IRenderTarget* rt) override;
};

class SFloatEdit : public SOUI::SEdit {
    SOUI_CLASS_NAME(SFloatEdit, SOUI::SEdit, L"floatedit")

protected:
    SOUI::LRESULT OnEraseBkgnd(SOUI::IRenderTarget* rt) override;
    SOUI::BOOL ProcessSwndMessage(SOUI::UINT uMsg, SOUI::WPARAM wParam, SOUI::LPARAM lParam,
                                  SOUI::LRESULT& lResult) override;
    // Pastes the clipboard only when the resulting text is a valid number.
    void PasteChecked();
};

class SRichEditEx : public SOUI::SRichEdit {
    SOUI_CLASS_NAME(SRichEditEx, SOUI::SRichEdit, L"richeditex")

public:
    SRichEditEx();
    // Twips from one line to the next (20 per point); 400 at first.
    int GetLineSpacing() const { return m_nLineSpacing; }

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"lineSpacing", OnAttrLineSpacing)
    SOUI_ATTRS_END()

protected:
    SOUI::HRESULT OnAttrLineSpacing(const SOUI::SStringW& v, SOUI::BOOL loading);
    int m_nLineSpacing = 400;
};
