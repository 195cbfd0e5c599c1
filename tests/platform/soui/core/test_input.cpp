// The native model around input: activation, capture, z-order, the input
// functions a platform calls (mouse, keys, input method), hand-written
// loops (PeekMessage, WaitMessageTimeout), monitors, cursors, the clipboard
// and drag and drop.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/soui/core/sclock.h"
#include "platform/soui/core/sdragdrop.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/ssimplewnd.h"

using namespace SOUI;

namespace {

struct Msg {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};

// A window that records what it gets; WM_MOUSEACTIVATE answers `activate`.
class Wnd : public CSimpleWnd {
public:
    std::vector<Msg> log;
    LRESULT activate = MA_ACTIVATE;

    // Records each message before looking at it. FALSE marks a message as not handled, so
    // recording it does not swallow it; only WM_MOUSEACTIVATE is answered here, because the tests
    // choose its result.
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r, DWORD) override {
        log.push_back({msg, wp, lp});
        if (msg == WM_MOUSEACTIVATE) {
            r = activate;
            return TRUE;
        }
        return FALSE;
    }
    int Count(UINT msg) const {
        int n = 0;
        for (const Msg& m : log) n += m.msg == msg ? 1 : 0;
        return n;
    }
    // Searches from the newest entry backwards. The pointer leads into log and is good only until
    // the next message is recorded or log is cleared.
    const Msg* Last(UINT msg) const {
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->msg == msg) return &*it;
        return nullptr;
    }
    // Takes edges and passes on a width and a height: CRect(50, 50, 150, 150) makes a window of
    // 100 by 100 at 50,50.
    HWND Make(CRect rc, DWORD exStyle = 0, HWND owner = nullptr) {
        return Create(L"w", 0, exStyle, rc.left, rc.top, rc.Width(), rc.Height(), owner);
    }
};

void Pump() {
    SMessageLoop::GetCurrent()->PumpPending();
}

class InputTest : public testing::Test {
protected:
    // Clock, input state and clipboard are shared by the whole process, so they are reset here;
    // otherwise a button or key left down by one test would show up in the next.
    void SetUp() override {
        SetClock(&clock);
        SInput::Reset();
        GetOffscreenBackend().Clipboard().Clear();
    }
    void TearDown() override {
        // Waiting messages are run while the fake clock is still in place. The clock is a member
        // of the fixture, so it has to be taken out before the fixture is destroyed.
        Pump();
        SetClock(nullptr);
        SInput::Reset();
    }
    SFakeClock clock;
};

CPoint Pt(LPARAM lp) {
    // The casts to short keep the sign. Left of a window the client x is negative: a low word of
    // 0xFFFB has to be read as -5, not as 65531.
    return CPoint(static_cast<short>(LOWORD(static_cast<uintptr_t>(lp))),
                  static_cast<short>(HIWORD(static_cast<uintptr_t>(lp))));
}

}  // namespace

