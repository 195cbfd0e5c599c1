// STreeCtrlEx ("treectrlex"): the program's tree (the enterprise's
// departments and members on the printer-scope page).  Rows of one height
// carry an expand/collapse toggle, a tri-state check box (0 unchecked,
// 1 checked, 2 partly checked), an optional icon and one line of text.
// Check states stay consistent: checking an item checks its subtree and an
// ancestor is checked or unchecked only when all its descendants are, else
// partly checked.  An item with a fixed check keeps its state: it shows
// frame 9 of the check skin, ignores clicks on its check box and toggle,
// and a parent's state is not pushed into it or its subtree.
//
// Items are addressed by handles (HSTREEITEM).  A handle names one item
// for as long as the item exists; a handle of a deleted item names none
// (operations answer as for null), it is never used again.  STVI_ROOT
// stands for the invisible root (the parent of top-level items),
// STVI_FIRST / STVI_LAST as the insert-after argument put an item first or
// last among its siblings.
//
// Layout:
//   <treectrlex checkBox="1" itemHeight="30dp" indent="16dp" itemMargin="4dp"
//               colorItemSelBkgnd="#ffffff00" colorItemText="#666666">
//     <item text="Sales" expand="0"><item text="Ann" data="7"/></item>
//   </treectrlex>
// The toggle is the built-in skin 8 (six frames: collapsed and expanded,
// each normal, hover, pushed); the check box the skin "skin_tree_check"
// (ten frames: unchecked, checked, partly checked, each normal, hover,
// pushed, then the fixed check), the built-in tree check box when the
// program's skin table has none.  Both are fetched again at a new scale.
// itemHeight, indent and itemMargin are layout sizes (a bare number is in
// pixels, "dp" follows the window's scale).
//
// Mouse: a press selects the row (EventTCSelChanging, cancellable, then
// EventTCSelChanged) and acts on the toggle (expand or collapse,
// EventTCExpand) or the check box (on release EventTCCheckState with the
// check box's button state bits); a double click toggles the item
// (EventTCDbClick, cancellable); a right press selects with
// rightClickSel.  There is no keyboard handling.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "platform/soui/ui/spanel.h"

namespace SOUI {

using HSTREEITEM = uintptr_t;
constexpr HSTREEITEM STVI_ROOT = 0xFFFF0000;
constexpr HSTREEITEM STVI_FIRST = 0xFFFF0001;
constexpr HSTREEITEM STVI_LAST = 0xFFFF0002;

// A tree of values: each node has a parent, first and last child and
// previous and next sibling.  Nodes are addressed by handles that are
// never reused and never one of the reserved STVI_* values.  Freeing a node
// (with its subtree) calls OnNodeFree for each value, children first.
template <class T>
class CSTree {
public:
    CSTree() = default;
    CSTree(const CSTree&) = delete;
    CSTree& operator=(const CSTree&) = delete;
    virtual ~CSTree() { FreeAll(); }

    // Links a node under parent (STVI_ROOT or 0: top level) after
    // insertAfter (STVI_FIRST, STVI_LAST or a child of parent); 0 when the
    // parent or the sibling is not a node of this tree.
    HSTREEITEM InsertNode(const T& data, HSTREEITEM parent, HSTREEITEM insertAfter) {
        Node* p = nullptr;
        if (parent != STVI_ROOT && parent != 0 && !(p = NodeOf(parent))) return 0;
        Node* after = nullptr;
        if (insertAfter != STVI_FIRST && insertAfter != STVI_LAST) {
            after = NodeOf(insertAfter);
            if (!after || after->parent != p) return 0;
        }
        auto* n = new Node;
        n->data = data;
        n->handle = NextHandle();
        n->parent = p;
        Node*& first = p ? p->firstChild : m_first;
        Node*& last = p ? p->lastChild : m_last;
        if (insertAfter == STVI_FIRST) {
            n->next = first;
            (first ? first->prev : last) = n;
            first = n;
        } else {
            if (insertAfter == STVI_LAST) after = last;
            n->prev = after;
            n->next = after ? after->next : first;
            (n->next ? n->next->prev : last) = n;
            (after ? after->next : first) = n;
        }
        m_nodes[n->handle] = n;
        return n->handle;
    }
    // Unlinks and frees a node and its subtree.
    void DeleteNode(HSTREEITEM h) {
        Node* n = NodeOf(h);
        if (!n) return;
        Node*& first = n->parent ? n->parent->firstChild : m_first;
        Node*& last = n->parent ? n->parent->lastChild : m_last;
        (n->prev ? n->prev->next : first) = n->next;
        (n->next ? n->next->prev : last) = n->prev;
        FreeSubtree(n);
    }
    void FreeAll() {
        while (m_first) DeleteNode(m_first->handle);
    }

