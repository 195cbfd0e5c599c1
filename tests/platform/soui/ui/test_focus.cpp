// Input in host windows: the focus and its events, tab order and dialog
// keys, characters to the focused window and filters of subclasses, message
// filters of the container, cursor shapes, hover tracking, tooltips, window
// timers, repaints of several parts, cached windows, drawing outside a
// paint, measuring targets, icons, scaled skins, tab titles and drops.
#include <gtest/gtest.h>

#include <vector>

#include "input_script.h"
#include "platform/soui/core/sclock.h"
#include "platform/soui/core/sdragdrop.h"
#include "platform/soui/core/stranslator.h"
#include "platform/soui/ui/sbuttonex.h"
#include "platform/soui/ui/sdpifont.h"
#include "platform/soui/ui/sedit.h"
#include "platform/soui/ui/sicon.h"
#include "platform/soui/ui/stooltip.h"
#include "ui_fixture.h"

using namespace SOUI;
using namespace soui_test;

namespace {

struct Seen {
    int id;
    SStringW name;
};

class CFormHost : public SHostWnd {
public:
    explicit CFormHost(LPCWSTR layout = L"LAYOUT:XML_FORM") : SHostWnd(layout) {}
    BOOL _HandleEvent(EventArgs* e) override {
        events.push_back({e->GetID(), e->nameFrom});
        if (auto* k = dynamic_cast<EventKeyDown*>(e)) {
            keys.push_back(k->nChar);
            if (k->nChar == cancelKey) k->bCancel = true;
        }
        return SHostWnd::_HandleEvent(e);
    }
    int Count(int id, const wchar_t* name) const {
        int n = 0;
        for (const Seen& s : events) n += s.id == id && s.name == name ? 1 : 0;
        return n;
    }
    std::vector<Seen> events;
    std::vector<UINT> keys;
    UINT cancelKey = 0;
};

// Lets only digits through to the edit (a subclass filtering WM_CHAR).
class CDigitsEdit : public SEdit {
    SOUI_CLASS_NAME(CDigitsEdit, SEdit, L"digitsedit")

protected:
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override {
        if (uMsg == WM_CHAR && (wParam < '0' || wParam > '9')) {
            lResult = 0;
            return TRUE;
        }
        return SEdit::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
    }
};

// A window that follows the mouse of the whole loop through a message
// filter of its container, registered at creation and removed at
// destruction; it also keeps a timer and counts paints.
class CWatcher : public SWindow, public IMessageFilter {
    SOUI_CLASS_NAME(CWatcher, SWindow, L"watcher")

public:
    static int s_alive;
    CWatcher() { ++s_alive; }
    int moves = 0, ticks = 0, paints = 0;
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_MOUSEMOVE) ++moves;
        return FALSE;
    }
    void OnPaint(IRenderTarget* rt) override {
        ++paints;
        SWindow::OnPaint(rt);
    }

protected:
    ~CWatcher() override { --s_alive; }
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override {
        if (uMsg == WM_CREATE) GetContainer()->GetMsgLoop()->AddMessageFilter(this);
        if (uMsg == WM_DESTROY) GetContainer()->GetMsgLoop()->RemoveMessageFilter(this);
        if (uMsg == WM_TIMER && wParam == 110) ++ticks;
        return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
    }
};
int CWatcher::s_alive = 0;

class Input : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        app->RegisterFactory(TplSObjectFactory<CDigitsEdit>());
        app->RegisterFactory(TplSObjectFactory<CWatcher>());
        SetClock(&clock);
        SInput::Reset();
    }
    void TearDown() override {
        Pump();
        SetClock(nullptr);
        UiTest::TearDown();
    }
    SFakeClock clock;
};

}  // namespace

