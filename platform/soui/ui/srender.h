// Drawing: bitmaps, fonts, pens, brushes, regions and render targets over
// cairo and pango, made by the render factory (SRenderFactory).
//
// Coordinates are device pixels of the target; a rectangle's right and
// bottom lie outside it (as everywhere in the toolkit).  Colours are
// COLORREF (red low, alpha high): alpha 0 is fully transparent.  Bitmaps
// and targets hold premultiplied 32-bit pixels.
//
// Text: fonts are given by a description,
//   "face:NAME,size:N,adding:+-N,bold:1,italic:1,underline:1,strike:1"
// where size is in pixels at scale 100 (the default font's size when
// missing), adding is added to the size, and the whole is multiplied by the
// window's scale.  Every font names the CJK family "WenQuanYi Micro Hei"
// after its face, so text looks the same on every machine that has it.
// Text is laid out in device pixels (96 per inch), whatever the desktop's
// font resolution.
#pragma once

#include <string>
#include <vector>

#include "platform/soui/core/sapp.h"
#include "platform/soui/core/scolor.h"
#include "platform/soui/core/sgeometry.h"
#include "platform/soui/core/sobjref.h"
#include "platform/soui/core/sstring.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace SOUI {

// DrawText formats (the Windows values).
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_NOPREFIX = 0x0800;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_END_ELLIPSIS = 0x8000;

// How a bitmap fills a larger rectangle.
constexpr UINT EM_NULL = 0;     // stretched
constexpr UINT EM_STRETCH = 1;  // stretched
constexpr UINT EM_TILE = 2;     // repeated from the top left
// Filter levels (high word of the expand mode argument).
constexpr UINT kFilterNone = 0;  // nearest pixel
constexpr UINT kFilterLow = 1;
constexpr UINT kFilterHigh = 3;
constexpr UINT MakeExpandMode(UINT mode, UINT filter) {
    return (mode & 0xFFFF) | (filter << 16);
}

// Clip combination.
constexpr int RGN_AND = 1;

constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;

// The font description grammar, parsed.
struct SFontDesc {
    SStringW face;  // empty: the application's default face
    int size = 0;   // px at scale 100; 0: the default size
    int adding = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;

    // Unknown keys are ignored; a malformed number leaves the field as is.
    static SFontDesc Parse(const SStringW& desc);
    // Fills face and size from def where they are unset.
    SFontDesc WithDefaults(const SFontDesc& def) const;
    // The pixel size at a scale (size + adding, scaled and rounded, >= 1).
    int PixelSize(int scale) const;
    SStringW ToString() const;
};

class IBitmap : public IObjRef {
public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    CSize Size() const { return CSize(Width(), Height()); }
    // The pixel as an unpremultiplied COLORREF; CR_INVALID outside.
    virtual COLORREF GetPixel(int x, int y) const = 0;
    // The cairo image surface (owned by the bitmap).
    virtual cairo_surface_t* GetSurface() const = 0;
    virtual bool SaveToPng(const std::string& path) const = 0;
};

class IFont : public IObjRef {
public:
    virtual const SFontDesc& GetDesc() const = 0;
    // The size in device pixels.
    virtual int PixelSize() const = 0;
    virtual int Scale() const = 0;
    // The pango description as text (family list, weight, size).
    virtual SStringA PangoDescription() const = 0;
};

class IPen : public IObjRef {
public:
    virtual COLORREF GetColor() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetStyle() const = 0;
};

class IBrush : public IObjRef {
public:
    virtual COLORREF GetColor() const = 0;
};

// A union of rectangles, rounded rectangles and ellipses.
class IRegion : public IObjRef {
public:
    virtual void CombineRect(const RECT& rc) = 0;
    virtual void CombineRoundRect(const RECT& rc, POINT radius) = 0;
    virtual void CombineEllipse(const RECT& rc) = 0;
    virtual bool PtInRegion(POINT pt) const = 0;
    virtual bool IsEmpty() const = 0;
    virtual CRect GetRgnBox() const = 0;
    virtual void Offset(POINT pt) = 0;
    // Adds the region's outline to a cairo path.
    virtual void AddToPath(cairo_t* cr) const = 0;
};

class IRenderTarget : public IObjRef {
public:
    virtual CSize GetSize() const = 0;
    // A new size; the content is cleared (transparent).
    virtual bool Resize(int cx, int cy) = 0;
    // Sets the pixels inside the current clip to color (replacing them,
    // alpha included, rather than blending).
    virtual void Clear(COLORREF color = 0) = 0;

    virtual COLORREF SetTextColor(COLORREF color) = 0;
    virtual COLORREF GetTextColor() const = 0;
    // Selects the object (the target keeps a reference) and answers the
    // one it replaces, held for the caller so that it can be selected back.
    // A null font selects the default font.
    virtual SAutoRefPtr<IFont> SelectObject(IFont* font) = 0;
    virtual SAutoRefPtr<IPen> SelectObject(IPen* pen) = 0;
    virtual SAutoRefPtr<IBrush> SelectObject(IBrush* brush) = 0;
    virtual IFont* GetCurrentFont() const = 0;

    virtual void FillSolidRect(const RECT& rc, COLORREF color) = 0;
    // With the selected brush.
    virtual void FillRectangle(const RECT& rc) = 0;
    virtual void FillRoundRect(const RECT& rc, POINT radius, COLORREF color) = 0;
    // Outlines with the selected pen, inside the rectangle.
    virtual void DrawRectangle(const RECT& rc) = 0;
    virtual void DrawRoundRect(const RECT& rc, POINT radius) = 0;
    virtual void DrawLines(const POINT* pts, int count) = 0;
    virtual void DrawEllipse(const RECT& rc) = 0;
    // A vertical gradient from top to bottom.
    virtual void GradientFill(const RECT& rc, COLORREF top, COLORREF bottom) = 0;

