/*
 * Spreads a list header's columns over its client width. While the children are created the
 * declared widths are recorded, and each WM_SIZE computes pixel widths from them again, sets them
 * on the columns and raises an event per column so that listeners can follow. Painting can also
 * stop short of the right edge without changing the layout.
 */
#include "desktop/uicontrol/slistheader.h"

#include <algorithm>
#include <pugixml.hpp>

namespace SOUI {

// Answers pairs of column and new width; a column left out keeps its width. With flexible columns,
// these share what the others leave: widths 100, 0, 0 in 301 leave 201, so they get 100 and 101.
// Without any, all columns are scaled in proportion.
std::vector<std::pair<int, int>> MatchParentWidths(const std::vector<int>& declared,
                                                   const std::vector<bool>& flexible, int client) {
    std::vector<std::pair<int, int>> out;
    float total = 0;
    std::vector<int> flex;
    for (size_t i = 0; i < declared.size(); ++i) {
        total += static_cast<float>(declared[i]);
        if (i < flexible.size() && flexible[i]) flex.push_back(static_cast<int>(i));
    }
    float width = static_cast<float>(client);
    if (!flex.empty()) {
        // No room to share out: the empty answer leaves the columns as they are.
        if (width <= total) return out;
        int spare = static_cast<int>(width - total);
        int n = static_cast<int>(flex.size());
        int each = static_cast<int>(static_cast<float>(spare) / static_cast<float>(n));
        for (int k = 0; k < n; ++k)
            out.emplace_back(flex[static_cast<size_t>(k)], each + (k == n - 1 ? spare % n : 0));
        return out;
    }
    if (total <= 0 || declared.empty()) return out;
    int used = 0;
    for (size_t i = 0; i + 1 < declared.size(); ++i) {
        int w = static_cast<int>(static_cast<float>(declared[i]) * width / total);
        used += w;
        out.emplace_back(static_cast<int>(i), w);
    }
    // The last column takes what truncation left over: 50, 100, 50 in 301 become 75, 150 and 76,
    // which fill the client exactly.
    out.emplace_back(static_cast<int>(declared.size()) - 1, client - used);
    return out;
}

BOOL SHeaderCtrlEx::CreateChildren(pugi::xml_node node) {
    pugi::xml_node items = node.child("items");
    if (!items) return FALSE;
    if (m_nMatchParent) {
        for (pugi::xml_node it = items.child("item"); it; it = it.next_sibling("item")) {
            SLayoutSize width(50, SLayoutSize::px);
            if (pugi::xml_attribute a = it.attribute("width")) width.parse(SStringW(Utf8ToWide(a.value())));
            // A width that cannot be used still gets an entry, since the position in m_declared is
            // the column index.
            if (!width.isValid() || width.fSize < 0) width = SLayoutSize(50, SLayoutSize::px);
            m_declared.push_back(width);
        }
    }
    // The toolkit reads the columns as declared (text, width, user data,
    // sort flag, visibility) and creates the other children.
    if (!SHeaderCtrl::CreateChildren(node)) return FALSE;
    if (m_nMatchParent) SetFixWidth(TRUE);
    return TRUE;
}

void SHeaderCtrlEx::FillParent() {
    if (m_declared.empty()) return;
    std::vector<int> px;
    std::vector<bool> flexible;
    for (const SLayoutSize& s : m_declared) {
        // Starting from the declared sizes, not the current widths, keeps rounding from adding up
        // over many resizes.
        px.push_back(s.toPixelSize(m_nScale));
        flexible.push_back(s.fSize == 0);
    }
    // A handler of the event below might release the header; this reference keeps it alive through
    // the loop.
    SAutoRefPtr<SWindow> keep(this);
    for (auto [col, width] : MatchParentWidths(px, flexible, GetClientRect().Width())) {
        if (col >= GetItemCount()) break;
        SetItemWidth(col, width);
        EventHeaderItemChanging evt(this);
        evt.iItem = col;
        evt.nWidth = width;
        FireEvent(evt);
    }
}

void SHeaderCtrlEx::OnPaint(IRenderTarget* rt) {
    const int gap = m_drawnRightGap.toPixelSize(m_nScale);
    if (gap <= 0) {
        SHeaderCtrl::OnPaint(rt);
        return;
    }
    CRect drawn = GetWindowRect();
    // Never left of the left edge, even when the gap is wider than the header.
    drawn.right = std::max(drawn.left, drawn.right - gap);
    rt->PushClipRect(drawn);
    SHeaderCtrl::OnPaint(rt);
    rt->PopClip();
}

BOOL SHeaderCtrlEx::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    // The message ends here even when m_nMatchParent is off; SHeaderCtrl does not get it.
    if (uMsg == WM_SIZE) {
        if (m_nMatchParent) FillParent();
        lResult = 0;
        return TRUE;
    }
    return SHeaderCtrl::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

}  // namespace SOUI
