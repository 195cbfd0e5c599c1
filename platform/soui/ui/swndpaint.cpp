// SWindow's drawing of what lies beneath or above a window, for windows that
// take a picture of their surroundings (the tab control's slide).
#include <functional>
#include <vector>

#include "platform/soui/ui/swnd.h"

namespace SOUI {

namespace {

bool IsAncestorOrSelf(const SWindow* w, const SWindow* of) {
    for (const SWindow* p = of; p; p = p->GetParent())
        if (p == w) return true;
    return false;
}

}  // namespace

void SWindow::PaintBackground(IRenderTarget* rt, const CRect& rc) {
    if (!rt) return;
    rt->PushClipRect(rc);
    // Down the chain of ancestors: each one's own drawing, then the
    // children drawn before the next window of the chain.
    std::function<void(SWindow*, const CRect&)> walk = [&](SWindow* w, const CRect& dirty) {
        if (w == this || !w->m_bVisible) return;
        CRect inter;
        if (!inter.IntersectRect(w->m_rcWindow, dirty)) return;
        rt->PushClipRect(w->m_rcWindow);
        w->PaintSelf(rt);
        if (w->m_bClipClient) {
            inter.IntersectRect(inter, w->GetClientRect());
            rt->PushClipRect(w->GetClientRect());
        }
        for (SWindow* c : w->m_children) {
            if (IsAncestorOrSelf(c, this)) {
                walk(c, inter);
                break;
            }
            c->DrawTree(rt, inter);
        }
        if (w->m_bClipClient) rt->PopClip();
        rt->PopClip();
    };
    walk(GetRoot(), rc);
    rt->PopClip();
}

void SWindow::PaintForeground2(IRenderTarget* rt, const CRect& rc) {
    if (!rt) return;
    rt->PushClipRect(rc);
    // The ancestors' clips, from the root down to the parent; dirty[i] is
    // what shows inside chain[i]'s client area.
    std::vector<SWindow*> chain;
    for (SWindow* p = m_pParent; p; p = p->m_pParent) chain.push_back(p);
    std::vector<CRect> dirty(chain.size());
    CRect area = rc;
    for (size_t i = chain.size(); i-- > 0;) {
        SWindow* p = chain[i];
        area.IntersectRect(area, p->m_rcWindow);
        rt->PushClipRect(p->m_rcWindow);
        if (p->m_bClipClient) {
            area.IntersectRect(area, p->GetClientRect());
            rt->PushClipRect(p->GetClientRect());
        }
        dirty[i] = area;
    }
    // Up from this window: the siblings drawn after it, then the parent's
    // non-client part, at each level.
    SWindow* cur = this;
    for (size_t i = 0; i < chain.size(); ++i) {
        SWindow* p = chain[i];
        bool after = false;
        for (SWindow* c : p->m_children) {
            if (after) c->DrawTree(rt, dirty[i]);
            if (c == cur) after = true;
        }
        if (p->m_bClipClient) rt->PopClip();
        p->SDispatchMessage(WM_NCPAINT, reinterpret_cast<WPARAM>(rt), 0);
        rt->PopClip();
        cur = p;
    }
    rt->PopClip();
}

}  // namespace SOUI
