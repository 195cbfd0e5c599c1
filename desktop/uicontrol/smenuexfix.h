// The program's popup menu: SMenuExFix, a non-activating topmost popup
// host whose content is a root "menuRootFix" with items "menuItemFix" and
// separators "sep".  A menu is loaded from an XML resource ("SMENU:NAME";
// a name without a type is of type "SMENUEX"), shown with TrackPopupMenu,
// runs its own loop while open (until an item is chosen, Esc, a press
// outside the menus, or the tracked window losing the foreground), opens
// submenus on hover (500 ms), click or the right arrow, and ends with the
// chosen id, answered or sent to the owner as WM_COMMAND.
//
// Root attributes: itemSkin, checkSkin, sepSkin, arrowSkin (built-in menu
// skins by default), iconSkin, itemHeight (26dp), iconBarWidth (24dp),
// textOffset, iconPos ("x" or "x,y"; y -1000px centres), minWidth (100dp),
// subMenuOffset, contextHelpId.  Item attributes: icon, check, radio,
// hotKey (its first character).  Submenus inherit the top menu's
// attributes.
#pragma once

#include <memory>
#include <pugixml.hpp>
#include <vector>

#include "platform/soui/ui/shostwnd.h"
#include "platform/soui/ui/spopup.h"

class SMenuExFix;
class SMenuExItemFix;

constexpr SOUI::UINT MF_BYCOMMAND = 0x0000;
constexpr SOUI::UINT MF_BYPOSITION = 0x0400;
constexpr SOUI::UINT MF_SEPARATOR = 0x0800;
constexpr SOUI::UINT MF_CHECKED = 0x0008;
constexpr SOUI::UINT MF_POPUP = 0x0010;
// Events of elements of a menu that are not items go to the run's owner.
constexpr SOUI::UINT UM_MENUEVENT = 11226;

// The run of a menu and its submenus: one is current for the process while
// a menu runs; nested tracking shares it.
class SMenuExRunData : public SOUI::TObjRefImpl<SOUI::IObjRef> {
public:
    SMenuExRunData(SOUI::HWND owner, int scale) : m_hOwner(owner), m_nScale(scale) {}
    static SMenuExRunData* Current();
    bool IsEnded() const { return m_bExit; }
    void End(int id) {
        m_nCmd = id;
        m_bExit = true;
    }
    int GetCmd() const { return m_nCmd; }
    SOUI::HWND GetOwner() const { return m_hOwner; }
    int GetScale() const { return m_nScale; }
    void Push(SMenuExFix* menu) { m_stack.push_back(menu); }
    void Pop(SMenuExFix* menu);
    SMenuExFix* Top() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    // Whether hWnd is the window of an open menu of the run.
    bool IsMenuWindow(SOUI::HWND hWnd) const;
    SMenuExFix* MenuOf(SOUI::HWND hWnd) const;

protected:
    void OnFinalRelease() override;

private:
    std::vector<SMenuExFix*> m_stack;
    bool m_bExit = false;
    int m_nCmd = -1;
    SOUI::HWND m_hOwner;
    int m_nScale;
};

class SMenuExRootFix : public SOUI::SWindow {
    SOUI_CLASS_NAME(SMenuExRootFix, SOUI::SWindow, L"menuRootFix")

public:
    explicit SMenuExRootFix(SMenuExFix* menu = nullptr);
    SMenuExFix* GetMenu() const { return m_pMenu; }
    SOUI::SSkinObj* ItemSkin() const { return m_itemSkin; }
    SOUI::SSkinObj* CheckSkin() const { return m_checkSkin; }
    SOUI::SSkinObj* SepSkin() const { return m_sepSkin; }
    SOUI::SSkinObj* ArrowSkin() const { return m_arrowSkin; }
    SOUI::SSkinObj* IconSkin() const { return m_iconSkin; }
    // The root's text colours (normal, hover, pushed, disabled) that its
    // items take where they name none of their own, as a parent's colour
    // carries over to the text it contains.
    const SOUI::COLORREF* TextColours() const { return m_crText; }
    int ItemHeightPx() const { return m_itemHeight.toPixelSize(GetScale()); }
    int IconBarWidthPx() const { return m_iconBarWidth.toPixelSize(GetScale()); }
    int TextOffsetPx() const { return m_textOffset.toPixelSize(GetScale()); }
    SOUI::CPoint IconPosPx() const;
    bool IconCentredVertically() const {
        return m_iconY.fSize == -1000.0f && m_iconY.unit == SOUI::SLayoutSize::px;
    }
    int SubMenuOffsetPx() const { return m_subMenuOffset.toPixelSize(GetScale()); }
    int GetContextHelpId() const { return m_nContextHelpId; }
    void SetContextHelpId(int id) { m_nContextHelpId = id; }
    // Copies skins, sizes and style to another root (InitSubMenu).
    void CopyStyleTo(SMenuExRootFix* other) const;

