// Document types, print options, dialogs, fonts and the advertisement's
// show times.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/appcontext.h"
#include "common/inifile.h"
#include "common/md5.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "common/utilityfiledialogs.h"
#include "platform/soui/core/ssimplewnd.h"
#include "platform/soui/core/stranslator.h"
#include "tests/common/coretesthelpers.h"

using coretest::ScopedEnv;
using coretest::TempDir;
using SOUI::SStringW;

namespace {

// The extension is compared without case. A path with no dot is taken whole, which is why the bare
// word "pdf" passes, while in "archive.pdf.zip" only the last extension counts.
TEST(DocumentTypes, SupportedFilesByExtension) {
    const struct {
        const wchar_t* path;
        bool supported;
    } cases[] = {{L"Report.PDF", true},
                 {L"/docs/a.b/report", false},
                 {L"archive.pdf.zip", false},
                 {L"x.docx", true},
                 {L"x.JPEG", true},
                 {L"pdf", true},
                 {L"/tmp/.bmp", true},
                 {L"x.tif", false},
                 {L"", false}};
    for (const auto& c : cases) EXPECT_EQ(CUtility::IsSupportedFile(SStringW(c.path)), c.supported) << c.path;
}

TEST(DocumentTypes, PdfSignatureInTheFirstBytes) {
    TempDir dir;
    // The whole signature has to lie within the first 20 bytes. After 13 other bytes its five
    // characters end at byte 18 and are found; after 17 they would end at byte 22 and are not. A
    // zero byte in front also hides it. That case gives its length, 9, because a plain literal
    // would stop at the zero.
    const struct {
        std::string bytes;
        bool pdf;
    } cases[] = {{"%PDF-1.7\n%\xE2\xE3", true},
                 {"%PDF\n", true},
                 {"", false},
                 {std::string("\0%PDF-1.7", 9), false},
                 {"01234567890123456%PDF-1.4", false},  // beyond the first 20 bytes
                 {"0123456789012%PDF-1.4", true}};
    int n = 0;
    for (const auto& c : cases) {
        // The counter gives each case a file of its own, so no case reads bytes left by the one
        // before.
        std::string path = dir.Write("f" + std::to_string(n++), c.bytes);
        EXPECT_EQ(CUtility::IsPdfFile(SStringW(Utf8ToWide(path))), c.pdf) << c.bytes;
    }
    EXPECT_FALSE(CUtility::IsPdfFile(SStringW(dir.W("missing"))));
    EXPECT_FALSE(CUtility::IsPdfFile(SStringW(dir.W())));  // a folder
}

TEST(DocumentTypes, MimeTypes) {
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"a.PDF", "application/pdf"},
        {"x.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"x.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"x.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"x.doc", "application/msword"},
        {"x.xls", "application/vnd.ms-excel"},
        {"x.ppt", "application/vnd.ms-powerpoint"},
        {"p.png", "image/png"},
        {"p.jpe", "image/jpeg"},
        {"p.JPG", "image/jpeg"},
        {"p.bmp", "image/bmp"},
        {"p.tiff", "image/tiff"},
        {"song.aac", "audio/aac"},              // the table spells it ".AAC"
        {"app.dll.config", "application/xml"},  // the extension is what follows the last "."
        {"README", "text/plain"},
        {"x.unknownext", "text/plain"},
        {"dir.v2/README", "text/plain"},
    };
    // The lookup ignores case, and whatever the table does not know, or has no extension, falls
    // back to "text/plain". In "dir.v2/README" the last dot belongs to the folder, and what
    // follows it matches no entry.
    for (const auto& c : cases) EXPECT_EQ(CUtility::GetMimeType(c.name), c.type) << c.name;
}

