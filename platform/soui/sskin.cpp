/*
 * Draws control skins from image strips, nine-part images, plain colours or animation frames.
 * SSkinObj::Draw filters out empty targets, works out the final alpha and hands over to the
 * _DrawByState of the concrete class, which turns the state number into a source rectangle, a
 * colour or a frame. The attribute handlers fill in the image and its layout beforehand; until an
 * image is there, the image skins draw nothing and report an empty size.
 */
#include "platform/soui/sskin.h"

#include <algorithm>

#include "platform/soui/slog.h"
#include "platform/soui/sstrutil.h"

namespace SOUI {

// The order of the tests is the priority: a window that is disabled and hovered gives 3, and one
// that is pushed and hovered gives 2. Skins use the result as a frame number, so it must match the
// frame order in the images.
int StateFromWndState(DWORD st) {
    if (st & WndState_Disable) return 3;
    if (st & WndState_PushDown) return 2;
    if (st & WndState_Hover) return 1;
    return 0;
}

void SSkinObj::Draw(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
    if (!rt || CRect(rc).IsRectEmpty()) return;
    // The caller's alpha is scaled by the skin's own: 128 with m_byAlpha 128 gives 128 * 128 / 255
    // = 64. The clamp keeps the result within a byte.
    BYTE a = static_cast<BYTE>(alpha * std::clamp(m_byAlpha, 0, 255) / 255);
    _DrawByState(rt, rc, state, a);
}

// ---- image list ----

void SSkinImgList::SetImage(IBitmap* bmp, int states) {
    m_image = bmp;
    // A count of zero or less keeps the earlier number of states.
    if (states > 0) m_nStates = states;
}

int SSkinImgList::GetStates() const {
    return std::max(1, m_nStates);
}

CSize SSkinImgList::GetSkinSize() const {
    if (!m_image) return CSize();
    int n = GetStates();
    // Whole-number division: a strip 100 wide with 3 states gives frames 33 wide, and its last
    // pixel column belongs to no frame.
    return m_bVertical ? CSize(m_image->Width(), m_image->Height() / n) : CSize(m_image->Width() / n, m_image->Height());
}

int SSkinImgList::FrameOfState(int state) const {
    int frame = state;
    // With the map 0-1-1-3, state 2 draws frame 1, and state 7 uses the last entry, frame 3.
    // Without a map the state is the frame number. The second clamp is still needed because map
    // entries are not checked against the number of states.
    if (!m_stateMap.empty()) frame = m_stateMap[static_cast<size_t>(std::clamp(state, 0, static_cast<int>(m_stateMap.size()) - 1))];
    return std::clamp(frame, 0, GetStates() - 1);
}

CRect SSkinImgList::FrameRect(int frame) const {
    CSize sz = GetSkinSize();
    return m_bVertical ? CRect(0, frame * sz.cy, sz.cx, (frame + 1) * sz.cy)
                       : CRect(frame * sz.cx, 0, (frame + 1) * sz.cx, sz.cy);
}

void SSkinImgList::_DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
    if (!m_image) return;
    rt->DrawBitmapEx(rc, m_image, FrameRect(FrameOfState(state)), GetExpandMode(), alpha);
}

HRESULT SSkinImgList::OnAttrSrc(const SStringW& value, BOOL) {
    SAutoRefPtr<IBitmap> bmp;
    bmp.Attach(LoadImageResource(value));
    if (!bmp) return E_INVALIDARG;
    // Replaced only once the new image has loaded, so a bad value keeps the earlier one.
    m_image = bmp;
    return S_FALSE;
}

HRESULT SSkinImgList::OnAttrStateMap(const SStringW& value, BOOL) {
    std::vector<SStringW> parts;
    SplitString(value, L'-', parts);
    std::vector<int> map;
    for (const SStringW& p : parts) {
        int n;
        if (!StrToIntEx(p, n) || n < 0) return E_INVALIDARG;
        map.push_back(n);
    }
    // Stored after every part has parsed; one bad or negative number leaves the earlier map in
    // place.
    m_stateMap = map;
    return S_FALSE;
}

// ---- image frame ----

void SSkinImgFrame::_DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
    if (!m_image) return;
    rt->DrawBitmap9(rc, m_image, FrameRect(FrameOfState(state)), m_rcMargin, GetExpandMode(), alpha);
}