TEST_F(InputTest, ShowingActivatesAndTheActivationPassesToTheOwner) {
    // Notes each window the model asks the display to activate. This is counted apart from
    // WM_ACTIVATE, since the test has cases where only one of the two happens.
    struct Backend : SOffscreenBackend {
        std::vector<HWND> activated;
        void OnActivate(HWND h) override { activated.push_back(h); }
    } backend;
    SetWndBackend(&backend);
    Wnd owner, popup, tip;
    owner.Make(CRect(0, 0, 100, 100));
    popup.Make(CRect(10, 10, 50, 50), 0, owner);
    tip.Make(CRect(20, 20, 40, 40), WS_EX_NOACTIVATE);

    owner.ShowWindow(SW_SHOW);
    EXPECT_EQ(GetForegroundWindow(), owner.m_hWnd);
    popup.ShowWindow(SW_SHOW);
    EXPECT_EQ(GetForegroundWindow(), popup.m_hWnd);
    // The window losing the activation hears first, then the new one with
    // the other's handle.
    ASSERT_TRUE(owner.Last(WM_ACTIVATE));
    EXPECT_EQ(owner.Last(WM_ACTIVATE)->wp, WA_INACTIVE);
    EXPECT_EQ(popup.Last(WM_ACTIVATE)->lp, reinterpret_cast<LPARAM>(owner.m_hWnd));
    // No activation: SW_SHOWNA, SWP_NOACTIVATE, WS_EX_NOACTIVATE.
    tip.ShowWindow(SW_SHOW);
    tip.SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    EXPECT_EQ(GetForegroundWindow(), popup.m_hWnd);
    EXPECT_EQ(tip.Count(WM_ACTIVATE), 0);

    // Hidden, the popup hands the activation back to its owner.
    popup.ShowWindow(SW_HIDE);
    EXPECT_EQ(GetForegroundWindow(), owner.m_hWnd);
    popup.ShowWindow(SW_SHOWNA);
    EXPECT_EQ(GetForegroundWindow(), owner.m_hWnd);
    // SW_SHOWNA has left the owner active, so the popup is activated by hand first. Destroying it
    // then hands the activation back, just as hiding it did.
    SetForegroundWindow(popup);
    popup.DestroyWindow();
    EXPECT_EQ(GetForegroundWindow(), owner.m_hWnd);

    // Asked again for the foreground it has (the display's report that
    // another program took it may still be on its way), the window asks the
    // display again, and hears nothing.
    const int heard = owner.Count(WM_ACTIVATE);
    const std::vector<HWND> asked = backend.activated;
    SetForegroundWindow(owner);
    EXPECT_EQ(backend.activated.size(), asked.size() + 1);
    EXPECT_EQ(backend.activated.back(), owner.m_hWnd);
    EXPECT_EQ(owner.Count(WM_ACTIVATE), heard);

    // Another program takes the foreground: WM_ACTIVATE, the backend is not
    // told again.
    size_t told = backend.activated.size();
    // Null says that none of this program's windows has the foreground any more.
    NotifyForegroundChanged(nullptr);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    EXPECT_EQ(owner.Last(WM_ACTIVATE)->wp, WA_INACTIVE);
    EXPECT_EQ(backend.activated.size(), told);
    // Hiding the active window with a hidden owner leaves nobody active.
    owner.ShowWindow(SW_SHOW);
    Wnd child;
    child.Make(CRect(0, 0, 10, 10), 0, owner);
    owner.ShowWindow(SW_HIDE);
    child.ShowWindow(SW_SHOW);
    child.ShowWindow(SW_HIDE);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    // The fixture does not reset the backend, and this one is a local object, so it is taken out
    // here.
    SetWndBackend(nullptr);
}

