// The toolkit's GTK host on a private Xvfb that the program starts for
// itself (and stops by its pid), each figure against plain GTK doing the
// same on the same server, in alternating runs after a warm-up:
//
// 1. From a process's start to the first frame on screen of a window of 200
//    controls (the toolkit's "bench" fixture layout: 40 rows of a text, a
//    button, a check box and a framed box), against the same rows built from
//    plain GTK widgets; a fresh process each run.  Rows: against GTK (goal
//    >= 0.8: opening a window of ours may not take noticeably longer than a
//    GTK window's), and under 300 ms (a window that takes longer to appear
//    feels slow to open).
// 2. Dragging a window by its caption with the real pointer (XTest): from
//    each pointer step to the X server showing the window at its new place,
//    median and 95th percentile of 100 steps a run, against a plain GTK window
//    dragged the same way.  Rows: the median against GTK (goal >= 0.8), the
//    95th percentile against GTK for information (tails of a fraction of a
//    millisecond swing with the machine's load, both ways, and no user feels
//    them), and the 95th percentile under 16 ms (a window that lags the
//    pointer by more than a frame at 60 Hz is seen to trail it).
// 3. Typing into an edit with the real keyboard (XTest): from each key to the
//    window's next frame drawn with the new text, median and 95th percentile
//    of 50 keys a run, against a GtkEntry in a plain GTK window.  Rows:
//    against GTK for information only, and the 95th percentile under 33 ms.
//    Both windows paint on GTK's frame clock (60 Hz): a key handled within
//    the current tick shows at the next one, so both sides read one tick
//    (16.6 ms) whatever the handling costs, and a ratio of the two cannot
//    tell a slower edit from a faster one; it carries no goal.  What can
//    fail is a key that misses its frame: the 95th percentile within two
//    ticks (33 ms), beyond which typing feels behind.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gtk_fixture.h"
#include "platform/soui/ui/sedit.h"
#include "tests/support/benchtable.h"

using namespace SOUI;
using namespace gtk_test;
using benchtable::Better;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPairs = 7;
constexpr int kSteps = 100;  // per drag
constexpr int kRows = 40;

const char* const kFirstFrame = "start to first frame, window of 200 controls";
const char* const kDragMedian = "window drag, pointer step to window moved: median";
const char* const kDragP95 = "window drag, pointer step to window moved: p95";
const char* const kKeyMedian = "keystroke to frame with the new text: median";
const char* const kKeyP95 = "keystroke to frame with the new text: p95";
constexpr int kKeys = 50;  // per run

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string FixtureDir() {
    return std::string(ZARIX_SOURCE_DIR) + "/tests/platform/soui/fixtures/ui";
}

// The toolkit's application with the fixtures' resources.
class ToolkitApp {
public:
    ToolkitApp() {
        auto* factory = new SRenderFactory;
        m_app = new SApplication(factory, nullptr, L"ZarixBench", SUiObjectRegister());
        factory->Release();
        SAutoRefPtr<SResProviderFiles> p;
        p.Attach(new SResProviderFiles);
        m_ok = p->Init(FixtureDir()) && m_app->AddResProvider(p);
    }
    ~ToolkitApp() { delete m_app; }
    ToolkitApp(const ToolkitApp&) = delete;
    ToolkitApp& operator=(const ToolkitApp&) = delete;
    bool Ok() const { return m_ok; }

private:
    SApplication* m_app = nullptr;
    bool m_ok = false;
};

// ---- the private X server ----

class PrivateXvfb {
public:
    // Starts Xvfb on a free display and points DISPLAY at it; "" or why not.
    std::string Start() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
        m_pid = fork();
        if (m_pid < 0) return "fork failed";
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the benchmark
            dup2(fds[1], 3);
            const int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                   "-noreset", "+extension", "XTEST", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[16];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            Stop();
            return "Xvfb did not start (is it installed?)";
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        // The same on every machine: no accessibility bus, the plain input
        // method.
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
        return "";
    }
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    ~PrivateXvfb() { Stop(); }

