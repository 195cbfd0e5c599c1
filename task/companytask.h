// The company tasks of the printer-scope dialog: the enterprise's
// departments with their employees, each marked whether the employee may
// print on the printer, and saving the printer's scope of use.
#pragma once

#include <cstdint>
#include <vector>

#include "common/jsonstruct.h"
#include "common/records/enterpriserecords.h"
#include "common/records/printerrecords.h"
#include "common/task/asynctask.h"

class CServerModule;

enum CompanyTaskType {
    TASK_TYPE_COMPANY_USER_INFO = 39,
    TASK_TYPE_COMPANY_SET_USER_PERMIT = 40,
};

// The printer's "useScope" that limits it to listed users.
inline constexpr const wchar_t* kUseScopeListedUsers = L"3";

// The user ids allowed to print on the printer (its scope list), read as
// 64-bit integers.  False when the call failed, its code was not 0 or an id
// is not a JSON integer (a text, a fraction, a number beyond 64 bits): a
// list that cannot be read whole is not a list.
bool GetUseScopeUserIds(CServerModule& server, const _HostPrinterInfo& printer, std::vector<int64_t>* ids);

// Marks the employees: with the scope "3" those whose "ssoUserId" is one of
// the ids, the others keeping what the reply said; with any other scope
// every employee.
void MarkPermittedUsers(ArrayStruct<_department>* departments, const std::wstring& useScope,
                        const std::vector<int64_t>& allowedIds);

// Data: a pointer to the departments (ArrayStruct<_department>).  0 with
// every employee marked; 1 when the departments could not be read, or (for
// the scope "3") the scope list could not, with the departments as far as
// they were read and unmarked: saving such a list would take everybody's
// permission away.  Only one is queued at a time.
class CCompanyUserInfoTask : public CTask, public TaskReports<ArrayStruct<_department>> {
public:
    CCompanyUserInfoTask(ITaskSink* sink, const _HostPrinterInfo& printer);
    bool IsSame(CTask* other) override;
    bool Run() override;

private:
    _HostPrinterInfo m_printer;
};

// Saves the printer's scope of use: 0 or 1 with the reply (ResStruct).
// Only one is queued at a time.
class CCompanySetUserPermitInfoTask : public CTask, public TaskReports<ResStruct> {
public:
    CCompanySetUserPermitInfoTask(ITaskSink* sink, const _HostPrinterInfo& printer,
                                  const device_users_permit& permit);
    bool IsSame(CTask* other) override;
    bool Run() override;

private:
    _HostPrinterInfo m_printer;
    device_users_permit m_permit;
};
