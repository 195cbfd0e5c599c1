// The tab control's animated page switch on the host's frame ticks (fake
// clock): forward and backward slides, a vertical slide with an
// interpolator for tabs aligned left, the cases that switch at once, a
// resize that ends a slide, and pages inserted and removed around the
// current one.
#include <gtest/gtest.h>

#include "platform/soui/ui/stabslider.h"
#include "views_fixture.h"

using namespace SOUI;

class Tabs : public ViewsTest {
protected:
    STabCtrl* OpenCarousel() {
        if (!Open(L"LAYOUT:XML_TABANIM")) return nullptr;
        return Find<STabCtrl>(L"carousel");
    }
    COLORREF At(int x, int y) {
        host->UpdateWindow();
        return RT()->GetPixel(x, y);
    }
};

TEST_F(Tabs, SlidesForwardAndBackOverItsSteps) {
    STabCtrl* tab = OpenCarousel();
    ASSERT_TRUE(tab);
    EXPECT_EQ(At(100, 50), RGB(255, 0, 0));
    ASSERT_TRUE(tab->SetCurSel(1));
    EXPECT_EQ(tab->GetCurSel(), 1);
    EXPECT_EQ(host->Count(EventTabSelChanged::EventID), 1);
    STabSlider* slider = tab->GetSlider();
    ASSERT_TRUE(slider);
    EXPECT_EQ(tab->GetWindow(GSW_LASTCHILD), slider);  // type 0 lies above the pages
    EXPECT_FALSE(tab->GetItem(0)->IsVisible());
    EXPECT_FALSE(tab->GetItem(1)->IsVisible());
    // Frame 0 shows the old page; each of the four steps moves a quarter.
    EXPECT_EQ(slider->GetOffset(), 0);
    EXPECT_EQ(At(10, 50), RGB(255, 0, 0));
    Tick(10);
    EXPECT_EQ(slider->GetOffset(), 50);
    EXPECT_EQ(At(140, 50), RGB(255, 0, 0));
    EXPECT_EQ(At(160, 50), RGB(0, 255, 0));
    Tick(30);
    EXPECT_EQ(slider->GetOffset(), 200);
    EXPECT_EQ(At(10, 50), RGB(0, 255, 0));
    Tick(10);  // the fifth frame ends it
    EXPECT_FALSE(tab->GetSlider());
    EXPECT_TRUE(tab->GetItem(1)->IsVisible());
    EXPECT_EQ(At(10, 50), RGB(0, 255, 0));

    // Backward from 3 to 0 after a jump: the new page comes in from the left.
    tab->SetCurSel(3);
    Tick(50);
    ASSERT_TRUE(tab->SetCurSel(0));
    slider = tab->GetSlider();
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->GetOffset(), 200);
    Tick(20);
    EXPECT_EQ(slider->GetOffset(), 100);
    EXPECT_EQ(At(10, 50), RGB(255, 0, 0));
    EXPECT_EQ(At(150, 50), RGB(255, 255, 0));
    // A new switch ends the running slide first, from the page it reached.
    ASSERT_TRUE(tab->SetCurSel(2));
    ASSERT_TRUE(tab->GetSlider());
    EXPECT_EQ(tab->GetSlider()->GetStepsDone(), 0);
    Tick(50);
    EXPECT_EQ(At(10, 50), RGB(0, 0, 255));
    EXPECT_TRUE(tab->GetItem(2)->IsVisible());
    EXPECT_FALSE(tab->GetItem(0)->IsVisible());
}

