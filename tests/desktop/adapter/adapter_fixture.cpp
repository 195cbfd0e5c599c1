/*
 * Sets up the toolkit for adapter tests, records the events that adapters raise and reads back
 * what rows show. SetUp registers the controls and resources a layout needs, so it runs before
 * OpenAt. Once an adapter is attached and its view watched, Row hands out laid-out panels for
 * Text, Tip and Shown to look into. The helpers that save a picture or count pixels update the
 * window first.
 */
#include "adapter_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "desktop/uicontrol/uicontrolregister.h"
#include "platform/soui/core/sinput.h"
#include "tests/platform/soui/ui/input_script.h"

using namespace SOUI;

void CEventLog::Watch(SWindow* view) {
    const int ids[] = {EventMCItemClick::EventID, EventMCItemCountChange::EventID,
                       EventMCItemSubBtnClick::EventID, EventTVItemClick::EventID};
    for (int id : ids) {
        // A view offers only the events it raises itself; the receiver adds
        // the ones its adapter raises through it (the host sees all anyway).
        if (!view->GetEventSet()->isEventPresent(id)) view->GetEventSet()->addEvent(id, L"adapter_event");
        // The subscription keeps this pointer, so the log has to live as long as the view can
        // raise events.
        view->GetEventSet()->subscribeEvent(id, &CEventLog::OnEvent, this);
    }
}

bool CEventLog::OnEvent(EventArgs* e) {
    // Fields that the event's class does not fill keep their defaults, so a count of -1 differs
    // from a reported 0. The panel is a plain pointer, usable only while the view keeps that
    // panel.
    SeenEvent s;
    s.id = e->GetID();
    s.sender = e->nameFrom;
    if (auto* c = dynamic_cast<EventMCItemCountChange*>(e)) {
        s.count = c->nCount;
    } else if (auto* b = dynamic_cast<EventMCItemSubBtnClick*>(e)) {
        s.code = b->nCode;
        s.row = b->nRow;
        s.text = b->strText;
        s.printInfo = b->printInfo;
        s.marginInfo = b->marginInfo;
        s.pageNumInfo = b->pageNumInfo;
    } else if (auto* k = dynamic_cast<EventMCItemClick*>(e)) {
        s.panel = k->pItem;
    } else if (auto* t = dynamic_cast<EventTVItemClick*>(e)) {
        s.panel = t->pItem;
    } else if (auto* w = dynamic_cast<EventTVWaterItemClick*>(e)) {
        s.waterInfo = w->info;
        s.isWaterClick = true;
    }
    events.push_back(s);
    return false;
}

// Returns copies in the order raised, which stay valid after Clear(); calling back() on the result
// needs at least one match.
std::vector<SeenEvent> CEventLog::Of(int id) const {
    std::vector<SeenEvent> out;
    for (const auto& e : events)
        if (e.id == id) out.push_back(e);
    return out;
}

void AdapterTest::SetUp() {
    ViewsTest::SetUp();
    SInput::Reset();
    SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), 100}});
    RegisterUiSkinFactories(app);
    RegisterUiWindowFactories(app);
    SAutoRefPtr<SResProviderFiles> p;
    p.Attach(new SResProviderFiles);
    ASSERT_TRUE(p->Init(SourceDir() + "/tests/desktop/adapter/fixtures"));
    ASSERT_TRUE(app->AddResProvider(p));
}

void AdapterTest::TearDown() {
    soui_test::Pump();
    ViewsTest::TearDown();
}

CViewsHost* AdapterTest::OpenAt(const wchar_t* layout, int scale) {
    return Open(layout, scale);
}

SItemPanel* AdapterTest::Row(SItemViewBase* view, int row) {
    // Scrolling and layout come before the lookup, as a row out of view may have no panel yet.
    view->EnsureVisible(row);
    host->UpdateWindow();
    return view->GetItemPanel(row);
}

// A null panel gives a null child, which Text and Tip turn into a marker text and Shown into
// false, so a lost row fails a comparison.
SWindow* AdapterTest::Child(SItemPanel* p, const wchar_t* name) {
    return p ? p->FindChildByName(name) : nullptr;
}

namespace {
// Reads protected members of a window (the toolkit has no getters for them)
// through pointers to members: the window is not cast to a type it is not.
struct WindowPeek : SWindow {
    // Protected access has to name the member through WindowPeek, yet the resulting pointer
    // belongs to SWindow and so fits any window.
    static int Alpha(const SWindow* w) { return w->*(&WindowPeek::m_nAlpha); }
    static SStringW Font(const SWindow* w) { return (w->*(&WindowPeek::m_strFont))[0]; }
};
}  // namespace

SStringW AdapterTest::SkinOf(SWindow* w) {
    return w && w->GetSkin() ? w->GetSkin()->GetName() : SStringW();
}

int AdapterTest::AlphaOf(SWindow* w) {
    return WindowPeek::Alpha(w);
}

SStringW AdapterTest::FontOf(SWindow* w) {
    return WindowPeek::Font(w);
}

SStringW AdapterTest::Text(SItemPanel* p, const wchar_t* name) {
    SWindow* w = Child(p, name);
    return w ? w->GetWindowText(TRUE) : SStringW(L"<missing>");
}

SStringW AdapterTest::Tip(SItemPanel* p, const wchar_t* name) {
    SWindow* w = Child(p, name);
    return w ? w->GetToolTipText() : SStringW(L"<missing>");
}

bool AdapterTest::Shown(SItemPanel* p, const wchar_t* name) {
    SWindow* w = Child(p, name);
    return w && w->IsVisible(FALSE);
}

// ZARIX_SOURCE_DIR must be set; only the build folder has a fallback.
std::string AdapterTest::SourceDir() {
    return std::getenv("ZARIX_SOURCE_DIR");
}

std::string AdapterTest::BuildDir() {
    const char* b = std::getenv("ZARIX_BUILD_DIR");
    return b ? b : testing::TempDir();
}

std::string AdapterTest::Keep(const std::string& name) {
    std::string dir = BuildDir() + "/adapter-png";
    std::filesystem::create_directories(dir);
    std::string path = dir + "/" + name + ".png";
    host->UpdateWindow();
    EXPECT_TRUE(host->RenderToPng(path));
    return path;
}

// With a tolerance of 24, a channel of 51 matches 27 to 75, both ends included.
bool AdapterTest::Near(COLORREF a, COLORREF b, int tol) {
    return std::abs(static_cast<int>(GetRValue(a)) - GetRValue(b)) <= tol &&
           std::abs(static_cast<int>(GetGValue(a)) - GetGValue(b)) <= tol &&
           std::abs(static_cast<int>(GetBValue(a)) - GetBValue(b)) <= tol;
}

// The right and bottom edges are left out, so a 10 by 4 rectangle counts at most 40 pixels.
int AdapterTest::CountColour(const CRect& rc, COLORREF c, int tol) {
    host->UpdateWindow();
    int n = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x) n += Near(RT()->GetPixel(x, y), c, tol) ? 1 : 0;
    return n;
}
