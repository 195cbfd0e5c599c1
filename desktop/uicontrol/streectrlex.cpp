/*
 * Shows a tree of items as rows of one fixed height in a scroll view. Each node owns a heap record
 * with its text, level, check value and measured width; bVisible in it means that no ancestor is
 * collapsed. Inserting, deleting and expanding keep m_nVisibleItems and m_nMaxItemWidth in step
 * with those flags, and the view size comes from these two. Painting and hit testing turn the
 * scroll origin into a row number and walk the visible items from there. Mouse messages are
 * hit-tested to an item and a zone inside it, which leads to selection, expansion or a check
 * change and its events.
 */
#include "desktop/uicontrol/streectrlex.h"

#include <strings.h>

#include <algorithm>
#include <pugixml.hpp>

#include "platform/soui/core/sapp.h"

namespace SOUI {
namespace {

// The program's check skin of the tree (ten frames).
constexpr const wchar_t* kTreeCheckSkin = L"skin_tree_check";
// The built-in toggle skin's number.
constexpr int kToggleSkinIndex = 8;
// The frame of a fixed check box.
constexpr int kFixedCheckFrame = 9;
// Text of an item: one line, centred vertically, cut with an ellipsis.
constexpr UINT kItemTextFormat = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;

// An attribute of an item element by name without regard to case.
pugi::xml_attribute AttrNoCase(pugi::xml_node node, const char* name) {
    for (pugi::xml_attribute a : node.attributes())
        if (strcasecmp(a.name(), name) == 0) return a;
    return pugi::xml_attribute();
}

// The skin frame of a button: pushed 2, hover 1, normal 0.
int ButtonBase(DWORD state) {
    // Pushed wins over hover, and a set check bit looks the same as pushed.
    if (state & (WndState_PushDown | WndState_Check)) return 2;
    return (state & WndState_Hover) ? 1 : 0;
}

}  // namespace

STreeCtrlEx::STreeCtrlEx() {
    m_bClipClient = true;
    m_bFocusable = true;
    m_viewSize[0] = m_viewSize[1] = SLayoutSize(0, SLayoutSize::px);
    m_evtSet.addEvent<EventTCSelChanging>();
    m_evtSet.addEvent<EventTCSelChanged>();
    m_evtSet.addEvent<EventTCExpand>();
    m_evtSet.addEvent<EventTCCheckState>();
    m_evtSet.addEvent<EventTCDbClick>();
    FetchButtonSkins();
}

STreeCtrlEx::~STreeCtrlEx() {
    // The records go here, while OnNodeFree is still this class's.
    FreeAll();
}

// A node owns its record, so this is where records that entered the tree end. Handles and pointers
// to the item are dead afterwards.
void STreeCtrlEx::OnNodeFree(LPTVITEMEx& data) {
    delete data;
    data = nullptr;
}

// Skins are fetched for the current scale, so this runs again when the scale changes, and before
// UpdateItemLayout, which reads their sizes. Without the program's check skin the system one is
// used; with neither, the layout leaves the check box out.
void STreeCtrlEx::FetchButtonSkins() {
    m_pToggleSkin = GetBuiltinSkin(kToggleSkinIndex, m_nScale);
    SSkinObj* check = GetSkinByName(kTreeCheckSkin, m_nScale);
    if (!check) check = GetSkinByName(kSysSkinTreeCheckbox, m_nScale);
    m_pCheckSkin = check;
}

HRESULT STreeCtrlEx::SetSizeAttr(SLayoutSize& size, const SStringW& v) {
    // Parsed into a local first, so a malformed or negative value leaves the old size in place.
    SLayoutSize parsed;
    if (!parsed.parse(v) || parsed.fSize < 0) return E_INVALIDARG;
    size = parsed;
    UpdatePixelSizes();
    return SOUI_ATTR_RESULT(TRUE);
}

// The cached pixel sizes must be renewed whenever a layout size or the scale changes, as painting
// and hit testing read only these.
void STreeCtrlEx::UpdatePixelSizes() {
    m_nItemHeight = m_itemHeight.toPixelSize(m_nScale);
    m_nIndent = m_indent.toPixelSize(m_nScale);
    m_nItemMargin = m_itemMargin.toPixelSize(m_nScale);
}

HRESULT STreeCtrlEx::SetSkinAttr(SAutoRefPtr<SSkinObj>& skin, const SStringW& v) {
    SSkinObj* s = GetSkinByName(v, m_nScale);
    // An unknown name keeps the skin that was set before.
    if (!s) return E_INVALIDARG;
    skin = s;
    return S_OK;
}

// ---- layout and widths ----

void STreeCtrlEx::UpdateItemLayout() {
    // Places toggle, check box and icon side by side from the item's left edge, indent not
    // included. A part without a skin takes no room and gets no mask bit, and drawing and hit
    // testing go by that bit. With a toggle and a check box of 16 pixels each, the toggle spans 0
    // to 16, the check box 16 to 32, and m_nItemOffset ends at 32.
    m_uButtonMask = 0;
    m_rcToggle = m_rcCheck = m_rcIcon = CRect();
    int h = m_nItemHeight, x = 0;
    m_nItemOffset = 0;
    auto place = [&](SSkinObj* skin, DWORD bit, CRect& rc) {
        CSize sz = skin->GetSkinSize();
        // The same margin is kept above and below, so an odd remainder stretches the box by a
        // pixel: row height 21 and skin height 16 give 2 to 19.
        rc = CRect(x, (h - sz.cy) / 2, x + sz.cx, h - (h - sz.cy) / 2);
        m_uButtonMask |= bit;
        x += sz.cx;
        m_nItemOffset = rc.right;
    };
    if (m_pToggleSkin) place(m_pToggleSkin, kMaskToggle, m_rcToggle);
    if (m_bCheckBox && m_pCheckSkin) place(m_pCheckSkin, kMaskCheck, m_rcCheck);
    if (m_pIconSkin) place(m_pIconSkin, kMaskIcon, m_rcIcon);
}

// Stores the item's width without its indent, so it depends on the text, the font and the button
// layout. UpdateItemLayout must have run before, or m_nItemOffset is out of date.
void STreeCtrlEx::MeasureItem(LPTVITEMEx pItem) {
    if (!pItem) return;
    int textWidth = 0;
    if (!m_measureRT) {
        // The measuring target is created once and kept; as long as there is no render factory the
        // text counts as 0 wide.
        if (SRenderFactory* f = GetRenderFactory()) m_measureRT.Attach(f->CreateRenderTarget(0, 0));
    }
    if (m_measureRT && !pItem->strText.IsEmpty()) {
        BeforePaintEx(m_measureRT);
        CRect rc;
        // DT_CALCRECT measures instead of drawing. The low four bits are the alignment flags
        // (centre, right, vertical centre, bottom), which have no bearing on the size.
        m_measureRT->DrawText(pItem->strText, -1, &rc, (GetTextAlign() & ~0xFu) | DT_CALCRECT);
        textWidth = rc.Width();
    }
    // With offset 32, margin 4 and a text of 50 pixels the width is 90.
    pItem->nItemWidth = m_nItemOffset + 2 * m_nItemMargin + textWidth;
}

int STreeCtrlEx::GetItemRowWidth(const tagTVITEMEx* pItem) const {
    // At level 2 with an indent of 16, an item 90 wide needs 122 pixels.
    return m_nIndent * pItem->nLevel + pItem->nItemWidth;
}

int STreeCtrlEx::GetSubtreeWidth(HSTREEITEM hItem) const {
    LPTVITEMEx item = Item(hItem);
    // A hidden item ends the descent, because nothing below it can be showing. The children of a
    // collapsed item therefore add nothing.
    if (!item || !item->bVisible) return 0;
    int w = GetItemRowWidth(item);
    for (HSTREEITEM c = GetChildNode(hItem); c; c = GetNextSibling(c)) w = std::max(w, GetSubtreeWidth(c));
    return w;
}

// Measures the maximum anew over the visible items. Needed when a row may have gone or become
// hidden; an insert can only raise the maximum and compares just the new row.
void STreeCtrlEx::UpdateContentWidth() {
    m_nMaxItemWidth = 0;
    for (HSTREEITEM h = GetChildNode(STVI_ROOT); h; h = GetNextSibling(h))
        m_nMaxItemWidth = std::max(m_nMaxItemWidth, GetSubtreeWidth(h));
}

void STreeCtrlEx::UpdateViewSize() {
    SetViewSize(CSize(m_nMaxItemWidth, m_nItemHeight * m_nVisibleItems));
}

// ---- items ----

HSTREEITEM STreeCtrlEx::InsertItem(LPTVITEMEx pItem, HSTREEITEM hParent, HSTREEITEM hInsertAfter,
                                   BOOL bEnsureVisible) {
    // Takes ownership of pItem. When the position is refused the record is deleted and 0 returned,
    // so the caller must not use the pointer afterwards.
    if (!pItem) return 0;
    if (hParent == 0) hParent = STVI_ROOT;
    LPTVITEMEx parent = hParent == STVI_ROOT ? nullptr : Item(hParent);
    if (hInsertAfter == 0) hInsertAfter = STVI_LAST;
    bool afterIsItem = hInsertAfter != STVI_FIRST && hInsertAfter != STVI_LAST;
    // The item to insert after must be a live child of the same parent. GetParentNode answers 0
    // for a top-level item, hence the comparison with 0 and not with STVI_ROOT.
    if ((hParent != STVI_ROOT && !parent) ||
        (afterIsItem && (!IsNode(hInsertAfter) || GetParentNode(hInsertAfter) != (parent ? hParent : 0)))) {
        delete pItem;
        return 0;
    }
    if (afterIsItem && !GetNextSibling(hInsertAfter)) hInsertAfter = STVI_LAST;
    pItem->nLevel = parent ? parent->nLevel + 1 : 0;
    pItem->bVisible = TRUE;
    if (parent) {
        // Below a collapsed or hidden parent the item starts hidden and is not counted;
        // SetChildrenVisible counts it once it shows.
        if (parent->bCollapsed || !parent->bVisible) pItem->bVisible = FALSE;
        if (!GetChildNode(hParent) && !parent->bHasChildren) {
            parent->bHasChildren = TRUE;
            MeasureItem(parent);
        }
    }
    // Must come before the row width is compared with the maximum below.
    MeasureItem(pItem);
    HSTREEITEM h = InsertNode(pItem, parent ? hParent : STVI_ROOT, hInsertAfter);
    // The record learns its handle before OnItemInserted gets to see it.
    pItem->hItem = h;
    OnItemInserted(pItem);
    if (pItem->bVisible) {
        ++m_nVisibleItems;
        m_nMaxItemWidth = std::max(m_nMaxItemWidth, GetItemRowWidth(pItem));
        UpdateViewSize();
        Invalidate();
    }
    // Comes after the view size has grown, so that the scroll range already includes the new row.
    if (bEnsureVisible) EnsureVisible(h);
    return h;
}

HSTREEITEM STreeCtrlEx::InsertItem(const SStringW& text, HSTREEITEM hParent, HSTREEITEM hInsertAfter,
                                   BOOL bEnsureVisible) {
    // An image of -1 means that no icon is drawn.
    return InsertItem(text, -1, -1, 0, hParent, hInsertAfter, bEnsureVisible, FALSE);
}

HSTREEITEM STreeCtrlEx::InsertItem(const SStringW& text, int nImage, int nSelectedImage, HSTREEITEM hParent,
                                   HSTREEITEM hInsertAfter, BOOL bEnsureVisible) {
    return InsertItem(text, nImage, nSelectedImage, 0, hParent, hInsertAfter, bEnsureVisible, FALSE);
}

HSTREEITEM STreeCtrlEx::InsertItem(const SStringW& text, int nImage, int nSelectedImage, LPARAM lParam,
                                   HSTREEITEM hParent, HSTREEITEM hInsertAfter, BOOL bEnsureVisible,
                                   BOOL bFixedCheck) {
    auto* item = new tagTVITEMEx;
    item->strText = text;
    item->nImage = nImage;
    item->nSelectedImage = nSelectedImage;
    item->lParam = lParam;
    item->byFixedCheck = bFixedCheck ? 1 : 0;
    return InsertItem(item, hParent, hInsertAfter, bEnsureVisible);
}

// Climbs from hItem towards the top; an item counts as part of its own subtree.
bool STreeCtrlEx::IsInSubtree(HSTREEITEM hItem, HSTREEITEM hRoot) const {
    for (HSTREEITEM h = hItem; h; h = GetParentNode(h))
        if (h == hRoot) return true;
    return false;
}

BOOL STreeCtrlEx::DeleteItem(HSTREEITEM hItem) {
    LPTVITEMEx item = Item(hItem);
    if (!item) return FALSE;
    HSTREEITEM hParent = GetParentNode(hItem);
    bool visible = item->bVisible != FALSE;
    // Taken before the children are hidden below, because hidden items measure 0.
    int subtreeWidth = GetSubtreeWidth(hItem);
    // Takes the visible descendants off m_nVisibleItems while their records still exist; the item
    // itself is taken off further down. For an expanded item with three visible leaves that is 3
    // here and 1 there. A collapsed item has no counted descendants.
    if (visible && !item->bCollapsed && GetChildNode(hItem)) SetChildrenVisible(hItem, FALSE);
    // These handles would point at freed nodes. The selection is cleared without a selection
    // event.
    for (HSTREEITEM* h : {&m_hSelItem, &m_hHoverItem, &m_hPressItem})
        if (*h && IsInSubtree(*h, hItem)) *h = 0;
    DeleteNode(hItem);  // frees the records of the subtree
    if (LPTVITEMEx parent = Item(hParent)) {
        if (!GetChildNode(hParent)) {
            parent->bHasChildren = FALSE;
            // An emptied parent is no longer collapsed, so a child added later shows at once if
            // the parent is visible.
            parent->bCollapsed = FALSE;
            MeasureItem(parent);
        } else if (m_bCheckBox) {
            // The parent is worked out from what is left: 1 if all descendants are checked, 0 if
            // none is, else 2. A 2 is passed up as inconsistent, which makes the higher ancestors
            // 2 as well.
            int state = AllDescendantsInState(hParent, 1) ? 1 : AllDescendantsInState(hParent, 0) ? 0 : 2;
            parent->nCheckBoxValue = state;
            PropagateCheckUp(GetParentNode(hParent), state, state != 2);
        }
    }
    if (visible) {
        --m_nVisibleItems;
        // Only a subtree that held the widest row can lower the maximum; otherwise the costlier
        // walk is spared.
        if (subtreeWidth == m_nMaxItemWidth) UpdateContentWidth();
        UpdateViewSize();
        Invalidate();
    }
    return TRUE;
}

void STreeCtrlEx::DeleteAllItems() {
    // The handles are zeroed right after this, as FreeAll leaves them pointing at freed nodes.
    FreeAll();
    m_nVisibleItems = 0;
    m_hSelItem = m_hHoverItem = m_hPressItem = 0;
    m_nMaxItemWidth = 0;
    SetViewSize(CSize());
    SetViewOrigin(CPoint());
}

BOOL STreeCtrlEx::SelectItem(HSTREEITEM hItem) {
    if (!Item(hItem)) return FALSE;
    // An event handler may release the window; this reference keeps the object alive until the
    // method returns.
    SAutoRefPtr<SWindow> keep(this);
    HSTREEITEM old = m_hSelItem;
    // Both events are sent even if hItem is already selected, so the mouse handlers compare first.
    EventTCSelChanging ing(this);
    ing.hOldSel = old;
    ing.hNewSel = hItem;
    FireEvent(ing);
    // A handler can veto here, before anything has changed.
    if (ing.bCancel) return FALSE;
    m_hSelItem = hItem;
    EventTCSelChanged ed(this);
    ed.hOldSel = old;
    ed.hNewSel = hItem;
    FireEvent(ed);
    // Two rows change their look: the one that loses the selection and the one that gains it.
    if (old) RedrawItem(old);
    RedrawItem(m_hSelItem);
    return TRUE;
}

// Sets the flag on the children and goes down through the expanded ones only, since whatever lies
// below a collapsed child is hidden either way.
void STreeCtrlEx::SetChildrenVisible(HSTREEITEM hItem, BOOL bShow) {
    for (HSTREEITEM c = GetChildNode(hItem); c; c = GetNextSibling(c)) {
        LPTVITEMEx child = Item(c);
        // Counts only real changes, so a repeated call does no harm. Showing a leaf and an
        // expanded child with two leaves adds 4.
        if (child->bVisible != bShow) m_nVisibleItems += bShow ? 1 : -1;
        child->bVisible = bShow;
        if (!child->bCollapsed) SetChildrenVisible(c, bShow);
    }
}

BOOL STreeCtrlEx::Expand(HSTREEITEM hItem, UINT nCode) {
    LPTVITEMEx item = Item(hItem);
    // An item without children can be neither collapsed nor expanded, so children must be inserted
    // first.
    if (!item || !GetChildNode(hItem)) return FALSE;
    // FALSE also when the item is already in the wanted state or the code is unknown; no event is
    // sent then.
    if ((nCode == TVE_COLLAPSE && item->bCollapsed) || (nCode == TVE_EXPAND && !item->bCollapsed) ||
        (nCode != TVE_COLLAPSE && nCode != TVE_EXPAND && nCode != TVE_TOGGLE))
        return FALSE;
    item->bCollapsed = nCode == TVE_TOGGLE ? !item->bCollapsed : nCode == TVE_COLLAPSE;
    // The children of a hidden item stay hidden: they show when the item
    // itself shows.
    if (item->bVisible) SetChildrenVisible(hItem, !item->bCollapsed);
    SAutoRefPtr<SWindow> keep(this);
    EventTCExpand evt(this);
    evt.hItem = hItem;
    evt.bCollapsed = item->bCollapsed;
    // The record is not used after this point, because a handler may delete the item.
    FireEvent(evt);
    // Expanding can widen the content and collapsing can narrow it, so the maximum is measured
    // again.
    UpdateContentWidth();
    UpdateViewSize();
    Invalidate();
    return TRUE;
}

// Counts rows from the top, so the cost grows with the row number. Hidden and unknown items answer
// -1.
int STreeCtrlEx::GetShowIndex(HSTREEITEM hItem) const {
    LPTVITEMEx item = Item(hItem);
    if (!item || !item->bVisible) return -1;
    int row = 0;
    for (HSTREEITEM h = GetChildNode(STVI_ROOT); h; h = NextVisibleItem(h), ++row)
        if (h == hItem) return row;
    return -1;
}

// Gives the item of the row below: the first child of an expanded item, else the next sibling of
// the item or of its nearest ancestor that has one. hItem must be visible itself for the answer to
// be a row.
HSTREEITEM STreeCtrlEx::NextVisibleItem(HSTREEITEM hItem) const {
    LPTVITEMEx item = Item(hItem);
    if (!item) return 0;
    if (!item->bCollapsed && GetChildNode(hItem)) return GetChildNode(hItem);
    for (HSTREEITEM h = hItem; h; h = GetParentNode(h))
        if (HSTREEITEM next = GetNextSibling(h)) return next;
    return 0;
}

HSTREEITEM STreeCtrlEx::ItemAtRow(int row) const {
    // A row past the last one gives 0, which is how a click below the items misses.
    if (row < 0 || row >= m_nVisibleItems) return 0;
    HSTREEITEM h = GetChildNode(STVI_ROOT);
    for (int i = 0; h && i < row; ++i) h = NextVisibleItem(h);
    return h;
}

BOOL STreeCtrlEx::EnsureVisible(HSTREEITEM hItem) {
    LPTVITEMEx item = Item(hItem);
    if (!item) return FALSE;
    if (!item->bVisible) {
        // Works from the nearest ancestor outwards. An ancestor that is still hidden only changes
        // its flag; when the outermost one opens, SetChildrenVisible goes down through the opened
        // ones and shows the whole path. Each Expand sends its event.
        for (HSTREEITEM h = GetParentNode(hItem); h; h = GetParentNode(h))
            if (Item(h)->bCollapsed) Expand(h, TVE_EXPAND);
    }
    int y = GetShowIndex(hItem) * m_nItemHeight;
    int clientHeight = GetClientRect().Height();
    int origin = GetViewOrigin().y;
    // Scrolls by the least amount. With rows of 20, a client height of 100 and origin 0, row 12
    // ends at 260, so the view moves to 160 and the row becomes the last one.
    if (y + m_nItemHeight > clientHeight + origin)
        SetScrollPos(TRUE, y + m_nItemHeight - clientHeight, TRUE);
    else if (y < origin)
        SetScrollPos(TRUE, y, TRUE);
    return TRUE;
}

// ---- check states ----

void STreeCtrlEx::SetChildrenCheckState(HSTREEITEM hItem, int state) {
    for (HSTREEITEM c = GetChildNode(hItem); c; c = GetNextSibling(c)) {
        LPTVITEMEx child = Item(c);
        // A fixed child keeps its value, and the items below it are not touched either.
        if (child->byFixedCheck) continue;
        child->nCheckBoxValue = state;
        SetChildrenCheckState(c, state);
    }
}

// Looks only below hItem, not at its own value, and is true for a leaf. Fixed items count like the
// others.
bool STreeCtrlEx::AllDescendantsInState(HSTREEITEM hItem, int state) const {
    for (HSTREEITEM c = GetChildNode(hItem); c; c = GetNextSibling(c))
        if (Item(c)->nCheckBoxValue != state || !AllDescendantsInState(c, state)) return false;
    return true;
}

// Goes from the lowest ancestor upwards, so each test sees the value just given to the level
// below. Once one ancestor is mixed, those above it must be too, and no further subtree is
// searched. Unchecking one of two checked siblings leaves their parent at 2.
void STreeCtrlEx::PropagateCheckUp(HSTREEITEM hStart, int state, bool consistent) {
    for (HSTREEITEM h = hStart; h; h = GetParentNode(h)) {
        if (consistent && !AllDescendantsInState(h, state)) consistent = false;
        Item(h)->nCheckBoxValue = consistent ? state : 2;
    }
}

// Sets the item, then its descendants, then its ancestors. The item's own byFixedCheck is not
// consulted: it guards against clicks and against the parent, not against a direct call. No event
// is sent from here; a click gets its event on release.
BOOL STreeCtrlEx::SetCheckState(HSTREEITEM hItem, BOOL bCheck) {
    LPTVITEMEx item = Item(hItem);
    if (!m_bCheckBox || !item) return FALSE;
    int state = bCheck ? 1 : 0;
    item->nCheckBoxValue = state;
    if (GetChildNode(hItem)) SetChildrenCheckState(hItem, state);
    // The ancestors may be done before the item's own 2 is decided below, because their test
    // reaches the differing fixed descendants itself.
    PropagateCheckUp(GetParentNode(hItem), state, true);
    // Fixed descendants that differ leave the item partly checked.
    if (!AllDescendantsInState(hItem, state) && !AllDescendantsInState(hItem, 1 - state))
        item->nCheckBoxValue = 2;
    Invalidate();
    return TRUE;
}

BOOL STreeCtrlEx::GetCheckState(HSTREEITEM hItem) const {
    int v = GetCheckValue(hItem);
    // A partly checked item counts as checked; GetCheckValue tells the two apart and gives -1 for
    // an unknown item.
    return v == 1 || v == 2;
}

int STreeCtrlEx::GetCheckValue(HSTREEITEM hItem) const {
    LPTVITEMEx item = Item(hItem);
    return item ? item->nCheckBoxValue : -1;
}

void STreeCtrlEx::SetAllCheckState(BOOL bCheck) {
    // Each top-level call takes its own subtree along, except for fixed items below it.
    for (HSTREEITEM h = GetChildNode(STVI_ROOT); h; h = GetNextSibling(h)) SetCheckState(h, bCheck);
}

// Sums up the top-level items: 0 for none checked, which includes an empty tree, 1 for all and 2
// for a mixture. One checked out of three gives 2.
int STreeCtrlEx::GetTopLevelCheckState() const {
    int checked = 0, total = 0;
    for (HSTREEITEM h = GetChildNode(STVI_ROOT); h; h = GetNextSibling(h), ++total) {
        int v = Item(h)->nCheckBoxValue;
        if (v == 2) return 2;
        checked += v == 1 ? 1 : 0;
    }
    if (checked == 0) return 0;
    return checked == total ? 1 : 2;
}

// ---- item data ----

BOOL STreeCtrlEx::GetItemText(HSTREEITEM hItem, SStringW& text) const {
    LPTVITEMEx item = Item(hItem);
    if (!item) return FALSE;
    text = item->strText;
    return TRUE;
}

BOOL STreeCtrlEx::SetItemText(HSTREEITEM hItem, const SStringW& text) {
    LPTVITEMEx item = Item(hItem);
    if (!item) return FALSE;
    item->strText = text;
    // The stored width belongs to the old text and would cut the new one or leave a gap in the
    // selection background.
    MeasureItem(item);
    return TRUE;
}

BOOL STreeCtrlEx::GetItemImage(HSTREEITEM hItem, int& nImage, int& nSelectedImage) const {
    LPTVITEMEx item = Item(hItem);
    if (!item) return FALSE;
    nImage = item->nImage;
    nSelectedImage = item->nSelectedImage;
    return TRUE;
}

BOOL STreeCtrlEx::SetItemImage(HSTREEITEM hItem, int nImage, int nSelectedImage) {
    LPTVITEMEx item = Item(hItem);
    if (!item) return FALSE;
    item->nImage = nImage;
    item->nSelectedImage = nSelectedImage;
    return TRUE;
}

LPARAM STreeCtrlEx::GetItemData(HSTREEITEM hItem) const {
    LPTVITEMEx item = Item(hItem);
    // An unknown item gives 0, the same as an item whose data is 0.
    return item ? item->lParam : 0;
}

BOOL STreeCtrlEx::SetItemData(HSTREEITEM hItem, LPARAM lParam) {
    LPTVITEMEx item = Item(hItem);
    if (!item) return FALSE;
    item->lParam = lParam;
    return TRUE;
}

// The record still belongs to the tree; the pointer lasts until the item is deleted.
const tagTVITEMEx* STreeCtrlEx::GetItemInfo(HSTREEITEM hItem) const {
    return Item(hItem);
}

BOOL STreeCtrlEx::ItemHasChildren(HSTREEITEM hItem) const {
    // For the root handle this tells whether the tree has items at all.
    if (hItem == STVI_ROOT) return GetChildNode(STVI_ROOT) != 0;
    return Item(hItem) && GetChildNode(hItem) != 0;
}

int STreeCtrlEx::GetItemLevel(HSTREEITEM hItem) const {
    LPTVITEMEx item = Item(hItem);
    // An unknown item gives 0, like a top-level one.
    return item ? item->nLevel : 0;
}

// ---- XML ----

BOOL STreeCtrlEx::CreateChildren(pugi::xml_node node) {
    if (!node) return FALSE;
    DeleteAllItems();
    // Must run before the items are loaded, since each insert measures with m_nItemOffset.
    UpdateItemLayout();
    if (pugi::xml_node first = node.child("item")) LoadBranch(STVI_ROOT, first);
    return TRUE;
}

// An attribute that is absent leaves the record's default.
void STreeCtrlEx::LoadItemAttributes(pugi::xml_node xmlItem, LPTVITEMEx pItem) {
    if (pugi::xml_attribute a = AttrNoCase(xmlItem, "text")) pItem->strText = SStringW(a.value());
    if (pugi::xml_attribute a = AttrNoCase(xmlItem, "img")) StrToIntEx(SStringW(a.value()), pItem->nImage);
    if (pugi::xml_attribute a = AttrNoCase(xmlItem, "selImg"))
        StrToIntEx(SStringW(a.value()), pItem->nSelectedImage);
    if (pugi::xml_attribute a = AttrNoCase(xmlItem, "data")) {
        int v = 0;
        // Goes through unsigned so that a negative number is not sign-extended in a 64-bit LPARAM:
        // -1 is stored as 4294967295.
        if (StrToIntEx(SStringW(a.value()), v)) pItem->lParam = static_cast<LPARAM>(static_cast<unsigned>(v));
    }
}

// xmlItem is the first element of a level; the loop takes its following siblings and recurses for
// the children.
void STreeCtrlEx::LoadBranch(HSTREEITEM hParent, pugi::xml_node xmlItem) {
    for (pugi::xml_node it = xmlItem; it; it = it.next_sibling("item")) {
        auto* item = new tagTVITEMEx;
        LoadItemAttributes(it, item);
        HSTREEITEM h = InsertItem(item, hParent, STVI_LAST, FALSE);
        // A refused record has already been deleted by InsertItem; its child elements are skipped
        // with it.
        if (!h) continue;
        if (pugi::xml_node child = it.child("item")) {
            LoadBranch(h, child);
            bool expand = true;
            if (pugi::xml_attribute a = AttrNoCase(it, "expand")) expand = a.as_bool(true);
            // Follows the loading of the children, because Expand refuses an item that has none.
            Expand(h, expand ? TVE_EXPAND : TVE_COLLAPSE);
        }
    }
}

void STreeCtrlEx::OnScaleChanged(int scale) {
    SScrollView::OnScaleChanged(scale);
    // The order matters: pixel sizes and skins feed the layout, the layout feeds the item widths,
    // and the widths feed the view size.
    UpdatePixelSizes();
    FetchButtonSkins();
    UpdateItemLayout();
    // The font follows the scale: the widths are measured again so that
    // texts are not cut at the new size.
    for (HSTREEITEM h = GetChildNode(STVI_ROOT); h; h = GetNextNode(h)) MeasureItem(Item(h));
    UpdateContentWidth();
    UpdateViewSize();
}

void STreeCtrlEx::OnDestroy() {
    // The records go with the window; the handles and the count are cleared so that nothing refers
    // to them until the object itself ends.
    FreeAll();
    m_hSelItem = m_hHoverItem = m_hPressItem = 0;
    m_nVisibleItems = 0;
    SScrollView::OnDestroy();
}

// ---- geometry ----

int STreeCtrlEx::FirstPaintedRow() const {
    // The row at the top edge, which may be partly scrolled out: origin 50 with rows of 20 gives
    // row 2, showing its lower 10 pixels.
    return m_nItemHeight > 0 ? GetViewOrigin().y / m_nItemHeight : 0;
}

int STreeCtrlEx::PaintedRowCount() const {
    if (m_nItemHeight <= 0) return 0;
    // Rounds up, so a client height of 110 with rows of 20 counts 6.
    return (GetClientRect().Height() + m_nItemHeight - 1) / m_nItemHeight;
}

// Gives the rectangle in the coordinates of the client area, starting after the indent. FALSE for
// a hidden item and for one outside the painted rows, in which case rc is left alone.
BOOL STreeCtrlEx::GetItemRect(HSTREEITEM hItem, CRect& rc) const {
    LPTVITEMEx item = Item(hItem);
    if (!item || !item->bVisible) return FALSE;
    int row = GetShowIndex(hItem), first = FirstPaintedRow();
    if (row < first || row > first + PaintedRowCount() + 1) return FALSE;
    CRect client = GetClientRect();
    CPoint origin = GetViewOrigin();
    int top = client.top + row * m_nItemHeight - origin.y;
    rc = CRect(client.left - origin.x + m_nIndent * item->nLevel, top, client.right - origin.x,
               top + m_nItemHeight);
    return TRUE;
}

// Finds the row under pt and, on a hit, rewrites pt relative to the item, past its indent; on a
// miss pt is unchanged. With the client top at 100, rows of 20 and no scrolling, y 145 is row 2
// and becomes 5. The x position does not matter for the hit, so the whole row reacts.
HSTREEITEM STreeCtrlEx::HitTest(CPoint& pt) const {
    if (m_nItemHeight <= 0) return 0;
    CRect client = GetClientRect();
    CPoint origin = GetViewOrigin();
    int y = origin.y + pt.y - client.top;
    if (y < 0) return 0;
    int row = y / m_nItemHeight;
    HSTREEITEM h = ItemAtRow(row);
    if (!h) return 0;
    pt.x -= client.left - origin.x + m_nIndent * Item(h)->nLevel;
    pt.y -= client.top + row * m_nItemHeight - origin.y;
    return h;
}

// Expects the point as HitTest rewrote it, since the button rectangles are relative to the item.
int STreeCtrlEx::HitTestZone(HSTREEITEM hItem, CPoint pt) const {
    LPTVITEMEx item = Item(hItem);
    if (!item) return kZoneNone;
    // A leaf has no toggle, though the room for it is kept so that the texts line up.
    if ((m_uButtonMask & kMaskToggle) && GetChildNode(hItem) && m_rcToggle.PtInRect(pt)) return kZoneToggle;
    if ((m_uButtonMask & kMaskCheck) && m_rcCheck.PtInRect(pt)) return kZoneCheck;
    return kZoneNone;
}

void STreeCtrlEx::RedrawItem(HSTREEITEM hItem) {
    if (!IsVisible(TRUE)) return;
    int row = GetShowIndex(hItem), first = FirstPaintedRow();
    if (row < 0 || row < first || row > first + PaintedRowCount()) return;
    CRect client = GetClientRect();
    int top = client.top + row * m_nItemHeight - GetViewOrigin().y;
    // Covers the full client width, not just the item's own width.
    InvalidateRect(CRect(client.left, top, client.right, top + m_nItemHeight));
}

// ---- drawing ----

void STreeCtrlEx::OnPaint(IRenderTarget* rt) {
    DrawBackground(rt, m_rcWindow);
    if (m_nVisibleItems == 0 || m_nItemHeight <= 0) return;
    SPainter painter;
    BeforePaint(rt, painter);
    CRect client = GetClientRect();
    rt->PushClipRect(client);
    CPoint origin = GetViewOrigin();
    // One row more than fits is allowed for, as a view scrolled by part of a row shows a piece of
    // one more. The clip cuts off the surplus.
    int first = FirstPaintedRow(), last = first + PaintedRowCount() + 1;
    // Only the first row is looked up by counting; the loop then steps from item to item.
    HSTREEITEM h = ItemAtRow(first);
    for (int row = first; h && row <= last; ++row, h = NextVisibleItem(h)) {
        int top = client.top + row * m_nItemHeight - origin.y;
        int left = client.left - origin.x;
        CRect rc(left, top, left + GetItemRowWidth(Item(h)), top + m_nItemHeight);
        DrawItem(rt, rc, h);
    }
    rt->PopClip();
    AfterPaint(rt, painter);
}

void STreeCtrlEx::DrawItem(IRenderTarget* rt, const CRect& rc, HSTREEITEM hItem) {
    LPTVITEMEx item = Item(hItem);
    if (!item) return;
    int indent = m_nIndent * item->nLevel;
    // Moves the origin to the item's left edge past the indent, so the layout rectangles can be
    // used as they are. The last line moves it back, so no return may be added in between.
    rt->OffsetViewportOrg(indent + rc.left, rc.top);
    CRect rcBg(m_nItemOffset + m_nItemMargin, 0, item->nItemWidth, m_nItemHeight);
    rcBg.right = std::min(rcBg.right, static_cast<int>(rc.right - indent - rc.left));
    bool selected = hItem == m_hSelItem;
    COLORREF crText = m_crItemText;
    if (selected) {
        // The selection skin takes precedence over the background colour; with neither, only the
        // text colour changes.
        if (m_pItemSelSkin)
            m_pItemSelSkin->Draw(rt, rcBg, 0);
        else if (m_crItemSelBg != CR_INVALID)
            rt->FillSolidRect(rcBg, m_crItemSelBg);
        crText = m_crItemSelText;
    }
    COLORREF oldText = rt->GetTextColor();
    if (crText != CR_INVALID) rt->SetTextColor(crText);
    if (GetChildNode(hItem) && (m_uButtonMask & kMaskToggle)) {
        int base = ButtonBase(item->dwToggleState);
        // Frames 0 to 2 show the collapsed toggle, 3 to 5 the expanded one, each as normal, hover
        // and pushed; expanded under the pointer is 4.
        m_pToggleSkin->Draw(rt, m_rcToggle, item->bCollapsed ? base : base + 3);
    }
    if (m_uButtonMask & kMaskCheck) {
        // Three frames each for unchecked, checked and partly checked: pushed and checked is 2 + 3
        // = 5. A fixed box has one frame, whatever its value or the pointer.
        int frame = kFixedCheckFrame;
        if (!item->byFixedCheck) {
            frame = ButtonBase(item->dwCheckBoxState);
            if (item->nCheckBoxValue == 1) frame += 3;
            if (item->nCheckBoxValue == 2) frame += 6;
        }
        m_pCheckSkin->Draw(rt, m_rcCheck, frame);
    }
    if (m_uButtonMask & kMaskIcon) {
        // A selected item without an image of its own for that falls back to the normal one.
        int image = item->nSelectedImage != -1 && selected ? item->nSelectedImage : item->nImage;
        if (image != -1) m_pIconSkin->Draw(rt, m_rcIcon, image);
    }
    // The text sits one margin inside the background. With offset 32, margin 4 and a text of 50,
    // the background spans 36 to 90 and the text box 40 to 94.
    rcBg.OffsetRect(m_nItemMargin, 0);
    if (!item->strText.IsEmpty()) rt->DrawText(item->strText, -1, &rcBg, kItemTextFormat);
    rt->SetTextColor(oldText);
    rt->OffsetViewportOrg(-(indent + rc.left), -rc.top);
}

// ---- button states and mouse ----

void STreeCtrlEx::ModifyButtonState(HSTREEITEM hItem, int zone, DWORD add, DWORD remove) {
    LPTVITEMEx item = Item(hItem);
    // Other zones are ignored, so callers can pass the remembered zone even when it is kZoneNone.
    if (!item || (zone != kZoneToggle && zone != kZoneCheck)) return;
    DWORD& state = zone == kZoneToggle ? item->dwToggleState : item->dwCheckBoxState;
    // A bit named in both add and remove ends up cleared.
    state = (state | add) & ~remove;
    CRect rc;
    // The state is stored even for an item that is scrolled out; only the repaint is skipped.
    if (!GetItemRect(hItem, rc)) return;
    CRect button = zone == kZoneToggle ? m_rcToggle : m_rcCheck;
    button.OffsetRect(rc.left, rc.top);
    InvalidateRect(button);
}

void STreeCtrlEx::ModifyToggleState(HSTREEITEM hItem, DWORD add, DWORD remove) {
    ModifyButtonState(hItem, kZoneToggle, add, remove);
}

void STreeCtrlEx::ModifyCheckBoxState(HSTREEITEM hItem, DWORD add, DWORD remove) {
    ModifyButtonState(hItem, kZoneCheck, add, remove);
}

void STreeCtrlEx::ItemLButtonDown(HSTREEITEM hItem, CPoint pt) {
    LPTVITEMEx item = Item(hItem);
    // Checked before the zone, so a press on the toggle of a fixed item does nothing either.
    if (!item || item->byFixedCheck) return;
    int zone = HitTestZone(hItem, pt);
    // The zone remembered from an earlier press is released before the new one takes its place.
    if (zone != m_nItemPushDownBtn) {
        ModifyButtonState(hItem, m_nItemPushDownBtn, 0, WndState_PushDown);
        m_nItemPushDownBtn = zone;
    }
    // The pushed bit makes one press act once, however often this is called before the release.
    if (zone == kZoneToggle && !(item->dwToggleState & WndState_PushDown)) {
        ModifyToggleState(hItem, WndState_PushDown, 0);
        Expand(hItem, TVE_TOGGLE);
    } else if (zone == kZoneCheck && !(item->dwCheckBoxState & WndState_PushDown)) {
        ModifyCheckBoxState(hItem, WndState_PushDown, 0);
        // A partly checked item becomes checked: 0 and 2 go to 1, and 1 goes to 0.
        SetCheckState(hItem, item->nCheckBoxValue != 1);
    }
}

void STreeCtrlEx::ItemLButtonUp(HSTREEITEM hItem) {
    LPTVITEMEx item = Item(hItem);
    if (!item) return;
    if (m_nItemPushDownBtn == kZoneToggle && (item->dwToggleState & WndState_PushDown)) {
        ModifyToggleState(hItem, 0, WndState_PushDown);
    } else if (m_nItemPushDownBtn == kZoneCheck && (item->dwCheckBoxState & WndState_PushDown)) {
        ModifyCheckBoxState(hItem, 0, WndState_PushDown);
        // The value already changed on the press, so the event is sent wherever the button is
        // released.
        EventTCCheckState evt(this);
        evt.hItem = hItem;
        evt.uCheckState = item->dwCheckBoxState;
        FireEvent(evt);
    }
    m_nItemPushDownBtn = kZoneNone;
}

void STreeCtrlEx::ItemMouseMove(HSTREEITEM hItem, CPoint pt) {
    LPTVITEMEx item = Item(hItem);
    if (!item) return;
    int zone = HitTestZone(hItem, pt);
    if (zone != m_nItemHoverBtn) {
        // Within one item the pointer can pass from toggle to check box, so the old zone loses its
        // hover before the new one gets it.
        ModifyButtonState(hItem, m_nItemHoverBtn, 0, WndState_Hover);
        m_nItemHoverBtn = zone;
    }
    if (zone == kZoneToggle && !(item->dwToggleState & WndState_Hover))
        ModifyToggleState(hItem, WndState_Hover, 0);
    else if (zone == kZoneCheck && !(item->dwCheckBoxState & WndState_Hover))
        ModifyCheckBoxState(hItem, WndState_Hover, 0);
}

void STreeCtrlEx::ItemMouseLeave(HSTREEITEM hItem) {
    // There may be no hovered item, which ends here.
    if (!Item(hItem)) return;
    ModifyButtonState(hItem, m_nItemHoverBtn, 0, WndState_Hover);
    m_nItemHoverBtn = kZoneNone;
}

void STreeCtrlEx::OnTreeLButtonDown(UINT flags, CPoint pt) {
    SWindow::OnLButtonDown(flags, pt);
    // HitTest overwrites its argument, so it gets a copy.
    CPoint local = pt;
    m_hHoverItem = HitTest(local);
    if (m_hHoverItem && m_hHoverItem != m_hSelItem) SelectItem(m_hHoverItem);
    // Tested again because a selection handler may have deleted the item; DeleteItem then clears
    // m_hHoverItem.
    if (m_hHoverItem) {
        m_hPressItem = m_hHoverItem;
        ItemLButtonDown(m_hPressItem, local);
    }
}

void STreeCtrlEx::OnTreeLButtonUp(UINT flags, CPoint pt) {
    SWindow::OnLButtonUp(flags, pt);
    CPoint local = pt;
    m_hHoverItem = HitTest(local);
    if (m_hPressItem) {
        // The release goes to the item that was pressed, even if the pointer has moved to another
        // one.
        ItemLButtonUp(m_hPressItem);
        m_hPressItem = 0;
    } else if (m_hHoverItem) {
        // Reached after a double click, which presses the check box without setting m_hPressItem.
        ItemLButtonUp(m_hHoverItem);
    }
}

void STreeCtrlEx::OnTreeLButtonDbClick(CPoint pt) {
    CPoint local = pt;
    m_hHoverItem = HitTest(local);
    if (!m_hHoverItem) return;
    HSTREEITEM h = m_hHoverItem;
    // The second of two quick clicks arrives as a double click, so it is passed on as a press and
    // the check box changes twice.
    if (HitTestZone(h, local) == kZoneCheck) ItemLButtonDown(h, local);
    SAutoRefPtr<SWindow> keep(this);
    EventTCDbClick evt(this);
    evt.hItem = h;
    FireEvent(evt);
    // Unless a handler cancels, the double click toggles the item, also when it lands on the
    // toggle: the first click opens it, the second closes it.
    if (!evt.bCancel) Expand(h, TVE_TOGGLE);
}

void STreeCtrlEx::OnTreeRButtonDown(UINT flags, CPoint pt) {
    if (m_bRightClickSel) {
        CPoint local = pt;
        m_hHoverItem = HitTest(local);
        // Selects before the base class sees the click, so whatever that sets off finds the new
        // selection.
        if (m_hHoverItem && m_hHoverItem != m_hSelItem) SelectItem(m_hHoverItem);
    }
    SWindow::OnRButtonDown(flags, pt);
}

void STreeCtrlEx::OnTreeMouseMove(CPoint pt) {
    CPoint local = pt;
    HSTREEITEM h = HitTest(local);
    if (h != m_hHoverItem) {
        // Must come before m_hHoverItem changes, as the remembered hover zone still belongs to the
        // old item.
        ItemMouseLeave(m_hHoverItem);
        m_hHoverItem = h;
    }
    if (h) ItemMouseMove(h, local);
}

void STreeCtrlEx::OnTreeMouseLeave() {
    ItemMouseLeave(m_hHoverItem);
    m_hHoverItem = 0;
}

BOOL STreeCtrlEx::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    UINT flags = static_cast<UINT>(wParam);
    CPoint pt = PointFromLParam(lParam);
    lResult = 0;
    switch (uMsg) {
        case WM_LBUTTONDOWN:
            OnTreeLButtonDown(flags, pt);
            return TRUE;
        case WM_LBUTTONUP:
            OnTreeLButtonUp(flags, pt);
            return TRUE;
        case WM_LBUTTONDBLCLK:
            OnTreeLButtonDbClick(pt);
            return TRUE;
        case WM_RBUTTONDOWN:
            OnTreeRButtonDown(flags, pt);
            return TRUE;
        case WM_MOUSEMOVE:
            // A move in the client area ends the non-client hover first.
            SPanel::OnNcMouseLeave();
            OnTreeMouseMove(pt);
            return TRUE;
        case WM_MOUSELEAVE:
            SPanel::OnNcMouseLeave();
            SWindow::OnMouseLeave();
            OnTreeMouseLeave();
            return TRUE;
        default:
            return SScrollView::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
    }
}

}  // namespace SOUI
