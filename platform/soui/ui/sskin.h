// Skins that draw: image list ("imglist"), image frame ("imgframe", a
// nine-patch), button ("button", colour-filled states with borders),
// scroll bar ("scrollbar"), animated image ("gif") and the "apng" stand-in.
//
// An image skin cuts its image into `states` frames side by side
// (`vertical="1"`: stacked).  Drawing state s draws frame stateMap[s] when a
// `stateMap` ("0-1-1-0") is given, else frame s, and a state past the last
// frame draws the last one.  States are the toolkit's drawing states:
// 0 normal, 1 hover, 2 pushed, 3 disabled (see StateFromWndState).
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/soui/core/sskinbase.h"
#include "platform/soui/ui/srender.h"

namespace SOUI {

// The drawing state (0..3) of a window state (WndState_* bits).
int StateFromWndState(DWORD wndState);

class SSkinObj : public SSkinObjBase {
    SOUI_CLASS_NAME(SSkinObj, SSkinObjBase, L"skinobj")

public:
    // Draws one state into rc with an extra constant alpha.
    void Draw(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha = 255);
    virtual int GetStates() const { return 1; }
    // The size of one frame (0x0 for skins without an image).
    virtual CSize GetSkinSize() const { return CSize(); }
    // A copy of the skin drawn at another scale than its image was made for
    // (sizes and nine-patch corners scaled); null for skins that draw the
    // same at every scale.  GetSkinByName makes these for skins that have
    // no copy of their own at a scale.
    virtual SSkinObj* MakeScaledCopy(int scale) const;

    SOUI_ATTRS_BEGIN()
    ATTR_INT(L"alpha", m_byAlpha, FALSE)
    SOUI_ATTRS_END()

protected:
    // The step skins override (a program skin may replace the drawing).
    virtual void _DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) = 0;
    int m_byAlpha = 255;
};

// The image of an image skin, decoded from its resource when it is first
// drawn or measured rather than when the skin is loaded: an application
// loads the skins of all its windows at start, and a program that shows
// few of them (one resting in the tray shows none) would hold every
// decoded image.  Copies share the image (a scaled copy of a skin decodes
// nothing anew).  UI thread, like the skins.
class SLazyBitmap {
public:
    SLazyBitmap& operator=(IBitmap* bmp);
    // The resource ("TYPE:NAME") to decode when the image is first asked for.
    void SetSource(const SStringW& resId);
    // No image and no resource to decode.
    bool IsEmpty() const;
    // The image, decoded now when it was not yet (null: none, or the
    // resource did not decode, which is logged once).
    IBitmap* Get() const;
    operator IBitmap*() const { return Get(); }
    IBitmap* operator->() const { return Get(); }
    bool operator!() const { return Get() == nullptr; }

private:
    struct State {
        SStringW source;  // emptied once decoded or failed
        SAutoRefPtr<IBitmap> image;
    };
    std::shared_ptr<State> m_state;
};

class SSkinImgList : public SSkinObj {
    SOUI_CLASS_NAME(SSkinImgList, SSkinObj, L"imglist")

public:
    // For skins made in code: the image and its number of frames.
    void SetImage(IBitmap* bmp, int states = 0);
    IBitmap* GetImage() const { return m_image; }
    void SetStates(int states) { m_nStates = std::max(1, states); }
    int GetStates() const override;
    CSize GetSkinSize() const override;
    // The frame drawn for a state.
    int FrameOfState(int state) const;
    bool IsVertical() const { return m_bVertical; }
    UINT GetExpandMode() const { return MakeExpandMode(m_bTile ? EM_TILE : EM_STRETCH, m_nFilter); }
    // The scale the image was made for (the skin's own unless it is a
    // scaled copy).
    int GetImageScale() const { return m_nImageScale > 0 ? m_nImageScale : m_nScale; }
    SSkinObj* MakeScaledCopy(int scale) const override;
    // Pixels of the image at the skin's scale.
    int ToSkinPx(int imagePx) const;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"src", OnAttrSrc)
    ATTR_INT(L"states", m_nStates, FALSE)
    ATTR_BOOL(L"vertical", m_bVertical, FALSE)
    ATTR_BOOL(L"tile", m_bTile, FALSE)
    ATTR_INT(L"filterLevel", m_nFilter, FALSE)
    ATTR_CUSTOM(L"stateMap", OnAttrStateMap)
    SOUI_ATTRS_END()

