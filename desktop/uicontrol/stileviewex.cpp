/*
 * Lays an adapter's positions out as groups of tiles and keeps item panels for the rows in the
 * visible band. RebuildGroups reads the view types into m_groups, and the locator answers later
 * questions about heights, rectangles and row ends from that table, so it must run again after a
 * change of data, width or scale. The view hands it the client width, sets the scroll range from
 * the total height, then fills panels from the scroll position down. The locator works in content
 * pixels; the view adds the client origin and subtracts the scroll position.
 */
#include "desktop/uicontrol/stileviewex.h"

#include <algorithm>
#include <pugixml.hpp>

namespace SOUI {

// ---- locator ----

STileViewExItemLocator::STileViewExItemLocator(SLayoutSize itemWidth, SLayoutSize itemHeight,
                                               SLayoutSize groupHeight, const Margins& margins)
    : m_tileWidth(itemWidth), m_tileHeight(itemHeight), m_groupHeight(groupHeight), m_margins(margins) {}

// x is the right edge of the last tile placed and k the tiles in the open row. With a view of 800,
// tiles of 240, gaps of 20 and no side margin, x runs 240, 500, 760; a fourth tile would reach
// 1020, so a row of 3 is closed and x restarts at 240.
void STileViewExItemLocator::RebuildGroups() {
    m_groups.clear();
    int count = Count();
    if (count == 0) return;
    int W = GetViewWidth(), TW = Px(m_tileWidth), SX = Px(m_margins.sizeX), MX = Px(m_margins.x);
    Group g;
    int k = 0, x = MX;
    for (int i = 0; i < count; ++i) {
        bool header = m_adapter->getItemViewType(i, 0) == 0;
        if (header) {
            if (i > 0) {
                if (k > 0) g.rows.push_back(k);
                k = 0;
                x = MX;
                g.height = GroupHeight(g);
                m_groups.push_back(g);
            }
            g = Group();
        } else {
            ++g.count;
            g.widths.push_back(TW);
            x += TW;
            if (k > 0) x += SX;
            if (x > W - 2 * MX) {
                // The tile opens the next row; a row that holds no tile yet
                // is not closed (a tile wider than the view keeps its group's
                // first row).
                if (k > 0) g.rows.push_back(k);
                x = MX + TW;
                k = 1;
            } else {
                ++k;
            }
        }
        // No header follows the last position, so its group is closed here; a header in last place
        // gives a group without rows.
        if (i == count - 1) {
            if (k > 0) g.rows.push_back(k);
            g.height = GroupHeight(g);
            m_groups.push_back(g);
        }
    }
}

int STileViewExItemLocator::GroupHeight(const Group& g) const {
    int h = Px(m_margins.bottom) + Px(m_groupHeight);
    int n = static_cast<int>(g.rows.size());
    // n rows have n - 1 gaps between them. With header 16, margin-y 20, tiles 70, row gap 20 and
    // bottom 33, two rows give 33 + 16 + 20 + 180 - 20 = 229; an empty group gives 49.
    if (n > 0) h += Px(m_margins.y) + n * (Px(m_tileHeight) + Px(m_margins.sizeY)) - Px(m_margins.sizeY);
    return h;
}

int STileViewExItemLocator::GroupOf(int position, int* header) const {
    int h = 0;
    for (size_t g = 0; g < m_groups.size(); ++g) {
        // A group covers its header and its tiles, count + 1 positions: groups of 2 and 3 tiles
        // hold positions 0 to 2 and 3 to 6.
        if (position >= h && position <= h + m_groups[g].count) {
            if (header) *header = h;
            return static_cast<int>(g);
        }
        h += m_groups[g].count + 1;
    }
    return -1;
}

void STileViewExItemLocator::RowColumn(const Group& g, int d, int* row, int* column) const {
    int before = 0;
    for (size_t r = 0; r < g.rows.size(); ++r) {
        // With rows of 3 and 2, tile 3 is row 0, column 2, and tile 4 is row 1, column 4 - 3 - 1 =
        // 0.
        if (before + g.rows[r] >= d) {
            *row = static_cast<int>(r);
            *column = d - before - 1;
            return;
        }
        before += g.rows[r];
    }
    *row = std::max(0, static_cast<int>(g.rows.size()) - 1);
    *column = 0;
}

int STileViewExItemLocator::Item2Position(int position) const {
    int header = 0;
    int g = GroupOf(position, &header);
    // The count is asked of the adapter again, because the groups may still describe a longer list
    // until the next RebuildGroups.
    if (g < 0 || position >= Count()) return -1;
    int y = Px(m_margins.top);
    for (int i = 0; i < g; ++i) y += m_groups[static_cast<size_t>(i)].height;
    if (position == header) return y;
    int row = 0, column = 0;
    RowColumn(m_groups[static_cast<size_t>(g)], position - header, &row, &column);
    return y + Px(m_groupHeight) + Px(m_margins.y) + row * (Px(m_tileHeight) + Px(m_margins.sizeY));
}

int STileViewExItemLocator::Position2Item(int y) const {
    int count = Count();
    if (count == 0) return -1;
    int top = Px(m_margins.top), header = 0;
    for (const Group& g : m_groups) {
        if (top + g.height >= y) {
            int yy = y - top;
            // A height above the first group makes yy negative and so gives header 0.
            if (yy <= Px(m_groupHeight)) return header;
            int line = std::max(1, Px(m_tileHeight) + Px(m_margins.sizeY));
            // With header 16 and a line of 90, yy 100 gives row 0 and yy 110 row 1. In the bottom
            // margin the row equals the number of rows, so all tiles are counted and the result is
            // the next header; the clamp below keeps it on the last position when no group
            // follows.
            int row = std::min((yy - Px(m_groupHeight)) / line, static_cast<int>(g.rows.size()));
            int tiles = 0;
            for (int r = 0; r < row; ++r) tiles += g.rows[static_cast<size_t>(r)];
            return std::clamp(header + 1 + tiles, 0, count - 1);
        }
        top += g.height;
        header += g.count + 1;
    }
    return count - 1;
}

int STileViewExItemLocator::GetItemWidth(int position) const {
    int header = 0;
    int g = GroupOf(position, &header);
    if (g < 0 || position == header) return Px(m_tileWidth);
    const Group& grp = m_groups[static_cast<size_t>(g)];
    size_t d = static_cast<size_t>(position - header);
    return d >= 1 && d <= grp.widths.size() ? grp.widths[d - 1] : Px(m_tileWidth);
}

CRect STileViewExItemLocator::GetItemRect(int position) const {
    int top = Item2Position(position);
    int header = 0;
    int g = GroupOf(position, &header);
    if (g < 0 || top < 0) return CRect();
    if (position == header) {
        int gx = Px(m_margins.groupX);
        return CRect(gx, top, GetViewWidth() - gx, top + Px(m_groupHeight));
    }
    const Group& grp = m_groups[static_cast<size_t>(g)];
    int d = position - header, row = 0, column = 0;
    RowColumn(grp, d, &row, &column);
    int left = Px(m_margins.x) + column * Px(m_margins.sizeX);
    // Adds the widths of the tiles to the left in the same row. Column 2 with tiles of 240 and
    // gaps of 20 starts at 40 + 480 = 520, matching the x that RebuildGroups counted.
    for (int c = 0; c < column; ++c) left += GetItemWidth(position - column + c);
    return CRect(left, top, left + GetItemWidth(position), top + Px(m_tileHeight));
}

bool STileViewExItemLocator::IsGroupEnd(int position) const {
    int header = 0;
    int g = GroupOf(position, &header);
    return g >= 0 && position == header + m_groups[static_cast<size_t>(g)].count;
}

// A header ends a row because its band fills a line of its own; for tiles the running sum of the
// rows must hit the in-group number, 3 or 5 with rows of 3 and 2.
bool STileViewExItemLocator::IsRowEnd(int position) const {
    int header = 0;
    int g = GroupOf(position, &header);
    if (g < 0) return false;
    if (position == header || IsGroupEnd(position)) return true;
    int d = position - header, total = 0;
    for (int n : m_groups[static_cast<size_t>(g)].rows) {
        total += n;
        if (total == d) return true;
    }
    return false;
}

// Added to the bottom of a row-ending position, this gives the top of the next row or header,
// which UpdateVisibleItems relies on to step down.
int STileViewExItemLocator::GapAfter(int position) const {
    int header = 0;
    GroupOf(position, &header);
    if (position == header) return IsGroupEnd(position) ? Px(m_margins.bottom) : Px(m_margins.y);
    return IsGroupEnd(position) ? Px(m_margins.bottom) : Px(m_margins.sizeY);
}

int STileViewExItemLocator::GetTotalHeight() const {
    if (Count() == 0) return 0;
    int h = Px(m_margins.top);
    for (const Group& g : m_groups) h += g.height;
    return h;
}

int STileViewExItemLocator::GetUpItem(int position) const {
    int up = position - m_itemsPerRow;
    return up >= 0 ? up : position;
}

// m_itemsPerRow stays 1, so the keys step by one position and the last position returns itself.
int STileViewExItemLocator::GetDownItem(int position) const {
    int count = Count();
    if (position + m_itemsPerRow < count) return position + m_itemsPerRow;
    return (count - 1) / m_itemsPerRow == position / m_itemsPerRow ? position : count - 1;
}

// ---- view ----

STileViewEx::STileViewEx() = default;

BOOL STileViewEx::CreateChildren(pugi::xml_node node) {
    pugi::xml_node tpl = node.child("template");
    // Without a template no locator is made, and the other methods must cope with a null
    // m_locator.
    if (!tpl) return TRUE;
    m_xmlTemplate.reset();
    m_xmlTemplate.append_copy(tpl);
    // A missing or unreadable size falls back to 10dp.
    auto size = [&tpl](const char* name) {
        SLayoutSize s(10, SLayoutSize::dp);
        if (pugi::xml_attribute a = tpl.attribute(name)) {
            SLayoutSize v;
            if (v.parse(SStringW(a.value()))) s = v;
        }
        return s;
    };
    m_locator.Attach(
        new STileViewExItemLocator(size("itemWidth"), size("itemHeight"), size("groupHeight"), m_margins));
    m_locator->SetScale(m_nScale);
    // The width is a placeholder until RelayoutGroups or SetLocatorAdapter supplies the client
    // width.
    m_locator->SetViewWidth(0);
    m_locator->SetAdapter(m_adapter);
    OnDataSetChanged();
    return TRUE;
}

void STileViewEx::SetLocatorAdapter(ILvAdapter* adapter) {
    m_locator->SetViewWidth(GetClientRect().Width());
    m_locator->SetAdapter(adapter);
}

void STileViewEx::OnDataSetChanged() {
    if (!m_adapter || !m_locator) return;
    // The groups come first, so that scroll bar and panel updates that follow read the new
    // geometry.
    m_locator->RebuildGroups();
    SItemViewBase::OnDataSetChanged();
}

CRect STileViewEx::OnItemGetRect(int iItem) const {
    if (!m_locator) return CRect();
    CRect rc = m_locator->GetItemRect(iItem);
    CRect client = GetClientRect();
    rc.OffsetRect(client.left, client.top - GetScrollPos(TRUE));
    return rc;
}

void STileViewEx::UpdateScrollBar() {
    int page = GetClientRect().Height();
    int total = m_locator && m_adapter ? m_locator->GetTotalHeight() : 0;
    bool need = page < total;
    ShowScrollBar(SB_BOTH, FALSE);
    ShowScrollBar(SB_VERT, need);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMin = 0;
    if (need) {
        page = GetClientRect().Height();
        // The range is inclusive and the page counts within it: a total of 500 and a page of 300
        // leave positions 0 to 200. Without need of a bar, the range equals the page and leaves no
        // travel.
        si.nMax = total - 1;
        si.nPage = static_cast<UINT>(std::max(0, page));
    } else {
        si.nMax = std::max(0, page - 1);
        si.nPage = static_cast<UINT>(std::max(0, page));
    }
    SetScrollInfo(si, TRUE);
    // Has the non-client area worked out again after the bar changed; RelayoutGroups then compares
    // the client width.
    SDispatchMessage(WM_NCCALCSIZE, 0, 0);
    Invalidate();
}

void STileViewEx::RelayoutGroups() {
    if (!m_locator) return;
    // A new bar can narrow 760 pixels enough to turn rows of 3 into rows of 2, which changes the
    // total height. Two rounds are the limit, since a layout that fits only without the bar could
    // otherwise flip for ever.
    for (int round = 0; round < 2; ++round) {
        int width = GetClientRect().Width();
        m_locator->SetViewWidth(width);
        m_locator->RebuildGroups();
        UpdateScrollBar();
        // A bar that came or went changed the width the rows fill.
        if (GetClientRect().Width() == width) break;
    }
    UpdateVisibleItems();
}

void STileViewEx::UpdateVisibleItems() {
    if (!m_adapter || !m_locator) return;
    // Holds a reference to the view while adapter and panel calls run, so that it outlives this
    // method even if they release it.
    SAutoRefPtr<SWindow> keep(this);
    int count = m_adapter->getCount();
    int pos = GetScrollPos(TRUE), page = GetClientRect().Height();
    int first = m_locator->Position2Item(pos);
    // The positions that show: from the first until a row starts below the
    // band.
    std::vector<int> shown;
    if (first >= 0) {
        // y is the top of the current row and moves on only at a row's end, so a row that starts
        // inside the band is taken with all its tiles from first on.
        int y = m_locator->Item2Position(first);
        for (int i = first; i < count && y < pos + page; ++i) {
            shown.push_back(i);
            if (m_locator->IsRowEnd(i)) y = m_locator->GetItemRect(i).bottom + m_locator->GapAfter(i);
        }
    }
    VisibleSnapshot snap = BeginVisibleUpdate(first, shown.empty() ? first : shown.back());
    m_iFirstVisible = shown.empty() ? -1 : first;
    int headerWidth = GetClientRect().Width() - 2 * m_margins.groupX.toPixelSize(m_nScale);
    for (int i : shown) {
        DWORD state = StateOfItem(i, snap.iHover);
        int type = m_adapter->getItemViewType(i, state);
        SItemPanel* p = AcquirePanel(i, type, state, snap);
        m_adapter->getView(i, p, m_xmlTemplate.first_child());
        p->SetColorizeColor(m_crColorize);
        CSize sz = m_adapter->getViewDesiredSize(i, p, CRect());
        // A header spans the view less its inset on both sides, whatever width the adapter wants.
        // Tiles keep the adapter's size, while the locator spaces them by the template's itemWidth
        // and itemHeight.
        if (type == 0) sz.cx = headerWidth;
        // Panels are laid out from their own origin; OnItemGetRect tells where a position lies in
        // the window. Moving only on a changed size spares a needless layout.
        CRect rc(0, 0, sz.cx, sz.cy);
        if (p->GetWindowRect() != rc) p->Move(&rc);
        p->UpdateLayoutIfNeeded();
    }
    EndVisibleUpdate(snap, first);
}

void STileViewEx::OnPaint(IRenderTarget* rt) {
    if (m_bLayoutDirty) {
        // Each flag is cleared before its work, so a request raised meanwhile survives for the
        // next paint. Layout goes first, because the visible items are found from its groups.
        m_bLayoutDirty = false;
        RelayoutGroups();
    }
    if (m_bDatasetInvalidated) {
        m_bDatasetInvalidated = false;
        UpdateVisibleItems();
    }
    DrawBackground(rt, m_rcWindow);
    if (m_lstItems.empty()) return;
    rt->PushClipRect(GetClientRect());
    DrawItems(rt);
    rt->PopClip();
}

void STileViewEx::EnsureVisible(int iItem) {
    if (!m_adapter || !m_locator || iItem < 0 || iItem >= m_adapter->getCount()) return;
    CRect r = m_locator->GetItemRect(iItem);
    int pos = GetScrollPos(TRUE), page = GetClientRect().Height();
    if (r.top < pos) OnScroll(TRUE, SB_THUMBPOSITION, r.top);
    // The position is read again because the first scroll may have moved it. With a page of 300 at
    // position 0, an item from 400 to 470 scrolls to 170.
    pos = GetScrollPos(TRUE);
    if (r.bottom > pos + page) OnScroll(TRUE, SB_THUMBPOSITION, r.bottom - page);
}

// Headers count as targets too. With nothing selected (-1), Right and Down give position 0 if
// there is one; -1 means no move.
int STileViewEx::GetKeyTarget(UINT vk) {
    int count = m_adapter ? m_adapter->getCount() : 0;
    int sel = m_iSelItem;
    switch (vk) {
        case VK_RIGHT:
            return sel < count - 1 ? sel + 1 : -1;
        case VK_LEFT:
            return sel >= 1 ? sel - 1 : -1;
        case VK_UP:
            return sel >= 1 ? m_locator->GetUpItem(sel) : -1;
        case VK_DOWN:
            return sel < count - 1 ? m_locator->GetDownItem(sel) : -1;
        default:
            return -1;
    }
}

// The focused panel gets the key first, then an owner takes Escape and Return; page keys come
// before the arrows, and kNotPageKey marks a key that is none of them.
void STileViewEx::OnKeyDown(UINT vk, WPARAM wParam, LPARAM lParam) {
    if (PanelTakesKey(wParam, lParam)) return;
    if (m_pOwner && (vk == VK_ESCAPE || vk == VK_RETURN)) {
        m_pOwner->SDispatchMessage(WM_KEYDOWN, wParam, lParam);
        return;
    }
    int target = ScrollByPageKey(vk);
    if (target == kNotPageKey) target = GetKeyTarget(vk);
    if (target < 0 || target >= m_adapter->getCount()) return;
    EnsureVisible(target);
    // Moves by the keyboard raise no selection events.
    SetSel(target, FALSE);
}

int STileViewEx::GetScrollLineSize(BOOL) {
    return m_locator ? m_locator->GetItemLineHeight() : SPanel::GetScrollLineSize(TRUE);
}

void STileViewEx::OnScaleChanged(int scale) {
    // This changes only the conversion to pixels; heights and widths stored in the groups stay at
    // the old scale until RebuildGroups runs.
    if (m_locator) m_locator->SetScale(scale);
    SItemViewBase::OnScaleChanged(scale);
}

BOOL STileViewEx::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    // The rows are fitted to the new client width before the base class handles the message, which
    // it still receives.
    if (uMsg == WM_SIZE) RelayoutGroups();
    return SItemViewBase::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

}  // namespace SOUI
