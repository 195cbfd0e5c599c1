/*
 * Runs the combo boxes: the closed control's input and drawing, and the modal popup that borrows
 * the list while it is open. DropDown creates the popup, has OnCreateDropDown put the list in its
 * root, blocks in TrackPopup until something ends the loop, then takes the list back and destroys
 * the popup. While it is open, the list's events arrive in FireEvent under the list's id and lead
 * to OnSelChanged or CloseUp. A set m_pDropDownWnd is the shared sign of an open list; it stops a
 * second opening, hover changes and wheel steps.
 */
#include "platform/soui/ui/scombobox.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <pugixml.hpp>

#include "platform/soui/core/sinput.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/ui/sedit.h"

namespace SOUI {
namespace {

constexpr UINT kVkF4 = 0x73;

// A child element by name, without regard to case ("listStyle",
// "liststyle").
pugi::xml_node ChildNoCase(pugi::xml_node node, const char* name) {
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_element && strcasecmp(c.name(), name) == 0) return c;
    return pugi::xml_node();
}

}  // namespace

// ---- drop-down window ----

HWND SDropDownWnd::CreateDropDown(HWND hOwner) {
    pugi::xml_document doc;
    doc.load_string("<SOUI><root colorBkgnd='#ffffff'/></SOUI>");
    // The root is built before the window, so that OnCreateDropDown has a parent to put the list
    // in.
    if (!InitFromXml(doc.document_element())) return nullptr;
    return CreatePopup(hOwner);
}

BOOL SDropDownWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                        DWORD mapId) {
    // Enter is taken before the list can see it, and only in the main message map (0) while the
    // popup's loop runs; other messages go to the base.
    if (mapId == 0 && uMsg == WM_KEYDOWN && wParam == VK_RETURN && IsTracking()) {
        EndDropDown(IDOK);
        lResult = 0;
        return TRUE;
    }
    return SPopupWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, mapId);
}

// ---- base ----

SComboBase::SComboBase() {
    m_evtSet.addEvent<EventCBSelChange>();
    m_evtSet.addEvent<EventCBDropdown>();
    m_bFocusable = true;
    m_uVAlign = DT_VCENTER;
}

SComboBase::~SComboBase() = default;

BOOL SComboBase::CreateChildren(pugi::xml_node node) {
    if (!m_bDropdown) {
        auto* edit = new SEdit;
        InsertChild(edit);
        if (pugi::xml_node style = ChildNoCase(node, "editstyle")) edit->InitFromXml(style);
        // The id is set after the style, so it holds whatever attributes "editstyle" carries.
        edit->SetID(IDC_CB_EDIT);
        m_pEdit = edit;
    }
    // The list comes after the edit because CreateListBox writes the initial selection's text into
    // m_pEdit.
    if (!CreateListBox(node)) return FALSE;
    return TRUE;
}

int SComboBase::FindString(const SStringW& text, int iFindAfter, BOOL bPartMatch) {
    // The search starts one past iFindAfter: the default -1 starts at item 0, 2 starts at item 3,
    // and lower values are raised to 0. It does not wrap round to the items before. With
    // bPartMatch an empty text matches the first item tried.
    for (int i = std::max(0, iFindAfter + 1); i < GetCount(); ++i) {
        SStringW item = GetLBText(i, TRUE);
        if (item == text || (bPartMatch && item.Left(text.GetLength()) == text)) return i;
    }
    return -1;
}

CRect SComboBase::GetDropBtnRect() const {
    CRect rc = GetClientRect();
    int w = m_pSkinBtn ? m_pSkinBtn->GetSkinSize().cx : 0;
    // Without a skin width the button is as wide as the control is high, up to 20dp: at scale 100
    // a control 16 px high gets 16 px, one 30 px high gets 20.
    if (w <= 0) w = std::min(rc.Height(), SLayoutSize(20, SLayoutSize::dp).toPixelSize(m_nScale));
    // In a control narrower than the button, the button is cut to the client area.
    rc.left = std::max(rc.left, rc.right - w);
    return rc;
}

