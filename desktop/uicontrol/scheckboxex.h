// The program's check boxes and radio buttons:
//   SCheckBoxEx ("checkboxex"): a check box with a third, partly checked
//     state set by its owner; every toggle by the user raises
//     EventCheckBoxManualCheck (15034).  Its skin has 9 frames: unchecked,
//     checked, partly checked, each normal, hover, pushed.
//   SPrinterCheckBox ("printerCheck"): a card (its skin over the whole
//     control) with an optional check image (checkSkin) at checkPosX;
//     showCheck and canCheck.
//   SRadioBox2 ("radio2", no factory): a radio drawn like a tab (its skin
//     over the whole control), an icon (iconSkin at iconPos) and the text
//     moved by textOffset.
//   SRadioEx ("radioex"): an SRadioBox2 whose hover, pressed and checked
//     state is copied onto its children.
#pragma once

#include "platform/soui/ui/scontrols.h"

SEVENT_BEGIN(EventCheckBoxManualCheck, 15034, EventCheckBoxManualCheck)
bool bChecked = false;
SEVENT_END()

class SCheckBoxEx : public SOUI::SCheckBox {
    SOUI_CLASS_NAME(SCheckBoxEx, SOUI::SCheckBox, L"checkboxex")

public:
    enum { Unchecked = 0, Checked = 1, PartlyChecked = 2 };
    void SetCheckState(int state);
    int GetCheckState() const { return m_nCheckState; }
    // The frame of the check image for the current state.
    int CheckFrame() const;

protected:
    SOUI::BOOL ProcessSwndMessage(SOUI::UINT uMsg, SOUI::WPARAM wParam, SOUI::LPARAM lParam,
                                  SOUI::LRESULT& lResult) override;
    // The click only fires the command: the toggle happens on button-up.
    void OnClick() override { SOUI::SWindow::OnClick(); }
    void Toggle();
    void Paint(SOUI::IRenderTarget* rt);

    int m_nCheckState = Unchecked;
};

class SPrinterCheckBox : public SOUI::SCheckBox {
    SOUI_CLASS_NAME(SPrinterCheckBox, SOUI::SCheckBox, L"printerCheck")

public:
    bool IsShowCheck() const { return m_bShowCheck; }
    bool IsCanCheck() const { return m_bCanCheck; }
    SOUI::CSize GetDesiredSize(int wParent, int hParent) override;
    void DrawFocus(SOUI::IRenderTarget*) override {}

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"showCheck", OnAttrShowCheck)
    ATTR_CUSTOM(L"canCheck", OnAttrCanCheck)
    ATTR_CUSTOM(L"checkSkin", OnAttrCheckSkin)
    ATTR_CUSTOM(L"checkPosX", OnAttrCheckPosX)
    SOUI_ATTRS_END()

protected:
    SOUI::BOOL ProcessSwndMessage(SOUI::UINT uMsg, SOUI::WPARAM wParam, SOUI::LPARAM lParam,
                                  SOUI::LRESULT& lResult) override;
    void OnClick() override { SOUI::SWindow::OnClick(); }
    void OnScaleChanged(int scale) override;
    void Paint(SOUI::IRenderTarget* rt);
    SOUI::HRESULT OnAttrShowCheck(const SOUI::SStringW& v, SOUI::BOOL);
    SOUI::HRESULT OnAttrCanCheck(const SOUI::SStringW& v, SOUI::BOOL);
    SOUI::HRESULT OnAttrCheckSkin(const SOUI::SStringW& v, SOUI::BOOL);
    SOUI::HRESULT OnAttrCheckPosX(const SOUI::SStringW& v, SOUI::BOOL);

    SOUI::SStringW m_strCheckSkin;
    SOUI::SAutoRefPtr<SOUI::SSkinObj> m_checkSkin;
    SOUI::SLayoutSize m_checkPosX{0, SOUI::SLayoutSize::dp};
    bool m_bShowCheck = true;  // every layout sets it
    bool m_bCanCheck = true;
};

class SRadioBox2 : public SOUI::SRadioBox {
    SOUI_CLASS_NAME(SRadioBox2, SOUI::SRadioBox, L"radio2")

public:
    SOUI::CSize GetDesiredSize(int wParent, int hParent) override;
    SOUI::CRect GetTextRect() const override;
    void DrawFocus(SOUI::IRenderTarget*) override {}
    // The frame of the radio's own skin: 2 checked or pressed, 1 hovered.
    int BackgroundFrame() const;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"iconSkin", OnAttrIconSkin)
    ATTR_CUSTOM(L"iconPos", OnAttrIconPos)
    ATTR_CUSTOM(L"textOffset", OnAttrTextOffset)
    SOUI_ATTRS_END()

protected:
    SOUI::BOOL ProcessSwndMessage(SOUI::UINT uMsg, SOUI::WPARAM wParam, SOUI::LPARAM lParam,
                                  SOUI::LRESULT& lResult) override;
    void OnScaleChanged(int scale) override;
    void Paint(SOUI::IRenderTarget* rt);
    SOUI::HRESULT OnAttrIconSkin(const SOUI::SStringW& v, SOUI::BOOL);
    SOUI::HRESULT OnAttrIconPos(const SOUI::SStringW& v, SOUI::BOOL);
    SOUI::HRESULT OnAttrTextOffset(const SOUI::SStringW& v, SOUI::BOOL);

    SOUI::SStringW m_strIconSkin;
    SOUI::SAutoRefPtr<SOUI::SSkinObj> m_iconSkin;
    SOUI::SLayoutSize m_iconPos[2];
    SOUI::SLayoutSize m_textOffset[2];
};

class SRadioEx : public SRadioBox2 {
    SOUI_CLASS_NAME(SRadioEx, SRadioBox2, L"radioex")

protected:
    void OnStateChanged(SOUI::DWORD oldState, SOUI::DWORD newState) override;
};

// "0" or "false" (any case) read as false; any other text as true.
bool ParseFlag(const SOUI::SStringW& v);
// Two layout sizes separated by one comma; false for another count.
bool ParseSizePair(const SOUI::SStringW& v, SOUI::SLayoutSize out[2]);
