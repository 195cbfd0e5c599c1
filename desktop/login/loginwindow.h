// The login window as the main window sees it.  The login window itself
// (password and SMS-code sign-in) lives in desktop/login; the main window
// opens it through these two functions only, so that neither side includes
// the other's classes.
//
// Threads: both functions run on the UI thread; the callback is called on
// the UI thread too.
#pragma once

#include <functional>

#include "platform/soui/core/sdef.h"

namespace desktop {

using SOUI::HWND;

// Called once when a sign-in in the login window succeeded (the ticket is
// stored and the sign-on manager reports the user as signed in), right
// before the login window closes.
using LoginSucceeded = std::function<void()>;

// Shows the login window owned by owner (null: no owner).  A login window
// that is open already is brought to the front and keeps its first
// callback; a new one is created otherwise.  False when the window could
// not be created (its layout is missing).
bool ShowLoginWindow(HWND owner, LoginSucceeded onSucceeded);

// Closes the login window when one is open (the user signed in another way,
// the program quits); the callback is not called.  Does nothing otherwise.
void CloseLoginWindow();

// Whether a login window is open.
bool IsLoginWindowOpen();

// Enables or disables the open login window's content (a forced update
// leaves nothing but its own window usable) and redraws it.  Does nothing
// when no login window is open.
void EnableLoginWindow(bool enable);

}  // namespace desktop
