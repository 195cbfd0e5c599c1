// Sliders (horizontal with the thumb's centre reaching the rail's ends,
// vertical with the thumb inside the rail): clicks on the rail, dragging,
// keys, the events of user changes only; and the interpolators that
// animations use.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/soui/ui/sinterpolator.h"
#include "platform/soui/ui/sslider.h"
#include "views_fixture.h"

using namespace SOUI;

namespace {

struct PosLog {
    std::vector<int> pos;
    bool On(EventSliderPos* e) {
        pos.push_back(e->nPos);
        return true;
    }
};

}  // namespace

class Sliders : public ViewsTest {};

TEST_F(Sliders, RailClicksDragsAndKeys) {
    ASSERT_TRUE(Open(L"LAYOUT:XML_SLIDER"));
    auto* h = Find<SSliderBar>(L"h");
    auto* v = Find<SSliderBar>(L"v");
    ASSERT_TRUE(h && v);
    PosLog log;
    h->GetEventSet()->subscribeEvent(EventSliderPos::EventID, Subscriber(&PosLog::On, &log));
    // 200 px with a 14 px thumb: the centre runs from x 27 to 213.
    EXPECT_EQ(h->GetRailRect(), CRect(27, 18, 213, 22));
    EXPECT_EQ(h->GetThumbRect().CenterPoint().x, 27 + 186 / 4);

    Click(120, 20);
    EXPECT_EQ(h->GetValue(), 50);
    ASSERT_EQ(log.pos.size(), 1u);
    EXPECT_EQ(log.pos[0], 50);
    EXPECT_TRUE(h->IsFocused());

    // Grabbed off its centre, the thumb keeps the offset while dragged.
    CPoint c = h->GetThumbRect().CenterPoint();
    Down(c.x + 3, c.y);
    EXPECT_TRUE(h->IsThumbDragging());
    Move(c.x + 3 + 93, c.y, MK_LBUTTON);
    EXPECT_EQ(h->GetValue(), 100);
    Move(c.x + 500, c.y, MK_LBUTTON);
    EXPECT_EQ(h->GetValue(), 100);
    Up(c.x + 500, c.y);
    EXPECT_FALSE(h->IsThumbDragging());
    EXPECT_EQ(log.pos.back(), 100);
    size_t events = log.pos.size();

    Key(VK_LEFT);
    EXPECT_EQ(h->GetValue(), 99);
    Key(VK_PRIOR);
    EXPECT_EQ(h->GetValue(), 89);
    Key(VK_HOME);
    EXPECT_EQ(h->GetValue(), 0);
    Key(VK_LEFT);  // at the end: nothing
    EXPECT_EQ(log.pos.size(), events + 3);
    // Set by code, it raises nothing.
    h->SetValue(70);
    EXPECT_EQ(log.pos.size(), events + 3);
    EXPECT_EQ(h->GetThumbRect().CenterPoint().x, 27 + 186 * 70 / 100);

    // The vertical one runs from min at the top; its 14 px thumb stays in
    // the 110 px rail, so its centre travels 96 px from y 47.
    EXPECT_EQ(v->GetThumbRect().top, 40);
    Click(30, 47 + 48);
    EXPECT_EQ(v->GetValue(), 128);
    Click(30, 149);
    EXPECT_EQ(v->GetValue(), 255);
    EXPECT_EQ(v->GetThumbRect().bottom, 150);
}

TEST_F(Sliders, DrawsRailDoneAndThumb) {
    for (int scale : {100, 150}) {
        ASSERT_TRUE(Open(L"LAYOUT:XML_SLIDER", scale));
        auto* h = Find<SSliderBar>(L"h");
        host->UpdateWindow();
        Save("views_slider_" + std::to_string(scale) + ".png");
        CRect rail = h->GetRailRect(), thumb = h->GetThumbRect();
        int y = rail.CenterPoint().y;
        EXPECT_EQ(RT()->GetPixel(rail.left + 2, y), RGB(0x57, 0x60, 0xc9)) << scale;  // before the thumb
        EXPECT_EQ(RT()->GetPixel(rail.right - 3, y), RGB(0xd0, 0xd0, 0xd0)) << scale;
        EXPECT_EQ(RT()->GetPixel(thumb.CenterPoint().x, thumb.CenterPoint().y), RGB(255, 255, 255)) << scale;
        EXPECT_EQ(thumb.Width(), 14 * scale / 100);
    }
}

TEST(Interpolators, CurvesAndTheirParameters) {
    auto* factory = new SRenderFactory;
    SApplication app(factory, nullptr, L"ZarixTestHost", SUiObjectRegister());
    factory->Release();
    RegisterViewClasses(&app);
    struct Case {
        const wchar_t* desc;
        float t, expect;
    } cases[] = {
        {L"linear", 0.3f, 0.3f},
        {L"Accelerate", 0.5f, 0.25f},
        {L"accelerate,factor:2", 0.5f, 0.0625f},
        {L"decelerate", 0.5f, 0.75f},
        {L"accelerateDecelerate", 0.5f, 0.5f},
        {L"accelerateDecelerate", 1.0f, 1.0f},
        {L"anticipate", 0.5f, -0.125f},
        {L"overshoot", 0.5f, 1.125f},
        {L"overshoot,tension:0", 0.5f, 0.875f},
        {L"bounce", 0.0f, 0.0f},
        {L"bounce", 1.0f, 1.0f},
        {L"cycle", 0.25f, 1.0f},
        {L"cycle,cycles:2", 0.125f, 1.0f},
    };
    for (const Case& c : cases) {
        SAutoRefPtr<IInterpolator> ip;
        ip.Attach(CreateInterpolator(c.desc));
        ASSERT_TRUE(ip) << c.desc;
        EXPECT_NEAR(ip->getInterpolation(c.t), c.expect, 0.005) << c.desc;
    }
    SAutoRefPtr<IInterpolator> none;
    none.Attach(CreateInterpolator(L"wobble"));
    EXPECT_FALSE(none);
}