TEST(PrintOptions, PaperDuplexColourAndZoom) {
    // Only the first element names std::pair; it fixes the element type that the other two braces
    // are converted to. Each pair is checked in both directions.
    for (auto [id, name] : {std::pair{8, L"A3"}, {9, L"A4"}, {11, L"A5"}}) {
        EXPECT_EQ(CUtility::PaperIdToName(id).str(), name);
        EXPECT_EQ(CUtility::PaperNameToId(SStringW(name)), id);
    }
    // Unknown input has a different answer each way: an empty name for an id, -1 for a name. Names
    // are compared with case, so "a4" is unknown.
    EXPECT_EQ(CUtility::PaperIdToName(10).str(), L"");
    EXPECT_EQ(CUtility::PaperNameToId(SStringW(L"a4")), -1);
    // The two functions number the sides differently: the name "double" gives 2, while the number
    // 1 gives the name "double". The result of one therefore cannot be passed to the other.
    EXPECT_EQ(CUtility::SidesNameToDuplex(SStringW(L"double")), 2);
    // A name that does not match exactly, case included, counts as single-sided, which is 1 here.
    EXPECT_EQ(CUtility::SidesNameToDuplex(SStringW(L"Double")), 1);
    EXPECT_EQ(CUtility::DuplexToSidesName(1).str(), L"double");
    EXPECT_EQ(CUtility::DuplexToSidesName(2).str(), L"single");
    EXPECT_EQ(CUtility::SidesNameToText(SStringW(L"double")).str(), L"双面");
    EXPECT_EQ(CUtility::DuplexToText(0).str(), L"单面");
    EXPECT_EQ(CUtility::ColorModeToText(1).str(), L"彩色");
    EXPECT_EQ(CUtility::ColorModeToFlag(2).str(), L"0");

    // From 1 to 800 the number is a percentage: the mode is 4 and the factor a hundredth of it, so
    // 800 gives 8.0 and 1 gives 0.01. Just outside that range, 0 and 801 fall back to mode 2 at
    // factor 1. The negative values select a mode instead: -1, -2 and -3 give 0, 1 and 2, each at
    // factor 1.
    const struct {
        int scaling, mode;
        float factor;
    } zoom[] = {{800, 4, 8.0f}, {1, 4, 0.01f}, {100, 4, 1.0f}, {801, 2, 1.0f},
                {0, 2, 1.0f},   {-1, 0, 1.0f}, {-2, 1, 1.0f},  {-3, 2, 1.0f}};
    for (const auto& z : zoom) {
        EXPECT_EQ(CUtility::ScalingToMode(z.scaling), z.mode) << z.scaling;
        EXPECT_FLOAT_EQ(CUtility::ScalingToFactor(z.scaling), z.factor) << z.scaling;
    }

    EXPECT_EQ(CUtility::FormatPrintSettings(SStringW(L"A4"), SStringW(L"1"), SStringW(L"double")).str(),
              L"A4 | 彩色 | 双面");
    EXPECT_EQ(CUtility::FormatPrintSettings(SStringW(L"A3"), SStringW(L"0"), SStringW(L"single")).str(),
              L"A3 | 黑白 | 单面");
    // An empty paper name takes its separator with it, so the text does not begin with " | ".
    EXPECT_EQ(CUtility::FormatPrintSettings(SStringW(), SStringW(L"0"), SStringW(L"single")).str(),
              L"黑白 | 单面");
}

