// The program's tree: check states pushed down and up (with fixed-check
// items that keep theirs), deletion that settles the parent, insertion
// rules (a sibling of another parent, a collapsed parent), EnsureVisible
// through collapsed branches, the layout's collapsed branch, the mouse on
// toggles and check boxes (fixed items, cancelled selection, double
// clicks, right clicks), rows out of view, handles of deleted items, a
// 2,000-item tree, and renders at 100 and 150 per cent (rows and indents
// in dp).
#include <gtest/gtest.h>

#include "desktop/uicontrol/streectrlex.h"
#include "lists_fixture.h"

using namespace SOUI;

namespace {

struct TreeEvents {
    std::vector<std::pair<HSTREEITEM, BOOL>> expands;
    std::vector<std::pair<HSTREEITEM, UINT>> checks;
    int selChanged = 0;
    bool cancelSel = false, cancelDbl = false;
    bool OnExpand(EventTCExpand* e) {
        expands.emplace_back(e->hItem, e->bCollapsed);
        return true;
    }
    bool OnCheck(EventTCCheckState* e) {
        checks.emplace_back(e->hItem, e->uCheckState);
        return true;
    }
    bool OnSelChanging(EventTCSelChanging* e) {
        e->bCancel = cancelSel;
        return true;
    }
    bool OnSelChanged(EventTCSelChanged*) {
        ++selChanged;
        return true;
    }
    bool OnDbl(EventTCDbClick* e) {
        e->bCancel = cancelDbl;
        return true;
    }
    void Attach(STreeCtrlEx* t) {
        SEventSet* s = t->GetEventSet();
        s->subscribeEvent(EventTCExpand::EventID, Subscriber(&TreeEvents::OnExpand, this));
        s->subscribeEvent(EventTCCheckState::EventID, Subscriber(&TreeEvents::OnCheck, this));
        s->subscribeEvent(EventTCSelChanging::EventID, Subscriber(&TreeEvents::OnSelChanging, this));
        s->subscribeEvent(EventTCSelChanged::EventID, Subscriber(&TreeEvents::OnSelChanged, this));
        s->subscribeEvent(EventTCDbClick::EventID, Subscriber(&TreeEvents::OnDbl, this));
    }
};

}  // namespace

class Tree : public ListsTest {
protected:
    STreeCtrlEx* OpenTree(int scale = 100) {
        if (!Open(L"LAYOUT:XML_TREE", scale)) return nullptr;
        tree = Find<STreeCtrlEx>(L"company_tree");
        if (tree) ev.Attach(tree);
        return tree;
    }
    // An item's point in window coordinates from an item-local point.
    CPoint At(HSTREEITEM h, CPoint local) {
        CRect rc;
        EXPECT_TRUE(tree->GetItemRect(h, rc));
        return CPoint(rc.left + local.x, rc.top + local.y);
    }
    CPoint Toggle(HSTREEITEM h) { return At(h, tree->GetToggleRect().CenterPoint()); }
    CPoint Check(HSTREEITEM h) { return At(h, tree->GetCheckRect().CenterPoint()); }
    CPoint Text(HSTREEITEM h) { return At(h, CPoint(tree->GetCheckRect().right + 20, 15)); }
    void Press(CPoint p) { host->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y)); }
    void Release(CPoint p) { host->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y)); }
    void ClickAt(CPoint p) {
        Move(p.x, p.y);
        Press(p);
        Release(p);
    }
    HSTREEITEM Named(const wchar_t* text) {
        for (HSTREEITEM h = tree->GetNextItem(STVI_ROOT); h; h = tree->GetNextItem(h)) {
            SStringW t;
            tree->GetItemText(h, t);
            if (t == text) return h;
        }
        return 0;
    }
    int V(const wchar_t* text) { return tree->GetCheckValue(Named(text)); }

    STreeCtrlEx* tree = nullptr;
    TreeEvents ev;
};

