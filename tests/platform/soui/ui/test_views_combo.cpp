// Combo boxes driven by scripted input inside their drop-down's loop: the
// drop-down opens under the combo box inside the work area (above it near
// the bottom of the screen), closes on an outside press, on Esc, on Enter
// and on a click on an item; the arrows select in the open list and on the
// closed combo box; the wheel; an editable combo box; renders of the open
// list at 100 and 150 per cent.
#include <gtest/gtest.h>

#include "input_script.h"
#include "platform/soui/ui/scombobox.h"
#include "platform/soui/ui/sedit.h"
#include "views_fixture.h"

using namespace SOUI;
using namespace soui_test;

class Combos : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        SInput::Reset();
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), 100}});
    }
    void TearDown() override {
        Pump();
        ViewsTest::TearDown();
    }
    // The host at a point of the screen, shown and in the foreground.
    SComboBox* OpenAt(int x, int y, int scale = 100) {
        host = std::make_unique<CViewsHost>(L"LAYOUT:XML_COMBO");
        if (!host->Create(nullptr, x, y, 0, 0)) return nullptr;
        if (scale != 100) {
            host->SetScale(scale);
            host->SetWindowPos(nullptr, 0, 0, 300 * scale / 100, 120 * scale / 100,
                               SWP_NOMOVE | SWP_NOZORDER);
        }
        host->ShowWindow(SW_SHOW);
        SetForegroundWindow(*host);
        Pump();
        cb = Find<SComboBox>(L"cb");
        return cb;
    }
    CRect ScreenRectOf(SWindow* w) {
        CRect rc = w->GetWindowRect();
        CPoint tl = ToScreen(*host, rc.TopLeft()), br = ToScreen(*host, rc.BottomRight());
        return CRect(tl.x, tl.y, br.x, br.y);
    }
    CRect DropRect() {
        CRect rc;
        cb->GetDropDownWnd()->GetWindowRect(&rc);
        return rc;
    }
    // The centre of an item of the open list, on the screen.
    CPoint ItemOnScreen(int i) {
        SDropDownWnd* dd = cb->GetDropDownWnd();
        CPoint c = cb->GetListBox()->GetItemRect(i).CenterPoint();
        dd->ClientToScreen(&c);
        return c;
    }

    SComboBox* cb = nullptr;
};

TEST_F(Combos, ItemsAndSelectionWithoutTheList) {
    ASSERT_TRUE(OpenAt(100, 100));
    EXPECT_EQ(cb->GetCount(), 10);
    EXPECT_EQ(cb->GetCurSel(), 1);
    EXPECT_EQ(cb->GetWindowText(), L"A4");
    EXPECT_EQ(cb->GetItemData(5), 1);
    EXPECT_EQ(cb->FindString(L"Le"), -1);
    EXPECT_EQ(cb->FindString(L"Le", -1, TRUE), 5);
    EXPECT_EQ(cb->FindString(L"Legal"), 6);
    EXPECT_EQ(host->Count(EventCBSelChange::EventID), 0);  // the initial selection raises nothing

    EXPECT_TRUE(cb->SetCurSel(3));
    EXPECT_FALSE(cb->SetCurSel(3));
    EXPECT_FALSE(cb->SetCurSel(10));
    EXPECT_EQ(host->Count(EventCBSelChange::EventID), 1);
    // Keys and the wheel on the closed combo box.
    cb->SetFocus();
    soui_test::Key(VK_DOWN);
    Pump();
    EXPECT_EQ(cb->GetCurSel(), 4);
    soui_test::Key(VK_HOME);
    Pump();
    EXPECT_EQ(cb->GetCurSel(), 0);
    soui_test::Key(VK_UP);
    Pump();
    EXPECT_EQ(cb->GetCurSel(), 0);
    CPoint c = ScreenRectOf(cb).CenterPoint();
    SInput::MouseMove(c);
    SInput::MouseWheel(c, -240);
    Pump();
    EXPECT_EQ(cb->GetCurSel(), 2);  // one item a notch
    EXPECT_EQ(host->Count(EventCBSelChange::EventID), 4);
    // Deleting the selected item leaves none (and says so).
    EXPECT_TRUE(cb->DeleteString(2));
    EXPECT_EQ(cb->GetCurSel(), -1);
    EXPECT_EQ(host->Count(EventCBSelChange::EventID), 5);
    EXPECT_EQ(cb->GetWindowText(), L"");
    cb->ResetContent();
    EXPECT_EQ(cb->GetCount(), 0);
}

