/*
 * Checks the account, sign-on, settings, device status and advertisement records against JSON
 * texts. Most samples go through ExpectRoundTrip, which hands back the parsed record so that
 * single members can be checked afterwards. The other tests cover what a round trip does not show:
 * default values, what Reset keeps, conversion errors and the text values taken by SetValue.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/records/accountrecords.h"
#include "common/records/advertiseinfo.h"
#include "common/records/configrecords.h"
#include "tests/common/recordtesthelpers.h"

using recordtest::Canonical;
using recordtest::ExpectRoundTrip;

namespace {

// Fills each of the fifteen keys with a value that is neither empty nor zero, so that after Reset
// a cleared member can be told from a kept one. "nickName" and "nickname" are two separate keys
// with different values.
const char* kEnterpriseProfile = R"({"companyAddr":"北京","companyDomain":"example.invalid",
    "companyEmail":"it@example.invalid","companyId":9007199254740993,"companyName":"某公司","companyNo":"C-1",
    "companyPhone":"010-1","fid":"TGT-1","headIcon":"https://example.invalid/a.png","nickName":"企业名",
    "nickname":"昵称","roleName":"admin","ssoUserId":77,"userId":"u-1","userName":"zhang"})";

}  // namespace

TEST(AccountRecords, UserInfoWritesAllKeys) {
    // Both sides go through Canonical because the expected literal has line breaks that the
    // written JSON does not have.
    EXPECT_EQ(
        Canonical(UserInfo().ToJsonString()),
        Canonical(R"({"companyAddr":"","companyDomain":"","companyEmail":"","companyId":0,"companyName":"",
        "companyNo":"","companyPhone":"","fid":"","headIcon":"","nickName":"","nickname":"","roleName":"",
        "ssoUserId":0,"userId":"","userName":""})"));
    UserInfo u = ExpectRoundTrip<UserInfo>(kEnterpriseProfile);
    // The id is 2^53 + 1, so it would change if it passed through a double.
    EXPECT_EQ(u.companyId, 9007199254740993LL);
    EXPECT_EQ(u.nickName, "企业名");
    // The query text lists the members in registration order, which differs from the sorted order
    // of the JSON keys.
    EXPECT_EQ(UserInfo().ToQueryString(),
              "userId=&nickname=&nickName=&headIcon=&fid=&roleName=&userName=&companyId=0&ssoUserId=0"
              "&companyAddr=&companyDomain=&companyEmail=&companyName=&companyNo=&companyPhone=");
}

TEST(AccountRecords, ResetSignsOutButKeepsTheEnterpriseTexts) {
    UserInfo u;
    ASSERT_TRUE(u.FromJson(std::string(kEnterpriseProfile)));
    // Reset clears eight members, six texts and the two numeric ids, and keeps the other seven.
    // nickname is cleared while nickName stays, so a new member needs a decision on which side it
    // belongs.
    u.Reset();
    EXPECT_TRUE(u.userId.empty());
    EXPECT_TRUE(u.nickname.empty());
    EXPECT_TRUE(u.headIcon.empty());
    EXPECT_TRUE(u.fid.empty());
    EXPECT_TRUE(u.roleName.empty());
    EXPECT_TRUE(u.userName.empty());
    EXPECT_EQ(u.companyId, 0);
    EXPECT_EQ(u.ssoUserId, 0);
    EXPECT_EQ(u.nickName, "企业名");
    EXPECT_EQ(u.companyAddr, "北京");
    EXPECT_EQ(u.companyDomain, "example.invalid");
    EXPECT_EQ(u.companyEmail, "it@example.invalid");
    EXPECT_EQ(u.companyName, "某公司");
    EXPECT_EQ(u.companyNo, "C-1");
    EXPECT_EQ(u.companyPhone, "010-1");
}

TEST(AccountRecords, SignOnExchangeRecords) {
    WebUserInfoStruct web = ExpectRoundTrip<WebUserInfoStruct>(
        R"({"fid":"TGT-2","headIcon":"h","nickname":"n","roleName":"","userId":"u-2","userName":"li"})");
    EXPECT_EQ(web.fid, "TGT-2");

    WeixinTicketStruct ticket = ExpectRoundTrip<WeixinTicketStruct>(
        R"({"expireAt":1714550400000,"imageUrl":"https://example.invalid/二维码.png","status":1,"token":"tok"})");
    EXPECT_EQ(ticket.imageUrl, L"https://example.invalid/二维码.png");
    // The value needs 64 bits; it is far above the 32-bit maximum of 2147483647.
    EXPECT_EQ(ticket.expireAt, 1714550400000LL);

    WeixinloginStruct state = ExpectRoundTrip<WeixinloginStruct>(R"({"fid":"TGT-3","status":3})");
    EXPECT_EQ(state.status, WEIXIN_LOGIN_CONFIRMED);

    // The constructor argument goes to kind, not to code, which stays 0.
    LoginResult result(4);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.kind, 4);
    EXPECT_TRUE(result.message.empty());
}

TEST(ConfigRecords, ConfigFileShape) {
    ConfigStruct config;
    EXPECT_EQ(Canonical(config.ToJsonString()), Canonical(R"({"loginAccount":{"account":"","type":-1},
                            "printConfig":{"color":true,"duplex":false,"paper":9,"turn":1}})"));
    // Each print setting here differs from its default, so a key that was not read would show up
    // as a difference.
    ConfigStruct stored = ExpectRoundTrip<ConfigStruct>(
        R"({"loginAccount":{"account":"13800000000","type":1},
            "printConfig":{"color":false,"duplex":true,"paper":8,"turn":0}})");
    EXPECT_EQ(stored.loginAccount.account, L"13800000000");
    EXPECT_EQ(stored.printConfig.paper, 8);
    EXPECT_FALSE(stored.printConfig.color);

    // A file that lacks a section keeps that section's defaults; a section of
    // the wrong kind fails the read.
    ConfigStruct partial;
    // The section is present but holds only "paper". Its color therefore changes from the default
    // true to false, while the absent loginAccount section keeps its type of -1.
    ASSERT_TRUE(partial.FromJson(std::string(R"({"printConfig":{"paper":11}})")));
    EXPECT_EQ(partial.loginAccount.type, -1);
    EXPECT_EQ(partial.printConfig.paper, 11);
    EXPECT_FALSE(partial.printConfig.color) << "an absent bool reads as false";
    ConfigStruct broken;
    EXPECT_FALSE(broken.FromJson(std::string(R"({"loginAccount":"x"})")));
}

TEST(ConfigRecords, DeviceStatus) {
    // A null error means that the read must succeed; otherwise it is the exact text of the
    // expected exception. id and statue are the members' values after the read, also after a
    // failed one.
    struct {
        const char* json;
        int64_t id;
        uint32_t statue;
        const char* error;
    } cases[] = {
        {R"({"equipmentId":12,"statue":3})", 12, 3, nullptr},
        {R"({"statue":4096})", 0, 4096, nullptr},  // only the status
        {R"({"equipmentId":"34","statue":1})", 34, 1, nullptr},
        {R"({"equipmentId":2.9,"statue":1})", 2, 1, nullptr},
        {R"({"equipmentId":[1],"statue":1})", 0, 0, "Type is not convertible to Int64"},
        {R"({"equipmentId":1,"statue":-1})", 1, 0,
         "Negative integer can not be converted to unsigned integer"},
    };
    for (const auto& c : cases) {
        jsonDeviceStatues s;
        if (c.error) {
            try {
                s.FromJson(std::string(c.json));
                // Reached only if the read returns without throwing, so a silently accepted value
                // fails the test.
                ADD_FAILURE() << "no conversion error for " << c.json;
            } catch (const JsonConversionError& e) {
                EXPECT_STREQ(e.what(), c.error) << c.json;
            }
        } else {
            EXPECT_TRUE(s.FromJson(std::string(c.json))) << c.json;
        }
        // These checks also run after an exception and show the order of reading. A bad
        // equipmentId leaves statue at 0 although the text holds 1, while a bad statue comes after
        // equipmentId has already become 1.
        EXPECT_EQ(s.equipmentId, c.id) << c.json;
        EXPECT_EQ(s.statue, c.statue) << c.json;
    }
    EXPECT_EQ(jsonDeviceStatues(7, 0x80).ToJsonString(), "{\"equipmentId\":7,\"statue\":128}\n");
}

TEST(ConfigRecords, PrinterLocalConfigSetValue) {
    // The answer tells whether the key is known, not whether the value is a number. The value
    // counts as true when its leading integer is not zero: "12abc" gives 12 and true, while "abc"
    // and the empty text give 0 and false. Keys are case-sensitive.
    struct {
        const char* key;
        const char* value;
        bool answer;
        bool poster;  // printPoster afterwards; it starts false
    } cases[] = {
        {"printPoster", "1", true, true},
        {"printPoster", "12abc", true, true},
        {"printPoster", " 7", true, true},
        {"printPoster", "-1", true, true},
        {"printPoster", "99999999999999999999", true, true},
        {"printPoster", "0", true, false},
        {"printPoster", "000", true, false},
        {"printPoster", "abc", true, false},
        {"printPoster", "", true, false},
        {"printposter", "1", false, false},
        {"other", "1", false, false},
    };
    for (const auto& c : cases) {
        PrinterLocalConfig config;
        // The member starts as true, so it is cleared first; otherwise a row with an unknown key
        // could not show that the member is left alone.
        config.printPoster = false;
        EXPECT_EQ(config.SetValue(c.key, c.value), c.answer) << c.key << "=" << c.value;
        EXPECT_EQ(config.printPoster, c.poster) << c.key << "=" << c.value;
    }
    EXPECT_TRUE(PrinterLocalConfig().printPoster);
    EXPECT_EQ(PrinterLocalConfig().ToJsonString(), "{\"printPoster\":true}\n");
}

TEST(ConfigRecords, AdvertisementList) {
    AdvertiseInfo ad;
    EXPECT_EQ(ad.type, 1);
    EXPECT_EQ(ad.showType, 1);
    EXPECT_EQ(ad.validObject, 1);
    EXPECT_EQ(ad.source, 1);

    ResArrayStruct<AdvertiseInfo> reply;
    ASSERT_TRUE(reply.FromJson(std::string(R"({"code":0,"msg":"","data":[
        {"id":1,"name":"春季活动","type":2,"url":"https://example.invalid/1.png","hyperLink":"https://example.invalid/",
         "showType":3,"validObject":0,"createTime":"c","updateTime":"u","source":2},
        {"id":2}]})")));
    ASSERT_EQ(reply.data.size(), 2u);
    EXPECT_EQ(reply.data[0].name, L"春季活动");
    EXPECT_EQ(reply.data[0].showType, 3);
    // An explicit 0 replaces the default 1, so absent and zero are different for these members.
    EXPECT_EQ(reply.data[0].validObject, 0);
    // Integer members absent from an element keep their defaults.
    EXPECT_EQ(reply.data[1].type, 1);
    EXPECT_EQ(reply.data[1].source, 1);
    ExpectRoundTrip<AdvertiseInfo>(R"({"createTime":"c","hyperLink":"h","id":5,"name":"n","showType":2,
        "source":3,"type":4,"updateTime":"u","url":"x","validObject":0})");
}