TEST_F(Tree, LayoutBranchesAndCollapsedLoading) {
    ASSERT_TRUE(OpenTree());
    EXPECT_EQ(tree->GetVisibleCount(), 4);  // Sales, Ann, Bob, Support
    HSTREEITEM support = Named(L"Support");
    EXPECT_TRUE(tree->GetItemInfo(support)->bCollapsed);
    EXPECT_FALSE(tree->GetItemInfo(Named(L"Cid"))->bVisible);
    EXPECT_EQ(host->Count(EventTCExpand::EventID), 1);  // raised while loading
    EXPECT_EQ(tree->GetItemData(Named(L"Bob")), 12);
    EXPECT_EQ(tree->GetItemLevel(Named(L"Cid")), 1);
    EXPECT_EQ(tree->GetViewSize().cy, 4 * 30);
    // Pre-order walk, hidden items included.
    std::vector<SStringW> order;
    for (HSTREEITEM h = tree->GetNextItem(STVI_ROOT); h; h = tree->GetNextItem(h)) {
        SStringW t;
        tree->GetItemText(h, t);
        order.push_back(t);
    }
    EXPECT_EQ(order, (std::vector<SStringW>{L"Sales", L"Ann", L"Bob", L"Support", L"Cid"}));
    EXPECT_TRUE(tree->ItemHasChildren(STVI_ROOT));
    EXPECT_EQ(tree->GetChildItem(STVI_ROOT, FALSE), support);
}

TEST_F(Tree, CheckStatesGoDownAndUp) {
    ASSERT_TRUE(OpenTree());
    tree->DeleteAllItems();
    HSTREEITEM g = tree->InsertItem(L"G");
    HSTREEITEM p = tree->InsertItem(L"P", g);
    HSTREEITEM a = tree->InsertItem(L"A", p), b = tree->InsertItem(L"B", p), c = tree->InsertItem(L"C", p);
    tree->SetCheckState(b, TRUE);
    EXPECT_EQ(tree->GetCheckValue(b), 1);
    EXPECT_EQ(tree->GetCheckValue(p), 2);
    EXPECT_EQ(tree->GetCheckValue(g), 2);
    EXPECT_EQ(tree->GetTopLevelCheckState(), 2);
    tree->SetCheckState(a, TRUE);
    tree->SetCheckState(c, TRUE);
    EXPECT_EQ(tree->GetCheckValue(p), 1);
    EXPECT_EQ(tree->GetCheckValue(g), 1);
    EXPECT_EQ(tree->GetTopLevelCheckState(), 1);
    tree->SetCheckState(g, FALSE);
    for (HSTREEITEM h : {g, p, a, b, c}) EXPECT_EQ(tree->GetCheckValue(h), 0);
    EXPECT_EQ(tree->GetTopLevelCheckState(), 0);

    // A fixed-check child keeps its state: the parent and its ancestors
    // end partly checked.
    HSTREEITEM q = tree->InsertItem(L"Q", g);
    HSTREEITEM fixedA = tree->InsertItem(L"admin", -1, -1, 0, q, STVI_LAST, FALSE, TRUE);
    HSTREEITEM qb = tree->InsertItem(L"member", q);
    tree->SetCheckState(q, TRUE);
    EXPECT_EQ(tree->GetCheckValue(qb), 1);
    EXPECT_EQ(tree->GetCheckValue(fixedA), 0);
    EXPECT_EQ(tree->GetCheckValue(q), 2);
    EXPECT_EQ(tree->GetCheckValue(g), 2);
    EXPECT_TRUE(tree->GetCheckState(q));
    // All top-level items.
    HSTREEITEM h2 = tree->InsertItem(L"H");
    tree->SetAllCheckState(TRUE);
    EXPECT_EQ(tree->GetCheckValue(h2), 1);
    EXPECT_EQ(tree->GetTopLevelCheckState(), 2);  // G stays partly checked

    // Without check boxes nothing changes.
    tree->SetAttribute(SStringW(L"checkBox"), SStringW(L"0"), FALSE);
    EXPECT_FALSE(tree->SetCheckState(h2, FALSE));
    EXPECT_EQ(tree->GetCheckValue(h2), 1);
}

