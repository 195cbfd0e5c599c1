// The simple controls: static text ("text"), clickable link text ("link"),
// button ("button"), image button ("imgbtn"), image ("img"), check box
// ("check"), radio box ("radio", exclusive among its siblings with the same
// group), progress ("progress"), caption ("caption", drags its host), tab
// control ("tabctrl" with "page" children) and GIF player ("gifplayer").
// SUiObjectRegister registers them with the skins for a new application.
#pragma once

#include "platform/soui/core/sapp.h"
#include "platform/soui/ui/sinterpolator.h"
#include "platform/soui/ui/swnd.h"

namespace SOUI {

// Text; multiLines wraps, dotted ends with an ellipsis, maxWidth limits
// the width a wrapping text asks for.
class SStatic : public SWindow {
    SOUI_CLASS_NAME(SStatic, SWindow, L"text")

public:
    SStatic() { m_bMsgTransparent = true; }
    CSize GetDesiredSize(int wRoom, int hRoom) override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"maxWidth", OnAttrMaxWidth)
    SOUI_ATTRS_END()

protected:
    HRESULT OnAttrMaxWidth(const SStringW& v, BOOL) { return m_maxWidth.parse(v) ? S_FALSE : E_INVALIDARG; }
    SLayoutSize m_maxWidth{-1.0f, SLayoutSize::px};
};

// Text that takes the mouse: underlined while hovered unless fontHover says
// otherwise, and fires the command on a click.
class SLink : public SStatic {
    SOUI_CLASS_NAME(SLink, SStatic, L"link")

public:
    SLink() {
        m_bMsgTransparent = false;
        m_strFont[1] = L"underline:1";
    }
};

// Without a skin or a background colour it draws the built-in button.
class SButton : public SWindow {
    SOUI_CLASS_NAME(SButton, SWindow, L"button")

public:
    SButton() {
        m_uAlign = DT_CENTER;
        m_uVAlign = DT_VCENTER;
        m_bFocusable = true;
    }
    void DrawBackground(IRenderTarget* rt, const CRect& rc) override;

protected:
    // Space clicks a focused button.
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
};

class SImageButton : public SButton {
    SOUI_CLASS_NAME(SImageButton, SButton, L"imgbtn")
};

// An image from its skin (state "iconIndex" of it) or from SetImage; tile
// 0 draws the image stretched to the window, 1 stretched, 2 tiled;
// keepAspect fits it with its proportions, centred.
class SImageWnd : public SWindow {
    SOUI_CLASS_NAME(SImageWnd, SWindow, L"img")

public:
    SImageWnd() { m_bMsgTransparent = true; }
    void SetImage(IBitmap* bmp, UINT filterLevel = kFilterHigh);
    IBitmap* GetImage() const { return m_image; }
    void ClearImage() { SetImage(nullptr); }
    BOOL SetIcon(int index);
    CSize GetDesiredSize(int wRoom, int hRoom) override;
    void OnPaint(IRenderTarget* rt) override;

    SOUI_ATTRS_BEGIN()
    ATTR_INT(L"iconIndex", m_nIcon, TRUE)
    ATTR_INT(L"tile", m_nTile, TRUE)
    ATTR_BOOL(L"keepAspect", m_bKeepAspect, TRUE)
    SOUI_ATTRS_END()

protected:
    SAutoRefPtr<IBitmap> m_image;
    UINT m_filter = kFilterHigh;
    int m_nIcon = 0;
    int m_nTile = 0;
    bool m_bKeepAspect = false;
};

// A box from its skin with the text to its right.  Skin frames: normal,
// hover, pushed, disabled, then the same four checked; a control with other
// frames (a partly checked one) overrides _GetDrawState.  Without a skin it
// draws the built-in box.
class SCheckBox : public SWindow {
    SOUI_CLASS_NAME(SCheckBox, SWindow, L"check")

public:
    SCheckBox() {
        m_uVAlign = DT_VCENTER;
        m_bFocusable = true;
    }
    // The box's rectangle (skin size, vertically centred at the left).
    CRect GetCheckRect() const;
    CRect GetTextRect() const override;
    CSize GetDesiredSize(int wRoom, int hRoom) override;
    void OnPaint(IRenderTarget* rt) override;
    // The skin frame for the current state.
    virtual int _GetDrawState() const;

protected:
    // The skin attribute's skin, else the built-in one.
    SSkinObj* GetBoxSkin() const;
    virtual const wchar_t* SysSkinName() const;
    void OnClick() override;
    // Space toggles a focused box.
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
};

