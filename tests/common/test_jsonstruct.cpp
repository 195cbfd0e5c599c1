/*
 * Checks how records that register their members by key are read from JSON and written as JSON and
 * as query text. Small local records pass member addresses to the base in their constructors, and
 * the tests nest them in other records, arrays and reply envelopes. Reading and query text follow
 * the registration order, while JSON output has its keys sorted. A nested record or array given
 * the wrong kind of value makes the read return false, and what was read before it stays in place.
 */
#include <gtest/gtest.h>

#include "common/jsonstruct.h"

namespace {

struct Item : CJsonObject {
    int32_t id = 0;
    std::string name;
    // The base part is built before a derived constructor's body runs, so these keys are
    // registered ahead of those of a derived record.
    Item() { Item::SetProperties(); }
    // Delegating registers the keys first. The values can follow because the properties are
    // registered by address.
    Item(int32_t i, std::string n) : Item() { id = i, name = std::move(n); }
    void SetProperties() override {
        AddProperty("id", JSON_FIELD_INT, &id);
        AddProperty("name", JSON_FIELD_STRING, &name);
    }
};

// A derived record: the base's keys come first.
struct NamedItem : Item {
    SOUI::SStringW label;
    NamedItem() { NamedItem::SetProperties(); }
    // Adds only the new key, since the Item constructor has already registered id and name;
    // calling the base version here would register them again.
    void SetProperties() override { AddProperty("label", JSON_FIELD_SSTRING, &label); }
};

// The two strings stand around the nested members so that a test can see what was read or written
// before and after them.
struct Holder : CJsonObject {
    std::string before;
    Item item;
    ArrayStruct<Item> items;
    std::string after;
    Holder() { Holder::SetProperties(); }
    void SetProperties() override {
        AddProperty("before", JSON_FIELD_STRING, &before);
        AddProperty("item", JSON_FIELD_OBJECT, &item);
        AddProperty("items", JSON_FIELD_ARRAY, &items);
        AddProperty("after", JSON_FIELD_STRING, &after);
    }
};

struct ArrayFirst : CJsonObject {
    ArrayStruct<Item> items;
    int32_t n = 0;
    ArrayFirst() { ArrayFirst::SetProperties(); }
    void SetProperties() override {
        AddProperty("items", JSON_FIELD_ARRAY, &items);
        AddProperty("n", JSON_FIELD_INT, &n);
    }
};

}  // namespace

TEST(RecordTemplates, DerivedRecordRegistersBaseKeysFirst) {
    NamedItem r;
    r.id = 1;
    r.name = "n";
    r.label = L"标签";
    EXPECT_EQ(r.ToQueryString(), "id=1&name=n&label=标签");
    // The changed label must show up in the copy's text, so the copy's keys have to lead to its
    // own members and not to those of r.
    NamedItem copy = r;
    copy.label = L"x";
    EXPECT_EQ(copy.ToQueryString(), "id=1&name=n&label=x");
}

TEST(RecordTemplates, NestedRecordsAndArraysWriteAndRead) {
    Holder h;
    h.before = "b";
    h.item = Item(1, "one");
    h.items.push_back(Item(2, "two"));
    h.items.push_back(Item(3, "three"));
    // "after" is registered last but written first, because the JSON keys are sorted.
    EXPECT_EQ(h.ToJsonString(),
              "{\"after\":\"\",\"before\":\"b\",\"item\":{\"id\":1,\"name\":\"one\"},"
              "\"items\":[{\"id\":2,\"name\":\"two\"},{\"id\":3,\"name\":\"three\"}]}\n");
    // A nested record writes its whole query text behind "item=". Array elements appear without
    // the array's key and with nothing between them, hence "name=twoid=3".
    EXPECT_EQ(h.ToQueryString(), "before=b&item=id=1&name=one&id=2&name=twoid=3&name=three&after=");

    Holder back;
    ASSERT_TRUE(back.FromJson(h.ToJsonString()));
    EXPECT_EQ(back.ToJsonString(), h.ToJsonString());

    // A copy of the holder owns copies of the nested records.
    Holder copy = h;
    copy.item.name = "changed";
    copy.items[0].id = 20;
    EXPECT_EQ(h.item.name, "one");
    EXPECT_EQ(h.items[0].id, 2);
    EXPECT_NE(copy.ToJsonString().find("\"id\":20"), std::string::npos);
}

