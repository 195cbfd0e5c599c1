// CExceptionMsgDlg: switches a cloud printer's fault alarm on or off
// ("LAYOUT:XML_EXCEPTIONNOTIFY_DLG", translation context
// "dlg_exception_notify").  It shows the printer, the radio buttons "open"
// and "close" and, for personal accounts, the official account's code to
// follow (AlarmOpeningOf).  OK sends the choice ("enabled" or "disabled")
// with the set-alarm task and shows an information toast; the dialog stays
// open until the result: a success is handed to onSet and ends the dialog
// with kEndOk, a failure shows a failure toast and leaves the user's choice
// for another try.  Closing ends it with kEndCancel at any time.
//
// OK stays usable while a request runs, so two may run; whichever way the
// dialog ends, the kit cancels its remaining tasks with their sink
// detached before it ends, and results reach it only on its UI thread, so
// its task list is never changed from a pool thread.
#pragma once

#include <functional>
#include <memory>

#include "common/records/printerrecords.h"
#include "common/task/asynctask.h"
#include "desktop/window/dialogrules.h"
#include "desktop/window/windowkit.h"
#include "task/printertask.h"
#include "task/taskresult.h"

class CExceptionMsgDlg : public CZarixDialog {
public:
    // Makes the request for a printer whose alarmStatus is set; the task
    // must report TASK_TYPE_PRINTER_ALARM_STATUS with a _HostPrinterInfo.
    using TaskMaker = std::function<TaskPtrOf<CSetPrinterAlarmStatusTask>(ITaskSink* sink,
                                                                          const _HostPrinterInfo& printer)>;
    // Told of an accepted setting on the UI thread, before the dialog ends.
    using SetHandler = std::function<void(const _HostPrinterInfo& printer)>;

    // makeTask: null for CSetPrinterAlarmStatusTask.
    CExceptionMsgDlg(const _HostPrinterInfo& printer, SetHandler onSet, TaskMaker makeTask = nullptr);

    // The dialog's copy of the printer (alarmStatus as last sent).
    const _HostPrinterInfo& Printer() const { return m_printer; }

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

private:
    void OnInitDialog() override;
    void Apply();
    void End(int code);

    _HostPrinterInfo m_printer;
    SetHandler m_onSet;
    TaskMaker m_makeTask;
};