// Checked by a click; checking one unchecks the siblings of its group
// ("group" attribute; radios without one form one group).
class SRadioBox : public SCheckBox {
    SOUI_CLASS_NAME(SRadioBox, SCheckBox, L"radio")

public:
    // The group the radio belongs to ("" for radios without one).
    const SStringW& GetGroup() const { return m_strGroup; }
    SOUI_ATTRS_BEGIN()
    ATTR_STRINGW(L"group", m_strGroup, FALSE)
    SOUI_ATTRS_END()

protected:
    const wchar_t* SysSkinName() const override;
    void OnClick() override;
    void OnStateChanged(DWORD oldState, DWORD newState) override;
    SStringW m_strGroup;
};

class SProgress : public SWindow {
    SOUI_CLASS_NAME(SProgress, SWindow, L"progress")

public:
    // Clamped into [min, max].
    void SetValue(int v);
    int GetValue() const { return m_nValue; }
    void SetRange(int lo, int hi);
    void OnPaint(IRenderTarget* rt) override;

    SOUI_ATTRS_BEGIN()
    ATTR_INT(L"min", m_nMin, TRUE)
    ATTR_INT(L"max", m_nMax, TRUE)
    ATTR_INT(L"value", m_nValue, TRUE)
    ATTR_CUSTOM(L"posSkin", OnAttrPosSkin)
    ATTR_BOOL(L"vertical", m_bVertical, TRUE)
    SOUI_ATTRS_END()

protected:
    HRESULT OnAttrPosSkin(const SStringW& v, BOOL);
    void OnScaleChanged(int scale) override;
    int m_nMin = 0, m_nMax = 100, m_nValue = 0;
    bool m_bVertical = false;
    SStringW m_strPosSkin;
    SAutoRefPtr<SSkinObj> m_posSkin;
};

// Dragging it moves the host window.
class SCaption : public SWindow {
    SOUI_CLASS_NAME(SCaption, SWindow, L"caption")

protected:
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    bool m_bDragging = false;
    CPoint m_ptDown;
};

class STabPage : public SWindow {
    SOUI_CLASS_NAME(STabPage, SWindow, L"page")

public:
    STabPage() { m_width = m_height = SLayoutSize(SIZE_MATCH_PARENT, SLayoutSize::px); }
    const SStringW& GetTitle() const { return m_strTitle; }
    // The title as shown: "@string/" resolved, translated in the page's
    // context.
    SStringW GetTitleText() const;
    SOUI_ATTRS_BEGIN()
    ATTR_STRINGW(L"title", m_strTitle, TRUE)
    SOUI_ATTRS_END()
    SStringW m_strTitle;
};

// Pages fill the area below a title row of tabHeight; one is visible.  With
// a title row each page's title (translated) is drawn in it, in an item of
// tabWidth (0: as wide as its title with tabPadding on both sides, default
// 10dp) with the item skin tabSkin (built-in when none) in the state
// selected (pushed), hovered or normal; clicking an item selects its page.
// tabAlign puts the title row at the top (default), bottom, left or right;
// at the left or right the items are stacked, tabHeight high, in a column
// tabWidth wide (0: the widest title).  A tabHeight of 0 shows no titles.
// With animateSteps the pages slide over that many frames of the host's
// timeline when the selection changes (STabSlider; animateType 0 slides
// the background too), the distance per frame given by interpolator
// (sinterpolator.h; linear by default).
class STabSlider;
class STabCtrl : public SWindow {
    SOUI_CLASS_NAME(STabCtrl, SWindow, L"tabctrl")

public:
    STabCtrl();
    int GetItemCount() const;
    STabPage* GetItem(int index) const;
    int GetCurSel() const { return m_nCurSel; }
    // Fires 11000 (cancellable) then 11001; FALSE when cancelled or out of
    // range.
    BOOL SetCurSel(int index);
    BOOL SetCurSel(const SStringW& pageName);
    // Adds a page from XML ("<page title='x'>...</page>") at index (-1:
    // last); answers its index or -1.
    int InsertItem(const SStringW& xml, int index = -1);
    // The same from an element; with bLoading (the pages of the layout)
    // the page is only added.  Programs override it for their own pages.
    virtual int InsertItem(pugi::xml_node xmlPage, int index, BOOL bLoading);
    // The page for an element of a page class (null for another tag).
    virtual STabPage* CreatePageFromXml(pugi::xml_node xmlPage);
    BOOL RemoveItem(int index);
    // Removes a page; when it was the current one, iSelPage (kept inside the
    // pages left) becomes current.
    BOOL RemoveItem(int index, int iSelPage);
    enum { AlignTop = 0, AlignLeft = 1, AlignBottom = 2, AlignRight = 3 };
    int GetTabAlign() const { return m_nTabAlign; }
    int GetAnimateSteps() const { return m_nAnimateSteps; }
    // Ends a running slide at once; the current page shows.
    void StopSlide();
    // The window that slides from page iFrom to page iTo (a child of the
    // tab control, see stabslider.h); programs make their own kind.
    virtual STabSlider* CreateSlider(int iFrom, int iTo);
    STabSlider* GetSlider() const { return m_pSlider; }
    CRect GetTitleRect() const;
    // The title item of a page (empty without a title row); the page whose
    // item holds pt, or -1.
    CRect GetItemRect(int index) const;
    int HitTestItem(CPoint pt) const;
    int GetHoverItem() const { return m_nHoverItem; }
    CRect GetChildrenLayoutRect() const override;
    void UpdateChildrenPosition() override;
    void OnPaint(IRenderTarget* rt) override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"tabHeight", OnAttrTabHeight)
    ATTR_CUSTOM(L"tabWidth", OnAttrTabWidth)
    ATTR_CUSTOM(L"tabPadding", OnAttrTabPadding)
    ATTR_STRINGW(L"tabSkin", m_strTabSkin, TRUE)
    ATTR_INT(L"curSel", m_nInitSel, FALSE)
    ATTR_INT(L"animateSteps", m_nAnimateSteps, FALSE)
    ATTR_INT(L"animateType", m_nAnimateType, FALSE)
    ATTR_ENUM_BEGIN(L"tabAlign", int, TRUE)
    ATTR_ENUM_VALUE(L"top", AlignTop)
    ATTR_ENUM_VALUE(L"left", AlignLeft)
    ATTR_ENUM_VALUE(L"bottom", AlignBottom)
    ATTR_ENUM_VALUE(L"right", AlignRight)
    ATTR_ENUM_END(m_nTabAlign)
    ATTR_CUSTOM(L"interpolator", OnAttrInterpolator)
    SOUI_ATTRS_END()