    SOUI::BOOL InitFromXml(pugi::xml_node node) override;
    SOUI::CSize GetDesiredSize(int wParent, int hParent) override;
    SOUI::CRect GetChildrenLayoutRect() const override;
    void UpdateChildrenPosition() override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"itemSkin", OnAttrItemSkin)
    ATTR_CUSTOM(L"checkSkin", OnAttrCheckSkin)
    ATTR_CUSTOM(L"sepSkin", OnAttrSepSkin)
    ATTR_CUSTOM(L"arrowSkin", OnAttrArrowSkin)
    ATTR_CUSTOM(L"iconSkin", OnAttrIconSkin)
    ATTR_CUSTOM(L"itemHeight", OnAttrItemHeight)
    ATTR_CUSTOM(L"iconBarWidth", OnAttrIconBarWidth)
    ATTR_CUSTOM(L"textOffset", OnAttrTextOffset)
    ATTR_CUSTOM(L"iconPos", OnAttrIconPos)
    ATTR_CUSTOM(L"minWidth", OnAttrMinWidth)
    ATTR_CUSTOM(L"subMenuOffset", OnAttrSubMenuOffset)
    ATTR_CUSTOM(L"contextHelpId", OnAttrContextHelpId)
    SOUI_ATTRS_END()

protected:
    SOUI::BOOL CreateChildren(pugi::xml_node node) override;
    void OnScaleChanged(int scale) override;
    void FetchSkins();
    SOUI::HRESULT SetSkinName(SOUI::SStringW& name, const SOUI::SStringW& v);
    SOUI::HRESULT OnAttrItemSkin(const SOUI::SStringW& v, SOUI::BOOL) {
        return SetSkinName(m_strItemSkin, v);
    }
    SOUI::HRESULT OnAttrCheckSkin(const SOUI::SStringW& v, SOUI::BOOL) {
        return SetSkinName(m_strCheckSkin, v);
    }
    SOUI::HRESULT OnAttrSepSkin(const SOUI::SStringW& v, SOUI::BOOL) { return SetSkinName(m_strSepSkin, v); }
    SOUI::HRESULT OnAttrArrowSkin(const SOUI::SStringW& v, SOUI::BOOL) {
        return SetSkinName(m_strArrowSkin, v);
    }
    SOUI::HRESULT OnAttrIconSkin(const SOUI::SStringW& v, SOUI::BOOL) {
        return SetSkinName(m_strIconSkin, v);
    }
    SOUI::HRESULT ReadSize(SOUI::SLayoutSize& out, const SOUI::SStringW& v);
    SOUI::HRESULT OnAttrItemHeight(const SOUI::SStringW& v, SOUI::BOOL) { return ReadSize(m_itemHeight, v); }
    SOUI::HRESULT OnAttrIconBarWidth(const SOUI::SStringW& v, SOUI::BOOL) {
        return ReadSize(m_iconBarWidth, v);
    }
    SOUI::HRESULT OnAttrTextOffset(const SOUI::SStringW& v, SOUI::BOOL) { return ReadSize(m_textOffset, v); }
    SOUI::HRESULT OnAttrIconPos(const SOUI::SStringW& v, SOUI::BOOL);
    SOUI::HRESULT OnAttrMinWidth(const SOUI::SStringW& v, SOUI::BOOL) { return ReadSize(m_minWidth, v); }
    SOUI::HRESULT OnAttrSubMenuOffset(const SOUI::SStringW& v, SOUI::BOOL) {
        return ReadSize(m_subMenuOffset, v);
    }
    SOUI::HRESULT OnAttrContextHelpId(const SOUI::SStringW& v, SOUI::BOOL);

    SMenuExFix* m_pMenu;
    SOUI::SStringW m_strItemSkin, m_strCheckSkin, m_strSepSkin, m_strArrowSkin, m_strIconSkin;
    SOUI::SAutoRefPtr<SOUI::SSkinObj> m_itemSkin, m_checkSkin, m_sepSkin, m_arrowSkin, m_iconSkin;
    SOUI::SLayoutSize m_itemHeight{26, SOUI::SLayoutSize::dp};
    SOUI::SLayoutSize m_iconBarWidth{24, SOUI::SLayoutSize::dp};
    SOUI::SLayoutSize m_textOffset;
    SOUI::SLayoutSize m_iconX, m_iconY;
    SOUI::SLayoutSize m_minWidth{100, SOUI::SLayoutSize::dp};
    SOUI::SLayoutSize m_subMenuOffset;
    int m_nContextHelpId = 0;
};