TEST_F(InputTest, MouseGoesToTheTopmostWindowWithClientCoordinatesAndKeyFlags) {
    Wnd back, front, top;
    back.Make(CRect(0, 0, 200, 200));
    front.Make(CRect(50, 50, 150, 150));
    top.Make(CRect(100, 100, 300, 300), WS_EX_TOPMOST);
    back.ShowWindow(SW_SHOW);
    front.ShowWindow(SW_SHOW);
    top.ShowWindow(SW_SHOWNA);
    back.SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);  // raised above front

    struct Case {
        CPoint pt;
        HWND expected;
    };
    // 60,60 lies in back and front, and back was raised, so back gets it. 120,120 lies in all
    // three, and the topmost window wins. 250,10 is to the right of back and above top, so there
    // is no window at all.
    const Case cases[] = {{{60, 60}, back},  {{120, 120}, top}, {{250, 10}, nullptr},
                          {{250, 250}, top}, {{10, 10}, back},  {{-5, 10}, nullptr}};
    for (const Case& c : cases) EXPECT_EQ(WindowFromPoint(c.pt), c.expected) << c.pt.x << "," << c.pt.y;

    SInput::MouseMove(CPoint(120, 130));
    // Pressed after the first move and before the click, so the mouse messages from here on carry
    // MK_SHIFT until the key goes up.
    SInput::KeyDown(VK_SHIFT);
    SInput::MouseButton(WM_LBUTTONDOWN, CPoint(120, 130));
    SInput::MouseMove(CPoint(130, 130));
    Pump();
    const Msg* down = top.Last(WM_LBUTTONDOWN);
    ASSERT_TRUE(down);
    // The screen point 120,130 less the window's corner at 100,100 gives 20,30.
    EXPECT_EQ(Pt(down->lp), CPoint(20, 30));
    // The flags of a press already include the button being pressed, while those of a release no
    // longer do.
    EXPECT_EQ(down->wp, MK_LBUTTON | MK_SHIFT);
    EXPECT_EQ(top.Last(WM_MOUSEMOVE)->wp, MK_LBUTTON | MK_SHIFT);
    SInput::MouseButton(WM_LBUTTONUP, CPoint(130, 130));
    SInput::KeyUp(VK_SHIFT);
    Pump();
    EXPECT_EQ(top.Last(WM_LBUTTONUP)->wp, MK_SHIFT);  // the button is up, Shift still down
    EXPECT_EQ(GetForegroundWindow(), top.m_hWnd);     // the click activated it

    // Leaving a window for another: WM_MOUSELEAVE to the first.
    SInput::MouseMove(CPoint(10, 10));
    Pump();
    // The moves before this one were all over top, so back receives its first one now.
    EXPECT_EQ(top.Count(WM_MOUSELEAVE), 1);
    EXPECT_EQ(back.Count(WM_MOUSEMOVE), 1);

    // The wheel: screen coordinates and the delta in the high word.
    SInput::MouseWheel(CPoint(20, 30), -240);
    Pump();
    ASSERT_TRUE(back.Last(WM_MOUSEWHEEL));
    EXPECT_EQ(Pt(back.Last(WM_MOUSEWHEEL)->lp), CPoint(20, 30));
    // The high word comes out unsigned, as 0xFF10; the cast to short turns it back into -240.
    EXPECT_EQ(static_cast<short>(HIWORD(back.Last(WM_MOUSEWHEEL)->wp)), -240);
}

TEST_F(InputTest, PressesActivateUnlessRefusedAndDoubleClicksNeedTimeAndPlace) {
    Wnd main, menu;
    main.Make(CRect(0, 0, 200, 200));
    menu.Make(CRect(300, 0, 400, 100), WS_EX_TOPMOST);
    main.ShowWindow(SW_SHOW);
    menu.ShowWindow(SW_SHOWNA);
    // With this answer the press is delivered but the activation stays where it is, as a menu
    // needs it.
    menu.activate = MA_NOACTIVATE;
    SInput::Click(CPoint(310, 10));
    Pump();
    EXPECT_EQ(GetForegroundWindow(), main.m_hWnd);
    EXPECT_EQ(menu.Count(WM_LBUTTONDOWN), 1);
    // MA_NOACTIVATEANDEAT: neither activation nor the press.
    menu.activate = MA_NOACTIVATEANDEAT;
    // Lets a second go by so that this click cannot pair with the one before. As a double click it
    // would leave the count of plain presses at 1 for the wrong reason.
    clock.Advance(1000);
    SInput::Click(CPoint(310, 10));
    Pump();
    EXPECT_EQ(menu.Count(WM_LBUTTONDOWN), 1);

    struct Case {
        int64_t afterMs;
        CPoint pt;
        UINT expected;
    };
    // A press after a first one: soon and near is a double click (and the
    // one after that a plain press again); late or far is a plain press.
    const Case cases[] = {{1000, {10, 10}, WM_LBUTTONDOWN}, {100, {12, 12}, WM_LBUTTONDBLCLK},
                          {100, {12, 12}, WM_LBUTTONDOWN},  {600, {12, 12}, WM_LBUTTONDOWN},
                          {100, {30, 30}, WM_LBUTTONDOWN},  {100, {30, 30}, WM_LBUTTONDBLCLK}};
    for (const Case& c : cases) {
        clock.Advance(c.afterMs);
        // Cleared for each row, so the counts below concern this click alone.
        main.log.clear();
        SInput::Click(c.pt);
        Pump();
        bool pressed = main.Count(WM_LBUTTONDOWN) + main.Count(WM_LBUTTONDBLCLK) == 1;
        EXPECT_TRUE(pressed);
        EXPECT_EQ(main.Count(c.expected), 1) << c.pt.x << " after " << c.afterMs;
    }
}

