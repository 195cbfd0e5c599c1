// Row locators of list views: where each row lies in the content, which
// row lies at an offset, and the content's total height.  Rows follow each
// other with a divider between two rows: row i occupies
// [Item2Position(i), Item2Position(i) + GetItemHeight(i)), and the next row
// starts one divider lower.  The total height counts no divider after the
// last row.  Offsets and heights are pixels at the locator's scale.
//
// SListViewItemLocatorFix gives every row one height.
// SListViewItemLocatorFlex keeps a height per row, in segments of 50 rows
// (a row's entry is -1 while it has the default height); views set a row's
// height when they measure its panel.
// STileViewItemLocator places tiles of one size in rows that fill the
// view's width.
#pragma once

#include <vector>

#include "platform/soui/core/sobjref.h"
#include "platform/soui/ui/sadapter.h"
#include "platform/soui/ui/slayout.h"

namespace SOUI {

struct IListViewItemLocator : public IObjRef {
    virtual void SetAdapter(ILvAdapter* pAdapter) = 0;
    virtual ILvAdapter* GetAdapter() const = 0;
    // The adapter's data changed: the row count is read again.
    virtual void OnDataSetChanged() = 0;
    virtual BOOL IsFixHeight() const = 0;
    virtual int GetItemHeight(int iItem) const = 0;
    // A measured height in pixels; ignored by the fixed locator.
    virtual void SetItemHeight(int iItem, int nHeight) = 0;
    virtual int GetTotalHeight() = 0;
    // The top of a row in the content; 0 for a row outside the list.
    virtual int Item2Position(int iItem) = 0;
    // The row at an offset (a divider belongs to the row above it); -1
    // for an offset outside the content or without an adapter.
    virtual int Position2Item(int position) = 0;
    virtual int GetScrollLineSize() const = 0;
    virtual int GetDividerSize() const = 0;
    // A new scale (percent); measured heights are dropped.
    virtual void SetScale(int nScale) = 0;
    virtual int GetScale() const = 0;
};

class SListViewItemLocatorFix : public TObjRefImpl<IListViewItemLocator> {
public:
    SListViewItemLocatorFix(SLayoutSize nItemHei, SLayoutSize nDividerSize = SLayoutSize());

    void SetAdapter(ILvAdapter* pAdapter) override { m_adapter = pAdapter; }
    ILvAdapter* GetAdapter() const override { return m_adapter; }
    void OnDataSetChanged() override {}
    BOOL IsFixHeight() const override { return TRUE; }
    int GetItemHeight(int iItem) const override;
    void SetItemHeight(int, int) override {}
    int GetTotalHeight() override;
    int Item2Position(int iItem) override;
    int Position2Item(int position) override;
    int GetScrollLineSize() const override { return GetFixItemHeight(); }
    int GetDividerSize() const override { return m_nDivider.toPixelSize(m_nScale); }
    void SetScale(int nScale) override { m_nScale = nScale; }
    int GetScale() const override { return m_nScale; }
    int GetFixItemHeight() const { return m_nItemHeight.toPixelSize(m_nScale); }

protected:
    int Count() const;
    SLayoutSize m_nItemHeight;
    SLayoutSize m_nDivider;
    int m_nScale = 100;
    SAutoRefPtr<ILvAdapter> m_adapter;
};

class SListViewItemLocatorFlex : public TObjRefImpl<IListViewItemLocator> {
public:
    static constexpr int kSegmentSize = 50;

    SListViewItemLocatorFlex(SLayoutSize nItemHei, SLayoutSize nDividerSize = SLayoutSize());

    void SetAdapter(ILvAdapter* pAdapter) override;
    ILvAdapter* GetAdapter() const override { return m_adapter; }
    void OnDataSetChanged() override;
    BOOL IsFixHeight() const override { return FALSE; }
    int GetItemHeight(int iItem) const override;
    void SetItemHeight(int iItem, int nHeight) override;
    int GetTotalHeight() override;
    int Item2Position(int iItem) override;
    int Position2Item(int position) override;
    int GetScrollLineSize() const override { return GetDefItemHeight(); }
    int GetDividerSize() const override { return m_nDivider.toPixelSize(m_nScale); }
    void SetScale(int nScale) override;
    int GetScale() const override { return m_nScale; }
    int GetDefItemHeight() const { return m_nDefHeight.toPixelSize(m_nScale); }

protected:
    // Rows in segments of kSegmentSize: each row's height (-1: the
    // default) and the segment's height, every row counted with the
    // divider below it.
    struct Segment {
        std::vector<int> heights;
        int total = 0;
    };
    // The segment holding an offset and the offset where it starts; -1
    // when the offset lies past the last segment.
    int SegmentOfPosition(int position, int* segmentStart) const;
    int SegmentStart(int segment) const;
    int RowHeight(const Segment& seg, size_t k) const;
    void Rebuild();
    int Count() const;

    SLayoutSize m_nDefHeight;
    SLayoutSize m_nDivider;
    int m_nScale = 100;
    SAutoRefPtr<ILvAdapter> m_adapter;
    std::vector<Segment> m_segments;
    int m_nCount = 0;
};

// Tiles of one size in rows: each row holds as many tiles as the view's
// width allows (at least one), with marginSize before every tile and row
// and below the last row.
class STileViewItemLocator : public TObjRefImpl<IObjRef> {
public:
    STileViewItemLocator(SLayoutSize nItemHei, SLayoutSize nItemWid, SLayoutSize nMarginSize = SLayoutSize());

    void SetAdapter(ILvAdapter* pAdapter) { m_adapter = pAdapter; }
    ILvAdapter* GetAdapter() const { return m_adapter; }
    void SetScale(int nScale) { m_nScale = nScale; }
    int GetScale() const { return m_nScale; }
    // The view's width in pixels.
    void SetTileViewWidth(int width) { m_nViewWidth = width; }
    int GetTileViewWidth() const { return m_nViewWidth; }

    int GetItemWidth() const { return m_nItemWidth.toPixelSize(m_nScale); }
    int GetItemHeight() const { return m_nItemHeight.toPixelSize(m_nScale); }
    int GetMarginSize() const { return m_nMargin.toPixelSize(m_nScale); }
    int GetCountInRow() const;
    // A row's height with its margin: the scroll line.
    int GetItemLineHeight() const { return GetItemHeight() + GetMarginSize(); }
    int GetScrollLineSize() const { return GetItemLineHeight(); }
    // The tile's rectangle in the content.
    CRect GetItemRect(int position) const;
    // The top of the tile's row.
    int Item2Position(int position) const;
    // The first tile of the row at an offset; -1 for an offset outside the
    // tiles' rows or without an adapter.
    int Position2Item(int position) const;
    int GetTotalHeight() const;
    // The tile above and below (the same tile at the first row; the last
    // tile when the row below is shorter).
    int GetUpItem(int position) const;
    int GetDownItem(int position) const;
    BOOL IsLastInRow(int position) const;

protected:
    int Count() const;
    SLayoutSize m_nItemHeight, m_nItemWidth, m_nMargin;
    int m_nScale = 100;
    int m_nViewWidth = 0;
    SAutoRefPtr<ILvAdapter> m_adapter;
};

}  // namespace SOUI
