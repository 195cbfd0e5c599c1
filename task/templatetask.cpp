#include "task/templatetask.h"

#include <utility>

#include "common/appcontext.h"
#include "common/fileops.h"
#include "module/servermodule.h"
#include "task/taskreply.h"

namespace {

constexpr int kForbidden = 403;

bool KnownKind(int kind) {
    return kind >= PAGE_NUM_KIND_NUMBER && kind <= PAGE_NUM_KIND_FOOTER;
}

// The outcome of a list call: 3 for code 403, else 0 or 1; the reply goes
// with each.
template <class Reply>
void ReportList(CTask& task, Reply& reply, bool ok, int status) {
    const int code = reply.ret == kForbidden     ? TASK_RESULT_FORBIDDEN
                     : CallSucceeded(ok, status) ? TASK_RESULT_OK
                                                 : TASK_RESULT_FAILED;
    task.NotifyResult(code, &reply);
}

}  // namespace

int PageNumListType(int kind) {
    return KnownKind(kind) ? 62 + 5 * kind : 0;
}
int PageNumAddType(int kind) {
    return KnownKind(kind) ? 63 + 5 * kind : 0;
}
int PageNumUpdateType(int kind) {
    return KnownKind(kind) ? 64 + 5 * kind : 0;
}
int PageNumDeleteType(int kind) {
    return KnownKind(kind) ? 65 + 5 * kind : 0;
}

std::wstring WaterMarkImagePath(const std::wstring& imageUrl) {
    if (imageUrl.empty()) return std::wstring();
    const std::wstring folder = CAppContext::GetInstance().GetImageWaterDir();
    if (folder.empty()) return std::wstring();
    return CServerModule::SafeLocalPath(folder, imageUrl);
}

bool CTemplateSaveTask::RunSave(int nameTakenType, bool reportCheckReply, const CheckCall& check,
                                const SaveCall& save) {
    bool ok = false;
    int status = 0;
    ResBaseStruct<bool, JSON_FIELD_BOOL> checked = check(ok, status);
    void* data = reportCheckReply ? &checked : nullptr;
    if (checked.ret == kForbidden) {
        NotifyResult(TASK_RESULT_FORBIDDEN, &checked);
        return false;
    }
    if (!CallSucceeded(ok, status)) {
        NotifyResult(TASK_RESULT_FAILED, data);
        return false;
    }
    if (checked.data) {  // the name is taken
        SetType(nameTakenType);
        NotifyResult(TASK_RESULT_FAILED, data);
        return false;
    }
    ok = false;
    status = 0;
    ResStruct saved = save(ok, status);
    if (saved.ret == kForbidden) {
        NotifyResult(TASK_RESULT_FORBIDDEN, &saved);
        return false;
    }
    const bool done = CallSucceeded(ok, status);
    NotifyResult(done ? TASK_RESULT_OK : TASK_RESULT_FAILED, data);
    return done;
}

// ---- lists --------------------------------------------------------------------------

CMarginTemplateListTask::CMarginTemplateListTask(ITaskSink* sink) : CTask(sink, 0) {
    SetType(TASK_TYPE_MARGIN_LIST);
}

bool CMarginTemplateListTask::Run() {
    CServerModule server;
    bool ok = false;
    int status = 0;
    auto reply = server.GetHostMarginTemplateList(ok, status);
    ReportList(*this, reply, ok, status);
    return CallSucceeded(ok, status);
}

CWaterMarkListTask::CWaterMarkListTask(ITaskSink* sink, std::wstring kind)
    : CTask(sink, 0), m_kind(std::move(kind)) {
    SetType(m_kind == L"image" ? TASK_TYPE_IMAGE_WATERMARK_LIST : TASK_TYPE_WATERMARK_LIST);
}

bool CWaterMarkListTask::Run() {
    CServerModule server;
    bool ok = false;
    int status = 0;
    auto reply = server.GetHostWaterMarklateList(m_kind, ok, status);
    ReportList(*this, reply, ok, status);
    return CallSucceeded(ok, status);
}

CPageNumListTask::CPageNumListTask(ITaskSink* sink, int kind) : CTask(sink, 0), m_kind(kind) {
    SetType(PageNumListType(kind));
}

bool CPageNumListTask::Run() {
    CServerModule server;
    bool ok = false;
    int status = 0;
    auto reply = server.GetHostPageNumIList(m_kind, ok, status);
    ReportList(*this, reply, ok, status);
    return CallSucceeded(ok, status);
}

// ---- add or update --------------------------------------------------------------

CAddMarginTemplateTask::CAddMarginTemplateTask(ITaskSink* sink, _HostMarginTemplateInfo tpl)
    : CTemplateSaveTask(sink), m_tpl(std::move(tpl)) {
    SetType(m_tpl.id > 0 ? TASK_TYPE_MARGIN_UPDATE : TASK_TYPE_MARGIN_ADD);
}

bool CAddMarginTemplateTask::Run() {
    CServerModule server;
    const bool update = GetType() == TASK_TYPE_MARGIN_UPDATE;
    return RunSave(
        TASK_TYPE_MARGIN_NAME_TAKEN, false,
        [&](bool& ok, int& status) { return server.CheckMarginTemplateName(m_tpl, ok, status); },
        [&](bool& ok, int& status) {
            return update ? server.UpdateMarginTemplate(m_tpl, ok, status)
                          : server.AddMarginTemplate(m_tpl, ok, status);
        });
}

