/*
 * Implements the base window: a node in a tree that handles messages, keeps state bits, reads
 * attributes and draws itself. CreateChildren turns XML elements into children, which inherit
 * container and scale on insertion. Messages enter through SDispatchMessage, ProcessSwndMessage
 * routes them to handlers, and these change state through ModifyState, which fires events towards
 * the owner or the container. Focus, capture and render targets belong to the container, so its
 * pointer must be the same throughout a tree. DrawTree paints from parent to child, and
 * SwndFromPoint searches in the opposite order.
 */
#include "platform/soui/ui/swnd.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <pugixml.hpp>
#include <set>
#include <string>

#include "platform/soui/core/slog.h"
#include "platform/soui/core/sstrutil.h"

namespace SOUI {

// Warns once per tag in the life of the process: insert tells whether the tag is new. The inner
// block ends the lock before the log call, so logging does not run under the mutex.
void ReportNoWindowClass(const SStringW& tag) {
    static std::mutex s_mutex;
    static std::set<std::wstring> s_reported;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (!s_reported.insert(tag.str()).second) return;
    }
    ZWLOG(LOG_LEVEL_WARN, L"no window class for <%s>: left out", tag.c_str());
}

SWindow::SWindow() {
    // The first window gets 1. The counter is atomic so that windows made on different threads get
    // different numbers.
    static std::atomic<DWORD> s_lastId{0};
    m_dwSwndId = ++s_lastId;
    m_evtSet.addEvent<EventCmd>();
    m_evtSet.addEvent<EventSwndStateChanged>();
    m_evtSet.addEvent<EventSwndMouseHover>();
    m_evtSet.addEvent<EventSwndMouseLeave>();
}

// The tree holds one reference to each child and gives it up here. The parent pointer is cleared
// first because a child may live on through a reference held elsewhere.
SWindow::~SWindow() {
    for (SWindow* c : m_children) {
        c->m_pParent = nullptr;
        c->Release();
    }
}

// ---- tree ----

SWindow* SWindow::GetRoot() const {
    // A window without a parent is its own root.
    const SWindow* w = this;
    while (w->m_pParent) w = w->m_pParent;
    return const_cast<SWindow*>(w);
}

SWindow* SWindow::GetChild(int i) const {
    return i >= 0 && i < GetChildrenCount() ? m_children[static_cast<size_t>(i)] : nullptr;
}

SWindow* SWindow::GetWindow(int code) const {
    // Finds this window in its parent's list and steps by d. For the first child, d = -1 gives
    // index -1 and so null; the last child with d = 1 ends the same way.
    auto sibling = [this](int d) -> SWindow* {
        if (!m_pParent) return nullptr;
        auto& v = m_pParent->m_children;
        auto it = std::find(v.begin(), v.end(), this);
        if (it == v.end()) return nullptr;
        long i = (it - v.begin()) + d;
        return i >= 0 && i < static_cast<long>(v.size()) ? v[static_cast<size_t>(i)] : nullptr;
    };
    switch (code) {
        case GSW_FIRSTCHILD:
            return m_children.empty() ? nullptr : m_children.front();
        case GSW_LASTCHILD:
            return m_children.empty() ? nullptr : m_children.back();
        case GSW_PREVSIBLING:
            return sibling(-1);
        case GSW_NEXTSIBLING:
            return sibling(1);
        case GSW_PARENT:
            return m_pParent;
        case GSW_OWNER:
            return m_pOwner;
        default:
            return nullptr;
    }
}

// Takes over the caller's reference; DestroyChild or the destructor releases it. A child that
// already has a parent is left alone, and the caller still owns it. Passing this window as after
// puts the child first; null, or a window that is not a child here, puts it last.
void SWindow::InsertChild(SWindow* child, SWindow* after) {
    if (!child || child->m_pParent) return;
    auto pos = m_children.end();
    if (after == this) {
        pos = m_children.begin();
    } else if (after) {
        auto it = std::find(m_children.begin(), m_children.end(), after);
        if (it != m_children.end()) pos = it + 1;
    }
    m_children.insert(pos, child);
    child->m_pParent = this;
    child->SetContainer(GetContainer());
    // A child made at the default scale takes its parent's here, together with its whole subtree,
    // before its attributes are read.
    if (child->m_nScale != m_nScale) child->SetScaleTree(m_nScale);
    RequestRelayout();
}

// Detaches without releasing: the tree's reference passes to the caller, as DestroyChild shows.
BOOL SWindow::RemoveChild(SWindow* child) {
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) return FALSE;
    m_children.erase(it);
    std::function<void(SWindow*)> leave = [&](SWindow* w) {
        if (ISwndContainer* c = w->GetContainer()) c->OnSwndDestroyed(w);
        for (SWindow* k : w->m_children) leave(k);
    };
    // The container hears of every window in the subtree, so that it can drop pointers to them.
    // This must come before SetContainer(nullptr), after which GetContainer would no longer find
    // it.
    leave(child);
    child->m_pParent = nullptr;
    child->SetContainer(nullptr);
    RequestRelayout();
    return TRUE;
}

