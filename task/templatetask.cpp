/*
 * Runs the template and watermark requests as tasks, each making its server calls inside Run and
 * reporting through the reply helpers before Run returns. A constructor fixes the type id from its
 * arguments, and the sink tells the outcomes apart by that id and the result code. List and delete
 * tasks are one call each, wrapped by RunList and RunDelete. The add-or-update tasks pass two
 * calls to RunSave, which makes the second only when the first finds the name free. The image
 * functions name and vet the files that the batch download stores.
 */
#include "task/templatetask.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/appcontext.h"
#include "common/fileops.h"
#include "common/md5.h"
#include "common/textencoding.h"
#include "module/servermodule.h"
#include "task/taskreply.h"

namespace {

// Guards the id formulas below, which hold only inside this range: kind -1 would give 62 - 5 = 57
// as a list id, which is the watermark upload's.
bool KnownKind(int kind) {
    return kind >= PAGE_NUM_KIND_NUMBER && kind <= PAGE_NUM_KIND_FOOTER;
}

// A list call: 3 for code 403, else 0 or 1; the reply goes with each.
// Answers whether the call succeeded (a 403 never does).
template <class Task, class Call>
bool RunList(Task& task, Call call) {
    // The reply lives in this local and the sink gets a pointer into it, so the report has to
    // happen before the function returns.
    auto r = CallServer(call);
    ReportReply(task, r, ReplyRule::ForbiddenApart, &r.reply);
    return r.Succeeded();
}

// A delete call: 0 or 1 with no data; when forbiddenHasItsCode, 3 with the
// reply for code 403.
template <class Task, class Call>
bool RunDelete(Task& task, bool forbiddenHasItsCode, Call call) {
    // Both data pointers are null, so 0 and 1 carry nothing; under ForbiddenApart the reply of a
    // 403 is taken from r itself.
    auto r = CallServer(call);
    return ReportReply(task, r, forbiddenHasItsCode ? ReplyRule::ForbiddenApart : ReplyRule::Answered,
                       nullptr, nullptr);
}

}  // namespace

// Each kind takes a stride of five ids, four of them for list, add, update and delete: kind 0 has
// 62 to 65, kind 1 starts at 62 + 5 * 1 = 67. The 66 left between them is the name-taken id that
// all kinds share, so a new operation cannot simply use the fifth slot.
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

// The digest covers the whole address, query included, while the extension comes from the path
// alone. An address ending in "/a.b/pic.PNG?v=2" gives a digest plus ".png", and another query
// gives another file. No separator is added after the folder, so the folder has to end with its
// own.
std::wstring WaterMarkImagePath(const std::wstring& imageUrl) {
    if (imageUrl.empty()) return std::wstring();
    const std::wstring folder = CAppContext::GetInstance().GetImageWaterDir();
    if (folder.empty()) return std::wstring();
    // The extension of the address's path (not its query), lower-cased,
    // when it is one of the picture types a watermark may have; the name
    // itself is the digest, so nothing of the address reaches the path.
    const std::wstring path = imageUrl.substr(0, imageUrl.find_first_of(L"?#"));
    std::wstring ext;
    const size_t dot = path.rfind(L'.');
    const size_t slash = path.rfind(L'/');
    // A dot counts only after the last slash: in "/a.b/pic" it belongs to a folder, and the name
    // stays without an extension.
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) {
        ext = path.substr(dot + 1);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](wchar_t c) {
            return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
        });
        if (ext != L"png" && ext != L"jpg" && ext != L"jpeg" && ext != L"bmp") ext.clear();
    }
    return folder + Md5HexW(imageUrl) + (ext.empty() ? L"" : L"." + ext);
}

