// Display benchmarks on a private Xvfb (the program starts one for itself
// through scripts/with-xvfb when run without ZARIX_BENCH_UNDER_XVFB):
//
// 1. From a process's start to the first frame on screen of a window of
//    about 200 controls (the toolkit's "bench" fixture layout), against the
//    same rows built from plain GTK widgets (label, button, check button,
//    frame); median of several fresh processes each.  Goal: under 300 ms.
// 2. Frame time while dragging a window by its caption with the real
//    pointer (XTest): from each pointer step to the window standing at its
//    new place in the toolkit, against a plain GTK window dragged the same
//    way.  Goal: under 16 ms.
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gtk_fixture.h"

using namespace SOUI;
using namespace gtk_test;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

std::string FixtureDir() {
    return std::string(ZARIX_SOURCE_DIR) + "/tests/platform/soui/fixtures/ui";
}

// ---- child modes: build the window, report once its first frame is drawn ----

gboolean AfterDraw(GtkWidget*, cairo_t*, gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return FALSE;
}

int FirstFrameToolkit() {
    if (!SGtkBackend::Start()) return 2;
    auto* factory = new SRenderFactory;
    SApplication app(factory, nullptr, L"ZarixBench", SUiObjectRegister());
    factory->Release();
    SAutoRefPtr<SResProviderFiles> p;
    p.Attach(new SResProviderFiles);
    if (!p->Init(FixtureDir()) || !app.AddResProvider(p)) return 2;
    SHostWnd host(L"LAYOUT:XML_BENCH");
    if (!host.Create(nullptr, 0, 0, 0, 0)) return 2;
    bool drawn = false;
    g_signal_connect_after(SGtkBackend::Get()->GetGtkWindow(host.m_hWnd), "draw", G_CALLBACK(AfterDraw),
                           &drawn);
    host.ShowWindow(SW_SHOW);
    if (!WaitUntil([&] { return drawn; }, 10000)) return 1;
    gdk_display_sync(gdk_display_get_default());
    std::printf("frame\n");
    std::fflush(stdout);
    return 0;
}

int FirstFramePeer() {
    if (!gtk_init_check(nullptr, nullptr)) return 2;
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    for (int i = 0; i < 50; ++i) {
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        std::string text = "Row " + std::to_string(i) + " 文本";
        gtk_box_pack_start(GTK_BOX(row), gtk_label_new(text.c_str()), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), gtk_button_new_with_label("Go"), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), gtk_check_button_new_with_label("on"), FALSE, FALSE, 0);
        GtkWidget* frame = gtk_frame_new(nullptr);
        gtk_widget_set_size_request(frame, 30, 16);
        gtk_box_pack_start(GTK_BOX(row), frame, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    }
    gtk_container_add(GTK_CONTAINER(win), box);
    bool drawn = false;
    g_signal_connect_after(win, "draw", G_CALLBACK(AfterDraw), &drawn);
    gtk_widget_show_all(win);
    while (!drawn) g_main_context_iteration(nullptr, TRUE);
    gdk_display_sync(gdk_display_get_default());
    std::printf("frame\n");
    std::fflush(stdout);
    return 0;
}

// Milliseconds from spawning `self mode` to its "frame" line.
double TimeFirstFrame(const char* self, const char* mode) {
    Child c;
    auto t0 = Clock::now();
    if (!c.Start({self, mode})) return -1;
    std::string line = c.ReadLine(20000);
    double ms = Ms(Clock::now() - t0);
    c.Wait();
    return line == "frame" ? ms : -1;
}

// ---- dragging ----

// Drags from start by steps of (2, 1) pixels with the real pointer; each
// step waits until moved() reports the new place.  Per-step milliseconds.
std::vector<double> Drag(CPoint start, int steps, const std::function<CPoint()>& where) {
    std::vector<double> out;
    XMove(start);
    RunFor(50);
    XButton(1, true);
    RunFor(50);
    CPoint origin = where();
    for (int i = 1; i <= steps; ++i) {
        CPoint want(origin.x + 2 * i, origin.y + i);
        auto t0 = Clock::now();
        XMove(CPoint(start.x + 2 * i, start.y + i));
        if (!WaitUntil([&] { return where() == want; }, 2000)) break;
        out.push_back(Ms(Clock::now() - t0));
    }
    XButton(1, false);
    RunFor(50);
    return out;
}

