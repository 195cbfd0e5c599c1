// SWindow's geometry and layout: its rectangles, the measuring of its
// children and their placing by the window's layout (absolute, boxes or a
// grid).
#include <algorithm>
#include <vector>

#include "platform/soui/ui/swnd.h"

namespace SOUI {

namespace {
// Sizes are worked out from the leaves upward, rectangles are handed from the root downward.
// MeasureChild and GetDesiredSize call each other until a fixed length, a text or a skin yields a
// size; a room of -1 means that the space is not known. OnRelayout stores a window's rectangle,
// notifies the window of a change and places its children by m_layoutType, and each child placed
// so runs OnRelayout in turn. Measuring and placing must agree on margins, padding and gaps, or a
// parent that wraps its children gets the wrong size.
CRect ToPx(const SLayoutSize s[4], int scale) {
    return CRect(s[0].toPixelSize(scale), s[1].toPixelSize(scale), s[2].toPixelSize(scale),
                 s[3].toPixelSize(scale));
}
}  // namespace

// This space lies outside m_rcWindow. The box and grid layouts add it around a child, while the
// absolute layout ignores it.
CRect SWindow::ExtendPx() const {
    return ToPx(m_extend, m_nScale);
}

// The margin is taken from inside m_rcWindow, so a wider margin shrinks the client area and not
// the window.
CRect SWindow::GetClientRect() const {
    CRect rc = m_rcWindow;
    CRect m = ToPx(m_margin, m_nScale);
    rc.DeflateRect(m.left, m.top, m.right, m.bottom);
    return rc;
}

CRect SWindow::GetTextRect() const {
    CRect rc = GetClientRect();
    CRect p = ToPx(m_padding, m_nScale);
    rc.DeflateRect(p.left, p.top, p.right, p.bottom);
    return rc;
}

// Children get the area inside margin and padding, which is what GetDesiredSize adds back around
// their measured size.
CRect SWindow::GetChildrenLayoutRect() const {
    return GetTextRect();
}

// The content is measured first, then margin and padding are added. With 2 of margin and 8 of
// padding on each side, a room of 200 leaves 180 for the content, and content 150 wide gives 170.
CSize SWindow::GetDesiredSize(int wRoom, int hRoom) {
    CRect m = ToPx(m_margin, m_nScale), p = ToPx(m_padding, m_nScale);
    int ew = m.left + m.right + p.left + p.right, eh = m.top + m.bottom + p.top + p.bottom;
    CSize content;
    // One child is enough, even a hidden one, to keep the text and the skin out of the measuring.
    if (!m_children.empty()) {
        // An unknown room must stay -1, and a known one must not fall below 0, or it would be
        // taken for unknown.
        content = MeasureChildren(wRoom < 0 ? -1 : std::max(0, wRoom - ew),
                                  hRoom < 0 ? -1 : std::max(0, hRoom - eh));
    } else {
        SStringW text = GetWindowText();
        if (!text.IsEmpty()) {
            if (SRenderFactory* f = GetRenderFactory()) {
                SAutoRefPtr<IRenderTarget> rt;
                rt.Attach(f->CreateRenderTarget(0, 0));
                // The target exists only for measuring. The font has to be selected before
                // DrawText, which with DT_CALCRECT writes the needed size into rc and draws
                // nothing.
                rt->SelectObject(GetStateFont());
                UINT fmt = GetTextAlign() | DT_CALCRECT;
                int room = wRoom < 0 ? 10000 : std::max(1, wRoom - ew);
                CRect rc(0, 0, room, 10000);
                rt->DrawText(text, -1, &rc, fmt);
                content = CSize(rc.Width(), rc.Height());
            }
        } else if (m_pBgSkin) {
            content = m_pBgSkin->GetSkinSize();
        }
    }
    return CSize(content.cx + ew, content.cy + eh);
}

// Each axis is settled by the first source that knows it: the four position items, then a fixed or
// parent-matching length, then the child's desired size. Until then it stays at -1.
CSize SWindow::MeasureChild(SWindow* c, int wRoom, int hRoom) {
    int w = -1, h = -1;
    int scale = m_nScale;
    if (c->m_pos.count == 4) {
        // Four items fix the size when both ends are known.
        const SPosItem* it = c->m_pos.items;
        // Items 0 and 2 are the left and right edges, 1 and 3 the top and bottom. An explicit size
        // needs no room; an edge can be resolved only against a known one.
        if (it[2].ref == SPosItem::Size)
            w = it[2].value.toPixelSize(scale);
        else if (wRoom >= 0)
            w = ResolvePosItem(it[2], 0, wRoom, scale) - ResolvePosItem(it[0], 0, wRoom, scale);
        if (it[3].ref == SPosItem::Size)
            h = it[3].value.toPixelSize(scale);
        else if (hRoom >= 0)
            h = ResolvePosItem(it[3], 0, hRoom, scale) - ResolvePosItem(it[1], 0, hRoom, scale);
    }
    if (w < 0) {
        // A child that matches its parent has nothing to match while the room is unknown, so it
        // falls through to its desired size.
        if (c->m_width.isFixed())
            w = c->m_width.toPixelSize(scale);
        else if (c->m_width.isMatchParent() && wRoom >= 0)
            w = wRoom;
    }
    if (h < 0) {
        if (c->m_height.isFixed())
            h = c->m_height.toPixelSize(scale);
        else if (c->m_height.isMatchParent() && hRoom >= 0)
            h = hRoom;
    }
    if (w < 0 || h < 0) {
        // An axis already settled is passed as the room, so a text in a child of fixed width 120
        // has its height measured for that width.
        CSize d = c->GetDesiredSize(w >= 0 ? w : wRoom, h >= 0 ? h : hRoom);
        if (w < 0) w = d.cx;
        if (h < 0) h = d.cy;
    }
    return CSize(std::max(0, w), std::max(0, h));
}

CSize SWindow::MeasureChildren(int wRoom, int hRoom) {
    int scale = m_nScale;
    if (m_layoutType == kLayoutAbsolute) {
        int cx = 0, cy = 0;
        for (SWindow* c : m_children) {
            if (c->m_bFloat || !c->TakesSpace()) continue;
            // Children that match the parent or hang on the far edge cannot
            // size a parent that wraps them: they count with their own size.
            CSize sz = MeasureChild(c, -1, -1);
            int x = 0, y = 0;
            if (c->m_pos.count >= 2) {
                if (c->m_pos.items[0].ref == SPosItem::Near) x = c->m_pos.items[0].value.toPixelSize(scale);
                if (c->m_pos.items[1].ref == SPosItem::Near) y = c->m_pos.items[1].value.toPixelSize(scale);
            }
            // The parent must reach the farthest edge: children at 10 with width 50 and at 40 with
            // width 30 need 70.
            cx = std::max(cx, x + sz.cx);
            cy = std::max(cy, y + sz.cy);
        }
        return CSize(cx, cy);
    }
    if (m_layoutType == kLayoutGrid) {
        int cols = std::max(1, m_nColumns);
        std::vector<int> cw(static_cast<size_t>(cols), 0), rh;
        int i = 0;
        for (SWindow* c : m_children) {
            if (!c->TakesSpace()) continue;
            CSize sz = MeasureChild(c, -1, -1);
            CRect e = c->ExtendPx();
            // Cells fill row by row: with 3 columns, child 4 (counted from 0) goes to column 1 of
            // row 1. The row number grows by at most one per child, so a single push_back is
            // enough.
            size_t col = static_cast<size_t>(i % cols), row = static_cast<size_t>(i / cols);
            if (rh.size() <= row) rh.push_back(0);
            cw[col] = std::max(cw[col], sz.cx + e.left + e.right);
            rh[row] = std::max(rh[row], sz.cy + e.top + e.bottom);
            ++i;
        }
        int w = 0, h = 0;
        for (int v : cw) w += v;
        for (int v : rh) h += v;
        // Columns without a child add no gap: 2 children in 4 columns count one interval.
        int used = std::min(i, cols);
        w += std::max(0, used - 1) * m_xInterval.toPixelSize(scale);
        h += std::max(0, static_cast<int>(rh.size()) - 1) * m_yInterval.toPixelSize(scale);
        return CSize(w, h);
    }
    bool vertical = m_layoutType == kLayoutVBox;
    int main = 0, cross = 0, n = 0;
    int gap = m_interval.toPixelSize(scale);
    for (SWindow* c : m_children) {
        if (c->m_bFloat || !c->TakesSpace()) continue;
        CRect e = c->ExtendPx();
        // Only the cross axis gets a room. Along the main axis the total is still being sought, so
        // a child that matches its parent counts with its desired size.
        CSize sz = MeasureChild(c, vertical ? wRoom : -1, vertical ? -1 : hRoom);
        int m = vertical ? sz.cy + e.top + e.bottom : sz.cx + e.left + e.right;
        int x = vertical ? sz.cx + e.left + e.right : sz.cy + e.top + e.bottom;
        // The gap goes before every child but the first: heights 20, 30 and 10 with a gap of 5
        // make 70.
        main += m + (n++ ? gap : 0);
        cross = std::max(cross, x);
    }
    return vertical ? CSize(cross, main) : CSize(main, cross);
}

// A rectangle takes the window out of its parent's layout and places it at once; null gives it
// back to the layout and asks the container for a new pass.
void SWindow::Move(const RECT* rc) {
    if (rc) {
        m_bFloat = true;
        // Called on both sides of the change, so that the area left and the area newly covered are
        // both redrawn.
        Invalidate();
        OnRelayout(CRect(*rc));
        Invalidate();
    } else {
        m_bFloat = false;
        RequestRelayout();
    }
}

void SWindow::OnRelayout(const CRect& rc) {
    CRect old = m_rcWindow;
    // Stored before the messages go out, because GetClientRect and the handlers that use it read
    // m_rcWindow.
    m_rcWindow = rc;
    if (old != rc) SDispatchMessage(WM_NCCALCSIZE, 0, 0);
    // A mere move sends no WM_SIZE. The message carries the client size, without the margin.
    if (old.Size() != rc.Size()) {
        CRect client = GetClientRect();
        SDispatchMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.Width(), client.Height()));
    }
    // Runs even when the rectangle is unchanged, since children may have changed their own sizes;
    // UpdateLayout relies on this.
    UpdateChildrenPosition();
}

