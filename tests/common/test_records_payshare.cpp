/*
 * Checks the price, order and printer sharing records that are exchanged as JSON. The samples mix
 * numbers and strings for similar ids, because the member's type decides what is accepted and how
 * it is written back. Other checks cover lists that grow with repeated reads and members that are
 * copied but left out of the JSON.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/records/payrecords.h"
#include "common/records/sharerecords.h"
#include "tests/common/recordtesthelpers.h"

using recordtest::ExpectRoundTrip;
using recordtest::Parse;

namespace {

// The second item gives "priceListId" as a string and leaves out several keys, so one reply covers
// a complete and a sparse item.
const char* kPriceReply = R"({"code":0,"msg":"","data":{"payPrice":"1.20","itemList":[
    {"colorMode":"0","errorDesc":"","fileName":"a.pdf","paperSize":"A4","priceListId":7,"priceListItemId":70,
     "printNo":"P-1","printPages":3,"printPrice":"0.60","printTotalNum":3,"printingCopies":1,
     "singleDoubleSides":"single","unitPrice":"0.20"},
    {"colorMode":"1","fileName":"b.pdf","priceListId":"7","printNo":"P-2","printPrice":"0.60"}]}})";

}  // namespace

TEST(PayRecords, PriceReply) {
    ResObjStruct<PayPrintObject> reply;
    ASSERT_TRUE(reply.FromJson(std::string(kPriceReply)));
    EXPECT_EQ(reply.ret, 0);
    EXPECT_EQ(reply.data.payPrice, L"1.20");
    ASSERT_EQ(reply.data.itemList.size(), 2u);
    EXPECT_EQ(reply.data.itemList[0].priceListId, 7);
    EXPECT_EQ(reply.data.itemList[0].unitPrice, L"0.20");
    // priceListId is a 32-bit integer member: a string is not taken.
    EXPECT_EQ(reply.data.itemList[1].priceListId, 0);

    ExpectRoundTrip<PayPrintInfo>(R"({"colorMode":"0","errorDesc":"e","fileName":"f","paperSize":"A3",
        "priceListId":7,"priceListItemId":70,"printNo":"P","printPages":2,"printPrice":"0.4","printTotalNum":2,
        "printingCopies":1,"singleDoubleSides":"double","unitPrice":"0.2"})");
}

TEST(PayRecords, PriceObjectListReading) {
    PayPrintObject price;
    ASSERT_TRUE(price.FromJson(std::string(R"({"payPrice":"0"})")));
    // A missing list is accepted and leaves the list empty, while an object in its place fails the
    // read, as the next check shows.
    EXPECT_TRUE(price.itemList.empty());
    PayPrintObject wrong;
    EXPECT_FALSE(wrong.FromJson(std::string(R"({"itemList":{"printNo":"P"}})")));

    // Reading appends to what the object holds.
    PayPrintObject twice;
    const std::string one = R"({"itemList":[{"printNo":"P-1"}],"payPrice":"1"})";
    ASSERT_TRUE(twice.FromJson(one));
    // The second read adds another "P-1" item without looking for duplicates, which gives two. Use
    // a fresh object for each reply unless the lists are meant to be joined.
    ASSERT_TRUE(twice.FromJson(one));
    EXPECT_EQ(twice.itemList.size(), 2u);

    // The printer name and id travel with copies but never as JSON.
    twice.printerName = L"前台";
    twice.printerId = 55;
    PayPrintObject copy = twice;
    EXPECT_EQ(copy.printerName, L"前台");
    EXPECT_EQ(copy.printerId, 55);
    EXPECT_EQ(copy.itemList.size(), 2u);
    Json::Value written = Parse(copy.ToJsonString());
    // getMemberNames returns the keys in sorted order, so this comparison also proves that no
    // further key is written.
    EXPECT_EQ(written.getMemberNames(), (std::vector<std::string>{"itemList", "payPrice"}));
}

TEST(PayRecords, Order) {
    PayPrintOrder order = ExpectRoundTrip<PayPrintOrder>(R"({"createTime":"c","equipmentAlias":"前台",
        "equipmentId":"12","id":900,"orderDesc":"打印","orderNo":"O-1","orderPayStatus":2,"orderPayTime":"t",
        "orderPayType":"wx","orderPrice":"1.20","payeeUserId":"3","payerUserId":"4","updateTime":"u",
        "vipOrderNo":"V-1"})");
    // Ties the number 2 on the wire to the enum value; renumbering the enum would break this
    // check.
    EXPECT_EQ(order.orderPayStatus, PAY_ORDER_PAID);
    EXPECT_EQ(order.equipmentId, L"12");
    // The order's printer and payer ids are texts on the wire.
    PayPrintOrder fresh;
    fresh.equipmentId = L"12";
    Json::Value written = Parse(fresh.ToJsonString());
    EXPECT_TRUE(written["equipmentId"].isString());
    // payerUserId was not set, and it is still written as an empty string and not as null or 0.
    EXPECT_TRUE(written["payerUserId"].isString());
    // An order id given as a number is read as its text.
    PayPrintOrder numeric;
    // Writing this record back would give "12" as a string, so a number in this place does not
    // survive a round trip unchanged.
    ASSERT_TRUE(numeric.FromJson(std::string(R"({"equipmentId":12})")));
    EXPECT_EQ(numeric.equipmentId, L"12");
}

TEST(ShareRecords, ShareAndBindings) {
    SharePrinterInfo share = ExpectRoundTrip<SharePrinterInfo>(R"({"createTime":"c","id":1,
        "invalidTime":"2024-06-01 00:00:00","shareCode":"AB12CD","shareEquipmentAlias":"前台",
        "shareEquipmentId":12,"shareLinks":"https://example.invalid/s/AB12CD","shareNickName":"小王",
        "shareTime":"t","shareUserId":5,"updateTime":"u"})");
    EXPECT_EQ(share.shareCode, L"AB12CD");
    // Here the printer id is a JSON number, while in the order record above it is a string; an id
    // moved between the two has to be converted.
    EXPECT_TRUE(Parse(share.ToJsonString())["shareEquipmentId"].isIntegral());

    ResArrayStruct<SharePrinterUserInfo> users;
    ASSERT_TRUE(users.FromJson(std::string(R"({"code":0,"data":[{"bindAvatar":"a","bindEquipmentAlias":"我的",
        "bindEquipmentId":40,"bindNickName":"小李","bindStatus":"1","bindTime":"t","bindUserId":6,"id":3,
        "shareCode":"AB12CD","shareEquipmentId":12,"shareNickName":"小王","shareUserId":5}]})")));
    ASSERT_EQ(users.data.size(), 1u);
    EXPECT_EQ(users.data[0].bindNickName, L"小李");
    // A binding holds two printer ids, 12 for the shared printer and 40 for the bound one.
    // Different values in the sample reveal a mix-up of the two.
    EXPECT_EQ(users.data[0].bindEquipmentId, 40);
    ExpectRoundTrip<SharePrinterUserInfo>(R"({"bindAvatar":"a","bindEquipmentAlias":"b","bindEquipmentId":40,
        "bindNickName":"c","bindStatus":"2","bindTime":"t","bindUserId":6,"id":3,"shareCode":"s",
        "shareEquipmentId":12,"shareNickName":"n","shareUserId":5})");
    // Fixes the registration order, which the JSON checks cannot see because JSON keys are sorted.
    // bindStatus is text and therefore empty by default, while the ids are 0.
    EXPECT_EQ(SharePrinterUserInfo().ToQueryString(),
              "id=0&shareCode=&shareEquipmentId=0&shareUserId=0&shareNickName=&bindEquipmentId=0"
              "&bindEquipmentAlias=&bindNickName=&bindAvatar=&bindTime=&bindStatus=&bindUserId=0");
}
