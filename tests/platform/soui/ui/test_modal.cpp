// Modal loops and popups: a dialog run modally by a script, dialogs inside
// dialogs with sends from other threads and timers served inside them,
// popups that close on an outside press, on the owner losing the foreground
// and on Esc, their placement in the work area, and the message box.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "input_script.h"
#include "platform/soui/core/sclock.h"
#include "platform/soui/ui/sedit.h"
#include "platform/soui/ui/smsgbox.h"
#include "platform/soui/ui/spopup.h"
#include "ui_fixture.h"

using namespace SOUI;
using namespace soui_test;

namespace {

class Modal : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        SInput::Reset();
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), 100}});
    }
    void TearDown() override {
        Pump();
        UiTest::TearDown();
    }
};

// A window of the test to be the owner of dialogs and popups.
class COwner : public SHostWnd {
public:
    COwner() : SHostWnd(L"LAYOUT:XML_PANEL") {}
    std::vector<UINT> clicks;
    BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r, DWORD id) override {
        if (msg == WM_LBUTTONDOWN) clicks.push_back(msg);
        return SHostWnd::ProcessWindowMessage(h, msg, wp, lp, r, id);
    }
};

}  // namespace

TEST_F(Modal, AScriptRunsADialogModallyClicksTypesAndReadsItsEndCode) {
    COwner owner;
    ASSERT_TRUE(owner.Create(nullptr, 400, 400, 0, 0));  // beside the dialog
    owner.ShowWindow(SW_SHOW);
    SHostDialog dlg(L"LAYOUT:XML_EDIT");
    SIdleScript script;
    SStringW typed;
    script.Then([&] {
        EXPECT_TRUE(dlg.IsModal());
        EXPECT_FALSE(owner.IsWindowEnabled());  // the owner is disabled meanwhile
        EXPECT_EQ(GetForegroundWindow(), dlg.m_hWnd);
        Click(dlg, dlg.FindChildByName(L"single"));
    });
    script.Then([&] { Type(L"hello"); });
    script.Then([&] {
        // A click on the disabled owner goes nowhere.
        SInput::Click(ToScreen(owner, CPoint(5, 5)));
    });
    script.Then([&] {
        typed = dlg.FindChildByName(L"single")->GetWindowText();
        Click(dlg, dlg.FindChildByName(L"btn_ok"));
    });
    EXPECT_EQ(dlg.DoModal(owner), IDOK);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(typed, L"hello");
    EXPECT_TRUE(owner.clicks.empty());
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_EQ(GetForegroundWindow(), owner.m_hWnd);  // the activation came back
    EXPECT_FALSE(dlg.IsWindow());

    // EndDialog while the dialog initialises ends it at once.
    struct CEarly : SHostDialog {
        CEarly() : SHostDialog(L"LAYOUT:XML_DIALOG") {}
        BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r, DWORD id) override {
            if (msg == WM_INITDIALOG) EndDialog(7);
            return SHostDialog::ProcessWindowMessage(h, msg, wp, lp, r, id);
        }
    } early;
    EXPECT_EQ(early.DoModal(owner), 7);
}

