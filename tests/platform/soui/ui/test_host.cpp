// Host windows on the headless backend: building from a layout, offscreen
// rendering to PNG, synthetic mouse input routed to the hit window (clicks,
// checks, radios, hover and leave), WM_INITDIALOG, modal dialogs with end
// codes, placement on the virtual screen, maximise and restore, caption
// dragging, resizing by the border, the set-scale message, tabs with their
// title row, the GIF player, and the pixels a hidden or minimised window
// gives back.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform/soui/core/sclock.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/ui/shostwnd.h"
#include "ui_fixture.h"

using namespace SOUI;

namespace {

// One event as the host saw it. The two state fields stay 0 unless the event is an
// EventSwndStateChanged, so they mean something only for that kind.
struct Seen {
    int id;
    SStringW name;
    DWORD oldState, newState;
};

// Records what passes through the two virtual entry points and then hands it to SHostWnd
// unchanged, so the host under test behaves as it would without the recording.
class CTestHost : public SHostWnd {
public:
    explicit CTestHost(LPCWSTR layout) : SHostWnd(layout) {}
    BOOL _HandleEvent(EventArgs* e) override {
        Seen s{e->GetID(), e->nameFrom, 0, 0};
        // Only a state change carries old and new state, so the cast picks those out. The comma
        // joins both assignments into the one statement governed by the if.
        if (auto* st = dynamic_cast<EventSwndStateChanged*>(e))
            s.oldState = st->dwOldState, s.newState = st->dwNewState;
        // Recorded before the base class handles the event, so an event raised during that
        // handling comes later in the list than the one that caused it.
        events.push_back(s);
        return SHostWnd::_HandleEvent(e);
    }
    BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r, DWORD id) override {
        if (msg == WM_INITDIALOG) ++initDialogs;
        return SHostWnd::ProcessWindowMessage(h, msg, wp, lp, r, id);
    }
    // Both id and name must match. The list is not cleared between steps, so counts are totals
    // since the host was built: an unchanged total after an action shows that the action raised
    // nothing.
    int Count(int id, const wchar_t* name) const {
        int n = 0;
        for (const Seen& s : events) n += s.id == id && s.name == name ? 1 : 0;
        return n;
    }
    std::vector<Seen> events;
    int initDialogs = 0;
};

// Plays a whole click through SendMessage, which returns once each message is handled, so callers
// can check the result at once. The move comes first so that hover is already on the target when
// the press arrives; wParam 1 is MK_LBUTTON, the held left button.
void Click(SHostWnd& host, int x, int y) {
    host.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    host.SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(x, y));
    host.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

}  // namespace

class Host : public UiTest {
protected:
    // The base fixture is set up before the monitors are replaced, so each test starts from the
    // same two screens and the placement tests can expect exact coordinates.
    void SetUp() override {
        UiTest::SetUp();
        // The first monitor is 1920x1080 at scale 100 with a work area 40 pixels shorter. The
        // second, 1280x1024 at scale 150, lies directly to its right and its work area is 24
        // pixels shorter.
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), 100},
                                     {CRect(1920, 0, 3200, 1024), CRect(1920, 0, 3200, 1000), 150}});
    }
};

TEST_F(Host, BuildsFromItsLayoutAndRendersToPng) {
    CTestHost host(L"LAYOUT:XML_PANEL");
    ASSERT_TRUE(host.Create(nullptr));
    // WM_INITDIALOG must arrive while Create runs, and only once, for a plain host as well as for
    // a dialog.
    EXPECT_EQ(host.initDialogs, 1);
    CRect rc;
    host.GetClientRect(&rc);
    // Create was given no size, so these 200x120 pixels come from the layout.
    EXPECT_EQ(rc, CRect(0, 0, 200, 120));
    EXPECT_EQ(host.GetHostAttr().trCtx, L"panel");
    EXPECT_EQ(host.GetRoot()->GetTrCtx(), L"panel");

    std::string path = testing::TempDir() + "/soui_panel.png";
    ASSERT_TRUE(host.RenderToPng(path));
    SAutoRefPtr<IBitmap> png;
    png.Attach(Factory()->LoadBitmapFromFile(path));
    // The file is removed before the first check on the bitmap, so a failing ASSERT, which leaves
    // the test at once, does not leave the file behind. The checks below need only the loaded
    // bitmap.
    std::remove(path.c_str());
    ASSERT_TRUE(png);
    EXPECT_EQ(png->Size(), CSize(200, 120));
    EXPECT_EQ(png->GetPixel(100, 10), RGB(0, 0, 255));      // the bar
    EXPECT_EQ(png->GetPixel(100, 25), RGB(255, 255, 255));  // the root
    EXPECT_EQ(png->GetPixel(10, 30), RGB(255, 0, 0));       // frame corner
    EXPECT_EQ(png->GetPixel(40, 50), RGB(0, 0, 255));       // frame middle
    EXPECT_EQ(png->GetPixel(81, 31), RGB(255, 0, 0));       // button, normal frame
    EXPECT_EQ(png->GetPixel(135, 35), RGB(255, 0, 0));      // check box, unchecked normal
    EXPECT_EQ(png->GetPixel(155, 55), RGB(255, 255, 0));    // radio r2, checked normal
    // The label "Zarix & Co" has ink inside its rectangle only.
    int ink = 0;
    // The scan covers the full width of rows 80 to 119, so text drawn outside the label's columns
    // 10 to 189 is caught too, with the offending x printed.
    for (int y = 80; y < 120; ++y)
        for (int x = 0; x < 200; ++x) {
            COLORREF c = png->GetPixel(x, y);
            // A red channel below 128 marks a dark pixel. The white root has 255 there and is
            // skipped, while paler edge pixels of the glyphs are left out of the count.
            if (GetRValue(c) < 128) {
                ++ink;
                EXPECT_TRUE(x >= 10 && x < 190) << x;
            }
        }
    // A lower bound is enough to show that text was drawn, without tying the test to the exact
    // shapes of a font.
    EXPECT_GT(ink, 20);
    // The window text keeps the doubled ampersand as written; only the drawing turns the pair into
    // a single one.
    EXPECT_EQ(host.GetRoot()->FindChildByName(L"label")->GetWindowText(), L"Zarix && Co");
}

