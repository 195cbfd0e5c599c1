// A driver for trying the print-settings dialog by hand on an X display
// against a running local cloud: it opens the dialog on one converted file
// and one printer of the signed-in account and prints the end code.
//
//   ZARIX_SETTINGS=settings.json ZARIX_TGT=... ZARIX_USERID=10001
//   printset_manual FILE.pdf PRINTNO PRINTER_ID PRICE_LIST_ID [PAGES]
//
// The ticket comes from the local cloud's admin API (POST /admin/tickets).
// Not a test: a tool for reviewing the dialog as a person uses it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "desktop/print/printsettingdlg.h"
#include "desktop/window/desktoptoolkit.h"
#include "platform/soui/gtk/sgtkbackend.h"
#include "usersystem/ctoken.h"
#include "usersystem/userinfo.h"

namespace {

bool ReadInt64(const char* text, long long* value) {
    char* end = nullptr;
    *value = std::strtoll(text, &end, 10);
    return end && end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    long long printerId = 0, priceListId = 0, pages = 1;
    if (argc < 5 || !ReadInt64(argv[3], &printerId) || !ReadInt64(argv[4], &priceListId) ||
        (argc > 5 && !ReadInt64(argv[5], &pages))) {
        std::fprintf(stderr, "usage: %s FILE.pdf PRINTNO PRINTER_ID PRICE_LIST_ID [PAGES]\n", argv[0]);
        return 2;
    }
    const char* tgt = std::getenv("ZARIX_TGT");
    const char* userId = std::getenv("ZARIX_USERID");
    if (!tgt || !userId) {
        std::fprintf(stderr, "ZARIX_TGT and ZARIX_USERID name the signed-in account\n");
        return 2;
    }
    BuildSettings::Reload();
    UserInfo user;
    user.userId = userId;
    user.fid = tgt;
    user.nickname = "manual";
    CUserInfo::SetUserInfo(user, false);
    CPrintToken::GetInstance().Invalidate();

    DesktopToolkitOptions options;
    const char* build = std::getenv("ZARIX_BUILD_DIR");
    const std::string bin = std::string(build ? build : ".") + "/bin";
    options.resourceFolder = bin + "/resources";
    DesktopToolkit toolkit(options);
    if (!toolkit.Ok() || !SOUI::SGtkBackend::Start()) {
        std::fprintf(stderr, "no resources or no display\n");
        return 1;
    }

    _HostPrinterInfo printer;
    printer.id = printerId;
    printer.priceListId = priceListId;
    printer.equipmentName = L"manual-queue";
    printer.equipmentAlias = priceListId > 0 ? L"收费打印机" : L"前台打印机";
    printer.equipmentStatus = L"online";
    printer.shareStatus = L"1";
    printer.paperSizeIds = {9, 8, 11};
    printer.supportSingle = printer.supportDouble = printer.supportBlackWhite = printer.supportColor = 1;

    PrintFileData file;
    file.printNo = Utf8ToWide(argv[2]).c_str();
    file.convertedPath = Utf8ToWide(argv[1]).c_str();
    file.sourcePath = file.convertedPath;
    file.fileName = L"manual.pdf";
    file.convertPages = static_cast<int>(pages);
    ArrayStruct<PrintFileData> files;
    files.push_back(file);

    PrintSettingOutside outside;
    outside.printers = [printer] { return std::vector<_HostPrinterInfo>{printer}; };
    outside.findPrinter = [printer](int64_t id) { return id == printer.id ? printer : _HostPrinterInfo(); };
    outside.componentFolder = Utf8ToWide(bin);
    CPrintSettingDlg dlg(files, nullptr, outside);
    const intptr_t code = dlg.DoModal(nullptr);
    std::printf("end code %ld\n", static_cast<long>(code));
    return 0;
}