void SWindow::UpdateChildrenPosition() {
    CRect rc = GetChildrenLayoutRect();
    switch (m_layoutType) {
        case kLayoutVBox:
            LayoutLinear(rc, true);
            break;
        case kLayoutHBox:
            LayoutLinear(rc, false);
            break;
        case kLayoutGrid:
            LayoutGrid(rc);
            break;
        default:
            LayoutAbsolute(rc);
            break;
    }
}

void SWindow::LayoutAbsolute(const CRect& rc) {
    int scale = m_nScale;
    for (SWindow* c : m_children) {
        // A floating child keeps the rectangle that Move gave it, but its own children are still
        // laid out.
        if (c->m_bFloat) {
            c->UpdateChildrenPosition();
            continue;
        }
        const SPosItems& pos = c->m_pos;
        CRect r;
        if (pos.count == 4) {
            r.left = ResolvePosItem(pos.items[0], rc.left, rc.right, scale);
            r.top = ResolvePosItem(pos.items[1], rc.top, rc.bottom, scale);
            r.right = pos.items[2].ref == SPosItem::Size
                          ? r.left + pos.items[2].value.toPixelSize(scale)
                          : ResolvePosItem(pos.items[2], rc.left, rc.right, scale);
            r.bottom = pos.items[3].ref == SPosItem::Size
                           ? r.top + pos.items[3].value.toPixelSize(scale)
                           : ResolvePosItem(pos.items[3], rc.top, rc.bottom, scale);
        } else {
            // Without four items the size is measured and the items give at most the top left
            // corner; a child without a pair of them starts at the corner of rc.
            CSize sz = MeasureChild(c, rc.Width(), rc.Height());
            if (pos.count == 2) {
                r.left = ResolvePosItem(pos.items[0], rc.left, rc.right, scale);
                r.top = ResolvePosItem(pos.items[1], rc.top, rc.bottom, scale);
            } else {
                r.left = rc.left, r.top = rc.top;
            }
            r.right = r.left + sz.cx;
            r.bottom = r.top + sz.cy;
        }
        // Edges that cross give an empty rectangle at the left or top edge. This must come before
        // the offset, which multiplies by the size.
        if (r.right < r.left) r.right = r.left;
        if (r.bottom < r.top) r.bottom = r.top;
        // The offset moves by fractions of the window's own size
        // (truncated toward zero).
        r.OffsetRect(static_cast<int>(c->m_fOffsetX * r.Width()),
                     static_cast<int>(c->m_fOffsetY * r.Height()));
        c->OnRelayout(r);
    }
}

