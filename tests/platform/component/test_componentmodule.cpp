// CComponentModule with and without the library beside it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "module/advancefeatureparams.h"
#include "module/componentmodule.h"
#include "platform/process/process.h"
#include "platform/soui/core/sconv.h"
#include "platform/soui/core/sstrutil.h"
#include "platform/soui/core/stranslator.h"
#include "tests/platform/component/fixtures.h"

using namespace componenttest;

namespace {

// Runs CComponentModule against an empty folder, where its operations answer -3, and against the
// build's library folder, where it loads, stamps, previews, converts and lists fonts. TempDir
// gives paths as UTF-8 and the module takes wide strings, so paths pass through W on the way in.
// Output is judged by reading the written files back with PageTexts, RenderPage or ReadFile, not
// by the result code alone. One test runs two modules in two threads, and the last sets the
// translator while it builds its parameters and clears it before stamping.
std::wstring W(const std::string& s) {
    return SOUI::Utf8ToWide(s);
}

// The folder the build puts the library in (tests run from <build>/tests).
std::wstring LibraryFolder() {
    // ZARIX_BUILD_DIR wins when it is set. Otherwise the path starts from the test program's own
    // folder: a program in /b/tests looks in /b/tests/../bin.
    const char* build = getenv("ZARIX_BUILD_DIR");
    return W((build ? std::string(build) : platform::SelfExecutableDir() + "/..") + "/bin");
}

AdvanceFeatureParam RedMark() {
    AdvanceFeatureParam p;
    p.sText = L"水印";
    p.fTextFontSize = 40;
    // The lowest byte of the colour is red, so 0x0000FF is pure red and the pixel checks can count
    // with IsRed.
    p.nTextColor = 0x0000FF;
    p.nTextLayout[0] = p.nTextLayout[1] = 1;
    // -1 lets the range run to the last page, however many the document has.
    p.nLastPage = -1;
    return p;
}

}  // namespace

TEST(ComponentModule, WithoutTheLibraryEveryOperationAnswersMinusThree) {
    TempDir dir;  // an empty folder: no library in it
    MakePlainPdf(dir.File("in.pdf"), 1);
    std::wstring in = W(dir.File("in.pdf")), out = W(dir.File("out.pdf"));
    CComponentModule module(W(dir.path()));
    EXPECT_FALSE(module.IsAvailable());
    EXPECT_EQ(module.LoadDocument(in.c_str(), L""), -3);
    // The page count stays a plain 0 without the library, not -3, so a caller may use it as a
    // count without testing for an error first.
    EXPECT_EQ(module.GetPageCount(), 0);
    module.CloseDocument();
    DocPrintParam print;
    int a = 0, b = 0;
    EXPECT_EQ(module.DoPrint(print, &a, &b, nullptr, nullptr), -3);
    EXPECT_EQ(module.AddWaterMark(in.c_str(), out.c_str(), L"", RedMark(), 0, 0, 1), -3);
    EXPECT_EQ(module.AddPageNumber(in.c_str(), out.c_str(), L"", PageNumParam(), 0, 0, 0), -3);
    EXPECT_EQ(module.AddHeaderFooter(in.c_str(), out.c_str(), L"", PageNumParam(), HeaderFooterTexts(), 0, 0),
              -3);
    EXPECT_EQ(module.PreviewWaterMark(in.c_str(), out.c_str(), L"", RedMark(), 0, 0, nullptr), -3);
    EXPECT_EQ(module.ImageToPdf(in.c_str(), out.c_str()), -3);
    EXPECT_EQ(module.SaveFirstPageImage(out.c_str(), 1.0f), -3);
    EXPECT_EQ(module.DrawPreviewPage(nullptr, &print, 0, 0, nullptr), -3);
    // The list starts with an entry so that the check below can tell an untouched list from one
    // that was cleared: a failed call must leave the caller's fonts as they were.
    std::vector<std::wstring> fonts = {L"kept"};
    EXPECT_EQ(module.GetFontList(&fonts), -3);
    EXPECT_EQ(fonts, std::vector<std::wstring>{L"kept"});
    EXPECT_FALSE(FileExists(dir.File("out.pdf")));
}