BOOL SWindow::DestroyChild(SWindow* child) {
    if (!child || child->m_pParent != this) return FALSE;
    // WM_DESTROY goes out while the child still has its parent and container. Its handler may
    // itself remove the child, in which case RemoveChild finds nothing and no second reference is
    // released.
    child->SDispatchMessage(WM_DESTROY);
    if (!RemoveChild(child)) return FALSE;
    child->Release();
    Invalidate();
    return TRUE;
}

// Reads the list anew on each turn, since a WM_DESTROY handler can change it.
void SWindow::DestroyAllChildren() {
    while (!m_children.empty()) DestroyChild(m_children.back());
}

void SWindow::OnDestroy() {
    // Looping over a copy keeps the iteration valid when a handler changes m_children. Each child
    // passes the message on through its own OnDestroy.
    std::vector<SWindow*> children = m_children;
    for (SWindow* c : children) c->SDispatchMessage(WM_DESTROY);
}

BOOL SWindow::CreateChildren(const SStringW& xml) {
    SApplication* app = SApplication::getSingletonPtr();
    if (!app) return FALSE;
    pugi::xml_document doc;
    // Malformed text creates nothing; a template that cannot be expanded is
    // dropped (and logged) while the rest is created.
    std::string text = WideToUtf8(xml.sv());
    // parse_fragment accepts several elements side by side without a single root, as a list of
    // children needs.
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_fragment,
                         pugi::encoding_utf8)) {
        ZLOG(LOG_LEVEL_ERROR, "children XML is not well-formed");
        return FALSE;
    }
    app->ExpandTemplates(doc);
    return CreateChildren(static_cast<pugi::xml_node>(doc));
}

// Returns TRUE even when some elements were left out; FALSE means only that there is no
// application.
BOOL SWindow::CreateChildren(pugi::xml_node node) {
    SApplication* app = SApplication::getSingletonPtr();
    if (!app) return FALSE;
    for (pugi::xml_node it : node.children()) {
        // Text and comments between the elements are skipped.
        if (it.type() != pugi::node_element) continue;
        SStringW tag(Utf8ToWide(it.name()));
        SObject* obj = app->CreateWindowByName(tag);
        SWindow* child = dynamic_cast<SWindow*>(obj);
        // An object that was made but is not a window is released here, as nothing else holds it.
        if (!child) {
            if (obj) obj->Release();
            ReportNoWindowClass(tag);
            continue;
        }
        // Inserting comes before InitFromXml because attributes depend on the tree: skins are
        // fetched at the inherited scale and text is translated in the context of a parent.
        InsertChild(child);
        child->InitFromXml(it);
        // A window that refuses its creation (non-zero) is taken out again.
        if (child->SDispatchMessage(WM_CREATE) != 0) DestroyChild(child);
    }
    return TRUE;
}

void SWindow::OnInitFinished(pugi::xml_node) {
    // The bit is set directly, so an initial check raises no state event.
    if (m_bInitChecked) m_dwState |= WndState_Check;
}

// Searches breadth first, so the match nearest to this window wins; the window itself is not
// tested. A negative depth means no limit, 0 finds nothing and 1 looks at direct children only:
// they are compared while d is 0, then queued with d = 1 and skipped. An empty name is refused
// because it would match the first unnamed window.
SWindow* SWindow::FindChildByName(const SStringW& name, int depth) const {
    if (name.IsEmpty()) return nullptr;
    std::deque<std::pair<const SWindow*, int>> q{{this, 0}};
    while (!q.empty()) {
        auto [w, d] = q.front();
        q.pop_front();
        if (depth >= 0 && d >= depth) continue;
        for (SWindow* c : w->m_children) {
            if (c->m_strName == name) return c;
            q.push_back({c, d + 1});
        }
    }
    return nullptr;
}

// Same order and depth rule as FindChildByName. No id is refused, so an id shared by several
// windows gives the nearest one.
SWindow* SWindow::FindChildByID(int id, int depth) const {
    std::deque<std::pair<const SWindow*, int>> q{{this, 0}};
    while (!q.empty()) {
        auto [w, d] = q.front();
        q.pop_front();
        if (depth >= 0 && d >= depth) continue;
        for (SWindow* c : w->m_children) {
            if (c->m_nID == id) return c;
            q.push_back({c, d + 1});
        }
    }
    return nullptr;
}

