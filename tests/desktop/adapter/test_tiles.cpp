// The tile adapters: advanced-feature groups (positions, view types, sizes,
// tile looks, clicks), the share users with their invitation tile and
// manage mode, and the text and image watermark tiles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "adapter_fixture.h"
#include "desktop/adapter/shareuserinfoadapter.h"
#include "desktop/uicontrol/stileviewex.h"
#include "platform/soui/core/sconv.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/stileview.h"

using namespace SOUI;

namespace {

// The titles carry the group's name and a running number, so Group(L"A", 5) holds "A feature 0" to
// "A feature 4" and a check can tell which group a tile came from. With features at 0 the list is
// empty and the group has a header alone.
_HostAdvanFeatureInfo Group(const wchar_t* name, int features, bool expand = true) {
    ArrayStruct<_HostAdvanFeatureItem> items;
    for (int i = 0; i < features; ++i) {
        SStringW title;
        title.Format(L"%s feature %d", name, i);
        items.push_back(_HostAdvanFeatureItem(i, title, L"skin_feature", L"tip", true, 0));
    }
    _HostAdvanFeatureInfo g(1, name, items);
    g.bExpand = expand;
    return g;
}

}  // namespace

// Opens the tile layout anew for each test; the tests then find their views in it by name and
// attach a fresh adapter.
class Tiles : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests need not
        // check that the layout is there.
        ASSERT_TRUE(OpenAt(L"LAYOUT:XML_TILES"));
    }
};