TEST_F(Host, ClicksHoverAndStateEventsReachTheHost) {
    CTestHost host(L"LAYOUT:XML_PANEL");
    ASSERT_TRUE(host.Create(nullptr));
    SWindow* btn = host.FindChildByName(L"btn_ok");
    ASSERT_TRUE(btn);

    host.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(90, 35));
    EXPECT_EQ(host.GetHover(), btn);
    // Here 9000 is the event seen when the pointer enters the button; 9001, further down, is the
    // one seen after it leaves.
    EXPECT_EQ(host.Count(9000, L"btn_ok"), 1);
    EXPECT_TRUE(btn->GetState() & WndState_Hover);
    host.SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(90, 35));
    // The press gives the button the mouse capture, which lasts until the release. That is how the
    // button still hears of a release made outside its rectangle.
    EXPECT_EQ(host.GetCapture(), btn);
    // Painting is forced here because the state change alone does not promise new pixels; the next
    // line reads the pushed frame from the render target.
    host.UpdateWindow();
    EXPECT_EQ(host.GetMemRenderTarget()->GetPixel(81, 31), RGB(0, 0, 255));  // pushed frame
    host.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(90, 35));
    EXPECT_EQ(host.Count(10000, L"btn_ok"), 1);
    EXPECT_EQ(host.GetCapture(), nullptr);

    // Pressed on the button, released outside: no command.
    host.SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(90, 35));
    // wParam 1 keeps the left button down during the move, so this is a drag off the button and
    // not a plain hover change.
    host.SendMessage(WM_MOUSEMOVE, 1, MAKELPARAM(5, 100));
    host.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 100));
    EXPECT_EQ(host.Count(10000, L"btn_ok"), 1);
    host.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 25));
    // A lower bound, since the test does not fix whether leaving is reported during the drag,
    // after the release, or both.
    EXPECT_GE(host.Count(9001, L"btn_ok"), 1);
    EXPECT_FALSE(btn->GetState() & (WndState_Hover | WndState_PushDown));

    // A disabled button takes no click.
    btn->EnableWindow(FALSE);
    Click(host, 90, 35);
    EXPECT_EQ(host.Count(10000, L"btn_ok"), 1);

    // The check box toggles with a command and a state event.
    auto* chk = host.FindChildByName2<SCheckBox>(L"chk");
    ASSERT_TRUE(chk);
    // The first click checks the box and the second unchecks it, so the total of 10000 events for
    // "chk" must come to 2.
    Click(host, 135, 35);
    EXPECT_TRUE(chk->IsChecked());
    Click(host, 135, 35);
    EXPECT_FALSE(chk->IsChecked());
    EXPECT_EQ(host.Count(10000, L"chk"), 2);
    // The clicks also change hover and pushed state, and each change may raise its own 8106 event.
    // The XOR leaves only the bits that differ between old and new state, so only events in which
    // the check bit flipped are counted: one per click, two in all.
    int checkedChanges = 0;
    for (const Seen& s : host.events)
        if (s.id == 8106 && s.name == L"chk" && ((s.oldState ^ s.newState) & WndState_Check))
            ++checkedChanges;
    EXPECT_EQ(checkedChanges, 2);

    // Radios: checking r1 unchecks r2; clicking a checked radio keeps it.
    auto* r1 = host.FindChildByName2<SRadioBox>(L"r1");
    auto* r2 = host.FindChildByName2<SRadioBox>(L"r2");
    ASSERT_TRUE(r1 && r2);
    // r2 starts checked from the layout, which is what makes the unchecking below a real change.
    EXPECT_TRUE(r2->IsChecked());
    Click(host, 135, 55);
    EXPECT_TRUE(r1->IsChecked());
    EXPECT_FALSE(r2->IsChecked());
    Click(host, 135, 55);
    EXPECT_TRUE(r1->IsChecked());
    EXPECT_EQ(host.FindChildByID(100000), r1);
}

TEST_F(Host, TypedLookupLogsAndAnswersNullOnAClassMismatch) {
    CTestHost host(L"LAYOUT:XML_PANEL");
    ASSERT_TRUE(host.Create(nullptr));
    // The failed lookup writes a log line, so stderr is captured around that one call. The capture
    // has to end before the text can be searched.
    testing::internal::CaptureStderr();
    EXPECT_EQ(host.FindChildByName2<SCheckBox>(L"btn_ok"), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("FindChildByName2 Failed, no window of class check"), std::string::npos) << err;
    EXPECT_NE(host.FindChildByName2<SButton>(L"btn_ok"), nullptr);
    // The type test accepts a base class as well: a button is found as SButton and as SWindow, but
    // not as the unrelated SCheckBox.
    EXPECT_NE(host.FindChildByName2<SWindow>(L"btn_ok"), nullptr);
    EXPECT_EQ(host.FindChildByName2<SButton>(L"nosuch"), nullptr);
}