void SWindow::LogClassMismatch(const SStringW& name, LPCWSTR cls) {
    ZWLOG(LOG_LEVEL_ERROR, L"FindChildByName2 Failed, no window of class %s with name %s", cls, name.c_str());
}

// pt and all window rectangles share one coordinate system, so the point goes to the children
// unchanged. The region alone is relative to the window's corner: with the window at (40, 30),
// point (45, 37) is tested as (5, 7).
SWindow* SWindow::SwndFromPoint(CPoint pt, bool includeTransparent) {
    if (!m_bVisible || !m_rcWindow.PtInRect(pt)) return nullptr;
    if (m_rgn && !m_rgn->PtInRegion(CPoint(pt.x - m_rcWindow.left, pt.y - m_rcWindow.top))) return nullptr;
    // Points outside a clipped client area (on scroll bars) stay with the
    // window: its children are not drawn there.
    bool toChildren = !m_bClipClient || GetClientRect().PtInRect(pt);
    // Runs backwards because DrawTree draws later children over earlier ones, and the topmost must
    // be hit first.
    for (auto it = m_children.rbegin(); toChildren && it != m_children.rend(); ++it) {
        if (SWindow* hit = (*it)->SwndFromPoint(pt, includeTransparent)) return hit;
    }
    // Transparency covers only the window itself: its children have had their chance above.
    if (m_bMsgTransparent && !includeTransparent) return nullptr;
    return this;
}

ISwndContainer* SWindow::GetContainer() const {
    return m_pContainer;
}

// Reaches the whole subtree, so that no descendant keeps the old container.
void SWindow::SetContainer(ISwndContainer* c) {
    m_pContainer = c;
    for (SWindow* k : m_children) k->SetContainer(c);
}

// ---- state ----

DWORD SWindow::ModifyState(DWORD add, DWORD remove, BOOL redraw) {
    // remove is applied before add, so a bit given in both ends up set. When nothing changes there
    // is no hook, event or redraw. Otherwise OnStateChanged runs before the subscribers, and both
    // already see the new state. The result is the old state.
    DWORD old = m_dwState;
    m_dwState = (m_dwState & ~remove) | add;
    if (old != m_dwState) {
        OnStateChanged(old, m_dwState);
        EventSwndStateChanged evt(this);
        evt.dwOldState = old;
        evt.dwNewState = m_dwState;
        FireEvent(evt);
        if (redraw) Invalidate();
    }
    return old;
}

void SWindow::OnStateChanged(DWORD, DWORD) {}

void SWindow::SetVisible(BOOL show, BOOL redraw) {
    if (static_cast<bool>(show) == m_bVisible) return;
    // When hiding, the area is invalidated while the window still counts as visible.
    if (!show) Invalidate();
    m_bVisible = show;
    // Passes FALSE for redraw because this method does its own invalidating before and after.
    ModifyState(show ? 0 : WndState_Invisible, show ? WndState_Invisible : 0, FALSE);
    SDispatchMessage(WM_SHOWWINDOW, show ? 1 : 0, 0);
    if (!show) {
        if (ISwndContainer* c = GetContainer()) {
            std::function<void(SWindow*)> leave = [&](SWindow* w) {
                c->OnSwndDestroyed(w);
                for (SWindow* k : w->m_children) leave(k);
            };
            // As in RemoveChild, the container is told about the whole subtree, since hiding a
            // window takes its descendants off the screen too.
            leave(this);
        }
    }
    RequestRelayout();
    if (redraw && show) Invalidate();
}

BOOL SWindow::IsVisible(BOOL checkParents) const {
    for (const SWindow* w = this; w; w = checkParents ? w->m_pParent : nullptr)
        if (!w->m_bVisible) return FALSE;
    return TRUE;
}

// Applies to the whole subtree, so enabling a parent also enables children that were disabled on
// their own.
void SWindow::EnableWindow(BOOL enable, BOOL redraw) {
    ModifyState(enable ? 0 : WndState_Disable, enable ? WndState_Disable : 0, redraw);
    for (SWindow* c : m_children) c->EnableWindow(enable, redraw);
}

BOOL SWindow::IsDisabled(BOOL checkParents) const {
    for (const SWindow* w = this; w; w = checkParents ? w->m_pParent : nullptr)
        if (w->m_dwState & WndState_Disable) return TRUE;
    return FALSE;
}

void SWindow::SetCheck(BOOL check) {
    ModifyState(check ? WndState_Check : 0, check ? 0 : WndState_Check, TRUE);
}

SStringW SWindow::GetWindowText(BOOL raw) const {
    return raw ? m_strText : m_strTextTr;
}

// The translated text is derived again from the new one. A relayout is asked for only when the
// width or height follows the content.
void SWindow::SetWindowText(const SStringW& text) {
    m_strText = text;
    OnLanguageChanged();
    Invalidate();
    if (m_width.isWrapContent() || m_height.isWrapContent()) RequestRelayout();
}

