// STileViewEx ("tileviewex"): the advanced-feature page's grouped tiles.
// An adapter's positions show as a vertical run of groups: a header band
// across the view (view type 0; position 0 is one) followed by the group's
// tiles (any other view type) in rows from left to right.  Only the
// positions in the visible band have item panels (reused per view type);
// the geometry is STileViewExItemLocator's.
//
//   <tileviewex wantTab="1" marginSize="20dp" marginSize-y="20dp" margin-x="0dp"
//               margin-y="20dp" margin-y-bottom="33dp" margin-top="0dp" marginGroupX="0dp">
//     <template itemWidth="240dp" itemHeight="70dp" groupHeight="16dp">...</template>
//   </tileviewex>
//
// marginSize: gap between two tiles of a row; marginSize-y: between two
// rows; margin-x: before the first tile of a row (it counts twice in the
// test whether a tile still fits); margin-y: between a header and its first
// row; margin-top: above the first group; margin-y-bottom: below a group's
// last row (below the header of an empty group); marginGroupX: the header
// band's inset at both sides.  The margins are read with the template.
//
// A click selects a tile or header (EventLVSelChanging, cancellable, and
// EventLVSelChanged); the arrows move the selection by one position, Page
// Up / Page Down / Home / End scroll and select the first or last panel
// that shows, without selection events.
#pragma once

#include <vector>

#include "platform/soui/ui/sitemview.h"

namespace SOUI {

// Where the positions of a grouped tile view lie, in pixels of the content
// at the locator's scale.
class STileViewExItemLocator : public TObjRefImpl<IObjRef> {
public:
    // The seven margins, in the order of STileViewEx's attributes.
    struct Margins {
        SLayoutSize sizeX, sizeY, x, y, top, bottom, groupX;
    };
    // One group: its tiles, height, tiles per row and tile widths.
    struct Group {
        int count = 0;
        int height = 0;
        std::vector<int> rows;
        std::vector<int> widths;
    };

    STileViewExItemLocator(SLayoutSize itemWidth, SLayoutSize itemHeight, SLayoutSize groupHeight,
                           const Margins& margins);

    void SetAdapter(ILvAdapter* pAdapter) { m_adapter = pAdapter; }
    ILvAdapter* GetAdapter() const { return m_adapter; }
    void SetScale(int scale) { m_nScale = scale; }
    int GetScale() const { return m_nScale; }
    void SetViewWidth(int px) { m_viewWidth = SLayoutSize(static_cast<float>(px), SLayoutSize::px); }
    void SetViewWidth(const SStringW& size) { m_viewWidth.parse(size); }
    int GetViewWidth() const { return m_viewWidth.toPixelSize(m_nScale); }

    // Reads the positions' view types again and lays the groups out.  A
    // tile that does not fit where the row goes on opens the next row; a
    // group's rows never include an empty one (a tile wider than the view
    // sits alone in its row).
    void RebuildGroups();
    const std::vector<Group>& GetGroups() const { return m_groups; }
    // The top of a position; -1 for one that is not a position.
    int Item2Position(int position) const;
    // The position at a height: a header for its band (and the margin above
    // the first group), else the first tile of the row; a height in a
    // group's bottom margin gives the next group's header; below the last
    // group, the last position.  -1 without positions.
    int Position2Item(int y) const;
    CRect GetItemRect(int position) const;
    int GetItemWidth(int position) const;
    // A header, the last tile of a row or the last position of a group.
    bool IsRowEnd(int position) const;
    bool IsGroupEnd(int position) const;
    int GetTotalHeight() const;
    int GetItemLineHeight() const { return Px(m_tileHeight) + Px(m_margins.sizeY); }
    // The gap below a position that ends a row.
    int GapAfter(int position) const;
    // Keyboard neighbours (one position a row for the keys).
    int GetUpItem(int position) const;
    int GetDownItem(int position) const;

private:
    int Px(const SLayoutSize& s) const { return s.toPixelSize(m_nScale); }
    int Count() const { return m_adapter ? std::max(0, m_adapter->getCount()) : 0; }
    int GroupHeight(const Group& g) const;
    // The group holding a position and its header's position; -1 outside.
    int GroupOf(int position, int* header) const;
    // The row and column of a tile's in-group number d (from 1).
    void RowColumn(const Group& g, int d, int* row, int* column) const;