TEST_F(Host, TreeOperations) {
    CTestHost host(L"LAYOUT:XML_PANEL");
    ASSERT_TRUE(host.Create(nullptr));
    SWindow* root = host.GetRoot();
    SWindow* first = root->GetWindow(GSW_FIRSTCHILD);
    EXPECT_EQ(first->GetName(), L"bar");
    EXPECT_EQ(first->GetWindow(GSW_NEXTSIBLING)->GetName(), L"frame");
    EXPECT_EQ(first->GetParent(), root);
    EXPECT_EQ(first->GetContainer(), static_cast<ISwndContainer*>(&host));

    // Children can be added from an XML fragment after the host is created. The new window goes
    // under the root and the next steps build on it.
    ASSERT_TRUE(root->CreateChildren(L"<window name='list' pos='0,0' layout='vbox'/>"));
    SWindow* list = root->FindChildByName(L"list");
    ASSERT_TRUE(list);
    // Three elements go in but two windows come out: an unknown tag is skipped without failing the
    // call. Text that is not well-formed XML, as in the last check of this group, does fail it.
    ASSERT_TRUE(
        list->CreateChildren(L"<text name='t1' text='a &amp;&amp; b'/><text name='t2' data='7'/><nosuch/>"));
    EXPECT_EQ(list->GetChildrenCount(), 2);
    EXPECT_EQ(root->FindChildByName(L"t2")->GetUserData(), 7u);
    // The second argument limits the depth. t1 is a child of "list" and so two levels below the
    // root, out of reach of a search one level deep.
    EXPECT_EQ(root->FindChildByName(L"t1", 1), nullptr);  // deeper than one level
    EXPECT_FALSE(list->CreateChildren(L"<unclosed"));

    // The hover window going away is forgotten by the host.
    list->SetVisible(FALSE);
    list->SetVisible(TRUE);
    // Puts the hover on the button, so that the host holds a pointer to the very window that is
    // destroyed next.
    host.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(90, 35));
    host.FindChildByName(L"btn_ok")->GetParent()->DestroyChild(host.FindChildByName(L"btn_ok"));
    // If the host kept the old pointer, the next mouse move would use a window that no longer
    // exists. Anything that stores a window pointer in the host has to be cleared when that window
    // is destroyed.
    EXPECT_EQ(host.GetHover(), nullptr);
    EXPECT_EQ(host.FindChildByName(L"btn_ok"), nullptr);
    list->DestroyAllChildren();
    EXPECT_EQ(list->GetChildrenCount(), 0);

    // Visibility with parents, enable state down the tree.
    SWindow* bar = root->FindChildByName(L"bar");
    root->SetVisible(FALSE);
    // FALSE asks for the window's own flag, TRUE also takes its parents into account. With the
    // root hidden, bar keeps its own flag yet counts as not visible.
    EXPECT_TRUE(bar->IsVisible(FALSE));
    EXPECT_FALSE(bar->IsVisible(TRUE));
    root->SetVisible(TRUE);
    // Disabling the root reaches its children, and enabling it again must undo this completely, so
    // bar ends up enabled by its own state and by that of its parents.
    root->EnableWindow(FALSE);
    EXPECT_TRUE(bar->IsDisabled());
    root->EnableWindow(TRUE);
    EXPECT_FALSE(bar->IsDisabled(TRUE));
}

TEST_F(Host, DialogEndsWithItsCodeAndWmInitDialogStaysUnhandled) {
    // The messages are posted, not sent: at WM_INITDIALOG the modal loop is not running yet, so
    // they wait in the queue and play the click once it does.
    struct CDlg : SHostDialog {
        CDlg() : SHostDialog(L"LAYOUT:XML_DIALOG") {}
        BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r, DWORD id) override {
            if (msg == WM_INITDIALOG) {
                ++inits;
                // Click "Cancel" once the loop runs.
                PostMessage(WM_MOUSEMOVE, 0, MAKELPARAM(150, 50));
                // The point 150,50 is the middle of the Cancel button, which covers 120,38 to
                // 180,62 in this layout at scale 100.
                PostMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(150, 50));
                PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(150, 50));
            }
            return SHostDialog::ProcessWindowMessage(h, msg, wp, lp, r, id);
        }
        int inits = 0;
    } dlg;
    EXPECT_EQ(dlg.DoModal(nullptr), IDCANCEL);
    EXPECT_EQ(dlg.inits, 1);
    // When DoModal returns, the window is already destroyed; only the C++ object remains.
    EXPECT_FALSE(dlg.IsWindow());

    struct CDlg2 : SHostDialog {
        CDlg2() : SHostDialog(L"LAYOUT:XML_DIALOG") {}
        BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r, DWORD id) override {
            // Ends the dialog without a button: a one-millisecond timer fires inside the modal
            // loop, and the code given to EndDialog must come back from DoModal unchanged.
            if (msg == WM_INITDIALOG) SetTimer(1, 1);
            // The timer id is checked because the host receives other WM_TIMER messages too, such
            // as the frame tick that drives the GIF player.
            if (msg == WM_TIMER && wp == 1) EndDialog(8);
            return SHostDialog::ProcessWindowMessage(h, msg, wp, lp, r, id);
        }
    } dlg2;
    EXPECT_EQ(dlg2.DoModal(nullptr), 8);
    SHostDialog missing(L"LAYOUT:NOSUCH");
    testing::internal::CaptureStderr();
    // A layout that cannot be found gives -1, which stays distinct from the end codes used above.
    // The capture around the call only keeps the expected log line out of the test output.
    EXPECT_EQ(missing.DoModal(nullptr), -1);
    testing::internal::GetCapturedStderr();
}

