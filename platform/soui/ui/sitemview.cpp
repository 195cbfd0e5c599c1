/*
 * Shows the positions of an adapter through a run of panels and recycles those that leave the
 * view, by view type. Data notices and scrolling end in UpdateVisibleItems; an update of the
 * panels has to call BeginVisibleUpdate, then AcquirePanel for each position in rising order, then
 * EndVisibleUpdate. The run in m_lstItems starts at m_iFirstVisible, and every lookup by position
 * rests on that. Mouse messages go to the capturing panel or the one under the pointer, keys and
 * the wheel to the panel of the selected position. Selection is kept as a position, so it survives
 * its panel being recycled.
 */
#include "platform/soui/ui/sitemview.h"

#include <algorithm>

namespace SOUI {
namespace {

// Passes an adapter's notices to its view.  Holds the view without a
// reference: the view unregisters it before it goes.
class SItemViewObserver : public TObjRefImpl<ILvDataSetObserver> {
public:
    explicit SItemViewObserver(SItemViewBase* view) : m_view(view) {}
    void onChanged() override { m_view->OnDataSetChanged(); }
    void onInvalidated() override { m_view->OnDataSetInvalidated(); }
    void OnItemChanged(int iItem) override { m_view->OnItemDataChanged(iItem); }

private:
    SItemViewBase* m_view;
};

}  // namespace

SItemViewBase::SItemViewBase() {
    m_observer.Attach(new SItemViewObserver(this));
    m_evtSet.addEvent<EventLVSelChanging>();
    m_evtSet.addEvent<EventLVSelChanged>();
    SetScrollUpdateInterval(40);
    m_bFocusable = true;
}

UINT SItemViewBase::OnGetDlgCode() const {
    // With m_bWantTab the view claims all keys, which lets PanelTakesKey offer them to the
    // selected panel first.
    return m_bWantTab ? SC_WANTALLKEYS : SC_WANTARROWS | SC_WANTSYSKEY;
}

BOOL SItemViewBase::OnSetCursor(const CPoint& pt) {
    // A panel that holds the mouse decides the cursor even when the pointer is over another one.
    SItemPanel* p = m_itemCapture ? m_itemCapture : m_pHoverItem;
    if (p) {
        CRect rc = p->GetItemRect();
        // The reference keeps the panel alive while its windows' handlers run, as they may make
        // the view release it. The other input paths do the same.
        SAutoRefPtr<SItemPanel> keep(p);
        LRESULT set = keep->DoFrameEvent(WM_SETCURSOR, 0, MAKELPARAM(pt.x - rc.left, pt.y - rc.top));
        if (keep->IsMsgHandled() && set) return TRUE;
    }
    return SPanel::OnSetCursor(pt);
}

BOOL SItemViewBase::OnUpdateToolTip(CPoint pt, SwndToolTipInfo& info) {
    if (m_pHoverItem) {
        CRect rc = m_pHoverItem->GetItemRect();
        if (m_pHoverItem->OnUpdateToolTip(CPoint(pt.x - rc.left, pt.y - rc.top), info)) {
            // The position serves as the cookie, so panels built from the same template still give
            // different tips.
            info.dwCookie = static_cast<DWORD>(m_pHoverItem->GetItemIndex());
            return TRUE;
        }
    }
    return SPanel::OnUpdateToolTip(pt, info);
}

SItemViewBase::~SItemViewBase() {
    // The observer holds a plain pointer to the view, so it must be unregistered before the view
    // goes.
    if (m_adapter) m_adapter->unregisterDataSetObserver(m_observer);
    ReleaseAllPanels();
}

void SItemViewBase::ReleaseAllPanels() {
    // Cleared first, so that code run by WM_DESTROY can't reach a dying panel through them.
    m_pHoverItem = nullptr;
    m_itemCapture = nullptr;
    for (ItemInfo& ii : m_lstItems) {
        // Panels are not children of the view, so it has to send them WM_DESTROY itself before it
        // drops the reference it got from Create.
        ii.pItem->SDispatchMessage(WM_DESTROY);
        ii.pItem->Release();
    }
    m_lstItems.clear();
    for (auto& list : m_itemRecycle)
        for (SItemPanel* p : list) {
            p->SDispatchMessage(WM_DESTROY);
            p->Release();
        }
    m_itemRecycle.clear();
    m_iFirstVisible = -1;
}

void SItemViewBase::OnDestroy() {
    ReleaseAllPanels();
    SPanel::OnDestroy();
}

std::vector<SItemPanel*>& SItemViewBase::RecycleList(int nType) {
    size_t t = static_cast<size_t>(std::max(0, nType));
    // Lists grow on demand: asking for type 2 when one list exists makes three. Negative types
    // share list 0. A resize invalidates references returned earlier, so don't hold one across
    // another call.
    if (m_itemRecycle.size() <= t) m_itemRecycle.resize(t + 1);
    return m_itemRecycle[t];
}

int SItemViewBase::GetPanelCount() const {
    size_t n = m_lstItems.size();
    for (const auto& list : m_itemRecycle) n += list.size();
    return static_cast<int>(n);
}

BOOL SItemViewBase::AttachAdapter(ILvAdapter* adapter) {
    // An adapter is refused until there is a locator. A null adapter detaches the present one and
    // still returns TRUE.
    if (!HasItemLocator()) return FALSE;
    if (m_adapter) {
        m_adapter->unregisterDataSetObserver(m_observer);
        // Panels bound by the old adapter can't serve the new one, so they are destroyed instead
        // of recycled.
        ReleaseAllPanels();
    }
    m_adapter = adapter;
    m_iSelItem = -1;
    SetLocatorAdapter(adapter);
    if (!adapter) {
        UpdateScrollBar();
        Invalidate();
        return TRUE;
    }
    // The adapter must know the template before OnDataSetChanged below brings in panels.
    adapter->InitByTemplate(m_xmlTemplate.first_child());
    adapter->registerDataSetObserver(m_observer);
    m_itemRecycle.resize(static_cast<size_t>(std::max(1, adapter->getViewTypeCount())));
    OnDataSetChanged();
    return TRUE;
}

// ---- data notices ----

void SItemViewBase::OnDataSetChanged() {
    if (!m_adapter) return;
    // A selection past the new end is dropped without events: with position 9 selected and 9 items
    // left, it becomes -1.
    if (m_iSelItem >= m_adapter->getCount()) m_iSelItem = -1;
    UpdateScrollBar();
    UpdateVisibleItems();
    Invalidate();
}

void SItemViewBase::OnDataSetInvalidated() {
    // Only sets the mark and asks for a paint; no panel is bound again at this point.
    m_bDatasetInvalidated = true;
    Invalidate();
}

void SItemViewBase::OnItemDataChanged(int iItem) {
    if (!m_adapter) return;
    // Binds the panel again in place. A position that doesn't show has no panel, and nothing
    // happens.
    if (SItemPanel* p = GetItemPanel(iItem)) {
        m_adapter->getView(iItem, p, m_xmlTemplate.first_child());
        p->UpdateLayoutIfNeeded();
        RedrawItem(p);
    }
}

// ---- selection ----

void SItemViewBase::SetSel(int iItem, BOOL bNotify) {
    // Positions past the end are ignored, while any negative one clears the selection.
    if (!m_adapter || iItem >= m_adapter->getCount()) return;
    if (iItem < 0) iItem = -1;
    int oldSel = m_iSelItem;
    // Set before EventLVSelChanging is fired, so its handlers already read the new position from
    // the view; a cancel puts the old one back.
    m_iSelItem = iItem;
    if (bNotify) {
        EventLVSelChanging ing(this);
        ing.iOldSel = oldSel;
        ing.iNewSel = iItem;
        FireEvent(ing);
        if (ing.bCancel) {
            m_iSelItem = oldSel;
            return;
        }
    }
    // Choosing the selected position again fires EventLVSelChanging but stops here, unless bNotify
    // and m_bNotifySameSel are both set.
    if (oldSel == iItem && !(bNotify && m_bNotifySameSel)) return;
    MoveSelCheck(oldSel, iItem);
    if (bNotify) {
        EventLVSelChanged ed(this);
        ed.iOldSel = oldSel;
        ed.iNewSel = iItem;
        FireEvent(ed);
    }
}

void SItemViewBase::MoveSelCheck(int oldSel, int newSel) {
    // Either position may be out of view and have no panel; StateOfItem supplies the check bit for
    // a panel acquired later.
    if (SItemPanel* p = GetItemPanel(oldSel)) {
        p->GetFocusManager()->SetFocusedHwnd(nullptr);
        p->ModifyItemState(0, WndState_Check);
        RedrawItem(p);
    }
    if (SItemPanel* p = GetItemPanel(newSel)) {
        p->ModifyItemState(WndState_Check, 0);
        RedrawItem(p);
    }
}

bool SItemViewBase::OnItemClick(EventArgs* e) {
    auto* panel = dynamic_cast<SItemPanel*>(e->sender);
    if (!panel) return false;
    int index = static_cast<int>(panel->GetItemIndex());
    // A click on the selected position doesn't reach SetSel and so raises no selection events.
    if (index != m_iSelItem) SetSel(index, TRUE);
    return true;
}

// ---- panels ----

SItemPanel* SItemViewBase::GetItemPanel(int iItem) const {
    if (iItem < 0 || m_iFirstVisible < 0 || iItem < m_iFirstVisible) return nullptr;
    // The list has no gaps, so the offset from the first position is the index. With the first at
    // 20 and five panels, position 22 is entry 2, and 25 gives null.
    size_t k = static_cast<size_t>(iItem - m_iFirstVisible);
    return k < m_lstItems.size() ? m_lstItems[k].pItem : nullptr;
}

SItemPanel* SItemViewBase::HitTest(CPoint& pt) const {
    for (const ItemInfo& ii : m_lstItems) {
        CRect rc = ii.pItem->GetItemRect();
        if (rc.PtInRect(pt)) {
            // On a hit the caller's point becomes relative to the panel: (10, 75) in a panel at
            // (0, 60) turns into (10, 15). On a miss it is left alone.
            pt = CPoint(pt.x - rc.left, pt.y - rc.top);
            return ii.pItem;
        }
    }
    return nullptr;
}

BOOL SItemViewBase::OnItemGetRect(const SItemPanel* pItem, CRect& rcItem) {
    if (!pItem) return FALSE;
    int index = static_cast<int>(pItem->GetItemIndex());
    // A recycled panel keeps its last index, which another panel may now show, so the pointer is
    // compared as well.
    if (GetItemPanel(index) != pItem) return FALSE;
    rcItem = GetItemRectByIndex(index);
    return TRUE;
}

void SItemViewBase::RedrawItem(SItemPanel* pItem) {
    if (pItem) pItem->Invalidate();
}

DWORD SItemViewBase::StateOfItem(int iItem, int iHover) const {
    DWORD state = 0;
    if (iItem == iHover) state |= WndState_Hover;
    if (iItem == m_iSelItem) state |= WndState_Check;
    return state;
}

SItemViewBase::VisibleSnapshot SItemViewBase::BeginVisibleUpdate(int iFirst, int iLast) {
    VisibleSnapshot snap;
    snap.iFirst = m_iFirstVisible;
    snap.iHover = m_pHoverItem ? static_cast<int>(m_pHoverItem->GetItemIndex()) : -1;
    // Takes the whole run out of m_lstItems; until AcquirePanel refills it, GetItemPanel finds
    // nothing.
    snap.items.swap(m_lstItems);
    m_pHoverItem = nullptr;
    for (ItemInfo& ii : snap.items) {
        int index = static_cast<int>(ii.pItem->GetItemIndex());
        // Panels in the new range stay in the snapshot, the others are recycled at once so that
        // AcquirePanel can use them. Going from 10-14 to 12-16 with one view type, 10 and 11 are
        // recycled and then serve 15 and 16. A negative iFirst recycles all.
        if (iFirst >= 0 && index >= iFirst && index <= iLast) continue;
        RecyclePanel(ii.pItem, ii.nType);
        // The slot is emptied, not erased, so the remaining entries keep their offset from
        // snap.iFirst.
        ii.pItem = nullptr;
    }
    return snap;
}

SItemPanel* SItemViewBase::AcquirePanel(int iItem, int nType, DWORD dwState, VisibleSnapshot& snap) {
    SItemPanel* panel = nullptr;
    if (snap.iFirst >= 0 && iItem >= snap.iFirst) {
        size_t k = static_cast<size_t>(iItem - snap.iFirst);
        // A panel is reused for its own position only while the view type is unchanged; otherwise
        // it stays in the snapshot and EndVisibleUpdate recycles it.
        if (k < snap.items.size() && snap.items[k].pItem && snap.items[k].nType == nType) {
            panel = snap.items[k].pItem;
            snap.items[k].pItem = nullptr;
        }
    }
    if (!panel) {
        std::vector<SItemPanel*>& list = RecycleList(nType);
        if (!list.empty()) {
            panel = list.back();
            list.pop_back();
        } else {
            panel = SItemPanel::Create(this, pugi::xml_node(), this);
            // Subscribed once, at creation; a recycled panel keeps the subscription.
            panel->GetEventSet()->subscribeEvent(EventItemPanelClick::EventID,
                                                 Subscriber(&SItemViewBase::OnItemClick, this));
        }
    }
    panel->SetItemIndex(iItem);
    panel->ShowPanel(TRUE);
    panel->LockUpdate();
    // Sets the wanted bits and clears the other one of the two, so nothing remains from an earlier
    // position: with Check alone, Hover is removed. The lock keeps this from causing a repaint.
    panel->ModifyItemState(dwState, (WndState_Hover | WndState_Check) & ~dwState);
    panel->UnlockUpdate();
    if (dwState & WndState_Hover) m_pHoverItem = panel;
    // Appending fixes the panel's place in the run, hence the rising order without gaps. The
    // adapter isn't called here, so a reused panel still has its earlier content.
    m_lstItems.push_back({panel, nType});
    return panel;
}

void SItemViewBase::RecyclePanel(SItemPanel* p, int nType) {
    if (p == m_itemCapture) m_itemCapture = nullptr;
    // Sent as a message, not as a mere change of bits, so that the windows inside the panel lose
    // their hover too.
    if (p->GetState() & WndState_Hover) p->DoFrameEvent(WM_MOUSELEAVE, 0, 0);
    p->LockUpdate();
    if (p->GetState() & WndState_Check) {
        p->ModifyItemState(0, WndState_Check);
        // Otherwise the focused window would keep the focus when the panel returns for another
        // position.
        p->GetFocusManager()->SetFocusedHwnd(nullptr);
    }
    p->ShowPanel(FALSE);
    p->UnlockUpdate();
    RecycleList(nType).push_back(p);
}

void SItemViewBase::EndVisibleUpdate(VisibleSnapshot& snap, int iFirst) {
    // What is left was not acquired again, or changed its view type.
    for (ItemInfo& ii : snap.items)
        if (ii.pItem) RecyclePanel(ii.pItem, ii.nType);
    snap.items.clear();
    // iFirst must be the position of the first panel acquired; -1 stands for an empty run.
    m_iFirstVisible = m_lstItems.empty() ? -1 : iFirst;
}

void SItemViewBase::DrawItems(IRenderTarget* rt) {
    CRect clip = rt->GetClipBox();
    for (ItemInfo& ii : m_lstItems) {
        CRect rc = GetItemRectByIndex(static_cast<int>(ii.pItem->GetItemIndex()));
        CRect inter;
        if (inter.IntersectRect(rc, clip)) ii.pItem->Draw(rt, rc);
    }
}

void SItemViewBase::SendToPanels(UINT msg, WPARAM wp, LPARAM lp) {
    for (ItemInfo& ii : m_lstItems) ii.pItem->SDispatchMessage(msg, wp, lp);
    // Recycled panels are included because they come back without being built again.
    for (auto& list : m_itemRecycle)
        for (SItemPanel* p : list) p->SDispatchMessage(msg, wp, lp);
}

// ---- scrolling ----

BOOL SItemViewBase::OnScroll(BOOL bVertical, UINT uCode, int nPos) {
    BOOL moved = SPanel::OnScroll(bVertical, uCode, nPos);
    // When the position didn't change, the same panels still show and nothing needs updating.
    if (!moved) return FALSE;
    UpdateVisibleItems();
    InvalidateRect(GetClientRect());
    if (uCode == SB_THUMBTRACK) ScrollUpdate();
    return TRUE;
}

// ---- input ----

void SItemViewBase::SetHoverPanel(SItemPanel* pItem, WPARAM wp, CPoint ptItem) {
    if (pItem == m_pHoverItem) return;
    SAutoRefPtr<SItemPanel> old(m_pHoverItem);
    // Changed before the messages go out, so handlers already see the new hover panel. The old
    // panel gets its leave before the new one gets its hover.
    m_pHoverItem = pItem;
    if (old) {
        old->DoFrameEvent(WM_MOUSELEAVE, 0, 0);
        RedrawItem(old);
    }
    if (pItem) {
        pItem->DoFrameEvent(WM_MOUSEHOVER, wp, MAKELPARAM(ptItem.x, ptItem.y));
        RedrawItem(pItem);
    }
}

void SItemViewBase::OnMouseEvent(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CPoint pt = PointFromLParam(lParam);
    if (m_itemCapture) {
        CRect rc = m_itemCapture->GetItemRect();
        SAutoRefPtr<SItemPanel> keep(m_itemCapture);
        // The capturing panel gets the message wherever the pointer is, so the relative point may
        // be negative: y 50 for a panel at top 60 gives -10. Hover is not updated meanwhile.
        keep->DoFrameEvent(uMsg, wParam, MAKELPARAM(pt.x - rc.left, pt.y - rc.top));
        if (uMsg == WM_LBUTTONUP || uMsg == WM_RBUTTONUP || uMsg == WM_MBUTTONUP) {
            LRESULT r = 0;
            SPanel::ProcessSwndMessage(uMsg, wParam, lParam, r);
        }
        return;
    }
    LRESULT r = 0;
    bool down = uMsg == WM_LBUTTONDOWN || uMsg == WM_RBUTTONDOWN || uMsg == WM_MBUTTONDOWN;
    // The view's own handling encloses the panel's: a press goes to the base class before the
    // panel, a release after it.
    if (down) SPanel::ProcessSwndMessage(uMsg, wParam, lParam, r);
    CPoint ptItem = pt;
    SItemPanel* hit = HitTest(ptItem);
    SetHoverPanel(hit, wParam, ptItem);
    // Read again instead of using hit, since handlers run by SetHoverPanel may have changed the
    // panels.
    if (m_pHoverItem) {
        SAutoRefPtr<SItemPanel> keep(m_pHoverItem);
        keep->DoFrameEvent(uMsg, wParam, MAKELPARAM(ptItem.x, ptItem.y));
    }
    if (uMsg == WM_LBUTTONUP || uMsg == WM_RBUTTONUP || uMsg == WM_MBUTTONUP)
        SPanel::ProcessSwndMessage(uMsg, wParam, lParam, r);
}

void SItemViewBase::OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) {
    if (bCapture) {
        SetCapture();
        // From here on OnMouseEvent sends all mouse messages to this panel, until it lets go or is
        // recycled.
        m_itemCapture = pItem;
    } else {
        ReleaseCapture();
        m_itemCapture = nullptr;
    }
}

