/*
 * Checks the enterprise directory reply and the request that sets who may use a printer.
 * Departments hold a nested list of members, so a reply is read through three levels: envelope,
 * department and member. The scope request carries its choice as a short text, and the last test
 * checks the conversion between that text and the enum in both directions.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/records/enterpriserecords.h"
#include "tests/common/recordtesthelpers.h"

using recordtest::Canonical;
using recordtest::ExpectRoundTrip;

TEST(EnterpriseRecords, DirectoryReply) {
    ResArrayStruct<_department> reply;
    ASSERT_TRUE(reply.FromJson(std::string(R"({"code":0,"msg":"ok","data":[
        {"enterpriseId":9,"id":1,"name":"研发部","position":2,"userList":[
            {"departmentId":1,"id":101,"departmentName":"研发部","email":"a@example.invalid","nickName":"张三",
             "position":"工程师","ssoUserId":5001,"status":1,"tel":"138","permitted":true,"roleName":"member"},
            {"departmentId":1,"id":102,"nickName":"李四","position":3}]},
        {"enterpriseId":9,"id":2,"name":"行政部"}]})")));
    ASSERT_EQ(reply.data.size(), 2u);
    const _department& dev = reply.data[0];
    EXPECT_EQ(dev.name, L"研发部");
    EXPECT_EQ(dev.position, 2);
    // Stops the test here if a member is missing, before the elements are indexed.
    ASSERT_EQ(dev.userList.size(), 2u);
    EXPECT_EQ(dev.userList[0].nickName, L"张三");
    EXPECT_TRUE(dev.userList[0].permitted);
    EXPECT_EQ(dev.userList[0].ssoUserId, 5001);
    // A member's position is text: a number arrives as its text.
    EXPECT_EQ(dev.userList[1].position, L"3");
    // A department without "userList" has no members.
    EXPECT_TRUE(reply.data[1].userList.empty());

    ExpectRoundTrip<_employee_information>(R"({"departmentId":1,"departmentName":"d","email":"e","id":2,
        "nickName":"n","permitted":false,"position":"p","roleName":"admin","ssoUserId":3,"status":0,"tel":"t"})");
    // The department's position is a number and the member's is a string, although both use the
    // same key.
    ExpectRoundTrip<_department>(R"({"enterpriseId":9,"id":1,"name":"n","position":4,"userList":[
        {"departmentId":1,"departmentName":"","email":"","id":2,"nickName":"","permitted":true,"position":"",
         "roleName":"","ssoUserId":0,"status":1,"tel":""}]})");
}

TEST(EnterpriseRecords, DirectoryEdgeCases) {
    // A department's position is an integer: a string keeps 0.
    _department d;
    // The read still returns true, so a string in this 32-bit member goes unnoticed by the caller.
    // The 64-bit ids in the scope request below do accept strings.
    ASSERT_TRUE(d.FromJson(std::string(R"({"position":"5"})")));
    EXPECT_EQ(d.position, 0);
    // A member list of the wrong kind fails the whole reply.
    ResArrayStruct<_department> reply;
    // The refusal travels upwards: the object in "userList" fails the department, which is then
    // not added, and that fails the envelope. The code was read earlier, so ret is already 0.
    EXPECT_FALSE(reply.FromJson(std::string(R"({"code":0,"data":[{"id":1,"userList":{"id":2}}]})")));
    EXPECT_EQ(reply.ret, 0);
    EXPECT_TRUE(reply.data.empty());
}

TEST(EnterpriseRecords, ScopeRequest) {
    device_users_permit request;
    request.useScope = UseScopeText(USE_SCOPE_DESIGNATED);
    request.equipmentId = 12;
    // Each id is wrapped so that it can be an array element, but it is written as a bare number.
    request.userIdList.push_back(CJsonBaseObj<int64_t, JSON_FIELD_INT64>(1001));
    request.userIdList.push_back(CJsonBaseObj<int64_t, JSON_FIELD_INT64>(1002));
    EXPECT_EQ(request.ToJsonString(), "{\"equipmentId\":12,\"useScope\":\"3\",\"userIdList\":[1001,1002]}\n");

    // Without chosen members the list is written as null.
    device_users_permit all;
    all.useScope = UseScopeText(USE_SCOPE_ALL);
    all.equipmentId = 12;
    EXPECT_EQ(all.ToJsonString(), "{\"equipmentId\":12,\"useScope\":\"4\",\"userIdList\":null}\n");

    // Ids are read from any scalar; a null element fails the read.
    device_users_permit back;
    // One id is a string and one a number, and both end up as 64-bit integers.
    ASSERT_TRUE(
        back.FromJson(std::string(R"({"equipmentId":12,"useScope":"3","userIdList":["1001",1002]})")));
    ASSERT_EQ(back.userIdList.size(), 2u);
    EXPECT_EQ(back.userIdList[0].m_value, 1001);
    device_users_permit bad;
    EXPECT_FALSE(bad.FromJson(std::string(R"({"userIdList":[1001,null]})")));
}

TEST(EnterpriseRecords, UseScopeTexts) {
    // The texts are compared exactly: "04" and " 4" are not taken as "4" and fall back to the
    // designated scope.
    struct {
        PrinterUseScope scope;
        const wchar_t* text;
    } cases[] = {{USE_SCOPE_ALL, L"4"}, {USE_SCOPE_COMPANY, L"2"}, {USE_SCOPE_DESIGNATED, L"3"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(UseScopeText(c.scope), c.text);
        EXPECT_EQ(UseScopeFromText(c.text), c.scope);
    }
    // Anything unknown selects designated members.
    for (const wchar_t* other : {L"", L"1", L"04", L" 4"})
        EXPECT_EQ(UseScopeFromText(other), USE_SCOPE_DESIGNATED);
}
