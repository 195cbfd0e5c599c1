// The printer lists: rows from printer records (names, summary, badges,
// icons, dimming), the share list's filter, the status order, the row
// click, and renders of a printer list at 100 and 150 %.
#include <gtest/gtest.h>

#include "adapter_fixture.h"
#include "desktop/adapter/printermcadapter.h"
#include "desktop/uicontrol/smclistviewex.h"

using namespace SOUI;

namespace {

_HostPrinterInfo Printer(const wchar_t* name, const wchar_t* status, const wchar_t* flag = L"no") {
    _HostPrinterInfo p;
    p.equipmentName = name;
    p.equipmentStatus = status;
    p.defaultFlag = flag;
    p.equipmentFrom = L"0";
    p.shareStatus = L"0";
    p.computerNo = L"HOST-B";
    p.paperSizeIds = {9, 11};
    p.supportBlackWhite = 1;
    p.supportSingle = 1;
    return p;
}

std::vector<SStringW> Names(const std::vector<_HostPrinterInfo>& v) {
    std::vector<SStringW> out;
    for (const auto& p : v) out.push_back(p.equipmentName);
    return out;
}

}  // namespace

class Printers : public AdapterTest {
protected:
    void Open(int scale) {
        ASSERT_TRUE(OpenAt(L"LAYOUT:XML_PRINTERS", scale));
        list = Find<SMcListViewEx>(L"mclv_printer_list");
        ASSERT_TRUE(list);
        printers = Attach<SMcListViewEx>(L"mclv_printer_list", new CPrinterMcAdapter);
        ASSERT_TRUE(printers);
        printers->SetDeviceUuid(L"HOST-A");
    }
    SMcListViewEx* list = nullptr;
    CPrinterMcAdapter* printers = nullptr;
};

TEST_F(Printers, RowsFromRecords) {
    Open(100);
    _HostPrinterInfo mine = Printer(L"Office", L"online", L"yes");
    mine.equipmentAlias = L"R&D";
    mine.computerNo = L"HOST-A";
    mine.supportColor = 1;
    mine.supportDouble = 1;
    _HostPrinterInfo offlineDefault = Printer(L"Lobby", L"offline", L"yes");
    offlineDefault.priceListId = 3;
    _HostPrinterInfo shared = Printer(L"Friend", L"online");
    shared.equipmentFrom = L"1";
    shared.shareNickName = L"张三";
    shared.shareStatus = L"2";
    _HostPrinterInfo box = Printer(L"Box", L"unknown");
    box.equipmentFrom = L"2";
    box.computerNo = L"HOST-A";
    printers->SetData({mine, offlineDefault, shared, box});
    EXPECT_EQ(log.Of(EventMCItemCountChange::EventID).back().count, 4);

    struct Expect {
        const wchar_t* name;
        const wchar_t* tip;
        const wchar_t* skin;
        bool isDefault, offline, local, box;
        int defaultRight;
        COLORREF nameColour;
        int alpha;
    } rows[] = {
        {L"R&&D", L"A4/A5 | 单/双面 | 黑白/彩色", L"skin_small_printer_ico_line", true, false, true, false,
         12, RGB(0x33, 0x33, 0x33), 255},
        {L"Lobby", L"A4/A5 | 单面 | 黑白", L"skin_small_printer_pay_ico", true, true, false, false, 56,
         RGB(0x33, 0x33, 0x33), 255},
        {L"Friend", L"Share from 张三", L"skin_small_printer_ico_line", false, false, false, false, 12,
         RGB(0x99, 0x99, 0x99), 153},
        {L"Box", L"A4/A5 | 单面 | 黑白", L"skin_small_printer_ico_line", false, false, false, true, 12,
         RGB(0x33, 0x33, 0x33), 255},
    };
    for (int i = 0; i < 4; ++i) {
        const Expect& e = rows[i];
        SItemPanel* p = Row(list, i);
        ASSERT_TRUE(p) << i;
        EXPECT_EQ(Text(p, L"txt_name"), e.name) << i;
        EXPECT_EQ(Tip(p, L"txt_name"), e.name) << i;
        EXPECT_EQ(Text(p, L"txt_tip"), e.tip) << i;
        EXPECT_EQ(SkinOf(Child(p, L"printer_ico")), e.skin) << i;
        EXPECT_EQ(Shown(p, L"default_status"), e.isDefault) << i;
        EXPECT_EQ(Shown(p, L"offline_status"), e.offline) << i;
        EXPECT_EQ(Shown(p, L"local_device"), e.local) << i;
        EXPECT_EQ(Shown(p, L"printer_box"), e.box) << i;
        // The badge's right edge lies that far from the row's.
        EXPECT_EQ(p->GetWindowRect().right - Child(p, L"default_status")->GetWindowRect().right,
                  e.defaultRight)
            << i;
        EXPECT_EQ(TextColourOf(Child(p, L"txt_name")), e.nameColour) << i;
        EXPECT_EQ(AlphaOf(Child(p, L"printer_ico")), e.alpha) << i;
    }
    // The dimmed row's panel, reused for an ordinary printer, is drawn
    // normally again; the default badge returns to its place once online.
    offlineDefault.equipmentStatus = L"online";
    printers->SetData({offlineDefault, mine});
    SItemPanel* p = Row(list, 0);
    EXPECT_EQ(p->GetWindowRect().right - Child(p, L"default_status")->GetWindowRect().right, 12);
    EXPECT_EQ(SkinOf(Child(p, L"printer_ico")), L"skin_small_printer_pay_ico_line");
    EXPECT_EQ(AlphaOf(Child(p, L"printer_ico")), 255);
    EXPECT_EQ(TextColourOf(Child(p, L"txt_tip")), RGB(0x99, 0x99, 0x99));
    p = Row(list, 1);
    EXPECT_EQ(TextColourOf(Child(p, L"txt_name")), RGB(0x33, 0x33, 0x33));
}

