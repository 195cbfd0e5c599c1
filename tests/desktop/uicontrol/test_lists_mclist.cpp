// The program's multi-column lists: the header that fills its width
// (declared widths shared out, events per column), the list view whose
// SetSel re-raises its notices and whose right button selects and asks for
// a menu, ScrollToItem's cases, the display-only preview list (no mouse or
// keys, the wheel scrolls, measured rows), and the multi-select print queue:
// selection sequences with ctrl, shift and the right button, the rubber
// band with its 5-pixel rule and its scrolling on the fake clock, keys, a
// 10,000-row list, data changes that prune the selection and disabled
// lists, an adapter that notifies while holding its lock, and the divider
// lines that follow the hovered row.
#include <gtest/gtest.h>

#include "desktop/uicontrol/slistheader.h"
#include "desktop/uicontrol/smclistviewex.h"
#include "desktop/uicontrol/smclistviewmuex.h"
#include "lists_fixture.h"

using namespace SOUI;
using soui_test::Pump;

namespace {

using Widths = std::vector<std::pair<int, int>>;

// Records the old and new rows of the selection notices.
struct SelRecorder {
    std::vector<std::pair<int, int>> changing, changed;
    bool cancel = false;
    bool OnChanging(EventLVSelChanging* e) {
        changing.emplace_back(e->iOldSel, e->iNewSel);
        e->bCancel = cancel;
        return true;
    }
    bool OnChanged(EventLVSelChanged* e) {
        changed.emplace_back(e->iOldSel, e->iNewSel);
        return true;
    }
    void Attach(SWindow* w) {
        w->GetEventSet()->subscribeEvent(EventLVSelChanging::EventID,
                                         Subscriber(&SelRecorder::OnChanging, this));
        w->GetEventSet()->subscribeEvent(EventLVSelChanged::EventID,
                                         Subscriber(&SelRecorder::OnChanged, this));
    }
};

}  // namespace

