// The main window's rules that need no window: what a start and a second
// start's hand-over ask, the page-state table, the routing table and the
// decisions on pushed messages and printer lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "desktop/main/handover.h"
#include "desktop/main/maindlg.h"
#include "desktop/main/mainpages.h"
#include "desktop/main/printeddocuments.h"
#include "tests/support/tempdir.h"

namespace {

// The payload of a list of arguments as the receiver expects it.
std::string ListPayload(const std::vector<std::string>& args) {
    std::string out;
    // Each argument is written as a four-byte length, lowest byte first, followed by its bytes.
    // For "/tmp/a b.pdf" that is 0C 00 00 00 and then the 12 characters. No separator is needed,
    // so a name may hold spaces, quotes or line ends.
    for (const std::string& a : args) {
        const uint32_t n = static_cast<uint32_t>(a.size());
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
        out += a;
    }
    return out;
}

TEST(HandOver, ASecondStartSendsItsArgumentsAsAListWithLengths) {
    EXPECT_EQ(BuildHandOverPayload({}, "/w"), "");
    EXPECT_EQ(BuildHandOverPayload({"/tmp/a b.pdf"}, "/w"), ListPayload({"/tmp/a b.pdf"}));
    // The relative name is joined to the second start's folder before it is sent, because the
    // running program may have another working folder. The option and the absolute path pass
    // unchanged.
    EXPECT_EQ(BuildHandOverPayload({"-hide", "/tmp/a.pdf", "b.pdf"}, "/w"),
              ListPayload({"-hide", "/tmp/a.pdf", "/w/b.pdf"}));
}

TEST(HandOver, NamesArriveWholeWhateverTheyHold) {
    // What a second start names arrives as it was named: never split at a
    // line end, quotes kept, a name like an option joined to the folder.
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::vector<std::wstring> files;
    } cases[] = {
        {"a line end inside a name", {"/home/u/b\n/etc/shadow"}, {L"/home/u/b\n/etc/shadow"}},
        {"carriage returns too",
         {"/home/u/a\r\n\r\nb.pdf", "/home/u/c.pdf"},
         {L"/home/u/a\r\n\r\nb.pdf", L"/home/u/c.pdf"}},
        {"quotes around a name", {"\"/home/u/q.pdf\""}, {L"/w/\"/home/u/q.pdf\""}},
        {"quotes inside a name", {"/home/u/\"q\".pdf"}, {L"/home/u/\"q\".pdf"}},
        {"relative, like an option", {"-report.pdf"}, {L"/w/-report.pdf"}},
        {"an option beside names is no name", {"-verysilent", "/tmp/a.pdf"}, {L"/tmp/a.pdf"}},
        {"a long name", {"/" + std::string(5000, 'a') + ".pdf"}, {L"/" + std::wstring(5000, L'a') + L".pdf"}},
    };
    for (const Case& c : cases) {
        // The sender's output goes straight into the receiver's decision, so a row fails when
        // either side splits, trims or rewrites a name.
        const HandOver got = DecideHandOver(kHandOverArguments, BuildHandOverPayload(c.args, "/w"));
        EXPECT_EQ(got.action, HandOverAction::Files) << c.label;
        EXPECT_EQ(got.files, c.files) << c.label;
    }
    // The receiver keeps what a list holds too, whoever built it: quotes
    // around a whole name stay.
    const HandOver quoted = DecideHandOver(kHandOverArguments, ListPayload({"\"/home/u/q.pdf\""}));
    // The list is built here without BuildHandOverPayload, so nothing joins the quoted name to a
    // folder. The same argument gets "/w/" in front in the table above, which shows that the
    // joining belongs to the sender.
    EXPECT_EQ(quoted.files, std::vector<std::wstring>{L"\"/home/u/q.pdf\""});
}