TEST_F(Printers, SortShareFilterItemsAndClick) {
    Open(100);
    printers->SetData({Printer(L"A", L"offline"), Printer(L"B", L"online"), Printer(L"C", L"online", L"yes"),
                       Printer(L"D", L""), Printer(L"E", L"online", L"yes"),
                       Printer(L"F", L"offline", L"yes")});
    printers->SortByStatus();
    // The last online default printer met comes first; an offline default
    // printer goes with the offline ones, in its order.
    EXPECT_EQ(Names(printers->GetData()), (std::vector<SStringW>{L"E", L"C", L"B", L"D", L"A", L"F"}));
    EXPECT_EQ(printers->GetItem(1).equipmentName, L"C");
    EXPECT_TRUE(printers->GetItem(-1).equipmentName.IsEmpty());
    EXPECT_TRUE(printers->GetItem(6).equipmentName.IsEmpty());

    // A click on a row reaches the window as EventMCItemClick with its panel.
    log.Clear();
    SItemPanel* p = Row(list, 2);
    ASSERT_TRUE(p);
    CRect rc = p->GetItemRect();
    Click(rc.left + 4, rc.CenterPoint().y);
    auto clicks = log.Of(EventMCItemClick::EventID);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].panel, p);
    EXPECT_EQ(clicks[0].panel->GetItemIndex(), 2);
    EXPECT_EQ(clicks[0].sender, L"mclv_printer_list");

    // The share list keeps the shared printers and leaves out the summary
    // line of shares and the dimming.
    auto* shares = new CSharePrinterMcAdapter;
    SAutoRefPtr<CSharePrinterMcAdapter> hold;
    hold.Attach(shares);  // the reference new gave
    std::vector<_HostPrinterInfo> all;
    for (auto [name, status] : {std::pair{L"s1", L"1"}, {L"s2", L"0"}, {L"s3", L"2"}, {L"s4", L"1"}}) {
        _HostPrinterInfo s = Printer(name, L"online");
        s.shareStatus = status;
        s.equipmentFrom = L"1";
        s.shareNickName = L"李四";
        all.push_back(s);
    }
    CEventLog shareLog;
    list->SetAdapter(shares);
    shares->SetOwner(list);
    shareLog.Watch(list);
    shares->SetData(all);
    EXPECT_EQ(Names(shares->GetData()), (std::vector<SStringW>{L"s1", L"s4"}));
    ASSERT_FALSE(shareLog.Of(EventMCItemCountChange::EventID).empty());
    EXPECT_EQ(shareLog.Of(EventMCItemCountChange::EventID).back().count, 2);
    p = Row(list, 0);
    EXPECT_EQ(Text(p, L"txt_tip"), L"A4/A5 | 单面 | 黑白");
    EXPECT_TRUE(shares->AddItem(Printer(L"s5", L"offline")));
    EXPECT_EQ(shares->getCount(), 3);
}

