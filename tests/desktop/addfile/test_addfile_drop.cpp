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
#include "tests/support/gtkdragsource.h"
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
    // Offered for copy or link, as file managers do.
    testsupport::GtkDragSource source(FileUri(plain) + "\r\n" + FileUri(deep) + "\r\n" + FileUri(folder) +
                                          "\r\n" + FileUri(latin1) + "\r\n",
                                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
    ASSERT_TRUE(WaitUntil([&] { return source.Shown() && host.IsWindowVisible(); }));
    RunFor(300);

    host.UpdateWindow();
    CPoint target = host.FindChildByName(L"multi")->GetWindowRect().CenterPoint();
    ClientToScreen(host.m_hWnd, &target);
    DragWithThePointer(CPoint(source.kCentreX, source.kCentreY), target);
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
