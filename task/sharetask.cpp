#include "task/sharetask.h"

#include <string>
#include <utility>

#include "common/appcontext.h"
#include "common/utility.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"
#include "task/taskreply.h"

namespace {

std::wstring Trimmed(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return std::wstring();
    const size_t last = text.find_last_not_of(L" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

bool IsValidShareCode(const std::wstring& code) {
    const std::wstring text = Trimmed(code);
    if (text.size() < 4 || text.size() > 32) return false;
    for (wchar_t c : text) {
        const bool alnum = (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
        if (!alnum) return false;
    }
    return true;
}

std::wstring ShareCodeImagePath(const SharePrinterInfo& share, bool wechat) {
    const std::wstring folder = CAppContext::GetInstance().GetQrcodeDir();
    if (folder.empty()) return std::wstring();
    const std::wstring name =
        std::to_wstring(share.shareEquipmentId) + share.shareCode.str() + (wechat ? L"WxCode" : L"QrCode");
    return CServerModule::SafeLocalPath(folder, name);
}

// ---- CPrinterCreateShareTask ------------------------------------------------------

CPrinterCreateShareTask::CPrinterCreateShareTask(ITaskSink* sink, _HostPrinterInfo printer)
    : CTask(sink, 0), m_printer(std::move(printer)) {
    SetType(TASK_TYPE_CREATE_SHARE);
}

bool CPrinterCreateShareTask::IsSame(CTask* /*other*/) {
    return true;
}

bool CPrinterCreateShareTask::Run() {
    CServerModule server;
    bool ok = false;
    int status = 0;
    ResObjStruct<SharePrinterInfo> reply = server.CreateShare(m_printer, ok, status);
    if (CallSucceeded(ok, status) && reply.ret == 0) {
        NotifyResult(TASK_RESULT_OK, &reply.data);
        return true;
    }
    NotifyResult(TASK_RESULT_FAILED, &reply);
    return false;
}

// ---- CGetShareUserInfoTask --------------------------------------------------------

CGetShareUserInfoTask::CGetShareUserInfoTask(ITaskSink* sink, const _HostPrinterInfo& printer)
    : CTask(sink, 0), m_printer(printer) {
    SetType(TASK_TYPE_SHARE_USERS);
}

bool CGetShareUserInfoTask::IsSame(CTask* other) {
    auto* same = dynamic_cast<CGetShareUserInfoTask*>(other);
    return same && same->m_printer.id == m_printer.id;
}

bool CGetShareUserInfoTask::Run() {
    CServerModule server;
    bool ok = false;
    int status = 0;
    ResArrayStruct<SharePrinterUserInfo> reply = server.GetBindEquipmentList(m_printer, ok, status);
    if (CallSucceeded(ok, status) && reply.ret == 0) {
        NotifyResult(TASK_RESULT_OK, &reply.data);
        return true;
    }
    NotifyResult(TASK_RESULT_FAILED, nullptr);
    return false;
}

// ---- CPrinterShareCodeTask --------------------------------------------------------

CPrinterShareCodeTask::CPrinterShareCodeTask(ITaskSink* sink, const SharePrinterInfo& share, bool wechat)
    : CTask(sink, 0), m_share(share), m_wechat(wechat) {
    SetType(wechat ? TASK_TYPE_SHARE_WX_CODE : TASK_TYPE_SHARE_QR_CODE);
}

bool CPrinterShareCodeTask::Run() {
    CServerModule server;
    bool ok = false;
    int status = 0;
    const std::wstring code = m_share.shareCode.str();
    const std::string image =
        m_wechat ? server.GetShareWxACode(code, ok, status) : server.GetShareQrCode(code, ok, status);
    bool saved = false;
    if (CallSucceeded(ok, status) && !image.empty() && image[0] != '{') {
        const std::wstring path = ShareCodeImagePath(m_share, m_wechat);
        saved = !path.empty() && CUtility::WriteFileData(image, path);
    }
    NotifyResult(saved ? TASK_RESULT_OK : TASK_RESULT_FAILED, &m_share);
    return saved;
}

// ---- CPrinterbindTask -------------------------------------------------------------

CPrinterbindTask::CPrinterbindTask(ITaskSink* sink, const BindSharePrinterInfo& request)
    : CTask(sink, 0), m_request(request) {
    SetType(TASK_TYPE_BIND);
}

bool CPrinterbindTask::Run() {
    ResObjStruct<SharePrinterInfo> share;
    if (!IsValidShareCode(m_request.shareCode.str())) {
        share.ret = REPLY_INVALID_SHARE_CODE;
        share.msg = "The share code is not valid";
        NotifyResult(TASK_RESULT_FAILED, &share);
        return false;
    }
    m_request.shareCode = Trimmed(m_request.shareCode.str());
    CServerModule server;
    bool ok = false;
    int status = 0;
    share = server.GetShare(m_request.shareCode.str(), ok, status);
    if (!CallSucceeded(ok, status) || share.ret != 0) {
        NotifyResult(TASK_RESULT_FAILED, &share);
        return false;
    }
    m_request.shareNickName = share.data.shareNickName;
    m_request.shareEquipmentId = share.data.shareEquipmentId;
    ok = false;
    status = 0;
    const bool bound = server.BindEquipment(m_request, ok, status) && CallSucceeded(ok, status);
    NotifyResult(bound ? TASK_RESULT_OK : TASK_RESULT_FAILED, &share);
    return bound;
}

// ---- CPrinterUnbindTask, CPrinterCancelShareTask, CPrinterDeleteShareUserTask -----

CPrinterUnbindTask::CPrinterUnbindTask(ITaskSink* sink, const _HostPrinterInfo& printer)
    : CTask(sink, 0), m_printer(printer) {
    SetType(TASK_TYPE_UNBIND);
}

bool CPrinterUnbindTask::Run() {
    return ReportCall(*this, &m_printer, [&](CServerModule& server, bool& ok, int& status) {
        return server.UnbindEquipment(m_printer.id, ok, status);
    });
}

CPrinterCancelShareTask::CPrinterCancelShareTask(ITaskSink* sink, const _HostPrinterInfo& printer)
    : CTask(sink, 0), m_printer(printer) {
    SetType(TASK_TYPE_CANCEL_SHARE);
}

bool CPrinterCancelShareTask::Run() {
    return ReportCall(*this, &m_printer, [&](CServerModule& server, bool& ok, int& status) {
        return server.CancelShare(m_printer.id, ok, status);
    });
}

CPrinterDeleteShareUserTask::CPrinterDeleteShareUserTask(ITaskSink* sink, const SharePrinterUserInfo& user)
    : CTask(sink, 0), m_user(user) {
    SetType(TASK_TYPE_DELETE_SHARE_USER);
}

bool CPrinterDeleteShareUserTask::Run() {
    return ReportCall(*this, &m_user, [&](CServerModule& server, bool& ok, int& status) {
        return server.DeleteBindEquipment(m_user.id, ok, status);
    });
}
