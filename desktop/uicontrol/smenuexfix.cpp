/*
 * Shows popup menus built from XML or by code. Each level is a popup host window holding one root
 * window whose children are items and separators, and an item may own a submenu of the same kind.
 * TrackPopupMenu creates or joins the run behind g_run, shows the menu and pumps messages until
 * the run ends, the foreground window changes or WM_QUIT arrives. ShowMenu puts a menu on the
 * run's stack, HideMenu takes it off, and keys go to the top one. Item events reach _HandleEvent,
 * which opens a submenu or ends the run with the item's id. Loading must come before tracking.
 */
#include "desktop/uicontrol/smenuexfix.h"

#include <algorithm>
#include <cwctype>

#include "desktop/uicontrol/smenuplace.h"
#include "platform/soui/core/sapp.h"
#include "platform/soui/core/sbackend.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/sstrutil.h"

using namespace SOUI;

namespace {

// The run in progress, or null. It owns no reference: the SAutoRefPtr in TrackPopupMenu keeps the
// object alive, and OnFinalRelease clears this pointer.
SMenuExRunData* g_run = nullptr;

bool IsItemTag(const char* name) {
    return std::string(name) == "menuItemFix";
}
bool IsSepTag(const char* name) {
    return std::string(name) == "sep";
}

// An empty name gives null instead of a lookup, so a menu without an icon skin simply draws no
// icons.
SSkinObj* SkinByName(const SStringW& name, int scale) {
    return name.IsEmpty() ? nullptr : GetSkinByName(name, scale);
}

}  // namespace

// ---- run ----

SMenuExRunData* SMenuExRunData::Current() {
    return g_run;
}

// Removes the menu wherever it stands in the stack, not just at the top. A menu that is not listed
// is ignored, so HideMenu and the destructor can both call this.
void SMenuExRunData::Pop(SMenuExFix* menu) {
    auto it = std::find(m_stack.begin(), m_stack.end(), menu);
    if (it != m_stack.end()) m_stack.erase(it);
}

bool SMenuExRunData::IsMenuWindow(HWND hWnd) const {
    return MenuOf(hWnd) != nullptr;
}

// Finds menus on the stack only, so a loaded but hidden menu gives null. A null handle matches
// nothing, not even a menu that has no window.
SMenuExFix* SMenuExRunData::MenuOf(HWND hWnd) const {
    for (SMenuExFix* m : m_stack)
        if (hWnd && m->m_hWnd == hWnd) return m;
    return nullptr;
}

// Clears g_run before the delete, and only if it still points here, so Current() cannot return a
// dead run or lose a newer one.
void SMenuExRunData::OnFinalRelease() {
    if (g_run == this) g_run = nullptr;
    delete this;
}

// ---- root ----

SMenuExRootFix::SMenuExRootFix(SMenuExFix* menu) : m_pMenu(menu) {
    m_iconX = SLayoutSize(0, SLayoutSize::px);
    m_iconY = SLayoutSize(0, SLayoutSize::px);
}

// The name reference is one of the skin name fields. All skins are looked up again at once, so
// children that exist already get the new one too.
HRESULT SMenuExRootFix::SetSkinName(SStringW& name, const SStringW& v) {
    name = v;
    FetchSkins();
    return S_OK;
}

// Parses into a local first, so a malformed value leaves the old size untouched.
HRESULT SMenuExRootFix::ReadSize(SLayoutSize& out, const SStringW& v) {
    SLayoutSize s;
    if (!s.parse(v)) return E_INVALIDARG;
    out = s;
    return S_OK;
}

// Takes "x" or "x,y": "4,6" sets both, while "4" sets x and leaves y at -1000 px. Both halves are
// parsed before either is stored, so one bad half changes nothing.
HRESULT SMenuExRootFix::OnAttrIconPos(const SStringW& v, BOOL) {
    std::vector<SStringW> parts;
    int n = SplitString(v, L',', parts);
    SLayoutSize x, y(-1000.0f, SLayoutSize::px);
    if (n < 1 || n > 2 || !x.parse(parts[0]) || (n == 2 && !y.parse(parts[1]))) return E_INVALIDARG;
    m_iconX = x;
    m_iconY = y;
    return S_OK;
}

HRESULT SMenuExRootFix::OnAttrContextHelpId(const SStringW& v, BOOL) {
    int id = 0;
    if (!StrToIntEx(v, id)) return E_INVALIDARG;
    m_nContextHelpId = id;
    return S_FALSE;
}

CPoint SMenuExRootFix::IconPosPx() const {
    return CPoint(m_iconX.toPixelSize(GetScale()), m_iconY.toPixelSize(GetScale()));
}

// Resolves the skin names at the current scale. Item and separator skins are pushed into the
// children, which keep their own pointer; check, arrow and icon skins are read from the root at
// paint time and need no push. The icon skin has no built-in fallback.
void SMenuExRootFix::FetchSkins() {
    int scale = GetScale();
    // Built-in skins stand in for the ones not named.
    m_itemSkin = m_strItemSkin.IsEmpty() ? GetBuiltinSkin(27, 100) : SkinByName(m_strItemSkin, scale);
    m_checkSkin = m_strCheckSkin.IsEmpty() ? GetBuiltinSkin(23, 100) : SkinByName(m_strCheckSkin, scale);
    m_sepSkin = m_strSepSkin.IsEmpty() ? GetBuiltinSkin(24, 100) : SkinByName(m_strSepSkin, scale);
    m_arrowSkin = m_strArrowSkin.IsEmpty() ? GetBuiltinSkin(25, 100) : SkinByName(m_strArrowSkin, scale);
    m_iconSkin = SkinByName(m_strIconSkin, scale);
    for (SWindow* c = GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) {
        // The separator must be tested first: SMenuExSep derives from SMenuExItemFix, so the
        // second cast would match it as well and give it the item skin.
        if (auto* sep = dynamic_cast<SMenuExSep*>(c))
            sep->SetItemBgSkin(m_sepSkin);
        else if (auto* item = dynamic_cast<SMenuExItemFix*>(c))
            item->SetItemBgSkin(m_itemSkin);
    }
}

