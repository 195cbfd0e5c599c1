// The application of the adapter tests: the toolkit's view fixture (fake
// clock, a host that records the events reaching it), the program's list
// and tile controls, and the layouts and colour skins of fixtures/.  Events
// that an adapter raises through its view are kept with their payloads.
#pragma once

#include <string>
#include <vector>

#include "desktop/adapter/advancedfeaturesadapter.h"
#include "desktop/adapter/watermarkadapter.h"
#include "desktop/uicontrol/slistevents.h"
#include "platform/soui/ui/sitemview.h"
#include "tests/platform/soui/ui/views_fixture.h"

// One event as its receiver sees it.
struct SeenEvent {
    int id = 0;
    SOUI::SStringW sender;  // the name of the window that raised it
    int code = 0;
    int row = -1;
    int count = -1;
    SOUI::SStringW text;
    _PrintInfo printInfo;
    _HostMarginTemplateInfo marginInfo;
    _HostPageNumInfo pageNumInfo;
    _HostWaterMarkInfo waterInfo;
    SOUI::SItemPanel* panel = nullptr;
    bool isWaterClick = false;
};

// Subscribes to the adapter events of a view and keeps what they carry.
class CEventLog {
public:
    void Watch(SOUI::SWindow* view);
    bool OnEvent(SOUI::EventArgs* e);
    std::vector<SeenEvent> Of(int id) const;
    void Clear() { events.clear(); }
    std::vector<SeenEvent> events;
};

class AdapterTest : public ViewsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens a layout at a scale (the host's size follows the scale).
    CViewsHost* OpenAt(const wchar_t* layout, int scale = 100);
    // Attaches an adapter to the named view (the view keeps it) and makes the
    // view its owner; the events of the view are logged.
    template <class View, class Adapter>
    Adapter* Attach(const wchar_t* name, Adapter* adapter) {
        SOUI::SAutoRefPtr<Adapter> hold;
        hold.Attach(adapter);
        View* view = Find<View>(name);
        if (!view) return nullptr;
        EXPECT_TRUE(view->SetAdapter(adapter));
        adapter->SetOwner(view);
        log.Watch(view);
        return adapter;
    }
    // The panel of a row after the view laid it out (scrolled into view).
    SOUI::SItemPanel* Row(SOUI::SItemViewBase* view, int row);
    // The text / tooltip / visibility of a row's child.
    static SOUI::SStringW Text(SOUI::SItemPanel* p, const wchar_t* name);
    static SOUI::SStringW Tip(SOUI::SItemPanel* p, const wchar_t* name);
    static bool Shown(SOUI::SItemPanel* p, const wchar_t* name);
    static SOUI::SWindow* Child(SOUI::SItemPanel* p, const wchar_t* name);
    // What attributes left on a window: its skin's name, text colour,
    // alpha and font description.
    static SOUI::SStringW SkinOf(SOUI::SWindow* w);
    static SOUI::COLORREF TextColourOf(SOUI::SWindow* w) { return w->GetStateTextColor(); }
    static int AlphaOf(SOUI::SWindow* w);
    static SOUI::SStringW FontOf(SOUI::SWindow* w);
    // The host's image saved as build-dir/adapter-png/NAME.png.
    std::string Keep(const std::string& name);
    SOUI::COLORREF Pixel(int x, int y) { return RT()->GetPixel(x, y); }
    static bool Near(SOUI::COLORREF a, SOUI::COLORREF b, int tol = 24);
    // Counts the pixels of a colour inside a rectangle.
    int CountColour(const SOUI::CRect& rc, SOUI::COLORREF c, int tol = 24);
    static std::string SourceDir();
    static std::string BuildDir();

    CEventLog log;
};