TEST_F(Input, TabOrderAndFocusEvents) {
    CFormHost host;
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0));
    host.ShowWindow(SW_SHOW);
    SWindow* name = host.FindChildByName(L"name");
    name->SetFocus();
    EXPECT_EQ(host.Count(8100, L"name"), 1);
    // Tab: name, agree, the checked radio of the group, OK, Cancel, and round
    // again; the hidden and disabled buttons, the link and the text are no
    // stops.
    const wchar_t* order[] = {L"agree", L"r_b", L"btn_ok", L"btn_cancel", L"name", L"agree"};
    for (const wchar_t* expected : order) {
        Key(VK_TAB, L'\t');
        Pump();
        ASSERT_TRUE(host.GetFocus());
        EXPECT_EQ(host.GetFocus()->GetName(), expected);
    }
    KeyWith(VK_SHIFT, VK_TAB);
    Pump();
    EXPECT_EQ(host.GetFocus()->GetName(), L"name");
    EXPECT_EQ(host.Count(8101, L"agree"), 2);
    EXPECT_EQ(host.Count(8100, L"r_b"), 1);
    // The focus came by the keyboard: a focus mark shows on buttons.
    EXPECT_TRUE(host.IsFocusFromKeyboard());
    // Pictures at both scales with the focus on OK and the pointer on Cancel.
    for (int scale : {100, 150}) {
        host.SendMessage(UM_SETSCALE, static_cast<WPARAM>(scale), 0);
        host.SetWindowPos(nullptr, 0, 0, 300 * scale / 100, 200 * scale / 100, SWP_NOMOVE | SWP_NOZORDER);
        host.FindChildByName(L"btn_ok")->SetFocus();
        host.GetInput().FocusManager().SetFocus(host.FindChildByName(L"btn_ok"), true);
        SInput::MouseMove(ScreenCentre(host, host.FindChildByName(L"btn_cancel")));
        Pump();
        host.RenderToPng(std::string(std::getenv("ZARIX_BUILD_DIR")) + "/soui_form_" + std::to_string(scale) +
                         ".png");
    }
    host.SendMessage(UM_SETSCALE, 100, 0);
    host.SetWindowPos(nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    host.FindChildByName(L"name")->SetFocus();
    // A click on a focusable window takes the focus; on plain text not.
    Click(host, host.FindChildByName(L"r_c"));
    Pump();
    EXPECT_EQ(host.GetFocus()->GetName(), L"r_c");
    EXPECT_FALSE(host.IsFocusFromKeyboard());
    Click(host, host.FindChildByName(L"label"));
    Pump();
    EXPECT_EQ(host.GetFocus()->GetName(), L"r_c");
    // Space toggles the focused check box.
    host.FindChildByName(L"agree")->SetFocus();
    Key(VK_SPACE, L' ');
    Pump();
    EXPECT_TRUE(host.FindChildByName(L"agree")->IsChecked());
    // Hiding the focused window takes the focus away.
    host.FindChildByName(L"agree")->SetVisible(FALSE);
    EXPECT_EQ(host.GetFocus(), nullptr);
    EXPECT_EQ(host.Count(8101, L"agree"), 3);
}

TEST_F(Input, KeyDownEventsAndDialogKeys) {
    struct CDlg : SHostDialog {
        CDlg() : SHostDialog(L"LAYOUT:XML_FORM") {}
        std::vector<UINT> keys;
        UINT cancelKey = 0;
        BOOL _HandleEvent(EventArgs* e) override {
            if (auto* k = dynamic_cast<EventKeyDown*>(e)) {
                keys.push_back(k->nChar);
                if (k->nChar == cancelKey) k->bCancel = true;
            }
            return SHostDialog::_HandleEvent(e);
        }
    };
    // Enter in an edit clicks OK; a subscriber cancelling Enter stops it.
    {
        CDlg dlg;
        dlg.cancelKey = VK_RETURN;
        SIdleScript script;
        script.Then([&] {
            dlg.FindChildByName(L"name")->SetFocus();
            Key(VK_RETURN, L'\r');
        });
        script.Then([&] { Key(VK_ESCAPE, 27); });
        EXPECT_EQ(dlg.DoModal(nullptr), IDCANCEL);
        EXPECT_EQ(dlg.keys, (std::vector<UINT>{VK_RETURN, VK_ESCAPE}));
    }
    // A key on a window of a dialog run modally; the end code.
    auto keyIn = [](const wchar_t* focus, UINT vk, wchar_t ch, bool dropCancel) {
        CDlg dlg;
        SIdleScript script;
        script.Then([&] {
            if (dropCancel) dlg.GetRoot()->DestroyChild(dlg.FindChildByName(L"btn_cancel"));
            dlg.FindChildByName(focus)->SetFocus();
            Key(vk, ch);
        });
        return dlg.DoModal(nullptr);
    };
    EXPECT_EQ(keyIn(L"name", VK_RETURN, L'\r', false), IDOK);
    // Enter on a focused button clicks that button.
    EXPECT_EQ(keyIn(L"btn_cancel", VK_RETURN, L'\r', false), IDCANCEL);
    // Esc without a cancel button still ends a dialog with IDCANCEL.
    EXPECT_EQ(keyIn(L"name", VK_ESCAPE, 27, true), IDCANCEL);
}

