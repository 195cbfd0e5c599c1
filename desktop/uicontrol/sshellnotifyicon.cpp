/*
 * Keeps a program icon in the notification area and answers clicks on it. The control itself
 * paints nothing; CreateChildren makes a hidden window that receives the tray's callbacks and
 * offers them to the owner window before acting on them. One notification record, m_nid, is shared
 * by the calls that add, change and delete the icon, and a nonzero cbSize tells that Init has
 * filled it. The control and the hidden window can each go first, so each has to drop its pointer
 * to the other.
 */
#include "desktop/uicontrol/sshellnotifyicon.h"

#include <pugixml.hpp>

#include "desktop/uicontrol/smenuexfix.h"
#include "platform/soui/core/sapp.h"
#include "platform/soui/core/sconv.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/sstrutil.h"
#include "platform/soui/ui/sicon.h"

using namespace SOUI;

// ---- the hidden window ----

CShellNotifyHwnd2::CShellNotifyHwnd2(CSimpleWnd* owner, SShellNotifyIcon* icon)
    : m_owner(owner), m_icon(icon), m_msgTaskbarCreated(RegisterWindowMessage(L"TaskbarCreated")) {
    Create(L"shell_nofity_msg_windows", 0, 0, 0, 0, 0, 0, nullptr);
}

void CShellNotifyHwnd2::OnFinalMessage(HWND hWnd) {
    CSimpleWnd::OnFinalMessage(hWnd);
    // Destroyed by someone else than the icon (all windows at the end):
    // the icon must not use it any more.
    if (m_icon) m_icon->OnNotifyWndGone();
    // The window object is made with new in CreateChildren and frees itself with its last message,
    // so nothing may use it after this.
    delete this;
}

BOOL CShellNotifyHwnd2::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                             LRESULT& lResult, DWORD dwMsgMapID) {
    if (dwMsgMapID != 0) return FALSE;
    // The shell broadcasts this message when the taskbar is created anew, and icons have to be
    // added again then. The test for zero keeps a failed registration from matching message 0.
    if (m_msgTaskbarCreated && uMsg == m_msgTaskbarCreated) {
        lResult = m_icon ? m_icon->OnTaskbarCreated() : 0;
        return TRUE;
    }
    if (uMsg != WM_ICONNOTIFY && uMsg != WM_COMMAND) return FALSE;
    // The owner's map sees them first.
    if (m_owner && m_owner->IsWindow() &&
        m_owner->ProcessWindowMessage(m_owner->m_hWnd, uMsg, wParam, lParam, lResult, 0))
        return TRUE;
    // A menu command the owner did not take is left unhandled; only tray callbacks go on to the
    // defaults below.
    if (uMsg == WM_COMMAND) return FALSE;
    // For a tray callback lParam holds the mouse message.
    switch (static_cast<UINT>(lParam)) {
        case WM_LBUTTONDOWN:
            if (m_owner && m_owner->IsWindow()) m_owner->PostMessage(WM_TRAY_SHOWMAIN, 0, 0);
            lResult = 0;
            break;
        case WM_RBUTTONDOWN:
            if (m_icon) m_icon->ShowMenu();
            lResult = 0;
            break;
        default:
            lResult = 1;
            break;
    }
    (void)hWnd;
    return TRUE;
}

// ---- the control ----

SShellNotifyIcon::SShellNotifyIcon() {
    m_bVisible = false;
    m_bDisplay = false;
}

SShellNotifyIcon::~SShellNotifyIcon() {
    RemoveIcon();
}

// Called from OnDestroy, OnFinalRelease and the destructor; the first call clears m_pNotifyWnd,
// which turns the later ones into no-ops. The icon is deleted from the tray while the window it is
// registered with still exists.
void SShellNotifyIcon::RemoveIcon() {
    if (!m_pNotifyWnd) return;
    if (m_nid.cbSize) Shell_NotifyIconW(NIM_DELETE, &m_nid);
    m_icons.clear();
    m_nid.hIcon = nullptr;
    CShellNotifyHwnd2* wnd = m_pNotifyWnd;
    // Cleared before the window is destroyed, so that a call arriving during destruction finds
    // nothing left to remove.
    m_pNotifyWnd = nullptr;
    wnd->Detach();
    // Destroyed now rather than by a posted WM_CLOSE: at the program's end no
    // loop runs any more to deliver one, and the window and its object would
    // stay.  From inside one of the window's own messages (a menu command
    // that closes the owner) the toolkit holds the final release back until
    // that message returns.
    if (!wnd->DestroyWindow()) wnd->PostMessage(WM_CLOSE);
}

void SShellNotifyIcon::OnDestroy() {
    RemoveIcon();
    SWindow::OnDestroy();
}

void SShellNotifyIcon::OnFinalRelease() {
    RemoveIcon();
    SWindow::OnFinalRelease();
}

HRESULT SShellNotifyIcon::OnAttrIco(const SStringW& v, BOOL) {
    return SetIcons(v) ? S_FALSE : S_OK;
}