// Named skins are looked up by scale, so the cached pointers have to be renewed. The base call
// goes first because FetchSkins reads the scale through GetScale.
void SMenuExRootFix::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    FetchSkins();
}

// Gives a submenu built in code the look of its parent menu, as it has no XML to take it from.
// Item, check, separator, arrow and icon skins travel as names and are resolved by the final
// FetchSkins at the target's own scale; the background skin is copied as a pointer as well.
void SMenuExRootFix::CopyStyleTo(SMenuExRootFix* other) const {
    other->m_strItemSkin = m_strItemSkin;
    other->m_strCheckSkin = m_strCheckSkin;
    other->m_strSepSkin = m_strSepSkin;
    other->m_strArrowSkin = m_strArrowSkin;
    other->m_strIconSkin = m_strIconSkin;
    other->m_itemHeight = m_itemHeight;
    other->m_iconBarWidth = m_iconBarWidth;
    other->m_textOffset = m_textOffset;
    other->m_iconX = m_iconX;
    other->m_iconY = m_iconY;
    other->m_minWidth = m_minWidth;
    other->m_subMenuOffset = m_subMenuOffset;
    for (int i = 0; i < 4; ++i) other->m_margin[i] = m_margin[i];
    other->m_crBg = m_crBg;
    for (int i = 0; i < 4; ++i) other->m_crText[i] = m_crText[i];
    other->m_strFont[0] = m_strFont[0];
    other->m_strSkin = m_strSkin;
    other->m_pBgSkin = m_pBgSkin;
    other->FetchSkins();
}

BOOL SMenuExRootFix::InitFromXml(pugi::xml_node node) {
    if (!node) return FALSE;
    // A submenu takes the top menu's attributes first.
    pugi::xml_node top = node.root().first_child();
    // The top menu skips this, since the base call applies its attributes anyway. For a submenu,
    // the node's own attributes are applied later by the base call and so override the inherited
    // ones.
    if (top && top != node) {
        for (pugi::xml_attribute a : top.attributes())
            SetAttribute(SStringW(Utf8ToWide(a.name())), SStringW(Utf8ToWide(a.value())), TRUE);
    }
    // Needed before the base call, because CreateChildren passes m_itemSkin and m_sepSkin to the
    // constructors of the children.
    FetchSkins();
    BOOL ok = SWindow::InitFromXml(node);
    // The root shows no text of its own, so anything the base call took from the node as window
    // text is dropped.
    SetWindowText(SStringW());
    FetchSkins();
    return ok;
}

// Only item and separator tags become children; other elements are skipped. Each child is inserted
// before it reads its XML, so its Root() already works while it loads.
BOOL SMenuExRootFix::CreateChildren(pugi::xml_node node) {
    for (pugi::xml_node it : node.children()) {
        if (it.type() != pugi::node_element) continue;
        SMenuExItemFix* child = nullptr;
        if (IsItemTag(it.name()))
            child = new SMenuExItemFix(m_pMenu, m_itemSkin);
        else if (IsSepTag(it.name()))
            child = new SMenuExSep(m_pMenu, m_sepSkin);
        else
            continue;
        InsertChild(child);
        child->InitFromXml(it);
        // Has to follow InitFromXml: only colours the item's own attributes left unset are filled
        // in.
        child->InheritTextColours(m_crText);
        child->SDispatchMessage(WM_CREATE);
    }
    return TRUE;
}

// Measures the menu as a column: the widest child gives the width and the child heights add up,
// then the margins are added.
CSize SMenuExRootFix::GetDesiredSize(int, int) {
    int width = 0, height = 0;
    for (SWindow* c = GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) {
        CSize sz = c->GetDesiredSize(-1, -1);
        // Separators report a width of 10000 to mean "as wide as the menu". Leaving out widths of
        // 2000 and more keeps them from stretching it.
        if (sz.cx < 2000) width = std::max(width, static_cast<int>(sz.cx));
        height += sz.cy;
    }
    int scale = GetScale();
    width += m_margin[0].toPixelSize(scale) + m_margin[2].toPixelSize(scale);
    height += m_margin[1].toPixelSize(scale) + m_margin[3].toPixelSize(scale);
    // A fixed width can only narrow the menu, and the minimum has the last word. With 350 of
    // content, a fixed width of 200 and a minimum of 240, this line gives 200 and the next one
    // 240.
    if (m_width.isFixed()) width = std::min(width, m_width.toPixelSize(scale));
    width = std::max(width, m_minWidth.toPixelSize(scale));
    return CSize(width, height);
}

CRect SMenuExRootFix::GetChildrenLayoutRect() const {
    return GetClientRect();
}

// Stacks the children from the top, each as wide as the root whatever width it asked for. A hidden
// item reports an empty size and so leaves no gap.
void SMenuExRootFix::UpdateChildrenPosition() {
    CRect rc = GetChildrenLayoutRect();
    int y = rc.top;
    for (SWindow* c = GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) {
        CSize sz = c->GetDesiredSize(rc.Width(), -1);
        c->OnRelayout(CRect(rc.left, y, rc.right, y + sz.cy));
        y += sz.cy;
    }
}

// ---- items ----

SMenuExItemFix::SMenuExItemFix(SMenuExFix* menu, SSkinObj* bgSkin) : m_pOwnerMenu(menu), m_bgSkin(bgSkin) {
    m_uAlign = DT_LEFT;
    m_uVAlign = DT_VCENTER;
    // Asks for the hover and leave events with which _HandleEvent times the opening of submenus.
    m_bTrackMouseEvent = true;
}

