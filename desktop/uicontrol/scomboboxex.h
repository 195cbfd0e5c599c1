// The program's combo boxes, on the toolkit's SComboBox (a drop-down list
// owned by the combo box; see scombobox.h).
//
// SComboBoxEx1 ("comboboxex1"): before its list opens it raises
// EventCBSelChangeing (19026); a handler that sets bCancel keeps the list
// closed (the print page refuses a range for a batch of files).  The wheel
// over it never changes the selection.
//
// SComboBoxEx ("comboboxex"): the printer choosers.  Its list is an
// SComboListBox (items with a text and a grey tip line); it draws no
// selection itself but writes the selected item's text and tip into its
// child windows "text" and "tip".  GetWindowText is its own window text.
//
// SComboBoxEx2 ("comboboxex2"): the template choosers; its list is an
// SListBoxEx2 whose items may carry their own text colours
// ("item_colorText", "item_colorSelText": "#rrggbb").  The wheel over it
// never changes the selection.
//
// A "liststyle" wndclass that does not make the list a combo box needs
// leaves an inert combo box: no items, no drop-down, every operation
// answering as for an empty list.
#pragma once

#include "desktop/uicontrol/scombolistbox.h"
#include "desktop/uicontrol/slistboxex.h"
#include "platform/soui/ui/scombobox.h"

namespace SOUI {

// Raised before a comboboxex1's list opens; bCancel keeps it closed.  No
// control adds it to its event set: it reaches the host, which matches it
// by id and sender name.
SEVENT_BEGIN(EventCBSelChangeing, 19026, onEventCbSekChangeinng)
BOOL bCancel = FALSE;
SEVENT_END()

// An item colour as the template choosers write it: "#rrggbb" (or any text
// longer than 7 characters) read at positions 1-2, 3-4 and 5-6 as red,
// green and blue, opaque; anything else, or digits that are not hex, is
// kItemColorNone.
COLORREF ParseItemColor(const SStringW& text);

class SComboBoxEx1 : public SComboBox {
    SOUI_CLASS_NAME(SComboBoxEx1, SComboBox, L"comboboxex1")

protected:
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;
};

class SComboBoxEx : public SComboBox {
    SOUI_CLASS_NAME(SComboBoxEx, SComboBox, L"comboboxex")

public:
    // The drop list, null for an inert combo box.
    SComboListBox* GetComboListBox() const { return static_cast<SComboListBox*>(m_pListBox); }
    using SComboBox::InsertItem;
    // Appends an item (icon 0); answers its index, -1 without a list.
    int InsertItem(const SStringW& text, const SStringW& tip, LPARAM data);
    SStringW GetTip(int iItem) const;
    // The text of the "tip" window.
    SStringW GetTipText() const;
    SStringW GetWindowText(BOOL rawText = FALSE) const override { return SWindow::GetWindowText(rawText); }
    void OnPaint(IRenderTarget* rt) override;

protected:
    BOOL CreateChildren(pugi::xml_node node) override;
    BOOL CreateListBox(pugi::xml_node xmlNode) override;
    void OnSelChanged() override;
    void EnsureSelVisible() override;
    // The "text" and "tip" windows show the selected item.
    void ShowSelection();

    SWindow* m_pText = nullptr;  // descendants, not owned
    SWindow* m_pTip = nullptr;
};

class SComboBoxEx2 : public SComboBox {
    SOUI_CLASS_NAME(SComboBoxEx2, SComboBox, L"comboboxex2")

public:
    // The drop list, null for an inert combo box.
    SListBoxEx2* GetListBoxEx2() const { return static_cast<SListBoxEx2*>(m_pListBox); }
    // Gives the edit (dropDown="0") the text colour (with a redraw).
    void SetEditTextColor(const SStringW& color);
    // The "colorText" attribute as read (the combo box's own painting does
    // not use it).
    int GetTextColorAttr() const { return m_nTextColor; }

    SOUI_ATTRS_BEGIN()
    ATTR_INT(L"colorText", m_nTextColor, TRUE)
    SOUI_ATTRS_END()

protected:
    BOOL CreateListBox(pugi::xml_node xmlNode) override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;

    int m_nTextColor = 0;
};

}  // namespace SOUI
