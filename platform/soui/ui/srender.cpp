/*
 * Draws the user interface with cairo, lays out its text with Pango and decodes its images with
 * stb_image, behind the toolkit's abstract render interfaces. The factory creates the
 * reference-counted fonts, pens, brushes, regions, bitmaps and targets, and a target keeps the
 * selected font, pen and brush and applies them on its own cairo context. Pixels are stored
 * premultiplied, while colours cross the interface with straight alpha, so loading and pixel
 * reading convert between the two. Clip pushes and borrowed contexts share cairo's single save
 * stack and must be closed in reverse order. The viewport origin is held apart from that stack and
 * is put back after each restore.
 */
#include "platform/soui/ui/srender.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/soui/core/slog.h"
#include "platform/soui/core/sstrutil.h"

namespace SOUI {
namespace {

// Goes last in every font's family list, so Pango can take glyphs from it that the requested face
// lacks; it is the whole list when no face is given.
constexpr const char* kCjkFamily = "WenQuanYi Micro Hei";

// cairo takes straight alpha here and premultiplies by itself, so the colour must not be
// multiplied beforehand.
void SetSourceColor(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgba(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0,
                          GetAValue(c) / 255.0);
}

// Gives the straight-alpha colour of a pixel in surface coordinates, or CR_INVALID for a null
// surface or a point outside it. Callers with a viewport origin must add it first.
COLORREF ReadPixel(cairo_surface_t* s, int x, int y) {
    if (!s) return CR_INVALID;
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (x < 0 || y < 0 || x >= w || y >= h) return CR_INVALID;
    // Drawing that cairo still holds back must reach memory before the bytes are read directly.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    uint32_t px;
    // Rows are stride bytes apart, which need not be width * 4. The pixel is one native-endian
    // 32-bit value with alpha in the top byte.
    std::memcpy(&px, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
    unsigned a = px >> 24, r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
    // A fully transparent pixel has no colour to recover, and the division below would be by zero.
    if (a == 0) return RGBA(0, 0, 0, 0);
    if (a < 255) {
        // Undoes the premultiplication with rounding: a stored red of 64 at alpha 128 gives (64 *
        // 255 + 64) / 128 = 128. The cap covers pixels whose colour exceeds their alpha.
        r = std::min(255u, (r * 255 + a / 2) / a);
        g = std::min(255u, (g * 255 + a / 2) / a);
        b = std::min(255u, (b * 255 + a / 2) / a);
    }
    return RGBA(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b), static_cast<BYTE>(a));
}

// Adds a closed rounded rectangle to the path without drawing it. Each corner is a quarter of a
// unit circle under a temporary scale, and cairo_arc adds the straight edges by joining each arc
// to the previous point. The scale is undone before the caller strokes, so the pen keeps an even
// width.
void RoundRectPath(cairo_t* cr, double x, double y, double w, double h, double rx, double ry) {
    // Radii stop at half the side: a width of 10 turns a radius of 8 into 5, so opposite corners
    // meet and do not cross.
    rx = std::min(rx, w / 2), ry = std::min(ry, h / 2);
    // Besides giving square corners, this keeps a zero out of cairo_scale, which would put the
    // context into a lasting error state.
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Without a new sub-path the first arc would be joined by a line to whatever point the path
    // ended on, such as the previous shape of a region.
    cairo_new_sub_path(cr);
    cairo_save(cr);
    cairo_translate(cr, x + w - rx, y + ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, -M_PI / 2, 0);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, x + w - rx, y + h - ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, 0, M_PI / 2);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, x + rx, y + h - ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, M_PI / 2, M_PI);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, x + rx, y + ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, M_PI, 3 * M_PI / 2);
    cairo_restore(cr);
    cairo_close_path(cr);
}

void EllipsePath(cairo_t* cr, const CRect& rc) {
    // An empty rectangle would give a zero scale, which cairo treats as an error that sticks to
    // the context.
    if (rc.IsRectEmpty()) return;
    cairo_new_sub_path(cr);
    cairo_save(cr);
    cairo_translate(cr, rc.left + rc.Width() / 2.0, rc.top + rc.Height() / 2.0);
    cairo_scale(cr, rc.Width() / 2.0, rc.Height() / 2.0);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_close_path(cr);
}

// ---- bitmaps ----

class SBitmapCairo : public TObjRefImpl<IBitmap> {
public:
    // Takes over the caller's reference to the surface and drops it in the destructor. Pass
    // cairo_surface_reference(s) when the caller keeps its own. The surface must be a non-null
    // image surface.
    explicit SBitmapCairo(cairo_surface_t* s) : m_surface(s) {}
    ~SBitmapCairo() override { cairo_surface_destroy(m_surface); }
    int Width() const override { return cairo_image_surface_get_width(m_surface); }
    int Height() const override { return cairo_image_surface_get_height(m_surface); }
    COLORREF GetPixel(int x, int y) const override { return ReadPixel(m_surface, x, y); }
    cairo_surface_t* GetSurface() const override { return m_surface; }
    bool SaveToPng(const std::string& path) const override {
        return cairo_surface_write_to_png(m_surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    }

private:
    cairo_surface_t* m_surface;
};

// Pixel bytes of the live surfaces NewSurface made; each surface takes its
// share back when cairo finalizes it (its last reference gone).
std::atomic<size_t> g_liveImageBytes{0};
// cairo identifies user data by the address of the key, so its content has no meaning, but it must
// stay one static object.
const cairo_user_data_key_t kLiveBytesKey{};

// Makes an ARGB32 surface that cairo fills with transparent black, or gives null when cairo
// refuses the size. Negative sizes count as 0. The caller owns the one reference.
cairo_surface_t* NewSurface(int cx, int cy) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(cx, 0), std::max(cy, 0));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(cairo_image_surface_get_stride(s)) *
                         static_cast<size_t>(cairo_image_surface_get_height(s));
    // The byte count itself travels in the user-data pointer, so nothing is allocated. It is added
    // to the total only when the callback was attached, so each addition has its matching
    // subtraction.
    if (cairo_surface_set_user_data(s, &kLiveBytesKey, reinterpret_cast<void*>(bytes), [](void* n) {
            g_liveImageBytes -= reinterpret_cast<size_t>(n);
        }) == CAIRO_STATUS_SUCCESS)
        g_liveImageBytes += bytes;
    return s;
}

