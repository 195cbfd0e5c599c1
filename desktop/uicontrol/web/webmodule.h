// The entry points of libZarixWeb.so, the desktop program's web engine
// module: the WebKitGTK browser factory of sgtkbrowserfactory.h, built as a
// library the program loads with dlopen when its first browser control
// needs a browser (desktop/lazybrowserfactory.h), so that a program that
// shows no web page never loads the web engine and its libraries.
//
// The module is linked without the toolkit: it uses the program's own
// toolkit, whose symbols the program exports.  Only the program that built
// it can load it.
#pragma once

#include "desktop/uicontrol/siectrlex.h"

// The symbol names, for dlsym.
inline constexpr char kWebModuleCreateSymbol[] = "ZarixWebCreateBrowserFactory";
inline constexpr char kWebModuleDestroySymbol[] = "ZarixWebDestroyBrowserFactory";

extern "C" {
// A browser factory with the extra CA file and the proxy of
// SGtkBrowserOptions ("" none); UI thread of the GTK backend, which runs.
using ZarixWebCreateBrowserFactoryFn = IWebBrowserFactory* (*)(const char* extraCaFile, const char* proxy);
// Frees a factory that the create function made.
using ZarixWebDestroyBrowserFactoryFn = void (*)(IWebBrowserFactory* factory);
}
