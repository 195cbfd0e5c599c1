// Where a popup menu opens: the rule of SMenuExFix::ShowMenu as a pure
// function, so that it can be checked from a table.
#pragma once

#include "platform/soui/core/sgeometry.h"
#include "platform/soui/ui/spopup.h"

// sz: the menu's size; pt: the point it was asked to open at (screen);
// flags: TPM_ alignment; rcMon: the area it must stay in; sub: a submenu
// (opened at its parent item's top right), with offset its gap to the
// parent and rcParent the parent menu's rectangle.
//
// The point is aligned first.  A menu that fits moves right by the offset.
// A submenu that does not fit opens to the left of its parent when it
// passes the right edge, then is moved back inside horizontally and
// vertically.  A top-level menu that does not fit opens to the left of the
// point when it passes the right edge, below the point when it passes the
// top, and above the point when it passes the bottom.
SOUI::CRect PlaceMenu(SOUI::CSize sz, SOUI::CPoint pt, SOUI::UINT flags, const SOUI::CRect& rcMon, bool sub,
                      int offset, const SOUI::CRect& rcParent);