protected:
    void _DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) override;
    CRect FrameRect(int frame) const;
    HRESULT OnAttrSrc(const SStringW& value, BOOL bLoading);
    HRESULT OnAttrStateMap(const SStringW& value, BOOL bLoading);

    // Copies what a scaled copy shares with its source.
    virtual void CopyFrom(const SSkinImgList& src);
    SLazyBitmap m_image;
    int m_nImageScale = 0;
    int m_nStates = 1;
    bool m_bVertical = false;
    bool m_bTile = false;
    int m_nFilter = static_cast<int>(kFilterHigh);
    std::vector<int> m_stateMap;
};

// An image list drawn as a nine-patch: `margin="l,t,r,b"` (or
// `margin-x`/`margin-y`, or `margin2` with the same meaning) keeps the
// corners, `tile="1"` repeats the edges and the middle.
class SSkinImgFrame : public SSkinImgList {
    SOUI_CLASS_NAME(SSkinImgFrame, SSkinImgList, L"imgframe")

public:
    const CRect& GetMargin() const { return m_rcMargin; }
    void SetMargin(const RECT& rc) { m_rcMargin = rc; }

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"margin", OnAttrMargin)
    ATTR_CUSTOM(L"margin2", OnAttrMargin)
    ATTR_INT(L"margin-x", m_rcMargin.left = m_rcMargin.right, FALSE)
    ATTR_INT(L"margin-y", m_rcMargin.top = m_rcMargin.bottom, FALSE)
    SOUI_ATTRS_END()

protected:
    void _DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) override;
    HRESULT OnAttrMargin(const SStringW& value, BOOL bLoading);
    void CopyFrom(const SSkinImgList& src) override;
    // The margins at the skin's scale.
    CRect DestMargin() const;
    CRect m_rcMargin;
};

// Colour-filled states with a border per state:
// colorBkgnd/colorBkgndHover/colorBkgndPush/colorBkgndDisable,
// colorBorder/colorBorderHover/colorBorderPush/colorBorderDisable, and
// cornerSize.
class SSkinButton : public SSkinObj {
    SOUI_CLASS_NAME(SSkinButton, SSkinObj, L"button")

public:
    int GetStates() const override { return 4; }
    // A state without a colour of its own uses the normal state's.
    COLORREF BackColor(int state) const {
        COLORREF c = m_crBg[std::clamp(state, 0, 3)];
        return c == CR_INVALID ? m_crBg[0] : c;
    }
    COLORREF BorderColor(int state) const {
        COLORREF c = m_crBorder[std::clamp(state, 0, 3)];
        return c == CR_INVALID ? m_crBorder[0] : c;
    }

    SOUI_ATTRS_BEGIN()
    ATTR_COLOR(L"colorBkgnd", m_crBg[0], FALSE)
    ATTR_COLOR(L"colorBkgndHover", m_crBg[1], FALSE)
    ATTR_COLOR(L"colorBkgndPush", m_crBg[2], FALSE)
    ATTR_COLOR(L"colorBkgndDisable", m_crBg[3], FALSE)
    ATTR_COLOR(L"colorBorder", m_crBorder[0], FALSE)
    ATTR_COLOR(L"colorBorderHover", m_crBorder[1], FALSE)
    ATTR_COLOR(L"colorBorderPush", m_crBorder[2], FALSE)
    ATTR_COLOR(L"colorBorderDisable", m_crBorder[3], FALSE)
    ATTR_INT(L"cornerSize", m_nCorner, FALSE)
    SOUI_ATTRS_END()

protected:
    void _DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) override;
    COLORREF m_crBg[4] = {RGB(0xee, 0xee, 0xee), CR_INVALID, CR_INVALID, CR_INVALID};
    COLORREF m_crBorder[4] = {RGB(0x99, 0x99, 0x99), CR_INVALID, CR_INVALID, CR_INVALID};
    int m_nCorner = 0;
};