    bool IsNode(HSTREEITEM h) const { return NodeOf(h) != nullptr; }
    T* GetData(HSTREEITEM h) const {
        Node* n = NodeOf(h);
        return n ? &n->data : nullptr;
    }
    // 0 for a top-level node.
    HSTREEITEM GetParentNode(HSTREEITEM h) const { return HandleOf(Up(h)); }
    // The first or last child; of STVI_ROOT the first or last top-level node.
    HSTREEITEM GetChildNode(HSTREEITEM h, bool first = true) const {
        if (h == STVI_ROOT) return HandleOf(first ? m_first : m_last);
        Node* n = NodeOf(h);
        return n ? HandleOf(first ? n->firstChild : n->lastChild) : 0;
    }
    HSTREEITEM GetNextSibling(HSTREEITEM h) const {
        Node* n = NodeOf(h);
        return n ? HandleOf(n->next) : 0;
    }
    HSTREEITEM GetPrevSibling(HSTREEITEM h) const {
        Node* n = NodeOf(h);
        return n ? HandleOf(n->prev) : 0;
    }
    // Pre-order: the first child, else the next sibling, else the next
    // sibling of the nearest ancestor that has one; 0 at the end.  From
    // STVI_ROOT the first top-level node.
    HSTREEITEM GetNextNode(HSTREEITEM h) const {
        if (h == STVI_ROOT) return HandleOf(m_first);
        Node* n = NodeOf(h);
        if (!n) return 0;
        if (n->firstChild) return n->firstChild->handle;
        for (; n; n = n->parent)
            if (n->next) return n->next->handle;
        return 0;
    }
    size_t GetNodeCount() const { return m_nodes.size(); }

protected:
    virtual void OnNodeFree(T&) {}

private:
    struct Node {
        Node* parent = nullptr;
        Node* firstChild = nullptr;
        Node* lastChild = nullptr;
        Node* prev = nullptr;
        Node* next = nullptr;
        HSTREEITEM handle = 0;
        T data{};
    };
    Node* NodeOf(HSTREEITEM h) const {
        auto it = m_nodes.find(h);
        return it == m_nodes.end() ? nullptr : it->second;
    }
    Node* Up(HSTREEITEM h) const {
        Node* n = NodeOf(h);
        return n ? n->parent : nullptr;
    }
    static HSTREEITEM HandleOf(const Node* n) { return n ? n->handle : 0; }
    HSTREEITEM NextHandle() {
        if (++m_nextHandle >= STVI_ROOT && m_nextHandle <= STVI_LAST) m_nextHandle = STVI_LAST + 1;
        return m_nextHandle;
    }
    void FreeSubtree(Node* n) {
        for (Node* c = n->firstChild; c;) {
            Node* next = c->next;
            FreeSubtree(c);
            c = next;
        }
        m_nodes.erase(n->handle);
        OnNodeFree(n->data);
        delete n;
    }

