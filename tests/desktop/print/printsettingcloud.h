// What the cloud tests of the print-settings road share (the print-settings
// dialog's own and the pay road's): a printer record as the dialog lists
// it, a document on the local cloud with its local converted PDF, and the
// fixture with the toolkit, a folder of the test's own and the dialog's
// outside for one printer.  Header only.
#pragma once

#include <json/json.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/records/printerrecords.h"
#include "common/records/printjobrecords.h"
#include "common/textencoding.h"
#include "desktop/print/printsettingdlg.h"
#include "desktop/window/desktoptoolkit.h"
#include "tests/support/offscreenwindow.h"
#include "tests/task/tasktesthelpers.h"

namespace printsettingtest {

// The printer the local cloud made (its reply to the admin call) as the
// dialog lists it: online, shared, A4, one- and two-sided, black and white.
inline _HostPrinterInfo ListedPrinter(const std::string& sn, const Json::Value& made) {
    _HostPrinterInfo p;
    p.id = made["id"].asInt64();
    p.equipmentSn = Utf8ToWide(sn);
    p.equipmentName = Utf8ToWide(made["equipmentName"].asString());
    p.equipmentStatus = L"online";
    p.shareStatus = L"1";
    p.priceListId = made["priceListId"].asInt64();
    p.paperSizeIds = {9};
    p.supportSingle = p.supportDouble = p.supportBlackWhite = 1;
    return p;
}

// A three-page "report.pdf" whose cloud document is printNo, converted
// locally to the fixture PDF copied into folder.
inline PrintFileData ReportFile(const std::string& printNo, const std::filesystem::path& folder,
                                const std::string& sourceDir) {
    PrintFileData f;
    f.printNo = Utf8ToWide(printNo).c_str();
    const std::filesystem::path local = folder / (printNo + ".pdf");
    std::filesystem::copy_file(sourceDir + "/tests/fixtures/component/minimal.pdf", local,
                               std::filesystem::copy_options::overwrite_existing);
    f.fileName = L"report.pdf";
    f.convertedPath = Utf8ToWide(local.string()).c_str();
    f.sourcePath = f.convertedPath;
    f.convertPages = 3;
    return f;
}

// The offscreen fixture's folders and pump, without its fake clock: the
// tasks' results come in real time.
struct Offscreen : OffscreenWindowTest {
    using OffscreenWindowTest::BuildDir;
    using OffscreenWindowTest::PumpUntil;
    using OffscreenWindowTest::SourceDir;
};

inline bool PumpUntil(const std::function<bool()>& condition) {
    return Offscreen::PumpUntil(condition, 20000);
}

// The local cloud signed in (TaskCloudTest), the toolkit as the program sets
// it up, and a folder of the test's own (with "thumbs/").
class PrintSettingCloudTest : public tasktest::TaskCloudTest {
protected:
    explicit PrintSettingCloudTest(std::string name) : m_name(std::move(name)) {}
    void SetUp() override {
        TaskCloudTest::SetUp();
        DesktopToolkitOptions options;
        options.resourceFolder = Offscreen::BuildDir() + "/bin/resources";
        toolkit = std::make_unique<DesktopToolkit>(options);
        ASSERT_TRUE(toolkit->Ok());
        folder = std::filesystem::path(testing::TempDir()) / (m_name + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "thumbs");
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        toolkit.reset();
        TaskCloudTest::TearDown();
    }

    // A printer of the account as the dialog lists it, made on the cloud
    // with the extra keys given.
    _HostPrinterInfo Printer(const std::string& sn, Json::Value extra = Json::Value(Json::objectValue)) {
        return ListedPrinter(sn, AddPrinter(sn, extra));
    }
    // A three-page document on the cloud; the local PDF is the fixture.
    PrintFileData File() { return ReportFile(AddDocument("report.pdf", 3), folder, Offscreen::SourceDir()); }
    // The dialog's outside for the one printer of the account: the build's
    // document component, thumbnails in the folder, no template lists.
    PrintSettingOutside OutsideFor(const _HostPrinterInfo& printer) {
        PrintSettingOutside o;
        o.printers = [printer] { return std::vector<_HostPrinterInfo>{printer}; };
        o.findPrinter = [printer](int64_t id) { return id == printer.id ? printer : _HostPrinterInfo(); };
        o.fetchTemplates = false;
        o.componentFolder = Utf8ToWide(Offscreen::BuildDir() + "/bin");
        o.thumbDir = Utf8ToWide((folder / "thumbs").string()) + L"/";
        return o;
    }
    // The requests of the cloud's API with that path.
    size_t Count(const std::string& path) { return ApiRequests(path).size(); }

    std::unique_ptr<DesktopToolkit> toolkit;
    std::filesystem::path folder;

private:
    std::string m_name;
};

}  // namespace printsettingtest
