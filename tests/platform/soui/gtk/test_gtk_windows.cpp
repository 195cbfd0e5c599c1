// Toolkit windows on a real X server: what shows on the screen (a
// minimised window's pixels given back and made again), the real
// pointer and keyboard (XTest), popups, modal loops with cross-thread sends,
// drops and the clipboard with a second X client.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "gtk_fixture.h"
#include "platform/soui/core/sdragdrop.h"
#include "platform/soui/ui/sedit.h"
#include "platform/soui/ui/spopup.h"

using namespace SOUI;
using namespace gtk_test;

namespace {

// A host that records the commands of its tree.
class CmdHost : public SHostWnd {
public:
    explicit CmdHost(LPCWSTR layout) : SHostWnd(layout) {}
    BOOL _HandleEvent(EventArgs* evt) override {
        if (evt->GetID() == EventCmd::EventID) commands.push_back(evt->nameFrom);
        return SHostWnd::_HandleEvent(evt);
    }
    std::vector<SStringW> commands;
};

// Shows the host at pt and waits until the X server shows what the host
// drew; the share of pixels that still differ.
double ShowAndCompare(SHostWnd& host, CPoint pt) {
    host.SetWindowPos(nullptr, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    host.ShowWindow(SW_SHOW);
    CRect rc;
    host.GetWindowRect(&rc);
    double share = 1;
    WaitUntil([&] {
        host.UpdateWindow();
        GdkPixbuf* pb = Screenshot(rc);
        if (!pb) return false;
        share = DifferentShare(pb, host.GetMemRenderTarget(), 2);
        g_object_unref(pb);
        return share < 0.001;
    });
    return share;
}

}  // namespace

TEST_F(GtkTest, WindowOnScreenMatchesItsOffscreenImage) {
    for (const wchar_t* layout : {L"LAYOUT:XML_EDIT", L"LAYOUT:XML_DIALOG"}) {
        SHostWnd host(layout);
        ASSERT_TRUE(host.Create(nullptr, 100, 80, 0, 0));
        EXPECT_LT(ShowAndCompare(host, CPoint(100, 80)), 0.001) << "layout " << WideToUtf8(layout);
        // A later change reaches the screen through the dirty rectangles.
        SWindow* root = host.GetRoot();
        root->SetAttribute(L"colorBkgnd", L"#204080", FALSE);
        root->Invalidate();
        host.UpdateWindow();
        CRect rc;
        host.GetWindowRect(&rc);
        bool shown = WaitUntil([&] {
            GdkPixbuf* pb = Screenshot(rc);
            double share = pb ? DifferentShare(pb, host.GetMemRenderTarget(), 2) : 1;
            if (pb) g_object_unref(pb);
            return share < 0.001;
        });
        EXPECT_TRUE(shown);
        host.DestroyWindow();
    }
}

// A minimised window leaves the screen (taken off by the backend where, as
// on this X server, no window manager does it) and gives its pixels back,
// and a redraw that GTK asks for meanwhile makes none; restored, the screen
// shows what it holds now, a change made meanwhile included.
TEST_F(GtkTest, MinimisedWindowLeavesTheScreenWithoutPixelsAndComesBackDrawn) {
    SHostWnd host(L"LAYOUT:XML_DIALOG");
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0));
    ASSERT_LT(ShowAndCompare(host, CPoint(90, 70)), 0.001);
    GtkWidget* window = SGtkBackend::Get()->GetGtkWindow(host.m_hWnd);
    ASSERT_TRUE(window);
    host.ShowWindow(SW_MINIMIZE);
    EXPECT_TRUE(WaitUntil([&] { return !gdk_window_is_viewable(gtk_widget_get_window(window)); }));
    EXPECT_EQ(host.GetMemRenderTarget(), nullptr);
    gtk_widget_queue_draw(window);
    host.GetRoot()->SetAttribute(L"colorBkgnd", L"#204080", FALSE);
    host.GetRoot()->Invalidate();
    RunFor(200);
    EXPECT_EQ(host.GetMemRenderTarget(), nullptr) << "nothing is painted while minimised";
    host.ShowWindow(SW_RESTORE);
    EXPECT_LT(ShowAndCompare(host, CPoint(90, 70)), 0.001);
    EXPECT_EQ(host.GetMemRenderTarget()->GetPixel(20, 50), RGB(0x20, 0x40, 0x80));
    host.DestroyWindow();
}

