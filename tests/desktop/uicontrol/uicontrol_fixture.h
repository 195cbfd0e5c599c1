// The control tests' fixture: the offscreen window fixture of
// tests/support with the tests' own layouts and menus (fixtures/).
#pragma once

#include "tests/support/offscreenwindow.h"

class UiControlTest : public OffscreenWindowTest {
protected:
    UiControlTest() : OffscreenWindowTest("tests/desktop/uicontrol/fixtures") {}
};
