// The popup menu (keyboard, hot keys, submenus, placement, its loop's
// endings) and the tray icon with its menu.
#include <gtest/gtest.h>

#include "desktop/uicontrol/smenuexfix.h"
#include "desktop/uicontrol/smenuplace.h"
#include "desktop/uicontrol/sshellnotifyicon.h"
#include "uicontrol_fixture.h"

using namespace SOUI;

namespace {

class Menu : public UiControlTest {
protected:
    void SetUp() override {
        UiControlTest::SetUp();
        ASSERT_TRUE(owner.Create(nullptr, 100, 100, 0, 0));
        owner.ShowWindow(SW_SHOW);
        GetOffscreenTray().Reset();
    }
    void TearDown() override {
        owner.DestroyWindow();
        UiControlTest::TearDown();
    }

    // A window that records the commands and notices it gets.
    class COwner : public SHostWnd {
    public:
        COwner() : SHostWnd(L"LAYOUT:XML_SCALE") {}
        std::vector<WPARAM> commands;
        std::vector<UINT> messages;
        bool takeTrayNotices = false;
        BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r, DWORD id) override {
            if (msg == WM_COMMAND) {
                commands.push_back(wp);
                return TRUE;
            }
            if (msg == WM_TRAY_SHOWMAIN || msg == WM_INITMENUPOPUP) messages.push_back(msg);
            if (msg == WM_ICONNOTIFY && takeTrayNotices) {
                messages.push_back(msg);
                return TRUE;
            }
            return SHostWnd::ProcessWindowMessage(h, msg, wp, lp, r, id);
        }
    } owner;

    // Keys queued before the menu runs reach its loop in order.
    static void Keys(std::initializer_list<UINT> keys) {
        for (UINT k : keys) SInput::Key(k);
    }
};

}  // namespace

TEST(MenuPlace, PointsAreAlignedAndKeptOnTheMonitor) {
    const CRect mon(0, 0, 1920, 1040);
    struct Case {
        CSize sz;
        CPoint pt;
        UINT flags;
        bool sub;
        CRect parent;
        CPoint want;
    } cases[] = {
        {{134, 60}, {1900, 100}, 0, false, {}, {1766, 100}},  // opens to the left
        {{120, 60}, {500, 400}, TPM_RIGHTALIGN | TPM_BOTTOMALIGN, false, {}, {380, 340}},
        {{120, 60}, {500, 400}, TPM_CENTERALIGN | TPM_VCENTERALIGN, false, {}, {440, 370}},
        {{120, 60}, {500, 1020}, 0, false, {}, {500, 960}},                         // above the point
        {{150, 100}, {1880, 1000}, 0, true, {1700, 900, 1880, 1040}, {1550, 940}},  // left of the parent,
                                                                                    // pushed up
        {{150, 100}, {600, 300}, 0, true, {450, 280, 600, 400}, {600, 300}},
    };
    for (const Case& c : cases) {
        CRect rc = PlaceMenu(c.sz, c.pt, c.flags, mon, c.sub, 0, c.parent);
        EXPECT_EQ(rc.TopLeft(), c.want) << c.pt.x << "," << c.pt.y;
        EXPECT_EQ(rc.Size(), c.sz);
    }
}

TEST_F(Menu, LoadingByTypeAndName) {
    SMenuExFix a, b, c, d;
    EXPECT_TRUE(a.LoadMenu(L"SMENU:XML_MENU_TRAY"));
    EXPECT_TRUE(b.LoadMenu(L"XML_MENU_TRAY"));  // type SMENUEX: another resource
    EXPECT_NE(a.GetMenuItem(511, MF_BYCOMMAND), nullptr);
    EXPECT_EQ(b.GetMenuItem(511, MF_BYCOMMAND), nullptr);
    EXPECT_NE(b.GetMenuItem(901, MF_BYCOMMAND), nullptr);
    EXPECT_TRUE(c.LoadMenu(L"SMENU:XML_MENU_TEST:extra"));
    EXPECT_FALSE(d.LoadMenu(L"SMENU:XML_MENU_BAD"));
    SMenuExFix e;
    EXPECT_FALSE(e.LoadMenu(L"SMENU:NO_SUCH_MENU"));
    EXPECT_EQ(e.TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd), -1);
}