TEST(MatchParent, WidthsForTheClient) {
    std::vector<int> flexDeclared{25, 0, 0, 94, 123, 67};
    std::vector<bool> flex{false, true, true, false, false, false};
    std::vector<int> fixed{60, 115, 205, 101, 92, 46};
    std::vector<bool> none(6, false);
    struct Case {
        const std::vector<int>* declared;
        const std::vector<bool>* flexible;
        int client;
        Widths want;
    } cases[] = {
        {&flexDeclared, &flex, 500, {{1, 95}, {2, 96}}},  // spare 191: 95, 95 + 1
        {&flexDeclared, &flex, 310, {{1, 0}, {2, 1}}},
        {&flexDeclared, &flex, 309, {}},  // not wider than the declared 309
        {&flexDeclared, &flex, 300, {}},
        {&fixed, &none, 1238, {{0, 120}, {1, 230}, {2, 410}, {3, 202}, {4, 184}, {5, 92}}},
        {&fixed, &none, 619, {{0, 60}, {1, 115}, {2, 205}, {3, 101}, {4, 92}, {5, 46}}},
        {&fixed, &none, 700, {{0, 67}, {1, 130}, {2, 231}, {3, 114}, {4, 104}, {5, 54}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchParentWidths(*c.declared, *c.flexible, c.client), c.want) << c.client;
    EXPECT_TRUE(MatchParentWidths({}, {}, 500).empty());
    EXPECT_TRUE(MatchParentWidths({0, 0}, {false, false}, 500).empty());  // nothing to scale
}

class McList : public ListsTest {
protected:
    SMcListViewEx* OpenList(int rows) {
        adapter = new CQueueAdapter(rows);
        return list = OpenWithAdapter<SMcListViewEx>(L"LAYOUT:XML_LISTEX", L"mclv", adapter);
    }
    int RowY(int row) { return list->OnItemGetRect(row).CenterPoint().y; }
    int Events(int id, const wchar_t* sender) {
        int n = 0;
        for (const auto& e : host->events) n += e.first == id && e.second == sender ? 1 : 0;
        return n;
    }

    SMcListViewEx* list = nullptr;
    CQueueAdapter* adapter = nullptr;
};

TEST_F(McList, HeaderFillsTheListAndAnnouncesEachWidth) {
    ASSERT_TRUE(OpenList(3));
    auto* hdr = Find<SHeaderCtrlEx>(L"hdr");
    ASSERT_TRUE(hdr);
    EXPECT_TRUE(hdr->IsFixWidth());
    EXPECT_EQ(hdr->GetDeclaredWidths().size(), 3u);
    // The flexible column takes what the others leave of 320 px.
    EXPECT_EQ(hdr->GetItemWidth(1), 320 - 160);
    EXPECT_EQ(hdr->GetTotalWidth(), list->GetClientRect().Width());
    // The rows' cells follow: "Size" spans 100..260.
    CRect cell = list->GetItemPanel(0)->FindChildByName(L"col2")->GetWindowRect();
    EXPECT_EQ(cell.left, 100);
    EXPECT_EQ(cell.right, 260);
    int before = Events(EventHeaderItemChanging::EventID, L"hdr");
    host->SetWindowPos(nullptr, 0, 0, 400, 200, SWP_NOMOVE | SWP_NOZORDER);
    host->UpdateWindow();
    EXPECT_EQ(Events(EventHeaderItemChanging::EventID, L"hdr"), before + 1);  // one flexible column
    EXPECT_EQ(hdr->GetItemWidth(1), 240);
    EXPECT_EQ(list->GetItemPanel(0)->FindChildByName(L"col3")->GetWindowRect().left, 340);
    // Narrower than the declared columns: the flexible one keeps its width.
    host->SetWindowPos(nullptr, 0, 0, 150, 200, SWP_NOMOVE | SWP_NOZORDER);
    host->UpdateWindow();
    EXPECT_EQ(hdr->GetItemWidth(1), 240);
    // Edges cannot be dragged and show no resize cursor.
    CPoint edge(hdr->GetItemRect(0).right, hdr->GetWindowRect().CenterPoint().y);
    host->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(edge.x, edge.y));
    host->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(edge.x + 30, edge.y));
    host->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(edge.x + 30, edge.y));
    EXPECT_EQ(hdr->GetItemWidth(0), 100);
    host->ShowWindow(SW_SHOW);
    SInput::MouseMove(Screen(edge));
    Pump();
    EXPECT_EQ(GetOffscreenBackend().GetCursorOf(*host), IDC_ARROW);
}

TEST_F(McList, HeaderWithoutMatchParentKeepsItsWidths) {
    ASSERT_TRUE(Open(L"LAYOUT:XML_EX1"));
    auto* hdr = Find<SHeaderCtrl>(L"hdr");
    host->SetWindowPos(nullptr, 0, 0, 500, 200, SWP_NOMOVE | SWP_NOZORDER);
    host->UpdateWindow();
    EXPECT_EQ(hdr->GetItemWidth(0), 260);
    EXPECT_EQ(host->Count(EventHeaderItemChanging::EventID), 0);
    // A header element without its columns is not created.
    SAutoRefPtr<SObject> h;
    h.Attach(app->CreateWindowByName(L"headerEx"));
    pugi::xml_document doc;
    doc.load_string("<headerEx matchParent='1'/>");
    EXPECT_FALSE(h->InitFromXml(doc.first_child()));
}

TEST_F(McList, SetSelReRaisesForTheSameRowAndHonoursCancel) {
    ASSERT_TRUE(OpenList(50));
    SelRecorder rec;
    rec.Attach(list);
    list->SetSel(3);
    list->SetSel(3);
    EXPECT_EQ(rec.changing, (std::vector<std::pair<int, int>>{{-1, 3}, {3, 3}}));
    EXPECT_EQ(rec.changed, rec.changing);
    EXPECT_TRUE(list->GetItemPanel(3)->GetState() & WndState_Check);
    rec.cancel = true;
    list->SetSel(5);
    EXPECT_EQ(list->GetSel(), 3);
    EXPECT_EQ(rec.changed.size(), 2u);
    EXPECT_FALSE(list->GetItemPanel(5)->GetState() & WndState_Check);
    rec.cancel = false;
    list->SetSel(-5);
    EXPECT_EQ(list->GetSel(), -1);
    EXPECT_EQ(rec.changed.back(), std::make_pair(3, -1));
    EXPECT_FALSE(list->GetItemPanel(3)->GetState() & WndState_Check);
    size_t n = rec.changing.size();
    list->SetSel(50);  // the row count: nothing
    EXPECT_EQ(rec.changing.size(), n);
}