// RGBA bytes (as stb gives them) into a premultiplied surface.
IBitmap* BitmapFromRgba(const unsigned char* rgba, int w, int h) {
    cairo_surface_t* s = NewSurface(w, h);
    if (!s) return nullptr;
    // Direct access to the bytes has to sit between this flush and the mark_dirty below.
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = rgba + (static_cast<size_t>(y) * w + x) * 4;
            unsigned a = p[3];
            // Premultiplies with rounding: 200 at alpha 128 becomes (25600 + 127) / 255 = 100. At
            // alpha 255 the value is unchanged, at alpha 0 it is 0.
            unsigned r = (p[0] * a + 127) / 255, g = (p[1] * a + 127) / 255, b = (p[2] * a + 127) / 255;
            uint32_t px = (a << 24) | (r << 16) | (g << 8) | b;
            std::memcpy(dst + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, &px, 4);
        }
    }
    // Tells cairo that the pixels changed without its knowledge, so that it does not go on using
    // anything it cached from the surface.
    cairo_surface_mark_dirty(s);
    return new SBitmapCairo(s);
}

// Images larger than this are refused (a corrupt header must not make us
// allocate gigabytes).
constexpr long long kMaxImagePixels = 64LL << 20;

// Reads only the image header, so the limit applies before any pixels are decoded. An image of
// 8192 x 8192 is exactly 67,108,864 pixels and still passes; one more row is refused.
bool SizeAcceptable(const std::string& data) {
    int w = 0, h = 0, comp = 0;
    // stb_image takes the length as an int, so longer data could not be passed on intact.
    if (data.empty() || data.size() > static_cast<size_t>(INT32_MAX)) return false;
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(data.data()), static_cast<int>(data.size()),
                               &w, &h, &comp))
        return false;
    // The product is formed in 64 bits, because two large int sizes could overflow before the
    // comparison.
    return w > 0 && h > 0 && static_cast<long long>(w) * h <= kMaxImagePixels;
}

// ---- fonts, pens, brushes ----

