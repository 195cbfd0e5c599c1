// The layout grammar: sizes and units, the pos forms with offsets at scales
// 100 and 150, linear and grid layouts with hidden children, wrap content,
// Move(NULL), and the rectangle maths of the host windows.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/soui/core/slog.h"
#include "platform/soui/ui/slayout.h"
#include "platform/soui/ui/swnd.h"
#include "ui_fixture.h"

using namespace SOUI;

// A bare number and px ignore the scale, while dp and sp are multiplied by scale/100 and rounded
// to the nearest pixel, halves up: 187dp at 150 is 280.5 and gives 281, 1.5dp at 150 is 2.25 and
// gives 2. The whole text must be consumed, so a known unit with a letter after it is refused.
TEST(LayoutSize, UnitsAndPixelsAtScales) {
    struct Case {
        const wchar_t* text;
        bool ok;
        int px100, px150;
    } cases[] = {
        {L"44dp", true, 44, 66},    {L"50", true, 50, 50},   {L"50px", true, 50, 50},
        {L"187dp", true, 187, 281}, {L"50dp", true, 50, 75}, {L"422dp", true, 422, 633},
        {L"210dp", true, 210, 315}, {L"0", true, 0, 0},      {L"12sp", true, 12, 18},
        {L"1.5dp", true, 2, 2},     {L"3dp", true, 3, 5},    {L"abc", false, 0, 0},
        {L"", false, 0, 0},         {L"10dpx", false, 0, 0}, {L"1e9dp", false, 0, 0},
    };
    for (const Case& c : cases) {
        SLayoutSize s;
        EXPECT_EQ(s.parse(c.text), c.ok) << c.text;
        // A refused text has no pixel size to compare, so the case ends after checking that the
        // object is invalid and holds the marker -3.
        if (!c.ok) {
            EXPECT_FALSE(s.isValid()) << c.text;
            EXPECT_EQ(s.fSize, -3.0f) << c.text;
            continue;
        }
        EXPECT_EQ(s.toPixelSize(100), c.px100) << c.text;
        EXPECT_EQ(s.toPixelSize(150), c.px150) << c.text;
    }
    // One object takes all the attribute texts in turn, so each successful parse has to replace
    // the state before it: -1 must turn the earlier full into wrap content. Other negative sizes
    // are refused.
    SLayoutSize sz;
    EXPECT_TRUE(sz.parseSizeAttr(L"full"));
    EXPECT_TRUE(sz.isMatchParent());
    EXPECT_TRUE(sz.parseSizeAttr(L"-1"));
    EXPECT_TRUE(sz.isWrapContent());
    EXPECT_TRUE(sz.parseSizeAttr(L"0"));  // a size of 0 is a size
    EXPECT_TRUE(sz.isValid());
    EXPECT_EQ(sz.toPixelSize(150), 0);
    EXPECT_FALSE(sz.parseSizeAttr(L"-5dp"));
}

TEST(LayoutPos, ParsesTheForms) {
    SPosItems p;
    EXPECT_TRUE(p.parse(L"|,|"));
    EXPECT_EQ(p.count, 2);
    EXPECT_EQ(p.items[0].ref, SPosItem::Center);
    EXPECT_TRUE(p.parse(L"0,32dp,-0,-0"));
    // The side is taken from the minus sign in the text and not from the value, because -0 equals
    // 0 as a number and would otherwise mean the near edge.
    EXPECT_EQ(p.items[2].ref, SPosItem::Far);
    EXPECT_EQ(p.items[1].value.unit, SLayoutSize::dp);
    EXPECT_TRUE(p.parse(L"|,0,@40dp,-0"));
    EXPECT_EQ(p.items[2].ref, SPosItem::Size);
    EXPECT_TRUE(p.parse(L"|10dp,|"));
    EXPECT_EQ(p.items[0].value.fSize, 10.0f);
    // Only two or four items are accepted, @ is refused in the first place, and a size after @ may
    // not be negative. The previous parse left two items in p, so a count of 0 shows that a
    // failure clears old results.
    for (const wchar_t* bad : {L"1", L"1,2,3", L"@1,2", L"x,2", L"1,2,@-3,4", L"1,2,3,4,5"}) {
        EXPECT_FALSE(p.parse(bad)) << bad;
        EXPECT_EQ(p.count, 0) << bad;
    }
}