TEST_F(Menu, KeyboardChoosesSkippingSeparatorsAndDisabledItems) {
    struct Case {
        std::vector<UINT> keys;
        int id;
    } cases[] = {
        {{VK_DOWN, VK_RETURN}, 101},
        {{VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, 104},
        {{VK_UP, VK_RETURN}, 104},                               // from the end
        {{VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, 101},  // wraps
        {{VK_ESCAPE}, 0},
        {{'Q'}, 104},  // hot key "q"
        {{'O'}, 101},
        {{VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN}, 201},  // into the submenu
        {{VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN}, 202},
        {{VK_DOWN, VK_DOWN, VK_RIGHT, VK_LEFT, VK_DOWN, VK_RETURN}, 104},  // back out
    };
    for (const Case& c : cases) {
        SMenuExFix menu;
        ASSERT_TRUE(menu.LoadMenu(L"SMENU:XML_MENU_TEST", owner.m_hWnd));
        for (UINT k : c.keys) SInput::Key(k);
        EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 300, 200, owner.m_hWnd), c.id) << c.keys.size();
    }
    // Without TPM_RETURNCMD the id goes to the owner; Esc sends 0.
    SMenuExFix menu;
    ASSERT_TRUE(menu.LoadMenu(L"SMENU:XML_MENU_TEST", owner.m_hWnd));
    Keys({VK_ESCAPE});
    EXPECT_EQ(menu.TrackPopupMenu(0, 300, 200, owner.m_hWnd), 1);
    ASSERT_EQ(owner.commands.size(), 1u);
    EXPECT_EQ(owner.commands[0], 0u);
    EXPECT_FALSE(menu.IsWindowVisible());
}

TEST_F(Menu, HoverOpensTheSubmenuAfterHalfASecondInsideTheWorkArea) {
    SMenuExFix menu;
    ASSERT_TRUE(menu.LoadMenu(L"SMENU:XML_MENU_TEST", owner.m_hWnd));
    SMenuExItemFix* more = menu.GetMenuItem(103, MF_BYCOMMAND);
    ASSERT_TRUE(more && more->GetSubMenu());
    SMenuExFix* sub = more->GetSubMenu();
    IdleScript script;
    int opened400 = -1, opened600 = -1;
    auto over = [&] {
        CPoint pt = more->GetWindowRect().CenterPoint();
        menu.ClientToScreen(&pt);
        return pt;
    };
    script.Then([&] { SInput::MouseMove(over()); });
    script.Then([&] { clock.Advance(400); });
    script.Then([&] { opened400 = sub->IsWindowVisible(); });
    script.Then([&] { clock.Advance(200); });
    script.Then([&] { opened600 = sub->IsWindowVisible(); });
    script.Then([&] {
        CRect rc;
        sub->GetWindowRect(&rc);
        EXPECT_TRUE(CRect(0, 0, 1920, 1040).PtInRect(rc.BottomRight() - CPoint(1, 1)));
        menu.RenderToPng(PngPath("menu_100.png"));
        sub->RenderToPng(PngPath("submenu_100.png"));
        // A click on a submenu item ends the run with its id.
        SMenuExItemFix* first = sub->GetMenuItem(201, MF_BYCOMMAND);
        CPoint pt = first->GetWindowRect().CenterPoint();
        sub->ClientToScreen(&pt);
        SInput::Click(pt);
    });
    // Near the bottom right corner: the menu and its submenu open inside.
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 1900, 1030, owner.m_hWnd), 201);
    EXPECT_EQ(opened400, 0);
    EXPECT_EQ(opened600, 1);
    // WM_INITMENUPOPUP for the menu and for the submenu.
    EXPECT_EQ(std::count(owner.messages.begin(), owner.messages.end(), WM_INITMENUPOPUP), 2);
}

