// SButtonEx ("buttonex"): a button with an icon drawn together with its
// text.  Attributes: icon (a skin; its frame follows the button's state -
// normal, hover, pushed, disabled - when the skin has four frames, else
// frame 0, drawn half transparent while disabled), iconVertical ("1": the
// icon above the text, else at its left), iconSpacing (the gap between
// icon and text, default 4dp).  Icon and text are centred together in the
// text rectangle.
#pragma once

#include "platform/soui/ui/scontrols.h"

namespace SOUI {

class SButtonEx : public SButton {
    SOUI_CLASS_NAME(SButtonEx, SButton, L"buttonex")

public:
    SButtonEx();
    SSkinObj* GetIcon() const { return m_icon; }
    void OnPaint(IRenderTarget* rt) override;
    CSize GetDesiredSize(int wRoom, int hRoom) override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"icon", OnAttrIcon)
    ATTR_BOOL(L"iconVertical", m_bVertical, TRUE)
    ATTR_CUSTOM(L"iconSpacing", OnAttrSpacing)
    SOUI_ATTRS_END()

protected:
    HRESULT OnAttrIcon(const SStringW& v, BOOL loading);
    HRESULT OnAttrSpacing(const SStringW& v, BOOL loading);
    void OnScaleChanged(int scale) override;
    // The text's size in the current font (0x0 without text).
    CSize TextSize();

    SStringW m_strIcon;
    SAutoRefPtr<SSkinObj> m_icon;
    bool m_bVertical = false;
    SLayoutSize m_spacing{4, SLayoutSize::dp};
};

}  // namespace SOUI
