/*
 * Turns a control's state into pixels, from image strips, nine-patch frames, coloured buttons,
 * scroll bar grids, animations or QR codes. SSkinObj::Draw combines the alphas and hands over to
 * the _DrawByState of the class. Pictures named by attributes are checked when the attribute is
 * read but decoded for use only when first needed. GetSkinByName finds a skin for a scale and,
 * when it finds one of another scale, tries to add a scaled copy that reuses the same picture.
 * RegisterSystemSkins paints the built-in skins with cairo and needs the application's render
 * factory to be in place.
 */
#include "platform/soui/ui/sskin.h"

#include <cairo.h>
#include <qrencode.h>

#include <algorithm>
#include <cmath>

#include "platform/soui/core/sapp.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/sstrutil.h"

namespace SOUI {

// The first match wins, so a disabled window that is also pushed or hovered gives 3, and a pushed
// one under the pointer gives 2. The numbers are the column order of the four-state built-in faces
// (see FaceColours).
int StateFromWndState(DWORD st) {
    if (st & WndState_Disable) return 3;
    if (st & WndState_PushDown) return 2;
    if (st & WndState_Hover) return 1;
    return 0;
}

// Checks the target and refuses an empty rectangle before the class's own drawing, which relies on
// a valid target.
void SSkinObj::Draw(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
    if (!rt || CRect(rc).IsRectEmpty()) return;
    // The skin's own opacity scales the caller's: 128 with m_byAlpha 128 gives 128 * 128 / 255 =
    // 64. The clamp keeps the product within a BYTE.
    BYTE a = static_cast<BYTE>(alpha * std::clamp(m_byAlpha, 0, 255) / 255);
    _DrawByState(rt, rc, state, a);
}

// ---- lazily decoded image ----

SLazyBitmap& SLazyBitmap::operator=(IBitmap* bmp) {
    // A fresh state rather than a change to the old one: another holder that shares the old state
    // keeps its picture.
    m_state = std::make_shared<State>();
    m_state->image = bmp;
    return *this;
}

// Only stores the name; the picture is loaded by the first Get. The new state also drops an image
// set before.
void SLazyBitmap::SetSource(const SStringW& resId) {
    m_state = std::make_shared<State>();
    m_state->source = resId;
}

// Answers without decoding: a source that is still waiting counts as a picture, even if decoding
// it later fails.
bool SLazyBitmap::IsEmpty() const {
    return !m_state || (!m_state->image && m_state->source.IsEmpty());
}

// Decodes at most once for a source. Holders that share the state share the result, since the
// image is stored in the state and not in the holder. The bitmap stays owned by the state.
IBitmap* SLazyBitmap::Get() const {
    if (!m_state) return nullptr;
    if (!m_state->image && !m_state->source.IsEmpty()) {
        m_state->image.Attach(LoadImageResource(m_state->source));
        // Cleared whether or not the decoding worked, so a picture that fails is not tried again
        // at each draw; from then on IsEmpty is true and Get answers null.
        m_state->source.Empty();
    }
    return m_state->image;
}

// ---- image list ----

void SSkinImgList::SetImage(IBitmap* bmp, int states) {
    m_image = bmp;
    // A count of zero or less keeps the number of states set before.
    if (states > 0) m_nStates = states;
}

// At least 1, because FrameSize divides by it and FrameOfState clamps to one less.
int SSkinImgList::GetStates() const {
    return std::max(1, m_nStates);
}

namespace {
// A frame's size in the image.
CSize FrameSize(IBitmap* image, int n, bool vertical) {
    // The division rounds down: a 100 pixel wide image with 3 states has frames of 33 pixels, and
    // the last column is never shown. Without an image the size is 0x0.
    if (!image) return CSize();
    return vertical ? CSize(image->Width(), image->Height() / n) : CSize(image->Width() / n, image->Height());
}
}  // namespace

// Converts a length in image pixels to the skin's scale, rounding to nearest: 13 pixels of an
// image at 100 become (13 * 150 + 50) / 100 = 20 at 150. With equal scales, or an image scale that
// is not positive, the length passes unchanged.
int SSkinImgList::ToSkinPx(int v) const {
    int img = GetImageScale();
    if (img == m_nScale || img <= 0) return v;
    return (v * m_nScale + img / 2) / img;
}

// The size of one frame, not of the whole strip, converted to the skin's scale. Measuring needs
// the picture's dimensions, so it can be what triggers the decoding.
CSize SSkinImgList::GetSkinSize() const {
    CSize sz = FrameSize(m_image, GetStates(), m_bVertical);
    return CSize(ToSkinPx(sz.cx), ToSkinPx(sz.cy));
}

// The default for skins that cannot be copied to another scale; on null GetSkinByName falls back
// to the skin it found.
SSkinObj* SSkinObj::MakeScaledCopy(int) const {
    return nullptr;
}

// Carries over the picture and how it is cut and drawn, but not the scales or the name, which
// MakeScaledCopy sets itself. A new field that affects drawing must be added here, or scaled
// copies lose it.
void SSkinImgList::CopyFrom(const SSkinImgList& src) {
    m_image = src.m_image;
    m_nStates = src.m_nStates;
    m_bVertical = src.m_bVertical;
    m_bTile = src.m_bTile;
    m_nFilter = src.m_nFilter;
    m_stateMap = src.m_stateMap;
    m_byAlpha = src.m_byAlpha;
}

namespace {
// A new skin of the class of src (a program's subclass included), or null.
template <class T>
T* NewSkinLike(const SSkinObj& src) {
    // Creating by class name through the application, rather than with new T, keeps a subclass's
    // own drawing in the copy.
    SApplication* app = SApplication::getSingletonPtr();
    SObject* obj = app ? app->CreateSkinByName(src.GetObjectClass()) : nullptr;
    auto* copy = dynamic_cast<T*>(obj);
    // An object of an unexpected class is of no use to the caller, so the reference just obtained
    // is given back here.
    if (!copy && obj) obj->Release();
    return copy;
}
}  // namespace

// The caller owns the new skin's reference. No pixels are resampled: the copy uses the same
// picture, and the difference between image scale and skin scale makes ToSkinPx enlarge or shrink
// sizes and margins.
SSkinObj* SSkinImgList::MakeScaledCopy(int scale) const {
    // IsEmpty rather than Get, so that making a copy does not force the picture to be decoded.
    if (m_image.IsEmpty() || scale <= 0) return nullptr;
    auto* copy = NewSkinLike<SSkinImgList>(*this);
    if (!copy) return nullptr;
    copy->CopyFrom(*this);
    // The scale the pixels were made for, not this skin's own scale. A copy of a copy therefore
    // still measures from the original picture and does not scale twice.
    copy->m_nImageScale = GetImageScale();
    copy->SetScale(scale);
    copy->SetName(GetName());
    return copy;
}

// Maps a control state to a frame through the state map when there is one. With the map 0-2 and
// three frames, state 1 gives frame 2, and so does state 5, because states past the end use the
// last entry. The second clamp covers map entries, or unmapped states, beyond the frames of the
// image.
int SSkinImgList::FrameOfState(int state) const {
    int frame = state;
    if (!m_stateMap.empty())
        frame =
            m_stateMap[static_cast<size_t>(std::clamp(state, 0, static_cast<int>(m_stateMap.size()) - 1))];
    return std::clamp(frame, 0, GetStates() - 1);
}

// The source rectangle in image pixels, unscaled. In a horizontal strip of 20 pixel wide frames,
// frame 2 spans x 40 to 60. The frame must already be in range, as FrameOfState leaves it.
CRect SSkinImgList::FrameRect(int frame) const {
    CSize sz = FrameSize(m_image, GetStates(), m_bVertical);
    return m_bVertical ? CRect(0, frame * sz.cy, sz.cx, (frame + 1) * sz.cy)
                       : CRect(frame * sz.cx, 0, (frame + 1) * sz.cx, sz.cy);
}

void SSkinImgList::_DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
    if (!m_image) return;
    rt->DrawBitmapEx(rc, m_image, FrameRect(FrameOfState(state)), GetExpandMode(), alpha);
}