// The nearest non-empty context wins, starting with the window itself; empty when no window up to
// the root has one.
SStringW SWindow::GetTrCtx() const {
    for (const SWindow* w = this; w; w = w->m_pParent)
        if (!w->m_strTrCtx.IsEmpty()) return w->m_strTrCtx;
    return SStringW();
}

// m_strText stays as it was set, so every change of language starts from the source text and not
// from an earlier translation. The application first resolves it with GetString, then translates
// the result. Without an application it is shown as it is.
void SWindow::OnLanguageChanged() {
    SApplication* app = SApplication::getSingletonPtr();
    SStringW text = app ? app->GetString(m_strText) : m_strText;
    m_strTextTr = app ? app->tr(text, GetTrCtx()) : text;
}

void SWindow::OnColorize(COLORREF) {}

SSkinObj* SWindow::FetchSkin(const SStringW& name) const {
    return GetSkinByName(name, m_nScale);
}

void SWindow::SetSkin(SSkinObj* skin) {
    m_pBgSkin = skin;
    // The name is kept so that OnScaleChanged can fetch the skin again for another scale.
    m_strSkin = skin ? skin->GetName() : SStringW();
    Invalidate();
}

void SWindow::SetWindowRgn(IRegion* rgn, BOOL redraw) {
    m_rgn = rgn;
    if (redraw) Invalidate();
}

// The container decides about the focus; a window outside a container does nothing here.
void SWindow::SetFocus() {
    if (ISwndContainer* c = GetContainer()) c->OnSetSwndFocus(this);
}

void SWindow::KillFocus() {
    // The check keeps a window from taking the focus away from another one.
    if (ISwndContainer* c = GetContainer(); c && c->GetFocus() == this) c->OnSetSwndFocus(nullptr);
}

BOOL SWindow::IsFocused() const {
    ISwndContainer* c = GetContainer();
    return c && c->GetFocus() == this;
}

SWND SWindow::SetCapture() {
    ISwndContainer* c = GetContainer();
    return c ? c->OnSetSwndCapture(this) : nullptr;
}

BOOL SWindow::ReleaseCapture() {
    ISwndContainer* c = GetContainer();
    // Releases only a capture that this window holds, so a call after losing it does nothing.
    return c && c->GetCapture() == this ? c->OnReleaseSwndCapture() : FALSE;
}

// ---- scale ----

void SWindow::SetScaleTree(int scale) {
    // The new scale must be stored before OnScaleChanged, which fetches the skin with it. Fonts
    // are only dropped here; GetStateFont makes them again when they are needed.
    m_nScale = scale;
    for (auto& f : m_fonts) f = nullptr;
    OnScaleChanged(scale);
    for (SWindow* c : m_children) c->SetScaleTree(scale);
}

void SWindow::OnScaleChanged(int) {
    if (!m_strSkin.IsEmpty()) {
        // When no skin is found for the new scale, the old one stays in use.
        if (SSkinObj* s = FetchSkin(m_strSkin)) m_pBgSkin = s;
    }
}

// ---- messages ----

LRESULT SWindow::SDispatchMessage(UINT msg, WPARAM wp, LPARAM lp) {
    return SDispatchMessage(msg, wp, lp, nullptr);
}

LRESULT SWindow::SDispatchMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL* pHandled) {
    // A handler may release the last other reference to this window, for example by destroying it
    // on a click. The extra one keeps the members below valid until the call returns.
    SAutoRefPtr<SWindow> keep(this);
    // Saved and put back because handlers can dispatch further messages to the same window.
    BOOL old = m_bMsgHandled;
    LRESULT r = 0;
    BOOL handled = ProcessSwndMessage(msg, wp, lp, r);
    m_bMsgHandled = old;
    if (pHandled) *pHandled = handled;
    return r;
}

BOOL SWindow::OnNcHitTest(CPoint) {
    return FALSE;
}

namespace {
// Each half is read as a signed 16-bit number, so points left of or above the origin survive: a
// low word of 0xFFFB gives x = -5, not 65531.
CPoint PointOf(LPARAM lp) {
    return CPoint(static_cast<short>(LOWORD(static_cast<uintptr_t>(lp))),
                  static_cast<short>(HIWORD(static_cast<uintptr_t>(lp))));
}
}  // namespace