TEST_F(Tree, DeletionSettlesTheParent) {
    ASSERT_TRUE(OpenTree());
    HSTREEITEM sales = Named(L"Sales"), ann = Named(L"Ann"), bob = Named(L"Bob");
    HSTREEITEM eve = tree->InsertItem(L"Eve", sales);
    tree->SetCheckState(ann, TRUE);
    tree->SetCheckState(bob, TRUE);
    EXPECT_EQ(V(L"Sales"), 2);
    int visible = tree->GetVisibleCount();
    tree->SelectItem(eve);
    EXPECT_TRUE(tree->DeleteItem(eve));  // the only unchecked child
    EXPECT_EQ(V(L"Sales"), 1);
    EXPECT_EQ(tree->GetVisibleCount(), visible - 1);
    EXPECT_EQ(tree->GetSelectedItem(), 0u);
    // The handle of a deleted item names nothing any more.
    SStringW text;
    EXPECT_FALSE(tree->GetItemText(eve, text));
    EXPECT_FALSE(tree->DeleteItem(eve));
    EXPECT_FALSE(tree->SetCheckState(eve, TRUE));
    EXPECT_EQ(tree->GetCheckValue(eve), -1);
    // The last child gone: the parent's toggle goes with it.
    tree->DeleteItem(ann);
    tree->DeleteItem(bob);
    EXPECT_FALSE(tree->GetItemInfo(sales)->bHasChildren);
    EXPECT_FALSE(tree->ItemHasChildren(sales));
    // A subtree: the visible count drops by every shown item in it.
    HSTREEITEM x = tree->InsertItem(L"X", sales);
    tree->InsertItem(L"Y", x);
    visible = tree->GetVisibleCount();
    tree->DeleteItem(sales);
    EXPECT_EQ(tree->GetVisibleCount(), visible - 3);
    EXPECT_EQ(tree->GetViewSize().cy, tree->GetVisibleCount() * 30);
}

TEST_F(Tree, InsertionRules) {
    ASSERT_TRUE(OpenTree());
    HSTREEITEM sales = Named(L"Sales"), support = Named(L"Support"), cid = Named(L"Cid");
    int visible = tree->GetVisibleCount();
    size_t nodes = tree->GetNodeCount();
    // An insert-after item of another parent: nothing.
    EXPECT_EQ(tree->InsertItem(L"bad", sales, cid), 0u);
    EXPECT_EQ(tree->GetVisibleCount(), visible);
    EXPECT_EQ(tree->GetNodeCount(), nodes);
    // After a sibling, and first.
    HSTREEITEM ann = Named(L"Ann");
    HSTREEITEM mid = tree->InsertItem(L"Mid", sales, ann);
    EXPECT_EQ(tree->GetNextSiblingItem(ann), mid);
    HSTREEITEM first = tree->InsertItem(L"First", sales, STVI_FIRST);
    EXPECT_EQ(tree->GetChildItem(sales), first);
    // Under a collapsed parent: hidden, nothing else moves.
    int cy = tree->GetViewSize().cy;
    HSTREEITEM dan = tree->InsertItem(L"Dan", support);
    EXPECT_FALSE(tree->GetItemInfo(dan)->bVisible);
    EXPECT_EQ(tree->GetViewSize().cy, cy);
    // The first child of a leaf gives it a toggle, collapsed or not.
    HSTREEITEM bob = Named(L"Bob");
    EXPECT_FALSE(tree->GetItemInfo(bob)->bHasChildren);
    tree->Expand(bob, STreeCtrlEx::TVE_COLLAPSE);  // no children: refused
    tree->InsertItem(L"Bob's", bob);
    EXPECT_TRUE(tree->GetItemInfo(bob)->bHasChildren);
    EXPECT_EQ(tree->GetVisibleCount(), visible + 3);
}

TEST_F(Tree, EnsureVisibleOpensCollapsedBranchesAndScrolls) {
    ASSERT_TRUE(OpenTree());
    HSTREEITEM support = Named(L"Support");
    HSTREEITEM deep = support;
    for (int i = 0; i < 3; ++i) {
        deep = tree->InsertItem(SStringW(L"level"), deep);
        tree->Expand(tree->GetParentItem(deep), STreeCtrlEx::TVE_COLLAPSE);
    }
    for (int i = 0; i < 10; ++i) tree->InsertItem(SStringW(L"filler"));
    ASSERT_FALSE(tree->GetItemInfo(deep)->bVisible);
    ev.expands.clear();
    EXPECT_TRUE(tree->EnsureVisible(deep));
    EXPECT_EQ(ev.expands.size(), 3u);  // every collapsed ancestor, nearest first
    EXPECT_EQ(ev.expands[0].first, tree->GetParentItem(deep));
    EXPECT_TRUE(tree->GetItemInfo(deep)->bVisible);
    // The visible count follows: Sales, Ann, Bob, Support, Cid, three levels,
    // ten fillers.
    EXPECT_EQ(tree->GetVisibleCount(), 18);
    CRect rc;
    ASSERT_TRUE(tree->GetItemRect(deep, rc));
    EXPECT_GE(rc.top, tree->GetClientRect().top);
    EXPECT_LE(rc.bottom, tree->GetClientRect().bottom);
    EXPECT_GT(tree->GetViewOrigin().y, 0);
    // Rows scrolled out of view have no rectangle.
    EXPECT_FALSE(tree->GetItemRect(Named(L"Sales"), rc));
}

