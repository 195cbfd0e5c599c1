/*
 * Checks how records map JSON text to their registered members and back: conversions, output,
 * filters, copies and moves, and refused input. Most tests fill an AllTypes record, read or write
 * it, and compare the text it gives; the conversion table goes through ReadOne, which builds a
 * OneMember for one type code. Members are bound by address, so each object has to hold bindings
 * to itself, also after a copy or a move. Reading fails in two ways: it returns false for
 * malformed text or a wrong root, and throws JsonConversionError for a value that cannot be
 * converted.
 */
#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/jsonobject.h"
#include "common/jsonstruct.h"

namespace {

// One member of every scalar kind, all registered.
struct AllTypes : CJsonObject {
    // The tests that write an untouched record expect exactly these starting values.
    int32_t i = 0;
    uint32_t u = 0;
    float f = 0;
    std::string s;
    bool b = false;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    std::wstring ws;
    SOUI::SStringW ss;
    // Has no binding, so it must not appear in any output; WritesEveryMemberWithKeysInByteOrder
    // fills it to show that.
    std::string notRegistered;

    // Runs after the members are built, so the addresses it binds are valid. The class is named
    // because a virtual call in a constructor would not reach a further derived class anyway.
    AllTypes() { AllTypes::SetProperties(); }
    void SetProperties() override {
        // This order is the order of the query string, which starts with i, u, f, while the JSON
        // text sorts its keys and starts with b, f, i.
        AddProperty("i", JSON_FIELD_INT, &i);
        AddProperty("u", JSON_FIELD_UINT, &u);
        AddProperty("f", JSON_FIELD_FLOAT, &f);
        AddProperty("s", JSON_FIELD_STRING, &s);
        AddProperty("b", JSON_FIELD_BOOL, &b);
        AddProperty("i64", JSON_FIELD_INT64, &i64);
        AddProperty("u64", JSON_FIELD_UINT64, &u64);
        AddProperty("ws", JSON_FIELD_WSTRING, &ws);
        AddProperty("ss", JSON_FIELD_SSTRING, &ss);
    }
};

// A record whose single key "v" is bound to the member of one type code;
// every member starts at a recognisable value so that "unchanged" shows.
struct OneMember : CJsonObject {
    int32_t i = 77;
    uint32_t u = 77;
    float f = 77;
    std::string s = "77";
    // Cannot hold 77, so it starts true: a read that resets it shows as 0.
    bool b = true;
    int64_t i64 = 77;
    uint64_t u64 = 77;
    std::wstring ws = L"77";
    SOUI::SStringW ss = L"77";

    explicit OneMember(int code) {
        // The index is the type code of the conversion table, so the order here must follow the
        // codes 1 to 9. Slot 0 just fills the place before them.
        void* members[] = {nullptr, &i, &u, &f, &s, &b, &i64, &u64, &ws, &ss};
        AddProperty("v", code, members[code]);
    }
};

// The member of the given code read from {"v": json} (or {} when json is
// empty), shown as its query text, or "ERR:" and the conversion error.
std::string ReadOne(int code, const std::string& json) {
    OneMember rec(code);
    std::string text = json.empty() ? "{}" : "{\"v\":" + json + "}";
    try {
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns a string.
        EXPECT_TRUE(rec.FromJson(text)) << text;
    } catch (const JsonConversionError& e) {
        return std::string("ERR:") + e.what();
    }
    // The query text puts the value after "v=" without quotes or escapes, so "a&b=c d" comes back
    // unchanged and can be compared directly.
    std::string q = rec.ToQueryString();
    return q.substr(2);  // drop "v="
}

}  // namespace