// The return value tells whether the message was handled, while lResult carries the answer. A
// derived class can fall back on this method for messages it does not know.
BOOL SWindow::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    lResult = 0;
    UINT flags = static_cast<UINT>(wParam);
    switch (uMsg) {
        case WM_PAINT:
            // wParam carries the render target's pointer, so WM_PAINT must not be sent without
            // one.
            OnPaint(reinterpret_cast<IRenderTarget*>(wParam));
            return TRUE;
        case WM_LBUTTONDOWN:
            OnLButtonDown(flags, PointOf(lParam));
            return TRUE;
        case WM_LBUTTONUP:
            OnLButtonUp(flags, PointOf(lParam));
            return TRUE;
        case WM_LBUTTONDBLCLK:
            OnLButtonDbClick(flags, PointOf(lParam));
            return TRUE;
        case WM_RBUTTONDOWN:
            OnRButtonDown(flags, PointOf(lParam));
            return TRUE;
        case WM_MOUSEMOVE:
            OnMouseMove(flags, PointOf(lParam));
            return TRUE;
        case WM_MOUSEHOVER:
            OnMouseHover(flags, PointOf(lParam));
            return TRUE;
        case WM_MOUSELEAVE:
            OnMouseLeave();
            return TRUE;
        case WM_MOUSEWHEEL:
            // The low word holds the key flags and the high word the signed distance, so turning
            // the wheel back gives a negative number such as -120.
            lResult = OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), PointOf(lParam));
            return TRUE;
        case WM_DESTROY:
            OnDestroy();
            return TRUE;
        case UM_SETSCALE: {
            int scale = static_cast<int>(wParam);
            // A scale of zero or less is ignored, yet the message counts as handled.
            if (scale <= 0) return TRUE;
            SetScaleTree(scale);
            RequestRelayout();
            // A root without a container lays itself out at once.
            if (!m_pParent && !GetContainer()) UpdateLayout();
            Invalidate();
            return TRUE;
        }
        case UM_SETLANGUAGE: {
            std::function<void(SWindow*)> walk = [&](SWindow* w) {
                w->OnLanguageChanged();
                for (SWindow* c : w->m_children) walk(c);
            };
            walk(this);
            // Translated texts can differ in length, so sizes are worked out again; a change of
            // colours below needs only a redraw.
            RequestRelayout();
            Invalidate();
            return TRUE;
        }
        case UM_SETCOLORIZE: {
            std::function<void(SWindow*)> walk = [&](SWindow* w) {
                w->OnColorize(static_cast<COLORREF>(wParam));
                for (SWindow* c : w->m_children) walk(c);
            };
            walk(this);
            Invalidate();
            return TRUE;
        }
        case WM_SETCURSOR:
            // lParam holds the pointer's position here, unlike the native message, where it holds
            // a hit-test code and a mouse message.
            lResult = OnSetCursor(PointOf(lParam));
            return TRUE;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // The focus mark comes and goes.
            if (m_bFocusable) Invalidate();
            return TRUE;
        default:
            return FALSE;
    }
}

void SWindow::OnLButtonDown(UINT, CPoint) {
    if (IsDisabled(TRUE)) return;
    if (m_bFocusable) SetFocus();
    // Capture brings the button's release to this window even when the pointer has left it, so
    // OnLButtonUp can end the press.
    SetCapture();
    ModifyState(WndState_PushDown, 0, TRUE);
}

void SWindow::OnLButtonUp(UINT, CPoint pt) {
    // Capture is given up before any test, so a window disabled during the press does not hold on
    // to it.
    ReleaseCapture();
    // Without the pushed bit the press did not start here or was called off by OnMouseLeave, and a
    // release is then no click.
    if (IsDisabled(TRUE) || !(m_dwState & WndState_PushDown)) return;
    // The pushed state ends before OnClick, so click handlers see the window released. Releasing
    // outside the rectangle ends the press without a click.
    ModifyState(0, WndState_PushDown, TRUE);
    if (m_rcWindow.PtInRect(pt)) OnClick();
}

// The second press of a double click acts as an ordinary one, so two quick clicks give two calls
// of OnClick.
void SWindow::OnLButtonDbClick(UINT flags, CPoint pt) {
    OnLButtonDown(flags, pt);
}

void SWindow::OnRButtonDown(UINT, CPoint) {}

void SWindow::OnMouseMove(UINT, CPoint) {}

void SWindow::OnMouseHover(UINT, CPoint) {
    if (IsDisabled(TRUE)) return;
    ModifyState(WndState_Hover, 0, TRUE);
    // The hover state is kept in any case; m_bTrackMouseEvent decides only whether the event is
    // fired.
    if (!m_bTrackMouseEvent) return;
    EventSwndMouseHover evt(this);
    FireEvent(evt);
}

void SWindow::OnMouseLeave() {
    // Clears the pushed bit as well, which cancels a click in progress. There is no test for
    // disabled, so a window disabled under the pointer still loses its hover look.
    ModifyState(0, WndState_Hover | WndState_PushDown, TRUE);
    if (!m_bTrackMouseEvent) return;
    EventSwndMouseLeave evt(this);
    FireEvent(evt);
}

