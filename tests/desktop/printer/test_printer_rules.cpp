// The rules of adding this computer's printers, of the printer settings
// and of the printer scope, from tables: what a scan offers, the item
// markup with names chosen by others, the add button, each add reply, the
// settings' checks and record, and the scope's tree rows and request.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "common/textencoding.h"
#include "desktop/printer/printersettingrules.h"
#include "desktop/printer/qrcoderules.h"
#include "desktop/printer/scanrules.h"
#include "desktop/printer/scoperules.h"
#include "platform/spooler/spooler.h"
#include "task/printertask.h"

namespace {

// Builds one printer as the local scan would hand it over. The name goes both into the spooler
// record and the printer itself, while the status is set in the spooler record alone, so the
// online flag a test sees must be worked out from info2.
LocalPrinterPtr Local(const std::wstring& name, const std::wstring& id, uint32_t status) {
    auto info2 = std::make_shared<platform::PrinterInfo2>();
    info2->pPrinterName = name;
    info2->Status = status;
    auto p = std::make_shared<LocalPrinterInfo>();
    p->name = name.c_str();
    p->printerId = id.c_str();
    p->info2 = info2;
    // The single paper, code 9, is the one capability set here, and the scan test expects a
    // non-empty ability text from it.
    p->papers = {9};
    return p;
}

TEST(ScanRules, OffersUnboundPrintersAndMarksOnlyTheTwoWholeOfflineWordsOffline) {
    struct Row {
        const char* label;
        uint32_t status;
        bool online;
    };
    // The status is compared as a whole word, not tested bit by bit. Offline alone and server
    // offline alone give false, but offline combined with paused gives true, because the combined
    // value equals neither word. A test of the offline bit would turn that row offline.
    const Row rows[] = {
        {"ready", 0, true},
        {"offline alone", platform::PRINTER_STATUS_OFFLINE, false},
        {"server offline alone", platform::PRINTER_STATUS_SERVER_OFFLINE, false},
        {"offline and paused (a stopped queue)",
         platform::PRINTER_STATUS_OFFLINE | platform::PRINTER_STATUS_PAUSED, true},
        {"paused", platform::PRINTER_STATUS_PAUSED, true},
    };
    for (const Row& row : rows) {
        _HostPrinterInfo bound;
        bound.equipmentSn = L"id-bound";
        // Three inputs must leave one item. The first printer is dropped because its printerId
        // equals the equipmentSn of the bound record, the null pointer has to be skipped without
        // being read, and the queue remains.
        const std::vector<LocalPrinterPtr> locals = {Local(L"Bound", L"id-bound", 0), nullptr,
                                                     Local(L"Queue", L"id-q", row.status)};
        const std::vector<ScanItem> items = ScanItemsOf(locals, {bound});
        // This has to be an ASSERT: the lines below read items[0], which does not exist if the
        // list came back empty.
        ASSERT_EQ(items.size(), 1u) << row.label;
        EXPECT_EQ(items[0].name, L"Queue") << row.label;
        EXPECT_EQ(items[0].online, row.online) << row.label;
        EXPECT_FALSE(items[0].ability.empty()) << row.label;
    }
}

// The name holds an ampersand, both kinds of quotes and a tag, so each would break the attribute
// or add an element if it were written unescaped. The markup is parsed again and read back, which
// checks the result rather than one particular way of escaping.
TEST(ScanRules, ItemMarkupKeepsAnyNameAsData) {
    ScanItem item;
    item.name = L"R&D \"Lab\" <b>x</b> 'q'";
    item.ability = L"A4 | 黑白";
    item.online = false;
    const std::string xml = WideToUtf8(ScanItemMarkup(item));
    pugi::xml_document doc;
    // parse_fragment lets pugixml accept text that is not a complete document. The parser does not
    // resolve namespaces, so the prefix in t:g.block is simply part of the element name looked up
    // next.
    ASSERT_TRUE(doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_fragment)) << xml;
    pugi::xml_node data = doc.child("t:g.block").child("data");
    ASSERT_TRUE(data) << xml;
    // Nothing of the name became markup: one element, its attributes intact.
    EXPECT_FALSE(data.first_child());
    // Two layers of escaping meet here. The caption has its ampersand doubled, so R&D reads back
    // as R&&D after the XML escaping is undone, while the tip below keeps the single ampersand of
    // the real name. Code that needs the real name must not take it from the caption.
    EXPECT_EQ(Utf8ToWide(data.attribute("name").as_string()), L"R&&D \"Lab\" <b>x</b> 'q'");
    EXPECT_EQ(Utf8ToWide(data.attribute("tip").as_string()), item.name);
    EXPECT_EQ(Utf8ToWide(data.attribute("ip").as_string()), item.ability);
    // The two attributes are complements written as 0 and 1. An item with online false must give
    // online 0 and offline 1, so a change to one has to change the other.
    EXPECT_STREQ(data.attribute("online").as_string(), "0");
    EXPECT_STREQ(data.attribute("offline").as_string(), "1");
}