TEST(RecordTemplates, EmptyArrayWritesNullAndKeepsItsAmpersand) {
    Holder h;
    EXPECT_NE(h.ToJsonString().find("\"items\":null"), std::string::npos);
    // The empty array adds no text between its own separator and the one of "after", which gives
    // "&&".
    EXPECT_EQ(h.ToQueryString(), "before=&item=id=0&name=&&after=");
    ArrayFirst a;
    a.items.push_back(Item(5, "x"));
    // An array in first place gets no leading separator.
    EXPECT_EQ(a.ToQueryString(), "id=5&name=x&n=0");
    ArrayStruct<Item> none;
    EXPECT_EQ(none.ToJsonString(), "null\n");
}

TEST(RecordTemplates, NestedRecordRefusingItsValueStopsTheRead) {
    Holder h;
    // In sorted order "after" would come first. That it stays empty shows that the read goes by
    // registration order and ends at the refused "item".
    EXPECT_FALSE(h.FromJson(std::string(R"({"before":"set","item":"a string","after":"not read"})")));
    EXPECT_EQ(h.before, "set");
    EXPECT_EQ(h.after, "");
    Holder h2;
    EXPECT_FALSE(h2.FromJson(std::string(R"({"items":{"id":1}})")));
    Holder h3;
    // Null counts as no value for a nested record or array, so the read goes on and succeeds.
    EXPECT_TRUE(h3.FromJson(std::string(R"({"item":null,"items":null})")));
}

TEST(RecordTemplates, ArrayReadingAppends) {
    ArrayStruct<Item> arr;
    const char* text = R"([{"id":1},{"id":2}])";
    ASSERT_TRUE(arr.FromJsonString(text));
    ASSERT_TRUE(arr.FromJsonString(text));
    // Two reads of two elements give four, so arr[3] is the second element of the second read. A
    // caller that wants only the new elements has to start with an empty array.
    ASSERT_EQ(arr.size(), 4u);
    EXPECT_EQ(arr[3].id, 2);
    EXPECT_TRUE(arr.FromJsonString("null"));
    EXPECT_TRUE(arr.FromJsonString("[]"));
    EXPECT_EQ(arr.size(), 4u);
    EXPECT_FALSE(arr.FromJsonString("{}"));
    // An element that its record refuses ends the read; earlier ones stay.
    ArrayStruct<Item> partial;
    EXPECT_FALSE(partial.FromJsonString(R"([{"id":1},[2],{"id":3}])"));
    // The first element is kept, [2] is refused, and the element with id 3 is not reached.
    ASSERT_EQ(partial.size(), 1u);
}

TEST(RecordTemplates, ScalarArrays) {
    ArrayStruct<CJsonBaseObj<int, 1>> ints;
    // Each element converts to int: 2.9 and -2.9 lose their fraction towards zero, true becomes 1,
    // and " -7x" is read past the space up to the first character that is no digit.
    ASSERT_TRUE(ints.FromJsonString(R"([1, "42", 2.9, -2.9, true, " -7x"])"));
    std::vector<int> got;
    for (const auto& v : ints) got.push_back(v.m_value);
    EXPECT_EQ(got, (std::vector<int>{1, 42, 2, -2, 1, -7}));
    EXPECT_EQ(ints.ToJsonString(), "[1,42,2,-2,1,-7]\n");
    // The values 1, 42, 2, -2, 1 and -7 are joined without a separator.
    EXPECT_EQ(ints.ToQueryString(), "1422-21-7");

    ArrayStruct<CJsonBaseObj<int, 1>> bad;
    // A null element is refused, unlike a null in place of a whole array, and only the 1 before it
    // is kept.
    EXPECT_FALSE(bad.FromJsonString("[1, null, 3]"));
    EXPECT_EQ(bad.size(), 1u);
    // 3000000000 is above the int maximum of 2147483647. Such a number throws instead of returning
    // false, so callers have to handle both outcomes.
    EXPECT_THROW(bad.FromJsonString("[3000000000]"), JsonConversionError);
    EXPECT_THROW(bad.FromJsonString("[1e10]"), JsonConversionError);

    ArrayStruct<CJsonBaseObj<int64_t, 6>> ids;
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the check would fail if ids
    // passed through floating point.
    ASSERT_TRUE(ids.FromJsonString("[9007199254740993, \"12\"]"));
    EXPECT_EQ(ids[0].m_value, 9007199254740993LL);
    EXPECT_EQ(ids[1].m_value, 12);

    ArrayStruct<CJsonBaseObj<SOUI::SStringW, 9>> names;
    ASSERT_TRUE(names.FromJsonString(R"(["甲", 5])"));
    EXPECT_EQ(names[0].m_value, L"甲");
    EXPECT_EQ(names[1].m_value, L"5");
    EXPECT_EQ(names.ToJsonString(), "[\"甲\",\"5\"]\n");

    CJsonBaseObj<int, 1> one(5);
    EXPECT_EQ(one.m_nType, 1);
    // A refused value leaves the old one, here 5, untouched.
    EXPECT_FALSE(one.FromJsonValue(Json::Value(Json::objectValue)));
    EXPECT_EQ(one.m_value, 5);
}

