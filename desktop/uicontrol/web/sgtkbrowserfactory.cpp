/*
 * Adapts WebKitGTK views to the browser interface of the program's controls and forwards script
 * calls from the page to the control's caller. InstallGtkBrowserFactory reads the settings and
 * publishes a factory; the first use of that factory runs Prepare, which applies the CA file and
 * proxy before a view, user agent or cookie is touched. Each browser then owns one view and turns
 * function names into numeric ids for its caller.
 */
#include "desktop/uicontrol/web/sgtkbrowserfactory.h"

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "common/buildsettings.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/gtk/sgtkwebview.h"

using namespace SOUI;

namespace {

class SGtkBrowser : public TObjRefImpl<IBrowserView> {
public:
    explicit SGtkBrowser(SGtkWebView* view) {
        // Attach takes over the reference that came with the view instead of adding one.
        m_view.Attach(view);
        m_view->SetScriptBridge(
            [this](const SStringW& name, const std::vector<SStringW>& args) { OnScriptCall(name, args); });
    }
    // The bridge holds a raw this, so it is removed here in case the view outlives the browser.
    ~SGtkBrowser() override { m_view->SetScriptBridge(nullptr); }

    bool Navigate(const SStringW& url) override { return m_view->Navigate(url); }
    SStringW GetLocationURL() const override { return m_view->GetLocationURL(); }
    void SetRect(const CRect& rc) override { m_view->SetRect(rc); }
    void Show(bool show) override { m_view->Show(show); }
    void SetExternal(IScriptCaller* caller) override {
        // The ids in m_ids stay, so a name keeps its number across callers; clearing m_recorded
        // makes each name be announced again to the new one.
        m_external = caller;
        // A new caller has recorded none of the ids.
        m_recorded.clear();
    }

private:
    void OnScriptCall(const SStringW& name, const std::vector<SStringW>& args) {
        IScriptCaller* caller = m_external;
        if (!caller || name.IsEmpty()) return;
        // The size is read before the insertion, so the first name gets 1 and the second 2. For a
        // known name emplace inserts nothing and returns the existing entry with its old id.
        auto it = m_ids.emplace(std::wstring(name.c_str()), static_cast<int>(m_ids.size()) + 1).first;
        const int id = it->second;
        if (m_recorded.insert(id).second) caller->AddFunctionName(id, name);
        // The caller may drop this browser (its dialog ends): keep it.
        SAutoRefPtr<IBrowserView> keep(this);
        caller->CallCPlusPlus(id, args);
    }

    SAutoRefPtr<SGtkWebView> m_view;
    IScriptCaller* m_external = nullptr;
    std::map<std::wstring, int> m_ids;  // name -> dispatch id, from 1
    std::set<int> m_recorded;           // ids the current caller knows
};

// Returns a reference to the pointer so that the installer can replace it in place.
SGtkBrowserFactory*& Installed() {
    static SGtkBrowserFactory* factory = nullptr;
    return factory;
}

}  // namespace

SGtkBrowserFactory::SGtkBrowserFactory(const SGtkBrowserOptions& options) : m_options(options) {}

void SGtkBrowserFactory::Prepare() const {
    if (m_prepared) return;
    // Set before the settings are tried, so one that is refused is logged once and not retried.
    m_prepared = true;
    if (!SGtkWebView::SetExtraCaFile(m_options.extraCaFile))
        ZLOG(LOG_LEVEL_WARN, "browser: the extra CA file is left out");
    if (!SGtkWebView::SetProxy(m_options.proxy))
        ZLOG(LOG_LEVEL_WARN, "browser: the proxy is not an http address");
}

IBrowserView* SGtkBrowserFactory::CreateBrowser(HWND host, const SBrowserOptions& options) {
    Prepare();
    SWebViewOptions view;
    // The disable flags are inverted here, while httpsOnly keeps its sense.
    view.scrollbars = !options.disableScrollbar;
    view.contextMenu = !options.disableContextMenu;
    view.textSelect = !options.disableTextSelect;
    view.httpsOnly = options.httpsOnly;
    SGtkWebView* made = SGtkWebView::Create(host, view);
    if (!made) return nullptr;
    return new SGtkBrowser(made);
}

SStringW SGtkBrowserFactory::GetUserAgent() const {
    Prepare();
    return SGtkWebView::GetUserAgent();
}

void SGtkBrowserFactory::SetUserAgent(const SStringW& agent) {
    Prepare();
    SGtkWebView::SetUserAgent(agent);
}

bool SGtkBrowserFactory::SetCookie(const SStringW& url, const SStringW& name, const SStringW& value) {
    Prepare();
    return SGtkWebView::SetCookie(url, name, value);
}

void InstallGtkBrowserFactory(bool install) {
    SGtkBrowserFactory*& factory = Installed();
    // Unregistered before the delete, so the registered pointer never refers to a freed factory.
    // Installing twice therefore replaces the first factory, with the settings read afresh.
    SetWebBrowserFactory(nullptr);
    delete factory;
    factory = nullptr;
    if (!install) return;
    SGtkBrowserOptions options;
    options.extraCaFile = BuildSettings::Get("caFile");
    options.proxy = BuildSettings::Get("browserProxy");
    factory = new SGtkBrowserFactory(options);
    SetWebBrowserFactory(factory);
}
