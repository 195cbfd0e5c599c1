// The caret of a host window: one per host, owned by the window that
// created it (an edit with the focus), drawn by the host over the tree and
// blinking on the host's timer.  Positions are host client coordinates.
#pragma once

#include "platform/soui/core/scolor.h"
#include "platform/soui/core/sgeometry.h"
#include "platform/soui/ui/swnd.h"

namespace SOUI {

class SCaret {
public:
    // How long the caret stays on and off (ms).
    static constexpr UINT kBlinkMs = 500;

    // A caret of w x h pixels for owner (replacing any other), hidden.
    void Create(SWND owner, int w, int h, COLORREF color);
    // Gone when owner is the one that made it (null: whoever made it).
    void Destroy(SWND owner = nullptr);
    void Show(bool show);
    // Moving the caret shows it solid (the blink starts again).
    void SetPos(CPoint pt);
    // The blink: switches on and off; answers whether it did (a visible caret).
    bool ToggleBlink();

    SWND GetOwner() const { return m_owner; }
    bool IsVisible() const { return m_owner && m_visible; }
    // Visible and in the on phase of the blink.
    bool IsShown() const { return IsVisible() && m_on; }
    CRect GetRect() const { return CRect(m_pos, m_size); }
    // Draws the caret when shown and inside rcDirty.
    void Draw(IRenderTarget* rt, const CRect& rcDirty) const;

private:
    SAutoRefPtr<SWindow> m_owner;
    CPoint m_pos;
    CSize m_size;
    COLORREF m_color = RGB(0, 0, 0);
    bool m_visible = false;
    bool m_on = true;
};

}  // namespace SOUI