TEST_F(McList, RightButtonSelectsThenAsksForTheMenu) {
    ASSERT_TRUE(OpenList(3));
    struct MenuRecorder {
        std::vector<std::tuple<SItemPanel*, int, int>> menus;
        bool On(EventMCMenu* e) {
            menus.emplace_back(e->pItem, e->x, e->y);
            return true;
        }
    } rec;
    list->GetEventSet()->addEvent<EventMCMenu>();
    list->GetEventSet()->subscribeEvent(EventMCMenu::EventID, Subscriber(&MenuRecorder::On, &rec));
    int y = RowY(1);
    host->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(150, y));
    EXPECT_EQ(list->GetSel(), 1);
    EXPECT_TRUE(rec.menus.empty());
    host->SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(150, y));
    ASSERT_EQ(rec.menus.size(), 1u);
    EXPECT_EQ(std::get<0>(rec.menus[0]), list->GetItemPanel(1));
    EXPECT_EQ(std::get<1>(rec.menus[0]), 150);  // as received, not relative to the row
    EXPECT_EQ(std::get<2>(rec.menus[0]), y);
    EXPECT_EQ(Events(EventMCMenu::EventID, L"mclv"), 1);
    // Empty space below the rows: no selection change, no menu.
    host->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(150, 180));
    host->SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(150, 180));
    EXPECT_EQ(list->GetSel(), 1);
    EXPECT_EQ(rec.menus.size(), 1u);
}

TEST_F(McList, ScrollToItemCases) {
    ASSERT_TRUE(OpenList(100));  // rows of 20 px, a page of 176 px
    ASSERT_EQ(list->GetScrollInfo(TRUE).nPage, 176u);
    struct Case {
        float factor;
        int row, pos;
    } cases[] = {
        {0, 50, 1000},                   // below the view: to the top
        {0, 50, 1000},                   // the first visible row stays at the top
        {0, 52, 1060},                   // inside: the next row's top at the view's top
        {0, 52, 1040},                   // above the first visible row: to the top
        {0.5f, 53, 992},                 // inside: 1080 - 176 / 2
        {1, 99, 1824},                   // the last row, not showing: the bottom
        {0, 99, 1824},                   // the last row, the last visible one: the bottom
        {0, -1, 1824},                   // not a row
        {0, 100, 1824},  {0, 91, 1820},  // the first visible row (partly shown) to the top
    };
    for (const Case& c : cases) {
        list->ScrollToItem(c.factor, c.row);
        EXPECT_EQ(list->GetScrollPos(TRUE), c.pos) << c.row << " x " << c.factor;
    }
    // The client area makes room for the vertical bar only.
    CRect client = list->GetClientRect();
    EXPECT_EQ(client.right, 320 - list->GetSbWidth());
    EXPECT_EQ(client.bottom, 200);
}

TEST_F(McList, PreviewListIgnoresInputButTheWheel) {
    ASSERT_TRUE(Open(L"LAYOUT:XML_EX1"));
    auto* preview = Find<SMcListViewEx1>(L"preview");
    ASSERT_TRUE(preview);
    auto* flex = dynamic_cast<SListViewItemLocatorFlexEx*>(preview->GetItemLocator());
    ASSERT_TRUE(flex);
    EXPECT_EQ(flex->GetDefItemHeight(), 40);
    auto* a = new CQueueAdapter(20);
    a->measured = true;
    ASSERT_TRUE(preview->SetAdapter(a));
    a->Release();
    host->UpdateWindow();
    // Rows of 30, 40 and 50 px as the adapter measured them.
    EXPECT_EQ(preview->OnItemGetRect(1).Height(), 40);
    EXPECT_EQ(preview->OnItemGetRect(2).top, 70);
    // The rows keep 10 px off the bar.
    EXPECT_EQ(preview->GetClientRect().right, 300 - preview->GetSbWidth() - 10);
    SelRecorder rec;
    rec.Attach(preview);
    int y = preview->OnItemGetRect(1).CenterPoint().y;
    Move(50, y);
    Click(50, y);
    host->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(50, y));
    preview->SetFocus();
    Key(VK_DOWN);
    EXPECT_EQ(preview->GetSel(), -1);
    EXPECT_TRUE(rec.changing.empty());
    EXPECT_FALSE(preview->GetItemPanel(1)->GetState() & WndState_Hover);
    Wheel(50, y, -120);
    EXPECT_GT(preview->GetScrollPos(TRUE), 0);
    // SetSel and ScrollToItem still work from code.
    preview->ScrollToItem(0, 10);
    EXPECT_EQ(preview->GetFirstVisibleItem(), 10);
}