// Code 1 stands apart: a missing key or a value of another kind leaves the member at 77, where the
// other codes reset a missing one to zero, false or empty. Reals lose their fraction towards zero,
// so 3.9 gives 3 and -2.9 gives -2, but an unsigned member refuses -0.5. Numbers inside strings
// are read from their start: " +7x" gives 7, "-1" wraps to 4294967295 for code 2, and too large a
// number stops at the limit for code 6.
TEST(JsonMapping, ConversionTable) {
    struct {
        int code;
        const char* json;  // "" means the key is absent
        // The query text after the read: 77 means the member was left alone, and "ERR:" is
        // followed by the exact message of the exception.
        const char* want;
    } cases[] = {
        // code 1: only JSON integers within the int32 range
        {1, "12", "12"},
        {1, "-2147483648", "-2147483648"},
        {1, "2147483647", "2147483647"},
        {1, "3000000000", "77"},
        {1, "18446744073709551615", "77"},
        {1, "-2147483649", "ERR:unsigned integer out of signed int range"},
        {1, "\"12\"", "77"},
        {1, "1.0", "77"},
        {1, "true", "77"},
        {1, "[1]", "77"},
        {1, "null", "77"},
        {1, "", "77"},
        // code 2
        {2, "", "0"},
        {2, "4294967295", "4294967295"},
        {2, "-1", "ERR:Negative integer can not be converted to unsigned integer"},
        {2, "4294967296", "ERR:unsigned integer out of UInt range"},
        {2, "18446744073709551615", "ERR:unsigned integer out of UInt range"},
        {2, "3.9", "3"},
        {2, "-0.5", "ERR:Real out of unsigned integer range"},
        {2, "\"12\"", "12"},
        {2, "\"-1\"", "4294967295"},
        {2, "\" +7x\"", "7"},
        {2, "\"abc\"", "0"},
        {2, "true", "1"},
        {2, "{}", "ERR:Type is not convertible to uint"},
        // code 3
        {3, "", "0.000000"},
        {3, "1", "1.000000"},
        {3, "0.1", "0.100000"},
        {3, "false", "0.000000"},
        {3, "\"12\"", "ERR:Type is not convertible to float"},
        {3, "[]", "ERR:Type is not convertible to float"},
        // code 4
        {4, "", ""},
        {4, "12", "12"},
        {4, "-12", "-12"},
        {4, "1.5", "1.5"},
        {4, "1e20", "1e+20"},
        {4, "0.00001", "1e-05"},
        {4, "0.0001", "0.0001"},
        {4, "123456789.0", "1.23457e+08"},
        {4, "true", "true"},
        {4, "\"a&b=c d\"", "a&b=c d"},
        {4, "[1]", "ERR:Type is not convertible to string"},
        // code 5
        {5, "", "0"},
        {5, "0", "0"},
        {5, "2", "1"},
        {5, "0.0", "0"},
        {5, "\"\"", "0"},
        {5, "\"0\"", "1"},
        {5, "[]", "0"},
        {5, "[0]", "1"},
        {5, "{}", "0"},
        // code 6
        {6, "", "0"},
        {6, "3000000000", "3000000000"},
        {6, "-9223372036854775808", "-9223372036854775808"},
        {6, "9223372036854775808", "ERR:unsigned integer out of Int64 range"},
        {6, "-2.9", "-2"},
        {6, "1e19", "ERR:Real out of Int64 range"},
        {6, "\"  -42abc\"", "-42"},
        {6, "\"99999999999999999999\"", "9223372036854775807"},
        {6, "\"-99999999999999999999\"", "-9223372036854775808"},
        {6, "true", "1"},
        {6, "{}", "ERR:Type is not convertible to Int64"},
        // code 7
        {7, "", "0"},
        {7, "18446744073709551615", "18446744073709551615"},
        {7, "-1", "ERR:Negative integer can not be converted to UInt64"},
        {7, "2.5", "2"},
        {7, "-1.0", "ERR:Real out of UInt64 range"},
        {7, "1e20", "ERR:Real out of UInt64 range"},
        {7, "\"-1\"", "18446744073709551615"},
        {7, "[]", "ERR:Type is not convertible to UInt64"},
        // codes 8 and 9: as code 4, decoded from UTF-8
        {8, "", ""},
        {8, "\"中文\"", "中文"},
        {8, "0.5", "0.5"},
        {9, "12", "12"},
        {9, "false", "false"},
        {9, "{}", "ERR:Type is not convertible to string"},
    };
    // A string member takes a real with six significant digits, so 123456789.0 becomes
    // 1.23457e+08. A bool is true for any text that is not empty, even "0", and for an array with
    // an element, even [0].
    for (const auto& c : cases)
        EXPECT_EQ(ReadOne(c.code, c.json), c.want) << "code " << c.code << " json " << c.json;
}

