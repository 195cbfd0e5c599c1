/*
 * Implements the basic controls, from text and images to the tab control and the gif player, and
 * registers their classes and the skin classes for creation by name. Several controls share a
 * pattern: input changes a state or value, the control invalidates itself, and OnPaint turns the
 * state into a skin frame, with a system skin or plain drawing when none is set. The tab control
 * is the most involved: page order gives the indices, m_nCurSel names the current page, cached
 * title widths place the tabs, and a slider child may run while pages change.
 */
#include "platform/soui/ui/scontrols.h"

#include <pugixml.hpp>

#include "platform/soui/core/sclock.h"
#include "platform/soui/ui/sedit.h"
#include "platform/soui/ui/shostwnd.h"
#include "platform/soui/ui/stabslider.h"
#include "platform/soui/ui/sviews.h"

namespace SOUI {

// ---- text ----

CSize SStatic::GetDesiredSize(int wRoom, int hRoom) {
    int maxW = m_maxWidth.fSize >= 0 ? m_maxWidth.toPixelSize(m_nScale) : -1;
    // A negative maxWidth means no limit. With a limit of 200 px, unlimited room (-1) and a room
    // of 500 both become 200, while 120 stays.
    if (maxW >= 0 && (wRoom < 0 || wRoom > maxW)) wRoom = maxW;
    return SWindow::GetDesiredSize(wRoom, hRoom);
}

// ---- image ----

void SImageWnd::SetImage(IBitmap* bmp, UINT filterLevel) {
    m_image = bmp;
    m_filter = filterLevel;
    Invalidate();
}

BOOL SImageWnd::SetIcon(int index) {
    // Frames come from the skin, so an index can be accepted only once a skin is set.
    if (!m_pBgSkin || index < 0 || index >= m_pBgSkin->GetStates()) return FALSE;
    m_nIcon = index;
    Invalidate();
    return TRUE;
}

CSize SImageWnd::GetDesiredSize(int wRoom, int hRoom) {
    // A bitmap wins over the skin, here as in OnPaint, so the size asked for matches what is
    // drawn.
    if (m_image) return m_image->Size();
    if (m_pBgSkin) return m_pBgSkin->GetSkinSize();
    return SWindow::GetDesiredSize(wRoom, hRoom);
}

void SImageWnd::OnPaint(IRenderTarget* rt) {
    // Just the colour is filled here, not the usual background, because this control's background
    // skin is the picture itself and is drawn below.
    if (m_crBg != CR_INVALID) rt->FillSolidRect(m_rcWindow, m_crBg);
    CRect rc = GetClientRect();
    // Clamped before the cast: 256 would otherwise wrap to 0 and make the image invisible.
    BYTE alpha = static_cast<BYTE>(std::clamp(m_nAlpha, 0, 255));
    if (m_image) {
        CRect src(0, 0, m_image->Width(), m_image->Height());
        CRect dst = rc;
        if (m_bKeepAspect && src.Width() > 0 && src.Height() > 0) {
            // The smaller ratio lets the whole image fit: 200x100 in a 100x100 area gives min(0.5,
            // 1) = 0.5, so 100x50, centred.
            double k = std::min(static_cast<double>(rc.Width()) / src.Width(),
                                static_cast<double>(rc.Height()) / src.Height());
            CSize sz(static_cast<int>(src.Width() * k), static_cast<int>(src.Height() * k));
            dst = CenterRectInRect(sz, rc);
        }
        rt->DrawBitmapEx(dst, m_image, src, MakeExpandMode(m_nTile == 2 ? EM_TILE : EM_STRETCH, m_filter),
                         alpha);
    } else if (m_pBgSkin) {
        m_pBgSkin->Draw(rt, rc, m_nIcon, alpha);
    }
}

// ---- button ----

void SButton::DrawBackground(IRenderTarget* rt, const CRect& rc) {
    SWindow::DrawBackground(rt, rc);
    // The base has already drawn a skin or colour of the button's own; the system face is for
    // buttons with neither.
    if (m_pBgSkin || m_crBg != CR_INVALID) return;
    if (SSkinObj* s = GetSkinByName(kSysSkinButton, m_nScale))
        s->Draw(rt, rc, StateFromWndState(m_dwState), static_cast<BYTE>(std::clamp(m_nAlpha, 0, 255)));
}

BOOL SButton::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    if (uMsg == WM_KEYDOWN && wParam == VK_SPACE) {
        if (!IsDisabled(TRUE)) OnClick();
        // Space is consumed even when the button is disabled, so it does not go on to the base.
        lResult = 0;
        return TRUE;
    }
    return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

// ---- check and radio ----

BOOL SCheckBox::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    if (uMsg == WM_KEYDOWN && wParam == VK_SPACE) {
        if (!IsDisabled(TRUE)) OnClick();
        lResult = 0;
        return TRUE;
    }
    return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

SSkinObj* SCheckBox::GetBoxSkin() const {
    // The background skin serves as the box's picture, which is why OnPaint does not also draw it
    // as a background.
    return m_pBgSkin ? m_pBgSkin.get() : GetSkinByName(SysSkinName(), m_nScale);
}

const wchar_t* SCheckBox::SysSkinName() const {
    return kSysSkinCheckBox;
}

const wchar_t* SRadioBox::SysSkinName() const {
    return kSysSkinRadioBox;
}

CRect SCheckBox::GetCheckRect() const {
    CRect rc = GetClientRect();
    SSkinObj* skin = GetBoxSkin();
    CSize sz = skin ? skin->GetSkinSize() : CSize(13 * m_nScale / 100, 13 * m_nScale / 100);
    // The box sits at the left, centred in height: 13 px in a client area 30 px high starts (30 -
    // 13) / 2 = 8 px down.
    int top = rc.top + (rc.Height() - sz.cy) / 2;
    return CRect(rc.left, top, rc.left + sz.cx, top + sz.cy);
}

CRect SCheckBox::GetTextRect() const {
    CRect rc = SWindow::GetTextRect();
    // The gap of 4 px grows with the scale (6 px at 150). GetDesiredSize adds the same gap, so the
    // two must change together.
    rc.left = GetCheckRect().right + 4 * m_nScale / 100;
    return rc;
}

CSize SCheckBox::GetDesiredSize(int wRoom, int hRoom) {
    CSize box = GetCheckRect().Size();
    CSize text = SWindow::GetDesiredSize(wRoom, hRoom);
    if (GetWindowText().IsEmpty()) return box;
    return CSize(box.cx + 4 * m_nScale / 100 + text.cx, std::max(box.cy, text.cy));
}

int SCheckBox::_GetDrawState() const {
    int s = StateFromWndState(m_dwState);
    // The checked frames follow the four unchecked ones: state 1 is frame 1 unchecked and frame 5
    // checked.
    return IsChecked() ? s + 4 : s;
}

void SCheckBox::OnPaint(IRenderTarget* rt) {
    if (m_crBg != CR_INVALID) rt->FillSolidRect(m_rcWindow, m_crBg);
    CRect box = GetCheckRect();
    if (SSkinObj* skin = GetBoxSkin()) {
        skin->Draw(rt, box, _GetDrawState());
    } else if (SRenderFactory* f = GetRenderFactory()) {
        // Without a skin: a plain box, filled when checked.
        SAutoRefPtr<IPen> pen;
        pen.Attach(f->CreatePen(PS_SOLID, RGB(0x66, 0x66, 0x66), 1));
        SAutoRefPtr<IPen> old = rt->SelectObject(pen);
        rt->DrawRectangle(box);
        rt->SelectObject(old);
        if (IsChecked()) {
            CRect in = box;
            // Leaves a border of 3 px, so a 13 px box gets a 7 px mark.
            in.DeflateRect(3, 3);
            rt->FillSolidRect(in, RGB(0x33, 0x33, 0x33));
        }
    }
    SStringW text = GetWindowText();
    if (text.IsEmpty()) return;
    SPainter painter;
    BeforePaint(rt, painter);
    CRect rc = GetTextRect();
    DrawText(rt, text, rc, GetTextAlign());
    AfterPaint(rt, painter);
}

void SCheckBox::OnClick() {
    // The state changes before the command is raised, so a handler reads the new one.
    SetCheck(!IsChecked());
    FireCommand();
}

void SRadioBox::OnClick() {
    // A click never clears a radio button, but it raises the command even when the button is
    // already checked.
    if (!IsChecked()) SetCheck(TRUE);
    FireCommand();
}

void SRadioBox::OnStateChanged(DWORD oldState, DWORD newState) {
    // Acts only on the step from unchecked to checked. Clearing the others comes back here with
    // the check bit off and stops at once, so there is no recursion. A group is made of siblings
    // under one parent with equal group names; radio buttons elsewhere in the tree are not
    // touched.
    if ((newState & WndState_Check) && !(oldState & WndState_Check) && m_pParent) {
        for (SWindow* w = m_pParent->GetWindow(GSW_FIRSTCHILD); w; w = w->GetWindow(GSW_NEXTSIBLING)) {
            if (w == this || !w->IsClass(SRadioBox::GetClassName())) continue;
            auto* r = static_cast<SRadioBox*>(w);
            if (r->m_strGroup == m_strGroup && r->IsChecked()) r->SetCheck(FALSE);
        }
    }
}

// ---- progress ----

void SProgress::SetRange(int lo, int hi) {
    // Reversed bounds are accepted: (100, 0) is kept as 0 to 100. The present value is then
    // clamped into the new range.
    if (hi < lo) std::swap(lo, hi);
    m_nMin = lo, m_nMax = hi;
    SetValue(m_nValue);
}

void SProgress::SetValue(int v) {
    // std::clamp requires its upper bound not to be below the lower, so the upper one is raised to
    // m_nMin if need be.
    int n = std::clamp(v, m_nMin, std::max(m_nMin, m_nMax));
    if (n != m_nValue) {
        m_nValue = n;
        Invalidate();
    }
}

HRESULT SProgress::OnAttrPosSkin(const SStringW& v, BOOL) {
    SSkinObj* s = FetchSkin(v);
    if (!s) return E_INVALIDARG;
    // The name is kept so that OnScaleChanged can fetch the skin again for the new scale; if that
    // fetch fails, the old skin stays.
    m_strPosSkin = v;
    m_posSkin = s;
    return S_OK;
}

void SProgress::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    if (SSkinObj* s = FetchSkin(m_strPosSkin)) m_posSkin = s;
}