SMenuExItemFix::~SMenuExItemFix() = default;

// Takes ownership; a submenu the item had before is destroyed, which also takes it off the run's
// stack.
void SMenuExItemFix::SetSubMenu(std::unique_ptr<SMenuExFix> sub) {
    m_pSubMenu = std::move(sub);
}

// Null while the item has no parent or the parent is not a menu root, so callers test the result.
SMenuExRootFix* SMenuExItemFix::Root() const {
    return dynamic_cast<SMenuExRootFix*>(GetParent());
}

// Keeps the first character only, and an empty value clears the key. OnKeyDown compares it without
// regard to case.
HRESULT SMenuExItemFix::OnAttrHotKey(const SStringW& v, BOOL) {
    m_cHotKey = v.IsEmpty() ? 0 : v[0];
    return S_FALSE;
}

// Splits the child elements in two: menu tags belong to the submenu, and all others become
// ordinary child windows inside the item. The submenu is then loaded from this same node, whose
// menu tags it reads itself. Separators alone do not create one.
BOOL SMenuExItemFix::CreateChildren(pugi::xml_node node) {
    SApplication* app = SApplication::getSingletonPtr();
    bool hasSub = false;
    for (pugi::xml_node it : node.children()) {
        if (it.type() != pugi::node_element) continue;
        if (IsItemTag(it.name()) || IsSepTag(it.name())) {
            hasSub = hasSub || IsItemTag(it.name());
            continue;
        }
        if (!app) continue;
        SObject* obj = app->CreateWindowByName(SStringW(Utf8ToWide(it.name())).c_str());
        auto* child = dynamic_cast<SWindow*>(obj);
        if (!child) {
            // The factory may return an object that is not a window; it is released here because
            // no parent takes it over.
            if (obj) obj->Release();
            continue;
        }
        InsertChild(child);
        child->InitFromXml(it);
        child->SDispatchMessage(WM_CREATE);
    }
    if (hasSub && m_pOwnerMenu) {
        auto sub = std::make_unique<SMenuExFix>(this);
        // The submenu is kept only if it loaded; otherwise the unique_ptr destroys it and the item
        // behaves as a plain one.
        if (sub->LoadMenuFromNode(node, m_pOwnerMenu->GetParentWnd())) m_pSubMenu = std::move(sub);
    }
    return TRUE;
}

// CR_INVALID marks a colour the item did not set itself, so explicit colours survive.
void SMenuExItemFix::InheritTextColours(const COLORREF* colours) {
    for (int i = 0; i < 4; ++i)
        if (m_crText[i] == CR_INVALID) m_crText[i] = colours[i];
}

// Picks the skin frame by priority: disabled beats pressed or checked, which beats hover.
// WndState_Check is also the highlight set by SetCheckItem, so a highlighted item uses frame 2
// even with the mouse over it.
int SMenuExItemFix::BackgroundState() const {
    DWORD st = GetState();
    if (st & WndState_Disable) return 3;
    if (st & (WndState_PushDown | WndState_Check)) return 2;
    if (st & WndState_Hover) return 1;
    return 0;
}

CSize SMenuExItemFix::GetDesiredSize(int wParent, int hParent) {
    if (!IsVisible()) return CSize();
    SMenuExRootFix* root = Root();
    CSize sz = SWindow::GetDesiredSize(wParent, hParent);
    int scale = GetScale();
    // Adds the space GetTextRect later takes away, so the two must change together. With text 80
    // wide, an icon bar of 28, an offset of 4 and an arrow of 12, the item asks for 124, and
    // GetTextRect gives 32 to 112, again 80. A fixed width is used as it is.
    if (!m_width.isFixed() && root) {
        sz.cx += root->IconBarWidthPx() + root->TextOffsetPx();
        if (m_pSubMenu && root->ArrowSkin()) sz.cx += root->ArrowSkin()->GetSkinSize().cx;
    }
    if (m_height.isFixed())
        sz.cy = m_height.toPixelSize(scale);
    else if (root)
        sz.cy = root->ItemHeightPx();
    return sz;
}

// Leaves out the icon bar and text offset on the left and, for an item with a submenu, the arrow
// on the right.
CRect SMenuExItemFix::GetTextRect() const {
    CRect rc = GetClientRect();
    if (SMenuExRootFix* root = Root()) {
        rc.left += root->IconBarWidthPx() + root->TextOffsetPx();
        if (m_pSubMenu && root->ArrowSkin()) rc.right -= root->ArrowSkin()->GetSkinSize().cx;
    }
    return rc;
}

BOOL SMenuExItemFix::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    if (uMsg == WM_ERASEBKGND) {
        if (m_bgSkin) {
            int state = BackgroundState();
            // A skin may have fewer frames than there are states: with three frames, the disabled
            // state 3 falls back to frame 0.
            if (state >= m_bgSkin->GetStates()) state = 0;
            m_bgSkin->Draw(reinterpret_cast<IRenderTarget*>(wParam), GetClientRect(), state);
        }
        // Reported as handled even without a skin, so the base class does not erase the background
        // itself.
        lResult = 1;
        return TRUE;
    }
    return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