protected:
    // Hooks after a page was added and before one is removed.
    virtual void OnItemInserted(STabPage* pItem);
    virtual void OnItemRemoved(STabPage* pItem);
    BOOL CreateChildren(pugi::xml_node node) override;
    HRESULT OnAttrInterpolator(const SStringW& v, BOOL loading);
    bool IsVerticalStrip() const { return m_nTabAlign == AlignLeft || m_nTabAlign == AlignRight; }
    // The title column's width (tabAlign left or right).
    int StripWidth() const;
    void OnInitFinished(pugi::xml_node node) override;
    HRESULT OnAttrTabHeight(const SStringW& v, BOOL) { return m_tabHeight.parse(v) ? S_FALSE : E_INVALIDARG; }
    HRESULT OnAttrTabWidth(const SStringW& v, BOOL) { return m_tabWidth.parse(v) ? S_FALSE : E_INVALIDARG; }
    HRESULT OnAttrTabPadding(const SStringW& v, BOOL) {
        return m_tabPadding.parse(v) ? S_FALSE : E_INVALIDARG;
    }
    // The widths of the title items (measured once per scale, language and
    // set of pages).
    const std::vector<int>& ItemWidths() const;
    void OnScaleChanged(int scale) override;
    void OnLanguageChanged() override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    void SetHoverItem(int index);
    void ShowOnly(int index);
    SLayoutSize m_tabHeight;
    SLayoutSize m_tabWidth;
    SLayoutSize m_tabPadding{10, SLayoutSize::dp};
    mutable std::vector<int> m_itemWidths;  // empty: to be measured
    SStringW m_strTabSkin;
    int m_nHoverItem = -1;
    int m_nCurSel = -1;
    int m_nInitSel = 0;
    int m_nAnimateSteps = 0;
    int m_nAnimateType = 0;
    int m_nTabAlign = AlignTop;
    SAutoRefPtr<IInterpolator> m_aniInterpolator;
    STabSlider* m_pSlider = nullptr;  // a child while a slide runs
};

// Plays a "gif" skin: frame by frame with the delays of the image.
class SGifPlayer : public SWindow, public ITimelineHandler {
    SOUI_CLASS_NAME(SGifPlayer, SWindow, L"gifplayer")

public:
    ~SGifPlayer() override;
    BOOL Start();
    void Stop();
    BOOL IsPlaying() const { return m_bPlaying; }
    int GetCurFrame() const { return m_nFrame; }
    void OnNextFrame() override;
    CSize GetDesiredSize(int wRoom, int hRoom) override;
    void OnPaint(IRenderTarget* rt) override;

protected:
    void OnDestroy() override;
    bool m_bPlaying = false;
    int m_nFrame = 0;
    int64_t m_nextTick = 0;
};

// The toolkit's window and skin classes.
class SUiObjectRegister : public SObjectDefaultRegister {
public:
    void RegisterWindows(SObjectFactoryMgr* mgr) const override;
    void RegisterSkins(SObjectFactoryMgr* mgr) const override;
};

}  // namespace SOUI