void SProgress::OnPaint(IRenderTarget* rt) {
    // Without a skin or colours of its own it draws the built-in look.
    if (!m_pBgSkin && m_crBg == CR_INVALID) {
        if (SSkinObj* s = GetSkinByName(kSysSkinProgBkgnd, m_nScale)) s->Draw(rt, m_rcWindow, 0);
    }
    DrawBackground(rt, m_rcWindow);
    CRect rc = GetClientRect();
    int range = m_nMax - m_nMin;
    // An empty range shows the background alone and would divide by zero below.
    if (range <= 0) return;
    CRect pos = rc;
    // The bar's share is computed in long long, so a large range cannot overflow the product. With
    // 200 px, a range of 0 to 50 and value 10, the bar is 200 * 10 / 50 = 40 px long. A vertical
    // bar grows upwards from the bottom, a horizontal one from the left.
    if (m_bVertical)
        pos.top =
            rc.bottom - static_cast<int>(static_cast<long long>(rc.Height()) * (m_nValue - m_nMin) / range);
    else
        pos.right =
            rc.left + static_cast<int>(static_cast<long long>(rc.Width()) * (m_nValue - m_nMin) / range);
    if (pos.IsRectEmpty()) return;
    SSkinObj* bar = m_posSkin ? m_posSkin.get() : nullptr;
    // The bar's own skin comes first, then a text colour set for the normal state, then the system
    // skin; the fixed colour below is left for when none of them exists.
    if (!bar && m_crText[0] == CR_INVALID) bar = GetSkinByName(kSysSkinProgBar, m_nScale);
    if (bar)
        bar->Draw(rt, pos, 0);
    else
        rt->FillSolidRect(pos, m_crText[0] != CR_INVALID ? m_crText[0] : RGB(0x57, 0x60, 0xc9));
}

