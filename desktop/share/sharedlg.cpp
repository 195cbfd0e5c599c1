/*
 * Creates a share for a printer and shows its link, expiry and the ways to pass it on. The
 * presenter steers: OnOpened starts it, the create task's result goes back to it, and it answers
 * through callbacks that switch panels, fill in the share, explain the limit or end the dialog.
 * The copy button and the two picture dialogs take the share from the presenter, so the dialog
 * keeps no second copy of it.
 */
#include "desktop/share/sharedlg.h"

#include <utility>

#include "common/textencoding.h"
#include "desktop/share/sharecodedlg.h"
#include "desktop/share/shareview.h"
#include "desktop/uicontrol/smsgboxex.h"
#include "desktop/uicontrol/stoast.h"
#include "platform/soui/core/sbackend.h"
#include "task/sharetask.h"
#include "usersystem/loginutil.h"

namespace {

// Fills only the members left empty, so a caller may replace one and keep the rest. The dialog
// calls all four without testing them and relies on this.
ShareDialogOutside WithDefaults(ShareDialogOutside o) {
    if (!o.makeCreate)
        o.makeCreate = [](ITaskSink* sink,
                          const _HostPrinterInfo& printer) -> TaskPtrOf<CPrinterCreateShareTask> {
            return std::make_unique<CPrinterCreateShareTask>(sink, printer);
        };
    if (!o.limitBox)
        o.limitBox = [](SOUI::HWND owner, const SOUI::SStringW& text, const SOUI::SStringW& caption, int x,
                        int y) { ShowMessageBoxAt(owner, text.c_str(), caption.c_str(), x, y); };
    if (!o.openPage) o.openPage = [](const std::wstring& url) { CLoginUtil::OpenURL(url); };
    if (!o.runCodeDialog)
        o.runCodeDialog = [](SOUI::HWND parent, const _HostPrinterInfo& printer,
                             const SharePrinterInfo& share, bool wechat) {
            if (wechat) {
                // The picture dialog lives on the stack, which holds because DoModal returns only
                // after it has ended.
                CShareWeChatDlg dlg(printer, share);
                dlg.DoModal(parent);
            } else {
                CShareQrCodeDlg dlg(printer, share);
                dlg.DoModal(parent);
            }
        };
    return o;
}

}  // namespace

CShareDlg::CShareDlg(const _HostPrinterInfo& printer, ShareDialogOutside outside)
    : CZarixDialog(L"LAYOUT:XML_SHARE_DLG", kShareTrContext),
      m_printer(printer),
      m_outside(WithDefaults(std::move(outside))),
      m_toast(DialogToaster(*this)),
      m_presenter(CSharePresenter::Port{
          [this] {
              // The task is made anew at each call, from the dialog's own copy of the printer.
              return Tasks().Post(m_outside.makeCreate(CWindowTasks::Sink(), m_printer),
                                  [this](const TaskResultOf<CPrinterCreateShareTask>& r) {
                                      m_presenter.OnCreateResult(r.code, r.data);
                                  });
          },
          [this] { Tasks().CancelAll(); },
          [this](SharePanel panel) { ShowSharePanel(*this, panel); },
          [this](const SharePrinterInfo& share) { ShowShare(share); },
          [this] { ExplainLimit(); },
          [this](int code) {
              // Skips the end when the window no longer exists, as the presenter does not know the
              // window's state.
              if (IsWindow()) EndDialog(code);
          },
      }) {}

void CShareDlg::OnInitDialog() {
    FillPrinterHeader(*this, m_printer);
    ShowSharePanel(*this, SharePanel::Loading);
}

void CShareDlg::OnOpened() {
    m_presenter.Open();
}

void CShareDlg::OnMainWindowClose() {
    m_presenter.Close();
}

void CShareDlg::ShowShare(const SharePrinterInfo& share) {
    // The date is put into the translated text, so a translation must keep its %s. A control
    // missing from the layout is passed over.
    if (SOUI::SWindow* line = Ctl(L"link_text"))
        line->SetWindowText(
            SOUI::SStringW(ShareExpiryLine(Tr(L"Link: valid before %s").c_str(), share.invalidTime.c_str())));
    if (SOUI::SWindow* link = Ctl(L"link")) {
        link->SetWindowText(share.shareLinks);
        // The tooltip carries the full link, which may be longer than the control can show.
        link->SetToolTipText(share.shareLinks);
    }
}

void CShareDlg::ExplainLimit() {
    if (SOUI::SWindow* title = Ctl(L"error_title")) title->SetWindowText(Tr(L"Share failure!"));
    if (SOUI::SWindow* label = Ctl(L"error_label")) label->SetVisible(TRUE, TRUE);
    SOUI::CRect rc;
    // The position is read before the window is hidden, so the box appears where the dialog stood:
    // a window from (100, 100) to (500, 400) puts it at (300, 250).
    GetWindowRect(&rc);
    ShowWindow(SOUI::SW_HIDE);
    const SOUI::CPoint centre = rc.CenterPoint();
    m_outside.limitBox(
        m_hWnd,
        Tr(L"Share failure!  The number of people bound to the printer has reached the upper limit. "
           L"Please upgrade the printer to a cloud office enterprise account."),
        Tr(L"Zarix Printer"), centre.x, centre.y);
    const std::string page = ShareLimitHelpPage();
    // Comes after limitBox has returned. An empty address means there is no help page to open;
    // otherwise it is widened from UTF-8 for openPage.
    if (!page.empty()) m_outside.openPage(Utf8ToWide(page));
}

void CShareDlg::CopyLink() {
    // Without a backend or a clipboard nothing is copied, and the user gets the failure toast
    // instead of a crash.
    SOUI::ISClipboard* clipboard = SOUI::GetWndBackend() ? SOUI::GetWndBackend()->GetClipboard() : nullptr;
    const bool copied = clipboard && clipboard->SetText(m_presenter.Share().shareLinks);
    if (m_toast)
        m_toast(Tr(copied ? L"Copied to clipboard" : L"Copy to clipboard failed"),
                copied ? TOAST_SUCCESS : TOAST_FAILURE);
}

SOUI::BOOL CShareDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed = RouteEvent(ShareRoutes(), evt, [this](ShareAction action, SOUI::EventArgs*) {
        switch (action) {
            case ShareAction::Close:
                m_presenter.Close();
                break;
            case ShareAction::CopyLink:
                CopyLink();
                break;
            case ShareAction::QrCode:
            case ShareAction::WeChat:
                // Both pictures share one entry, told apart by the last argument. The dialog's own
                // window is the parent, so the picture opens over it and the share dialog is still
                // there afterwards.
                m_outside.runCodeDialog(m_hWnd, m_printer, m_presenter.Share(),
                                        action == ShareAction::WeChat);
                break;
        }
        return true;
    });
    // Events without a route go on to the base class; without this its own handling would be lost.
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}