BOOL SWindow::OnMouseWheel(UINT, short, CPoint) {
    return FALSE;
}

void SWindow::OnClick() {
    FireCommand();
}

BOOL SWindow::FireEvent(EventArgs& evt) {
    // A subscriber may destroy the window, and the owner and container are still read after it
    // returns.
    SAutoRefPtr<SWindow> keep(this);
    m_evtSet.FireEvent(evt);
    // The window's own subscribers come first. An event that bubbles then goes to the owner if
    // there is one, else to the container; parents are not asked in turn.
    if (!evt.bubbleUp) return evt.handled > 0;
    if (m_pOwner) return m_pOwner->FireEvent(evt);
    if (ISwndContainer* c = GetContainer()) return c->OnFireEvent(evt);
    return evt.handled > 0;
}

BOOL SWindow::FireCommand() {
    EventCmd evt(this);
    return FireEvent(evt);
}

// ---- drawing ----

IFont* SWindow::GetStateFont() {
    // Pressed wins over hover, and a state without a font of its own falls through. A window both
    // pressed and hovered with m_strFont[2] empty uses index 1, or 0 when that is empty too.
    int i = (m_dwState & WndState_PushDown) && !m_strFont[2].IsEmpty() ? 2
            : (m_dwState & WndState_Hover) && !m_strFont[1].IsEmpty()  ? 1
                                                                       : 0;
    // Made at first use and kept until the scale or a font attribute changes. The result is null
    // when there is no render factory.
    if (!m_fonts[i]) {
        if (SRenderFactory* f = GetRenderFactory()) m_fonts[i].Attach(f->CreateFont(m_strFont[i], m_nScale));
    }
    return m_fonts[i];
}

// A state without a colour takes that of state 0, and black when this is missing too.
COLORREF SWindow::GetStateTextColor() const {
    int s = StateFromWndState(m_dwState);
    if (m_crText[s] != CR_INVALID) return m_crText[s];
    return m_crText[0] != CR_INVALID ? m_crText[0] : RGB(0, 0, 0);
}

UINT SWindow::GetTextAlign() const {
    // A text mode of 0 or more replaces the separate alignment, line and ellipsis settings
    // altogether.
    if (m_nTextMode >= 0) return static_cast<UINT>(m_nTextMode);
    UINT fmt = m_uAlign | m_uVAlign;
    if (m_bMultiLines)
        fmt |= DT_WORDBREAK;
    else
        fmt |= DT_SINGLELINE;
    if (m_bDotted) fmt |= DT_END_ELLIPSIS;
    return fmt;
}

void SWindow::DrawBackground(IRenderTarget* rt, const CRect& rc) {
    if (m_crBg != CR_INVALID) rt->FillSolidRect(rc, m_crBg);
    if (m_pBgSkin) {
        int st = StateFromWndState(m_dwState);
        // A skin with a single picture has only index 0, whatever state the window is in.
        if (m_pBgSkin->GetStates() == 1) st = 0;
        // Clamping comes before the cast: an alpha of 300 becomes 255, where the cast alone would
        // give 44.
        m_pBgSkin->Draw(rt, rc, st, static_cast<BYTE>(std::clamp(m_nAlpha, 0, 255)));
    }
}

void SWindow::DrawText(IRenderTarget* rt, const SStringW& text, CRect& rc, UINT format) {
    rt->DrawText(text, -1, &rc, format);
}

void SWindow::OnPaint(IRenderTarget* rt) {
    // With m_bBkgndErased set, the background is left out and only the text is drawn.
    if (!m_bBkgndErased) DrawBackground(rt, m_rcWindow);
    SStringW text = GetWindowText();
    if (text.IsEmpty()) return;
    SPainter painter;
    // BeforePaint and AfterPaint must be paired: the target is shared with the windows drawn next,
    // which must not inherit this font and colour.
    BeforePaint(rt, painter);
    CRect rc = GetTextRect();
    DrawText(rt, text, rc, GetTextAlign());
    AfterPaint(rt, painter);
}

void SWindow::BeforePaint(IRenderTarget* rt, SPainter& painter) {
    painter.oldFont = rt->SelectObject(GetStateFont());
    painter.oldTextColor = rt->SetTextColor(GetStateTextColor());
}

void SWindow::AfterPaint(IRenderTarget* rt, SPainter& painter) {
    rt->SetTextColor(painter.oldTextColor);
    rt->SelectObject(painter.oldFont);
    painter.oldFont = nullptr;
}