    Node* m_first = nullptr;
    Node* m_last = nullptr;
    std::unordered_map<HSTREEITEM, Node*> m_nodes;
    HSTREEITEM m_nextHandle = 0;
};

// One item of the tree (owned by the tree).
struct tagTVITEMEx {
    SStringW strText;
    int nImage = -1;          // frame of the icon skin; -1 none
    int nSelectedImage = -1;  // frame for the selected item; -1: nImage
    LPARAM lParam = 0;        // the owner's value
    HSTREEITEM hItem = 0;     // the item's own handle
    BOOL bCollapsed = FALSE;
    // Every ancestor is expanded and visible.
    BOOL bVisible = TRUE;
    BOOL bHasChildren = FALSE;
    int nLevel = 0;             // number of ancestors
    int nCheckBoxValue = 0;     // 0 unchecked, 1 checked, 2 partly checked
    int nItemWidth = 0;         // pixels: icons, margins and text
    DWORD dwToggleState = 0;    // WndState_Hover 1, WndState_PushDown 2
    DWORD dwCheckBoxState = 0;  // the same bits
    BYTE byFixedCheck = 0;      // the check state cannot change
};
using LPTVITEMEx = tagTVITEMEx*;

SEVENT_BEGIN(EventTCSelChanging, 15000, on_treectrl_sel_changing)
HSTREEITEM hOldSel = 0;
HSTREEITEM hNewSel = 0;
BOOL bCancel = FALSE;
SEVENT_END()
SEVENT_BEGIN(EventTCSelChanged, 15001, on_treectrl_sel_changed)
HSTREEITEM hOldSel = 0;
HSTREEITEM hNewSel = 0;
SEVENT_END()
SEVENT_BEGIN(EventTCExpand, 15002, on_treectrl_item_expand)
HSTREEITEM hItem = 0;
BOOL bCollapsed = FALSE;
SEVENT_END()
// uCheckState: the check box's button state bits (hover, pushed), not the
// check state.
SEVENT_BEGIN(EventTCCheckState, 15003, on_treectrl_item_check)
HSTREEITEM hItem = 0;
UINT uCheckState = 0;
SEVENT_END()
SEVENT_BEGIN(EventTCDbClick, 15004, on_treectrl_item_dbclick)
HSTREEITEM hItem = 0;
BOOL bCancel = FALSE;
SEVENT_END()

class STreeCtrlEx : public SScrollView, public CSTree<LPTVITEMEx> {
    SOUI_CLASS_NAME(STreeCtrlEx, SScrollView, L"treectrlex")

public:
    // Expand codes.
    enum { TVE_COLLAPSE = 1, TVE_EXPAND = 2, TVE_TOGGLE = 3 };
    // Button mask bits and hit zones.
    enum { kMaskToggle = 1, kMaskCheck = 2, kMaskIcon = 4 };
    enum { kZoneNone = 0, kZoneToggle = 1, kZoneCheck = 2 };

    STreeCtrlEx();
    ~STreeCtrlEx() override;

    // ---- items ----
    // Takes the record (freed on failure); the new item's handle or 0.  An
    // insertAfter that is an item of another parent fails.
    HSTREEITEM InsertItem(LPTVITEMEx pItem, HSTREEITEM hParent, HSTREEITEM hInsertAfter,
                          BOOL bEnsureVisible = FALSE);
    HSTREEITEM InsertItem(const SStringW& text, HSTREEITEM hParent = STVI_ROOT,
                          HSTREEITEM hInsertAfter = STVI_LAST, BOOL bEnsureVisible = FALSE);
    HSTREEITEM InsertItem(const SStringW& text, int nImage, int nSelectedImage,
                          HSTREEITEM hParent = STVI_ROOT, HSTREEITEM hInsertAfter = STVI_LAST,
                          BOOL bEnsureVisible = FALSE);
    HSTREEITEM InsertItem(const SStringW& text, int nImage, int nSelectedImage, LPARAM lParam,
                          HSTREEITEM hParent = STVI_ROOT, HSTREEITEM hInsertAfter = STVI_LAST,
                          BOOL bEnsureVisible = FALSE, BOOL bFixedCheck = FALSE);
    BOOL DeleteItem(HSTREEITEM hItem);
    void DeleteAllItems();
    // Selects an item without scrolling (the events even when it is the
    // selected one); FALSE for none or when a handler cancels.
    BOOL SelectItem(HSTREEITEM hItem);
    HSTREEITEM GetSelectedItem() const { return m_hSelItem; }
    BOOL Expand(HSTREEITEM hItem, UINT nCode = TVE_EXPAND);
    // Expands the collapsed ancestors and scrolls the item into view.
    BOOL EnsureVisible(HSTREEITEM hItem);

    // ---- check boxes ----
    // FALSE without check boxes ("checkBox").
    BOOL SetCheckState(HSTREEITEM hItem, BOOL bCheck);
    // Checked or partly checked.
    BOOL GetCheckState(HSTREEITEM hItem) const;
    // 0, 1 or 2; -1 for no item.
    int GetCheckValue(HSTREEITEM hItem) const;
    void SetAllCheckState(BOOL bCheck);
    // Over the top-level items: 1 all checked, 2 some (or one partly), 0.
    int GetTopLevelCheckState() const;

