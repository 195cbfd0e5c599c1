// STileView ("tileview"): an adapter's positions as tiles of one size in
// rows that fill the view's width, scrolled vertically.  Tiles are item
// panels built from the layout's "template" element (its itemWidth and
// itemHeight, 10dp by default, give the tile size); "marginSize" is the gap
// before every tile and row.  Only tiles that show have panels (see
// SItemViewBase); the arrows move the selection by one tile sideways and
// by one row up and down.
//
//   <tileview name="tiles" marginSize="8dp">
//     <template itemWidth="96dp" itemHeight="72dp">...</template>
//   </tileview>
#pragma once

#include "platform/soui/ui/sitemview.h"
#include "platform/soui/ui/slocator.h"

namespace SOUI {

class STileView : public SItemViewBase {
    SOUI_CLASS_NAME(STileView, SItemViewBase, L"tileview")

public:
    STileView();

    // Attaches an adapter (the view takes a reference; null detaches).
    // FALSE before the template made the tile locator.
    BOOL SetAdapter(ILvAdapter* adapter);
    ILvAdapter* GetAdapter() const { return m_adapter; }
    STileViewItemLocator* GetItemLocator() const { return m_tvItemLocator; }
    // Replaces the locator (the view takes a reference).
    void SetItemLocator(STileViewItemLocator* locator);

    void UpdateVisibleItems() override;
    void UpdateScrollBar() override;
    void EnsureVisible(int iItem) override;
    void OnPaint(IRenderTarget* rt) override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"marginSize", OnAttrMarginSize)
    SOUI_ATTRS_END()

protected:
    CRect GetItemRectByIndex(int iItem) override;
    bool HasItemLocator() const override { return m_tvItemLocator != nullptr; }
    void SetLocatorAdapter(ILvAdapter* adapter) override { m_tvItemLocator->SetAdapter(adapter); }
    int GetKeyTarget(UINT vk) override;
    BOOL CreateChildren(pugi::xml_node node) override;
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    void OnScaleChanged(int scale) override;
    int GetScrollLineSize(BOOL bVertical) override;
    void OnDataSetChanged() override;
    HRESULT OnAttrMarginSize(const SStringW& v, BOOL loading);

    SAutoRefPtr<STileViewItemLocator> m_tvItemLocator;
    SLayoutSize m_nMarginSize;
};

}  // namespace SOUI
