/*
 * Runs two modal dialogs whose events go first through a static route table and then, when
 * unrouted, to CZarixDialog. The scan notice closes on either of its buttons. The password dialog
 * sends the typed text through its opener, maps the load result to a PasswordVerdict, and ends
 * with kEndOk only on Accepted; other verdicts show an error and leave it open.
 */
#include "desktop/addfile/smalldialogs.h"

#include <utility>

#include "common/utility.h"
#include "module/componentmodule.h"

// ---- scan-print notice ----------------------------------------------------------------

const RouteTable<ScanTipAction>& ScanTipRoutes() {
    static const RouteTable<ScanTipAction> routes = {
        {kEventCommand, L"btn_close", ScanTipAction::Close},
        {kEventCommand, L"btn_ok", ScanTipAction::Close},
    };
    return routes;
}

CScanTipDlg::CScanTipDlg() : CZarixDialog(L"LAYOUT:XML_SCAN", L"scan_print") {}

SOUI::BOOL CScanTipDlg::_HandleEvent(SOUI::EventArgs* evt) {
    // Both routes carry Close, so the action argument needs no look.
    const bool routed = RouteEvent(ScanTipRoutes(), evt, [this](ScanTipAction, SOUI::EventArgs*) {
        EndDialog(kEndCancel);
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}

void RunScanTip(SOUI::HWND owner) {
    CScanTipDlg dlg;
    dlg.DoModal(owner);
}

// ---- document password ----------------------------------------------------------------

const RouteTable<PasswordAction>& PasswordRoutes() {
    static const RouteTable<PasswordAction> routes = {
        {kEventCommand, L"btn_close", PasswordAction::Close},
        {kEventCommand, L"btn_cancel", PasswordAction::Close},
        {kEventCommand, L"btn_ok", PasswordAction::Check},
    };
    return routes;
}

// An empty password is Wrong whatever loadResult says, even with kOk. CheckPassword relies on this
// when it passes 0 without opening the file.
PasswordVerdict PasswordVerdictOf(const std::wstring& password, int loadResult) {
    if (password.empty()) return PasswordVerdict::Wrong;
    switch (loadResult) {
        case ZarixComponent::kOk:
            return PasswordVerdict::Accepted;
        case ZarixComponent::kEncrypted:
        case ZarixComponent::kNotAllowed:
            return PasswordVerdict::Wrong;
        default:
            // The component is missing (-3) or could not read the file:
            // nothing was checked, so nothing is let through.
            return PasswordVerdict::Unchecked;
    }
}

namespace {

// The dialog's texts stand in Chinese in its layout and here.
constexpr const wchar_t* kPasswordPrompt = L"该文档有设置内容保护，请输入文档权限密码";
constexpr const wchar_t* kPasswordWrong = L"密码错误";
constexpr const wchar_t* kPasswordUnchecked = L"无法校验密码，请稍后重试";

}  // namespace

CPasswordDlg::CPasswordDlg(std::wstring path, Opener open)
    : CZarixDialog(L"LAYOUT:XML_PASSWORD", L""),
      m_path(std::move(path)),
      m_open(open ? std::move(open) : [](const std::wstring& p, const std::wstring& password) {
          // Without a given opener, each check uses a fresh component and closes the document
          // whatever the load returned, so no component outlives an attempt.
          CComponentModule component;
          const int result = component.LoadDocument(p.c_str(), password.c_str());
          component.CloseDocument();
          return result;
      }) {}

void CPasswordDlg::OnInitDialog() {
    // Ctl may find no such control, in which case that text is just left out.
    if (SOUI::SWindow* msg = Ctl(L"msg_txt")) {
        const SOUI::SStringW name = CUtility::GetFileName(SOUI::SStringW(m_path), true);
        msg->SetWindowText(name);
        msg->SetToolTipText(name);
    }
    if (SOUI::SWindow* prompt = Ctl(L"psd_txt")) prompt->SetWindowText(kPasswordPrompt);
}

void CPasswordDlg::CheckPassword() {
    SOUI::SWindow* edit = Ctl(L"psd_edit");
    // A missing edit control reads as an empty password and so ends as Wrong.
    const std::wstring password = edit ? edit->GetWindowText().str() : std::wstring();
    const PasswordVerdict verdict =
        PasswordVerdictOf(password, password.empty() ? 0 : m_open(m_path, password));
    if (verdict == PasswordVerdict::Accepted) {
        EndDialog(kEndOk);
        return;
    }
    // Only the two refusing verdicts get here. The dialog is not ended, so the user can correct
    // the text and press btn_ok again.
    if (SOUI::SWindow* error = Ctl(L"psd_error")) {
        error->SetWindowText(verdict == PasswordVerdict::Wrong ? kPasswordWrong : kPasswordUnchecked);
        error->SetVisible(TRUE, TRUE);
    }
}

SOUI::BOOL CPasswordDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed = RouteEvent(PasswordRoutes(), evt, [this](PasswordAction action, SOUI::EventArgs*) {
        if (action == PasswordAction::Close)
            EndDialog(kEndCancel);
        else
            CheckPassword();
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}