    // ---- item data ----
    BOOL GetItemText(HSTREEITEM hItem, SStringW& text) const;
    BOOL SetItemText(HSTREEITEM hItem, const SStringW& text);
    BOOL GetItemImage(HSTREEITEM hItem, int& nImage, int& nSelectedImage) const;
    BOOL SetItemImage(HSTREEITEM hItem, int nImage, int nSelectedImage);
    LPARAM GetItemData(HSTREEITEM hItem) const;
    BOOL SetItemData(HSTREEITEM hItem, LPARAM lParam);
    const tagTVITEMEx* GetItemInfo(HSTREEITEM hItem) const;
    BOOL ItemHasChildren(HSTREEITEM hItem) const;
    int GetItemLevel(HSTREEITEM hItem) const;
    HSTREEITEM GetChildItem(HSTREEITEM hItem, BOOL bFirst = TRUE) const {
        return GetChildNode(hItem, bFirst != FALSE);
    }
    HSTREEITEM GetNextSiblingItem(HSTREEITEM hItem) const { return GetNextSibling(hItem); }
    HSTREEITEM GetParentItem(HSTREEITEM hItem) const { return GetParentNode(hItem); }
    HSTREEITEM GetNextItem(HSTREEITEM hItem) const { return GetNextNode(hItem); }
    int GetVisibleCount() const { return m_nVisibleItems; }
    int GetMaxItemWidth() const { return m_nMaxItemWidth; }

    // ---- geometry ----
    // The item's rectangle in window coordinates (from indent x level to
    // the client's right edge); FALSE for a hidden item or one outside the
    // painted rows.
    BOOL GetItemRect(HSTREEITEM hItem, CRect& rc) const;
    // The item under a point (window coordinates); the point becomes
    // item-local.
    HSTREEITEM HitTest(CPoint& pt) const;
    // kZoneToggle, kZoneCheck or kZoneNone for an item-local point.
    int HitTestZone(HSTREEITEM hItem, CPoint pt) const;
    // The row of a visible item among the visible ones, -1 for others.
    int GetShowIndex(HSTREEITEM hItem) const;
    int GetItemHeight() const { return m_nItemHeight; }
    const CRect& GetToggleRect() const { return m_rcToggle; }
    const CRect& GetCheckRect() const { return m_rcCheck; }
    DWORD GetButtonMask() const { return m_uButtonMask; }
    void RedrawItem(HSTREEITEM hItem);

    void OnPaint(IRenderTarget* rt) override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"indent", OnAttrIndent)
    ATTR_CUSTOM(L"itemHeight", OnAttrItemHeight)
    ATTR_CUSTOM(L"itemMargin", OnAttrItemMargin)
    ATTR_INT(L"checkBox", m_bCheckBox, TRUE)
    ATTR_INT(L"rightClickSel", m_bRightClickSel, TRUE)
    ATTR_CUSTOM(L"itemBkgndSkin", OnAttrItemBkgndSkin)
    ATTR_CUSTOM(L"itemSelSkin", OnAttrItemSelSkin)
    ATTR_CUSTOM(L"toggleSkin", OnAttrToggleSkin)
    ATTR_CUSTOM(L"iconSkin", OnAttrIconSkin)
    ATTR_CUSTOM(L"checkSkin", OnAttrCheckSkin)
    ATTR_COLOR(L"colorItemBkgnd", m_crItemBg, FALSE)
    ATTR_COLOR(L"colorItemSelBkgnd", m_crItemSelBg, FALSE)
    ATTR_COLOR(L"colorItemText", m_crItemText, FALSE)
    ATTR_COLOR(L"colorItemSelText", m_crItemSelText, FALSE)
    SOUI_ATTRS_END()

protected:
    BOOL CreateChildren(pugi::xml_node node) override;
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    void OnScaleChanged(int scale) override;
    void OnDestroy() override;
    void OnNodeFree(LPTVITEMEx& data) override;

    virtual void LoadBranch(HSTREEITEM hParent, pugi::xml_node xmlItem);
    virtual void LoadItemAttributes(pugi::xml_node xmlItem, LPTVITEMEx pItem);
    virtual void UpdateItemLayout();
    virtual void MeasureItem(LPTVITEMEx pItem);
    virtual int GetItemRowWidth(const tagTVITEMEx* pItem) const;
    virtual int GetSubtreeWidth(HSTREEITEM hItem) const;
    virtual void UpdateContentWidth();
    virtual void DrawItem(IRenderTarget* rt, const CRect& rc, HSTREEITEM hItem);
    virtual void OnItemInserted(LPTVITEMEx) {}

    LPTVITEMEx Item(HSTREEITEM h) const {
        LPTVITEMEx* p = GetData(h);
        return p ? *p : nullptr;
    }
    void SetChildrenVisible(HSTREEITEM hItem, BOOL bShow);
    void SetChildrenCheckState(HSTREEITEM hItem, int state);
    bool AllDescendantsInState(HSTREEITEM hItem, int state) const;
    void PropagateCheckUp(HSTREEITEM hStart, int state, bool consistent);
    bool IsInSubtree(HSTREEITEM hItem, HSTREEITEM hRoot) const;
    // The visible item at a row, 0 for none.
    HSTREEITEM ItemAtRow(int row) const;
    // The next visible item in document order (collapsed subtrees skipped).
    HSTREEITEM NextVisibleItem(HSTREEITEM hItem) const;
    int FirstPaintedRow() const;
    int PaintedRowCount() const;
    void UpdateViewSize();
    void FetchButtonSkins();

