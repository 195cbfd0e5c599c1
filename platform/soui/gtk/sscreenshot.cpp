// soui_screenshot: shows windows built from layouts on the X display (the
// GTK backend, as the programs run) and saves what the screen shows of each
// as a PNG, for people reviewing windows (tools/screenshot runs it under a
// private Xvfb).
//
//   soui_screenshot --res DIR [--scale PERCENT] [--out DIR] [--plugin LIB]
//                   LAYOUT...
//
// DIR is a resource folder with a resources.idx; each LAYOUT names a layout
// resource ("LAYOUT:XML_MAINWND" or "XML_MAINWND").  --plugin loads a shared
// library and calls its `void zarix_screenshot_register(SOUI::SApplication*)`
// so that windows made of a program's own controls can be shown too.  The
// PNG of each layout is OUT/NAME_PERCENT.png; its path is printed.  Exit
// status 1 when a window could not be made or saved.
#include <dlfcn.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/soui/core/sapp.h"
#include "platform/soui/core/sconv.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/sstrutil.h"
#include "platform/soui/gtk/sgtkbackend.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/shostwnd.h"
#include "platform/soui/ui/srender.h"

using namespace SOUI;

namespace {

// Runs the loop for ms milliseconds.
void RunFor(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        while (SMessageLoop::GetCurrent()->PumpPending() > 0) {
        }
        WaitMessageTimeout(10);
    }
}

bool Shoot(const std::string& layout, int scale, const std::string& out) {
    SHostWnd host(SStringW(Utf8ToWide(layout).c_str()));
    host.SetScale(scale);
    if (!host.Create(nullptr, 40, 40, 0, 0)) {
        std::fprintf(stderr, "soui_screenshot: %s cannot be made\n", layout.c_str());
        return false;
    }
    host.ShowWindow(SW_SHOW);
    // Until the window is on screen and GTK has drawn it.
    RunFor(400);
    CRect rc;
    host.GetWindowRect(&rc);
    GdkWindow* root = gdk_get_default_root_window();
    if (rc.right > gdk_window_get_width(root) || rc.bottom > gdk_window_get_height(root))
        std::fprintf(stderr, "soui_screenshot: %s (%dx%d) does not fit on the screen: cut at its edge\n",
                     layout.c_str(), rc.Width(), rc.Height());
    GdkPixbuf* pb =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rc.left, rc.top, rc.Width(), rc.Height());
    bool ok = pb && gdk_pixbuf_save(pb, out.c_str(), "png", nullptr, nullptr);
    if (pb) g_object_unref(pb);
    host.DestroyWindow();
    if (ok)
        std::printf("%s\n", out.c_str());
    else
        std::fprintf(stderr, "soui_screenshot: %s cannot be saved\n", out.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string res, outDir = ".", plugin;
    int scale = 100;
    std::vector<std::string> layouts;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--res" || a == "--out" || a == "--scale" || a == "--plugin") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--res") res = v;
            if (a == "--out") outDir = v;
            if (a == "--plugin") plugin = v;
            if (a == "--scale" &&
                (!StrToIntEx(SStringW(Utf8ToWide(v).c_str()), scale) || scale < 50 || scale > 400)) {
                std::fprintf(stderr, "soui_screenshot: bad scale %s\n", v.c_str());
                return 2;
            }
        } else if (!a.empty() && a[0] != '-') {
            layouts.push_back(a);
        } else {
            std::fprintf(
                stderr,
                "usage: soui_screenshot --res DIR [--scale PERCENT] [--out DIR] [--plugin LIB] LAYOUT...\n");
            return 2;
        }
    }
    if (res.empty() || layouts.empty()) {
        std::fprintf(
            stderr,
            "usage: soui_screenshot --res DIR [--scale PERCENT] [--out DIR] [--plugin LIB] LAYOUT...\n");
        return 2;
    }
    if (!SGtkBackend::Start()) {
        std::fprintf(stderr, "soui_screenshot: no X display\n");
        return 1;
    }
    int rc = 0;
    {
        auto* factory = new SRenderFactory;
        SApplication app(factory, nullptr, L"ZarixScreenshot", SUiObjectRegister());
        factory->Release();
        SAutoRefPtr<SResProviderFiles> p;
        p.Attach(new SResProviderFiles);
        if (!p->Init(res) || !app.AddResProvider(p)) {
            std::fprintf(stderr, "soui_screenshot: %s has no resources.idx\n", res.c_str());
            return 1;
        }
        if (!plugin.empty()) {
            void* lib = dlopen(plugin.c_str(), RTLD_NOW);
            auto reg =
                lib ? reinterpret_cast<void (*)(SApplication*)>(dlsym(lib, "zarix_screenshot_register"))
                    : nullptr;
            if (!reg) {
                std::fprintf(stderr, "soui_screenshot: %s: %s\n", plugin.c_str(), dlerror());
                return 1;
            }
            reg(&app);
        }
        for (const std::string& l : layouts) {
            std::string name = l.substr(l.find(':') == std::string::npos ? 0 : l.find(':') + 1);
            if (!Shoot(l, scale, outDir + "/" + name + "_" + std::to_string(scale) + ".png")) rc = 1;
        }
    }
    SGtkBackend::Stop();
    return rc;
}
