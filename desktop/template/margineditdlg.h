// CAdvanceEditMarginDlg: the margin template editor ("LAYOUT:
// XML_ADVANCEEDITMARGINTEMP_DLG"): a name and the four margins of a page in
// centimetres, with a sketch of an A4 page that shows where they fall.  OK
// saves the template on the service (added when its id is 0 or less,
// changed otherwise); the dialog ends with kEndOk only once the service
// has stored it, and with kEndCancel on Esc, its close and cancel buttons
// and the main window's close event (the save task is cancelled then, its
// sink detached).
//
// The rules are in margineditrules.h.
#pragma once

#include <functional>
#include <memory>

#include "common/records/templaterecords.h"
#include "common/task/asynctask.h"
#include "desktop/template/margineditrules.h"
#include "desktop/window/windowkit.h"
#include "task/taskresult.h"
#include "task/templatetask.h"

class CAdvanceEditMarginDlg : public CZarixDialog {
public:
    // makeSave: the save task (CAddMarginTemplateTask when null; tests give
    // their own).
    using SaveMaker =
        std::function<TaskPtrOf<CAddMarginTemplateTask>(ITaskSink* sink, const _HostMarginTemplateInfo& tpl)>;
    explicit CAdvanceEditMarginDlg(const _HostMarginTemplateInfo& tpl, SaveMaker makeSave = nullptr);
    ~CAdvanceEditMarginDlg() override;

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

    // The template as the edits have it now.
    const _HostMarginTemplateInfo& Template() const { return m_tpl; }
    bool Saving() const { return m_saveTask >= 0; }

private:
    void OnInitDialog() override;
    // The sketch is laid out in the window's pixels: its lines are drawn
    // again once the dialog has its scale.
    void OnOpened() override;
    // The save's answer (its task reports an add, a change or a name taken).
    void OnSaved(const TaskResultOf<CAddMarginTemplateTask>& r);
    float& Margin(int index);
    void WriteMargin(int index);
    void OnMarginEdit(SOUI::EventArgs* evt);
    void OnSpin(const std::wstring& name);
    void OnOk();
    void SetBusy(bool busy);
    void UpdatePreview();

    _HostMarginTemplateInfo m_tpl;
    SaveMaker m_makeSave;
    int m_saveTask = -1;     // the save task's id while it runs
    bool m_writing = false;  // a margin is being written into its edit
};
