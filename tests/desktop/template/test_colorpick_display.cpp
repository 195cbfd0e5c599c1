// The colour picker on a real X display (GTK backend, private Xvfb): it
// holds the pointer as a drop-down does, so that a press in another
// application ends it with cancel, and it lets the pointer go when it ends.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "desktop/template/colorpickdlg.h"
#include "desktop/window/desktoptoolkit.h"
#include "platform/soui/gtk/sgtkbackend.h"
#include "tests/desktop/template/otherclient.h"
#include "tests/support/offscreenwindow.h"

namespace gtk_test {
void XClick(SOUI::CPoint pt, int button = 1);
}

namespace {

using namespace SOUI;

std::string BuildDir() {
    const char* b = std::getenv("ZARIX_BUILD_DIR");
    return b ? b : ".";
}

bool PointerGrabbed() {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    return gdk_display_device_is_grabbed(gdk_display_get_default(), gdk_seat_get_pointer(seat));
}

TEST(ColourPickerOnDisplay, APressInAnotherApplicationEndsItWithCancelAndFreesThePointer) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/with-xvfb)";
    DesktopToolkitOptions options;
    options.resourceFolder = BuildDir() + "/bin/resources";
    DesktopToolkit toolkit(options);
    ASSERT_TRUE(toolkit.Ok());
    ASSERT_TRUE(SGtkBackend::Start());
    ASSERT_TRUE(otherclient::Open(CRect(0, 0, 300, 300)));
    {
        CClockPickDlg dlg(700, 400);
        dlg.SetInitialColor(L"3366CC");
        bool grabbedWhileOpen = false, pressed = false;
        const auto start = std::chrono::steady_clock::now();
        IdleScript script;
        std::function<void()> wait = [&] {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            const bool up = dlg.IsWindowVisible() && otherclient::Viewable() && PointerGrabbed();
            if (!up && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
                g_usleep(10000);
                script.Then(wait);
                return;
            }
            grabbedWhileOpen = PointerGrabbed();
            gtk_test::XClick(CPoint(150, 150));
            pressed = true;
        };
        script.Then(wait);
        // A picker that stays open after the press ends here, with OK, so
        // that the test fails instead of hanging.
        const guint guard = g_timeout_add(
            5000,
            [](gpointer d) -> gboolean {
                static_cast<CClockPickDlg*>(d)->EndDialog(kEndOk);
                return G_SOURCE_REMOVE;
            },
            &dlg);
        const auto code = dlg.DoModal(nullptr);
        if (code != kEndOk) g_source_remove(guard);
        EXPECT_TRUE(pressed);
        EXPECT_TRUE(grabbedWhileOpen);
        EXPECT_EQ(code, kEndCancel) << "the picker stayed open after a press in another application";
    }
    const auto ended = std::chrono::steady_clock::now();
    while (PointerGrabbed() && std::chrono::steady_clock::now() - ended < std::chrono::seconds(2)) {
        gdk_display_sync(gdk_display_get_default());
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(10000);
    }
    EXPECT_FALSE(PointerGrabbed());
    otherclient::Close();
    SGtkBackend::Stop();
}

}  // namespace