TEST_F(Modal, NestedDialogsServeWorkerSendsAndTimers) {
    SFakeClock clock;
    SetClock(&clock);
    COwner owner;
    ASSERT_TRUE(owner.Create(nullptr, 100, 100, 0, 0));
    owner.ShowWindow(SW_SHOW);
    struct CTimed : SHostDialog {
        CTimed() : SHostDialog(L"LAYOUT:XML_DIALOG") {}
        int ticks = 0;
        BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r, DWORD id) override {
            if (msg == WM_INITDIALOG) SetTimer(5, 100);
            if (msg == WM_TIMER && wp == 5) ++ticks;
            return SHostDialog::ProcessWindowMessage(h, msg, wp, lp, r, id);
        }
    };
    CTimed outer, inner;
    std::atomic<HWND> innerWnd{nullptr};
    std::atomic<bool> sendsDone{false};
    int ranOnUi = 0;
    std::thread::id ui = std::this_thread::get_id();
    SIdleScript script;
    intptr_t innerCode = 0;
    script.Then([&] {
        // Inside the outer dialog, a second one over it.
        innerCode = inner.DoModal(outer);
        outer.EndDialog(IDOK);
    });
    script.Then([&] {
        // Inside the inner dialog: its timer and the outer one's run, and a
        // worker's sends are served here, the last ending the inner dialog.
        EXPECT_FALSE(outer.IsWindowEnabled());
        innerWnd = inner.m_hWnd;
        clock.Advance(100);
    });
    std::thread worker([&] {
        while (!innerWnd.load()) std::this_thread::yield();
        HWND h = innerWnd;
        for (int i = 0; i < 20; ++i)
            SendUiCall(h, [&] {
                if (std::this_thread::get_id() == ui) ++ranOnUi;
            });
        SendUiCall(h, [&] { inner.EndDialog(42); });
        sendsDone = true;
    });
    EXPECT_EQ(outer.DoModal(owner), IDOK);
    worker.join();
    SetClock(nullptr);
    EXPECT_TRUE(sendsDone);
    EXPECT_EQ(innerCode, 42);
    EXPECT_EQ(ranOnUi, 20);
    EXPECT_GE(inner.ticks, 1);
    EXPECT_GE(outer.ticks, 1);
    EXPECT_TRUE(owner.IsWindowEnabled());
}

TEST_F(Modal, PopupsCloseOnAnOutsidePressTheForegroundAndEsc) {
    COwner owner;
    ASSERT_TRUE(owner.Create(nullptr, 100, 100, 0, 0));
    owner.ShowWindow(SW_SHOW);
    SPopupMenu menu;
    pugi::xml_document doc;
    doc.load_string(
        "<menu><item id='11' text='One'/><sep/><item id='12' text='Two'/><item id='13' text='Off' "
        "enable='0'/></menu>");
    ASSERT_TRUE(menu.LoadFromXml(doc.document_element(), owner));
    EXPECT_TRUE(menu.GetExStyle() & WS_EX_NOACTIVATE);

    // A press outside: 0, and the press still reaches the owner.
    SIdleScript script;
    script.Then([&] {
        EXPECT_TRUE(menu.IsWindowVisible());
        EXPECT_TRUE(menu.IsTopMost());
        EXPECT_EQ(GetForegroundWindow(), owner.m_hWnd);  // the menu took no activation
        SInput::Click(ToScreen(owner, CPoint(5, 100)));
    });
    EXPECT_EQ(menu.TrackAt(CPoint(500, 300)), 0);
    EXPECT_FALSE(menu.IsWindowVisible());
    EXPECT_EQ(owner.clicks.size(), 1u);

    // The owner loses the foreground (another program): -1 inside the loop,
    // 0 from TrackAt; reported from another thread.
    std::thread other;
    script.Then([&] {
        HWND h = owner;
        other = std::thread([h] { SendUiCall(h, [] { NotifyForegroundChanged(nullptr); }); });
    });
    EXPECT_EQ(menu.TrackAt(CPoint(500, 300)), 0);
    other.join();
    SetForegroundWindow(owner);
    menu.ShowAt(CPoint(500, 300));
    script.Then([&] { NotifyForegroundChanged(nullptr); });
    EXPECT_EQ(menu.TrackPopup(owner), -1);
    SetForegroundWindow(owner);

    // Esc; the arrow keys skip the separator and the disabled item; a click
    // on an item ends with its id.
    script.Then([] { Key(VK_ESCAPE, 27); });
    EXPECT_EQ(menu.TrackAt(CPoint(500, 300)), 0);
    script.Then([] {
        Key(VK_DOWN);
        Key(VK_DOWN);
        Key(VK_DOWN);  // wraps to the first
        Key(VK_DOWN);
        Key(VK_RETURN, L'\r');
    });
    EXPECT_EQ(menu.TrackAt(CPoint(500, 300)), 12);
    script.Then([&] { Click(menu, menu.FindChildByID(11)); });
    EXPECT_EQ(menu.TrackAt(CPoint(500, 300)), 11);
    script.Then([&] { Click(menu, menu.FindChildByID(13)); });  // disabled: nothing
    script.Then([] { Key(VK_ESCAPE, 27); });
    EXPECT_EQ(menu.TrackAt(CPoint(500, 300)), 0);
    EXPECT_TRUE(script.Done());
    menu.RenderToPng(std::string(std::getenv("ZARIX_BUILD_DIR")) + "/soui_menu.png");
}