// The base class paints first; the mark or icon and the submenu arrow go on top, in the space
// GetTextRect keeps free.
void SMenuExItemFix::OnPaint(IRenderTarget* rt) {
    SWindow::OnPaint(rt);
    SMenuExRootFix* root = Root();
    if (!root) return;
    CRect rc = GetClientRect();
    CPoint pos = root->IconPosPx();
    CRect bar(rc.left + pos.x, rc.top, rc.left + root->IconBarWidthPx(), rc.bottom);
    // Positions an image at the icon's x. When centred, a 16 high image in an item 24 high with
    // its top at 40 starts at 40 + (24 - 16) / 2 = 44; otherwise the icon's y counts from the
    // item's top.
    auto place = [&](CSize sz) {
        int top = root->IconCentredVertically() ? rc.top + (rc.Height() - sz.cy) / 2 : rc.top + pos.y;
        return CRect(bar.left, top, bar.left + sz.cx, top + sz.cy);
    };
    // A check or radio mark takes the place of the icon, so an item that has both shows the mark
    // alone.
    if ((m_bCheck || m_bRadio) && root->CheckSkin()) {
        SSkinObj* mark = root->CheckSkin();
        int frame = m_bCheck ? 0 : (IsChecked() ? 1 : 2);
        mark->Draw(rt, place(mark->GetSkinSize()), frame);
    } else if (root->IconSkin() && m_iIcon >= 0) {
        SSkinObj* icon = root->IconSkin();
        icon->Draw(rt, place(icon->GetSkinSize()), m_iIcon);
    }
    if (m_pSubMenu && root->ArrowSkin()) {
        SSkinObj* arrow = root->ArrowSkin();
        CSize sz = arrow->GetSkinSize();
        int top = rc.top + (rc.Height() - sz.cy) / 2;
        // Frame 1 is drawn under the mouse, so an arrow skin needs two frames.
        arrow->Draw(rt, CRect(rc.right - sz.cx, top, rc.right, top + sz.cy),
                    (GetState() & WndState_Hover) ? 1 : 0);
    }
}

// The disabled state is what makes ShowSubMenu pass over separators when it looks for the first
// item to highlight. Without mouse tracking they also start no hover handling.
SMenuExSep::SMenuExSep(SMenuExFix* menu, SSkinObj* bgSkin) : SMenuExItemFix(menu, bgSkin) {
    m_dwState |= WndState_Disable;
    m_bTrackMouseEvent = false;
}

// The width of 10000 stands for the full menu width and is ignored when the root measures itself.
// The height is the fixed one, or the skin's but at least 1, plus the vertical margins: a 2 high
// skin with margins of 3 and 3 gives 8.
CSize SMenuExSep::GetDesiredSize(int, int) {
    int scale = GetScale();
    int h = 0;
    if (m_height.isFixed())
        h = m_height.toPixelSize(scale);
    else if (m_bgSkin)
        h = std::max(1, static_cast<int>(m_bgSkin->GetSkinSize().cy));
    h += m_margin[1].toPixelSize(scale) + m_margin[3].toPixelSize(scale);
    return CSize(10000, h);
}

// Left empty so that a separator shows its background alone, without text, mark or arrow.
void SMenuExSep::OnPaint(IRenderTarget*) {}

BOOL SMenuExSep::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    if (uMsg == WM_ERASEBKGND) {
        // Frame 0 regardless of state, since BackgroundState would answer 3 for a disabled
        // separator.
        if (m_bgSkin) m_bgSkin->Draw(reinterpret_cast<IRenderTarget*>(wParam), GetClientRect(), 0);
        lResult = 1;
        return TRUE;
    }
    return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

// ---- the menu ----

SMenuExFix::SMenuExFix(SMenuExItemFix* parentItem) : m_pParentItem(parentItem) {}

// Leaves the run's stack before the window goes, so that MenuOf and Top cannot return a destroyed
// menu during a run.
SMenuExFix::~SMenuExFix() {
    if (SMenuExRunData* run = SMenuExRunData::Current()) run->Pop(this);
    if (IsWindow()) DestroyWindow();
}

// The resource is "type:name" or just a name, for which the type is SMENUEX: "XML:popup" loads
// popup of type XML, and "popup" loads it as SMENUEX. Parts after the second are ignored.
bool SMenuExFix::LoadMenu(const SStringW& resId, HWND parent) {
    SStringW type, name;
    std::vector<SStringW> parts;
    int n = SplitString(resId, L':', parts);
    if (n <= 0) return false;
    if (n == 1) {
        type = L"SMENUEX";
        name = parts[0];
    } else {
        type = parts[0];
        name = parts[1];
    }
    SApplication* app = SApplication::getSingletonPtr();
    m_doc.reset();
    if (!app || !app->LoadXmlDocment(m_doc, name, type)) return false;
    return LoadMenuFromNode(m_doc.document_element(), parent);
}

// Builds one menu level: a small host description made in memory, the popup window, then the root
// filled from the node. The node is a menuRootFix or, for a submenu, the parent's item element.
// Items load their own submenus the same way, so the whole tree exists after the top call. A menu
// that already has a window refuses to load again.
bool SMenuExFix::LoadMenuFromNode(pugi::xml_node node, HWND parent) {
    if (IsWindow() || !node) return false;
    if (!IsItemTag(node.name()) && std::string(node.name()) != "menuRootFix") return false;
    pugi::xml_document desc;
    pugi::xml_node host = desc.append_child("SOUI");
    host.append_attribute("translucent") = "1";
    // The translation context comes from the node for a top menu and from the parent item for a
    // submenu, so nested texts are translated in the same context.
    if (!m_pParentItem) {
        if (pugi::xml_attribute ctx = node.attribute("trCtx")) host.append_attribute("trCtx") = ctx.value();
    } else {
        std::string ctx = WideToUtf8(m_pParentItem->GetTrCtx().sv());
        if (!ctx.empty()) host.append_attribute("trCtx") = ctx.c_str();
    }
    host.append_child("root");
    InitFromXml(host);
    m_hParent = parent;
    // Created empty and hidden; ShowMenu gives it size and place. WS_EX_NOACTIVATE matters to
    // RunMenuLoop, which stops as soon as the foreground window is no longer the tracked one.
    if (!Create(parent, WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, 0, 0, 0, 0))
        return false;
    m_pMenuRoot = new SMenuExRootFix(this);
    m_root->InsertChild(m_pMenuRoot);
    m_pMenuRoot->InitFromXml(node);
    m_pMenuRoot->SDispatchMessage(WM_CREATE);
    return IsWindow() != FALSE;
}

