// SItemViewBase: what the toolkit's list view (SMCListView) and tile view
// (STileView) share.  The view shows an adapter's positions through item
// panels; only positions that show have a panel.  Each refresh
// (UpdateVisibleItems) keeps the panel of a position that still shows with
// the same view type, takes others from a recycle list per view type (or
// makes one from the view's template) and puts the panels of positions
// that scrolled away on the recycle lists, hidden.  So a view never holds
// more panels than the most positions that showed at once.
//
// Input: mouse messages go to the panel under the pointer (or the one whose
// window holds the capture) with points relative to the panel; the panel
// under the pointer is the hover panel (WM_MOUSEHOVER / WM_MOUSELEAVE).  A
// press on a panel selects its position (EventItemPanelClick).  Keys:
// Page Up, Page Down, Home and End scroll and select the first or last
// panel that shows, the arrows move the selection (the subclass says
// where); with wantTab the selected panel sees every key first; other key
// messages go to the selected panel.  The wheel goes to the selected
// panel first, then scrolls.  A selection change by the user raises
// EventLVSelChanging (cancellable) and EventLVSelChanged.
//
// The adapter's notices: data set changed re-reads the count (a selection
// past the end is cleared), the scroll bar and the panels; invalidated
// binds the panels again at the next paint; one item changed binds that
// item's panel again.
#pragma once

#include <vector>

#include "platform/soui/ui/sadapter.h"
#include "platform/soui/ui/sitempanel.h"
#include "platform/soui/ui/spanel.h"

namespace SOUI {

class SItemViewBase : public SPanel, public IItemContainer {
    SOUI_CLASS_NAME(SItemViewBase, SPanel, L"itemviewbase")

public:
    SItemViewBase();
    ~SItemViewBase() override;

    ILvAdapter* GetAdapterBase() const { return m_adapter; }
    int GetSel() const { return m_iSelItem; }
    // Selects a position (negative: none); with bNotify the change raises
    // EventLVSelChanging (a handler may cancel it; the view reads the new
    // position during the handlers) and EventLVSelChanged.  Positions past
    // the last are ignored.
    virtual void SetSel(int iItem, BOOL bNotify = FALSE);
    // The panel showing a position, or null.
    SItemPanel* GetItemPanel(int iItem) const;
    // The panel under a point (window coordinates); the point becomes
    // relative to the panel.
    SItemPanel* HitTest(CPoint& pt) const;
    int GetFirstVisibleItem() const { return m_iFirstVisible; }
    int GetVisibleItemCount() const { return static_cast<int>(m_lstItems.size()); }
    // Panels that exist: those that show and those waiting for reuse.
    int GetPanelCount() const;
    SItemPanel* GetHoverItem() const { return m_pHoverItem; }
    // Repaints a panel; views whose rows have more to repaint (divider
    // lines) add it.
    virtual void RedrawItem(SItemPanel* pItem);

    virtual void UpdateVisibleItems() = 0;
    virtual void UpdateScrollBar() = 0;
    // Scrolls the least that shows the position whole.
    virtual void EnsureVisible(int iItem) = 0;
    virtual void OnDataSetChanged();
    virtual void OnDataSetInvalidated();
    virtual void OnItemDataChanged(int iItem);

    // IItemContainer
    void OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) override;
    BOOL OnItemGetRect(const SItemPanel* pItem, CRect& rcItem) override;
    BOOL IsItemRedrawDelay() override { return TRUE; }
    void OnItemRequestRelayout(SItemPanel*) override {}

    BOOL OnScroll(BOOL bVertical, UINT uCode, int nPos) override;
    // wantTab: every key; otherwise the arrows (and the keys of the view).
    UINT OnGetDlgCode() const override;
    // The cursor and the tip of the panel's window under the pointer.
    BOOL OnSetCursor(const CPoint& pt) override;
    BOOL OnUpdateToolTip(CPoint pt, SwndToolTipInfo& info) override;

    SOUI_ATTRS_BEGIN()
    ATTR_INT(L"wantTab", m_bWantTab, FALSE)
    SOUI_ATTRS_END()

protected:
    struct ItemInfo {
        SItemPanel* pItem = nullptr;  // one reference
        int nType = 0;
    };
    // The state a refresh starts from: the panels that showed and the
    // hover position.
    struct VisibleSnapshot {
        int iFirst = -1;
        int iHover = -1;
        std::vector<ItemInfo> items;
    };