TEST_F(InputTest, ADisabledOwnerTakesNoInputAndItsModalPopupComesUp) {
    Wnd owner, dialog, other;
    owner.Make(CRect(0, 0, 200, 200));
    other.Make(CRect(500, 0, 600, 100));
    dialog.Make(CRect(50, 50, 150, 150), 0, owner);
    owner.ShowWindow(SW_SHOW);
    dialog.ShowWindow(SW_SHOW);
    // This is the state a modal dialog puts its owner in. The other window then takes the
    // foreground, so that the click has something to bring back.
    owner.EnableWindow(FALSE);
    other.ShowWindow(SW_SHOW);
    EXPECT_EQ(GetForegroundWindow(), other.m_hWnd);
    owner.log.clear();
    // This point is on the owner but outside the dialog, which begins at 50,50. The press is not
    // delivered; it brings the dialog to the front.
    SInput::Click(CPoint(10, 10));
    Pump();
    EXPECT_EQ(GetForegroundWindow(), dialog.m_hWnd);
    EXPECT_EQ(owner.Count(WM_LBUTTONDOWN), 0);
    EXPECT_EQ(owner.Count(WM_MOUSEMOVE), 0);
    // Keys go to the foreground window only.
    SInput::Key('A', L'a');
    SInput::KeyDown(VK_MENU);
    SInput::Key('F', L'f');
    SInput::KeyUp(VK_MENU);
    Pump();
    // Only A counts here, since Alt and the F pressed with it arrive as system keys.
    EXPECT_EQ(dialog.Count(WM_KEYDOWN), 1);
    EXPECT_EQ(dialog.Count(WM_CHAR), 1);
    EXPECT_EQ(dialog.Count(WM_SYSKEYDOWN), 2);  // Alt, then F while Alt is down
    EXPECT_EQ(dialog.Count(WM_SYSCHAR), 1);
    EXPECT_EQ(owner.Count(WM_KEYDOWN), 0);
}

