// The application of the display tests: the GTK backend on the test's
// thread (started once per process, under the private Xvfb of
// scripts/with-xvfb), the resources of fixtures/ui, and helpers that wait
// for the display while the toolkit's loop runs, look at the screen, move
// the real pointer and keyboard (XTest) and run a second X client.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/soui/core/sapp.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/gtk/sgtkbackend.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/shostwnd.h"
#include "platform/soui/ui/srender.h"
#include "tests/support/poll.h"

extern char** environ;

namespace gtk_test {

// How long a test waits for a helper it started to say it is ready, or for
// the toolkit's first answer to it (see testsupport::kReadyWait).
inline constexpr int kReadyMs = static_cast<int>(testsupport::kReadyWait.count());

// Runs the toolkit's loop (and so GTK's) until cond holds or timeoutMs
// passes; answers cond's last value.
inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 5000) {
    return testsupport::PollUntil(
        cond, testsupport::PollMs(timeoutMs),
        [] {
            while (SOUI::SMessageLoop::GetCurrent()->PumpPending() > 0) {
            }
        },
        [] { SOUI::WaitMessageTimeout(10); });
}

// Lets the loop run for ms milliseconds.
inline void RunFor(int ms) {
    WaitUntil([] { return false; }, ms);
}

// Calls fn every ms milliseconds from GLib, so also inside a loop that the
// test does not run itself (a modal dialog's, a popup's), until it answers
// true.  The id removes it earlier (g_source_remove).
inline guint Every(int ms, std::function<bool()> fn) {
    auto* f = new std::function<bool()>(std::move(fn));
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(ms),
        [](gpointer d) -> gboolean {
            return (*static_cast<std::function<bool()>*>(d))() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        },
        f, [](gpointer d) { delete static_cast<std::function<bool()>*>(d); });
}

// The real pointer and keyboard, through the X server (XTest); keys by
// their X key symbols (X11/keysymdef.h, as the XK_ names without "XK_").
void XMove(SOUI::CPoint pt);
void XButton(int button, bool down);
void XClick(SOUI::CPoint pt, int button = 1);
void XKey(const char* keysym, bool down);
void XTap(const char* keysym);
// The X window of a GTK window.
unsigned long XidOf(GtkWidget* window);

// The X screen's pixels in rc (screen coordinates); the caller unrefs.
inline GdkPixbuf* Screenshot(const SOUI::CRect& rc) {
    return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rc.left, rc.top, rc.Width(),
                                      rc.Height());
}

// The share of pixels whose colour differs by more than tolerance in a
// channel between the screen (pb) and the host's own image.
inline double DifferentShare(GdkPixbuf* pb, SOUI::IRenderTarget* image, int tolerance) {
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    long bad = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const guchar* p = px + y * stride + x * n;
            SOUI::COLORREF c = image->GetPixel(x, y);
            int dr = std::abs(p[0] - static_cast<int>(SOUI::GetRValue(c)));
            int dg = std::abs(p[1] - static_cast<int>(SOUI::GetGValue(c)));
            int db = std::abs(p[2] - static_cast<int>(SOUI::GetBValue(c)));
            if (dr > tolerance || dg > tolerance || db > tolerance) ++bad;
        }
    }
    return w > 0 && h > 0 ? static_cast<double>(bad) / (w * h) : 1.0;
}

// A second program: started with arguments, its output read line by line
// while the toolkit's loop keeps running (it may be talking to us), stopped
// by its pid.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }

    bool Start(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int rc = posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            m_pid = -1;
            return false;
        }
        m_fd = fds[0];
        fcntl(m_fd, F_SETFL, O_NONBLOCK);
        return true;
    }

    // The next line of output (without the newline); empty after timeoutMs
    // or at the end of the output.
    std::string ReadLine(int timeoutMs = 10000) {
        std::string line;
        WaitUntil(
            [&] {
                size_t nl = m_buf.find('\n');
                if (nl != std::string::npos) {
                    line = m_buf.substr(0, nl);
                    m_buf.erase(0, nl + 1);
                    return true;
                }
                char chunk[4096];
                ssize_t n = m_fd >= 0 ? read(m_fd, chunk, sizeof chunk) : 0;
                if (n > 0) m_buf.append(chunk, static_cast<size_t>(n));
                return n == 0;  // the end of the output
            },
            timeoutMs);
        return line;
    }

    // Waits for the program to end by itself; its exit status, or -1.
    int Wait(int timeoutMs = 10000) {
        int status = -1;
        WaitUntil([&] { return m_pid < 0 || waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeoutMs);
        if (m_pid > 0 && WIFEXITED(status)) {
            m_pid = -1;
            return WEXITSTATUS(status);
        }
        return -1;
    }

    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_fd >= 0) close(m_fd), m_fd = -1;
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_buf;
};

inline std::string BuildDir() {
    const char* b = std::getenv("ZARIX_BUILD_DIR");
    return b ? b : ".";
}

inline std::string XClientPath() {
    return BuildDir() + "/tests/soui_xclient";
}

}  // namespace gtk_test

class GtkTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Once per process: the backend stays for the other tests.
        ASSERT_TRUE(SOUI::SGtkBackend::Start()) << "no X display (run under scripts/with-xvfb)";
    }
    void SetUp() override {
        auto* factory = new SOUI::SRenderFactory;
        app = new SOUI::SApplication(factory, nullptr, L"ZarixGtkTest", SOUI::SUiObjectRegister());
        factory->Release();
        SOUI::SAutoRefPtr<SOUI::SResProviderFiles> p;
        p.Attach(new SOUI::SResProviderFiles);
        ASSERT_TRUE(p->Init(FixtureDir()));
        ASSERT_TRUE(app->AddResProvider(p));
        SOUI::SInput::Reset();
    }
    void TearDown() override {
        gtk_test::RunFor(20);
        delete app;
    }

    static std::string FixtureDir() {
        return std::string(std::getenv("ZARIX_SOURCE_DIR")) + "/tests/platform/soui/fixtures/ui";
    }

    SOUI::SApplication* app = nullptr;
};
