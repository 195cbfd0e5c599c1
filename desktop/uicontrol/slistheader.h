// SHeaderCtrlEx ("headerEx"): the column header of the program's lists.  It
// adds "matchParent" to the toolkit's header: the columns are stretched to
// the header's width whenever it is resized.  The columns declared with
// width 0 share the room left over by the others; without such columns all
// columns are scaled in proportion and the last one takes what is left.
// Each width that changes is announced with EventHeaderItemChanging
// (18001), on which the list views re-place their cells.  With matchParent
// the column edges cannot be dragged; the cursor over them stays the
// normal one in any case.  A list whose row lines stop short of its right
// edge sets the same gap with SetDrawnRightGap, so that the header's band
// ends where the lines do.
//
//   <headerEx matchParent="1" ...>
//     <items><item width="25">...</item><item width="0">...</item>...</items>
//   </headerEx>
//
// matchParent must be set before the columns are read (attributes are
// applied before children): only the widths read then take part in the
// fill; columns inserted later keep their width.
#pragma once

#include <vector>

#include "platform/soui/ui/sheaderctrl.h"

namespace SOUI {

// The widths a matchParent header gives its columns in a client width
// (pixels).  declared: the declared widths in pixels; flexible[i]: column i
// was declared with width 0.  Answers the new width of each column that
// changes, as (column, width) in column order; nothing when flexible
// columns exist and the client is not wider than the declared total, or
// when the total is 0.
std::vector<std::pair<int, int>> MatchParentWidths(const std::vector<int>& declared,
                                                   const std::vector<bool>& flexible, int client);

class SHeaderCtrlEx : public SHeaderCtrl {
    SOUI_CLASS_NAME(SHeaderCtrlEx, SHeaderCtrl, L"headerEx")

public:
    int GetMatchParent() const { return m_nMatchParent; }
    // The widths declared in the layout (empty without matchParent).
    const std::vector<SLayoutSize>& GetDeclaredWidths() const { return m_declared; }
    // The cursor is the window's own rule (never the resize cursor).
    BOOL OnSetCursor(const CPoint& pt) override { return SWindow::OnSetCursor(pt); }
    // The header is drawn only up to its right edge less gap; the columns
    // keep their widths, so the rows laid out by them keep theirs.
    void SetDrawnRightGap(SLayoutSize gap) {
        m_drawnRightGap = gap;
        Invalidate();
    }
    void OnPaint(IRenderTarget* rt) override;

    SOUI_ATTRS_BEGIN()
    ATTR_INT(L"matchParent", m_nMatchParent, FALSE)
    SOUI_ATTRS_END()

protected:
    // Fails without an "items" element.
    BOOL CreateChildren(pugi::xml_node node) override;
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    // Stretches the declared columns to the client width.
    void FillParent();

    int m_nMatchParent = 0;
    std::vector<SLayoutSize> m_declared;
    SLayoutSize m_drawnRightGap{0, SLayoutSize::px};
};

}  // namespace SOUI