TEST_F(Tabs, VerticalSlideFollowsTheInterpolator) {
    ASSERT_TRUE(OpenCarousel());
    auto* side = Find<STabCtrl>(L"side");
    ASSERT_TRUE(side);
    EXPECT_EQ(side->GetTitleRect(), CRect(0, 100, 50, 140));
    EXPECT_EQ(side->GetItemRect(1), CRect(0, 120, 50, 140));
    EXPECT_EQ(side->GetChildrenLayoutRect(), CRect(50, 100, 200, 140));
    // A click on the second title slides the pages upwards; with
    // "accelerate" the first of two steps covers a quarter of the way.
    Click(25, 130);
    EXPECT_EQ(side->GetCurSel(), 1);
    STabSlider* slider = side->GetSlider();
    ASSERT_TRUE(slider);
    EXPECT_EQ(side->GetWindow(GSW_FIRSTCHILD), slider);  // type 1 lies beneath the pages
    Tick(10);
    EXPECT_EQ(slider->GetOffset(), 10);  // 40 * 0.5^2
    EXPECT_EQ(At(100, 100 + 25), RGB(255, 0, 0));
    EXPECT_EQ(At(100, 100 + 35), RGB(0, 0, 255));
    Tick(20);
    EXPECT_FALSE(side->GetSlider());
    EXPECT_EQ(At(100, 110), RGB(0, 0, 255));
}

TEST_F(Tabs, SwitchesAtOnceWhenItCannotSlide) {
    STabCtrl* tab = OpenCarousel();
    ASSERT_TRUE(tab);
    tab->SetAttribute(SStringW(L"animateSteps"), SStringW(L"0"), FALSE);
    tab->SetCurSel(2);
    EXPECT_FALSE(tab->GetSlider());
    EXPECT_TRUE(tab->GetItem(2)->IsVisible());
    tab->SetAttribute(SStringW(L"animateSteps"), SStringW(L"4"), FALSE);
    tab->SetVisible(FALSE);
    tab->SetCurSel(1);
    EXPECT_FALSE(tab->GetSlider());
    tab->SetVisible(TRUE);

    // A handler that cancels keeps the page and starts nothing.
    struct Veto {
        bool On(EventTabSelChanging* e) {
            e->bCancel = TRUE;
            return true;
        }
    } veto;
    tab->GetEventSet()->subscribeEvent(EventTabSelChanging::EventID, Subscriber(&Veto::On, &veto));
    EXPECT_FALSE(tab->SetCurSel(3));
    EXPECT_EQ(tab->GetCurSel(), 1);
    EXPECT_FALSE(tab->GetSlider());
    tab->GetEventSet()->unsubscribeEvent(EventTabSelChanging::EventID, Subscriber(&Veto::On, &veto));

    // A resize in the middle of a slide ends it with the new page shown.
    ASSERT_TRUE(tab->SetCurSel(3));
    ASSERT_TRUE(tab->GetSlider());
    Tick(10);
    host->SetWindowPos(nullptr, 0, 0, 300, 140, SWP_NOMOVE | SWP_NOZORDER);
    host->UpdateWindow();
    Tick(10);
    EXPECT_FALSE(tab->GetSlider());
    EXPECT_TRUE(tab->GetItem(3)->IsVisible());
    EXPECT_EQ(At(250, 50), RGB(255, 255, 0));
}

TEST_F(Tabs, PagesInsertedAndRemovedAroundTheCurrentOne) {
    STabCtrl* tab = OpenCarousel();
    ASSERT_TRUE(tab);
    tab->SetAttribute(SStringW(L"animateSteps"), SStringW(L"0"), FALSE);
    tab->SetCurSel(1);
    EXPECT_EQ(tab->InsertItem(L"<page name='first' colorBkgnd='#000000'/>", 0), 0);
    EXPECT_EQ(tab->GetCurSel(), 2);  // the same page, one place on
    EXPECT_EQ(tab->GetItem(2)->GetName(), L"p1");
    EXPECT_FALSE(tab->GetItem(0)->IsVisible());
    EXPECT_EQ(tab->InsertItem(L"<text name='nopage'/>", 1), -1);
    EXPECT_TRUE(tab->RemoveItem(2, 0));
    EXPECT_EQ(tab->GetCurSel(), 0);
    EXPECT_EQ(tab->GetItem(0)->GetName(), L"first");
    EXPECT_TRUE(tab->RemoveItem(3));
    EXPECT_EQ(tab->GetItemCount(), 3);
    EXPECT_EQ(tab->GetCurSel(), 0);
    EXPECT_FALSE(tab->RemoveItem(3));
}
