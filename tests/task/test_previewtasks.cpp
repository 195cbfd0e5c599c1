// The preview and stamping tasks on real PDF files through the document
// component library (the sample page from the program's resources, stages
// stamped one on the other, outputs replaced, failures told by stage), and
// the font list with and without the library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "common/fileops.h"
#include "common/md5.h"
#include "task/advancefeaturetask.h"
#include "task/adverttask.h"
#include "task/taskreply.h"
#include "task/templatetask.h"
#include "tests/task/tasktesthelpers.h"

using namespace tasktest;
namespace fs = std::filesystem;

namespace {

// ---- previews and stamping --------------------------------------------------------------

class PreviewTest : public ::testing::Test {
protected:
    // The data root is made once for the whole suite while the folder below is made anew for each
    // test, so what one test leaves under the data root is still there for the next.
    static void SetUpTestSuite() { UsePrivateDataRoot("preview"); }

    // A failed assertion here ends the setup and the test body is skipped, so the tests may take
    // the sample and the three-page report for granted.
    void SetUp() override {
        // The process id keeps test programs running side by side out of each other's folder;
        // clearing it first drops what an earlier test of this process or a killed run left.
        folder = fs::path(testing::TempDir()) / ("preview-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        sample = AdvanceSamplePdfPath();
        ASSERT_FALSE(sample.empty()) << "the sample page comes from the program's resources";
        // A three-page document named as the user's file.
        report = folder / "Report.pdf";
        // qpdf starts from an empty document and appends the pages of each file named, so naming
        // the one-page sample three times gives three pages.
        const std::string s = Narrow(sample);
        ASSERT_EQ(
            std::system(
                ("qpdf --empty --pages '" + s + "' '" + s + "' '" + s + "' -- '" + report + "'").c_str()),
            0);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The id matters to the tests, as it turns up in the names of the stamped copies; an empty
    // text makes a mark with nothing to stamp.
    static _HostWaterMarkInfo TextMark(int64_t id, const wchar_t* text) {
        _HostWaterMarkInfo m;
        m.id = id;
        m.watermarkType = L"text";
        m.text = text;
        m.textFontSize = 30;
        m.textFontColor = L"FF0000";
        m.transparency = 50;
        return m;
    }
    // One builder serves page numbers, headers and footers. A page number needs no center text,
    // since its number comes from the style; a header or footer is given its text here.
    static _HostPageNumInfo Band(int64_t id, const wchar_t* center) {
        _HostPageNumInfo p;
        p.id = id;
        p.style = L"0";
        p.textCenter = center;
        return p;
    }
    // The text is written beside the PDF and read back. When pdftotext fails the result is empty,
    // so a check that some text is absent proves something only next to one that finds text.
    static std::string Text(const std::string& pdf) {
        const std::string out = pdf + ".txt";
        if (std::system(("pdftotext -q '" + pdf + "' '" + out + "'").c_str()) != 0) return std::string();
        return ReadFile(Utf8ToWide(out));
    }

    // Runs a preview; the notice, with the reply's "code:msg" or the
    // file's converted path kept.
    Notice Preview(const AdvancePrintSelection& selection, int pages, const std::string& output,
                   std::vector<std::string>* stampedDuringRun = nullptr) {
        // The page count decides whether a template's scope applies, and "untouched" is a marker:
        // getting it back means that no stage put a new path in its place.
        PrintFileData file;
        file.convertPages = pages;
        file.convertedPath = L"untouched";
        // The cache folder is listed inside the notice because the stamped copies still exist at
        // that moment and are gone when the task is done.
        RecordingSink sink([&](CTask*, int code, void* data) {
            if (stampedDuringRun) {
                for (const auto& e :
                     fs::directory_iterator(Narrow(CAppContext::GetInstance().GetCacheFileDir())))
                    stampedDuringRun->push_back(e.path().filename().string());
            }
            // The type behind the pointer depends on the code: file data on success, a result
            // structure on failure. It is turned into text at once, so that nothing reads the
            // pointer after the notice.
            return code == 0 ? Narrow(static_cast<PrintFileData*>(data)->convertedPath.str())
                             : Envelope(*static_cast<ResStruct*>(data));
        });
        // Run is called directly instead of through a queue, so the notice is already recorded
        // when the next line reads it, and the temporary task is gone before the sink.
        CPreviewAdvanceTask(&sink, selection, Utf8ToWide(report), file, Utf8ToWide(output)).Run();
        return sink.Only();
    }

    fs::path folder;
    // Lies in the program's data folders and not in the test's folder, so the teardown leaves it
    // for the next test.
    std::wstring sample;
    // The base name "Report" becomes part of the stamped copies' names, so renaming this file
    // changes the names that the stage test expects.
    std::string report;
};

TEST_F(PreviewTest, TheWatermarkPreviewIsDrawnOnTheSamplePageAndReplacesAnOldOne) {
    EXPECT_TRUE(CUtility::IsPdfFile(sample));
    EXPECT_EQ(Narrow(sample), Narrow(CAppContext::GetInstance().GetAdvanceDir()) + "Example.pdf");
    const std::string output = folder / "PreviewMark.png";
    // Plain text stands where the picture will go; if it were kept, the signature check below
    // would read "n o" instead of "PNG".
    WriteFile(output, "an older preview");
    RecordingSink sink;
    CPreviewWaterMarkTask(&sink, TextMark(1, L"CONFIDENTIAL"), Utf8ToWide(output), 96).Run();
    EXPECT_EQ(sink.Only().type, TASK_TYPE_PREVIEW_WATERMARK);
    EXPECT_EQ(sink.Only().code, TASK_RESULT_OK);
    // The check starts at the second byte because a PNG file opens with the byte 0x89, followed by
    // these three letters.
    EXPECT_EQ(ReadFile(Utf8ToWide(output)).substr(1, 3), "PNG");

    // Nothing to stamp: no text, or an image that is not here (no download).
    _HostWaterMarkInfo image;
    image.id = 2;
    image.watermarkType = L"image";
    // Port 1 of the loopback address is not expected to answer, so an attempted download could not
    // supply the picture.
    image.imageUrl = L"https://127.0.0.1:1/mark.png";
    image.imagePath = Utf8ToWide(folder / "absent.png");
    // One sink collects both refusals, which is why the full list is read here and not the single
    // notice.
    RecordingSink refused;
    CPreviewWaterMarkTask(&refused, TextMark(3, L""), Utf8ToWide(output), 96).Run();
    CPreviewWaterMarkTask(&refused, image, Utf8ToWide(output), 96).Run();
    ASSERT_EQ(refused.Notices().size(), 2u);
    for (const auto& n : refused.Notices()) {
        EXPECT_EQ(n.code, TASK_RESULT_FAILED);
        EXPECT_FALSE(n.hasData);
    }
}

TEST_F(PreviewTest, TheAdvancedPreviewStampsStageByStageIntoTheOutput) {
    AdvancePrintSelection selection;
    selection.waterMark = TextMark(7, L"DRAFT");
    // The center text is empty on purpose: the template still stamps, because the page number is
    // its content.
    selection.pageNum = Band(9, L"");
    selection.pageFooter = Band(11, L"Closing");
    const std::string output = folder / "out.pdf";
    WriteFile(output, "a previous output");
    std::vector<std::string> stamped;
    const Notice n = Preview(selection, 3, output, &stamped);
    ASSERT_EQ(n.code, TASK_RESULT_OK) << n.data;
    EXPECT_EQ(n.type, TASK_TYPE_PREVIEW_ADVANCE);
    EXPECT_EQ(n.data, output);
    const std::string text = Text(output);
    EXPECT_NE(text.find("DRAFT"), std::string::npos);
    EXPECT_NE(text.find("Closing"), std::string::npos) << text;
    EXPECT_NE(text.find('3'), std::string::npos) << "page numbers";
    // A directory lists its entries in no fixed order. After sorting, the longest name comes
    // first, because '-' sorts before '.'.
    std::sort(stamped.begin(), stamped.end());
    // Each stage appends its template's id to the name of the copy: 7 for the watermark, then 7-9
    // with the page number, then 7-9-11 with the footer.
    EXPECT_EQ(stamped, (std::vector<std::string>{"copy@Report-7-9-11.zarixpdf", "copy@Report-7-9.zarixpdf",
                                                 "copy@Report-7.zarixpdf"}));
    EXPECT_TRUE(fs::is_empty(Narrow(CAppContext::GetInstance().GetCacheFileDir())))
        << "the stamped copies go with the task";
}

TEST_F(PreviewTest, TemplatesAsTheEditorsSaveThemStampTheirTextsAsTyped) {
    // A page number at the top right in the "Page %d" style, a header with
    // a text at each place and a footer in a font that is not installed,
    // their texts holding the characters a form or a font description
    // would take apart.
    AdvancePrintSelection selection;
    selection.pageNum = Band(21, L"");
    selection.pageNum.position = L"12";
    selection.pageNum.style = L"2";
    // Three pages counted from 4 carry 4, 5 and 6, so both 3 and 7 must be missing from the text.
    selection.pageNum.startPage = 4;
    selection.pageNum.fontColor = L"FF8000";
    selection.pageHeader = Band(22, L"Mid+dle");
    selection.pageHeader.textLeft = L"A&B";
    selection.pageHeader.textRight = L"x,y";
    // This colour has a leading '#' and the one above has none; templates may hold either form.
    selection.pageHeader.fontColor = L"#0000FF";
    selection.pageFooter = Band(23, L"Foot");
    selection.pageFooter.font = L"B&H Lucida";
    selection.pageFooter.fontSize = 16;
    const std::string output = folder / "edited.pdf";
    const Notice n = Preview(selection, 3, output);
    ASSERT_EQ(n.code, TASK_RESULT_OK) << n.data;
    const std::string text = Text(output);
    for (const char* stamp : {"A&B", "Mid+dle", "x,y", "Foot"})
        EXPECT_NE(text.find(stamp), std::string::npos) << stamp << " in " << text;
    // The page numbers 4 to 6 in the "Page %d" style, in English or as the
    // Chinese pack words it.
    const auto numbered = [&](int page) {
        // The number is looked for together with its wording, so that a lone digit elsewhere on
        // the page does not count.
        return text.find("Page " + std::to_string(page)) != std::string::npos ||
               text.find("第" + std::to_string(page) + "页") != std::string::npos;
    };
    EXPECT_TRUE(numbered(4) && numbered(6)) << text;
    EXPECT_FALSE(numbered(3) || numbered(7)) << text;
}

TEST_F(PreviewTest, TemplatesThatTakeNoPartLeaveTheDocumentAlone) {
    const std::string output = folder / "none.pdf";
    // Only a success answers with a path, so "untouched" also shows that having nothing to stamp
    // is no failure; a failure would read as "code:msg".
    EXPECT_EQ(Preview(AdvancePrintSelection(), 3, output).data, "untouched");
    EXPECT_FALSE(fs::exists(output));

    // A page-number template that starts beyond the three pages is skipped;
    // with no page count known it takes part.
    AdvancePrintSelection late;
    late.pageNum = Band(9, L"");
    // Page 5 lies past the end of three pages, so the first run skips the template; a count of 0
    // means unknown and cannot rule it out.
    late.pageNum.scopeStart = 5;
    EXPECT_EQ(Preview(late, 3, output).data, "untouched");
    EXPECT_EQ(Preview(late, 0, output).code, TASK_RESULT_OK);
}

TEST_F(PreviewTest, AFailingStageReportsItsTextAndCode) {
    AdvancePrintSelection selection;
    selection.waterMark = TextMark(7, L"DRAFT");
    // The watermark on its own can be stamped, so the failure must come from the header and the
    // answer must name that stage.
    selection.pageHeader = Band(12, L"\U0010FFFF");  // no font draws it
    const Notice n = Preview(selection, 3, folder / "out.pdf");
    EXPECT_EQ(n.code, TASK_RESULT_FAILED);
    EXPECT_NE(n.data.find(":PageHeader preview failed"), std::string::npos) << n.data;
    // The part before the first colon is the code; a failure carrying 0 there would read as a
    // success.
    EXPECT_NE(n.data.substr(0, n.data.find(':')), "0");
    EXPECT_TRUE(fs::is_empty(Narrow(CAppContext::GetInstance().GetCacheFileDir())));

    AdvancePrintSelection image;
    image.waterMark.id = 8;
    image.waterMark.watermarkType = L"image";
    // This address must differ from the one in the test that stores its image beforehand: a file
    // kept under the same address would be used, and the expected download failure would not
    // occur.
    image.waterMark.imageUrl = L"https://127.0.0.1:1/nowhere.png";
    EXPECT_EQ(Preview(image, 3, folder / "out.pdf").data,
              "-1:Watermark preview failed,Failed to download watermark image");

    PrintFileData file;
    // Only a failure is expected here, so the data is read as a result structure without looking
    // at the code.
    RecordingSink missing([](CTask*, int, void* data) { return Envelope(*static_cast<ResStruct*>(data)); });
    CPreviewAdvanceTask(&missing, selection, L"/nonexistent/file.pdf", file, Utf8ToWide(folder / "x.pdf"))
        .Run();
    // A source file that does not exist gives the code -1 with an empty message, and no stage is
    // named.
    EXPECT_EQ(missing.Only().data, "-1:");
}

// One naming of a downloaded watermark image for every user: the digest of
// the whole address, so that images of one file name on two hosts never
// share a file and the address's query never becomes part of the name.
TEST(WaterMarkImageNaming, TheDigestOfTheAddressWithItsShortExtension) {
    const std::wstring folder = CAppContext::GetInstance().GetImageWaterDir();
    ASSERT_FALSE(folder.empty());
    // The extension is taken from the last path segment, without query or fragment, in lower case,
    // and is kept only for picture types: "logo.JPG?x=1#f" gives ".jpg", while "run.sh" and the
    // dot in "v1.2/logo" give none.
    const struct {
        const wchar_t* url;
        const wchar_t* ext;
    } rows[] = {
        {L"https://a.example/img/logo.png", L".png"},
        {L"https://b.example/img/logo.png", L".png"},
        {L"https://a.example/img/logo.JPG?x=1#f", L".jpg"},
        {L"https://a.example/img/logo.jpeg", L".jpeg"},
        {L"https://a.example/img/run.sh", L""},
        {L"https://a.example/img/logo.exe", L""},
        {L"https://a.example/img/logo", L""},
        {L"https://a.example/v1.2/logo", L""},
        {L"https://a.example/img/logo.p/ng", L""},
        {L"https://a.example/img/logo.toolong", L""},
        {L"https://a.example/img/../../x.png", L".png"},
    };
    std::set<std::wstring> names;
    for (const auto& row : rows) {
        const std::wstring path = WaterMarkImagePath(row.url);
        // The digest covers the address with its query, and it holds no slash, so even an address
        // with "../" in it names a file directly in the image folder.
        EXPECT_EQ(path, folder + Md5HexW(row.url) + row.ext) << Narrow(row.url);
        names.insert(path);
    }
    EXPECT_EQ(names.size(), std::size(rows)) << "no two addresses share a file";
    // No address gives no path, not the digest of an empty text, so marks without an image do not
    // all point to one file.
    EXPECT_EQ(WaterMarkImagePath(L""), L"");
}

TEST_F(PreviewTest, OnlyPicturesOfAtMostTwoMebibytesServeAsWatermarkImages) {
    const std::string dir = std::filesystem::path(testing::TempDir()) / "markfiles";
    std::filesystem::create_directories(dir);
    const std::string png(std::string("\x89PNG\r\n\x1a\n", 8) + "data");
    // The limit is inclusive. The short picture has 12 bytes, so 2097140 bytes of filling make
    // exactly 2097152, which is kept, and one more is refused.
    const struct {
        const char* label;
        std::string bytes;
        bool kept;
    } rows[] = {
        {"png", png, true},
        {"jpeg", std::string("\xff\xd8\xff\xe0rest", 8), true},
        {"bmp", "BM....", true},
        {"html error page", "<html>not found</html>", false},
        {"empty", "", false},
        {"png of 2 MiB", png + std::string((2u << 20) - png.size(), 'x'), true},
        {"png of 2 MiB + 1", png + std::string((2u << 20) - png.size() + 1, 'x'), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // The label is the file name and carries no picture extension, so the answer has to come
        // from the file's content and size.
        const std::string path = dir + "/" + row.label;
        {
            // The inner block closes the stream, so all bytes are in the file before it is judged.
            std::ofstream out(path, std::ios::binary);
            out << row.bytes;
        }
        EXPECT_EQ(IsWaterMarkImageFile(Utf8ToWide(path)), row.kept);
    }
    EXPECT_FALSE(IsWaterMarkImageFile(Utf8ToWide(dir + "/missing")));
}

TEST_F(PreviewTest, AnImageWatermarkAlreadyHereIsUsedWithoutADownload) {
    AdvancePrintSelection selection;
    selection.waterMark.id = 8;
    selection.waterMark.watermarkType = L"image";
    selection.waterMark.imageUrl = L"https://127.0.0.1:1/img/logo.png";
    selection.waterMark.imageSize = 50;
    // The file must lie exactly where the task will look, so the path comes from the shared naming
    // function; the mark's own image path stays unset.
    const std::string local = Narrow(WaterMarkImagePath(selection.waterMark.imageUrl));
    // The length is given because the data contains zero bytes, at which a string built from the
    // bare literal would end.
    const std::string png(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10\x00\x00\x00\x10\x08"
        "\x00"
        "\x00\x00\x00\x3a\x98\xa0\xbd\x00\x00\x00\x1d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xf0\x9f\x81\x01\x99"
        "\x60"
        "\x40\x13\x61\xc0\x10\xc1\x54\x43\x9a\xf4\x60\x36\x14\x00\x6d\x9a\x66\x9a\x66\xac\xa4\x12\x00\x00\x00"
        "\x00"
        "\x49\x45\x4e\x44\xae\x42\x60\x82",
        86);
    WriteFile(local, png);
    const Notice n = Preview(selection, 3, folder / "logo.pdf");
    EXPECT_EQ(n.code, TASK_RESULT_OK) << n.data;
    EXPECT_TRUE(CUtility::IsPdfFile(Utf8ToWide(folder / "logo.pdf")));
}

TEST_F(PreviewTest, StampingOneWatermarkAlwaysReports) {
    PrintFileData file;
    // The report's path is set beforehand as the one to fall back on, so an answer that still
    // holds it means that no stamped file took its place.
    file.convertedPath = Utf8ToWide(report);
    // The answer is folded into "code=path". Unlike the staged preview, this task hands over file
    // data on failure too, so one cast serves both outcomes.
    auto run = [&](const _HostWaterMarkInfo& mark, const std::string& source) {
        RecordingSink sink([](CTask*, int, void* data) {
            return Narrow(static_cast<PrintFileData*>(data)->convertedPath.str());
        });
        CAddPDFAdvanceTask(&sink, mark, Utf8ToWide(source), file, Utf8ToWide(folder / "stamped.pdf")).Run();
        const Notice n = sink.Only();
        EXPECT_EQ(n.type, TASK_TYPE_ADD_PDF_ADVANCE);
        return std::to_string(n.code) + "=" + n.data;
    };
    EXPECT_EQ(run(TextMark(1, L"PAID"), report), "0=" + (folder / "stamped.pdf").string());
    EXPECT_NE(Text(folder / "stamped.pdf").find("PAID"), std::string::npos);
    EXPECT_EQ(run(TextMark(1, L""), report), "0=" + report) << "nothing to stamp is still an answer";
    // A missing source is a failure, yet the answer keeps the earlier path, so the receiver still
    // has the unstamped document.
    EXPECT_EQ(run(TextMark(1, L"PAID"), folder / "missing.pdf"), "1=" + report);
}

TEST(ComponentFontTask, ListsTheFontsOrNoneWithoutTheLibrary) {
    auto fonts = [] {
        // Only the number of fonts is kept, as text, because the sink records strings; it is
        // turned back into a number below.
        RecordingSink sink([](CTask*, int, void* data) {
            return std::to_string(static_cast<std::vector<std::wstring>*>(data)->size());
        });
        CZarixComponentFontTask(&sink).Run();
        EXPECT_EQ(sink.Only().type, TASK_TYPE_COMPONENT_FONTS);
        EXPECT_EQ(sink.Only().code, TASK_RESULT_OK);
        return std::stoi(sink.Only().data);
    };
    UsePrivateDataRoot("fonts");
    EXPECT_GT(fonts(), 0);
    // The program folder now points to a place without the library. The list must be empty while
    // the code stays OK, which the helper checks on each call.
    CUtility::SetProgramDirForTest(Utf8ToWide(testing::TempDir()));
    EXPECT_EQ(fonts(), 0);
    // The program folder is shared by the whole process, so the private root is set up again for
    // tests that run later.
    UsePrivateDataRoot("fonts");
}

}  // namespace