// Outside a run there is no chosen scale, and 100 is used.
int SMenuExFix::GetMenuScale() const {
    SMenuExRunData* run = SMenuExRunData::Current();
    return run ? run->GetScale() : 100;
}

SStringW SMenuExFix::GetTranslatorContext() const {
    if (m_pParentItem) return m_pParentItem->GetTrCtx();
    return GetHostAttr().trCtx;
}

// The message carries the SMenuExFix pointer in wParam, not an HMENU. It is sent, not posted, so
// the owner can change the items before the menu is measured.
void SMenuExFix::SendInitPopup(SMenuExFix* menu, int index) {
    SMenuExRunData* run = SMenuExRunData::Current();
    if (run && ::SOUI::IsWindow(run->GetOwner()))
        ::SOUI::SendMessage(run->GetOwner(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), index);
}

// The order matters: the owner may edit the items first, then the scale is set, and only then is
// the size measured and placed. The flag keeps the owner from being told again at the next
// showing.
void SMenuExFix::ShowMenu(UINT flags, int x, int y) {
    if (!m_pMenuRoot) return;
    if (!m_bMenuInitialized) {
        SendInitPopup(this, 0);
        m_bMenuInitialized = true;
    }
    SetScale(GetMenuScale());
    CSize sz = m_pMenuRoot->GetDesiredSize(10000, 10000);
    m_pMenuRoot->Move(0, 0, sz.cx, sz.cy);
    // Stays empty for a top-level menu; for a submenu it is the parent menu's window rectangle,
    // which PlaceMenu receives along with the offset.
    CRect parentRc;
    if (m_pParentItem && m_pParentItem->GetOwnerMenu())
        m_pParentItem->GetOwnerMenu()->GetWindowRect(&parentRc);
    HMONITOR mon = MonitorFromPoint(CPoint(x, y), MONITOR_DEFAULTTONEAREST);
    MONITORINFO info;
    GetMonitorInfo(mon, &info);
    int offset = m_pParentItem ? m_pMenuRoot->SubMenuOffsetPx() : 0;
    CRect rc = PlaceMenu(sz, CPoint(x, y), flags, info.rcWork, m_pParentItem != nullptr, offset, parentRc);
    SetWindowPos(HWND_TOPMOST, rc.left, rc.top, rc.Width(), rc.Height(), SWP_SHOWWINDOW | SWP_NOACTIVATE);
    m_pMenuRoot->Invalidate();
    // From here on the menu gets the redirected keys, and presses on it count as inside the menu.
    if (SMenuExRunData* run = SMenuExRunData::Current()) run->Push(this);
}

// Keeps at most one highlighted item per menu, clearing the old one first. Null removes the
// highlight.
void SMenuExFix::SetCheckItem(SMenuExItemFix* item) {
    if (m_pCheckItem == item) return;
    if (m_pCheckItem) m_pCheckItem->ModifyState(0, WndState_Check, TRUE);
    m_pCheckItem = item;
    if (item) item->ModifyState(WndState_Check, 0, TRUE);
}

// Closes open submenus from the inside out. A hidden menu returns at once, so TrackPopupMenu can
// call this after the loop even if a press outside has already hidden the menu. With
// keepParentHighlight the parent item stays highlighted, as after Escape; otherwise the parent
// menu loses its highlight too.
void SMenuExFix::HideMenu(bool keepParentHighlight) {
    if (!IsWindowVisible()) return;
    if (m_pCheckItem && m_pCheckItem->GetSubMenu()) m_pCheckItem->GetSubMenu()->HideMenu(true);
    ShowWindow(SW_HIDE);
    SetCheckItem(nullptr);
    KillTimer(kSubMenuTimer);
    m_pHoverItem = nullptr;
    if (SMenuExRunData* run = SMenuExRunData::Current()) run->Pop(this);
    if (m_pParentItem && !keepParentHighlight && m_pParentItem->GetOwnerMenu())
        m_pParentItem->GetOwnerMenu()->SetCheckItem(nullptr);
}

// Opens the item's submenu on a click, the Right key or the hover timer. The timer is stopped
// first so that it cannot fire again for a submenu already opened by other means.
void SMenuExFix::ShowSubMenu(SMenuExItemFix* item, bool selectFirst) {
    KillTimer(kSubMenuTimer);
    SMenuExFix* sub = item ? item->GetSubMenu() : nullptr;
    if (!sub || !m_pMenuRoot) return;
    if (!sub->m_bMenuInitialized) {
        int index = 0;
        // Counts the siblings in front: the third child gets index 2. Setting the flag here stops
        // ShowMenu from sending the message again with index 0.
        for (SWindow* c = item->GetWindow(GSW_PREVSIBLING); c; c = c->GetWindow(GSW_PREVSIBLING)) ++index;
        SendInitPopup(sub, index);
        sub->m_bMenuInitialized = true;
    }
    // Only one submenu stays open per level. The highlight is left alone here because SetCheckItem
    // moves it below.
    if (m_pCheckItem && m_pCheckItem != item && m_pCheckItem->GetSubMenu())
        m_pCheckItem->GetSubMenu()->HideMenu(true);
    // The submenu is anchored at the menu's right edge, level with the item's top, converted to
    // screen coordinates.
    CRect rcRoot = m_pMenuRoot->GetWindowRect(), rcItem = item->GetWindowRect();
    CPoint topRight(rcRoot.right, rcItem.top);
    ClientToScreen(&topRight);
    SetCheckItem(item);
    sub->SetOwner(m_hWnd);
    // An open submenu is not placed again, but the Right key can still move the highlight into it
    // below.
    if (!sub->IsWindowVisible()) sub->ShowMenu(0, topRight.x, topRight.y);
    if (selectFirst && sub->m_pMenuRoot) {
        for (SWindow* c = sub->m_pMenuRoot->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) {
            auto* it = dynamic_cast<SMenuExItemFix*>(c);
            if (it && !it->IsDisabled() && it->IsVisible()) {
                sub->SetCheckItem(it);
                break;
            }
        }
    }
}

