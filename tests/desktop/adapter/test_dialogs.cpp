// The dialog adapters: the batch list (states, sizes, delete with task
// cancel, zh_CN order), the pay order, margin, page-number and
// header-footer templates, and the print-settings file column with its
// cached thumbnails.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "adapter_fixture.h"
#include "common/appcontext.h"
#include "common/chinesecollation.h"
#include "common/task/asynctask.h"
#include "common/utility.h"
#include "desktop/adapter/batchprintmcadapter.h"
#include "desktop/adapter/margintemplatemcadapter.h"
#include "desktop/adapter/pagenummcadapter.h"
#include "desktop/adapter/payprintmcadapter.h"
#include "desktop/adapter/previewfilelistmcadapter.h"
#include "desktop/uicontrol/smclistviewex.h"
#include "platform/soui/core/sconv.h"
#include "platform/soui/ui/scontrols.h"

using namespace SOUI;

// One layout holds the lists of all the dialogs, and each test finds its own list in it by name.
// The layout is opened here because Attach and Row need a host with its views.
class Dialogs : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        ASSERT_TRUE(OpenAt(L"LAYOUT:XML_DIALOGS"));
    }
};

namespace {

// A task of -1 means that no task belongs to the file; the batch list passes that value on as the
// event's code when the row is deleted.
FilePreviewData File(const wchar_t* path, int state, int64_t size = 0, int task = -1) {
    FilePreviewData f;
    f.filePath = path;
    f.state = state;
    f.fileSize = size;
    f.taskId = task;
    return f;
}

// A task that waits until it is cancelled.
class CWaitTask : public CTask {
public:
    CWaitTask() : CTask(nullptr, 0) {}
    // The task cannot end by itself, so it is still pending or running when its row is deleted.
    // After a cancel it returns at its next look, about 2 ms later.
    bool Run() override {
        while (!IsCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    }
};

}  // namespace

TEST_F(Dialogs, BatchRowsByState) {
    auto* view = Find<SMcListViewEx>(L"mclv_batch_list");
    // No row here has a task, so the adapter gets no task list.
    auto* batch = Attach<SMcListViewEx>(L"mclv_batch_list", new CBatchPrintMcAdapter(nullptr));
    ASSERT_TRUE(batch);
    ArrayStruct<FilePreviewData> files;
    files.push_back(File(L"/home/u/R&D.pdf", FILE_PREVIEW_UNSUPPORTED));
    // 5 << 30 is 5,368,709,120 bytes, which needs more than 32 bits; cut to 32 bits it would read
    // as 1 GiB.
    files.push_back(File(L"/home/u/big.pdf", FILE_PREVIEW_ACCEPTED, 5LL << 30));
    // A path without a slash is shown whole as the name.
    files.push_back(File(L"noslash.pdf", FILE_PREVIEW_PREPARING));
    files.push_back(File(L"/home/u/ok.docx", FILE_PREVIEW_READY));
    files.push_back(File(L"/home/u/bad.xlsx", FILE_PREVIEW_FAILED));
    batch->SetData(files);
    EXPECT_EQ(log.Of(EventMCItemCountChange::EventID).back().count, 5);
    // The five files have five different states, so exactly one of those states counts as waiting.
    EXPECT_EQ(batch->GetWaitingCount(), 1);

    struct Expect {
        // The name is expected with its ampersand doubled, because a single one in a window text
        // marks a shortcut letter. The tooltip carries the same doubled form.
        const wchar_t* name;
        COLORREF colour;
        // Exactly one of the four is true in each row: the size for an accepted file, the loading
        // panel while preparing, then success or error. A row that left an old panel visible would
        // fail here.
        bool size, loading, success, error;
        const wchar_t* errorText;
    } rows[] = {
        {L"R&&D.pdf", RGB(0xbb, 0xbb, 0xbb), false, false, false, true, L"Unsupported format"},
        {L"big.pdf", RGB(0x33, 0x33, 0x33), true, false, false, false, nullptr},
        {L"noslash.pdf", RGB(0x33, 0x33, 0x33), false, true, false, false, nullptr},
        {L"ok.docx", RGB(0x33, 0x33, 0x33), false, false, true, false, nullptr},
        {L"bad.xlsx", RGB(0xbb, 0xbb, 0xbb), false, false, false, true, L"Print preview failed"},
    };
    for (int i = 0; i < 5; ++i) {
        SItemPanel* p = Row(view, i);
        ASSERT_TRUE(p) << i;
        EXPECT_EQ(Text(p, L"txt_name"), rows[i].name) << i;
        EXPECT_EQ(Tip(p, L"txt_name"), rows[i].name) << i;
        EXPECT_EQ(TextColourOf(Child(p, L"txt_name")), rows[i].colour) << i;
        EXPECT_EQ(Shown(p, L"txt_size"), rows[i].size) << i;
        EXPECT_EQ(Shown(p, L"loading_panel"), rows[i].loading) << i;
        EXPECT_EQ(Shown(p, L"success_panel"), rows[i].success) << i;
        EXPECT_EQ(Shown(p, L"error_panel"), rows[i].error) << i;
        // Only the two error rows have a text to compare; the others keep the error panel hidden,
        // so its text does not matter.
        if (rows[i].errorText) {
            EXPECT_EQ(Text(p, L"error_text"), rows[i].errorText) << i;
        }
    }
    // Sizes of 4 GiB and more are shown whole.
    EXPECT_EQ(Text(Row(view, 1), L"txt_size"), CUtility::FormatFileSize(5ULL << 30));
    // Without this line the comparison above would also pass if the formatter gave one text for
    // every size.
    EXPECT_NE(Text(Row(view, 1), L"txt_size"), CUtility::FormatFileSize(0));

    // A row reused for another state: black name and the size again.
    EXPECT_TRUE(batch->UpdateItem(File(L"/home/u/R&D.pdf", FILE_PREVIEW_ACCEPTED, 2048)));
    SItemPanel* p = Row(view, 0);
    EXPECT_EQ(TextColourOf(Child(p, L"txt_name")), RGB(0x33, 0x33, 0x33));
    EXPECT_TRUE(Shown(p, L"txt_size"));
    EXPECT_FALSE(Shown(p, L"error_panel"));
    // Paths are compared with regard to case, so r&d.pdf is not R&D.pdf and nothing is updated.
    EXPECT_FALSE(batch->UpdateItem(File(L"/home/u/r&d.pdf", FILE_PREVIEW_READY)));

    log.Clear();
    // An empty list is reported too: the dialog gets a count of 0 rather than no event.
    batch->SetData({});
    EXPECT_EQ(log.Of(EventMCItemCountChange::EventID).back().count, 0);
}

// Deletes through the row's own button, so the whole path is covered: the button, the row it
// belongs to, the cancelled task and the two events to the dialog.
TEST_F(Dialogs, BatchDeleteCancelsTheTaskAndTellsTheDialog) {
    CAsyncTask tasks;
    auto* view = Find<SMcListViewEx>(L"mclv_batch_list");
    auto* batch = Attach<SMcListViewEx>(L"mclv_batch_list", new CBatchPrintMcAdapter(&tasks));
    ASSERT_TRUE(batch);
    int id = tasks.PostTask(new CWaitTask, true);
    // Real task ids are above 0 and so cannot be mistaken for the -1 of a file without a task.
    ASSERT_GT(id, 0);
    ArrayStruct<FilePreviewData> files;
    files.push_back(File(L"/a/one.pdf", FILE_PREVIEW_PREPARING, 10, id));
    files.push_back(File(L"/a/two.pdf", FILE_PREVIEW_ACCEPTED, 10, -1));
    // Same path as the entry before but size 20 instead of 10; the size tells later which of the
    // two was deleted.
    files.push_back(File(L"/a/two.pdf", FILE_PREVIEW_ACCEPTED, 20, -1));
    batch->SetData(files);
    log.Clear();
    Child(Row(view, 0), L"btn_delete")->FireCommand();
    auto clicks = log.Of(EventMCItemSubBtnClick::EventID);
    ASSERT_EQ(clicks.size(), 1u);
    // The event carries the task id as its code and the path as its text. The row stays -1, so a
    // receiver has to go by the path.
    EXPECT_EQ(clicks[0].code, id);
    EXPECT_EQ(clicks[0].text, L"/a/one.pdf");
    EXPECT_EQ(clicks[0].row, -1);
    EXPECT_EQ(log.Of(EventMCItemCountChange::EventID).back().count, 2);
    // The worker may have finished the cancelled task already, and then the list may no longer
    // know it. Both outcomes are accepted, as which one is seen depends on timing.
    CTask* task = tasks.GetTask(id);
    EXPECT_TRUE(!task || task->IsCancelled());

    // A file without a task still tells the dialog, with code -1; of two
    // entries with one path only the first goes.
    log.Clear();
    Child(Row(view, 0), L"btn_delete")->FireCommand();
    clicks = log.Of(EventMCItemSubBtnClick::EventID);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].code, -1);
    ASSERT_EQ(batch->getCount(), 1);
    // Size 20 is left, so the first of the two entries was the one removed.
    EXPECT_EQ(batch->GetData()[0].fileSize, 20);

    SWindow* stale = Child(Row(view, 0), L"btn_delete");
    // The button's user data is the row index that DeleteRow uses. Index 5 lies outside a list of
    // one row and is refused; index 0 is accepted and empties the list.
    stale->SetUserData(5);
    EXPECT_FALSE(batch->DeleteRow(stale));
    stale->SetUserData(0);
    EXPECT_TRUE(batch->DeleteRow(stale));
    EXPECT_EQ(batch->getCount(), 0);
    // The list is empty by now, and deleting a file that is not in it reports false.
    EXPECT_FALSE(batch->DeleteItem(File(L"/a/none.pdf", 0)));
}