TEST_F(Input, CharactersGoToTheFocusedWindowAndSubclassesFilterThem) {
    CFormHost host;
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0));
    host.ShowWindow(SW_SHOW);
    ASSERT_TRUE(host.GetRoot()->CreateChildren(L"<digitsedit name='digits' pos='10,100,@100,@24'/>"));
    auto* digits = host.FindChildByName2<SEdit>(L"digits");
    ASSERT_TRUE(digits);
    digits->SetFocus();
    Type(L"a1b2");
    Pump();
    EXPECT_EQ(digits->GetWindowText(), L"12");
    // Without a focused window keys go to the root and nothing is typed.
    digits->KillFocus();
    Type(L"3");
    Pump();
    EXPECT_EQ(digits->GetWindowText(), L"12");
}

TEST_F(Input, TheFocusIsPutAwayWhileTheHostIsInactive) {
    CFormHost host;
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0));
    host.ShowWindow(SW_SHOW);
    SWindow* name = host.FindChildByName(L"name");
    name->SetFocus();
    NotifyForegroundChanged(nullptr);  // the user went to another program
    EXPECT_EQ(host.GetFocus(), nullptr);
    EXPECT_EQ(host.Count(8101, L"name"), 1);
    EXPECT_EQ(host.GetInput().Caret().GetOwner(), nullptr);
    SetForegroundWindow(host);
    EXPECT_EQ(host.GetFocus(), name);
    EXPECT_EQ(host.Count(8100, L"name"), 2);
}

TEST_F(Input, MessageFiltersOfTheContainerTimersAndPartialRepaints) {
    CFormHost host;
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0));
    host.ShowWindow(SW_SHOW);
    ASSERT_TRUE(
        host.GetRoot()->CreateChildren(L"<watcher name='w1' pos='200,10,@40,@40' colorBkgnd='#ff0000'/>"
                                       L"<watcher name='w2' pos='250,10,@40,@40' colorBkgnd='#00ff00'/>"));
    auto* w1 = host.FindChildByName2<CWatcher>(L"w1");
    auto* w2 = host.FindChildByName2<CWatcher>(L"w2");
    ASSERT_TRUE(w1 && w2);
    // The filter sees the mouse over any window of the loop.
    SInput::MouseMove(ToScreen(host, CPoint(5, 5)));
    SInput::MouseMove(ToScreen(host, CPoint(6, 5)));
    Pump();
    EXPECT_EQ(w1->moves, 2);

    // A window's timer, stopped by KillTimer; gone with the window.
    ASSERT_TRUE(w1->SetTimer(110, 10));
    ASSERT_TRUE(w2->SetTimer(110, 10));
    clock.Advance(10);
    Pump();
    clock.Advance(10);
    Pump();
    EXPECT_EQ(w1->ticks, 2);
    EXPECT_TRUE(w1->KillTimer(110));
    clock.Advance(10);
    Pump();
    EXPECT_EQ(w1->ticks, 2);
    EXPECT_EQ(w2->ticks, 3);

    // Two parts repainted: each window once, the windows between not at all.
    host.UpdateWindow();
    int before1 = w1->paints, before2 = w2->paints;
    w1->InvalidateRect(CRect(200, 10, 210, 20));
    w1->InvalidateRect(CRect(230, 40, 240, 50));
    host.UpdateWindow();
    EXPECT_EQ(w1->paints, before1 + 2);
    EXPECT_EQ(w2->paints, before2);

    // Destroyed: the filter is removed (no call into a dead window), the
    // timer of the destroyed window stops and lets it go.
    int alive = CWatcher::s_alive;
    host.GetRoot()->DestroyChild(w1);
    host.GetRoot()->DestroyChild(w2);
    SInput::MouseMove(ToScreen(host, CPoint(8, 5)));
    clock.Advance(50);
    Pump();
    EXPECT_EQ(CWatcher::s_alive, alive - 2);
}