// The arguments are the counting format, the plain text, the checked count and the total. With 2
// of 5 the format is filled in; with 0 checked the plain text is returned and the total is not
// shown.
TEST(ScanRules, AddButtonCountsOnlyWhileSomethingIsChecked) {
    const std::wstring format = L"确定添加 (%d/%d)";
    EXPECT_EQ(AddButtonText(format, L"确定添加", 2, 5), L"确定添加 (2/5)");
    EXPECT_EQ(AddButtonText(format, L"确定添加", 0, 5), L"确定添加");
    // A translation with no conversion is shown as it is.
    EXPECT_EQ(AddButtonText(L"添加", L"确定添加", 1, 1), L"添加");
}

// The names as texts: equal literals need not be one object.
static std::vector<std::wstring> Names(const std::vector<const wchar_t*>& names) {
    return std::vector<std::wstring>(names.begin(), names.end());
}

TEST(ScanRules, PanelStatesShowTheirControlsAndTitleLook) {
    EXPECT_EQ(Names(ScanPanelViewOf(kScanScanning).shown),
              (std::vector<std::wstring>{L"scan_printer_panel", L"btn_cancel"}));
    EXPECT_STREQ(ScanPanelViewOf(kScanScanning).logoSkin, L"skin_logo18_white");
    EXPECT_EQ(Names(ScanPanelViewOf(kScanFound).shown),
              (std::vector<std::wstring>{L"add_printer_panel", L"btn_add"}));
    EXPECT_STREQ(ScanPanelViewOf(kScanNothing).closeSkin, L"skin_close_gray");
    // A state that is not in the table, here 7, falls back to the scanning view. The lists are
    // compared without Names, so the pointers themselves have to match, not just the texts.
    EXPECT_EQ(ScanPanelViewOf(7).shown, ScanPanelViewOf(kScanScanning).shown);
    EXPECT_EQ(ScanRoutes().Duplicate(), nullptr);
    EXPECT_EQ(SettingRoutes().Duplicate(), nullptr);
}

TEST(ScanRules, HelpPageOnlyOnAPlainHost) {
    EXPECT_EQ(ScanHelpPageAddress("www.zarix.test"), "https://www.zarix.test/dayin/help_a/111.html");
    EXPECT_EQ(ScanHelpPageAddress("evil.test/x?"), "");
    EXPECT_EQ(ScanHelpPageAddress(""), "");
}

