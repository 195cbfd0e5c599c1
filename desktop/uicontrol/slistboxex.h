// The program's list boxes on the toolkit's SListBox (items of one height
// with a text, an icon index and a data value, drawn by the list).
//
// SListBoxEx ("listboxex"): the navigation list of the main window.  The
// selected item and the item under the pointer draw their icon with a
// second icon skin, "SelectIco", when it is given.
// SListBoxEx1 ("listboxex1"): the drop list of "comboboxex1".  With
// hotTrack a release over an item other than the selected one selects it
// (with the selection notices); a release below the last item keeps the
// selection.
// SListBoxEx2 ("listboxex2"): the drop list of "comboboxex2"; each item
// may have a text colour and a selected-text colour of its own (-1: the
// list's colorText / colorSelText).
#pragma once

#include <vector>

#include "platform/soui/ui/slistbox.h"

namespace SOUI {

// The per-item colour that means "none": the list's colour applies.
constexpr COLORREF kItemColorNone = static_cast<COLORREF>(-1);

class SListBoxEx : public SListBox {
    SOUI_CLASS_NAME(SListBoxEx, SListBox, L"listboxex")

public:
    SSkinObj* GetSelectIconSkin() const { return m_pSelectIco; }

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"SelectIco", OnAttrSelectIco)
    SOUI_ATTRS_END()

protected:
    SSkinObj* GetItemIconSkin(int iItem) const override;
    void OnScaleChanged(int scale) override;
    HRESULT OnAttrSelectIco(const SStringW& v, BOOL) { return m_pSelectIco.Set(v, m_nScale); }

    SSkinRef m_pSelectIco;
};

class SListBoxEx1 : public SListBox {
    SOUI_CLASS_NAME(SListBoxEx1, SListBox, L"listboxex1")

public:
    SListBoxEx1() { m_bReleaseKeepsSel = true; }
};

class SListBoxEx2 : public SListBox {
    SOUI_CLASS_NAME(SListBoxEx2, SListBox, L"listboxex2")

public:
    using SListBox::InsertItem;
    // Inserts an item with its colours (-1: the list's own) at nIndex (-1
    // or past the end: last); answers its index.  The colours stay with
    // their item: items inserted without colours have none of their own,
    // and a removed item takes its colours along.
    int InsertItem(int nIndex, const SStringW& text, int nImage, LPARAM lParam, COLORREF crText,
                   COLORREF crSelText);
    int InsertItem(int nIndex, const LBITEM& item) override;
    BOOL DeleteString(int nIndex) override;
    void DeleteAll() override;
    // The colours of an item (-1 when it has none of its own).
    COLORREF GetItemColor(int iItem) const;
    COLORREF GetItemSelColor(int iItem) const;

protected:
    COLORREF GetItemTextColor(int iItem) const override;
    COLORREF GetItemSelTextColor(int iItem) const override;

    // One entry per item; kItemColorNone for the list's own colour.
    std::vector<COLORREF> m_textColors;
    std::vector<COLORREF> m_selTextColors;
};

}  // namespace SOUI
