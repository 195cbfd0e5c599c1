// Loading, saving, converting and listing fonts with the component's core.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <random>

#include "platform/component/fontlist.h"
#include "platform/component/imagetopdf.h"
#include "platform/component/pdfcomponent.h"
#include "platform/component/stamp.h"
#include "platform/component/textutil.h"
#include "platform/soui/core/sconv.h"
#include "tests/platform/component/fixtures.h"

using namespace componenttest;
using namespace ZarixComponent;
using platform::component::PdfComponent;
using platform::component::PdfDocument;

namespace {

// Tests loading, saving, stamping and conversion on sample files kept in one TempDir for the whole
// suite. SetUpTestSuite makes the samples once before the first DocumentTest, and
// TearDownTestSuite deletes the folder after the last. Tests share the folder, so what one writes
// the others can see: one saves over encrypted.pdf, which must keep its password and its five
// pages for the load test to hold in either order. Results are checked by loading the output
// again, rendering it or comparing bytes. The font list and MoveFile tests stand apart and do not
// use the shared folder.
class DocumentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        MakeMixedPdf(dir->File("mixed.pdf"));
        MakeEncryptedPdf(dir->File("mixed.pdf"), dir->File("encrypted.pdf"), "密码secret");
        MakeOwnerOnlyPdf(dir->File("mixed.pdf"), dir->File("owneronly.pdf"), true);
        std::string good = ReadFile(dir->File("mixed.pdf"));
        // Sixty bytes leave the start of the document and drop everything after it, including the
        // trailer a reader looks for at the end.
        WriteFile(dir->File("truncated.pdf"), good.substr(0, 60));
        // This one has a header and an end mark, but its catalog names object 9 as the page tree
        // and there is no such object.
        WriteFile(dir->File("garbage.pdf"),
                  "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 9 0 R >>\ngarbage\n%%EOF\n");
        WriteFile(dir->File("text.pdf"), "just some words, not a document\n");
        WriteFile(dir->File("empty.pdf"), "");
    }
    static void TearDownTestSuite() { delete dir; }
    static TempDir* dir;
};
// A pointer, so that the folder is made in SetUpTestSuite and removed in TearDownTestSuite, not at
// program start and exit.
TempDir* DocumentTest::dir = nullptr;

}  // namespace