// Judges by size and leading bytes only; the picture is not decoded, and the extension plays no
// part.
bool IsWaterMarkImageFile(const std::wstring& path) {
    FILE* f = fopen(WideToUtf8(path).c_str(), "rb");
    if (!f) return false;
    unsigned char head[8] = {};
    const size_t got = fread(head, 1, sizeof head, f);
    const bool sized = fseek(f, 0, SEEK_END) == 0;
    const long size = sized ? ftell(f) : -1;
    fclose(f);
    // Size -1 stands for a failed seek or ftell, so those are refused together with an empty file.
    // The limit is inclusive: 2097152 bytes pass, one more does not.
    if (size <= 0 || static_cast<unsigned long>(size) > kWaterMarkImageMaxBytes) return false;
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Each signature asks for as many bytes as it compares, so the zeros left in head by a short
    // read are never taken for file content.
    if (got == 8 && std::equal(head, head + 8, png)) return true;
    if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return true;  // JPEG
    return got >= 2 && head[0] == 'B' && head[1] == 'M';                                 // BMP
}

// Makes the check, then the save, and reports exactly once on every path. The calls run before it
// returns, which is why callers may pass lambdas that capture their locals by reference.
bool CTemplateSaveTask::RunSave(int nameTakenType, bool reportCheckReply, const CheckCall& check,
                                const SaveCall& save) {
    ServerReply<ResBaseStruct<bool, JSON_FIELD_BOOL>> checked;
    checked.reply = check(checked.ok, checked.status);
    // Points into checked, which has to outlive the save too, since the last report may still hand
    // out the check's reply.
    ResBaseStruct<bool, JSON_FIELD_BOOL>* data = reportCheckReply ? &checked.reply : nullptr;
    if (!checked.Accepted(ReplyRule::ForbiddenApart)) {
        ReportReply(*this, checked, ReplyRule::ForbiddenApart, data, data);
        return false;
    }
    if (checked.reply.data) {  // the name is taken
        // The type must change before the report, because the sink reads it while handling the
        // result.
        SetType(nameTakenType);
        ReportFailure(*this, TASK_RESULT_FAILED, data);
        return false;
    }
    ServerReply<ResStruct> saved;
    saved.reply = save(saved.ok, saved.status);
    return ReportReply(*this, saved, ReplyRule::ForbiddenApart, data, data);
}

// ---- lists --------------------------------------------------------------------------

CMarginTemplateListTask::CMarginTemplateListTask(ITaskSink* sink) : CTask(sink, 0) {
    SetType(TASK_TYPE_MARGIN_LIST);
}

bool CMarginTemplateListTask::Run() {
    return RunList(*this, [&](CServerModule& server, bool& ok, int& status) {
        return server.GetHostMarginTemplateList(ok, status);
    });
}

CWaterMarkListTask::CWaterMarkListTask(ITaskSink* sink, std::wstring kind)
    : CTask(sink, 0), m_kind(std::move(kind)) {
    // Any kind other than "image" gets the text list's id, though the kind itself goes to the
    // server as given.
    SetType(m_kind == L"image" ? TASK_TYPE_IMAGE_WATERMARK_LIST : TASK_TYPE_WATERMARK_LIST);
}

bool CWaterMarkListTask::Run() {
    return RunList(*this, [&](CServerModule& server, bool& ok, int& status) {
        return server.GetHostWaterMarklateList(m_kind, ok, status);
    });
}

CPageNumListTask::CPageNumListTask(ITaskSink* sink, int kind) : CTask(sink, 0), m_kind(kind) {
    SetType(PageNumListType(kind));
}

bool CPageNumListTask::Run() {
    return RunList(*this, [&](CServerModule& server, bool& ok, int& status) {
        return server.GetHostPageNumIList(m_kind, ok, status);
    });
}

// ---- add or update --------------------------------------------------------------

CAddMarginTemplateTask::CAddMarginTemplateTask(ITaskSink* sink, _HostMarginTemplateInfo tpl)
    : CTemplateSaveTask(sink), m_tpl(std::move(tpl)) {
    // Reads m_tpl, since tpl has already been moved from.
    SetType(m_tpl.id > 0 ? TASK_TYPE_MARGIN_UPDATE : TASK_TYPE_MARGIN_ADD);
}