class SFontCairo : public TObjRefImpl<IFont> {
public:
    // Builds the Pango description once, from the pixel size already worked out for the scale. The
    // description is owned by the font and freed with it.
    SFontCairo(const SFontDesc& desc, int scale) : m_desc(desc), m_scale(scale), m_px(desc.PixelSize(scale)) {
        m_pango = pango_font_description_new();
        SStringA family = S_CW2A(desc.face);
        if (!family.IsEmpty()) family += ",";
        family += kCjkFamily;
        pango_font_description_set_family(m_pango, family.c_str());
        // An absolute size is in device pixels times PANGO_SCALE, so the resolution set on the
        // Pango context does not scale it again: 14 pixels become 14 * 1024 = 14336.
        pango_font_description_set_absolute_size(m_pango, static_cast<double>(m_px) * PANGO_SCALE);
        pango_font_description_set_weight(m_pango, desc.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_style(m_pango, desc.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    }
    ~SFontCairo() override { pango_font_description_free(m_pango); }
    const SFontDesc& GetDesc() const override { return m_desc; }
    int PixelSize() const override { return m_px; }
    int Scale() const override { return m_scale; }
    SStringA PangoDescription() const override {
        char* s = pango_font_description_to_string(m_pango);
        SStringA r(s);
        // Pango allocates the string with GLib, so it goes back through g_free once it is copied.
        g_free(s);
        return r;
    }
    PangoFontDescription* Pango() const { return m_pango; }

private:
    SFontDesc m_desc;
    int m_scale;
    int m_px;
    PangoFontDescription* m_pango;
};

class SPenCairo : public TObjRefImpl<IPen> {
public:
    // Widths below 1 become 1, so strokes and dash lengths never come out as zero.
    SPenCairo(int style, COLORREF c, int w) : m_style(style), m_color(c), m_width(std::max(w, 1)) {}
    COLORREF GetColor() const override { return m_color; }
    int GetWidth() const override { return m_width; }
    int GetStyle() const override { return m_style; }

private:
    int m_style;
    COLORREF m_color;
    int m_width;
};

class SBrushCairo : public TObjRefImpl<IBrush> {
public:
    explicit SBrushCairo(COLORREF c) : m_color(c) {}
    COLORREF GetColor() const override { return m_color; }

private:
    COLORREF m_color;
};

// ---- regions ----

class SRegionCairo : public TObjRefImpl<IRegion> {
public:
    // The zero radius makes both the path and the hit test treat the shape as a plain rectangle.
    void CombineRect(const RECT& rc) override { Add({Shape::Rect, CRect(rc), CPoint()}); }
    void CombineRoundRect(const RECT& rc, POINT r) override { Add({Shape::Round, CRect(rc), CPoint(r)}); }
    void CombineEllipse(const RECT& rc) override { Add({Shape::Ellipse, CRect(rc), CPoint()}); }
    // The region is the union of its shapes, so one hit is enough.
    bool PtInRegion(POINT pt) const override {
        for (const Shape& s : m_shapes)
            if (s.Contains(pt)) return true;
        return false;
    }
    bool IsEmpty() const override { return m_shapes.empty(); }
    CRect GetRgnBox() const override {
        CRect box;
        for (const Shape& s : m_shapes) box.UnionRect(box, s.rc);
        return box;
    }
    void Offset(POINT pt) override {
        for (Shape& s : m_shapes) s.rc.OffsetRect(pt);
    }
    // Puts all shapes into one path. They all run in the same direction, so under cairo's default
    // winding rule overlapping shapes add up and do not cut holes in each other.
    void AddToPath(cairo_t* cr) const override {
        for (const Shape& s : m_shapes) {
            if (s.kind == Shape::Ellipse) {
                EllipsePath(cr, s.rc);
            } else {
                RoundRectPath(cr, s.rc.left, s.rc.top, s.rc.Width(), s.rc.Height(), s.radius.x, s.radius.y);
            }
        }
    }

private:
    struct Shape {
        enum Kind { Rect, Round, Ellipse } kind;
        CRect rc;
        CPoint radius;
        // Tests the centre of the pixel, hence the added 0.5. In an ellipse filling 0..10 both
        // ways, pixel (0,0) gives dx = dy = -0.9, a sum of 1.62, and is outside; pixel (5,0) gives
        // 0.01 + 0.81 and is inside.
        bool Contains(POINT p) const {
            if (!rc.PtInRect(p)) return false;
            double px = p.x + 0.5, py = p.y + 0.5;
            if (kind == Ellipse) {
                double a = rc.Width() / 2.0, b = rc.Height() / 2.0;
                double dx = (px - rc.left - a) / a, dy = (py - rc.top - b) / b;
                return dx * dx + dy * dy <= 1.0;
            }
            if (kind == Rect || radius.x <= 0 || radius.y <= 0) return true;
            // The same limit as in RoundRectPath, so that hit testing and the drawn outline agree.
            double rx = std::min<double>(radius.x, rc.Width() / 2.0),
                   ry = std::min<double>(radius.y, rc.Height() / 2.0);
            // Takes the nearest point of the inner rectangle that joins the corner centres. Along
            // the straight edges one distance becomes 0, so only corner pixels can fail: with a
            // radius of 5 on a 20 x 20 box, pixel (0,10) gives 0.81 and passes, pixel (0,0) gives
            // 1.62 and does not.
            double cx = px < rc.left + rx ? rc.left + rx : (px > rc.right - rx ? rc.right - rx : px);
            double cy = py < rc.top + ry ? rc.top + ry : (py > rc.bottom - ry ? rc.bottom - ry : py);
            double dx = (px - cx) / rx, dy = (py - cy) / ry;
            return dx * dx + dy * dy <= 1.0;
        }
    };
    // Empty shapes are dropped, so IsEmpty can simply look at the list, and Contains never divides
    // by a zero half-width.
    void Add(const Shape& s) {
        if (!s.rc.IsRectEmpty()) m_shapes.push_back(s);
    }
    std::vector<Shape> m_shapes;
};

// ---- text helpers ----

// "&&" shows as "&"; a single "&" before a character (a mnemonic mark) is
// dropped.
SStringW ApplyPrefix(const SStringW& text) {
    SStringW out;
    for (int i = 0; i < text.GetLength(); ++i) {
        wchar_t c = text[i];
        // Skips the mark and copies the next character unseen, so "&File" gives "File" and "A&&B"
        // gives "A&B". An ampersand at the very end has nothing to mark and is kept.
        if (c == L'&' && i + 1 < text.GetLength()) {
            ++i;
            out += text[i];
            continue;
        }
        out += c;
    }
    return out;
}

// ---- the render target ----

class SRenderTargetCairo : public TObjRefImpl<IRenderTarget> {
public:
    SRenderTargetCairo(int cx, int cy, SRenderFactory const* factory) : m_factory(factory) { Create(cx, cy); }
    ~SRenderTargetCairo() override { Destroy(); }

    CSize GetSize() const override { return m_size; }
    // Starts with a new transparent surface: the old pixels and all open clips are gone, and
    // pointers earlier taken from GetDC or GetSurface no longer belong to this target. The
    // selected objects, text colour and viewport origin stay.
    bool Resize(int cx, int cy) override {
        Destroy();
        return Create(cx, cy);
    }
    void Clear(COLORREF color) override {
        cairo_save(m_cr);
        // SOURCE replaces the pixels, alpha included. With the usual blending a transparent colour
        // would leave the old content in place. The current clip still limits the area.
        cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
        SetSourceColor(m_cr, color);
        cairo_paint(m_cr);
        cairo_restore(m_cr);
    }

    COLORREF SetTextColor(COLORREF color) override {
        COLORREF old = m_crText;
        m_crText = color;
        return old;
    }
    COLORREF GetTextColor() const override { return m_crText; }
    // Null selects the default font, so m_font is never null and Layout can use it unchecked. The
    // old font comes back as a counted reference, which keeps it alive until the caller selects it
    // again.
    SAutoRefPtr<IFont> SelectObject(IFont* font) override {
        SAutoRefPtr<IFont> old = m_font;
        m_font = font ? font : DefaultFont();
        return old;
    }
    // Null is accepted and leaves no pen; the outline methods then draw nothing.
    SAutoRefPtr<IPen> SelectObject(IPen* pen) override {
        SAutoRefPtr<IPen> old = m_pen;
        m_pen = pen;
        return old;
    }
    SAutoRefPtr<IBrush> SelectObject(IBrush* brush) override {
        SAutoRefPtr<IBrush> old = m_brush;
        m_brush = brush;
        return old;
    }
    IFont* GetCurrentFont() const override { return m_font; }

    void FillSolidRect(const RECT& rc, COLORREF color) override {
        CRect r(rc);
        if (r.IsRectEmpty()) return;
        SetSourceColor(m_cr, color);
        cairo_rectangle(m_cr, r.left, r.top, r.Width(), r.Height());
        cairo_fill(m_cr);
    }
    void FillRectangle(const RECT& rc) override {
        // Without a selected brush nothing is filled.
        if (m_brush) FillSolidRect(rc, m_brush->GetColor());
    }
    void FillRoundRect(const RECT& rc, POINT radius, COLORREF color) override {
        CRect r(rc);
        if (r.IsRectEmpty()) return;
        SetSourceColor(m_cr, color);
        RoundRectPath(m_cr, r.left, r.top, r.Width(), r.Height(), radius.x, radius.y);
        cairo_fill(m_cr);
    }
    void DrawRectangle(const RECT& rc) override { StrokeRound(rc, CPoint()); }
    void DrawRoundRect(const RECT& rc, POINT radius) override { StrokeRound(rc, radius); }
    void DrawLines(const POINT* pts, int count) override {
        if (!m_pen || !pts || count < 2) return;
        // A stroke is centred on its path, so odd widths move by half a pixel to cover whole ones:
        // a 1-wide line at y = 10 runs along 10.5 and fills row 10. Even widths already fit.
        double half = (m_pen->GetWidth() % 2) ? 0.5 : 0.0;
        cairo_move_to(m_cr, pts[0].x + half, pts[0].y + half);
        for (int i = 1; i < count; ++i) cairo_line_to(m_cr, pts[i].x + half, pts[i].y + half);
        Stroke();
    }
    void DrawEllipse(const RECT& rc) override {
        if (!m_pen) return;
        CRect r(rc);
        double w = m_pen->GetWidth();
        cairo_save(m_cr);
        cairo_translate(m_cr, r.left + r.Width() / 2.0, r.top + r.Height() / 2.0);
        // The radii are reduced by half the pen, so the outline stays inside rc: a width of 20
        // with a pen of 2 gives 9, and the stroke reaches 10. The lower bound keeps the scale from
        // being zero or negative on tiny rectangles.
        cairo_scale(m_cr, std::max(0.5, (r.Width() - w) / 2.0), std::max(0.5, (r.Height() - w) / 2.0));
        cairo_arc(m_cr, 0, 0, 1, 0, 2 * M_PI);
        // The matrix goes back before stroking, otherwise the pen would be stretched along with
        // the circle. The path itself keeps its shape.
        cairo_restore(m_cr);
        Stroke();
    }
    void GradientFill(const RECT& rc, COLORREF top, COLORREF bottom) override {
        CRect r(rc);
        if (r.IsRectEmpty()) return;
        // The axis runs straight down from the top to the bottom edge, so colours change only
        // vertically.
        cairo_pattern_t* p = cairo_pattern_create_linear(0, r.top, 0, r.bottom);
        cairo_pattern_add_color_stop_rgba(p, 0, GetRValue(top) / 255.0, GetGValue(top) / 255.0,
                                          GetBValue(top) / 255.0, GetAValue(top) / 255.0);
        cairo_pattern_add_color_stop_rgba(p, 1, GetRValue(bottom) / 255.0, GetGValue(bottom) / 255.0,
                                          GetBValue(bottom) / 255.0, GetAValue(bottom) / 255.0);
        cairo_set_source(m_cr, p);
        cairo_rectangle(m_cr, r.left, r.top, r.Width(), r.Height());
        cairo_fill(m_cr);
        cairo_pattern_destroy(p);
    }

    // Answers the height of the laid-out text in pixels, whether it draws or only measures. With
    // DT_CALCRECT it changes the right and bottom of the rectangle and draws nothing.
    int DrawText(const SStringW& text, int len, RECT* prc, UINT format) override {
        if (!prc) return 0;
        // The text is cut before the mnemonic marks are removed, so len counts the ampersands too.
        // A negative len means the whole text.
        SStringW s = len < 0 ? text : text.Left(len);
        if (!(format & DT_NOPREFIX)) s = ApplyPrefix(s);
        CRect rc(*prc);
        PangoLayout* layout = Layout(s, format, rc.Width());
        int tw = 0, th = 0;
        pango_layout_get_pixel_size(layout, &tw, &th);
        if (format & DT_CALCRECT) {
            // Wrapped text is reported no wider than the box it was wrapped in. Otherwise the
            // natural width counts: 130 pixels of text in a box of 100 gives right = left + 130.
            prc->right = prc->left + ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE) && rc.Width() > 0
                                          ? std::min(tw, rc.Width())
                                          : tw);
            prc->bottom = prc->top + th;
            g_object_unref(layout);
            return th;
        }
        int x = rc.left, y = rc.top;
        // A negative width means that Layout set none, so the horizontal place is worked out here:
        // 40 pixels of text centred in a box from 10 to 110 start at 40. With a width set, Pango
        // has already aligned the lines inside it, and x must stay at the left edge.
        if (pango_layout_get_width(layout) < 0) {
            if (format & DT_CENTER)
                x = rc.left + (rc.Width() - tw) / 2;
            else if (format & DT_RIGHT)
                x = rc.right - tw;
        }
        // Applies to text of several lines as well. Text taller than the box starts above it when
        // centred, and the clip below cuts it at both ends.
        if (format & DT_VCENTER)
            y = rc.top + (rc.Height() - th) / 2;
        else if (format & DT_BOTTOM)
            y = rc.bottom - th;
        // The clip needs its own save and restore, because cairo can only narrow a clip, not widen
        // it again.
        cairo_save(m_cr);
        cairo_rectangle(m_cr, rc.left, rc.top, rc.Width(), rc.Height());
        cairo_clip(m_cr);
        SetSourceColor(m_cr, m_crText);
        cairo_move_to(m_cr, x, y);
        pango_cairo_show_layout(m_cr, layout);
        cairo_restore(m_cr);
        g_object_unref(layout);
        return th;
    }
    // Measures the text as a single line without a width limit. Line breaks count as spaces and
    // ampersands as ordinary characters, unlike in DrawText without DT_NOPREFIX.
    CSize MeasureText(const SStringW& text, int len) override {
        SStringW s = len < 0 ? text : text.Left(len);
        PangoLayout* layout = Layout(s, DT_SINGLELINE | DT_NOPREFIX, 0);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        g_object_unref(layout);
        return CSize(w, h);
    }