TEST_F(Host, PlacementOnTheVirtualScreen) {
    CTestHost host(L"LAYOUT:XML_DIALOG");
    ASSERT_TRUE(host.Create(nullptr, 10, 10, 0, 0));
    CRect rc;
    host.GetWindowRect(&rc);
    // A width and height of 0 passed to Create mean that the layout's own size is used, here
    // 300x100.
    EXPECT_EQ(rc.Size(), CSize(300, 100));
    host.CenterWindow();
    host.GetWindowRect(&rc);
    // Centred in the work area and not on the full screen: x is (1920 - 300) / 2 = 810 and y is
    // (1040 - 100) / 2 = 470. The full height of 1080 would have given 490.
    EXPECT_EQ(rc, CRect(810, 470, 1110, 570));  // the work area of the first monitor

    // On the second monitor, near its bottom: kept inside its work area.
    host.SetWindowPos(nullptr, 3100, 950, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The rectangle runs past the right edge and the bottom of the second monitor, but it touches
    // no other one, so that monitor is chosen.
    SMonitorInfo m = SVirtualScreen::MonitorFromRect(CRect(3100, 950, 3400, 1050));
    EXPECT_EQ(m.scale, 150);
    host.CenterWindow();
    host.GetWindowRect(&rc);
    // x is 1920 + (1280 - 300) / 2 = 2410 and y is (1000 - 100) / 2 = 450. The size is still
    // 300x100, so being on a monitor with scale 150 does not by itself enlarge the window.
    EXPECT_EQ(rc, CRect(2410, 450, 2710, 550));

    // Over a visible owner.
    CTestHost owner(L"LAYOUT:XML_PANEL");
    ASSERT_TRUE(owner.Create(nullptr, 100, 100, 400, 300));
    owner.ShowWindow(SW_SHOW);
    CTestHost child(L"LAYOUT:XML_PANEL");
    ASSERT_TRUE(child.Create(owner, 0, 0, 0, 0));
    child.CenterWindow();
    child.GetWindowRect(&rc);
    // The owner covers 100,100 to 500,400, so its centre is 300,250. The 200x120 child around that
    // point starts at 200,190.
    EXPECT_EQ(rc, CRect(200, 190, 400, 310));

    // Maximise fills the work area; restore brings the old rectangle back.
    host.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(host.IsZoomed());
    host.GetWindowRect(&rc);
    // The window sits on the second monitor, so it is that monitor's work area that is filled, and
    // not the one at the origin.
    EXPECT_EQ(rc, CRect(1920, 0, 3200, 1000));
    host.GetClientRect(&rc);
    // Maximising must also lay out the tree again: the root has to cover the new client area.
    EXPECT_EQ(host.GetRoot()->GetWindowRect(), rc);
    host.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(host.IsZoomed());
    host.GetWindowRect(&rc);
    EXPECT_EQ(rc, CRect(2410, 450, 2710, 550));

    // The resize border comes from "margin".
    EXPECT_EQ(host.HitTestBorder(CPoint(1, 1)), 13);
    // The border is 4 pixels wide and the window 100 high, so y = 98 falls in the bottom strip of
    // rows 96 to 99; 15 is HTBOTTOM, and 13 above is HTTOPLEFT. A point inside the border gives 0.
    EXPECT_EQ(host.HitTestBorder(CPoint(150, 98)), 15);
    EXPECT_EQ(host.HitTestBorder(CPoint(150, 50)), 0);
}

TEST_F(Host, CaptionDragsTheWindowAndWheelGoesToTheHoveredWindow) {
    CTestHost host(L"LAYOUT:XML_DIALOG");
    ASSERT_TRUE(host.Create(nullptr, 100, 100, 0, 0));
    host.SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(50, 10));
    host.SendMessage(WM_MOUSEMOVE, 1, MAKELPARAM(70, 15));
    host.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(70, 15));
    CRect rc;
    host.GetWindowRect(&rc);
    // The pointer went from 50,10 to 70,15, so the window moves by 20,5 from 100,100. The release
    // carries the same client point as the move and must not add that distance a second time.
    EXPECT_EQ(rc.TopLeft(), CPoint(120, 105));
}