// A printer counts as added only when the code is 0 and the success flag is true; either one alone
// gives Failed. Code 30002 has its own outcome, yet it leaves the counter and lastSn as untouched
// as a failure does.
TEST(ScanRules, EachReplyCountsOnlyAnAddedPrinter) {
    _HostPrinterInfo request;
    request.equipmentSn = L"sn-local";
    request.AddPaperSizeOption(8);
    request.AddColorModeOption(1);
    request.AddDuplexOption(1);
    struct Row {
        const char* label;
        int code;
        bool ok;
        AddOutcome outcome;
    };
    const Row rows[] = {
        {"already added", 30002, true, AddOutcome::AlreadyAdded},
        {"refused", 500, true, AddOutcome::Failed},
        {"no reply read", -1, false, AddOutcome::Failed},
        {"code 0 without success", 0, false, AddOutcome::Failed},
        {"added", 0, true, AddOutcome::Added},
    };
    for (const Row& row : rows) {
        // The run state is new for each row, so the counter is 1 after an added printer and 0
        // otherwise, with nothing carried over from earlier rows.
        AddRunState run;
        ResObjStruct<_HostPrinterInfo> reply;
        reply.ret = row.code;
        // This id does not fit a signed 32-bit integer: cut down to one it would become
        // -194967296. The record must therefore carry it as 64 bits.
        reply.data.id = 4100000000LL;
        reply.data.equipmentSn = L"sn-from-reply";
        const AddResultEffect effect = TakeAddReply(run, request, reply, row.ok);
        EXPECT_EQ(effect.outcome, row.outcome) << row.label;
        EXPECT_EQ(effect.code, row.code) << row.label;
        const bool added = row.outcome == AddOutcome::Added;
        EXPECT_EQ(run.added, added ? 1 : 0) << row.label;
        // The serial remembered is the one sent in the request, not the different one in the
        // reply.
        EXPECT_EQ(run.lastSn, added ? L"sn-local" : L"") << row.label;
        if (added) {
            // The record is merged from both sides. The id comes from the reply, while paper 8,
            // colour and duplex must come from the options put on the request, since the reply
            // sets none of them.
            EXPECT_EQ(effect.record.id, 4100000000LL);
            EXPECT_EQ(effect.record.paperSizeIds, std::vector<int32_t>{8});
            EXPECT_EQ(effect.record.supportColor, 1);
            EXPECT_EQ(effect.record.supportDouble, 1);
        }
    }
}

// Colour and black-and-white are set as opposites, and so are duplex and single, so a printer
// built here has exactly one of each pair.
_HostPrinterInfo Printer(std::vector<int32_t> papers, bool colour, bool duplex, const wchar_t* def) {
    _HostPrinterInfo p;
    p.paperSizeIds = std::move(papers);
    p.supportColor = colour ? 1 : 0;
    p.supportBlackWhite = colour ? 0 : 1;
    p.supportDouble = duplex ? 1 : 0;
    p.supportSingle = duplex ? 0 : 1;
    p.defaultFlag = def;
    return p;
}

TEST(SettingRules, BoxesFollowTheRecordAndTheChecksComeBeforeAnythingIsBuilt) {
    const SettingBoxes shown = SettingBoxesOf(Printer({9}, true, true, L"no"));
    // The boxes run in a fixed order: three papers, single, double, black-and-white, colour,
    // default. Paper 9, colour and duplex therefore tick positions 1, 4 and 6, and the flag "no"
    // leaves the last one clear.
    const SettingBoxes expected = {false, true, false, false, true, false, true, false};
    EXPECT_EQ(shown, expected);

    struct Row {
        const char* label;
        SettingBoxes boxes;
        SettingVerdict verdict;
    };
    // The checks run in the order paper, method, mode, and the first failure wins. The empty row
    // fails all three and reports NoPaper; the paper-only row still fails two and reports
    // NoMethod.
    const Row rows[] = {
        {"nothing", {}, SettingVerdict::NoPaper},
        {"paper only", {true, false, false, false, false, false, false, false}, SettingVerdict::NoMethod},
        // Without the early check the record would be stored black-and-white.
        {"no mode", {false, false, true, true, false, false, false, false}, SettingVerdict::NoMode},
        {"complete", {false, true, false, false, true, true, false, false}, SettingVerdict::Ok},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CheckSettingBoxes(row.boxes), row.verdict) << row.label;
        // The text is empty for Ok and for no other verdict listed, so every refusal has something
        // to show the user.
        EXPECT_EQ(std::wstring(SettingVerdictText(row.verdict)).empty(), row.verdict == SettingVerdict::Ok)
            << row.label;
    }
}

