/*
 * Runs the menu and colour picker the template dialogs share, and moves values between their font,
 * size and colour controls and plain variables. Values come back through pointers that are written
 * only on success, so a cancelled or unusable choice leaves the caller's value alone.
 * RunColorPicker fits the ColorPicker type that PickTextColor calls, which lets an editor pass in
 * another picker. Colours are parsed to a number and formatted again before a control or the
 * template receives them.
 */
#include "desktop/template/templateui.h"

#include "desktop/template/colorpickdlg.h"
#include "desktop/uicontrol/smenuexfix.h"
#include "desktop/uicontrol/stoast.h"
#include "desktop/window/windowkit.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/ui/shostwnd.h"

namespace templateui {

int RunMenu(const wchar_t* menuName, SOUI::HWND parent, SOUI::CPoint at, int scale) {
    SMenuExFix menu;
    if (!menu.LoadMenu(menuName, parent)) {
        ZWLOG(SOUI::LOG_LEVEL_ERROR, L"%s error", menuName);
        return 0;
    }
    // TPM_RETURNCMD makes the call return the chosen id instead of sending a command message, so
    // callers can switch on the result.
    return menu.TrackPopupMenu(SOUI::TPM_RETURNCMD, at.x, at.y, parent, scale);
}

bool ShowSaveOutcome(SOUI::SHostWnd& editor, SaveOutcome outcome, const SOUI::SStringW& addFailed,
                     const SOUI::SStringW& changeFailed) {
    // Only End lets the caller close the editor; after the other outcomes it stays open with the
    // user's input.
    switch (outcome) {
        case SaveOutcome::End:
            return true;
        case SaveOutcome::AddFailed:
            ShowToast(editor.m_hWnd, addFailed, editor.GetScale(), TOAST_FAILURE);
            break;
        case SaveOutcome::ChangeFailed:
            ShowToast(editor.m_hWnd, changeFailed, editor.GetScale(), TOAST_FAILURE);
            break;
        case SaveOutcome::NameTaken:
            Show(editor.FindChildByName(L"win_alreadyname_tip"), true);
            break;
        case SaveOutcome::Nothing:
            break;
    }
    return false;
}

bool RunColorPicker(SOUI::HWND parent, SOUI::CPoint at, std::wstring* color) {
    CClockPickDlg picker(at.x, at.y);
    // Works on a copy without the leading "#": "#FF8800" starts the picker at "FF8800", and a
    // cancel leaves *color as it was.
    std::wstring digits = *color;
    if (!digits.empty() && digits[0] == L'#') digits.erase(0, 1);
    picker.SetInitialColor(digits);
    if (picker.DoModal(parent) != kEndOk) return false;
    *color = picker.ColorText();
    return true;
}

bool PickTextColor(SOUI::SHostWnd& editor, const ColorPicker& pick, std::wstring* serviceColor) {
    SOUI::SWindow* button = editor.FindChildByName(L"btn_color");
    // Calling an empty std::function would throw, so a missing picker counts as nothing picked.
    if (!button || !pick) return false;
    const SOUI::CRect rc = button->GetWindowRect();
    // Overlaps the button's lower left corner by five units. A button with left 100 and bottom 60
    // gives (95, 55), which is then turned from client to screen coordinates.
    SOUI::CPoint at(rc.left - 5, rc.bottom - 5);
    SOUI::ClientToScreen(editor.m_hWnd, &at);
    std::wstring color = *serviceColor;
    if (!pick(editor.m_hWnd, at, &color)) return false;
    // The picker answers "#RRGGBB"; the service keeps the six digits.  A
    // text that is no colour leaves the template's colour as it was.
    SOUI::COLORREF value = 0;
    // Parsing comes before the first write, so the template colour, button data and swatch change
    // together or not at all.
    if (!ParseColorText(color, &value)) return false;
    *serviceColor = ColorServiceText(value);
    button->SetUserData(OpaqueColor(value));
    ShowColorSwatch(editor.FindChildByName(L"color_img"), *serviceColor);
    return true;
}

void ShowColorSwatch(SOUI::SWindow* swatch, const std::wstring& colorText) {
    // The swatch takes the parsed colour, never the typed text.
    if (swatch)
        swatch->SetAttribute(L"colorBkgnd", SOUI::SStringW(ColorLabel(PreviewColorOf(colorText)).c_str()),
                             FALSE);
}

// w must really be an SComboBox, as the cast is unchecked. Items are appended and none are
// cleared.
void FillFontSizeCombo(SOUI::SWindow* w, const std::vector<int32_t>& sizes, int32_t size) {
    if (!w) return;
    auto* combo = static_cast<SOUI::SComboBox*>(w);
    int selected = 0;
    for (int32_t offered : sizes) {
        const int index =
            combo->InsertItem(-1, SOUI::SStringW(std::to_wstring(offered).c_str()), -1, offered);
        // Uses the index InsertItem returned, not a loop count. In an empty combo, sizes 8, 10 and
        // 12 select index 1 for size 10 and index 0 for size 11.
        if (offered == size) selected = index;
    }
    if (combo->GetCount() > 0) combo->SetCurSel(selected);
}

bool SelectedData(SOUI::SWindow* w, int* data) {
    if (!w) return false;
    auto* combo = static_cast<SOUI::SComboBox*>(w);
    const int sel = combo->GetCurSel();
    // A negative index means no selection; *data then keeps its value.
    if (sel < 0) return false;
    *data = static_cast<int>(combo->GetItemData(sel));
    return true;
}

FontChoice TakeFontChoice(const std::wstring& combo, int data, const std::vector<std::wstring>& fonts,
                          std::wstring* font, int32_t* size) {
    // Here data is the size itself, as FillFontSizeCombo stored it, while for the font combo it is
    // an index.
    if (combo == L"fontsize_combo") {
        *size = data;
        return FontChoice::Taken;
    }
    if (combo != L"fontname_combo") return FontChoice::NotAFont;
    // With three fonts, 0 to 2 are taken, while -1 and 3 are ignored and *font stays unchanged.
    if (data < 0 || static_cast<size_t>(data) >= fonts.size()) return FontChoice::Ignored;
    *font = fonts[static_cast<size_t>(data)];
    return FontChoice::Taken;
}

}  // namespace templateui