TEST(PrintOptions, PrinterAbilityText) {
    // Papers keep the order of the list, and ids without a name are skipped: {11, 7, 8} gives
    // "A5/A3". Without duplex the sides read as single whatever bothSides says; with it, bothSides
    // chooses between both and double only. Colour works alike: without it the text is black and
    // white even when bothColours is set, as in the fourth case.
    const struct {
        std::vector<int> papers;
        bool colour, bothSides, bothColours, duplex;
        const wchar_t* text;
    } cases[] = {
        {{9, 11}, false, true, false, true, L"A4/A5 | 单/双面 | 黑白"},
        {{11, 7, 8}, true, false, true, true, L"A5/A3 | 双面 | 黑白/彩色"},
        {{9}, true, true, false, false, L"A4 | 单面 | 彩色"},
        // No paper list, or only papers without a name: the sides come first.
        {{}, false, false, true, false, L"单面 | 黑白"},
        {{-5, 100000}, true, true, true, true, L"单/双面 | 黑白/彩色"},
    };
    for (const auto& c : cases) {
        // The fields are filled by position. Three of them are bools, so reordering them in
        // PrinterAbility would still compile and quietly mix up the cases.
        CUtility::PrinterAbility a{c.papers, c.colour, c.bothSides, c.bothColours};
        EXPECT_EQ(CUtility::FormatPrinterAbility(a, c.duplex).str(), c.text);
    }
}

TEST(PrintOptions, MultiPageLayouts) {
    // The pages text must give two positive numbers; empty parts between the bars are skipped, so
    // "|2||2|" reads as 2 and 2. The order is counted from 1 in the text and from 0 in the result:
    // "3" gives index 2, "4" is still accepted and "5" is refused.
    const struct {
        const wchar_t* pages;
        const wchar_t* order;
        bool ok;
        int first, second, index;
    } cases[] = {
        {L"2|1", L"3", true, 2, 1, 2},    {L"4|2", L"1", true, 4, 2, 0},  {L"2", L"3", false, 0, 0, 0},
        {L"2|1", L"5", false, 0, 0, 0},   {L"2|0", L"1", false, 0, 0, 0}, {L"x|1", L"1", false, 0, 0, 0},
        {L"|2||2|", L"4", true, 2, 2, 3},
    };
    for (const auto& c : cases) {
        // No accepted case yields -9, so finding it afterwards proves that a refused text left all
        // three outputs untouched.
        int a = -9, b = -9, o = -9;
        EXPECT_EQ(CUtility::ParseMultiPages(SStringW(c.pages), SStringW(c.order), &a, &b, &o), c.ok)
            << c.pages;
        if (c.ok) {
            EXPECT_EQ(std::tuple(a, b, o), std::tuple(c.first, c.second, c.index)) << c.pages;
        } else {
            EXPECT_EQ(std::tuple(a, b, o), std::tuple(-9, -9, -9)) << c.pages;  // nothing stored
        }
    }
}

// ---- Dialogs ------------------------------------------------------------------

class FakeDialogs : public CUtility::IFileDialogs {
public:
    // The answers the fake gives, set by the test beforehand. Left empty, they stand for a user
    // who cancelled.
    std::vector<std::wstring> chosen;
    std::wstring saveAs;
    CUtility::FileFilter lastFilter;
    bool lastMulti = false;
    // Written by Save only. Open does not clear them, so they keep the values of the last Save
    // within a test.
    std::wstring lastDefaultName, lastExt;
    // The whole list is returned even when multi is false, so a caller that wants one file has to
    // pick it itself.
    std::vector<std::wstring> Open(SOUI::HWND, const CUtility::FileFilter& filter, bool multi) override {
        lastFilter = filter;
        lastMulti = multi;
        return chosen;
    }
    std::wstring Save(SOUI::HWND, const std::wstring& name, const CUtility::FileFilter& filter,
                      const std::wstring& ext) override {
        lastFilter = filter;
        lastDefaultName = name;
        lastExt = ext;
        return saveAs;
    }
};

class Dialogs : public ::testing::Test {
protected:
    FakeDialogs fake;
    // Only a pointer to the member is registered. TearDown has to withdraw it before the fixture,
    // and fake with it, is destroyed.
    void SetUp() override { CUtility::SetFileDialogs(&fake); }
    void TearDown() override { CUtility::SetFileDialogs(nullptr); }
};

