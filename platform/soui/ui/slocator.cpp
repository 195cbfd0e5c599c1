/*
 * Maps between row indexes and pixel offsets for three layouts: rows of one height, rows of
 * differing heights, and tiles in a grid. The fixed rows and the tiles compute everything from the
 * adapter's current count. The flexible rows cache the count and their heights, so they are
 * rebuilt when the adapter, its data or the scale changes. Measured heights then come in through
 * SetItemHeight, and lookups skip whole segments by their totals before walking single rows.
 */
#include "platform/soui/ui/slocator.h"

#include <algorithm>
#include <cstdint>

namespace SOUI {

// ---- fixed rows ----

SListViewItemLocatorFix::SListViewItemLocatorFix(SLayoutSize nItemHei, SLayoutSize nDividerSize)
    : m_nItemHeight(nItemHei), m_nDivider(nDividerSize) {}

int SListViewItemLocatorFix::Count() const {
    return m_adapter ? std::max(0, m_adapter->getCount()) : 0;
}

int SListViewItemLocatorFix::GetItemHeight(int) const {
    return GetFixItemHeight();
}

int SListViewItemLocatorFix::GetTotalHeight() {
    int n = Count();
    if (n == 0) return 0;
    // Summed in 64 bits and capped at INT32_MAX, because a large count times the row height can
    // pass the range of int. Three rows of 30 with a divider of 2 give 90 + 4 = 94.
    long long total =
        static_cast<long long>(n) * GetFixItemHeight() + static_cast<long long>(n - 1) * GetDividerSize();
    return static_cast<int>(std::min<long long>(total, INT32_MAX));
}

int SListViewItemLocatorFix::Item2Position(int iItem) {
    if (iItem < 0 || iItem >= Count()) return 0;
    return iItem * (GetFixItemHeight() + GetDividerSize());
}

int SListViewItemLocatorFix::Position2Item(int position) {
    if (!m_adapter || position < 0 || position >= GetTotalHeight()) return -1;
    int line = GetFixItemHeight() + GetDividerSize();
    if (line <= 0) return -1;
    // Each row owns its height plus the divider below it: with 30 and 2, offset 31 gives row 0 and
    // offset 32 gives row 1.
    return std::min(position / line, Count() - 1);
}

// ---- rows of their own heights ----

SListViewItemLocatorFlex::SListViewItemLocatorFlex(SLayoutSize nItemHei, SLayoutSize nDividerSize)
    : m_nDefHeight(nItemHei), m_nDivider(nDividerSize) {}

void SListViewItemLocatorFlex::SetAdapter(ILvAdapter* pAdapter) {
    m_adapter = pAdapter;
    Rebuild();
}

void SListViewItemLocatorFlex::OnDataSetChanged() {
    Rebuild();
}

void SListViewItemLocatorFlex::SetScale(int nScale) {
    if (nScale == m_nScale) return;
    m_nScale = nScale;
    Rebuild();
}

int SListViewItemLocatorFlex::Count() const {
    return m_nCount;
}

// Drops the measured heights, so rows have to be measured anew afterwards. 120 rows give segments
// of 50, 50 and 20. m_nCount and m_segments change together here, and the index checks against
// m_nCount rely on that to stay inside the segments.
void SListViewItemLocatorFlex::Rebuild() {
    m_nCount = m_adapter ? std::max(0, m_adapter->getCount()) : 0;
    m_segments.clear();
    int line = GetDefItemHeight() + GetDividerSize();
    for (int start = 0; start < m_nCount; start += kSegmentSize) {
        Segment seg;
        int rows = std::min(kSegmentSize, m_nCount - start);
        seg.heights.assign(static_cast<size_t>(rows), -1);
        seg.total = rows * line;
        m_segments.push_back(std::move(seg));
    }
}

int SListViewItemLocatorFlex::RowHeight(const Segment& seg, size_t k) const {
    int h = seg.heights[k];
    return h < 0 ? GetDefItemHeight() : h;
}

int SListViewItemLocatorFlex::GetItemHeight(int iItem) const {
    if (iItem < 0 || iItem >= m_nCount) return GetDefItemHeight();
    const Segment& seg = m_segments[static_cast<size_t>(iItem / kSegmentSize)];
    return RowHeight(seg, static_cast<size_t>(iItem % kSegmentSize));
}

// Keeps the segment's total in step by adding only the difference between the new and the old
// effective height. With a default of 30 and a divider of 2 a full segment totals 1600; one row
// set to 45 makes it 1615, and a negative height brings back the default and 1600.
void SListViewItemLocatorFlex::SetItemHeight(int iItem, int nHeight) {
    if (iItem < 0 || iItem >= m_nCount) return;
    Segment& seg = m_segments[static_cast<size_t>(iItem / kSegmentSize)];
    size_t k = static_cast<size_t>(iItem % kSegmentSize);
    int old = RowHeight(seg, k);
    seg.heights[k] = nHeight < 0 ? -1 : nHeight;
    seg.total += RowHeight(seg, k) - old;
}

int SListViewItemLocatorFlex::SegmentStart(int segment) const {
    int pos = 0;
    for (int i = 0; i < segment && i < static_cast<int>(m_segments.size()); ++i)
        pos += m_segments[static_cast<size_t>(i)].total;
    return pos;
}

int SListViewItemLocatorFlex::SegmentOfPosition(int position, int* segmentStart) const {
    int start = 0;
    for (size_t i = 0; i < m_segments.size(); ++i) {
        if (position < start + m_segments[i].total) {
            if (segmentStart) *segmentStart = start;
            return static_cast<int>(i);
        }
        start += m_segments[i].total;
    }
    return -1;
}

int SListViewItemLocatorFlex::GetTotalHeight() {
    if (m_nCount == 0) return 0;
    return std::max(0, SegmentStart(static_cast<int>(m_segments.size())) - GetDividerSize());
}

int SListViewItemLocatorFlex::Item2Position(int iItem) {
    if (iItem < 0 || iItem >= m_nCount) return 0;
    int segment = iItem / kSegmentSize;
    int pos = SegmentStart(segment);
    const Segment& seg = m_segments[static_cast<size_t>(segment)];
    int div = GetDividerSize();
    for (size_t k = 0; k < static_cast<size_t>(iItem % kSegmentSize); ++k) pos += RowHeight(seg, k) + div;
    return pos;
}

// Finds the segment by the totals, then takes row after row off the rest. With default rows of 30
// and a divider of 2, offset 1700 falls in segment 1, which starts at 1600; the rest of 100 passes
// three rows of 32, so the answer is 50 + 3 = 53.
int SListViewItemLocatorFlex::Position2Item(int position) {
    if (!m_adapter || position < 0 || position >= GetTotalHeight()) return -1;
    int start = 0;
    int segment = SegmentOfPosition(position, &start);
    if (segment < 0) return -1;
    const Segment& seg = m_segments[static_cast<size_t>(segment)];
    int rest = position - start, div = GetDividerSize();
    for (size_t k = 0; k < seg.heights.size(); ++k) {
        int line = RowHeight(seg, k) + div;
        if (rest < line) return segment * kSegmentSize + static_cast<int>(k);
        rest -= line;
    }
    return -1;
}

// ---- tiles ----

STileViewItemLocator::STileViewItemLocator(SLayoutSize nItemHei, SLayoutSize nItemWid,
                                           SLayoutSize nMarginSize)
    : m_nItemHeight(nItemHei), m_nItemWidth(nItemWid), m_nMargin(nMarginSize) {}

int STileViewItemLocator::Count() const {
    return m_adapter ? std::max(0, m_adapter->getCount()) : 0;
}

int STileViewItemLocator::GetCountInRow() const {
    int step = GetItemWidth() + GetMarginSize();
    if (step <= 0) return 1;
    // After the first margin each tile needs its width plus one margin: a width of 330 with tiles
    // of 100 and margins of 10 gives 320 / 110 = 2. The minimum of 1 keeps the divisions by this
    // count valid before a width is set.
    return std::max(1, (m_nViewWidth - GetMarginSize()) / step);
}

CRect STileViewItemLocator::GetItemRect(int position) const {
    if (position < 0) return CRect();
    int n = GetCountInRow(), m = GetMarginSize();
    int row = position / n, col = position % n;
    int left = m + col * (GetItemWidth() + m);
    int top = m + row * GetItemLineHeight();
    return CRect(left, top, left + GetItemWidth(), top + GetItemHeight());
}

int STileViewItemLocator::Item2Position(int position) const {
    if (position < 0 || position >= Count()) return 0;
    return GetItemRect(position).top;
}

int STileViewItemLocator::Position2Item(int position) const {
    int count = Count();
    if (count == 0 || position < 0 || position >= GetTotalHeight()) return -1;
    int line = GetItemLineHeight();
    if (line <= 0) return -1;
    // An offset inside the top margin counts to the first row, and the margin below a row counts
    // to that row.
    int row = std::max(0, (position - GetMarginSize()) / line);
    return std::min(row * GetCountInRow(), count - 1);
}

int STileViewItemLocator::GetTotalHeight() const {
    int count = Count();
    if (count == 0) return 0;
    // Rounds up so that a partly filled row counts: 7 tiles at 3 per row give 9 / 3 = 3 rows.
    int rows = (count + GetCountInRow() - 1) / GetCountInRow();
    return GetMarginSize() + rows * GetItemLineHeight();
}

int STileViewItemLocator::GetUpItem(int position) const {
    int up = position - GetCountInRow();
    return up >= 0 ? up : position;
}

int STileViewItemLocator::GetDownItem(int position) const {
    int count = Count(), n = GetCountInRow();
    // With 8 tiles at 3 per row, tile 4 moves to 7, tile 5 has nothing below it and also goes to
    // 7, and tile 6 stays.
    if (position + n < count) return position + n;
    // On the last row the tile stays; above a shorter last row it goes to
    // the last tile.
    return (count - 1) / n == position / n ? position : count - 1;
}

BOOL STileViewItemLocator::IsLastInRow(int position) const {
    return position % GetCountInRow() == GetCountInRow() - 1 || position == Count() - 1;
}

}  // namespace SOUI