TEST_F(Combos, OpensBelowAndClosesOnAnOutsidePress) {
    ASSERT_TRUE(OpenAt(100, 100));
    CRect rcCombo = ScreenRectOf(cb);
    SIdleScript script;
    CRect seen;
    script.Then([&] {
        ASSERT_TRUE(cb->IsDroppedDown());
        seen = DropRect();
        SDropDownWnd* dd = cb->GetDropDownWnd();
        EXPECT_TRUE(dd->IsWindowVisible());
        EXPECT_TRUE(dd->IsTopMost());
        EXPECT_EQ(GetForegroundWindow(), host->m_hWnd);  // the host keeps the activation
        EXPECT_TRUE(cb->GetListBox()->IsFocused());
        EXPECT_EQ(cb->GetListBox()->GetParent(), dd->GetRoot());
        SInput::Click(CPoint(rcCombo.right + 40, rcCombo.top));  // on the host, away from the list
    });
    SInput::Click(rcCombo.CenterPoint());
    Pump();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(seen, CRect(rcCombo.left, rcCombo.bottom, rcCombo.right, rcCombo.bottom + 120));
    EXPECT_FALSE(cb->IsDroppedDown());
    EXPECT_EQ(cb->GetCurSel(), 1);
    EXPECT_EQ(host->Count(EventCBDropdown::EventID), 1);
    EXPECT_EQ(host->Count(EventCBSelChange::EventID), 0);
    // The list is the combo box's again, hidden.
    EXPECT_EQ(cb->GetListBox()->GetParent(), nullptr);
    EXPECT_FALSE(cb->GetListBox()->IsVisible());
}

TEST_F(Combos, OpensAboveWhenThereIsNoRoomBelow) {
    ASSERT_TRUE(OpenAt(100, 950));
    CRect rcCombo = ScreenRectOf(cb);
    ASSERT_GT(rcCombo.bottom + 120, 1040);
    SIdleScript script;
    CRect seen;
    script.Then([&] {
        seen = DropRect();
        soui_test::Key(VK_ESCAPE, 27);
    });
    SInput::Click(rcCombo.CenterPoint());
    Pump();
    EXPECT_EQ(seen, CRect(rcCombo.left, rcCombo.top - 120, rcCombo.right, rcCombo.top));
    EXPECT_FALSE(cb->IsDroppedDown());
}

TEST_F(Combos, ClickOnAnItemSelectsItAndCloses) {
    ASSERT_TRUE(OpenAt(100, 100));
    SIdleScript script;
    script.Then([&] { SInput::MouseMove(ItemOnScreen(3)); });
    script.Then([&] {
        // Hot tracking: the item under the pointer shows hot, not selected.
        EXPECT_EQ(cb->GetListBox()->GetHoverItem(), 3);
        EXPECT_EQ(cb->GetCurSel(), 1);
        SInput::Click(ItemOnScreen(3));
    });
    SInput::Click(ScreenRectOf(cb).CenterPoint());
    Pump();
    EXPECT_TRUE(script.Done());
    EXPECT_FALSE(cb->IsDroppedDown());
    EXPECT_EQ(cb->GetCurSel(), 3);
    EXPECT_EQ(cb->GetWindowText(), L"B4");
    EXPECT_EQ(host->Count(EventCBSelChange::EventID), 1);
}