TEST_F(Tree, MouseOnTogglesAndCheckBoxes) {
    ASSERT_TRUE(OpenTree());
    HSTREEITEM sales = Named(L"Sales"), ann = Named(L"Ann"), support = Named(L"Support");
    // The text area selects and touches no button.
    ClickAt(Text(ann));
    EXPECT_EQ(tree->GetSelectedItem(), ann);
    EXPECT_EQ(ev.selChanged, 1);
    EXPECT_EQ(tree->GetCheckValue(ann), 0);
    // The toggle of an unselected row selects it and acts on the press.
    Move(Toggle(support).x, Toggle(support).y);
    Press(Toggle(support));
    EXPECT_EQ(tree->GetSelectedItem(), support);
    EXPECT_FALSE(tree->GetItemInfo(support)->bCollapsed);
    Release(Toggle(support));
    // A partly checked item checks its subtree; the notice comes on the
    // release with the button bits (hover while the pointer is on the box).
    tree->SetCheckState(ann, TRUE);
    ASSERT_EQ(tree->GetCheckValue(sales), 2);
    Move(Check(sales).x, Check(sales).y);
    Press(Check(sales));
    EXPECT_EQ(tree->GetCheckValue(sales), 1);
    EXPECT_EQ(V(L"Bob"), 1);
    EXPECT_TRUE(ev.checks.empty());
    Release(Check(sales));
    ASSERT_EQ(ev.checks.size(), 1u);
    EXPECT_EQ(ev.checks[0], std::make_pair(sales, static_cast<UINT>(WndState_Hover)));
    ClickAt(Check(sales));
    EXPECT_EQ(tree->GetCheckValue(sales), 0);
    // A fixed item ignores its buttons; the click still selects its row.
    HSTREEITEM boss = tree->InsertItem(L"boss", -1, -1, 0, sales, STVI_LAST, FALSE, TRUE);
    tree->InsertItem(L"aide", boss);
    host->UpdateWindow();
    ClickAt(Check(boss));
    ClickAt(Toggle(boss));
    EXPECT_EQ(tree->GetCheckValue(boss), 0);
    EXPECT_FALSE(tree->GetItemInfo(boss)->bCollapsed);
    EXPECT_EQ(tree->GetSelectedItem(), boss);
    // A cancelled selection still lets the press reach the buttons.
    ev.cancelSel = true;
    ClickAt(Check(ann));
    EXPECT_EQ(tree->GetSelectedItem(), boss);
    EXPECT_EQ(tree->GetCheckValue(ann), 1);
    ev.cancelSel = false;
    // A double click on a toggle: expanded by the first press, collapsed by
    // the double click.
    ASSERT_FALSE(tree->GetItemInfo(sales)->bCollapsed);
    CPoint t = Toggle(sales);
    ClickAt(t);
    EXPECT_TRUE(tree->GetItemInfo(sales)->bCollapsed);
    host->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(t.x, t.y));
    EXPECT_FALSE(tree->GetItemInfo(sales)->bCollapsed);
    Release(t);
    ev.cancelDbl = true;
    host->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(Text(sales).x, Text(sales).y));
    EXPECT_FALSE(tree->GetItemInfo(sales)->bCollapsed);
    // The right button selects only with rightClickSel.
    CPoint s = Text(support);
    host->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(s.x, s.y));
    EXPECT_EQ(tree->GetSelectedItem(), sales);
    tree->SetAttribute(SStringW(L"rightClickSel"), SStringW(L"1"), FALSE);
    host->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(s.x, s.y));
    EXPECT_EQ(tree->GetSelectedItem(), support);
    // Hover bits follow the pointer between the buttons.
    Move(Check(support).x, Check(support).y);
    EXPECT_EQ(tree->GetItemInfo(support)->dwCheckBoxState, static_cast<DWORD>(WndState_Hover));
    Move(Toggle(support).x, Toggle(support).y);
    EXPECT_EQ(tree->GetItemInfo(support)->dwCheckBoxState, 0u);
    EXPECT_EQ(tree->GetItemInfo(support)->dwToggleState, static_cast<DWORD>(WndState_Hover));
}

