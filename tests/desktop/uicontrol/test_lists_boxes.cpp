// The program's list boxes and combo boxes: the navigation list's second
// icon for the selected and the hovered item (at both scales), per-item
// colours that stay with their items, the drop list of the printer
// choosers (icon placement, alternate rows, the grey tip, hot tracking,
// clicks, keys, cancel), the combo box that asks before it opens (veto
// 19026), the printer chooser's text and tip windows and drop-down height,
// the template chooser's item colours, and combo boxes whose list style
// names a class they cannot use (inert instead of crashing).
#include <gtest/gtest.h>

#include <functional>

#include "desktop/uicontrol/scomboboxex.h"
#include "desktop/uicontrol/scombolistbox.h"
#include "desktop/uicontrol/slistboxex.h"
#include "lists_fixture.h"
#include "platform/soui/ui/sedit.h"

using namespace SOUI;
using soui_test::Pump;
using soui_test::SIdleScript;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 160, 0), kBlue = RGB(0, 0, 255),
                   kMagenta = RGB(255, 0, 255), kPrinter = RGB(40, 90, 200);

// Pixels of rc close to c (each channel within tol).
int CountNear(IRenderTarget* rt, const CRect& rc, COLORREF c, int tol = 24) {
    int n = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x) {
            COLORREF p = rt->GetPixel(x, y);
            n += std::abs(GetRValue(p) - GetRValue(c)) <= tol &&
                         std::abs(GetGValue(p) - GetGValue(c)) <= tol &&
                         std::abs(GetBValue(p) - GetBValue(c)) <= tol
                     ? 1
                     : 0;
        }
    return n;
}

// The lowest red value of rc's pixels (text drawn in black reaches 0).
int Darkest(IRenderTarget* rt, const CRect& rc) {
    int dark = 255;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x) dark = std::min<int>(dark, GetRValue(rt->GetPixel(x, y)));
    return dark;
}

struct LbRecorder {
    std::vector<std::pair<int, int>> changing, changed;
    bool cancel = false;
    bool OnChanging(EventLBSelChanging* e) {
        changing.emplace_back(e->nOldSel, e->nNewSel);
        e->bCancel = cancel;
        return true;
    }
    bool OnChanged(EventLBSelChanged* e) {
        changed.emplace_back(e->nOldSel, e->nNewSel);
        return true;
    }
    void Attach(SWindow* w) {
        w->GetEventSet()->subscribeEvent(EventLBSelChanging::EventID,
                                         Subscriber(&LbRecorder::OnChanging, this));
        w->GetEventSet()->subscribeEvent(EventLBSelChanged::EventID,
                                         Subscriber(&LbRecorder::OnChanged, this));
    }
};

}  // namespace

TEST(ItemColors, ParsedAsTheTemplateChoosersWriteThem) {
    struct {
        const wchar_t* text;
        COLORREF want;
    } cases[] = {
        {L"#333333", RGBA(0x33, 0x33, 0x33, 0xFF)},
        {L"#CC0011", RGBA(0xCC, 0x00, 0x11, 0xFF)},
        {L"#cc0011ff", RGBA(0xCC, 0x00, 0x11, 0xFF)},  // alpha digits are not read
        {L"x1234567", RGBA(0x12, 0x34, 0x56, 0xFF)},   // longer than 7: positions 1-6
        {L"333333", kItemColorNone},                   // no hash sign, 6 characters
        {L"#33333", kItemColorNone},                   // too short
        {L"#zz3333", kItemColorNone},                  // not hex
        {L"", kItemColorNone},
    };
    for (auto c : cases) EXPECT_EQ(ParseItemColor(SStringW(c.text)), c.want) << static_cast<int>(&c - cases);
}

class Boxes : public ListsTest {
protected:
    void OpenBoxes(int scale = 100) { ASSERT_TRUE(Open(L"LAYOUT:XML_BOXES", scale)); }
    CPoint IconCentre(SListBox* lb, int item, int x, int y, int size) {
        CRect rc = lb->GetItemRect(item);
        return CPoint(rc.left + x + size / 2, rc.top + y + size / 2);
    }
};

