// Small view helpers that the template dialogs share.
#pragma once

#include <string>

#include "desktop/template/colorpickrules.h"
#include "desktop/template/pagenumeditrules.h"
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

// The text colour from a COLORREF (never from a typed text).
inline void SetTextColor(SOUI::SWindow* w, SOUI::COLORREF color) {
    if (w) w->SetAttribute(L"colorText", SOUI::SStringW(ColorLabel(color).c_str()), FALSE);
}

}  // namespace templateui
