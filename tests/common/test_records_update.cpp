/*
 * Checks the update reply and the records of the advanced feature catalogue. An update arrives as
 * the data object of a general reply, and its force value decides IsForced. Features are built in
 * code or read from JSON and nested in groups, which must copy them whole, including a member the
 * JSON leaves out.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/records/advancefeaturerecords.h"
#include "common/records/updateinfo.h"
#include "tests/common/recordtesthelpers.h"

using recordtest::ExpectRoundTrip;
using recordtest::Parse;

TEST(UpdateInfo, UpdateReply) {
    struct {
        const char* data;
        int32_t force;
    } cases[] = {
        {R"({"version":"2.1.0","force":1})", 1},
        {R"({"version":"2.1.0"})", 0},              // optional when absent
        {R"({"version":"2.1.0","force":"1"})", 0},  // only a JSON integer counts
        {R"({"version":"2.1.0","force":true})", 0},
    };
    for (const auto& c : cases) {
        // A wrong type for force does not fail the reply: the read returns true, the version is
        // stored and force stays 0. The text "1" and the value true therefore both mean not
        // forced.
        ResBaseStruct<update_info, JSON_FIELD_OBJECT> reply;
        ASSERT_TRUE(reply.FromJson(std::string(R"({"code":0,"msg":"","data":)") + c.data + "}")) << c.data;
        EXPECT_EQ(reply.data.version, L"2.1.0");
        EXPECT_EQ(reply.data.force, c.force) << c.data;
        EXPECT_EQ(reply.data.IsForced(), c.force != 0) << c.data;
    }
    update_info info = ExpectRoundTrip<update_info>(R"({"downloadUrl":"https://example.invalid/setup.exe",
        "filename":"setup.exe","force":0,"md5":"d41d8cd98f00b204e9800998ecf8427e","upgradeDesc":"修复问题",
        "version":"2.1.0"})");
    EXPECT_EQ(info.upgradeDesc, L"修复问题");
    update_info copy = info;
    EXPECT_EQ(copy.md5, L"d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(update_info().ToQueryString(), "version=&filename=&md5=&downloadUrl=&force=0&upgradeDesc=");
}

TEST(AdvanceFeatureRecords, Catalogue) {
    _HostAdvanFeatureItem item;
    EXPECT_TRUE(item.bEnabled);
    EXPECT_EQ(item.bComingSoon, 0);

    _HostAdvanFeatureInfo group;
    EXPECT_TRUE(group.bExpand);
    EXPECT_TRUE(group.ItemList.empty());
    // A group without features writes null for ItemList, not an empty array.
    EXPECT_TRUE(Parse(group.ToJsonString())["ItemList"].isNull());

    ArrayStruct<_HostAdvanFeatureItem> items;
    items.push_back(
        _HostAdvanFeatureItem(0, L"HD printing", L"skin_tv_item_hd_print", L"Picture HD printing", true, 0));
    // The last two arguments are bEnabled and bComingSoon. Here both differ from the defaults of
    // true and 0, so a lost value would show.
    items.push_back(
        _HostAdvanFeatureItem(1, L"Crop print", L"skin_tv_item_offline_icon", L"Picture clipping", false, 1));
    EXPECT_EQ(items[1].icon_skin, L"skin_tv_item_offline_icon");
    EXPECT_EQ(items[1].tip, L"Picture clipping");
    EXPECT_FALSE(items[1].bEnabled);

    _HostAdvanFeatureInfo built(1, L"Characteristic function", items);
    EXPECT_EQ(built.id, 1);
    EXPECT_FALSE(built.isMy);
    EXPECT_TRUE(built.bExpand);

    // Copies carry the features with their corner marks.
    _HostAdvanFeatureInfo copy = built;
    ASSERT_EQ(copy.ItemList.size(), 2u);
    EXPECT_EQ(copy.ItemList[1].bComingSoon, 1);
    EXPECT_EQ(copy.ItemList[0].bComingSoon, 0);
    // The corner mark is not part of the JSON.
    EXPECT_FALSE(Parse(copy.ToJsonString())["ItemList"][1].isMember("bComingSoon"));

    // bExpand and the item's bEnabled are false against defaults of true, so an unread key would
    // show.
    ExpectRoundTrip<_HostAdvanFeatureInfo>(R"({"ItemList":[{"bEnabled":false,"bIsHot":true,"domainId":3,
        "icon_skin":"s","id":1,"name":"n","tip":"t"}],"bExpand":false,"bNew":true,"id":2,"isMy":true,
        "multiIcon":"m","multiIcon_path":"mp","name":"g","singleIcon":"si","singleIcon_path":"sp"})");
}