TEST_F(Boxes, NavigationListShowsTheSelectIconForSelectedAndHovered) {
    for (int scale : {100, 150}) {
        OpenBoxes(scale);
        auto* lb = Find<SListBoxEx>(L"lb_leftbar");
        ASSERT_TRUE(lb);
        int x = 10 * scale / 100, y = 14 * scale / 100, size = 16 * scale / 100;
        EXPECT_EQ(lb->GetItemHeight(), 44 * scale / 100);
        auto icon = [&](int item) {
            CPoint c = IconCentre(lb, item, x, y, size);
            return PixelAt(c.x, c.y);
        };
        EXPECT_EQ(icon(0), kRed);
        EXPECT_EQ(icon(1), kGreen);
        lb->SetCurSel(0);
        EXPECT_EQ(icon(0), kBlue) << scale;  // "SelectIco" frame 0
        Move(lb->GetItemRect(1).CenterPoint().x, lb->GetItemRect(1).CenterPoint().y);
        EXPECT_EQ(icon(1), kMagenta) << scale;  // hovered: frame 1 of "SelectIco"
        EXPECT_EQ(icon(3), kGreen);
        // The selected item's text takes colorSelText (#5760c9), the others
        // colorText (#333333).
        CRect text0 = lb->GetItemRect(0), text2 = lb->GetItemRect(2);
        text0.left = text2.left = 30 * scale / 100;
        EXPECT_GT(CountNear(RT(), text0, RGB(0x57, 0x60, 0xc9)), 5);
        EXPECT_EQ(CountNear(RT(), text2, RGB(0x57, 0x60, 0xc9)), 0);
        EXPECT_GT(CountNear(RT(), text2, RGB(0x33, 0x33, 0x33)), 5);
        Keep("leftbar-" + std::to_string(scale));
    }
    // Without "SelectIco" the icon skin draws every icon.
    host->GetRoot()->CreateChildren(SStringW(
        L"<listboxex name='plain' pos='0,0,@150,@100' itemHeight='44' iconSkin='skin_lb_icons' hotTrack='1'>"
        L"<items><item icon='0'>a</item></items></listboxex>"));
    auto* plain = Find<SListBoxEx>(L"plain");
    ASSERT_TRUE(plain);
    host->GetRoot()->UpdateLayout();
    plain->SetCurSel(0);
    CPoint c = IconCentre(plain, 0, 44 / 6, (44 - 16) / 2, 16);
    EXPECT_EQ(PixelAt(c.x, c.y), kRed);
}

TEST_F(Boxes, ItemColoursStayWithTheirItems) {
    OpenBoxes();
    auto* lb = Find<SListBoxEx2>(L"lb2");
    ASSERT_TRUE(lb);
    lb->InsertItem(-1, L"plain", -1, 0, kItemColorNone, kItemColorNone);
    lb->InsertItem(-1, L"red", -1, 0, RGB(255, 0, 0), RGB(255, 255, 0));
    lb->InsertItem(0, L"first", -1, 0, RGB(0, 0, 255), kItemColorNone);
    lb->InsertString(1, L"no colours");  // the toolkit's insertion
    ASSERT_EQ(lb->GetCount(), 4);
    EXPECT_EQ(lb->GetItemColor(0), RGB(0, 0, 255));
    EXPECT_EQ(lb->GetItemColor(1), kItemColorNone);
    EXPECT_EQ(lb->GetItemColor(3), RGB(255, 0, 0));
    EXPECT_EQ(lb->GetItemSelColor(3), RGB(255, 255, 0));
    lb->DeleteString(0);
    EXPECT_EQ(lb->GetItemColor(2), RGB(255, 0, 0));
    EXPECT_EQ(lb->GetText(2), L"red");
    // Drawn: the red item in red; selected, in its own selected colour
    // (yellow) where the others use colorSelText (white).
    host->UpdateWindow();
    EXPECT_GT(CountNear(RT(), lb->GetItemRect(2), RGB(255, 0, 0)), 5);
    EXPECT_GT(CountNear(RT(), lb->GetItemRect(1), RGB(0, 0, 0)), 5);
    lb->SetCurSel(2);
    host->UpdateWindow();
    EXPECT_GT(CountNear(RT(), lb->GetItemRect(2), RGB(255, 255, 0)), 5);
    EXPECT_EQ(CountNear(RT(), lb->GetItemRect(2), RGB(255, 0, 0), 10), 0);
    lb->SetCurSel(1);
    host->UpdateWindow();
    EXPECT_GT(CountNear(RT(), lb->GetItemRect(1), RGB(255, 255, 255), 10), 5);
    lb->DeleteAll();
    EXPECT_EQ(lb->GetItemColor(0), kItemColorNone);
}

