// List boxes: items from the layout and from code, selection by press (or
// by release with hot tracking) with the cancellable changing event, keys,
// deletion keeping the selection on its item, the drawing of a selected,
// an odd and an icon item, and a double click.
#include <gtest/gtest.h>

#include "platform/soui/ui/slistbox.h"
#include "views_fixture.h"

using namespace SOUI;

namespace {

struct SelLog {
    std::vector<std::pair<int, int>> changing, changed;  // (old, new)
    bool cancel = false;
    bool OnChanging(EventLBSelChanging* e) {
        changing.push_back({e->nOldSel, e->nNewSel});
        e->bCancel = cancel;
        return true;
    }
    bool OnChanged(EventLBSelChanged* e) {
        changed.push_back({e->nOldSel, e->nNewSel});
        return true;
    }
};

}  // namespace

class ListBoxes : public ViewsTest {
protected:
    SListBox* OpenBox(int scale = 100) {
        if (!Open(L"LAYOUT:XML_LISTBOX", scale)) return nullptr;
        lb = Find<SListBox>(L"lb");
        lb->GetEventSet()->subscribeEvent(EventLBSelChanging::EventID, Subscriber(&SelLog::OnChanging, &log));
        lb->GetEventSet()->subscribeEvent(EventLBSelChanged::EventID, Subscriber(&SelLog::OnChanged, &log));
        return lb;
    }
    CPoint ItemPoint(int i) { return lb->GetItemRect(i).CenterPoint(); }

    SListBox* lb = nullptr;
    SelLog log;
};

TEST_F(ListBoxes, ItemsFromTheLayoutAndFromCode) {
    ASSERT_TRUE(OpenBox());
    EXPECT_EQ(lb->GetCount(), 3);
    EXPECT_EQ(lb->GetCurSel(), 1);
    EXPECT_EQ(lb->GetText(1), L"beta");
    EXPECT_EQ(lb->GetItemData(2), 12);
    EXPECT_EQ(lb->GetItemImage(2), -1);
    EXPECT_EQ(lb->InsertString(0, L"first", -1, 5), 0);
    EXPECT_EQ(lb->GetCurSel(), 2);  // the selection stays on its item
    EXPECT_EQ(lb->AddString(L"last"), 4);
    EXPECT_EQ(lb->FindString(-1, L"last"), 4);
    EXPECT_EQ(lb->FindString(4, L"last"), -1);
    EXPECT_TRUE(lb->DeleteString(0));
    EXPECT_EQ(lb->GetCurSel(), 1);
    EXPECT_TRUE(lb->DeleteString(1));
    EXPECT_EQ(lb->GetCurSel(), -1);
    EXPECT_FALSE(lb->DeleteString(9));
    // SetCurSel raises nothing and refuses the index it already has.
    EXPECT_TRUE(lb->SetCurSel(2));
    EXPECT_FALSE(lb->SetCurSel(2));
    EXPECT_FALSE(lb->SetCurSel(3));
    EXPECT_TRUE(lb->SetCurSel(-7));
    EXPECT_EQ(lb->GetCurSel(), -1);
    EXPECT_TRUE(log.changing.empty());
}

