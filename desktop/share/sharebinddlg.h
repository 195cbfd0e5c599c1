// CShareBindDlg: binds a printer another user shared to this account
// ("LAYOUT:XML_SHAREBIND_DLG", translation context "dlg_share").  The user
// names the printer and types or pastes the share link or the bare code
// (ParseShareInput: a link only of the cloud's own web site); OK sends the
// bind (CPrinterbindTask) and the result comes as a toast.  The dialog stays
// open so that several printers can be bound in a row, and OK stays usable,
// so several binds may run; closing it (or the main window closing) cancels
// them with their sink detached, so no late toast shows.
#pragma once

#include <functional>
#include <memory>

#include "common/records/serverrecords.h"
#include "common/task/asynctask.h"
#include "desktop/share/shareview.h"
#include "desktop/window/windowkit.h"
#include "task/sharetask.h"
#include "task/taskresult.h"

class CShareBindDlg : public CZarixDialog {
public:
    // Makes the bind task, which must report TASK_TYPE_BIND with a
    // ResObjStruct<SharePrinterInfo>; tests give tasks of their own.
    using BindMaker =
        std::function<TaskPtrOf<CPrinterbindTask>(ITaskSink* sink, const BindSharePrinterInfo& request)>;

    // makeBind: null for CPrinterbindTask.
    explicit CShareBindDlg(BindMaker makeBind = nullptr);

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;
    void SetToaster(ShareToaster toaster) { m_toast = std::move(toaster); }

private:
    void Bind();
    void Toast(const SOUI::SStringW& text, int type);

    BindMaker m_makeBind;
    ShareToaster m_toast;
};