TEST(ComponentModule, StampChainsLoadStampAndSave) {
    TempDir dir;
    MakePlainPdf(dir.File("in.pdf"), 3);
    MakeEncryptedPdf(dir.File("in.pdf"), dir.File("locked.pdf"), "pw");
    std::wstring in = W(dir.File("in.pdf"));
    CComponentModule module(LibraryFolder());
    ASSERT_TRUE(module.IsAvailable());

    // The stamping calls take source, target and password themselves, so no LoadDocument has to
    // come first.
    ASSERT_EQ(module.AddWaterMark(in.c_str(), W(dir.File("mark.pdf")).c_str(), L"", RedMark(), 0, 0, 1), 0);
    EXPECT_EQ(module.GetPageCount(), 3);  // the source stays loaded
    // Page 3 is the last page, so red in its middle also shows that nLastPage -1 carried the mark
    // to the end of the range.
    cairo_surface_t* page = RenderPage(dir.File("mark.pdf"), 3, 36);
    ASSERT_NE(page, nullptr);
    EXPECT_GT(CountPixels(page, 0.4, 0.4, 0.6, 0.6, IsRed), 5);
    cairo_surface_destroy(page);

    PageNumParam number;
    number.nLastPage = -1;
    ASSERT_EQ(module.AddPageNumber(in.c_str(), W(dir.File("num.pdf")).c_str(), L"", number, 0, 0, 0), 0);
    std::vector<std::string> texts = PageTexts(dir.File("num.pdf"));
    // With style 0 a page gets its bare number, counted from 1 when nFirstNumber is left alone.
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "2", "3"}));

    HeaderFooterTexts hf;
    hf.sFooterCenter = L"页脚";
    ASSERT_EQ(module.AddHeaderFooter(W(dir.File("locked.pdf")).c_str(), W(dir.File("hf.pdf")).c_str(), L"pw",
                                     number, hf, 0, 0),
              0);
    // The stamped copy keeps the source's encryption.
    CComponentModule reader(LibraryFolder());
    // A second module opens the copy, so the answer comes from the file on disk and not from what
    // the first module still holds. The code is 3 without the password and 0 with it.
    EXPECT_EQ(reader.LoadDocument(W(dir.File("hf.pdf")).c_str(), L""), 3);
    EXPECT_EQ(reader.LoadDocument(W(dir.File("hf.pdf")).c_str(), L"pw"), 0);
    EXPECT_EQ(reader.GetPageCount(), 3);

    // A source that needs a password stops the chain with 3 and writes nothing.
    EXPECT_EQ(module.AddWaterMark(W(dir.File("locked.pdf")).c_str(), W(dir.File("none.pdf")).c_str(), L"",
                                  RedMark(), 0, 0, 1),
              3);
    EXPECT_FALSE(FileExists(dir.File("none.pdf")));

    MakeJpeg(dir.File("photo.jpg"), 32, 32, 200, 10, 10);
    EXPECT_EQ(module.ImageToPdf(W(dir.File("photo.jpg")).c_str(), W(dir.File("photo.pdf")).c_str()), 0);
    EXPECT_EQ(ReadFile(dir.File("photo.pdf")).substr(0, 4), "%PDF");

    // On success the list is replaced, not added to: the entry put in here must be gone
    // afterwards.
    std::vector<std::wstring> fonts = {L"old"};
    EXPECT_EQ(module.GetFontList(&fonts), 0);
    EXPECT_NE(std::find(fonts.begin(), fonts.end(), L"WenQuanYi Micro Hei"), fonts.end());
    EXPECT_EQ(std::find(fonts.begin(), fonts.end(), L"old"), fonts.end());
}

namespace {

class CountNotify final : public ZarixComponent::IPrintNotify {
public:
    void OnCurrentPageChanged() override {}
    void OnPageCountChanged(int n) override { count = n; }
    // -1 is no possible sheet count, so a notification that never came cannot pass for one.
    int count = -1;
};

}  // namespace

TEST(ComponentModule, PreviewOperationsReachTheLoadedDocument) {
    TempDir dir;
    MakePlainPdf(dir.File("in.pdf"), 3);
    CComponentModule module(LibraryFolder());
    ASSERT_EQ(module.LoadDocument(W(dir.File("in.pdf")).c_str(), L""), 0);
    EXPECT_EQ(module.GetPageCount(), 3);
    EXPECT_EQ(module.SaveFirstPageImage(W(dir.File("thumb.png")).c_str(), 0.15104166f), 0);
    EXPECT_TRUE(FileExists(dir.File("thumb.png")));
    DocPrintParam param;
    param.bMultiPage = 1;  // two by two: one sheet
    CountNotify notify;
    // A null drawing context with an empty box asks for the layout alone. Three pages on a sheet
    // with four places give one sheet.
    EXPECT_EQ(module.DrawPreviewPage(nullptr, &param, 0, 0, &notify), 0);
    EXPECT_EQ(notify.count, 1);
    module.CloseDocument();
    EXPECT_EQ(module.GetPageCount(), 0);
}

TEST(ComponentModule, LoadAndUnload) {
    TempDir empty;
    CComponentModule missing(W(empty.path()));
    EXPECT_FALSE(missing.Load());
    CComponentModule module(LibraryFolder());
    EXPECT_TRUE(module.Load());
    EXPECT_EQ(module.Unload(), 1);
    EXPECT_FALSE(module.IsAvailable());
    // After Unload an operation answers -3, as it does when the library was never there; the call
    // does not load it again by itself.
    EXPECT_EQ(module.LoadDocument(L"/nonexistent.pdf", L""), -3);
}

