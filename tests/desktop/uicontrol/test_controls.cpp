// Registration of the controls and skins, check boxes and radios, edits,
// the colour picker, the image-frame skin, the scaled image and the
// preview control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <pugixml.hpp>
#include <string>

#include "desktop/uicontrol/scheckboxex.h"
#include "desktop/uicontrol/scolorpick.h"
#include "desktop/uicontrol/scombolistbox.h"
#include "desktop/uicontrol/seditex.h"
#include "desktop/uicontrol/siectrlex.h"
#include "desktop/uicontrol/spreviewctrl.h"
#include "desktop/uicontrol/sskinimgframeex.h"
#include "desktop/uicontrol/surlimg.h"
#include "desktop/uicontrol/uicontrolregister.h"
#include "platform/soui/core/sbackend.h"
#include "uicontrol_fixture.h"

using namespace SOUI;

namespace {

// Gives each test a shown host window with the controls layout loaded. The window is made after
// the base set-up and destroyed before the base tear-down, so it exists only while the base
// fixture is in place.
class Controls : public UiControlTest {
protected:
    void SetUp() override {
        UiControlTest::SetUp();
        ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0));
        host.ShowWindow(SW_SHOW);
        host.UpdateWindow();
    }
    void TearDown() override {
        host.DestroyWindow();
        UiControlTest::TearDown();
    }
    template <class T>
    T* Find(const wchar_t* name) {
        return host.FindChildByName2<T>(name);
    }
    // Clicks a point given from the window's top left corner, or the centre when x is negative, as
    // in the default. The point is turned into screen coordinates for the scripted input, and Pump
    // then runs the loop so that the effects are there on return.
    void Click(SWindow* w, CPoint inWindow = CPoint(-1, -1)) {
        CPoint pt =
            inWindow.x < 0 ? w->GetWindowRect().CenterPoint() : w->GetWindowRect().TopLeft() + inWindow;
        host.ClientToScreen(&pt);
        SInput::Click(pt);
        Pump();
    }
    CTestHost host{L"LAYOUT:XML_CONTROLS"};
};

// Keeps the ids of the events it is subscribed to in order of arrival. The new check state is kept
// only for manual check events, so checked can be shorter than ids.
struct EventLog {
    std::vector<int> ids;
    std::vector<bool> checked;
    bool OnEvent(EventArgs* e) {
        ids.push_back(e->GetID());
        if (auto* m = dynamic_cast<EventCheckBoxManualCheck*>(e)) checked.push_back(m->bChecked);
        return false;
    }
};

}  // namespace

// The table is matched by index, so order counts as well as content: a control added to
// MakeUiControlFactories needs its row at the same place here.
TEST_F(Controls, TheFactoriesAreRegisteredInTheirOrder) {
    const struct {
        const wchar_t* tag;
        int kind;
    } rows[] = {{L"gif", OT_SKIN},
                {L"apng", OT_SKIN},
                {L"imgframeex", OT_SKIN},
                {L"listboxex", OT_WINDOW},
                {L"listboxex1", OT_WINDOW},
                {L"listboxex2", OT_WINDOW},
                {L"editex", OT_WINDOW},
                {L"imgex", OT_WINDOW},
                {L"buttonex", OT_WINDOW},
                {L"headerEx", OT_WINDOW},
                {L"mclistviewEx", OT_WINDOW},
                {L"mclistviewEx1", OT_WINDOW},
                {L"mclistviewMuEx", OT_WINDOW},
                {L"gifplayer", OT_WINDOW},
                {L"printerCheck", OT_WINDOW},
                {L"iectrl", OT_WINDOW},
                {L"iectrlex", OT_WINDOW},
                {L"transtext", OT_WINDOW},
                {L"preview", OT_WINDOW},
                {L"shellnotifyicon", OT_WINDOW},
                {L"combolistbox", OT_WINDOW},
                {L"comboboxex", OT_WINDOW},
                {L"comboboxex2", OT_WINDOW},
                {L"treectrlex", OT_WINDOW},
                {L"checkboxex", OT_WINDOW},
                {L"comboboxex1", OT_WINDOW},
                {L"tabctrlex", OT_WINDOW},
                {L"scaleImg", OT_WINDOW},
                {L"richeditex", OT_WINDOW},
                {L"tileviewex", OT_WINDOW},
                {L"colorpick", OT_WINDOW},
                {L"floatedit", OT_WINDOW},
                {L"radioex", OT_WINDOW}};
    auto factories = MakeUiControlFactories();
    // Stops the test on a different count, because the loop below indexes rows by the factory's
    // number.
    ASSERT_EQ(factories.size(), std::size(rows));
    for (size_t k = 0; k < factories.size(); ++k) {
        const auto& row = rows[k];
        EXPECT_EQ(factories[k]->GetObjectInfo().name, SStringW(row.tag)) << "row " << k + 1;
        EXPECT_EQ(factories[k]->GetObjectInfo().type, row.kind) << SOUI::WideToUtf8(row.tag);
        // Creating through the application, not through the factory at hand, also proves that the
        // class was registered there. The object comes with a reference that the test gives back
        // with Release.
        SObject* obj = app->CreateObject(factories[k]->GetObjectInfo());
        ASSERT_TRUE(obj) << SOUI::WideToUtf8(row.tag);
        EXPECT_TRUE(obj->IsClass(row.tag));
        EXPECT_EQ(obj->GetObjectType(), row.kind);
        obj->Release();
    }
    // Bases the identity answers for.
    SAutoRefPtr<SObject> ex;
    ex.Attach(app->CreateWindowByName(L"radioex"));
    // IsClass answers for base classes as well as for the class itself, so a radioex is also a
    // radio2 and a radio.
    EXPECT_TRUE(ex->IsClass(L"radio2"));
    EXPECT_TRUE(ex->IsClass(L"radio"));
    SAutoRefPtr<SObject> url;
    url.Attach(app->CreateWindowByName(L"imgex"));
    EXPECT_TRUE(url->IsClass(L"scaleImg"));
    EXPECT_TRUE(url->IsClass(L"img"));
    // "radio2" has no factory: the layout's element was left out.
    EXPECT_EQ(host.FindChildByName(L"not_made"), nullptr);
    // A skin of the UI definition with a program tag resolved.
    SSkinObj* skin = GetSkinByName(L"skin_tv_data_bk", 100);
    ASSERT_TRUE(skin);
    EXPECT_TRUE(skin->IsClass(L"imgframeex"));
}