TEST_F(Boxes, DropListDrawsIconTextAndGreyTip) {
    OpenBoxes();
    auto* clb = Find<SComboListBox>(L"clb");
    ASSERT_TRUE(clb);
    // An empty list hit-tests nothing and ignores the arrows.
    CPoint p(300, 10);
    EXPECT_EQ(clb->HitTest(p), -1);
    clb->SetFocus();
    Key(VK_DOWN);
    EXPECT_EQ(clb->GetCurSel(), -1);
    // Items go to the end whatever the index.
    EXPECT_EQ(clb->InsertItem(5, L"Office", L"Laser", 0, 1), 0);
    EXPECT_EQ(clb->InsertItem(0, L"Front", L"", 0, 2), 1);
    EXPECT_EQ(clb->GetTip(0), L"Laser");
    EXPECT_EQ(clb->GetItemData(1), 2);
    // 48 px items, a 24 px icon: at x + 8, y + 12, the text after it.
    CRect row = clb->GetItemRect(0);
    // (The icon image has a one-pixel black frame.)
    EXPECT_EQ(PixelAt(row.left + 8, row.top + 12 + 12), RGB(0, 0, 0));
    EXPECT_EQ(PixelAt(row.left + 8 + 12, row.top + 12 + 20), kPrinter);
    EXPECT_EQ(PixelAt(row.left + 8 + 22, row.top + 12 + 22), kPrinter);
    EXPECT_EQ(PixelAt(row.left + 8 + 23, row.top + 12 + 23), RGB(0, 0, 0));
    EXPECT_NE(PixelAt(row.left + 7, row.top + 12 + 12), kPrinter);
    EXPECT_NE(PixelAt(row.left + 8 + 24, row.top + 12 + 12), kPrinter);

    auto* clb2 = Find<SComboListBox>(L"clb2");
    ASSERT_TRUE(clb2);
    EXPECT_EQ(clb2->GetCount(), 3);
    EXPECT_EQ(clb2->GetItemData(0), 7);
    EXPECT_EQ(clb2->GetItemImage(2), -1);
    clb2->DeleteString(1);
    EXPECT_EQ(clb2->GetText(1), L"No icon");
    clb2->DeleteAll();
    clb2->InsertItem(-1, L"Office printer", L"Laser, A4", 0, 7);
    clb2->InsertItem(-1, L"Front desk", L"Ink, colour", 0, 8);
    clb2->InsertItem(-1, L"Lab", L"Laser, A3", -1, 9);
    host->UpdateWindow();
    // Only odd rows have a background (colorItemBkgnd2).
    CRect r0 = clb2->GetItemRect(0), r1 = clb2->GetItemRect(1);
    EXPECT_EQ(PixelAt(r0.right - 3, r0.top + 2), RGB(255, 255, 255));
    EXPECT_EQ(PixelAt(r1.right - 3, r1.top + 2), RGB(0xf0, 0xf0, 0xf0));
    // The tip line (26 dp down) is grey; the next item's text line is drawn
    // in the text colour again, not in the tip's grey.
    CRect tip0(r0.left + 40, r0.top + 26, r0.right, r0.bottom);
    CRect text1(r1.left + 40, r1.top + 4, r1.right, r1.top + 24);
    EXPECT_GT(CountNear(RT(), tip0, RGB(0x99, 0x99, 0x99), 6), 3);
    EXPECT_GE(Darkest(RT(), tip0), 0x90);  // nothing darker than the grey
    EXPECT_LT(Darkest(RT(), text1), 0x40);
    Keep("droplist");
}