TEST(PopupPlacement, InsideTheWorkArea) {
    const CRect work(0, 0, 1920, 1040);
    struct Case {
        CSize sz;
        CPoint pt;
        UINT flags;
        CRect expected;
    };
    const Case cases[] = {
        {{120, 60}, {500, 400}, 0, {500, 400, 620, 460}},
        {{120, 60}, {500, 400}, TPM_RIGHTALIGN | TPM_BOTTOMALIGN, {380, 340, 500, 400}},
        {{120, 60}, {500, 400}, TPM_CENTERALIGN | TPM_VCENTERALIGN, {440, 370, 560, 430}},
        {{134, 60}, {1900, 400}, 0, {1766, 400, 1900, 460}},  // opens to the left
        {{120, 60}, {500, 1020}, 0, {500, 960, 620, 1020}},   // opens above
        {{120, 60}, {-50, -20}, 0, {0, 0, 120, 60}},          // pushed in
        {{3000, 60}, {10, 10}, 0, {0, 10, 3000, 70}},         // too wide: the left edge wins
    };
    for (const Case& c : cases)
        EXPECT_EQ(SPopupWnd::PlaceAtPoint(c.sz, c.pt, c.flags, work), c.expected) << c.pt.x << "," << c.pt.y;
    EXPECT_EQ(SPopupWnd::PlaceBelow(CSize(200, 300), CRect(100, 100, 300, 120), work),
              CRect(100, 120, 300, 420));
    EXPECT_EQ(SPopupWnd::PlaceBelow(CSize(200, 300), CRect(100, 900, 300, 920), work),
              CRect(100, 600, 300, 900));
    EXPECT_EQ(SPopupWnd::PlaceBelow(CSize(200, 300), CRect(1800, 100, 1900, 120), work),
              CRect(1720, 120, 1920, 420));
}

TEST_F(Modal, MessageBoxButtonSetsAndEndCodes) {
    COwner owner;
    ASSERT_TRUE(owner.Create(nullptr, 100, 100, 0, 0));
    owner.ShowWindow(SW_SHOW);
    struct Case {
        UINT type;
        std::vector<SStringW> texts;  // the buttons' texts, in order
        int press;                    // button index to click; -1 the close button, -2 Esc, -3 Enter
        intptr_t result;
    };
    const Case cases[] = {
        {MB_OK, {L"OK"}, 0, IDOK},
        {MB_OK | MB_ICONERROR, {L"OK"}, -2, IDOK},
        {MB_OKCANCEL, {L"OK", L"Cancel"}, 1, IDCANCEL},
        {MB_OKCANCEL, {L"OK", L"Cancel"}, -1, IDCLOSE},
        {MB_OKCANCEL, {L"OK", L"Cancel"}, -2, IDCANCEL},
        {MB_OKCANCEL, {L"OK", L"Cancel"}, -3, IDOK},
        {MB_ABORTRETRYIGNORE, {L"Abort", L"Retry", L"Ignore"}, 2, IDIGNORE},
        {MB_YESNOCANCEL, {L"Yes", L"No", L"Cancel"}, 1, IDNO},
        {MB_YESNO, {L"Yes", L"No"}, 0, IDYES},
        {MB_YESNO, {L"Yes", L"No"}, -3, IDYES},
        {MB_RETRYCANCEL, {L"Retry", L"Cancel"}, 0, IDRETRY},
    };
    const wchar_t* names[] = {L"button1st", L"button2nd", L"button3rd"};
    for (int withTemplate : {0, 1}) {
        SAutoRefPtr<SResProviderFiles> p;
        p.Attach(new SResProviderFiles);
        ASSERT_TRUE(p->Init(FixtureDir()));
        if (withTemplate) {
            ASSERT_EQ(app->LoadSystemNamedResource(p), 1u);
        }
        ASSERT_EQ(static_cast<bool>(app->GetMsgTemplate()), withTemplate == 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.type) + " template " + std::to_string(withTemplate));
            SMessageBoxImpl box;
            SIdleScript script;
            std::vector<SStringW> texts;
            script.Then([&] {
                auto* tabs = box.FindChildByName2<STabCtrl>(L"btnSwitch");
                ASSERT_TRUE(tabs);
                STabPage* page = tabs->GetItem(tabs->GetCurSel());
                for (size_t i = 0; i < c.texts.size(); ++i)
                    texts.push_back(page->FindChildByName(names[i])->GetWindowText());
                EXPECT_EQ(box.FindChildByName(L"msgtext")->GetWindowText(), L"Delete the template?");
                EXPECT_EQ(box.FindChildByName(L"msgtitle")->GetWindowText(), L"Zarix");
                EXPECT_EQ(box.CSimpleWnd::GetWindowText(), L"Zarix");  // the window's name
                if (c.press >= 0) {
                    Click(box, page->FindChildByName(names[c.press]));
                } else if (c.press == -1) {
                    Click(box, box.FindChildByID(IDCLOSE));
                } else {
                    Key(c.press == -2 ? VK_ESCAPE : VK_RETURN, c.press == -2 ? 27 : L'\r');
                }
            });
            EXPECT_EQ(box.MessageBox(owner, L"Delete the template?", L"Zarix", c.type), c.result);
            EXPECT_EQ(texts, c.texts);
        }
        // Yes/No has no cancel: Esc does nothing, a click decides.  (A
        // picture at 150 of each box, for a look.)
        SMessageBoxImpl box;
        box.SetScale(150);
        SIdleScript script;
        script.Then([] { Key(VK_ESCAPE, 27); });
        script.Then([&] {
            EXPECT_TRUE(box.IsWindow());
            box.RenderToPng(std::string(std::getenv("ZARIX_BUILD_DIR")) + "/soui_msgbox_yesno_" +
                            (withTemplate ? "template" : "plain") + ".png");
        });
        script.Then([&] { Click(box, box.FindChildByName(L"btnSwitch")->FindChildByName(L"button2nd")); });
        EXPECT_EQ(
            box.MessageBox(owner, L"Delete the margin template? It cannot be restored.", nullptr, MB_YESNO),
            IDNO);
    }
}

