// SSkinImgFrameEx ("imgframeex"): the toolkit's image frame (a strip of
// equal frames, each drawn as a nine-patch) whose state goes through the
// skin's state map first: state s draws frame stateMap[s] while s has an
// entry, else frame s; a frame past the strip draws the last one.
#pragma once

#include "platform/soui/ui/sskin.h"

class SSkinImgFrameEx : public SOUI::SSkinImgFrame {
    SOUI_CLASS_NAME(SSkinImgFrameEx, SOUI::SSkinImgFrame, L"imgframeex")

public:
    // The frame a drawing state picks.
    int MappedFrame(int state) const;

protected:
    void _DrawByState(SOUI::IRenderTarget* rt, const SOUI::RECT& rc, int state, SOUI::BYTE alpha) override;
};