// Answers true when no icon could be loaded. Names that are empty or do not load are skipped, so
// indexes count loaded icons: in "a;bad;c" with "bad" failing, index 1 is "c".
bool SShellNotifyIcon::SetIcons(const SStringW& names) {
    m_icons.clear();
    std::vector<SStringW> parts;
    SplitString(names, L';', parts);
    for (const SStringW& n : parts) {
        if (n.IsEmpty()) continue;
        SAutoRefPtr<IBitmap> icon;
        icon.Attach(LoadIcon2(n));
        if (icon) m_icons.push_back(icon);
    }
    return m_icons.empty();
}

void SShellNotifyIcon::SetIconIndex(int index) {
    if (index < 0 || index >= static_cast<int>(m_icons.size())) return;
    m_nDefIcon = index;
    // NIF_INFO is taken out so that changing the icon does not bring up a balloon again.
    m_nid.uFlags = (m_nid.uFlags & ~NIF_INFO) | NIF_ICON;
    m_nid.hIcon = m_icons[static_cast<size_t>(index)];
    Shell_NotifyIconW(NIM_MODIFY, &m_nid);
}

// m_strTip stays untranslated; the translation is made anew each time the tip is copied into the
// record.
void SShellNotifyIcon::CopyTip() {
    SApplication* app = SApplication::getSingletonPtr();
    SStringW tip = app ? app->tr(m_strTip, GetTrCtx()) : m_strTip;
    // At most 127 characters and the terminator.
    size_t n = std::min<size_t>(static_cast<size_t>(tip.GetLength()), kNotifyTipChars - 1);
    std::wmemcpy(m_nid.szTip, tip.c_str(), n);
    m_nid.szTip[n] = 0;
}

HRESULT SShellNotifyIcon::SetTip(const SStringW& tip, BOOL loading) {
    if (tip.IsEmpty()) return S_FALSE;
    m_strTip = tip;
    // While attributes load, the text is only stored; Init copies it into the record later. An
    // empty tip leaves the old one in place.
    if (!loading) {
        m_nid.uFlags = (m_nid.uFlags & ~NIF_INFO) | NIF_TIP;
        CopyTip();
        Shell_NotifyIconW(NIM_MODIFY, &m_nid);
    }
    return S_OK;
}

HRESULT SShellNotifyIcon::OnAttrMenu(const SStringW& v, BOOL) {
    return SetMenu(v) ? S_FALSE : S_OK;
}

// Answers true when the document does not load, and the previous menu then stays. The root
// element's name decides which menu class ShowMenu uses; with an unknown root it shows none.
bool SShellNotifyIcon::SetMenu(const SStringW& name) {
    SApplication* app = SApplication::getSingletonPtr();
    pugi::xml_document doc;
    if (!app || !app->LoadXmlDocment(doc, name)) return true;
    std::string root = doc.document_element().name();
    if (root == "menu") {
        m_nMenuKind = MenuToolkit;
        m_strMenu = name;
    } else if (root == "menuRootFix" || root == "menuItemFix") {
        m_nMenuKind = MenuFix;
        m_strMenu = name;
    } else {
        m_nMenuKind = MenuNone;
    }
    // Before Init there is no window or id to attach the entries to; CreateChildren hands them
    // over in that case.
    if (m_nid.cbSize) SetTrayIconMenu(m_nid.hWnd, m_nid.uID, TrayMenuEntries());
    return false;
}

namespace {
// The entries of a menu document for a tray that shows its own menu, texts
// translated in the menu's context.
void AddTrayEntries(pugi::xml_node parent, bool fix, const SStringW& ctx, std::vector<STrayMenuItem>& out) {
    SApplication* app = SApplication::getSingletonPtr();
    const char* itemTag = fix ? "menuItemFix" : "item";
    for (pugi::xml_node it : parent.children()) {
        if (it.type() != pugi::node_element) continue;
        STrayMenuItem entry;
        if (std::string(it.name()) == "sep") {
            entry.separator = true;
        } else if (std::string(it.name()) == itemTag) {
            int id = 0;
            // An id that is missing, unreadable or not positive leaves the entry's default id.
            if (StrToIntEx(SStringW(Utf8ToWide(it.attribute("id").value())), id) && id > 0)
                entry.id = static_cast<UINT>(id);
            SStringW text(Utf8ToWide(it.attribute("text").value()));
            if (text.IsEmpty()) text = SStringW(Utf8ToWide(it.text().get()));
            entry.text = app ? app->tr(text, ctx) : text;
            // Only the exact text "0" disables an entry, and only "1" checks it; "false" would
            // leave it enabled.
            entry.enabled = std::string(it.attribute("enable").as_string("1")) != "0";
            entry.checked = std::string(it.attribute("check").as_string("0")) == "1";
            AddTrayEntries(it, fix, ctx, entry.children);
        } else {
            continue;
        }
        out.push_back(std::move(entry));
    }
}
}  // namespace