// Works in two passes, as the space to share is known only once all children are measured. In a
// room of 300 with gaps of 10, a child of 50 and two with weights 1 and 2, 70 is used and 230
// left; the shares are 76 and 153, and the pixel lost to truncation stays free at the end.
void SWindow::LayoutLinear(const CRect& rc, bool vertical) {
    int gap = m_interval.toPixelSize(m_nScale);
    int room = vertical ? rc.Height() : rc.Width();
    int crossRoom = vertical ? rc.Width() : rc.Height();
    struct Item {
        SWindow* w;
        CSize sz;
        CRect e;
    };
    std::vector<Item> items;
    int used = 0;
    float weights = 0;
    for (SWindow* c : m_children) {
        if (c->m_bFloat) {
            c->UpdateChildrenPosition();
            continue;
        }
        if (!c->TakesSpace()) {
            // A child that takes no space gets an empty rectangle and is not listed, so it costs
            // no gap either.
            c->OnRelayout(CRect(rc.left, rc.top, rc.left, rc.top));
            continue;
        }
        CRect e = c->ExtendPx();
        int crossAvail = crossRoom - (vertical ? e.left + e.right : e.top + e.bottom);
        CSize sz;
        bool mainFull = vertical ? c->m_height.isMatchParent() : c->m_width.isMatchParent();
        sz = MeasureChild(c, vertical ? crossAvail : -1, vertical ? -1 : crossAvail);
        // A stretching child starts from 0 and its size comes from its share alone; a weight thus
        // overrides even a fixed length on the main axis.
        if (mainFull || c->m_fWeight > 0) (vertical ? sz.cy : sz.cx) = 0;
        if (c->m_fWeight > 0)
            weights += c->m_fWeight;
        else if (mainFull)
            weights += 1;  // full takes a share of what is left
        used += (vertical ? sz.cy + e.top + e.bottom : sz.cx + e.left + e.right);
        items.push_back({c, sz, e});
    }
    used += gap * std::max(0, static_cast<int>(items.size()) - 1);
    // When the children need more than the room, nothing is shared out: the others keep their size
    // and run past the end.
    int left = std::max(0, room - used);
    int pos = vertical ? rc.top : rc.left;
    for (size_t i = 0; i < items.size(); ++i) {
        Item& it = items[i];
        SWindow* c = it.w;
        bool mainFull = vertical ? c->m_height.isMatchParent() : c->m_width.isMatchParent();
        // Must give the same weight as the first pass added to the sum, or the shares would not
        // match the space left.
        float wgt = c->m_fWeight > 0 ? c->m_fWeight : (mainFull ? 1.0f : 0.0f);
        if (wgt > 0 && weights > 0) {
            int share = static_cast<int>(left * wgt / weights);
            (vertical ? it.sz.cy : it.sz.cx) += share;
        }
        // A negative value on the child means that the parent's gravity applies. 1 centres, 2
        // aligns to the far edge, anything else to the near one: 60 in 100 is shifted by 20, 40 or
        // 0.
        int gravity = c->m_nLayoutGravity >= 0 ? c->m_nLayoutGravity : m_nGravity;
        CRect r;
        if (vertical) {
            int avail = rc.Width() - it.e.left - it.e.right;
            int x = rc.left + it.e.left +
                    (gravity == 1   ? (avail - it.sz.cx) / 2
                     : gravity == 2 ? avail - it.sz.cx
                                    : 0);
            r = CRect(x, pos + it.e.top, x + it.sz.cx, pos + it.e.top + it.sz.cy);
            pos = r.bottom + it.e.bottom + gap;
        } else {
            int avail = rc.Height() - it.e.top - it.e.bottom;
            int y = rc.top + it.e.top +
                    (gravity == 1   ? (avail - it.sz.cy) / 2
                     : gravity == 2 ? avail - it.sz.cy
                                    : 0);
            r = CRect(pos + it.e.left, y, pos + it.e.left + it.sz.cx, y + it.sz.cy);
            pos = r.right + it.e.right + gap;
        }
        c->OnRelayout(r);
    }
}