// Refuses a resource that the providers do not hold and then keeps the former picture. A resource
// that exists but cannot be decoded passes here and shows up later as a null image, which draws
// nothing and measures 0x0.
HRESULT SSkinImgList::OnAttrSrc(const SStringW& value, BOOL) {
    // Decoded when first drawn or measured (SLazyBitmap).
    if (!HasImageResource(value)) {
        ZWLOG(LOG_LEVEL_WARN, L"image resource %s not found", value.c_str());
        return E_INVALIDARG;
    }
    m_image.SetSource(value);
    return S_FALSE;
}

// Reads frame numbers separated by dashes, indexed by state: "0-1-1-2" shows frame 1 for states 1
// and 2. The list is built aside, so a bad or negative entry leaves the former map in force.
// Numbers beyond the image are accepted, as FrameOfState clamps them.
HRESULT SSkinImgList::OnAttrStateMap(const SStringW& value, BOOL) {
    std::vector<SStringW> parts;
    SplitString(value, L'-', parts);
    std::vector<int> map;
    for (const SStringW& p : parts) {
        int n;
        if (!StrToIntEx(p, n) || n < 0) return E_INVALIDARG;
        map.push_back(n);
    }
    m_stateMap = map;
    return S_FALSE;
}

// ---- image frame ----

void SSkinImgFrame::_DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
    if (!m_image) return;
    // The source margin stays in image pixels and the destination margin is in target pixels.
    // Passing both lets a skin at 150 that uses an image at 100 draw its corners half as large
    // again instead of too small.
    rt->DrawBitmap9(rc, m_image, FrameRect(FrameOfState(state)), m_rcMargin, DestMargin(), GetExpandMode(),
                    alpha);
}

CRect SSkinImgFrame::DestMargin() const {
    return CRect(ToSkinPx(m_rcMargin.left), ToSkinPx(m_rcMargin.top), ToSkinPx(m_rcMargin.right),
                 ToSkinPx(m_rcMargin.bottom));
}

void SSkinImgFrame::CopyFrom(const SSkinImgList& src) {
    SSkinImgList::CopyFrom(src);
    // The source comes as the base class, so its margin is taken over only when it really is a
    // frame skin; otherwise the present margin stays.
    if (auto* f = dynamic_cast<const SSkinImgFrame*>(&src)) m_rcMargin = f->m_rcMargin;
}

// Takes "left,top,right,bottom", or two numbers of which the first serves left and right and the
// second top and bottom: "4,6" becomes 4, 6, 4, 6. Anything else, negative numbers included, is
// refused and leaves the margin unchanged. The values are in image pixels.
HRESULT SSkinImgFrame::OnAttrMargin(const SStringW& value, BOOL) {
    std::vector<SStringW> parts;
    SplitString(value, L',', parts);
    int v[4];
    if (parts.size() != 4 && parts.size() != 2) return E_INVALIDARG;
    for (size_t i = 0; i < parts.size(); ++i)
        if (!StrToIntEx(parts[i], v[i]) || v[i] < 0) return E_INVALIDARG;
    if (parts.size() == 2) v[2] = v[0], v[3] = v[1];
    m_rcMargin = CRect(v[0], v[1], v[2], v[3]);
    return S_FALSE;
}

// ---- button ----

void SSkinButton::_DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
    // Scales the colour's own alpha by the draw alpha and leaves red, green and blue alone: a
    // colour alpha of 200 drawn at 128 becomes 200 * 128 / 255 = 100.
    auto withAlpha = [alpha](COLORREF c) {
        return (c & 0x00FFFFFF) | (static_cast<COLORREF>(GetAValue(c) * alpha / 255) << 24);
    };
    CRect r(rc);
    CPoint radius(m_nCorner, m_nCorner);
    rt->FillRoundRect(r, radius, withAlpha(BackColor(state)));
    SRenderFactory* f = GetRenderFactory();
    // The fill needs no factory but the pen does, so without one the button is drawn without its
    // border.
    if (!f) return;
    SAutoRefPtr<IPen> pen;
    pen.Attach(f->CreatePen(PS_SOLID, withAlpha(BorderColor(state)), 1));
    // The target's former pen is held here and selected back below, so the border pen does not
    // leak into the caller's later drawing.
    SAutoRefPtr<IPen> old = rt->SelectObject(pen);
    rt->DrawRoundRect(r, radius);
    rt->SelectObject(old);
}

