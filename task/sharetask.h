// The share tasks: a printer owner shares a printer by a share code (also
// offered as a QR code and a WeChat code), sees and removes the users who
// bound it, or cancels the share; another user binds the shared printer with
// the code, or unbinds it later.
//
// Each Run builds its own CServerModule and reports once (0 success, 1
// failure); the data is valid only during the call.  A task whose user data
// is "its own record" passes the address of its copy of the record, for the
// sink and for IsSame.
#pragma once

#include <cstdint>
#include <string>

#include "common/records/printerrecords.h"
#include "common/records/serverrecords.h"
#include "common/records/sharerecords.h"
#include "common/task/asynctask.h"

class CServerModule;

enum ShareTaskType {
    TASK_TYPE_CREATE_SHARE = 16,
    TASK_TYPE_SHARE_USERS = 17,
    TASK_TYPE_SHARE_WX_CODE = 18,
    TASK_TYPE_SHARE_QR_CODE = 19,
    TASK_TYPE_BIND = 20,
    TASK_TYPE_UNBIND = 21,
    TASK_TYPE_CANCEL_SHARE = 22,
    TASK_TYPE_DELETE_SHARE_USER = 23,
};

// A share code as a user may type it: 4 to 32 ASCII letters and digits
// (what the service hands out).  Blanks around it do not count.
bool IsValidShareCode(const std::wstring& code);

// Where the code image of a share lies: the QR-code folder and
// "<shareEquipmentId><shareCode>QrCode" (or "WxCode" for the WeChat code),
// as a safe base name inside that folder; a share code with anything but
// letters, digits, "_" and "-" is replaced by its MD5.  Empty without a
// data folder.
std::wstring ShareCodeImagePath(const SharePrinterInfo& share, bool wechat);

// Creates the share of a printer: 0 or 1 with the whole reply
// (ResObjStruct<SharePrinterInfo>: the share in its data on success, its
// code and message on failure).  One per printer id at a time.
class CPrinterCreateShareTask : public CTask, public TaskReports<ResObjStruct<SharePrinterInfo>> {
public:
    CPrinterCreateShareTask(ITaskSink* sink, _HostPrinterInfo printer);
    bool IsSame(CTask* other) override;
    std::optional<std::string> SameKey() const override;
    bool Run() override;
    const _HostPrinterInfo& Printer() const { return m_printer; }

private:
    _HostPrinterInfo m_printer;
};

// The users who bound a shared printer: 0 with the reply's
// ArrayStruct<SharePrinterUserInfo>; 1 with no data.  One per printer id at
// a time.
class CGetShareUserInfoTask : public CTask, public TaskReports<ArrayStruct<SharePrinterUserInfo>> {
public:
    CGetShareUserInfoTask(ITaskSink* sink, const _HostPrinterInfo& printer);
    bool IsSame(CTask* other) override;
    std::optional<std::string> SameKey() const override;
    bool Run() override;
    const _HostPrinterInfo& Printer() const { return m_printer; }

private:
    _HostPrinterInfo m_printer;
};

// The WeChat code or the QR code of a share, saved at ShareCodeImagePath
// (replacing an older image only once the new one is whole).  0 or 1 with a
// pointer to the task's share.  An empty answer, a failed call or an answer
// that is JSON or does not decode as a picture writes nothing and fails.
class CPrinterShareCodeTask : public CTask, public TaskReports<SharePrinterInfo> {
public:
    CPrinterShareCodeTask(ITaskSink* sink, const SharePrinterInfo& share, bool wechat);
    bool Run() override;

private:
    SharePrinterInfo m_share;
    bool m_wechat;
};

class CPrinterShareWxCodeTask : public CPrinterShareCodeTask {
public:
    CPrinterShareWxCodeTask(ITaskSink* sink, const SharePrinterInfo& share)
        : CPrinterShareCodeTask(sink, share, true) {}
};

class CPrinterShareQrCodeTask : public CPrinterShareCodeTask {
public:
    CPrinterShareQrCodeTask(ITaskSink* sink, const SharePrinterInfo& share)
        : CPrinterShareCodeTask(sink, share, false) {}
};

// Binds a shared printer: the share is looked up by its code, its nick name
// and printer id go into the request, and the request is sent.  0 or 1 with
// the share lookup's reply (ResObjStruct<SharePrinterInfo>), whose code and
// message are the bind call's when that call refused.  A code that
// cannot be a share code is refused before any call: 1 with a reply of code
// REPLY_INVALID_SHARE_CODE.
class CPrinterbindTask : public CTask, public TaskReports<ResObjStruct<SharePrinterInfo>> {
public:
    CPrinterbindTask(ITaskSink* sink, const BindSharePrinterInfo& request);
    bool Run() override;
    const BindSharePrinterInfo& Request() const { return m_request; }

private:
    BindSharePrinterInfo m_request;
};

// Ends a share by one cloud call with the printer's id: 0 or 1 with the
// task's printer.  The two ends below differ only in their type id and
// their call.
class CPrinterShareEndTask : public CTask, public TaskReports<_HostPrinterInfo> {
public:
    bool Run() override;

protected:
    using EndCall = bool (CServerModule::*)(int64_t id, bool& ok, int& status);
    CPrinterShareEndTask(ITaskSink* sink, const _HostPrinterInfo& printer, int type, EndCall call);

private:
    _HostPrinterInfo m_printer;
    EndCall m_call;
};

// Leaves a printer shared with this user.
class CPrinterUnbindTask : public CPrinterShareEndTask {
public:
    CPrinterUnbindTask(ITaskSink* sink, const _HostPrinterInfo& printer);
};

// Ends the share of one of the user's printers.
class CPrinterCancelShareTask : public CPrinterShareEndTask {
public:
    CPrinterCancelShareTask(ITaskSink* sink, const _HostPrinterInfo& printer);
};

// Removes one user bound to a shared printer: 0 or 1 with the task's bound
// user.
class CPrinterDeleteShareUserTask : public CTask, public TaskReports<SharePrinterUserInfo> {
public:
    CPrinterDeleteShareUserTask(ITaskSink* sink, const SharePrinterUserInfo& user);
    bool Run() override;

private:
    SharePrinterUserInfo m_user;
};
