// A browser stand-in for the browser controls: it records what a window
// asks of it (the page, the options, the agent, the cookies) and calls the
// window's script bridge as a page would, with the address the test gives.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "desktop/uicontrol/siectrlex.h"

namespace webtest {

using SOUI::CRect;
using SOUI::HWND;
using SOUI::SStringW;
using SOUI::TObjRefImpl;

struct FakeBrowser : TObjRefImpl<IBrowserView> {
    std::vector<SStringW> navigated;
    SStringW location;  // what the page's address is said to be
    IScriptCaller* external = nullptr;
    std::map<std::wstring, int> ids;

    bool Navigate(const SStringW& url) override {
        navigated.push_back(url);
        if (location.IsEmpty()) location = url;
        return true;
    }
    SStringW GetLocationURL() const override { return location; }
    void SetRect(const CRect&) override {}
    void Show(bool) override {}
    void SetExternal(IScriptCaller* caller) override { external = caller; }

    // window.external.NAME(args) as the adapter hands it on.
    void PageCalls(const std::wstring& name, const std::vector<std::wstring>& args = {}) {
        if (!external) return;
        auto [it, added] = ids.emplace(name, static_cast<int>(ids.size()) + 1);
        if (added) external->AddFunctionName(it->second, SStringW(name.c_str()));
        std::vector<SStringW> texts;
        for (const auto& a : args) texts.emplace_back(a.c_str());
        external->CallCPlusPlus(it->second, texts);
    }
};

struct FakeBrowsers : IWebBrowserFactory {
    std::vector<FakeBrowser*> made;
    std::vector<SBrowserOptions> options;
    SStringW agent = L"Mozilla/5.0 (X11) Engine";
    std::vector<std::vector<std::wstring>> cookies;  // url, name, value
    SStringW location;                               // given to every browser made

    IBrowserView* CreateBrowser(HWND, const SBrowserOptions& o) override {
        auto* b = new FakeBrowser;  // made with the caller's reference
        b->AddRef();                // the test's
        b->location = location;
        made.push_back(b);
        options.push_back(o);
        return b;
    }
    SStringW GetUserAgent() const override { return agent; }
    void SetUserAgent(const SStringW& a) override { agent = a; }
    bool SetCookie(const SStringW& url, const SStringW& name, const SStringW& value) override {
        cookies.push_back({url.c_str(), name.c_str(), value.c_str()});
        return true;
    }
    ~FakeBrowsers() override {
        for (FakeBrowser* b : made) b->Release();
    }
};

}  // namespace webtest