// A printer list at 100 and 150 %: the icons in their skins' colours, the
// badges right-aligned, the default badge left of the offline one.
TEST_F(Printers, RendersAtBothScales) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        Open(scale);
        _HostPrinterInfo a = Printer(L"Default offline", L"offline", L"yes");
        _HostPrinterInfo b = Printer(L"Charged online", L"online");
        b.priceListId = 5;
        _HostPrinterInfo c = Printer(L"本机打印机", L"online", L"yes");
        c.computerNo = L"HOST-A";
        printers->SetData({a, b, c});
        std::string png = Keep("printers-" + std::to_string(scale));
        const int dp = scale;  // pixels per 100 dp
        auto px = [&](int dps) { return dps * dp / 100; };
        // Row 0: grey offline icon at (12dp, 12dp), 32dp square.
        CRect row0 = Row(list, 0)->GetItemRect();
        CRect icon(row0.left + px(12), row0.top + px(12), row0.left + px(44), row0.top + px(44));
        EXPECT_GT(CountColour(icon, RGB(0x80, 0x80, 0x80), 8), icon.Width() * icon.Height() * 3 / 4) << png;
        EXPECT_EQ(icon.Width(), scale == 100 ? 32 : 48);
        // Offline badge (pink) on the name's line, right-aligned 12dp from
        // the right edge; the default badge (green) 56dp from it.
        CRect offline(row0.right - px(52), row0.top + px(11), row0.right - px(12), row0.top + px(27));
        EXPECT_GT(CountColour(offline, RGB(0xff, 0x30, 0x60), 8), offline.Width() * offline.Height() * 3 / 4)
            << png;
        CRect def(row0.right - px(96), row0.top + px(11), row0.right - px(56), row0.top + px(27));
        EXPECT_GT(CountColour(def, RGB(0x00, 0xc0, 0x60), 8), def.Width() * def.Height() * 3 / 4) << png;
        // Row 1: the charged printer's yellow online icon, no badge.
        CRect row1 = Row(list, 1)->GetItemRect();
        CRect icon1(row1.left + px(12), row1.top + px(12), row1.left + px(44), row1.top + px(44));
        EXPECT_GT(CountColour(icon1, RGB(0xff, 0xc0, 0x00), 8), icon1.Width() * icon1.Height() * 3 / 4)
            << png;
        CRect noBadge(row1.right - px(52), row1.top + px(11), row1.right - px(12), row1.top + px(27));
        EXPECT_EQ(CountColour(noBadge, RGB(0xff, 0x30, 0x60), 8), 0) << png;
        // Row 2: blue online icon, default badge at -12dp, "Local Device".
        CRect row2 = Row(list, 2)->GetItemRect();
        CRect def2(row2.right - px(52), row2.top + px(11), row2.right - px(12), row2.top + px(27));
        EXPECT_GT(CountColour(def2, RGB(0x00, 0xc0, 0x60), 8), def2.Width() * def2.Height() * 3 / 4) << png;
        CRect local(row2.right - px(104), row2.top + px(34), row2.right - px(40), row2.top + px(52));
        EXPECT_GT(CountColour(local, RGB(0xe0, 0xf0, 0xff), 8), local.Width() * local.Height() / 3) << png;
        EXPECT_GT(CountColour(local, RGB(0x20, 0x80, 0xff), 40), 5) << png;  // its label
        // Names are drawn: dark text pixels in the name band.
        CRect name(row2.left + px(52), row2.top + px(8), row2.right - px(110), row2.top + px(28));
        EXPECT_GT(CountColour(name, RGB(0x33, 0x33, 0x33), 60), 10) << png;
        host.reset();
    }
}