TEST(ComponentModule, TwoThreadsStampAtOnceWithTheirOwnComponents) {
    TempDir dir;
    MakePlainPdf(dir.File("a.pdf"), 6);
    MakePlainPdf(dir.File("b.pdf"), 4);
    int results[2] = {0, 0};
    int counts[2] = {0, 0};
    // Each thread builds its own module and writes only its own slot of results and counts, so the
    // arrays need no lock. They are read after both joins.
    auto work = [&](int i, const std::string& name) {
        CComponentModule module(LibraryFolder());
        PageNumParam number;
        number.nLastPage = -1;
        // Thread 0 starts at 10 and thread 1 at 20. Six pages then run from 10 to 15 and four
        // pages from 20 to 23, which are the last texts checked below.
        number.nFirstNumber = 10 * (i + 1);
        std::wstring in = W(dir.File(name + ".pdf")), out = W(dir.File(name + "-out.pdf"));
        for (int round = 0; round < 3; ++round) {
            int code = module.AddPageNumber(in.c_str(), out.c_str(), L"", number, 0, 0, 0);
            // Only a failure is stored, so a later round that succeeds cannot hide it.
            if (code != 0) results[i] = code;
        }
        counts[i] = module.GetPageCount();
    };
    std::thread t1(work, 0, "a"), t2(work, 1, "b");
    t1.join();
    t2.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(counts[0], 6);
    EXPECT_EQ(counts[1], 4);
    EXPECT_EQ(PageTexts(dir.File("a-out.pdf")).back(), "15");
    EXPECT_EQ(PageTexts(dir.File("b-out.pdf")).back(), "23");
}

TEST(ZarixVector, AppendsToTheCallersVector) {
    std::vector<std::wstring> items;
    ZarixComponent::CZarixVector<std::wstring> list(&items);
    // The appends go through the interface, as a caller that knows nothing of the concrete class
    // would make them.
    ZarixComponent::IZarixVector<std::wstring>& api = list;
    for (int i = 0; i < 20; ++i) api.append(std::to_wstring(i));
    api.push_back(L"last");
    // Twenty numbers and one last entry make 21, in the wrapper and in the caller's own vector
    // alike, because the wrapper keeps no second list.
    EXPECT_EQ(api.size(), 21u);
    EXPECT_EQ(items.size(), 21u);
    EXPECT_EQ(*api.at(7), L"7");
    EXPECT_EQ(items.back(), L"last");
}

// A page-number template stamps its numbers in the user's language: the
// style's text through the translator, "X" the last number; not the
// library's own (Chinese) texts.
TEST(ComponentModule, PageNumbersAreStampedInTheStylesTranslatedText) {
    TempDir dir;
    MakePlainPdf(dir.File("in.pdf"), 2);
    const std::wstring in = W(dir.File("in.pdf"));
    CComponentModule module(LibraryFolder());
    ASSERT_TRUE(module.IsAvailable());
    SOUI::STranslator chinese;
    ASSERT_TRUE(chinese.LoadFromFile(dir.Write("cn.xml",
                                               "<language name=\"cn\"><context name=\"\">"
                                               "<item src=\"Page %d\" dst=\"第%d页\"/>"
                                               "<item src=\"Page %d of X\" dst=\"第%d/X页\"/>"
                                               "</context></language>")));
    // A style's text is translated first and then filled in: %d becomes the page's number and X
    // the last one, so the Chinese text for style 3 gives 第1/2页 on page 1 of 2. The pack has no
    // entry for style 5, which therefore keeps its own text.
    const struct {
        const char* label;
        SOUI::STranslator* pack;
        const wchar_t* style;
        std::vector<std::string> pages;  // each page's text, blanks removed
    } rows[] = {
        {"no pack, Page %d", nullptr, L"2", {"Page1", "Page2"}},
        {"no pack, Page %d of X", nullptr, L"3", {"Page1of2", "Page2of2"}},
        {"no pack, %d/X", nullptr, L"1", {"1/2", "2/2"}},
        {"Chinese pack, Page %d of X", &chinese, L"3", {"第1/2页", "第2/2页"}},
        {"Chinese pack, -%d- untranslated", &chinese, L"5", {"-1-", "-2-"}},
        {"a style that is no number: plain", nullptr, L"x", {"1", "2"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        // The pack is set only while the parameters are built, so the texts must already be in
        // param when stamping starts. It is cleared before the next ASSERT, which could leave the
        // test while the translator still pointed at the local chinese.
        SOUI::SetTranslator(r.pack);
        _HostPageNumInfo tpl;
        tpl.style = r.style;
        bool stamp = false;
        const PageNumParam param = MakePageNumParam(tpl, &stamp);
        SOUI::SetTranslator(nullptr);
        ASSERT_TRUE(stamp);
        int style = 0;
        // Style x does not parse, so 0 is passed and the pages get plain numbers.
        if (!SOUI::StrToIntEx(SOUI::SStringW(tpl.style), style)) style = 0;
        ASSERT_EQ(module.AddPageNumber(in.c_str(), W(dir.File("num.pdf")).c_str(), L"", param, style, 0, 0),
                  0);
        EXPECT_EQ(PageTexts(dir.File("num.pdf")), r.pages);
    }
}