// Pages taller than the view: the rows below the first one have never been
// measured when the next page is asked for, yet the scroll reaches it (it
// stopped short, the scroll range counting those rows at the default
// height).
TEST_F(McList, ScrollToItemReachesRowsThatWereNeverMeasured) {
    ASSERT_TRUE(Open(L"LAYOUT:XML_EX1"));
    auto* preview = Find<SMcListViewEx1>(L"preview");
    ASSERT_TRUE(preview);
    auto* a = new CQueueAdapter(5);
    a->measured = true;
    a->rowHeight = 600;
    ASSERT_TRUE(preview->SetAdapter(a));
    a->Release();
    host->UpdateWindow();
    auto* locator = preview->GetItemLocator();
    for (int row : {1, 2, 1, 4}) {
        preview->ScrollToItem(1.0f, row);
        EXPECT_EQ(preview->GetFirstVisibleItem(), row) << row;
        if (row < 4) {
            EXPECT_EQ(preview->GetScrollPos(TRUE), locator->Item2Position(row)) << row;
        }
    }
}

TEST_F(McList, PreviewLocatorAndMissingHeader) {
    SAutoRefPtr<CQueueAdapter> a;
    a.Attach(new CQueueAdapter(2));
    SListViewItemLocatorFlexEx loc(SLayoutSize(30, SLayoutSize::dp));
    loc.SetAdapter(a);
    loc.SetItemHeight(1, 40);
    struct {
        int offset, row;
    } cases[] = {{0, 0}, {29, 0}, {30, 1}, {69, 1}, {70, -1}, {-1, -1}};
    for (auto c : cases) EXPECT_EQ(loc.Position2Item(c.offset), c.row) << c.offset;

    // A template without "itemHeight" (or "0") gives measured rows of 30dp;
    // a list without a header is not created.
    struct {
        const char* xml;
        bool created;
        int defHeight;
    } lists[] = {
        {"<mclistviewEx1><header><items><item>a</item></items></header><template "
         "itemHeight='0'/></mclistviewEx1>",
         true, 30},
        {"<mclistviewEx1><header><items/></header><template/></mclistviewEx1>", true, 30},
        {"<mclistviewEx1><template/></mclistviewEx1>", false, 0},
    };
    for (const auto& c : lists) {
        SAutoRefPtr<SObject> obj;
        obj.Attach(app->CreateWindowByName(L"mclistviewEx1"));
        pugi::xml_document doc;
        doc.load_string(c.xml);
        EXPECT_EQ(obj->InitFromXml(doc.first_child()) != FALSE, c.created) << c.xml;
        auto* v = static_cast<SMcListViewEx1*>(obj.get());
        if (!c.created) continue;
        auto* f = dynamic_cast<SListViewItemLocatorFlexEx*>(v->GetItemLocator());
        ASSERT_TRUE(f) << c.xml;
        EXPECT_EQ(f->GetDefItemHeight(), c.defHeight);
    }
}

// ---- the multi-select print queue ----

