/*
 * Adds state-dependent icons and per-item text colours to the toolkit's list box. The colours lie
 * in two vectors parallel to the items, so an insertion or removal must change the list and both
 * vectors at the same index. Drawing asks for an item's own colour first and falls back to the
 * list's.
 */
#include "desktop/uicontrol/slistboxex.h"

namespace SOUI {

// ---- SListBoxEx ----

SSkinObj* SListBoxEx::GetItemIconSkin(int iItem) const {
    if (m_pSelectIco && (iItem == m_iSelItem || iItem == m_iHoverItem)) return m_pSelectIco;
    return m_pIconSkin;
}

void SListBoxEx::OnScaleChanged(int scale) {
    SListBox::OnScaleChanged(scale);
    m_pSelectIco.OnScale(scale);
}

// ---- SListBoxEx2 ----

int SListBoxEx2::InsertItem(int nIndex, const SStringW& text, int nImage, LPARAM lParam, COLORREF crText,
                            COLORREF crSelText) {
    // InsertString must reach the InsertItem override below, which adds the two entries at this
    // index; the lines after it only overwrite them.
    int at = InsertString(nIndex, text, nImage, lParam);
    m_textColors[static_cast<size_t>(at)] = crText;
    m_selTextColors[static_cast<size_t>(at)] = crSelText;
    return at;
}

int SListBoxEx2::InsertItem(int nIndex, const LBITEM& item) {
    // The base settles the real index first: with three items, -1 gives 3, and the colours go in
    // at the end too.
    int at = SListBox::InsertItem(nIndex, item);
    m_textColors.insert(m_textColors.begin() + at, kItemColorNone);
    m_selTextColors.insert(m_selTextColors.begin() + at, kItemColorNone);
    return at;
}

COLORREF SListBoxEx2::GetItemColor(int iItem) const {
    return iItem >= 0 && iItem < static_cast<int>(m_textColors.size())
               ? m_textColors[static_cast<size_t>(iItem)]
               : kItemColorNone;
}

COLORREF SListBoxEx2::GetItemSelColor(int iItem) const {
    return iItem >= 0 && iItem < static_cast<int>(m_selTextColors.size())
               ? m_selTextColors[static_cast<size_t>(iItem)]
               : kItemColorNone;
}

COLORREF SListBoxEx2::GetItemTextColor(int iItem) const {
    COLORREF c = GetItemColor(iItem);
    return c != kItemColorNone ? c : SListBox::GetItemTextColor(iItem);
}

COLORREF SListBoxEx2::GetItemSelTextColor(int iItem) const {
    COLORREF c = GetItemSelColor(iItem);
    return c != kItemColorNone ? c : SListBox::GetItemSelTextColor(iItem);
}

BOOL SListBoxEx2::DeleteString(int nIndex) {
    // The vectors are touched only once the base has accepted nIndex; erasing at a bad index would
    // be undefined.
    if (!SListBox::DeleteString(nIndex)) return FALSE;
    m_textColors.erase(m_textColors.begin() + nIndex);
    m_selTextColors.erase(m_selTextColors.begin() + nIndex);
    return TRUE;
}

void SListBoxEx2::DeleteAll() {
    SListBox::DeleteAll();
    m_textColors.clear();
    m_selTextColors.clear();
}

}  // namespace SOUI