TEST_F(Tree, TwoThousandItemsScrollAndSelect) {
    ASSERT_TRUE(OpenTree());
    tree->DeleteAllItems();
    std::vector<HSTREEITEM> groups;
    for (int g = 0; g < 40; ++g) {
        SStringW t;
        t.Format(L"department %d", g);
        HSTREEITEM h = tree->InsertItem(t);
        groups.push_back(h);
        for (int m = 0; m < 49; ++m) {
            t.Format(L"member %d.%d", g, m);
            tree->InsertItem(t, 0, -1, g * 100 + m, h, STVI_LAST, FALSE, m == 0);
        }
    }
    EXPECT_EQ(tree->GetNodeCount(), 2000u);
    EXPECT_EQ(tree->GetVisibleCount(), 2000);
    tree->SetAllCheckState(TRUE);
    EXPECT_EQ(tree->GetTopLevelCheckState(), 2);  // every department has a fixed member
    HSTREEITEM last = tree->GetChildItem(groups.back(), FALSE);
    EXPECT_TRUE(tree->EnsureVisible(last));
    host->UpdateWindow();
    CRect rc;
    ASSERT_TRUE(tree->GetItemRect(last, rc));
    EXPECT_EQ(rc.bottom, tree->GetClientRect().bottom);
    CPoint p(rc.left + 60, rc.CenterPoint().y);
    CPoint local = p;
    EXPECT_EQ(tree->HitTest(local), last);
    ClickAt(p);
    EXPECT_EQ(tree->GetSelectedItem(), last);
    EXPECT_EQ(tree->GetItemData(last), 3948);
    for (HSTREEITEM g : groups) tree->Expand(g, STreeCtrlEx::TVE_COLLAPSE);
    EXPECT_EQ(tree->GetVisibleCount(), 40);
    // The origin is kept inside the shorter view.
    EXPECT_EQ(tree->GetViewOrigin().y, 40 * 30 - tree->GetClientRect().Height());
}

TEST_F(Tree, RendersChecksTogglesAndSelection) {
    for (int scale : {100, 150}) {
        ASSERT_TRUE(OpenTree(scale));
        HSTREEITEM sales = Named(L"Sales"), ann = Named(L"Ann"), bob = Named(L"Bob");
        tree->SetCheckState(ann, TRUE);
        tree->SetAttribute(SStringW(L"colorItemSelText"), SStringW(L"#cc0000"), FALSE);
        tree->SelectItem(bob);
        host->UpdateWindow();
        // Check box frames: partly checked (orange), checked (green),
        // unchecked (white); the check skin of this scale.
        EXPECT_EQ(tree->GetCheckRect().Width(), 14 * scale / 100);
        // Rows and indents given in dp follow the scale.
        EXPECT_EQ(tree->GetItemHeight(), 30 * scale / 100);
        CRect salesRow, annRow;
        ASSERT_TRUE(tree->GetItemRect(sales, salesRow) && tree->GetItemRect(ann, annRow));
        EXPECT_EQ(annRow.top - salesRow.top, 30 * scale / 100);
        EXPECT_EQ(annRow.left - salesRow.left, 16 * scale / 100);
        EXPECT_EQ(PixelAt(Check(sales).x, Check(sales).y), RGB(255, 160, 0)) << scale;
        EXPECT_EQ(PixelAt(Check(ann).x, Check(ann).y), RGB(0, 160, 0)) << scale;
        EXPECT_EQ(PixelAt(Check(bob).x, Check(bob).y), RGB(255, 255, 255)) << scale;
        // The selected row: no background (transparent), its text in the
        // selected-text colour.
        CRect rc;
        ASSERT_TRUE(tree->GetItemRect(bob, rc));
        rc.left += tree->GetCheckRect().right;
        int red = 0;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x) {
                COLORREF c = RT()->GetPixel(x, y);
                red += GetRValue(c) > 150 && GetGValue(c) < 60 ? 1 : 0;
            }
        EXPECT_GT(red, 5) << scale;
        EXPECT_EQ(PixelAt(rc.right - 4, rc.top + 2), RGB(255, 255, 255));
        // The widths follow the scale's font: texts are not cut.
        EXPECT_GE(tree->GetMaxItemWidth(), (scale == 150 ? 100 : 66));
        Keep("tree-" + std::to_string(scale));
    }
}
