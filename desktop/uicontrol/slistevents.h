// The events of the program's lists: raised by the list views (right-button
// menu, count changes, selection sets) and by the list adapters through the
// view they are attached to, so that the sender is always the view and
// receivers match an event by its id and the view's name.
//
// The contract between a list view and its adapter: the view holds the
// adapter (counted) and binds one item panel per row that shows from the
// layout's "template"; the cells of a row are named by the adapter's column
// names ("col1", "col2", ...) and placed under the header's columns.  The
// adapter stores the row index as the user data of every interactive window
// of a row, notifies its observers after a data change and then raises
// EventMCItemCountChange through the view.
#pragma once

#include "common/records/printjobrecords.h"
#include "common/records/templaterecords.h"
#include "platform/soui/ui/sitempanel.h"

namespace SOUI {

// Right-button release: the row's panel under the pointer (null over empty
// space, only from the multi-select list) and the pointer as received
// (host-window coordinates).
SEVENT_BEGIN(EventMCMenu, 13022, on_mclistview_menu)
SItemPanel* pItem = nullptr;
int x = 0;
int y = 0;
SEVENT_END()

// A row was clicked (printer lists).
SEVENT_BEGIN(EventMCItemClick, 13023, on_mclistview_item_click)
SItemPanel* pItem = nullptr;
SEVENT_END()

// The number of rows after a data change.
SEVENT_BEGIN(EventMCItemCountChange, 13025, on_mclistview_item_empty)
int nCount = 0;
SEVENT_END()

// A button inside a row.  It carries the name of EventMCItemCountChange;
// only its id tells them apart.  nCode's meaning is the raising adapter's;
// nRow is -1 where the adapter marks no row; each adapter fills the one
// record it needs.
SEVENT_BEGIN(EventMCItemSubBtnClick, 13026, on_mclistview_item_empty)
int nCode = 0;
int nRow = -1;
SStringW strText;
_PrintInfo printInfo;
_HostMarginTemplateInfo marginInfo;
_HostPageNumInfo pageNumInfo;
SEVENT_END()

// The selection set of the multi-select list changed: the owner reads it
// again (GetSelList).
SEVENT_BEGIN(EventLVSelListChanged, 13027, on_mclistview_select_changed)
SEVENT_END()

}  // namespace SOUI
