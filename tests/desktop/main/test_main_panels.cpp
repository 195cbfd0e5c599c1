// The main window's panel rules from tables: the title bar's name and id,
// the detail panel and the "more" menu by role and printer origin, the
// scope text, the rename rule, the queue's selection bar, the reprint
// refusals and the logout question.
#include <gtest/gtest.h>

#include "common/buildsettings.h"
#include "desktop/main/mainpanels.h"

namespace {

// Checks the rules that turn account, printer and job records into what the main window shows, and
// those that decide whether an advert is due and which page it may open. This helper builds a
// printer from the fields the rules look at, and the tables vary those fields together with the
// role. Most rules are checked by their return value alone; the rename rule also fills a string,
// and the reported-outcomes rule also edits the map it is given. The current time is passed in, so
// the advert checks do not depend on the clock.
_HostPrinterInfo Printer(const wchar_t* from, const wchar_t* useScope = L"", const wchar_t* qr = L"",
                         const wchar_t* alarm = L"") {
    _HostPrinterInfo p;
    p.equipmentName = L"HP";
    p.equipmentFrom = from;
    p.useScope = useScope;
    p.qrStatus = qr;
    p.alarmStatus = alarm;
    return p;
}

constexpr AccountRole kPersonal = AccountRole::Personal;
constexpr AccountRole kAdmin = AccountRole::EnterpriseAdmin;
constexpr AccountRole kMember = AccountRole::EnterpriseMember;

}  // namespace

// Being signed in is decisive: a company flag and "admin" left without a sign-in still give
// Personal. The role text counts only for a signed-in company account.
TEST(AccountPanel, RoleNameAndIdLine) {
    EXPECT_EQ(RoleOf(false, true, "admin"), kPersonal) << "nobody signed in";
    EXPECT_EQ(RoleOf(true, false, "admin"), kPersonal);
    EXPECT_EQ(RoleOf(true, true, "admin"), kAdmin);
    EXPECT_EQ(RoleOf(true, true, "member"), kMember);
    EXPECT_EQ(RoleOf(true, true, ""), kMember) << "any role but admin is a member";

    // Each ampersand is doubled because Windows text drawing takes a single one as the mark of a
    // shortcut letter and hides it. The two in "user&&" therefore become four.
    EXPECT_EQ(ShownUserName("New & Co", "u"), L"New && Co");
    EXPECT_EQ(ShownUserName("", "user&&"), L"user&&&&") << "the user name when there is no nickname";
    EXPECT_EQ(ShownUserName("\xe5\xbc\xa0\xe4\xb8\x89", "u"), L"\u5f20\u4e09");
    EXPECT_EQ(UserIdLine("10086"), L"ID:10086");
    EXPECT_EQ(UserIdLine(""), L"");

    EXPECT_TRUE(LeftBarHasShareEntry(kPersonal));
    EXPECT_FALSE(LeftBarHasShareEntry(kAdmin));
    EXPECT_FALSE(LeftBarHasShareEntry(kMember));
}