class Queue : public ListsTest {
protected:
    SMCListViewMuEx* OpenQueue(int rows) {
        adapter = new CQueueAdapter(rows);
        return list = OpenWithAdapter<SMCListViewMuEx>(L"LAYOUT:XML_MUEX", L"mclv_print_list", adapter);
    }
    int RowY(int row) { return list->OnItemGetRect(row).CenterPoint().y; }
    void Press(int x, int y, WPARAM keys = MK_LBUTTON) {
        host->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        host->SendMessage(WM_LBUTTONDOWN, keys, MAKELPARAM(x, y));
    }
    void Drag(int x, int y) { host->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y)); }
    void Release(int x, int y) { host->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y)); }
    void ClickRow(int row, WPARAM keys = MK_LBUTTON) {
        Press(200, RowY(row), keys);
        Release(200, RowY(row));
    }
    std::vector<int> Sel() const { return list->GetSelList(); }
    int Changes() const { return host->Count(EventLVSelListChanged::EventID); }
    static std::map<int, SStringW> Rows(std::initializer_list<int> rows) {
        std::map<int, SStringW> m;
        for (int r : rows) m[r] = SStringW(L"job");
        return m;
    }

    SMCListViewMuEx* list = nullptr;
    CQueueAdapter* adapter = nullptr;
};

using V = std::vector<int>;

TEST_F(Queue, ClicksWithCtrlAndShift) {
    ASSERT_TRUE(OpenQueue(8));
    ClickRow(3);
    EXPECT_EQ(Sel(), V{3});
    EXPECT_EQ(list->GetSel(), 3);
    ClickRow(1, MK_LBUTTON | MK_SHIFT);
    EXPECT_EQ(Sel(), (V{3, 2, 1}));  // from the anchor towards the row
    int before = Changes();
    ClickRow(3);  // the focus row: the set survives
    EXPECT_EQ(Sel(), (V{3, 2, 1}));
    EXPECT_EQ(Changes(), before);
    host->UpdateWindow();
    for (int r : {1, 2, 3}) EXPECT_TRUE(list->GetItemPanel(r)->GetState() & WndState_Check) << r;
    ClickRow(1);
    EXPECT_EQ(Sel(), V{1});
    EXPECT_EQ(list->GetSel(), 1);
    host->UpdateWindow();
    EXPECT_FALSE(list->GetItemPanel(3)->GetState() & WndState_Check);

    // Ctrl toggles; the only selected row leaves the set and the focus.
    ClickRow(4, MK_LBUTTON | MK_CONTROL);
    EXPECT_EQ(Sel(), (V{1, 4}));
    EXPECT_TRUE(list->GetItemPanel(4)->GetState() & WndState_Check);
    ClickRow(1, MK_LBUTTON | MK_CONTROL);
    ClickRow(4, MK_LBUTTON | MK_CONTROL);
    EXPECT_TRUE(Sel().empty());
    EXPECT_EQ(list->GetSel(), -1);
    // Disabled rows: ctrl does nothing, ranges skip them.
    list->AddDisabledItem(5);
    before = Changes();
    ClickRow(5, MK_LBUTTON | MK_CONTROL);
    EXPECT_TRUE(Sel().empty());
    EXPECT_EQ(Changes(), before);
    ClickRow(6, MK_LBUTTON | MK_SHIFT);  // nothing selected: no anchor
    EXPECT_TRUE(Sel().empty());
    ClickRow(2);
    ClickRow(6, MK_LBUTTON | MK_SHIFT);
    EXPECT_EQ(Sel(), (V{2, 3, 4, 6}));
    ClickRow(0, MK_LBUTTON | MK_SHIFT);  // the anchor is now row 6
    EXPECT_EQ(Sel(), (V{6, 4, 3, 2, 1, 0}));
    // A click in a row's check box leaves the selection to the check box.
    CRect rc = list->OnItemGetRect(7);
    SWindow* check = list->GetItemPanel(7)->FindChildByName(L"check");
    CPoint c = check->GetWindowRect().CenterPoint();
    Press(rc.left + c.x, rc.top + c.y);
    Release(rc.left + c.x, rc.top + c.y);
    EXPECT_EQ(Sel(), (V{6, 4, 3, 2, 1, 0}));
}

