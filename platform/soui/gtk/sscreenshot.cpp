// soui_screenshot: saves what the X display shows of windows as PNG files,
// for people reviewing windows (tools/screenshot runs it).
//
//   soui_screenshot --pid PID [--out DIR]
//   soui_screenshot --res DIR [--scale PERCENT] [--out DIR] LAYOUT...
//
// With --pid: every window of a running program (process PID, as its
// windows name it in _NET_WM_PID) that is shown on the display, as
// OUT/PID_N.png in the display's stacking order, bottom first.  With --res:
// windows built from layouts of a resource folder with a resources.idx
// (each LAYOUT "LAYOUT:XML_MAINWND" or "XML_MAINWND"; only the toolkit's
// own controls), shown by the GTK backend as the programs show them, as
// OUT/NAME_PERCENT.png.  The path of each PNG is printed.  Exit status 1
// when a window could not be made or saved, or PID shows none.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/types.h>

#include <algorithm>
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

// The pid a window names in _NET_WM_PID, or 0.
unsigned long WindowPid(Display* d, Window w) {
    Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
    if (pidAtom == None) return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == XA_CARDINAL && format == 32 && count == 1)
        pid = *reinterpret_cast<unsigned long*>(data);  // format 32 arrives as long
    if (data) XFree(data);
    return pid;
}

// Saves every shown top-level window of process pid.  Under a window
// manager the top-level windows are its frames: the program's window is a
// child of one, and the frame is what shows.
int ShootProcess(unsigned long pid, const std::string& outDir) {
    Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    Window root = DefaultRootWindow(d), parent = 0, *tops = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, root, &root, &parent, &tops, &count)) return 1;
    int saved = 0, rc = 0;
    GdkWindow* screen = gdk_get_default_root_window();
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, tops[i], &a) || a.map_state != IsViewable) continue;
        bool mine = WindowPid(d, tops[i]) == pid;
        Window r2 = 0, p2 = 0, *kids = nullptr;
        unsigned int nkids = 0;
        if (!mine && XQueryTree(d, tops[i], &r2, &p2, &kids, &nkids)) {
            for (unsigned int k = 0; k < nkids && !mine; ++k) mine = WindowPid(d, kids[k]) == pid;
        }
        if (kids) XFree(kids);
        if (!mine) continue;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(d, tops[i], root, 0, 0, &x, &y, &child);
        // Only what lies on the screen can be read.
        int left = std::max(x, 0), top = std::max(y, 0);
        int right = std::min(x + a.width, gdk_window_get_width(screen));
        int bottom = std::min(y + a.height, gdk_window_get_height(screen));
        if (right <= left || bottom <= top) continue;
        std::string out = outDir + "/" + std::to_string(pid) + "_" + std::to_string(++saved) + ".png";
        GdkPixbuf* pb = gdk_pixbuf_get_from_window(screen, left, top, right - left, bottom - top);
        bool ok = pb && gdk_pixbuf_save(pb, out.c_str(), "png", nullptr, nullptr);
        if (pb) g_object_unref(pb);
        if (ok) {
            std::printf("%s\n", out.c_str());
        } else {
            std::fprintf(stderr, "soui_screenshot: %s cannot be saved\n", out.c_str());
            rc = 1;
        }
    }
    if (tops) XFree(tops);
    if (saved == 0) {
        std::fprintf(stderr, "soui_screenshot: process %lu shows no window on this display\n", pid);
        return 1;
    }
    return rc;
}

constexpr char kUsage[] =
    "usage: soui_screenshot --pid PID [--out DIR]\n"
    "       soui_screenshot --res DIR [--scale PERCENT] [--out DIR] LAYOUT...\n";

}  // namespace

int main(int argc, char** argv) {
    std::string res, outDir = ".";
    int scale = 100, pid = 0;
    std::vector<std::string> layouts;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--res" || a == "--out" || a == "--scale" || a == "--pid") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--res") res = v;
            if (a == "--out") outDir = v;
            if (a == "--scale" &&
                (!StrToIntEx(SStringW(Utf8ToWide(v).c_str()), scale) || scale < 50 || scale > 400)) {
                std::fprintf(stderr, "soui_screenshot: bad scale %s\n", v.c_str());
                return 2;
            }
            if (a == "--pid" && (!StrToIntEx(SStringW(Utf8ToWide(v).c_str()), pid) || pid <= 0)) {
                std::fprintf(stderr, "soui_screenshot: bad pid %s\n", v.c_str());
                return 2;
            }
        } else if (!a.empty() && a[0] != '-') {
            layouts.push_back(a);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (pid > 0 ? !res.empty() || !layouts.empty() : res.empty() || layouts.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!SGtkBackend::Start()) {
        std::fprintf(stderr, "soui_screenshot: no X display\n");
        return 1;
    }
    int rc = 0;
    if (pid > 0) {
        rc = ShootProcess(static_cast<unsigned long>(pid), outDir);
    } else {
        auto* factory = new SRenderFactory;
        SApplication app(factory, nullptr, L"ZarixScreenshot", SUiObjectRegister());
        factory->Release();
        SAutoRefPtr<SResProviderFiles> p;
        p.Attach(new SResProviderFiles);
        if (!p->Init(res) || !app.AddResProvider(p)) {
            std::fprintf(stderr, "soui_screenshot: %s has no resources.idx\n", res.c_str());
            SGtkBackend::Stop();
            return 1;
        }
        for (const std::string& l : layouts) {
            std::string name = l.substr(l.find(':') == std::string::npos ? 0 : l.find(':') + 1);
            if (!Shoot(l, scale, outDir + "/" + name + "_" + std::to_string(scale) + ".png")) rc = 1;
        }
    }
    SGtkBackend::Stop();
    return rc;
}
