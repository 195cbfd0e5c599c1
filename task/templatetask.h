// The template tasks of the advanced print features: list, add or update
// (after a name check) and delete the user's margin templates, text and
// image watermarks, page numbers, page headers and page footers, upload a
// watermark image and download several.
//
// Results: 0 success, 1 failure, 3 (TASK_RESULT_FORBIDDEN)
// when the service answered with code 403, the data then being the reply
// that carried it.  An add-or-update task whose name is taken changes its
// own type id to 50 (margin), 56 (watermark) or 66 (page number, header and
// footer) before it reports 1, so the sink can tell a taken name from other
// failures.  No task is refused as a duplicate.
//
// Names and texts go to the service as they are: the REST client
// percent-encodes every form value itself (an "&" in a name reaches the
// service as "%26" and is stored as "&").
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "common/jsonstruct.h"
#include "common/records/serverrecords.h"
#include "common/records/templaterecords.h"
#include "common/task/asynctask.h"

enum TemplateTaskType {
    TASK_TYPE_MARGIN_LIST = 46,
    TASK_TYPE_MARGIN_ADD = 47,
    TASK_TYPE_MARGIN_UPDATE = 48,
    TASK_TYPE_MARGIN_DELETE = 49,
    TASK_TYPE_MARGIN_NAME_TAKEN = 50,
    TASK_TYPE_WATERMARK_LIST = 51,
    TASK_TYPE_IMAGE_WATERMARK_LIST = 52,
    TASK_TYPE_WATERMARK_ADD = 53,
    TASK_TYPE_WATERMARK_UPDATE = 54,
    TASK_TYPE_WATERMARK_DELETE = 55,
    TASK_TYPE_WATERMARK_NAME_TAKEN = 56,
    TASK_TYPE_WATERMARK_UPLOAD_IMAGE = 57,
    TASK_TYPE_WATERMARK_DOWNLOAD_IMAGES = 58,
    TASK_TYPE_PAGE_NUM_NAME_TAKEN = 66,
};

// The type ids of the page-number family for a kind (0 page number, 1
// header, 2 footer); 0 for another kind.
int PageNumListType(int kind);    // 62, 67, 72
int PageNumAddType(int kind);     // 63, 68, 73
int PageNumUpdateType(int kind);  // 64, 69, 74
int PageNumDeleteType(int kind);  // 65, 70, 75

// Where the image of an image watermark lies: in the image-watermark folder,
// named by the MD5 of its whole address (two images of one file name on
// different hosts or paths never share a file), with the address's short
// alphanumeric extension.  The one naming of every user of watermark images
// (templates, previews, host printing), so each reuses the others' download.
// Only the extensions png, jpg, jpeg and bmp are kept (lower-cased); any
// other leaves the name without one.  Empty without a data folder or an
// address.
std::wstring WaterMarkImagePath(const std::wstring& imageUrl);

// The largest watermark picture, in bytes: 2 MiB, as the editor uploads.
constexpr unsigned long kWaterMarkImageMaxBytes = 2ul << 20;
// Whether a downloaded file may serve as a watermark picture: at most
// kWaterMarkImageMaxBytes and starting as a PNG, JPEG or BMP file does.
bool IsWaterMarkImageFile(const std::wstring& path);

// List tasks: 0 with the reply (ResArrayStruct of the template records), 1
// with the reply, 3 with the reply.
class CMarginTemplateListTask : public CTask, public TaskReports<ResArrayStruct<_HostMarginTemplateInfo>> {
public:
    explicit CMarginTemplateListTask(ITaskSink* sink);
    bool Run() override;
};

class CWaterMarkListTask : public CTask, public TaskReports<ResArrayStruct<_HostWaterMarkInfo>> {
public:
    // kind: "text" or "image".
    CWaterMarkListTask(ITaskSink* sink, std::wstring kind);
    bool Run() override;

private:
    std::wstring m_kind;
};

class CPageNumListTask : public CTask, public TaskReports<ResArrayStruct<_HostPageNumInfo>> {
public:
    CPageNumListTask(ITaskSink* sink, int kind);
    bool Run() override;

private:
    int m_kind;
};