// Moves the highlight one way with wrap-around, passing over separators and disabled or hidden
// items.
void SMenuExFix::MoveHighlight(int step) {
    if (!m_pMenuRoot) return;
    std::vector<SMenuExItemFix*> items;
    for (SWindow* c = m_pMenuRoot->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING))
        if (auto* it = dynamic_cast<SMenuExItemFix*>(c)) items.push_back(it);
    if (items.empty()) return;
    int n = static_cast<int>(items.size());
    int cur = -1;
    for (int i = 0; i < n; ++i)
        if (items[i] == m_pCheckItem) cur = i;
    // Without a highlight the start lies just outside the list, so Down lands on item 0 and Up on
    // item n - 1.
    int pos = cur < 0 ? (step > 0 ? -1 : n) : cur;
    // At most n steps, so a menu with nothing to select leaves the highlight as it was.
    for (int tries = 0; tries < n; ++tries) {
        // C++ gives a negative remainder for negative values, hence the added n: with 5 items,
        // going up from 0 gives (-1 + 5) % 5 = 4.
        pos = ((pos + step) % n + n) % n;
        SMenuExItemFix* it = items[pos];
        if (!it->IsDisabled() && it->IsVisible() && !dynamic_cast<SMenuExSep*>(it)) {
            if (m_pCheckItem && m_pCheckItem->GetSubMenu()) m_pCheckItem->GetSubMenu()->HideMenu(true);
            SetCheckItem(it);
            return;
        }
    }
}

// Runs on the topmost open menu, because RunMenuLoop redirects key messages there.
void SMenuExFix::OnKeyDown(UINT vk) {
    SMenuExRunData* run = SMenuExRunData::Current();
    switch (vk) {
        case VK_RETURN:
            if (m_pCheckItem) m_pCheckItem->FireCommand();
            return;
        case VK_ESCAPE:
        case VK_LEFT:
            // A submenu closes (its parent item stays highlighted); the
            // top-level menu ends the run.
            if (m_pParentItem)
                HideMenu(true);
            else if (run)
                EndMenu(0);
            return;
        case VK_UP:
            MoveHighlight(-1);
            return;
        case VK_DOWN:
            MoveHighlight(1);
            return;
        case VK_RIGHT:
            if (m_pCheckItem && m_pCheckItem->GetSubMenu()) ShowSubMenu(m_pCheckItem, true);
            return;
        default:
            break;
    }
    // Virtual key codes for digits and letters equal their ASCII characters, the letters in upper
    // case. Both sides are lowered below, so the F key matches a hot key of "F" or "f". The first
    // match in child order wins.
    bool printable = (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z');
    if (!printable || !m_pMenuRoot) return;
    wchar_t key = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(vk)));
    for (SWindow* c = m_pMenuRoot->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) {
        auto* it = dynamic_cast<SMenuExItemFix*>(c);
        if (it && it->GetHotKey() &&
            std::towlower(static_cast<wint_t>(it->GetHotKey())) == static_cast<wint_t>(key)) {
            it->FireCommand();
            return;
        }
    }
}

void SMenuExFix::RunMenu(HWND tracked) {
    // Holds its own reference so the run outlives the loop. It can already have ended here if the
    // owner called EndMenu while handling WM_INITMENUPOPUP.
    SAutoRefPtr<SMenuExRunData> run(SMenuExRunData::Current());
    if (!run || run->IsEnded()) return;
    // A display grabs the pointer and keyboard for the menu while it runs:
    // without the grab, where the focus follows the pointer (an X server
    // without a window manager), the pointer entering the menu takes the
    // focus from the owner, which ends the menu under a click that comes
    // right after, and the click is lost.
    const HWND self = m_hWnd;
    GetWndBackend()->OnPopupTracking(self, true);
    RunMenuLoop(tracked, run);
    GetWndBackend()->OnPopupTracking(self, false);
}

