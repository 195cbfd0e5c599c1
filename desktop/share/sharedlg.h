// CShareDlg: shares a printer of the account ("LAYOUT:XML_SHARE_DLG",
// translation context "dlg_share").  It asks the cloud to create (or
// return) the printer's share, then shows the link with its expiry and
// offers the link's copy, the share's QR code and its mini-program code
// (CShareQrCodeDlg, CShareWeChatDlg).  A cloud that refuses because the
// printer's bound users reached the account's limit (60010) gets the
// explanation in a message box, the help page on upgrading, and the end of
// the dialog; any other failure shows "fail to load" until the user
// closes it.  The rules are in CSharePresenter (sharerules.h).
//
// Whichever way it ends (always kEndCancel), its task is cancelled with the
// sink detached first.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/records/printerrecords.h"
#include "common/records/sharerecords.h"
#include "common/task/asynctask.h"
#include "desktop/share/sharerules.h"
#include "desktop/share/shareview.h"
#include "desktop/window/windowkit.h"
#include "task/sharetask.h"
#include "task/taskresult.h"

// What the share dialog reaches outside itself; each empty member takes the
// program's own.
struct ShareDialogOutside {
    // Makes the create-share task (CPrinterCreateShareTask), which reports
    // TASK_TYPE_CREATE_SHARE with a ResObjStruct<SharePrinterInfo>.
    std::function<TaskPtrOf<CPrinterCreateShareTask>(ITaskSink* sink, const _HostPrinterInfo& printer)>
        makeCreate;
    // Shows the limit's message box centred on (x, y) and waits for it
    // (ShowMessageBoxAt).
    std::function<void(SOUI::HWND owner, const SOUI::SStringW& text, const SOUI::SStringW& caption, int x,
                       int y)>
        limitBox;
    // Opens a page in the browser (CLoginUtil::OpenURL).
    std::function<void(const std::wstring& url)> openPage;
    // Runs the QR-code or the mini-program-code dialog over the share
    // dialog.
    std::function<void(SOUI::HWND parent, const _HostPrinterInfo& printer, const SharePrinterInfo& share,
                       bool wechat)>
        runCodeDialog;
};

class CShareDlg : public CZarixDialog {
public:
    explicit CShareDlg(const _HostPrinterInfo& printer, ShareDialogOutside outside = {});

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

    const CSharePresenter& Presenter() const { return m_presenter; }
    void SetToaster(ShareToaster toaster) { m_toast = std::move(toaster); }

private:
    void OnInitDialog() override;
    // The share is asked for once the mailbox is open.
    void OnOpened() override;
    void OnMainWindowClose() override;
    void ShowShare(const SharePrinterInfo& share);
    void ExplainLimit();
    void CopyLink();

    _HostPrinterInfo m_printer;
    ShareDialogOutside m_outside;
    ShareToaster m_toast;
    CSharePresenter m_presenter;
};