TEST(LayoutMaths, NormaliseAndScaleAroundTheCentre) {
    // A scale drops to the nearest step at or below it, so 199 gives 150. Values under 100 are
    // raised to 100 and those over 300 stay at 300.
    const int raw[][2] = {{96, 100},  {124, 100}, {125, 125}, {149, 125}, {150, 150}, {199, 150},
                          {200, 200}, {250, 250}, {299, 250}, {300, 300}, {400, 300}};
    for (auto& c : raw) EXPECT_EQ(SDpiScale::NormalizeScale(c[0]), c[1]) << c[0];
    // 301 px wide, centred at x = 500, scaled to 150.
    CRect r = ScaleRectAroundCenter(CRect(350, 100, 651, 200), 150);
    // The width 301 becomes 451.5, cut to 451. The centre 500.5 is cut to 500 and half the width
    // to 225, so left is 500 - 225 = 275 and right is 275 + 451 = 726.
    EXPECT_EQ(r.left, 275);
    EXPECT_EQ(r.right, 726);
    EXPECT_EQ(r.Height(), 150);
    EXPECT_EQ(ScaleRectAroundCenter(CRect(0, 0, 100, 50), 100), CRect(0, 0, 100, 50));
    // Centred on a point with halves truncated; kept inside a bound.
    EXPECT_EQ(CenterRectOnPoint(CSize(633, 315), CPoint(500, 400)), CRect(184, 243, 817, 558));
    // The centre (925, 675) would put the box at 825,625 to 1025,725. It sticks out by 25 on the
    // right and at the bottom, so it is moved back by that much with its size kept.
    CRect bound(0, 0, 1000, 700);
    EXPECT_EQ(CenterRectInRect(CSize(200, 100), CRect(850, 650, 1000, 700), &bound),
              CRect(800, 600, 1000, 700));
}

// Holds one window tree per test. Build stores the new tree in root without releasing the old one,
// so a test that builds repeatedly must release root and set it to null between rounds; TearDown
// releases the last tree if one is left.
class LayoutTree : public UiTest {
protected:
    // Builds children from xml under a root of 400x300 at the scale.
    SWindow* Build(const wchar_t* xml, int scale, CRect rc = CRect(0, 0, 400, 300)) {
        root = new SWindow;
        EXPECT_TRUE(root->CreateChildren(SStringW(xml)));
        // The scale has to be set before the layout pass, which turns dp into pixels. The root
        // rectangle is in pixels already and stays 400x300 at 150.
        root->SetScaleTree(scale);
        root->OnRelayout(rc);
        return root;
    }
    // A missing name fails the test but returns a rectangle of -1s, so the remaining checks still
    // run without a null dereference.
    CRect Rect(const wchar_t* name) {
        SWindow* w = root->FindChildByName(name);
        EXPECT_NE(w, nullptr) << name;
        return w ? w->GetWindowRect() : CRect(-1, -1, -1, -1);
    }
    void TearDown() override {
        if (root) root->Release();
        UiTest::TearDown();
    }
    SWindow* root = nullptr;
};

// An element without a window class is left out and logged once per name,
// however often layouts use it (item views try their data templates as
// windows for every item).
TEST_F(LayoutTree, AnElementWithoutAWindowClassIsLeftOutAndLoggedOncePerName) {
    struct Lines : ILogMgr {
        void Log(int, const char*, const char* line) override {
            std::lock_guard<std::mutex> lock(mutex);
            // Other log lines are dropped so that the final count covers this one message.
            if (std::strstr(line, "no window class")) lines.push_back(line);
        }
        std::mutex mutex;
        std::vector<std::string> lines;
    } log;
    SetLogManager(&log);
    for (int i = 0; i < 13; ++i) {
        SWindow* parent = Build(
            L"<layout_test_group><text/></layout_test_group><window name=\"w\"/>"
            L"<layout_test_data/>",
            100);
        // The child inside the skipped group is left out with it and not moved up to the parent,
        // so only w remains.
        EXPECT_EQ(parent->GetChildrenCount(), 1);
        EXPECT_NE(parent->FindChildByName(L"w"), nullptr);
        root->Release();
        root = nullptr;
    }
    // The log object lives on this stack frame, so it is unregistered before the ASSERT below,
    // which can leave the test early.
    SetLogManager(nullptr);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[0].find("<layout_test_group>"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[1].find("<layout_test_data>"), std::string::npos) << log.lines[1];
}

