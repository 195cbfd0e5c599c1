/*
 * Shows one downloaded share picture, with the shared work in CShareCodeDlg and the two derived
 * classes choosing only layout, kind and download task. The dialog is the presenter's hands: the
 * presenter decides when to download, which panel to show and when to end, and acts through the
 * callbacks given at construction. Control runs from OnOpened to the presenter, on to the posted
 * task, and back through OnDownloadResult. Copy and Save work on the file whose path the presenter
 * holds.
 */
#include "desktop/share/sharecodedlg.h"

#include <cstdint>
#include <utility>

#include "common/fileops.h"
#include "common/utility.h"
#include "desktop/share/shareview.h"
#include "desktop/uicontrol/stoast.h"
#include "task/sharetask.h"

// The presenter's callbacks capture this and use m_makeDownload, m_share and the window's
// controls, so they serve only while the dialog lives. m_presenter is declared last and is
// therefore built after the members its callbacks read.
CShareCodeDlg::CShareCodeDlg(const wchar_t* layout, bool wechat, const _HostPrinterInfo& printer,
                             const SharePrinterInfo& share, DownloadMaker makeDownload)
    : CZarixDialog(layout, kShareTrContext),
      m_wechat(wechat),
      m_printer(printer),
      m_share(share),
      m_makeDownload(std::move(makeDownload)),
      m_save([](const std::wstring& source, const std::wstring& name, SOUI::HWND owner) {
          return CUtility::SavePngAs(source, name, owner);
      }),
      m_toast(DialogToaster(*this)),
      m_presenter(share, wechat,
                  CShareCodePresenter::Port{
                      [this] {
                          return Tasks().Post(m_makeDownload(CWindowTasks::Sink(), m_share),
                                              [this](const TaskResultOf<CPrinterShareCodeTask>& r) {
                                                  m_presenter.OnDownloadResult(r.code, r.data);
                                              });
                      },
                      [this] { Tasks().CancelAll(); },
                      [this](SharePanel panel) { ShowSharePanel(*this, panel); },
                      [this](const std::wstring& path) { ShowPictureFile(Ctl(L"qrcode"), path); },
                      [](const std::wstring& path) { return IsPathExist(path.c_str()); },
                      [this](int code) {
                          // The presenter may ask for the end when the window is already gone;
                          // EndDialog is then skipped.
                          if (IsWindow()) EndDialog(code);
                      },
                  }) {}

// The loading panel is set before the window opens, so the picture's place is not shown empty
// until OnOpened starts the download.
void CShareCodeDlg::OnInitDialog() {
    ShowSharePanel(*this, SharePanel::Loading);
    FillPrinterHeader(*this, m_printer);
}

void CShareCodeDlg::OnOpened() {
    m_presenter.Open();
}

void CShareCodeDlg::OnMainWindowClose() {
    m_presenter.Close();
}

void CShareCodeDlg::OnPointerMoved(SOUI::CPoint at) {
    if (m_wechat) return;
    SOUI::SWindow* picture = Ctl(L"qrcode");
    SOUI::SWindow* mask = Ctl(L"qrcode_mask");
    if (!picture || !mask) return;
    // TRUE also asks the parents, so a picture inside a hidden panel does not count as being under
    // the pointer.
    const bool over = picture->IsVisible(TRUE) && picture->GetWindowRect().PtInRect(at);
    const bool show = m_presenter.MaskShown(over);
    // Runs on every pointer move, so the mask is touched only when its own visible flag differs
    // from the wanted state.
    if ((mask->IsVisible(FALSE) != FALSE) != show) mask->SetVisible(show ? TRUE : FALSE, TRUE);
}

void CShareCodeDlg::Copy() {
    const std::wstring path = m_presenter.PicturePath();
    const bool exists = !path.empty() && IsPathExist(path.c_str());
    // The file is looked up again at each press, since it may have been deleted after it was
    // shown. The && keeps the clipboard untouched when it is gone.
    const ShareCodeToast toast = CopyToastOf(exists, exists && CopyImageFileToClipboard(path));
    if (toast.source && m_toast) m_toast(Tr(toast.source), toast.success ? TOAST_SUCCESS : TOAST_FAILURE);
}

void CShareCodeDlg::Save() {
    const std::wstring path = m_presenter.PicturePath();
    const bool exists = !path.empty() && IsPathExist(path.c_str());
    // A missing file gives 0, the same value as a failed save, which is why exists is passed to
    // SaveToastOf beside it.
    const int saved = exists ? m_save(path, Tr(L"Zarix Printer Share qr code.png").c_str(), m_hWnd) : 0;
    const ShareCodeToast toast = SaveToastOf(exists, saved);
    // A null source means there is nothing to tell the user.
    if (toast.source && m_toast) m_toast(Tr(toast.source), toast.success ? TOAST_SUCCESS : TOAST_FAILURE);
}

SOUI::BOOL CShareCodeDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const RouteTable<ShareCodeAction>& routes = m_wechat ? ShareWeChatRoutes() : ShareQrCodeRoutes();
    const bool routed = RouteEvent(routes, evt, [this](ShareCodeAction action, SOUI::EventArgs*) {
        switch (action) {
            case ShareCodeAction::Close:
                m_presenter.Close();
                break;
            case ShareCodeAction::Copy:
                Copy();
                break;
            case ShareCodeAction::Save:
                Save();
                break;
        }
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}

// The base class calls the maker without testing it, so an empty one must be replaced here, before
// it is passed on.
CShareQrCodeDlg::CShareQrCodeDlg(const _HostPrinterInfo& printer, const SharePrinterInfo& share,
                                 DownloadMaker makeDownload)
    : CShareCodeDlg(
          L"LAYOUT:XML_SHAREQRCODE_DLG", false, printer, share,
          makeDownload ? std::move(makeDownload)
                       : [](ITaskSink* sink, const SharePrinterInfo& s) -> TaskPtrOf<CPrinterShareCodeTask> {
              return std::make_unique<CPrinterShareQrCodeTask>(sink, s);
          }) {}

CShareWeChatDlg::CShareWeChatDlg(const _HostPrinterInfo& printer, const SharePrinterInfo& share,
                                 DownloadMaker makeDownload)
    : CShareCodeDlg(
          L"LAYOUT:XML_SHAREWECHAT_DLG", true, printer, share,
          makeDownload ? std::move(makeDownload)
                       : [](ITaskSink* sink, const SharePrinterInfo& s) -> TaskPtrOf<CPrinterShareCodeTask> {
              return std::make_unique<CPrinterShareWxCodeTask>(sink, s);
          }) {}