TEST(HandOver, TheReceiverDecidesByTheArgumentsAndRefusesWhatItCannotBound) {
    struct Case {
        const char* label;
        // Tells the receiver how to read the payload: as arguments with lengths, or as one text
        // ended by a zero byte. A number that is neither, such as 7 in the last row, is refused.
        uint64_t form;
        std::string payload;
        HandOverAction action;
    };
    // A lone option is matched without regard to case, while two options together count as Files.
    // The length rows sit on the edges: "/tmp/a.pdf" cut to 8 bytes still announces 10 but carries
    // only 4. The four length bytes count towards the limit, so a name of kMaxHandOverBytes - 4
    // fills it exactly and one byte more is refused. For the text form the closing zero counts, so
    // kMaxHandOverBytes letters plus the zero are one byte over.
    const std::vector<Case> cases = {
        {"no argument", kHandOverArguments, "", HandOverAction::Activate},
        {"-HIDE alone", kHandOverArguments, ListPayload({"-HIDE"}), HandOverAction::Nothing},
        {"-verysilent alone", kHandOverArguments, ListPayload({"-verysilent"}), HandOverAction::Nothing},
        {"-Close alone", kHandOverArguments, ListPayload({"-Close"}), HandOverAction::Quit},
        {"an option and a name", kHandOverArguments, ListPayload({"-hide", "/tmp/a.pdf"}),
         HandOverAction::Files},
        {"options only, more than one", kHandOverArguments, ListPayload({"-hide", "-close"}),
         HandOverAction::Files},
        {"not UTF-8", kHandOverArguments, ListPayload({"\xff\xfe"}), HandOverAction::Refused},
        {"a length past the end", kHandOverArguments, ListPayload({"/tmp/a.pdf"}).substr(0, 8),
         HandOverAction::Refused},
        {"a cut length", kHandOverArguments, std::string("\x03\x00", 2), HandOverAction::Refused},
        {"the largest", kHandOverArguments, ListPayload({std::string(kMaxHandOverBytes - 4, 'a')}),
         HandOverAction::Files},
        {"too large", kHandOverArguments, ListPayload({std::string(kMaxHandOverBytes - 3, 'a')}),
         HandOverAction::Refused},
        // The text of other programs: one argument, never split.
        {"text: empty", kHandOverText, std::string(1, '\0'), HandOverAction::Activate},
        {"text: -close", kHandOverText, std::string("-close") + '\0', HandOverAction::Quit},
        {"text: a document", kHandOverText, std::string("/tmp/é.pdf") + '\0', HandOverAction::Files},
        {"text: no terminator", kHandOverText, "no terminator", HandOverAction::Refused},
        {"text: too large", kHandOverText, std::string(kMaxHandOverBytes, 'a') + '\0',
         HandOverAction::Refused},
        {"an unknown form", 7, ListPayload({"/tmp/a.pdf"}), HandOverAction::Refused},
    };
    for (const Case& c : cases) EXPECT_EQ(DecideHandOver(c.form, c.payload).action, c.action) << c.label;
    // The zero byte is added as a char, since inside a literal it would end the string there and
    // "junk" would never reach the payload.
    const HandOver text = DecideHandOver(kHandOverText, std::string("/tmp/a\r\nb.pdf") + '\0' + "junk");
    EXPECT_EQ(text.files, std::vector<std::wstring>{L"/tmp/a\r\nb.pdf"}) << "one name, up to the zero byte";
}

// A first start reads its own arguments through StartOf, with no payload between. Options are
// compared as whole arguments, so "-hide" inside "/tmp/x-hide.pdf" has no effect. "-close" sets
// neither flag and must not end up among the files to print.
TEST(HandOver, AStartIsHiddenOnlyByItsOwnOptions) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        // "-verysilent" implies hidden and sets both flags, while "-hide" sets only the first.
        bool hidden, verySilent;
        std::vector<std::wstring> files;
    } cases[] = {
        {"nothing", {}, false, false, {}},
        {"-hide", {"-hide"}, true, false, {}},
        {"-VerySilent and a file", {"-VerySilent", "/tmp/a.pdf"}, true, true, {L"/tmp/a.pdf"}},
        {"a file named like an option is not one", {"/tmp/x-hide.pdf"}, false, false, {L"/tmp/x-hide.pdf"}},
        {"-close at a first start prints nothing", {"-close"}, false, false, {}},
    };
    for (const Case& c : cases) {
        const ProgramStart start = StartOf(c.args);
        EXPECT_EQ(start.hidden, c.hidden) << c.label;
        EXPECT_EQ(start.verySilent, c.verySilent) << c.label;
        EXPECT_EQ(start.files, c.files) << c.label;
    }
}