TEST(JsonMapping, ConversionErrorKeepsMembersReadBeforeIt) {
    AllTypes rec;
    // The throw undoes nothing: i is already stored when u refuses -1, and s is not reached.
    // Whoever catches the error holds a partly filled record.
    EXPECT_THROW(rec.FromJson(std::string(R"({"i":5,"u":-1,"s":"later"})")), JsonConversionError);
    EXPECT_EQ(rec.i, 5);
    EXPECT_EQ(rec.s, "");
}

TEST(JsonMapping, WritesEveryMemberWithKeysInByteOrder) {
    AllTypes rec;
    rec.i = -5;
    rec.u = 4294967295u;
    rec.f = 0.1f;
    rec.s = "a&b";
    rec.b = true;
    // Written as a subtraction because 9223372036854775808 does not fit in a long long, so the
    // lowest value has no literal of its own.
    rec.i64 = -9223372036854775807LL - 1;
    rec.u64 = 18446744073709551615ULL;
    // The length 8 counts the character, the NUL and the six letters after it. Both outputs stop
    // at the NUL, so "hidden" must not show.
    rec.ws = std::wstring(L"中\0hidden", 8);
    rec.ss = L"文";
    rec.notRegistered = "never";
    // The float is widened to double before it is written, hence 0.10000000149011612 for 0.1f; the
    // query string gives the same member six decimals.
    EXPECT_EQ(rec.ToJsonString(),
              "{\"b\":true,\"f\":0.10000000149011612,\"i\":-5,\"i64\":-9223372036854775808,\"s\":\"a&b\","
              "\"ss\":\"文\",\"u\":4294967295,\"u64\":18446744073709551615,\"ws\":\"中\"}\n");
    EXPECT_EQ(rec.ToQueryString(),
              "i=-5&u=4294967295&f=0.100000&s=a&b&b=1&i64=-9223372036854775808&u64=18446744073709551615&ws="
              "中&ss=文");
    // Ten characters reach just past the first member, enough to show that the wide text starts
    // like the narrow one.
    EXPECT_EQ(rec.ToJsonWString().substr(0, 10), L"{\"b\":true,");

    AllTypes empty;
    EXPECT_EQ(
        empty.ToJsonString(),
        "{\"b\":false,\"f\":0.0,\"i\":0,\"i64\":0,\"s\":\"\",\"ss\":\"\",\"u\":0,\"u64\":0,\"ws\":\"\"}\n");
    EXPECT_EQ(empty.ToQueryString(), "i=0&u=0&f=0.000000&s=&b=0&i64=0&u64=0&ws=&ss=");
}

TEST(JsonMapping, RoundTripThroughText) {
    AllTypes a;
    a.i = 42;
    a.f = 2.5f;
    // A quote, a backslash and a newline all need escaping in JSON, so a slip in writing or
    // reading them would show here.
    a.s = "x\"y\\z\n";
    a.i64 = 1234567890123LL;
    a.ws = L"宽字符";
    // This character lies outside the 16-bit range and takes four bytes in UTF-8.
    a.ss = L"😀";
    AllTypes b;
    ASSERT_TRUE(b.FromJson(a.ToJsonString()));
    // Comparing the two texts compares all registered members at once.
    EXPECT_EQ(b.ToJsonString(), a.ToJsonString());
    AllTypes c;
    ASSERT_TRUE(c.FromJson(a.ToJsonWString()));
    EXPECT_EQ(c.ws, L"宽字符");
}