// ---- scroll bar ----

CRect SSkinScrollbar::PartRect(int part, int state, bool vertical) const {
    if (!m_image) return CRect();
    // Five columns (states) and eight rows (four parts, vertical then
    // horizontal).
    int cw = m_image->Width() / 5, ch = m_image->Height() / 8;
    int row = std::clamp(part, 0, 3) + (vertical ? 0 : 4);
    int col = std::clamp(state, 0, 4);
    return CRect(col * cw, row * ch, (col + 1) * cw, (row + 1) * ch);
}

// Can be called directly, without going through Draw, so it checks the target itself; m_byAlpha is
// not applied on this path.
void SSkinScrollbar::DrawPart(IRenderTarget* rt, const RECT& rc, int part, int state, bool vertical,
                              BYTE alpha) {
    if (!rt || !m_image) return;
    rt->DrawBitmap9(rc, m_image, PartRect(part, state, vertical), m_rcMargin, DestMargin(), GetExpandMode(),
                    alpha);
}

void SSkinScrollbar::_DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
    // A plain Draw knows neither part nor direction, so it shows the vertical rail.
    DrawPart(rt, rc, SB_PART_RAIL, state, true, alpha);
}

// ---- gif ----

const SImageFrames& SSkinGif::Frames() const {
    if (!m_source.empty()) {
        std::string source;
        // Taking the source out first means it is decoded once only, and the encoded bytes are
        // freed when this block ends.
        source.swap(m_source);
        SRenderFactory* f = GetRenderFactory();
        SImageFrames frames;
        // It decoded when the attribute was read.
        if (f && f->LoadFramesFromMemory(source, frames)) m_frames = frames;
        SplitStrip();
    }
    return m_frames;
}

// The first frame stands for the whole animation. An image scale that is not set means the picture
// was made for the skin's own scale. Otherwise sizes round to nearest: 15 pixels from 100 to 150
// give (2250 + 50) / 100 = 23.
CSize SSkinGif::GetSkinSize() const {
    const SImageFrames& frames = Frames();
    if (frames.frames.empty()) return CSize();
    CSize sz = frames.frames[0]->Size();
    int img = m_nImageScale > 0 ? m_nImageScale : m_nScale;
    if (img == m_nScale) return sz;
    return CSize((sz.cx * m_nScale + img / 2) / img, (sz.cy * m_nScale + img / 2) / img);
}

SSkinObj* SSkinGif::MakeScaledCopy(int scale) const {
    // Calling Frames here decodes and cuts the picture first, so copying m_frames below is enough
    // and the copy needs neither the source nor the strip settings. The bitmaps themselves are
    // shared.
    if (Frames().frames.empty() || scale <= 0) return nullptr;
    auto* copy = NewSkinLike<SSkinGif>(*this);
    if (!copy) return nullptr;
    copy->m_frames = m_frames;
    copy->m_byAlpha = m_byAlpha;
    copy->m_nImageScale = m_nImageScale > 0 ? m_nImageScale : m_nScale;
    copy->SetScale(scale);
    copy->SetName(GetName());
    return copy;
}

int SSkinGif::GetFrameDelay(int frame) const {
    const SImageFrames& frames = Frames();
    if (frame < 0 || frame >= static_cast<int>(frames.delays.size())) return 0;
    // Zero or tiny delays play at 10 frames a second, as browsers do.
    int d = frames.delays[static_cast<size_t>(frame)];
    // A delay of 20 ms is kept while 19 becomes 100. This holds for delays set by attribute too,
    // and a still picture with delay 0 also answers 100. Only a frame number out of range gives 0.
    return d < 20 ? 100 : d;
}

// Replaces the frames at once, without waiting for first use. When decoding fails, the former
// picture and its source stay as they were.
bool SSkinGif::LoadFromMemory(const std::string& data) {
    SRenderFactory* f = GetRenderFactory();
    SImageFrames frames;
    if (!f || !f->LoadFramesFromMemory(data, frames)) return false;
    m_frames = frames;
    // A source still waiting from an earlier attribute would otherwise be decoded by the next
    // Frames and overwrite the frames just loaded.
    m_source.clear();
    return true;
}

void SSkinGif::_DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
    const SImageFrames& frames = Frames();
    if (frames.frames.empty()) return;
    // For this skin the state is the frame number: whoever plays the animation passes the current
    // frame, and numbers out of range show the first or last one.
    IBitmap* bmp = frames.frames[static_cast<size_t>(std::clamp(state, 0, GetStates() - 1))];
    rt->DrawBitmapEx(rc, bmp, CRect(0, 0, bmp->Width(), bmp->Height()),
                     MakeExpandMode(EM_STRETCH, kFilterHigh), alpha);
}

HRESULT SSkinGif::OnAttrSrc(const SStringW& value, BOOL) {
    SApplication* app = SApplication::getSingletonPtr();
    SStringW type, name;
    std::string data;
    if (!app || !SResProviderMgr::SplitResId(value, type, name, L"IMG") ||
        !app->GetResProviderMgr().GetRawBuffer(type, name, data) || !LoadFromMemory(data)) {
        ZWLOG(LOG_LEVEL_WARN, L"animated image %s cannot be loaded", value.c_str());
        return E_INVALIDARG;
    }
    // Decoded above to refuse a picture that does not decode; kept encoded
    // until first used (Frames).
    m_frames = SImageFrames();
    // Must come after LoadFromMemory, which clears m_source. A non-empty source is what tells
    // Frames to decode and the strip attributes to wait.
    m_source = std::move(data);
    return S_FALSE;
}