// ---- caption ----

void SCaption::OnLButtonDown(UINT, CPoint pt) {
    // A desktop's window manager moves the window when it can.
    ISwndContainer* c = GetContainer();
    if (HWND h = c ? c->GetHostHwnd() : nullptr) {
        struct Peek : CSimpleWnd {};
        // A temporary wrapper that borrows the host's handle to call its window methods; the
        // handle is taken out again before the wrapper goes, so it does not keep a window it does
        // not own.
        Peek host;
        host.m_hWnd = h;
        CPoint screen = pt;
        bool taken =
            host.ClientToScreen(&screen) && !host.IsZoomed() && GetWndBackend()->BeginMoveDrag(h, screen);
        host.m_hWnd = nullptr;
        // When the window manager has taken the move, no drag starts here; otherwise both would
        // move the window.
        if (taken) return;
    }
    m_bDragging = true;
    m_ptDown = pt;
    SetCapture();
}

void SCaption::OnMouseMove(UINT, CPoint pt) {
    if (!m_bDragging) return;
    ISwndContainer* c = GetContainer();
    HWND h = c ? c->GetHostHwnd() : nullptr;
    if (!h) return;
    struct Peek : CSimpleWnd {};
    Peek host;
    host.m_hWnd = h;
    CRect rc;
    // The press point is not updated during the drag, because pt is relative to the window, which
    // follows the mouse. Pressed at x = 10 and now at 14, the window moves 4 px right and the
    // pointer is at 10 again. A maximised window is not moved.
    if (host.GetWindowRect(&rc) && !host.IsZoomed())
        host.SetWindowPos(nullptr, rc.left + pt.x - m_ptDown.x, rc.top + pt.y - m_ptDown.y, 0, 0,
                          SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    host.m_hWnd = nullptr;
}

void SCaption::OnLButtonUp(UINT, CPoint) {
    m_bDragging = false;
    ReleaseCapture();
}

// ---- tab control ----

STabCtrl::STabCtrl() {
    m_evtSet.addEvent<EventTabSelChanging>();
    m_evtSet.addEvent<EventTabSelChanged>();
}

int STabCtrl::GetItemCount() const {
    int n = 0;
    for (SWindow* c : m_children) n += c->IsClass(STabPage::GetClassName()) ? 1 : 0;
    return n;
}

STabPage* STabCtrl::GetItem(int index) const {
    int n = 0;
    for (SWindow* c : m_children) {
        // Indices count pages alone, so other children between them do not shift the numbers. A
        // negative or too large index matches nothing and gives null.
        if (!c->IsClass(STabPage::GetClassName())) continue;
        if (n++ == index) return static_cast<STabPage*>(c);
    }
    return nullptr;
}

void STabCtrl::ShowOnly(int index) {
    for (int i = 0; i < GetItemCount(); ++i) GetItem(i)->SetVisible(i == index, TRUE);
}

BOOL STabCtrl::SetCurSel(int index) {
    if (index < 0 || index >= GetItemCount()) return FALSE;
    // Choosing the current page again succeeds without events.
    if (index == m_nCurSel) return TRUE;
    EventTabSelChanging ing(this);
    ing.uOldSel = m_nCurSel, ing.uNewSel = index;
    FireEvent(ing);
    // Nothing has changed up to here, so a handler can cancel without anything to undo.
    if (ing.bCancel) return FALSE;
    int old = m_nCurSel;
    InvalidateRect(GetItemRect(old));
    // Must run while m_nCurSel still names the page the earlier slide was going to, because
    // StopSlide makes that page visible.
    StopSlide();
    // A slide needs a page to start from and a tab control that shows.
    if (m_nAnimateSteps > 0 && old >= 0 && IsVisible(TRUE) && GetContainer()) {
        m_pSlider = CreateSlider(old, index);
        // ShowOnly is not called on this path; StopSlide is what makes the new current page
        // visible.
        m_nCurSel = index;
    } else {
        m_nCurSel = index;
        ShowOnly(index);
    }
    // Raised after m_nCurSel is set, so a handler that asks for the selection gets the new page.
    EventTabSelChanged ed(this);
    ed.uOldSel = old, ed.uNewSel = index;
    FireEvent(ed);
    RequestRelayout();
    Invalidate();
    return TRUE;
}

BOOL STabCtrl::SetCurSel(const SStringW& name) {
    for (int i = 0; i < GetItemCount(); ++i)
        if (GetItem(i)->GetName() == name) return SetCurSel(i);
    return FALSE;
}

int STabCtrl::InsertItem(const SStringW& xml, int index) {
    SApplication* app = SApplication::getSingletonPtr();
    pugi::xml_document doc;
    if (!app || !app->LoadXmlFragment(xml, doc) || !doc.first_child()) return -1;
    // Only the fragment's first node is inserted, even if there are more.
    return InsertItem(doc.first_child(), index, FALSE);
}

STabPage* STabCtrl::CreatePageFromXml(pugi::xml_node xmlPage) {
    SApplication* app = SApplication::getSingletonPtr();
    if (!app || !xmlPage) return nullptr;
    SObject* obj = app->CreateWindowByName(SStringW(Utf8ToWide(xmlPage.name())));
    if (obj && obj->IsClass(STabPage::GetClassName())) return static_cast<STabPage*>(obj);
    // An object of another class is of no use as a page, and its reference belongs to this method,
    // so it is released.
    if (obj) obj->Release();
    return nullptr;
}

int STabCtrl::InsertItem(pugi::xml_node xmlPage, int index, BOOL bLoading) {
    STabPage* page = CreatePageFromXml(xmlPage);
    if (!page) return -1;
    // ItemWidths judges its cache by the number of pages, which would miss a removal followed by
    // an insertion; every change of the pages therefore clears it.
    m_itemWidths.clear();
    int before = GetItemCount();
    // An index outside the existing pages appends: with three pages, -1, 3 and 9 all give 3.
    int at = index < 0 || index >= before ? before : index;
    // The second argument names the child to insert after. The first place has no page before it,
    // so the control itself is passed when pages exist, and null when this is the first page.
    if (at == 0 && before > 0)
        InsertChild(page, this);
    else
        InsertChild(page, at == 0 ? nullptr : static_cast<SWindow*>(GetItem(at - 1)));
    page->InitFromXml(xmlPage);
    // While loading, visibility and selection are left to OnInitFinished, which settles them once
    // all the pages are there.
    if (!bLoading) {
        page->SetVisible(FALSE, FALSE);
        // The same page stays current when another goes in at or before it: with page 2 current,
        // an insertion at 1 makes it 3. No event is raised, as the selection has not really moved.
        if (m_nCurSel >= at) ++m_nCurSel;
        InvalidateRect(GetTitleRect());
        if (m_nCurSel < 0) SetCurSel(at);
    }
    OnItemInserted(page);
    return at;
}

BOOL STabCtrl::RemoveItem(int index) {
    // The page that moves into the removed one's place becomes current, or the new last page if
    // the last was removed.
    return RemoveItem(index, index);
}

BOOL STabCtrl::RemoveItem(int index, int iSelPage) {
    STabPage* p = GetItem(index);
    if (!p) return FALSE;
    // A slide refers to pages by index, so it ends before the pages are renumbered.
    StopSlide();
    // Called while the page still exists, so an override can still use it.
    OnItemRemoved(p);
    m_itemWidths.clear();
    DestroyChild(p);
    if (index == m_nCurSel) {
        // With no current page, SetCurSel neither returns early when the index is the same nor
        // slides from a page that is gone. If a handler cancels the change, no page remains
        // selected.
        m_nCurSel = -1;
        int n = GetItemCount();
        // With three pages, removing page 2 with iSelPage 2 leaves two, and the clamp picks page
        // 1.
        if (n > 0) SetCurSel(std::clamp(iSelPage, 0, n - 1));
    } else if (index < m_nCurSel) {
        // The current page moved down by one: page 3 becomes 2 when page 1 goes.
        --m_nCurSel;
    }
    InvalidateRect(GetTitleRect());
    return TRUE;
}

void STabCtrl::OnItemInserted(STabPage*) {}

void STabCtrl::OnItemRemoved(STabPage*) {}

STabSlider* STabCtrl::CreateSlider(int iFrom, int iTo) {
    return new STabSlider(this, iFrom, iTo, m_nAnimateSteps, m_nAnimateType, m_aniInterpolator);
}

void STabCtrl::StopSlide() {
    if (!m_pSlider) return;
    STabSlider* slider = m_pSlider;
    // Cleared before the slider is destroyed, so a nested call to StopSlide returns at once
    // instead of destroying it twice.
    m_pSlider = nullptr;
    DestroyChild(slider);
    if (STabPage* page = GetItem(m_nCurSel)) page->SetVisible(TRUE, TRUE);
}

BOOL STabCtrl::CreateChildren(pugi::xml_node node) {
    SApplication* app = SApplication::getSingletonPtr();
    if (!app) return FALSE;
    // Pages go through InsertItem (which programs override); other
    // elements are ordinary children.
    for (pugi::xml_node c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        // A negative answer means the element did not make a page; it is then created again as an
        // ordinary child, and skipped if it is no window either.
        if (InsertItem(c, -1, TRUE) >= 0) continue;
        SObject* obj = app->CreateWindowByName(SStringW(Utf8ToWide(c.name())));
        auto* child = dynamic_cast<SWindow*>(obj);
        if (!child) {
            if (obj) obj->Release();
            continue;
        }
        InsertChild(child);
        child->InitFromXml(c);
    }
    return TRUE;
}

HRESULT STabCtrl::OnAttrInterpolator(const SStringW& v, BOOL) {
    SAutoRefPtr<IInterpolator> ip;
    ip.Attach(CreateInterpolator(v));
    // A name that gives no interpolator is refused, and the one in use stays.
    if (!ip) return E_INVALIDARG;
    m_aniInterpolator = ip;
    return S_FALSE;
}

CRect STabCtrl::GetTitleRect() const {
    CRect rc = GetClientRect();
    int h = m_tabHeight.toPixelSize(m_nScale);
    // Without a tab height there is no strip on any side, and the pages get the whole area.
    if (h <= 0) return CRect();
    switch (m_nTabAlign) {
        case AlignLeft:
            rc.right = rc.left + StripWidth();
            break;
        case AlignRight:
            rc.left = rc.right - StripWidth();
            break;
        case AlignBottom:
            rc.top = rc.bottom - h;
            break;
        default:
            rc.bottom = rc.top + h;
            break;
    }
    return rc;
}

int STabCtrl::StripWidth() const {
    int w = m_tabWidth.toPixelSize(m_nScale);
    // A fixed tab width also sets the width of a vertical strip; otherwise the widest title does.
    if (w > 0) return w;
    const std::vector<int>& widths = ItemWidths();
    return widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
}

SStringW STabPage::GetTitleText() const {
    SApplication* app = SApplication::getSingletonPtr();
    return app ? app->tr(app->GetString(m_strTitle), GetTrCtx()) : m_strTitle;
}

const std::vector<int>& STabCtrl::ItemWidths() const {
    int n = GetItemCount();
    // One entry per page is the whole test for a valid cache. It cannot notice a new scale or
    // language, so the handlers of those changes clear it.
    if (static_cast<int>(m_itemWidths.size()) == n) return m_itemWidths;
    m_itemWidths.assign(static_cast<size_t>(n), 0);
    SRenderFactory* f = GetRenderFactory();
    if (!f) return m_itemWidths;
    SAutoRefPtr<IRenderTarget> rt;
    // A target of no size is enough, because it serves only to measure; BeforePaintEx prepares it
    // with this control's font first.
    rt.Attach(f->CreateRenderTarget(0, 0));
    const_cast<STabCtrl*>(this)->BeforePaintEx(rt);
    int pad = m_tabPadding.toPixelSize(m_nScale);
    for (int i = 0; i < n; ++i) {
        SStringW title = GetItem(i)->GetTitleText();
        int w = title.IsEmpty() ? 0 : rt->MeasureText(title).cx;
        // The padding counts on both sides: a title of 40 px with 8 px padding makes a tab of 56.
        // An empty title still gets its padding.
        m_itemWidths[static_cast<size_t>(i)] = w + 2 * pad;
    }
    return m_itemWidths;
}

void STabCtrl::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    m_itemWidths.clear();
}

