// Office documents made by the test (.docx, .xlsx, .pptx, through
// LibreOffice) become PDF through the conversion library, and a conversion
// task uploads the PDF made here rather than the document.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/office/officepool.h"
#include "task/convertprinttask.h"
#include "task/taskreply.h"
#include "tests/platform/office/officefixture.h"
#include "tests/support/tempdir.h"
#include "tests/task/tasktesthelpers.h"

using namespace tasktest;
namespace fs = std::filesystem;

namespace {

class OfficeConvertTest : public TaskCloudTest {
protected:
    // This hides the base class's function of the same name, and GoogleTest calls only this one,
    // so the base's is called by hand. The documents are made once and shared by the tests, which
    // must leave them unchanged.
    static void SetUpTestSuite() {
        TaskCloudTest::SetUpTestSuite();
        dir_ = new testsupport::TempDir("convert-office");
        const std::string& d = dir_->path();
        officetest::MakeDocument(officetest::FlatText({"Quarterly report", "Second page"}), d + "/text.fodt",
                                 d + "/report.docx", "MS Word 2007 XML");
        officetest::MakeDocument(officetest::FlatSheets({{"Income", "Income of March"}}), d + "/sheet.fods",
                                 d + "/figures.xlsx", "Calc MS Excel 2007 XML");
        officetest::MakeDocument(officetest::FlatSlides({"Opening", "Closing"}), d + "/slides.fodp",
                                 d + "/talk.pptx", "Impress MS PowerPoint 2007 XML");
        platform::OfficePool::Instance().Shutdown();  // only the library's LibreOffice from here on
    }
    static void TearDownTestSuite() {
        // Deleted by hand because a static pointer has no destructor to remove the folder; the
        // base is taken down last, in the reverse order of the setup.
        delete dir_;
        TaskCloudTest::TearDownTestSuite();
    }
    static testsupport::TempDir* dir_;
};

testsupport::TempDir* OfficeConvertTest::dir_ = nullptr;

TEST_F(OfficeConvertTest, OfficeDocumentsBecomePdfHere) {
    struct Row {
        const char* file;
        // Text the PDF must contain. "Closing" stands on the second slide, so finding it shows
        // that the conversion went past the first.
        const char* text;
        int pages;
    };
    for (const Row& row : {Row{"report.docx", "Quarterly report", 2},
                           Row{"figures.xlsx", "Income of March", 1}, Row{"talk.pptx", "Closing", 2}}) {
        SCOPED_TRACE(row.file);
        // The test does not create the "out" folder: the conversion has to make the missing folder
        // of its target.
        const std::string target = dir_->path() + "/out/" + row.file + ".pdf";
        ASSERT_TRUE(ConvertToPdf(Utf8ToWide(dir_->path() + "/" + row.file), Utf8ToWide(target)));
        EXPECT_NE(officetest::PdfText(target).find(row.text), std::string::npos);
        EXPECT_EQ(officetest::PdfPages(target), row.pages);
    }
    // A PDF, an unknown kind and a document that cannot be opened: false;
    // only the failed conversion's own output is removed, and its folder
    // once empty.
    const std::string folder = dir_->path() + "/failed";
    EXPECT_FALSE(
        ConvertToPdf(Utf8ToWide(dir_->path() + "/missing.docx"), Utf8ToWide(folder + "/missing.pdf")));
    EXPECT_FALSE(fs::exists(folder));
    // This source is the PDF the loop above made, so the refusal is for its kind and not for a
    // missing file.
    EXPECT_FALSE(ConvertToPdf(Utf8ToWide(dir_->path() + "/out/report.docx.pdf"),
                              Utf8ToWide(dir_->path() + "/x/y.pdf")));
    // The flat text document exists since the suite's setup, but its extension is not among the
    // kinds converted here.
    EXPECT_FALSE(
        ConvertToPdf(Utf8ToWide(dir_->path() + "/text.fodt"), Utf8ToWide(dir_->path() + "/x/y.pdf")));
    EXPECT_FALSE(fs::exists(dir_->path() + "/x/y.pdf"));
}

TEST_F(OfficeConvertTest, TheConversionTaskUploadsThePdfMadeHere) {
    // This sink keeps just the path of the converted file, so the notice's data can be opened as a
    // PDF directly.
    RecordingSink sink([](CTask*, int code, void* data) {
        return code == 0 ? Narrow(static_cast<PrintFileData*>(data)->convertedPath.str()) : std::string();
    });
    CConvertPrintTask(&sink, Utf8ToWide(dir_->path() + "/report.docx"), false, 0).Run();
    const Notice n = sink.Only();
    ASSERT_EQ(n.code, TASK_RESULT_OK);
    EXPECT_EQ(officetest::PdfPages(n.data), 2);
    std::string uploaded;
    const Json::Value parts = ApiRequests("/printDocConvert/uploadConvert")[0]["parts"];
    for (const auto& p : parts)
        if (p["name"].asString() == "file") uploaded = p["fileName"].asString();
    // The document's own name with the extension of the local PDF: "report.docx" here would mean
    // that the document itself went up.
    EXPECT_EQ(uploaded, "report.zarixpdf");
    EXPECT_TRUE(Cloud().Requests("files").empty()) << "nothing to download";
}

}  // namespace