bool CAddMarginTemplateTask::Run() {
    CServerModule server;
    // The add-or-update choice is read back from the type id, so it is taken before RunSave, which
    // may replace that id.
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

// m_add is initialised from m_tpl.id and so relies on m_tpl being declared first. The choice is
// kept in a field because the id cannot always tell it: for an unknown kind the add and update ids
// are both 0.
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

CDeleteMarginTemplateTask::CDeleteMarginTemplateTask(ITaskSink* sink, int64_t id) : CTask(sink, 0), m_id(id) {
    SetType(TASK_TYPE_MARGIN_DELETE);
}

bool CDeleteMarginTemplateTask::Run() {
    return RunDelete(*this, true, [&](CServerModule& server, bool& ok, int& status) {
        return server.DeleteMarginTemplate(m_id, ok, status);
    });
}

CDeleteWaterMarkTask::CDeleteWaterMarkTask(ITaskSink* sink, int64_t id) : CTask(sink, 0), m_id(id) {
    SetType(TASK_TYPE_WATERMARK_DELETE);
}

bool CDeleteWaterMarkTask::Run() {
    // With false a 403 is reported as a plain 1, in keeping with this task's declaration, which
    // names no failure type to carry a reply.
    return RunDelete(*this, false, [&](CServerModule& server, bool& ok, int& status) {
        return server.DeleteWaterMark(m_id, ok, status);
    });
}

CDeletePageNumTask::CDeletePageNumTask(ITaskSink* sink, int64_t id, int kind)
    : CTask(sink, 0), m_id(id), m_kind(kind) {
    SetType(PageNumDeleteType(kind));
}

bool CDeletePageNumTask::Run() {
    return RunDelete(*this, true, [&](CServerModule& server, bool& ok, int& status) {
        return server.DeletePageNum(m_id, m_kind, ok, status);
    });
}

// ---- watermark images ---------------------------------------------------------------

CUploadImageWaterTask::CUploadImageWaterTask(ITaskSink* sink, std::wstring path)
    : CTask(sink, 0), m_path(std::move(path)) {
    SetType(TASK_TYPE_WATERMARK_UPLOAD_IMAGE);
}

bool CUploadImageWaterTask::Run() {
    auto r = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.UploadImageWaterFile(m_path, ok, status);
    });
    // The reply goes with failure as well as success, and a 403 gets no code of its own here.
    return ReportReply(*this, r, ReplyRule::Answered, &r.reply);
}

CBatchDownImageWaterTask::CBatchDownImageWaterTask(ITaskSink* sink,
                                                   std::map<std::wstring, std::wstring> images)
    : CTask(sink, 0), m_images(std::move(images)) {
    SetType(TASK_TYPE_WATERMARK_DOWNLOAD_IMAGES);
}

// Stops at the first failure but leaves the images already fetched, so a later run with the same
// map resumes after them. An empty map succeeds at once.
bool CBatchDownImageWaterTask::Run() {
    CServerModule server;
    // A reply larger than a picture may be is broken off at the limit.
    server.SetMaxDownloadBytes(kWaterMarkImageMaxBytes);
    for (const auto& [url, path] : m_images) {
        // Presence alone decides here; the content is checked only right after a download. Two
        // addresses mapped to one path are therefore fetched once.
        if (IsPathExist(path.c_str())) continue;
        // Passes the server made above, because the download limit is set on that object.
        auto r = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
            s.DownloadImageWater(url, path, ok, status);
        });
        // A reply that is no picture, or too large for one, is not kept:
        // the tiles and the stamping would take it for the template's image.
        const bool kept = r.Succeeded() && IsWaterMarkImageFile(path);
        if (!kept) {
            // A rejected or partial file left behind would be found by the presence test of the
            // next run and skipped as if it were the image.
            unlink(WideToUtf8(path).c_str());
            ReportResult(*this, TASK_RESULT_FAILED);
            return false;
        }
    }
    ReportResult(*this, TASK_RESULT_OK);
    return true;
}