struct PeerWindow {
    GtkWidget* win = nullptr;
    CPoint pos;
    static gboolean Press(GtkWidget* w, GdkEventButton* e, gpointer) {
        gtk_window_begin_move_drag(GTK_WINDOW(w), static_cast<gint>(e->button), static_cast<gint>(e->x_root),
                                   static_cast<gint>(e->y_root), e->time);
        return TRUE;
    }
    static gboolean Configure(GtkWidget*, GdkEventConfigure* e, gpointer self) {
        static_cast<PeerWindow*>(self)->pos = CPoint(e->x, e->y);
        return FALSE;
    }
};

int Run(const char* self) {
    if (!SGtkBackend::Start()) {
        std::fprintf(stderr, "bench_soui_gtk: no display\n");
        return 1;
    }
    constexpr int kRuns = 7;
    std::vector<double> ours, peer;
    for (int i = 0; i < kRuns; ++i) {
        ours.push_back(TimeFirstFrame(self, "--first-frame-toolkit"));
        peer.push_back(TimeFirstFrame(self, "--first-frame-gtk"));
    }
    if (std::count(ours.begin(), ours.end(), -1.0) || std::count(peer.begin(), peer.end(), -1.0)) {
        std::fprintf(stderr, "bench_soui_gtk: a window did not show\n");
        return 1;
    }
    std::printf(
        "start to first frame, 200 controls (median of %d): toolkit %.0f ms, plain GTK %.0f ms (goal < 300 "
        "ms)\n",
        kRuns, Median(ours), Median(peer));

    auto* factory = new SRenderFactory;
    auto* app = new SApplication(factory, nullptr, L"ZarixBench", SUiObjectRegister());
    factory->Release();
    SAutoRefPtr<SResProviderFiles> p;
    p.Attach(new SResProviderFiles);
    if (!p->Init(FixtureDir()) || !app->AddResProvider(p)) return 1;
    constexpr int kSteps = 150;
    std::vector<double> dragOurs, dragPeer;
    {
        SHostWnd host(L"LAYOUT:XML_DIALOG");
        if (!host.Create(nullptr, 100, 100, 0, 0)) return 1;
        host.ShowWindow(SW_SHOW);
        RunFor(300);
        dragOurs = Drag(CPoint(110, 105), kSteps, [&] {
            CRect rc;
            host.GetWindowRect(&rc);
            return rc.TopLeft();
        });
        host.DestroyWindow();
    }
    {
        PeerWindow pw;
        pw.win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(pw.win), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(pw.win), 300, 100);
        gtk_window_move(GTK_WINDOW(pw.win), 100, 400);
        gtk_widget_add_events(pw.win, GDK_BUTTON_PRESS_MASK);
        g_signal_connect(pw.win, "button-press-event", G_CALLBACK(PeerWindow::Press), nullptr);
        g_signal_connect(pw.win, "configure-event", G_CALLBACK(PeerWindow::Configure), &pw);
        gtk_widget_show_all(pw.win);
        RunFor(300);
        dragPeer = Drag(CPoint(110, 405), kSteps, [&] { return pw.pos; });
        gtk_widget_destroy(pw.win);
    }
    delete app;
    if (dragOurs.size() < kSteps || dragPeer.size() < kSteps) {
        std::fprintf(stderr, "bench_soui_gtk: a drag stalled (%zu / %zu steps)\n", dragOurs.size(),
                     dragPeer.size());
        return 1;
    }
    std::printf(
        "frame time while dragging a window (%d steps): toolkit median %.2f ms p95 %.2f ms, plain GTK median "
        "%.2f ms p95 %.2f ms (goal < 16 ms)\n",
        kSteps, Median(dragOurs), Percentile(dragOurs, 0.95), Median(dragPeer), Percentile(dragPeer, 0.95));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--first-frame-toolkit") == 0) return FirstFrameToolkit();
    if (argc > 1 && std::strcmp(argv[1], "--first-frame-gtk") == 0) return FirstFramePeer();
    if (!std::getenv("ZARIX_BENCH_UNDER_XVFB")) {
        // A private X server of its own, as the display tests have.
        setenv("ZARIX_BENCH_UNDER_XVFB", "1", 1);
        std::string wrapper = std::string(ZARIX_SOURCE_DIR) + "/scripts/with-xvfb";
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return 1;
        self[n] = 0;
        execl(wrapper.c_str(), wrapper.c_str(), self, static_cast<char*>(nullptr));
        std::perror("bench_soui_gtk: with-xvfb");
        return 1;
    }
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    return Run(self);
}
