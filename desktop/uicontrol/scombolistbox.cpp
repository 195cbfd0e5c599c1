/*
 * Adds a second text line, the tip, to the toolkit's list box. The tips live in m_tips, parallel
 * to the base class's items, so the two must stay equal in length and order. Inserting, deleting
 * and clearing therefore go to the base class first and are then repeated on m_tips.
 */
#include "desktop/uicontrol/scombolistbox.h"

namespace SOUI {
namespace {

constexpr COLORREF kTipColor = RGB(0x99, 0x99, 0x99);

}  // namespace

SComboListBox::SComboListBox() {
    m_bReleaseKeepsSel = true;
    m_tipFont.SetFontDesc(SStringW(), m_nScale);
}

int SComboListBox::InsertItem(int, const SStringW& text, const SStringW& tip, int nImage, LPARAM lParam) {
    int at = InsertString(-1, text, nImage, lParam);
    // Relies on InsertString passing through the InsertItem override below, which has already put
    // an empty tip at this index.
    m_tips[static_cast<size_t>(at)].SetText(tip);
    return at;
}

int SComboListBox::InsertItem(int nIndex, const LBITEM& item) {
    int at = SListBox::InsertItem(nIndex, item);
    STrText tip;
    tip.SetCtx(GetTrCtx());
    // Uses the index the base class answered, since nIndex may be -1 for appending.
    m_tips.insert(m_tips.begin() + at, tip);
    return at;
}

BOOL SComboListBox::DeleteString(int nIndex) {
    // The base class checks the index, so the erase below runs only for an item that existed.
    if (!SListBox::DeleteString(nIndex)) return FALSE;
    m_tips.erase(m_tips.begin() + nIndex);
    return TRUE;
}

void SComboListBox::DeleteAll() {
    SListBox::DeleteAll();
    m_tips.clear();
}

SStringW SComboListBox::GetTip(int nIndex, BOOL bRawText) const {
    if (nIndex < 0 || nIndex >= static_cast<int>(m_tips.size())) return SStringW();
    return m_tips[static_cast<size_t>(nIndex)].GetText(bRawText != FALSE);
}

BOOL SComboListBox::SetItemHeight(int nIndex, int nHeight) {
    if (nHeight < 0 || nIndex < 0 || nIndex >= GetCount()) return FALSE;
    SListBox::SetItemHeight(SLayoutSize(static_cast<float>(nHeight), SLayoutSize::px));
    return TRUE;
}

void SComboListBox::EnsureVisible(int nIndex) {
    if (nIndex < 0 || nIndex >= GetCount()) return;
    int h = GetItemHeight();
    int pos = GetScrollPos(TRUE);
    int first = (pos + h - 1) / h;  // the first row that shows whole
    int rows = GetClientRect().Height() / h;
    if (nIndex >= first && nIndex <= first + rows - 1) return;
    // With rows of 48, position 50 and a client height of 200, first is 2 and rows is 4, so rows 2
    // to 5 show whole. Item 7 gives delta 2 and position 146, where rows 4 to 7 show.
    int delta = nIndex < first ? nIndex - first : nIndex + 1 - rows - first;
    OnScroll(TRUE, SB_THUMBPOSITION, pos + delta * h);
}

void SComboListBox::OnKeyDown(UINT vk) {
    if (vk == VK_DOWN || vk == VK_UP) SListBox::OnKeyDown(vk);
}

void SComboListBox::DrawItem(IRenderTarget* rt, CRect& rc, int iItem) {
    if (iItem < 0 || iItem >= GetCount()) return;
    // Saved before the frame is drawn and put back at the end, so that one row's colours do not
    // carry over to the next.
    COLORREF oldText = rt->GetTextColor();
    CRect rcIcon = DrawItemFrame(rt, rc, iItem);
    DrawItemLine(rt, rc, rcIcon, GetText(iItem), m_ptText);
    SStringW tip = GetTip(iItem);
    if (!tip.IsEmpty()) {
        // Brings the tip font to the current scale before it is selected.
        m_tipFont.UpdateFont(m_nScale);
        SAutoRefPtr<IFont> oldFont = rt->SelectObject(m_tipFont.GetFont());
        rt->SetTextColor(kTipColor);
        DrawItemLine(rt, rc, rcIcon, tip, m_ptTip);
        rt->SelectObject(oldFont);
    }
    rt->SetTextColor(oldText);
}

}  // namespace SOUI
