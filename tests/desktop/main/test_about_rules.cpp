// The about dialog's rules without a window: routes, the version line, the
// pages of the links and what each action leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "desktop/main/aboutpresenter.h"

namespace {

// Checks the about dialog's decisions as a chain of plain calls. A control's event and name go
// through the route table to an action, and the presenter turns that action into an address for
// its opener callback and an answer whether the dialog stays. The opener here only records
// addresses, so no browser starts. Expected addresses are built from the same build settings the
// rules read, so the checks hold for whatever hosts are configured.
TEST(AboutRules, EachControlHasItsRouteAndNothingElseRoutes) {
    struct Case {
        int event;
        const wchar_t* sender;
        bool routed;
        AboutAction action;
    } cases[] = {
        {kEventCommand, L"btn_close", true, AboutAction::Close},
        {kEventCommand, L"btn_official", true, AboutAction::OpenOfficial},
        {kEventCommand, L"license", true, AboutAction::OpenLicense},
        {kEventCommand, L"privacy", true, AboutAction::OpenPrivacy},
        {kEventCommand, L"version", false, AboutAction::Close},
        {kEventHover, L"license", false, AboutAction::Close},
    };
    for (const Case& c : cases) {
        const Route<AboutAction>* r = AboutRoutes().Find(c.event, c.sender);
        ASSERT_EQ(r != nullptr, c.routed) << WideToUtf8(c.sender);
        if (r) {
            // Rows that must not route carry Close only to fill the column; it is not compared,
            // because r is null there.
            EXPECT_EQ(r->action, c.action) << WideToUtf8(c.sender);
        }
    }
    EXPECT_EQ(AboutRoutes().Duplicate(), nullptr);
}

TEST(AboutRules, TheVersionLineFillsTheFirstPlaceOnlyAndToleratesAMissingVersion) {
    struct Case {
        const char* label;
        std::wstring format, version, line;
    } cases[] = {
        {"source", L"Current version :v%s", L"1.0.0.0", L"Current version :v1.0.0.0"},
        {"Chinese", L"当前版本：v%s", L"2.3.4.5", L"当前版本：v2.3.4.5"},
        {"no version block", L"Current version :v%s", L"", L"Current version :v"},
        {"a translation without the place", L"Version", L"1.0.0.0", L"Version"},
        {"conversions of a translation stay text", L"v%s %d %n", L"1.2", L"v1.2 %d %n"},
        {"only the first place", L"%s/%s", L"7", L"7/%s"},
    };
    // The version goes in as text, not through a formatter. With "v%s %d %n" and "1.2" only %s
    // gives way; %d and %n, which a formatter would try to match with arguments that were not
    // passed, stay as written.
    for (const Case& c : cases) EXPECT_EQ(AboutVersionLine(c.format, c.version), c.line) << c.label;
}

TEST(AboutRules, LinksOpenTheirPagesEachTimeAndLeaveTheDialogOpenCloseEndsIt) {
    std::vector<std::wstring> opened;
    CAboutPresenter presenter([&](const std::wstring& url) { opened.push_back(url); });
    const std::wstring licence = L"https://" + Utf8ToWide(BuildSettings::Get("licenceHost"));
    struct Case {
        AboutAction action;
        std::wstring page;
    } cases[] = {
        {AboutAction::OpenOfficial, licence + L"/dayin/"},
        {AboutAction::OpenLicense, licence + L"/agreement/zarixlicence.html"},
        {AboutAction::OpenPrivacy,
         L"https://" + Utf8ToWide(BuildSettings::Get("privacyHost")) + L"/agreement/zarixprivacy.html"},
    };
    for (const Case& c : cases) {
        for (int click = 1; click <= 2; ++click) {
            // Emptied before each click, so the comparison demands exactly one address per click;
            // the second click would fail if a page opened only the first time.
            opened.clear();
            EXPECT_EQ(presenter.Run(c.action), CAboutPresenter::After::StayOpen);
            EXPECT_EQ(opened, std::vector<std::wstring>{c.page}) << "click " << click;
        }
    }
    opened.clear();
    EXPECT_EQ(presenter.Run(AboutAction::Close), CAboutPresenter::After::End);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(AboutOfficialText(), Utf8ToWide(BuildSettings::Get("licenceHost")) + L"/dayin/");
}

}  // namespace