TEST_F(Dialogs, FileListsSortByTheChineseCollation) {
    // Without the locale the order below could not be reached, so the test stops here with the
    // reason instead of failing on the order.
    ASSERT_TRUE(ChineseCollationAvailable()) << "the zh_CN locale (locales-all) is missing";
    auto* batch = new CBatchPrintMcAdapter(nullptr);
    SAutoRefPtr<CBatchPrintMcAdapter> hold;
    // No view takes this adapter, so the holder takes over the reference made by new and releases
    // it at the end of the test.
    hold.Attach(batch);
    ArrayStruct<FilePreviewData> files;
    for (const wchar_t* p : {L"/d/张三.pdf", L"/d/阿姨.pdf", L"/d/波浪.pdf", L"/d/Zeta.pdf", L"/d/alpha.pdf"})
        files.push_back(File(p, 0));
    batch->SetData(files);
    // The sort key is the path, but all the files lie in /d, so the names alone decide the order.
    batch->SortByPath();
    std::vector<std::wstring> order;
    for (const auto& f : batch->GetData()) order.push_back(f.filePath.str());
    // Chinese by reading (a, bo, zhang) and before Latin letters, which sort
    // without regard to case; by code point the order would be alpha, Zeta,
    // 张 (U+5F20), 波 (U+6CE2), 阿 (U+963F).
    EXPECT_EQ(order, (std::vector<std::wstring>{L"/d/阿姨.pdf", L"/d/波浪.pdf", L"/d/张三.pdf",
                                                L"/d/alpha.pdf", L"/d/Zeta.pdf"}));

    // The component folder does not exist; sorting works on the data alone and needs no rendering.
    auto* previews = new CPreviewFileListMcAdapter(L"/nonexistent", Utf8ToWide(testing::TempDir() + "/"));
    SAutoRefPtr<CPreviewFileListMcAdapter> hold2;
    hold2.Attach(previews);
    ArrayStruct<PrintFileData> pf;
    for (const wchar_t* p : {L"/d/张三.pdf", L"/d/阿姨.pdf", L"/d/波浪.pdf"}) {
        PrintFileData f;
        // The file name is left unset, so the order by name has to come from the path.
        f.sourcePath = p;
        f.convertedPath = p;
        pf.push_back(f);
    }
    previews->SetData(pf);
    previews->SortByName();
    std::vector<std::wstring> names;
    for (const auto& f : previews->GetData()) names.push_back(f.sourcePath.str());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"/d/阿姨.pdf", L"/d/波浪.pdf", L"/d/张三.pdf"}));
}