// The adapter lays its groups out as one run of positions, each header followed by its tiles; this
// checks the way back from a position to type, group and item.
TEST_F(Tiles, FeaturePositionsViewTypesAndSizes) {
    auto* features = Attach<STileViewEx>(L"tv_advan", new CAdvancedFeaturesAdapter);
    ASSERT_TRUE(features);
    features->SetScale(150);
    ArrayStruct<_HostAdvanFeatureInfo> groups;
    groups.push_back(Group(L"A", 5));
    groups.push_back(Group(L"B", 6));
    features->SetData(groups);
    // One header and 5 tiles for A, one header and 6 tiles for B: 6 + 7 = 13.
    EXPECT_EQ(features->getCount(), 13);
    // Type 0 is a header and 1 a tile; a header has item -1. A takes positions 0 to 5, B 6 to 12.
    // Outside the list the group is 0 as well, so group 0 by itself does not prove that a position
    // belongs to A. Position 13, equal to the count, still gives type 0, while 14 and -3 give -1.
    struct Case {
        int position, type, group, item;
    } cases[] = {{-3, -1, 0, -1}, {0, 0, 0, -1}, {1, 1, 0, 0},   {5, 1, 0, 4},   {6, 0, 1, -1},
                 {7, 1, 1, 0},    {12, 1, 1, 5}, {13, 0, 0, -1}, {14, -1, 0, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(features->getItemViewType(c.position, 0), c.type) << c.position;
        EXPECT_EQ(features->GetGroupIndex(c.position), c.group) << c.position;
        EXPECT_EQ(features->GetItemIndex(c.position), c.item) << c.position;
    }
    // The template says 16dp headers and 240 x 70 tiles: at 150 %.
    EXPECT_EQ(features->getViewDesiredSize(0, nullptr, CRect()), CSize(0, 24));
    // 240 x 1.5 = 360 and 70 x 1.5 = 105. Position 14 has no view type and so gets an empty size.
    EXPECT_EQ(features->getViewDesiredSize(1, nullptr, CRect()), CSize(360, 105));
    EXPECT_EQ(features->getViewDesiredSize(14, nullptr, CRect()), CSize(0, 0));

    // A collapsed group keeps only its header.
    groups[0].bExpand = false;
    features->SetData(groups);
    // A's 5 tiles drop out: 1 + (1 + 6) = 8. B's header moves from position 6 to 1 and its first
    // tile from 7 to 2, yet B stays group 1, because a collapsed group keeps its index.
    EXPECT_EQ(features->getCount(), 8);
    EXPECT_EQ(features->getItemViewType(1, 0), 0);
    EXPECT_EQ(features->GetGroupIndex(1), 1);
    EXPECT_EQ(features->GetItemIndex(2), 0);
}

TEST_F(Tiles, FeatureHeadersTilesAndClicks) {
    auto* view = Find<STileViewEx>(L"tv_advan");
    auto* features = Attach<STileViewEx>(L"tv_advan", new CAdvancedFeaturesAdapter);
    ASSERT_TRUE(features);
    ArrayStruct<_HostAdvanFeatureInfo> groups;
    // A group without features takes one position, so "Mine" is position 0, the header of "Fresh &
    // new" is 1 and its two tiles are 2 and 3.
    _HostAdvanFeatureInfo mine = Group(L"Mine", 0);
    mine.isMy = true;
    _HostAdvanFeatureInfo fresh = Group(L"Fresh & new", 2);
    fresh.bNew = true;
    fresh.ItemList[1].bEnabled = false;
    // Both flags sit on the same feature, so the checks on tile 3 hold for the pair and do not
    // show which flag causes which look.
    fresh.ItemList[1].bComingSoon = 1;
    groups.push_back(mine);
    groups.push_back(fresh);
    features->SetData(groups);
    host->UpdateWindow();

    SItemPanel* h0 = view->GetItemPanel(0);
    ASSERT_TRUE(h0);
    EXPECT_TRUE(Shown(h0, L"text_my_tip"));
    EXPECT_EQ(SkinOf(Child(h0, L"img_item_icon")), L"skin_tv_group_my");
    EXPECT_FALSE(Shown(h0, L"img_item_new"));
    SItemPanel* h1 = view->GetItemPanel(1);
    ASSERT_TRUE(h1);
    EXPECT_FALSE(Shown(h1, L"text_my_tip"));
    // The header shows the ampersand as given; the names of share users and watermarks below come
    // out with it doubled.
    EXPECT_EQ(Text(h1, L"text_group"), L"Fresh & new");
    EXPECT_EQ(SkinOf(Child(h1, L"img_item_icon")), L"skin_tv_group_new");
    EXPECT_TRUE(Shown(h1, L"img_item_new"));

    SItemPanel* on = view->GetItemPanel(2);
    SItemPanel* off = view->GetItemPanel(3);
    ASSERT_TRUE(on && off);
    EXPECT_EQ(Text(on, L"text_item"), L"Fresh & new feature 0");
    EXPECT_EQ(TextColourOf(Child(on, L"text_item")), RGB(0x33, 0x33, 0x33));
    EXPECT_EQ(TextColourOf(Child(on, L"text_item_tip")), RGB(0x99, 0x99, 0x99));
    EXPECT_FALSE(Child(on, L"tv_data_window")->IsDisabled());
    EXPECT_FALSE(Shown(on, L"text_item_anglemark"));
    EXPECT_EQ(SkinOf(Child(on, L"text_item_icon")), L"skin_feature");
    EXPECT_EQ(TextColourOf(Child(off, L"text_item")), RGB(0xcc, 0xcc, 0xcc));
    EXPECT_EQ(TextColourOf(Child(off, L"text_item_tip")), RGB(0xdc, 0xdc, 0xdc));
    EXPECT_TRUE(Child(off, L"tv_data_window")->IsDisabled());
    EXPECT_TRUE(Shown(off, L"text_item_anglemark"));

    // A header with an icon file: the image becomes the header's skin.
    std::string png = SourceDir() + "/tests/desktop/adapter/fixtures/img/picture.png";
    // With bNew left on, the header would have two claims on its icon, the skin for new groups and
    // the file; turning it off leaves the file alone.
    groups[1].bNew = false;
    groups[1].singleIcon_path = Utf8ToWide(png);
    features->SetData(groups);
    host->UpdateWindow();
    SWindow* icon = Child(view->GetItemPanel(1), L"img_item_icon");
    ASSERT_TRUE(icon && icon->GetSkin());
    EXPECT_TRUE(icon->GetSkin()->IsClass(SSkinImgFrame::GetClassName()));

    Keep("features");
    log.Clear();
    Child(view->GetItemPanel(2), L"tv_data_window")->FireCommand();
    auto clicks = log.Of(EventTVItemClick::EventID);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].sender, L"tv_advan");
    ASSERT_TRUE(clicks[0].panel);
    // The click carries the tile's panel, not a group or item. Its index leads back through the
    // adapter: position 2 lies behind two headers, which makes it item 0 of group 1.
    int position = static_cast<int>(clicks[0].panel->GetItemIndex());
    EXPECT_EQ(position, 2);
    EXPECT_EQ(features->GetGroupIndex(position), 1);
    EXPECT_EQ(features->GetItemIndex(position), 0);
}