TEST_F(Queue, RubberBandSelectsFromThePressedRow) {
    ASSERT_TRUE(OpenQueue(5));
    ClickRow(0);
    // A press on empty space clears the selection once and starts a band.
    int before = Changes();
    Press(200, 220);
    EXPECT_TRUE(Sel().empty());
    EXPECT_EQ(Changes(), before + 1);
    EXPECT_TRUE(list->IsDragSelecting());
    Drag(195, RowY(4));  // the band so far is a point
    EXPECT_TRUE(Sel().empty());
    Drag(190, RowY(4));
    EXPECT_EQ(Sel(), V{4});
    Release(190, RowY(4));
    EXPECT_FALSE(list->IsDragSelecting());

    // From row 1 down to row 3 and back up to row 2.
    Press(200, RowY(1));
    EXPECT_EQ(Sel(), V{1});
    Drag(205, RowY(3));
    Drag(210, RowY(3));
    EXPECT_EQ(Sel(), (V{1, 2, 3}));
    Drag(215, RowY(2));
    EXPECT_EQ(Sel(), (V{1, 2}));
    // The band shows in the drag colour at alpha 87 (88 x 255 / 256).
    CRect band = list->GetDragRect();
    COLORREF inside = PixelAt(band.left + 2, band.CenterPoint().y);
    EXPECT_NE(inside, PixelAt(band.right + 20, band.CenterPoint().y));
    Release(215, RowY(2));
    EXPECT_EQ(Sel(), (V{1, 2}));

    // Less than 5 px: nothing selected and no band drawn.
    ClickRow(4);
    Press(230, RowY(4));
    Drag(233, RowY(4) + 3);
    Drag(234, RowY(4) + 4);
    EXPECT_EQ(Sel(), V{4});
    EXPECT_EQ(PixelAt(232, RowY(4) + 2), PixelAt(250, RowY(4) + 2));
    Release(234, RowY(4) + 4);
}

TEST_F(Queue, BandBelowTheListScrollsOnTheTimer) {
    ASSERT_TRUE(OpenQueue(100));
    host->ShowWindow(SW_SHOW);
    SetForegroundWindow(*host);
    Pump();
    // The band must grow 5 px both ways before it selects.
    auto drag = [&](int x, int y) {
        SInput::MouseMove(Screen(CPoint(x, y)));
        Pump();
    };
    SInput::MouseMove(Screen(CPoint(200, RowY(2))));
    SInput::MouseButton(WM_LBUTTONDOWN, Screen(CPoint(200, RowY(2))));
    Pump();
    ASSERT_EQ(Sel(), V{2});
    drag(210, RowY(6));
    drag(212, RowY(6) + 2);
    EXPECT_EQ(Sel(), (V{2, 3, 4, 5, 6}));
    drag(214, 300);  // below the window
    drag(216, 310);
    EXPECT_EQ(list->GetScrollPos(TRUE), 0);
    Tick(100);  // one line every 10 ms
    int pos = list->GetScrollPos(TRUE);
    EXPECT_GE(pos, 90);
    int last = list->GetFirstVisibleItem() + list->GetVisibleItemCount() - 1;
    EXPECT_EQ(Sel().front(), 2);
    EXPECT_EQ(Sel().back(), last);
    EXPECT_EQ(static_cast<int>(Sel().size()), last - 1);
    // Losing the focus ends the band and its scrolling...
    list->KillFocus();
    EXPECT_FALSE(list->IsDragSelecting());
    Tick(50);
    EXPECT_EQ(list->GetScrollPos(TRUE), pos);
    SInput::MouseButton(WM_LBUTTONUP, Screen(CPoint(216, 310)));
    Pump();
    // ... and the next band scrolls again; the release stops it.
    int from = list->GetFirstVisibleItem() + 1;
    SInput::MouseMove(Screen(CPoint(200, RowY(from))));
    SInput::MouseButton(WM_LBUTTONDOWN, Screen(CPoint(200, RowY(from))));
    Pump();
    drag(206, RowY(from) + 6);
    drag(208, 300);
    drag(210, 305);
    Tick(50);
    EXPECT_GT(list->GetScrollPos(TRUE), pos);
    SInput::MouseButton(WM_LBUTTONUP, Screen(CPoint(210, 305)));
    Pump();
    pos = list->GetScrollPos(TRUE);
    Tick(50);
    EXPECT_EQ(list->GetScrollPos(TRUE), pos);
    EXPECT_EQ(Sel().front(), from);
    EXPECT_EQ(Sel().back(), list->GetFirstVisibleItem() + list->GetVisibleItemCount() - 1);
}