TEST_F(InputTest, CaptureTakesTheMouseEverywhereUntilReleasedHiddenOrDestroyed) {
    Wnd a, b;
    a.Make(CRect(0, 0, 100, 100));
    b.Make(CRect(200, 0, 300, 100));
    a.ShowWindow(SW_SHOW);
    b.ShowWindow(SW_SHOW);
    // Returns the window that had the capture before: none at first, and a when b takes it over
    // below.
    EXPECT_EQ(SetCapture(a), nullptr);
    SInput::MouseMove(CPoint(250, 50));
    Pump();
    ASSERT_TRUE(a.Last(WM_MOUSEMOVE));
    // a sits at 0,0, so client and screen coordinates are equal here. The x of 250 lies beyond its
    // width of 100 and is passed on without being clipped.
    EXPECT_EQ(Pt(a.Last(WM_MOUSEMOVE)->lp), CPoint(250, 50));  // outside: client coordinates of a
    EXPECT_EQ(b.Count(WM_MOUSEMOVE), 0);
    EXPECT_EQ(SetCapture(b), a.m_hWnd);
    // The window that loses the capture is told in lParam which one took it.
    EXPECT_EQ(a.Last(WM_CAPTURECHANGED)->lp, reinterpret_cast<LPARAM>(b.m_hWnd));
    b.ShowWindow(SW_HIDE);
    EXPECT_EQ(GetCapture(), nullptr);
    b.ShowWindow(SW_SHOW);
    SetCapture(b);
    b.DestroyWindow();
    EXPECT_EQ(GetCapture(), nullptr);
    SetCapture(a);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(InputTest, InputMethodTextOnlyWhereTheInputMethodIsOn) {
    Wnd w;
    w.Make(CRect(0, 0, 100, 100));
    w.ShowWindow(SW_SHOW);
    SInput::ImeCommit(L"中文");
    Pump();
    // The committed text arrives as one message for each of the two characters, and is not
    // repeated as WM_CHAR.
    EXPECT_EQ(w.Count(WM_IME_CHAR), 2);
    EXPECT_EQ(w.Count(WM_CHAR), 0);
    // A null context switches the input method off for this window. The call returns the context
    // the window had, which has to be kept to switch it on again.
    HIMC ctx = ImmAssociateContext(w, nullptr);
    ASSERT_TRUE(ctx);
    EXPECT_FALSE(GetOffscreenBackend().IsImeEnabled(w));
    EXPECT_EQ(ImmGetContext(w), nullptr);
    SInput::ImeCommit(L"字");
    Pump();
    // Still the two from before: text committed while the input method is off is dropped.
    EXPECT_EQ(w.Count(WM_IME_CHAR), 2);
    EXPECT_EQ(ImmAssociateContext(w, ctx), nullptr);
    EXPECT_TRUE(GetOffscreenBackend().IsImeEnabled(w));
    ImmSetCaretRect(w, CRect(5, 6, 6, 20));
    EXPECT_EQ(GetOffscreenBackend().GetImeCaret(w), CRect(5, 6, 6, 20));
    // An application without input-method support has no contexts.
    SetImeSupported(false);
    EXPECT_EQ(ImmGetContext(w), nullptr);
    // This switch holds for the whole process and the fixture does not reset it, so it is set back
    // here.
    SetImeSupported(true);
}

TEST_F(InputTest, HandWrittenLoopsPeekFilterAndWait) {
    Wnd a, b;
    a.Make(CRect(0, 0, 10, 10));
    b.Make(CRect(0, 0, 10, 10));
    // Runs whatever creating the windows has queued, so that the first peek finds the queue empty.
    Pump();
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    PostMessage(a, WM_USER + 1, 1, 0);
    PostMessage(b, WM_USER + 2, 2, 0);
    PostMessage(a, WM_USER + 3, 3, 0);
    // With PM_NOREMOVE the message stays in the queue, and the last peek of this group gets it
    // again.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    // The window filter takes the message for b out of turn, past the older one for a.
    ASSERT_TRUE(PeekMessage(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    // The first and last message numbers are equal, so only that message fits; WM_USER + 1 is
    // older but is left waiting.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    // A peek only fetches the message. The window sees it, and logs it, when it is dispatched.
    DispatchMessage(&msg);
    EXPECT_EQ(a.Last(WM_USER + 1)->wp, 1u);

    // Timers come due on the clock.
    a.SetTimer(7, 50);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    clock.Advance(50);
    EXPECT_TRUE(WaitMessageTimeout(10));
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 7u);
    a.KillTimer(7);

    // A wait ends when another thread posts, and serves its sends meanwhile.
    std::atomic<bool> served{false};
    std::thread worker([&] {
        served = SendUiCall(a, [] {}) || true;
        PostMessage(a, WM_USER + 5, 0, 0);
    });
    MSG got{};
    while (!PeekMessage(&got, nullptr, 0, 0, PM_REMOVE)) WaitMessageTimeout(10);
    worker.join();
    // The call sent by the worker is served along the way and does not come out of PeekMessage;
    // the first message handed out is the posted one.
    EXPECT_EQ(got.message, WM_USER + 5);
    PostQuitMessage(3);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    // PeekMessage returns true for WM_QUIT as for any other message, unlike GetMessage, so a
    // hand-written loop has to look for it itself.
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(InputTest, MonitorsByRectPointAndWindow) {
    // Each entry is the full area, the work area and the scale that GetMonitorScale returns. The
    // first one is the primary monitor.
    SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), 100},
                                 {CRect(1920, 0, 3200, 1024), CRect(1920, 0, 3200, 1000), 150}});
    struct Case {
        CRect rc;
        DWORD flags;
        int monitor;  // 0 none, else 1-based
    };
    // The second rectangle has 20 columns on the first monitor and 180 on the second, so the
    // larger share decides. The one at 5000 touches neither, and the flag alone chooses between
    // none, the primary and the nearest, which ends at 3200.
    const Case cases[] = {
        {{10, 10, 20, 20}, MONITOR_DEFAULTTONULL, 1},
        {{1900, 0, 2100, 100}, MONITOR_DEFAULTTONULL, 2},  // mostly on the second
        {{5000, 0, 5100, 10}, MONITOR_DEFAULTTONULL, 0},
        {{5000, 0, 5100, 10}, MONITOR_DEFAULTTOPRIMARY, 1},
        {{5000, 0, 5100, 10}, MONITOR_DEFAULTTONEAREST, 2},
    };
    for (const Case& c : cases) {
        HMONITOR h = MonitorFromRect(&c.rc, c.flags);
        MONITORINFO mi;
        if (c.monitor == 0) {
            EXPECT_EQ(h, nullptr);
            continue;
        }
        ASSERT_TRUE(GetMonitorInfo(h, &mi));
        EXPECT_EQ(CRect(mi.rcWork), c.monitor == 1 ? CRect(0, 0, 1920, 1040) : CRect(1920, 0, 3200, 1000));
        EXPECT_EQ(mi.dwFlags, c.monitor == 1 ? MONITORINFOF_PRIMARY : 0u);
        EXPECT_EQ(GetMonitorScale(h), c.monitor == 1 ? 100 : 150);
    }
    Wnd w;
    w.Make(CRect(2000, 100, 2100, 200));
    EXPECT_EQ(GetMonitorScale(MonitorFromWindow(w, MONITOR_DEFAULTTONULL)), 150);
    EXPECT_EQ(GetMonitorScale(MonitorFromPoint(CPoint(5, 5), MONITOR_DEFAULTTONULL)), 100);
    // The fixture does not reset the monitors, so a single one is set again for the tests that
    // follow.
    SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), 100}});
}