// Offsets count in units of the window's own size. With size 100dp,50dp at 150 the window is
// 150x75, so -0.5 moves it from the centre (200, 150) to left 125 and top 112.5, rounded to 113.
TEST_F(LayoutTree, PosFormsAtTwoScales) {
    struct Case {
        const wchar_t* attrs;
        CRect at100, at150;
    } cases[] = {
        {L"pos='10,20,-10,-20'", {10, 20, 390, 280}, {10, 20, 390, 280}},
        {L"pos='10dp,20dp,-10dp,-20dp'", {10, 20, 390, 280}, {15, 30, 385, 270}},
        {L"pos='0,32dp,-0,-0'", {0, 32, 400, 300}, {0, 48, 400, 300}},
        {L"pos='|,0,@40dp,-0'", {200, 0, 240, 300}, {200, 0, 260, 300}},
        {L"pos='|,|' size='100dp,50dp' offset='-0.5,-0.5'", {150, 125, 250, 175}, {125, 113, 275, 188}},
        {L"pos='|10dp,|' size='20,20'", {210, 150, 230, 170}, {215, 150, 235, 170}},
        {L"pos='-30dp,|' size='10,10' offset='0,-0.5'", {370, 145, 380, 155}, {355, 145, 365, 155}},
        {L"pos='3dp,3dp' size='20dp,10dp'", {3, 3, 23, 13}, {5, 5, 35, 20}},
        {L"pos='5,5,@0,@0'", {5, 5, 5, 5}, {5, 5, 5, 5}},
        // A right edge left of the left edge gives an empty window, not an
        // inverted one.
        {L"pos='300,0,100,10'", {300, 0, 300, 10}, {300, 0, 300, 10}},
    };
    for (const Case& c : cases) {
        for (int scale : {100, 150}) {
            SStringW xml;
            xml.Format(L"<window name='w' %s/>", c.attrs);
            Build(xml.c_str(), scale);
            EXPECT_EQ(Rect(L"w"), scale == 100 ? c.at100 : c.at150) << c.attrs << " at " << scale;
            root->Release();
            root = nullptr;
        }
    }
}

TEST_F(LayoutTree, LinearLayoutsSkipChildrenWithoutDisplay) {
    Build(
        L"<window name='box' pos='0,0,-0,-0' layout='vbox' interval='5'>"
        L"  <window name='a' size='full,20'/>"
        L"  <window name='hidden' size='full,20' visible='0' display='0'/>"
        L"  <window name='kept' size='full,20' visible='0'/>"
        L"  <window name='b' size='50,10' layout_gravity='right'/>"
        L"  <window name='rest' width='full' weight='1'/>"
        L"</window>",
        100);
    EXPECT_EQ(Rect(L"a"), CRect(0, 0, 400, 20));
    // The hidden child with display 0 takes no space; the one without keeps it.
    EXPECT_EQ(Rect(L"kept"), CRect(0, 25, 400, 45));
    // The top is 45 plus the interval 5, and the gravity sets the right edge at 400, so left is
    // 400 - 50.
    EXPECT_EQ(Rect(L"b"), CRect(350, 50, 400, 60));
    // The weighted child takes the height left over after the others and their intervals: 300 - 65
    // = 235.
    EXPECT_EQ(Rect(L"rest"), CRect(0, 65, 400, 300));

    // Showing the hidden child gives it its place again.
    root->FindChildByName(L"hidden")->SetVisible(TRUE);
    // The rectangles are read only after a new layout pass; kept then moves down by 25, the shown
    // child's 20 plus one interval.
    root->UpdateLayout();
    EXPECT_EQ(Rect(L"hidden"), CRect(0, 25, 400, 45));
    EXPECT_EQ(Rect(L"kept"), CRect(0, 50, 400, 70));
}

TEST_F(LayoutTree, HBoxCentresAcrossAndScales) {
    Build(
        L"<window name='row' pos='0,0,-0,40dp' layout='hbox' interval='4dp' gravity='center'>"
        L"  <window name='a' size='20dp,10dp'/><window name='b' size='30dp,20dp' extend='2dp,0,0,0'/>"
        L"</window>",
        150);
    EXPECT_EQ(Rect(L"row"), CRect(0, 0, 400, 60));
    // At 150 the child is 30x15 in a row 60 high, so its top is 22.5, truncated here to 22.
    EXPECT_EQ(Rect(L"a"), CRect(0, 22, 30, 37));
    // Left is the first child's 30, plus the interval 6, plus the left extend 3, which makes 39.
    EXPECT_EQ(Rect(L"b"), CRect(39, 15, 84, 45));
}