    SLayoutSize m_tileWidth, m_tileHeight, m_groupHeight;
    SLayoutSize m_viewWidth;
    Margins m_margins;
    int m_nScale = 100;
    int m_itemsPerRow = 1;
    SAutoRefPtr<ILvAdapter> m_adapter;
    std::vector<Group> m_groups;
};

class STileViewEx : public SItemViewBase {
    SOUI_CLASS_NAME(STileViewEx, SItemViewBase, L"tileviewex")

public:
    STileViewEx();

    // Attaches an adapter (the view takes a reference; null detaches);
    // FALSE before the template made the locator.
    BOOL SetAdapter(ILvAdapter* adapter) { return AttachAdapter(adapter); }
    ILvAdapter* GetAdapter() const { return m_adapter; }
    STileViewExItemLocator* GetItemLocator() const { return m_locator; }

    void UpdateVisibleItems() override;
    void UpdateScrollBar() override;
    // Scrolls the least that shows the position whole.
    void EnsureVisible(int iItem) override;
    void OnPaint(IRenderTarget* rt) override;
    // The position's rectangle in window coordinates.
    CRect OnItemGetRect(int iItem) const;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"marginSize", OnAttrMarginSizeX)
    ATTR_CUSTOM(L"marginSize-y", OnAttrMarginSizeY)
    ATTR_CUSTOM(L"margin-x", OnAttrMarginX)
    ATTR_CUSTOM(L"margin-y", OnAttrMarginY)
    ATTR_CUSTOM(L"margin-top", OnAttrMarginTop)
    ATTR_CUSTOM(L"margin-y-bottom", OnAttrMarginBottom)
    ATTR_CUSTOM(L"marginGroupX", OnAttrMarginGroupX)
    SOUI_ATTRS_END()

protected:
    CRect GetItemRectByIndex(int iItem) override { return OnItemGetRect(iItem); }
    bool HasItemLocator() const override { return m_locator != nullptr; }
    void SetLocatorAdapter(ILvAdapter* adapter) override;
    int GetKeyTarget(UINT vk) override;
    void OnKeyDown(UINT vk, WPARAM wParam, LPARAM lParam) override;
    BOOL CreateChildren(pugi::xml_node node) override;
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    void OnScaleChanged(int scale) override;
    int GetScrollLineSize(BOOL bVertical) override;
    void OnDataSetChanged() override;
    // The view width follows the client width (groups laid out again).
    void RelayoutGroups();

    static HRESULT SetMargin(SLayoutSize& m, const SStringW& v) {
        return m.parse(v) ? S_FALSE : E_INVALIDARG;
    }
    HRESULT OnAttrMarginSizeX(const SStringW& v, BOOL) { return SetMargin(m_margins.sizeX, v); }
    HRESULT OnAttrMarginSizeY(const SStringW& v, BOOL) { return SetMargin(m_margins.sizeY, v); }
    HRESULT OnAttrMarginX(const SStringW& v, BOOL) { return SetMargin(m_margins.x, v); }
    HRESULT OnAttrMarginY(const SStringW& v, BOOL) { return SetMargin(m_margins.y, v); }
    HRESULT OnAttrMarginTop(const SStringW& v, BOOL) { return SetMargin(m_margins.top, v); }
    HRESULT OnAttrMarginBottom(const SStringW& v, BOOL) { return SetMargin(m_margins.bottom, v); }
    HRESULT OnAttrMarginGroupX(const SStringW& v, BOOL) { return SetMargin(m_margins.groupX, v); }

    SAutoRefPtr<STileViewExItemLocator> m_locator;
    STileViewExItemLocator::Margins m_margins;
};

}  // namespace SOUI
