// SComboListBox ("combolistbox"): the list that drops down from
// SComboBoxEx, with the printers of the print dialogs.  Items of one height
// show an icon, the item's text and a second, grey line, the tip (drawn in
// 0xFF999999 with "tip-font", at "tip-x"/"tip-y", 0 by default; the text at
// "text-x"/"text-y", centred when those are not given).  It keeps the
// toolkit list box's look (alternate, selected and hot backgrounds, the
// item skin's frames 0, 1 and 2, the icon skin), selection notices and hit
// testing; only the arrows move the selection from the keyboard, and with
// hotTrack a release below the last item keeps the selection.
//
//   <combolistbox itemHeight="48dp" iconSkin="..." text-x="7dp" text-y="4dp"
//                 tip-x="7dp" tip-y="26dp" tip-font="adding:-2" hotTrack="1"/>
#pragma once

#include <vector>

#include "platform/soui/ui/sdpifont.h"
#include "platform/soui/ui/slistbox.h"

namespace SOUI {

class SComboListBox : public SListBox {
    SOUI_CLASS_NAME(SComboListBox, SListBox, L"combolistbox")

public:
    SComboListBox();

    using SListBox::InsertItem;
    // Appends an item (the index is not used); answers its index.
    int InsertItem(int nIndex, const SStringW& text, const SStringW& tip, int nImage, LPARAM lParam);
    int InsertItem(int nIndex, const LBITEM& item) override;
    BOOL DeleteString(int nIndex) override;
    void DeleteAll() override;
    // The item's tip (raw: untranslated); empty outside the items.
    SStringW GetTip(int nIndex, BOOL bRawText = FALSE) const;
    // The common item height in pixels; FALSE for a negative height or an
    // index outside the items.
    BOOL SetItemHeight(int nIndex, int nHeight);
    // Scrolls by whole rows so that an item shows: up to it when it lies
    // above the first fully visible row, down until it is the last visible
    // one when it lies below.
    void EnsureVisible(int nIndex);
    void DrawItem(IRenderTarget* rt, CRect& rc, int iItem) override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"tip-x", OnAttrTipX)
    ATTR_CUSTOM(L"tip-y", OnAttrTipY)
    ATTR_CUSTOM(L"tip-font", OnAttrTipFont)
    SOUI_ATTRS_END()

protected:
    void OnKeyDown(UINT vk) override;
    HRESULT OnAttrTipX(const SStringW& v, BOOL) { return m_ptTip[0].parse(v) ? S_FALSE : E_INVALIDARG; }
    HRESULT OnAttrTipY(const SStringW& v, BOOL) { return m_ptTip[1].parse(v) ? S_FALSE : E_INVALIDARG; }
    HRESULT OnAttrTipFont(const SStringW& v, BOOL) {
        m_tipFont.SetFontDesc(v, m_nScale);
        return S_FALSE;
    }

    // One per item.
    std::vector<STrText> m_tips;
    SLayoutSize m_ptTip[2];
    SDpiAwareFont m_tipFont;
};

}  // namespace SOUI