private:
    pid_t m_pid = -1;
};

// ---- child modes: build the window, report once its first frame is drawn ----

gboolean AfterDraw(GtkWidget*, cairo_t*, gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return FALSE;
}

int FirstFrameToolkit() {
    if (!SGtkBackend::Start()) return 2;
    ToolkitApp app;
    if (!app.Ok()) return 2;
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
    for (int i = 0; i < kRows; ++i) {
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

// A run of one side: milliseconds from spawning `self mode` to its "frame"
// line.
benchtable::Run FirstFrameRun(const std::string& self, const char* mode) {
    return [self, mode](std::string* error) -> std::optional<std::vector<double>> {
        Child c;
        const auto t0 = Clock::now();
        if (!c.Start({self, mode})) {
            *error = "the window's process did not start";
            return std::nullopt;
        }
        const std::string line = c.ReadLine(20000);
        const double ms = Ms(Clock::now() - t0);
        c.Wait();
        if (line != "frame") {
            *error = "the window did not show";
            return std::nullopt;
        }
        return std::vector<double>{ms};
    };
}

// ---- dragging ----

// The window's place as the X server has it (a round trip).
CPoint ServerOrigin(GtkWidget* window) {
    gint x = 0, y = 0;
    if (GdkWindow* w = gtk_widget_get_window(window)) gdk_window_get_origin(w, &x, &y);
    return CPoint(x, y);
}

// Drags a window by a point inside it, kSteps steps of (2, 1) pixels (down
// and right, or up and left), with the real pointer; each step waits until
// the server has the window at its new place.  Median and 95th percentile
// of the steps' milliseconds.
std::optional<std::vector<double>> Drag(GtkWidget* window, CPoint grab, bool back, std::string* error) {
    const int dir = back ? -1 : 1;
    const CPoint origin = ServerOrigin(window);
    const CPoint start(origin.x + grab.x, origin.y + grab.y);
    XMove(start);
    RunFor(50);
    XButton(1, true);
    RunFor(50);
    std::vector<double> steps;
    for (int i = 1; i <= kSteps; ++i) {
        const CPoint want(origin.x + dir * 2 * i, origin.y + dir * i);
        const auto t0 = Clock::now();
        XMove(CPoint(start.x + dir * 2 * i, start.y + dir * i));
        if (!WaitUntil([&] { return ServerOrigin(window) == want; }, 2000)) break;
        steps.push_back(Ms(Clock::now() - t0));
    }
    XButton(1, false);
    RunFor(50);
    if (steps.size() < kSteps) {
        *error = "the drag stalled after " + std::to_string(steps.size()) + " steps";
        return std::nullopt;
    }
    std::sort(steps.begin(), steps.end());
    return std::vector<double>{benchtable::Median(steps), steps[steps.size() * 95 / 100]};
}

struct PeerWindow {
    GtkWidget* win = nullptr;
    static gboolean Press(GtkWidget* w, GdkEventButton* e, gpointer) {
        gtk_window_begin_move_drag(GTK_WINDOW(w), static_cast<gint>(e->button), static_cast<gint>(e->x_root),
                                   static_cast<gint>(e->y_root), e->time);
        return TRUE;
    }
};

bool FirstFrameRows(const std::string& self) {
    const std::vector<benchtable::Metric> metrics = {{kFirstFrame, "ms", Better::Lower, 0.8}};
    const benchtable::Comparison c =
        benchtable::Compare(metrics, FirstFrameRun(self, "--first-frame-toolkit"),
                            FirstFrameRun(self, "--first-frame-gtk"), kPairs);
    bool pass = benchtable::PrintRows(metrics, c, "plain GTK");
    if (c.ok)
        pass &= benchtable::PrintBoundRow(std::string(kFirstFrame) + ", within 300 ms", c.ours[0], "ms",
                                          Better::Lower, 300);
    return pass;
}

// False when the rows could not be measured (*pass: their verdicts).
bool DragRows(bool* pass) {
    const std::vector<benchtable::Metric> metrics = {{kDragMedian, "ms", Better::Lower, 0.8},
                                                     {kDragP95, "ms", Better::Lower, 0}};
    ToolkitApp app;
    benchtable::Comparison c;
    if (!app.Ok()) {
        c.error = "the fixtures did not load";
    } else {
        SHostWnd host(L"LAYOUT:XML_DIALOG");
        PeerWindow pw;
        pw.win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(pw.win), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(pw.win), 300, 100);
        gtk_window_move(GTK_WINDOW(pw.win), 100, 400);
        gtk_widget_add_events(pw.win, GDK_BUTTON_PRESS_MASK);
        g_signal_connect(pw.win, "button-press-event", G_CALLBACK(PeerWindow::Press), nullptr);
        gtk_widget_show_all(pw.win);
        if (!host.Create(nullptr, 100, 100, 0, 0)) {
            c.error = "the toolkit's window did not build";
        } else {
            host.ShowWindow(SW_SHOW);
            RunFor(300);
            GtkWidget* ours = SGtkBackend::Get()->GetGtkWindow(host.m_hWnd);
            int oursRuns = 0, peerRuns = 0;
            // Both grabbed 10 pixels in and 5 down: the caption of ours.
            c = benchtable::Compare(
                metrics, [&](std::string* e) { return Drag(ours, CPoint(10, 5), oursRuns++ % 2 == 1, e); },
                [&](std::string* e) { return Drag(pw.win, CPoint(10, 5), peerRuns++ % 2 == 1, e); }, kPairs);
            host.DestroyWindow();
        }
        gtk_widget_destroy(pw.win);
    }
    *pass &= benchtable::PrintRows(metrics, c, "plain GTK");
    if (!c.ok) return false;
    *pass &= benchtable::PrintBoundRow(std::string(kDragP95) + ", within 16 ms", c.ours[1], "ms",
                                       Better::Lower, 16);
    return true;
}

// ---- typing ----

// Notes at every frame of a window how long the text was that it drew.
struct FrameWatch {
    std::function<int()> length;
    int drawnLength = -1;
    static gboolean Drawn(GtkWidget*, cairo_t*, gpointer self) {
        auto* w = static_cast<FrameWatch*>(self);
        w->drawnLength = w->length();
        return FALSE;
    }
};

// Clicks into an empty edit at `at` (screen), then types kKeys letters with
// the real keyboard, each waiting for the frame that shows it.  Median and
// 95th percentile of the keys' milliseconds.
std::optional<std::vector<double>> Type(CPoint at, FrameWatch& watch, const std::function<void()>& clear,
                                        std::string* error) {
    clear();
    XClick(at);
    RunFor(100);
    if (watch.length() != 0) {
        *error = "the edit did not start empty";
        return std::nullopt;
    }
    std::vector<double> keys;
    for (int i = 1; i <= kKeys; ++i) {
        const auto t0 = Clock::now();
        XTap("x");
        if (!WaitUntil([&] { return watch.drawnLength == i; }, 2000)) break;
        keys.push_back(Ms(Clock::now() - t0));
    }
    if (keys.size() < kKeys) {
        *error = "the key " + std::to_string(keys.size() + 1) + " did not show";
        return std::nullopt;
    }
    std::sort(keys.begin(), keys.end());
    return std::vector<double>{benchtable::Median(keys), keys[keys.size() * 95 / 100]};
}

// False when the rows could not be measured (*pass: their verdicts).
bool TypingRows(bool* pass) {
    // No goal against GTK: both sides show each key at the next frame-clock
    // tick (see the top of this file).
    const std::vector<benchtable::Metric> metrics = {{kKeyMedian, "ms", Better::Lower, 0},
                                                     {kKeyP95, "ms", Better::Lower, 0}};
    ToolkitApp app;
    benchtable::Comparison c;
    if (!app.Ok()) {
        c.error = "the fixtures did not load";
    } else {
        SHostWnd host(L"LAYOUT:XML_EDIT");
        GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
        gtk_window_move(GTK_WINDOW(win), 100, 600);
        GtkWidget* entry = gtk_entry_new();
        gtk_container_add(GTK_CONTAINER(win), entry);
        FrameWatch peerWatch{
            [entry] { return static_cast<int>(gtk_entry_get_text_length(GTK_ENTRY(entry))); }};
        g_signal_connect_after(win, "draw", G_CALLBACK(FrameWatch::Drawn), &peerWatch);
        gtk_widget_show_all(win);
        SEdit* edit = nullptr;
        if (host.Create(nullptr, 100, 100, 0, 0)) edit = host.FindChildByName2<SEdit>(L"single");
        if (!edit) {
            c.error = "the toolkit's edit window did not build";
        } else {
            FrameWatch oursWatch{[edit] { return edit->GetWindowTextLength(); }};
            g_signal_connect_after(SGtkBackend::Get()->GetGtkWindow(host.m_hWnd), "draw",
                                   G_CALLBACK(FrameWatch::Drawn), &oursWatch);
            host.ShowWindow(SW_SHOW);
            RunFor(300);
            CPoint oursAt = edit->GetWindowRect().CenterPoint();
            host.ClientToScreen(&oursAt);
            const CPoint peerOrigin = ServerOrigin(win);
            GtkAllocation a;
            gtk_widget_get_allocation(entry, &a);
            const CPoint peerAt(peerOrigin.x + a.x + a.width / 2, peerOrigin.y + a.y + a.height / 2);
            c = benchtable::Compare(
                metrics,
                [&](std::string* e) {
                    return Type(
                        oursAt, oursWatch, [&] { edit->SetWindowText(L""); }, e);
                },
                [&](std::string* e) {
                    return Type(
                        peerAt, peerWatch,
                        [&] {
                            gtk_entry_set_text(GTK_ENTRY(entry), "");
                            // Without a window manager a click does not give a
                            // GTK window the keyboard; ours takes it on the
                            // click.
                            gtk_window_present(GTK_WINDOW(win));
                        },
                        e);
                },
                kPairs);
            g_signal_handlers_disconnect_by_data(SGtkBackend::Get()->GetGtkWindow(host.m_hWnd), &oursWatch);
            host.DestroyWindow();
        }
        gtk_widget_destroy(win);
    }
    *pass &= benchtable::PrintRows(metrics, c, "GtkEntry");
    if (!c.ok) return false;
    *pass &= benchtable::PrintBoundRow(std::string(kKeyP95) + ", within two frames at 60 Hz", c.ours[1], "ms",
                                       Better::Lower, 33.3);
    return true;
}

int Run(const std::string& self) {
    PrivateXvfb xvfb;
    const std::string error = xvfb.Start();
    if (error.empty() && SGtkBackend::Start()) {
        bool pass = FirstFrameRows(self);
        bool ran = DragRows(&pass);
        ran &= TypingRows(&pass);
        return !ran ? 2 : pass ? 0 : 1;
    }
    const std::string why = error.empty() ? "the GTK backend did not start on the private Xvfb" : error;
    for (const char* q : {kFirstFrame, kDragMedian, kDragP95, kKeyMedian, kKeyP95})
        benchtable::PrintErrorRow(q, why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--first-frame-toolkit") == 0) return FirstFrameToolkit();
    if (argc > 1 && std::strcmp(argv[1], "--first-frame-gtk") == 0) return FirstFramePeer();
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        benchtable::PrintErrorRow(kFirstFrame, "/proc/self/exe cannot be read");
        return 2;
    }
    self[n] = 0;
    return Run(self);
}
