// Small view helpers that the template dialogs share.
#pragma once

#include <string>
#include <vector>

#include "desktop/template/colorpickrules.h"
#include "desktop/template/fontchoicerules.h"
#include "desktop/template/pagenumeditrules.h"
#include "platform/soui/ui/scombobox.h"
#include "platform/soui/ui/swnd.h"

namespace templateui {

inline void Show(SOUI::SWindow* w, bool shown) {
    if (w) w->SetVisible(shown ? TRUE : FALSE, TRUE);
}

inline bool Shown(SOUI::SWindow* w) {
    return w && w->IsVisible(FALSE);
}

// A user's text as a label shows it: the toolkit's text drawing takes "&"
// as the mark of an underlined key, "&&" as the character itself.
inline SOUI::SStringW Literal(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        out.push_back(c);
        if (c == L'&') out.push_back(L'&');
    }
    return SOUI::SStringW(out.c_str());
}

// The toolkit takes a window's font only as a description text; the face
// of a PreviewFont never holds the "," or ":" that would end its field, so
// a user's font name cannot change the description's other fields.
inline void SetPreviewFont(SOUI::SWindow* w, const PreviewFont& font) {
    if (!w) return;
    SOUI::SStringW desc;
    if (!font.face.empty()) desc.Format(L"face:%s,", font.face.c_str());
    desc.AppendFormat(L"adding:%d", font.adding);
    w->SetAttribute(L"font", desc, FALSE);
}

// Fills an editor's font combo (w, an SComboBox) with the choices for the
// template's font (FontChoicesOf) and answers them: an item's data is the
// index of its name in the answer's names.  *font becomes the name shown.
inline FontChoices FillFontCombo(SOUI::SWindow* w, const std::vector<std::wstring>& installed,
                                 std::wstring* font) {
    FontChoices choices = FontChoicesOf(installed, *font);
    if (!w) return choices;
    auto* combo = static_cast<SOUI::SComboBox*>(w);
    for (size_t i = 0; i < choices.names.size(); ++i)
        combo->InsertItem(-1, Literal(choices.names[i]), -1, static_cast<SOUI::LPARAM>(i));
    if (choices.selected >= 0) {
        combo->SetCurSel(choices.selected);
        *font = choices.names[static_cast<size_t>(choices.selected)];
    }
    w->EnableWindow(choices.enabled ? TRUE : FALSE);
    return choices;
}

// The text colour from a COLORREF (never from a typed text).
inline void SetTextColor(SOUI::SWindow* w, SOUI::COLORREF color) {
    if (w) w->SetAttribute(L"colorText", SOUI::SStringW(ColorLabel(color).c_str()), FALSE);
}

}  // namespace templateui
