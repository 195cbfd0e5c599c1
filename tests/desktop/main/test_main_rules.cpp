// The desktop program's rules that need no window: the hand-over payload,
// the page-state table, the routing table and the decisions on pushed
// messages and printer lists.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "desktop/main/handover.h"
#include "desktop/main/maindlg.h"
#include "desktop/main/mainpages.h"

namespace {

TEST(HandOver, PayloadOfOneArgumentIsTheArgumentAndOfSeveralAListOfLines) {
    EXPECT_EQ(BuildHandOverPayload({}), std::string(1, '\0'));
    EXPECT_EQ(BuildHandOverPayload({"\"/tmp/a b.pdf\""}), std::string("\"/tmp/a b.pdf\"") + '\0');
    EXPECT_EQ(BuildHandOverPayload({"-hide", "/tmp/a.pdf"}), std::string("-hide\r\n/tmp/a.pdf\r\n") + '\0');
}

TEST(HandOver, TheReceiverDecidesByTheTextAndRefusesWhatItCannotBound) {
    struct Case {
        std::string payload;
        HandOverAction action;
    };
    const std::vector<Case> cases = {
        {std::string(1, '\0'), HandOverAction::Activate},
        {std::string("-HIDE") + '\0', HandOverAction::Nothing},
        {std::string("-verysilent") + '\0', HandOverAction::Nothing},
        {std::string("-Close") + '\0', HandOverAction::Quit},
        {std::string("-hide\r\n/tmp/a.pdf\r\n") + '\0', HandOverAction::Files},
        {std::string("/tmp/é.pdf") + '\0', HandOverAction::Files},
        {"", HandOverAction::Refused},
        {"no terminator", HandOverAction::Refused},
        {std::string("\xff\xfe") + '\0', HandOverAction::Refused},
        {std::string(kMaxHandOverBytes - 1, 'a') + '\0', HandOverAction::Files},
        {std::string(kMaxHandOverBytes, 'a') + '\0', HandOverAction::Refused},
    };
    for (const Case& c : cases) {
        SOUI::SStringW text;
        EXPECT_EQ(DecideHandOver(c.payload, &text), c.action) << c.payload.substr(0, 40);
    }
    SOUI::SStringW text;
    ASSERT_EQ(DecideHandOver(std::string("/tmp/é.pdf") + '\0' + "junk", &text), HandOverAction::Files);
    EXPECT_EQ(text.str(), L"/tmp/é.pdf") << "the text ends at the first zero byte";
}

TEST(PageStates, EachStateShowsItsPanelsAndColoursTheTitleBar) {
    struct Case {
        int state;
        std::set<std::wstring> shown;
        bool addEnabled;
        bool dark;
        std::wstring margin;
    };
    const std::vector<Case> cases = {
        {0, {L"printer_panel", L"scan_printer_panel", L"btn_add", L"btn_login"}, false, true, L"0,0,0,0"},
        {1, {L"printer_panel", L"none_printer_panel", L"btn_rescan", L"btn_login"}, false, false, L"0,0,0,0"},
        {2, {L"printer_panel", L"add_printer_panel", L"btn_add", L"btn_login"}, true, false, L"0,0,0,0"},
        {3, {L"loading_panel", L"btn_login"}, false, true, L"0,0,0,0"},
        {4, {L"print_panel", L"max_restore_panel"}, false, false, L"10,10,10,10"},
        {9, {L"loading_panel", L"btn_login"}, false, true, L"0,0,0,0"},
    };
    for (const Case& c : cases) {
        const PageStateView view = ViewOfPageState(c.state);
        std::set<std::wstring> shown;
        for (const auto& [name, visible] : view.visible)
            if (visible) shown.insert(name);
        EXPECT_EQ(shown, c.shown) << c.state;
        EXPECT_EQ(view.addEnabled, c.addEnabled) << c.state;
        EXPECT_EQ(view.hostMargin, c.margin) << c.state;
        for (const ControlAttribute& a : view.titleBar) {
            if (std::wstring(a.control) == L"btn_close" && std::wstring(a.attribute) == L"skin") {
                EXPECT_EQ(a.value, c.dark ? L"skin_close" : L"skin_close_gray") << c.state;
            }
            if (std::wstring(a.control) == L"title") {
                EXPECT_EQ(a.value, c.dark ? L"#ffffff" : L"#666666") << c.state;
            }
        }
    }
}

TEST(Routes, EveryEventHasOneRouteAndUnknownOnesGoBack) {
    std::set<std::pair<int, std::wstring>> seen;
    for (const MainRoute& r : MainRoutes()) {
        EXPECT_TRUE(seen.insert({r.event, r.sender}).second) << r.event << " twice";
        EXPECT_EQ(FindMainRoute(r.event, r.sender), &r);
    }
    EXPECT_EQ(FindMainRoute(kEventCommand, L"btn_close")->action, MainAction::Close);
    EXPECT_EQ(FindMainRoute(kEventCommand, L"btn_drag")->action, MainAction::AddPrint);
    // Signed in, the title bar's photo, name and arrow are the way to the
    // user menu (and so to signing out) on every page.
    EXPECT_EQ(FindMainRoute(kEventCommand, L"btn_user")->action, MainAction::Login);
    EXPECT_EQ(FindMainRoute(kEventSelChanging, L"mclv_share_list")->action, MainAction::KeepSelection);
    EXPECT_EQ(FindMainRoute(kEventCommand, L"no_such_control"), nullptr);
    EXPECT_EQ(FindMainRoute(kEventCommand, L""), nullptr);
    EXPECT_EQ(FindMainRoute(kEventKillFocus, L"btn_close"), nullptr) << "the event id counts too";
    EXPECT_STREQ(LeftBarPage(3), L"my_share_page");
    EXPECT_EQ(LeftBarPage(5), nullptr);
    EXPECT_EQ(LeftBarPage(-1), nullptr);
}

TEST(PushedMessages, TheIndicatorFollowsLoginHeartbeatAndClose) {
    SocketBoolReply yes;
    yes.code = 0;
    yes.data = true;
    SocketBoolReply no;
    no.code = 0;
    no.data = false;
    SocketBoolReply failed;
    failed.code = 30006;
    failed.data = true;
    EXPECT_EQ(IndicatorAfterMessage(SOCKET_ACTION_LOGIN, &yes), IndicatorChange::Connected);
    EXPECT_EQ(IndicatorAfterMessage(SOCKET_ACTION_HEART, &no), IndicatorChange::NotConnected);
    EXPECT_EQ(IndicatorAfterMessage(SOCKET_ACTION_LOGIN, &failed), IndicatorChange::NotConnected);
    EXPECT_EQ(IndicatorAfterMessage(SOCKET_ACTION_LOGIN, nullptr), IndicatorChange::Keep);
    EXPECT_EQ(IndicatorAfterMessage(SOCKET_ACTION_CLOSED, nullptr), IndicatorChange::NotConnected);
    EXPECT_EQ(IndicatorAfterMessage(SOCKET_ACTION_DEVICE_STATUS, &yes), IndicatorChange::Keep);
    EXPECT_EQ(IndicatorAfterMessage(SOCKET_ACTION_PRINT_STATUS, &no), IndicatorChange::Keep);
}

TEST(PrinterList, AnEmptyFirstListOfANonMemberScansThisComputer) {
    EXPECT_EQ(DecidePrinterList(false, false, true, false), PrinterListOutcome::Ignore);
    EXPECT_EQ(DecidePrinterList(true, true, true, false), PrinterListOutcome::ScanPage);
    EXPECT_EQ(DecidePrinterList(true, true, true, true), PrinterListOutcome::SignedInPanel);
    EXPECT_EQ(DecidePrinterList(true, true, false, false), PrinterListOutcome::SignedInPanel);
    EXPECT_EQ(DecidePrinterList(true, false, true, false), PrinterListOutcome::SignedInPanel);
}

}  // namespace
