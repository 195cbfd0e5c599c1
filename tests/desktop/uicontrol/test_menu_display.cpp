// The popup menu on a real X server without a window manager (scripts/
// with-xvfb): a click on an item chooses it, also one that comes right
// after the menu shows and where the focus follows the pointer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/uicontrol/smenuexfix.h"
#include "desktop/window/desktoptoolkit.h"
#include "platform/soui/gtk/sgtkbackend.h"
#include "tests/platform/soui/gtk/gtk_fixture.h"
#include "tests/support/offscreenwindow.h"

using namespace SOUI;
using gtk_test::Every;
using gtk_test::RunFor;
using gtk_test::WaitUntil;
using gtk_test::XClick;
using gtk_test::XMove;

namespace menu_display {
void XFocusFollowsPointer();
}

namespace {

class MenuOnDisplay : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(SGtkBackend::Start()) << "no X display"; }
    void SetUp() override {
        SInput::Reset();
        DesktopToolkitOptions options;
        options.resourceFolder = std::string(std::getenv("ZARIX_BUILD_DIR")) + "/bin/resources";
        options.extraResourceFolder =
            std::string(std::getenv("ZARIX_SOURCE_DIR")) + "/tests/desktop/uicontrol/fixtures";
        toolkit = std::make_unique<DesktopToolkit>(options);
        ASSERT_TRUE(toolkit->Ok());
    }
    void TearDown() override {
        RunFor(20);
        toolkit.reset();
    }
    std::unique_ptr<DesktopToolkit> toolkit;
};

// A window whose button opens the test menu from its click, as the main
// window's settings button does; the chosen ids are kept.
class MenuButtonHost : public SHostWnd {
public:
    MenuButtonHost() : SHostWnd(L"LAYOUT:XML_MENUBUTTON") {}
    BOOL _HandleEvent(EventArgs* evt) override {
        if (evt->GetID() == EventCmd::EventID && SStringW(evt->nameFrom) == L"btn_menu") {
            SMenuExFix menu;
            if (menu.LoadMenu(L"SMENU:XML_MENU_TEST", m_hWnd)) {
                SWindow* button = FindChildByName(L"btn_menu");
                CPoint at(button->GetWindowRect().left, button->GetWindowRect().bottom);
                ClientToScreen(&at);
                const guint timer = onShown(menu);
                chosen.push_back(menu.TrackPopupMenu(TPM_RETURNCMD, at.x, at.y, m_hWnd));
                if (!clicked) g_source_remove(timer);
            }
            return TRUE;
        }
        return SHostWnd::_HandleEvent(evt);
    }
    // Starts what the user does once the menu shows; answers its timer.
    std::function<guint(SMenuExFix&)> onShown;
    bool clicked = false;
    std::vector<int> chosen;
};
}  // namespace

TEST_F(MenuOnDisplay, AnItemClickedRightAfterAButtonOpenedTheMenuIsChosen) {
    MenuButtonHost owner;
    ASSERT_TRUE(owner.Create(nullptr, 0, 0, 0, 0));
    owner.SetWindowPos(nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    owner.ShowWindow(SW_SHOW);
    RunFor(500);
    CPoint button = owner.FindChildByName(L"btn_menu")->GetWindowRect().CenterPoint();
    owner.ClientToScreen(&button);
    struct Row {
        const char* name;
        bool focusFollowsPointer;  // as on a server without a window manager
        bool restFirst;            // the pointer rests on the item before the click
    } rows[] = {
        {"focus set, click at once", false, false},
        {"focus set, rest then click", false, true},
        {"focus follows pointer, click at once", true, false},
        {"focus follows pointer, rest then click", true, true},
        {"focus follows pointer, click at once again", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.focusFollowsPointer) menu_display::XFocusFollowsPointer();
        owner.clicked = false;
        owner.onShown = [&row, &owner](SMenuExFix& menu) {
            return Every(5, [&menu, &row, &owner] {
                if (!menu.IsWindowVisible()) return false;
                CPoint pt = menu.GetMenuItem(101, MF_BYCOMMAND)->GetWindowRect().CenterPoint();
                menu.ClientToScreen(&pt);
                if (row.restFirst) {
                    XMove(pt);
                    RunFor(300);
                }
                XClick(pt);
                owner.clicked = true;
                return true;
            });
        };
        const size_t before = owner.chosen.size();
        XClick(button);
        ASSERT_TRUE(WaitUntil([&] { return owner.chosen.size() == before + 1; }, 5000));
        EXPECT_TRUE(owner.clicked);
        EXPECT_EQ(owner.chosen.back(), 101);
        RunFor(100);
    }
    owner.DestroyWindow();
}
