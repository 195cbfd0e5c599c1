// GTK's own texts (file choosers, web view menus) follow the program's
// language: the environment a language sets for gettext, from the locales
// a session may have, and a GTK text translated on a real display.
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/soui/gtk/sgtkbackend.h"

using SOUI::SGtkBackend;

namespace {

// A missing variable gets a text of its own, so the table can expect it and std::string is never
// built from null.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "(unset)";
}

// Changes the environment of the whole process, so a value stays until the next Set or
// UseTextLanguage.
void Set(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

}  // namespace

TEST(GtkLanguage, MessagesLeaveTheCLocaleSoThatTheLanguageApplies) {
    const struct {
        const char* label;
        const char *lcAll, *lcMessages, *lang;
        const char *wantLcAll, *wantLcMessages;
    } rows[] = {
        {"a session in English keeps its locale", nullptr, nullptr, "en_US.UTF-8", "(unset)", "(unset)"},
        {"C gets C.UTF-8 messages", nullptr, nullptr, "C", "(unset)", "C.UTF-8"},
        {"nothing set", nullptr, nullptr, nullptr, "(unset)", "C.UTF-8"},
        {"LC_MESSAGES POSIX", nullptr, "POSIX", "en_US.UTF-8", "(unset)", "C.UTF-8"},
        {"LC_ALL C wins over LANG", "C", nullptr, "zh_CN.UTF-8", "C.UTF-8", "C.UTF-8"},
        {"LC_ALL in Chinese", "zh_CN.UTF-8", nullptr, nullptr, "zh_CN.UTF-8", "(unset)"},
    };
    // Each row sets all four variables, null meaning removed, so nothing UseTextLanguage wrote for
    // the row before leaks in. With LC_ALL "C" and LANG "zh_CN.UTF-8", LC_ALL decides, and both
    // message variables end as "C.UTF-8"; gettext ignores LANGUAGE in the plain C locale.
    for (const auto& row : rows) {
        Set("LC_ALL", row.lcAll);
        Set("LC_MESSAGES", row.lcMessages);
        Set("LANG", row.lang);
        Set("LANGUAGE", nullptr);
        SGtkBackend::UseTextLanguage("zh_CN");
        EXPECT_EQ(Env("LANGUAGE"), "zh_CN") << row.label;
        EXPECT_EQ(Env("LC_ALL"), row.wantLcAll) << row.label;
        EXPECT_EQ(Env("LC_MESSAGES"), row.wantLcMessages) << row.label;
    }
}

TEST(GtkLanguage, GtkTextsAreChineseInACLocaleSession) {
    Set("LC_ALL", nullptr);
    Set("LC_MESSAGES", nullptr);
    Set("LANG", "C");
    // Comes before Start, because GTK takes up the locale from the environment when it is
    // initialised.
    SGtkBackend::UseTextLanguage("zh_CN");
    ASSERT_TRUE(SGtkBackend::Start());
    // gettext answers the text it was asked for when it finds no translation, so without GTK's
    // Chinese catalogue this compares "_Cancel" and fails.
    EXPECT_STREQ(g_dgettext("gtk30", "_Cancel"), "取消(_C)");
    SGtkBackend::Stop();
}
