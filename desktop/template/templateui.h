// The view helpers that the template dialogs share, among them the one home
// of the editors' font, size and text-colour handling.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/adapter/adapterbase.h"
#include "desktop/template/colorpickrules.h"
#include "desktop/template/fontchoicerules.h"
#include "desktop/template/margineditrules.h"
#include "desktop/template/pagenumeditrules.h"
#include "platform/soui/ui/scombobox.h"
#include "platform/soui/ui/swnd.h"

namespace SOUI {
class SHostWnd;
}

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
    return adapter::DoubleAmpersands(SOUI::SStringW(text.c_str()));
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

// The tip of a combo (an SComboBox) is the whole text of its selected item:
// the font combos are narrower than many names and their marks.
inline void ShowChoiceAsTip(SOUI::SWindow* w) {
    if (!w) return;
    auto* combo = static_cast<SOUI::SComboBox*>(w);
    const int sel = combo->GetCurSel();
    w->SetToolTipText(sel >= 0 ? combo->GetLBText(sel) : SOUI::SStringW());
}

// Fills an editor's font combo (w, an SComboBox) with the choices for the
// template's font (FontChoicesOf) and answers them: an item's data is the
// index of its name in the answer's names.  *font becomes the name shown.
// notInstalled labels a font that is not installed here: the editor's
// translated text in which "%s" stands for the font's name.
inline FontChoices FillFontCombo(SOUI::SWindow* w, const std::vector<std::wstring>& installed,
                                 std::wstring* font, const SOUI::SStringW& notInstalled) {
    FontChoices choices = FontChoicesOf(installed, *font);
    if (!w) return choices;
    auto* combo = static_cast<SOUI::SComboBox*>(w);
    for (size_t i = 0; i < choices.names.size(); ++i) {
        SOUI::SStringW label = Literal(choices.names[i]);
        if (static_cast<int>(i) == choices.notInstalled) {
            SOUI::SStringW marked = notInstalled;
            // Plain replacement, never a printf format: the text comes from
            // the language pack.
            marked.Replace(L"%s", label.c_str());
            label = marked;
        }
        combo->InsertItem(-1, label, -1, static_cast<SOUI::LPARAM>(i));
    }
    if (choices.selected >= 0) {
        combo->SetCurSel(choices.selected);
        *font = choices.names[static_cast<size_t>(choices.selected)];
    }
    w->EnableWindow(choices.enabled ? TRUE : FALSE);
    ShowChoiceAsTip(w);
    return choices;
}

// The text colour from a COLORREF (never from a typed text).
inline void SetTextColor(SOUI::SWindow* w, SOUI::COLORREF color) {
    if (w) w->SetAttribute(L"colorText", SOUI::SStringW(ColorLabel(color).c_str()), FALSE);
}

// Runs the colour picker over parent at a screen point from a colour text
// ("RRGGBB" or "#RRGGBB") and answers true with the picked "#RRGGBB".
using ColorPicker = std::function<bool(SOUI::HWND parent, SOUI::CPoint at, std::wstring* color)>;
// The program's picker (CClockPickDlg).
bool RunColorPicker(SOUI::HWND parent, SOUI::CPoint at, std::wstring* color);

// An editor's text colour: pick runs under its "btn_color"; a picked text
// that is a colour becomes *serviceColor ("RRGGBB"), the button's data and
// the "color_img" swatch.  False (nothing changed) when the user picked
// nothing or the text is no colour.
bool PickTextColor(SOUI::SHostWnd& editor, const ColorPicker& pick, std::wstring* serviceColor);
// The swatch of a colour text (the parsed colour, never the typed text).
void ShowColorSwatch(SOUI::SWindow* swatch, const std::wstring& colorText);

// Fills an editor's font-size combo with the sizes offered, the template's
// size selected (the first size when none is the template's).
void FillFontSizeCombo(SOUI::SWindow* w, const std::vector<int32_t>& sizes, int32_t size);

// The item data of a combo's (an SComboBox's) selected item; false without
// a selection.
bool SelectedData(SOUI::SWindow* combo, int* data);

// A choice in an editor's combo named combo with the item data data: the
// font size ("fontsize_combo") or the font ("fontname_combo", data the index
// into fonts) into *size or *font.
enum class FontChoice { NotAFont, Taken, Ignored };
FontChoice TakeFontChoice(const std::wstring& combo, int data, const std::vector<std::wstring>& fonts,
                          std::wstring* font, int32_t* size);

// What an editor shows for the outcome of a save answer: a failure toast
// with its add or change text (translated by the caller), or its
// "win_alreadyname_tip" for a taken name.  True when the outcome is End:
// the caller ends the dialog.
bool ShowSaveOutcome(SOUI::SHostWnd& editor, SaveOutcome outcome, const SOUI::SStringW& addFailed,
                     const SOUI::SStringW& changeFailed);

// Shows the menu resource menuName (e.g. "SMENU:XML_MENU_OPERATION") at a
// screen point and answers the chosen item's id; 0 when the menu was
// dismissed or could not be loaded (logged at error level with its name).
int RunMenu(const wchar_t* menuName, SOUI::HWND parent, SOUI::CPoint at, int scale);

}  // namespace templateui
