/*
 * Runs the cloud calls for sharing a printer as tasks and turns each outcome into one report to
 * the sink, with Run returning true exactly when that report is a success. Most tasks make a
 * single call through CallServer and let ReportReply judge it under CodeZero. The picture tasks
 * add a decode check and a file write, so their verdict also depends on the disk. Binding makes
 * two calls in a fixed order, because the lookup supplies fields that the bind request needs.
 */
#include "task/sharetask.h"

#include <string>
#include <utility>

#include "common/appcontext.h"
#include "common/md5.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/ui/srender.h"
#include "task/taskreply.h"

namespace {

// What a typed share code loses at either end.
constexpr const wchar_t* kShareCodeBlanks = L" \t\r\n";

// A part of a file name taken from a reply: kept when it holds only
// letters, digits, "_" and "-", else replaced by its MD5, so that no reply
// text can name a folder, a hidden file or another share's picture.
std::wstring SafeNamePart(const std::wstring& text) {
    // Starting from false for empty text sends an empty part to the MD5 too. "AB_12" is kept as it
    // is, while "a/b" fails at the slash and is hashed as a whole.
    bool plain = !text.empty();
    for (wchar_t c : text) {
        const bool ok = (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
                        c == L'_' || c == L'-';
        plain = plain && ok;
    }
    return plain ? text : Md5HexW(text);
}

// Whether the bytes decode as a picture that the toolkit can show (its
// decoder, which needs no application).
bool DecodesAsImage(const std::string& bytes) {
    const SOUI::SRenderFactory factory;
    SOUI::SAutoRefPtr<SOUI::IBitmap> bitmap;
    bitmap.Attach(factory.LoadBitmapFromMemory(bytes));
    return bitmap != nullptr;
}

}  // namespace

bool IsValidShareCode(const std::wstring& code) {
    // The length and the letters are judged on a trimmed copy: " AB12 " counts as 4 and passes,
    // "AB 12" fails on its inner blank. The caller's text stays untrimmed, so a caller that sends
    // it must trim it itself.
    const std::wstring text = Trim(code, kShareCodeBlanks);
    if (text.size() < 4 || text.size() > 32) return false;
    for (wchar_t c : text) {
        // The ranges are spelled out so that accented letters and full-width digits fail whatever
        // the locale.
        const bool alnum = (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
        if (!alnum) return false;
    }
    return true;
}

std::wstring ShareCodeImagePath(const SharePrinterInfo& share, bool wechat) {
    const std::wstring folder = CAppContext::GetInstance().GetQrcodeDir();
    if (folder.empty()) return std::wstring();
    // Id 7 with code "AB12" gives "7AB12QrCode"; the suffix keeps the two pictures of one share
    // from overwriting each other.
    const std::wstring name = std::to_wstring(share.shareEquipmentId) + SafeNamePart(share.shareCode.str()) +
                              (wechat ? L"WxCode" : L"QrCode");
    return CServerModule::SafeLocalPath(folder, name);
}

// ---- CPrinterCreateShareTask ------------------------------------------------------

CPrinterCreateShareTask::CPrinterCreateShareTask(ITaskSink* sink, _HostPrinterInfo printer)
    : CTask(sink, 0), m_printer(std::move(printer)) {
    SetType(TASK_TYPE_CREATE_SHARE);
}

bool CPrinterCreateShareTask::IsSame(CTask* other) {
    auto* same = dynamic_cast<CPrinterCreateShareTask*>(other);
    // The cast gives null for a task of another class, so ids are compared only between tasks of
    // this kind. SameKey rests on the same id; the two must change together.
    return same && same->m_printer.id == m_printer.id;
}

std::optional<std::string> CPrinterCreateShareTask::SameKey() const {
    return std::to_string(m_printer.id);
}

bool CPrinterCreateShareTask::Run() {
    auto r = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.CreateShare(m_printer, ok, status);
    });
    // The whole reply either way, so that a sink reads one type: the share
    // in its data on success, the code (60010: bound users at the limit)
    // and message on failure.
    return ReportReply(*this, r, ReplyRule::CodeZero, &r.reply, &r.reply);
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

std::optional<std::string> CGetShareUserInfoTask::SameKey() const {
    return std::to_string(m_printer.id);
}

bool CGetShareUserInfoTask::Run() {
    auto r = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.GetBindEquipmentList(m_printer, ok, status);
    });
    // On failure the sink gets a null pointer, so it must look at the result code before it reads
    // the list.
    return ReportReply(*this, r, ReplyRule::CodeZero, &r.reply.data, nullptr);
}

// ---- CPrinterShareCodeTask --------------------------------------------------------

CPrinterShareCodeTask::CPrinterShareCodeTask(ITaskSink* sink, const SharePrinterInfo& share, bool wechat)
    : CTask(sink, 0), m_share(share), m_wechat(wechat) {
    // The one flag picks the type id here, the endpoint in Run and the file name suffix, which
    // keeps the three in step.
    SetType(wechat ? TASK_TYPE_SHARE_WX_CODE : TASK_TYPE_SHARE_QR_CODE);
}