TEST_F(Input, CursorShapesHoverTrackingAndCapture) {
    CFormHost host;
    ASSERT_TRUE(host.Create(nullptr, 100, 100, 0, 0));
    host.ShowWindow(SW_SHOW);
    struct Case {
        CPoint pt;  // client
        HCURSOR cursor;
    };
    CPoint site = host.FindChildByName(L"site")->GetWindowRect().CenterPoint();
    CPoint name = host.FindChildByName(L"name")->GetWindowRect().CenterPoint();
    const Case cases[] = {{site, IDC_HAND},        {name, IDC_IBEAM},      {{150, 120}, IDC_ARROW},
                          {{1, 100}, IDC_SIZEWE},  {{150, 1}, IDC_SIZENS}, {{298, 198}, IDC_SIZENWSE},
                          {{298, 1}, IDC_SIZENESW}};
    for (const Case& c : cases) {
        SInput::MouseMove(ToScreen(host, c.pt));
        Pump();
        EXPECT_EQ(GetOffscreenBackend().GetCursorOf(host), c.cursor) << c.pt.x << "," << c.pt.y;
    }
    // Hover and leave events only for windows that track the mouse.
    Attr(host.FindChildByName(L"btn_ok"), L"trackMouseEvent", L"1");
    Click(host, host.FindChildByName(L"btn_ok"));
    SInput::MouseMove(ToScreen(host, CPoint(150, 120)));
    Click(host, host.FindChildByName(L"btn_cancel"));
    SInput::MouseMove(ToScreen(host, CPoint(150, 120)));
    Pump();
    EXPECT_EQ(host.Count(9000, L"btn_ok"), 1);
    EXPECT_EQ(host.Count(9001, L"btn_ok"), 1);
    EXPECT_EQ(host.Count(9000, L"btn_cancel"), 0);
    EXPECT_EQ(host.Count(10000, L"btn_cancel"), 1);
    // A press takes the native capture; hiding the window lets it go.
    SWindow* ok = host.FindChildByName(L"btn_ok");
    SInput::MouseMove(ScreenCentre(host, ok));
    SInput::MouseButton(WM_LBUTTONDOWN, ScreenCentre(host, ok));
    Pump();
    EXPECT_EQ(host.GetCapture(), ok);
    EXPECT_EQ(GetCapture(), host.m_hWnd);
    ok->SetVisible(FALSE);
    EXPECT_EQ(host.GetCapture(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    SInput::MouseButton(WM_LBUTTONUP, ScreenCentre(host, ok));
    Pump();
}

TEST_F(Input, TooltipsShowAfterTheDelayAndClearOnLeave) {
    CFormHost host;
    ASSERT_TRUE(host.Create(nullptr, 100, 100, 0, 0));
    host.ShowWindow(SW_SHOW);
    auto* tip = dynamic_cast<STipCtrl*>(host.GetInput().GetToolTip());
    ASSERT_TRUE(tip);
    SWindow* agree = host.FindChildByName(L"agree");
    CPoint in = agree->GetWindowRect().CenterPoint();
    SInput::MouseMove(ToScreen(host, in));
    Pump();
    EXPECT_EQ(tip->GetText(), L"Tick\nto agree");  // "\n" in a tip is a line break
    EXPECT_EQ(tip->GetTipId().dwHi, agree->GetSwndId());
    EXPECT_FALSE(tip->IsWindowVisible());
    clock.Advance(499);
    Pump();
    EXPECT_FALSE(tip->IsWindowVisible());
    clock.Advance(1);
    Pump();
    ASSERT_TRUE(tip->IsWindowVisible());
    EXPECT_EQ(tip->GetWindowText(), L"Tick\nto agree") << "the tip window is named by its tip";
    CRect rc;
    tip->GetWindowRect(&rc);
    CPoint screen = ToScreen(host, in);
    EXPECT_EQ(rc.TopLeft(), CPoint(screen.x, screen.y + 24));
    EXPECT_TRUE(tip->RenderToPng(std::string(std::getenv("ZARIX_BUILD_DIR")) + "/soui_tip.png"));
    // Two lines: taller than one.
    EXPECT_GT(rc.Height(), 30);
    // The same element again keeps it; another without a tip clears it.
    SInput::MouseMove(ToScreen(host, CPoint(in.x + 1, in.y)));
    Pump();
    EXPECT_TRUE(tip->IsWindowVisible());
    SInput::MouseMove(ToScreen(host, CPoint(150, 120)));
    Pump();
    EXPECT_FALSE(tip->IsWindowVisible());
    EXPECT_TRUE(tip->GetText().IsEmpty());
    // Shown ones go after five seconds, and with a click.
    SInput::MouseMove(ToScreen(host, host.FindChildByName(L"name")->GetWindowRect().CenterPoint()));
    Pump();
    clock.Advance(500);
    Pump();
    EXPECT_TRUE(tip->IsWindowVisible());
    EXPECT_EQ(tip->GetText(), L"Your name");
    clock.Advance(5000);
    Pump();
    EXPECT_FALSE(tip->IsWindowVisible());
    // Leaving the host clears it too.
    SInput::MouseMove(ToScreen(host, host.FindChildByName(L"label")->GetWindowRect().CenterPoint()));
    SInput::MouseMove(CPoint(1000, 900));
    Pump();
    EXPECT_EQ(tip->GetTipId(), TIPID());
}

TEST_F(Input, ThreeFilesDroppedOntoAWindowOfTheTree) {
    // The target of the program's drop windows: hover state while a drag of
    // files is over it, the files on the drop.
    struct Target : TObjRefImpl<IDropTarget> {
        SWindow* wnd = nullptr;
        bool accept = true;
        std::vector<SStringW> files;
        HRESULT DragEnter(IDataObject*, DWORD, POINT, DWORD* e) override {
            *e = accept ? DROPEFFECT_LINK : DROPEFFECT_NONE;
            if (accept) wnd->ModifyState(WndState_Hover, 0, TRUE);
            return S_OK;
        }
        HRESULT DragOver(DWORD, POINT, DWORD* e) override {
            *e = accept ? DROPEFFECT_LINK : DROPEFFECT_NONE;
            return S_OK;
        }
        HRESULT DragLeave() override {
            wnd->ModifyState(0, WndState_Hover, TRUE);
            return S_OK;
        }
        HRESULT Drop(IDataObject* data, DWORD, POINT, DWORD* e) override {
            FORMATETC fmt;
            fmt.cfFormat = CF_HDROP;
            STGMEDIUM medium;
            if (data->GetData(&fmt, &medium) != S_OK) return S_FALSE;
            for (UINT i = 0; i < DragQueryFile(medium.hGlobal, 0xFFFFFFFFu, nullptr, 0); ++i) {
                wchar_t buf[260];
                DragQueryFile(medium.hGlobal, i, buf, 260);
                files.emplace_back(buf);
            }
            ReleaseStgMedium(&medium);
            wnd->ModifyState(0, WndState_Hover, TRUE);
            *e = DROPEFFECT_LINK;
            return S_OK;
        }
    };
    CFormHost host;
    ASSERT_TRUE(host.Create(nullptr, 100, 100, 0, 0));
    host.ShowWindow(SW_SHOW);
    SWindow* agree = host.FindChildByName(L"agree");
    SAutoRefPtr<Target> target;
    target.Attach(new Target);
    target->wnd = agree;
    ASSERT_TRUE(host.RegisterDragDrop(agree, target));
    EXPECT_TRUE(GetOffscreenBackend().IsDropTarget(host));

    SAutoRefPtr<IDataObject> data;
    data.Attach(new SFileDataObject({L"/tmp/a.pdf", L"/tmp/b.docx", L"/tmp/c.png"}));
    EXPECT_EQ(SDragDrop::DragOver(data, ScreenCentre(host, agree)), DROPEFFECT_LINK);
    EXPECT_TRUE(agree->GetState() & WndState_Hover);
    EXPECT_EQ(SDragDrop::DragOver(data, ToScreen(host, CPoint(150, 120))), DROPEFFECT_NONE);
    EXPECT_FALSE(agree->GetState() & WndState_Hover);
    EXPECT_EQ(SDragDrop::Drop(data, ScreenCentre(host, agree)), DROPEFFECT_LINK);
    EXPECT_EQ(target->files, (std::vector<SStringW>{L"/tmp/a.pdf", L"/tmp/b.docx", L"/tmp/c.png"}));
    EXPECT_FALSE(agree->GetState() & WndState_Hover);
    // A refusing target: no effect, no hover, no files.
    target->accept = false;
    target->files.clear();
    EXPECT_EQ(SDragDrop::DropFiles({L"/tmp/d.pdf"}, ScreenCentre(host, agree)), DROPEFFECT_NONE);
    EXPECT_TRUE(target->files.empty());
    // A hidden window takes no drop and keeps its registration: shown again
    // (a page of the window back in view) it takes the next one.
    target->accept = true;
    agree->SetVisible(FALSE, TRUE);
    EXPECT_EQ(SDragDrop::DropFiles({L"/tmp/e.pdf"}, ScreenCentre(host, agree)), DROPEFFECT_NONE);
    EXPECT_TRUE(target->files.empty());
    agree->SetVisible(TRUE, TRUE);
    EXPECT_EQ(SDragDrop::DropFiles({L"/tmp/f.pdf"}, ScreenCentre(host, agree)), DROPEFFECT_LINK);
    EXPECT_EQ(target->files, (std::vector<SStringW>{L"/tmp/f.pdf"}));
    // A window going away drops its registration.
    host.GetRoot()->DestroyChild(agree);
    EXPECT_FALSE(host.RevokeDragDrop(agree));
}

TEST_F(Input, CachedWindowsRenderTargetFlagsAndMeasuringTargets) {
    CFormHost host;
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0));
    ASSERT_TRUE(host.GetRoot()->CreateChildren(
        L"<watcher name='cached' pos='200,10,@40,@40' colorBkgnd='#ff0000' cache='1'>"
        L"<watcher name='inner' pos='5,5,@10,@10' colorBkgnd='#0000ff'/></watcher>"));
    auto* cached = host.FindChildByName2<CWatcher>(L"cached");
    auto* inner = host.FindChildByName2<CWatcher>(L"inner");
    host.UpdateWindow();
    IRenderTarget* rt = host.GetMemRenderTarget();
    EXPECT_EQ(rt->GetPixel(230, 40), RGB(255, 0, 0));
    EXPECT_EQ(rt->GetPixel(208, 18), RGB(0, 0, 255));
    // Painted again from its image while it is not invalidated itself.
    int paints = cached->paints;
    host.GetRoot()->Invalidate();
    host.UpdateWindow();
    EXPECT_EQ(cached->paints, paints);
    EXPECT_EQ(rt->GetPixel(208, 18), RGB(0, 0, 255));
    Attr(inner, L"colorBkgnd", L"#00ff00");
    host.UpdateWindow();
    EXPECT_EQ(cached->paints, paints + 1);
    EXPECT_EQ(rt->GetPixel(208, 18), RGB(0, 255, 0));

    // GetRenderTarget: the host's pixels as they are, the tree under the
    // rectangle drawn first, or a separate target copied back on release.
    SWindow* root = host.GetRoot();
    IRenderTarget* t = root->GetRenderTarget(CRect(0, 0, 20, 20), OLEDC_NODRAW);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetPixel(5, 5), RGB(255, 255, 255));
    t->FillSolidRect(CRect(0, 0, 300, 300), RGB(1, 2, 3));
    root->ReleaseRenderTarget(t);
    EXPECT_EQ(rt->GetPixel(5, 5), RGB(1, 2, 3));
    EXPECT_EQ(rt->GetPixel(25, 25), RGB(255, 255, 255));  // outside the rectangle
    t = root->GetRenderTarget(CRect(0, 0, 20, 20), OLEDC_PAINTBKGND);
    EXPECT_EQ(t->GetPixel(5, 5), RGB(255, 255, 255));  // the tree drawn again
    root->ReleaseRenderTarget(t);
    t = root->GetRenderTarget(CRect(200, 10, 220, 30), OLEDC_OFFSCREEN);
    ASSERT_TRUE(t);
    EXPECT_NE(t, rt);
    EXPECT_EQ(t->GetPixel(225, 40), CR_INVALID);      // outside its rectangle
    EXPECT_EQ(t->GetPixel(201, 11), RGB(255, 0, 0));  // the host's pixels copied in
    t->FillSolidRect(CRect(200, 10, 210, 20), RGB(9, 9, 9));
    EXPECT_EQ(rt->GetPixel(201, 11), RGB(255, 0, 0));  // not yet in the host's image
    root->ReleaseRenderTarget(t);
    EXPECT_EQ(rt->GetPixel(201, 11), RGB(9, 9, 9));

    // A 0x0 target measures with the window's font after BeforePaintEx.
    SAutoRefPtr<IRenderTarget> measure, real;
    measure.Attach(Factory()->CreateRenderTarget(0, 0));
    real.Attach(Factory()->CreateRenderTarget(200, 50));
    SWindow* label = host.FindChildByName(L"label");
    Attr(label, L"font", L"size:20");
    label->BeforePaintEx(measure);
    SPainter painter;
    label->BeforePaint(real, painter);
    EXPECT_EQ(measure->MeasureText(L"Measure me"), real->MeasureText(L"Measure me"));
    EXPECT_GT(measure->MeasureText(L"Measure me").cy, 20);
    label->AfterPaint(real, painter);
}

