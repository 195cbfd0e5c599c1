/*
 * Forwards browser calls to a factory that is fetched from a shared library at the first need.
 * Every override goes through Engine(), which may run first from a const call; its results are
 * therefore mutable members. One static owner holds the forwarding object, while
 * SetWebBrowserFactory gets only a bare pointer to it.
 */
#include "desktop/lazybrowserfactory.h"

#include <dlfcn.h>

#include <memory>
#include <string>

#include "common/buildsettings.h"
#include "desktop/uicontrol/siectrlex.h"
#include "desktop/uicontrol/web/webmodule.h"
#include "platform/process/process.h"
#include "platform/soui/core/slog.h"

namespace {

constexpr char kWebModuleFile[] = "libZarixWeb.so";

class CLazyBrowserFactory : public IWebBrowserFactory {
public:
    CLazyBrowserFactory(std::string extraCaFile, std::string proxy)
        : m_extraCaFile(std::move(extraCaFile)), m_proxy(std::move(proxy)) {}
    ~CLazyBrowserFactory() override {
        // The engine was made inside the module, so the module's own function frees it. m_destroy
        // can be set while m_engine is null, hence both tests.
        if (m_engine && m_destroy) m_destroy(m_engine);
    }

    IBrowserView* CreateBrowser(SOUI::HWND host, const SBrowserOptions& options) override {
        // Without an engine this answers null, GetUserAgent an empty text and SetCookie false;
        // SetUserAgent drops its value.
        IWebBrowserFactory* engine = Engine();
        return engine ? engine->CreateBrowser(host, options) : nullptr;
    }
    SOUI::SStringW GetUserAgent() const override {
        IWebBrowserFactory* engine = Engine();
        return engine ? engine->GetUserAgent() : SOUI::SStringW();
    }
    void SetUserAgent(const SOUI::SStringW& agent) override {
        if (IWebBrowserFactory* engine = Engine()) engine->SetUserAgent(agent);
    }
    bool SetCookie(const SOUI::SStringW& url, const SOUI::SStringW& name,
                   const SOUI::SStringW& value) override {
        IWebBrowserFactory* engine = Engine();
        return engine && engine->SetCookie(url, name, value);
    }

private:
    // The module's factory, loaded on the first call; null when it did not
    // load (tried once).
    IWebBrowserFactory* Engine() const {
        if (m_tried) return m_engine;
        // Set before loading, so a failure is final for this object and later calls answer null at
        // once.
        m_tried = true;
        // With a slash in the path dlopen takes exactly this file and does not search the library
        // folders. RTLD_NOW makes an unresolved function fail here instead of in a later call.
        const std::string path = platform::SelfExecutableDir() + "/" + kWebModuleFile;
        // Never closed: see the header.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = dlerror();
            ZLOG(SOUI::LOG_LEVEL_ERROR, "browser: %s did not load: %s", path.c_str(), why ? why : "");
            return nullptr;
        }
        auto create = reinterpret_cast<ZarixWebCreateBrowserFactoryFn>(dlsym(module, kWebModuleCreateSymbol));
        m_destroy = reinterpret_cast<ZarixWebDestroyBrowserFactoryFn>(dlsym(module, kWebModuleDestroySymbol));
        if (!create || !m_destroy) {
            ZLOG(SOUI::LOG_LEVEL_ERROR, "browser: %s has no factory", path.c_str());
            return nullptr;
        }
        m_engine = create(m_extraCaFile.c_str(), m_proxy.c_str());
        return m_engine;
    }

    const std::string m_extraCaFile, m_proxy;
    mutable bool m_tried = false;
    mutable IWebBrowserFactory* m_engine = nullptr;
    mutable ZarixWebDestroyBrowserFactoryFn m_destroy = nullptr;
};

std::unique_ptr<CLazyBrowserFactory>& Installed() {
    static std::unique_ptr<CLazyBrowserFactory> factory;
    return factory;
}

}  // namespace

void InstallLazyBrowserFactory(bool install) {
    // Unregister first, then destroy, so that the registered pointer never outlives its object.
    // Installing again gives a new object, which tries the load afresh.
    SetWebBrowserFactory(nullptr);
    Installed().reset();
    if (!install) return;
    Installed() = std::make_unique<CLazyBrowserFactory>(BuildSettings::Get("caFile"),
                                                        BuildSettings::Get("browserProxy"));
    SetWebBrowserFactory(Installed().get());
}