TEST_F(Dialogs, PayOrderRows) {
    auto* view = Find<SMcListViewEx>(L"mclv_pay_list");
    auto* pay = Attach<SMcListViewEx>(L"mclv_pay_list", new CPayPrintMcAdapter);
    ASSERT_TRUE(pay);
    // The printer belongs to the order and not to a file, so it is set once on the adapter and
    // appears in each row.
    pay->SetPrinterName(L"前台打印机");
    ArrayStruct<PayPrintInfo> files;
    struct In {
        // Only "1" means colour and only "double" in lower case means two sides; other values fall
        // back to black and white and to single-sided. An empty paper size drops its separator as
        // well, so the third row starts with the colour mode.
        const wchar_t *paper, *colour, *sides;
        int pages, copies;
        const wchar_t* expect;
    } cases[] = {{L"A4", L"1", L"double", 12, 2, L"A4 | 彩色 | 双面"},
                 {L"A3", L"0", L"single", 1, 1, L"A3 | 黑白 | 单面"},
                 {L"", L"x", L"DOUBLE", 3, 5, L"黑白 | 单面"}};
    for (const auto& c : cases) {
        PayPrintInfo f;
        f.fileName = L"a&b.pdf";
        f.paperSize = c.paper;
        f.colorMode = c.colour;
        f.singleDoubleSides = c.sides;
        f.printTotalNum = c.pages;
        f.printingCopies = c.copies;
        files.push_back(f);
    }
    pay->SetData(files);
    EXPECT_EQ(log.Of(EventMCItemCountChange::EventID).back().count, 3);
    for (int i = 0; i < 3; ++i) {
        SItemPanel* p = Row(view, i);
        ASSERT_TRUE(p);
        // Serial numbers start at 1, so row 0 shows 1.
        EXPECT_EQ(Text(p, L"txt_serial_num"), std::to_wstring(i + 1).c_str());
        EXPECT_EQ(Text(p, L"txt_printer"), L"前台打印机");
        // The ampersand stays single here, unlike in the batch list, which doubles it.
        EXPECT_EQ(Text(p, L"txt_filename"), L"a&b.pdf");
        EXPECT_EQ(Text(p, L"txt_print_para"), cases[i].expect);
        EXPECT_EQ(Text(p, L"txt_page_num"), std::to_wstring(cases[i].pages).c_str());
        EXPECT_EQ(Text(p, L"txt_copies_num"), std::to_wstring(cases[i].copies).c_str());
    }
    log.Clear();
    // Repeats the count without a change of data; the log was cleared, so the 3 can only come from
    // this call.
    pay->RaiseCountChange();
    EXPECT_EQ(log.Of(EventMCItemCountChange::EventID).back().count, 3);
}