    // The position's rectangle in window coordinates.
    virtual CRect GetItemRectByIndex(int iItem) = 0;
    // The position an arrow key moves the selection to, -1 for none.
    virtual int GetKeyTarget(UINT vk) = 0;

    // Attaches an adapter (the view takes a reference; null detaches) and
    // binds the panels; FALSE, with nothing attached, before the template
    // made the view's locator.
    BOOL AttachAdapter(ILvAdapter* adapter);
    // Whether the view has its locator yet, and hands it the adapter.
    virtual bool HasItemLocator() const = 0;
    virtual void SetLocatorAdapter(ILvAdapter* adapter) = 0;
    // Starts a refresh that will show about the positions iFirst..iLast:
    // the visible list is emptied into the snapshot, and the panels of
    // positions outside that range go to the recycle lists at once, so
    // that the new positions reuse them.
    VisibleSnapshot BeginVisibleUpdate(int iFirst, int iLast);
    // The panel for a position of a view type: the old one when it showed
    // with that type, else a recycled or a new one; shown, with its index
    // and state (hover, selected) set.  The caller sizes and binds it.
    SItemPanel* AcquirePanel(int iItem, int nType, DWORD dwState, VisibleSnapshot& snap);
    // Ends a refresh: old panels not taken are hidden and recycled.
    void EndVisibleUpdate(VisibleSnapshot& snap, int iFirst);
    // Hides a panel that no longer shows and puts it on its recycle list.
    void RecyclePanel(SItemPanel* pItem, int nType);
    // The item state to give a position's panel (hover 1, selected 4);
    // views that select several positions say which are selected.
    virtual DWORD StateOfItem(int iItem, int iHover) const;
    // Draws the panels that meet the clip.
    void DrawItems(IRenderTarget* rt);
    void ReleaseAllPanels();
    std::vector<SItemPanel*>& RecycleList(int nType);

    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    void OnMouseEvent(UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual void OnKeyDown(UINT vk, WPARAM wParam, LPARAM lParam);
    // With wantTab the selected position's panel sees a key-down first;
    // true when it handled it.
    bool PanelTakesKey(WPARAM wParam, LPARAM lParam);
    // Page Up, Page Down, Home and End scroll the view and answer the first
    // (Page Up, Home) or the last (Page Down, End) position that shows
    // then, -1 when none does; kNotPageKey for other keys.
    static constexpr int kNotPageKey = -2;
    int ScrollByPageKey(UINT vk);
    // The selection moved from oldSel to newSel: the old position's panel
    // loses the check state (and its focused window), the new one gains it.
    void MoveSelCheck(int oldSel, int newSel);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;
    void OnScaleChanged(int scale) override;
    void OnLanguageChanged() override;
    void OnColorize(COLORREF cr) override;
    void OnDestroy() override;
    // A panel's EventItemPanelClick (every panel the view makes is
    // subscribed): selects its position.
    virtual bool OnItemClick(EventArgs* e);
    // Sends a message to every panel, shown or recycled.
    void SendToPanels(UINT msg, WPARAM wp, LPARAM lp);
    void SetHoverPanel(SItemPanel* pItem, WPARAM wp, CPoint ptItem);

    SAutoRefPtr<ILvAdapter> m_adapter;
    SAutoRefPtr<ILvDataSetObserver> m_observer;
    int m_iFirstVisible = -1;
    std::vector<ItemInfo> m_lstItems;                     // in position order from m_iFirstVisible
    std::vector<std::vector<SItemPanel*>> m_itemRecycle;  // one reference each
    SItemPanel* m_itemCapture = nullptr;
    SItemPanel* m_pHoverItem = nullptr;
    int m_iSelItem = -1;
    pugi::xml_document m_xmlTemplate;
    int m_bWantTab = 0;
    bool m_bDatasetInvalidated = false;
    // SetSel with notices raises them, and redraws the row, also for the
    // position already selected (lists whose owners re-raise them to
    // refresh what depends on the selection).
    bool m_bNotifySameSel = false;
    bool m_bLayoutDirty = false;  // scale changed: bars and panels at the next paint
    COLORREF m_crColorize = 0;
};

}  // namespace SOUI
