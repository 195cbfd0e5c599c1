// The rules of the main window's small dialogs without a window: their
// routes, the add-success rows and answers, what the alarm dialog opens
// with, and the filled texts.
#include <gtest/gtest.h>

#include <string>

#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "desktop/main/mainpanels.h"
#include "desktop/window/dialogrules.h"
#include "desktop/window/windowkit.h"

namespace {

// Compares the decisions behind the small dialogs with tables of input and expected result. The
// route checks share this template, which looks up an event and sender and compares the action
// only when a route is found, so the action passed for an unrouted pair is a filler. The other
// tests fill a record, flags or a command id, call one rule and compare what it returns. Web
// addresses are expected on hosts taken from the build settings.
template <class Action>
void ExpectRoute(const RouteTable<Action>& table, int event, const wchar_t* sender, bool routed,
                 Action action) {
    const Route<Action>* r = table.Find(event, sender);
    // A fatal failure here returns only from this helper. The calling test goes on with its next
    // pair, so one wrong route does not hide the others.
    ASSERT_EQ(r != nullptr, routed) << WideToUtf8(sender);
    if (r) {
        EXPECT_EQ(r->action, action) << WideToUtf8(sender);
    }
}

TEST(DialogRules, EachDialogRoutesItsButtonsAndNothingElse) {
    using D = DeleteAction;
    ExpectRoute(DeleteRoutes(), kEventCommand, L"btn_close", true, D::Keep);
    ExpectRoute(DeleteRoutes(), kEventCommand, L"btn_ok", true, D::Delete);
    ExpectRoute(DeleteRoutes(), kEventCommand, L"print_name", false, D::Keep);
    // The event is part of the key: the button that deletes on a command does nothing when
    // hovered.
    ExpectRoute(DeleteRoutes(), kEventHover, L"btn_ok", false, D::Keep);
    EXPECT_EQ(DeleteRoutes().Duplicate(), nullptr);

    using S = AddSuccessAction;
    ExpectRoute(AddSuccessRoutes(), kEventCommand, L"btn_close", true, S::Close);
    ExpectRoute(AddSuccessRoutes(), kEventCommand, L"btn_cancel", true, S::Close);
    ExpectRoute(AddSuccessRoutes(), kEventCommand, L"btn_ok", true, S::SetNow);
    ExpectRoute(AddSuccessRoutes(), kEventCommand, L"btn_share", true, S::Share);
    ExpectRoute(AddSuccessRoutes(), kEventCommand, L"text", false, S::Close);
    EXPECT_EQ(AddSuccessRoutes().Duplicate(), nullptr);

    using A = AlarmAction;
    ExpectRoute(AlarmRoutes(), kEventCommand, L"btn_close", true, A::Close);
    ExpectRoute(AlarmRoutes(), kEventCommand, L"btn_cancel", true, A::Close);
    ExpectRoute(AlarmRoutes(), kEventCommand, L"btn_ok", true, A::Apply);
    // The radio buttons only change the choice; OK sends it.
    ExpectRoute(AlarmRoutes(), kEventCommand, L"radio_open", false, A::Close);
    ExpectRoute(AlarmRoutes(), kEventStateChanged, L"radio_close", false, A::Close);
    EXPECT_EQ(AlarmRoutes().Duplicate(), nullptr);

    ExpectRoute(PhonePrintRoutes(), kEventCommand, L"btn_close", true, PhonePrintAction::Close);
    ExpectRoute(PhonePrintRoutes(), kEventCommand, L"qrcode", false, PhonePrintAction::Close);
    EXPECT_EQ(PhonePrintRoutes().Duplicate(), nullptr);
}

// The enterprise row needs both flags. A company flag with nobody signed in still gives the normal
// row, and in each case exactly one of the two rows is shown.
TEST(DialogRules, AddSuccessShowsTheRowOfTheAccountAndAnswersTheChoice) {
    const struct {
        const char* label;
        bool signedIn, company, cloudRow, normalRow;
    } rows[] = {
        {"personal", true, false, false, true},
        {"enterprise", true, true, true, false},
        {"nobody signed in (a stale role)", false, true, false, true},
        {"nobody", false, false, false, true},
    };
    for (const auto& c : rows) {
        const AddSuccessRows r = AddSuccessRowsFor(c.signedIn, c.company);
        EXPECT_EQ(r.cloudRow, c.cloudRow) << c.label;
        EXPECT_EQ(r.normalRow, c.normalRow) << c.label;
    }
    const struct {
        AddSuccessAction action;
        int endCode;
        bool share;
    } choices[] = {
        {AddSuccessAction::SetNow, kEndOk, false},
        {AddSuccessAction::Share, kEndOk, true},
        {AddSuccessAction::Close, kEndCancel, false},
    };
    for (const auto& c : choices) {
        // SetNow and Share both end with kEndOk, so the share flag is what tells them apart; a
        // caller that looked at the end code alone would mix them up.
        const AddSuccessChoice got = AddSuccessChoiceOf(c.action);
        EXPECT_EQ(got.endCode, c.endCode) << static_cast<int>(c.action);
        EXPECT_EQ(got.share, c.share) << static_cast<int>(c.action);
    }
}

// The alias is the name unless it is empty, which gives "HP-1". The icon combines the status with
// priceListId, where 0 is free and 3 or 7 is paying. The code is missing when a company account is
// signed in, and the height goes with it: 499 with the code, 336 without.
TEST(DialogRules, TheAlarmDialogOpensWithThePrintersStateAndTheAccountsCode) {
    const struct {
        const char* label;
        const wchar_t *alias, *status, *alarm;
        int64_t price;
        bool signedIn, company;
        const wchar_t* name;
        const wchar_t* skin;
        bool open, code;
        int height;
    } cases[] = {
        {"online, free, enabled, personal", L"Office", L"online", L"enabled", 0, true, false, L"Office",
         L"skin_printer_ico_line", true, true, 499},
        {"letter case of the status", L"", L"online", L"ENABLED", 3, true, false, L"HP-1",
         L"skin_printer_pay_ico_line", true, true, 499},
        {"offline, paying, disabled, enterprise", L"", L"offline", L"disabled", 7, true, true, L"HP-1",
         L"skin_printer_pay_ico", false, false, 336},
        {"no status is off", L"Desk", L"", L"", 0, true, true, L"Desk", L"skin_printer_offline_ico", false,
         false, 336},
        {"another word is off", L"Desk", L"online", L"enable", 0, false, true, L"Desk",
         L"skin_printer_ico_line", false, true, 499},
    };
    for (const auto& c : cases) {
        _HostPrinterInfo p;
        p.equipmentName = L"HP-1";
        p.equipmentAlias = c.alias;
        p.equipmentStatus = c.status;
        p.alarmStatus = c.alarm;
        p.priceListId = c.price;
        const AlarmOpening o = AlarmOpeningOf(p, c.signedIn, c.company);
        EXPECT_EQ(o.name.str(), c.name) << c.label;
        EXPECT_STREQ(o.iconSkin, c.skin) << c.label;
        EXPECT_EQ(o.openChecked, c.open) << c.label;
        EXPECT_EQ(o.qrCode, c.code) << c.label;
        EXPECT_EQ(o.heightDp, c.height) << c.label;
    }
    // These are the words the table above feeds in as alarmStatus, so what the choice is turned
    // into and what the dialog opens with have to change together.
    EXPECT_EQ(AlarmStatusOf(true).str(), L"enabled");
    EXPECT_EQ(AlarmStatusOf(false).str(), L"disabled");
}

// The text put in is not searched again: filling "Delete [%s] %s %n" with "%d" leaves a literal %d
// in the brackets. FillFirstNumber replaces %d and passes over %s, so the two functions cannot
// stand in for each other. A text without the place comes back unchanged.
TEST(DialogRules, FilledTextsTakeTheFirstPlaceOnlyAndNeverFormat) {
    EXPECT_EQ(FillFirst(L"删除[%s]", L"HP & Co"), L"删除[HP & Co]");
    EXPECT_EQ(FillFirst(L"Delete [%s] %s %n", L"%d"), L"Delete [%d] %s %n");
    EXPECT_EQ(FillFirst(L"Delete", L"x"), L"Delete");
    EXPECT_EQ(FillFirstNumber(L"成功添加%d台打印机", 3), L"成功添加3台打印机");
    EXPECT_EQ(FillFirstNumber(L"%d of %d", 12), L"12 of %d");
    EXPECT_EQ(FillFirstNumber(L"%s printers", 2), L"%s printers");
}

// With no paper sizes the summary starts at the sides, without a leading separator. The same
// record is then extended: ids 9 and 11 put "A4/A5" in front, and colour joins black and white
// while the earlier flags still count.
TEST(DialogRules, ThePrinterSummaryNamesPapersSidesAndColours) {
    _HostPrinterInfo p;
    p.supportDouble = 1;
    p.supportSingle = 1;
    p.supportBlackWhite = 1;
    EXPECT_EQ(PrinterSummaryOf(p).str(), L"单/双面 | 黑白");
    p.paperSizeIds = {9, 11};
    p.supportColor = 1;
    EXPECT_EQ(PrinterSummaryOf(p).str(), L"A4/A5 | 单/双面 | 黑白/彩色");
}

TEST(DialogRules, MenuPagesAreHttpsPagesOnTheCloudsOwnHosts) {
    // The path is appended as it stands, so it has to start with a slash and be encoded already.
    const auto on = [](const char* key, const char* path) {
        return "https://" + BuildSettings::Get(key) + path;
    };
    const struct {
        const char* label;
        int command;
        bool enterprise;
        std::string page;
    } cases[] = {
        {"account centre", kUserCmdCenter, false, on("accountHost", "/userCenter")},
        {"enterprise home", kUserCmdCenter, true, on("enterpriseHost", "/work/home")},
        {"web site", kUserCmdWeb, false, on("webHost", "/")},
        {"enterprise printers", kUserCmdWeb, true, on("enterpriseHost", "/work/printer?")},
        // The messenger's desktop link has no handler here: its web page.
        {"customer service", kSettingCmdContact, false, on("webHost", "/service/contact")},
        {"operating guide", kSettingCmdGuide, false, on("webHost", "/dayin/help")},
        {"feedback has its own page", kSettingCmdFeedback, false, ""},
        {"sign-out opens nothing", kUserCmdLogout, false, ""},
        {"phone print opens a dialog", kUserCmdPhonePrint, true, ""},
    };
    // An empty string is the answer for a command that opens no web page, so callers have to tell
    // it from an address.
    for (const auto& c : cases) EXPECT_EQ(MenuPageOf(c.command, c.enterprise), c.page) << c.label;

    // The feedback page carries the installation's values, each encoded so
    // that none can end its parameter or add one.
    EXPECT_EQ(
        FeedbackPageOf(WebPageParams{L"A1", L"ZarixPrinter", L"u-1"}, L"2.1.0.5"),
        on("webHost", "/feedback?agent=A1&md=menu&productname=ZarixPrinter&productversion=2.1.0.5&uuid=u-1"));
    // Left as it is, "a&md=x" would end the agent and add a second md; as a%26md%3Dx it stays one
    // value. A bare # would start the fragment and cut the uuid short. The non-ASCII character
    // becomes its three UTF-8 bytes, and the space %20 rather than a plus sign.
    EXPECT_EQ(FeedbackPageOf(WebPageParams{L"a&md=x", L"名 p", L"u#1"}, L"1"),
              on("webHost",
                 "/feedback?agent=a%26md%3Dx&md=menu&productname=%E5%90%8D%20p&productversion=1&uuid=u%231"));

    // The help links of the main window's pages.
    EXPECT_EQ(HelpPageOf(L"btn_solution"), on("webHost", "/dayin/help_a/111.html"));
    EXPECT_EQ(HelpPageOf(L"btn_how_add"), on("webHost", "/install"));
    EXPECT_EQ(HelpPageOf(L"btn_how_print"), on("webHost", "/dayin/help_a/112.html"));
    EXPECT_EQ(HelpPageOf(L"btn_how_share"), on("webHost", "/dayin/help_p3319.html"));
    // A control without a help page gives an empty address, not a default page.
    EXPECT_EQ(HelpPageOf(L"btn_more"), "");
}

}  // namespace
