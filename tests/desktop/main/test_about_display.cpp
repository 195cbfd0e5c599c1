// The about dialog on a real X display (GTK backend, private Xvfb): it
// opens centred with its shadow and texts, answers a click on a link and
// closes on its close button.  The screenshot of the screen around it stays
// in the build folder's about-png/about_display.png for review.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/textencoding.h"
#include "desktop/main/aboutdlg.h"
#include "desktop/window/desktoptoolkit.h"
#include "platform/soui/gtk/sgtkbackend.h"
#include "tests/support/offscreenwindow.h"

namespace {

using namespace SOUI;

std::string BuildDir() {
    const char* b = std::getenv("ZARIX_BUILD_DIR");
    return b ? b : ".";
}

// The screen around the dialog, as a person sees it; *body gets the
// brightness (0-255, the smallest channel) of a point of the dialog's white
// body, below the header band.
bool SaveScreen(const RECT& around, const std::string& path, int* body) {
    GdkWindow* root = gdk_get_default_root_window();
    const int margin = 20;
    const int x = std::max(0, static_cast<int>(around.left) - margin);
    const int y = std::max(0, static_cast<int>(around.top) - margin);
    const int w =
        std::min(gdk_window_get_width(root) - x, static_cast<int>(around.right - around.left) + 2 * margin);
    const int h =
        std::min(gdk_window_get_height(root) - y, static_cast<int>(around.bottom - around.top) + 2 * margin);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, x, y, w, h);
    if (!shot) return false;
    const int px = static_cast<int>(around.left) - x + 300, py = static_cast<int>(around.top) - y + 320;
    const guchar* p = gdk_pixbuf_get_pixels(shot) + py * gdk_pixbuf_get_rowstride(shot) +
                      px * gdk_pixbuf_get_n_channels(shot);
    *body = std::min({p[0], p[1], p[2]});
    const bool saved = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    return saved;
}

TEST(AboutOnDisplay, OpensCentredAnswersALinkAndClosesOnItsButton) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/with-xvfb)";
    DesktopToolkitOptions options;
    options.resourceFolder = BuildDir() + "/bin/resources";
    DesktopToolkit toolkit(options);
    ASSERT_TRUE(toolkit.Ok());
    ASSERT_TRUE(SGtkBackend::Start());
    std::filesystem::create_directories(BuildDir() + "/about-png");
    {
        std::vector<std::wstring> opened;
        CAboutDlg dlg([&](const std::wstring& url) { opened.push_back(url); });
        CRect rc;
        bool shot = false;
        int body = 0;
        const auto start = std::chrono::steady_clock::now();
        IdleScript script;
        // Wait for the window to be up and drawn on the X server.
        std::function<void()> wait = [&] {
            // The X server maps and draws the window meanwhile; the GTK
            // events it answers with are served here.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(800)) {
                g_usleep(10000);
                script.Then(wait);
                return;
            }
            gdk_display_sync(gdk_display_get_default());
            dlg.GetWindowRect(&rc);
            shot = SaveScreen(rc, BuildDir() + "/about-png/about_display.png", &body);
            SWindow* license = dlg.FindChildByName(L"license");
            ASSERT_NE(license, nullptr);
            CPoint pt = license->GetWindowRect().CenterPoint();
            ClientToScreen(dlg.m_hWnd, &pt);
            SInput::MouseMove(pt);
            SInput::Click(pt);
            script.Then([&] {
                SWindow* close = dlg.FindChildByName(L"btn_close");
                ASSERT_NE(close, nullptr);
                CPoint at = close->GetWindowRect().CenterPoint();
                ClientToScreen(dlg.m_hWnd, &at);
                SInput::MouseMove(at);
                SInput::Click(at);
            });
        };
        script.Then(wait);
        EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
        EXPECT_TRUE(shot);
        EXPECT_GT(body, 240) << "the dialog is not drawn on the screen";
        // Centred on the 1920 x 1080 screen, 568 x 368 dp at scale 100.
        EXPECT_EQ(rc.Width(), 568);
        EXPECT_EQ(rc.Height(), 368);
        EXPECT_NEAR(rc.left + rc.Width() / 2, 960, 2);
        EXPECT_EQ(opened, std::vector<std::wstring>{Utf8ToWide(AboutPageOf(AboutAction::OpenLicense))});
    }
    SGtkBackend::Stop();
}

}  // namespace
