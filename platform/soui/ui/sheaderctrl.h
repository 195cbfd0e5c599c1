// SHeaderCtrl ("header"): the column header of multi-column lists.  Items
// have a width (layout size), a translatable text (translated in the
// header's context), a sort flag, user data, a display order and a
// visibility; hidden items take no room.  Items are numbered in the order
// they were inserted; GetOriItemIndex maps a display position to an item.
//
// Layout:
//   <header itemSkin="..." sortSkin="..." fixWidth="0" sortHeader="1"
//           itemSwapEnable="1" align="left" colorText="#333333">
//     <items>
//       <item width="120dp" userData="7" sortFlag="0" visible="1">Name</item>
//     </items>
//   </header>
// An item's text is blank-trimmed and may name a string resource
// ("@string/name"); width defaults to "50" (pixels).
//
// Mouse: dragging an item's right edge resizes it (not with fixWidth):
// every move sets the width and raises EventHeaderItemChanging (18001); a
// handler that cancels it keeps the old width (restored and announced
// again); the release raises EventHeaderItemChanged (18002) when the width
// differs from the one at the press.  With itemSwapEnable an item dragged
// sideways moves to where it is dropped (EventHeaderItemSwap, 18003, with
// the old and new display positions).  A click raises EventHeaderClick
// (18000); with sortHeader the pressed item shows pushed.  itemSkin draws
// items in states normal, hover, pushed; sortSkin's frames 0 and 1 mark
// ascending and descending items (a drawn arrow without it).
#pragma once

#include <vector>

#include "platform/soui/core/stranslator.h"
#include "platform/soui/ui/sadapter.h"
#include "platform/soui/ui/sskinref.h"
#include "platform/soui/ui/sviewevents.h"
#include "platform/soui/ui/swnd.h"

namespace SOUI {

// SHDITEM mask bits.
constexpr UINT SHDI_WIDTH = 0x01;
constexpr UINT SHDI_TEXT = 0x02;
constexpr UINT SHDI_SORTFLAG = 0x04;
constexpr UINT SHDI_LPARAM = 0x08;
constexpr UINT SHDI_ORDER = 0x10;
constexpr UINT SHDI_VISIBLE = 0x20;
constexpr UINT SHDI_ALL = 0x3F;

struct SHDITEM {
    UINT mask = SHDI_ALL;
    SLayoutSize cx{50, SLayoutSize::px};
    STrText text;
    SHDSORTFLAG stFlag = ST_NULL;
    LPARAM lParam = 0;
    int iOrder = 0;
    bool bVisible = true;
};

class SHeaderCtrl : public SWindow {
    SOUI_CLASS_NAME(SHeaderCtrl, SWindow, L"header")

public:
    SHeaderCtrl();

    // Inserts an item at iItem (-1 or past the end: appended) at the same
    // display position; answers its index.
    int InsertItem(int iItem, const SStringW& text, SLayoutSize width, SHDSORTFLAG stFlag = ST_NULL,
                   LPARAM lParam = 0, bool bVisible = true);
    int InsertItem(int iItem, const SStringW& text, int nWidthPx, SHDSORTFLAG stFlag = ST_NULL,
                   LPARAM lParam = 0);
    // The fields named by pItem->mask.
    BOOL GetItem(int iItem, SHDITEM* pItem) const;
    BOOL SetItem(int iItem, const SHDITEM* pItem);
    int GetItemCount() const { return static_cast<int>(m_arrItems.size()); }
    BOOL DeleteItem(int iItem);
    void DeleteAllItems();

    // Widths in pixels at the header's scale (0 for a hidden item).
    int GetItemWidth(int iItem) const;
    // Sets an item's width in pixels (no event).
    BOOL SetItemWidth(int iItem, int nWidth);
    int GetTotalWidth() const;
    // The item's rectangle (window coordinates); empty for a hidden item.
    CRect GetItemRect(int iItem) const;
    // The item at a display position, or -1.
    int GetOriItemIndex(int iOrder) const;
    BOOL SetItemSort(int iItem, SHDSORTFLAG stFlag);
    SHDSORTFLAG GetItemSort(int iItem) const;
    LPARAM GetItemData(int iItem) const;
    BOOL SetItemVisible(int iItem, bool bVisible);
    BOOL IsItemVisible(int iItem) const;
    SStringW GetItemText(int iItem, BOOL bRawText = FALSE) const;

    BOOL IsFixWidth() const { return m_bFixWidth; }
    void SetFixWidth(BOOL bFix) { m_bFixWidth = bFix != FALSE; }
    BOOL IsSortHeader() const { return m_bSortHeader; }
    BOOL IsItemSwapEnable() const { return m_bItemSwapEnable; }

    // The item under a point and whether the point is on its right edge
    // (where dragging resizes it); -1 for none.
    int HitTest(CPoint pt, BOOL* pbOnDivider = nullptr) const;
    // The item being resized, or -1.
    int GetResizingItem() const { return m_nResizeItem; }

    void OnPaint(IRenderTarget* rt) override;
    // The resize cursor over a right edge that can be dragged.
    BOOL OnSetCursor(const CPoint& pt) override;

    SOUI_ATTRS_BEGIN()
    ATTR_BOOL(L"fixWidth", m_bFixWidth, FALSE)
    ATTR_BOOL(L"sortHeader", m_bSortHeader, FALSE)
    ATTR_BOOL(L"itemSwapEnable", m_bItemSwapEnable, FALSE)
    ATTR_CUSTOM(L"itemSkin", OnAttrItemSkin)
    ATTR_CUSTOM(L"sortSkin", OnAttrSortSkin)
    SOUI_ATTRS_END()

protected:
    BOOL CreateChildren(pugi::xml_node node) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    void OnScaleChanged(int scale) override;
    void OnLanguageChanged() override;
    // Draws one item in its rectangle with a state (0 normal, 1 hover,
    // 2 pushed, 3 disabled).
    virtual void DrawItem(IRenderTarget* rt, const CRect& rc, int iItem, int state);
    // The item indices in display order.
    std::vector<int> DisplayOrder() const;
    // The display position a dragged item would take at x.
    int DropPosition(int x) const;
    // Moves the item at display position from to position to.
    void MoveItemOrder(int from, int to);
    void SetHoverItem(int iItem);
    HRESULT OnAttrItemSkin(const SStringW& v, BOOL) { return m_pSkinItem.Set(v, m_nScale); }
    HRESULT OnAttrSortSkin(const SStringW& v, BOOL) { return m_pSkinSort.Set(v, m_nScale); }

    std::vector<SHDITEM> m_arrItems;
    bool m_bFixWidth = false;
    bool m_bSortHeader = true;
    bool m_bItemSwapEnable = true;
    SSkinRef m_pSkinItem, m_pSkinSort;

    int m_nHoverItem = -1;
    int m_nPressItem = -1;   // pressed for a click or a swap
    int m_nResizeItem = -1;  // being resized
    int m_nResizeStartWidth = 0;
    CPoint m_ptPress;
    bool m_bSwapDragging = false;
    int m_nDragX = 0;  // the pointer's x while dragging an item
};

}  // namespace SOUI
