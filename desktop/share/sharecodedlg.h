// The share's two pictures, opened from the share dialog (sharedlg.h):
//
//   CShareQrCodeDlg  the QR code ("LAYOUT:XML_SHAREQRCODE_DLG"); the mouse
//                    over it shows an overlay that saves it as a PNG file or
//                    copies it to the clipboard
//   CShareWeChatDlg  the mini-program code ("LAYOUT:XML_SHAREWECHAT_DLG"),
//                    shown only
//
// Each downloads its picture (CPrinterShareQrCodeTask, CPrinterShareWxCodeTask)
// into the per-user "Qrcode/" folder under the name ShareCodeImagePath
// gives, then shows it from that file; "fail to load" when the download or
// the file fails.  Translation context "dlg_share"; both end with
// kEndCancel, their download cancelled with the sink detached first.  The
// rules are in CShareCodePresenter (sharerules.h).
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

class CShareCodeDlg : public CZarixDialog {
public:
    // Makes the download task, which reports the dialog's task type with a
    // SharePrinterInfo; tests give tasks of their own.
    using DownloadMaker =
        std::function<TaskPtrOf<CPrinterShareCodeTask>(ITaskSink* sink, const SharePrinterInfo& share)>;
    // Saves the picture through the save dialog (CUtility::SavePngAs: 2
    // cancelled, 0 failed, else saved).
    using Saver =
        std::function<int(const std::wstring& source, const std::wstring& defaultName, SOUI::HWND owner)>;

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

    const CShareCodePresenter& Presenter() const { return m_presenter; }
    void SetSaver(Saver saver) { m_save = std::move(saver); }
    void SetToaster(ShareToaster toaster) { m_toast = std::move(toaster); }

protected:
    CShareCodeDlg(const wchar_t* layout, bool wechat, const _HostPrinterInfo& printer,
                  const SharePrinterInfo& share, DownloadMaker makeDownload);

private:
    void OnInitDialog() override;
    // The code is fetched once the mailbox is open.
    void OnOpened() override;
    void OnMainWindowClose() override;
    // "Save"/"Copy" show over the QR code under the pointer.
    void OnPointerMoved(SOUI::CPoint at) override;
    void Copy();
    void Save();

    bool m_wechat;
    _HostPrinterInfo m_printer;
    SharePrinterInfo m_share;
    DownloadMaker m_makeDownload;
    Saver m_save;
    ShareToaster m_toast;
    CShareCodePresenter m_presenter;
};

class CShareQrCodeDlg : public CShareCodeDlg {
public:
    // makeDownload: null for CPrinterShareQrCodeTask.
    CShareQrCodeDlg(const _HostPrinterInfo& printer, const SharePrinterInfo& share,
                    DownloadMaker makeDownload = nullptr);
};

class CShareWeChatDlg : public CShareCodeDlg {
public:
    // makeDownload: null for CPrinterShareWxCodeTask.
    CShareWeChatDlg(const _HostPrinterInfo& printer, const SharePrinterInfo& share,
                    DownloadMaker makeDownload = nullptr);
};