// Says how many equal frames lie side by side in a single picture, from 1 to 256.
HRESULT SSkinGif::OnAttrFrames(const SStringW& value, BOOL) {
    int n = 0;
    if (!StrToIntEx(value, n) || n < 1 || n > 256) return E_INVALIDARG;
    m_stripFrames = n;
    // With a source still waiting, Frames makes the cut after decoding, so the attributes may come
    // in either order. A strip that has already been cut is not cut again, since SplitStrip wants
    // exactly one frame.
    if (m_source.empty()) SplitStrip();
    return S_FALSE;
}

// One delay in milliseconds for the frames of a strip. It is accepted from 1, but GetFrameDelay
// plays values under 20 as 100.
HRESULT SSkinGif::OnAttrDelay(const SStringW& value, BOOL) {
    int ms = 0;
    if (!StrToIntEx(value, ms) || ms < 1 || ms > 60000) return E_INVALIDARG;
    m_stripDelay = ms;
    if (m_source.empty()) SplitStrip();
    return S_FALSE;
}

// Cuts a single wide picture into m_stripFrames frames from left to right and gives them the
// strip's delay. It is const because Frames calls it while answering const queries. Nothing
// happens for a count of 1 or for a picture that already has several frames.
void SSkinGif::SplitStrip() const {
    if (m_stripFrames > 1 && m_frames.frames.size() == 1) {
        // Holds its own reference, because the frame list that owned the strip is replaced below.
        SAutoRefPtr<IBitmap> strip = m_frames.frames[0];
        // Rounds down: a 100 pixel wide strip of 8 frames gives frames of 12 pixels and leaves the
        // last 4 columns unused.
        const int w = strip->Width() / m_stripFrames, h = strip->Height();
        SRenderFactory* f = GetRenderFactory();
        if (!f || w < 1 || h < 1) return;
        // Collected aside and assigned only when complete, so a failure halfway leaves the uncut
        // picture in place.
        SImageFrames cut;
        for (int i = 0; i < m_stripFrames; ++i) {
            SAutoRefPtr<IRenderTarget> rt;
            rt.Attach(f->CreateRenderTarget(w, h));
            if (!rt) return;
            rt->DrawBitmap(CRect(0, 0, w, h), strip, i * w, 0);
            SAutoRefPtr<IBitmap> frame;
            frame.Attach(rt->GetCurrentBitmap());  // a copy of the target's pixels
            if (!frame) return;
            cut.frames.push_back(frame);
            cut.delays.push_back(0);
        }
        m_frames = cut;
    }
    // Separate from the cut, so that a delay read after the strip was cut still takes effect. It
    // compares the count only, so an animated picture with just that many frames gets the delay
    // too.
    if (m_stripFrames > 1 && m_stripDelay > 0 && static_cast<int>(m_frames.frames.size()) == m_stripFrames)
        m_frames.delays.assign(m_frames.frames.size(), m_stripDelay);
}

// ---- QR code ----

bool SSkinQrCode::SetText(const SStringW& text) {
    m_text = text;
    m_modules = 0;
    m_dark.clear();
    if (text.IsEmpty()) return true;
    const SStringA utf8 = S_CW2A(text);
    // Version 0: the smallest that holds the text; 8-bit mode keeps every
    // byte of the UTF-8 text as it stands.
    QRcode* code = QRcode_encodeString8bit(utf8.c_str(), 0, QR_ECLEVEL_M);
    if (!code) {
        ZWLOG(LOG_LEVEL_WARN, L"QR code of %d bytes cannot be encoded", static_cast<int>(utf8.GetLength()));
        return false;
    }
    m_modules = code->width;
    m_dark.resize(static_cast<size_t>(m_modules) * static_cast<size_t>(m_modules));
    // Only the lowest bit of a module's byte says dark or light; the other bits describe its role
    // in the code and must be masked off.
    for (size_t i = 0; i < m_dark.size(); ++i) m_dark[i] = (code->data[i] & 1) != 0;
    QRcode_free(code);
    return true;
}

HRESULT SSkinQrCode::OnAttrText(const SStringW& value, BOOL) {
    return SetText(value) ? S_FALSE : E_INVALIDARG;
}

CSize SSkinQrCode::GetSkinSize() const {
    if (m_modules <= 0) return CSize();
    // Four pixels a module at scale 100, with the quiet zone on both sides. 21 modules with a
    // quiet zone of 4 make 29 across, so 116 pixels at 100 and 174 at 150.
    const int side = (m_modules + 2 * std::max(0, m_nQuietZone)) * 4 * m_nScale / 100;
    return CSize(side, side);
}

// Draws the largest centred square of the rectangle white, then the dark modules over it. The
// light modules and the quiet zone are simply the white left uncovered.
void SSkinQrCode::_DrawByState(IRenderTarget* rt, const RECT& rc, int, BYTE alpha) {
    const CRect r(rc);
    const int side = std::min(r.Width(), r.Height());
    const CRect square(CPoint(r.left + (r.Width() - side) / 2, r.top + (r.Height() - side) / 2),
                       CSize(side, side));
    rt->FillSolidRect(square, RGBA(255, 255, 255, alpha));
    if (m_modules <= 0) return;
    const int total = m_modules + 2 * std::max(0, m_nQuietZone);
    // Whole pixels a module where the square allows, so that no module is
    // blurred into its neighbours; the code centred in what is left over.
    const double module =
        side >= total ? static_cast<double>(side / total) : static_cast<double>(side) / total;
    const double origin = (side - module * total) / 2 + module * std::max(0, m_nQuietZone);
    const double x0 = std::floor(square.left + origin), y0 = std::floor(square.top + origin);
    // Taken after FillSolidRect, as the context carries the target's viewport origin and clip; it
    // must go back through ReleaseDC.
    cairo_t* cr = rt->GetDC();
    for (int y = 0; y < m_modules; ++y)
        for (int x = 0; x < m_modules; ++x)
            if (m_dark[static_cast<size_t>(y) * static_cast<size_t>(m_modules) + static_cast<size_t>(x)])
                cairo_rectangle(cr, x0 + x * module, y0 + y * module, module, module);
    const COLORREF c = m_crModule;
    cairo_set_source_rgba(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0,
                          GetAValue(c) / 255.0 * alpha / 255.0);
    // The loop only gathered rectangles into one path, so a single fill paints the dark modules.
    cairo_fill(cr);
    rt->ReleaseDC(cr);
}