// A user of the Chinese pack sees the choosers' titles and the filters'
// names in Chinese: the chooser had no title (the window showed the
// program's file name) and a bare pattern list as its filter.
TEST_F(Dialogs, TheChoosersTitlesAndFilterNamesAreInTheProgramsLanguage) {
    SOUI::STranslator pack;
    // ZARIX_SOURCE_DIR must be set, since a std::string cannot be built from a null pointer. The
    // assertion stands before SetTranslator so that a failed load returns without leaving a
    // pointer to the local pack behind.
    ASSERT_TRUE(pack.LoadFromFile(std::string(std::getenv("ZARIX_SOURCE_DIR")) +
                                  "/resources/translation/lang_cn.xml"));
    SOUI::SetTranslator(&pack);
    struct Case {
        const char* label;
        // Calls the public function for its side effect only: the fake records the filter, from
        // which the loop then builds the chooser's options.
        std::function<void()> run;
        std::string title, filterName;
    } cases[] = {
        {"documents", [] { CUtility::GetOpenFiles(nullptr); }, "打开文件",
         "文档 (*.pdf;*.doc;*.docx;*.xls;*.xlsx;*.ppt;*.pptx;*.png;*.jpg;*.jpeg;*.bmp)"},
        {"an image", [] { CUtility::GetOpenImageFile(nullptr); }, "打开文件",
         "图片 (*.png;*.jpg;*.jpeg;*.jpe;*.bmp;*.tif;*.tiff;)"},
        {"save a code", [] { CUtility::SavePngAs(L"/nonexistent.png", L"code.png", nullptr); }, "另存为",
         "PNG 图片 *.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.run();
        // A default name is recorded by Save alone and never cleared, so once the save case has
        // run every later case would look like a save too. That case must therefore stay last in
        // the table.
        const bool save = !fake.lastDefaultName.empty();
        const std::string title = save ? ChooserSaveOptions(L"", fake.lastFilter, L"").title
                                       : ChooserOpenOptions(fake.lastFilter, fake.lastMulti).title;
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(ChooserFilter(fake.lastFilter).name, c.filterName);
        // Translation may change the filter's name but not its patterns, which have to match the
        // recorded ones exactly.
        EXPECT_EQ(ChooserFilter(fake.lastFilter).patterns, WideToUtf8(fake.lastFilter.patterns));
    }
    // The pack is a local object, so the global pointer to it is taken back before the test
    // returns.
    SOUI::SetTranslator(nullptr);
}

TEST_F(Dialogs, OpenDialogsOfferTheirTypes) {
    EXPECT_TRUE(CUtility::GetOpenFiles(nullptr).empty());
    EXPECT_TRUE(fake.lastMulti);
    EXPECT_EQ(fake.lastFilter.patterns,
              L"*.pdf;*.doc;*.docx;*.xls;*.xlsx;*.ppt;*.pptx;*.png;*.jpg;*.jpeg;*.bmp");
    fake.chosen = {L"/home/u/a.pdf", L"/home/u/b c.docx"};
    auto files = CUtility::GetOpenFiles(nullptr);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].str(), L"/home/u/b c.docx");

    // The fake still offers two files; the single chooser returns the first, and does not check
    // its type against the filter.
    EXPECT_EQ(CUtility::GetOpenImageFile(nullptr), L"/home/u/a.pdf");
    EXPECT_FALSE(fake.lastMulti);
    EXPECT_EQ(fake.lastFilter.patterns, L"*.png;*.jpg;*.jpeg;*.jpe;*.bmp;*.tif;*.tiff;");
    fake.chosen.clear();
    EXPECT_EQ(CUtility::GetOpenImageFile(nullptr), L"");

    CUtility::SetFileDialogs(nullptr);  // no dialogs: as cancelled
    // The fake would now answer with a file, so the empty result shows that it is no longer asked.
    fake.chosen = {L"/x.pdf"};
    EXPECT_TRUE(CUtility::GetOpenFiles(nullptr).empty());
    EXPECT_EQ(CUtility::SavePngAs(L"/x.png", L"qr.png", nullptr), 2);
}