void SWindow::DrawTree(IRenderTarget* rt, const CRect& rcDirty) {
    if (!m_bVisible) return;
    CRect inter;
    // Subtrees outside the dirty area end here, before any clip is pushed.
    if (!inter.IntersectRect(m_rcWindow, rcDirty)) return;
    // While m_bInCache is set the window takes the ordinary path below instead of calling
    // DrawCached again.
    if (m_bCacheDraw && !m_bInCache) {
        DrawCached(rt);
        return;
    }
    rt->PushClipRect(m_rcWindow);
    if (m_rgn) {
        // The region is stored relative to the window. For a window at (40, 30) it is moved by
        // that much for the push and then moved back, so that SwndFromPoint still finds it
        // relative.
        m_rgn->Offset(m_rcWindow.TopLeft());
        rt->PushClipRegion(m_rgn);
        m_rgn->Offset(CPoint(-m_rcWindow.left, -m_rcWindow.top));
    }
    PaintSelf(rt);
    if (!m_children.empty()) {
        // Children get only the dirty part inside this window, and inside the client area when
        // that is clipped.
        CRect rcChildren = inter;
        if (m_bClipClient) {
            rcChildren.IntersectRect(rcChildren, GetClientRect());
            rt->PushClipRect(GetClientRect());
        }
        for (SWindow* c : m_children) c->DrawTree(rt, rcChildren);
        if (m_bClipClient) rt->PopClip();
    }
    // Sent after the children and after the client clip is popped, so what it draws lies over them
    // and may cover the whole window rectangle.
    SDispatchMessage(WM_NCPAINT, reinterpret_cast<WPARAM>(rt), 0);
    // Each push needs its pop under the same condition, or the clip stack would be wrong for the
    // next window.
    if (m_rgn) rt->PopClip();
    rt->PopClip();
}

// Null when there is no container or rc misses the window; otherwise the target covers only the
// shared part and must go back through ReleaseRenderTarget.
IRenderTarget* SWindow::GetRenderTarget(const CRect& rc, UINT flags) {
    ISwndContainer* c = GetContainer();
    CRect r;
    if (!c || !r.IntersectRect(rc, m_rcWindow)) return nullptr;
    return c->OnGetRenderTarget(r, flags);
}

void SWindow::ReleaseRenderTarget(IRenderTarget* rt) {
    if (ISwndContainer* c = GetContainer(); c && rt) c->OnReleaseRenderTarget(rt);
}

// ---- attributes ----

HRESULT SWindow::AfterAttribute(const SStringW& name, const SStringW&, BOOL bLoading, HRESULT hr) {
    // A font set at run time is made again at the next use.
    if (SUCCEEDED(hr) && name.Left(4).CompareNoCase(L"font") == 0)
        for (auto& f : m_fonts) f = nullptr;
    // Handlers choose by their result: S_OK asks for a redraw here, while S_FALSE means success
    // without one. During loading neither draws.
    if (!bLoading && hr == S_OK) Invalidate();
    return hr;
}

// One value fills all four places, and two alternate, so "4,8" gives 4, 8, 4, 8. Any other count
// except four fails. Parsing goes into t, so out keeps its old values on failure.
bool SWindow::ParseRect4(const SStringW& v, SLayoutSize out[4]) {
    std::vector<SStringW> parts;
    SplitString(v, L',', parts);
    SLayoutSize t[4];
    if (parts.size() == 1) {
        if (!t[0].parse(parts[0])) return false;
        t[1] = t[2] = t[3] = t[0];
    } else if (parts.size() == 2) {
        if (!t[0].parse(parts[0]) || !t[1].parse(parts[1])) return false;
        t[2] = t[0], t[3] = t[1];
    } else if (parts.size() == 4) {
        for (int i = 0; i < 4; ++i)
            if (!t[i].parse(parts[static_cast<size_t>(i)])) return false;
    } else {
        return false;
    }
    for (int i = 0; i < 4; ++i) out[i] = t[i];
    return true;
}

// A malformed value leaves the old position in place. After loading, a relayout is requested here,
// and S_FALSE saves the extra redraw in AfterAttribute.
HRESULT SWindow::OnAttrPos(const SStringW& v, BOOL loading) {
    SPosItems p;
    if (!p.parse(v)) {
        ZWLOG(LOG_LEVEL_WARN, L"malformed pos \"%s\" on %s", v.c_str(), m_strName.c_str());
        return E_INVALIDARG;
    }
    m_pos = p;
    if (!loading) RequestRelayout();
    return S_FALSE;
}

HRESULT SWindow::OnAttrOffset(const SStringW& v, BOOL loading) {
    std::vector<SStringW> parts;
    double x, y;
    if (SplitString(v, L',', parts) != 2 || !StrToDouble(parts[0], x) || !StrToDouble(parts[1], y))
        return E_INVALIDARG;
    m_fOffsetX = x, m_fOffsetY = y;
    if (!loading) RequestRelayout();
    return S_FALSE;
}

