// The desktop program's browser factory: a stand-in installed at start that
// loads the web engine module (libZarixWeb.so beside the program,
// desktop/uicontrol/web/webmodule.h) on its first call and hands every call
// on to the module's factory.  WebKitGTK and the libraries it pulls in hold
// some 35 MiB once loaded, and the GL stack its context starts another
// 50 MiB; a program resting in the tray, which shows no web page, loads
// neither.
//
// When the module does not load (missing, or not from this build) the
// failure is logged once and the browser controls stay empty, as without a
// factory.  The module stays loaded until the process ends: the web engine
// keeps threads and exit handlers of its own.  UI thread only.
#pragma once

// Installs the stand-in with the build settings "caFile" and
// "browserProxy" (SetWebBrowserFactory); false uninstalls it and frees the
// module's factory.  Call with true only once GTK runs.
void InstallLazyBrowserFactory(bool install);
