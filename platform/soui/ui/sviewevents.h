// Events of the scrolling and data views: item panels, list boxes, list
// and tile views, headers, combo boxes and sliders.  Ids and names are the
// toolkit's; receivers match them by id and by the sender's name.
#pragma once

#include "platform/soui/core/sevent.h"

namespace SOUI {

class SItemPanel;
class SDropDownWnd;

// An event of a window inside an item panel that its subscribers left
// unhandled, passed on to the panel's view (and from there to the host).
SEVENT_BEGIN(EventOfPanel, 10006, on_event_of_panel)
SItemPanel* pPanel = nullptr;
EventArgs* pOrgEvt = nullptr;  // the event as the child fired it
SEVENT_END()

// A left-button press on an item panel (after the panel's child had it):
// wParam the key flags, lParam the point relative to the panel.
SEVENT_BEGIN(EventItemPanelClick, 10007, on_itempanel_click)
WPARAM wParam = 0;
LPARAM lParam = 0;
SEVENT_END()

// List boxes: the selection is about to change (cancellable), has
// changed; a double click (the item under the mouse, -1 for none).
SEVENT_BEGIN(EventLBSelChanging, 12000, on_listbox_sel_changing)
int nNewSel = -1;
int nOldSel = -1;
BOOL bCancel = FALSE;
SEVENT_END()
SEVENT_BEGIN(EventLBSelChanged, 12001, on_listbox_sel_changed)
int nNewSel = -1;
int nOldSel = -1;
SEVENT_END()
SEVENT_BEGIN(EventLBDbClick, 12002, on_listbox_item_dbclick)
int nCurSel = -1;
SEVENT_END()

// List and tile views: the selected row is about to change (cancellable;
// the view already reads the new row during the handlers), has changed.
SEVENT_BEGIN(EventLVSelChanging, 15100, on_listview_select_changing)
int iOldSel = -1;
int iNewSel = -1;
BOOL bCancel = FALSE;
SEVENT_END()
SEVENT_BEGIN(EventLVSelChanged, 15101, on_listview_select_changed)
int iOldSel = -1;
int iNewSel = -1;
SEVENT_END()

// A slider moved (by the user; SetValue raises nothing).
SEVENT_BEGIN(EventSliderPos, 17000, on_slider_pos)
int nPos = 0;
SEVENT_END()

// Headers: an item was clicked; an item's width is about to change (a
// handler may cancel it); it has changed; two items changed places.
SEVENT_BEGIN(EventHeaderClick, 18000, on_header_click)
int iItem = -1;
SEVENT_END()
SEVENT_BEGIN(EventHeaderItemChanging, 18001, on_header_item_changing)
int iItem = -1;
int nWidth = 0;
BOOL bCancel = FALSE;
SEVENT_END()
SEVENT_BEGIN(EventHeaderItemChanged, 18002, on_header_item_changed)
int iItem = -1;
int nWidth = 0;
SEVENT_END()
SEVENT_BEGIN(EventHeaderItemSwap, 18003, on_header_item_swap)
int iOldIndex = -1;
int iNewIndex = -1;
SEVENT_END()

// Combo boxes: the selection changed; the drop-down opened.
SEVENT_BEGIN(EventCBSelChange, 19000, on_combobox_sel_change)
int nCurSel = -1;
SEVENT_END()
SEVENT_BEGIN(EventCBDropdown, 19001, on_combobox_dropdown)
SDropDownWnd* pDropDown = nullptr;
SEVENT_END()

}  // namespace SOUI