TEST(JsonMapping, CopiesMapTheirOwnMembers) {
    AllTypes a;
    a.i = 1;
    a.s = "one";
    // Set before the copy, so that b has to take over the filter as well as the values.
    a.AddExcludeKey("u");
    AllTypes b(a);
    b.i = 2;
    b.s = "two";
    // If the copy had kept the addresses bound in a, b would write 1 here, and the read below
    // would change a instead of b.
    EXPECT_NE(b.ToJsonString().find("\"i\":2"), std::string::npos);
    EXPECT_NE(a.ToJsonString().find("\"i\":1"), std::string::npos);
    EXPECT_EQ(b.ToJsonString().find("\"u\""), std::string::npos) << "filters travel with the copy";
    ASSERT_TRUE(b.FromJson(std::string(R"({"i":3})")));
    EXPECT_EQ(b.i, 3);
    EXPECT_EQ(a.i, 1);

    AllTypes c;
    // Assignment to an existing record must likewise leave c bound to its own members.
    c = a;
    c.s = "three";
    EXPECT_NE(c.ToQueryString().find("s=three"), std::string::npos);
    EXPECT_NE(a.ToQueryString().find("s=one"), std::string::npos);
    c = c;  // self-assignment keeps everything
    EXPECT_NE(c.ToQueryString().find("s=three"), std::string::npos);

    // Records moved around by a growing vector still map their members.
    std::vector<AllTypes> many;
    for (int k = 0; k < 50; ++k) {
        AllTypes r;
        r.i = k;
        // Growth moves the elements to new storage and frees the old one; bindings taken along
        // unchanged would point into freed memory.
        many.push_back(r);
    }
    // The comma closes the number, so that "i":4 is not found in "i":40.
    for (int k = 0; k < 50; ++k)
        EXPECT_NE(many[k].ToJsonString().find("\"i\":" + std::to_string(k) + ","), std::string::npos);
}

TEST(JsonMapping, ExclusionAndInclusionFilters) {
    AllTypes r;
    // The first included key turns the filter round: from then on just the included keys are
    // written.
    r.AddIncludeKey("i");
    r.AddIncludeKey("s");
    EXPECT_EQ(r.ToJsonString(), "{\"i\":0,\"s\":\"\"}\n");
    EXPECT_EQ(r.ToQueryString(), "i=0&s=");
    r.AddExcludeKey("i");  // exclusion wins over inclusion
    EXPECT_EQ(r.ToQueryString(), "s=");
    r.AddExcludeKey("s");
    // With no member left to write the text is null, not an empty object.
    EXPECT_EQ(r.ToJsonString(), "null\n");
    EXPECT_EQ(r.ToQueryString(), "");
    // Filters do not affect reading.
    ASSERT_TRUE(r.FromJson(std::string(R"({"i":9,"u":8})")));
    EXPECT_EQ(r.i, 9);
    EXPECT_EQ(r.u, 8u);
    // Keys compare exactly.
    AllTypes k;
    // The capital "I" matches no key, so "i" is still written.
    k.AddExcludeKey("I");
    EXPECT_NE(k.ToJsonString().find("\"i\":"), std::string::npos);
}

TEST(JsonMapping, ClearedRecordWritesNothingAndReadsAnything) {
    AllTypes r;
    r.ClearProperties();
    // Clearing removes the bindings, and writing does not register them again, so the record looks
    // like one whose members are all excluded.
    EXPECT_EQ(r.ToJsonString(), "null\n");
    EXPECT_TRUE(r.FromJson(std::string(R"({"i":"anything"})")));
}

