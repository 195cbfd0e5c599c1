// Points, sizes and rectangles with the Windows meaning: a rectangle holds
// left, top, right, bottom; right and bottom lie just outside it, so a point
// on them is not inside.  Integer arithmetic truncates toward zero.
#pragma once

#include <algorithm>

namespace SOUI {

// Plain integer records for a point, a size and a rectangle, and derived classes that add
// construction, comparison and arithmetic but no data of their own. Everything starts at zero, and
// the converting constructors let a plain record be passed where a class is expected. Rectangle
// edges are stored as given, so an inverted rectangle can exist: it counts as empty and contains
// no point until NormalizeRect swaps its edges. IntersectRect and UnionRect write their result
// into the object they are called on and report whether it has any area.
struct POINT {
    int x = 0;
    int y = 0;
};
struct SIZE {
    int cx = 0;
    int cy = 0;
};
struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class CPoint : public POINT {
public:
    CPoint() = default;
    CPoint(int x_, int y_) { x = x_, y = y_; }
    CPoint(const POINT& p) : POINT(p) {}
    void Offset(int dx, int dy) { x += dx, y += dy; }
    friend bool operator==(const CPoint& a, const CPoint& b) { return a.x == b.x && a.y == b.y; }
    friend bool operator!=(const CPoint& a, const CPoint& b) { return !(a == b); }
    friend CPoint operator+(const CPoint& a, const CPoint& b) { return CPoint(a.x + b.x, a.y + b.y); }
    friend CPoint operator-(const CPoint& a, const CPoint& b) { return CPoint(a.x - b.x, a.y - b.y); }
};

class CSize : public SIZE {
public:
    CSize() = default;
    CSize(int w, int h) { cx = w, cy = h; }
    CSize(const SIZE& s) : SIZE(s) {}
    friend bool operator==(const CSize& a, const CSize& b) { return a.cx == b.cx && a.cy == b.cy; }
    friend bool operator!=(const CSize& a, const CSize& b) { return !(a == b); }
};

class CRect : public RECT {
public:
    CRect() = default;
    CRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    CRect(const RECT& r) : RECT(r) {}
    // The size is added to the corner: point (10, 20) with size 30 by 40 gives the edges 10, 20,
    // 40, 60.
    CRect(const POINT& pt, const SIZE& sz) : CRect(pt.x, pt.y, pt.x + sz.cx, pt.y + sz.cy) {}

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Division truncates toward zero, so edges -3 and 0 give -1, while 0 and 3 give 1.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // Empty when it has no area (also when inverted).
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    // Stricter than IsRectEmpty: the edges 5, 5, 5, 5 have no area but are not null.
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool PtInRect(const POINT& p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
    void OffsetRect(const POINT& p) { OffsetRect(p.x, p.y); }
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
    // Each side moves, so the width grows by twice dx and the height by twice dy.
    void InflateRect(int dx, int dy) { left -= dx, top -= dy, right += dx, bottom += dy; }
    void InflateRect(int l, int t, int r, int b) { left -= l, top -= t, right += r, bottom += b; }
    // Nothing stops at zero size: edges 0 and 10 deflated by 6 become 6 and 4, an inverted
    // rectangle that IsRectEmpty reports as empty.
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
    void NormalizeRect() {
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }
    // The common part of a and b; false and an all-zero rectangle when they
    // do not overlap.
    bool IntersectRect(const RECT& a, const RECT& b) {
        // Built in a local first, so a or b may be this very rectangle. Edges 0..10 and 5..20
        // share 5..10; 0..10 and 10..20 only touch, giving 10..10, which is empty.
        CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom));
        if (r.IsRectEmpty()) {
            SetRectEmpty();
            return false;
        }
        *this = r;
        return true;
    }
    // The smallest rectangle holding both; an empty operand is ignored.
    bool UnionRect(const RECT& a, const RECT& b) {
        // Copies keep the operands intact if one of them is this rectangle.
        CRect ca(a), cb(b);
        if (ca.IsRectEmpty()) {
            *this = cb;
        } else if (cb.IsRectEmpty()) {
            *this = ca;
        } else {
            SetRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom));
        }
        // False only if both operands were empty; the result is then a copy of b, not necessarily
        // all zero.
        return !IsRectEmpty();
    }
    friend bool operator==(const CRect& a, const CRect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    friend bool operator!=(const CRect& a, const CRect& b) { return !(a == b); }
};

}  // namespace SOUI
