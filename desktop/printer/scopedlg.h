// CPrinterScopeDlg: "Printer range" ("LAYOUT:XML_PRINTER_SCOPE",
// translation context "dlg_scope"): who in the user's enterprise may print
// on one cloud printer: everybody, every member of the enterprise, or only
// the members checked in the department and member tree (with a search).
// Ends with kEndOk once the service accepted the scope, else kEndCancel.
// The rules are in scoperules.h; the two company tasks run on the window
// kit, so no result reaches the dialog after its end.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/records/enterpriserecords.h"
#include "common/records/printerrecords.h"
#include "common/task/asynctask.h"
#include "desktop/printer/scoperules.h"
#include "desktop/window/windowkit.h"
#include "task/companytask.h"
#include "task/taskresult.h"

namespace SOUI {
class STreeCtrlEx;
}

// What the dialog reaches outside itself; a member left empty takes the
// program's own way, tests fill them.
struct ScopeDialogOutside {
    // The departments with their members, marked permitted
    // (TASK_TYPE_COMPANY_USER_INFO, data ArrayStruct<_department>).
    std::function<TaskPtrOf<CCompanyUserInfoTask>(ITaskSink* sink, const _HostPrinterInfo& printer)>
        makeMembersTask;
    // Saves the scope (TASK_TYPE_COMPANY_SET_USER_PERMIT).
    std::function<TaskPtrOf<CCompanySetUserPermitInfoTask>(ITaskSink* sink, const _HostPrinterInfo& printer,
                                                           const device_users_permit& request)>
        makeSetTask;
    // The enterprise's name beside the tree's check box; by default the
    // signed-in user's.
    std::function<std::wstring()> companyName;
    // Sees every task result after the dialog (the main window refreshes its
    // printers on a saved scope).
    std::function<void(int type, int code)> forward;
};

class CPrinterScopeDlg : public CZarixDialog {
public:
    CPrinterScopeDlg(_HostPrinterInfo printer, ScopeDialogOutside outside = {});

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

    PrinterUseScope Scope() const { return m_scope; }
    bool MembersLoaded() const { return m_membersLoaded; }
    const ArrayStruct<_department>& Departments() const { return m_departments; }

private:
    // The printer and the scope's radio; the size is set in dp before the
    // base scales and centres the dialog.
    void OnInitDialog() override;
    // The members are loaded once the mailbox is open.
    void OnOpened() override;
    void OnMembers(const TaskResultOf<CCompanyUserInfoTask>& r);
    void OnScopeSaved(const TaskResultOf<CCompanySetUserPermitInfoTask>& r);
    void SetScope(PrinterUseScope scope, bool skipUnchanged);
    void ShowMembers(const std::wstring& search);
    void UpdateCompanyCheck();
    void FollowTree();
    void Apply();
    void OnRadio(SOUI::EventArgs* evt);
    void OnCompanyCheck();
    std::wstring SearchText();
    void Toast(const wchar_t* text, int type);

    _HostPrinterInfo m_printer;
    ScopeDialogOutside m_outside;
    PrinterUseScope m_scope;
    bool m_membersLoaded = false;
    bool m_opened = false;  // the opening's own radio changes are past
    ArrayStruct<_department> m_departments;
    SOUI::STreeCtrlEx* m_tree = nullptr;
};

// The main window's entry: runs the dialog modally over owner for the
// printer; forward as in ScopeDialogOutside.  Answers the end code.
int RunPrinterScopeDialog(SOUI::HWND owner, const _HostPrinterInfo& printer,
                          std::function<void(int type, int code)> forward);
