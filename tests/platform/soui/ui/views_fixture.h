// The application of the view tests: UiTest's, plus the layouts and skins
// of fixtures/views, a fake clock for the frame ticks, and helpers that
// drive a host with synthetic input.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/soui/core/sclock.h"
#include "platform/soui/ui/shostwnd.h"
#include "platform/soui/ui/sviewevents.h"
#include "platform/soui/ui/sviews.h"
#include "ui_fixture.h"

// Records the events that reach the host, by id and sender name.
class CViewsHost : public SOUI::SHostWnd {
public:
    explicit CViewsHost(SOUI::LPCWSTR layout) : SOUI::SHostWnd(layout) {}
    SOUI::BOOL _HandleEvent(SOUI::EventArgs* e) override {
        events.push_back({e->GetID(), e->nameFrom});
        // The event that a row's window raised, for EventOfPanel.
        if (auto* of = dynamic_cast<SOUI::EventOfPanel*>(e)) panelEvents.push_back(of->pOrgEvt->GetID());
        return SOUI::SHostWnd::_HandleEvent(e);
    }
    int Count(int id) const {
        int n = 0;
        for (const auto& e : events) n += e.first == id ? 1 : 0;
        return n;
    }
    SOUI::BOOL ProcessWindowMessage(SOUI::HWND h, SOUI::UINT msg, SOUI::WPARAM wp, SOUI::LPARAM lp,
                                    SOUI::LRESULT& r, SOUI::DWORD id) override {
        if (msg == SOUI::WM_PAINT && id == 0) ++paints;
        return SOUI::SHostWnd::ProcessWindowMessage(h, msg, wp, lp, r, id);
    }
    int CountOfPanel(int orgId) const {
        int n = 0;
        for (int id : panelEvents) n += id == orgId ? 1 : 0;
        return n;
    }
    std::vector<std::pair<int, SOUI::SStringW>> events;
    std::vector<int> panelEvents;
    int paints = 0;  // WM_PAINT handled
};

class ViewsTest : public UiTest {
protected:
    void SetUp() override {
        SOUI::SetClock(&clock);
        UiTest::SetUp();
        SOUI::RegisterViewClasses(app);
        SOUI::SAutoRefPtr<SOUI::SResProviderFiles> p;
        p.Attach(new SOUI::SResProviderFiles);
        ASSERT_TRUE(
            p->Init(std::string(std::getenv("ZARIX_SOURCE_DIR")) + "/tests/platform/soui/fixtures/views"));
        ASSERT_TRUE(app->AddResProvider(p));
    }
    void TearDown() override {
        host.reset();
        UiTest::TearDown();
        SOUI::SetClock(nullptr);
    }

    // Opens a host on a layout at a scale (its size follows the scale).
    CViewsHost* Open(const wchar_t* layout, int scale = 100) {
        host = std::make_unique<CViewsHost>(layout);
        if (!host->Create(nullptr)) return nullptr;
        if (scale != 100) {
            SOUI::CRect rc;
            host->GetClientRect(&rc);
            host->SetScale(scale);
            host->SetWindowPos(nullptr, 0, 0, rc.Width() * scale / 100, rc.Height() * scale / 100,
                               SOUI::SWP_NOMOVE | SOUI::SWP_NOZORDER);
        }
        host->UpdateWindow();
        return host.get();
    }
    template <class T>
    T* Find(const wchar_t* name) {
        return host->FindChildByName2<T>(name);
    }

    void Move(int x, int y, SOUI::WPARAM keys = 0) {
        host->SendMessage(SOUI::WM_MOUSEMOVE, keys, SOUI::MAKELPARAM(x, y));
    }
    void Down(int x, int y) {
        Move(x, y);
        host->SendMessage(SOUI::WM_LBUTTONDOWN, SOUI::MK_LBUTTON, SOUI::MAKELPARAM(x, y));
    }
    void Up(int x, int y) { host->SendMessage(SOUI::WM_LBUTTONUP, 0, SOUI::MAKELPARAM(x, y)); }
    void Click(int x, int y) {
        Down(x, y);
        Up(x, y);
    }
    void Wheel(int x, int y, int delta) {
        Move(x, y);
        host->SendMessage(SOUI::WM_MOUSEWHEEL, SOUI::MAKELPARAM(0, delta), SOUI::MAKELPARAM(x, y));
    }
    void Key(SOUI::UINT vk) {
        host->SendMessage(SOUI::WM_KEYDOWN, vk, 0);
        host->SendMessage(SOUI::WM_KEYUP, vk, 0);
    }
    // Moves the clock on and runs what became due (frame ticks, timers).
    void Tick(int ms, int step = 10) {
        for (int t = 0; t < ms; t += step) {
            clock.Advance(step);
            SOUI::SMessageLoop::GetCurrent()->PumpPending();
        }
    }
    SOUI::IRenderTarget* RT() { return host->GetMemRenderTarget(); }
    // Saves the host's image for a look at it (under the test's temp dir).
    void Save(const std::string& name) { host->RenderToPng(testing::TempDir() + "/" + name); }

    SOUI::SFakeClock clock;
    std::unique_ptr<CViewsHost> host;
};