// equipmentFrom "1" is a printer joined from somebody else; "0" and "2" both count as the
// account's own. Ownership decides most panels, then the role narrows the result: sharing needs an
// own printer and a personal account, changing the scope an own printer and an admin. A personal
// account may edit a joined printer although its settings are disabled.
TEST(PrinterPage, DetailPanelByRoleAndOrigin) {
    struct Case {
        const char* label;
        const wchar_t* from;
        AccountRole role;
        bool own, share, from_, exception, editable, settings, scope;
    } cases[] = {
        // label            from   role       own    share  from   exc    edit   sett   scope
        {"owner personal", L"0", kPersonal, true, true, false, true, true, true, false},
        {"box personal", L"2", kPersonal, true, true, false, true, true, true, false},
        {"joined personal", L"1", kPersonal, false, false, true, false, true, false, false},
        {"enterprise admin", L"0", kAdmin, true, false, false, true, true, true, true},
        {"enterprise member", L"0", kMember, true, false, false, true, false, false, false},
        {"member, joined", L"1", kMember, false, false, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        const PrinterDetailView v = ViewOfPrinterDetail(Printer(c.from), c.role);
        SCOPED_TRACE(c.label);
        for (bool shown : {v.devPanel, v.ipPanel, v.scopePanel, v.qrcodePanel, v.fastCodePanel})
            EXPECT_EQ(shown, c.own);
        EXPECT_EQ(v.sharePanel, c.share);
        EXPECT_EQ(v.fromPanel, c.from_);
        EXPECT_EQ(v.exceptionPanel, c.exception);
        EXPECT_EQ(v.editable, c.editable);
        EXPECT_EQ(v.settingsEnabled, c.settings);
        EXPECT_EQ(v.scopeEnabled, c.scope);
    }
    // The alarm line follows alarmStatus in any case; its tip the account kind.
    EXPECT_STREQ(ViewOfPrinterDetail(Printer(L"0", L"", L"", L"ENABLED"), kPersonal).alarmText,
                 L"Exception reminder enabled");
    EXPECT_STREQ(ViewOfPrinterDetail(Printer(L"0", L"", L"", L"disabled"), kPersonal).alarmText,
                 L"Exception reminder not enabled");
    EXPECT_STREQ(ViewOfPrinterDetail(Printer(L"0"), kAdmin).alarmTip,
                 L"Send SMS reminder when the printer is abnormal");
}

// One useScope value reads differently by role: "4" is "Unlimited" for an admin, while for a
// personal account with the same "4" the text turns on qrStatus. Members get a dash even with a
// known value, and so does an admin with the unknown "9".
TEST(PrinterPage, ScopeTextAndMoreMenu) {
    struct ScopeCase {
        AccountRole role;
        const wchar_t* useScope;
        const wchar_t* qr;
        const wchar_t* text;
    } scopes[] = {
        {kMember, L"4", L"enabled", L"-"},
        {kAdmin, L"2", L"", L"Full use"},
        {kAdmin, L"3", L"", L"The specified member"},
        {kAdmin, L"4", L"", L"Unlimited"},
        {kAdmin, L"9", L"enabled", L"-"},
        {kPersonal, L"4", L"enabled", L"Scan code sharing"},
        {kPersonal, L"4", L"disabled", L"I use"},
    };
    for (const ScopeCase& c : scopes)
        EXPECT_STREQ(ScopeTextOf(Printer(L"0", c.useScope, c.qr), c.role), c.text) << c.useScope << c.qr;

    const MoreMenu own = MoreMenuFor(Printer(L"0"), kPersonal);
    EXPECT_TRUE(own.allowed && own.deleteItem && !own.unbindItem);
    const MoreMenu joined = MoreMenuFor(Printer(L"1"), kPersonal);
    EXPECT_TRUE(joined.allowed && !joined.deleteItem && joined.unbindItem);
    EXPECT_FALSE(MoreMenuFor(Printer(L"0"), kMember).allowed) << "members get the refusal toast";
    EXPECT_TRUE(MoreMenuFor(Printer(L"0"), kAdmin).allowed);
}

// Trimming comes before the comparison, so " HP " is Unchanged. The comparison keeps letter case,
// so "hp" is a real rename. The alias is filled for Rename and empty for the other outcomes, so
// the outcome has to be looked at first.
TEST(PrinterPage, RenameTrimsAndRefusesAnEmptyName) {
    struct Case {
        const wchar_t* typed;
        const wchar_t* current;
        RenameOutcome outcome;
        const wchar_t* alias;
    } cases[] = {
        {L"  Office  ", L"HP", RenameOutcome::Rename, L"Office"},
        {L" HP ", L"HP", RenameOutcome::Unchanged, L""},
        {L"hp", L"HP", RenameOutcome::Rename, L"hp"},
        {L"", L"HP", RenameOutcome::Refused, L""},
        {L"    ", L"HP", RenameOutcome::Refused, L""},
        {L"A & B", L"", RenameOutcome::Rename, L"A & B"},
    };
    for (const Case& c : cases) {
        std::wstring alias;
        EXPECT_EQ(DecideRename(c.typed, c.current, &alias), c.outcome) << c.typed;
        EXPECT_EQ(alias, c.alias) << c.typed;
    }
}

TEST(PrintQueuePage, SelectionBarCountersAndReprintRefusals) {
    // Everything counts as checked when selected plus excluded reaches the rows and at least one
    // is selected: 2 + 1 of 3 does, 0 + 2 of 2 does not. A job arriving after select-all makes it
    // 3 of 4 and clears the mark.
    struct Case {
        const char* label;
        size_t rows, selected, excluded;
        bool bar, all;
    } cases[] = {
        {"empty queue", 0, 0, 0, false, false},
        {"nothing selected", 3, 0, 0, false, false},
        {"some selected", 3, 2, 0, true, false},
        {"all selected", 3, 3, 0, true, true},
        {"all but the paid one", 3, 2, 1, true, true},
        {"only paid rows", 2, 0, 2, false, false},
        {"a new job after select-all", 4, 3, 0, true, false},
    };
    for (const Case& c : cases) {
        const QueueSelectionView v = ViewOfQueueSelection(c.rows, c.selected, c.excluded);
        EXPECT_EQ(v.batchBar, c.bar) << c.label;
        EXPECT_EQ(v.allChecked, c.all) << c.label;
    }

    std::vector<_HostPrinterInfo> printers(3);
    printers[0].equipmentStatus = L"online";
    printers[1].equipmentStatus = L"offline";
    printers[2].equipmentStatus = L"online";
    EXPECT_EQ(CountOnline(printers), 2);

    // A null answer means the reprint is allowed. Another user's id matters once the job has an
    // order number, and a traceless job is refused even to the user who owns it.
    _PrintInfo job;
    job.userId = L"7";
    EXPECT_EQ(ReprintRefusal(job, L"8"), nullptr) << "an unpaid job of anyone";
    job.orderNo = L"O-1";
    EXPECT_EQ(ReprintRefusal(job, L"7"), nullptr) << "the user's own paid job";
    EXPECT_STREQ(ReprintRefusal(job, L"8"), L"Please contact the merchant for operation");
    job.traceless = L"yes";
    EXPECT_STREQ(ReprintRefusal(job, L"7"), L"Traceless printing, reprinting is not supported");

    EXPECT_STREQ(LogoutQuestionFor(1).okButton, L"Exit and terminate the print job");
    EXPECT_STREQ(LogoutQuestionFor(0).okButton, L"Quit");
}

// A list the cloud answered before it took the final status that this
// window reported for a job: the row shows what was reported, and the
// report is kept until a list shows the job final or no longer holds it.
TEST(PrintQueuePage, ReportedOutcomesCoverAListFetchedBeforeThem) {
    struct Case {
        const char* label;
        const wchar_t* listed;    // the job's status in the list, null: not listed
        const wchar_t* reported;  // what this window reported, null: nothing
        const wchar_t* shown;     // the row's status, null: no row
        bool kept;                // the report stays for the next list
    } cases[] = {
        {"waiting, reported failed", L"0", L"3", L"3", true},
        {"printing, reported failed", L"1", L"3", L"3", true},
        {"printing, reported printed", L"1", L"2", nullptr, true},
        {"the cloud shows the failure itself", L"3", L"3", L"3", false},
        {"the cloud shows it printed", L"2", L"2", L"2", false},
        {"no longer listed", nullptr, L"3", nullptr, false},
        {"nothing reported", L"1", nullptr, L"1", false},
    };
    for (const Case& c : cases) {
        ArrayStruct<_PrintInfo> listed;
        _PrintInfo other;
        other.printNo = L"P-other";
        other.status = L"0";
        listed.push_back(other);
        if (c.listed) {
            _PrintInfo job;
            job.printNo = L"P-1";
            job.status = c.listed;
            job.statusDesc = L"from the list";
            listed.push_back(job);
        }
        std::map<SOUI::SStringW, ReportedOutcome> reported;
        if (c.reported) reported[L"P-1"] = ReportedOutcome{c.reported, L"Printing failed: offline"};
        // The map goes in by pointer because the call also drops reports that are settled. With
        // "1" listed and "2" reported the row disappears but the report stays, since the next list
        // may still say "1" and would bring the row back.
        const ArrayStruct<_PrintInfo> shown = QueueWithReportedOutcomes(listed, &reported);
        ASSERT_FALSE(shown.empty()) << c.label;
        EXPECT_EQ(shown[0].printNo.str(), L"P-other") << c.label;
        EXPECT_EQ(shown.size(), c.shown ? 2u : 1u) << c.label;
        if (c.shown && shown.size() == 2) {
            EXPECT_EQ(shown[1].status.str(), c.shown) << c.label;
            // Status "3" is shown for two reasons. While the report is kept, its description
            // covers the list's; once the cloud itself lists "3", the report is dropped and the
            // list's own description stands.
            const bool fromReport = c.kept && std::wstring(c.shown) == L"3";
            EXPECT_EQ(shown[1].statusDesc.str(), fromReport ? L"Printing failed: offline" : L"from the list")
                << c.label;
        }
        EXPECT_EQ(reported.count(L"P-1"), c.kept ? 1u : 0u) << c.label;
    }
}

TEST(Advert, ShowTypeAgainstTheLastShow) {
    const int64_t now = 1'700'000'000'000;
    const std::wstring dayAgo = std::to_wstring(now - kAdvertRepeatMs);
    // Together with dayAgo this fixes a strict comparison: the time passed has to exceed
    // kAdvertRepeatMs, not just reach it.
    const std::wstring longerAgo = std::to_wstring(now - kAdvertRepeatMs - 1);
    // The last show is stored as text, so bad values are cases too. The smallest 64-bit number
    // parses, but now minus it would overflow int64_t, so a plain subtraction cannot decide that
    // row. Text that is no number or does not fit counts as never shown, while a time 5000 ms
    // ahead is not due.
    struct Case {
        const char* label;
        int showType;
        std::wstring lastShown;
        bool due;
    } cases[] = {
        {"once, never shown", 2, L"", true},
        {"once, shown long ago", 2, L"1", false},
        {"daily, never shown", 3, L"", true},
        {"daily, shown exactly a day ago", 3, dayAgo, false},
        {"daily, shown a day and 1 ms ago", 3, longerAgo, true},
        {"daily, clock set back", 3, std::to_wstring(now + 5000), false},
        {"daily, far-off stored time", 3, L"-9223372036854775808", true},
        {"daily, stored text not a number", 3, L"12abc", true},
        {"daily, number too large", 3, L"99999999999999999999", true},
        {"always", 1, std::to_wstring(now), true},
        {"unknown type", 7, std::to_wstring(now), true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsAdvertDue(c.showType, c.lastShown, now), c.due) << c.label;
}

TEST(Advert, OnlyCloudPagesOverHttpsOpen) {
    const std::string web = "https://" + BuildSettings::Get("webHost") + "/dayin/";
    const std::string ads = "https://" + BuildSettings::Get("adsHost") + "/a?b=1";
    EXPECT_EQ(AdvertPageOf(std::wstring(web.begin(), web.end())), web);
    EXPECT_EQ(AdvertPageOf(std::wstring(ads.begin(), ads.end())), ads);
    for (const std::wstring& refused :
         {std::wstring(L""), L"http://" + std::wstring(web.begin() + 8, web.end()),
          std::wstring(L"https://ads.example.com/x"),
          L"https://" + std::wstring(web.begin() + 8, web.end() - 7) + L".example.com/",
          std::wstring(L"javascript:alert(1)")})
        EXPECT_EQ(AdvertPageOf(refused), "") << std::string(refused.begin(), refused.end());
}
