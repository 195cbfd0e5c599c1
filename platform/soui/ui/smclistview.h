// SMCListView ("mclistview"): a multi-column list.  Its rows are item panels
// built from the layout's "template" element and bound by an IMcAdapter; the
// cells of a row are the windows the adapter's column names name, placed
// under the header's columns (in display order, each as wide as its
// column); the header is the list's "header" child and scrolls sideways
// with the rows.
//
//   <mclistview name="list" headerHeight="30dp" dividerSize="1" dividerSkin="...">
//     <header ...><items>...</items></header>
//     <template itemHeight="30dp" colorHover="#f0f0f0" colorSelected="#dde8f5">
//       <text name="col1" .../> <text name="col2" .../>
//     </template>
//   </mclistview>
//
// A template "itemHeight" above 0 gives rows of that height
// (SListViewItemLocatorFix); otherwise every row is measured and rows are
// "defHeight" high (30dp) until then (SListViewItemLocatorFlex).
// Dividers ("dividerSize", drawn with "dividerSkin") lie between rows.
// Dragging a column edge, swapping columns and the adapter's sorting on a
// header click (IMcAdapter::OnSort) re-lay the rows out.
#pragma once

#include "platform/soui/ui/sheaderctrl.h"
#include "platform/soui/ui/sitemview.h"
#include "platform/soui/ui/slocator.h"
#include "platform/soui/ui/sskinref.h"

namespace SOUI {

class SMCListView : public SItemViewBase {
    SOUI_CLASS_NAME(SMCListView, SItemViewBase, L"mclistview")

public:
    SMCListView();
    ~SMCListView() override;

    // Attaches an adapter (the view takes a reference; null detaches).
    // FALSE before the template made a row locator.
    BOOL SetAdapter(IMcAdapter* adapter);
    IMcAdapter* GetAdapter() const { return static_cast<IMcAdapter*>(m_adapter.get()); }
    IListViewItemLocator* GetItemLocator() const { return m_lvItemLocator; }
    // Replaces the row locator (the view takes a reference).
    void SetItemLocator(IListViewItemLocator* locator);
    SHeaderCtrl* GetHeaderCtrl() const { return m_pHeader; }
    int GetHeaderHeight() const;

    // Header columns (passed to the header, then the scroll bars follow).
    int InsertColumn(int nIndex, const SStringW& text, int nWidth, LPARAM lParam = 0);
    BOOL DeleteColumn(int iCol);
    int GetColumnCount() const;

    void UpdateVisibleItems() override;
    void UpdateScrollBar() override;
    void EnsureVisible(int iItem) override;
    // Binds one row's panel again.
    void UpdateVisibleItem(int iItem);
    // Places the header over the rows (moved sideways with them).
    void UpdateHeaderCtrl();
    // A row's rectangle (window coordinates).
    CRect OnItemGetRect(int iItem);

    void OnPaint(IRenderTarget* rt) override;
    BOOL OnScroll(BOOL bVertical, UINT uCode, int nPos) override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"headerHeight", OnAttrHeaderHeight)
    ATTR_CUSTOM(L"dividerSkin", OnAttrDividerSkin)
    ATTR_CUSTOM(L"dividerSize", OnAttrDividerSize)
    SOUI_ATTRS_END()

protected:
    CRect GetItemRectByIndex(int iItem) override { return OnItemGetRect(iItem); }
    bool HasItemLocator() const override { return m_lvItemLocator != nullptr; }
    void SetLocatorAdapter(ILvAdapter* adapter) override { m_lvItemLocator->SetAdapter(adapter); }
    int GetKeyTarget(UINT vk) override;
    BOOL CreateChildren(pugi::xml_node node) override;
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    void OnNcCalcSize() override;
    void OnScaleChanged(int scale) override;
    void OnDataSetChanged() override;
    // The rows area: the client rectangle below the header.
    CRect GetRowsRect() const;
    // The divider lines of the rows that show (inside the rows' clip): the
    // divider skin's first state below every row.
    virtual void DrawDividers(IRenderTarget* rt);
    // Moves a row's cells under the header's columns.
    void PlaceCells(SItemPanel* pItem, int height);
    // Sizes and binds a row's panel.
    void BindRow(int iItem, SItemPanel* pItem);
    bool OnHeaderSizeChanging(EventArgs* e);
    // A header click: the adapter sorts by the column (true when it did).
    virtual bool OnHeaderClick(EventArgs* e);
    HRESULT OnAttrHeaderHeight(const SStringW& v, BOOL loading);
    HRESULT OnAttrDividerSkin(const SStringW& v, BOOL) { return m_pSkinDivider.Set(v, m_nScale); }
    HRESULT OnAttrDividerSize(const SStringW& v, BOOL loading);

    SAutoRefPtr<IListViewItemLocator> m_lvItemLocator;
    SHeaderCtrl* m_pHeader = nullptr;  // a child
    SLayoutSize m_nHeaderHeight;
    SLayoutSize m_nDividerSize;
    SSkinRef m_pSkinDivider;
    bool m_bInUpdate = false;
    // UpdateScrollBar runs again when it was asked for while it ran (a bar
    // that shows moves the header, whose new width may ask for it).
    bool m_bInScrollBarUpdate = false;
    bool m_bScrollBarAgain = false;

private:
    void UpdateScrollBarOnce();
};

}  // namespace SOUI