TEST(UiRegistration, ASkinOfTheUiDefinitionNeedsItsFactoryFirst) {
    // Registered after the UI definition: the program's skins are missing.
    auto* factory = new SRenderFactory;
    // This application starts with the toolkit's own objects only, so the program's skin tags have
    // no factory while AddResProvider reads the UI definition.
    SApplication app(factory, nullptr, L"late", SUiObjectRegister());
    factory->Release();
    SAutoRefPtr<SResProviderFiles> res;
    res.Attach(new SResProviderFiles);
    const char* b = std::getenv("ZARIX_BUILD_DIR");
    ASSERT_TRUE(res->Init(std::string(b ? b : ".") + "/bin/resources"));
    ASSERT_TRUE(app.AddResProvider(res));
    EXPECT_EQ(GetSkinByName(L"skin_drag_bk", 100), nullptr);
    RegisterUiSkinFactories(&app);
    // Registering the factories afterwards does not bring the skin back: the definition is not
    // read again for it.
    EXPECT_EQ(GetSkinByName(L"skin_drag_bk", 100), nullptr);
    // This skin is found, which shows that the definition itself was loaded and that the null
    // results above are not due to missing resources.
    EXPECT_NE(GetSkinByName(L"skin_toast_bk", 100), nullptr);
}