TEST_F(DocumentTest, LoadAnswersByKindOfFile) {
    // No password and a wrong one give the same kEncrypted. An empty file and plain text both
    // count as damaged; kFileError is left for a file that is not there. A document with only an
    // owner password opens without any.
    struct Case {
        const char* file;
        const wchar_t* password;
        int code;
        int pages;
    } cases[] = {
        {"mixed.pdf", L"", kOk, 5},
        {"encrypted.pdf", L"", kEncrypted, 0},
        {"encrypted.pdf", L"wrong", kEncrypted, 0},
        {"encrypted.pdf", L"密码secret", kOk, 5},
        {"owneronly.pdf", L"", kOk, 5},
        {"truncated.pdf", L"", kDamaged, 0},
        {"garbage.pdf", L"", kDamaged, 0},
        {"text.pdf", L"", kDamaged, 0},
        {"empty.pdf", L"", kDamaged, 0},
        {"missing.pdf", L"", kFileError, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        PdfComponent pdf;
        std::wstring path = SOUI::Utf8ToWide(dir->File(c.file));
        EXPECT_EQ(pdf.LoadDocument(path.c_str(), c.password), c.code);
        // Starting at -1 shows that GetPageCount writes 0 itself when the load failed, and does
        // not just leave the variable alone.
        int count = -1;
        pdf.GetPageCount(&count);
        EXPECT_EQ(count, c.pages);
    }
}

TEST_F(DocumentTest, SaveWritesALoadableCopyAndNeedsADocument) {
    PdfComponent pdf;
    std::wstring out = SOUI::Utf8ToWide(dir->File("saved.pdf"));
    EXPECT_EQ(pdf.SaveDocument(out.c_str(), 0), kNoDocument);
    std::wstring in = SOUI::Utf8ToWide(dir->File("encrypted.pdf"));
    ASSERT_EQ(pdf.LoadDocument(in.c_str(), L"密码secret"), kOk);
    ASSERT_EQ(pdf.SaveDocument(out.c_str(), 0), kOk);
    // Saving over the loaded file itself must not destroy it.
    ASSERT_EQ(pdf.SaveDocument(in.c_str(), 0), kOk);
    // A fresh component reads the file from disk; the first still holds the document in memory and
    // would not notice a ruined file.
    PdfComponent again;
    EXPECT_EQ(again.LoadDocument(in.c_str(), L"密码secret"), kOk);
    int count = 0;
    again.GetPageCount(&count);
    EXPECT_EQ(count, 5);
    pdf.CloseDocument();
    EXPECT_EQ(pdf.GetPageCount(&count), kNoDocument);
    // The count held 5 from the load above, so 0 here means the call reset it although it answered
    // kNoDocument.
    EXPECT_EQ(count, 0);
}

// Damaged documents of every kind must give a result code, never a crash,
// when they are loaded, stamped and written.
TEST_F(DocumentTest, MutatedDocumentsNeverCrash) {
    std::string good = ReadFile(dir->File("mixed.pdf"));
    // The fixed seed repeats the same damage from run to run, so a failing round can be
    // reproduced.
    std::mt19937 rng(1234);
    AdvanceFeatureParam mark;
    mark.sText = L"水印";
    mark.nTextLayout[0] = mark.nTextLayout[1] = 1;
    mark.nLastPage = -1;
    for (int round = 0; round < 40; ++round) {
        std::string bytes = good;
        // Of the 40 rounds ten cut the file and thirty overwrite up to 20 bytes. The remainder is
        // at most size - 1, so a cut file is always shorter than the good one and may be empty.
        if (round % 4 == 0) {
            bytes.resize(rng() % bytes.size());
        } else {
            for (int k = 0; k < 20; ++k) bytes[rng() % bytes.size()] = static_cast<char>(rng());
        }
        PdfDocument doc;
        int code = doc.LoadMemory(bytes, "");
        if (code != kOk) {
            // kEncrypted is a fair answer too, since changed bytes can make a document look
            // encrypted.
            EXPECT_TRUE(code == kDamaged || code == kEncrypted) << code;
            continue;
        }
        // The results of stamping and saving are not checked: for a damaged document that did
        // load, it is enough that both calls return.
        platform::component::AddWaterMark(doc, mark);
        std::string out;
        doc.SaveToMemory(&out);
    }
}

TEST_F(DocumentTest, ImageToPdfEmbedsJpegAsItIsAndDrawsPng) {
    MakeJpeg(dir->File("blue.jpg"), 64, 48, 0, 0, 255);
    MakePng(dir->File("red.png"), 40, 80, 255, 0, 0);
    // The file carries a correct PNG signature, so it is recognised as a PNG and fails only when
    // it is decoded.
    WriteFile(dir->File("bad.png"), "\x89PNG\r\n\x1a\nnot really");

    ASSERT_EQ(platform::component::ImageToPdf(dir->File("blue.jpg"), dir->File("jpg.pdf")), kOk);
    std::string pdf = ReadFile(dir->File("jpg.pdf"));
    EXPECT_EQ(pdf.substr(0, 4), "%PDF");
    // Finding the whole JPEG file inside the PDF proves that the picture was embedded without
    // being decoded and compressed again.
    EXPECT_NE(pdf.find(ReadFile(dir->File("blue.jpg"))), std::string::npos) << "JPEG bytes re-encoded";
    cairo_surface_t* page = RenderPage(dir->File("jpg.pdf"), 1, 96);
    ASSERT_NE(page, nullptr);
    // One picture pixel is 1/96 inch on the page, so rendering at 96 per inch gives the picture's
    // own size back: 64 by 48 pixels, a page of 48 by 36 points.
    EXPECT_EQ(cairo_image_surface_get_width(page), 64);
    EXPECT_EQ(cairo_image_surface_get_height(page), 48);
    // The sampled window is 0.8 by 0.8, or 64 percent of the page. The limit is 54 percent, about
    // 1659 of 3072 pixels, which leaves room for pixels that JPEG shifts in colour.
    EXPECT_GT(CountPixels(page, 0.1, 0.1, 0.9, 0.9, IsBlue), 64 * 48 * 0.6 * 0.9);
    cairo_surface_destroy(page);

    ASSERT_EQ(platform::component::ImageToPdf(dir->File("red.png"), dir->File("png.pdf")), kOk);
    EXPECT_EQ(ReadFile(dir->File("png.pdf")).substr(0, 4), "%PDF");
    page = RenderPage(dir->File("png.pdf"), 1, 96);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(page), 40);
    EXPECT_GT(CountPixels(page, 0.1, 0.1, 0.9, 0.9, IsRed), 40 * 80 * 0.6 * 0.9);
    cairo_surface_destroy(page);

    // A picture that is there but cannot be decoded is a bad argument; a missing one is a file
    // error.
    EXPECT_EQ(platform::component::ImageToPdf(dir->File("bad.png"), dir->File("bad.pdf")), kBadArgument);
    EXPECT_EQ(platform::component::ImageToPdf(dir->File("none.png"), dir->File("none.pdf")), kFileError);
    EXPECT_FALSE(FileExists(dir->File("bad.pdf")));
}

