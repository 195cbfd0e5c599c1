/*
 * Adapts the toolkit's combo box by replacing its click handling, its list creation and the way it
 * shows the selection. The two list-building variants read the "item" elements under "items" into
 * a list class of their own, then apply the initial selection. In SComboBoxEx a selection change
 * passes through ShowSelection, which copies text and tip into child windows, before the base
 * class handles it. Code that uses a list or a child window tests the pointer first, since either
 * can be absent.
 */
#include "desktop/uicontrol/scomboboxex.h"

#include <strings.h>

#include <pugixml.hpp>

#include "platform/soui/ui/sedit.h"

namespace SOUI {
namespace {

// The children of a combo box's element that are not windows.
bool IsComboPart(const char* name) {
    return strcasecmp(name, "liststyle") == 0 || strcasecmp(name, "editstyle") == 0 ||
           strcasecmp(name, "items") == 0;
}

// A missing attribute leaves def as the answer.
int IntAttr(pugi::xml_node node, const char* name, int def) {
    int v = def;
    if (pugi::xml_attribute a = node.attribute(name)) StrToIntEx(SStringW(a.value()), v);
    return v;
}

// Answers 0 to 255, or -1 when either character is not a hex digit; "f0" gives 15 * 16 + 0 = 240.
int HexPair(wchar_t hi, wchar_t lo) {
    auto digit = [](wchar_t c) {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        if (c >= L'A' && c <= L'F') return c - L'A' + 10;
        return -1;
    };
    int h = digit(hi), l = digit(lo);
    return h < 0 || l < 0 ? -1 : h * 16 + l;
}

}  // namespace

COLORREF ParseItemColor(const SStringW& text) {
    int len = text.GetLength();
    // At least 7 characters are needed because text[6] is read below. "#ff8000" passes and gives
    // 255, 128, 0; "ff8000" has only 6 characters and is refused.
    if (!((len > 0 && text[0] == L'#') || len > 7) || len < 7) return kItemColorNone;
    int r = HexPair(text[1], text[2]), g = HexPair(text[3], text[4]), b = HexPair(text[5], text[6]);
    if (r < 0 || g < 0 || b < 0) return kItemColorNone;
    return RGBA(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b), 0xFF);
}

// ---- SComboBoxEx1 ----

BOOL SComboBoxEx1::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    if (uMsg == WM_LBUTTONDOWN) {
        // A handler may release this control while the event runs; the extra reference keeps the
        // object alive for the focus and drop-down calls that follow.
        SAutoRefPtr<SWindow> keep(this);
        EventCBSelChangeing evt(this);
        FireEvent(evt);
        if (!evt.bCancel) {
            if (IsFocusable()) SetFocus();
            DropDown();
        }
        // The click counts as handled even when it was cancelled, so SComboBox does not see it and
        // cannot open the list itself.
        lResult = 0;
        return TRUE;
    }
    return SComboBox::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

BOOL SComboBoxEx1::OnMouseWheel(UINT flags, short delta, CPoint pt) {
    // Calls the plain window's handler directly, passing over the one of SComboBox.
    return SWindow::OnMouseWheel(flags, delta, pt);
}

// ---- SComboBoxEx ----

BOOL SComboBoxEx::CreateChildren(pugi::xml_node node) {
    // The element's windows (the icon, "text", "tip"), then the list.
    pugi::xml_document windows;
    // The copy has the element's name and its window children but none of its attributes. It
    // belongs to a local document and is gone when this method returns.
    pugi::xml_node copy = windows.append_child(node.name());
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_element && !IsComboPart(c.name())) copy.append_copy(c);
    if (!SWindow::CreateChildren(copy)) return FALSE;
    if (!SComboBox::CreateChildren(node)) return FALSE;
    // Either window may be missing from a layout, so the pointer can be null. Both lookups must
    // come after the windows are created and before ShowSelection, which writes to them.
    m_pText = FindChildByName(SStringW(L"text"));
    m_pTip = FindChildByName(SStringW(L"tip"));
    // The initial selection shows without an event (the host is not ready).
    ShowSelection();
    return TRUE;
}

