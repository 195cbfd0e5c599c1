/*
 * Checks translation lookup against small language packs written to the temporary directory, and
 * against the pack in the source tree. A lookup tries the given context, then the unnamed global
 * one, and finally returns the source text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/soui/core/stranslator.h"

namespace {

// The unnamed stream is destroyed at the end of its statement, so the text is flushed and the file
// closed before a caller loads it.
std::string WriteTemp(const std::string& name, const std::string& text) {
    std::string path = testing::TempDir() + name;
    std::ofstream(path) << text;
    return path;
}

}  // namespace

TEST(Translator, LooksUpByContextThenGlobalAndKeepsUnknownText) {
    std::string path = WriteTemp("lang.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<language name="cn">
  <context name=""><item src="OK" dst="确定"/></context>
  <context name="main"><item src="Print" dst="打印"/><item src="OK" dst="好"/></context>
</language>)");
    SOUI::STranslator tr;
    ASSERT_TRUE(tr.LoadFromFile(path));
    EXPECT_EQ(tr.Name(), L"cn");
    EXPECT_EQ(tr.tr(L"Print", L"main"), L"打印");
    EXPECT_EQ(tr.tr(L"OK", L"main"), L"好");
    EXPECT_EQ(tr.tr(L"OK", L"other"), L"确定");
    // "Print" exists only in "main"; other named contexts are not searched.
    EXPECT_EQ(tr.tr(L"Print", L"other"), L"Print");
    EXPECT_EQ(tr.tr(L"Unknown text"), L"Unknown text");

    EXPECT_EQ(SOUI::TR(L"Print", L"main"), L"Print");  // nothing installed yet
    SOUI::SetTranslator(&tr);
    EXPECT_EQ(SOUI::TR(L"Print", L"main"), L"打印");
    // tr is a local, so its address is withdrawn before it is destroyed.
    SOUI::SetTranslator(nullptr);
}

TEST(Translator, BadPackLeavesPreviousContents) {
    SOUI::STranslator tr;
    ASSERT_TRUE(tr.LoadFromFile(WriteTemp(
        "good.xml", R"(<language><context name="main"><item src="a" dst="甲"/></context></language>)")));
    EXPECT_FALSE(tr.LoadFromFile(WriteTemp("broken.xml", "<language><context")));
    EXPECT_FALSE(tr.LoadFromFile(WriteTemp("wrongroot.xml", "<other/>")));
    EXPECT_FALSE(tr.LoadFromFile(testing::TempDir() + "does-not-exist.xml"));
    // All three failed loads must leave the first pack's entry readable.
    EXPECT_EQ(tr.tr(L"a", L"main"), L"甲");
}

TEST(Translator, ShippedLanguagePackLoads) {
    const char* src = std::getenv("ZARIX_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    SOUI::STranslator tr;
    ASSERT_TRUE(tr.LoadFromFile(std::string(src) + "/resources/translation/lang_cn.xml"));
    EXPECT_EQ(tr.tr(L"Printing succeeded", L"main"), L"打印成功");
}