void STabCtrl::OnLanguageChanged() {
    SWindow::OnLanguageChanged();
    m_itemWidths.clear();
}

CRect STabCtrl::GetItemRect(int index) const {
    int n = GetItemCount();
    CRect strip = GetTitleRect();
    if (index < 0 || index >= n || strip.IsRectEmpty()) return CRect();
    if (IsVerticalStrip()) {
        int h = m_tabHeight.toPixelSize(m_nScale);
        // Vertical tabs are stacked at the tab height: at 30 px, tab 2 runs from 60 to 90 below
        // the strip's top.
        return CRect(strip.left, strip.top + index * h, strip.right, strip.top + (index + 1) * h);
    }
    int w = m_tabWidth.toPixelSize(m_nScale);
    if (w > 0) return CRect(strip.left + index * w, strip.top, strip.left + (index + 1) * w, strip.bottom);
    // Each as wide as its title.
    const std::vector<int>& widths = ItemWidths();
    // A tab starts after the sum of the widths before it: with 50, 70 and 60 px, tab 2 starts 120
    // px in and is 60 wide.
    int left = strip.left;
    for (int i = 0; i < index; ++i) left += widths[static_cast<size_t>(i)];
    return CRect(left, strip.top, left + widths[static_cast<size_t>(index)], strip.bottom);
}

