/*
 * Builds the tooltip font and makes tips on the heap; a tip from CreateToolTip is ended by
 * DestroyToolTip, which casts back to the concrete class.
 */
#include "desktop/uicontrol/stipctrlex.h"

using namespace SOUI;

IFont* STipCtrlEx::MakeTipFont(SRenderFactory* factory, int scale) {
    SFontDesc desc;
    desc.face = L"微软雅黑";
    // Whole-number division rounds down: a scale of 110 gives 13.
    desc.size = 12 * scale / 100;
    return factory->CreateFont(desc, 100);
}

IToolTip* SToolTipFactory::CreateToolTip(HWND hHost) {
    auto* tip = new STipCtrlEx;
    if (!tip->CreateTip(hHost)) {
        delete tip;
        return nullptr;
    }
    return tip;
}

void SToolTipFactory::DestroyToolTip(IToolTip* tip) {
    delete static_cast<STipCtrlEx*>(tip);
}
