/*
 * Hosts a tree of windows in one native window: builds it from layout markup, lays it out, paints
 * it into a back buffer and passes native mouse input to its members. Changes collect in m_dirty
 * through OnRedraw, a queued WM_PAINT runs Paint, and the display backend is then told which parts
 * changed. The buffer is dropped while the window is hidden or minimised, so code that draws first
 * runs a pending layout and then EnsureBackBuffer. The dialog class adds a nested message loop
 * that lasts until EndDialog is called or its window is gone.
 */
#include "platform/soui/ui/shostwnd.h"

#include <algorithm>
#include <mutex>
#include <pugixml.hpp>

#include "platform/soui/core/slog.h"
#include "platform/soui/core/sstrutil.h"

namespace SOUI {
namespace {

// The input side sees WM_TIMER first and returns FALSE for an id it does not know, which is how
// this timer reaches the host's own switch.
constexpr UINT_PTR kTimelineTimer = 0x7FFF0001;

// The casts to short keep the sign, which matters once the mouse is captured and leaves the window
// to the left or top: 0x0005FFFE gives x = -2, y = 5, where plain words would give x = 65534.
CPoint PointOf(LPARAM lp) {
    return CPoint(static_cast<short>(LOWORD(static_cast<uintptr_t>(lp))),
                  static_cast<short>(HIWORD(static_cast<uintptr_t>(lp))));
}

}  // namespace

// ---- SHostWnd ----

SHostWnd::SHostWnd(LPCWSTR layoutName) : m_strLayout(layoutName ? layoutName : L"") {}

// Virtual calls made from here stop at SHostWnd's own versions, since the derived part is already
// gone. A derived class that must see its window's last messages has to destroy the window
// earlier.
SHostWnd::~SHostWnd() {
    // Destroyed here, while the tree and the host's map still exist.
    if (IsWindow()) DestroyWindow();
    if (m_root) {
        // Someone else may still hold a reference to the root, so it must stop pointing at the
        // host before the host lets go of it.
        m_root->SetContainer(nullptr);
        m_root->Release();
    }
}

// Returns false for an unknown name and for a value that does not parse. Values are parsed into
// locals and stored once the whole text is accepted, so a bad "size" or "margin" leaves the
// earlier setting as it was.
bool SHostAttr::SetAttribute(const SStringW& n, const SStringW& v) {
    int i = 0;
    std::vector<SStringW> p;
    if (n.CompareNoCase(L"title") == 0) {
        title = v;
        return true;
    }
    if (n.CompareNoCase(L"width") == 0 || n.CompareNoCase(L"height") == 0) {
        SLayoutSize s;
        if (!s.parseSizeAttr(v)) return false;
        (n.CompareNoCase(L"width") == 0 ? width : height) = s;
        return true;
    }
    if (n.CompareNoCase(L"size") == 0) {
        SLayoutSize w, h;
        if (SplitString(v, L',', p) != 2 || !w.parseSizeAttr(p[0]) || !h.parseSizeAttr(p[1])) return false;
        width = w, height = h;
        return true;
    }
    if (n.CompareNoCase(L"minSize") == 0) {
        SLayoutSize w, h;
        if (SplitString(v, L',', p) != 2 || !w.parse(p[0]) || !h.parse(p[1])) return false;
        minWidth = w, minHeight = h;
        return true;
    }
    if (n.CompareNoCase(L"maxWidth") == 0) {
        SLayoutSize w;
        if (!w.parse(v)) return false;
        maxWidth = w;
        return true;
    }
    // The four parts are left, top, right and bottom, the order in which HitTestBorder and
    // ResizeTo read them.
    if (n.CompareNoCase(L"margin") == 0) {
        SLayoutSize m[4];
        if (SplitString(v, L',', p) != 4) return false;
        for (size_t k = 0; k < 4; ++k)
            if (!m[k].parse(p[k])) return false;
        for (size_t k = 0; k < 4; ++k) margin[k] = m[k];
        return true;
    }
    if (n.CompareNoCase(L"trCtx") == 0) {
        trCtx = v;
        return true;
    }
    bool* flag = n.CompareNoCase(L"resize") == 0            ? &resizable
                 : n.CompareNoCase(L"translucent") == 0     ? &translucent
                 : n.CompareNoCase(L"sendWheel2Hover") == 0 ? &sendWheel2Hover
                                                            : nullptr;
    if (flag) {
        if (!StrToIntEx(v, i)) return false;
        *flag = i != 0;
        return true;
    }
    if (n.CompareNoCase(L"alpha") == 0) {
        if (!StrToIntEx(v, i) || i < 0 || i > 255) return false;
        alpha = i;
        return true;
    }
    return false;  // names of the layout's own (name, appWnd...) are not host attributes here
}

// May be called again on a live host to replace its content. The attributes start from their
// defaults, so values set earlier through SetHostAttribute are lost unless the markup repeats
// them. Layout is left pending, as the window may not exist yet.
BOOL SHostWnd::InitFromXml(pugi::xml_node node) {
    if (!node) return FALSE;
    SHostAttr a;
    for (pugi::xml_attribute at : node.attributes())
        a.SetAttribute(SStringW(Utf8ToWide(at.name())), SStringW(Utf8ToWide(at.value())));
    m_hostAttr = a;
    m_byAlpha = static_cast<BYTE>(a.alpha);
    // The host's scale stays with it when its content is made again.
    int scale = m_root ? m_root->GetScale() : m_nPendingScale;
    if (m_root) {
        OnSwndDestroyed(m_root);
        m_root->SetContainer(nullptr);
        m_root->Release();
        // OnSwndDestroyed clears these just when they equal the root; they may also point at a
        // window deeper in the tree that is going away.
        m_capture = m_hover = nullptr;
    }
    m_root = new SWindow;
    m_root->SetContainer(this);
    // Set before the children are made, so that it is already in place on the root while they are
    // built.
    if (!a.trCtx.IsEmpty()) m_root->SetAttribute(L"trCtx", a.trCtx.c_str(), TRUE);
    pugi::xml_node rootNode = node.child("root");
    if (rootNode) m_root->InitFromXml(rootNode);
    // Sent when the tree is complete, and before the scale, so windows are created first and then
    // told of a scale that differs from the root's own.
    m_root->SDispatchMessage(WM_CREATE);
    if (scale > 0 && scale != m_root->GetScale())
        m_root->SDispatchMessage(UM_SETSCALE, static_cast<WPARAM>(scale), 0);
    m_bNeedLayout = true;
    return TRUE;
}

HWND SHostWnd::Create(HWND owner, int x, int y, int cx, int cy) {
    return Create(owner, WS_POPUP, 0, x, y, cx, cy);
}

HWND SHostWnd::Create(HWND owner, DWORD style, DWORD exStyle, int x, int y, int cx, int cy) {
    // Content already made by InitFromXml is used as it is and the layout name is not loaded. The
    // same holds for a second attempt after the native window could not be created, as the root is
    // kept.
    if (!m_root) {
        SApplication* app = SApplication::getSingletonPtr();
        pugi::xml_document doc;
        // A name with a colon brings its own resource type; one without is looked up under LAYOUT.
        bool typed = m_strLayout.Find(L':') >= 0;
        if (m_strLayout.IsEmpty() || !app ||
            !app->LoadXmlDocment(doc, m_strLayout, typed ? SStringW() : SStringW(L"LAYOUT"))) {
            ZWLOG(LOG_LEVEL_ERROR, L"layout %s cannot be loaded", m_strLayout.c_str());
            return nullptr;
        }
        // Templates must be expanded before the tree is built, because InitFromXml reads the nodes
        // as they stand.
        app->ExpandTemplates(doc.document_element());
        InitFromXml(doc.document_element());
    }
    // A size that is not positive is calculated, one direction at a time: cx = 0 with cy = 300
    // takes the width from CalcWindowSize and keeps the height of 300.
    if (cx <= 0 || cy <= 0) {
        CSize want = CalcWindowSize();
        if (cx <= 0) cx = want.cx;
        if (cy <= 0) cy = want.cy;
    }
    // WS_VISIBLE is held back so that the window appears after its layout and WM_INITDIALOG, not
    // half made.
    if (!CSimpleWnd::Create(m_hostAttr.title.c_str(), style & ~WS_VISIBLE, exStyle, x, y, cx, cy, owner))
        return nullptr;
    Layout();
    // Sent once the window exists; the host leaves it unhandled.
    SendMessage(WM_INITDIALOG, 0, 0);
    if (style & WS_VISIBLE) ShowWindow(SW_SHOW);
    return m_hWnd;
}

CSize SHostWnd::CalcWindowSize() {
    if (!m_root) return CSize();
    int scale = m_root->GetScale();
    CSize want = m_root->GetDesiredSize(-1, -1);
    int cx = m_hostAttr.width.isFixed() ? m_hostAttr.width.toPixelSize(scale) : want.cx;
    int cy = m_hostAttr.height.isFixed() ? m_hostAttr.height.toPixelSize(scale) : want.cy;
    // The maximum is applied before the minimum, so the minimum wins when they conflict: a width
    // of 500 with maximum 300 and minimum 400 becomes 300 and then 400. A negative fSize means no
    // limit.
    if (m_hostAttr.maxWidth.fSize >= 0) cx = std::min(cx, m_hostAttr.maxWidth.toPixelSize(scale));
    if (m_hostAttr.minWidth.fSize >= 0) cx = std::max(cx, m_hostAttr.minWidth.toPixelSize(scale));
    if (m_hostAttr.minHeight.fSize >= 0) cy = std::max(cy, m_hostAttr.minHeight.toPixelSize(scale));
    return CSize(cx, cy);
}

void SHostWnd::SetScale(int scale) {
    if (scale <= 0) return;
    if (!m_root) {
        m_nPendingScale = scale;  // taken by the content when it is made
        return;
    }
    m_root->SDispatchMessage(UM_SETSCALE, static_cast<WPARAM>(scale), 0);
    Layout();
}

// Just alpha and translucent need a repaint at once. Margins, size limits and the wheel option are
// read from m_hostAttr at their next use.
bool SHostWnd::SetHostAttribute(const SStringW& name, const SStringW& value) {
    if (!m_hostAttr.SetAttribute(name, value)) return false;
    if (name.CompareNoCase(L"alpha") == 0)
        SetAlpha(static_cast<BYTE>(m_hostAttr.alpha));
    else if (name.CompareNoCase(L"translucent") == 0 && m_root)
        OnRedraw(m_root->GetWindowRect());
    return true;
}

// Painting reads m_byAlpha, and the value in m_hostAttr is not changed here. Without a root the
// rectangle is empty and OnRedraw ignores it.
void SHostWnd::SetAlpha(BYTE alpha) {
    m_byAlpha = alpha;
    OnRedraw(m_root ? m_root->GetWindowRect() : CRect());
}

void SHostWnd::Layout() {
    m_bNeedLayout = false;
    if (!m_root) return;
    CRect rc;
    GetClientRect(&rc);
    m_root->OnRelayout(rc);
    // The pixels follow the size; a hidden or minimised window has none
    // until it is shown or asked for them.
    if (m_memRT && m_memRT->GetSize() != rc.Size()) m_memRT = nullptr;
    // EnsureBackBuffer marks the whole window dirty itself; the clear below keeps that from adding
    // to the full rectangle queued at the end.
    if (!m_memRT && ShowsOnScreen()) EnsureBackBuffer();
    // The whole window is painted again (a WM_PAINT is queued for it).
    m_dirty.clear();
    OnRedraw(rc);
}

// Does not ask whether the window is visible, so a hidden host can be rendered too. Paint calls it
// before taking m_dirty, and so new pixels are filled in the same pass.
bool SHostWnd::EnsureBackBuffer() {
    if (m_memRT) return true;
    SRenderFactory* f = GetRenderFactory();
    if (!f) return false;
    CRect rc;
    GetClientRect(&rc);
    m_memRT.Attach(f->CreateRenderTarget(rc.Width(), rc.Height()));
    // New pixels: the whole window is painted into them.
    m_dirty.clear();
    OnRedraw(rc);
    return m_memRT != nullptr;
}

bool SHostWnd::ShowsOnScreen() const {
    return IsWindowVisible() && !IsIconic();
}

void SHostWnd::ReleaseBackBuffer() {
    // A control drawing into a separate target puts it back into the
    // buffer when it ends; the buffer stays meanwhile.
    if (m_offscreenRT) return;
    m_memRT = nullptr;
    m_dirty.clear();
}

void SHostWnd::Paint(bool all) {
    if (m_bNeedLayout) Layout();
    if (!m_root || !EnsureBackBuffer()) return;
    std::vector<CRect> dirty;
    // Taken out before drawing, so that an area invalidated while the tree draws goes into the
    // next pass instead of changing the list being walked.
    dirty.swap(m_dirty);
    if (all) dirty.assign(1, CRect(CPoint(), m_memRT->GetSize()));
    for (const CRect& rc : dirty) PaintRect(rc);
    // The display shows what changed.
    for (const CRect& rc : dirty) GetWndBackend()->OnPaint(m_hWnd, rc);
}

void SHostWnd::PaintRect(const CRect& dirty) {
    CRect rc(CPoint(), m_memRT->GetSize());
    if (dirty.IsRectEmpty()) return;
    m_memRT->PushClipRect(dirty);
    // Translucent hosts keep transparent pixels; others start white.  The
    // host alpha is applied to the whole content through a second target.
    m_memRT->Clear(0);
    if (!m_hostAttr.translucent) m_memRT->FillSolidRect(rc, RGB(255, 255, 255));
    if (m_byAlpha == 255) {
        m_root->DrawTree(m_memRT, dirty);
    } else if (SRenderFactory* f = GetRenderFactory()) {
        // The tree is drawn complete and then blended once. Fading the windows one by one would
        // let a parent show through its children. The target has the full buffer size, so dirty
        // means the same place in both.
        SAutoRefPtr<IRenderTarget> tmp;
        tmp.Attach(f->CreateRenderTarget(rc.Width(), rc.Height()));
        if (!m_hostAttr.translucent) tmp->FillSolidRect(rc, RGB(255, 255, 255));
        m_root->DrawTree(tmp, dirty);
        // Removes the white laid down above, which would otherwise show through the blend.
        m_memRT->Clear(0);
        m_memRT->AlphaBlend(rc, tmp, rc, m_byAlpha);
    }
    // Drawn after the blend, so the host alpha does not fade the caret.
    m_input.DrawCaret(m_memRT, dirty);
    m_memRT->PopClip();
}

// Paints what is due without waiting for the queue. A WM_PAINT already posted still arrives and
// finds nothing left unless more became dirty.
void SHostWnd::UpdateWindow() {
    Paint(false);
}

bool SHostWnd::RenderToPng(const std::string& path) {
    Paint(true);
    return m_memRT && m_memRT->SaveToPng(path);
}

int SHostWnd::HitTestBorder(CPoint pt) const {
    if (!m_hostAttr.resizable || !m_root) return 0;
    CRect rc;
    GetClientRect(&rc);
    int scale = m_root->GetScale();
    int l = m_hostAttr.margin[0].toPixelSize(scale), t = m_hostAttr.margin[1].toPixelSize(scale);
    int r = m_hostAttr.margin[2].toPixelSize(scale), b = m_hostAttr.margin[3].toPixelSize(scale);
    // Left and top exclude the margin's end, right and bottom include its start: with 5-pixel
    // margins and a client width of 200, x from 0 to 4 is left and x from 195 on is right.
    bool left = pt.x < rc.left + l, right = pt.x >= rc.right - r, top = pt.y < rc.top + t,
         bottom = pt.y >= rc.bottom - b;
    // Corners are tested before sides, since a point in a corner satisfies both sides as well.
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    return 0;
}

BOOL SHostWnd::CenterWindow(HWND ref) {
    if (!IsWindow()) return FALSE;
    CRect rc;
    GetWindowRect(&rc);
    // The reference falls back from the given window to the owner and then to the work area of the
    // monitor the window is on. A reference that is hidden or minimised is passed over too, as its
    // rectangle says nothing useful about where the user looks.
    if (!ref) {
        HWND owner = GetOwner();
        if (owner && ::SOUI::IsWindow(owner)) ref = owner;
    }
    SMonitorInfo mon = SVirtualScreen::MonitorFromRect(rc);
    CRect rcRef = mon.rcWork;
    if (ref) {
        // The reference window's rectangle through a temporary wrapper.
        struct Peek : CSimpleWnd {};
        Peek p;
        p.m_hWnd = ref;
        CRect r;
        if (p.GetWindowRect(&r) && p.IsWindowVisible() && !p.IsIconic()) {
            rcRef = r;
            mon = SVirtualScreen::MonitorFromRect(r);
        }
        // Detached before the wrapper goes out of scope, so that its destructor finds no window to
        // act on.
        p.m_hWnd = nullptr;
    }
    CRect placed = CenterRectInRect(rc.Size(), rcRef, &mon.rcWork);
    return SetWindowPos(nullptr, placed.left, placed.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL SHostWnd::_HandleEvent(EventArgs*) {
    return FALSE;
}

void SHostWnd::OnRedraw(const CRect& rc) {
    if (CRect(rc).IsRectEmpty()) return;
    // Overlapping parts merge; beyond a few parts the union is painted.
    constexpr size_t kMaxDirtyRects = 8;
    CRect add = rc;
    // Starts over after a merge, because the grown rectangle may reach one passed over before.
    // With (0,20,10,30) and (20,0,30,30) stored, adding (8,0,22,10) misses the first and joins the
    // second to (8,0,30,30), which now meets the first and ends as (0,0,30,30). The stored
    // rectangles therefore do not overlap one another.
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = m_dirty.begin(); it != m_dirty.end(); ++it) {
            CRect inter;
            if (!inter.IntersectRect(*it, add)) continue;
            add.UnionRect(add, *it);
            m_dirty.erase(it);
            merged = true;
            break;
        }
    }
    m_dirty.push_back(add);
    // A ninth separate rectangle turns the list into a single one that covers them all.
    if (m_dirty.size() > kMaxDirtyRects) {
        CRect all;
        for (const CRect& r : m_dirty) all.UnionRect(all, r);
        m_dirty.assign(1, all);
    }
    // One WM_PAINT is queued for whatever becomes dirty until it runs.
    if (!m_bPaintPosted && IsWindow()) m_bPaintPosted = PostMessage(WM_PAINT) != FALSE;
}

// Repaints rc and lends out the buffer with one clip and one reference added. A caller that gets a
// target must give it back through OnReleaseRenderTarget, which undoes both and shows the result;
// a null return leaves nothing to undo.
IRenderTarget* SHostWnd::OnGetRenderTarget(const CRect& rc) {
    if (m_bNeedLayout) Layout();
    if (!m_root || !EnsureBackBuffer()) return nullptr;
    m_memRT->PushClipRect(rc);
    m_memRT->Clear(0);
    if (!m_hostAttr.translucent) m_memRT->FillSolidRect(rc, RGB(255, 255, 255));
    m_root->DrawTree(m_memRT, rc);
    m_memRT->AddRef();
    return m_memRT;
}

void SHostWnd::OnReleaseRenderTarget(IRenderTarget* rt) {
    if (rt && rt == m_offscreenRT.get()) {
        // The separate target goes into the host's image.
        m_offscreenRT->SetViewportOrg(CPoint());
        m_memRT->PushClipRect(m_rcOffscreen);
        m_memRT->Clear(0);
        m_memRT->BitBlt(m_rcOffscreen, m_offscreenRT, 0, 0);
        // The copied pixels have covered the caret, so it is drawn again on top.
        m_input.DrawCaret(m_memRT, m_rcOffscreen);
        m_memRT->PopClip();
        // The host's own reference goes first; the caller's, added when the target was handed out,
        // keeps rt valid for the Release below.
        m_offscreenRT = nullptr;
        rt->Release();
        GetWndBackend()->OnPaint(m_hWnd, m_rcOffscreen);
        return;
    }
    if (rt != m_memRT.get()) return;
    // Read before PopClip, which brings back the earlier clip. The offset turns it into window
    // coordinates: a box (0,0,50,50) with the origin at (10,20) becomes (10,20,60,70).
    CRect rc = rt->GetClipBox();  // in the target's user space
    rc.OffsetRect(rt->GetViewportOrg());
    rt->PopClip();
    rt->Release();
    GetWndBackend()->OnPaint(m_hWnd, rc);
}

IRenderTarget* SHostWnd::OnGetRenderTarget(const CRect& rc, UINT flags) {
    if (m_bNeedLayout) Layout();
    if (!m_root || !EnsureBackBuffer()) return nullptr;
    if (flags & OLEDC_OFFSCREEN) {
        SRenderFactory* f = GetRenderFactory();
        if (!f || m_offscreenRT) return nullptr;  // one at a time
        // The target is as large as rc, and the negative origin lets callers go on drawing in host
        // coordinates: for rc (100,50,300,150) the point (100,50) lands on pixel (0,0). The fill
        // and the copy use the target's own coordinates and so come before the origin is set.
        m_offscreenRT.Attach(f->CreateRenderTarget(rc.Width(), rc.Height()));
        m_rcOffscreen = rc;
        if (flags & OLEDC_PAINTBKGND) {
            if (!m_hostAttr.translucent)
                m_offscreenRT->FillSolidRect(CRect(CPoint(), rc.Size()), RGB(255, 255, 255));
            m_offscreenRT->SetViewportOrg(CPoint(-rc.left, -rc.top));
            m_root->DrawTree(m_offscreenRT, rc);
        } else {
            m_offscreenRT->BitBlt(CRect(CPoint(), rc.Size()), m_memRT, rc.left, rc.top);
            m_offscreenRT->SetViewportOrg(CPoint(-rc.left, -rc.top));
        }
        m_offscreenRT->PushClipRect(rc);
        m_offscreenRT->AddRef();
        return m_offscreenRT;
    }
    // Without the background flag the buffer is lent as it stands, with its present pixels in
    // place.
    if (flags & OLEDC_PAINTBKGND) return OnGetRenderTarget(rc);
    m_memRT->PushClipRect(rc);
    m_memRT->AddRef();
    return m_memRT;
}

SWND SHostWnd::OnSetSwndCapture(SWND swnd) {
    SWND old = m_capture;
    m_capture = swnd;
    // The native window takes the mouse too, so that moves outside it come.
    if (swnd && ::SOUI::GetCapture() != m_hWnd) ::SOUI::SetCapture(m_hWnd);
    return old;
}

BOOL SHostWnd::OnReleaseSwndCapture() {
    // Cleared before the native release, so that code run by the capture change no longer finds a
    // capturing window.
    m_capture = nullptr;
    if (::SOUI::GetCapture() == m_hWnd) ::SOUI::ReleaseCapture();
    return TRUE;
}

BOOL SHostWnd::RegisterTimelineHandler(ITimelineHandler* h) {
    if (!m_timelines.RegisterTimelineHandler(h)) return FALSE;
    // One 10 ms timer serves all handlers; UnregisterTimelineHandler stops it when the last one
    // has gone.
    if (!m_bTimelineTimer && IsWindow()) m_bTimelineTimer = SetTimer(kTimelineTimer, 10) != 0;
    return TRUE;
}

BOOL SHostWnd::UnregisterTimelineHandler(ITimelineHandler* h) {
    BOOL ok = m_timelines.UnregisterTimelineHandler(h);
    if (m_timelines.IsEmpty() && m_bTimelineTimer) {
        KillTimer(kTimelineTimer);
        m_bTimelineTimer = false;
    }
    return ok;
}

void SHostWnd::OnSwndDestroyed(SWND swnd) {
    if (m_capture == swnd) OnReleaseSwndCapture();
    if (m_hover == swnd) m_hover = nullptr;
    m_input.OnWindowLeaving(swnd);
}

void SHostWnd::OnSize(WPARAM, CSize) {
    m_bNeedLayout = true;
    Layout();
}

bool SHostWnd::OnResizeMouse(UINT msg, CPoint pt) {
    // The drag works in screen coordinates, because client ones shift under the pointer as the
    // left or top edge moves. The final ResizeTo must run before the edge is cleared, as it reads
    // m_nResizeEdge.
    if (m_nResizeEdge) {
        CPoint screen = pt;
        ClientToScreen(&screen);
        if (msg == WM_MOUSEMOVE || msg == WM_LBUTTONUP) ResizeTo(screen);
        if (msg == WM_LBUTTONUP) m_nResizeEdge = 0;
        return msg == WM_MOUSEMOVE || msg == WM_LBUTTONUP || msg == WM_LBUTTONDOWN;
    }
    if (msg != WM_LBUTTONDOWN || m_capture || IsZoomed()) return false;
    int edge = HitTestBorder(pt);
    if (!edge) return false;
    CPoint screen = pt;
    ClientToScreen(&screen);
    if (GetWndBackend()->BeginResizeDrag(m_hWnd, edge, screen)) return true;  // the window manager resizes
    m_nResizeEdge = edge;
    m_ptResizeStart = pt;
    ClientToScreen(&m_ptResizeStart);
    GetWindowRect(&m_rcResizeStart);
    return true;
}

void SHostWnd::ResizeTo(CPoint screen) {
    // Wide enough for any screen, small enough to add to a coordinate.
    constexpr int kNoMaxWidth = 1 << 24;
    int scale = GetScale();
    const SHostAttr& a = m_hostAttr;
    // Never smaller than the border itself, nor than minSize.
    int minW = std::max(1, a.margin[0].toPixelSize(scale) + a.margin[2].toPixelSize(scale));
    int minH = std::max(1, a.margin[1].toPixelSize(scale) + a.margin[3].toPixelSize(scale));
    if (a.minWidth.fSize >= 0) minW = std::max(minW, a.minWidth.toPixelSize(scale));
    if (a.minHeight.fSize >= 0) minH = std::max(minH, a.minHeight.toPixelSize(scale));
    // The maximum is raised to the minimum where needed, because std::clamp requires its lower
    // bound not to exceed the upper one.
    int maxW = a.maxWidth.fSize >= 0 ? std::max(minW, a.maxWidth.toPixelSize(scale)) : kNoMaxWidth;

    // Measured from the start of the drag, not from the last step, so limits leave no drift. With
    // the window from 100 to 400 and a minimum width of 200, dragging the left edge by 150 stops
    // at 200; coming back to 50 gives 150 again.
    int dx = screen.x - m_ptResizeStart.x, dy = screen.y - m_ptResizeStart.y;
    CRect rc = m_rcResizeStart;
    int e = m_nResizeEdge;
    bool left = e == HTLEFT || e == HTTOPLEFT || e == HTBOTTOMLEFT;
    bool right = e == HTRIGHT || e == HTTOPRIGHT || e == HTBOTTOMRIGHT;
    bool top = e == HTTOP || e == HTTOPLEFT || e == HTTOPRIGHT;
    bool bottom = e == HTBOTTOM || e == HTBOTTOMLEFT || e == HTBOTTOMRIGHT;
    if (left) rc.left = std::clamp(rc.left + dx, rc.right - maxW, rc.right - minW);
    if (right) rc.right = std::clamp(rc.right + dx, rc.left + minW, rc.left + maxW);
    if (top) rc.top = std::min(rc.top + dy, rc.bottom - minH);
    if (bottom) rc.bottom = std::max(rc.bottom + dy, rc.top + minH);
    CRect now;
    GetWindowRect(&now);
    if (rc == now) return;
    SetWindowPos(nullptr, rc.left, rc.top, rc.Width(), rc.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void SHostWnd::OnMouseEvent(UINT msg, WPARAM wp, LPARAM lp) {
    if (!m_root) return;
    if (msg == WM_MOUSEWHEEL) {
        // The wheel comes with screen coordinates; the tree gets client ones.
        CPoint screen = PointOf(lp);
        ScreenToClient(&screen);
        lp = MAKELPARAM(screen.x, screen.y);
    }
    CPoint pt = PointOf(lp);
    // The hit test relies on window positions, so a pending layout has to run first.
    if (m_bNeedLayout) Layout();
    if (OnResizeMouse(msg, pt)) return;
    SWND hit = m_root->SwndFromPoint(pt);
    if (msg == WM_MOUSEMOVE) {
        // Under capture just the capturing window can be hovered. A button held down thus gets
        // WM_MOUSELEAVE when the pointer slides off it, although the moves still go to it.
        SWND newHover = m_capture ? (hit == m_capture ? hit : nullptr) : hit;
        if (newHover != m_hover) {
            // The reference keeps the old window alive through its handler, and m_hover changes
            // first so that the handler sees the new state.
            SAutoRefPtr<SWindow> old(m_hover);
            m_hover = newHover;
            if (old) old->SDispatchMessage(WM_MOUSELEAVE, 0, 0);
            if (newHover) newHover->SDispatchMessage(WM_MOUSEHOVER, wp, lp);
        }
    }
    if (msg == WM_MOUSEWHEEL) {
        SWND focus = GetFocus();
        // The wheel climbs from the chosen window towards the root until a handler returns
        // nonzero, so a control that does not scroll leaves it to its parent.
        SWND target = m_hostAttr.sendWheel2Hover && m_hover ? m_hover : (focus ? focus : hit);
        for (SWND w = target; w; w = w->GetParent())
            if (w->SDispatchMessage(msg, wp, lp)) break;
        return;
    }
    // The shift further down keeps the two message families in step: WM_LBUTTONDOWN, 0x0201,
    // becomes 0x00A1, which is WM_NCLBUTTONDOWN.
    SWND target = m_capture ? m_capture : hit;
    if (!target) return;
    // Over a window's non-client part (its scroll bars) the message goes
    // in its WM_NC* form.
    if (msg != WM_MOUSEWHEEL && target->OnNcHitTest(pt)) msg += WM_NCMOUSEMOVE - WM_MOUSEMOVE;
    target->SDispatchMessage(msg, wp, lp);
}

void SHostWnd::OnSysCommand(UINT cmd) {
    // The system uses the low four bits of the command for itself, so they are masked off before
    // comparing.
    switch (cmd & 0xFFF0) {
        case SC_MAXIMIZE: {
            // A second maximise must not get past this, or the maximised rectangle would overwrite
            // the one to restore.
            if (IsZoomed()) return;
            GetWindowRect(&m_rcRestore);
            SMonitorInfo mon = SVirtualScreen::MonitorFromRect(m_rcRestore);
            SetWindowPos(nullptr, mon.rcWork.left, mon.rcWork.top, mon.rcWork.Width(), mon.rcWork.Height(),
                         SWP_NOZORDER | SWP_NOACTIVATE);
            ShowWindow(SW_SHOWMAXIMIZED);
            break;
        }
        case SC_MINIMIZE:
            ShowWindow(SW_MINIMIZE);
            break;
        case SC_RESTORE: {
            // Asked before ShowWindow, which ends the maximised state.
            bool wasZoomed = IsZoomed();
            ShowWindow(SW_RESTORE);
            if (wasZoomed && !m_rcRestore.IsRectEmpty())
                SetWindowPos(nullptr, m_rcRestore.left, m_rcRestore.top, m_rcRestore.Width(),
                             m_rcRestore.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        }
        default:
            break;
    }
}

BOOL SHostWnd::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD mapId) {
    // Map 0 is the main message map; other maps belong to derived classes.
    if (mapId != 0) return FALSE;
    lResult = 0;
    if (m_input.ProcessHostMessage(uMsg, wParam, lParam, lResult)) return TRUE;
    switch (uMsg) {
        case WM_SIZE:
            // A minimised window gives its pixels back as a hidden one
            // does (a main window without a tray host is minimised when
            // closed, and then rests so all day).
            if (wParam == SIZE_MINIMIZED) ReleaseBackBuffer();
            OnSize(wParam,
                   CSize(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam))));
            return FALSE;  // derived maps see it too
        case WM_PAINT:
            // Reset before painting, so that whatever becomes dirty meanwhile can queue another
            // WM_PAINT.
            m_bPaintPosted = false;
            // A hidden or minimised window without pixels is painted
            // whole when they are made again.
            if (m_memRT || ShowsOnScreen())
                Paint(false);
            else
                m_dirty.clear();
            return TRUE;
        case WM_SHOWWINDOW:
            // A hidden window gives its pixels back (a main window in the
            // tray all day holds megabytes in them).
            if (!wParam) ReleaseBackBuffer();
            return FALSE;  // derived maps see it too
        case WM_UI_CALL:
            lResult = RunUiCall(lParam);
            return TRUE;
        case UM_GETHOSTFRAME:
            if (auto* frame = reinterpret_cast<SHostFrame*>(lParam)) {
                // The display shows what is due now.
                if (m_bNeedLayout || !m_dirty.empty() || !m_memRT) Paint(false);
                frame->image = m_memRT;
                frame->translucent = m_hostAttr.translucent;
                frame->alpha = m_byAlpha;
                lResult = m_memRT ? 1 : 0;
            }
            return TRUE;
        case WM_TIMER:
            if (wParam == kTimelineTimer) {
                m_timelines.OnNextFrame();
                return TRUE;
            }
            return FALSE;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK:
        case WM_MOUSEWHEEL:
            // The order matters: OnMouseEvent updates the hover window that the cursor and the
            // tooltip then ask about.
            OnMouseEvent(uMsg, wParam, lParam);
            m_input.OnMouseMessage(uMsg, wParam, lParam);
            return TRUE;
        case WM_MOUSELEAVE:
            if (m_hover) {
                SAutoRefPtr<SWindow> old(m_hover);
                m_hover = nullptr;
                old->SDispatchMessage(WM_MOUSELEAVE, 0, 0);
            }
            m_input.OnMouseLeaveHost();
            return TRUE;
        case WM_CAPTURECHANGED:
            // Another window took the mouse: the tree's capture ends.
            if (reinterpret_cast<HWND>(lParam) != m_hWnd) m_capture = nullptr;
            return TRUE;
        case WM_SYSCOMMAND:
            OnSysCommand(static_cast<UINT>(wParam));
            return TRUE;
        case UM_SETSCALE:
        case UM_SETLANGUAGE:
        case UM_SETCOLORIZE:
            if (m_root) m_root->SDispatchMessage(uMsg, wParam, lParam);
            // A new scale changes sizes and needs a layout right away; the other two are just
            // passed on to the tree.
            if (uMsg == UM_SETSCALE) Layout();
            return TRUE;
        case WM_DESTROY:
            if (m_bTimelineTimer) KillTimer(kTimelineTimer), m_bTimelineTimer = false;
            m_capture = m_hover = nullptr;
            // The tree hears it too (controls remove their message filters).
            if (m_root) m_root->SDispatchMessage(WM_DESTROY);
            return FALSE;
        default:
            return FALSE;
    }
}

// ---- SHostDialog ----

intptr_t SHostDialog::DoModal(HWND parent) {
    // Cleared first: WM_INITDIALOG may already end the dialog.
    m_bEnded = false;
    if (!IsWindow() && !Create(parent)) return -1;
    // An owner that was already disabled, for instance by an outer dialog, must stay so
    // afterwards.
    bool ownerWasEnabled = false;
    struct Peek : CSimpleWnd {};
    Peek owner;
    owner.m_hWnd = parent;
    if (parent && ::SOUI::IsWindow(parent)) {
        ownerWasEnabled = owner.IsWindowEnabled();
        owner.EnableWindow(FALSE);
    }
    m_bModal = true;
    ShowWindow(SW_SHOW);  // shown and activated
    // Kept apart from m_hWnd, so the end test still asks about this window if the member changes
    // when it is destroyed. A window destroyed without EndDialog ends the loop as well.
    HWND self = m_hWnd;
    SMessageLoop::GetCurrent()->Run([&] { return m_bEnded || !::SOUI::IsWindow(self); });
    m_bModal = false;
    // The owner is enabled again before the dialog goes, so that the
    // activation returns to it.
    if (parent && ::SOUI::IsWindow(parent) && ownerWasEnabled) owner.EnableWindow(TRUE);
    owner.m_hWnd = nullptr;
    if (IsWindow()) DestroyWindow();
    return m_nRetCode;
}

BOOL SHostDialog::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD mapId) {
    // A zero lParam leaves out commands from a native control, which would put its handle there.
    if (mapId == 0 && uMsg == WM_COMMAND && LOWORD(wParam) == IDCANCEL && lParam == 0) {
        EndDialog(IDCANCEL);
        lResult = 0;
        return TRUE;
    }
    return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, mapId);
}

// Does not destroy the window; DoModal does that once its loop has returned and the owner is
// enabled. A later call before then replaces the code.
void SHostDialog::EndDialog(intptr_t code) {
    m_nRetCode = code;
    m_bEnded = true;
    // Wakes the loop so that it checks the end flag.
    PostMessage(WM_NULL);
}

// The id of the control becomes the return code of DoModal, so a layout gets working OK and Cancel
// buttons by giving them IDOK and IDCANCEL.
BOOL SHostDialog::_HandleEvent(EventArgs* evt) {
    if (evt->GetID() == EventCmd::EventID && (evt->idFrom == IDOK || evt->idFrom == IDCANCEL)) {
        EndDialog(evt->idFrom);
        return TRUE;
    }
    return SHostWnd::_HandleEvent(evt);
}

}  // namespace SOUI
