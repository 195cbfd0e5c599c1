// SPreviewCtrl ("preview"): shows one sheet of the document being printed
// as the document component draws it (CComponentModule::DrawPreviewPage),
// centred in the control at a zoom of 0.5 to 1.5.  The page list's adapter
// hands it the component module, the notify sink and the sheet's print
// parameters; the control only paints, and paints nothing of the page
// where its visible part is narrower than 100 pixels.  What the component
// leaves undrawn stays transparent, so the control's background shows.
#pragma once

#include "module/componentmodule.h"
#include "platform/soui/ui/swnd.h"

class SPreviewCtrl : public SOUI::SWindow {
    SOUI_CLASS_NAME(SPreviewCtrl, SOUI::SWindow, L"preview")

public:
    void SetComponentModule(CComponentModule* module) { m_pModule = module; }
    void SetNotify(ZarixComponent::IPrintNotify* notify) { m_pNotify = notify; }
    void SetPrintParam(const DocPrintParam& param) { m_printParam = param; }
    void SetAdvanceParam(const AdvanceFeatureParam& param) { m_advanceParam = param; }
    const DocPrintParam& GetPrintParam() const { return m_printParam; }
    // Kept within 0.5 .. 1.5.
    void SetZoom(float zoom);
    float GetZoom() const { return m_fZoom; }
    // "defWidth" in dp (at scale 100).
    int GetDefWidth() const { return m_defWidth.toPixelSize(100); }
    // Where the page goes inside a window rectangle at a zoom (the page
    // centred both ways).
    static SOUI::CRect PageRect(const SOUI::CRect& window, float zoom);

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"defWidth", OnAttrDefWidth)
    SOUI_ATTRS_END()

protected:
    void OnPaint(SOUI::IRenderTarget* rt) override;
    SOUI::HRESULT OnAttrDefWidth(const SOUI::SStringW& v, SOUI::BOOL);
    void DrawPage(SOUI::IRenderTarget* rt);

    DocPrintParam m_printParam;
    AdvanceFeatureParam m_advanceParam;
    SOUI::SLayoutSize m_defWidth{-1.0f, SOUI::SLayoutSize::px};
    CComponentModule* m_pModule = nullptr;
    float m_fZoom = 1.0f;
    ZarixComponent::IPrintNotify* m_pNotify = nullptr;
};
