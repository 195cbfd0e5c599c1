/*
 * Draws the nine-patch frame that a state picks through the skin's state map.
 */
#include "desktop/uicontrol/sskinimgframeex.h"

#include <algorithm>

using namespace SOUI;

int SSkinImgFrameEx::MappedFrame(int state) const {
    int frame = state;
    if (state >= 0 && state < static_cast<int>(m_stateMap.size()))
        frame = m_stateMap[static_cast<size_t>(state)];
    // With 3 states a mapped 5 gives frame 2; the max keeps the upper bound at 0 without states.
    return std::clamp(frame, 0, std::max(1, GetStates()) - 1);
}

void SSkinImgFrameEx::_DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
    if (!m_image) return;
    rt->DrawBitmap9(rc, m_image, FrameRect(MappedFrame(state)), m_rcMargin, DestMargin(), GetExpandMode(),
                    alpha);
}
