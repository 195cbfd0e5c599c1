// SMCListViewMuEx ("mclistviewMuEx"): the print queue's list, a
// multi-column list view whose rows are selected in sets.  It lays rows out
// like the toolkit's list view (item panels bound by the adapter, cells
// under the header's columns, panels only for the rows that show) and adds:
//
// - a selection list (any rows, in the order they were added; the last one
//   is the anchor of a shift-click) and a list of rows that no selection
//   operation adds; the two never share a row, and every data change drops
//   the rows that no longer exist from both;
// - a focus row (GetSel) that keys, the wheel and the focus act on;
// - clicks: a plain click selects the row alone (a click on the focus row,
//   or in the row's "check" window, changes nothing); ctrl-click toggles a
//   row, shift-click selects from the anchor; a right press keeps a
//   selected row's set and selects any other row alone, on empty space it
//   clears the set; the release raises EventMCMenu (with a null panel over
//   empty space);
// - a rubber band: a press with only the left button starts it, a move of
//   5 pixels or more in both directions selects from the row pressed to the
//   row under the pointer, and below or above the rows the list scrolls one
//   line every 10 ms (window timer 110) while the band keeps extending;
// - divider lines that follow the highlighted rows: a checked, pushed or
//   hovered row has both its lines in the divider skin's second state;
// - EventMCItemCountChange (13025) after every data change and
//   EventLVSelListChanged (13027) whenever the selection list changes.
//
// Attributes besides the list view's: colorDropBk (the band's colour,
// #0078d7 by default; an empty value is refused), dropBkAlpha (0..255, 88:
// the band's fill takes alpha x dropBkAlpha / 256 of that colour).
#pragma once

#include <map>
#include <vector>

#include "desktop/uicontrol/slistevents.h"
#include "platform/soui/ui/smclistview.h"

namespace SOUI {

class SMCListViewMuEx : public SMCListView {
    SOUI_CLASS_NAME(SMCListViewMuEx, SMCListView, L"mclistviewMuEx")

public:
    // The window timer of the rubber band's scrolling, and its period.
    static constexpr UINT kAutoScrollTimer = 110;
    static constexpr UINT kAutoScrollMs = 10;

    SMCListViewMuEx();

    // ---- selection (every change of the list but SelectOnly raises
    // EventLVSelListChanged and refreshes the rows' check states) ----
    // Makes a row the focus row and the only selected one (negative: none;
    // nothing for a row past the last).  bNotify is not used: the event is
    // always raised.
    void SetSel(int iItem, BOOL bNotify = FALSE) override;
    // Empties the selection and adds the row unless it is -1 or disabled.
    void SelectOnly(int iItem);
    // Adds or removes a row (not a disabled one); an emptied list clears
    // the focus row.
    void ToggleItemSel(int iItem);
    // Selects every row from the anchor (the last row added) to iItem;
    // nothing while nothing is selected.
    void SelectRangeTo(int iItem);
    void SelectAll();
    // Every row that can be selected is.
    bool IsAllSelected() const;
    bool IsItemSelected(int iItem) const;
    const std::vector<int>& GetSelList() const { return m_selList; }
    // The rows of the map's keys that exist and are not disabled, in
    // ascending order; the event only with bNotify.
    void SetSelList(std::map<int, SStringW> rows, bool bNotify);
    // Rows that cannot be selected; they leave the selection.
    void SetDisabledList(std::map<int, SStringW> rows);
    // -1 empties the list.
    void AddDisabledItem(int iItem);
    bool IsItemDisabled(int iItem) const;
    const std::vector<int>& GetDisabledList() const { return m_disabledList; }
    // The rubber band: the row pressed (-1: empty space), then every row it
    // reaches.
    void BeginDragSelect(int iItem);
    void DragSelectTo(int iItem);
    bool IsDragSelecting() const { return m_bDragSelecting; }
    // The band in host-window coordinates (empty when none).
    CRect GetDragRect() const;

    void EnsureVisible(int iItem) override;
    void RedrawItem(SItemPanel* pItem) override;
    BOOL OnScroll(BOOL bVertical, UINT uCode, int nPos) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"colorDropBk", OnAttrColorDropBk)
    ATTR_INT(L"dropBkAlpha", m_nDropBkAlpha, TRUE)
    SOUI_ATTRS_END()

protected:
    // Called when a rubber band ends; nothing here.
    virtual void OnDragSelectEnd() {}

    BOOL CreateChildren(pugi::xml_node node) override;
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    DWORD StateOfItem(int iItem, int iHover) const override;
    bool OnItemClick(EventArgs* e) override;
    bool OnHeaderClick(EventArgs* e) override;
    void OnDataSetChanged() override;
    void OnKeyDown(UINT vk, WPARAM wParam, LPARAM lParam) override;
    void DrawDividers(IRenderTarget* rt) override;

    void OnMouseEvent(UINT uMsg, WPARAM wParam, LPARAM lParam);
    void OnRButtonDown(CPoint pt);
    void OnRButtonUp(CPoint pt);
    void OnAutoScrollTimer();
    // After a scroll during a rubber band: the band follows the content.
    void DragFollowUp(int oldPos);
    void EndDragSelect();
    void KillAutoScroll();
    // The selection changed: rows refreshed at the next paint, the owner
    // told.
    void SelectionChanged();
    void SelectKeyTarget(int iItem);
    // The rows area: the window (or client) rectangle below the header.
    CRect RowsArea(const CRect& rc) const;
    void DrawDragRect(IRenderTarget* rt);
    // Drops rows at or past count from both lists; true when the selection
    // lost rows.
    bool PruneLists(int count);
    HRESULT OnAttrColorDropBk(const SStringW& v, BOOL loading);

    std::vector<int> m_selList;
    std::vector<int> m_disabledList;
    int m_iDragStartRow = -1;
    bool m_bDragSelecting = false;
    CPoint m_ptDragStart, m_ptDragCur;  // host-window coordinates
    bool m_bScrollLeft = false, m_bScrollRight = false, m_bScrollUp = false, m_bScrollDown = false;
    bool m_bAutoScrollTimer = false;
    COLORREF m_crDropBk = RGBA(0, 120, 215, 255);
    int m_nDropBkAlpha = 88;
};

}  // namespace SOUI