// With no window of the program on the screen, the UI thread's font caches
// go (the font map counts a change); not while another window still shows;
// and a window shown again draws its text exactly as before.
TEST_F(GtkTest, FontCachesGoOnceNoWindowShowsAndTextDrawsAsBefore) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    SHostWnd other(L"LAYOUT:XML_EDIT");
    SHostWnd dialog(L"LAYOUT:XML_DIALOG");
    ASSERT_TRUE(other.Create(nullptr, 0, 0, 0, 0));
    ASSERT_TRUE(dialog.Create(nullptr, 0, 0, 0, 0));
    ASSERT_LT(ShowAndCompare(other, CPoint(10, 10)), 0.001);
    ASSERT_LT(ShowAndCompare(dialog, CPoint(200, 150)), 0.001);
    CRect rc;
    dialog.GetWindowRect(&rc);
    GdkPixbuf* before = Screenshot(rc);
    ASSERT_TRUE(before);
    const guint serial = pango_font_map_get_serial(map);

    dialog.ShowWindow(SW_HIDE);
    RunFor(200);
    EXPECT_EQ(pango_font_map_get_serial(map), serial) << "a window still shows";
    other.ShowWindow(SW_MINIMIZE);
    EXPECT_TRUE(WaitUntil([&] { return pango_font_map_get_serial(map) != serial; }));

    ASSERT_LT(ShowAndCompare(dialog, CPoint(200, 150)), 0.001);
    EXPECT_LT(DifferentShare(before, dialog.GetMemRenderTarget(), 0), 0.0001);
    g_object_unref(before);
    dialog.DestroyWindow();
    other.DestroyWindow();
}

// The screenshot tool saves what the display shows of a running program's
// windows, found by the program's pid; a process without windows gets none.
TEST_F(GtkTest, ScreenshotToolSavesTheWindowsOfARunningProgram) {
    SHostWnd host(L"LAYOUT:XML_DIALOG");
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0));
    ASSERT_LT(ShowAndCompare(host, CPoint(60, 50)), 0.001);
    CRect rc;
    host.GetWindowRect(&rc);
    std::string dir = testing::TempDir() + "/shots-" + std::to_string(getpid());
    g_mkdir_with_parents(dir.c_str(), 0700);
    const std::string tool = BuildDir() + "/bin/soui_screenshot";

    Child shot;
    ASSERT_TRUE(shot.Start({tool, "--pid", std::to_string(getpid()), "--out", dir}));
    std::string png = shot.ReadLine(kReadyMs);
    EXPECT_EQ(shot.Wait(), 0);
    EXPECT_EQ(png, dir + "/" + std::to_string(getpid()) + "_1.png");
    GdkPixbuf* pb = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    ASSERT_TRUE(pb) << png;
    EXPECT_EQ(gdk_pixbuf_get_width(pb), rc.Width());
    EXPECT_EQ(gdk_pixbuf_get_height(pb), rc.Height());
    EXPECT_LT(DifferentShare(pb, host.GetMemRenderTarget(), 2), 0.001);
    g_object_unref(pb);
    unlink(png.c_str());

    // A process that shows no window (init) gives none.
    Child none;
    ASSERT_TRUE(none.Start({tool, "--pid", "1", "--out", dir}));
    EXPECT_EQ(none.Wait(), 1);
    host.DestroyWindow();
    rmdir(dir.c_str());
}

TEST_F(GtkTest, RealClickOnButtonFiresItsCommand) {
    CmdHost host(L"LAYOUT:XML_EDIT");
    ASSERT_TRUE(host.Create(nullptr, 200, 150, 0, 0));
    ASSERT_LT(ShowAndCompare(host, CPoint(200, 150)), 0.001);
    SWindow* ok = host.FindChildByName(L"btn_ok");
    ASSERT_NE(ok, nullptr);
    CPoint pt = ok->GetWindowRect().CenterPoint();
    host.ClientToScreen(&pt);
    XClick(pt);
    EXPECT_TRUE(WaitUntil([&] { return !host.commands.empty(); }));
    ASSERT_EQ(host.commands.size(), 1u);
    EXPECT_EQ(host.commands[0], L"btn_ok");
    EXPECT_EQ(GetForegroundWindow(), host.m_hWnd);
}

TEST_F(GtkTest, TypingThroughTheInputMethodReachesTheEdit) {
    SHostWnd host(L"LAYOUT:XML_EDIT");
    ASSERT_TRUE(host.Create(nullptr, 300, 200, 0, 0));
    ASSERT_LT(ShowAndCompare(host, CPoint(300, 200)), 0.001);
    auto* edit = host.FindChildByName2<SEdit>(L"single");
    ASSERT_NE(edit, nullptr);
    CPoint pt = edit->GetWindowRect().CenterPoint();
    host.ClientToScreen(&pt);
    XClick(pt);
    ASSERT_TRUE(WaitUntil([&] { return host.GetFocus() == edit; }));
    // Plain keys, then a character composed in the input method (the hex
    // entry of GTK's own input method: Ctrl+Shift+U 4 e 2 d, then space).
    for (const char* k : {"a", "b", "1"}) XTap(k);
    XKey("Control_L", true);
    XKey("Shift_L", true);
    XTap("u");
    XKey("Shift_L", false);
    XKey("Control_L", false);
    for (const char* k : {"4", "e", "2", "d", "space"}) XTap(k);
    EXPECT_TRUE(WaitUntil([&] { return edit->GetWindowText() == L"ab1\u4e2d"; }))
        << WideToUtf8(edit->GetWindowText().c_str());
    // Backspace is a key, not text.
    XTap("BackSpace");
    EXPECT_TRUE(WaitUntil([&] { return edit->GetWindowText() == L"ab1"; }));
}

