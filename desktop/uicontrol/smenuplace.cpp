/*
 * Turns a menu's size, alignment flags and opening point into a screen rectangle, working only on
 * its arguments. A menu that fits returns early; submenus and top-level menus that do not fit are
 * corrected by different rules.
 */
#include "desktop/uicontrol/smenuplace.h"

using namespace SOUI;

CRect PlaceMenu(CSize sz, CPoint pt, UINT flags, const CRect& mon, bool sub, int offset,
                const CRect& parent) {
    int x = pt.x, y = pt.y;
    const int w = sz.cx, h = sz.cy;
    if (flags & TPM_CENTERALIGN)
        x -= w / 2;
    else if (flags & TPM_RIGHTALIGN)
        x -= w;
    if (flags & TPM_VCENTERALIGN)
        y -= h / 2;
    else if (flags & TPM_BOTTOMALIGN)
        y -= h;
    CRect rc(x, y, x + w, y + h);
    auto inside = [&](const CRect& r) {
        return r.left >= mon.left && r.top >= mon.top && r.right <= mon.right && r.bottom <= mon.bottom;
    };
    if (inside(rc)) {
        rc.OffsetRect(offset, 0);
        return rc;
    }
    if (sub) {
        // With the parent at 500..700, offset 4 and width 150, a submenu at 700..850 that passes
        // an edge of 800 moves by -354 to 346..496.
        if (rc.right > mon.right)
            rc.OffsetRect(-(parent.Width()) - offset - w, 0);
        else
            rc.OffsetRect(offset, 0);
        // The left and top edges are tested first, so they win for a menu larger than the area.
        if (rc.left < mon.left)
            rc.OffsetRect(mon.left - rc.left, 0);
        else if (rc.right > mon.right)
            rc.OffsetRect(mon.right - rc.right, 0);
        if (rc.top < mon.top)
            rc.OffsetRect(0, mon.top - rc.top);
        else if (rc.bottom > mon.bottom)
            rc.OffsetRect(0, mon.bottom - rc.bottom);
        return rc;
    }
    if (rc.right > mon.right) rc.OffsetRect(-w, 0);
    int top = rc.top;
    if (top < mon.top) top = y + h;
    // y is already aligned here: with y 900, height 200 and a bottom of 1000, top becomes 700.
    if (top + h > mon.bottom) top = y - h;
    return CRect(rc.left, top, rc.left + w, top + h);
}
