// libZarixWeb.so's entry points (webmodule.h).
#include "desktop/uicontrol/web/webmodule.h"

#include "desktop/uicontrol/web/sgtkbrowserfactory.h"

// Makes and frees the WebKitGTK browser factory behind plain C names, so that the library which
// allocates the object also deletes it.
extern "C" __attribute__((visibility("default"))) IWebBrowserFactory* ZarixWebCreateBrowserFactory(
    const char* extraCaFile, const char* proxy) {
    SGtkBrowserOptions options;
    // A null argument becomes "", because a std::string cannot be built from null.
    options.extraCaFile = extraCaFile ? extraCaFile : "";
    options.proxy = proxy ? proxy : "";
    return new SGtkBrowserFactory(options);
}

extern "C" __attribute__((visibility("default"))) void ZarixWebDestroyBrowserFactory(
    IWebBrowserFactory* factory) {
    delete factory;
}
