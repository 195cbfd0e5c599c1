// The way back to the UI thread.  Task results, pushed messages and worker
// threads hand a function object to the main window and wait until the UI
// thread has run it; no worker touches a control itself.
#pragma once

#include "platform/soui/core/ssimplewnd.h"

// Runs fn on the main window's thread and answers once it has run there
// (at once when called on that thread).  False, without running fn, while
// no main window is known (before its initialisation, after it is gone):
// such a call is dropped.
bool RunOnUiThread(const SOUI::SUiCall& fn);