// Columns and rows take the size of their largest cell. Only the top left corner of rc is used, so
// spare space is not shared out.
void SWindow::LayoutGrid(const CRect& rc) {
    int cols = std::max(1, m_nColumns);
    int gx = m_xInterval.toPixelSize(m_nScale), gy = m_yInterval.toPixelSize(m_nScale);
    std::vector<SWindow*> items;
    for (SWindow* c : m_children) {
        if (c->m_bFloat) continue;
        if (c->TakesSpace())
            items.push_back(c);
        else
            c->OnRelayout(CRect(rc.left, rc.top, rc.left, rc.top));
    }
    // The row count is rounded up: 7 items in 3 columns need 3 rows.
    std::vector<int> cw(static_cast<size_t>(cols), 0), rh((items.size() + cols - 1) / cols, 0);
    std::vector<CSize> sizes;
    for (size_t i = 0; i < items.size(); ++i) {
        CSize sz = MeasureChild(items[i], -1, -1);
        CRect e = items[i]->ExtendPx();
        sizes.push_back(sz);
        cw[i % cols] = std::max(cw[i % cols], sz.cx + e.left + e.right);
        rh[i / cols] = std::max(rh[i / cols], sz.cy + e.top + e.bottom);
    }
    int y = rc.top;
    for (size_t row = 0; row < rh.size(); ++row) {
        int x = rc.left;
        for (size_t col = 0; col < static_cast<size_t>(cols); ++col) {
            size_t i = row * cols + col;
            if (i >= items.size()) break;
            SWindow* c = items[i];
            CRect e = c->ExtendPx();
            CSize sz = sizes[i];
            // Filling the cell has to wait until the column's width is final. A column of 80 with
            // 5 of outer space on each side leaves 70.
            if (c->m_width.isMatchParent()) sz.cx = cw[col] - e.left - e.right;
            if (c->m_height.isMatchParent()) sz.cy = rh[row] - e.top - e.bottom;
            c->OnRelayout(CRect(x + e.left, y + e.top, x + e.left + sz.cx, y + e.top + sz.cy));
            // Advances by the column's width, not the child's, to keep the columns aligned from
            // row to row.
            x += cw[col] + gx;
        }
        y += rh[row] + gy;
    }
}

void SWindow::RequestRelayout() {
    if (ISwndContainer* c = GetContainer()) c->OnRelayoutRequested();
}

void SWindow::UpdateLayout() {
    SWindow* root = GetRoot();
    // Lays out the whole tree at once within the root's present rectangle, without going through
    // the container.
    root->OnRelayout(root->m_rcWindow);
}

void SWindow::Invalidate() {
    InvalidateRect(m_rcWindow);
}

void SWindow::InvalidateRect(const CRect& rc) {
    // Comes before the visibility test: a cached image must be marked stale even if nothing is
    // redrawn now, or old content would appear later.
    MarkCacheDirty();
    if (!IsVisible(TRUE)) return;
    if (ISwndContainer* c = GetContainer()) c->OnRedraw(rc);
}

}  // namespace SOUI