TEST_F(Boxes, DropListSelectsOnReleaseWithHotTrack) {
    OpenBoxes();
    auto* clb = Find<SComboListBox>(L"clb2");
    LbRecorder rec;
    rec.Attach(clb);
    CPoint c1 = clb->GetItemRect(1).CenterPoint(), c2 = clb->GetItemRect(2).CenterPoint();
    Down(c1.x, c1.y);
    EXPECT_EQ(clb->GetCurSel(), -1);  // a press does not select
    Up(c1.x, c1.y);
    EXPECT_EQ(clb->GetCurSel(), 1);
    EXPECT_EQ(rec.changed, (std::vector<std::pair<int, int>>{{-1, 1}}));
    // Below the last item: the selection stays.
    int below = clb->GetItemRect(2).bottom + 10;
    Click(c1.x, below);
    EXPECT_EQ(clb->GetCurSel(), 1);
    EXPECT_EQ(rec.changed.size(), 1u);
    // A cancelled change leaves everything as it was.
    rec.cancel = true;
    Click(c2.x, c2.y);
    EXPECT_EQ(clb->GetCurSel(), 1);
    EXPECT_EQ(rec.changed.size(), 1u);
    rec.cancel = false;
    // Keys: Down with the pointer on the last item does nothing.
    clb->SetFocus();
    Move(c2.x, c2.y);
    EXPECT_EQ(clb->GetHoverItem(), 2);
    Key(VK_DOWN);
    EXPECT_EQ(clb->GetCurSel(), 1);
    Key(VK_END);  // only the arrows act
    EXPECT_EQ(clb->GetCurSel(), 1);
    Move(c1.x, clb->GetItemRect(0).CenterPoint().y);
    Key(VK_DOWN);
    EXPECT_EQ(clb->GetCurSel(), 1);
    // SetCurSel raises nothing.
    size_t n = rec.changed.size();
    EXPECT_FALSE(clb->SetCurSel(1));
    EXPECT_TRUE(clb->SetCurSel(-1));
    EXPECT_EQ(clb->GetCurSel(), -1);
    EXPECT_FALSE(clb->SetCurSel(3));
    EXPECT_EQ(rec.changed.size(), n);

    // Without hot tracking a press selects, and a press below the last item
    // clears the selection.
    auto* plain = Find<SComboListBox>(L"clb");
    plain->InsertItem(-1, L"a", L"", 0, 0);
    plain->InsertItem(-1, L"b", L"", 0, 0);
    LbRecorder prec;
    prec.Attach(plain);
    Click(plain->GetItemRect(1).CenterPoint().x, plain->GetItemRect(1).CenterPoint().y);
    EXPECT_EQ(plain->GetCurSel(), 1);
    Click(plain->GetItemRect(1).CenterPoint().x, plain->GetItemRect(1).bottom + 2);
    EXPECT_EQ(plain->GetCurSel(), -1);
    EXPECT_EQ(prec.changing.back(), std::make_pair(1, -1));
    EXPECT_EQ(prec.changed.back(), std::make_pair(1, -1));
}

// ---- combo boxes ----

class Combos : public ListsTest {
protected:
    void OpenCombos(int x = 100, int y = 100) {
        host = std::make_unique<CViewsHost>(L"LAYOUT:XML_COMBOS");
        ASSERT_TRUE(host->Create(nullptr, x, y, 0, 0));
        host->ShowWindow(SW_SHOW);
        SetForegroundWindow(*host);
        Pump();
    }
    CPoint CentreOnScreen(SWindow* w) { return Screen(w->GetWindowRect().CenterPoint()); }
    // Opens a combo box by a click and runs step inside the drop-down's loop
    // (which step must end); answers the drop-down's rectangle.
    CRect InDropDown(SComboBox* cb, const std::function<void()>& step) {
        SIdleScript script;
        CRect drop;
        script.Then([&] {
            EXPECT_TRUE(cb->IsDroppedDown());
            if (SDropDownWnd* dd = cb->GetDropDownWnd()) dd->GetWindowRect(&drop);
            step();
        });
        SInput::Click(CentreOnScreen(cb));
        Pump();
        EXPECT_TRUE(script.Done());
        return drop;
    }
    // Clicks an item of the open list.
    void ClickItem(SComboBox* cb, int item) {
        CPoint c = cb->GetListBox()->GetItemRect(item).CenterPoint();
        cb->GetDropDownWnd()->ClientToScreen(&c);
        SInput::MouseMove(c);
        SInput::Click(c);
    }
    static void Escape() { soui_test::Key(VK_ESCAPE, 27); }
};