// Ends in three ways: the foreground window changes, the run is marked ended, or WM_QUIT arrives.
// It hides nothing on the first and last; TrackPopupMenu does that afterwards.
void SMenuExFix::RunMenuLoop(HWND tracked, SMenuExRunData* run) {
    HWND lastMouse = nullptr;
    while (GetForegroundWindow() == tracked) {
        MSG msg;
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // As every hand-written loop: idle work first, then a short wait.
            SMessageLoop::GetCurrent()->RunIdleHandlers();
            // Idle handlers can end the run, so it is tested before waiting and once more after.
            if (run->IsEnded()) break;
            // The wait is limited so that the foreground test is repeated even when no message
            // comes.
            WaitMessageTimeout(kWaitStepMs);
            if (run->IsEnded()) break;
            continue;
        }
        bool quit = msg.message == WM_QUIT;
        if (!quit) {
            switch (msg.message) {
                case WM_LBUTTONDOWN:
                case WM_RBUTTONDOWN:
                case WM_NCLBUTTONDOWN:
                case WM_NCRBUTTONDOWN:
                case WM_LBUTTONDBLCLK:
                    if (SMenuExFix* menu = run->MenuOf(msg.hwnd)) {
                        SMenuExItemFix* open = menu->m_pCheckItem;
                        if (open && open->GetSubMenu() && open->GetSubMenu()->IsWindowVisible()) {
                            // A press inside the menu but outside the open item closes its submenu.
                            CPoint pt = PointFromLParam(msg.lParam);
                            if (!open->GetWindowRect().PtInRect(pt)) open->GetSubMenu()->HideMenu(false);
                        }
                    } else {
                        // A press outside all open menus cancels with id 0. The message is still
                        // dispatched below, so the window that was pressed receives it.
                        run->End(0);
                        HideMenu(false);
                    }
                    break;
                case WM_KEYDOWN:
                case WM_KEYUP:
                case WM_CHAR:
                case WM_SYSKEYDOWN:
                case WM_SYSKEYUP:
                case WM_IME_CHAR:
                    // Menus never take the focus, so keys arrive for another window; they are
                    // handed to the innermost open menu.
                    if (SMenuExFix* top = run->Top()) msg.hwnd = top->m_hWnd;
                    break;
                case WM_MOUSEMOVE:
                    // When the pointer changes windows, the menu it left is told so and can drop
                    // its hover state. Only menu windows are remembered, so other windows get no
                    // such message, and the handle is checked because that menu may be gone by
                    // now.
                    if (msg.hwnd != lastMouse) {
                        if (lastMouse && ::SOUI::IsWindow(lastMouse))
                            ::SOUI::SendMessage(lastMouse, WM_MOUSELEAVE);
                        lastMouse = run->IsMenuWindow(msg.hwnd) ? msg.hwnd : nullptr;
                    }
                    break;
                default:
                    break;
            }
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
        if (quit) {
            // The quit message was taken from the queue here, so it is posted again for the loop
            // that called the menu.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (run->IsEnded()) break;
    }
}

// Returns -1 if the menu is not loaded. With TPM_RETURNCMD it returns the run's command id;
// otherwise it sends the id to the owner as WM_COMMAND and returns 1.
int SMenuExFix::TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale) {
    if (!IsWindow()) return -1;
    SAutoRefPtr<SMenuExRunData> run;
    // A call made during a run joins it: the first caller's owner and scale stay in force.
    if (SMenuExRunData* cur = SMenuExRunData::Current()) {
        run = cur;
    } else {
        // Attach takes over the new object's first reference without adding one, so dropping run
        // below can release it.
        run.Attach(new SMenuExRunData(owner, scale > 0 ? scale : 100));
        g_run = run;
    }
    HWND refresh =
        (owner && ::SOUI::IsWindow(owner) && ::SOUI::IsWindowEnabled(owner)) ? owner : GetActiveWindow();
    // Climbs to the top-level window, since that is what GetForegroundWindow reports and
    // RunMenuLoop compares with.
    HWND tracked = refresh;
    while (tracked && ::SOUI::GetParent(tracked)) tracked = ::SOUI::GetParent(tracked);
    if (tracked) SetForegroundWindow(tracked);
    ShowMenu(flags, x, y);
    RunMenu(tracked);
    HideMenu(false);
    if (refresh && ::SOUI::IsWindow(refresh)) {
        // Posts a mouse move at the real pointer position, so the window under the closed menu can
        // update its hover state without waiting for the mouse to move.
        CPoint pt;
        GetCursorPos(&pt);
        ::SOUI::ScreenToClient(refresh, &pt);
        ::SOUI::PostMessage(refresh, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
    }
    // The id is read before the reference is dropped, since that may delete the run and clear
    // g_run. A menu opened from the owner's WM_COMMAND handler then starts a run of its own.
    int id = run->GetCmd();
    run = nullptr;
    if (flags & TPM_RETURNCMD) return id;
    // Only the low 16 bits are sent, so ids need to stay within 65535 here: 70000 would arrive as
    // 4464. TPM_RETURNCMD returns the whole number.
    if (owner && ::SOUI::IsWindow(owner))
        ::SOUI::SendMessage(owner, WM_COMMAND, static_cast<WPARAM>(LOWORD(static_cast<uintptr_t>(id))), 0);
    return 1;
}

// Only marks the run as ended; the loop notices and TrackPopupMenu hides the menus. The WM_NULL
// does nothing but wake a loop that is waiting.
void SMenuExFix::EndMenu(int id) {
    SMenuExRunData* run = SMenuExRunData::Current();
    if (!run) return;
    run->End(id);
    if (::SOUI::IsWindow(run->GetOwner()))
        ::SOUI::PostMessage(run->GetOwner(), WM_NULL);
    else
        ::SOUI::PostMessage(nullptr, WM_NULL);
}

BOOL SMenuExFix::_HandleEvent(EventArgs* evt) {
    auto* item = dynamic_cast<SMenuExItemFix*>(evt->sender);
    SMenuExRunData* run = SMenuExRunData::Current();
    // Events from controls placed inside an item go to the run's owner. The event pointer is valid
    // only during this SendMessage.
    if (!item) {
        if (run && ::SOUI::IsWindow(run->GetOwner()))
            return ::SOUI::SendMessage(run->GetOwner(), UM_MENUEVENT, 0, reinterpret_cast<LPARAM>(evt)) != 0;
        return FALSE;
    }
    switch (evt->GetID()) {
        // Hovering an item with a submenu starts the delay, after which WM_TIMER opens
        // m_pHoverItem; leaving the item cancels it.
        case EventSwndMouseHover::EventID:
            if (item->GetSubMenu()) {
                SetTimer(kSubMenuTimer, kSubMenuDelayMs);
                m_pHoverItem = item;
            }
            // Entering another item closes the open submenu and, through HideMenu(false), clears
            // this menu's highlight.
            if (m_pCheckItem && m_pCheckItem != item && m_pCheckItem->GetSubMenu())
                m_pCheckItem->GetSubMenu()->HideMenu(false);
            return FALSE;
        case EventSwndMouseLeave::EventID:
            if (item->GetSubMenu()) {
                KillTimer(kSubMenuTimer);
                m_pHoverItem = nullptr;
            }
            return FALSE;
        case EventCmd::EventID:
            // An item with a submenu opens it and never ends the run, whatever its id.
            if (item->GetSubMenu()) {
                ShowSubMenu(item, false);
                return TRUE;
            }
            // An id of 0 means the item has no command: clicking it leaves the menu open.
            if (item->GetID() != 0) {
                EndMenu(item->GetID());
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

BOOL SMenuExFix::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID) {
    if (dwMsgMapID == 0) {
        switch (uMsg) {
            case WM_MOUSEACTIVATE:
                // A click must not activate the menu, or the foreground window would change and
                // the loop would stop.
                lResult = MA_NOACTIVATE;
                return TRUE;
            case WM_TIMER:
                if (wParam == kSubMenuTimer) {
                    // The timer repeats by nature, so it is stopped at its first tick.
                    KillTimer(kSubMenuTimer);
                    if (m_pHoverItem) ShowSubMenu(m_pHoverItem, false);
                    lResult = 0;
                    return TRUE;
                }
                break;
            case WM_KEYDOWN:
                OnKeyDown(LOWORD(wParam));
                lResult = 0;
                return TRUE;
            default:
                break;
        }
    }
    return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

// ---- editing ----

namespace {
// Searches depth first in child order, so a match in an earlier item's submenu wins over a later
// item at this level. Separators are never returned.
SMenuExItemFix* FindById(SMenuExRootFix* root, int id) {
    if (!root) return nullptr;
    for (SWindow* c = root->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) {
        auto* it = dynamic_cast<SMenuExItemFix*>(c);
        if (!it) continue;
        if (it->GetID() == id && !dynamic_cast<SMenuExSep*>(it)) return it;
        if (it->GetSubMenu())
            if (SMenuExItemFix* sub = FindById(it->GetSubMenu()->GetMenuRoot(), id)) return sub;
    }
    return nullptr;
}
}  // namespace

// A position counts children of this menu alone, separators included, while an id is also looked
// for in the submenus.
SMenuExItemFix* SMenuExFix::GetMenuItem(int posOrId, UINT flags) {
    if (!m_pMenuRoot) return nullptr;
    if (flags & MF_BYPOSITION) {
        if (posOrId < 0) return nullptr;
        return dynamic_cast<SMenuExItemFix*>(m_pMenuRoot->GetChild(posOrId));
    }
    return FindById(m_pMenuRoot, posOrId);
}

// Makes an empty submenu from a one-node document of its own, then copies this menu's style into
// it. If loading fails the item stays without a submenu.
void SMenuExFix::InitSubMenu(SMenuExItemFix* item) {
    auto sub = std::make_unique<SMenuExFix>(item);
    sub->m_doc.append_child("menuRootFix");
    if (!sub->LoadMenuFromNode(sub->m_doc.document_element(), m_hParent)) return;
    if (m_pMenuRoot && sub->m_pMenuRoot) m_pMenuRoot->CopyStyleTo(sub->m_pMenuRoot);
    item->SetSubMenu(std::move(sub));
}

// Inserts in front of the item found, which for an id may lie in a submenu, or appends to this
// menu if none is found.
bool SMenuExFix::InsertMenu(int posOrId, UINT flags, int newId, LPCWSTR text) {
    if (!m_pMenuRoot) return false;
    SMenuExItemFix* at = GetMenuItem(posOrId, flags);
    SMenuExItemFix* item = nullptr;
    if (flags & MF_SEPARATOR) {
        item = new SMenuExSep(this, m_pMenuRoot->SepSkin());
    } else {
        item = new SMenuExItemFix(this, m_pMenuRoot->ItemSkin());
    }
    SWindow* parent = at ? at->GetParent() : m_pMenuRoot;
    SWindow* prev = at ? at->GetWindow(GSW_PREVSIBLING) : nullptr;
    // The second argument is the sibling to insert after: the parent itself stands for the first
    // place, and null appends.
    parent->InsertChild(item, at ? (prev ? prev : parent) : nullptr);
    if (!(flags & MF_SEPARATOR)) {
        item->SetWindowText(text ? text : L"");
        SStringW id;
        id.Format(L"%d", newId);
        item->SetAttribute(L"ID", id.c_str(), TRUE);
        if (flags & MF_POPUP) InitSubMenu(item);
        if (flags & MF_CHECKED) item->SetAttribute(L"check", L"1", TRUE);
    }
    // Follows the attributes, so that only colours still unset are inherited.
    item->InheritTextColours(m_pMenuRoot->TextColours());
    item->SDispatchMessage(WM_CREATE);
    m_pMenuRoot->RequestRelayout();
    return true;
}

bool SMenuExFix::DeleteMenu(int posOrId, UINT flags) {
    SMenuExItemFix* item = GetMenuItem(posOrId, flags);
    if (!item || !item->GetParent()) return false;
    // Drops this menu's pointers before the item is destroyed, since SetCheckItem and the hover
    // timer use them later.
    if (m_pCheckItem == item) m_pCheckItem = nullptr;
    if (m_pHoverItem == item) m_pHoverItem = nullptr;
    return item->GetParent()->DestroyChild(item) != FALSE;
}

// Goes through the "check" attribute, as InsertMenu does, but with FALSE as the last argument
// because the item is already live.
bool SMenuExFix::CheckMenuItem(int posOrId, UINT flags) {
    SMenuExItemFix* item = GetMenuItem(posOrId, flags);
    if (!item) return false;
    item->SetAttribute(L"check", (flags & MF_CHECKED) ? L"1" : L"0", FALSE);
    return true;
}

int SMenuExFix::GetContextHelpId() const {
    return m_pMenuRoot ? m_pMenuRoot->GetContextHelpId() : 0;
}

// Has no effect before the menu is loaded, since the id is stored in the root.
void SMenuExFix::SetContextHelpId(int id) {
    if (m_pMenuRoot) m_pMenuRoot->SetContextHelpId(id);
}