TEST_F(InputTest, CursorShapesGoToTheWindowUnderThePointer) {
    Wnd a, b;
    a.Make(CRect(0, 0, 100, 100));
    b.Make(CRect(200, 0, 300, 100));
    a.ShowWindow(SW_SHOW);
    b.ShowWindow(SW_SHOW);
    // A cursor belongs to the window under the pointer at the time of the call, so each move has
    // to come before its SetCursor.
    SInput::MouseMove(CPoint(10, 10));
    SetCursor(IDC_HAND);
    SInput::MouseMove(CPoint(210, 10));
    // Returns the shape set last, even though that was on the other window.
    EXPECT_EQ(SetCursor(IDC_IBEAM), IDC_HAND);
    EXPECT_EQ(GetOffscreenBackend().GetCursorOf(a), IDC_HAND);
    EXPECT_EQ(GetOffscreenBackend().GetCursorOf(b), IDC_IBEAM);
    EXPECT_EQ(GetCursor(), IDC_IBEAM);
    POINT pt;
    ASSERT_TRUE(GetCursorPos(&pt));
    EXPECT_EQ(CPoint(pt), CPoint(210, 10));
    struct Case {
        const wchar_t* name;
        HCURSOR cursor;
    };
    // The case of a name does not matter, and an unknown or empty name gives the arrow.
    const Case names[] = {{L"hand", IDC_HAND},     {L"IBEAM", IDC_IBEAM},  {L"sizewe", IDC_SIZEWE},
                          {L"sizens", IDC_SIZENS}, {L"nosuch", IDC_ARROW}, {L"", IDC_ARROW}};
    for (const Case& c : names) EXPECT_EQ(CursorFromName(c.name), c.cursor) << WideToUtf8(c.name);
}