// Scroll-bar parts.
enum { SB_PART_LINEUP = 0, SB_PART_LINEDOWN = 1, SB_PART_RAIL = 2, SB_PART_THUMB = 3 };

// A scroll-bar image: rows of parts (line up, line down, rail, thumb), each
// in the states normal, hover, pushed, disabled, inactive (columns), for
// the vertical bar; the horizontal bar's parts follow below.
class SSkinScrollbar : public SSkinImgFrame {
    SOUI_CLASS_NAME(SSkinScrollbar, SSkinImgFrame, L"scrollbar")

public:
    // The source rectangle of a part in a state (0..4).
    CRect PartRect(int part, int state, bool vertical) const;
    void DrawPart(IRenderTarget* rt, const RECT& rc, int part, int state, bool vertical, BYTE alpha = 255);
    int GetStates() const override { return 5; }

protected:
    void _DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) override;
};

// The frames of an animated image and their delays (ms): a GIF, or a strip
// of `frames` frames of equal width side by side in one image (a PNG the
// program draws at each scale), shown `delay` ms each.
class SSkinGif : public SSkinObj {
    SOUI_CLASS_NAME(SSkinGif, SSkinObj, L"gif")

public:
    int GetStates() const override { return static_cast<int>(Frames().frames.size()); }
    CSize GetSkinSize() const override;
    int GetFrameDelay(int frame) const;
    bool LoadFromMemory(const std::string& data);
    SSkinObj* MakeScaledCopy(int scale) const override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"src", OnAttrSrc)
    ATTR_CUSTOM(L"frames", OnAttrFrames)
    ATTR_CUSTOM(L"delay", OnAttrDelay)
    SOUI_ATTRS_END()

protected:
    void _DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) override;
    HRESULT OnAttrSrc(const SStringW& value, BOOL bLoading);
    HRESULT OnAttrFrames(const SStringW& value, BOOL bLoading);
    HRESULT OnAttrDelay(const SStringW& value, BOOL bLoading);
    // Cuts a single loaded image into m_stripFrames frames (the attributes
    // may come in either order) and gives every frame m_stripDelay.
    void SplitStrip() const;
    // The frames, decoded from m_source when it is first asked for.  A
    // skin's picture from its "src" stays encoded until the skin is first
    // measured or drawn: the skins of every scale and of every window are
    // loaded at start, and a program in the tray shows none of most.
    const SImageFrames& Frames() const;
    mutable SImageFrames m_frames;
    mutable std::string m_source;  // the encoded picture, until decoded
    int m_nImageScale = 0;
    int m_stripFrames = 0;  // frames of a strip image; 0: the image's own
    int m_stripDelay = 0;   // ms per frame of a strip
};

// APNG is not decoded (the system's libpng has no APNG support): the skin
// shows the first frame of the PNG only.
class SSkinAPNG : public SSkinGif {
    SOUI_CLASS_NAME(SSkinAPNG, SSkinGif, L"apng")
};

// A QR code of a text (`text`, UTF-8 on the wire, error correction level M),
// dark modules (`colorModule`, black unless set) on white with a quiet zone
// of `quietZone` modules (2 unless set) on every side.  It draws the code
// anew at the size of its rectangle, with every module the same whole number
// of pixels and the code centred, so one skin serves every scale and a phone
// reads it at 100 % and 150 % alike.  A rectangle smaller than one pixel per
// module draws the modules at fractional sizes (an icon, not a code to scan).
// A text too long for any QR version draws only the white square (logged).
class SSkinQrCode : public SSkinObj {
    SOUI_CLASS_NAME(SSkinQrCode, SSkinObj, L"qrcode")

public:
    // Replaces the text; answers false (and keeps no code) when it cannot
    // be encoded.
    bool SetText(const SStringW& text);
    const SStringW& GetText() const { return m_text; }
    // Modules on a side, the quiet zone not counted (0: no code).
    int GetModules() const { return m_modules; }
    // Four pixels a module, quiet zone included.
    CSize GetSkinSize() const override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"text", OnAttrText)
    ATTR_COLOR(L"colorModule", m_crModule, FALSE)
    ATTR_INT(L"quietZone", m_nQuietZone, FALSE)
    SOUI_ATTRS_END()