// The invitation is an entry of the adapter's own data, so counts, events and GetData include it.
TEST_F(Tiles, ShareUsersInvitationAndManageMode) {
    auto* view = Find<STileView>(L"lv_tile_view");
    auto* users = Attach<STileView>(L"lv_tile_view", new CShareUserInfoAdapter);
    ASSERT_TRUE(users);
    // Even without users the invitation tile remains, hence a count of 1.
    users->SetData({});
    EXPECT_EQ(users->getCount(), 1);
    EXPECT_EQ(log.Of(EventMCItemCountChange::EventID).back().count, 1);

    SharePrinterUserInfo a, b;
    a.id = 11;
    a.bindNickName = L"A&B";
    a.bindStatus = L"1";
    b.id = 12;
    b.bindNickName = L"王五";
    users->SetData({a, b});
    EXPECT_EQ(log.Of(EventMCItemCountChange::EventID).back().count, 3);
    // A user added later goes before the invitation tile.
    SharePrinterUserInfo c;
    c.id = 13;
    c.bindNickName = L"赵六";
    // The new user lands at index 2 and pushes the invitation from 2 to 3. A caller that wants
    // only the users has to leave out the entry with kInviteId.
    EXPECT_TRUE(users->AddItem(c));
    auto data = users->GetData();
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(data[2].id, 13);
    EXPECT_EQ(data[3].id, CShareUserInfoAdapter::kInviteId);
    EXPECT_EQ(log.Of(EventMCItemCountChange::EventID).back().count, 4);
    host->UpdateWindow();

    SItemPanel* pa = view->GetItemPanel(0);
    SItemPanel* invite = view->GetItemPanel(3);
    ASSERT_TRUE(pa && invite);
    // The doubled ampersand is how a label that reads a single one as a shortcut mark shows it
    // literally. The user with bindStatus "1" is drawn at half alpha (127 of 255) with a grey
    // name; the next one, with no status set, is opaque.
    EXPECT_EQ(Text(pa, L"name"), L"A&&B");
    EXPECT_EQ(AlphaOf(Child(pa, L"photo_img")), 127);
    EXPECT_EQ(TextColourOf(Child(pa, L"name")), RGB(0xbb, 0xbb, 0xbb));
    EXPECT_EQ(AlphaOf(Child(view->GetItemPanel(1), L"photo_img")), 255);
    EXPECT_FALSE(Shown(pa, L"btn_user_delete"));
    EXPECT_TRUE(Shown(invite, L"btn_photo_add"));
    EXPECT_FALSE(Shown(invite, L"name"));
    EXPECT_FALSE(Shown(invite, L"photo_img"));

    // The mode reaches tiles already on display without another SetData.
    users->SetManageMode(true);
    host->UpdateWindow();
    EXPECT_TRUE(Shown(view->GetItemPanel(0), L"btn_user_delete"));
    EXPECT_TRUE(Shown(view->GetItemPanel(2), L"btn_user_delete"));
    EXPECT_FALSE(Shown(view->GetItemPanel(3), L"btn_user_delete"));

    log.Clear();
    Child(view->GetItemPanel(3), L"btn_photo_add")->FireCommand();
    Child(view->GetItemPanel(1), L"btn_user_delete")->FireCommand();
    auto clicks = log.Of(EventMCItemSubBtnClick::EventID);
    // The events come in firing order. The invitation reports code 2 with row -1, as it stands for
    // no user; delete reports code 3 with the user's row.
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].code, 2);
    EXPECT_EQ(clicks[0].row, -1);
    EXPECT_EQ(clicks[1].code, 3);
    EXPECT_EQ(clicks[1].row, 1);
    EXPECT_EQ(clicks[0].sender, L"lv_tile_view");
    // An invite button whose tile is not the last raises nothing.
    log.Clear();
    SWindow* add = Child(view->GetItemPanel(3), L"btn_photo_add");
    // The button's user data holds its tile's position. With 4 entries the last is 3, so 1 makes
    // the button look like one on a user's tile.
    add->SetUserData(1);
    add->FireCommand();
    EXPECT_TRUE(log.Of(EventMCItemSubBtnClick::EventID).empty());
    EXPECT_TRUE(users->GetItem(9).bindNickName.IsEmpty());
}