int STabCtrl::HitTestItem(CPoint pt) const {
    for (int i = 0; i < GetItemCount(); ++i)
        if (GetItemRect(i).PtInRect(pt)) return i;
    return -1;
}

void STabCtrl::SetHoverItem(int index) {
    if (index == m_nHoverItem) return;
    // The old tab's rectangle is read before the index changes, so that both the tab left and the
    // tab entered are repainted. For -1 it is empty.
    CRect old = GetItemRect(m_nHoverItem);
    m_nHoverItem = index;
    if (!old.IsRectEmpty()) InvalidateRect(old);
    if (index >= 0) InvalidateRect(GetItemRect(index));
}

void STabCtrl::OnLButtonDown(UINT, CPoint pt) {
    if (IsDisabled(TRUE)) return;
    int i = HitTestItem(pt);
    if (i >= 0) SetCurSel(i);
}

void STabCtrl::OnLButtonUp(UINT, CPoint) {}

void STabCtrl::OnMouseMove(UINT, CPoint pt) {
    if (!IsDisabled(TRUE)) SetHoverItem(HitTestItem(pt));
}

void STabCtrl::OnMouseLeave() {
    SetHoverItem(-1);
    SWindow::OnMouseLeave();
}

void STabCtrl::OnPaint(IRenderTarget* rt) {
    DrawBackground(rt, m_rcWindow);
    if (GetTitleRect().Height() <= 0) return;
    SSkinObj* skin = FetchSkin(m_strTabSkin.IsEmpty() ? SStringW(kSysSkinTabItem) : m_strTabSkin);
    bool disabled = IsDisabled(TRUE);
    SPainter painter;
    BeforePaint(rt, painter);
    for (int i = 0; i < GetItemCount(); ++i) {
        CRect rc = GetItemRect(i);
        if (rc.IsRectEmpty()) continue;
        // One number picks both the skin frame and the text colour. Disabled outranks current,
        // which outranks hover.
        int state = disabled ? 3 : i == m_nCurSel ? 2 : i == m_nHoverItem ? 1 : 0;
        if (skin) skin->Draw(rt, rc, state);
        SStringW title = GetItem(i)->GetTitleText();
        if (title.IsEmpty()) continue;
        COLORREF c = m_crText[state] != CR_INVALID ? m_crText[state] : GetStateTextColor();
        COLORREF old = rt->SetTextColor(c);
        CRect trc = rc;
        DrawText(rt, title, trc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
        // Put back for each tab, so one tab's colour does not carry over to later drawing.
        rt->SetTextColor(old);
    }
    AfterPaint(rt, painter);
}

CRect STabCtrl::GetChildrenLayoutRect() const {
    CRect rc = SWindow::GetChildrenLayoutRect();
    CRect strip = GetTitleRect();
    // Takes the strip off the side where GetTitleRect puts it; the two switches must agree, or
    // pages would cover the tabs.
    switch (m_nTabAlign) {
        case AlignLeft:
            rc.left += strip.Width();
            break;
        case AlignRight:
            rc.right -= strip.Width();
            break;
        case AlignBottom:
            rc.bottom -= strip.Height();
            break;
        default:
            rc.top += strip.Height();
            break;
    }
    return rc;
}

void STabCtrl::UpdateChildrenPosition() {
    // A slide's pictures are of the old page area.
    if (m_pSlider && m_pSlider->GetWindowRect() != GetChildrenLayoutRect()) StopSlide();
    // Other children (rare) keep their layout; pages fill the page area.
    SWindow::UpdateChildrenPosition();
    CRect rc = GetChildrenLayoutRect();
    for (SWindow* c : m_children)
        if (c->IsClass(STabPage::GetClassName())) c->OnRelayout(rc);
}

void STabCtrl::OnInitFinished(pugi::xml_node node) {
    SWindow::OnInitFinished(node);
    // An out-of-range start page is clamped: 9 with three pages gives 2. The inner max keeps the
    // bounds valid when there are no pages, and m_nCurSel is then -1. The first page shown raises
    // no event and makes no slide.
    int sel = std::clamp(m_nInitSel, 0, std::max(0, GetItemCount() - 1));
    for (int i = 0; i < GetItemCount(); ++i) GetItem(i)->SetVisible(i == sel, FALSE);
    m_nCurSel = GetItemCount() ? sel : -1;
}

// ---- gif player ----

SGifPlayer::~SGifPlayer() {
    Stop();
}

BOOL SGifPlayer::Start() {
    auto* gif = dynamic_cast<SSkinGif*>(m_pBgSkin.get());
    ISwndContainer* c = GetContainer();
    // A single frame has nothing to play, and without a container there is no timeline to register
    // with.
    if (!gif || gif->GetStates() < 2 || !c) return FALSE;
    // Starting while already playing keeps the present frame's timing and does not register twice.
    if (!m_bPlaying) {
        m_bPlaying = c->RegisterTimelineHandler(this);
        m_nextTick = GetClock()->NowMs() + gif->GetFrameDelay(m_nFrame);
    }
    return m_bPlaying;
}

void SGifPlayer::Stop() {
    if (!m_bPlaying) return;
    m_bPlaying = false;
    if (ISwndContainer* c = GetContainer()) c->UnregisterTimelineHandler(this);
}

void SGifPlayer::OnDestroy() {
    // Stopped here as well as in the destructor, so the timeline does not go on calling a control
    // that is being destroyed; the second Stop finds the flag cleared.
    Stop();
    SWindow::OnDestroy();
}

void SGifPlayer::OnNextFrame() {
    auto* gif = dynamic_cast<SSkinGif*>(m_pBgSkin.get());
    // Checked at each call because the skin may have changed since Start; it also keeps the modulo
    // below from dividing by zero.
    if (!gif || gif->GetStates() == 0) return;
    int64_t now = GetClock()->NowMs();
    // Timeline calls that come before the frame's delay has passed are ignored.
    if (now < m_nextTick) return;
    m_nFrame = (m_nFrame + 1) % gif->GetStates();
    // The delay counts from now, not from the time that was due, so a late call slows the
    // animation instead of making it rush through frames. After the last frame the index wraps to
    // 0.
    m_nextTick = now + gif->GetFrameDelay(m_nFrame);
    Invalidate();
}

CSize SGifPlayer::GetDesiredSize(int wRoom, int hRoom) {
    return m_pBgSkin ? m_pBgSkin->GetSkinSize() : SWindow::GetDesiredSize(wRoom, hRoom);
}

void SGifPlayer::OnPaint(IRenderTarget* rt) {
    if (m_pBgSkin) m_pBgSkin->Draw(rt, GetClientRect(), m_nFrame);
}

// ---- registration ----

void SUiObjectRegister::RegisterWindows(SObjectFactoryMgr* mgr) const {
    RegisterViewClasses(mgr);
    // Elements are created by name through CreateWindowByName, so a control class needs a factory
    // registered here, or in the two helper calls, before a layout can use it.
    mgr->RegisterFactory(TplSObjectFactory<SWindow>());
    mgr->RegisterFactory(TplSObjectFactory<SStatic>());
    mgr->RegisterFactory(TplSObjectFactory<SLink>());
    mgr->RegisterFactory(TplSObjectFactory<SButton>());
    mgr->RegisterFactory(TplSObjectFactory<SImageButton>());
    mgr->RegisterFactory(TplSObjectFactory<SImageWnd>());
    mgr->RegisterFactory(TplSObjectFactory<SCheckBox>());
    mgr->RegisterFactory(TplSObjectFactory<SRadioBox>());
    mgr->RegisterFactory(TplSObjectFactory<SProgress>());
    mgr->RegisterFactory(TplSObjectFactory<SCaption>());
    mgr->RegisterFactory(TplSObjectFactory<STabCtrl>());
    mgr->RegisterFactory(TplSObjectFactory<STabPage>());
    mgr->RegisterFactory(TplSObjectFactory<SGifPlayer>());
    RegisterInputControls(mgr);
}

void SUiObjectRegister::RegisterSkins(SObjectFactoryMgr* mgr) const {
    mgr->RegisterFactory(TplSObjectFactory<SSkinImgList>());
    mgr->RegisterFactory(TplSObjectFactory<SSkinImgFrame>());
    mgr->RegisterFactory(TplSObjectFactory<SSkinButton>());
    mgr->RegisterFactory(TplSObjectFactory<SSkinScrollbar>());
    mgr->RegisterFactory(TplSObjectFactory<SSkinGif>());
    mgr->RegisterFactory(TplSObjectFactory<SSkinAPNG>());
    mgr->RegisterFactory(TplSObjectFactory<SSkinQrCode>());
    // Called from the application's constructor: its dynamic type is already
    // the application.
    if (auto* app = dynamic_cast<SApplication*>(mgr)) RegisterSystemSkins(app);
}

}  // namespace SOUI