CAddWaterMarkTask::CAddWaterMarkTask(ITaskSink* sink, _HostWaterMarkInfo tpl)
    : CTemplateSaveTask(sink), m_tpl(std::move(tpl)) {
    SetType(m_tpl.id > 0 ? TASK_TYPE_WATERMARK_UPDATE : TASK_TYPE_WATERMARK_ADD);
}

bool CAddWaterMarkTask::Run() {
    CServerModule server;
    const bool update = GetType() == TASK_TYPE_WATERMARK_UPDATE;
    return RunSave(
        TASK_TYPE_WATERMARK_NAME_TAKEN, true,
        [&](bool& ok, int& status) { return server.CheckWaterMarkName(m_tpl, ok, status); },
        [&](bool& ok, int& status) {
            return update ? server.UpdateWaterMark(m_tpl, ok, status)
                          : server.AddWaterMark(m_tpl, ok, status);
        });
}

CAddPageNumTask::CAddPageNumTask(ITaskSink* sink, _HostPageNumInfo tpl, int kind)
    : CTemplateSaveTask(sink), m_tpl(std::move(tpl)), m_kind(kind), m_add(m_tpl.id <= 0) {
    SetType(m_add ? PageNumAddType(kind) : PageNumUpdateType(kind));
}

bool CAddPageNumTask::Run() {
    CServerModule server;
    return RunSave(
        TASK_TYPE_PAGE_NUM_NAME_TAKEN, false,
        [&](bool& ok, int& status) { return server.CheckPageNum(m_tpl, m_kind, ok, status); },
        [&](bool& ok, int& status) {
            return m_add ? server.AddPageNum(m_tpl, m_kind, ok, status)
                         : server.UpdatePageNum(m_tpl, m_kind, ok, status);
        });
}

// ---- delete ---------------------------------------------------------------------------

namespace {

template <class Reply>
bool ReportDelete(CTask& task, Reply& reply, bool ok, int status, bool forbiddenHasItsCode) {
    if (forbiddenHasItsCode && reply.ret == kForbidden) {
        task.NotifyResult(TASK_RESULT_FORBIDDEN, &reply);
        return false;
    }
    const bool done = CallSucceeded(ok, status);
    task.NotifyResult(done ? TASK_RESULT_OK : TASK_RESULT_FAILED, nullptr);
    return done;
}

}  // namespace

CDeleteMarginTemplateTask::CDeleteMarginTemplateTask(ITaskSink* sink, int64_t id) : CTask(sink, 0), m_id(id) {
    SetType(TASK_TYPE_MARGIN_DELETE);
}

bool CDeleteMarginTemplateTask::Run() {
    CServerModule server;
    bool ok = false;
    int status = 0;
    auto reply = server.DeleteMarginTemplate(m_id, ok, status);
    return ReportDelete(*this, reply, ok, status, true);
}

CDeleteWaterMarkTask::CDeleteWaterMarkTask(ITaskSink* sink, int64_t id) : CTask(sink, 0), m_id(id) {
    SetType(TASK_TYPE_WATERMARK_DELETE);
}

bool CDeleteWaterMarkTask::Run() {
    CServerModule server;
    bool ok = false;
    int status = 0;
    auto reply = server.DeleteWaterMark(m_id, ok, status);
    return ReportDelete(*this, reply, ok, status, false);
}

CDeletePageNumTask::CDeletePageNumTask(ITaskSink* sink, int64_t id, int kind)
    : CTask(sink, 0), m_id(id), m_kind(kind) {
    SetType(PageNumDeleteType(kind));
}

bool CDeletePageNumTask::Run() {
    CServerModule server;
    bool ok = false;
    int status = 0;
    auto reply = server.DeletePageNum(m_id, m_kind, ok, status);
    return ReportDelete(*this, reply, ok, status, true);
}

// ---- watermark images ---------------------------------------------------------------

CUploadImageWaterTask::CUploadImageWaterTask(ITaskSink* sink, std::wstring path)
    : CTask(sink, 0), m_path(std::move(path)) {
    SetType(TASK_TYPE_WATERMARK_UPLOAD_IMAGE);
}

bool CUploadImageWaterTask::Run() {
    CServerModule server;
    bool ok = false;
    int status = 0;
    auto reply = server.UploadImageWaterFile(m_path, ok, status);
    const bool done = CallSucceeded(ok, status);
    NotifyResult(done ? TASK_RESULT_OK : TASK_RESULT_FAILED, &reply);
    return done;
}

CBatchDownImageWaterTask::CBatchDownImageWaterTask(ITaskSink* sink,
                                                   std::map<std::wstring, std::wstring> images)
    : CTask(sink, 0), m_images(std::move(images)) {
    SetType(TASK_TYPE_WATERMARK_DOWNLOAD_IMAGES);
}

bool CBatchDownImageWaterTask::Run() {
    CServerModule server;
    for (const auto& [url, path] : m_images) {
        if (IsPathExist(path.c_str())) continue;
        bool ok = false;
        int status = 0;
        server.DownloadImageWater(url, path, ok, status);
        if (!CallSucceeded(ok, status)) {
            NotifyResult(TASK_RESULT_FAILED, nullptr);
            return false;
        }
    }
    NotifyResult(TASK_RESULT_OK, nullptr);
    return true;
}
