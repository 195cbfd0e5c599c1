// SDpiAwareFont: a font described once ("face:...,size:..." as in srender.h)
// and made again for every scale it is used at, so that a control drawing
// with a font of its own follows the window's scale.
#pragma once

#include "platform/soui/ui/srender.h"

namespace SOUI {

class SDpiAwareFont {
public:
    // The description and the scale to make the font for.
    void SetFontDesc(const SStringW& desc, int scale) {
        m_desc = desc;
        m_font = nullptr;
        UpdateFont(scale);
    }
    // Makes the font again when the scale differs from the one it has.
    void UpdateFont(int scale) {
        if (scale <= 0) scale = 100;
        if (m_font && scale == m_scale) return;
        m_scale = scale;
        if (SRenderFactory* f = GetRenderFactory()) m_font.Attach(f->CreateFont(m_desc, scale));
    }
    // Null without a render factory.
    IFont* GetFont() const { return m_font; }
    int GetScale() const { return m_scale; }
    const SStringW& GetFontDesc() const { return m_desc; }

private:
    SStringW m_desc;
    int m_scale = 100;
    SAutoRefPtr<IFont> m_font;
};

}  // namespace SOUI