void SComboBase::UpdateChildrenPosition() {
    SWindow::UpdateChildrenPosition();
    if (m_pEdit) {
        CRect rc = GetClientRect();
        rc.right = GetDropBtnRect().left;
        // An edit that already floats at this rectangle is left alone, so repeated layouts do not
        // move it again.
        if (rc != m_pEdit->GetWindowRect() || !m_pEdit->IsFloat()) m_pEdit->Move(&rc);
    }
}

SStringW SComboBase::GetWindowText(BOOL rawText) const {
    if (m_pEdit) return m_pEdit->GetWindowText(rawText);
    return GetLBText(GetCurSel(), rawText);
}

void SComboBase::SetWindowText(const SStringW& text) {
    if (m_pEdit)
        m_pEdit->SetWindowText(text);
    else
        SWindow::SetWindowText(text);
}

UINT SComboBase::OnGetDlgCode() const {
    // Asks for the arrow keys, with which ProcessSwndMessage moves the selection.
    return SC_WANTARROWS;
}

void SComboBase::OnSelChanged() {
    // The edit's events are muted while the item's text is copied in, so the copy does not look
    // like typing to its listeners. An edit that is already muted is skipped, which also keeps
    // this method from ending a mute it did not begin.
    if (m_pEdit && !m_pEdit->GetEventSet()->IsMuted()) {
        m_pEdit->GetEventSet()->SetMutedState(true);
        m_pEdit->SetWindowText(GetLBText(GetCurSel()));
        m_pEdit->GetEventSet()->SetMutedState(false);
    }
    Invalidate();
    // Raised after the edit is updated, so a handler that calls GetWindowText gets the new item's
    // text.
    EventCBSelChange evt(this);
    evt.nCurSel = GetCurSel();
    FireEvent(evt);
}

BOOL SComboBase::FireEvent(EventArgs& evt) {
    if (evt.idFrom == IDC_CB_LISTBOX && m_pDropDownWnd) {
        if (evt.GetID() == EventLBSelChanged::EventID) {
            OnSelChanged();
            return TRUE;
        }
        if (evt.GetID() == EventCmd::EventID) {
            // This just ends the loop; the popup object lives on until DropDown returns from
            // TrackPopup, so it is still valid while the event unwinds.
            CloseUp();
            return TRUE;
        }
    }
    return SWindow::FireEvent(evt);
}

// ---- drop-down ----