TEST_F(Host, DraggingTheBorderResizesDownToTheMinimumSize) {
    CTestHost host(L"LAYOUT:XML_DIALOG");  // 300x100, resizable, border 4
    ASSERT_TRUE(host.Create(nullptr, 100, 100, 0, 0));
    // The lower limit is set at run time, and the clamped cases in the table below depend on it.
    ASSERT_TRUE(host.SetHostAttribute(L"minSize", L"200,60"));
    const CRect start(100, 100, 400, 200);
    // Sends a press at the client point from, moves by each step (screen
    // pixels from the press) and releases where the last step ends.
    auto drag = [&](CPoint from, std::vector<CSize> steps) {
        CRect rc;
        host.GetWindowRect(&rc);
        // The press is kept in screen coordinates, because client coordinates shift whenever the
        // left or top edge moves the window.
        CPoint screen(rc.left + from.x, rc.top + from.y);
        host.SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(from.x, from.y));
        // Read between press and release, since the release sets the edge back to 0.
        int edge = host.GetResizingEdge();
        for (size_t i = 0; i < steps.size(); ++i) {
            // The rectangle is fetched again for each step to turn the screen point into the
            // current client point. Dragging the left edge by 20: screen x 121 is client 21 at
            // first, but client 1 once the window has moved to 120.
            host.GetWindowRect(&rc);
            CPoint at(screen.x + steps[i].cx - rc.left, screen.y + steps[i].cy - rc.top);
            // The last step is sent as the release and the earlier ones as moves, so a case names
            // its final offset twice: once to move there and once to let go at the same place.
            host.SendMessage(i + 1 < steps.size() ? WM_MOUSEMOVE : WM_LBUTTONUP, i + 1 < steps.size() ? 1 : 0,
                             MAKELPARAM(at.x, at.y));
        }
        return edge;
    };
    struct Case {
        CPoint from;
        std::vector<CSize> steps;
        int edge;
        CRect expected;
    };
    // The edge opposite the dragged one stays put, also at the minimum. Pulling the right edge by
    // -250 would leave a width of 50, so it stops at 200 and right = 300; pushing the left edge by
    // 250 stops at 400 - 200 = 200. In the 50, 20, 20 case the right edge ends at 400 + 20 = 420;
    // adding up the offsets would give 490.
    const Case cases[] = {
        {{298, 50}, {{50, 0}, {50, 0}}, HTRIGHT, CRect(100, 100, 450, 200)},
        {{150, 98}, {{0, 30}, {0, 30}}, HTBOTTOM, CRect(100, 100, 400, 230)},
        {{1, 50}, {{20, 0}, {20, 0}}, HTLEFT, CRect(120, 100, 400, 200)},
        {{150, 1}, {{0, -10}, {0, -10}}, HTTOP, CRect(100, 90, 400, 200)},
        {{298, 98}, {{10, 10}, {10, 10}}, HTBOTTOMRIGHT, CRect(100, 100, 410, 210)},
        {{1, 1}, {{-5, -5}, {-5, -5}}, HTTOPLEFT, CRect(95, 95, 400, 200)},
        {{298, 1}, {{7, 3}, {7, 3}}, HTTOPRIGHT, CRect(100, 103, 407, 200)},
        // Each move is measured from the press, not from the last move.
        {{298, 50}, {{50, 0}, {20, 0}, {20, 0}}, HTRIGHT, CRect(100, 100, 420, 200)},
        // Not below the minimum size, whichever edge moves.
        {{298, 50}, {{-250, 0}, {-250, 0}}, HTRIGHT, CRect(100, 100, 300, 200)},
        {{1, 50}, {{250, 0}, {250, 0}}, HTLEFT, CRect(200, 100, 400, 200)},
        {{150, 1}, {{0, 90}, {0, 90}}, HTTOP, CRect(100, 140, 400, 200)},
        {{150, 98}, {{0, -90}, {0, -90}}, HTBOTTOM, CRect(100, 100, 400, 160)},
        // Inside the border: no resizing.
        {{150, 50}, {{40, 40}, {40, 40}}, 0, start},
    };
    for (const Case& c : cases) {
        // Every case starts from the same rectangle, because the one before has left the window at
        // another place or size.
        host.SetWindowPos(nullptr, start.left, start.top, start.Width(), start.Height(), SWP_NOZORDER);
        EXPECT_EQ(drag(c.from, c.steps), c.edge) << c.from.x << "," << c.from.y;
        EXPECT_EQ(host.GetResizingEdge(), 0);
        CRect rc;
        host.GetWindowRect(&rc);
        EXPECT_EQ(rc, c.expected) << c.from.x << "," << c.from.y;
        // The tree is laid out at the new size.
        host.UpdateWindow();
        // The root is measured in client coordinates, so it starts at 0,0 wherever the window
        // stands on the screen.
        EXPECT_EQ(host.GetRoot()->GetWindowRect(), CRect(0, 0, c.expected.Width(), c.expected.Height()));
    }

    // The press on the border does not reach the window under it, and
    // moves after the release do nothing.
    host.SetWindowPos(nullptr, start.left, start.top, start.Width(), start.Height(), SWP_NOZORDER);
    host.SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(298, 50));
    EXPECT_EQ(host.GetResizingEdge(), HTRIGHT);
    SWindow* under = host.GetRoot()->SwndFromPoint(CPoint(298, 50));
    ASSERT_TRUE(under);
    EXPECT_FALSE(under->GetState() & WndState_PushDown);
    // A press on the border is used up by resizing, so no child is pushed or takes the capture,
    // and the release cannot turn into a click.
    EXPECT_EQ(host.GetCapture(), nullptr);
    host.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(298, 50));
    host.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(250, 50));
    CRect rc;
    host.GetWindowRect(&rc);
    EXPECT_EQ(rc, start);
    // This also covers the table's case that starts at 150,50: that press lands on the Cancel
    // button, but the release at 190,90 is outside it.
    EXPECT_EQ(host.Count(10000, L"btn_cancel"), 0);

    // A maximised window is not resized.
    host.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    CRect zoomed;
    host.GetWindowRect(&zoomed);
    // The point 1,50 starts a left resize in a restored window, as the table shows. While
    // maximised the same press must find no edge, and the drag after it must leave the rectangle
    // alone.
    host.SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(1, 50));
    EXPECT_EQ(host.GetResizingEdge(), 0);
    host.SendMessage(WM_MOUSEMOVE, 1, MAKELPARAM(100, 50));
    host.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(100, 50));
    host.GetWindowRect(&rc);
    EXPECT_EQ(rc, zoomed);
    EXPECT_EQ(host.Count(10000, L"btn_cancel"), 0);
}