// Base of the add-or-update tasks: the name check, then the save.  What
// they report: 0 with the check's reply or null, 1 with the check's reply
// (as its envelope) or null, 3 with the reply that said 403 (the check's or
// the save's).
class CTemplateSaveTask : public CTask, public TaskReports<ResBaseStruct<bool, JSON_FIELD_BOOL>, ResStruct> {
protected:
    using CheckCall = std::function<ResBaseStruct<bool, JSON_FIELD_BOOL>(bool& ok, int& status)>;
    using SaveCall = std::function<ResStruct(bool& ok, int& status)>;

    explicit CTemplateSaveTask(ITaskSink* sink) : CTask(sink, 0) {}
    // Reports 3 with the reply that said 403, 1 when the check failed, 1
    // with the type id set to nameTakenType when the name is taken, else
    // the save's outcome.  The data of 0 and 1 is null, or the check's
    // reply with reportCheckReply.
    bool RunSave(int nameTakenType, bool reportCheckReply, const CheckCall& check, const SaveCall& save);
};

// Add-or-update tasks: a record with id 0 or less is added, one with an id
// updated.  Data of 0 and 1: null for margins and page numbers, the name
// check's reply (ResBaseStruct<bool>) for watermarks.
class CAddMarginTemplateTask : public CTemplateSaveTask {
public:
    CAddMarginTemplateTask(ITaskSink* sink, _HostMarginTemplateInfo tpl);
    bool Run() override;

private:
    _HostMarginTemplateInfo m_tpl;
};

class CAddWaterMarkTask : public CTemplateSaveTask {
public:
    CAddWaterMarkTask(ITaskSink* sink, _HostWaterMarkInfo tpl);
    bool Run() override;

private:
    _HostWaterMarkInfo m_tpl;
};

class CAddPageNumTask : public CTemplateSaveTask {
public:
    CAddPageNumTask(ITaskSink* sink, _HostPageNumInfo tpl, int kind);
    bool Run() override;

private:
    _HostPageNumInfo m_tpl;
    int m_kind;
    bool m_add;
};

// Delete tasks: 0 or 1 with no data; margins and page numbers give 3 with
// the reply for code 403.
class CDeleteMarginTemplateTask : public CTask, public TaskReports<NoData, ResStruct> {
public:
    CDeleteMarginTemplateTask(ITaskSink* sink, int64_t id);
    bool Run() override;

private:
    int64_t m_id;
};

class CDeleteWaterMarkTask : public CTask, public TaskReports<NoData> {
public:
    CDeleteWaterMarkTask(ITaskSink* sink, int64_t id);
    bool Run() override;

private:
    int64_t m_id;
};

class CDeletePageNumTask : public CTask, public TaskReports<NoData, ResStruct> {
public:
    CDeletePageNumTask(ITaskSink* sink, int64_t id, int kind);
    bool Run() override;

private:
    int64_t m_id;
    int m_kind;
};

// Uploads a watermark image: 0 or 1 with the reply
// (ResObjStruct<_UploadFileInfo>, the stored file).
class CUploadImageWaterTask : public CTask, public TaskReports<ResObjStruct<_UploadFileInfo>> {
public:
    CUploadImageWaterTask(ITaskSink* sink, std::wstring path);
    bool Run() override;

private:
    std::wstring m_path;
};

// Downloads watermark images, image address to local path (make the paths
// with WaterMarkImagePath), in ascending address order; an image already
// present is not fetched again.  A download that is no picture
// (IsWaterMarkImageFile) is removed and counts as failed.  0 with no data
// when every image is there; 1 with no data at the first failed download
// (the rest are left).
class CBatchDownImageWaterTask : public CTask, public TaskReports<NoData> {
public:
    CBatchDownImageWaterTask(ITaskSink* sink, std::map<std::wstring, std::wstring> images);
    bool Run() override;

private:
    std::map<std::wstring, std::wstring> m_images;
};