TEST_F(Combos, AskBeforeOpeningAndVeto) {
    OpenCombos();
    auto* cb = Find<SComboBoxEx1>(L"copy_combo");
    ASSERT_TRUE(cb);
    struct Veto {
        bool cancel = true;
        int asked = 0;
        bool On(EventCBSelChangeing* e) {
            ++asked;
            e->bCancel = cancel;
            return true;
        }
    } veto;
    // No control adds the event: the host sees it by id and sender name.
    host->GetRoot()->GetEventSet()->addEvent<EventCBSelChangeing>();
    cb->GetEventSet()->addEvent<EventCBSelChangeing>();
    cb->GetEventSet()->subscribeEvent(EventCBSelChangeing::EventID, Subscriber(&Veto::On, &veto));
    SInput::Click(CentreOnScreen(cb));
    Pump();
    EXPECT_EQ(veto.asked, 1);
    EXPECT_FALSE(cb->IsFocused());
    EXPECT_EQ(host->Count(EventCBDropdown::EventID), 0);
    EXPECT_EQ(host->Count(EventCBSelChangeing::EventID), 1);
    EXPECT_EQ(host->events.back().second, L"copy_combo");
    // Without a veto the press opens the list (an item click closes it).
    veto.cancel = false;
    InDropDown(cb, [&] {
        EXPECT_TRUE(cb->GetListBox()->IsClass(L"listboxex1"));
        ClickItem(cb, 3);
    });
    EXPECT_FALSE(cb->IsDroppedDown());
    EXPECT_TRUE(cb->IsFocused());
    EXPECT_EQ(cb->GetCurSel(), 3);
    // The wheel never changes the selection.
    for (SComboBox* w :
         {static_cast<SComboBox*>(cb), static_cast<SComboBox*>(Find<SComboBoxEx2>(L"margin_combo"))}) {
        int sel = w->GetCurSel();
        SInput::MouseMove(CentreOnScreen(w));
        SInput::MouseWheel(CentreOnScreen(w), -240);
        Pump();
        EXPECT_EQ(w->GetCurSel(), sel);
    }
}

TEST_F(Combos, PrinterChooserShowsTextAndTipAndSizesItsList) {
    OpenCombos();
    auto* cb = Find<SComboBoxEx>(L"printer_combo");
    ASSERT_TRUE(cb);
    ASSERT_TRUE(cb->GetComboListBox());
    EXPECT_EQ(cb->GetCount(), 3);
    EXPECT_EQ(cb->GetTip(0), L"Laser, A4");
    EXPECT_EQ(cb->GetLBText(2), L"R&D");
    EXPECT_EQ(cb->GetWindowText(), L"");  // its own text, not the selection's
    SWindow* text = cb->FindChildByName(L"text");
    SWindow* tip = cb->FindChildByName(L"tip");
    ASSERT_TRUE(text && tip);
    // 1 + 3 x 48 + 1 against a drop height of 150.
    CRect drop = InDropDown(cb, [&] { ClickItem(cb, 1); });
    EXPECT_EQ(drop.Height(), 146);
    EXPECT_FALSE(cb->IsDroppedDown());
    EXPECT_EQ(cb->GetCurSel(), 1);
    EXPECT_EQ(text->GetWindowText(), L"Front desk");
    EXPECT_EQ(cb->GetTipText(), L"Ink, colour");
    EXPECT_EQ(host->Count(EventCBSelChange::EventID), 1);
    // SetCurSel: the same index is refused, -1 clears text and tip.
    EXPECT_FALSE(cb->SetCurSel(1));
    EXPECT_FALSE(cb->SetCurSel(3));
    EXPECT_TRUE(cb->SetCurSel(-1));
    EXPECT_EQ(text->GetWindowText(), L"");
    EXPECT_EQ(tip->GetWindowText(), L"");
    EXPECT_EQ(host->Count(EventCBSelChange::EventID), 2);
    // Ten items: the drop height; none: the drop height as well.
    for (int i = 3; i < 10; ++i) cb->InsertItem(L"more", L"", i);
    EXPECT_EQ(InDropDown(cb, Escape).Height(), 150);
    cb->ResetContent();
    EXPECT_EQ(InDropDown(cb, Escape).Height(), 150);
}

