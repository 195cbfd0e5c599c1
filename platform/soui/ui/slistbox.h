// SListBox ("listbox"): a scrolling list of items of one height, each with a
// translatable text (translated in the list's context), an icon index into
// the icon skin (-1 for none) and a data value.  The list draws every item
// itself (DrawItem, which programs override): alternating backgrounds, a
// selected and a hot look, the icon and the text.
//
// Attributes: itemHeight (layout size, 20dp), itemSkin (states normal,
// hot, selected), iconSkin, colorItemBkgnd, colorItemBkgnd2 (odd rows),
// colorItemSelBkgnd, colorItemHotBkgnd, colorText, colorSelText (used for
// the selected and the hot item), icon-x, icon-y, text-x, text-y (layout
// sizes; unset: the icon sits itemHeight / 6 from the left and centred, the
// text after it, centred), hotTrack (the item under the pointer shows hot,
// and a release selects it), curSel.  Children "items" / "item" with
// text, icon and data attributes add items.
//
// Mouse: without hotTrack a press selects the item under the pointer (a
// press below the last item clears the selection); with hotTrack the
// release does.  Keys: Up, Down, Home, End, Page Up and Page Down move the
// selection; characters go to the owner (a combo box's edit).  A change by
// the user raises EventLBSelChanging (12000, cancellable) and
// EventLBSelChanged (12001); a double click EventLBDbClick (12002).
// SetCurSel changes the selection without events.
#pragma once

#include <vector>

#include "platform/soui/core/stranslator.h"
#include "platform/soui/ui/sfocus.h"
#include "platform/soui/ui/spanel.h"
#include "platform/soui/ui/sskinref.h"
#include "platform/soui/ui/sviewevents.h"

namespace SOUI {

struct LBITEM {
    STrText strText;
    int nImage = -1;
    LPARAM lParam = 0;
};

class SListBox : public SPanel {
    SOUI_CLASS_NAME(SListBox, SPanel, L"listbox")

public:
    SListBox();

    int GetCount() const { return static_cast<int>(m_arrItems.size()); }
    int GetCurSel() const { return m_iSelItem; }
    // Selects an item without events (a negative index clears the
    // selection); FALSE for an index past the last item or the index
    // already selected.
    virtual BOOL SetCurSel(int nIndex);
    int GetHoverItem() const { return m_iHoverItem; }
    // The first visible item.
    int GetTopIndex() const;
    BOOL SetTopIndex(int nIndex);
    // The height of one item in pixels.
    int GetItemHeight() const;
    // The height that shows every item: the items and the list's margins.
    int GetDesiredListHeight() const;
    void SetItemHeight(SLayoutSize height);

    LPARAM GetItemData(int nIndex) const;
    BOOL SetItemData(int nIndex, LPARAM lParam);
    int GetItemImage(int nIndex) const;
    SStringW GetText(int nIndex, BOOL bRawText = FALSE) const;
    BOOL SetItemText(int nIndex, const SStringW& text);

    // Adds an item (at nIndex; -1 or past the end: last); answers its index.
    int AddString(const SStringW& text, int nImage = -1, LPARAM lParam = 0);
    int InsertString(int nIndex, const SStringW& text, int nImage = -1, LPARAM lParam = 0);
    // Every insertion goes through here (and every removal through
    // DeleteString and DeleteAll): lists that keep data per item override
    // them.
    virtual int InsertItem(int nIndex, const LBITEM& item);
    int InsertItem(int nIndex, const SStringW& text, int nImage = -1, LPARAM lParam = 0) {
        return InsertString(nIndex, text, nImage, lParam);
    }
    virtual BOOL DeleteString(int nIndex);
    virtual void DeleteAll();
    // The first item after iFindAfter (from 0 when negative) whose raw text
    // is text; -1 when none.
    int FindString(int iFindAfter, const SStringW& text) const;

    // Scrolls the least that shows the item whole.
    void EnsureVisible(int nIndex);
    // The item under a point (window coordinates), -1 for none; the point
    // becomes relative to the item.
    int HitTest(CPoint& pt) const;
    // The item's rectangle (window coordinates, scrolled).
    CRect GetItemRect(int nIndex) const;
    void RedrawItem(int nIndex);

    // The user's selection change: EventLBSelChanging (cancellable), the
    // selection, EventLBSelChanged.
    virtual void NotifySelChange(int nOldSel, int nNewSel);
    // Draws an item into rc.
    virtual void DrawItem(IRenderTarget* rt, CRect& rc, int iItem);

