// A window of another X client (a connection of its own to the display), for
// the display tests that need "another application" under the pointer.
// Kept apart from the GoogleTest headers, which Xlib's macros break.
#pragma once

#include "platform/soui/core/sgeometry.h"

namespace otherclient {

// Opens a connection to $DISPLAY and maps a plain window at rc (screen
// coordinates); false when the display cannot be opened.  One at a time.
bool Open(const SOUI::CRect& rc);
// Whether the window is viewable on the server.
bool Viewable();
// Destroys the window and closes the connection.
void Close();

}  // namespace otherclient