TEST(JsonMapping, MalformedTextFailsAndChangesNothing) {
    const char* bad[] = {"", "   ", "{", "{\"i\":}", "[1,", "nul", "{\"i\":1,}", "\"unterminated", "{'i':1}"};
    // In {"i":1,} the value of i is sound and the error comes after it. That i still holds 7 shows
    // that nothing is stored before the whole object has been found well formed.
    for (const char* text : bad) {
        AllTypes r;
        r.i = 7;
        EXPECT_FALSE(r.FromJsonString(text)) << text;
        EXPECT_EQ(r.i, 7) << text;
    }
    AllTypes r;
    EXPECT_FALSE(r.FromJsonString(nullptr));
    EXPECT_FALSE(r.FromJsonWString(nullptr));
    // Other roots than an object.
    EXPECT_FALSE(r.FromJsonString("[1]"));
    EXPECT_FALSE(r.FromJsonString("5"));
    EXPECT_FALSE(r.FromJsonString("\"s\""));
    EXPECT_FALSE(r.FromJsonString("true"));
    // null is the one root besides an object that is accepted, and it reads as a record without
    // keys.
    EXPECT_TRUE(r.FromJsonString("null"));
    // Comments are allowed.
    EXPECT_TRUE(r.FromJsonString("/* c */ {\"i\": 3} // end"));
    EXPECT_EQ(r.i, 3);
    // Deep nesting is refused, not a crash.
    std::string deep(100000, '[');
    // A reader that called itself for each bracket without a limit could use up the stack here.
    EXPECT_FALSE(r.FromJsonString(deep.c_str()));
    // AllTypes has no key "a", so this nesting sits inside a value that is not bound to a member,
    // and passing over such a value has to withstand the depth as well.
    std::string deepObj;
    for (int k = 0; k < 5000; ++k) deepObj += "{\"a\":";
    EXPECT_FALSE(r.FromJsonString(deepObj.c_str()));
}

// The text reader fills records as the JSON library's reader followed by
// FromJsonValue does, for the forms where readers tend to differ.
TEST(JsonMapping, TextReaderAgreesWithTheJsonLibrary) {
    struct Nested : CJsonObject {
        AllTypes inner;
        ArrayStruct<AllTypes> list;
        // CJsonBaseObj lets an array hold bare numbers, where the elements of the list are
        // objects.
        ArrayStruct<CJsonBaseObj<int32_t, JSON_FIELD_INT>> numbers;
        Nested() { Nested::SetProperties(); }
        void SetProperties() override {
            AddProperty("inner", JSON_FIELD_OBJECT, &inner);
            AddProperty("list", JSON_FIELD_ARRAY, &list);
            AddProperty("numbers", JSON_FIELD_ARRAY, &numbers);
        }
    };
    // Rows must be valid for the library, or the parse below fails the test. The library keeps the
    // last of two equal keys, so the repeated "list" has to end with one element, although reading
    // an array twice otherwise appends. The string "]}" inside the unknown key must not end the
    // skipping early.
    const char* texts[] = {
        R"({"inner":{"s":"\u00e9\ud83d\ude00\/\\\"\b\f\n\r\t","ws":"\u4e2d","i":-0}})",
        R"({"inner":{"i64":9223372036854775807,"u64":18446744073709551615,"u":4294967295,"i":2147483647}})",
        R"({"inner":{"i64":-9223372036854775808,"i":-2147483648,"f":1e-3,"s":1.5e300,"ss":12345678901234}})",
        R"({"inner":{"i":3000000000,"u64":1.8e19,"s":true,"b":"x","f":-2.5E+2}})",
        R"({"inner":{"i":1},"inner":{"i":2},"list":[{"i":1},{"s":"a"}],"list":[{"i":3}]})",
        R"({"list":[{"i":1,"i":2},{}],"numbers":[1,-2,"3",4.9,true]} // trailing comment)",
        "/* lead */ {\"inner\" : { \"s\" :\n\"x\" } , \"numbers\":[ ] }",
        R"({"unknown":[1,{"a":[2,3]},"]}"],"inner":{"b":{"k":1}}})",
        R"(null)",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Nested ours;
        Nested theirs;
        bool ourResult = false, theirResult = false;
        std::string ourError, theirError;
        try {
            // Kept apart from the library's side, so that an error in one reader does not stop the
            // other and both results can be compared.
            ourResult = ours.FromJsonString(text);
        } catch (const JsonConversionError& e) {
            ourError = e.what();
        }
        Json::Value root;
        std::string errors;
        Json::CharReaderBuilder builder;
        builder["allowComments"] = true;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        ASSERT_TRUE(reader->parse(text, text + std::strlen(text), &root, &errors)) << errors;
        try {
            theirResult = theirs.FromJsonValue(root);
        } catch (const JsonConversionError& e) {
            theirError = e.what();
        }
        EXPECT_EQ(ourResult, theirResult);
        EXPECT_EQ(ourError, theirError);
        // Also compared after an error, so both readers must have stored the same members before
        // they gave up.
        EXPECT_EQ(ours.ToJsonString(), theirs.ToJsonString());
    }
}