TEST_F(Menu, OutsidePressEndsWithZeroAndAForegroundChangeWithMinusOne) {
    {
        SMenuExFix menu;
        ASSERT_TRUE(menu.LoadMenu(L"SMENU:XML_MENU_TEST", owner.m_hWnd));
        IdleScript script;
        script.Then([&] { SInput::Click(CPoint(150, 150)); });  // on the owner, outside the menu
        EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 300, 200, owner.m_hWnd), 0);
    }
    {
        CTestHost other(L"LAYOUT:XML_SCALE");
        ASSERT_TRUE(other.Create(nullptr, 1200, 600, 0, 0));
        SMenuExFix menu;
        ASSERT_TRUE(menu.LoadMenu(L"SMENU:XML_MENU_TEST", owner.m_hWnd));
        IdleScript script;
        script.Then([&] { NotifyForegroundChanged(other.m_hWnd); });
        EXPECT_EQ(menu.TrackPopupMenu(0, 300, 200, owner.m_hWnd), 1);
        ASSERT_FALSE(owner.commands.empty());
        EXPECT_EQ(owner.commands.back(), 0xFFFFu);  // -1 in the low 16 bits
        other.DestroyWindow();
    }
}

TEST_F(Menu, SizesAndScale) {
    SMenuExFix menu;
    ASSERT_TRUE(menu.LoadMenu(L"SMENU:XML_MENU_TEST", owner.m_hWnd));
    Keys({VK_ESCAPE});
    menu.TrackPopupMenu(TPM_RETURNCMD, 300, 200, owner.m_hWnd, 150);
    CRect rc;
    menu.GetWindowRect(&rc);
    menu.RenderToPng(PngPath("menu_150.png"));
    // minWidth 100dp at 150 %; four items of 28dp and a separator.
    EXPECT_GE(rc.Width(), 150);
    EXPECT_LT(rc.Width(), 2000);  // the separator does not widen it
    SMenuExItemFix* open = menu.GetMenuItem(101, MF_BYCOMMAND);
    EXPECT_EQ(open->GetWindowRect().Height(), 42);
    EXPECT_EQ(menu.GetMenuRoot()->GetScale(), 150);
    // Items draw their text in the root's colours: the darkest pixel of an
    // enabled item is the root's #333333, of a disabled one its #bbbbbb.
    auto darkest = [&](SMenuExItemFix* item) {
        IRenderTarget* rt = menu.GetMemRenderTarget();
        CRect r = item->GetWindowRect();
        int best = 255 * 3;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                COLORREF p = rt->GetPixel(x, y);
                best = std::min(best, GetRValue(p) + GetGValue(p) + GetBValue(p));
            }
        return best / 3;
    };
    EXPECT_NEAR(darkest(open), 0x33, 12);
    EXPECT_NEAR(darkest(menu.GetMenuItem(102, MF_BYCOMMAND)), 0xbb, 12);
    // Editing: insert before an item, check, delete.
    EXPECT_TRUE(menu.InsertMenu(104, MF_BYCOMMAND, 105, L"Inserted"));
    SMenuExItemFix* ins = menu.GetMenuItem(105, MF_BYCOMMAND);
    ASSERT_TRUE(ins);
    EXPECT_EQ(ins->GetWindow(GSW_NEXTSIBLING), menu.GetMenuItem(104, MF_BYCOMMAND));
    EXPECT_TRUE(menu.CheckMenuItem(105, MF_CHECKED));
    EXPECT_TRUE(ins->IsCheckItem());
    EXPECT_TRUE(menu.DeleteMenu(105, MF_BYCOMMAND));
    EXPECT_EQ(menu.GetMenuItem(105, MF_BYCOMMAND), nullptr);
    EXPECT_EQ(menu.GetMenuItem(-1, MF_BYPOSITION), nullptr);
}