TEST(PageStates, EachStateShowsItsPanelsAndColoursTheTitleBar) {
    struct Case {
        int state;
        // The complete set of visible controls, so a panel that is shown by mistake fails the row
        // just as a missing one does.
        std::set<std::wstring> shown;
        bool addEnabled;
        bool dark;
        std::wstring margin;
    };
    // btn_add is visible in states 0 and 2 but can be pressed only in state 2, which is why
    // addEnabled is checked apart from visibility. State 9 expects the same view as state 3, the
    // loading page. Only state 4 puts a margin around the hosted content.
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
        // The view also lists controls with a false flag, the ones to hide. Only those marked
        // visible are collected for the comparison.
        for (const auto& [name, visible] : view.visible)
            if (visible) shown.insert(name);
        EXPECT_EQ(shown, c.shown) << c.state;
        EXPECT_EQ(view.addEnabled, c.addEnabled) << c.state;
        EXPECT_EQ(view.hostMargin, c.margin) << c.state;
        for (const ControlAttribute& a : view.titleBar) {
            // Going through std::wstring makes the comparison one of characters; on bare wchar_t
            // pointers == would compare addresses.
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
    // Event and sender together form the key, so one control may have a route for each of several
    // events.
    std::set<std::pair<int, std::wstring>> seen;
    for (const MainRoute& r : MainRoutes()) {
        // insert reports false in its second member when the pair is already there, which exposes
        // a duplicate row.
        EXPECT_TRUE(seen.insert({r.event, r.sender}).second) << r.event << " twice";
        // Compares addresses, not contents: the lookup has to return the very row of the table
        // that MainRoutes hands out. A row hidden behind an earlier one with the same key would
        // fail here too.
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
    // Page numbers past either end of the range give null, so a caller has to check the result
    // before using it as a name.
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
    // Carries data true beside a non-zero code, to prove that the code is looked at as well: the
    // login below must come out as NotConnected despite the data.
    SocketBoolReply failed;
    failed.code = 30006;
    failed.data = true;
    EXPECT_EQ(IndicatorAfterMessage(SOCKET_ACTION_LOGIN, &yes), IndicatorChange::Connected);
    EXPECT_EQ(IndicatorAfterMessage(SOCKET_ACTION_HEART, &no), IndicatorChange::NotConnected);
    EXPECT_EQ(IndicatorAfterMessage(SOCKET_ACTION_LOGIN, &failed), IndicatorChange::NotConnected);
    // A login without a reply says nothing about the connection, so the indicator stays as it is.
    // The closing message on the next line needs no reply to switch it off.
    EXPECT_EQ(IndicatorAfterMessage(SOCKET_ACTION_LOGIN, nullptr), IndicatorChange::Keep);
    EXPECT_EQ(IndicatorAfterMessage(SOCKET_ACTION_CLOSED, nullptr), IndicatorChange::NotConnected);
    // Messages about devices and jobs leave the indicator alone, whether their data is true or
    // false.
    EXPECT_EQ(IndicatorAfterMessage(SOCKET_ACTION_DEVICE_STATUS, &yes), IndicatorChange::Keep);
    EXPECT_EQ(IndicatorAfterMessage(SOCKET_ACTION_PRINT_STATUS, &no), IndicatorChange::Keep);
}

TEST(PrinterList, AnEmptyFirstListOfANonMemberScansThisComputer) {
    EXPECT_EQ(DecidePrinterList(false, false, true, false), PrinterListOutcome::Ignore);
    // The one combination that leads to the scan page. Each of the three lines after it flips a
    // single one of the last three arguments, and each flip alone is enough to give the signed-in
    // panel instead.
    EXPECT_EQ(DecidePrinterList(true, true, true, false), PrinterListOutcome::ScanPage);
    EXPECT_EQ(DecidePrinterList(true, true, true, true), PrinterListOutcome::SignedInPanel);
    EXPECT_EQ(DecidePrinterList(true, true, false, false), PrinterListOutcome::SignedInPanel);
    EXPECT_EQ(DecidePrinterList(true, false, true, false), PrinterListOutcome::SignedInPanel);
}

}  // namespace

// Once the program has taken a hand-over, the virtual printer's documents in
// it are removed from the print folder; every other file stays.
TEST(PrintedDocuments, TakenDocumentsLeaveThePrintFolderAndNothingElseDoes) {
    testsupport::TempDir dir("zarixprinted");
    const std::string print = PrintedDocumentFolder(dir.path());
    ASSERT_EQ(print, dir / "print");
    const std::string outside = dir.Write("outside.pdf", "%PDF-");
    // Filling the table also writes the files, so the print folder exists before the link is made
    // in it. "printx" starts with the print folder's path as plain text, so a mere prefix
    // comparison would wrongly take its file. The ".." row starts with that path as well but names
    // a file outside.
    const struct {
        const char* label;
        std::string handedOver;  // the path in the hand-over
        std::string file;        // the file that path names
        bool removed;
    } rows[] = {
        {"a printed document", print + "/job-7-100.pdf", dir.Write("print/job-7-100.pdf", "%PDF-"), true},
        {"a document the user chose", outside, outside, false},
        {"a folder named like the print folder", print + "x/job-8.pdf",
         dir.Write("printx/job-8.pdf", "%PDF-"), false},
        {"below a folder in the print folder", print + "/sub/job-9.pdf",
         dir.Write("print/sub/job-9.pdf", "%PDF-"), false},
        {"out of the print folder through ..", print + "/../outside.pdf", outside, false},
    };
    std::vector<std::wstring> files;
    for (const auto& row : rows) files.push_back(SOUI::Utf8ToWide(row.handedOver));
    // A link in the print folder goes, what it points to stays.
    ASSERT_EQ(::symlink(outside.c_str(), (print + "/job-10.pdf").c_str()), 0);
    files.push_back(SOUI::Utf8ToWide(print + "/job-10.pdf"));

    // The two are job-7-100.pdf and the link job-10.pdf; the other four names in the list are not
    // counted.
    EXPECT_EQ(RemoveTakenPrintedDocuments(files, print), 2u);
    for (const auto& row : rows) EXPECT_EQ(std::filesystem::exists(row.file), !row.removed) << row.label;
    // is_symlink looks at the link itself. exists would follow it to outside.pdf, which is meant
    // to stay, and so could not tell whether the link is gone.
    EXPECT_FALSE(std::filesystem::is_symlink(print + "/job-10.pdf"));
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_EQ(RemoveTakenPrintedDocuments(files, ""), 0u);
}