// A reply body is one JSON text as a whole: white space and comments may
// follow it, nothing else.
TEST(JsonMapping, WholeTextReading) {
    struct Case {
        // A std::string because two rows hold a NUL: their explicit lengths, 15 and 8, keep it and
        // what follows, where a plain literal would end at it.
        std::string text;
        bool ok;
    } cases[] = {
        {R"({"i":1})", true},
        {"{\"i\":1}\r\n\t ", true},
        {"{\"i\":1} /* end */", true},
        {R"({"i":1}x)", false},
        {R"({"i":1} {"i":2})", false},
        {std::string("{\"i\":1}\0{\"i\":2}", 15), false},
        {std::string("{\"i\":1}\0", 8), false},
        {"", false},
        {"{\"i\":1} /* open", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AllTypes r;
        r.i = 7;
        // In {"i":1}x the first value is complete, yet i must stay 7, so the rest of the text has
        // to be checked before anything is stored.
        EXPECT_EQ(r.FromWholeJson(c.text), c.ok);
        EXPECT_EQ(r.i, c.ok ? 1 : 7) << "a refused text changes nothing";
    }
    // The older reading stops at a NUL and takes the first value.
    AllTypes lenient;
    // The length 15 takes in the NUL and "garbage", so it is the reading that stops at the NUL and
    // not the string.
    EXPECT_TRUE(lenient.FromJson(std::string("{\"i\":4}\0garbage", 15)));
    EXPECT_EQ(lenient.i, 4);
}

TEST(JsonMapping, MovedRecordsKeepTheirMembers) {
    AllTypes a;
    a.i = 5;
    a.s = "five";
    a.AddExcludeKey("u");
    // A move has to bind b to its own members just as a copy does; taking over the bindings of a
    // would leave b writing the members of a.
    AllTypes b(std::move(a));
    EXPECT_EQ(b.ToQueryString().find("u="), std::string::npos) << "filters move with the record";
    EXPECT_NE(b.ToQueryString().find("i=5"), std::string::npos);
    AllTypes c;
    c = std::move(b);
    // Reading after two moves shows that values land in c itself.
    ASSERT_TRUE(c.FromJson(std::string(R"({"i":6,"s":"six"})")));
    EXPECT_EQ(c.i, 6);
    EXPECT_EQ(c.s, "six");
    // An array reads its elements in place and keeps those before a refusal.
    ArrayStruct<AllTypes> list;
    // The third element is no object, so reading stops there with false: 1 and 2 stay, and 4 is
    // not reached.
    EXPECT_FALSE(list.FromJson(std::string(R"([{"i":1},{"i":2},3,{"i":4}])")));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].i, 2);
    // Reading appends to what the list holds: the two elements from before and the new 9 make
    // three, and the element that throws is dropped.
    EXPECT_THROW(list.FromJson(std::string(R"([{"i":9},{"u":-1}])")), JsonConversionError);
    ASSERT_EQ(list.size(), 3u) << "the element whose conversion failed is not kept";
    EXPECT_EQ(list[2].i, 9);
}

TEST(JsonMapping, WideJsonHelpers) {
    Json::Value obj;
    obj["键"] = "值";
    obj["n"] = 12;
    EXPECT_EQ(JsonAsWString(JsonMemberW(obj, L"键")), L"值");
    // A number is given as its text, as for the string members of a record.
    EXPECT_EQ(JsonAsWString(JsonMemberW(obj, L"n")), L"12");
    EXPECT_TRUE(JsonMemberW(obj, L"missing").isNull());
    // Looking up a key in a plain number gives null here, where the library's own operator[]
    // reports an error, so callers need not check the kind first.
    EXPECT_TRUE(JsonMemberW(Json::Value(5), L"n").isNull());
    EXPECT_EQ(JsonFromWString(L"中").asString(), "中");
}