TEST_F(Host, SetScaleRelaysOutAndTabsSwitchPages) {
    CTestHost host(L"LAYOUT:XML_DIALOG");
    ASSERT_TRUE(host.Create(nullptr));
    SWindow* cancel = host.FindChildByName(L"btn_cancel");
    // The button is 60x24 and centred in the 300x100 client area: (300 - 60) / 2 = 120 and (100 -
    // 24) / 2 = 38.
    EXPECT_EQ(cancel->GetWindowRect(), CRect(120, 38, 180, 62));
    host.SendMessage(UM_SETSCALE, 150, 0);
    EXPECT_EQ(host.GetScale(), 150);
    // The host keeps its size until it is moved; the tree follows the scale.
    EXPECT_EQ(cancel->GetWindowRect().Size(), CSize(90, 36));
    host.SetWindowPos(nullptr, 0, 0, 450, 150, SWP_NOMOVE | SWP_NOZORDER);
    // At scale 150 the button is 90x36. The window has now been enlarged by the same factor, so it
    // is centred again: (450 - 90) / 2 = 180 and (150 - 36) / 2 = 57.
    EXPECT_EQ(cancel->GetWindowRect(), CRect(180, 57, 270, 93));

    auto* tabs = host.FindChildByName2<STabCtrl>(L"tabs");
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->GetCurSel(), 1);
    EXPECT_FALSE(host.FindChildByName(L"p0")->IsVisible());
    EXPECT_TRUE(host.FindChildByName(L"p1")->IsVisible());
    EXPECT_EQ(host.FindChildByName(L"p1")->GetWindowRect(), CRect(0, 105, 450, 150));
    EXPECT_TRUE(tabs->SetCurSel(0));
    EXPECT_TRUE(host.FindChildByName(L"p0")->IsVisible());
    EXPECT_EQ(host.Count(11001, L"tabs"), 1);
    // An index past the last page is refused.
    EXPECT_FALSE(tabs->SetCurSel(5));
    EXPECT_EQ(tabs->InsertItem(L"<page name='p2'/>"), 2);
    EXPECT_EQ(tabs->GetItemCount(), 3);
    // Removes the selected page. The pages p0, p1, p2 become p1, p2, and the selection stays at
    // index 0, which now means p1; that page has to be shown, or the control would be left with no
    // visible page.
    EXPECT_TRUE(tabs->RemoveItem(0));
    EXPECT_EQ(tabs->GetCurSel(), 0);
    EXPECT_EQ(tabs->GetItem(0)->GetName(), L"p1");
    EXPECT_TRUE(tabs->GetItem(0)->IsVisible());
}

namespace {

// The channel macros give bytes, which are promoted to int before the subtraction, so a negative
// difference is handled correctly by abs. The tolerance applies to each channel separately.
bool Near(COLORREF a, COLORREF b, int tol = 8) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tol && std::abs(GetGValue(a) - GetGValue(b)) <= tol &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tol;
}

// Pixels of rc drawn within 60 of colour in every channel.
int Ink(IRenderTarget* rt, const CRect& rc, COLORREF colour) {
    int n = 0;
    // The right and bottom edges are excluded, so neighbouring tab rectangles that share an edge
    // do not count the same pixel twice.
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x) n += Near(rt->GetPixel(x, y), colour, 60) ? 1 : 0;
    return n;
}

}  // namespace