TEST_F(GtkTest, PopupMenuClosesOnAPressOutsideTheProcessWindows) {
    SHostWnd owner(L"LAYOUT:XML_EDIT");
    ASSERT_TRUE(owner.Create(nullptr, 100, 100, 0, 0));
    ASSERT_LT(ShowAndCompare(owner, CPoint(100, 100)), 0.001);
    SetForegroundWindow(owner.m_hWnd);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<menu><item id='7' text='Seven'/><item id='8' text='Eight'/></menu>"));
    // 1: a press far outside ends the menu with no choice; 2: a click on an
    // item chooses it.
    for (int round = 0; round < 2; ++round) {
        SPopupMenu menu;
        ASSERT_TRUE(menu.LoadFromXml(doc.document_element(), owner.m_hWnd));
        bool sawMenu = false;
        guint timer = Every(50, [&] {
            if (!menu.IsTracking() || !menu.IsWindowVisible()) return false;
            CRect rc;
            menu.GetWindowRect(&rc);
            GdkPixbuf* pb = Screenshot(rc);
            bool onScreen = pb && DifferentShare(pb, menu.GetMemRenderTarget(), 2) < 0.001;
            if (pb) g_object_unref(pb);
            if (!onScreen) return false;
            sawMenu = true;
            if (round == 0) {
                XClick(CPoint(1500, 900));  // the bare desktop
            } else {
                CPoint pt = menu.FindChildByID(8)->GetWindowRect().CenterPoint();
                menu.ClientToScreen(&pt);
                XClick(pt);
            }
            return true;
        });
        int chosen = menu.TrackAt(CPoint(150, 150));
        if (!sawMenu) g_source_remove(timer);
        EXPECT_TRUE(sawMenu);
        EXPECT_EQ(chosen, round == 0 ? 0 : 8);
        EXPECT_FALSE(menu.IsWindowVisible());
        // The owner keeps the activation.
        EXPECT_EQ(GetForegroundWindow(), owner.m_hWnd);
    }
}