// Answers null for an unknown name or a skin that is not an SSkinObj. A scale of zero or less
// accepts whatever scale is found. The skin answered may still have another scale than asked for,
// when it cannot be copied or the application refuses the copy.
SSkinObj* GetSkinByName(const SStringW& name, int scale) {
    SApplication* app = SApplication::getSingletonPtr();
    if (!app || name.IsEmpty()) return nullptr;
    auto* skin = dynamic_cast<SSkinObj*>(app->GetSkin(name, scale));
    if (!skin || scale <= 0 || skin->GetScale() == scale) return skin;
    // No copy for this scale: the fallback drawn at it, kept for next time.
    SAutoRefPtr<SSkinObj> scaled;
    scaled.Attach(skin->MakeScaledCopy(scale));
    if (!scaled || !app->AddSkin(scaled, name)) return skin;
    // The local reference ends here, so the pointer relies on the one the application took in
    // AddSkin. The caller must not release it.
    return scaled;
}

// Reaches some system skins by number instead of name; a number without a case gives null, as does
// a skin that is not registered.
SSkinObj* GetBuiltinSkin(int index, int scale) {
    switch (index) {
        case 8:
            return GetSkinByName(kSysSkinTreeToggle, scale);
        case 23:
            return GetSkinByName(kSysSkinMenuCheck, scale);
        case 24:
            return GetSkinByName(kSysSkinMenuSep, scale);
        case 25:
            return GetSkinByName(kSysSkinMenuArrow, scale);
        case 27:
            return GetSkinByName(kSysSkinMenuItem, scale);
        default:
            return nullptr;
    }
}

// ---- built-in skins ----