TEST(SettingRules, ApplyStoresPapersInA3A4A5OrderAndRebuildsTheOptions) {
    SettingBoxes boxes{};
    boxes[kBoxA5] = true;
    boxes[kBoxA3] = true;
    boxes[kBoxSingle] = true;
    boxes[kBoxColour] = true;
    boxes[kBoxDefault] = true;
    // The old record differs from the ticked boxes throughout: A4, black-and-white, duplex, not
    // default, with an A4 option already in its list.
    _HostPrinterInfo before = Printer({9}, false, true, L"no");
    before.AddPaperSizeOption(9);
    const _HostPrinterInfo after = ApplySettingBoxes(before, boxes);
    EXPECT_EQ(after.paperSizeIds, (std::vector<int32_t>{8, 11}));
    EXPECT_EQ(after.defaultFlag, L"yes");
    EXPECT_EQ(after.supportDouble, 0);
    std::vector<std::wstring> options;
    for (const Printer_Option& o : after.printEquipmentOptionsList)
        options.push_back(std::wstring(o.optionKey.c_str()) + L"=" + o.optionValue.c_str());
    // No A4 entry may survive, which shows that the option list is rebuilt and not appended to.
    // Paper codes 8 and 11 become the texts A3 and A5, in the same order as paperSizeIds.
    EXPECT_EQ(options, (std::vector<std::wstring>{L"paperSize=A3", L"paperSize=A5", L"colorMode=1",
                                                  L"singleDoubleSides=single"}));
}

// The default box is locked when there is just one printer, or when the printer is already the
// default. A selection is valid from 0 up to one less than the count, so -1 and an index equal to
// the count are both refused.
TEST(SettingRules, DefaultBoxAndSelection) {
    EXPECT_TRUE(DefaultBoxLocked(1, false));
    EXPECT_TRUE(DefaultBoxLocked(3, true));
    EXPECT_FALSE(DefaultBoxLocked(3, false));
    EXPECT_FALSE(SettingSelectionValid(-1, 0));
    EXPECT_FALSE(SettingSelectionValid(0, 0));
    EXPECT_TRUE(SettingSelectionValid(1, 2));
    EXPECT_FALSE(SettingSelectionValid(2, 2));
}

// The dialog edits the printer the user chose: among this computer's
// printers when it is one of them, else alone as the account holds it;
// never the first printer of this computer in its place.
TEST(SettingRules, TheListHoldsTheChosenPrinterAndNeverAnother) {
    auto with = [](int64_t id, std::vector<int32_t> papers) {
        _HostPrinterInfo p = Printer(std::move(papers), false, false, L"no");
        p.id = id;
        return p;
    };
    const std::vector<_HostPrinterInfo> local = {with(1, {9}), with(2, {9})};
    const std::vector<_HostPrinterInfo> account = {with(1, {9}), with(2, {9}), with(7, {8, 9})};
    struct Row {
        const char* label;
        _HostPrinterInfo chosen;
        std::vector<int64_t> listed;
        int selected;
        std::vector<int32_t> papersShown;  // of the selected printer
        size_t defaultAmong;
    };
    // The first row is chosen with no papers but shows paper 9, so the listed record is used and
    // not the caller's copy. Printer 7 is found only in the account and brings its papers 8 and 9.
    // Printer 9 is in neither list and keeps its own paper 11. defaultAmong is 2, the local count,
    // for a local printer, 3, the account count, otherwise, and 0 when id 0 means no printer.
    const Row rows[] = {
        {"this computer's second", with(2, {}), {1, 2}, 1, {9}, 2},
        {"another computer's: the account's record", with(7, {}), {7}, 0, {8, 9}, 3},
        {"missing from the account's list: as chosen", with(9, {11}), {9}, 0, {11}, 3},
        {"no printer", with(0, {}), {}, -1, {}, 0},
    };
    for (const Row& row : rows) {
        const SettingList list = SettingListFor(row.chosen, local, account);
        std::vector<int64_t> listed;
        for (const _HostPrinterInfo& p : list.printers) listed.push_back(p.id);
        EXPECT_EQ(listed, row.listed) << row.label;
        EXPECT_EQ(list.selected, row.selected) << row.label;
        EXPECT_EQ(list.defaultAmong, row.defaultAmong) << row.label;
        // With no printer the selection is -1, which as size_t would be a huge index, so the
        // papers are compared only for a real selection.
        if (list.selected >= 0) {
            EXPECT_EQ(list.printers[static_cast<size_t>(list.selected)].paperSizeIds, row.papersShown)
                << row.label;
        }
    }
}