// TIFF files are converted locally, one PDF page per TIFF page, each page
// the picture's size at its own resolution (96 pixels per inch without one).
TEST_F(DocumentTest, ImageToPdfConvertsEveryTiffPage) {
    struct Page {
        double width, height;  // points
        bool (*color)(int, int, int);
    };
    struct Case {
        const char* file;
        std::vector<Page> pages;
    };
    // The limits are loose because cyan comes from a CMYK picture, and its conversion to RGB does
    // not give pure values.
    auto cyan = [](int r, int g, int b) { return r < 90 && g > 150 && b > 150; };
    auto black = [](int r, int g, int b) { return r < 40 && g < 40 && b < 40; };
    auto green = [](int r, int g, int b) { return g > 150 && r < 90 && b < 90; };
    const Case cases[] = {
        {"rgb-200dpi.tif", {{36, 18, IsRed}}},
        {"three-pages-lzw.tif", {{45, 60, IsRed}, {60, 45, green}, {30, 30, black}}},
        {"cmyk-lzw.tif", {{36, 36, cyan}}},
    };
    const std::string fixtures = std::string(std::getenv("ZARIX_SOURCE_DIR")) + "/tests/fixtures/tiff/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string out = dir->File(std::string(c.file) + ".pdf");
        ASSERT_EQ(platform::component::ImageToPdf(fixtures + c.file, out), kOk);
        PdfDocument doc;
        ASSERT_EQ(doc.Load(out, ""), kOk);
        ASSERT_EQ(doc.PageCount(), static_cast<int>(c.pages.size()));
        for (size_t i = 0; i < c.pages.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(doc.Geometry(static_cast<int>(i)).width, c.pages[i].width, 0.01);
            EXPECT_NEAR(doc.Geometry(static_cast<int>(i)).height, c.pages[i].height, 0.01);
            // At 72 per inch one pixel is one point, so the pixel area equals the page's size in
            // points. The window holds 64 percent of it and 60 percent must have the colour.
            cairo_surface_t* page = RenderPage(out, static_cast<int>(i) + 1, 72);
            ASSERT_NE(page, nullptr);
            int area = cairo_image_surface_get_width(page) * cairo_image_surface_get_height(page);
            EXPECT_GT(CountPixels(page, 0.1, 0.1, 0.9, 0.9, c.pages[i].color), area * 0.6);
            cairo_surface_destroy(page);
        }
    }

    // A TIFF header over nothing readable, and one whose first page lies
    // beyond the end of the file.
    WriteFile(dir->File("bad.tif"), std::string("II*\0", 4) + "not a directory at all");
    WriteFile(dir->File("cut.tif"), ReadFile(fixtures + "rgb-200dpi.tif").substr(0, 200));
    // In bad.tif the four bytes after the signature, the word not and a blank, are read as the
    // offset of the first directory, which lies hundreds of millions of bytes past the end. Both
    // files can be read, so the answer is kBadArgument and not kFileError.
    EXPECT_EQ(platform::component::ImageToPdf(dir->File("bad.tif"), dir->File("bad-tif.pdf")), kBadArgument);
    EXPECT_EQ(platform::component::ImageToPdf(dir->File("cut.tif"), dir->File("cut-tif.pdf")), kBadArgument);
    EXPECT_FALSE(FileExists(dir->File("bad-tif.pdf")));
    EXPECT_FALSE(FileExists(dir->File("cut-tif.pdf")));
}

// Damaged TIFF files (bytes changed, cut short) are refused or converted,
// never a crash (run under the address sanitizer too).
TEST_F(DocumentTest, MutatedTiffsNeverCrash) {
    const std::string fixtures = std::string(std::getenv("ZARIX_SOURCE_DIR")) + "/tests/fixtures/tiff/";
    std::mt19937 rng(4321);
    for (const char* file : {"three-pages-lzw.tif", "cmyk-lzw.tif"}) {
        std::string good = ReadFile(fixtures + file);
        for (int round = 0; round < 30; ++round) {
            std::string bytes = good;
            if (round % 5 == 0) {
                // The cut and the changes below both spare the first 8 bytes, the TIFF header. The
                // damage then lands in the directories and the pixel data, and the file is not
                // turned away at its signature.
                bytes.resize(8 + rng() % (bytes.size() - 8));
            } else {
                for (int k = 0; k < 12; ++k) bytes[8 + rng() % (bytes.size() - 8)] = static_cast<char>(rng());
            }
            WriteFile(dir->File("mutated.tif"), bytes);
            int code = platform::component::ImageToPdf(dir->File("mutated.tif"), dir->File("mutated.pdf"));
            // kTooLarge is allowed because a changed width or height can claim a huge picture.
            EXPECT_TRUE(code == kOk || code == kBadArgument || code == kTooLarge) << file << " " << code;
        }
    }
}