class SMenuExItemFix : public SOUI::SWindow {
    SOUI_CLASS_NAME(SMenuExItemFix, SOUI::SWindow, L"menuItemFix")

public:
    SMenuExItemFix(SMenuExFix* menu = nullptr, SOUI::SSkinObj* bgSkin = nullptr);
    ~SMenuExItemFix() override;
    SMenuExFix* GetOwnerMenu() const { return m_pOwnerMenu; }
    SMenuExFix* GetSubMenu() const { return m_pSubMenu.get(); }
    // Takes each of the four state text colours the item leaves unset.
    void InheritTextColours(const SOUI::COLORREF* colours);
    void SetSubMenu(std::unique_ptr<SMenuExFix> sub);
    wchar_t GetHotKey() const { return m_cHotKey; }
    bool IsCheckItem() const { return m_bCheck; }
    bool IsRadioItem() const { return m_bRadio; }
    int GetIconIndex() const { return m_iIcon; }
    void SetItemBgSkin(SOUI::SSkinObj* skin) { m_bgSkin = skin; }
    // The background state drawn now: 3 disabled, 2 pushed or checked
    // (highlighted), 1 hovered, else 0.
    int BackgroundState() const;

    SOUI::CSize GetDesiredSize(int wParent, int hParent) override;
    SOUI::CRect GetTextRect() const override;
    void OnPaint(SOUI::IRenderTarget* rt) override;

    SOUI_ATTRS_BEGIN()
    ATTR_INT(L"icon", m_iIcon, TRUE)
    ATTR_BOOL(L"check", m_bCheck, TRUE)
    ATTR_BOOL(L"radio", m_bRadio, TRUE)
    ATTR_CUSTOM(L"hotKey", OnAttrHotKey)
    SOUI_ATTRS_END()

protected:
    SOUI::BOOL CreateChildren(pugi::xml_node node) override;
    SOUI::BOOL ProcessSwndMessage(SOUI::UINT uMsg, SOUI::WPARAM wParam, SOUI::LPARAM lParam,
                                  SOUI::LRESULT& lResult) override;
    SOUI::HRESULT OnAttrHotKey(const SOUI::SStringW& v, SOUI::BOOL);
    SMenuExRootFix* Root() const;

    SMenuExFix* m_pOwnerMenu;
    std::unique_ptr<SMenuExFix> m_pSubMenu;
    SOUI::SAutoRefPtr<SOUI::SSkinObj> m_bgSkin;
    int m_iIcon = -1;
    bool m_bCheck = false;
    bool m_bRadio = false;
    wchar_t m_cHotKey = 0;
};