TEST_F(Input, IconsDpiFontsButtonExAndScaledSkins) {
    // Icons at the size asked for.
    SAutoRefPtr<IBitmap> icon;
    icon.Attach(LoadIcon2(L"ICON_TEST:16"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->Size(), CSize(16, 16));
    icon.Attach(LoadIconRes(L"ICON_TEST", 0));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->Size(), CSize(80, 10));
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadIcon2(L"NOSUCH:16"), nullptr);
    EXPECT_EQ(LoadIcon2(L"ICON_TEST:x"), nullptr);
    testing::internal::GetCapturedStderr();

    // A font that follows the scale.
    SDpiAwareFont font;
    font.SetFontDesc(L"size:12", 100);
    EXPECT_EQ(font.GetFont()->PixelSize(), 12);
    IFont* before = font.GetFont();
    font.UpdateFont(100);
    EXPECT_EQ(font.GetFont(), before);
    font.UpdateFont(150);
    EXPECT_EQ(font.GetFont()->PixelSize(), 18);

    // The button with an icon: icon left of the text, both centred.
    CFormHost host;
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0));
    ASSERT_TRUE(host.GetRoot()->CreateChildren(
        L"<buttonex name='bx' pos='150,100,@100,@40' icon='skin_btn' text='Go' colorBkgnd='#ffffff'/>"));
    auto* bx = host.FindChildByName2<SButtonEx>(L"bx");
    ASSERT_TRUE(bx && bx->GetIcon());
    host.UpdateWindow();
    IRenderTarget* rt = host.GetMemRenderTarget();
    // skin_btn frame 0 is red, 20x10; with the text it sits left of the centre.
    int redLeft = -1;
    for (int x = 150; x < 250 && redLeft < 0; ++x)
        if (rt->GetPixel(x, 120) == RGB(255, 0, 0)) redLeft = x;
    EXPECT_GT(redLeft, 160);
    EXPECT_LT(redLeft, 200);
    bx->EnableWindow(FALSE);
    host.UpdateWindow();
    EXPECT_EQ(rt->GetPixel(redLeft + 5, 120), RGB(128, 128, 128));  // the skin's disabled frame

    // The built-in skins the program's menus and tree take by number.
    struct Builtin {
        int index;
        int frames;
    };
    for (Builtin b : {Builtin{8, 6}, Builtin{23, 3}, Builtin{24, 1}, Builtin{25, 2}, Builtin{27, 4}})
        for (int scale : {100, 150}) {
            SSkinObj* s = GetBuiltinSkin(b.index, scale);
            ASSERT_TRUE(s) << b.index;
            EXPECT_EQ(s->GetStates(), b.frames) << b.index;
            EXPECT_EQ(s->GetScale(), scale);
        }
    EXPECT_EQ(GetBuiltinSkin(7, 100), nullptr);
    EXPECT_EQ(GetSkinByName(kSysSkinTreeCheckbox, 150)->GetStates(), 9);
    EXPECT_EQ(GetSkinByName(kSysSkinTreeCheckbox, 150)->GetSkinSize(), CSize(20, 20));

    // A nine-patch with no 150 copy keeps its corners in proportion: 3 px
    // at 100, 5 px at 150 (not 3 px beside 150 % text).
    SSkinObj* f150 = GetSkinByName(L"skin_frame", 150);
    ASSERT_TRUE(f150);
    SAutoRefPtr<IRenderTarget> t;
    t.Attach(Factory()->CreateRenderTarget(60, 60));
    f150->Draw(t, CRect(0, 0, 60, 60), 0);
    EXPECT_EQ(t->GetPixel(4, 30), RGB(0, 255, 0));  // still the left edge (the middle at 100)
    EXPECT_EQ(t->GetPixel(6, 30), RGB(0, 0, 255));  // the middle begins after 5 px
    EXPECT_EQ(t->GetPixel(4, 4), RGB(255, 0, 0));   // a corner
}