bool SItemViewBase::PanelTakesKey(WPARAM wParam, LPARAM lParam) {
    // Without m_bWantTab, key presses are the view's alone and the panel doesn't see WM_KEYDOWN.
    if (!m_bWantTab || m_iSelItem < 0) return false;
    SItemPanel* p = GetItemPanel(m_iSelItem);
    if (!p) return false;
    SAutoRefPtr<SItemPanel> keep(p);
    keep->DoFrameEvent(WM_KEYDOWN, wParam, lParam);
    return keep->IsMsgHandled() != FALSE;
}

int SItemViewBase::ScrollByPageKey(UINT vk) {
    struct PageKey {
        UINT vk, code;
        bool last;
    };
    static constexpr PageKey kPageKeys[] = {{VK_PRIOR, SB_PAGEUP, false},
                                            {VK_NEXT, SB_PAGEDOWN, true},
                                            {VK_HOME, SB_TOP, false},
                                            {VK_END, SB_BOTTOM, true}};
    for (const PageKey& k : kPageKeys) {
        if (k.vk != vk) continue;
        // OnScroll renews the run before it returns, so the positions below are those after the
        // scroll. With the first at 20 and eight panels, Page Down gives 27. An empty view gives
        // -1, which is distinct from kNotPageKey.
        OnScroll(TRUE, k.code, 0);
        return m_lstItems.empty() ? -1
               : k.last           ? m_iFirstVisible + static_cast<int>(m_lstItems.size()) - 1
                                  : m_iFirstVisible;
    }
    return kNotPageKey;
}