TEST_F(Modal, MessageBoxKeepsItsTemplateSizeAndTitle) {
    SAutoRefPtr<SResProviderFiles> p;
    p.Attach(new SResProviderFiles);
    ASSERT_TRUE(p->Init(FixtureDir()));
    ASSERT_EQ(app->LoadSystemNamedResource(p), 1u);
    struct CBox : SMessageBoxImpl {
        SStringW GetButtonText(int index) const override { return index == 0 ? L"Exit and stop" : L""; }
    };
    for (int scale : {100, 150}) {
        CBox box;
        SIdleScript script;
        CRect rc;
        SStringW title, windowName, first, second;
        script.Then([&] {
            box.GetWindowRect(&rc);
            title = box.FindChildByName(L"msgtitle")->GetWindowText();
            windowName = box.CSimpleWnd::GetWindowText();
            auto* tabs = box.FindChildByName2<STabCtrl>(L"btnSwitch");
            first = tabs->GetItem(1)->FindChildByName(L"button1st")->GetWindowText();
            second = tabs->GetItem(1)->FindChildByName(L"button2nd")->GetWindowText();
            box.RenderToPng(std::string(std::getenv("ZARIX_BUILD_DIR")) + "/soui_msgbox_" +
                            std::to_string(scale) + ".png");
            Key(VK_ESCAPE, 27);
        });
        box.SetScale(scale);  // the caller's scale, before the box has content
        EXPECT_EQ(box.MessageBox(nullptr, L"The files have not been printed yet.", nullptr, MB_OKCANCEL),
                  IDCANCEL);
        EXPECT_EQ(title, L"title");  // no caption: the template's
        EXPECT_EQ(windowName, title) << "the window is named by the title it shows, not the template's name";
        EXPECT_EQ(first, L"Exit and stop");
        EXPECT_EQ(second, L"Cancel");
        EXPECT_EQ(rc.Size(), scale == 100 ? CSize(422, 210) : CSize(633, 315));
        // Centred in the work area (halves truncated).
        EXPECT_LE(std::abs(rc.CenterPoint().x - 960), 1);
        EXPECT_LE(std::abs(rc.CenterPoint().y - 520), 1);
    }
}