TEST_F(Dialogs, MarginTemplates) {
    auto* view = Find<SMcListViewEx>(L"mclv_margin_template_list");
    auto* margins = Attach<SMcListViewEx>(L"mclv_margin_template_list", new CMarginTemplateMcAdapter);
    ASSERT_TRUE(margins);
    ArrayStruct<_HostMarginTemplateInfo> list;
    _HostMarginTemplateInfo a, b;
    a.id = 1;
    a.marginName = L"Normal & wide";
    a.marginTop = a.marginBottom = 2.54f;
    a.marginLeft = a.marginRight = 1.9f;
    // This id is 4,294,967,297, whose low 32 bits equal the id of the first template. Compared as
    // 32-bit numbers, CountById(1) would give 2.
    b.id = 1 + (int64_t{1} << 32);
    b.marginName = L"Zero";
    b.marginRight = 7;
    // Margins are shown with two decimals, so 0.126 appears as 0.13 and the whole number 7 as
    // 7.00.
    b.marginLeft = 0.126f;
    list.push_back(a);
    list.push_back(b);
    margins->SetData(list);
    EXPECT_EQ(log.Of(EventMCItemCountChange::EventID).back().count, 2);
    EXPECT_EQ(Text(Row(view, 0), L"txt_margin_name"), L"Normal && wide");
    EXPECT_EQ(Text(Row(view, 0), L"txt_margin_info"), L"top:2.54 bottom:2.54 left:1.90 right:1.90");
    EXPECT_EQ(Text(Row(view, 1), L"txt_margin_info").str(), L"top:0.00 bottom:0.00 left:0.13 right:7.00");
    EXPECT_EQ(margins->CountById(1), 1);
    EXPECT_EQ(margins->CountById(1 + (int64_t{1} << 32)), 1);
    EXPECT_EQ(margins->CountById(2), 0);

    log.Clear();
    Child(Row(view, 1), L"btn_more")->FireCommand();
    auto clicks = log.Of(EventMCItemSubBtnClick::EventID);
    ASSERT_EQ(clicks.size(), 1u);
    // The event carries the full template of row 1, while code and text stay unused; the receiver
    // reads marginInfo only.
    EXPECT_EQ(clicks[0].marginInfo.marginName, L"Zero");
    EXPECT_EQ(clicks[0].marginInfo.id, b.id);
    EXPECT_EQ(clicks[0].code, 0);
    EXPECT_TRUE(clicks[0].text.IsEmpty());

    log.Clear();
    margins->SetData({});
    EXPECT_EQ(log.Of(EventMCItemCountChange::EventID).back().count, 0);
}