TEST_F(ListBoxes, PressSelectsAndHandlersMayCancel) {
    ASSERT_TRUE(OpenBox());
    Click(ItemPoint(2).x, ItemPoint(2).y);
    EXPECT_EQ(lb->GetCurSel(), 2);
    ASSERT_EQ(log.changed.size(), 1u);
    EXPECT_EQ(log.changed[0], std::make_pair(1, 2));
    EXPECT_TRUE(lb->IsFocused());

    log.cancel = true;
    Click(ItemPoint(0).x, ItemPoint(0).y);
    EXPECT_EQ(lb->GetCurSel(), 2);
    EXPECT_EQ(log.changing.size(), 2u);
    EXPECT_EQ(log.changed.size(), 1u);
    log.cancel = false;

    // A press below the last item clears the selection.
    Click(20, 100);
    EXPECT_EQ(lb->GetCurSel(), -1);
    EXPECT_EQ(log.changed.back(), std::make_pair(2, -1));

    // With hot tracking the press changes nothing and the release selects;
    // a release below the items clears it too.
    lb->SetAttribute(SStringW(L"hotTrack"), SStringW(L"1"), FALSE);
    Down(ItemPoint(1).x, ItemPoint(1).y);
    EXPECT_EQ(lb->GetCurSel(), -1);
    EXPECT_EQ(lb->GetHoverItem(), 1);
    Up(ItemPoint(1).x, ItemPoint(1).y);
    EXPECT_EQ(lb->GetCurSel(), 1);

    // A double click raises its event with the item.
    struct Dbl {
        int item = -2;
        bool On(EventLBDbClick* e) {
            item = e->nCurSel;
            return true;
        }
    } dbl;
    lb->GetEventSet()->subscribeEvent(EventLBDbClick::EventID, Subscriber(&Dbl::On, &dbl));
    host->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(ItemPoint(0).x, ItemPoint(0).y));
    EXPECT_EQ(dbl.item, 0);
    EXPECT_EQ(lb->GetCurSel(), 0);
}

TEST_F(ListBoxes, KeysMoveTheSelectionAndScrollIt) {
    ASSERT_TRUE(OpenBox());
    for (int i = 0; i < 20; ++i) {
        SStringW t;
        t.Format(L"item %d", i);
        lb->AddString(t);
    }
    lb->SetFocus();
    Key(VK_DOWN);
    EXPECT_EQ(lb->GetCurSel(), 2);
    Key(VK_UP);
    Key(VK_UP);
    EXPECT_EQ(lb->GetCurSel(), 0);
    Key(VK_UP);
    EXPECT_EQ(lb->GetCurSel(), 0);
    Key(VK_END);
    EXPECT_EQ(lb->GetCurSel(), 22);
    // The last item shows whole at the bottom.
    EXPECT_EQ(lb->GetItemRect(22).bottom, lb->GetClientRect().bottom);
    Key(VK_PRIOR);
    EXPECT_EQ(lb->GetCurSel(), 16);  // six items a page
    Key(VK_HOME);
    EXPECT_EQ(lb->GetCurSel(), 0);
    EXPECT_EQ(lb->GetTopIndex(), 0);
    EXPECT_EQ(log.changed.size(), 6u);
    EXPECT_TRUE(lb->SetTopIndex(10));
    EXPECT_EQ(lb->GetTopIndex(), 10);
}

TEST_F(ListBoxes, DrawsSelectedOddAndIconItems) {
    for (int scale : {100, 150}) {
        ASSERT_TRUE(OpenBox(scale));
        host->UpdateWindow();
        Save("views_listbox_" + std::to_string(scale) + ".png");
        CRect r0 = lb->GetItemRect(0), r1 = lb->GetItemRect(1), r2 = lb->GetItemRect(2);
        EXPECT_EQ(r1.Height(), 20 * scale / 100);
        // Item 1 is selected: blue; item 2 (even) plain white, item 1 odd.
        EXPECT_EQ(RT()->GetPixel(r1.right - 3, r1.top + 2), RGB(0, 0, 255)) << scale;
        EXPECT_EQ(RT()->GetPixel(r2.right - 3, r2.top + 2), RGB(255, 255, 255)) << scale;
        // Item 0's icon is frame 0 of the icon skin (red at 100, dark red
        // at 150), a sixth of the height in from the left.
        int h = r0.Height();
        CSize icon = scale == 100 ? CSize(20, 10) : CSize(30, 15);
        CPoint at(r0.left + h / 6 + icon.cx / 2, r0.top + (h - icon.cy) / 2 + icon.cy / 2);
        EXPECT_EQ(RT()->GetPixel(at.x, at.y), scale == 100 ? RGB(255, 0, 0) : RGB(128, 0, 0)) << scale;
        // Item 1's icon is frame 1 (green).
        EXPECT_EQ(GetGValue(RT()->GetPixel(at.x, r1.top + h / 2)), scale == 100 ? 255 : 128) << scale;
    }
}