TEST_F(Queue, RightButtonKeepsTheSetForTheMenu) {
    ASSERT_TRUE(OpenQueue(5));
    list->SetSelList(Rows({1, 2, 3}), true);
    host->UpdateWindow();
    host->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(200, RowY(2)));
    host->SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(200, RowY(2)));
    EXPECT_EQ(Sel(), (V{1, 2, 3}));
    host->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(200, RowY(4)));
    EXPECT_EQ(Sel(), V{4});
    int before = Changes();
    host->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(200, 220));
    host->SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(200, 220));
    EXPECT_TRUE(Sel().empty());
    EXPECT_EQ(list->GetSel(), -1);
    EXPECT_EQ(Changes(), before + 1);
    EXPECT_EQ(host->Count(EventMCMenu::EventID), 2);  // null panel over empty space too
}

TEST_F(Queue, SelectAllSetsAndDisabledRows) {
    ASSERT_TRUE(OpenQueue(5));
    list->SetDisabledList(Rows({0, 3}));
    list->SelectAll();
    EXPECT_EQ(Sel(), (V{1, 2, 4}));
    EXPECT_TRUE(list->IsAllSelected());
    list->ToggleItemSel(2);
    EXPECT_FALSE(list->IsAllSelected());

    ASSERT_TRUE(OpenQueue(8));
    int before = Changes();
    list->SetSelList(Rows({2, 7, 9}), false);
    EXPECT_EQ(Sel(), (V{2, 7}));
    EXPECT_EQ(Changes(), before);
    list->SetSelList(Rows({2, 7, 9}), true);
    EXPECT_EQ(Changes(), before + 1);
    host->UpdateWindow();
    EXPECT_TRUE(list->GetItemPanel(7)->GetState() & WndState_Check);

    // The lists never share a row: a disabled row leaves the selection and
    // is not selected again, so "all selected" counts each row once.
    ASSERT_TRUE(OpenQueue(3));
    list->AddDisabledItem(2);
    list->SetSelList(Rows({0, 2}), true);
    EXPECT_EQ(Sel(), V{0});
    EXPECT_FALSE(list->IsAllSelected());  // row 1 is not selected
    list->AddDisabledItem(0);
    EXPECT_TRUE(Sel().empty());
    EXPECT_EQ(list->GetDisabledList(), (V{2, 0}));
    list->AddDisabledItem(-1);
    EXPECT_TRUE(list->GetDisabledList().empty());
}

TEST_F(Queue, DataChangesPruneBothLists) {
    ASSERT_TRUE(OpenQueue(10));
    EXPECT_EQ(host->Count(EventMCItemCountChange::EventID), 1);  // SetAdapter
    list->SetSel(7);
    list->SetSelList(Rows({1, 5, 7}), true);
    list->SetDisabledList(Rows({6, 8}));
    ASSERT_EQ(list->GetSel(), 7);
    int changes = Changes();
    adapter->Replace(6);
    EXPECT_EQ(Sel(), (V{1, 5}));
    EXPECT_TRUE(list->GetDisabledList().empty());
    EXPECT_EQ(list->GetSel(), -1);
    EXPECT_EQ(Changes(), changes + 1);  // the set lost a row
    EXPECT_EQ(host->Count(EventMCItemCountChange::EventID), 2);
    list->SelectAll();
    EXPECT_TRUE(list->IsAllSelected());
    adapter->Replace(10);  // nothing pruned: no selection notice
    EXPECT_EQ(Changes(), changes + 2);
    EXPECT_FALSE(list->IsAllSelected());
}

TEST_F(Queue, AdapterNotifyingUnderItsLockIsServedOnTheSameThread) {
    ASSERT_TRUE(OpenQueue(10));
    // The host's handler of the count event reads the adapter, whose lock
    // the notifying call still holds.
    struct Reader {
        CQueueAdapter* a;
        std::vector<int> seen;
        bool On(EventMCItemCountChange* e) {
            seen.push_back(a->getCount() * 1000 + e->nCount);
            return true;
        }
    } reader{adapter, {}};
    list->GetEventSet()->addEvent<EventMCItemCountChange>();
    list->GetEventSet()->subscribeEvent(EventMCItemCountChange::EventID, Subscriber(&Reader::On, &reader));
    adapter->Replace(4);
    adapter->Replace(12);
    EXPECT_EQ(reader.seen, (V{4004, 12012}));
    EXPECT_EQ(list->GetVisibleItemCount(), 9);
    EXPECT_GE(adapter->binds, 4);
}

