/*
 * Checks page number, page header, margin and watermark templates: their defaults, the JSON they
 * read and write, and their query text. A record is filled by its defaults or by FromJson, then
 * its members and written text are compared. Float and integer members follow different rules for
 * text in place of a number: a float margin throws, while an integer member keeps what it held.
 * Local members and excluded keys must stay out of the written JSON.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/records/templaterecords.h"
#include "tests/common/recordtesthelpers.h"

using recordtest::ExpectRoundTrip;
using recordtest::Parse;

TEST(TemplateRecords, DefaultPageNumberTemplate) {
    _HostPageNumInfo t;
    Json::Value v = Parse(t.ToJsonString());
    EXPECT_EQ(v["font"].asString(), "宋体");
    EXPECT_EQ(v["fontSize"].asInt(), 12);
    EXPECT_EQ(v["fontColor"].asString(), "#000000");
    EXPECT_EQ(v["startPage"].asInt(), 1);
    EXPECT_EQ(v["scopeStart"].asInt(), -1);
    EXPECT_EQ(v["scopeEnd"].asInt(), -1);
    EXPECT_EQ(v["position"].asString(), "21");
    // Margins are JSON reals holding the float values exactly.
    struct {
        const char* key;
        float value;
    } margins[] = {
        {"marginTop", 1.27f}, {"marginLeft", 2.54f}, {"marginRight", 1.27f}, {"marginBottom", 2.54f}};
    // 1.27f widened to double is about 1.26999998, not 1.27, so the expected value is widened from
    // the float instead of being written as a double. The six decimals of the query text still
    // show 1.270000.
    for (const auto& m : margins) {
        ASSERT_TRUE(v[m.key].isDouble()) << m.key;
        EXPECT_EQ(v[m.key].asDouble(), static_cast<double>(m.value)) << m.key;
    }
    // Query text: margins top, left, right, bottom with six decimals.
    EXPECT_EQ(
        t.ToQueryString(),
        "id=0&pageNumName=&pageHeaderName=&pageFooterName=&style=&font=宋体&fontSize=12&fontColor=#000000"
        "&startPage=1&scopeStart=-1&scopeEnd=-1&position=21&marginTop=1.270000&marginLeft=2.540000"
        "&marginRight=1.270000&marginBottom=2.540000&userId=0&textLeft=&textCenter=&textRight=");
}

TEST(TemplateRecords, PageHeaderTemplateReadsAndWritesBack) {
    // These margins are exact in binary, so passing through float does not change them. scopeStart
    // 3 above scopeEnd 2 shows that the range is taken as given, without swapping or correcting.
    _HostPageNumInfo t =
        ExpectRoundTrip<_HostPageNumInfo>(R"({"font":"黑体","fontColor":"#FF0000","fontSize":10,
        "id":31,"marginBottom":2.5,"marginLeft":1.0,"marginRight":0.5,"marginTop":3.0,"pageFooterName":"",
        "pageHeaderName":"页眉一","pageNumName":"","position":"11","scopeEnd":2,"scopeStart":3,"startPage":1,
        "style":"","textCenter":"中","textLeft":"左","textRight":"右","userId":8})");
    EXPECT_EQ(t.pageHeaderName, L"页眉一");
    EXPECT_EQ(t.marginTop, 3.0f);
    EXPECT_EQ(t.marginLeft, 1.0f);
    EXPECT_EQ(t.scopeStart, 3);
    EXPECT_EQ(t.textRight, L"右");
}

TEST(TemplateRecords, MarginConversions) {
    struct {
        const char* json;
        float want;  // marginLeft after the read; it starts at 99
        bool throws;
    } cases[] = {
        {R"({"marginLeft":2})", 2.0f, false},    {R"({"marginLeft":1.5})", 1.5f, false},
        {R"({"marginLeft":true})", 1.0f, false}, {R"({})", 0.0f, false},  // absent resets to 0
        {R"({"marginLeft":"2"})", 99.0f, true},
    };
    for (const auto& c : cases) {
        _HostMarginTemplateInfo m;
        // 99 is the result of no conversion here, so it marks a margin that was never stored: an
        // absent key overwrites it with 0, while the text "2" throws and leaves 99.
        m.marginLeft = 99.0f;
        if (c.throws) {
            try {
                m.FromJson(std::string(c.json));
                ADD_FAILURE() << "no conversion error for " << c.json;
            } catch (const JsonConversionError& e) {
                EXPECT_STREQ(e.what(), "Type is not convertible to float");
            }
        } else {
            EXPECT_TRUE(m.FromJson(std::string(c.json))) << c.json;
        }
        EXPECT_EQ(m.marginLeft, c.want) << c.json;
    }
}

TEST(TemplateRecords, MarginTemplate) {
    _HostMarginTemplateInfo m = ExpectRoundTrip<_HostMarginTemplateInfo>(
        R"({"id":5,"marginBottom":1.25,"marginLeft":2.5,"marginName":"窄边距","marginRight":0.5,"marginTop":0.75})");
    EXPECT_EQ(m.marginName, L"窄边距");
    EXPECT_EQ(m.ToQueryString(),
              "id=5&marginName=窄边距&marginTop=0.750000&marginLeft=2.500000&marginRight=0.500000"
              "&marginBottom=1.250000");
    // A name check of a template without an id leaves the id out, on a copy.
    _HostMarginTemplateInfo check = m;
    // The exclusion belongs to the record it was added to, so the original must still write its
    // id.
    check.AddExcludeKey("id");
    EXPECT_FALSE(Parse(check.ToJsonString()).isMember("id"));
    EXPECT_TRUE(Parse(m.ToJsonString()).isMember("id"));
}

TEST(TemplateRecords, WatermarkKeepsItsLocalImageFile) {
    const std::string json = R"({"direction":45,"docId":"d-1","id":3,"imageSize":80,
        "imageUrl":"https://example.invalid/w.png","text":"机密文件","textFont":"宋体","textFontColor":"000000",
        "textFontSize":24,"tiling":"1","transparency":50,"userId":8,"watermarkName":"机密","watermarkType":"text"})";
    _HostWaterMarkInfo w = ExpectRoundTrip<_HostWaterMarkInfo>(json);
    EXPECT_EQ(w.text, L"机密文件");
    EXPECT_EQ(w.transparency, 50);
    EXPECT_EQ(w.direction, 45);

    w.imagePath = L"/home/u/.local/share/zarixprinter/Advance/w.png";
    // The second read goes into a filled record, where a read that reset unmapped members would
    // lose the path.
    ASSERT_TRUE(w.FromJson(json));
    EXPECT_EQ(w.imagePath, L"/home/u/.local/share/zarixprinter/Advance/w.png") << "reading leaves it";
    EXPECT_FALSE(Parse(w.ToJsonString()).isMember("imagePath"));

    _HostWaterMarkInfo copy = w;
    EXPECT_EQ(copy.imagePath, w.imagePath);
    _HostWaterMarkInfo moved = std::move(copy);
    EXPECT_EQ(moved.imagePath, w.imagePath);
    EXPECT_EQ(Parse(moved.ToJsonString())["text"].asString(), "机密文件");

    // Integer members are read from JSON integers only.
    _HostWaterMarkInfo s;
    // Starting from 7 shows that the text "24" was neither converted nor replaced by 0. The read
    // still returns true, so the skipped value goes unreported to the caller.
    s.textFontSize = 7;
    ASSERT_TRUE(s.FromJson(std::string(R"({"textFontSize":"24"})")));
    EXPECT_EQ(s.textFontSize, 7);
}