    void DrawBitmap(const RECT& rcDest, IBitmap* bmp, int xSrc, int ySrc, BYTE alpha) override {
        if (!bmp) return;
        CRect d(rcDest);
        CRect s(xSrc, ySrc, xSrc + d.Width(), ySrc + d.Height());
        DrawBitmapEx(d, bmp, s, MakeExpandMode(EM_NULL, kFilterNone), alpha);
    }
    // The low 16 bits of mode choose tiling or stretching, the high 16 bits the filter. The source
    // is first cut to the bitmap, and nothing is drawn when nothing of it is left.
    void DrawBitmapEx(const RECT& rcDest, IBitmap* bmp, const RECT& rcSrc, UINT mode, BYTE alpha) override {
        CRect d(rcDest), s(rcSrc);
        if (!bmp || d.IsRectEmpty()) return;
        s.IntersectRect(s, CRect(0, 0, bmp->Width(), bmp->Height()));
        if (s.IsRectEmpty()) return;
        // The sub-surface confines sampling to the source rectangle. Repeating then tiles only
        // that part, and padding extends its own edge pixels, so neighbouring images in a skin
        // strip do not bleed in.
        cairo_surface_t* sub =
            cairo_surface_create_for_rectangle(bmp->GetSurface(), s.left, s.top, s.Width(), s.Height());
        cairo_pattern_t* p = cairo_pattern_create_for_surface(sub);
        cairo_matrix_t m;
        if ((mode & 0xFFFF) == EM_TILE) {
            cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
            // A pattern matrix maps target coordinates back to the source, hence the negative
            // offsets; the first tile starts at the destination's top left corner.
            cairo_matrix_init_translate(&m, -d.left, -d.top);
        } else {
            cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
            // The scale is source over destination for the same reason. With a 10-wide source
            // drawn 40 wide at x = 100, target x = 120 reads source (120 - 100) * 10 / 40 = 5.
            cairo_matrix_init_scale(&m, static_cast<double>(s.Width()) / d.Width(),
                                    static_cast<double>(s.Height()) / d.Height());
            cairo_matrix_translate(&m, -d.left, -d.top);
        }
        cairo_pattern_set_matrix(p, &m);
        UINT filter = mode >> 16;
        // Bilinear sampling: cairo's GOOD and BEST filters convolve and cost
        // about a hundred times more for the small skin images drawn here.
        // Strong reductions (below half size) at high level use GOOD.
        bool same = d.Width() == s.Width() && d.Height() == s.Height();
        // Compares doubled sizes to avoid fractions: 100 pixels drawn in 49 count as a strong
        // reduction, in 50 they do not.
        bool shrinks = d.Width() * 2 < s.Width() || d.Height() * 2 < s.Height();
        // At equal size each target pixel matches one source pixel, so NEAREST copies them without
        // blurring.
        cairo_pattern_set_filter(p, same || filter == kFilterNone        ? CAIRO_FILTER_NEAREST
                                    : (filter >= kFilterHigh && shrinks) ? CAIRO_FILTER_GOOD
                                                                         : CAIRO_FILTER_BILINEAR);
        // Both extend modes are unbounded and painting covers the whole clip, so the clip is what
        // limits the drawing to the destination.
        cairo_save(m_cr);
        cairo_rectangle(m_cr, d.left, d.top, d.Width(), d.Height());
        cairo_clip(m_cr);
        cairo_set_source(m_cr, p);
        cairo_paint_with_alpha(m_cr, alpha / 255.0);
        cairo_restore(m_cr);
        cairo_pattern_destroy(p);
        cairo_surface_destroy(sub);
    }
    void DrawBitmap9(const RECT& rcDest, IBitmap* bmp, const RECT& rcSrc, const RECT& mg, UINT mode,
                     BYTE alpha) override {
        DrawBitmap9(rcDest, bmp, rcSrc, mg, mg, mode, alpha);
    }
    // Cuts source and destination into three columns and three rows and draws the cells one by
    // one. mg gives the corner sizes in the source, dmg the sizes they should have in the
    // destination, so a skin can keep or scale its corners while the edges and the middle fill the
    // rest.
    void DrawBitmap9(const RECT& rcDest, IBitmap* bmp, const RECT& rcSrc, const RECT& mg, const RECT& dmg,
                     UINT mode, BYTE alpha) override {
        CRect d(rcDest), s(rcSrc);
        if (!bmp || d.IsRectEmpty() || s.IsRectEmpty()) return;
        int ml = mg.left, mt = mg.top, mr = mg.right, mb = mg.bottom;
        // Corners larger than the source or the destination shrink
        // proportionally in the destination.
        ml = std::clamp(ml, 0, s.Width()), mr = std::clamp(mr, 0, s.Width() - ml);
        // The second margin gets only what the first one left: with a source height of 10, margins
        // of 8 and 8 become 8 and 2. The cut lines therefore never cross.
        mt = std::clamp(mt, 0, s.Height()), mb = std::clamp(mb, 0, s.Height() - mt);
        // Destination corners: the source's scaled like the given margins.
        auto scaled = [](int v, int src, int dst) { return src > 0 ? v * dst / src : v; };
        // With a source margin of 4 and a destination margin of 8, a corner of 4 is drawn 8 wide.
        // A corner that was cut shorter above shrinks by the same ratio. A source margin of 0
        // leaves no corner, whatever dmg says.
        int dl = scaled(ml, mg.left, dmg.left), dr = scaled(mr, mg.right, dmg.right);
        int dt = scaled(mt, mg.top, dmg.top), db = scaled(mb, mg.bottom, dmg.bottom);
        if (dl + dr > d.Width() && dl + dr > 0) {
            int sum = dl + dr;
            // Shares the available width in proportion: corners of 12 and 8 in a width of 10
            // become 6 and 4. The right one takes the remainder, so rounding leaves no gap, and
            // the middle column is empty.
            dl = d.Width() * dl / sum;
            dr = d.Width() - dl;
        }
        if (dt + db > d.Height() && dt + db > 0) {
            int sum = dt + db;
            dt = d.Height() * dt / sum;
            db = d.Height() - dt;
        }
        // Four cut positions on each axis bound the three cells; cell n lies between entries n and
        // n + 1.
        const int sx[4] = {s.left, s.left + ml, s.right - mr, s.right};
        const int sy[4] = {s.top, s.top + mt, s.bottom - mb, s.bottom};
        const int dx[4] = {d.left, d.left + dl, d.right - dr, d.right};
        const int dy[4] = {d.top, d.top + dt, d.bottom - db, d.bottom};
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                CRect rs(sx[col], sy[row], sx[col + 1], sy[row + 1]);
                CRect rd(dx[col], dy[row], dx[col + 1], dy[row + 1]);
                // Missing margins or squeezed middles give empty cells, which have nothing to
                // draw.
                if (rs.IsRectEmpty() || rd.IsRectEmpty()) continue;
                bool corner = (row != 1 && col != 1);
                // Corners are never tiled; scaled corners are filtered.
                DrawBitmapEx(rd, bmp, rs, corner ? MakeExpandMode(EM_STRETCH, mode >> 16) : mode, alpha);
            }
        }
    }

    // Narrows the current clip and does not replace it. The mode argument is ignored. Each push
    // needs one PopClip, since it saves the whole cairo state.
    void PushClipRect(const RECT& rc, int) override {
        CRect r(rc);
        cairo_save(m_cr);
        // An inverted rectangle becomes an empty one, which hides all drawing until the clip is
        // popped.
        cairo_rectangle(m_cr, r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
        cairo_clip(m_cr);
        ++m_clipDepth;
    }
    void PushClipRegion(IRegion* rgn, int) override {
        cairo_save(m_cr);
        // Leftover path segments would otherwise become part of the clip. With a null or empty
        // region the path stays empty, and nothing is drawn until PopClip.
        cairo_new_path(m_cr);
        if (rgn) rgn->AddToPath(m_cr);
        cairo_clip(m_cr);
        ++m_clipDepth;
    }
    void PopClip() override {
        // A surplus pop is ignored, because cairo_restore without a matching save puts the context
        // into an error state.
        if (m_clipDepth <= 0) return;
        --m_clipDepth;
        cairo_restore(m_cr);
        // The restore also brings back the matrix from the time of the push. Setting the origin
        // again keeps a viewport change made in between.
        ApplyOrigin();
    }
    // The box is relative to the viewport origin and is rounded outwards, so no partly visible
    // pixel is left out.
    CRect GetClipBox() const override {
        double x1, y1, x2, y2;
        cairo_clip_extents(m_cr, &x1, &y1, &x2, &y2);
        return CRect(static_cast<int>(std::floor(x1)), static_cast<int>(std::floor(y1)),
                     static_cast<int>(std::ceil(x2)), static_cast<int>(std::ceil(y2)));
    }

    COLORREF GetPixel(int x, int y) const override { return ReadPixel(m_surface, x + m_org.x, y + m_org.y); }

    void SetViewportOrg(POINT pt) override {
        // Clips already pushed stay where they are on the surface, because cairo keeps them in
        // device space; only later coordinates move.
        m_org = pt;
        ApplyOrigin();
    }
    void OffsetViewportOrg(int dx, int dy) override { SetViewportOrg(CPoint(m_org.x + dx, m_org.y + dy)); }
    CPoint GetViewportOrg() const override { return m_org; }

    void AlphaBlend(const RECT& rcDest, IRenderTarget* src, const RECT& rcSrc, BYTE alpha) override {
        // Only a target of this class has a surface that can be read; for any other source, or
        // null, nothing is drawn. rcSrc is in surface pixels, and the source's viewport origin
        // plays no part.
        auto* other = dynamic_cast<SRenderTargetCairo*>(src);
        if (!other || !other->m_surface) return;
        // A stack wrapper over the other target's pixels (drawing takes no
        // reference of it).
        SBitmapCairo tmp(cairo_surface_reference(other->m_surface));
        DrawBitmapEx(rcDest, &tmp, rcSrc, MakeExpandMode(EM_STRETCH, kFilterLow), alpha);
    }
    // Blends at full alpha, so translucent source pixels still let the destination show through.
    void BitBlt(const RECT& rcDest, IRenderTarget* src, int xSrc, int ySrc) override {
        CRect d(rcDest);
        AlphaBlend(d, src, CRect(xSrc, ySrc, xSrc + d.Width(), ySrc + d.Height()), 255);
    }

    // Lends the live context with its current clip and origin. Each call needs a ReleaseDC, and
    // clips pushed in between must be popped first, because both use the same save stack.
    cairo_t* GetDC() override {
        cairo_save(m_cr);
        return m_cr;
    }
    void ReleaseDC(cairo_t* cr) override {
        // A context that is not this target's is ignored, so it cannot unbalance the save stack.
        if (cr == m_cr) {
            cairo_restore(m_cr);
            ApplyOrigin();
        }
    }

    cairo_surface_t* GetSurface() const override { return m_surface; }
    // Makes an independent copy, so later drawing on the target does not change the bitmap. The
    // caller takes over the new object; null means that the surface could not be made.
    IBitmap* GetCurrentBitmap() const override {
        cairo_surface_t* copy = NewSurface(m_size.cx, m_size.cy);
        if (!copy) return nullptr;
        cairo_t* cr = cairo_create(copy);
        cairo_set_source_surface(cr, m_surface, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        return new SBitmapCairo(copy);
    }
    bool SaveToPng(const std::string& path) const override {
        return m_surface && cairo_surface_write_to_png(m_surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    }

private:
    // Builds the surface, the context and the text context. It does not release earlier ones, so
    // Destroy must run first when the target already has them.
    bool Create(int cx, int cy) {
        m_size = CSize(std::max(cx, 0), std::max(cy, 0));
        m_surface = NewSurface(m_size.cx, m_size.cy);
        // When the size is refused, an empty surface stands in, so m_cr is still usable and
        // drawing calls need no check. The size then reads 0 x 0, and the result is false.
        if (!m_surface) m_surface = NewSurface(0, 0), m_size = CSize();
        m_cr = cairo_create(m_surface);
        m_clipDepth = 0;
        m_pango = pango_cairo_create_context(m_cr);
        pango_cairo_context_set_resolution(m_pango, 96.0);
        // Options set on the Pango context take precedence over the surface's own, so text looks
        // the same on every target. Grey antialiasing leaves no colour fringes on transparent
        // pixels.
        cairo_font_options_t* fo = cairo_font_options_create();
        cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_ON);
        pango_cairo_context_set_font_options(m_pango, fo);
        cairo_font_options_destroy(fo);
        // Only the first call sets the default; a resize keeps the font that is selected.
        if (!m_font) m_font = DefaultFont();
        ApplyOrigin();
        return m_size.cx > 0 || (cx <= 0 && cy <= 0);
    }
    void Destroy() {
        if (m_pango) g_object_unref(m_pango);
        if (m_cr) cairo_destroy(m_cr);
        if (m_surface) cairo_surface_destroy(m_surface);
        m_pango = nullptr, m_cr = nullptr, m_surface = nullptr;
    }
    // Resets the matrix completely and applies m_org once, so repeated calls do not add up. Any
    // other transformation on the context is lost.
    void ApplyOrigin() {
        cairo_identity_matrix(m_cr);
        cairo_translate(m_cr, m_org.x, m_org.y);
    }
    IFont* DefaultFont() {
        // Created on first use and kept. Attach takes over the reference the new font comes with,
        // without adding another. The empty description leads to the application's default font,
        // at scale 100.
        if (!m_defFont) m_defFont.Attach(m_factory->CreateFont(SStringW(), 100));
        return m_defFont;
    }
    void StrokeRound(const RECT& rc, POINT radius) {
        if (!m_pen) return;
        CRect r(rc);
        double w = m_pen->GetWidth();
        // A box smaller than the pen has no room for an outline and is skipped.
        if (r.Width() < w || r.Height() < w) return;
        // Moves the path inwards by half the pen, so the outer edge of the stroke lies on rc: a
        // box of 0..10 with a pen of 1 is traced from 0.5 to 9.5 and fills pixels 0 to 9.
        RoundRectPath(m_cr, r.left + w / 2, r.top + w / 2, r.Width() - w, r.Height() - w, radius.x, radius.y);
        Stroke();
    }
    // Draws and clears the current path with the selected pen, which callers must have checked for
    // null.
    void Stroke() {
        SetSourceColor(m_cr, m_pen->GetColor());
        cairo_set_line_width(m_cr, m_pen->GetWidth());
        if (m_pen->GetStyle() == PS_DASH) {
            // The pattern grows with the pen: at width 2 it is 6 pixels drawn and 4 left out.
            double dash[] = {3.0 * m_pen->GetWidth(), 2.0 * m_pen->GetWidth()};
            cairo_set_dash(m_cr, dash, 2, 0);
        } else {
            // The dash setting stays on the context between strokes, so a solid pen has to switch
            // it off.
            cairo_set_dash(m_cr, nullptr, 0, 0);
        }
        cairo_stroke(m_cr);
    }
    // A new layout of text for the format; width is the box width.
    PangoLayout* Layout(const SStringW& text, UINT format, int width) {
        // Brings the text context in line with the target's current matrix, so that measuring and
        // drawing agree.
        pango_cairo_update_context(m_cr, m_pango);
        // The caller owns the returned layout and must release it with g_object_unref.
        PangoLayout* layout = pango_layout_new(m_pango);
        // The cast is unchecked, so selected fonts must come from this factory.
        auto* font = static_cast<SFontCairo*>(m_font.get());
        pango_layout_set_font_description(layout, font->Pango());
        SStringA utf8 = S_CW2A(text);
        bool single = format & DT_SINGLELINE;
        if (single) {
            // The pair goes first, otherwise a Windows line break would turn into two spaces.
            utf8.Replace("\r\n", " ");
            utf8.Replace('\n', ' ');
            utf8.Replace('\r', ' ');
        }
        pango_layout_set_text(layout, utf8.c_str(), utf8.GetLength());
        const SFontDesc& d = font->GetDesc();
        // A Pango font description has no underline or strikeout, so they are added as attributes
        // over the whole text. The layout keeps its own reference to the list.
        if (d.underline || d.strike) {
            PangoAttrList* attrs = pango_attr_list_new();
            if (d.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
            if (d.strike) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
            pango_layout_set_attributes(layout, attrs);
            pango_attr_list_unref(attrs);
        }
        bool wrap = (format & DT_WORDBREAK) && !single;
        bool ellipsis = format & DT_END_ELLIPSIS;
        // The width is set only when wrapping or shortening needs it. Otherwise it stays at
        // Pango's -1, which DrawText takes as the sign to align the text itself.
        if (width > 0 && (wrap || ellipsis)) {
            pango_layout_set_width(layout, width * PANGO_SCALE);
            if (wrap) pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            if (ellipsis) {
                pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
                // Without wrapping the text stays on one line per paragraph.
                if (!wrap) pango_layout_set_height(layout, single ? -1 : 0);
            }
            pango_layout_set_alignment(layout, (format & DT_CENTER)  ? PANGO_ALIGN_CENTER
                                               : (format & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                                     : PANGO_ALIGN_LEFT);
        }
        return layout;
    }

    // Not counted as a reference: the factory has to outlive its targets, because the default font
    // may be created late.
    SRenderFactory const* m_factory;
    CSize m_size;
    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
    PangoContext* m_pango = nullptr;
    // Counts open clips only; contexts lent by GetDC are not included.
    int m_clipDepth = 0;
    // The authoritative origin; cairo's matrix is rebuilt from it.
    CPoint m_org;
    COLORREF m_crText = RGB(0, 0, 0);
    SAutoRefPtr<IFont> m_font, m_defFont;
    SAutoRefPtr<IPen> m_pen;
    SAutoRefPtr<IBrush> m_brush;
};

}  // namespace

// ---- font descriptions ----

SFontDesc SFontDesc::Parse(const SStringW& desc) {
    // Reads a list such as "face:Arial,size:14,bold:1". Keys ignore case, later entries win over
    // earlier ones, and entries without a colon, with unknown keys or with unusable numbers change
    // nothing. A face name cannot contain a comma, since the text is split there first.
    SFontDesc d;
    std::vector<SStringW> parts;
    SplitString(desc, L',', parts);
    for (SStringW& p : parts) {
        int colon = p.Find(L':');
        if (colon < 0) continue;
        SStringW key = p.Left(colon), value = p.Mid(colon + 1);
        key.Trim(), value.Trim();
        int n = 0;
        bool num = StrToIntEx(value, n);
        if (key.CompareNoCase(L"face") == 0) {
            d.face = value;
        } else if (key.CompareNoCase(L"size") == 0) {
            if (num && n > 0) d.size = n;
        } else if (key.CompareNoCase(L"adding") == 0) {
            // An explicit plus sign is removed before parsing again, so "+2" gives 2.
            if (value.GetAt(0) == L'+') num = StrToIntEx(value.Mid(1), n);
            if (num) d.adding = n;
        } else if (key.CompareNoCase(L"bold") == 0 || key.CompareNoCase(L"weight") == 0) {
            // "bold" is on for any number but 0, while "weight" is compared with 600: 700 is bold,
            // 400 is not.
            if (num) d.bold = key.CompareNoCase(L"bold") == 0 ? n != 0 : n >= 600;
        } else if (key.CompareNoCase(L"italic") == 0) {
            if (num) d.italic = n != 0;
        } else if (key.CompareNoCase(L"underline") == 0) {
            if (num) d.underline = n != 0;
        } else if (key.CompareNoCase(L"strike") == 0) {
            if (num) d.strike = n != 0;
        }
    }
    return d;
}

// Fills in only the face and the size. The size adjustment and the styles of the defaults are not
// inherited.
SFontDesc SFontDesc::WithDefaults(const SFontDesc& def) const {
    SFontDesc d = *this;
    if (d.face.IsEmpty()) d.face = def.face;
    if (d.size <= 0) d.size = def.size > 0 ? def.size : 12;
    return d;
}

// The adjustment is added before scaling: size 12, adding 2 at scale 150 gives 14 * 1.5 = 21. A
// large negative adjustment still ends at 1 pixel.
int SFontDesc::PixelSize(int scale) const {
    int base = (size > 0 ? size : 12) + adding;
    int px = static_cast<int>(std::lround(base * scale / 100.0));
    return std::max(px, 1);
}

// Writes the form that Parse reads, leaving out an adjustment of zero and styles that are off.
SStringW SFontDesc::ToString() const {
    SStringW s;
    s.Format(L"face:%s,size:%d", face.c_str(), size);
    if (adding) s.AppendFormat(L",adding:%d", adding);
    if (bold) s += L",bold:1";
    if (italic) s += L",italic:1";
    if (underline) s += L",underline:1";
    if (strike) s += L",strike:1";
    return s;
}

// ---- the factory ----

size_t GetLiveImageBytes() {
    // Covers render targets as well as bitmaps, since both come from NewSurface; the decoder's
    // temporary buffers are not included.
    return g_liveImageBytes.load();
}

IRenderTarget* SRenderFactory::CreateRenderTarget(int cx, int cy) const {
    return new SRenderTargetCairo(cx, cy, this);
}

IFont* SRenderFactory::CreateFont(const SFontDesc& desc, int scale) const {
    // A scale of 0 or less counts as 100 percent.
    return new SFontCairo(desc, scale > 0 ? scale : 100);
}

IFont* SRenderFactory::CreateFont(const SStringW& desc, int scale) const {
    SFontDesc def;
    // Missing values come from the application's default description. Without an application, def
    // stays as constructed, and WithDefaults falls back to its built-in size.
    if (SApplication* app = SApplication::getSingletonPtr()) def = SFontDesc::Parse(app->GetDefFontDesc());
    return CreateFont(SFontDesc::Parse(desc).WithDefaults(def), scale);
}

IPen* SRenderFactory::CreatePen(int style, COLORREF color, int width) const {
    return new SPenCairo(style, color, width);
}

IBrush* SRenderFactory::CreateSolidColorBrush(COLORREF color) const {
    return new SBrushCairo(color);
}

IRegion* SRenderFactory::CreateRegion() const {
    return new SRegionCairo;
}

IBitmap* SRenderFactory::CreateBitmap(int cx, int cy) const {
    cairo_surface_t* s = NewSurface(cx, cy);
    return s ? new SBitmapCairo(s) : nullptr;
}

IBitmap* SRenderFactory::LoadBitmapFromMemory(const std::string& data) const {
    // Checked before decoding, because the decoder allocates the full picture at once.
    if (!SizeAcceptable(data)) return nullptr;
    int w = 0, h = 0, comp = 0;
    // The final 4 asks for RGBA whatever the file holds, which is the layout BitmapFromRgba
    // expects.
    stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(data.data()),
                                        static_cast<int>(data.size()), &w, &h, &comp, 4);
    if (!px) return nullptr;
    IBitmap* bmp = BitmapFromRgba(px, w, h);
    stbi_image_free(px);
    return bmp;
}

IBitmap* SRenderFactory::LoadBitmapFromFile(const std::string& path) const {
    std::string data;
    if (!SResLoadFromFile::LoadFile(path, data)) return nullptr;
    return LoadBitmapFromMemory(data);
}

// Fills out with frames and a delay for each, at matching positions. Anything that is not a GIF
// becomes a single frame with delay 0. Earlier content of out is dropped even when loading fails.
bool SRenderFactory::LoadFramesFromMemory(const std::string& data, SImageFrames& out) const {
    out = SImageFrames();
    if (!SizeAcceptable(data)) return false;
    bool gif = data.size() >= 6 && (data.compare(0, 6, "GIF87a") == 0 || data.compare(0, 6, "GIF89a") == 0);
    if (!gif) {
        SAutoRefPtr<IBitmap> one;
        one.Attach(LoadBitmapFromMemory(data));
        if (!one) return false;
        out.frames.push_back(one);
        out.delays.push_back(0);
        return true;
    }
    int* delays = nullptr;
    int w = 0, h = 0, n = 0, comp = 0;
    stbi_uc* px = stbi_load_gif_from_memory(reinterpret_cast<const stbi_uc*>(data.data()),
                                            static_cast<int>(data.size()), &delays, &w, &h, &n, &comp, 4);
    if (!px) return false;
    // The header check covered a single frame; this one counts all of them. At 1000 x 1000, 67
    // frames pass and 68 are refused. Setting n to 0 skips the loop but still reaches the two
    // frees below.
    if (static_cast<long long>(w) * h * n > kMaxImagePixels) n = 0;
    for (int i = 0; i < n; ++i) {
        SAutoRefPtr<IBitmap> f;
        // The decoder puts the frames one after another in a single buffer, each w * h * 4 bytes
        // long.
        f.Attach(BitmapFromRgba(px + static_cast<size_t>(i) * w * h * 4, w, h));
        // When memory runs out, the frames made so far are kept and the call still succeeds if
        // there is at least one.
        if (!f) break;
        out.frames.push_back(f);
        out.delays.push_back(delays ? delays[i] : 0);
    }
    stbi_image_free(px);
    if (delays) stbi_image_free(delays);
    return !out.frames.empty();
}

SRenderFactory* GetRenderFactory() {
    SApplication* app = SApplication::getSingletonPtr();
    // Null when there is no application, or when its factory is not of this type.
    return app ? dynamic_cast<SRenderFactory*>(app->GetRenderFactory()) : nullptr;
}

// Gives a bitmap that the caller takes over, or null. Missing and undecodable images are logged,
// while an id that cannot be split, or a missing application or factory, fails silently.
IBitmap* LoadImageResource(const SStringW& resId) {
    SApplication* app = SApplication::getSingletonPtr();
    SRenderFactory* f = GetRenderFactory();
    if (!app || !f) return nullptr;
    SStringW type, name;
    if (!SResProviderMgr::SplitResId(resId, type, name, L"IMG")) return nullptr;
    std::string data;
    if (!app->GetResProviderMgr().GetRawBuffer(type, name, data)) {
        ZWLOG(LOG_LEVEL_WARN, L"image resource %s not found", resId.c_str());
        return nullptr;
    }
    IBitmap* bmp = f->LoadBitmapFromMemory(data);
    if (!bmp) ZWLOG(LOG_LEVEL_WARN, L"image resource %s cannot be decoded", resId.c_str());
    return bmp;
}

// Looks only for the resource and does not decode it, so LoadImageResource can still fail after a
// true answer.
bool HasImageResource(const SStringW& resId) {
    SApplication* app = SApplication::getSingletonPtr();
    SStringW type, name;
    return app && GetRenderFactory() && SResProviderMgr::SplitResId(resId, type, name, L"IMG") &&
           app->GetResProviderMgr().HasResource(type, name);
}

}  // namespace SOUI
