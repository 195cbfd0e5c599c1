// The program's multi-column list views on the toolkit's SMCListView (rows
// are item panels bound by an IMcAdapter under a header; see slistevents.h
// for the contract with the adapters).
//
// SMcListViewEx ("mclistviewEx"): a right press selects the row under the
// pointer and the release raises EventMCMenu (13022) with that row's panel
// and the pointer as received; SetSel raises the changing and changed
// notices even for the row already selected (owners re-raise them to
// refresh what depends on the selected row); ScrollToItem scrolls to a row
// with a zoom factor (the preview pages); the client area takes no room
// for a horizontal scroll bar.
//
// SMcListViewEx1 ("mclistviewEx1"): the display-only list of the preview
// pages.  Mouse and keys do nothing (rows get no hover, click or capture),
// the wheel scrolls; the vertical bar is drawn in its inactive look; rows
// are measured (SListViewItemLocatorFlexEx) unless the template gives
// "itemHeight"; the client area (and with it the rows) keeps 10 pixels off
// the right edge, so that the pages do not touch the bar.
#pragma once

#include "desktop/uicontrol/slistevents.h"
#include "platform/soui/ui/smclistview.h"

namespace SOUI {

// The row locator of rows that are measured: rows keep their own heights
// ("defHeight" until measured) in segments of 50.  A row's bottom edge
// belongs to the row below it (the toolkit's Position2Item already walks a
// segment that way), so nothing is overridden; the class names the locator
// the display-only list installs.
class SListViewItemLocatorFlexEx : public SListViewItemLocatorFlex {
public:
    using SListViewItemLocatorFlex::SListViewItemLocatorFlex;
};

class SMcListViewEx : public SMCListView {
    SOUI_CLASS_NAME(SMcListViewEx, SMCListView, L"mclistviewEx")

public:
    // SetSel (a negative row: none; a row past the last: nothing) with
    // bNotify raises EventLVSelChanging (15100; the view reads the new row
    // during its handlers, a handler may cancel) and EventLVSelChanged
    // (15101) also when the row is the one already selected.
    SMcListViewEx();
    // The owners' SetSel(row) raises the notices.
    void SetSel(int iItem, BOOL bNotify = TRUE) override { SMCListView::SetSel(iItem, bNotify); }
    // Scrolls so that a row shows: a row at or above the first visible one
    // goes to the top; the last row goes to the bottom when it does not
    // show or is the last visible one; a row below the view goes to the
    // top; a visible row puts the top of the next row factor x page above
    // the top of the view.
    void ScrollToItem(float factor, int iItem);

protected:
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    void OnNcCalcSize() override;
    // The client rectangle: the window's inner rectangle less the vertical
    // bar when it shows (a horizontal bar takes no room).
    void CalcClientWithoutHorzBar();
};

class SMcListViewEx1 : public SMcListViewEx {
    SOUI_CLASS_NAME(SMcListViewEx1, SMcListViewEx, L"mclistviewEx1")

protected:
    BOOL CreateChildren(pugi::xml_node node) override;
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    // Plain panel scrolling: the rows never see the wheel.
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;
    void OnNcCalcSize() override;
    // The vertical bar only, in the inactive look (disabled when the window
    // or the bar is): arrows and rail in the base state, the rail hot and
    // the thumb pushed while the thumb is dragged, the thumb hot under the
    // pointer.
    void OnNcPaint(IRenderTarget* rt) override;
};

}  // namespace SOUI