TEST_F(Combos, KeysSelectInTheOpenListAndEnterCloses) {
    ASSERT_TRUE(OpenAt(100, 100));
    cb->SetFocus();
    SIdleScript script;
    int selInLoop = -2;
    script.Then([&] {
        ASSERT_TRUE(cb->IsDroppedDown());
        soui_test::Key(VK_DOWN);
        soui_test::Key(VK_DOWN);
    });
    script.Then([&] {
        selInLoop = cb->GetCurSel();
        soui_test::Key(VK_RETURN, L'\r');
    });
    soui_test::Key(0x73);  // F4
    Pump();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(selInLoop, 3);  // each key changes the selection at once
    EXPECT_EQ(cb->GetCurSel(), 3);
    EXPECT_FALSE(cb->IsDroppedDown());
    EXPECT_EQ(host->Count(EventCBSelChange::EventID), 2);

    // The selection far down the list is scrolled into view when it opens.
    cb->SetCurSel(9);
    script.Then([&] {
        SListBox* lb = cb->GetListBox();
        EXPECT_GE(lb->GetItemRect(9).top, lb->GetClientRect().top);
        EXPECT_LE(lb->GetItemRect(9).bottom, lb->GetClientRect().bottom);
        soui_test::Key(VK_ESCAPE, 27);
    });
    soui_test::KeyWith(VK_MENU, VK_DOWN);
    Pump();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(cb->GetCurSel(), 9);
}

TEST_F(Combos, EditableComboOpensFromItsButtonOnly) {
    ASSERT_TRUE(OpenAt(100, 100));
    auto* ed = Find<SComboBox>(L"editable");
    ASSERT_TRUE(ed);
    ASSERT_TRUE(ed->GetEditCtrl());
    EXPECT_EQ(ed->GetWindowText(), L"10");
    EXPECT_TRUE(ed->SetCurSel(2));
    EXPECT_EQ(ed->GetEditCtrl()->GetWindowText(), L"14");
    // A click on the text goes to the edit.
    CRect edit = ScreenRectOf(ed->GetEditCtrl());
    SInput::Click(edit.CenterPoint());
    Pump();
    EXPECT_FALSE(ed->IsDroppedDown());
    EXPECT_TRUE(ed->GetEditCtrl()->IsFocused());
    // The button opens the list.
    SIdleScript script;
    bool opened = false;
    script.Then([&] {
        opened = ed->IsDroppedDown();
        soui_test::Key(VK_ESCAPE, 27);
    });
    CRect btn = ed->GetDropBtnRect();
    SInput::Click(ToScreen(*host, btn.CenterPoint()));
    Pump();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(script.Done());
}

TEST_F(Combos, RendersTheOpenList) {
    for (int scale : {100, 150}) {
        ASSERT_TRUE(OpenAt(100, 100, scale));
        SIdleScript script;
        bool checked = false;
        script.Then([&] {
            SDropDownWnd* dd = cb->GetDropDownWnd();
            ASSERT_TRUE(dd);
            std::string name = "views_combo_drop_" + std::to_string(scale) + ".png";
            ASSERT_TRUE(dd->RenderToPng(testing::TempDir() + "/" + name));
            IRenderTarget* rt = dd->GetMemRenderTarget();
            SListBox* lb = cb->GetListBox();
            CRect sel = lb->GetItemRect(1), other = lb->GetItemRect(4);
            EXPECT_EQ(sel.Height(), 20 * scale / 100);
            EXPECT_EQ(rt->GetPixel(sel.right - 3, sel.top + 2), RGB(0x30, 0x60, 0xc0)) << scale;
            EXPECT_EQ(rt->GetPixel(other.right - 3, other.top + 2), RGB(255, 255, 255)) << scale;
            bool white = false, black = false;
            for (int y = sel.top; y < sel.bottom; ++y)
                for (int x = sel.left; x < sel.left + 40 * scale / 100; ++x)
                    white |= GetBValue(rt->GetPixel(x, y)) > 240 && GetRValue(rt->GetPixel(x, y)) > 200;
            for (int y = other.top; y < other.bottom; ++y)
                for (int x = other.left; x < other.left + 40 * scale / 100; ++x)
                    black |= GetRValue(rt->GetPixel(x, y)) < 80;
            EXPECT_TRUE(white) << scale;  // the selected item's text
            EXPECT_TRUE(black) << scale;
            Save("views_combo_" + std::to_string(scale) + ".png");
            checked = true;
            soui_test::Key(VK_ESCAPE, 27);
        });
        SInput::Click(ScreenRectOf(cb).CenterPoint());
        Pump();
        EXPECT_TRUE(checked);
    }
}
