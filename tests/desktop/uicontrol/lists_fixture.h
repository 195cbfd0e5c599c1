// The application of the list-control tests: the toolkit's view fixture
// (fake clock, scripted input, a host that records the events reaching it)
// plus the program's list, combo, tree, tab and tile classes and the
// layouts and skins of fixtures/lists.
#pragma once

#include <pugixml.hpp>

#include "desktop/uicontrol/slistevents.h"
#include "platform/soui/core/slock.h"
#include "platform/soui/ui/sadapter.h"
#include "platform/soui/ui/sitempanel.h"
#include "tests/platform/soui/ui/input_script.h"
#include "tests/platform/soui/ui/views_fixture.h"

// Registers the classes of the list controls (the program registers them
// with the rest of its controls at start-up).
void RegisterListControls(SOUI::SObjectFactoryMgr* mgr);

// The folder of a PNG kept for review: the build folder's "lists-png"
// (ZARIX_BUILD_DIR), else the test's temporary folder.
std::string ReviewPngDir();

// Rows "row i" / i * 3 / "state i" with a check box whose user data is the
// row; rows measure 30 + 10 * (i % 3) pixels high for a measuring locator.
// Every call takes the adapter's lock, and Replace notifies while holding
// it, as the program's adapters do: the view's refresh and the handlers of
// the count event call back into the adapter on the same thread.
class CQueueAdapter : public SOUI::SMcAdapterBase {
public:
    explicit CQueueAdapter(int n) : m_count(n) {}
    int getCount() override {
        SOUI::SAutoLock lock(m_lock);
        return m_count;
    }
    void getView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;
    SOUI::CSize getViewDesiredSize(int position, SOUI::SItemPanel* pItem, const SOUI::CRect& rc) override;
    SOUI::SStringW GetColumnName(int iCol) const override {
        SOUI::SStringW s;
        s.Format(L"col%d", iCol + 1);
        return s;
    }
    // Sets the row count and notifies, with the lock held.
    void Replace(int n) {
        SOUI::SAutoLock lock(m_lock);
        m_count = n;
        notifyDataSetChanged();
    }
    int binds = 0;
    bool measured = false;  // rows of their own heights
    int rowHeight = 0;      // with measured, > 0: every row this tall

private:
    SOUI::SCriticalSection m_lock;
    int m_count;
};

// Builds panels from the template child its view type names: "item_group"
// for type 0 (a header), "item_data" for the tiles.  types[i] is position
// i's type; tiles are "tile i", headers "group i".
class CTilesAdapter : public SOUI::SAdapterBase {
public:
    explicit CTilesAdapter(std::vector<int> t) : types(std::move(t)) {}
    int getCount() override { return static_cast<int>(types.size()); }
    int getItemViewType(int position, SOUI::DWORD) override {
        return position >= 0 && position < getCount() ? types[static_cast<size_t>(position)] : 0;
    }
    int getViewTypeCount() override { return 2; }
    void getView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;
    SOUI::CSize getViewDesiredSize(int position, SOUI::SItemPanel* pItem, const SOUI::CRect& rc) override;
    std::vector<int> types;
};

class ListsTest : public ViewsTest {
protected:
    void SetUp() override;
    void TearDown() override {
        soui_test::Pump();
        ViewsTest::TearDown();
    }
    // Opens a layout and gives its view named name a new adapter (the view
    // keeps it); null when the layout or the view is missing.
    template <class View, class Adapter>
    View* OpenWithAdapter(const wchar_t* layout, const wchar_t* name, Adapter* adapter, int scale = 100) {
        SOUI::SAutoRefPtr<Adapter> hold;
        hold.Attach(adapter);
        if (!Open(layout, scale)) return nullptr;
        View* view = Find<View>(name);
        if (!view) return nullptr;
        EXPECT_TRUE(view->SetAdapter(adapter));
        host->UpdateWindow();
        return view;
    }
    // The host's image saved for review as lists-<name>.png.
    void Keep(const std::string& name);
    // A window's centre on the screen.
    SOUI::CPoint Screen(SOUI::CPoint client) { return soui_test::ToScreen(*host, client); }
    SOUI::COLORREF PixelAt(int x, int y) {
        host->UpdateWindow();
        return RT()->GetPixel(x, y);
    }
};
