/*
 * Gives each control test a fresh SApplication with its resources, and a clock that moves only
 * when the test says so. SetUp installs that clock before it creates the application and registers
 * what the layouts need. A test then calls Advance, which moves the clock in steps and pumps the
 * messages after each one. TearDown undoes this in reverse.
 */
#include "uicontrol_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <pugixml.hpp>

#include "desktop/uicontrol/stipctrlex.h"
#include "desktop/uicontrol/uicontrolregister.h"
#include "platform/soui/core/stranslator.h"
#include "platform/soui/ui/scontrols.h"

using namespace SOUI;

// Fontconfig keeps its caches for the process's life, and its hand-over of
// the configuration to the UI thread shows as a race inside the library.
extern "C" const char* __lsan_default_suppressions();
// The LeakSanitizer runtime finds this hook by its unmangled name.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\n";
}

std::string UiControlTest::BuildDir() {
    const char* b = std::getenv("ZARIX_BUILD_DIR");
    return b ? b : ".";
}

std::string UiControlTest::SourceDir() {
    const char* s = std::getenv("ZARIX_SOURCE_DIR");
    return s ? s : ".";
}

std::string UiControlTest::PngPath(const std::string& name) {
    std::string dir = BuildDir() + "/uicontrol-png";
    // The result goes unchecked because mkdir fails harmlessly once the folder exists.
    mkdir(dir.c_str(), 0755);
    return dir + "/" + name;
}

void UiControlTest::Pump() {
    // Repeats until a pass handles nothing, since a handled message may post another.
    while (SMessageLoop::GetCurrent()->PumpPending() > 0) {
    }
}

void UiControlTest::Advance(int ms, int step) {
    // Only whole steps are taken: 25 ms in steps of 10 moves the clock 30. The step must be
    // positive, or the loop does not end.
    for (int t = 0; t < ms; t += step) {
        clock.Advance(step);
        Pump();
    }
}

bool UiControlTest::Near(COLORREF a, COLORREF b, int tol) {
    auto d = [](int x, int y) { return x > y ? x - y : y - x; };
    return d(GetRValue(a), GetRValue(b)) <= tol && d(GetGValue(a), GetGValue(b)) <= tol &&
           d(GetBValue(a), GetBValue(b)) <= tol;
}

void UiControlTest::SetUp() {
    SetClock(&clock);
    SInput::Reset();
    SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), 100}});
    auto* factory = new SRenderFactory;
    app = new SApplication(factory, nullptr, L"ZarixPrinter_Class", SUiObjectRegister());
    factory->Release();
    SAutoRefPtr<SToolTipFactory> tips;
    tips.Attach(new SToolTipFactory);
    app->SetToolTipFactory(tips);
    SAutoRefPtr<STranslatorMgr> tr;
    tr.Attach(new STranslatorMgr);
    app->SetTranslator(tr);
    std::string folder = BuildDir() + "/bin/resources";
    SAutoRefPtr<SResProviderFiles> sys;
    sys.Attach(new SResProviderFiles);
    // A failure returns from SetUp, but GoogleTest still calls TearDown, so app is created before
    // the first assertion.
    ASSERT_TRUE(sys->Init(folder)) << folder;
    app->LoadSystemNamedResource(sys);
    RegisterUiSkinFactories(app);
    SAutoRefPtr<SResProviderFiles> res;
    res.Attach(new SResProviderFiles);
    ASSERT_TRUE(res->Init(folder));
    ASSERT_TRUE(app->AddResProvider(res));
    pugi::xml_document lang;
    ASSERT_TRUE(app->LoadXmlDocment(lang, L"lang_cn", L"translator"));
    STranslator cn;
    ASSERT_TRUE(cn.LoadFromNode(lang.child("language")));
    tr->InstallTranslator(cn);
    RegisterUiWindowFactories(app);
    SAutoRefPtr<SResProviderFiles> fixtures;
    fixtures.Attach(new SResProviderFiles);
    ASSERT_TRUE(fixtures->Init(SourceDir() + "/tests/desktop/uicontrol/fixtures"));
    app->AddResProvider(fixtures, nullptr);
}

void UiControlTest::TearDown() {
    Pump();
    delete app;
    app = nullptr;
    // Cleared last, so the clock stays installed while the application is destroyed.
    SetClock(nullptr);
}
