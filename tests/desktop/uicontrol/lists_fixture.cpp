/*
 * Prepares an application that can build the list-type controls from layouts, and feeds them rows
 * and tiles whose texts follow from their position. SetUp resets the input, describes one monitor,
 * registers the control classes and then adds the layout files, all before a test opens a view.
 * The view asks its adapter for sizes and for filled panels. A panel is built from its template
 * once and only gets new texts after that, so a reused panel shows its latest position. Keep
 * stores a picture of the host in the folder that ReviewPngDir picks.
 */
#include "lists_fixture.h"

#include <filesystem>

#include "desktop/uicontrol/scomboboxex.h"
#include "desktop/uicontrol/scombolistbox.h"
#include "desktop/uicontrol/slistboxex.h"
#include "desktop/uicontrol/slistheader.h"
#include "desktop/uicontrol/smclistviewex.h"
#include "desktop/uicontrol/smclistviewmuex.h"
#include "desktop/uicontrol/stabctrlex.h"
#include "desktop/uicontrol/stileviewex.h"
#include "desktop/uicontrol/streectrlex.h"

using namespace SOUI;

void RegisterListControls(SObjectFactoryMgr* mgr) {
    mgr->RegisterFactory(TplSObjectFactory<SHeaderCtrlEx>());
    mgr->RegisterFactory(TplSObjectFactory<SMcListViewEx>());
    mgr->RegisterFactory(TplSObjectFactory<SMcListViewEx1>());
    mgr->RegisterFactory(TplSObjectFactory<SMCListViewMuEx>());
    mgr->RegisterFactory(TplSObjectFactory<SListBoxEx>());
    mgr->RegisterFactory(TplSObjectFactory<SListBoxEx1>());
    mgr->RegisterFactory(TplSObjectFactory<SListBoxEx2>());
    mgr->RegisterFactory(TplSObjectFactory<SComboListBox>());
    mgr->RegisterFactory(TplSObjectFactory<SComboBoxEx1>());
    mgr->RegisterFactory(TplSObjectFactory<SComboBoxEx>());
    mgr->RegisterFactory(TplSObjectFactory<SComboBoxEx2>());
    mgr->RegisterFactory(TplSObjectFactory<STreeCtrlEx>());
    mgr->RegisterFactory(TplSObjectFactory<STabCtrlEx>());
    mgr->RegisterFactory(TplSObjectFactory<STileViewEx>());
}

std::string ReviewPngDir() {
    const char* build = std::getenv("ZARIX_BUILD_DIR");
    std::string dir = build ? std::string(build) + "/lists-png" : testing::TempDir();
    // Makes missing parent folders too and accepts a folder that already exists; this overload
    // throws when the folder cannot be made.
    std::filesystem::create_directories(dir);
    return dir;
}

void CQueueAdapter::getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) {
    SAutoLock lock(m_lock);
    if (!pItem->GetChildrenCount()) pItem->InitFromXml(xmlTemplate);
    SStringW t;
    t.Format(L"row %d", position);
    // The template must have a "col1"; the other columns and the check box are optional and
    // skipped when absent. Position 4 gives "row 4", "12" and "state 4".
    pItem->FindChildByName(L"col1")->SetWindowText(t);
    t.Format(L"%d", position * 3);
    if (SWindow* c = pItem->FindChildByName(L"col2")) c->SetWindowText(t);
    t.Format(L"state %d", position);
    if (SWindow* c = pItem->FindChildByName(L"col3")) c->SetWindowText(t);
    if (SWindow* check = pItem->FindChildByName(L"check"))
        check->SetUserData(static_cast<ULONG_PTR>(position));
    // Counts every fill, those of reused panels included, so a test can tell how often the view
    // asked for rows.
    ++binds;
}

CSize CQueueAdapter::getViewDesiredSize(int position, SItemPanel* pItem, const CRect& rc) {
    if (!measured) return SMcAdapterBase::getViewDesiredSize(position, pItem, rc);
    if (rowHeight > 0) return CSize(rc.Width(), rowHeight);
    // Heights repeat as 30, 40, 50: position 4 gives 30 + 10 * 1 = 40.
    return CSize(rc.Width(), 30 + 10 * (position % 3));
}

void CTilesAdapter::getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) {
    // getItemViewType also answers 0 for a position out of range, so such a position counts as a
    // header.
    bool header = getItemViewType(position, 0) == 0;
    if (!pItem->GetChildrenCount())
        pItem->InitFromXml(xmlTemplate.child(header ? "item_group" : "item_data"));
    SStringW t;
    t.Format(header ? L"group %d" : L"tile %d", position);
    pItem->FindChildByName(L"title")->SetWindowText(t);
}

CSize CTilesAdapter::getViewDesiredSize(int position, SItemPanel* pItem, const CRect&) {
    // The tile view's template sizes (the panel has its view's scale).
    auto* view = static_cast<STileViewEx*>(pItem->GetFrameHost());
    STileViewExItemLocator* loc = view->GetItemLocator();
    return loc->GetItemRect(position).Size();
}

void ListsTest::SetUp() {
    ViewsTest::SetUp();
    SInput::Reset();
    SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), 100}});
    RegisterListControls(app);
    SAutoRefPtr<SResProviderFiles> p;
    p.Attach(new SResProviderFiles);
    ASSERT_TRUE(
        p->Init(std::string(std::getenv("ZARIX_SOURCE_DIR")) + "/tests/desktop/uicontrol/fixtures/lists"));
    ASSERT_TRUE(app->AddResProvider(p));
}

void ListsTest::Keep(const std::string& name) {
    // Paints what is still pending first, so the picture shows the state the test has just
    // reached.
    host->UpdateWindow();
    ASSERT_TRUE(host->RenderToPng(ReviewPngDir() + "/lists-" + name + ".png"));
}