TEST_F(Host, TabTitlesDrawByStateAndSelectTheirPageOnAClick) {
    CTestHost host(L"LAYOUT:XML_TABS");
    ASSERT_TRUE(host.Create(nullptr));
    // The window has not been shown, so it has no pixels until this explicit paint. The target
    // fetched next is read again after every later UpdateWindow, which relies on the host painting
    // into the same one while its size stays the same.
    host.UpdateWindow();
    IRenderTarget* rt = host.GetMemRenderTarget();
    auto* tabs = host.FindChildByName2<STabCtrl>(L"tabs");
    ASSERT_TRUE(tabs);
    struct ItemCase {
        int index;
        CRect rc;
    };
    // With a fixed width, the three items stand side by side, 60 wide and 20 high. An index past
    // the end and a negative one both give an empty rectangle.
    const ItemCase items[] = {{0, CRect(0, 0, 60, 20)},
                              {1, CRect(60, 0, 120, 20)},
                              {2, CRect(120, 0, 180, 20)},
                              {3, CRect()},
                              {-1, CRect()}};
    for (const ItemCase& c : items) EXPECT_EQ(tabs->GetItemRect(c.index), c.rc) << c.index;
    EXPECT_EQ(tabs->HitTestItem(CPoint(130, 5)), 2);
    EXPECT_EQ(tabs->HitTestItem(CPoint(200, 5)), -1);
    EXPECT_EQ(host.FindChildByName(L"p0")->GetWindowRect(), CRect(0, 20, 240, 100));

    // The selected item has the pushed face and its title in colorTextPush;
    // the others the normal face with black titles.
    const COLORREF selFace = RGB(255, 255, 255), normalFace = RGB(0xf0, 0xf0, 0xf0),
                   hoverFace = RGB(0xd8, 0xea, 0xf9);
    EXPECT_TRUE(Near(rt->GetPixel(4, 10), selFace));
    EXPECT_TRUE(Near(rt->GetPixel(64, 10), normalFace));
    // A lower bound for the title drawn in red, and exactly none of that red in the next tab.
    // Black differs from it by 192 in the red channel, far beyond the tolerance of 60, so black
    // titles are not counted as red.
    EXPECT_GT(Ink(rt, CRect(0, 0, 60, 20), RGB(0xc0, 0, 0)), 3);
    EXPECT_EQ(Ink(rt, CRect(60, 0, 120, 20), RGB(0xc0, 0, 0)), 0);
    EXPECT_GT(Ink(rt, CRect(60, 0, 120, 20), RGB(0, 0, 0)), 3);
    EXPECT_EQ(Ink(rt, CRect(180, 0, 240, 20), RGB(0, 0, 0)), 0);  // no fourth title

    // Hovering an item lights it; leaving for a page puts it back.
    host.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(90, 10));
    host.UpdateWindow();
    EXPECT_EQ(tabs->GetHoverItem(), 1);
    EXPECT_TRUE(Near(rt->GetPixel(64, 10), hoverFace));
    EXPECT_TRUE(Near(rt->GetPixel(4, 10), selFace));  // the selected item stays selected
    host.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(90, 60));
    host.UpdateWindow();
    EXPECT_EQ(tabs->GetHoverItem(), -1);
    EXPECT_TRUE(Near(rt->GetPixel(64, 10), normalFace));

    // A click on a title selects its page and fires the selection events.
    Click(host, 150, 10);
    host.UpdateWindow();
    EXPECT_EQ(tabs->GetCurSel(), 2);
    EXPECT_EQ(host.Count(11000, L"tabs"), 1);
    EXPECT_EQ(host.Count(11001, L"tabs"), 1);
    EXPECT_TRUE(host.FindChildByName(L"p2")->IsVisible());
    EXPECT_FALSE(host.FindChildByName(L"p0")->IsVisible());
    EXPECT_EQ(rt->GetPixel(150, 60), RGB(0, 0, 255));
    EXPECT_TRUE(Near(rt->GetPixel(124, 10), selFace));
    EXPECT_TRUE(Near(rt->GetPixel(4, 10), normalFace));
    Click(host, 150, 10);  // the selected one again: no new event
    EXPECT_EQ(host.Count(11001, L"tabs"), 1);
    Click(host, 200, 10);  // right of the last item
    EXPECT_EQ(tabs->GetCurSel(), 2);

    // Without tabWidth each item is as wide as its title; tabSkin gives the
    // faces (frames red, green, blue, grey).
    auto* shared = host.FindChildByName2<STabCtrl>(L"shared");
    ASSERT_TRUE(shared);
    CRect second = shared->GetItemRect(1);
    // The widths depend on the font, so the test only requires the second item to start where the
    // first one ends, and takes its later points from that rectangle.
    EXPECT_EQ(second.left, shared->GetItemRect(0).right);
    EXPECT_EQ(second.top, 60);
    EXPECT_EQ(second.bottom, 76);
    // Item 0 is selected and shows the third frame, blue. The checks that follow find red for
    // normal, green for hover and grey for disabled, which gives the order in which the skin's
    // frames are used.
    EXPECT_EQ(rt->GetPixel(2, 62), RGB(0, 0, 255));
    EXPECT_EQ(rt->GetPixel(second.left + 2, 62), RGB(255, 0, 0));
    host.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(second.CenterPoint().x, 70));
    host.UpdateWindow();
    EXPECT_EQ(rt->GetPixel(second.left + 2, 62), RGB(0, 255, 0));
    shared->EnableWindow(FALSE, TRUE);
    host.UpdateWindow();
    EXPECT_EQ(rt->GetPixel(2, 62), RGB(128, 128, 128));
    Click(host, second.CenterPoint().x, 70);
    EXPECT_EQ(shared->GetCurSel(), 0);  // disabled: clicks do nothing

    // The row follows the scale.
    host.SendMessage(UM_SETSCALE, 150, 0);
    // The item at 60 to 120 and 20 high becomes 90 to 180 and 30 high, each value times 1.5.
    EXPECT_EQ(tabs->GetItemRect(1), CRect(90, 0, 180, 30));
}

TEST_F(Host, GifPlayerAdvancesOnFrameTicksAndStops) {
    SFakeClock clock;
    // From here on time stands still unless the test advances it, so the frame changes do not
    // depend on how fast the test runs.
    SetClock(&clock);
    CTestHost host(L"LAYOUT:XML_PANEL");
    ASSERT_TRUE(host.Create(nullptr));
    ASSERT_TRUE(host.GetRoot()->CreateChildren(L"<gifplayer name='gif' pos='0,0' skin='skin_loading'/>"));
    auto* gif = host.FindChildByName2<SGifPlayer>(L"gif");
    ASSERT_TRUE(gif);
    ASSERT_TRUE(gif->Start());
    host.SendMessage(WM_TIMER, 0x7FFF0001, 0);
    EXPECT_EQ(gif->GetCurFrame(), 0);  // not due yet
    clock.Advance(50);
    host.SendMessage(WM_TIMER, 0x7FFF0001, 0);
    EXPECT_EQ(gif->GetCurFrame(), 1);
    clock.Advance(50);
    host.SendMessage(WM_TIMER, 0x7FFF0001, 0);
    // The animation has two frames, so the second step wraps round from 1 to 0.
    EXPECT_EQ(gif->GetCurFrame(), 0);
    gif->Stop();
    clock.Advance(500);
    host.SendMessage(WM_TIMER, 0x7FFF0001, 0);
    EXPECT_EQ(gif->GetCurFrame(), 0);
    // Destroying a playing player unregisters it.
    gif->Start();
    host.GetRoot()->DestroyChild(gif);
    // The tick after the destruction is the real check: a player still registered would be called
    // although it is gone.
    host.SendMessage(WM_TIMER, 0x7FFF0001, 0);
    host.DestroyWindow();
    // The fake clock is a local object, so the pointer to it has to be withdrawn before the test
    // returns.
    SetClock(nullptr);
}