TEST_F(Input, TabTitlesSizeTheirItemsAndAreTranslated) {
    SHostWnd host(L"LAYOUT:XML_TABS");
    ASSERT_TRUE(host.Create(nullptr));
    auto* shared = host.FindChildByName2<STabCtrl>(L"shared");
    ASSERT_TRUE(shared);
    ASSERT_TRUE(Attr(shared, L"tabPadding", L"5") == S_FALSE);
    shared->InsertItem(L"<page title='A much longer title'/>");
    CRect a = shared->GetItemRect(0), b = shared->GetItemRect(1), c = shared->GetItemRect(2);
    EXPECT_EQ(a.right, b.left);
    EXPECT_EQ(b.right, c.left);
    EXPECT_GT(c.Width(), 3 * a.Width());
    EXPECT_EQ(shared->HitTestItem(CPoint(c.left + 2, c.top + 2)), 2);
    // Titles translated in the tab control's context.
    STranslator cn;
    pugi::xml_document doc;
    doc.load_string(
        "<language name='cn'><context name='tabs'><item src='B' dst='乙乙乙乙乙乙'/></context></language>");
    ASSERT_TRUE(cn.LoadFromNode(doc.document_element()));
    SAutoRefPtr<STranslatorMgr> mgr;
    mgr.Attach(new STranslatorMgr);
    mgr->InstallTranslator(cn);
    app->SetTranslator(mgr);
    Attr(shared, L"trCtx", L"tabs");
    host.SendMessage(UM_SETLANGUAGE, 0, 0);
    EXPECT_EQ(shared->GetItem(1)->GetTitleText(), L"乙乙乙乙乙乙");
    EXPECT_GT(shared->GetItemRect(1).Width(), b.Width());
    app->SetTranslator(nullptr);
}
