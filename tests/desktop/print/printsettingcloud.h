// What the cloud tests of the print-settings road share: a printer record
// as the dialog lists it, and a document on the local cloud with its local
// converted PDF.  Header only.
#pragma once

#include <json/json.h>

#include <filesystem>
#include <string>

#include "common/records/printerrecords.h"
#include "common/records/printjobrecords.h"
#include "common/textencoding.h"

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

}  // namespace printsettingtest
