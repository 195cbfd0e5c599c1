// The print-settings dialog on a real X display (GTK backend, private Xvfb)
// with a 300-page document: opened, its pages turned and closed by the
// user's clicks, several times over.  What its frames cost must go when it
// ends, and no opening may leave the heap larger than the one before: the
// program sits in the tray for hours after a print.  The screen
// with the first opening stays in the build folder's print-png/ for review.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/print/printsettingdlg.h"
#include "desktop/window/desktoptoolkit.h"
#include "platform/soui/gtk/sgtkbackend.h"
#include "tests/desktop/print/sampleprinter.h"
#include "tests/support/offscreenwindow.h"
#include "tests/support/tempdir.h"
#include "tests/support/textpdf.h"

namespace {

using namespace SOUI;

std::string BuildDir() {
    const char* b = std::getenv("ZARIX_BUILD_DIR");
    return b ? b : ".";
}

// A field of /proc/self/status in kB ("VmRSS", "RssShmem"), -1 when absent.
long StatusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
        const size_t at = line.find_first_not_of(" \t", field.size() + 1);
        long kb = -1;
        if (at != std::string::npos) std::from_chars(line.data() + at, line.data() + line.size(), kb);
        return kb;
    }
    return -1;
}

// The bytes the program holds from malloc (arenas and mmapped blocks): what
// it keeps, unlike the resident set, which also counts freed memory the
// allocator holds on to.
size_t HeapInUse() {
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

void ClickOnScreen(SHostWnd& dlg, const wchar_t* name) {
    SWindow* w = dlg.FindChildByName(name);
    ASSERT_NE(w, nullptr) << WideToUtf8(std::wstring(name));
    CPoint pt = w->GetWindowRect().CenterPoint();
    ClientToScreen(dlg.m_hWnd, &pt);
    SInput::MouseMove(pt);
    SInput::Click(pt);
}

// Serves what the X server sends for a while (the window's mapping and
// exposures), then runs next.
void ServeDisplayUntil(IdleScript& script, std::chrono::steady_clock::time_point until,
                       std::function<void()> next) {
    script.Then([&script, until, next] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (std::chrono::steady_clock::now() < until) {
            g_usleep(10000);
            ServeDisplayUntil(script, until, next);
            return;
        }
        gdk_display_sync(gdk_display_get_default());
        next();
    });
}

void ServeDisplayThen(IdleScript& script, std::chrono::milliseconds span, std::function<void()> next) {
    ServeDisplayUntil(script, std::chrono::steady_clock::now() + span, std::move(next));
}

