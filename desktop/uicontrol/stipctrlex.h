// The program's tooltips: STipCtrlEx, the toolkit's tooltip window (one
// non-activating topmost window per host window) drawn in 微软雅黑 at 12
// pixels times the scale, made by SToolTipFactory (installed on the
// application at start-up).  As the toolkit's: a tip shows 500 ms after the
// pointer rests in the element's rectangle, 24 pixels below the pointer and
// moved back onto the monitor at the right and bottom, stays 5 seconds,
// wraps at 500 pixels and turns the two characters backslash and "n" into a
// line break; a click, leaving the rectangle or ClearTip hide it; double
// clicks do not.
#pragma once

#include "platform/soui/ui/stooltip.h"

class STipCtrlEx : public SOUI::STipCtrl {
protected:
    SOUI::IFont* MakeTipFont(SOUI::SRenderFactory* factory, int scale) override;
};

class SToolTipFactory : public SOUI::TObjRefImpl<SOUI::IToolTipFactory> {
public:
    SOUI::IToolTip* CreateToolTip(SOUI::HWND hHost) override;
    void DestroyToolTip(SOUI::IToolTip* tip) override;
};
