/*
 * Shows a printer's code picture and runs the tasks that fetch it, replace it or switch it on and
 * off. Buttons reach Run through RouteEvent, and changes go through Post, which starts a task and
 * brings its result back to OnResult. A successful result leads to ShowCode, which picks the layer
 * from the record and the picture file on disk and posts a fetch when that layer is Loading.
 * m_printer and m_printPoster hold the applied state against which UpdateOk compares the check
 * boxes. Copy, save and the hover overlay are free functions, so they can work without this
 * dialog.
 */
#include "desktop/printer/qrcodedlg.h"

#include <sys/stat.h>

#include <utility>

#include "common/appcontext.h"
#include "common/records/configrecords.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/share/shareview.h"
#include "desktop/uicontrol/smsgboxex.h"
#include "desktop/uicontrol/stoast.h"
#include "module/hostprintersmodule.h"
#include "task/printertask.h"
#include "usersystem/userinfo.h"

namespace {

void SetShown(SOUI::SWindow* w, bool shown) {
    if (w) w->SetVisible(shown ? TRUE : FALSE, TRUE);
}

// True for a regular file and false for an empty path, a directory or a path that stat cannot
// read. stat takes bytes, hence the conversion to UTF-8.
bool FileExists(const std::wstring& path) {
    struct stat st {};
    return !path.empty() && ::stat(WideToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The record belongs to the task, so the pointer must not be kept beyond the task's life. A task
// of another type gives null, which OnResult has to allow for.
const _HostPrinterInfo* PrinterOfTask(CTask& task) {
    if (auto* t = dynamic_cast<CPrinterQrCodeTask*>(&task)) return &t->Printer();
    if (auto* t = dynamic_cast<CPrinterRefeshQrCodeTask*>(&task)) return &t->Printer();
    if (auto* t = dynamic_cast<CPrinterSetQrCodeTaskStatus*>(&task)) return &t->Printer();
    return nullptr;
}

}  // namespace

// Fills the empty members of m_outside so that later code can call them without a test.
// printPoster and forward get no default, so their callers test them first.
CPrinterQrcodeDlg::CPrinterQrcodeDlg(_HostPrinterInfo printer, QrDialogOutside outside)
    : CZarixDialog(L"LAYOUT:XML_PRINTER_QRCODE", L"qrcode"),
      m_printer(std::move(printer)),
      m_outside(std::move(outside)) {
    if (!m_outside.makeFetch)
        m_outside.makeFetch = [](ITaskSink* sink, const _HostPrinterInfo& p) {
            return std::make_unique<CPrinterQrCodeTask>(sink, p);
        };
    if (!m_outside.makeChange)
        m_outside.makeChange = [](int type, ITaskSink* sink, const _HostPrinterInfo& p,
                                  bool poster) -> TaskPtrOf<CPrinterSetQrCodeTaskStatus> {
            // The poster flag matters to a new code alone; a status change ignores it.
            if (type == TASK_TYPE_PRINTER_REFRESH_QR_CODE)
                return std::make_unique<CPrinterRefeshQrCodeTask>(sink, p, poster);
            return std::make_unique<CPrinterSetQrCodeTaskStatus>(sink, p);
        };
    // Captures this, which works because the function is stored in m_outside and so lives no
    // longer than the dialog.
    if (!m_outside.confirmNewCode)
        m_outside.confirmNewCode = [this](SOUI::HWND owner) {
            const SOUI::SStringW text =
                Tr(L"When creating a new QR code, the old one will be invalid and cannot be printed. Are you "
                   L"sure to "
                   L"create it?");
            return ShowMessageBox(owner, text.c_str(), Tr(L"Zarix Printer").c_str(), SOUI::MB_OKCANCEL,
                                  GetScale()) == SOUI::IDOK;
        };
    if (!m_outside.copyImage) m_outside.copyImage = CopyImageFileToClipboard;
    if (!m_outside.saveAs) m_outside.saveAs = CUtility::SavePngAs;
    if (!m_outside.updatePrinter)
        m_outside.updatePrinter = [](const _HostPrinterInfo& p) {
            CHostPrintersModule::GetInstance()->UpdatePrinter(p);
        };
}

void CPrinterQrcodeDlg::OnInitDialog() {
    FillPrinterHeader(*this, m_printer);
    if (SOUI::SWindow* open = Ctl(L"open_check"))
        open->SetCheck(QrEnabled(m_printer.qrStatus) ? TRUE : FALSE);
    // The user id is read once and kept, so Apply saves the poster setting under the same user it
    // was loaded for.
    m_userId = CUserInfo::GetUserInfo().userId;
    m_printPoster = CAppContext::GetInstance().LoadPrinterLocalConfig(m_printer.id, m_userId).printPoster;
    if (SOUI::SWindow* print = Ctl(L"print_check")) print->SetCheck(m_printPoster ? TRUE : FALSE);
    SetShown(Ctl(L"qrcode_mask"), false);
    // The boxes have just been set from the stored state, so there is nothing to apply yet. A
    // later Changed action runs UpdateOk, which decides anew.
    if (SOUI::SWindow* ok = Ctl(L"btn_ok")) ok->EnableWindow(FALSE, TRUE);
}

SOUI::BOOL CPrinterQrcodeDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed = RouteEvent(QrRoutes(), evt, [this](QrAction action, SOUI::EventArgs*) {
        Run(action);
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}

void CPrinterQrcodeDlg::Run(QrAction action) {
    switch (action) {
        case QrAction::Close:
            EndDialog(kEndCancel);
            break;
        case QrAction::Apply:
            Apply();
            break;
        case QrAction::Poster:
            if (m_outside.printPoster) m_outside.printPoster(m_printer.id);
            EndDialog(kEndCancel);
            break;
        case QrAction::NewCode:
            NewCode();
            break;
        case QrAction::Copy:
            Copy();
            break;
        case QrAction::Save:
            Save();
            break;
        case QrAction::Changed:
            UpdateOk();
            break;
    }
}

bool CPrinterQrcodeDlg::Checked(const wchar_t* name) {
    SOUI::SWindow* w = Ctl(name);
    return w && w->IsChecked();
}

// Compares the two boxes with m_printer.qrStatus and m_printPoster, so both must hold the applied
// state before this runs.
void CPrinterQrcodeDlg::UpdateOk() {
    if (SOUI::SWindow* ok = Ctl(L"btn_ok"))
        ok->EnableWindow(
            QrOkEnabled(Checked(L"open_check"), Checked(L"print_check"), m_printer.qrStatus, m_printPoster)
                ? TRUE
                : FALSE,
            TRUE);
}

// The three layers exclude one another; refresh_panel and device_qrcode together make up the Code
// layer.
void CPrinterQrcodeDlg::SetLayer(QrLayer layer) {
    m_layer = layer;
    SetShown(Ctl(L"no_qrcode"), layer == QrLayer::NotEnabled);
    SetShown(Ctl(L"loading_qrcode"), layer == QrLayer::Loading);
    SetShown(Ctl(L"refresh_panel"), layer == QrLayer::Code);
    SetShown(Ctl(L"device_qrcode"), layer == QrLayer::Code);
}

// Works from the record passed in, which after a task is the task's own. For the Loading layer the
// old picture is cleared first, so it is not left in place while the fetch runs; the result comes
// back here through OnResult.
void CPrinterQrcodeDlg::ShowCode(const _HostPrinterInfo& printer) {
    const std::wstring path = PrinterQrCodeImagePath(printer);
    const QrLayer layer = QrLayerOf(printer.qrStatus, FileExists(path));
    SetLayer(layer);
    if (layer == QrLayer::Code) ShowPictureFile(Ctl(L"device_qrcode"), path);
    if (layer == QrLayer::Loading) {
        if (auto* image = FindChildByName2<SOUI::SImageWnd>(L"device_qrcode")) image->ClearImage();
        Post(TASK_TYPE_PRINTER_QR_CODE, printer);
    }
}

// The two branches differ because the fetch and the changes have different result types. The type
// is captured because a new code and a status change share one result type, and OnResult needs it
// to choose the failure text.
void CPrinterQrcodeDlg::Post(int type, const _HostPrinterInfo& printer, bool poster) {
    if (type == TASK_TYPE_PRINTER_QR_CODE)
        Tasks().Post(
            m_outside.makeFetch(CWindowTasks::Sink(), printer),
            [this, type](const TaskResultOf<CPrinterQrCodeTask>& r) { OnResult(type, r.code, r.task); });
    else
        Tasks().Post(m_outside.makeChange(type, CWindowTasks::Sink(), printer, poster),
                     [this, type](const TaskResultOf<CPrinterSetQrCodeTaskStatus>& r) {
                         OnResult(type, r.code, r.task);
                     });
}

void CPrinterQrcodeDlg::Apply() {
    const bool on = Checked(L"open_check");
    if (QrEnabled(m_printer.qrStatus) != on) {
        // Set before Post and updatePrinter, so both are given the new state. If the box matches
        // the current status, this whole block is skipped and no task starts.
        m_printer.qrStatus = QrStatusOf(on);
        SetLayer(on ? QrLayer::Loading : QrLayer::NotEnabled);
        if (auto* image = FindChildByName2<SOUI::SImageWnd>(L"device_qrcode")) image->ClearImage();
        Post(TASK_TYPE_PRINTER_SET_QR_CODE_STATUS, m_printer);
        m_outside.updatePrinter(m_printer);
    }
    const bool poster = Checked(L"print_check");
    // Saved even when the on/off state did not change, since the poster box alone can be the
    // reason for OK. The dialog stays open afterwards.
    CAppContext::GetInstance().SavePrinterLocalConfig(m_printer.id, m_userId, "printPoster",
                                                      poster ? "1" : "0");
    // Must come before UpdateOk, which would otherwise compare the box with the old setting.
    m_printPoster = poster;
    UpdateOk();
}

// Nothing is touched until the question is answered with OK, so a refusal leaves the current code
// on show. The poster flag comes from the check box as it stands now, whether or not it has been
// applied.
void CPrinterQrcodeDlg::NewCode() {
    if (!m_outside.confirmNewCode(m_hWnd)) return;
    if (auto* image = FindChildByName2<SOUI::SImageWnd>(L"device_qrcode")) image->ClearImage();
    SetLayer(QrLayer::Loading);
    Post(TASK_TYPE_PRINTER_REFRESH_QR_CODE, m_printer, Checked(L"print_check"));
}

void FollowQrCodeHover(SOUI::SWindow* area, SOUI::SWindow* mask, SOUI::SImageWnd* image, SOUI::CPoint at,
                       bool enabled) {
    // With the area hidden, the mask is left as it is rather than hidden.
    if (!area || !mask || !area->IsVisible(TRUE)) return;
    const bool inside = area->GetWindowRect().PtInRect(at);
    const bool offered = inside && enabled && image && image->GetImage();
    // Runs on pointer moves, so the mask is touched just when its state has to change.
    if (offered != static_cast<bool>(mask->IsVisible())) SetShown(mask, offered);
}

// With no picture file this returns without a toast, unlike SavePrinterQrCodeImage, which reports
// it. The texts are looked up in the "main" context whichever window is the owner.
void CopyPrinterQrCodeImage(SOUI::HWND owner, int scale, const _HostPrinterInfo& printer,
                            const std::function<bool(const std::wstring& path)>& copyImage) {
    const std::wstring path = PrinterQrCodeImagePath(printer);
    if (!FileExists(path)) return;
    const bool copied = copyImage ? copyImage(path) : CopyImageFileToClipboard(path);
    ShowToast(owner, TrIn(L"main", copied ? L"Copied to clipboard" : L"Copy to clipboard failed"), scale,
              copied ? TOAST_SUCCESS : TOAST_FAILURE);
}

void SavePrinterQrCodeImage(SOUI::HWND owner, int scale, const _HostPrinterInfo& printer,
                            const std::function<int(const std::wstring& path, const std::wstring& defaultName,
                                                    SOUI::HWND owner)>& saveAs) {
    const std::wstring path = PrinterQrCodeImagePath(printer);
    if (!FileExists(path)) {
        ShowToast(owner, TrIn(L"main", L"The current express code does not exist and cannot be saved as"),
                  scale, TOAST_FAILURE);
        return;
    }
    // This translated text is the file name suggested to the user, not the path of the stored
    // picture.
    const std::wstring name = TrIn(L"main", L"Zarix Printer fast printing code.png").c_str();
    const int saved = saveAs ? saveAs(path, name, owner) : CUtility::SavePngAs(path, name, owner);
    const QrSaveToast toast = QrSaveToastOf(saved);
    // A null text means the outcome calls for no message.
    if (toast.text) ShowToast(owner, TrIn(L"main", toast.text), scale, toast.type);
}

void CPrinterQrcodeDlg::Copy() {
    CopyPrinterQrCodeImage(m_hWnd, GetScale(), m_printer, m_outside.copyImage);
}

void CPrinterQrcodeDlg::Save() {
    SavePrinterQrCodeImage(m_hWnd, GetScale(), m_printer, m_outside.saveAs);
}

void CPrinterQrcodeDlg::OnOpened() {
    ShowCode(m_printer);
}

// Uses the status in m_printer, which Apply changes at once, so the overlay follows a switch on or
// off without waiting for the task.
void CPrinterQrcodeDlg::OnPointerMoved(SOUI::CPoint at) {
    FollowQrCodeHover(Ctl(L"qrcode_img"), Ctl(L"qrcode_mask"),
                      FindChildByName2<SOUI::SImageWnd>(L"device_qrcode"), at, QrEnabled(m_printer.qrStatus));
}

// Success needs both code 0 and a record. Otherwise a toast appears if QrFailureText has a text
// for this type and code. forward comes last and also gets failures, as long as the task carries a
// record.
void CPrinterQrcodeDlg::OnResult(int type, int code, CTask& task) {
    const _HostPrinterInfo* printer = PrinterOfTask(task);
    if (code == 0 && printer) {
        ShowCode(*printer);
    } else if (const wchar_t* text = QrFailureText(type, code)) {
        Toast(text, TrContext(), TOAST_FAILURE);
    }
    if (m_outside.forward && printer) m_outside.forward(type, code, *printer);
}

void CPrinterQrcodeDlg::Toast(const wchar_t* text, const wchar_t* context, int type) {
    ShowToast(m_hWnd, TrIn(context, text), GetScale(), type);
}

int RunPrinterQrcodeDialog(SOUI::HWND owner, const _HostPrinterInfo& printer,
                           std::function<void(int64_t printerId)> printPoster,
                           std::function<void(int type, int code, const _HostPrinterInfo& printer)> forward) {
    // The members not set here stay empty and get their defaults in the dialog's constructor. The
    // dialog can live on the stack because DoModal returns after it has ended.
    QrDialogOutside outside;
    outside.printPoster = std::move(printPoster);
    outside.forward = std::move(forward);
    CPrinterQrcodeDlg dlg(printer, std::move(outside));
    return static_cast<int>(dlg.DoModal(owner));
}