TEST(ReplyEnvelope, ResultCodeFromRetOrCode) {
    // With ret 1 and code 0 the result is 0 in either text order. A string, a fraction such as 0.0
    // or a number beyond 32 bits is not taken as a code and leaves -1.
    struct {
        const char* json;
        int32_t want;
    } cases[] = {
        {R"({"ret":0})", 0},
        {R"({"code":0})", 0},
        {R"({"ret":1,"code":0})", 0},
        {R"({"code":0,"ret":1})", 0},
        {R"({})", -1},
        {R"({"code":"0"})", -1},
        {R"({"ret":0.0})", -1},
        {R"({"ret":3000000000})", -1},
        {R"({"ret":401,"msg":"expired"})", 401},
    };
    for (const auto& c : cases) {
        ResStruct r;
        // The read succeeds even when no usable code is found, so a caller has to look at ret as
        // well as at the returned bool.
        ASSERT_TRUE(r.FromJsonString(c.json)) << c.json;
        EXPECT_EQ(r.ret, c.want) << c.json;
    }
    ResStruct r;
    r.ret = 7;
    r.msg = "m";
    // One member is written under both keys.
    EXPECT_EQ(r.ToJsonString(), "{\"code\":7,\"msg\":\"m\",\"ret\":7}\n");
}

TEST(ReplyEnvelope, DataShapes) {
    ResObjStruct<Item> obj;
    ASSERT_TRUE(obj.FromJsonString(R"({"code":0,"msg":"ok","data":{"id":9,"name":"x"}})"));
    EXPECT_EQ(obj.ret, 0);
    EXPECT_EQ(obj.msg, "ok");
    EXPECT_EQ(obj.data.id, 9);

    ResObjStruct<Item> nodata;
    EXPECT_TRUE(nodata.FromJsonString(R"({"code":0,"data":null})"));
    EXPECT_EQ(nodata.data.id, 0);

    ResObjStruct<Item> wrong;
    // ret starts at -1, so the 3 proves that the code was read before the array was refused as an
    // object.
    EXPECT_FALSE(wrong.FromJsonString(R"({"code":3,"data":[1]})"));
    EXPECT_EQ(wrong.ret, 3) << "the envelope fields before data are read";

    ResArrayStruct<Item> arr;
    ASSERT_TRUE(arr.FromJsonString(R"({"ret":0,"data":[{"id":1},{"id":2}]})"));
    ASSERT_EQ(arr.data.size(), 2u);
    ResArrayStruct<Item> arrNull;
    EXPECT_TRUE(arrNull.FromJsonString(R"({"ret":0})"));
    EXPECT_TRUE(arrNull.data.empty());
    ResArrayStruct<Item> arrWrong;
    EXPECT_FALSE(arrWrong.FromJsonString(R"({"ret":0,"data":{"id":1}})"));

    ResBaseStruct<bool, 5> flag;
    ASSERT_TRUE(flag.FromJsonString(R"({"ret":0,"data":1})"));
    EXPECT_TRUE(flag.data);
    ResBaseStruct<std::string, 4> text;
    ASSERT_TRUE(text.FromJsonString(R"({"ret":0,"data":12.5})"));
    EXPECT_EQ(text.data, "12.5");
    EXPECT_EQ(text.ToJsonString(), "{\"code\":0,\"data\":\"12.5\",\"msg\":\"\",\"ret\":0}\n");

    // The data part can itself be an array record, which then takes a JSON array directly.
    ResObjStruct<ArrayStruct<CJsonBaseObj<int, 1>>> ids;
    ASSERT_TRUE(ids.FromJsonString(R"({"ret":0,"data":[4,5]})"));
    EXPECT_EQ(ids.data.size(), 2u);

    // Copies of envelopes read into their own members.
    ResObjStruct<Item> copy = obj;
    ASSERT_TRUE(copy.FromJsonString(R"({"data":{"id":10}})"));
    EXPECT_EQ(copy.data.id, 10);
    EXPECT_EQ(obj.data.id, 9);
}
