// Printing through the private CUPS: the options reach the printer's backend.
#include <gtest/gtest.h>

#include "platform/component/pdfcomponent.h"
#include "platform/soui/core/sconv.h"
#include "platform/spooler/cupsspooler.h"
#include "tests/platform/component/fixtures.h"
#include "tests/platform/spooler/testcups.h"

// Prints part of a document through PdfComponent and a CUPS spooler, then compares the job that
// arrived with what was asked for. RecordingSpooler sits between the two and keeps the job id,
// which is the key for looking the job up in TestCups. GoogleTest owns the environment registered
// here: it sets it up before the first test and deletes it at the end, so nothing else may delete
// it.
static ::testing::Environment* const kCups =
    ::testing::AddGlobalTestEnvironment(new zarixtest::TestCupsEnvironment);

namespace {

// Passes jobs to CUPS and remembers the last job's id.
class RecordingSpooler : public platform::CupsSpooler {
public:
    platform::PrintResult PrintDocument(const platform::PrintRequest& request,
                                        const platform::PrintProgress& progress) override {
        platform::PrintResult result = CupsSpooler::PrintDocument(request, progress);
        // DoPrint hands back a result code and two status numbers but no job id, so the id is
        // picked up here as the result passes through.
        lastJob = result.jobId;
        return result;
    }
    int lastJob = 0;
};

}  // namespace

TEST(ComponentCups, CopiesDuplexAndGreyReachTheBackend) {
    zarixtest::TestCups& cups = zarixtest::TestCups::Instance();
    ASSERT_TRUE(cups.Running()) << cups.LastError();
    ASSERT_TRUE(cups.AddQueue("ComponentOffice", zarixtest::QueueKind::Copy));
    componenttest::TempDir dir;
    componenttest::MakePlainPdf(dir.File("in.pdf"), 3);
    platform::component::PdfComponent pdf;
    auto spooler = std::make_shared<RecordingSpooler>();
    pdf.SetSpooler(spooler);
    std::wstring path = SOUI::Utf8ToWide(dir.File("in.pdf"));
    ASSERT_EQ(pdf.LoadDocument(path.c_str(), L""), ZarixComponent::kOk);
    DocPrintParam param;
    param.sPrinterName = L"ComponentOffice";
    param.sPrintFileName = L"报告";
    param.nCopy = 2;
    param.nDuplex = 2;
    param.bPrintGray = 1;
    param.nRangeMode = 3;
    param.sPageRange = L"2-3";
    int printerStatus = -1, jobStatus = -1;
    ASSERT_EQ(pdf.DoPrint(&param, &printerStatus, &jobStatus, nullptr, nullptr), ZarixComponent::kOk);
    zarixtest::ReceivedJob job = cups.Received(spooler->lastJob);
    ASSERT_TRUE(job.found);
    EXPECT_EQ(job.copies, 2);
    // DuplexNoTumble is the PPD name for two-sided printing turned on the long edge, which nDuplex
    // 2 asks for.
    EXPECT_EQ(job.options["Duplex"], "DuplexNoTumble");
    EXPECT_EQ(job.options["ColorModel"], "Gray");
    EXPECT_EQ(job.title, "报告");
    // The document that arrived holds the two pages of the range.
    EXPECT_EQ(componenttest::PageTexts(job.documentPath).size(), 2u);
}