TEST_F(Dialogs, SavePngCopiesTheSource) {
    TempDir dir;
    std::string source = dir.Write("qr.png", "\x89PNG data");
    // The result has three meanings: 2 for cancelled, 0 for failed, and another value for a
    // finished copy.
    EXPECT_EQ(CUtility::SavePngAs(Utf8ToWide(source), L"二维码.png", nullptr), 2);  // cancelled
    EXPECT_EQ(fake.lastDefaultName, L"二维码.png");
    EXPECT_EQ(fake.lastExt, L"png");

    fake.saveAs = dir.W("saved.png");
    dir.Write("saved.png", "old");
    // Not being 0 would also be true of a cancelled dialog. The bytes read next are what prove the
    // copy, and that the old file was replaced.
    EXPECT_NE(CUtility::SavePngAs(Utf8ToWide(source), L"qr.png", nullptr), 0);
    EXPECT_EQ(coretest::ReadBytes(dir / "saved.png"), "\x89PNG data");
    EXPECT_EQ(CUtility::SavePngAs(dir.W("missing.png"), L"qr.png", nullptr), 0);
    // The folders of the chosen path are not created for the user; the save fails instead.
    fake.saveAs = dir.W("no/such/folder/x.png");
    EXPECT_EQ(CUtility::SavePngAs(Utf8ToWide(source), L"qr.png", nullptr), 0);
}

// ---- What lives in the application context's folders ----------------------------

// The process's context resolves its folders once; give it a data folder of
// this test program's own before anything asks.
const std::string& DataHome() {
    static TempDir dir;  // kept for the whole test program, removed at its exit
    return dir.path();
}

// All tests of this fixture share one data folder, because the context resolves its folders a
// single time for the process. Files written by one test are therefore still there for the next.
class ContextFolders : public ::testing::Test {
protected:
    ScopedEnv data{"XDG_DATA_HOME", DataHome()};
    void SetUp() override {
        // Searching backwards from position 0 can only match at the very start, so this is a
        // "begins with" check. The added "/" keeps a folder whose name merely starts the same from
        // passing.
        ASSERT_EQ(WideToUtf8(CAppContext::GetInstance().GetDataRootDir()).rfind(DataHome() + "/", 0), 0u)
            << "the process's context resolved its folders before this test";
    }
};

TEST_F(ContextFolders, CacheFileNames) {
    std::wstring cache = CAppContext::GetInstance().GetCacheFileDir();
    // Tagged as a document's copy, so that a document named like a job
    // ("P1.pdf") never takes a job's stamped file ("P1-5.zarixpdf").
    EXPECT_EQ(CUtility::GetCacheFilePath(L"/a/b.pdf", L"5f3"), cache + L"copy@b-5f3.zarixpdf");
    // Without a hash there is no cache name to build, and the document's own path comes back.
    EXPECT_EQ(CUtility::GetCacheFilePath(L"/a/b.pdf", L""), L"/a/b.pdf");

    std::wstring out = L"stale";
    EXPECT_TRUE(CUtility::GetAdvanceCacheFilePath(out, L"/a/b.pdf", 0, 12, 0, 7));
    // The hash is taken over the fourth and the last argument joined by "-", here "12-7".
    EXPECT_EQ(out, cache + L"copy@b-" + Utf8ToWide(Md5Hex("12-7")) + L".zarixpdf");
    // With -1 as the fourth argument the answer is false, yet the output is still set: it receives
    // the source path, not the old value.
    EXPECT_FALSE(CUtility::GetAdvanceCacheFilePath(out, L"/a/b.pdf", 0, -1, 0, 0));
    EXPECT_EQ(out, L"/a/b.pdf");
}