class SMenuExSep : public SMenuExItemFix {
    SOUI_CLASS_NAME(SMenuExSep, SMenuExItemFix, L"sep")

public:
    SMenuExSep(SMenuExFix* menu = nullptr, SOUI::SSkinObj* bgSkin = nullptr);
    SOUI::CSize GetDesiredSize(int wParent, int hParent) override;
    void OnPaint(SOUI::IRenderTarget* rt) override;

protected:
    SOUI::BOOL ProcessSwndMessage(SOUI::UINT uMsg, SOUI::WPARAM wParam, SOUI::LPARAM lParam,
                                  SOUI::LRESULT& lResult) override;
};

class SMenuExFix : public SOUI::SHostWnd {
public:
    static constexpr SOUI::UINT_PTR kSubMenuTimer = 100;
    static constexpr SOUI::UINT kSubMenuDelayMs = 500;
    static constexpr int kWaitStepMs = 10;

    // parentItem: the item a submenu opens from (null for a top-level menu).
    explicit SMenuExFix(SMenuExItemFix* parentItem = nullptr);
    ~SMenuExFix() override;

    // "TYPE:NAME" (a name alone is of type "SMENUEX"); parent is the window
    // the menu belongs to (may be null).  False when the resource does not
    // load or is not a menu.
    bool LoadMenu(const SOUI::SStringW& resId, SOUI::HWND parent = nullptr);
    bool LoadMenuFromNode(pugi::xml_node node, SOUI::HWND parent);
    // Shows the menu at (x, y) (screen) and runs it; with TPM_RETURNCMD the
    // chosen id (0 after Esc or an outside press, -1 when the foreground
    // changed), else WM_COMMAND with it goes to owner and the answer is 1.
    // -1 when the menu is not loaded.
    int TrackPopupMenu(SOUI::UINT flags, int x, int y, SOUI::HWND owner, int scale = 100);
    // Ends the current run with id.
    static void EndMenu(int id);

    // ---- editing (by command id, or by position with MF_BYPOSITION) ----
    SMenuExItemFix* GetMenuItem(int posOrId, SOUI::UINT flags);
    bool InsertMenu(int posOrId, SOUI::UINT flags, int newId, SOUI::LPCWSTR text);
    bool DeleteMenu(int posOrId, SOUI::UINT flags);
    bool CheckMenuItem(int posOrId, SOUI::UINT flags);
    int GetContextHelpId() const;
    void SetContextHelpId(int id);

    SMenuExRootFix* GetMenuRoot() const { return m_pMenuRoot; }
    SMenuExItemFix* GetParentItem() const { return m_pParentItem; }
    SMenuExItemFix* GetCheckItem() const { return m_pCheckItem; }
    SOUI::HWND GetParentWnd() const { return m_hParent; }
    // The run's scale (100 when no menu runs).
    int GetMenuScale() const;
    SOUI::SStringW GetTranslatorContext() const;

    // ---- steps of a run (used by items and the loop) ----
    void ShowMenu(SOUI::UINT flags, int x, int y);
    void HideMenu(bool keepParentHighlight);
    void ShowSubMenu(SMenuExItemFix* item, bool selectFirst);
    void SetCheckItem(SMenuExItemFix* item);
    void OnKeyDown(SOUI::UINT vk);
    // The menu's loop, while tracked stays the foreground window, with the
    // pointer grabbed for the menu on a display.
    void RunMenu(SOUI::HWND tracked);
    void RunMenuLoop(SOUI::HWND tracked, SMenuExRunData* run);

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;
    SOUI::BOOL ProcessWindowMessage(SOUI::HWND hWnd, SOUI::UINT uMsg, SOUI::WPARAM wParam,
                                    SOUI::LPARAM lParam, SOUI::LRESULT& lResult,
                                    SOUI::DWORD dwMsgMapID = 0) override;

private:
    void InitSubMenu(SMenuExItemFix* item);
    void SendInitPopup(SMenuExFix* menu, int index);
    void MoveHighlight(int step);

    SMenuExItemFix* m_pParentItem;
    SMenuExItemFix* m_pHoverItem = nullptr;
    SMenuExItemFix* m_pCheckItem = nullptr;
    SMenuExRootFix* m_pMenuRoot = nullptr;
    bool m_bMenuInitialized = false;
    SOUI::HWND m_hParent = nullptr;
    pugi::xml_document m_doc;  // the resource a top-level menu was loaded from
};