TEST_F(Dialogs, PageNumberAndHeaderFooterTemplates) {
    auto* numView = Find<SMcListViewEx>(L"mclv_pagenum_list");
    auto* numbers = Attach<SMcListViewEx>(L"mclv_pagenum_list", new CPageNumMcAdapter(PAGE_NUM_KIND_NUMBER));
    ASSERT_TRUE(numbers);
    const auto& styles = CAppContext::GetInstance().GetPageNumberStyles();
    // The cases below use the styles 0, 1 and 2, so the table must have at least three entries.
    ASSERT_GE(styles.size(), 3u);
    ArrayStruct<_HostPageNumInfo> list;
    struct Case {
        const wchar_t* style;
        // The first digit picks the edge, 1 for top and 2 for bottom; the second picks the side, 0
        // for left, 1 for centre and 2 for right. So "22" shows the bottom and right margins, "11"
        // only the top one, and the unknown "13" nothing. Blanks at the end count in the
        // comparison.
        const wchar_t* position;
        const wchar_t* margins;
    } cases[] = {{L"2", L"21", L"bottom:1.50 "},
                 {L"0", L"11", L"top:1.00 "},
                 {L" +1x", L"22", L"bottom:1.50 right:2.00"},
                 {L"abc", L"10", L"top:1.00 left:3.00 "},
                 {L"99", L"20", L"bottom:1.50 left:3.00"},
                 {L"1", L"12", L"top:1.00 right:2.00"},
                 {L"1", L"13", L""}};
    for (const auto& c : cases) {
        _HostPageNumInfo t;
        t.pageNumName = L"num & co";
        t.style = c.style;
        t.position = c.position;
        t.marginTop = 1;
        t.marginBottom = 1.5f;
        t.marginLeft = 3;
        t.marginRight = 2;
        list.push_back(t);
    }
    numbers->SetData(list);
    // Builds the expected text from the program's own style table, so the test holds when the
    // wording of a style changes. Only the first %d is replaced, by page number 1.
    auto styleOf = [&](int index) {
        std::wstring s = CAppContext::GetInstance().GetPageNumberStyle(index);
        size_t at = s.find(L"%d");
        if (at != std::wstring::npos) s.replace(at, 2, L"1");
        return SStringW(s);
    };
    // The style texts as numbers: leading blanks and a plus sign are skipped and reading stops at
    // the first other character, so " +1x" gives 1 and "abc" gives 0. The 99 is passed on
    // unchanged, and the row must show whatever the table returns for it.
    const int styleIndex[] = {2, 0, 1, 0, 99, 1, 1};
    for (int i = 0; i < 7; ++i) {
        SItemPanel* p = Row(numView, i);
        ASSERT_TRUE(p) << i;
        EXPECT_EQ(Text(p, L"template_name"), L"num && co") << i;
        EXPECT_EQ(Text(p, L"txt_margin_info"), cases[i].margins) << i;
        EXPECT_EQ(Text(p, L"txt_page_style"), styleOf(styleIndex[i])) << i;
        EXPECT_EQ(Tip(p, L"txt_page_style"), styleOf(styleIndex[i])) << i;
    }
    // Index 2 is "Page %d" -> "Page 1"; index 0 has no "%d".
    EXPECT_EQ(PageNumStyleText(L"Page %d"), L"Page 1");
    EXPECT_EQ(PageNumStyleText(L"1,2,3..."), L"1,2,3...");
    EXPECT_EQ(PageNumStyleText(L"%s %d %n"), L"%s 1 %n");  // nothing else expanded

    log.Clear();
    Child(Row(numView, 3), L"btn_more")->FireCommand();
    ASSERT_EQ(log.Of(EventMCItemSubBtnClick::EventID).size(), 1u);
    // Position "10" occurs only in row 3, which proves that the event carries the template of the
    // row clicked.
    EXPECT_EQ(log.Of(EventMCItemSubBtnClick::EventID)[0].pageNumInfo.position, L"10");
    // No case sets an id, so all seven templates count under 0.
    EXPECT_EQ(numbers->CountById(0), 7);

    // Headers and footers: cut at 22 / 9 / 4 characters by the number of
    // texts, the whole texts in the tooltip.
    auto* hfView = Find<SMcListViewEx>(L"mclv_headfoot_list");
    auto* footers = Attach<SMcListViewEx>(L"mclv_headfoot_list", new CPageNumMcAdapter(PAGE_NUM_KIND_FOOTER));
    ASSERT_TRUE(footers);
    const std::wstring thirty(30, L'页');
    // A character beyond the 16-bit range (one wchar_t here) is never split.
    const std::wstring emoji = L"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600";
    struct HF {
        // The limit depends on how many of the three texts are not empty. With two texts,
        // 123456789 has exactly nine characters and stays whole, while 1234567890 loses its last
        // one and gets dots. Empty texts leave out their label and separator, and three empty ones
        // give an empty line.
        std::wstring l, c, r;
        std::wstring shown, full;
    } hf[] = {
        {thirty, L"", L"", L"left(" + thirty.substr(0, 22) + L"...)", L"left(" + thirty + L")"},
        {L"123456789", L"", L"987654321", L"left(123456789)，right(987654321)",
         L"left(123456789)，right(987654321)"},
        {L"1234567890", L"", L"0987654321", L"left(123456789...)，right(098765432...)",
         L"left(1234567890)，right(0987654321)"},
        {L"abcd", L"abcde", L"abc", L"left(abcd)，center(abcd...)，right(abc)",
         L"left(abcd)，center(abcde)，right(abc)"},
        {emoji, L"x", L"y", L"left(" + emoji.substr(0, 4) + L"...)，center(x)，right(y)",
         L"left(" + emoji + L")，center(x)，right(y)"},
        {L"", L"A&B", L"", L"center(A&&B)", L"center(A&&B)"},
        {L"", L"", L"", L"", L""},
    };
    ArrayStruct<_HostPageNumInfo> texts;
    for (const auto& h : hf) {
        _HostPageNumInfo t;
        t.pageFooterName = L"footer";
        // Both names are filled, so showing "footer" proves that the kind given to the adapter
        // picks the name.
        t.pageHeaderName = L"header";
        t.textLeft = h.l;
        t.textCenter = h.c;
        t.textRight = h.r;
        texts.push_back(t);
    }
    footers->SetData(texts);
    for (int i = 0; i < 7; ++i) {
        SItemPanel* p = Row(hfView, i);
        ASSERT_TRUE(p) << i;
        EXPECT_EQ(Text(p, L"template_name"), L"footer") << i;
        EXPECT_EQ(Text(p, L"item_info").str(), hf[i].shown) << i;
        EXPECT_EQ(Tip(p, L"item_info").str(), hf[i].full) << i;
    }
}