    // Draws text; len -1 for all of it.  "&&" shows as "&" unless
    // DT_NOPREFIX.  With DT_CALCRECT nothing is drawn and rc receives the
    // size the text needs (its width is the wrap width with DT_WORDBREAK).
    virtual int DrawText(const SStringW& text, int len, RECT* rc, UINT format) = 0;
    virtual CSize MeasureText(const SStringW& text, int len = -1) = 0;

    virtual void DrawBitmap(const RECT& rcDest, IBitmap* bmp, int xSrc, int ySrc, BYTE alpha = 255) = 0;
    // Draws rcSrc of the bitmap into rcDest with an expand mode (see
    // MakeExpandMode).
    virtual void DrawBitmapEx(const RECT& rcDest, IBitmap* bmp, const RECT& rcSrc, UINT expandMode,
                              BYTE alpha = 255) = 0;
    // Nine-patch: the corners of rcSrc given by the margins keep their
    // size, the edges stretch (or tile) along one axis, the middle both.
    virtual void DrawBitmap9(const RECT& rcDest, IBitmap* bmp, const RECT& rcSrc, const RECT& margins,
                             UINT expandMode, BYTE alpha = 255) = 0;
    // The same with corners of other sizes in the destination (a skin drawn
    // at another scale than its image's: destMargins are the margins
    // scaled).
    virtual void DrawBitmap9(const RECT& rcDest, IBitmap* bmp, const RECT& rcSrc, const RECT& margins,
                             const RECT& destMargins, UINT expandMode, BYTE alpha = 255) = 0;

    virtual void PushClipRect(const RECT& rc, int mode = RGN_AND) = 0;
    virtual void PushClipRegion(IRegion* rgn, int mode = RGN_AND) = 0;
    virtual void PopClip() = 0;
    virtual CRect GetClipBox() const = 0;

    // The pixel at a point of the target (viewport origin applied) as an
    // unpremultiplied COLORREF; CR_INVALID outside.
    virtual COLORREF GetPixel(int x, int y) const = 0;

    virtual void SetViewportOrg(POINT pt) = 0;
    virtual void OffsetViewportOrg(int dx, int dy) = 0;
    virtual CPoint GetViewportOrg() const = 0;

    // Copies rcSrc of another target to rcDest (scaled when sizes differ)
    // with a constant alpha.
    virtual void AlphaBlend(const RECT& rcDest, IRenderTarget* src, const RECT& rcSrc, BYTE alpha) = 0;
    virtual void BitBlt(const RECT& rcDest, IRenderTarget* src, int xSrc, int ySrc) = 0;

    // The cairo context for external drawing, with the viewport origin and
    // clip in place; call ReleaseDC when done.  Owned by the target.
    virtual cairo_t* GetDC() = 0;
    virtual void ReleaseDC(cairo_t* cr) = 0;

    // The target's own pixels (premultiplied ARGB32, GetSize()), owned by
    // the target and valid until it is resized or released: what a display
    // shows each frame without copying them.
    virtual cairo_surface_t* GetSurface() const = 0;
    // A new copy of the pixels; the caller owns the reference (Attach it).
    virtual IBitmap* GetCurrentBitmap() const = 0;
    virtual bool SaveToPng(const std::string& path) const = 0;
};

// Frames of an animated image with their delays in milliseconds.
struct SImageFrames {
    std::vector<SAutoRefPtr<IBitmap>> frames;
    std::vector<int> delays;
};

class SRenderFactory : public TObjRefImpl<IRenderFactory> {
public:
    // A transparent target of that size (0x0 allowed, for measuring).
    IRenderTarget* CreateRenderTarget(int cx, int cy) const;
    IFont* CreateFont(const SFontDesc& desc, int scale) const;
    // desc parsed and completed with the application's default font.
    IFont* CreateFont(const SStringW& desc, int scale) const;
    IPen* CreatePen(int style, COLORREF color, int width) const;
    IBrush* CreateSolidColorBrush(COLORREF color) const;
    IRegion* CreateRegion() const;
    // A transparent bitmap.
    IBitmap* CreateBitmap(int cx, int cy) const;
    // PNG, JPEG, BMP or GIF (first frame); null when it cannot be decoded.
    IBitmap* LoadBitmapFromMemory(const std::string& data) const;
    IBitmap* LoadBitmapFromFile(const std::string& path) const;
    // All frames of a GIF (one frame with delay 0 for other formats).
    bool LoadFramesFromMemory(const std::string& data, SImageFrames& out) const;
};

// Bytes of pixels held by the image surfaces that the toolkit made (render
// targets, bitmaps, decoded images) and that are still alive: the render
// memory of the process.  A window that repaints or refreshes its content
// keeps it flat.
size_t GetLiveImageBytes();

// The application's factory, or null when it has none (the service).
SRenderFactory* GetRenderFactory();
// An image resource "TYPE:NAME" (type IMG when missing) decoded through the
// application's providers; null when missing or undecodable.
IBitmap* LoadImageResource(const SStringW& resId);
// Whether the providers hold that resource (nothing is decoded).
bool HasImageResource(const SStringW& resId);

}  // namespace SOUI