TEST(QrRules, LayersOkAndTheFailureToastOfEachTask) {
    EXPECT_EQ(QrLayerOf(L"enabled", true), QrLayer::Code);
    EXPECT_EQ(QrLayerOf(L"enabled", false), QrLayer::Loading);
    EXPECT_EQ(QrLayerOf(L"1", true), QrLayer::NotEnabled);  // only "enabled" is on
    EXPECT_EQ(QrLayerOf(L"", false), QrLayer::NotEnabled);

    struct Row {
        const char* label;
        bool open, print;
        const wchar_t* status;
        bool storedPoster, ok;
    };
    // OK is enabled when the switch differs from the stored status, or the print choice differs
    // from the stored poster. In the first row both agree, so there is nothing to save; in the
    // last the switch is on while the status is "disabled".
    const Row rows[] = {
        {"as stored", true, true, L"enabled", true, false},
        {"switched off", false, true, L"enabled", true, true},
        {"poster changed", true, false, L"enabled", true, true},
        {"switched on", true, false, L"disabled", false, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(QrOkEnabled(r.open, r.print, r.status, r.storedPoster), r.ok) << r.label;

    // A new code that failed was not set; an on/off change that failed did
    // not refresh the code's state.
    EXPECT_STREQ(QrFailureText(TASK_TYPE_PRINTER_REFRESH_QR_CODE, 1), L"Failed to set fast print code!");
    EXPECT_STREQ(QrFailureText(TASK_TYPE_PRINTER_SET_QR_CODE_STATUS, 1),
                 L"Failed to refresh fast print code!");
    EXPECT_EQ(QrFailureText(TASK_TYPE_PRINTER_QR_CODE, 1), nullptr);
    EXPECT_EQ(QrFailureText(TASK_TYPE_PRINTER_SET_QR_CODE_STATUS, 0), nullptr);

    // Here 1 is success and 0 is failure, the reverse of QrFailureText, where 0 gives no text. Any
    // caller has to keep the two conventions apart; the value 2 yields no toast text at all.
    EXPECT_STREQ(QrSaveToastOf(1).text, L"Save as succeeded");
    EXPECT_STREQ(QrSaveToastOf(0).text, L"Save as failed");
    EXPECT_EQ(QrSaveToastOf(2).text, nullptr);
    EXPECT_EQ(QrRoutes().Duplicate(), nullptr);
}

// ---- the printer scope ----------------------------------------------------------------

_employee_information Member(int64_t ssoUserId, const wchar_t* nick, bool permitted,
                             const wchar_t* role = L"member") {
    _employee_information m;
    m.id = ssoUserId + 7;  // the member id differs from the user id on purpose
    m.ssoUserId = ssoUserId;
    m.nickName = nick;
    m.permitted = permitted;
    // The role matters as much as the permission: a member with the role "admin" is shown checked
    // and locked even when permitted is false.
    m.roleName = role;
    return m;
}

_department Department(int64_t id, const wchar_t* name, std::vector<_employee_information> members) {
    _department d;
    d.id = id;
    d.name = name;
    for (auto& m : members) d.userList.push_back(m);
    return d;
}

constexpr int64_t kBig = 5000000001LL;  // beyond 32 bits, and its low 32 bits are 705032705

// Ann belongs to two departments under one user id, Annie's name contains Ann's, Boss is an
// administrator without permission, and one department has no members. Departments and users share
// the id values 5000000001, 2 and 3, so an id alone does not tell which of the two is meant.
ArrayStruct<_department> Company() {
    ArrayStruct<_department> c;
    c.push_back(Department(
        kBig, L"Sales",
        {Member(kBig, L"Ann", true), Member(2, L"Bob", false), Member(3, L"Boss", false, L"admin")}));
    c.push_back(Department(2, L"Labs", {Member(4, L"Annie", false), Member(kBig, L"Ann", true)}));
    c.push_back(Department(3, L"Empty", {}));
    return c;
}

TEST(ScopeRules, OpeningScopeRadioAndHeightFollowTheUseScope) {
    struct Row {
        const wchar_t* useScope;
        PrinterUseScope scope;
        const wchar_t* radio;  // null: the layout's default stays checked
        int heightDp;
    };
    const Row rows[] = {
        {L"4", USE_SCOPE_ALL, L"radioAll", 410},
        {L"2", USE_SCOPE_COMPANY, L"radio_company_all", 410},
        {L"3", USE_SCOPE_DESIGNATED, L"radio_range", 533},
        {L"", USE_SCOPE_DESIGNATED, nullptr, 533},
        {L"9", USE_SCOPE_DESIGNATED, nullptr, 533},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(WideToUtf8(r.useScope));
        const PrinterUseScope scope = UseScopeFromText(r.useScope);
        EXPECT_EQ(scope, r.scope);
        EXPECT_EQ(ScopeHeightDp(scope), r.heightDp);
        const wchar_t* radio = OpeningRadioOf(r.useScope);
        // OpeningRadioOf may return null, and a std::wstring must not be built from a null
        // pointer, so null is compared as "-" on both sides.
        EXPECT_EQ(radio ? std::wstring(radio) : L"-", r.radio ? std::wstring(r.radio) : L"-");
        PrinterUseScope back = USE_SCOPE_ALL;
        // Goes the other way, from scope to radio name and back. An empty or unknown use scope has
        // no opening radio, but its scope, designated, still has a radio name that maps back to
        // it.
        ASSERT_TRUE(ScopeOfRadio(ScopeRadioName(r.scope), &back));
        EXPECT_EQ(back, r.scope);
    }
    PrinterUseScope untouched = USE_SCOPE_COMPANY;
    EXPECT_FALSE(ScopeOfRadio(L"company_check", &untouched));
    EXPECT_EQ(ScopeRoutes().Duplicate(), nullptr);
}

// Rows as "D:name" and "M:name" with "+" checked and "!" locked.
std::vector<std::string> Shown(const ArrayStruct<_department>& c, const std::wstring& search) {
    std::vector<std::string> out;
    // The rows hold positions in the company list, not copies, so they are meaningful only against
    // the same list in the same order.
    for (const ScopeRow& r : ScopeRowsOf(c, search)) {
        // A negative member marks a department row. It has to be handled before the cast below,
        // which would turn it into an index far out of range.
        if (r.member < 0) {
            out.push_back("D:" + WideToUtf8(c[r.department].name.c_str()));
            continue;
        }
        const auto& m = c[r.department].userList[static_cast<size_t>(r.member)];
        out.push_back("M:" + WideToUtf8(m.nickName.c_str()) + (r.checked ? "+" : "") + (r.locked ? "!" : ""));
    }
    return out;
}

TEST(ScopeRules, SearchShowsMatchingMembersUnderTheirDepartmentOrAWholeMatchingDepartment) {
    using V = std::vector<std::string>;
    struct Row {
        const char* label;
        const wchar_t* search;
        V rows;
    };
    // For "Ann" the department Sales appears because one member matches, and Bob and Boss stay
    // hidden. For "Lab" the department's own name matches, so all of its members are listed. A
    // department without members can appear only by its own name or with an empty search.
    const Row rows[] = {
        {"all", L"", {"D:Sales", "M:Ann+", "M:Bob", "M:Boss+!", "D:Labs", "M:Annie", "M:Ann+", "D:Empty"}},
        {"member in two departments", L"Ann", {"D:Sales", "M:Ann+", "D:Labs", "M:Annie", "M:Ann+"}},
        {"department name shows all its members", L"Lab", {"D:Labs", "M:Annie", "M:Ann+"}},
        {"empty department by name", L"Emp", {"D:Empty"}},
        {"case-sensitive", L"ann", {}},
        {"nothing", L"zzz", {}},
    };
    const ArrayStruct<_department> c = Company();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(Shown(c, r.search), r.rows);
    }
}

TEST(ScopeRules, ItemDataKeepsThePositionNotATruncatedId) {
    // Both positions are tried beyond 65535. Packed into 16 bits, 70000 would come back as 4464
    // and point to another member.
    for (auto [d, m] : {std::pair<size_t, size_t>{0, 0}, {3, 70000}, {70000, 3}}) {
        // Starting from 99, which no case uses, makes an output that was not written show up as a
        // mismatch.
        size_t dd = 99, mm = 99;
        ASSERT_TRUE(ScopeItemPosition(ScopeItemData(d, m), &dd, &mm));
        EXPECT_EQ(dd, d);
        EXPECT_EQ(mm, m);
    }
    size_t dd = 0, mm = 0;
    // Department rows carry a reserved value that decodes to no position, so it must never equal
    // the data of a real member, including department 0, member 0.
    EXPECT_FALSE(ScopeItemPosition(kScopeDepartmentData, &dd, &mm));
}

TEST(ScopeRules, RequestSendsUserIdsOfPermittedMembersOnlyForDesignatedMembers) {
    const ArrayStruct<_department> c = Company();
    struct Row {
        PrinterUseScope scope;
        const char* json;
    } rows[] = {
        {USE_SCOPE_ALL, R"({"equipmentId":6000000000,"useScope":"4","userIdList":null})"},
        {USE_SCOPE_COMPANY, R"({"equipmentId":6000000000,"useScope":"2","userIdList":null})"},
        // Ann once although listed twice; the administrator always; 64-bit
        // user ids, not member ids.
        {USE_SCOPE_DESIGNATED, R"({"equipmentId":6000000000,"useScope":"3","userIdList":[5000000001,3]})"},
    };
    // From the company above, Ann gives 5000000001 and Boss gives 3, while Bob and Annie are left
    // out as not permitted. The other two scopes send null whatever the members' state, and the
    // serialised text ends with a newline.
    for (const Row& r : rows)
        EXPECT_EQ(ScopeRequestOf(6000000000LL, r.scope, c).ToJsonString(), std::string(r.json) + "\n");

    // Nobody checked: the designated scope with an empty list.
    ArrayStruct<_department> nobody;
    nobody.push_back(Department(1, L"Sales", {Member(kBig, L"Ann", false)}));
    // The empty list is written as null, just as for the scopes that need no list, so useScope "3"
    // is what tells the two cases apart.
    EXPECT_EQ(ScopeRequestOf(1, USE_SCOPE_DESIGNATED, nobody).ToJsonString(),
              "{\"equipmentId\":1,\"useScope\":\"3\",\"userIdList\":null}\n");
}

}  // namespace