TEST(PrintSettingOnDisplay, ClosingTheDialogGivesBackWhatItsFramesTook) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/with-xvfb)";
    testsupport::TempDir dir("printset-display");
    setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    CUtility::SetProgramDirForTest(Utf8ToWide(BuildDir() + "/bin"));
    const std::string document = dir.File("long.pdf");
    DesktopToolkitOptions options;
    options.resourceFolder = BuildDir() + "/bin/resources";
    DesktopToolkit toolkit(options);
    ASSERT_TRUE(toolkit.Ok());
    ASSERT_TRUE(SGtkBackend::Start());
    std::filesystem::create_directories(BuildDir() + "/print-png");

    const _HostPrinterInfo printer = printsettingtest::FrontDeskPrinter();
    PrintFileData file;
    file.printNo = L"P1";
    file.fileName = L"long.pdf";
    file.convertedPath = Utf8ToWide(document).c_str();
    file.sourcePath = file.convertedPath;
    file.convertPages = 300;

    struct Closed {
        long residentKb, sharedKb;
        size_t heapBytes;
    };
    std::vector<Closed> closed;
    // Seven openings measured, and an eighth for the review picture (a
    // screenshot reads the screen through memory of its own).
    constexpr int kOpenings = 8;
    for (int round = 0; round < kOpenings; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round + 1));
        // The dialog closed unprinted deletes the converted document, as
        // the user's next print brings its own.
        ASSERT_TRUE(testsupport::WriteTextPdf(document, 300, "Quarterly report"));
        ArrayStruct<PrintFileData> files;
        files.push_back(file);
        PrintSettingOutside o;
        o.printers = [printer] { return std::vector<_HostPrinterInfo>{printer}; };
        o.findPrinter = [printer](int64_t) { return printer; };
        o.fetchTemplates = false;
        o.componentFolder = Utf8ToWide(BuildDir() + "/bin");
        o.thumbDir = dir.W("thumbs") + L"/";
        CPrintSettingDlg dlg(files, nullptr, o);
        int turnedTo = -1;
        IdleScript script;
        ServeDisplayThen(script, std::chrono::milliseconds(800), [&] {
            if (round == kOpenings - 1) {
                CRect rc;
                dlg.GetWindowRect(&rc);
                GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rc.left, rc.top,
                                                             rc.Width(), rc.Height());
                if (shot) {
                    gdk_pixbuf_save(shot, (BuildDir() + "/print-png/printset_display.png").c_str(), "png",
                                    nullptr, nullptr);
                    g_object_unref(shot);
                }
            }
            for (int i = 0; i < 4; ++i) ClickOnScreen(dlg, L"btn_next");
            ServeDisplayThen(script, std::chrono::milliseconds(400), [&] {
                turnedTo = dlg.CurrentPage();
                ClickOnScreen(dlg, L"btn_close");
            });
        });
        EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
        EXPECT_EQ(turnedTo, 4) << "the clicks did not reach the dialog";
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        gdk_display_sync(gdk_display_get_default());
        malloc_trim(0);
        closed.push_back({StatusKb("VmRSS"), StatusKb("RssShmem"), HeapInUse()});
    }
    SGtkBackend::Stop();

    ASSERT_EQ(closed.size(), static_cast<size_t>(kOpenings));
    closed.pop_back();
    for (const Closed& c : closed) {
        // Pixels handed to the X server in shared memory, kept after the
        // window went: a frame of the dialog is 2.4 MiB at 100 %.
        EXPECT_LT(c.sharedKb, 1024) << "shared memory resident after the dialog closed";
    }
    // The rest of the heap varies with what the page renderers had in hand
    // at the close (up to 1.7 MiB seen on a loaded machine); the frames
    // kept before added 2.5 MiB over these two openings.
#if !defined(__SANITIZE_ADDRESS__)  // its quarantine keeps freed memory resident
    // The first opening warms up what lives on (fonts, the component and
    // its caches); after it the heap in use holds still (a few kB an
    // opening).  A close may differ from the one before by a page or more
    // either way, once: about one opening in seven ends with 1.6 MB less in
    // use (a page the renderers hold at the other closes), and on a busy
    // machine the later openings stood 0.8 MB above the earlier ones in two
    // runs alike.  So the change from each close to the next is taken, from the
    // second opening on, and the middle of those five changes must be
    // small: anything each opening keeps shows in all of them.
    std::vector<long long> changes;
    std::string figures;
    for (size_t i = 1; i < closed.size(); ++i) {
        figures += " " + std::to_string(closed[i].heapBytes);
        if (i > 1)
            changes.push_back(static_cast<long long>(closed[i].heapBytes) -
                              static_cast<long long>(closed[i - 1].heapBytes));
    }
    std::sort(changes.begin(), changes.end());
    EXPECT_LT(changes[changes.size() / 2], 128 * 1024)
        << "the heap in use grows with each opening; bytes in use after the second to seventh:" << figures;
    EXPECT_LT(closed[2].residentKb - closed[0].residentKb, 2048)
        << "each opening leaves the program larger: " << closed[0].residentKb << " kB after the first, "
        << closed[2].residentKb << " kB after the third";
#endif
}

}  // namespace
