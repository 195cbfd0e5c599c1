// What a person sees on the test's X server and what they do there, for the
// tests that drive the real programs: the top-level windows that are on
// screen, in their stacking order, and the real pointer and keyboard
// (XTest).  Kept apart from the GoogleTest headers, which Xlib's macros
// break.  Each call opens its own connection to $DISPLAY.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace xscreen {

struct Window {
    unsigned long id = 0;
    pid_t pid = 0;      // _NET_WM_PID, 0 when the window does not say
    std::string title;  // _NET_WM_NAME (UTF-8), else WM_NAME
    int x = 0, y = 0, width = 0, height = 0;
};

// The viewable children of the root window, bottom first; empty without a
// display.
std::vector<Window> Viewable();

// Under a window manager: the managed windows (_NET_CLIENT_LIST_STACKING),
// bottom first, each placed on the screen (its frame not counted); empty
// without a window manager that keeps the list.
std::vector<Window> Managed();
// The window the window manager made active (_NET_ACTIVE_WINDOW), 0 when
// none or without a window manager.
unsigned long Active();
// Whether a window manager runs on the display (_NET_SUPPORTING_WM_CHECK
// names a live window).
bool WindowManagerRuns();

// Sets the display's Xft.dpi resource (the root window's resource list), as
// a desktop at a scale of dpi / 96 does; 0 removes the list.  Programs read
// it when they open the display.
void SetXftDpi(int dpi);

// The colours (0xRRGGBB) of the screen's pixels in a rectangle, row by row;
// empty without a display or outside the screen.
std::vector<unsigned long> Pixels(int x, int y, int width, int height);

// Presses and releases a button at a screen point.
void Click(int x, int y, int button = 1);
// Presses (down) or releases the pointer's button.
void Button(int button, bool down);
// Moves the pointer to a screen point.
void Move(int x, int y);
// Presses and releases a key by its X key symbol name ("Escape", "Return").
void Tap(const char* keysym);

}  // namespace xscreen