// The file column: names, thumbnails rendered once into the cache folder,
// page counts read whether or not the thumbnail was cached, and print
// numbers that are no plain name.
TEST_F(Dialogs, FilePreviewThumbnailsAndPageCounts) {
    // Only the last extension goes, and the folder with it; a name without a dot stays as it is.
    EXPECT_EQ(PreviewFileDisplayName(L"report.final.pdf"), L"report.final");
    EXPECT_EQ(PreviewFileDisplayName(L"README"), L"README");
    EXPECT_EQ(PreviewFileDisplayName(L"/x/y/notes.txt"), L"notes");
    EXPECT_EQ(ThumbnailPathOf(L"/c/", L"P01_x"), L"/c/P01_x.thumb");
    // Any print number has its own thumbnail, one file inside the folder.
    const std::wstring lone1(1, static_cast<wchar_t>(0xD800)), lone2(1, static_cast<wchar_t>(0xD801));
    // Insertion fails when two print numbers lead to one file. Likely collisions are included: two
    // lone surrogates that a UTF-8 conversion could replace by the same character, and 65 against
    // 64 letters, which a cut at 64 would make equal.
    std::set<std::wstring> thumbs;
    for (const std::wstring& printNo :
         {std::wstring(L"../etc/passwd"), std::wstring(L"a/b"), std::wstring(L"a.b"), std::wstring(L"名字"),
          std::wstring(L"x y"), std::wstring(L"P-01_x"), std::wstring(L"P"), lone1, lone2,
          std::wstring(65, L'a'), std::wstring(64, L'a')}) {
        const std::wstring thumb = ThumbnailPathOf(L"/c/", printNo);
        // A slash or a parent step left in the file name would change the parent folder and show
        // up here.
        EXPECT_EQ(std::filesystem::path(WideToUtf8(thumb)).parent_path(), "/c") << WideToUtf8(printNo);
        EXPECT_TRUE(thumbs.insert(thumb).second) << "shared: " << WideToUtf8(thumb);
    }
    // Without a print number or a folder there is no path at all, rather than a file shared by all
    // such jobs.
    EXPECT_TRUE(ThumbnailPathOf(L"/c/", L"").empty());
    EXPECT_TRUE(ThumbnailPathOf(L"", L"P1").empty());
    // The scale grows in proportion to its argument: 0.1510417 at 100 times 1.5 is 0.2265625 at
    // 150.
    EXPECT_FLOAT_EQ(ThumbnailScaleOf(150), 0.2265625f);
    EXPECT_FLOAT_EQ(ThumbnailScaleOf(100), 0.15104166666666666f);

    std::string cache = testing::TempDir() + "/adapter-thumbs/";
    // Files of an earlier run would pass for cached thumbnails and spoil the count of files below,
    // so the folder starts empty.
    std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache);
    auto* view = Find<SMcListViewEx>(L"mclv_file_list");
    auto* files = Attach<SMcListViewEx>(
        L"mclv_file_list", new CPreviewFileListMcAdapter(Utf8ToWide(BuildDir() + "/bin"), Utf8ToWide(cache)));
    ASSERT_TRUE(files);
    // Rendering needs the component from the build's bin folder; if it is missing, the test stops
    // here and not at a thumbnail.
    ASSERT_TRUE(files->IsComponentAvailable());
    const std::wstring pdf = Utf8ToWide(SourceDir() + "/tests/fixtures/component/minimal.pdf");
    ArrayStruct<PrintFileData> list;
    PrintFileData a;
    a.printNo = L"P1";
    a.fileName = L"a&b.report.pdf";
    a.convertedPath = pdf;
    PrintFileData evil = a;
    evil.printNo = L"../../escape";
    evil.fileName = L"NoDot";
    // Each entry gets its own copy of the PDF, because the adapter tells its items apart by the
    // converted path.
    const std::string copy = testing::TempDir() + "/adapter-copy.pdf";
    std::filesystem::copy_file(SourceDir() + "/tests/fixtures/component/minimal.pdf", copy,
                               std::filesystem::copy_options::overwrite_existing);
    evil.convertedPath = Utf8ToWide(copy);
    PrintFileData lone = evil;
    lone.printNo = lone1 + L"x";
    const std::string copy2 = testing::TempDir() + "/adapter-copy2.pdf";
    std::filesystem::copy_file(copy, copy2, std::filesystem::copy_options::overwrite_existing);
    lone.convertedPath = Utf8ToWide(copy2);
    list.push_back(a);
    list.push_back(evil);
    list.push_back(lone);
    files->SetData(list);
    EXPECT_EQ(log.Of(EventMCItemCountChange::EventID).back().count, 3);
    // Laying out the row is what produces the thumbnail and the page count. The checks below
    // follow without a wait, so both must be there when Row returns.
    SItemPanel* p0 = Row(view, 0);
    ASSERT_TRUE(p0);
    EXPECT_EQ(Text(p0, L"txt_name"), L"a&&b.report");
    EXPECT_TRUE(std::filesystem::exists(cache + "P1.thumb"));
    EXPECT_TRUE(static_cast<SImageWnd*>(Child(p0, L"preview"))->GetImage());
    EXPECT_GT(files->GetData()[0].convertPages, 0);
    // A print number that is a path, and one with a lone surrogate, get
    // their thumbnails too, inside the folder and nothing outside.
    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        SItemPanel* p = Row(view, row);
        ASSERT_TRUE(p);
        EXPECT_EQ(Text(p, L"txt_name"), L"NoDot");
        EXPECT_TRUE(static_cast<SImageWnd*>(Child(p, L"preview"))->GetImage());
        EXPECT_GT(files->GetData()[row].convertPages, 0);
    }
    EXPECT_TRUE(std::filesystem::exists(WideToUtf8(ThumbnailPathOf(Utf8ToWide(cache), evil.printNo))));
    EXPECT_TRUE(std::filesystem::exists(WideToUtf8(ThumbnailPathOf(Utf8ToWide(cache), lone.printNo))));
    // One file for each print number and nothing else, so no temporary file may stay behind in the
    // folder.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(cache), std::filesystem::directory_iterator()), 3);
    EXPECT_FALSE(std::filesystem::exists(testing::TempDir() + "/escape.thumb"));

    // A new adapter finds the thumbnail cached and still learns the count.
    auto mtime = std::filesystem::last_write_time(cache + "P1.thumb");
    auto* again = new CPreviewFileListMcAdapter(Utf8ToWide(BuildDir() + "/bin"), Utf8ToWide(cache));
    // The view now holds the new adapter, and the test does not use the first one after this
    // point, as the view may have held its last reference.
    view->SetAdapter(again);
    // Gives up the reference made by new; the one the view holds keeps the adapter alive for the
    // calls that follow.
    again->Release();
    again->SetOwner(view);
    ArrayStruct<PrintFileData> one;
    one.push_back(a);
    again->SetData(one);
    SItemPanel* p = Row(view, 0);
    EXPECT_TRUE(static_cast<SImageWnd*>(Child(p, L"preview"))->GetImage());
    // An unchanged write time shows that the cached file was used and not rendered again; the page
    // count must then come from reading the PDF.
    EXPECT_EQ(std::filesystem::last_write_time(cache + "P1.thumb"), mtime);
    EXPECT_GT(again->GetData()[0].convertPages, 0);

    // Data operations by the converted path.
    PrintFileData other = a;
    // Only the converted path differs from the item in the list, and that is enough for it to
    // count as another file.
    other.convertedPath = L"/none.pdf";
    EXPECT_FALSE(again->UpdateItem(other));
    log.Clear();
    EXPECT_FALSE(again->DeleteItem(other));
    // A delete that finds nothing must not announce a new count.
    EXPECT_TRUE(log.Of(EventMCItemCountChange::EventID).empty());
    EXPECT_TRUE(again->AddItem(other));
    SWindow* row = Row(view, 1);
    EXPECT_TRUE(again->DeleteRow(row));
    EXPECT_EQ(again->getCount(), 1);
    // Row index 7 lies outside the one row that is left, so the delete is refused and the list
    // stays as it is.
    row->SetUserData(7);
    EXPECT_FALSE(again->DeleteRow(row));
}