bool CPrinterShareCodeTask::Run() {
    const std::wstring code = m_share.shareCode.str();
    auto image = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return m_wechat ? server.GetShareWxACode(code, ok, status) : server.GetShareQrCode(code, ok, status);
    });
    // Stays false unless the file was really written, so an empty path or a failed write is
    // reported as a failure even after a good reply. The test for "{" turns JSON away before the
    // decoder runs.
    bool saved = false;
    // WriteFileData writes beside the file and renames, so a picture that is
    // shown is never half replaced; bytes that are no picture write nothing.
    if (image.Succeeded() && !image.reply.empty() && image.reply[0] != '{' && DecodesAsImage(image.reply)) {
        const std::wstring path = ShareCodeImagePath(m_share, m_wechat);
        saved = !path.empty() && CUtility::WriteFileData(image.reply, path);
    }
    ReportResult(*this, saved ? TASK_RESULT_OK : TASK_RESULT_FAILED, &m_share);
    return saved;
}

// ---- CPrinterbindTask -------------------------------------------------------------

CPrinterbindTask::CPrinterbindTask(ITaskSink* sink, const BindSharePrinterInfo& request)
    : CTask(sink, 0), m_request(request) {
    SetType(TASK_TYPE_BIND);
}

bool CPrinterbindTask::Run() {
    ResObjStruct<SharePrinterInfo> share;
    // Tested before a server module is built, so a mistyped code costs no request.
    if (!IsValidShareCode(m_request.shareCode.str())) {
        share.ret = REPLY_INVALID_SHARE_CODE;
        share.msg = "The share code is not valid";
        ReportFailure(*this, TASK_RESULT_FAILED, &share);
        return false;
    }
    // The check above trimmed only its own copy; from here on the lookup and the bind both send
    // this trimmed text.
    m_request.shareCode = Trim(m_request.shareCode.str(), kShareCodeBlanks);
    CServerModule server;
    auto found = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
        return s.GetShare(m_request.shareCode.str(), ok, status);
    });
    // Without an accepted lookup there is no printer id to bind, so the task ends with the
    // lookup's own reply.
    if (!found.Accepted(ReplyRule::CodeZero))
        return ReportReply(*this, found, ReplyRule::CodeZero, &found.reply);
    m_request.shareNickName = found.reply.data.shareNickName;
    m_request.shareEquipmentId = found.reply.data.shareEquipmentId;
    auto bound = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
        return s.BindEquipment(m_request, ok, status);
    });
    if (!bound.Accepted(ReplyRule::CodeZero)) {
        // Why the bind was refused, not the lookup's own "success".
        found.reply.ret = bound.reply.ret;
        found.reply.msg = bound.reply.msg;
    }
    // The verdict comes from the bind and the data from the lookup: a lookup with code 0 and a
    // bind with code 5 report failure with code 5, the share still in the data.
    return ReportReply(*this, bound, ReplyRule::CodeZero, &found.reply);
}

// ---- CPrinterShareEndTask, CPrinterDeleteShareUserTask ---------------------------

CPrinterShareEndTask::CPrinterShareEndTask(ITaskSink* sink, const _HostPrinterInfo& printer, int type,
                                           EndCall call)
    : CTask(sink, 0), m_printer(printer), m_call(call) {
    SetType(type);
}

bool CPrinterShareEndTask::Run() {
    // The endpoint answers with a bool, which ServerReply::Code turns into 0 for true and 1 for
    // false. An answer of false therefore fails under CodeZero even with HTTP status 200.
    auto r = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return (server.*m_call)(m_printer.id, ok, status);
    });
    return ReportReply(*this, r, ReplyRule::CodeZero, &m_printer);
}

// The type id and the endpoint must be passed as a matching pair, since the shared Run uses the
// one and the sink sees the other.
CPrinterUnbindTask::CPrinterUnbindTask(ITaskSink* sink, const _HostPrinterInfo& printer)
    : CPrinterShareEndTask(sink, printer, TASK_TYPE_UNBIND, &CServerModule::UnbindEquipment) {}

CPrinterCancelShareTask::CPrinterCancelShareTask(ITaskSink* sink, const _HostPrinterInfo& printer)
    : CPrinterShareEndTask(sink, printer, TASK_TYPE_CANCEL_SHARE, &CServerModule::CancelShare) {}

CPrinterDeleteShareUserTask::CPrinterDeleteShareUserTask(ITaskSink* sink, const SharePrinterUserInfo& user)
    : CTask(sink, 0), m_user(user) {
    SetType(TASK_TYPE_DELETE_SHARE_USER);
}

bool CPrinterDeleteShareUserTask::Run() {
    auto r = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.DeleteBindEquipment(m_user.id, ok, status);
    });
    // The user's record goes along with either verdict, so the sink can tell which removal failed.
    return ReportReply(*this, r, ReplyRule::CodeZero, &m_user);
}