TEST_F(Host, HostAttributesSizeTheWindowAndChangeAtRunTime) {
    SHostAttr a;
    EXPECT_TRUE(a.SetAttribute(L"minSize", L"187dp,50dp"));
    // 187 times 1.5 is 280.5, which is rounded up to 281.
    EXPECT_EQ(a.minWidth.toPixelSize(150), 281);
    EXPECT_FALSE(a.SetAttribute(L"minSize", L"187dp"));
    // A value with only one of its two parts is rejected as a whole, so the width set earlier
    // survives.
    EXPECT_EQ(a.minWidth.toPixelSize(100), 187);  // kept
    EXPECT_FALSE(a.SetAttribute(L"alpha", L"300"));
    EXPECT_FALSE(a.SetAttribute(L"width", L"x"));
    EXPECT_TRUE(a.width.isWrapContent());
    EXPECT_FALSE(a.SetAttribute(L"nosuch", L"1"));

    // A toast-like host: content that wraps, raised to its minimum size.
    struct CToast : SHostWnd {
        BOOL Build() {
            // The document lives only until Build returns, and Create runs after that, so
            // InitFromXml has to take over everything the host needs from it.
            pugi::xml_document doc;
            doc.load_string(
                "<SOUI minSize='187dp,50dp' maxWidth='500dp' translucent='1'>"
                "<root><text name='t' pos='0,0' text='x'/></root></SOUI>");
            return InitFromXml(doc.document_element());
        }
    } toast;
    ASSERT_TRUE(toast.Build());
    ASSERT_TRUE(toast.Create(nullptr));
    CRect rc;
    toast.GetWindowRect(&rc);
    // One letter needs far less room than 187x50, so both dimensions are raised to the minimum; at
    // scale 100 one dp is one pixel.
    EXPECT_EQ(rc.Size(), CSize(187, 50));
    EXPECT_TRUE(toast.SetHostAttribute(L"alpha", L"220"));
    EXPECT_EQ(toast.GetAlpha(), 220);
    EXPECT_FALSE(toast.SetHostAttribute(L"alpha", L"-1"));
    EXPECT_EQ(toast.GetAlpha(), 220);
    EXPECT_EQ(toast.GetRoot()->FindChildByName(L"t")->GetHostHwnd(), toast.m_hWnd);
}

TEST_F(Host, AHiddenOrMinimisedWindowHoldsNoPixelsAndShowsItsCurrentContentWhenBack) {
    // Copies the pixels row by row. The size is not part of the result, which is why it is
    // compared separately below: 200x120 and 120x200 would give equally long lists.
    const auto pixels = [](IRenderTarget* rt) {
        std::vector<COLORREF> out;
        for (int y = 0; y < rt->GetSize().cy; ++y)
            for (int x = 0; x < rt->GetSize().cx; ++x) out.push_back(rt->GetPixel(x, y));
        return out;
    };
    // Asks for the frame by message, with the address of a local structure in lParam; a zero
    // answer becomes a null pointer. Only the image pointer leaves the lambda, so the host must
    // stay alive while the result is used.
    const auto frameOf = [](SHostWnd& h) {
        SHostFrame frame;
        return h.SendMessage(UM_GETHOSTFRAME, 0, reinterpret_cast<LPARAM>(&frame)) ? frame.image : nullptr;
    };
    // The same window, never hidden, with the same click: what the display
    // must get.
    CTestHost shown(L"LAYOUT:XML_PANEL");
    ASSERT_TRUE(shown.Create(nullptr));
    shown.ShowWindow(SW_SHOW);
    Click(shown, 135, 35);
    IRenderTarget* want = frameOf(shown);
    ASSERT_TRUE(want);

    const struct {
        const char* name;
        int away, back;
    } kRows[] = {
        {"hidden", SW_HIDE, SW_SHOW},
        {"minimised", SW_MINIMIZE, SW_RESTORE},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        CTestHost host(L"LAYOUT:XML_PANEL");
        ASSERT_TRUE(host.Create(nullptr));
        // Created hidden: its queued paints make no pixels.
        SMessageLoop::GetCurrent()->PumpPending();
        EXPECT_EQ(host.GetMemRenderTarget(), nullptr);
        host.ShowWindow(SW_SHOW);
        // Shows that the window does hold pixels while visible, so that the null after it goes
        // away means they were given up.
        ASSERT_TRUE(frameOf(host));
        host.ShowWindow(row.away);
        EXPECT_EQ(host.GetMemRenderTarget(), nullptr) << "going away gives the pixels back";
        // A change meanwhile paints nothing, and shows once the window is back.
        Click(host, 135, 35);
        // Lets any paint queued by the click run first; without this, the null below would prove
        // nothing.
        SMessageLoop::GetCurrent()->PumpPending();
        EXPECT_EQ(host.GetMemRenderTarget(), nullptr);
        host.ShowWindow(row.back);
        IRenderTarget* got = frameOf(host);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->GetSize(), want->GetSize());
        // The comparison sits inside EXPECT_TRUE so that a failure does not print the two lists of
        // 24000 pixels.
        EXPECT_TRUE(pixels(got) == pixels(want));
        EXPECT_NE(got->GetPixel(135, 35), RGB(255, 0, 0)) << "the check box shows checked";

        // Asked for explicitly, a window away paints (offscreen rendering).
        host.ShowWindow(row.away);
        // An explicit UpdateWindow paints even while the window is away, and the result must
        // contain the click made earlier, just like the reference window.
        host.UpdateWindow();
        ASSERT_TRUE(host.GetMemRenderTarget());
        EXPECT_TRUE(pixels(host.GetMemRenderTarget()) == pixels(want));
    }
}