TEST_F(Controls, CheckBoxExToggleStatesAndItsManualEvent) {
    auto* box = Find<SCheckBoxEx>(L"company_check");
    ASSERT_TRUE(box);
    EventLog log;
    box->GetEventSet()->addEvent(EVENTID(EventCheckBoxManualCheck), L"EventCheckBoxManualCheck");
    box->GetEventSet()->subscribeEvent(EVENTID(EventCheckBoxManualCheck),
                                       Subscriber(&EventLog::OnEvent, &log));
    // Both subscriptions write to the same log, so ids shows the order of the two events relative
    // to each other.
    box->GetEventSet()->subscribeEvent(EVENTID(EventCmd), Subscriber(&EventLog::OnEvent, &log));
    // Setting the state from code raises no manual event: the log checked below holds just the two
    // clicks. A partly checked box counts as not checked, and the first click makes it fully
    // checked.
    box->SetCheckState(SCheckBoxEx::PartlyChecked);
    EXPECT_EQ(box->CheckFrame(), 6);
    EXPECT_FALSE(box->IsChecked());
    Click(box);
    EXPECT_EQ(box->GetCheckState(), SCheckBoxEx::Checked);
    Click(box);
    EXPECT_EQ(box->GetCheckState(), SCheckBoxEx::Unchecked);
    EXPECT_EQ(log.checked, (std::vector<bool>{true, false}));
    // The manual event comes first, then the command of the click.
    EXPECT_EQ(log.ids, (std::vector<int>{15034, 10000, 15034, 10000}));
    // Released outside, or a release without a press: nothing.
    log = EventLog();
    CPoint in = box->GetWindowRect().CenterPoint(), out(500, 390);
    host.ClientToScreen(&in);
    host.ClientToScreen(&out);
    // The press starts inside the box and ends outside it, which must cancel the click.
    SInput::MouseButton(WM_LBUTTONDOWN, in);
    SInput::MouseMove(out);
    SInput::MouseButton(WM_LBUTTONUP, out);
    Pump();
    // Sends a lone button release straight to the control, at a point inside it. The earlier press
    // has already ended, so the state must stay as it was.
    box->SDispatchMessage(WM_LBUTTONUP, 0,
                          MAKELPARAM(box->GetWindowRect().left + 2, box->GetWindowRect().top + 2));
    EXPECT_EQ(box->GetCheckState(), SCheckBoxEx::Unchecked);
    EXPECT_TRUE(log.checked.empty());
    // Space: the manual event, then the command.
    box->SDispatchMessage(WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(log.ids, (std::vector<int>{15034, 10000}));
    EXPECT_EQ(box->CheckFrame(), 5);  // checked draws frame 5
}

TEST_F(Controls, PrinterCardsAndTabRadios) {
    auto* on = Find<SPrinterCheckBox>(L"card_on");
    auto* off = Find<SPrinterCheckBox>(L"card_off");
    ASSERT_TRUE(on && off);
    Click(on);
    EXPECT_TRUE(on->IsChecked());
    Click(off);
    off->SDispatchMessage(WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_FALSE(off->IsChecked());
    EXPECT_EQ(on->GetWindowText(TRUE), SStringW(L"printer A"));

    auto* left = Find<SRadioEx>(L"radio_pos_left");
    auto* center = Find<SRadioEx>(L"radio_pos_center");
    ASSERT_TRUE(left && center);
    // A position with one value and an offset with three are both refused. The text rectangle read
    // next still starts 20 pixels in, so refused values leave the layout usable.
    EXPECT_EQ(left->SetAttribute(L"iconPos", L"5dp", FALSE), E_INVALIDARG);
    EXPECT_EQ(left->SetAttribute(L"textOffset", L"1,2,3", FALSE), E_INVALIDARG);
    CRect text = left->GetTextRect();
    EXPECT_EQ(text.left, left->GetClientRect().left + 20);
    // Checking the radio passes the check state on to its children. Clicking the other radio
    // unchecks this one and must clear the child's state again, or the label and icon would go on
    // looking selected.
    Click(left);
    EXPECT_TRUE(left->IsChecked());
    EXPECT_TRUE(left->FindChildByName(L"child1")->GetState() & WndState_Check);
    EXPECT_TRUE(left->FindChildByName(L"child2")->GetState() & WndState_Check);
    Click(center);
    EXPECT_FALSE(left->IsChecked());
    EXPECT_FALSE(left->FindChildByName(L"child1")->GetState() & WndState_Check);
    EXPECT_EQ(left->BackgroundFrame(), 0);
}

// Each case types ch over the selection from s to e. "12.34" with 9 at 1 would become "192.34" and
// is accepted; at 3 it would become "12.934", with three decimals, and is refused. Replacing the
// selected "3" of "1.34" gives "1.94", which still fits.
TEST(FloatEdit, TheCharacterRuleTable) {
    struct Case {
        const wchar_t* text;
        int s, e;
        wchar_t ch;
        bool accepted;
    } cases[] = {
        {L"", 0, 0, L'.', true},     {L"12.34", 1, 1, L'9', true},  {L"12.34", 3, 3, L'9', false},
        {L"12.3", 4, 4, L'4', true}, {L"12.34", 5, 5, L'5', false}, {L"2.34", 0, 4, L'7', true},
        {L"1.34", 2, 3, L'9', true}, {L"1.5", 1, 2, L'.', false},   {L"1", 1, 1, L'-', false},
        {L"1", 1, 1, L'+', false},   {L"1", 1, 1, L'e', false},     {L"1", 1, 1, L',', false},
        {L"1", 1, 1, L' ', false},   {L"", 0, 0, L'\b', false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatEditAcceptsChar(c.text, c.s, c.e, c.ch), c.accepted)
            << SOUI::WideToUtf8(c.text) << " " << static_cast<int>(c.ch);
    // Unfinished texts such as "", "." and "3." must pass, because they occur on the way to a
    // number. Signs, exponents, commas, a second point and a third decimal do not.
    for (const wchar_t* ok : {L"", L"0", L"12.34", L".", L"3."}) EXPECT_TRUE(IsFloatEditText(ok));
    for (const wchar_t* bad : {L"-1", L"1.234", L"1..2", L"1e5", L"1,5", L"a"})
        EXPECT_FALSE(IsFloatEditText(bad));
}

TEST_F(Controls, FloatEditTypingPastingAndEditingKeys) {
    auto* edit = Find<SFloatEdit>(L"margin");
    ASSERT_TRUE(edit);
    Click(edit);
    ASSERT_TRUE(edit->IsFocused());
    // Characters are judged one by one: the first five build "12.34", and the final 5 is dropped
    // as a third decimal.
    SInput::Chars(L"12.345");
    Pump();
    EXPECT_EQ(edit->GetWindowText(TRUE), SStringW(L"12.34"));
    SInput::Key(VK_BACK, L'\b');
    Pump();
    EXPECT_EQ(edit->GetWindowText(TRUE), SStringW(L"12.3"));
    // Left puts the caret between the point and the 3, so Delete removes the 3 and leaves "12.".
    SInput::Key(VK_LEFT);
    SInput::Key(VK_DELETE);
    Pump();
    EXPECT_EQ(edit->GetWindowText(TRUE), SStringW(L"12."));
    // Paste: refused when the result is no number, taken when it is.
    GetOffscreenBackend().Clipboard().SetText(L"-5");
    SInput::KeyDown(VK_CONTROL);
    SInput::Key('V', 0);
    SInput::KeyUp(VK_CONTROL);
    Pump();
    EXPECT_EQ(edit->GetWindowText(TRUE), SStringW(L"12."));
    // This goes in at the caret after the point: "12." and "75" make "12.75". The "9" that follows
    // would make "12.759" and is refused.
    GetOffscreenBackend().Clipboard().SetText(L"75");
    edit->SDispatchMessage(WM_PASTE);
    EXPECT_EQ(edit->GetWindowText(TRUE), SStringW(L"12.75"));
    GetOffscreenBackend().Clipboard().SetText(L"9");
    edit->SDispatchMessage(WM_PASTE);
    EXPECT_EQ(edit->GetWindowText(TRUE), SStringW(L"12.75"));
    // Input-method text goes through the same rule.
    SInput::ImeCommit(L"x");
    Pump();
    EXPECT_EQ(edit->GetWindowText(TRUE), SStringW(L"12.75"));
}

// Disabled wins over focus, and a focused edit uses the same frame as a pressed one. With only
// three states there is no frame 3, so disabled falls back to frame 0.
TEST_F(Controls, EditFramesFollowFocusAndState) {
    struct Case {
        DWORD state;
        bool focused;
        int states;
        int frame;
    } cases[] = {{WndState_Disable, true, 4, 3},   {0, true, 4, 2},
                 {WndState_Hover, false, 4, 1},    {0, false, 4, 0},
                 {WndState_PushDown, false, 4, 2}, {WndState_Disable, false, 3, 0}};
    for (const Case& c : cases) EXPECT_EQ(EditExFrame(c.state, c.focused, c.states), c.frame);
    auto* rich = Find<SRichEditEx>(L"rich");
    ASSERT_TRUE(rich);
    // The attribute is in points and the getter answers in twips, 20 to the point: 600 means 30
    // points. Zero is ignored with S_FALSE and keeps the old value; "0x10" is read as hexadecimal,
    // so 16 points give 320.
    EXPECT_EQ(rich->GetLineSpacing(), 600);
    EXPECT_EQ(rich->SetAttribute(L"lineSpacing", L"0", FALSE), S_FALSE);
    EXPECT_EQ(rich->GetLineSpacing(), 600);
    EXPECT_EQ(rich->SetAttribute(L"lineSpacing", L"0x10", FALSE), S_OK);
    EXPECT_EQ(rich->GetLineSpacing(), 320);
}

// The rich edit draws its lines "lineSpacing" points apart (at 96 pixels per
// inch: 600 twips are 40 pixels), between paragraphs and wrapped lines alike,
// but never closer than single spacing (a plain rich edit's pitch).
TEST_F(Controls, RichEditDrawsItsLinesAtTheLineSpacing) {
    // The tops of the rows of dark ink in a control, in host pixels.
    auto inkRowTops = [&](SWindow* w) {
        host.UpdateWindow();
        CRect rc = w->GetWindowRect();
        std::vector<int> tops;
        bool inInk = false;
        for (int y = rc.top; y < rc.bottom; ++y) {
            bool dark = false;
            // Leaves the row at its first dark pixel; one is enough to count the row as inked.
            for (int x = rc.left; x < rc.right && !dark; ++x)
                dark = Near(host.GetMemRenderTarget()->GetPixel(x, y), RGB(0, 0, 0), 90);
            if (dark && !inInk) tops.push_back(y);
            inInk = dark;
        }
        return tops;
    };
    // Two paragraphs, the second wrapped into two lines.
    const wchar_t* kEdit =
        L"<%s name='%s' pos='10,10,@40,@150' multiLines='1' autoWordWrap='1' colorBkgnd='#ffffff' "
        L"colorText='#000000' font='size:12' %s/>";
    // Adds an edit of the given class to the host's root and fills it. Only the tag and the extra
    // attributes differ between calls, so a different line pitch can only come from those.
    auto make = [&](const wchar_t* tag, const wchar_t* name, const wchar_t* attrs) {
        SStringW xml;
        xml.Format(kEdit, tag, name, attrs);
        EXPECT_TRUE(host.GetRoot()->CreateChildren(xml));
        auto* edit = host.FindChildByName2<SRichEdit>(name);
        EXPECT_TRUE(edit);
        // H has unbroken upright strokes, so each line counts once; a letter like i, with its gap
        // below the dot, could count twice. The narrow box breaks the second paragraph at its
        // space.
        if (edit) edit->SetWindowText(L"H\nHHH HHH");
        return edit;
    };
    SRichEdit* plain = make(L"richedit", L"pitch_plain", L"");
    ASSERT_TRUE(plain);
    std::vector<int> single = inkRowTops(plain);
    ASSERT_EQ(single.size(), 3u) << testing::PrintToString(single);
    // The single-spacing pitch is measured on a plain rich edit, not written as a number, because
    // it depends on the font in use.
    const int singlePitch = single[1] - single[0];
    EXPECT_EQ(single[2] - single[1], singlePitch);
    // All the edits sit at the same place, so each is hidden before the next one is measured;
    // otherwise the ink of both would mix.
    plain->SetVisible(FALSE, TRUE);

    struct Case {
        const wchar_t* attrs;
        int pitch;  // -1: single spacing
    } cases[] = {
        {L"lineSpacing='30'", 40}, {L"", 27},  // 400 twips at first: 26.7 pixels
        {L"lineSpacing='0'", 27},              // 0 keeps them
        {L"lineSpacing='1'", -1},              // 1.3 pixels: single spacing
        {L"lineSpacing='-5'", -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        SStringW name;
        // The names count up from pitch_0, the edit with lineSpacing 30, which is picked up again
        // after the loop.
        name.Format(L"pitch_%d", n++);
        SRichEdit* edit = make(L"richeditex", name.c_str(), c.attrs);
        ASSERT_TRUE(edit);
        std::vector<int> tops = inkRowTops(edit);
        ASSERT_EQ(tops.size(), 3u) << testing::PrintToString(tops);
        int want = c.pitch < 0 ? singlePitch : c.pitch;
        // One pixel of tolerance, because a pitch like 26.7 pixels can land 26 or 27 whole pixels
        // apart.
        EXPECT_NEAR(tops[1] - tops[0], want, 1) << "between paragraphs";
        EXPECT_NEAR(tops[2] - tops[1], want, 1) << "between wrapped lines";
        edit->SetVisible(FALSE, TRUE);
    }
    // A change after loading lays the lines out again.
    auto* last = host.FindChildByName2<SRichEditEx>(L"pitch_0");
    ASSERT_TRUE(last);
    last->SetVisible(TRUE, TRUE);
    // 45 points at 96 pixels per inch are 45 * 96 / 72 = 60 pixels.
    EXPECT_EQ(last->SetAttribute(L"lineSpacing", L"45", FALSE), S_OK);
    std::vector<int> tops = inkRowTops(last);
    ASSERT_EQ(tops.size(), 3u);
    EXPECT_EQ(tops[1] - tops[0], 60);
}

// Covers the plane from both sides: what it draws for a hue, and which colour it reports after a
// press or a SetColor. Reports are collected through the colour change event.
TEST_F(Controls, ColourPlanePickAndReadBack) {
    auto* pick = Find<SColorPick>(L"colorpick");
    ASSERT_TRUE(pick);
    std::vector<COLORREF> changes;
    struct Sink {
        std::vector<COLORREF>* out;
        bool On(EventColorChange* e) {
            out->push_back(e->crColor);
            return true;
        }
    } sink{&changes};
    pick->GetEventSet()->subscribeEvent(EVENTID(EventColorChange), Subscriber(&Sink::On, &sink));
    CRect rc = pick->GetClientRect();
    // The plane runs from white at the top left to the pure hue at the top right, and to black at
    // the bottom. Hue 360 is expected to draw black at the corner, so it is not wrapped round to
    // 0. The probes stay a few pixels inside the edges, with a tolerance for the gradient.
    struct Probe {
        int hue;
        CPoint at;  // inside the plane
        COLORREF want;
    } probes[] = {{0, {rc.right - 6, rc.top + 4}, RGB(255, 0, 0)},
                  {0, {rc.left + 12, rc.top + 4}, RGB(255, 255, 255)},
                  {0, {rc.left + 140, rc.bottom - 4}, RGB(0, 0, 0)},
                  {120, {rc.right - 6, rc.top + 4}, RGB(0, 255, 0)},
                  {240, {rc.right - 6, rc.top + 4}, RGB(0, 0, 255)},
                  {360, {rc.right - 6, rc.top + 4}, RGB(0, 0, 0)}};
    for (const Probe& p : probes) {
        pick->SetHue(p.hue);
        pick->Invalidate();
        host.UpdateWindow();
        COLORREF got = host.GetMemRenderTarget()->GetPixel(p.at.x, p.at.y);
        EXPECT_TRUE(Near(got, p.want, 30))
            << p.hue << " at " << p.at.x << "," << p.at.y << " got " << std::hex << got;
    }
    // Back to red, so that the press near the top right corner below has a known colour to find.
    pick->SetHue(0);
    // A press picks the colour under the marker at the next paint.
    changes.clear();
    Click(pick, CPoint(rc.Width() - 10, 10));
    // The paint is part of the pick: without it no change would have been reported yet.
    host.UpdateWindow();
    ASSERT_FALSE(changes.empty());
    EXPECT_TRUE(Near(changes.back(), RGB(255, 0, 0), 40));
    EXPECT_EQ(pick->GetColor(), changes.back());
    // Pressing left of the plane reads at its left edge; the marker pins.
    Click(pick, CPoint(1, 50));
    host.UpdateWindow();
    EXPECT_EQ(pick->GetMarker().x, rc.left + 1);
    size_t n = changes.size();
    // Setting the colour it already has raises no event; a different colour raises exactly one.
    pick->SetColor(pick->GetColor());
    EXPECT_EQ(changes.size(), n);
    pick->SetColor(RGB(1, 2, 3));
    EXPECT_EQ(changes.size(), n + 1);
    // Gone with its control: the loop no longer holds the filter.
    SMessageLoop* loop = SMessageLoop::GetCurrent();
    // The pointer is converted while the control still exists. After DestroyChild it serves only
    // as a value to look up, and the false result means that the control had already taken itself
    // off the loop.
    IMessageFilter* filter = pick;
    host.GetRoot()->DestroyChild(pick);
    EXPECT_FALSE(loop->RemoveMessageFilter(filter));
}

TEST_F(Controls, ImageFrameSkinMapsStatesAndClampsPastTheStrip) {
    SAutoRefPtr<SSkinImgFrameEx> skin;
    skin.Attach(new SSkinImgFrameEx);
    // Entry k of the map is the frame for state k: states 0 to 3 have frames of their own and 4 to
    // 7 share frame 0. States 8 and 12 lie past the map and are held at the last frame, 3.
    skin->SetAttribute(L"stateMap", L"0-1-2-3-0-0-0-0", TRUE);
    SAutoRefPtr<IBitmap> strip;
    strip.Attach(GetRenderFactory()->CreateBitmap(40, 10));
    skin->SetImage(strip, 4);
    const COLORREF colors[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)};
    SAutoRefPtr<IRenderTarget> paint;
    paint.Attach(GetRenderFactory()->CreateRenderTarget(40, 10));
    // Paints four squares of 10 pixels, one colour to each frame, so the colour drawn below tells
    // which frame was used.
    for (int i = 0; i < 4; ++i) paint->FillSolidRect(CRect(i * 10, 0, i * 10 + 10, 10), colors[i]);
    strip.Attach(paint->GetCurrentBitmap());
    // Replaces the blank bitmap set above; the colours found below show that the skin draws the
    // newer image.
    skin->SetImage(strip, 4);
    struct Case {
        int state, frame;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {7, 0}, {8, 3}, {12, 3}};
    SAutoRefPtr<IRenderTarget> rt;
    rt.Attach(GetRenderFactory()->CreateRenderTarget(20, 20));
    for (const Case& c : cases) {
        EXPECT_EQ(skin->MappedFrame(c.state), c.frame) << c.state;
        // Clears the target each time, so that a draw that does nothing cannot pass on the colour
        // left by the case before.
        rt->Clear(0);
        skin->Draw(rt, CRect(0, 0, 20, 20), c.state);
        EXPECT_TRUE(Near(rt->GetPixel(10, 10), colors[c.frame], 8)) << c.state;
    }
    // A skin without an image draws nothing: the cleared target keeps alpha 0.
    SAutoRefPtr<SSkinImgFrameEx> empty;
    empty.Attach(new SSkinImgFrameEx);
    rt->Clear(0);
    empty->Draw(rt, CRect(0, 0, 20, 20), 1);
    EXPECT_EQ(GetAValue(rt->GetPixel(10, 10)), 0);
}

TEST_F(Controls, ScaledImageCornerAndAspect) {
    // The picture is scaled to fit and centred: 200 by 100 in a square of 100 is halved to 100 by
    // 50, which leaves 25 pixels above and below. The tall picture gets its margins left and right
    // in the same way.
    EXPECT_EQ(SScaleImageWnd::AspectRect(CRect(0, 0, 100, 100), CSize(200, 100)), CRect(0, 25, 100, 75));
    EXPECT_EQ(SScaleImageWnd::AspectRect(CRect(0, 0, 100, 100), CSize(100, 200)), CRect(25, 0, 75, 100));
    auto* qr = Find<SScaleImageWnd>(L"qrcode");
    ASSERT_TRUE(qr);
    SAutoRefPtr<IRenderTarget> src;
    src.Attach(GetRenderFactory()->CreateRenderTarget(8, 8));
    // A plain black source makes any pixel of the picture easy to tell from the window's white,
    // however it is stretched.
    src->FillSolidRect(CRect(0, 0, 8, 8), RGB(0, 0, 0));
    SAutoRefPtr<IBitmap> bmp;
    bmp.Attach(src->GetCurrentBitmap());
    qr->SetImage(bmp);
    host.UpdateWindow();
    CRect rc = qr->GetWindowRect();
    IRenderTarget* rt = host.GetMemRenderTarget();
    // Inside the 40-pixel circle: the picture; outside it (the corners and
    // the last 6 pixels): the window's white.
    EXPECT_TRUE(Near(rt->GetPixel(rc.left + 20, rc.top + 20), RGB(0, 0, 0)));
    EXPECT_TRUE(Near(rt->GetPixel(rc.left + 1, rc.top + 1), RGB(255, 255, 255)));
    EXPECT_TRUE(Near(rt->GetPixel(rc.left + 43, rc.top + 20), RGB(255, 255, 255)));
    // With no corner rounding the picture reaches the corner pixel that was white a moment ago.
    qr->SetAttribute(L"corner", L"0", FALSE);
    qr->Invalidate();
    host.UpdateWindow();
    EXPECT_TRUE(Near(rt->GetPixel(rc.left + 1, rc.top + 1), RGB(0, 0, 0)));
}

TEST_F(Controls, PreviewDrawsTheComponentsPageCentredBothWays) {
    // At zoom 0.5 the page is 200 by 300, so it starts at (400 - 200) / 2 = 100 and (600 - 300) /
    // 2 = 150. At 1.5 it is larger than the window and its left and top turn negative.
    EXPECT_EQ(SPreviewCtrl::PageRect(CRect(0, 0, 400, 600), 0.5f), CRect(100, 150, 300, 450));
    EXPECT_EQ(SPreviewCtrl::PageRect(CRect(0, 0, 400, 600), 1.5f), CRect(-100, -150, 500, 750));
    auto* preview = Find<SPreviewCtrl>(L"print_preview");
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->GetDefWidth(), 409);
    // The zoom is held between 0.5 and 1.5: values outside are moved to the nearer limit, not
    // refused.
    preview->SetZoom(0.2f);
    EXPECT_FLOAT_EQ(preview->GetZoom(), 0.5f);
    preview->SetZoom(2.0f);
    EXPECT_FLOAT_EQ(preview->GetZoom(), 1.5f);
    preview->SetZoom(0.5f);
    CComponentModule module(SOUI::Utf8ToWide(BuildDir() + "/bin"));
    ASSERT_TRUE(module.IsAvailable());
    ASSERT_EQ(module.LoadDocument(
                  SOUI::Utf8ToWide(SourceDir() + "/tests/fixtures/component/minimal.pdf").c_str(), L""),
              0);
    preview->SetComponentModule(&module);
    DocPrintParam param;
    param.sPrinterName = L"岚柯智慧打印机";
    param.nZoomMode = 2;
    preview->SetPrintParam(param);
    preview->Invalidate();
    host.UpdateWindow();
    IRenderTarget* rt = host.GetMemRenderTarget();
    CRect win = preview->GetWindowRect();
    // The expected page rectangle comes from the same function that was checked with plain numbers
    // above, now applied to the control's real place.
    CRect page = SPreviewCtrl::PageRect(win, 0.5f);
    // The page is drawn centred; around it the control's own red shows.
    EXPECT_FALSE(Near(rt->GetPixel(page.CenterPoint().x, page.CenterPoint().y), RGB(255, 0, 0)));
    EXPECT_TRUE(Near(rt->GetPixel(page.CenterPoint().x, page.top - 3), RGB(255, 0, 0)));
    EXPECT_TRUE(Near(rt->GetPixel(page.left - 3, page.CenterPoint().y), RGB(255, 0, 0)));
    // Without a module nothing of the page is drawn.
    preview->SetComponentModule(nullptr);
    preview->Invalidate();
    host.UpdateWindow();
    EXPECT_TRUE(Near(rt->GetPixel(page.CenterPoint().x, page.CenterPoint().y), RGB(255, 0, 0)));
}

TEST_F(Controls, BrowserControlsHoldOrNavigateTheBrowserTheHostMakes) {
    // Stands in for a real browser and records each address it is sent to, so the test can count
    // navigations without any network access.
    struct FakeBrowser : TObjRefImpl<IBrowserView> {
        std::vector<SStringW> navigated;
        bool Navigate(const SStringW& url) override {
            navigated.push_back(url);
            return true;
        }
        SStringW GetLocationURL() const override { return navigated.empty() ? SStringW() : navigated.back(); }
        void SetRect(const CRect&) override {}
        void Show(bool) override {}
        void SetExternal(IScriptCaller*) override {}
    };
    struct Factory : IWebBrowserFactory {
        std::vector<FakeBrowser*> made;
        IBrowserView* CreateBrowser(HWND, const SBrowserOptions&) override {
            auto* b = new FakeBrowser;
            // This extra reference is the test's own. It keeps the object readable after its
            // control has been destroyed and is given back at the end of the test.
            b->AddRef();
            made.push_back(b);
            return b;
        }
    } factory;
    // Must be set before the controls are created, since they get their browsers from it.
    SetWebBrowserFactory(&factory);
    ASSERT_TRUE(host.GetRoot()->CreateChildren(
        SStringW(L"<iectrl name='plain' pos='0,0,@50,@50' url='https://www.zarix.test/'/>"
                 L"<iectrlex name='ie' pos='0,60,@50,@50' url='https://www.zarix.test/'/>"
                 L"<iectrl name='hidden' pos='60,0,@50,@50' visible='0' url='https://www.zarix.test/'/>")));
    host.GetRoot()->UpdateLayout();
    // A hidden control makes its browser only when it is first shown.
    ASSERT_EQ(factory.made.size(), 2u);
    // The browsers are numbered in the order they were made: 0 for "plain", 1 for "ie", and 2 for
    // "hidden" once it has been shown.
    auto* hidden = Find<SIECtrl>(L"hidden");
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->Browser(), nullptr);
    hidden->SetVisible(TRUE);
    ASSERT_EQ(factory.made.size(), 3u);
    EXPECT_EQ(hidden->Browser(), factory.made[2]);
    // The address from the layout is kept while the control is hidden and is opened once, at the
    // first showing.
    EXPECT_EQ(factory.made[2]->navigated.size(), 1u);
    host.GetRoot()->DestroyChild(hidden);
    auto* plain = Find<SIECtrl>(L"plain");
    auto* ex = Find<SIECtrlEx>(L"ie");
    ASSERT_TRUE(plain && ex);
    // The plain control navigates; the extended one leaves it to its owner.
    EXPECT_EQ(factory.made[0]->navigated.size(), 1u);
    EXPECT_TRUE(factory.made[1]->navigated.empty());
    EXPECT_EQ(ex->Browser(), factory.made[1]);
    host.GetRoot()->DestroyChild(plain);
    host.GetRoot()->DestroyChild(ex);
    // The factory is a local object, so it is taken out of use before the test returns.
    SetWebBrowserFactory(nullptr);
    for (FakeBrowser* b : factory.made) b->Release();
}

namespace {

// The relative luminance of a colour (sRGB, 0 to 1).
double Luminance(COLORREF c) {
    // Turns a channel from its stored sRGB value into linear light: a straight line near black, a
    // power curve above it. The weights below add up to 1, so white gives 1 and black gives 0.
    auto channel = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(GetRValue(c)) + 0.7152 * channel(GetGValue(c)) + 0.0722 * channel(GetBValue(c));
}

// The order of the colours does not matter. Equal colours give 1, and black on white gives 1.05 /
// 0.05 = 21.
double ContrastRatio(COLORREF a, COLORREF b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// The printer drop-downs of the program's dialogs (every combolistbox list
// style of the layouts), each drawn with its own style: the selected row's
// grey subtitle stands out from the row's background.  It was grey on the
// list's default dark blue, hardly readable.
TEST_F(Controls, ThePrinterDropDownsShowTheSelectedRowsSubtitleReadably) {
    // Counts the styles found, so that a search that matches nothing cannot pass as success.
    int styles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SourceDir() + "/resources/layout")) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file(entry.path().c_str())) << entry.path();
        for (const pugi::xpath_node& found : doc.select_nodes("//listStyle[@wndclass='combolistbox']")) {
            ++styles;
            // Rebuilds each drop-down's list as a window of its own: the attributes of the
            // listStyle are copied onto a combolistbox of fixed size. wndclass is left out because
            // it names the class, which is already the tag here.
            std::string markup = "<combolistbox name=\"probe\" pos=\"0,0,@300,@120\"";
            for (const pugi::xml_attribute& a : found.node().attributes()) {
                if (std::string(a.name()) == "wndclass") continue;
                markup += std::string(" ") + a.name() + "=\"" + a.value() + "\"";
            }
            markup += "/>";
            ASSERT_TRUE(host.GetRoot()->CreateChildren(SStringW(Utf8ToWide(markup).c_str())));
            auto* list = Find<SComboListBox>(L"probe");
            ASSERT_NE(list, nullptr);
            list->InsertItem(-1, L"Office printer", L"A4 | colour | both sides", -1, 0);
            list->InsertItem(-1, L"Second printer", L"A4 | mono", -1, 0);
            // Selects the first row, the one whose pixels are measured below.
            list->SetCurSel(0);
            host.GetRoot()->UpdateLayout();
            host.UpdateWindow();
            const CRect row(list->GetWindowRect().TopLeft(),
                            CSize(list->GetWindowRect().Width(), list->GetItemHeight()));
            IRenderTarget* shown = host.GetMemRenderTarget();
            // Read close to the row's top right corner, away from the texts, which start at the
            // left.
            const COLORREF background = shown->GetPixel(row.right - 3, row.top + 3);
            // The subtitle's ink (its line starts 26 px down; the title
            // above it is dark on any background): the pixel that differs most.
            double best = 1;
            // Scans the subtitle's band for the strongest contrast, because the soft edges of
            // letters give many weaker values. The search starts from 1, the ratio of two equal
            // colours.
            for (int y = row.top + 27; y < row.bottom - 2; ++y)
                for (int x = row.left + 4; x < row.left + 160; ++x)
                    best = std::max(best, ContrastRatio(shown->GetPixel(x, y), background));
            EXPECT_GE(best, 2.0) << entry.path().filename().string() << ": subtitle on #" << std::hex
                                 << background;
            // Removed before the next style, so that looking up "probe" finds the new list and
            // nothing old is drawn beneath it.
            host.GetRoot()->DestroyChild(list);
        }
    }
    EXPECT_GE(styles, 2) << "the printer-settings and print-settings drop-downs";
}