TEST_F(Queue, KeysMoveTheFocusRow) {
    ASSERT_TRUE(OpenQueue(100));
    list->SetFocus();
    Key(VK_DOWN);
    EXPECT_EQ(Sel(), V{0});
    Key(VK_DOWN);
    Key(VK_DOWN);
    EXPECT_EQ(list->GetSel(), 2);
    Key(VK_UP);
    EXPECT_EQ(Sel(), V{1});
    Key(VK_NEXT);
    int last = list->GetFirstVisibleItem() + list->GetVisibleItemCount() - 1;
    EXPECT_EQ(Sel(), V{last});
    list->OnScroll(TRUE, SB_THUMBPOSITION, 1200);
    Key(VK_HOME);
    EXPECT_EQ(list->GetScrollPos(TRUE), 0);
    EXPECT_EQ(Sel(), V{0});
    Key(VK_END);
    EXPECT_EQ(Sel(), V{99});
    EXPECT_EQ(list->GetFirstVisibleItem() + list->GetVisibleItemCount() - 1, 99);
    Key(VK_UP);
    EXPECT_EQ(Sel(), V{98});
}

TEST_F(Queue, TenThousandRowsScrollAndSelectWithoutMorePanels) {
    ASSERT_TRUE(OpenQueue(10000));
    CRect rows = list->GetClientRect();
    rows.top += list->GetHeaderHeight();
    int most = rows.Height() / 25 + 2;
    int pages = 0;
    while (list->OnScroll(TRUE, SB_PAGEDOWN, 0)) {
        ++pages;
        ASSERT_LE(list->GetPanelCount(), most) << pages;
    }
    EXPECT_GT(pages, 1000);
    EXPECT_EQ(list->GetFirstVisibleItem() + list->GetVisibleItemCount() - 1, 9999);
    list->SelectAll();
    EXPECT_EQ(Sel().size(), 10000u);
    host->UpdateWindow();
    EXPECT_TRUE(list->GetItemPanel(9999)->GetState() & WndState_Check);
    list->OnScroll(TRUE, SB_TOP, 0);
    ClickRow(3);
    EXPECT_EQ(Sel(), V{3});
    ClickRow(8, MK_LBUTTON | MK_SHIFT);
    for (int i = 0; i < 200; ++i) list->OnScroll(TRUE, SB_LINEDOWN, 0);
    EXPECT_LE(list->GetPanelCount(), most);
    EXPECT_EQ(Sel().size(), 6u);
}

TEST_F(Queue, DividersFollowTheHoveredRow) {
    ASSERT_TRUE(OpenQueue(6));
    const COLORREF grey = RGB(200, 200, 200), blue = RGB(0, 0, 255);
    CRect r2 = list->OnItemGetRect(2), r3 = list->OnItemGetRect(3);
    ASSERT_EQ(r3.top, r2.bottom + 1);
    EXPECT_EQ(PixelAt(50, r2.bottom), grey);  // the line between rows 2 and 3
    EXPECT_EQ(PixelAt(50, r3.bottom), grey);
    Move(50, r3.CenterPoint().y);
    EXPECT_EQ(PixelAt(50, r2.bottom), blue);  // above the hovered row
    EXPECT_EQ(PixelAt(50, r3.bottom), blue);  // below it
    // The lines end 20 dp before the client's right edge.
    int right = list->GetClientRect().right - 20;
    EXPECT_EQ(PixelAt(right - 1, r3.bottom), blue);
    EXPECT_NE(PixelAt(right + 1, r3.bottom), blue);
    Move(50, list->OnItemGetRect(5).CenterPoint().y);
    EXPECT_EQ(PixelAt(50, r2.bottom), grey);
    EXPECT_EQ(PixelAt(50, r3.bottom), grey);
}