TEST_F(ContextFolders, AdvertisementIsShownOnceADay) {
    EXPECT_EQ(CUtility::GetAdShowTime(77, "1001"), L"");
    EXPECT_TRUE(CUtility::IsAdShowDue(77, "1001"));
    // Taken before the time is stored, so the stored one can be equal or later but never earlier.
    int64_t before = CUtility::GetTimestampMs();
    EXPECT_TRUE(CUtility::SetAdShowTime(77, "1001"));
    std::wstring stored = CUtility::GetAdShowTime(77, "1001");
    EXPECT_GE(std::stoll(stored), before);
    EXPECT_FALSE(CUtility::IsAdShowDue(77, "1001"));
    EXPECT_TRUE(CUtility::IsAdShowDue(77, "1002"));  // another user
    EXPECT_TRUE(CUtility::IsAdShowDue(78, "1001"));  // another advert

    std::wstring ini = CAppContext::GetInstance().GetSettingDir() + L"Settings.ini";
    // The LL suffix matters: 30 days are 2,592,000,000 ms, more than a 32-bit int can hold.
    int64_t monthAgo = CUtility::GetTimestampMs() - 30LL * 86400000;
    // Written past CUtility to age the entry. The section is the user and the key begins with the
    // advert's number, which is why another user or another advert is still due.
    ASSERT_TRUE(CIniFile::WriteString(ini, L"1001", L"77-AdShowTime", std::to_wstring(monthAgo)));
    EXPECT_TRUE(CUtility::IsAdShowDue(77, "1001"));
    // The update check's key in the same file is left alone.
    ASSERT_TRUE(CIniFile::WriteString(ini, L"Settings", L"UpdateCheck", L"1"));
    EXPECT_TRUE(CUtility::SetAdShowTime(77, "1001"));
    EXPECT_EQ(CIniFile::GetString(ini, L"Settings", L"UpdateCheck"), L"1");
}

TEST_F(ContextFolders, FontListComesFromTheInstalledFonts) {
    // A name that no refresh would find, put in to show that the list is replaced and not added
    // to.
    CAppContext::GetInstance().SetFontNames({L"stale"});
    CUtility::RefreshFontList(nullptr);
    std::vector<std::wstring> names = CAppContext::GetInstance().GetFontNames();
    EXPECT_FALSE(names.empty());
    EXPECT_EQ(std::count(names.begin(), names.end(), L"stale"), 0);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // Comparing neighbours is enough to find duplicates only because the list was just shown to be
    // sorted.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    // On Windows a leading "@" marks the variant of a font for vertical writing; such names are
    // kept out of the list.
    for (const auto& n : names) EXPECT_NE(n.front(), L'@');
}

TEST(Windows, CenterOfAWindowInScreenCoordinates) {
    SOUI::CSimpleWnd wnd;
    // The odd sizes make the rounding visible: 301 / 2 is 150 and 201 / 2 is 100, so the centre is
    // at 250, 150.
    ASSERT_NE(wnd.Create(L"centre", 0, 0, 100, 50, 301, 201, nullptr), nullptr);
    SOUI::POINT c = CUtility::GetWindowCenter(wnd.m_hWnd);
    EXPECT_EQ(c.x, 100 + 301 / 2);  // integer division
    EXPECT_EQ(c.y, 50 + 201 / 2);
    // A window partly off the screen: -40 + 80 / 2 is 0 and 10 + 60 / 2 is 40. The y of 40 tells
    // this result from the 0, 0 given for no window.
    ASSERT_TRUE(wnd.MoveWindow(-40, 10, 80, 60));
    c = CUtility::GetWindowCenter(wnd.m_hWnd);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 40);
    // The handle is copied while the window lives, so that a handle to a destroyed window can be
    // passed below. It is answered like a null one, with 0, 0.
    SOUI::HWND gone = wnd.m_hWnd;
    wnd.DestroyWindow();
    c = CUtility::GetWindowCenter(gone);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 0);
    c = CUtility::GetWindowCenter(nullptr);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 0);
}

}  // namespace