TEST_F(LayoutTree, GridWithGapsAndWrapContent) {
    Build(
        L"<window name='grid' pos='10,10' layout='grid' columnCount='2' xInterval='@dim/gap' "
        L"yInterval='30dp'>"
        L"  <window name='c0' size='100,40'/><window name='c1' size='80,50'/>"
        L"  <window name='gone' size='100,40' visible='0' display='0'/>"
        L"  <window name='c2' size='60,30'/>"
        L"</window>",
        100);
    EXPECT_EQ(Rect(L"c0"), CRect(10, 10, 110, 50));
    EXPECT_EQ(Rect(L"c1"), CRect(140, 10, 220, 60));
    // The child without display uses up no cell, so c2 opens the second row; otherwise it would
    // land in the second column at x = 140. Its top is 10 + 50 + 30, as the taller c1 sets the row
    // height.
    EXPECT_EQ(Rect(L"c2"), CRect(10, 90, 70, 120));
    // The grid wraps its content: two columns, two rows, one gap each.
    EXPECT_EQ(Rect(L"grid"), CRect(10, 10, 10 + 100 + 30 + 80, 10 + 50 + 30 + 30));
}

TEST_F(LayoutTree, WrapContentInBothDirectionsWithPadding) {
    Build(
        L"<window name='outer' pos='0,0' padding='5' layout='vbox'>"
        L"  <window name='x' size='50,20'/><window name='y' size='70,10'/>"
        L"</window>",
        100);
    // The widest child and the sum of the heights count, plus the padding on both sides: 5 + 70 +
    // 5 = 80 and 5 + 20 + 10 + 5 = 40.
    EXPECT_EQ(Rect(L"outer"), CRect(0, 0, 80, 40));
    EXPECT_EQ(Rect(L"y"), CRect(5, 25, 75, 35));
}

TEST_F(LayoutTree, MoveFixesAWindowAndMoveNullReturnsItToLayout) {
    Build(L"<window name='w' pos='10,10,@20,@20'/>", 100);
    SWindow* w = root->FindChildByName(L"w");
    CRect fixed(100, 100, 150, 120);
    w->Move(&fixed);
    root->UpdateLayout();
    // The fixed rectangle has to survive a layout pass that would otherwise apply pos again.
    EXPECT_EQ(w->GetWindowRect(), fixed);
    w->Move(nullptr);
    root->UpdateLayout();
    EXPECT_EQ(w->GetWindowRect(), CRect(10, 10, 30, 30));
}

TEST_F(LayoutTree, SetScaleMessageRelaysTheTreeAndRefetchesSkins) {
    Build(
        L"<window name='w' pos='0,0' size='100dp,10dp' skin='skin_btn'/>"
        L"<window name='plain' pos='0,20' size='10dp,10dp' skin='skin_frame'/>",
        100);
    SWindow* w = root->FindChildByName(L"w");
    EXPECT_EQ(w->GetSkin()->GetSkinSize(), CSize(20, 10));
    // The message carries the scale in its first parameter. Sent to the root alone, it must reach
    // the children, lay them out again and swap the skin of 20x10 for the one of 30x15.
    root->SDispatchMessage(UM_SETSCALE, 150, 0);
    EXPECT_EQ(root->GetScale(), 150);
    EXPECT_EQ(w->GetScale(), 150);
    EXPECT_EQ(Rect(L"w"), CRect(0, 0, 150, 15));
    EXPECT_EQ(w->GetSkin()->GetSkinSize(), CSize(30, 15));
    // A skin with no 150 copy falls back to the plain one's image, drawn at 150.
    auto* plain = dynamic_cast<SSkinImgList*>(root->FindChildByName(L"plain")->GetSkin());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetScale(), 150);
    // The skin keeps two scales apart: the one it draws at and the one its image was made for.
    EXPECT_EQ(plain->GetImageScale(), 100);
    EXPECT_EQ(Rect(L"plain"), CRect(0, 20, 15, 35));
}