namespace {

// Scales a length given at 100 and rounds to nearest: 13 at 150 is (1950 + 50) / 100 = 20, and 1
// at 150 is 2.
int Px(int n, int scale) {
    return (n * scale + 50) / 100;
}

// The colour's alpha is ignored, so the built-in skins are painted opaque wherever they paint.
void SetRgb(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// A box outline filled with fill, border width w, inside r.
void FramedBox(cairo_t* cr, const CRect& r, COLORREF fill, COLORREF border, double w, double radius = 0) {
    // A stroke lies half on each side of its path, so the path is moved in by half the border. A
    // 13 pixel box with a border of 1 has its path from 0.5 to 12.5, and the stroke covers exactly
    // 0 to 13.
    double x = r.left + w / 2, y = r.top + w / 2, cx = r.Width() - w, cy = r.Height() - w;
    cairo_new_path(cr);
    if (radius > 0) {
        // A radius over half the shorter side would make the corner arcs overlap.
        double k = std::min(radius, std::min(cx, cy) / 2);
        // The four arcs run clockwise from the top right corner; cairo joins them with the
        // straight sides, so their order matters.
        cairo_arc(cr, x + cx - k, y + k, k, -M_PI / 2, 0);
        cairo_arc(cr, x + cx - k, y + cy - k, k, 0, M_PI / 2);
        cairo_arc(cr, x + k, y + cy - k, k, M_PI / 2, M_PI);
        cairo_arc(cr, x + k, y + k, k, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    } else {
        cairo_rectangle(cr, x, y, cx, cy);
    }
    SetRgb(cr, fill);
    // Keeps the path for the border, which is stroked afterwards so that it lies over the edge of
    // the fill.
    cairo_fill_preserve(cr);
    SetRgb(cr, border);
    cairo_set_line_width(cr, w);
    cairo_stroke(cr);
}

// Colours of a control face per state: normal, hover, pushed, disabled.
struct FaceColours {
    COLORREF fill[4];
    COLORREF border[4];
};

constexpr FaceColours kBoxFace{
    {RGB(255, 255, 255), RGB(0xe5, 0xf1, 0xfb), RGB(0xcc, 0xe4, 0xf7), RGB(0xf0, 0xf0, 0xf0)},
    {RGB(0x70, 0x70, 0x70), RGB(0x00, 0x78, 0xd7), RGB(0x00, 0x54, 0x99), RGB(0xbf, 0xbf, 0xbf)}};
constexpr FaceColours kButtonFace{
    {RGB(0xe1, 0xe1, 0xe1), RGB(0xe5, 0xf1, 0xfb), RGB(0xcc, 0xe4, 0xf7), RGB(0xcc, 0xcc, 0xcc)},
    {RGB(0xad, 0xad, 0xad), RGB(0x00, 0x78, 0xd7), RGB(0x00, 0x54, 0x99), RGB(0xbf, 0xbf, 0xbf)}};
constexpr FaceColours kTabFace{
    {RGB(0xf0, 0xf0, 0xf0), RGB(0xd8, 0xea, 0xf9), RGB(255, 255, 255), RGB(0xf0, 0xf0, 0xf0)},
    {RGB(0xd9, 0xd9, 0xd9), RGB(0x7e, 0xb4, 0xea), RGB(0xb0, 0xb0, 0xb0), RGB(0xe3, 0xe3, 0xe3)}};
constexpr COLORREF kMark[2] = {RGB(0x20, 0x20, 0x20), RGB(0xa0, 0xa0, 0xa0)};  // enabled, disabled

// Draws cols x rows cells of cx x cy through paint(cr, cell, col, row) and
// answers the image.
template <class F>
SAutoRefPtr<IBitmap> DrawCells(SRenderFactory* f, int cols, int rows, int cx, int cy, F paint) {
    SAutoRefPtr<IRenderTarget> rt;
    rt.Attach(f->CreateRenderTarget(cols * cx, rows * cy));
    SAutoRefPtr<IBitmap> bmp;
    if (!rt) return bmp;
    cairo_t* cr = rt->GetDC();
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            cairo_save(cr);
            paint(cr, CRect(col * cx, row * cy, (col + 1) * cx, (row + 1) * cy), col, row);
            cairo_restore(cr);
        }
    rt->ReleaseDC(cr);
    bmp.Attach(rt->GetCurrentBitmap());
    return bmp;
}

// A check mark in rc, its line width a fraction of the size.
void Tick(cairo_t* cr, const CRect& rc, COLORREF c, double widthOfSize) {
    double x = rc.left, y = rc.top, s = rc.Width();
    cairo_new_path(cr);
    cairo_move_to(cr, x + s * 0.22, y + s * 0.52);
    cairo_line_to(cr, x + s * 0.42, y + s * 0.72);
    cairo_line_to(cr, x + s * 0.78, y + s * 0.30);
    cairo_set_line_width(cr, std::max(1.5, s * widthOfSize));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    SetRgb(cr, c);
    cairo_stroke(cr);
}

// Frames 0 to 3 are unchecked and 4 to 7 checked, each in the order normal, hover, pushed,
// disabled; frame 6 is checked and pushed.
void DrawCheckFrame(cairo_t* cr, const CRect& rc, int frame, int scale, bool radio) {
    int st = frame % 4;
    bool checked = frame >= 4;
    double w = std::max(1, Px(1, scale));
    if (radio) {
        // The radius gives up half the line width so that the ring stays inside the cell: 6 for a
        // cell of 13 with a line of 1.
        double cx = rc.left + rc.Width() / 2.0, cy = rc.top + rc.Height() / 2.0, r = rc.Width() / 2.0 - w / 2;
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        SetRgb(cr, kBoxFace.fill[st]);
        cairo_fill_preserve(cr);
        SetRgb(cr, kBoxFace.border[st]);
        cairo_set_line_width(cr, w);
        cairo_stroke(cr);
        if (checked) {
            cairo_new_path(cr);
            cairo_arc(cr, cx, cy, rc.Width() * 0.25, 0, 2 * M_PI);
            SetRgb(cr, kMark[st == 3]);
            cairo_fill(cr);
        }
        return;
    }
    FramedBox(cr, rc, kBoxFace.fill[st], kBoxFace.border[st], w);
    if (checked) Tick(cr, rc, kMark[st == 3], 0.16);
}

// A scroll-bar part: arrows point up, down (vertical) or left, right.
void DrawScrollPart(cairo_t* cr, const CRect& rc, int state, int part, bool vertical) {
    static constexpr COLORREF kRail = RGB(0xf0, 0xf0, 0xf0);
    static constexpr COLORREF kThumb[5] = {RGB(0xcd, 0xcd, 0xcd), RGB(0xa6, 0xa6, 0xa6),
                                           RGB(0x60, 0x60, 0x60), RGB(0xe6, 0xe6, 0xe6),
                                           RGB(0xcd, 0xcd, 0xcd)};
    static constexpr COLORREF kArrowBg[5] = {kRail, RGB(0xda, 0xda, 0xda), RGB(0x60, 0x60, 0x60), kRail,
                                             kRail};
    static constexpr COLORREF kArrow[5] = {RGB(0x60, 0x60, 0x60), RGB(0x00, 0x00, 0x00), RGB(255, 255, 255),
                                           RGB(0xbf, 0xbf, 0xbf), RGB(0x60, 0x60, 0x60)};
    if (part == SB_PART_RAIL) {
        SetRgb(cr, kRail);
        cairo_rectangle(cr, rc.left, rc.top, rc.Width(), rc.Height());
        cairo_fill(cr);
        return;
    }
    if (part == SB_PART_THUMB) {
        SetRgb(cr, kRail);
        cairo_rectangle(cr, rc.left, rc.top, rc.Width(), rc.Height());
        cairo_fill(cr);
        // A quarter of the cell, 4 of 16 pixels or 6 of 24, which equals the margin set in
        // AddScrollbar. The rail around the thumb therefore falls in the nine-patch border and
        // keeps its width when the thumb is stretched.
        double inset = rc.Width() / 4.0;
        SetRgb(cr, kThumb[state]);
        cairo_rectangle(cr, rc.left + inset, rc.top + inset, rc.Width() - 2 * inset, rc.Height() - 2 * inset);
        cairo_fill(cr);
        return;
    }
    SetRgb(cr, kArrowBg[state]);
    cairo_rectangle(cr, rc.left, rc.top, rc.Width(), rc.Height());
    cairo_fill(cr);
    double cx = rc.left + rc.Width() / 2.0, cy = rc.top + rc.Height() / 2.0, k = rc.Width() / 5.0;
    bool first = part == SB_PART_LINEUP;
    cairo_new_path(cr);
    if (vertical) {
        // The triangle is 2k wide and k high around the centre. In a 16 pixel cell k is 3.2, so an
        // up arrow has its tip at 6.4 and its base at 9.6; the down arrow swaps the two.
        double tip = first ? cy - k / 2 : cy + k / 2, base = first ? cy + k / 2 : cy - k / 2;
        cairo_move_to(cr, cx, tip);
        cairo_line_to(cr, cx - k, base);
        cairo_line_to(cr, cx + k, base);
    } else {
        double tip = first ? cx - k / 2 : cx + k / 2, base = first ? cx + k / 2 : cx - k / 2;
        cairo_move_to(cr, tip, cy);
        cairo_line_to(cr, base, cy - k);
        cairo_line_to(cr, base, cy + k);
    }
    cairo_close_path(cr);
    SetRgb(cr, kArrow[state]);
    cairo_fill(cr);
}

void Triangle(cairo_t* cr, double x0, double y0, double x1, double y1, double x2, double y2, COLORREF c) {
    cairo_new_path(cr);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_close_path(cr);
    SetRgb(cr, c);
    cairo_fill(cr);
}

// The tree's check box: frames 0-2 unchecked, 3-5 checked, 6-8 partly
// checked, each normal, hover, pushed.
void DrawTreeCheckFrame(cairo_t* cr, const CRect& rc, int frame, int scale) {
    // Frame 7 gives state 1 and kind 2: partly checked under the pointer. There are no disabled
    // frames, so the mark uses the enabled colour.
    int st = frame % 3, kind = frame / 3;
    double w = std::max(1, Px(1, scale));
    FramedBox(cr, rc, kBoxFace.fill[st], kBoxFace.border[st], w);
    if (kind == 1) Tick(cr, rc, kMark[0], 0.14);
    if (kind == 2) {
        CRect in = rc;
        // Three tenths of the width is left free on each side: 3 pixels of 13, which leaves a 7x7
        // square.
        int d = rc.Width() * 3 / 10;
        in.DeflateRect(d, d);
        cairo_rectangle(cr, in.left, in.top, in.Width(), in.Height());
        SetRgb(cr, kMark[0]);
        cairo_fill(cr);
    }
}

// The tree's toggle: frames 0-2 collapsed (a right-pointing outline
// triangle), 3-5 expanded (a filled corner triangle); normal, hover, pushed.
void DrawTreeToggleFrame(cairo_t* cr, const CRect& rc, int frame) {
    static constexpr COLORREF kCol[3] = {RGB(0x80, 0x80, 0x80), RGB(0x1e, 0x90, 0xff), RGB(0x00, 0x50, 0xa0)};
    double cx = rc.left + rc.Width() / 2.0, cy = rc.top + rc.Height() / 2.0, k = rc.Width() * 0.22;
    COLORREF c = kCol[frame % 3];
    if (frame < 3) {
        cairo_new_path(cr);
        cairo_move_to(cr, cx - k * 0.6, cy - k * 1.2);
        cairo_line_to(cr, cx + k * 0.9, cy);
        cairo_line_to(cr, cx - k * 0.6, cy + k * 1.2);
        cairo_close_path(cr);
        SetRgb(cr, c);
        cairo_set_line_width(cr, std::max(1.0, rc.Width() / 12.0));
        cairo_stroke(cr);
    } else {
        // The right angle is at the lower right, so the filled triangle points into that corner.
        Triangle(cr, cx + k, cy - k, cx + k, cy + k, cx - k, cy + k, c);
    }
}

template <class T>
SAutoRefPtr<T> NewSkin(int scale) {
    SAutoRefPtr<T> skin;
    skin.Attach(new T);
    skin->SetScale(scale);
    return skin;
}

// The system skins of one scale, drawn with the render factory and added
// to the application under their names.
struct SysSkinSet {
    SApplication* app;
    SRenderFactory* f;
    int scale;
    int added = 0;

    // The bitmap is passed only to tell whether painting worked; a skin without a picture is not
    // registered. The name is set before the application gets the skin, and only skins it accepts
    // are counted.
    void Add(SSkinObj* skin, const wchar_t* name, IBitmap* bmp) {
        if (!bmp) return;
        skin->SetName(name);
        added += app->AddSysSkin(skin, name) ? 1 : 0;
    }
    // At least one pixel, since Px gives 0 for scales under 50.
    int LineWidth() const { return std::max(1, Px(1, scale)); }
    void AddCheckBoxes();
    void AddFaces();
    void AddPlainFrames();
    void AddEditAndMenuFrames();
    void AddMenuParts();
    void AddTreeParts();
    void AddScrollbar();
};

void SysSkinSet::AddCheckBoxes() {
    int box = Px(13, scale);
    for (bool radio : {false, true}) {
        auto skin = NewSkin<SSkinImgList>(scale);
        auto bmp = DrawCells(f, 8, 1, box, box, [&](cairo_t* cr, const CRect& rc, int col, int) {
            DrawCheckFrame(cr, rc, col, scale, radio);
        });
        skin->SetImage(bmp, 8);
        Add(skin, radio ? kSysSkinRadioBox : kSysSkinCheckBox, bmp);
    }
}

void SysSkinSet::AddFaces() {
    const int w = LineWidth();
    struct Face {
        const wchar_t* name;
        const FaceColours* colours;
        int radius;
    };
    for (const Face& face : {Face{kSysSkinButton, &kButtonFace, 3}, Face{kSysSkinTabItem, &kTabFace, 0}}) {
        // The corner radius of 3 is smaller than the margin of 4, so the rounding lies in the
        // nine-patch corners and is not stretched. At 150 the same holds with 5 and 6.
        int cell = Px(12, scale), margin = Px(4, scale);
        auto skin = NewSkin<SSkinImgFrame>(scale);
        auto bmp = DrawCells(f, 4, 1, cell, cell, [&](cairo_t* cr, const CRect& rc, int col, int) {
            FramedBox(cr, rc, face.colours->fill[col], face.colours->border[col], w, Px(face.radius, scale));
        });
        skin->SetImage(bmp, 4);
        skin->SetMargin(CRect(margin, margin, margin, margin));
        Add(skin, face.name, bmp);
    }
}

void SysSkinSet::AddPlainFrames() {
    const int w = LineWidth();
    struct Plain {
        const wchar_t* name;
        COLORREF fill, border;
    };
    for (const Plain& p : {Plain{kSysSkinProgBkgnd, RGB(0xe6, 0xe6, 0xe6), RGB(0xbc, 0xbc, 0xbc)},
                           Plain{kSysSkinProgBar, RGB(0x06, 0xb0, 0x25), RGB(0x06, 0xb0, 0x25)}}) {
        int cell = Px(6, scale), margin = Px(2, scale);
        auto skin = NewSkin<SSkinImgFrame>(scale);
        auto bmp = DrawCells(f, 1, 1, cell, cell, [&](cairo_t* cr, const CRect& rc, int, int) {
            FramedBox(cr, rc, p.fill, p.border, w);
        });
        skin->SetImage(bmp, 1);
        skin->SetMargin(CRect(margin, margin, margin, margin));
        Add(skin, p.name, bmp);
    }
}

// Edit and menu faces: nine-patch frames.
void SysSkinSet::AddEditAndMenuFrames() {
    const int w = LineWidth();
    struct Frames {
        const wchar_t* name;
        COLORREF fill[4], border[4];
        int margin;
    };
    for (const Frames& fr :
         {Frames{kSysSkinEdit,
                 {RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(0xf0, 0xf0, 0xf0)},
                 {RGB(0xab, 0xad, 0xb3), RGB(0x7e, 0xb4, 0xea), RGB(0x00, 0x78, 0xd7), RGB(0xcc, 0xcc, 0xcc)},
                 3},
          Frames{kSysSkinMenuItem,
                 {RGB(0xf2, 0xf2, 0xf2), RGB(0xcc, 0xe8, 0xff), RGB(0xcc, 0xe8, 0xff), RGB(0xf2, 0xf2, 0xf2)},
                 {RGB(0xf2, 0xf2, 0xf2), RGB(0x99, 0xd1, 0xff), RGB(0x99, 0xd1, 0xff), RGB(0xf2, 0xf2, 0xf2)},
                 3}}) {
        int cell = Px(12, scale), margin = Px(fr.margin, scale);
        auto skin = NewSkin<SSkinImgFrame>(scale);
        auto bmp = DrawCells(f, 4, 1, cell, cell, [&](cairo_t* cr, const CRect& rc, int col, int) {
            FramedBox(cr, rc, fr.fill[col], fr.border[col], w);
        });
        skin->SetImage(bmp, 4);
        skin->SetMargin(CRect(margin, margin, margin, margin));
        Add(skin, fr.name, bmp);
    }
}

// The menu's separator, check marks and submenu arrow.
void SysSkinSet::AddMenuParts() {
    const int w = LineWidth();
    {
        // The separator: a line across the middle, padded at both ends.
        int cw = Px(12, scale), ch = Px(7, scale), margin = Px(4, scale);
        auto skin = NewSkin<SSkinImgFrame>(scale);
        auto bmp = DrawCells(f, 1, 1, cw, ch, [&](cairo_t* cr, const CRect& rc, int, int) {
            SetRgb(cr, RGB(0xd7, 0xd7, 0xd7));
            // The padding at both ends equals the left and right margins, so only the line between
            // them grows with the menu. At scale 100 it is 4 of 12 pixels wide and lies at y (7 -
            // 1) / 2 = 3.
            cairo_rectangle(cr, rc.left + margin, rc.top + (rc.Height() - w) / 2, rc.Width() - 2 * margin, w);
            cairo_fill(cr);
        });
        skin->SetImage(bmp, 1);
        skin->SetMargin(CRect(margin, 0, margin, 0));
        Add(skin, kSysSkinMenuSep, bmp);
    }
    int cell = Px(16, scale);
    auto check = NewSkin<SSkinImgList>(scale);
    // Column 0 is the check mark, column 1 the radio dot, and column 2 is left transparent for an
    // item without a mark.
    auto bmp = DrawCells(f, 3, 1, cell, cell, [&](cairo_t* cr, const CRect& rc, int col, int) {
        if (col == 0) Tick(cr, rc, kMark[0], 0.14);
        if (col == 1) {
            cairo_new_path(cr);
            cairo_arc(cr, rc.left + rc.Width() / 2.0, rc.top + rc.Height() / 2.0, rc.Width() * 0.18, 0,
                      2 * M_PI);
            SetRgb(cr, kMark[0]);
            cairo_fill(cr);
        }
    });
    check->SetImage(bmp, 3);
    Add(check, kSysSkinMenuCheck, bmp);
    auto arrow = NewSkin<SSkinImgList>(scale);
    auto abmp = DrawCells(f, 2, 1, cell, cell, [&](cairo_t* cr, const CRect& rc, int col, int) {
        double cx = rc.left + rc.Width() / 2.0, cy = rc.top + rc.Height() / 2.0, k = rc.Width() * 0.18;
        Triangle(cr, cx - k * 0.7, cy - k * 1.4, cx + k, cy, cx - k * 0.7, cy + k * 1.4,
                 col ? RGB(0, 0, 0) : RGB(0x40, 0x40, 0x40));
    });
    arrow->SetImage(abmp, 2);
    Add(arrow, kSysSkinMenuArrow, abmp);
}

void SysSkinSet::AddTreeParts() {
    int tbox = Px(13, scale);
    auto toggle = NewSkin<SSkinImgList>(scale);
    auto tbmp = DrawCells(f, 6, 1, tbox, tbox, [&](cairo_t* cr, const CRect& rc, int col, int) {
        DrawTreeToggleFrame(cr, rc, col);
    });
    toggle->SetImage(tbmp, 6);
    Add(toggle, kSysSkinTreeToggle, tbmp);
    auto tcheck = NewSkin<SSkinImgList>(scale);
    auto cbmp = DrawCells(f, 9, 1, tbox, tbox, [&](cairo_t* cr, const CRect& rc, int col, int) {
        DrawTreeCheckFrame(cr, rc, col, scale);
    });
    tcheck->SetImage(cbmp, 9);
    Add(tcheck, kSysSkinTreeCheckbox, cbmp);
}

void SysSkinSet::AddScrollbar() {
    int cell = Px(16, scale), margin = Px(4, scale);
    auto sb = NewSkin<SSkinScrollbar>(scale);
    auto bmp = DrawCells(f, 5, 8, cell, cell, [&](cairo_t* cr, const CRect& rc, int col, int row) {
        // Columns are states; rows 0 to 3 are the vertical parts and rows 4 to 7 the same parts
        // horizontal. PartRect reads the grid by this rule.
        DrawScrollPart(cr, rc, col, row % 4, row < 4);
    });
    sb->SetImage(bmp, 5);
    sb->SetMargin(CRect(margin, margin, margin, margin));
    Add(sb, kSysSkinScrollbar, bmp);
}

}  // namespace

// Answers how many skins the application accepted, and 0 without an application or when its
// factory is not an SRenderFactory. Only scales 100 and 150 are painted; GetSkinByName can derive
// others from a registered skin.
int RegisterSystemSkins(SApplication* app) {
    SRenderFactory* f = app ? dynamic_cast<SRenderFactory*>(app->GetRenderFactory()) : nullptr;
    if (!f) return 0;
    int added = 0;
    for (int scale : {100, 150}) {
        SysSkinSet set{app, f, scale};
        set.AddCheckBoxes();
        set.AddFaces();
        set.AddPlainFrames();
        set.AddEditAndMenuFrames();
        set.AddMenuParts();
        set.AddTreeParts();
        set.AddScrollbar();
        added += set.added;
    }
    return added;
}

}  // namespace SOUI