TEST_F(Menu, TrayIconAddsClicksOpensItsMenuAndComesBackAfterARestart) {
    CTestHost* host = nullptr;
    // The icon belongs to the owner window's layout.
    class CTrayHost : public SHostWnd {
    public:
        CTrayHost() : SHostWnd(L"LAYOUT:XML_TRAYHOST") {}
        std::vector<WPARAM> commands;
        int shows = 0;
        BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r, DWORD id) override {
            if (msg == WM_COMMAND) {
                commands.push_back(wp);
                return TRUE;
            }
            if (msg == WM_TRAY_SHOWMAIN) ++shows;
            return SHostWnd::ProcessWindowMessage(h, msg, wp, lp, r, id);
        }
    } tray;
    (void)host;
    ASSERT_TRUE(tray.Create(nullptr, 50, 50, 0, 0));
    tray.ShowWindow(SW_SHOW);
    auto* icon = tray.FindChildByName2<SShellNotifyIcon>(L"tray_main");
    ASSERT_TRUE(icon && icon->GetNotifyWnd());
    HWND hidden = icon->GetNotifyWnd()->m_hWnd;
    auto icons = GetOffscreenTray().Icons();
    ASSERT_EQ(icons.size(), 1u);
    const auto& shown = icons.begin()->second;
    EXPECT_EQ(icons.begin()->first, std::make_pair(hidden, kTrayIconId));
    EXPECT_EQ(shown.callback, WM_ICONNOTIFY);
    EXPECT_EQ(shown.tip, SStringW(L"岚柯智慧打印"));
    ASSERT_TRUE(shown.icon);
    EXPECT_EQ(shown.icon->Width(), 16);
    EXPECT_EQ(icon->GetMenuKind(), SShellNotifyIcon::MenuFix);

    // A left press posts 1030 once; a double click only answers 1.
    GetOffscreenTray().Press(hidden, kTrayIconId, WM_LBUTTONDOWN);
    GetOffscreenTray().Press(hidden, kTrayIconId, WM_LBUTTONDBLCLK);
    Pump();
    EXPECT_EQ(tray.shows, 1);
    EXPECT_EQ(icon->GetNotifyWnd()->SendMessage(WM_ICONNOTIFY, kTrayIconId, WM_LBUTTONDBLCLK), 1);

    // A right press opens the menu at the cursor; the choice reaches the
    // owner as WM_COMMAND through the hidden window.
    SVirtualScreen::SetCursorPos(CPoint(1800, 1030));
    GetOffscreenTray().Press(hidden, kTrayIconId, WM_RBUTTONDOWN);
    Keys({VK_DOWN, VK_DOWN, VK_RETURN});
    Pump();
    ASSERT_EQ(tray.commands.size(), 1u);
    EXPECT_EQ(tray.commands[0], 512u);

    // An empty tip after loading changes nothing; a new one is sent.
    int modifies = GetOffscreenTray().Calls(NIM_MODIFY);
    EXPECT_EQ(icon->SetAttribute(L"tip", L"", FALSE), S_FALSE);
    EXPECT_EQ(GetOffscreenTray().Calls(NIM_MODIFY), modifies);
    EXPECT_EQ(icon->SetAttribute(L"tip", L"Zarix Printer - printing", FALSE), S_OK);
    EXPECT_EQ(GetOffscreenTray().Calls(NIM_MODIFY), modifies + 1);

    // The tray restarts: the icon is added again without the owner's help.
    GetOffscreenTray().Restart();
    EXPECT_EQ(GetOffscreenTray().Icons().size(), 1u);

    // The window goes: the icon goes with it.
    tray.DestroyWindow();
    Pump();
    EXPECT_TRUE(GetOffscreenTray().Icons().empty());
}

