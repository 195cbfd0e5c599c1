// A driver for trying the template lists and their editors by hand on an X
// display against a running local cloud: it opens the list of one kind for
// the signed-in account and prints the end code.
//
//   ZARIX_SETTINGS=settings.json ZARIX_TGT=... ZARIX_USERID=10001
//   template_manual margin|pagenum|header|footer|watermark
//
// The ticket comes from the local cloud's admin API (POST /admin/tickets).
// The installed fonts are listed as the program lists them at start.
// Not a test: a tool for reviewing the dialogs as a person uses them.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/utilityfiledialogs.h"
#include "desktop/template/templatelistdlg.h"
#include "desktop/template/watermarklistdlg.h"
#include "desktop/window/desktoptoolkit.h"
#include "platform/soui/gtk/sgtkbackend.h"
#include "usersystem/ctoken.h"
#include "usersystem/userinfo.h"

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    const char* tgt = std::getenv("ZARIX_TGT");
    const char* userId = std::getenv("ZARIX_USERID");
    if (!tgt || !userId ||
        (kind != "margin" && kind != "pagenum" && kind != "header" && kind != "footer" &&
         kind != "watermark")) {
        std::fprintf(stderr, "usage: ZARIX_TGT=... ZARIX_USERID=... %s margin|pagenum|header|footer\n",
                     argv[0]);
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
    options.resourceFolder = std::string(build ? build : ".") + "/bin/resources";
    DesktopToolkit toolkit(options);
    if (!toolkit.Ok() || !SOUI::SGtkBackend::Start()) {
        std::fprintf(stderr, "no resources or no display\n");
        return 1;
    }
    CAppContext::GetInstance().SetFontNames({L"Noto Sans CJK SC", L"DejaVu Sans", L"DejaVu Serif"});
    // The picture of an image watermark is chosen in a GTK file chooser, as
    // in the program.
    static GtkUtilityFileDialogs dialogs;
    CUtility::SetFileDialogs(&dialogs);

    if (kind == "watermark") {
        CAdvanceAddWaterMarkDlg watermarks;
        std::printf("end code %ld\n", static_cast<long>(watermarks.DoModal(nullptr)));
        return 0;
    }
    std::unique_ptr<CTemplateListDlg> dlg;
    if (kind == "margin")
        dlg = std::make_unique<CAdvanceAddMarginDlg>();
    else if (kind == "pagenum")
        dlg = std::make_unique<CAdvanceAddPageNumberDlg>();
    else
        dlg = std::make_unique<CAdvanceAddPageHeadFooterDlg>(kind == "footer" ? 2 : 1);
    const intptr_t code = dlg->DoModal(nullptr);
    std::printf("end code %ld\n", static_cast<long>(code));
    return 0;
}