TEST_F(Tiles, WatermarkTilesAndClicks) {
    auto* textView = Find<STileView>(L"tv_text_watermark");
    auto* imageView = Find<STileView>(L"tv_image_watermark");
    auto* texts = Attach<STileView>(L"tv_text_watermark", new CAdvancedTextWaterMarkAdapter);
    auto* images = Attach<STileView>(L"tv_image_watermark", new CAdvancedImageWaterMarkAdapter);
    ASSERT_TRUE(texts && images);

    ArrayStruct<_HostWaterMarkInfo> list;
    _HostWaterMarkInfo t1, t2, t3;
    t1.watermarkName = L"Secret & co";
    t1.text = L"CONFIDENTIAL";
    t1.textFont = L"WenQuanYi Micro Hei";
    // The colour text is red, green, blue, with or without a leading #. COLORREF keeps red in its
    // lowest byte, so ff0000 taken directly as a number would come out blue. A template without a
    // colour gets 0x333333, one without a font an empty face.
    t1.textFontColor = L"ff0000";
    t2.watermarkName = L"hash";
    t2.text = L"DRAFT";
    t2.textFontColor = L"#00ff00";
    t3.watermarkName = L"plain";
    t3.text = L"COPY";
    list.push_back(t1);
    list.push_back(t2);
    list.push_back(t3);
    texts->SetData(list);
    texts->notifyDataSetInvalidated();
    host->UpdateWindow();
    struct Expect {
        int tile;
        COLORREF colour;
        const wchar_t* font;
    } rows[] = {{0, RGB(0xff, 0, 0), L"face:WenQuanYi Micro Hei"},
                {1, RGB(0, 0xff, 0), L"face:"},
                {2, RGB(0x33, 0x33, 0x33), L"face:"}};
    for (const auto& r : rows) {
        SItemPanel* p = textView->GetItemPanel(r.tile);
        ASSERT_TRUE(p) << r.tile;
        EXPECT_EQ(TextColourOf(Child(p, L"water_text")), r.colour) << r.tile;
        EXPECT_EQ(FontOf(Child(p, L"water_text")), r.font) << r.tile;
    }
    EXPECT_EQ(Text(textView->GetItemPanel(0), L"water_name"), L"Secret && co");
    EXPECT_EQ(Tip(textView->GetItemPanel(0), L"water_text"), L"CONFIDENTIAL");
    // Valid indexes are 0 to 2; on either side GetItem answers with an empty record.
    EXPECT_TRUE(texts->GetItem(-1).watermarkName.empty());
    EXPECT_TRUE(texts->GetItem(3).watermarkName.empty());
    EXPECT_EQ(texts->GetItem(1).watermarkName, L"hash");

    // Two templates share a picture: decoded once; a missing one shows none.
    std::string dir = testing::TempDir() + "/adapter-water";
    // The temp folder can outlive a run, and a later.png left there would break the checks that
    // the third picture is missing.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string pic = dir + "/pic.png";
    std::filesystem::copy_file(SourceDir() + "/tests/desktop/adapter/fixtures/img/picture.png", pic,
                               std::filesystem::copy_options::overwrite_existing);
    ArrayStruct<_HostWaterMarkInfo> pics;
    _HostWaterMarkInfo i1, i2, i3;
    i1.watermarkName = L"one";
    i1.imagePath = Utf8ToWide(pic);
    i2.watermarkName = L"two";
    i2.imagePath = Utf8ToWide(pic);
    i3.watermarkName = L"later";
    i3.imagePath = Utf8ToWide(dir + "/later.png");
    pics.push_back(i1);
    pics.push_back(i2);
    pics.push_back(i3);
    images->SetData(pics);
    // SetData alone has filled the cache: the two equal paths share one entry, and the missing
    // file adds none.
    EXPECT_EQ(images->CachedImageCount(), 1u);
    images->notifyDataSetInvalidated();
    host->UpdateWindow();
    auto* img0 = static_cast<SImageWnd*>(Child(imageView->GetItemPanel(0), L"water_image"));
    auto* img1 = static_cast<SImageWnd*>(Child(imageView->GetItemPanel(1), L"water_image"));
    auto* img2 = static_cast<SImageWnd*>(Child(imageView->GetItemPanel(2), L"water_image"));
    ASSERT_TRUE(img0 && img1 && img2);
    EXPECT_TRUE(img0->GetImage());
    // Compares pointers: both tiles hold the same image object, not two equal ones.
    EXPECT_EQ(img0->GetImage(), img1->GetImage());
    EXPECT_FALSE(img2->GetImage());
    // The picture arrives: the next binding loads it into the cache.
    std::filesystem::copy_file(pic, dir + "/later.png", std::filesystem::copy_options::overwrite_existing);
    // No new SetData here. The failed load was not remembered, so binding the tile again is enough
    // to try the file once more.
    images->notifyDataSetInvalidated();
    host->UpdateWindow();
    EXPECT_TRUE(static_cast<SImageWnd*>(Child(imageView->GetItemPanel(2), L"water_image"))->GetImage());
    EXPECT_EQ(images->CachedImageCount(), 2u);

    log.Clear();
    Child(textView->GetItemPanel(1), L"more")->FireCommand();
    Child(imageView->GetItemPanel(2), L"more")->FireCommand();
    // Both views raise 15102 "on_titleview_item_click"; the sender tells them
    // apart.
    auto waterLog = log;
    ASSERT_EQ(waterLog.events.size(), 2u);
    EXPECT_TRUE(waterLog.events[0].isWaterClick);
    EXPECT_EQ(waterLog.events[0].id, 15102);
    EXPECT_EQ(waterLog.events[0].sender, L"tv_text_watermark");
    // The event carries the template's record itself, so the receiver needs no lookup by position:
    // text tile 1 is "hash", image tile 2 is "later".
    EXPECT_EQ(waterLog.events[0].waterInfo.watermarkName, L"hash");
    EXPECT_EQ(waterLog.events[1].sender, L"tv_image_watermark");
    EXPECT_EQ(waterLog.events[1].waterInfo.watermarkName, L"later");
}