HRESULT SSkinImgFrame::OnAttrMargin(const SStringW& value, BOOL) {
    std::vector<SStringW> parts;
    SplitString(value, L',', parts);
    int v[4];
    // Must come before the loop, since v has room for four numbers only.
    if (parts.size() != 4 && parts.size() != 2) return E_INVALIDARG;
    for (size_t i = 0; i < parts.size(); ++i)
        if (!StrToIntEx(parts[i], v[i]) || v[i] < 0) return E_INVALIDARG;
    // Two numbers stand for both sides: "4,6" becomes left 4, top 6, right 4, bottom 6.
    if (parts.size() == 2) v[2] = v[0], v[3] = v[1];
    m_rcMargin = CRect(v[0], v[1], v[2], v[3]);
    return S_FALSE;
}

// ---- button ----

void SSkinButton::_DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
    auto withAlpha = [alpha](COLORREF c) {
        // Scales only the top byte, the colour's own alpha, and keeps the other three: alpha 128
        // on an opaque colour gives 128, on one with alpha 100 it gives 50.
        return (c & 0x00FFFFFF) | (static_cast<COLORREF>(GetAValue(c) * alpha / 255) << 24);
    };
    CRect r(rc);
    CPoint radius(m_nCorner, m_nCorner);
    rt->FillRoundRect(r, radius, withAlpha(BackColor(state)));
    SRenderFactory* f = GetRenderFactory();
    if (!f) return;
    SAutoRefPtr<IPen> pen;
    pen.Attach(f->CreatePen(PS_SOLID, withAlpha(BorderColor(state)), 1));
    SAutoRefPtr<IPen> old = rt->SelectObject(pen);
    rt->DrawRoundRect(r, radius);
    // Puts the earlier pen back so that later drawing on this target does not use the border pen.
    rt->SelectObject(old);
}

// ---- scroll bar ----

CRect SSkinScrollbar::PartRect(int part, int state, bool vertical) const {
    if (!m_image) return CRect();
    // Five columns (states) and eight rows (four parts, vertical then
    // horizontal).
    int cw = m_image->Width() / 5, ch = m_image->Height() / 8;
    // In an image 90 by 144 each cell is 18 by 18. Part 1, horizontal, in state 2 is row 5, column
    // 2: the rectangle 36, 90, 54, 108.
    int row = std::clamp(part, 0, 3) + (vertical ? 0 : 4);
    int col = std::clamp(state, 0, 4);
    return CRect(col * cw, row * ch, (col + 1) * cw, (row + 1) * ch);
}

// Can be called directly for a single part; m_byAlpha is then not applied, as that happens in
// Draw.
void SSkinScrollbar::DrawPart(IRenderTarget* rt, const RECT& rc, int part, int state, bool vertical, BYTE alpha) {
    if (!rt || !m_image) return;
    rt->DrawBitmap9(rc, m_image, PartRect(part, state, vertical), m_rcMargin, GetExpandMode(), alpha);
}

void SSkinScrollbar::_DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
    DrawPart(rt, rc, SB_PART_RAIL, state, true, alpha);
}

// ---- gif ----

CSize SSkinGif::GetSkinSize() const {
    return m_frames.frames.empty() ? CSize() : m_frames.frames[0]->Size();
}

int SSkinGif::GetFrameDelay(int frame) const {
    if (frame < 0 || frame >= static_cast<int>(m_frames.delays.size())) return 0;
    // Zero or tiny delays play at 10 frames a second, as browsers do.
    int d = m_frames.delays[static_cast<size_t>(frame)];
    return d < 20 ? 100 : d;
}

bool SSkinGif::LoadFromMemory(const std::string& data) {
    SRenderFactory* f = GetRenderFactory();
    SImageFrames frames;
    if (!f || !f->LoadFramesFromMemory(data, frames)) return false;
    // Reached only when decoding succeeded, so a failed load keeps the frames already there.
    m_frames = frames;
    return true;
}

void SSkinGif::_DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
    if (m_frames.frames.empty()) return;
    // For an animation the state is the frame index; one past the end shows the last frame.
    IBitmap* bmp = m_frames.frames[static_cast<size_t>(std::clamp(state, 0, GetStates() - 1))];
    rt->DrawBitmapEx(rc, bmp, CRect(0, 0, bmp->Width(), bmp->Height()), MakeExpandMode(EM_STRETCH, kFilterHigh), alpha);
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
    return S_FALSE;
}

SSkinObj* GetSkinByName(const SStringW& name, int scale) {
    SApplication* app = SApplication::getSingletonPtr();
    if (!app || name.IsEmpty()) return nullptr;
    // Null also when the name belongs to a skin object that is not an SSkinObj.
    return dynamic_cast<SSkinObj*>(app->GetSkin(name, scale));
}

}  // namespace SOUI