TEST_F(Menu, TrayAttributesAndAnOwnerThatTakesTheNotices) {
    class CHost : public SHostWnd {
    public:
        CHost() : SHostWnd(L"LAYOUT:XML_SCALE") {}
        int notices = 0;
        BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r, DWORD id) override {
            if (msg == WM_ICONNOTIFY) {
                ++notices;
                return TRUE;
            }
            return SHostWnd::ProcessWindowMessage(h, msg, wp, lp, r, id);
        }
    } host;
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0));
    ASSERT_TRUE(host.GetRoot()->CreateChildren(
        SStringW(L"<shellnotifyicon name='t' ico='ICON_LOGO_16:16;ICON_LOGO:32' deficoidx='3' "
                 L"menu='SMENU:XML_MENU_PLAIN' tip='x'/>")));
    auto* icon = host.FindChildByName2<SShellNotifyIcon>(L"t");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->GetIconCount(), 2u);
    EXPECT_EQ(icon->GetDefIconIndex(), 0);  // 3 of two icons
    EXPECT_EQ(icon->GetMenuKind(), SShellNotifyIcon::MenuToolkit);
    EXPECT_EQ(icon->SetAttribute(L"menu", L"SMENU:XML_MENU_BAD", FALSE), S_OK);
    EXPECT_EQ(icon->GetMenuKind(), SShellNotifyIcon::MenuNone);
    EXPECT_EQ(icon->SetAttribute(L"menu", L"SMENU:MISSING", FALSE), S_FALSE);
    EXPECT_EQ(icon->SetAttribute(L"ico", L"NO_SUCH_ICON", FALSE), S_FALSE);
    HWND hidden = icon->GetNotifyWnd()->m_hWnd;
    GetOffscreenTray().Press(hidden, kTrayIconId, WM_RBUTTONDOWN);
    Pump();
    EXPECT_EQ(host.notices, 1);  // the owner's map took it: no menu
    host.DestroyWindow();
}

// On a desktop the icon goes to the toolkit's tray.  An indicator that shows
// its own menu gets the menu's entries, translated, with the icon; a chosen
// entry comes back as WM_COMMAND at the owner.
// The hidden window of the icon goes with its owner at once: at the
// program's end no loop runs any more to deliver a posted close.  Also when
// the owner goes from inside one of the hidden window's own messages (the
// tray menu's "Quit").
TEST_F(Menu, TheTrayIconsHiddenWindowGoesWithItsOwnerAtOnce) {
    class CTrayHost : public SHostWnd {
    public:
        CTrayHost() : SHostWnd(L"LAYOUT:XML_TRAYHOST") {}
        BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r, DWORD id) override {
            if (msg == WM_COMMAND && wp == 512) {
                DestroyWindow();
                return TRUE;
            }
            return SHostWnd::ProcessWindowMessage(h, msg, wp, lp, r, id);
        }
    };
    for (bool fromMenu : {false, true}) {
        SCOPED_TRACE(fromMenu ? "quit from the tray menu" : "owner destroyed, no loop after");
        CTrayHost tray;
        ASSERT_TRUE(tray.Create(nullptr, 50, 50, 0, 0));
        auto* icon = tray.FindChildByName2<SShellNotifyIcon>(L"tray_main");
        ASSERT_TRUE(icon && icon->GetNotifyWnd());
        HWND hidden = icon->GetNotifyWnd()->m_hWnd;
        ASSERT_TRUE(IsWindow(hidden));
        if (fromMenu) {
            ::SOUI::SendMessage(hidden, WM_COMMAND, 512, 0);
        } else {
            tray.DestroyWindow();
        }
        EXPECT_FALSE(tray.IsWindow());
        EXPECT_FALSE(IsWindow(hidden));  // without running the loop
        EXPECT_TRUE(GetOffscreenTray().Icons().empty());
    }
}

