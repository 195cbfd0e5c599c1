/*
 * Reads the share link and printer name from the dialog, checks them through the share rules, and
 * posts a bind task whose result comes back as a toast. A refused input ends in a toast before any
 * task is made. The dialog keeps no record of running binds: each press of OK posts its own
 * request, and closing cancels whatever still runs.
 */
#include "desktop/share/sharebinddlg.h"

#include <utility>

#include "common/buildsettings.h"
#include "desktop/share/sharerules.h"
#include "desktop/uicontrol/stoast.h"
#include "task/sharetask.h"

CShareBindDlg::CShareBindDlg(BindMaker makeBind)
    : CZarixDialog(L"LAYOUT:XML_SHAREBIND_DLG", kShareTrContext),
      m_makeBind(
          makeBind ? std::move(makeBind)
                   : [](ITaskSink* sink, const BindSharePrinterInfo& request) -> TaskPtrOf<CPrinterbindTask> {
              return std::make_unique<CPrinterbindTask>(sink, request);
          }),
      m_toast(DialogToaster(*this)) {}

void CShareBindDlg::Toast(const SOUI::SStringW& text, int type) {
    if (m_toast) m_toast(text, type);
}

void CShareBindDlg::Bind() {
    SOUI::SWindow* link = Ctl(L"share_link");
    SOUI::SWindow* name = Ctl(L"share_name");
    SOUI::SWindow* makeDefault = Ctl(L"default_check");
    const std::wstring typed = link ? std::wstring(link->GetWindowText().c_str()) : std::wstring();
    const std::wstring printerName = name ? std::wstring(name->GetWindowText().c_str()) : std::wstring();
    const ShareInput input = ParseShareInput(typed, BuildSettings::Get("webHost"));
    // Null means the input is acceptable; otherwise the text is the untranslated reason, which Tr
    // looks up for the toast.
    if (const wchar_t* refusal = ShareBindRefusal(input, printerName)) {
        Toast(Tr(refusal), TOAST_FAILURE);
        return;
    }
    // A missing check box counts as unchecked, so the printer is then not made the default.
    const BindSharePrinterInfo request =
        ShareBindRequest(input.code, printerName, makeDefault && makeDefault->IsChecked());
    const int id = Tasks().Post(
        m_makeBind(CWindowTasks::Sink(), request), [this](const TaskResultOf<CPrinterbindTask>& r) {
            const ShareBindToast toast = ShareBindToastOf(r.code, r.data);
            // The cloud's message passes through the pack as well: the
            // messages it is known to send have their translation there.
            const SOUI::SStringW text = toast.text.empty() ? Tr(toast.source) : Tr(toast.text.c_str());
            Toast(text, toast.success ? TOAST_SUCCESS : TOAST_FAILURE);
        });
    // A negative id is taken as a task that did not start, so the failure is told here rather than
    // in the result handler.
    if (id < 0) Toast(Tr(L"Binding failed"), TOAST_FAILURE);
}

SOUI::BOOL CShareBindDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed = RouteEvent(ShareBindRoutes(), evt, [this](ShareBindAction action, SOUI::EventArgs*) {
        if (action == ShareBindAction::Bind) {
            Bind();
        } else {
            // Cancelled before the dialog ends, because the result handlers hold this and would
            // toast through it.
            Tasks().CancelAll();
            EndDialog(kEndCancel);
        }
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}