    // The button state bits of an item's toggle or check box (zone); the
    // button is repainted when its row shows.
    void ModifyButtonState(HSTREEITEM hItem, int zone, DWORD add, DWORD remove);
    void ModifyToggleState(HSTREEITEM hItem, DWORD add, DWORD remove);
    void ModifyCheckBoxState(HSTREEITEM hItem, DWORD add, DWORD remove);
    void ItemLButtonDown(HSTREEITEM hItem, CPoint pt);
    void ItemLButtonUp(HSTREEITEM hItem);
    void ItemMouseMove(HSTREEITEM hItem, CPoint pt);
    void ItemMouseLeave(HSTREEITEM hItem);
    void OnTreeLButtonDown(UINT flags, CPoint pt);
    void OnTreeLButtonUp(UINT flags, CPoint pt);
    void OnTreeLButtonDbClick(CPoint pt);
    void OnTreeRButtonDown(UINT flags, CPoint pt);
    void OnTreeMouseMove(CPoint pt);
    void OnTreeMouseLeave();

    HRESULT SetSkinAttr(SAutoRefPtr<SSkinObj>& skin, const SStringW& v);
    HRESULT OnAttrItemBkgndSkin(const SStringW& v, BOOL) { return SetSkinAttr(m_pItemBgSkin, v); }
    HRESULT OnAttrItemSelSkin(const SStringW& v, BOOL) { return SetSkinAttr(m_pItemSelSkin, v); }
    HRESULT OnAttrToggleSkin(const SStringW& v, BOOL) { return SetSkinAttr(m_pToggleSkin, v); }
    HRESULT OnAttrIconSkin(const SStringW& v, BOOL) { return SetSkinAttr(m_pIconSkin, v); }
    HRESULT OnAttrCheckSkin(const SStringW& v, BOOL) { return SetSkinAttr(m_pCheckSkin, v); }
    HRESULT OnAttrIndent(const SStringW& v, BOOL) { return SetSizeAttr(m_indent, v); }
    HRESULT OnAttrItemHeight(const SStringW& v, BOOL) { return SetSizeAttr(m_itemHeight, v); }
    HRESULT OnAttrItemMargin(const SStringW& v, BOOL) { return SetSizeAttr(m_itemMargin, v); }
    // Parses a size and sets the pixel sizes below at the current scale.
    HRESULT SetSizeAttr(SLayoutSize& size, const SStringW& v);
    void UpdatePixelSizes();

    HSTREEITEM m_hSelItem = 0;
    HSTREEITEM m_hHoverItem = 0;
    HSTREEITEM m_hPressItem = 0;
    int m_nVisibleItems = 0;
    int m_nMaxItemWidth = 0;
    DWORD m_uButtonMask = 0;
    int m_nItemOffset = 0;
    CRect m_rcToggle, m_rcCheck, m_rcIcon;  // item-local
    int m_nItemHoverBtn = kZoneNone;
    int m_nItemPushDownBtn = kZoneNone;
    SLayoutSize m_itemHeight{20, SLayoutSize::px};
    SLayoutSize m_indent{16, SLayoutSize::px};
    SLayoutSize m_itemMargin{4, SLayoutSize::px};
    // The three sizes above in pixels at the current scale.
    int m_nItemHeight = 20;
    int m_nIndent = 16;
    int m_nItemMargin = 4;
    int m_bCheckBox = 0;
    int m_bRightClickSel = 0;
    SAutoRefPtr<SSkinObj> m_pItemBgSkin, m_pItemSelSkin, m_pIconSkin, m_pToggleSkin, m_pCheckSkin;
    COLORREF m_crItemBg = RGBA(0xFF, 0xFF, 0xFF, 0xFF);
    COLORREF m_crItemSelBg = RGBA(0x00, 0x00, 0x88, 0xFF);
    COLORREF m_crItemText = RGBA(0x00, 0x00, 0x00, 0xFF);
    COLORREF m_crItemSelText = RGBA(0xFF, 0xFF, 0xFF, 0xFF);
    SAutoRefPtr<IRenderTarget> m_measureRT;  // 0x0, for text widths
};

}  // namespace SOUI