TEST(Clipboard, TextIsReadBoundedAndReplacedByAnImage) {
    SMemClipboard cb;
    SStringW out;
    EXPECT_FALSE(cb.GetText(out, 10));
    cb.SetText(L"0123456789abc");
    // The text has 13 characters and the limit is 10: the call succeeds and returns the first ten
    // instead of failing.
    ASSERT_TRUE(cb.GetText(out, 10));
    EXPECT_EQ(out, L"0123456789");
    cb.SetImagePng("png");
    // Setting the image has removed the text, so a reader never gets text that is older than the
    // image.
    EXPECT_FALSE(cb.GetText(out, 10));
    std::string png;
    EXPECT_TRUE(cb.GetImagePng(png));
    EXPECT_EQ(png, "png");
}

TEST(DragDrop, UriListsKeepLocalFilesOnly) {
    struct Case {
        std::string list;
        std::vector<SStringW> files;
    };
    // A file URI is kept when it has no host or localhost and an absolute path; its escapes are
    // decoded as UTF-8. Other schemes, other hosts, a broken escape such as %zz and an escaped
    // null byte are dropped, each without losing the good lines around it.
    const Case cases[] = {
        {"file:///home/u/a.pdf\r\nfile:///home/u/b%20c.docx\n", {L"/home/u/a.pdf", L"/home/u/b c.docx"}},
        {"# comment\nfile://localhost/tmp/x.png", {L"/tmp/x.png"}},
        {"https://example.test/a.pdf\nfile://otherhost/share/a.pdf\nsmb://h/a", {}},
        {"file:///tmp/%E4%B8%AD.txt", {L"/tmp/中.txt"}},
        {"file:///tmp/bad%zz\nfile:///tmp/nul%00x\nfile:relative.txt\nfile:///ok", {L"/ok"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseUriList(c.list), c.files) << c.list;
    // The list is read up to its bound.
    std::string huge(kMaxUriListBytes, 'x');
    // The filler alone uses up the whole bound and is no file URI, so this valid entry begins past
    // the bound and must not be returned.
    huge += "\nfile:///beyond";
    EXPECT_TRUE(ParseUriList(huge).empty());
}

TEST(DragDrop, NamesThatAreNotUtf8KeepTheirBytesThroughTheDataObject) {
    // A Latin-1 name, as a desktop escapes it, beside a UTF-8 one.
    const std::string list = "file:///tmp/r%E9sum%E9.pdf\r\nfile:///tmp/%E4%B8%AD.txt\r\n";
    const std::vector<std::string> bytes = ParseUriListBytes(list);
    // %E9 becomes the single byte E9, which is not valid UTF-8 here, while %E4%B8%AD becomes the
    // three bytes of one character.
    ASSERT_EQ(bytes, (std::vector<std::string>{"/tmp/r\xE9sum\xE9.pdf", "/tmp/\xE4\xB8\xAD.txt"}));
    // The wide form cannot hold the Latin-1 bytes; the list keeps them.
    EXPECT_EQ(ParseUriList(list)[0], SStringW(L"/tmp/r\uFFFDsum\uFFFD.pdf"));
    SAutoRefPtr<SFileDataObject> data;
    data.Attach(SFileDataObject::FromBytes(bytes));
    FORMATETC fmt;
    fmt.cfFormat = CF_HDROP;
    STGMEDIUM medium;
    ASSERT_EQ(data->GetData(&fmt, &medium), S_OK);
    // A receiver that wants to open the file needs these bytes, as a wide name with U+FFFD in it
    // no longer leads to it.
    EXPECT_EQ(medium.hGlobal->bytes, bytes);
    EXPECT_EQ(medium.hGlobal->files[1], SStringW(L"/tmp/中.txt"));
    // After a successful GetData the medium belongs to the caller, who has to release it.
    ReleaseStgMedium(&medium);
}

TEST_F(InputTest, ADragMovesBetweenTheTargetsOfWindowsAndDrops) {
    // A drop target that logs the calls it gets. The test sets "answer" to decide the effect it
    // offers, and so whether a drop is carried out.
    struct Target : TObjRefImpl<IDropTarget> {
        std::vector<std::string> log;
        DWORD answer = DROPEFFECT_LINK;
        std::vector<SStringW> dropped;
        HRESULT DragEnter(IDataObject*, DWORD, POINT, DWORD* e) override {
            log.push_back("enter");
            *e = answer;
            return S_OK;
        }
        HRESULT DragOver(DWORD, POINT, DWORD* e) override {
            log.push_back("over");
            *e = answer;
            return S_OK;
        }
        HRESULT DragLeave() override {
            log.push_back("leave");
            return S_OK;
        }
        HRESULT Drop(IDataObject* data, DWORD, POINT, DWORD* e) override {
            log.push_back("drop");
            FORMATETC fmt;
            fmt.cfFormat = CF_HDROP;
            STGMEDIUM medium;
            if (data->GetData(&fmt, &medium) != S_OK) return S_FALSE;
            // This index asks for the number of files and not for a name, so no buffer is needed.
            UINT n = DragQueryFile(medium.hGlobal, 0xFFFFFFFFu, nullptr, 0);
            for (UINT i = 0; i < n; ++i) {
                wchar_t buf[8];
                DragQueryFile(medium.hGlobal, i, buf, 8);  // cut to 7 characters
                dropped.emplace_back(buf);
            }
            ReleaseStgMedium(&medium);
            *e = DROPEFFECT_LINK;
            return S_OK;
        }
    };
    Wnd a, b;
    a.Make(CRect(0, 0, 100, 100));
    b.Make(CRect(200, 0, 300, 100));
    a.ShowWindow(SW_SHOW);
    b.ShowWindow(SW_SHOW);
    SAutoRefPtr<Target> ta, tb;
    ta.Attach(new Target);
    tb.Attach(new Target);
    ASSERT_EQ(RegisterDragDrop(a, ta), S_OK);
    ASSERT_EQ(RegisterDragDrop(b, tb), S_OK);
    // A window has one target at a time; the second is refused and ta stays registered.
    EXPECT_EQ(RegisterDragDrop(a, tb), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_TRUE(GetOffscreenBackend().IsDropTarget(a));

    SAutoRefPtr<IDataObject> data;
    data.Attach(new SFileDataObject({L"/tmp/one.pdf", L"/tmp/two.pdf"}));
    // The first move over a window reaches its target as an enter. The second, still over the same
    // window, comes as an over.
    EXPECT_EQ(SDragDrop::DragOver(data, CPoint(10, 10)), DROPEFFECT_LINK);
    EXPECT_EQ(SDragDrop::DragOver(data, CPoint(20, 10)), DROPEFFECT_LINK);
    EXPECT_EQ(SDragDrop::DragOver(data, CPoint(150, 10)), DROPEFFECT_NONE);  // between the windows
    EXPECT_EQ(ta->log, (std::vector<std::string>{"enter", "over", "leave"}));
    // Refusing at the enter is enough to prevent the drop. The target still gets a leave, so it
    // can undo what it did on entering.
    tb->answer = DROPEFFECT_NONE;
    EXPECT_EQ(SDragDrop::Drop(data, CPoint(210, 10)), DROPEFFECT_NONE);  // refused: a leave, no drop
    EXPECT_EQ(tb->log, (std::vector<std::string>{"enter", "leave"}));
    tb->answer = DROPEFFECT_LINK;
    EXPECT_EQ(SDragDrop::DropFiles({L"/tmp/three-long-name.pdf", L"/x"}, CPoint(250, 50)), DROPEFFECT_LINK);
    // The buffer of 8 holds seven characters and the closing null, so the long name is cut to
    // "/tmp/th" while "/x" fits whole.
    EXPECT_EQ(tb->dropped, (std::vector<SStringW>{L"/tmp/th", L"/x"}));

    // Destroying a window revokes its target.
    b.DestroyWindow();
    EXPECT_EQ(RevokeDragDrop(b), DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(RevokeDragDrop(a), S_OK);
    // a is still there under the pointer, but its target has been revoked, so the files are not
    // taken.
    EXPECT_EQ(SDragDrop::DropFiles({L"/tmp/a"}, CPoint(10, 10)), DROPEFFECT_NONE);
}
