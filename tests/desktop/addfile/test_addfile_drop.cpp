// A real drop on the private X server: a GTK drag source of this test offers
// a text/uri-list, the real pointer (XTest) drags it onto a window whose
// control carries the program's file drop target (RegisterFileDropTargets,
// as the main window registers its own), and the handler gets the names
// whole: a name with spaces and Chinese characters, a path of more than 300
// characters and a Latin-1 name (through its link), folders left to the
// handler's own check.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/textencoding.h"
#include "desktop/addfile/addfilerules.h"
#include "desktop/addfile/droptarget.h"
#include "desktop/addfile/namealias.h"
#include "platform/soui/core/sdragdrop.h"
#include "tests/platform/soui/gtk/gtk_fixture.h"
#include "tests/support/tempdir.h"

using namespace SOUI;
using namespace gtk_test;
namespace fs = std::filesystem;

namespace {

struct RecordingHandler : IFileDropHandler {
    bool CanDrop() override { return accepting; }
    void OnDropFiles(const std::vector<std::wstring>& got, SWindow* target) override {
        names = got;
        control = target;
        ++drops;
    }
    bool accepting = true;
    std::vector<std::wstring> names;
    SWindow* control = nullptr;
    int drops = 0;
};

// A small GTK window that starts a drag of uriList when the pointer drags
// out of it.
class DragSource {
public:
    explicit DragSource(std::string uriList) : m_uriList(std::move(uriList)) {
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(m_window), 120, 120);
        gtk_window_move(GTK_WINDOW(m_window), 20, 20);
        GtkWidget* box = gtk_event_box_new();
        gtk_container_add(GTK_CONTAINER(m_window), box);
        static const GtkTargetEntry kTargets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
        gtk_drag_source_set(box, GDK_BUTTON1_MASK, kTargets, 1,
                            static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
        g_signal_connect(box, "drag-data-get", G_CALLBACK(&DragSource::OnDataGet), this);
        gtk_widget_show_all(m_window);
    }
    ~DragSource() { gtk_widget_destroy(m_window); }
    DragSource(const DragSource&) = delete;
    DragSource& operator=(const DragSource&) = delete;

    CPoint Centre() const { return CPoint(80, 80); }
    bool Shown() const { return gtk_widget_get_mapped(m_window); }

private:
    static void OnDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
        const std::string& list = static_cast<DragSource*>(self)->m_uriList;
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                               reinterpret_cast<const guchar*>(list.data()), static_cast<gint>(list.size()));
    }

    std::string m_uriList;
    GtkWidget* m_window;
};

// The file: URI of an absolute path, every byte outside the unreserved set
// percent-encoded.
std::string FileUri(const std::string& path) {
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.')
            uri += static_cast<char>(c);
        else
            uri += PercentByte(c);
    }
    return uri;
}

// Presses on from, moves to in steps (the desktop's drag needs motion), and
// releases there.
void DragWithThePointer(CPoint from, CPoint to) {
    XMove(from);
    RunFor(100);
    XButton(1, true);
    constexpr int kSteps = 20;
    for (int i = 1; i <= kSteps; ++i) {
        XMove(CPoint(from.x + (to.x - from.x) * i / kSteps, from.y + (to.y - from.y) * i / kSteps));
        RunFor(30);
    }
    RunFor(200);
    XButton(1, false);
}

}  // namespace

TEST_F(GtkTest, AFileDragFromAnotherWindowReachesTheDropTargetUncut) {
    testsupport::TempDir dir("addfile-drop");
    // The program's data folder (its link folder lies in its cache).
    setenv("XDG_DATA_HOME", (dir.path() + "/data").c_str(), 1);
    // A Latin-1 name: its bytes are not UTF-8.
    const std::string latin1 = dir.path() + "/r\xE9sum\xE9.pdf";
    std::ofstream(latin1, std::ios::binary) << "%PDF-1.4 latin-1";
    const std::string plain = dir.path() + "/报告 one.pdf";
    std::string deep = dir.path();
    for (int i = 0; i < 3; ++i) deep += "/" + std::string(100, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const std::string folder = deep;
    deep += "/long name.pdf";
    std::ofstream(plain) << "%PDF-1.4";
    std::ofstream(deep) << "%PDF-1.4";
    ASSERT_GT(deep.size(), 300u);

    SHostWnd host(L"LAYOUT:XML_EDIT");
    ASSERT_TRUE(host.Create(nullptr, 400, 300, 0, 0));
    host.SetWindowPos(nullptr, 400, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    host.ShowWindow(SW_SHOW);
    RecordingHandler handler;
    ASSERT_TRUE(RegisterFileDropTargets(host, &handler, {L"multi"}));
    DragSource source(FileUri(plain) + "\r\n" + FileUri(deep) + "\r\n" + FileUri(folder) + "\r\n" +
                      FileUri(latin1) + "\r\n");
    ASSERT_TRUE(WaitUntil([&] { return source.Shown() && host.IsWindowVisible(); }));
    RunFor(300);

    host.UpdateWindow();
    CPoint target = host.FindChildByName(L"multi")->GetWindowRect().CenterPoint();
    ClientToScreen(host.m_hWnd, &target);
    DragWithThePointer(source.Centre(), target);
    ASSERT_TRUE(WaitUntil([&] { return handler.drops > 0; })) << "no drop arrived";

    EXPECT_EQ(handler.drops, 1);
    EXPECT_EQ(handler.control, host.FindChildByName(L"multi"));
    ASSERT_EQ(handler.names.size(), 4u);
    const std::vector<std::wstring> expected{Utf8ToWide(plain), Utf8ToWide(deep), Utf8ToWide(folder)};
    EXPECT_EQ(std::vector<std::wstring>(handler.names.begin(), handler.names.begin() + 3), expected);
    // The Latin-1 name arrives as the link to its file, in the program's
    // link folder, with the shown form of its name.
    const std::string reached = WideToUtf8(handler.names[3]);
    EXPECT_EQ(reached.rfind(WideToUtf8(ProgramNameLinkFolder()), 0), 0u) << reached;
    EXPECT_EQ(fs::path(reached).filename().string(), "r%E9sum%E9.pdf");
    std::ifstream in(reached, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-1.4 latin-1");
    // The road's own check keeps the files, in their order.
    EXPECT_EQ(FilesOfDrop(handler.names, RealFileFacts()),
              (std::vector<std::wstring>{Utf8ToWide(plain), Utf8ToWide(deep), handler.names[3]}));
}
