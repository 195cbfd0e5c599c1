// Shows or enables a control of a layout that may lack it (null: nothing).
#pragma once

#include "platform/soui/ui/swnd.h"

inline void SetShown(SOUI::SWindow* w, bool shown) {
    if (w) w->SetVisible(shown ? TRUE : FALSE, TRUE);
}

inline void SetEnabled(SOUI::SWindow* w, bool enabled) {
    if (w) w->EnableWindow(enabled ? TRUE : FALSE, TRUE);
}