void SItemViewBase::OnKeyDown(UINT vk, WPARAM wParam, LPARAM lParam) {
    if (PanelTakesKey(wParam, lParam)) return;
    // The page keys scroll, then select the first or the last panel that
    // shows; the arrows are the subclass's.
    int target = ScrollByPageKey(vk);
    if (target == kNotPageKey) target = GetKeyTarget(vk);
    if (target < 0 || target >= m_adapter->getCount()) return;
    // Scrolled into view first, so that SetSel finds a panel to check.
    EnsureVisible(target);
    SetSel(target, TRUE);
}

BOOL SItemViewBase::OnMouseWheel(UINT flags, short delta, CPoint pt) {
    // The selected panel is offered the wheel first, even when the pointer is elsewhere; the view
    // scrolls only if the panel returns zero.
    if (SItemPanel* p = GetItemPanel(m_iSelItem)) {
        CRect rc = p->GetItemRect();
        SAutoRefPtr<SItemPanel> keep(p);
        if (keep->DoFrameEvent(WM_MOUSEWHEEL, MAKELPARAM(flags, delta),
                               MAKELPARAM(pt.x - rc.left, pt.y - rc.top)))
            return TRUE;
    }
    return SPanel::OnMouseWheel(flags, delta, pt);
}

BOOL SItemViewBase::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    lResult = 0;
    // Without an adapter there are no panels, and mouse and keys fall through to the base class.
    if (m_adapter) {
        if (uMsg >= WM_MOUSEMOVE && uMsg <= WM_MBUTTONDBLCLK && uMsg != WM_MOUSEWHEEL) {
            SPanel::OnNcMouseLeave();
            OnMouseEvent(uMsg, wParam, lParam);
            return TRUE;
        }
        if (uMsg == WM_KEYDOWN) {
            OnKeyDown(static_cast<UINT>(wParam), wParam, lParam);
            return TRUE;
        }
        if ((uMsg >= WM_KEYDOWN && uMsg <= 0x0109) ||
            (uMsg >= WM_IME_STARTCOMPOSITION && uMsg <= WM_IME_COMPOSITION) || uMsg == WM_IME_CHAR) {
            SItemPanel* p = GetItemPanel(m_iSelItem);
            // With no selected panel showing, the key is reported as not handled.
            if (!p) return FALSE;
            SAutoRefPtr<SItemPanel> keep(p);
            lResult = keep->DoFrameEvent(uMsg, wParam, lParam);
            return keep->IsMsgHandled();
        }
    }
    switch (uMsg) {
        case WM_MOUSELEAVE:
            SetHoverPanel(nullptr, 0, CPoint());
            break;
        case WM_SETFOCUS:
            // The panel's inner focus follows the view's: stored when the view loses the keyboard,
            // restored when it regains it. The base class still gets both messages.
            if (SItemPanel* p = GetItemPanel(m_iSelItem)) p->GetFocusManager()->RestoreFocusedView();
            break;
        case WM_KILLFOCUS:
            if (SItemPanel* p = GetItemPanel(m_iSelItem)) p->GetFocusManager()->StoreFocusedView();
            break;
        default:
            break;
    }
    return SPanel::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

void SItemViewBase::OnScaleChanged(int scale) {
    SPanel::OnScaleChanged(scale);
    SendToPanels(UM_SETSCALE, static_cast<WPARAM>(scale), 0);
    m_bLayoutDirty = true;
    m_bDatasetInvalidated = true;
}

void SItemViewBase::OnLanguageChanged() {
    SPanel::OnLanguageChanged();
    SendToPanels(UM_SETLANGUAGE, 0, 0);
}

void SItemViewBase::OnColorize(COLORREF cr) {
    SPanel::OnColorize(cr);
    m_crColorize = cr;
    // Unlike scale and language, the colour is sent only to the panels that show.
    for (ItemInfo& ii : m_lstItems) ii.pItem->SetColorizeColor(cr);
}

}  // namespace SOUI