protected:
    void _DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) override;
    HRESULT OnAttrText(const SStringW& value, BOOL bLoading);

    SStringW m_text;
    int m_modules = 0;
    std::vector<bool> m_dark;  // m_modules * m_modules, row by row
    COLORREF m_crModule = RGB(0, 0, 0);
    int m_nQuietZone = 2;
};

// The skin of the application's pool for a name at a scale, or null when
// none or not a drawing skin.  A skin without a copy for that scale falls
// back to the one for 100, drawn at the scale asked for (a scaled copy,
// made once and kept in the pool).
SSkinObj* GetSkinByName(const SStringW& name, int scale);

// The built-in skins, drawn in code at scales 100 and 150.  Controls
// without a skin of their own draw with them.
//   check box, radio box: 8 frames (normal, hover, pushed, disabled, then
//     the same four checked);
//   button, tab item: nine-patch frames normal, hover, pushed (a selected
//     tab), disabled;
//   progress background and bar: one nine-patch frame each;
//   scroll bar: the parts of SSkinScrollbar in its five states.
inline constexpr const wchar_t* kSysSkinCheckBox = L"_skin.sys.checkbox";
inline constexpr const wchar_t* kSysSkinRadioBox = L"_skin.sys.radio";
inline constexpr const wchar_t* kSysSkinButton = L"_skin.sys.btn.normal";
inline constexpr const wchar_t* kSysSkinTabItem = L"_skin.sys.tab.page";
inline constexpr const wchar_t* kSysSkinProgBkgnd = L"_skin.sys.prog.bkgnd";
inline constexpr const wchar_t* kSysSkinProgBar = L"_skin.sys.prog.bar";
inline constexpr const wchar_t* kSysSkinScrollbar = L"_skin.sys.scrollbar";
//   edit: nine-patch frames normal, hover, focused, disabled;
//   menu item (27): nine-patch frames normal, hover/selected, pushed,
//     disabled; menu check (23): 3 frames - check mark, radio checked, radio
//     unchecked; menu separator (24): a line; menu arrow (25): 2 frames -
//     normal, hover;
//   tree toggle (8): 6 frames - collapsed normal, hover, pushed, expanded
//     normal, hover, pushed; tree check box: 9 frames - unchecked, checked,
//     partly checked, each normal, hover, pushed.
inline constexpr const wchar_t* kSysSkinEdit = L"_skin.sys.edit";
inline constexpr const wchar_t* kSysSkinMenuItem = L"_skin.sys.menu.skin";
inline constexpr const wchar_t* kSysSkinMenuCheck = L"_skin.sys.menu.check";
inline constexpr const wchar_t* kSysSkinMenuSep = L"_skin.sys.menu.sep";
inline constexpr const wchar_t* kSysSkinMenuArrow = L"_skin.sys.menu.arrow";
inline constexpr const wchar_t* kSysSkinTreeToggle = L"_skin.sys.tree.toggle";
inline constexpr const wchar_t* kSysSkinTreeCheckbox = L"_skin.sys.tree.checkbox";
// The built-in skins by their numbers (8, 23, 24, 25, 27); null for others.
SSkinObj* GetBuiltinSkin(int index, int scale);

class SApplication;
// Draws the built-in skins with the application's render factory and adds
// them to its pool; answers how many were added (0 without a factory).
int RegisterSystemSkins(SApplication* app);

}  // namespace SOUI