// A TIFF picture serves as an image watermark too (its first page).
TEST_F(DocumentTest, TiffPictureWorksAsImageWatermark) {
    MakePlainPdf(dir->File("plain.pdf"), 1);
    PdfDocument doc;
    ASSERT_EQ(doc.Load(dir->File("plain.pdf"), ""), kOk);
    AdvanceFeatureParam p;
    p.nKind = 1;
    p.sImagePath = SOUI::Utf8ToWide(std::string(std::getenv("ZARIX_SOURCE_DIR")) +
                                    "/tests/fixtures/tiff/three-pages-lzw.tif");
    // The first TIFF page is 45 by 60 points, so a scale of 4 makes it 180 by 240.
    p.fImageScale = 4;
    p.fImageOpacity = 1.0f;
    p.nImageLayout[0] = p.nImageLayout[1] = 1;
    p.nLastPage = -1;
    ASSERT_EQ(platform::component::AddWaterMark(doc, p), kOk);
    ASSERT_EQ(doc.Save(dir->File("tiffmark.pdf")), kOk);
    cairo_surface_t* page = RenderPage(dir->File("tiffmark.pdf"), 1, 36);
    ASSERT_NE(page, nullptr);
    // The red first page (180 x 240 points) in the middle of the A4 page.
    EXPECT_GT(CountPixels(page, 0.45, 0.45, 0.55, 0.55, IsRed), 100);
    // On a page 595 points wide the centred mark starts at (595 - 180) / 2, about 35 percent in,
    // so the corner must stay clear of red.
    EXPECT_EQ(CountPixels(page, 0.0, 0.0, 0.2, 0.2, IsRed), 0);
    cairo_surface_destroy(page);
}

TEST(FontList, HoldsTheChineseFontOnceInOrder) {
    std::vector<std::wstring> fonts = platform::component::ListFontFamilies();
    EXPECT_NE(std::find(fonts.begin(), fonts.end(), L"WenQuanYi Micro Hei"), fonts.end());
    EXPECT_TRUE(std::is_sorted(fonts.begin(), fonts.end()));
    // Comparing neighbours finds every double name only because the list is sorted, which the line
    // before checks.
    EXPECT_EQ(std::adjacent_find(fonts.begin(), fonts.end()), fonts.end());
}

TEST(MoveFile, AcrossFileSystemsTheSourceGoesOnlyOnceItsCopyIsInPlace) {
    struct stat shm {
    }, tmp{};
    TempDir here("movefile");
    // A rename cannot cross file systems. With both folders on one device the copying path would
    // never run, so the test is skipped.
    if (stat("/dev/shm", &shm) != 0 || stat(here.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    // Optional, so that the folder can be made inside the block where TMPDIR points to /dev/shm
    // and still live after TMPDIR is restored.
    std::optional<TempDir> there;
    {
        testsupport::ScopedEnv env("TMPDIR", "/dev/shm");
        there.emplace("movefile");
    }
    using platform::component::MoveFile;
    WriteFile(there->File("page.png"), "page one");
    WriteFile(here.File("old.png"), "old");
    // The target already exists, so this also shows that a move replaces an old file.
    ASSERT_TRUE(MoveFile(there->File("page.png"), here.File("old.png")));
    EXPECT_EQ(ReadFile(here.File("old.png")), "page one");
    EXPECT_FALSE(FileExists(there->File("page.png")));

    // A copy that cannot be put in place (a folder stands there) keeps the
    // source where it was.
    WriteFile(there->File("page2.png"), "page two");
    // A file inside keeps the folder from being empty and would show if the failed move had
    // cleared the folder away.
    here.Write("folder/inside", "x");
    EXPECT_FALSE(MoveFile(there->File("page2.png"), here.File("folder")));
    EXPECT_EQ(ReadFile(there->File("page2.png")), "page two");
    EXPECT_EQ(ReadFile(here.File("folder/inside")), "x");
}