BOOL SComboBoxEx::CreateListBox(pugi::xml_node xmlNode) {
    // GetComboListBox casts this pointer without a check at run time, so only an SComboListBox or
    // a class derived from it may be stored here.
    m_pListBox = MakeListBox(xmlNode, SComboListBox::GetClassName(), SComboListBox::GetClassName());
    SComboListBox* list = GetComboListBox();
    if (!list) return TRUE;  // inert
    for (pugi::xml_node it = xmlNode.child("items").child("item"); it; it = it.next_sibling("item"))
        list->InsertItem(-1, SStringW(it.attribute("text").value()), SStringW(it.attribute("tip").value()),
                         IntAttr(it, "icon", 0), IntAttr(it, "data", 0));
    // Selected after the loop, because the index refers to items that must already be in the list.
    if (m_iInitSel != -1) list->SetCurSel(m_iInitSel);
    return TRUE;
}

int SComboBoxEx::InsertItem(const SStringW& text, const SStringW& tip, LPARAM data) {
    SComboListBox* list = GetComboListBox();
    return list ? list->InsertItem(-1, text, tip, 0, data) : -1;
}

SStringW SComboBoxEx::GetTip(int iItem) const {
    SComboListBox* list = GetComboListBox();
    return list ? list->GetTip(iItem) : SStringW();
}

SStringW SComboBoxEx::GetTipText() const {
    return m_pTip ? m_pTip->GetWindowText() : SStringW();
}

void SComboBoxEx::ShowSelection() {
    int sel = GetCurSel();
    SStringW text = GetLBText(sel), tip = GetTip(sel);
    // An edit that is already muted is left alone: writing to it would end with
    // SetMutedState(false) and so lift a mute that someone else had set. Otherwise the mute keeps
    // the new text from raising the edit's own events.
    if (m_pEdit && !m_pEdit->GetEventSet()->IsMuted()) {
        m_pEdit->GetEventSet()->SetMutedState(true);
        m_pEdit->SetWindowText(text);
        m_pEdit->GetEventSet()->SetMutedState(false);
    }
    if (m_pText) m_pText->SetWindowText(text);
    if (m_pTip) m_pTip->SetWindowText(tip);
    Invalidate();
}

void SComboBoxEx::OnSelChanged() {
    // The child windows are filled first, so code that runs from the base call already reads the
    // new tip through GetTipText.
    ShowSelection();
    SComboBox::OnSelChanged();
}

void SComboBoxEx::EnsureSelVisible() {
    // Without a selection the index is -1, which EnsureVisible ignores.
    if (SComboListBox* list = GetComboListBox()) list->EnsureVisible(list->GetCurSel());
}

void SComboBoxEx::OnPaint(IRenderTarget* rt) {
    // The children show the selection; the combo box draws its face and
    // the drop button.
    SWindow::OnPaint(rt);
    // Drawn after the window's face so that the button lies on top of it.
    DrawDropButton(rt);
}

// ---- SComboBoxEx2 ----

BOOL SComboBoxEx2::CreateListBox(pugi::xml_node xmlNode) {
    m_pListBox = MakeListBox(xmlNode, SListBoxEx2::GetClassName(), SListBoxEx2::GetClassName());
    SListBoxEx2* list = GetListBoxEx2();
    if (!list) return TRUE;  // inert
    // An item without a colour attribute yields an empty text, which is shorter than 7 characters,
    // so ParseItemColor answers kItemColorNone for it.
    for (pugi::xml_node it = xmlNode.child("items").child("item"); it; it = it.next_sibling("item"))
        list->InsertItem(-1, SStringW(it.attribute("text").value()), IntAttr(it, "icon", 0),
                         IntAttr(it, "data", 0),
                         ParseItemColor(SStringW(it.attribute("item_colorText").value())),
                         ParseItemColor(SStringW(it.attribute("item_colorSelText").value())));
    if (m_iInitSel != -1) list->SetCurSel(m_iInitSel);
    // Follows SetCurSel so that an edit starts with the text of the initial item.
    if (m_pEdit) m_pEdit->SetWindowText(GetLBText(GetCurSel()));
    return TRUE;
}

void SComboBoxEx2::SetEditTextColor(const SStringW& color) {
    if (m_pEdit) m_pEdit->SetAttribute(SStringW(L"colorText"), color, FALSE);
}

BOOL SComboBoxEx2::OnMouseWheel(UINT flags, short delta, CPoint pt) {
    return SWindow::OnMouseWheel(flags, delta, pt);
}

}  // namespace SOUI