// Both parts must parse before either is stored, so "100" alone or a bad height changes nothing.
HRESULT SWindow::OnAttrSize(const SStringW& v, BOOL loading) {
    std::vector<SStringW> parts;
    SLayoutSize w, h;
    if (SplitString(v, L',', parts) != 2 || !w.parseSizeAttr(parts[0]) || !h.parseSizeAttr(parts[1]))
        return E_INVALIDARG;
    m_width = w, m_height = h;
    if (!loading) RequestRelayout();
    return S_FALSE;
}

HRESULT SWindow::OnAttrWidth(const SStringW& v, BOOL loading) {
    SLayoutSize s;
    if (!s.parseSizeAttr(v)) return E_INVALIDARG;
    m_width = s;
    if (!loading) RequestRelayout();
    return S_FALSE;
}

HRESULT SWindow::OnAttrHeight(const SStringW& v, BOOL loading) {
    SLayoutSize s;
    if (!s.parseSizeAttr(v)) return E_INVALIDARG;
    m_height = s;
    if (!loading) RequestRelayout();
    return S_FALSE;
}

HRESULT SWindow::OnAttrMargin(const SStringW& v, BOOL) {
    return ParseRect4(v, m_margin) ? S_OK : E_INVALIDARG;
}

HRESULT SWindow::OnAttrPadding(const SStringW& v, BOOL) {
    return ParseRect4(v, m_padding) ? S_OK : E_INVALIDARG;
}

HRESULT SWindow::OnAttrExtend(const SStringW& v, BOOL) {
    return ParseRect4(v, m_extend) ? S_FALSE : E_INVALIDARG;
}

// Names are compared without regard to case, and an empty value selects the absolute layout. An
// unknown name keeps the current type.
HRESULT SWindow::OnAttrLayout(const SStringW& v, BOOL) {
    if (v.CompareNoCase(L"vbox") == 0)
        m_layoutType = kLayoutVBox;
    else if (v.CompareNoCase(L"hbox") == 0)
        m_layoutType = kLayoutHBox;
    else if (v.CompareNoCase(L"grid") == 0 || v.CompareNoCase(L"gridLayout") == 0)
        m_layoutType = kLayoutGrid;
    else if (v.CompareNoCase(L"soui") == 0 || v.IsEmpty())
        m_layoutType = kLayoutAbsolute;
    else
        return E_INVALIDARG;
    return S_FALSE;
}

HRESULT SWindow::OnAttrInterval(const SStringW& v, BOOL) {
    // Unlike a bad position or size, a malformed interval resets the field to its default before
    // the error is returned.
    return m_interval.parse(v) ? S_FALSE : (m_interval = SLayoutSize(), E_INVALIDARG);
}

HRESULT SWindow::OnAttrXInterval(const SStringW& v, BOOL) {
    return m_xInterval.parse(v) ? S_FALSE : (m_xInterval = SLayoutSize(), E_INVALIDARG);
}

HRESULT SWindow::OnAttrYInterval(const SStringW& v, BOOL) {
    return m_yInterval.parse(v) ? S_FALSE : (m_yInterval = SLayoutSize(), E_INVALIDARG);
}

HRESULT SWindow::OnAttrVisible(const SStringW& v, BOOL loading) {
    int n;
    if (!StrToIntEx(v, n)) return E_INVALIDARG;
    if (loading) {
        // While loading, flag and state bit are set together by hand, as SetVisible would do, but
        // without events, WM_SHOWWINDOW or a relayout.
        m_bVisible = n != 0;
        if (!m_bVisible) m_dwState |= WndState_Invisible;
    } else {
        SetVisible(n != 0, TRUE);
    }
    return S_FALSE;
}

HRESULT SWindow::OnAttrEnable(const SStringW& v, BOOL loading) {
    int n;
    if (!StrToIntEx(v, n)) return E_INVALIDARG;
    if (loading) {
        // Only this window's bit is set while loading; IsDisabled(TRUE) still finds it from any
        // descendant.
        if (!n) m_dwState |= WndState_Disable;
    } else {
        EnableWindow(n != 0, TRUE);
    }
    return S_FALSE;
}

HRESULT SWindow::OnAttrText(const SStringW& v, BOOL loading) {
    if (loading) {
        m_strText = v;
        // Loading needs the translated text but not the redraw and relayout that SetWindowText
        // adds.
        OnLanguageChanged();
    } else {
        SetWindowText(v);
    }
    return S_FALSE;
}

HRESULT SWindow::OnAttrSkin(const SStringW& v, BOOL) {
    SSkinObj* s = FetchSkin(v);
    // An unknown skin leaves the present one and its name untouched.
    if (!s) {
        ZWLOG(LOG_LEVEL_WARN, L"skin %s not found", v.c_str());
        return E_INVALIDARG;
    }
    m_strSkin = v;
    m_pBgSkin = s;
    return S_OK;
}

}  // namespace SOUI