TEST_F(Menu, TheToolkitsTrayGetsTheWholeIconAndTheMenuEntries) {
    class CFakeTray : public ITrayIconService {
    public:
        std::vector<STrayIcon> adds, modifies;
        std::vector<std::pair<HWND, UINT>> deletes;
        bool Add(const STrayIcon& icon) override {
            adds.push_back(icon);
            return true;
        }
        bool Modify(const STrayIcon& icon) override {
            modifies.push_back(icon);
            return true;
        }
        bool Delete(HWND hWnd, UINT id) override {
            deletes.emplace_back(hWnd, id);
            return true;
        }
        unsigned Caps() const override { return kOwnMenu | kTip; }
    } fake;
    SetTrayIconService(&fake);
    struct Restore {
        ~Restore() { SetTrayIconService(nullptr); }
    } restore;
    class CTrayHost : public SHostWnd {
    public:
        CTrayHost() : SHostWnd(L"LAYOUT:XML_TRAYHOST") {}
        std::vector<WPARAM> commands;
        BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r, DWORD id) override {
            if (msg == WM_COMMAND) {
                commands.push_back(wp);
                return TRUE;
            }
            return SHostWnd::ProcessWindowMessage(h, msg, wp, lp, r, id);
        }
    } tray;
    int offscreenAdds = GetOffscreenTray().Calls(NIM_ADD);
    ASSERT_TRUE(tray.Create(nullptr, 50, 50, 0, 0));
    auto* icon = tray.FindChildByName2<SShellNotifyIcon>(L"tray_main");
    ASSERT_TRUE(icon && icon->GetNotifyWnd());
    HWND hidden = icon->GetNotifyWnd()->m_hWnd;
    EXPECT_EQ(GetOffscreenTray().Calls(NIM_ADD), offscreenAdds);
    ASSERT_EQ(fake.adds.size(), 1u);
    const STrayIcon& added = fake.adds[0];
    EXPECT_EQ(added.hWnd, hidden);
    EXPECT_EQ(added.id, kTrayIconId);
    EXPECT_EQ(added.callbackMsg, WM_ICONNOTIFY);
    EXPECT_EQ(added.tip, SStringW(L"岚柯智慧打印"));
    ASSERT_TRUE(added.icon);
    ASSERT_EQ(added.menu.size(), 2u);
    EXPECT_EQ(added.menu[0].id, 511u);
    EXPECT_EQ(added.menu[0].text, SStringW(L"打开"));
    EXPECT_EQ(added.menu[1].id, 512u);
    EXPECT_EQ(added.menu[1].text, SStringW(L"退出"));
    // A new tip: the toolkit hears the whole icon, picture and menu kept.
    EXPECT_EQ(icon->SetAttribute(L"tip", L"Zarix Printer - printing", FALSE), S_OK);
    ASSERT_EQ(fake.modifies.size(), 1u);
    EXPECT_EQ(fake.modifies[0].tip, SStringW(L"Zarix Printer - printing"));
    EXPECT_TRUE(fake.modifies[0].icon);
    EXPECT_EQ(fake.modifies[0].callbackMsg, WM_ICONNOTIFY);
    EXPECT_EQ(fake.modifies[0].menu.size(), 2u);
    // Another menu is sent to the shown icon at once.
    EXPECT_EQ(icon->SetAttribute(L"menu", L"SMENU:XML_MENU_PLAIN", FALSE), S_OK);
    ASSERT_EQ(fake.modifies.size(), 2u);
    EXPECT_FALSE(fake.modifies[1].menu.empty());
    EXPECT_NE(fake.modifies[1].menu[0].id, 511u);
    // The tray's menu chose "Open" (the left press of an indicator).
    ::SOUI::PostMessage(hidden, WM_COMMAND, 511, 0);
    Pump();
    ASSERT_EQ(tray.commands.size(), 1u);
    EXPECT_EQ(tray.commands[0], 511u);
    tray.DestroyWindow();
    Pump();
    ASSERT_EQ(fake.deletes.size(), 1u);
    EXPECT_EQ(fake.deletes[0], std::make_pair(hidden, kTrayIconId));
}