// Loads the document again on each call instead of keeping a parsed copy. The list is empty when
// no menu is set or loading fails.
std::vector<STrayMenuItem> SShellNotifyIcon::TrayMenuEntries() const {
    std::vector<STrayMenuItem> entries;
    SApplication* app = SApplication::getSingletonPtr();
    pugi::xml_document doc;
    if (m_nMenuKind == MenuNone || !app || !app->LoadXmlDocment(doc, m_strMenu)) return entries;
    pugi::xml_node root = doc.document_element();
    SStringW ctx(Utf8ToWide(root.attribute("trCtx").value()));
    AddTrayEntries(root, m_nMenuKind == MenuFix, ctx, entries);
    return entries;
}

HRESULT SShellNotifyIcon::OnAttrDefIcoIdx(const SStringW& v, BOOL) {
    int n = 0;
    // Stored without a range check, because the icons may not be loaded yet; CreateChildren checks
    // it.
    if (StrToIntEx(v, n)) m_nDefIcon = n;
    return S_FALSE;
}

void SShellNotifyIcon::Init(HWND hWnd, IBitmap* icon) {
    m_nid.cbSize = kNotifyIconDataSize;
    m_nid.hWnd = hWnd;
    m_nid.uID = kTrayIconId;
    m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_nid.uCallbackMessage = WM_ICONNOTIFY;
    m_nid.hIcon = icon;
    CopyTip();
}

BOOL SShellNotifyIcon::CreateChildren(pugi::xml_node) {
    // This is null when the container is not a CSimpleWnd; the hidden window tests its owner
    // before each use.
    auto* owner = dynamic_cast<CSimpleWnd*>(GetContainer());
    m_pNotifyWnd = new CShellNotifyHwnd2(owner, this);
    if (!m_pNotifyWnd->IsWindow()) {
        // Deleted by hand: without a window no final message comes to do it.
        delete m_pNotifyWnd;
        m_pNotifyWnd = nullptr;
        return FALSE;
    }
    // An index outside the list falls back to the first icon: 5 with two icons loaded becomes 0.
    if (m_nDefIcon < 0 || m_nDefIcon >= static_cast<int>(m_icons.size())) m_nDefIcon = 0;
    SAutoRefPtr<IBitmap> icon;
    if (m_icons.empty())
        icon.Attach(LoadIconRes(L"ICON_LOGO", 16));
    else
        icon = m_icons[static_cast<size_t>(m_nDefIcon)];
    Init(m_pNotifyWnd->m_hWnd, icon);
    SetTrayIconMenu(m_nid.hWnd, m_nid.uID, TrayMenuEntries());
    return Shell_NotifyIconW(NIM_ADD, &m_nid) ? TRUE : FALSE;
}

BOOL SShellNotifyIcon::OnTaskbarCreated() {
    return m_nid.cbSize == kNotifyIconDataSize && Shell_NotifyIconW(NIM_ADD, &m_nid);
}

BOOL SShellNotifyIcon::Show() {
    return m_nid.cbSize == kNotifyIconDataSize && Shell_NotifyIconW(NIM_ADD, &m_nid);
}

BOOL SShellNotifyIcon::Hide() {
    return Shell_NotifyIconW(NIM_DELETE, &m_nid);
}

// Both branches open the menu at the pointer and deliver the choice as WM_COMMAND to the hidden
// window, which passes it to the owner.
void SShellNotifyIcon::ShowMenu() {
    if (!m_pNotifyWnd || m_strMenu.IsEmpty()) return;
    HWND hidden = m_pNotifyWnd->m_hWnd;
    if (m_nMenuKind == MenuFix) {
        SMenuExFix menu;
        if (!menu.LoadMenu(m_strMenu, nullptr)) return;
        CPoint pt;
        GetCursorPos(&pt);
        // The hidden window must be in the foreground first, since the menu's loop ends when its
        // tracked window loses it.
        SetForegroundWindow(hidden);
        // Without TPM_RETURNCMD in the flags the menu sends WM_COMMAND itself; the toolkit menu
        // below returns the id, which is sent by hand.
        menu.TrackPopupMenu(0, pt.x, pt.y, hidden, 100);
    } else if (m_nMenuKind == MenuToolkit) {
        SApplication* app = SApplication::getSingletonPtr();
        pugi::xml_document doc;
        if (!app || !app->LoadXmlDocment(doc, m_strMenu)) return;
        SPopupMenu menu;
        if (!menu.LoadFromXml(doc.document_element(), hidden)) return;
        CPoint pt;
        GetCursorPos(&pt);
        SetForegroundWindow(hidden);
        int id = menu.TrackAt(pt, 0);
        ::SOUI::SendMessage(hidden, WM_COMMAND, LOWORD(static_cast<uintptr_t>(id)), 0);
    }
}

// Paint messages are answered without drawing, and the 1 for WM_ERASEBKGND reports the background
// as done.
BOOL SShellNotifyIcon::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    switch (uMsg) {
        case WM_PAINT:
        case WM_NCPAINT:
            lResult = 0;
            return TRUE;
        case WM_ERASEBKGND:
            lResult = 1;
            return TRUE;
        default:
            return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
    }
}