void SComboBase::DropDown() {
    HWND host = GetHostHwnd();
    if (m_pDropDownWnd || !host || !GetDropList()) return;
    // Handlers run inside the nested loop and may drop the last outside reference to this control;
    // the lines after TrackPopup still use its members.
    SAutoRefPtr<SWindow> keep(this);
    m_pDropDownWnd = std::make_unique<SDropDownWnd>(this);
    if (!m_pDropDownWnd->CreateDropDown(host)) {
        // A pointer left set here would make IsDroppedDown answer true and block every later
        // opening.
        m_pDropDownWnd.reset();
        return;
    }
    m_pDropDownWnd->SetScale(m_nScale);
    CRect rc = GetWindowRect();
    // GetWindowRect gives host coordinates, while the popup is placed on the screen, so both
    // corners are converted.
    CPoint tl = rc.TopLeft(), br = rc.BottomRight();
    ::SOUI::ClientToScreen(host, &tl);
    ::SOUI::ClientToScreen(host, &br);
    CRect rcScreen(tl.x, tl.y, br.x, br.y);
    // The drop size fixes what the popup asks for, and SetWindowPos gives the window that size
    // before OnCreateDropDown lays the list out.
    m_pDropDownWnd->SetDropSize(CSize(rcScreen.Width(), GetListBoxHeight()));
    m_pDropDownWnd->SetWindowPos(nullptr, 0, 0, rcScreen.Width(), GetListBoxHeight(),
                                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    OnCreateDropDown(m_pDropDownWnd.get());
    // Raised when the list already lies in the popup but nothing is shown yet, so a handler can
    // still change the content through pDropDown.
    EventCBDropdown evt(this);
    evt.pDropDown = m_pDropDownWnd.get();
    FireEvent(evt);
    SetBtnState(WndState_PushDown);
    m_pDropDownWnd->ShowBelow(rcScreen);
    // Blocks until the list closes. The list must leave the popup's tree before DestroyWindow, or
    // it would be torn down with the popup while the combo box still uses it.
    m_pDropDownWnd->TrackPopup(host);
    OnDestroyDropDown(m_pDropDownWnd.get());
    m_pDropDownWnd->DestroyWindow();
    m_pDropDownWnd.reset();
    SetBtnState(0);
}

void SComboBase::CloseUp() {
    if (m_pDropDownWnd) m_pDropDownWnd->EndDropDown(IDOK);
}

void SComboBase::OnCreateDropDown(SDropDownWnd* pDropDown) {
    SWindow* list = GetDropList();
    SWindow* root = pDropDown ? pDropDown->GetRoot() : nullptr;
    if (!list || !root) return;
    // This reference is in addition to the one the combo box holds, so the list outlives its stay
    // in the popup.
    list->AddRef();  // the tree's
    root->InsertChild(list);
    list->SetVisible(TRUE, FALSE);
    // The layout must come before EnsureSelVisible, which needs the list's real size to scroll
    // correctly.
    root->UpdateLayout();
    list->SetFocus();
    EnsureSelVisible();
}

void SComboBase::OnDestroyDropDown(SDropDownWnd* pDropDown) {
    SWindow* list = GetDropList();
    SWindow* root = pDropDown ? pDropDown->GetRoot() : nullptr;
    // Without the parent test, a list that never went into this popup would lose a reference that
    // OnCreateDropDown did not add.
    if (!list || !root || list->GetParent() != root) return;
    root->RemoveChild(list);
    list->Release();  // the tree's
    list->SetVisible(FALSE, FALSE);
    // The popup is about to go, so the list gets back the container that SetUpListBox first gave
    // it.
    list->SetContainer(GetContainer());
}

// ---- input ----

void SComboBase::SetBtnState(DWORD state) {
    if (state == m_dwBtnState) return;
    m_dwBtnState = state;
    InvalidateRect(GetDropBtnRect());
    // A drop list's whole face follows the button state, so all of it is repainted; with an edit
    // the button's rectangle is enough.
    if (m_bDropdown) Invalidate();
}

void SComboBase::OnLButtonDown(UINT, CPoint pt) {
    if (IsDisabled(TRUE)) return;
    // With an edit, the combo box does not take the focus for itself.
    if (m_bFocusable && !m_pEdit) SetFocus();
    // DropDown returns after the list has closed, so this handler lasts as long as the list is
    // open.
    if (m_bDropdown || GetDropBtnRect().PtInRect(pt)) DropDown();
}

void SComboBase::OnLButtonUp(UINT, CPoint) {}

void SComboBase::OnMouseMove(UINT, CPoint pt) {
    // While the list is open the button stays pushed, whatever the mouse does.
    if (!m_pDropDownWnd) SetBtnState(m_bDropdown || GetDropBtnRect().PtInRect(pt) ? WndState_Hover : 0);
}

void SComboBase::OnMouseLeave() {
    SWindow::OnMouseLeave();
    if (!m_pDropDownWnd) SetBtnState(0);
}

BOOL SComboBase::OnMouseWheel(UINT, short delta, CPoint) {
    if (m_pDropDownWnd || IsDisabled(TRUE) || GetCount() == 0) return FALSE;
    // One item a notch (a partial notch counts as one).
    int steps = std::max(1, std::abs(static_cast<int>(delta)) / 120);
    int sel = GetCurSel();
    // A delta of 240 at item 5 makes two steps up, to item 3; a delta of -120 without a selection
    // (-1) goes to item 0. The clamp relies on the count test above: with no items its upper bound
    // would be -1, below the lower one.
    int target = std::clamp(delta > 0 ? sel - steps : sel + steps, 0, GetCount() - 1);
    if (target != sel) SetCurSel(target);
    return TRUE;
}

BOOL SComboBase::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    if ((uMsg == WM_KEYDOWN || uMsg == WM_SYSKEYDOWN) && !IsDisabled(TRUE)) {
        UINT vk = static_cast<UINT>(wParam);
        lResult = 0;
        if (vk == kVkF4 || (uMsg == WM_SYSKEYDOWN && vk == VK_DOWN)) {
            DropDown();
            return TRUE;
        }
        if (uMsg == WM_KEYDOWN && GetCount() > 0) {
            int sel = GetCurSel(), n = GetCount();
            // -2 marks a key that is not handled, since -1 already means no selection. Without a
            // selection, Down gives min(n - 1, 0) = 0 and Up gives max(0, -2) = 0, so both pick
            // the first item.
            int target = vk == VK_DOWN   ? std::min(n - 1, sel + 1)
                         : vk == VK_UP   ? std::max(0, sel - 1)
                         : vk == VK_HOME ? 0
                         : vk == VK_END  ? n - 1
                                         : -2;
            // The key counts as handled even when the selection is already at the end and nothing
            // changes.
            if (target != -2) {
                if (target != sel) SetCurSel(target);
                return TRUE;
            }
        }
    }
    return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

// ---- drawing ----

void SComboBase::OnPaint(IRenderTarget* rt) {
    if (!m_pBgSkin && m_crBg == CR_INVALID) {
        if (SSkinObj* face = GetSkinByName(kSysSkinButton, m_nScale))
            face->Draw(rt, m_rcWindow,
                       IsDisabled(TRUE)                                    ? 3
                       : (m_dwBtnState & WndState_PushDown) && m_bDropdown ? 2
                       : (m_dwBtnState & WndState_Hover)                   ? 1
                                                                           : 0);
    }
    DrawBackground(rt, m_rcWindow);
    CRect btn = GetDropBtnRect();
    // With an edit, the edit child shows the text, so it is drawn here just for a drop list.
    if (m_bDropdown) {
        SStringW text = GetLBText(GetCurSel());
        if (!text.IsEmpty()) {
            SPainter painter;
            BeforePaint(rt, painter);
            CRect rc = GetTextRect();
            rc.left += SLayoutSize(4, SLayoutSize::dp).toPixelSize(m_nScale);
            rc.right = btn.left;
            DrawText(rt, text, rc, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
            AfterPaint(rt, painter);
        }
    }
    DrawDropButton(rt);
}

void SComboBase::DrawDropButton(IRenderTarget* rt) {
    CRect btn = GetDropBtnRect();
    int state = IsDisabled(TRUE)                     ? 3
                : (m_dwBtnState & WndState_PushDown) ? 2
                : (m_dwBtnState & WndState_Hover)    ? 1
                                                     : 0;
    if (m_pSkinBtn) {
        m_pSkinBtn->Draw(rt, btn, state);
    } else if (SRenderFactory* f = GetRenderFactory()) {
        // A chevron pointing down.
        int k = std::max(2, btn.Width() / 5);
        CPoint c = btn.CenterPoint();
        // For a button 20 px wide k is 4, so the lines run from 4 px left and 2 px above the
        // centre, to 2 px below it, to 4 px right and 2 px above.
        CPoint pts[3] = {CPoint(c.x - k, c.y - k / 2), CPoint(c.x, c.y + k / 2),
                         CPoint(c.x + k, c.y - k / 2)};
        SAutoRefPtr<IPen> pen;
        pen.Attach(f->CreatePen(PS_SOLID, state == 3 ? RGB(0xa0, 0xa0, 0xa0) : RGB(0x40, 0x40, 0x40),
                                std::max(1, m_nScale / 100)));
        SAutoRefPtr<IPen> old = rt->SelectObject(pen);
        rt->DrawLines(pts, 3);
        // The earlier pen goes back in because this one is released when the block ends, while the
        // target lives on.
        rt->SelectObject(old);
    }
}

void SComboBase::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    m_pSkinBtn.OnScale(scale);
}

HRESULT SComboBase::OnAttrDropHeight(const SStringW& v, BOOL) {
    SLayoutSize s;
    if (!s.parse(v) || s.fSize < 0) return E_INVALIDARG;
    m_nDropHeight = s;
    return S_FALSE;
}

// ---- combo box over a list box ----

SComboBox::~SComboBox() {
    ReleaseListBox();
}

void SComboBox::ReleaseListBox() {
    // Called from OnDestroy and again from the destructor; the null test makes the second call do
    // nothing.
    if (!m_pListBox) return;
    SListBox* list = m_pListBox;
    // Cleared before the list handles WM_DESTROY, so a call back into the combo box meanwhile
    // finds no list rather than one being torn down. The list keeps its container until that
    // message is done.
    m_pListBox = nullptr;
    list->SDispatchMessage(WM_DESTROY);
    list->SetContainer(nullptr);
    list->Release();
}

void SComboBox::OnDestroy() {
    ReleaseListBox();
    SComboBase::OnDestroy();
}

SListBox* SComboBox::MakeListBox(pugi::xml_node xmlNode, LPCWSTR defClass, LPCWSTR requiredClass) {
    SApplication* app = SApplication::getSingletonPtr();
    if (!app) return nullptr;
    pugi::xml_node style = ChildNoCase(xmlNode, "liststyle");
    SStringW cls(defClass);
    if (pugi::xml_attribute a = style.attribute("wndclass")) cls = SStringW(Utf8ToWide(a.value()));
    SObject* obj = app->CreateWindowByName(cls);
    auto* list = dynamic_cast<SListBox*>(obj);
    if (!list || (requiredClass && !list->IsClass(requiredClass))) {
        // Nothing else holds the new object yet, so its reference is given back here.
        if (obj) obj->Release();
        ZWLOG(LOG_LEVEL_WARN, L"combo box %s: %s is not the list it needs", m_strName.c_str(), cls.c_str());
        return nullptr;
    }
    SetUpListBox(list, style);
    return list;
}

void SComboBox::SetUpListBox(SListBox* list, pugi::xml_node style) {
    // Order matters: the translation context is set before the style, which may replace it, while
    // the position, hot tracking, owner and id come after, so the style cannot undo what the
    // drop-down and FireEvent rely on.
    list->SetContainer(GetContainer());
    SStringW ctx = GetTrCtx();
    if (!ctx.IsEmpty()) list->SetAttribute(SStringW(L"trCtx"), ctx, TRUE);
    if (style) list->InitFromXml(style);
    list->SetAttribute(SStringW(L"pos"), SStringW(L"0,0,-0,-0"), TRUE);
    list->SetAttribute(SStringW(L"hotTrack"), SStringW(L"1"), TRUE);
    list->SetOwner(this);
    list->SetID(IDC_CB_LISTBOX);
    list->SDispatchMessage(UM_SETSCALE, static_cast<WPARAM>(m_nScale), 0);
    list->SetVisible(FALSE, FALSE);
}

BOOL SComboBox::CreateListBox(pugi::xml_node xmlNode) {
    SApplication* app = SApplication::getSingletonPtr();
    if (!app) return FALSE;
    m_pListBox = MakeListBox(xmlNode, L"listbox", nullptr);
    if (!m_pListBox) {
        ZWLOG(LOG_LEVEL_WARN, L"combo box %s: a plain list box is used", m_strName.c_str());
        // The fallback goes through the same set-up with the same style, so a bad wndclass costs
        // the special class but not the attributes.
        m_pListBox = new SListBox;
        SetUpListBox(m_pListBox, ChildNoCase(xmlNode, "liststyle"));
    }
    for (pugi::xml_node it = xmlNode.child("items").child("item"); it; it = it.next_sibling("item")) {
        SStringW text(Utf8ToWide(it.attribute("text").value()));
        // An item without a "text" attribute takes the text inside its element.
        if (text.IsEmpty()) text = SStringW(Utf8ToWide(it.child_value()));
        text = app->GetString(text);
        int icon = -1, data = 0;
        if (pugi::xml_attribute a = it.attribute("icon")) StrToIntEx(SStringW(Utf8ToWide(a.value())), icon);
        if (pugi::xml_attribute a = it.attribute("data")) StrToIntEx(SStringW(Utf8ToWide(a.value())), data);
        m_pListBox->InsertString(-1, text, icon, data);
    }
    // The initial selection raises no event: the host is not ready for it.
    if (m_iInitSel >= 0) m_pListBox->SetCurSel(m_iInitSel);
    // The edit is filled directly, since the initial selection does not pass through OnSelChanged.
    if (m_pEdit) m_pEdit->SetWindowText(GetLBText(GetCurSel()));
    return TRUE;
}

int SComboBox::GetListBoxHeight() {
    int drop = m_nDropHeight.toPixelSize(m_nScale);
    if (!m_pListBox || m_pListBox->GetCount() == 0) return drop;
    // dropHeight is an upper limit: with 200 px, a list that needs 72 shows at 72 and one that
    // needs 480 at 200. An empty list gets the full height.
    return std::min(drop, m_pListBox->GetDesiredListHeight());
}

void SComboBox::EnsureSelVisible() {
    if (m_pListBox) m_pListBox->EnsureVisible(m_pListBox->GetCurSel());
}

BOOL SComboBox::SetCurSel(int iSel) {
    if (!m_pListBox || !m_pListBox->SetCurSel(iSel)) return FALSE;
    OnSelChanged();
    return TRUE;
}

SStringW SComboBox::GetLBText(int iItem, BOOL bRawText) const {
    return m_pListBox ? m_pListBox->GetText(iItem, bRawText) : SStringW();
}

int SComboBox::InsertItem(int iPos, const SStringW& text, int iIcon, LPARAM lParam) {
    return m_pListBox ? m_pListBox->InsertString(iPos, text, iIcon, lParam) : -1;
}

BOOL SComboBox::DeleteString(int iPos) {
    if (!m_pListBox) return FALSE;
    // Read before the deletion, which may change the list's selection. Deleting an item other than
    // the selected one raises no event.
    int sel = GetCurSel();
    if (!m_pListBox->DeleteString(iPos)) return FALSE;
    if (iPos == sel) OnSelChanged();
    return TRUE;
}

void SComboBox::ResetContent() {
    if (!m_pListBox) return;
    bool hadSel = GetCurSel() >= 0;
    m_pListBox->DeleteAll();
    if (hadSel) OnSelChanged();
}

LPARAM SComboBox::GetItemData(int iItem) const {
    return m_pListBox ? m_pListBox->GetItemData(iItem) : 0;
}

BOOL SComboBox::SetItemData(int iItem, LPARAM lParam) {
    return m_pListBox ? m_pListBox->SetItemData(iItem, lParam) : FALSE;
}

void SComboBox::OnScaleChanged(int scale) {
    SComboBase::OnScaleChanged(scale);
    // The closed list is in no tree, so scale and language changes reach it only if the combo box
    // passes them on; a list already at this scale is skipped.
    if (m_pListBox && m_pListBox->GetScale() != scale)
        m_pListBox->SDispatchMessage(UM_SETSCALE, static_cast<WPARAM>(scale), 0);
}

void SComboBox::OnLanguageChanged() {
    SComboBase::OnLanguageChanged();
    if (m_pListBox) m_pListBox->SDispatchMessage(UM_SETLANGUAGE, 0, 0);
}

}  // namespace SOUI