TEST_F(Combos, TemplateChooserItemColours) {
    OpenCombos();
    auto* cb = Find<SComboBoxEx2>(L"margin_combo");
    ASSERT_TRUE(cb);
    EXPECT_EQ(cb->GetTextColorAttr(), 0x333333);
    EXPECT_EQ(cb->GetCurSel(), 1);
    EXPECT_EQ(host->Count(EventCBSelChange::EventID), 0);  // the initial selection raises nothing
    SListBoxEx2* lb = cb->GetListBoxEx2();
    ASSERT_TRUE(lb);
    EXPECT_EQ(lb->GetItemColor(1), RGBA(0xcc, 0, 0, 0xff));
    EXPECT_EQ(lb->GetItemSelColor(1), RGBA(0xff, 0xff, 0, 0xff));
    EXPECT_EQ(lb->GetItemColor(2), kItemColorNone);  // "333333" without the hash sign
    EXPECT_EQ(lb->GetItemImage(0), 0);
    EXPECT_TRUE(cb->SetCurSel(2));
    EXPECT_EQ(host->Count(EventCBSelChange::EventID), 1);
    // An editable one hands its edit the text colour.
    host->GetRoot()->CreateChildren(
        SStringW(L"<comboboxex2 name='editable' pos='200,150,@100,@24' dropDown='0'>"
                 L"<liststyle wndclass='listboxex2'/><items><item text='a'/></items></comboboxex2>"));
    auto* editable = Find<SComboBoxEx2>(L"editable");
    ASSERT_TRUE(editable && editable->GetEditCtrl());
    editable->SetEditTextColor(L"#123456");
    EXPECT_EQ(editable->GetEditCtrl()->GetStateTextColor(), RGB(0x12, 0x34, 0x56));
}

TEST_F(Combos, AListStyleOfAnotherClassLeavesAnInertComboBox) {
    OpenCombos();
    for (const wchar_t* name : {L"bad_combo", L"bad_combo2"}) {
        auto* cb = Find<SComboBox>(name);
        ASSERT_TRUE(cb) << name;
        EXPECT_FALSE(cb->GetListBox()) << name;
        EXPECT_EQ(cb->GetCount(), 0);
        EXPECT_EQ(cb->GetCurSel(), -1);
        EXPECT_FALSE(cb->SetCurSel(0));
        EXPECT_EQ(cb->GetLBText(0), L"");
        SInput::Click(CentreOnScreen(cb));  // nothing to drop down: no loop
        Pump();
        EXPECT_FALSE(cb->IsDroppedDown());
        cb->SetFocus();
        Key(VK_DOWN);
        EXPECT_EQ(cb->GetCurSel(), -1);
    }
    auto* ex = Find<SComboBoxEx>(L"bad_combo");
    EXPECT_EQ(ex->InsertItem(L"a", L"b", 1), -1);
    EXPECT_EQ(ex->GetTip(0), L"");
    host->UpdateWindow();  // paints without a list
    for (int scale : {100, 150}) {
        if (scale == 150) {
            host->SetScale(150);
            host->SetWindowPos(nullptr, 0, 0, 600, 300, SWP_NOMOVE | SWP_NOZORDER);
        }
        Keep("combos-" + std::to_string(scale));
    }
}