TEST_F(GtkTest, ModalDialogEndsFromAWorkerThreadsSendWhileGtkRuns) {
    SHostDialog dlg(L"LAYOUT:XML_DIALOG");
    std::atomic<bool> sent{false};
    std::thread worker;
    // The worker waits for the dialog to exist, then ends it through a
    // synchronous call on the UI thread.
    worker = std::thread([&] {
        for (int i = 0; i < 500 && !(dlg.m_hWnd && IsWindowVisible(dlg.m_hWnd)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bool ran = SendUiCall(dlg.m_hWnd, [&] { dlg.EndDialog(42); });
        sent = ran;
    });
    intptr_t code = dlg.DoModal(nullptr);
    worker.join();
    EXPECT_TRUE(sent.load());
    EXPECT_EQ(code, 42);
}

TEST_F(GtkTest, FilesDroppedByAnotherClientReachTheTarget) {
    struct Target : TObjRefImpl<IDropTarget> {
        HRESULT DragEnter(IDataObject*, DWORD, POINT, DWORD* e) override {
            return *e = DROPEFFECT_LINK, S_OK;
        }
        HRESULT DragOver(DWORD, POINT, DWORD* e) override { return *e = DROPEFFECT_LINK, S_OK; }
        HRESULT DragLeave() override { return S_OK; }
        HRESULT Drop(IDataObject* data, DWORD, POINT pt, DWORD* e) override {
            FORMATETC fmt;
            fmt.cfFormat = CF_HDROP;
            STGMEDIUM m;
            if (data->GetData(&fmt, &m) == S_OK) {
                files = m.hGlobal->files;
                ReleaseStgMedium(&m);
            }
            at = pt;
            *e = DROPEFFECT_LINK;
            return S_OK;
        }
        std::vector<SStringW> files;
        CPoint at;
    };
    SHostWnd host(L"LAYOUT:XML_EDIT");
    ASSERT_TRUE(host.Create(nullptr, 400, 300, 0, 0));
    ASSERT_LT(ShowAndCompare(host, CPoint(400, 300)), 0.001);
    SAutoRefPtr<Target> target;
    target.Attach(new Target);
    ASSERT_EQ(RegisterDragDrop(host.m_hWnd, target), S_OK);
    std::string dir = testing::TempDir();
    std::string a = dir + "/drop one.pdf", b = dir + "/drop-two.txt";
    std::ofstream(a) << "x";
    std::ofstream(b) << "y";
    GtkWidget* win = SGtkBackend::Get()->GetGtkWindow(host.m_hWnd);
    ASSERT_NE(win, nullptr);
    unsigned long xid = XidOf(win);
    Child client;
    ASSERT_TRUE(client.Start({XClientPath(), "drop", std::to_string(xid), "450", "330", a, b}));
    EXPECT_EQ(client.ReadLine(kReadyMs), "status ACCEPT");
    EXPECT_EQ(client.ReadLine(), "finished OK");
    ASSERT_EQ(target->files.size(), 2u);
    EXPECT_EQ(WideToUtf8(target->files[0].c_str()), a);
    EXPECT_EQ(WideToUtf8(target->files[1].c_str()), b);
    EXPECT_EQ(target->at, CPoint(450, 330));
    RevokeDragDrop(host.m_hWnd);
}

TEST_F(GtkTest, ClipboardTravelsBothWaysWithAnotherClient) {
    ISClipboard* cb = GetWndBackend()->GetClipboard();
    ASSERT_NE(cb, nullptr);
    // Ours to theirs.
    ASSERT_TRUE(cb->SetText(L"打印 from the toolkit"));
    {
        Child reader;
        ASSERT_TRUE(reader.Start({XClientPath(), "gettext"}));
        EXPECT_EQ(reader.ReadLine(kReadyMs), "text:打印 from the toolkit");
        EXPECT_EQ(reader.Wait(), 0);
    }
    // Theirs to ours (read on a worker thread too: it is handed to the UI
    // thread).
    Child owner;
    ASSERT_TRUE(owner.Start({XClientPath(), "settext", "from another program"}));
    ASSERT_EQ(owner.ReadLine(kReadyMs), "ready");
    SStringW text;
    EXPECT_TRUE(cb->GetText(text, 1000));
    EXPECT_EQ(text, L"from another program");
    EXPECT_TRUE(cb->GetText(text, 4));
    EXPECT_EQ(text, L"from");
    std::atomic<bool> done{false};
    SStringW fromWorker;
    std::thread worker([&] {
        cb->GetText(fromWorker, 100);
        done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(fromWorker, L"from another program");
    // An image goes through as PNG.
    auto* factory = GetRenderFactory();
    SAutoRefPtr<IRenderTarget> rt;
    rt.Attach(factory->CreateRenderTarget(8, 6));
    rt->FillSolidRect(CRect(0, 0, 8, 6), RGB(10, 200, 30));
    std::string png = testing::TempDir() + "/clip.png";
    ASSERT_TRUE(rt->SaveToPng(png));
    std::ifstream in(png, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(cb->SetImagePng(bytes));
    std::string back;
    ASSERT_TRUE(cb->GetImagePng(back));
    EXPECT_EQ(back.compare(1, 3, "PNG"), 0);
}

TEST(GtkMapping, MonitorScaleAndVirtualKeys) {
    struct {
        int factor;
        double dpi;
        int percent;
    } scales[] = {{1, 96, 100}, {1, 144, 150}, {2, 96, 200}, {1, 120, 125}, {0, 0, 100}, {-1, -5, 100}};
    for (const auto& c : scales)
        EXPECT_EQ(MonitorScalePercent(c.factor, c.dpi), c.percent) << c.factor << " " << c.dpi;
    struct {
        unsigned keyval;
        UINT vk;
    } keys[] = {{GDK_KEY_a, 'A'},
                {GDK_KEY_Z, 'Z'},
                {GDK_KEY_7, '7'},
                {GDK_KEY_KP_3, 0x63},
                {GDK_KEY_F1, 0x70},
                {GDK_KEY_F12, 0x7B},
                {GDK_KEY_Return, VK_RETURN},
                {GDK_KEY_KP_Enter, VK_RETURN},
                {GDK_KEY_Escape, VK_ESCAPE},
                {GDK_KEY_ISO_Left_Tab, VK_TAB},
                {GDK_KEY_KP_Left, VK_LEFT},
                {GDK_KEY_Page_Down, VK_NEXT},
                {GDK_KEY_Control_R, VK_CONTROL},
                {GDK_KEY_dead_acute, 0},
                {0x4e2d, 0}};
    for (const auto& k : keys) EXPECT_EQ(VirtualKeyFromKeyval(k.keyval), k.vk) << std::hex << k.keyval;
}
