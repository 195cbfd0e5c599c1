/*
 * Checks how a printer found on this computer becomes a service record and how that record's
 * capabilities move between two forms. One form is the option list sent as JSON; the other is the
 * local paper ids and support flags. ParsePrinterOptions fills the local members from the list,
 * and BuildPrinterOptions replaces the list from the local members. The order of these calls
 * matters, because each one reads what the other writes. The remaining tests cover the status
 * words, the JSON and query forms, and copies with excluded keys.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/records/printerrecords.h"
#include "tests/common/recordtesthelpers.h"

using recordtest::ExpectRoundTrip;
using recordtest::Parse;

namespace {

// The options of a record as "key:name:value" lines, in list order.
std::vector<std::wstring> Options(const _HostPrinterInfo& p) {
    std::vector<std::wstring> out;
    // Joining the three texts lets a test compare a whole list, including its order, in one check.
    for (const Printer_Option& o : p.printEquipmentOptionsList) {
        out.push_back(o.optionKey.str() + L":" + o.optionName.str() + L":" + o.optionValue.str());
    }
    return out;
}

LocalPrinterEntry Entry(uint32_t status, std::vector<int32_t> papers, int bw, int color, int single,
                        int duplex) {
    LocalPrinterEntry e;
    e.printerName = L"办公室打印机";
    e.printerId = L"0cc175b9c0f1b6a831c399e269772661";
    e.info2.Status = status;
    // The device name set on the next line is used as the model only while this flag is true; a
    // test clears it to get an empty model.
    e.info2.hasDevMode = true;
    e.info2.dmDeviceName = L"HP LaserJet";
    e.paperIds = std::move(papers);
    e.supportBlackWhite = bw;
    e.supportColor = color;
    e.supportSingle = single;
    e.supportDouble = duplex;
    return e;
}

_HostPrinterInfo WithOptions(std::vector<std::vector<std::wstring>> options) {
    _HostPrinterInfo p;
    // Each inner list must hold key, name and value in this order, because the three are indexed
    // without a check.
    for (const auto& o : options) p.printEquipmentOptionsList.push_back(Printer_Option(o[0], o[1], o[2]));
    return p;
}

// The shown name and the value are equal for papers but differ for colour and sides, for example
// 彩色 with the value 1. This exposes code that confuses the two.
const std::wstring kA3 = L"paperSize:A3:A3", kA4 = L"paperSize:A4:A4", kA5 = L"paperSize:A5:A5";
const std::wstring kColor = L"colorMode:彩色:1", kBlack = L"colorMode:黑白:0";
const std::wstring kDouble = L"singleDoubleSides:双面:double", kSingle = L"singleDoubleSides:单面:single";

}  // namespace

TEST(PrinterRecords, LocalPrinterBecomesARecord) {
    // The paper ids 9, 8 and 11 become A4, A3 and A5 in the order given. Colour and sides always
    // follow the papers in this list.
    _HostPrinterInfo p(Entry(0, {9, 8, 13, 11}, 1, 1, 1, 1), 77, L"DEVICE-1");
    EXPECT_EQ(p.equipmentName, L"办公室打印机");
    EXPECT_EQ(p.equipmentAlias, L"办公室打印机");
    EXPECT_EQ(p.equipmentSn, L"0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(p.equipmentModel, L"HP LaserJet");
    EXPECT_TRUE(p.equipmentIp.IsEmpty());
    EXPECT_EQ(p.defaultFlag, L"no");
    EXPECT_EQ(p.computerNo, L"DEVICE-1");
    EXPECT_EQ(p.companyId, 77);
    EXPECT_EQ(p.equipmentStatus, L"online");
    // Paper ids the service does not know (13) are left out; the driver's
    // order is kept.
    EXPECT_EQ(Options(p), (std::vector<std::wstring>{kA4, kA3, kA5, kColor, kBlack, kDouble, kSingle}));
    EXPECT_TRUE(p.paperSizeIds.empty()) << "the local members are filled by ParsePrinterOptions";

    LocalPrinterEntry noDevMode = Entry(0, {9}, 1, 0, 1, 0);
    noDevMode.info2.hasDevMode = false;
    EXPECT_TRUE(_HostPrinterInfo(noDevMode, 0, L"D").equipmentModel.IsEmpty());
}

TEST(PrinterRecords, OfflineOnlyForTheExactOfflineStatusWords) {
    // The status is compared as a whole number and not tested bit by bit. 0x80 alone is offline,
    // but 0x80 together with 0x8 is online, and so are the two offline values combined.
    struct {
        uint32_t status;
        const wchar_t* want;
    } cases[] = {
        {0, L"online"},
        {0x80, L"offline"},
        {0x2000000, L"offline"},
        {0x80 | 0x8, L"online"},
        {0x2000000 | 0x80, L"online"},
        {0x800000, L"online"},
        {0x2, L"online"},
    };
    for (const auto& c : cases) {
        _HostPrinterInfo p(Entry(c.status, {9}, 1, 0, 1, 0), 0, L"D");
        EXPECT_EQ(p.equipmentStatus, c.want) << std::hex << c.status;
    }
}

TEST(PrinterRecords, LocalPrinterColourOptions) {
    // The last column is the record's own flag and not a copy of the entry's. An entry that
    // supports black and white gets the option while the flag stays 0 until the options are
    // parsed.
    struct {
        int bw, color;
        std::vector<std::wstring> colourOptions;
        int32_t supportBlackWhite;
    } cases[] = {
        {1, 1, {kColor, kBlack}, 0},
        {1, 0, {kBlack}, 0},
        {0, 1, {kColor}, 0},
        // Neither capability: no colour option, only the black-and-white flag.
        {0, 0, {}, 1},
    };
    for (const auto& c : cases) {
        _HostPrinterInfo p(Entry(0, {}, c.bw, c.color, 0, 0), 0, L"D");
        EXPECT_EQ(Options(p), c.colourOptions) << c.bw << c.color;
        EXPECT_EQ(p.supportBlackWhite, c.supportBlackWhite) << c.bw << c.color;
    }
    // The record of such a printer gets its black-and-white option from a
    // parse and a rebuild.
    _HostPrinterInfo p(Entry(0, {9}, 0, 0, 1, 0), 0, L"D");
    // Parsing has to come first. It fills the paper ids and the one-sided flag from the list; a
    // rebuild without it would find them empty and lose A4 and the one-sided option.
    p.ParsePrinterOptions();
    p.BuildPrinterOptions();
    EXPECT_EQ(Options(p), (std::vector<std::wstring>{kA4, kBlack, kSingle}));
}

TEST(PrinterRecords, ParsePrinterOptions) {
    // The last two fields give the expected paper ids and then the flags in the order black and
    // white, colour, two-sided, one-sided.
    struct Case {
        const char* name;
        std::vector<std::vector<std::wstring>> options;
        std::vector<int32_t> papers;
        int bw, color, dbl, single;
    } cases[] = {
        {"known and unknown papers",
         {{L"paperSize", L"A4", L"A4"}, {L"paperSize", L"B5", L"B5"}, {L"colorMode", L"彩色", L"1"}},
         {9},
         0,
         1,
         0,
         0},
        {"empty list counts as black and white", {}, {}, 1, 0, 0, 0},
        {"everything",
         {{L"paperSize", L"A5", L"A5"},
          {L"paperSize", L"A3", L"A3"},
          {L"colorMode", L"黑白", L"0"},
          {L"colorMode", L"彩色", L"1"},
          {L"singleDoubleSides", L"双面", L"double"},
          {L"singleDoubleSides", L"单面", L"single"}},
         {11, 8},
         1,
         1,
         1,
         1},
        // The value decides, not the shown name; comparisons are exact.
        {"values exact and case-sensitive",
         {{L"paperSize", L"A4", L"a4"},
          {L"PaperSize", L"A4", L"A4"},
          {L"colorMode", L"彩色", L"2"},
          {L"singleDoubleSides", L"双面", L"Double"},
          {L"singleDoubleSides", L"x", L"single"}},
         {},
         1,
         0,
         0,
         1},
    };
    for (const Case& c : cases) {
        // In the first case B5 is skipped and only 9 remains. In the last one the colour value "2"
        // matches neither mode, so black and white is set as the fallback, while "single" counts
        // in spite of the shown name "x".
        _HostPrinterInfo p = WithOptions(c.options);
        p.ParsePrinterOptions();
        EXPECT_EQ(p.paperSizeIds, c.papers) << c.name;
        EXPECT_EQ(p.supportBlackWhite, c.bw) << c.name;
        EXPECT_EQ(p.supportColor, c.color) << c.name;
        EXPECT_EQ(p.supportDouble, c.dbl) << c.name;
        EXPECT_EQ(p.supportSingle, c.single) << c.name;
    }
}

TEST(PrinterRecords, ParsingAgainRebuildsThePapersAndOnlySetsFlags) {
    _HostPrinterInfo p = WithOptions({{L"paperSize", L"A4", L"A4"},
                                      {L"colorMode", L"彩色", L"1"},
                                      {L"singleDoubleSides", L"双面", L"double"}});
    p.ParsePrinterOptions();
    p.ParsePrinterOptions();
    // The second parse starts the paper list afresh, so it holds one 9 and not two.
    EXPECT_EQ(p.paperSizeIds, (std::vector<int32_t>{9}));
    EXPECT_EQ(p.supportColor, 1);

    // The service now lists the printer as black and white, one-sided only:
    // the paper list follows the options, the flags set before stay set.
    p.printEquipmentOptionsList.clear();
    p.printEquipmentOptionsList.push_back(Printer_Option(L"colorMode", L"黑白", L"0"));
    p.printEquipmentOptionsList.push_back(Printer_Option(L"singleDoubleSides", L"单面", L"single"));
    p.ParsePrinterOptions();
    EXPECT_TRUE(p.paperSizeIds.empty());
    // A record that is parsed again after its options changed can thus claim more than the options
    // say. Parse a fresh record when a capability may have been withdrawn.
    EXPECT_EQ(p.supportColor, 1);
    EXPECT_EQ(p.supportDouble, 1);
    EXPECT_EQ(p.supportBlackWhite, 1);
    EXPECT_EQ(p.supportSingle, 1);
}

TEST(PrinterRecords, BuildPrinterOptions) {
    _HostPrinterInfo p;
    p.printEquipmentOptionsList.push_back(Printer_Option(L"stale", L"stale", L"stale"));
    // 7 has no known paper name and gets no option, while the other ids keep their order.
    p.paperSizeIds = {11, 7, 8, 9};
    p.supportSingle = 1;
    p.supportDouble = 1;
    p.supportColor = 1;
    p.BuildPrinterOptions();
    // The stale option is gone, so the list is replaced and not extended.
    EXPECT_EQ(Options(p), (std::vector<std::wstring>{kA5, kA3, kA4, kColor, kDouble, kSingle}));
    // The colour flag is set, so the black-and-white fallback does not apply.
    EXPECT_EQ(p.supportBlackWhite, 0);

    // No colour flag at all: black and white is set and offered.
    _HostPrinterInfo plain;
    plain.BuildPrinterOptions();
    EXPECT_EQ(Options(plain), (std::vector<std::wstring>{kBlack}));
    EXPECT_EQ(plain.supportBlackWhite, 1);

    // Build and parse agree.
    _HostPrinterInfo back;
    back.printEquipmentOptionsList = p.printEquipmentOptionsList;
    back.ParsePrinterOptions();
    // The unknown 7 was dropped while building, so it does not come back: 11, 7, 8, 9 has become
    // 11, 8, 9.
    EXPECT_EQ(back.paperSizeIds, (std::vector<int32_t>{11, 8, 9}));
    EXPECT_EQ(back.supportColor, 1);
    EXPECT_EQ(back.supportBlackWhite, 0);
    EXPECT_EQ(back.supportDouble, 1);
    EXPECT_EQ(back.supportSingle, 1);
}

TEST(PrinterRecords, SingleOptionBuilders) {
    _HostPrinterInfo p;
    p.AddPaperSizeOption(8);
    // An unknown id given directly is not filtered and adds an option with an empty name and
    // value. The filtering seen in BuildPrinterOptions does not happen in this method.
    p.AddPaperSizeOption(12);
    p.AddColorModeOption(1);
    // 1 selects colour, and the 2 given here ends up as black and white.
    p.AddColorModeOption(2);
    p.AddDuplexOption(1);
    p.AddDuplexOption(0);
    EXPECT_EQ(Options(p), (std::vector<std::wstring>{kA3, L"paperSize::", kColor, kBlack, kDouble, kSingle}));
}

TEST(PrinterRecords, ReadsAndWritesTheServiceJson) {
    // Covers the nested option list and the leaflet as well as the plain members. "id" and
    // "position" in the leaflet are separate from the printer's own keys.
    const std::string json = R"({
        "alarmStatus":"enabled","companyId":5,"computerNo":"PC-1","defaultFlag":"yes",
        "equipmentAlias":"前台","equipmentFrom":"1","equipmentIp":"10.0.0.7",
        "equipmentModel":"Model X","equipmentName":"Printer-1","equipmentSn":"abc",
        "equipmentStatus":"online","id":9007199254740993,"priceListId":3,
        "printEquipmentOptionsList":[{"optionKey":"paperSize","optionName":"A4","optionValue":"A4"},
                                     {"optionKey":"colorMode","optionName":"彩色","optionValue":"1"}],
        "printLeaflet":{"id":4,"leafletMd5":"d41d8cd98f00b204e9800998ecf8427e",
                        "leafletUrl":"https://example.invalid/l.pdf","position":"1","updateTime":"t"},
        "qrCode":"qr","qrStatus":"1","shareEquipmentId":12,"shareNickName":"小王","shareStatus":"2",
        "useScope":"4","userId":6})";
    _HostPrinterInfo p = ExpectRoundTrip<_HostPrinterInfo>(json);
    EXPECT_EQ(p.id, 9007199254740993LL);
    EXPECT_EQ(p.equipmentAlias, L"前台");
    EXPECT_EQ(p.printLeaflet.leafletMd5, L"d41d8cd98f00b204e9800998ecf8427e");
    ASSERT_EQ(p.printEquipmentOptionsList.size(), 2u);
    EXPECT_EQ(p.printEquipmentOptionsList[1].optionName, L"彩色");
    EXPECT_TRUE(p.IsChargeable());
    EXPECT_TRUE(p.IsAlarmEnabled());

    // Ids are JSON integers, the origin and share state strings.
    Json::Value written = Parse(p.ToJsonString());
    // These are written as numbers, so the service must not get them as strings after a member's
    // type is changed.
    for (const char* key : {"priceListId", "companyId", "shareEquipmentId", "id", "userId"}) {
        EXPECT_TRUE(written[key].isIntegral()) << key;
    }
    for (const char* key : {"equipmentFrom", "shareStatus"}) EXPECT_TRUE(written[key].isString()) << key;

    // Query text follows the registration order; an empty option list keeps
    // its "&" and writes nothing.
    EXPECT_EQ(_HostPrinterInfo().ToQueryString(),
              "equipmentName=&computerNo=&equipmentSn=&equipmentAlias=&equipmentIp=&equipmentModel="
              "&equipmentStatus=&defaultFlag=&qrStatus=&qrCode=&userId=0&id=0&companyId=0&equipmentFrom="
              "&useScope=&shareStatus=&shareEquipmentId=0&shareNickName=&&priceListId=0"
              "&printLeaflet=id=0&updateTime=&position=&leafletUrl=&leafletMd5=&alarmStatus=");
}

TEST(PrinterRecords, AlarmStatusIgnoresCase) {
    // Only upper and lower case are ignored. The text must otherwise match completely, so a
    // trailing space already turns the alarm off.
    struct {
        const wchar_t* status;
        bool on;
    } cases[] = {{L"enabled", true}, {L"ENABLED", true},   {L"Enabled", true},
                 {L"", false},       {L"disabled", false}, {L"enabled ", false}};
    for (const auto& c : cases) {
        _HostPrinterInfo p;
        p.alarmStatus = c.status;
        EXPECT_EQ(p.IsAlarmEnabled(), c.on) << c.status;
    }
}

TEST(PrinterRecords, CopiesCarryLocalMembersAndTheirOwnExclusions) {
    _HostPrinterInfo p = WithOptions({{L"paperSize", L"A3", L"A3"}, {L"colorMode", L"彩色", L"1"}});
    // Fills the local members first, so that the copy below has something to carry: the paper id 8
    // and the colour flag, neither of which is part of the JSON.
    p.ParsePrinterOptions();
    p.id = 42;
    p.companyId = 7;

    // A request for a personal account leaves out the enterprise keys: the
    // exclusions go on a copy and never reach the caller's record.
    _HostPrinterInfo request = p;
    request.AddExcludeKey("companyId");
    request.AddExcludeKey("id");
    Json::Value sent = Parse(request.ToJsonString());
    // An excluded key is missing altogether and is not written as null or 0. The check looks at
    // the top level only.
    EXPECT_FALSE(sent.isMember("companyId"));
    EXPECT_FALSE(sent.isMember("id"));
    EXPECT_EQ(request.paperSizeIds, (std::vector<int32_t>{8}));
    EXPECT_EQ(request.supportColor, 1);

    // The original still writes both keys, so the copy must have its own list of exclusions.
    // Excluding keys on the original itself would also affect its later writes.
    Json::Value kept = Parse(p.ToJsonString());
    EXPECT_EQ(kept["companyId"].asInt64(), 7);
    EXPECT_EQ(kept["id"].asInt64(), 42);
}