    void OnPaint(IRenderTarget* rt) override;
    BOOL OnScroll(BOOL bVertical, UINT uCode, int nPos) override;
    void UpdateScrollBar();
    // The arrows and characters.
    UINT OnGetDlgCode() const override { return SC_WANTARROWS | SC_WANTCHARS; }

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"itemHeight", OnAttrItemHeight)
    ATTR_CUSTOM(L"itemSkin", OnAttrItemSkin)
    ATTR_CUSTOM(L"iconSkin", OnAttrIconSkin)
    ATTR_COLOR(L"colorItemBkgnd", m_crItemBg, FALSE)
    ATTR_COLOR(L"colorItemBkgnd2", m_crItemBg2, FALSE)
    ATTR_COLOR(L"colorItemSelBkgnd", m_crItemSelBg, FALSE)
    ATTR_COLOR(L"colorItemHotBkgnd", m_crItemHotBg, FALSE)
    ATTR_COLOR(L"colorText", m_crText[0], FALSE)
    ATTR_COLOR(L"colorSelText", m_crSelText, FALSE)
    ATTR_CUSTOM(L"icon-x", OnAttrIconX)
    ATTR_CUSTOM(L"icon-y", OnAttrIconY)
    ATTR_CUSTOM(L"text-x", OnAttrTextX)
    ATTR_CUSTOM(L"text-y", OnAttrTextY)
    ATTR_INT(L"hotTrack", m_bHotTrack, FALSE)
    ATTR_INT(L"curSel", m_iInitSel, FALSE)
    SOUI_ATTRS_END()

protected:
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    BOOL CreateChildren(pugi::xml_node node) override;
    void OnInitFinished(pugi::xml_node node) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnLButtonDbClick(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    void OnScaleChanged(int scale) override;
    void OnLanguageChanged() override;
    virtual void OnKeyDown(UINT vk);
    void SetHoverItem(int nIndex);
    // What an item is drawn with; lists with colours or icons of their own
    // per item override these (CR_INVALID: the colour is not set).
    virtual COLORREF GetItemTextColor(int) const { return m_crText[0]; }
    virtual COLORREF GetItemSelTextColor(int) const { return m_crSelText; }
    virtual SSkinObj* GetItemIconSkin(int) const { return m_pIconSkin; }
    // The parts of DrawItem.  DrawItemFrame fills the background (colour,
    // then the item skin in the state: 2 selected, 1 hot, 0), selects the
    // text colour (the selected-text colour for the selected and the hot
    // item) and draws the icon; it answers the icon's rectangle (empty
    // without one).  DrawItemLine draws one line of text: its left edge at
    // pos[0] when that is set, else after the icon (itemHeight / 6 on), else
    // at the item's left; its top at pos[1] when set, else centred.
    CRect DrawItemFrame(IRenderTarget* rt, const CRect& rc, int iItem);
    void DrawItemLine(IRenderTarget* rt, const CRect& rc, const CRect& rcIcon, const SStringW& text,
                      const SLayoutSize pos[2]);

    HRESULT OnAttrItemHeight(const SStringW& v, BOOL loading);
    HRESULT OnAttrItemSkin(const SStringW& v, BOOL) { return m_pItemSkin.Set(v, m_nScale); }
    HRESULT OnAttrIconSkin(const SStringW& v, BOOL) { return m_pIconSkin.Set(v, m_nScale); }
    HRESULT OnAttrIconX(const SStringW& v, BOOL) { return m_ptIcon[0].parse(v) ? S_FALSE : E_INVALIDARG; }
    HRESULT OnAttrIconY(const SStringW& v, BOOL) { return m_ptIcon[1].parse(v) ? S_FALSE : E_INVALIDARG; }
    HRESULT OnAttrTextX(const SStringW& v, BOOL) { return m_ptText[0].parse(v) ? S_FALSE : E_INVALIDARG; }
    HRESULT OnAttrTextY(const SStringW& v, BOOL) { return m_ptText[1].parse(v) ? S_FALSE : E_INVALIDARG; }

    std::vector<LBITEM> m_arrItems;
    SLayoutSize m_itemHeight{20, SLayoutSize::dp};
    int m_iSelItem = -1;
    int m_iHoverItem = -1;
    int m_bHotTrack = 0;
    // With hotTrack, a release below the last item keeps the selection
    // (drop lists whose click on empty space must not clear it).
    bool m_bReleaseKeepsSel = false;
    int m_iInitSel = -1;
    // Unset (invalid) until given.
    SLayoutSize m_ptIcon[2] = {SLayoutSize(SLayoutSize::kInvalid, SLayoutSize::px),
                               SLayoutSize(SLayoutSize::kInvalid, SLayoutSize::px)};
    SLayoutSize m_ptText[2] = {SLayoutSize(SLayoutSize::kInvalid, SLayoutSize::px),
                               SLayoutSize(SLayoutSize::kInvalid, SLayoutSize::px)};
    COLORREF m_crItemBg = CR_INVALID;
    COLORREF m_crItemBg2 = CR_INVALID;
    COLORREF m_crItemSelBg = RGBA(0x39, 0x91, 0xD1, 0xFF);
    COLORREF m_crItemHotBg = RGBA(0x39, 0x91, 0xD1, 0x80);
    COLORREF m_crSelText = CR_INVALID;
    SSkinRef m_pItemSkin, m_pIconSkin;
};

}  // namespace SOUI
