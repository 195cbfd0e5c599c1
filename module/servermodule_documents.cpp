// CServerModule: uploads for conversion, conversion state, download
// addresses and downloads, QR-code posters, the common upload and template
// images.
#include "common/fileops.h"
#include "common/textencoding.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"

ResObjStruct<PrintFileData> CServerModule::UploadConvert(const std::wstring& path, bool& ok, int& status) {
    ok = false;
    ResObjStruct<PrintFileData> reply;
    const std::string text = UploadFile(ApiUrl(L"/printDocConvert/uploadConvert"), path, status);
    ok = ReplySucceeded(text, status, reply);
    return reply;
}

ResArrayStruct<PrintFileData> CServerModule::BatchUploadConvert(const std::vector<std::wstring>& paths,
                                                                bool& ok, int& status) {
    ok = false;
    ResArrayStruct<PrintFileData> reply;
    const std::string text = UploadFiles(ApiUrl(L"/printDocConvert/batchUploadConvert"), paths, status);
    ok = ReplySucceeded(text, status, reply);
    return reply;
}

ResObjStruct<PrintFileData> CServerModule::CreateQrCodePoster(int64_t printerId, bool& ok, int& status) {
    ok = false;
    ResObjStruct<PrintFileData> reply;
    const std::string text = Post(ApiUrl(L"/printDocConvert/equipmentQrCodePoster"),
                                  "equipmentId=" + std::to_string(printerId), status, kFormContentType);
    ok = ReplySucceeded(text, status, reply);
    return reply;
}

ResObjStruct<PrintFileData> CServerModule::GetPrintDocConvert(const std::wstring& docId, bool& ok,
                                                              int& status) {
    ok = false;
    ResObjStruct<PrintFileData> reply;
    std::wstring segment;
    if (!EncodePathParam(docId, segment)) return reply;
    const std::string text = Get(ApiUrl(L"/printDocConvert/getPrintDocConvert/" + segment), status);
    ok = ReplySucceeded(text, status, reply);
    return reply;
}

ResArrayStruct<PrintFileData> CServerModule::BatchGetPrintDocConvert(const TextIdArray& docIds, bool& ok,
                                                                     int& status) {
    ok = false;
    ResArrayStruct<PrintFileData> reply;
    const std::string text = Post(ApiUrl(L"/printDocConvert/batchGetPrintDocConvert"), docIds.ToJsonString(),
                                  status, kJsonContentType);
    ok = ReplySucceeded(text, status, reply);
    return reply;
}

bool CServerModule::CancelPrintDocConvert(const std::wstring& docId, bool& ok, int& status) {
    ok = false;
    std::wstring segment;
    if (!EncodePathParam(docId, segment)) return false;
    ResStruct reply;
    const std::string text =
        Delete(ApiUrl(L"/printDocConvert/cancelPrintDocConvert/" + segment), status, "", kFormContentType);
    ok = ReplySucceeded(text, status, reply);
    return ok;
}

ResObjStruct<DownloadFileData> CServerModule::GetDownloadPreviewFile(const std::wstring& docId, bool& ok,
                                                                     int& status) {
    ok = false;
    ResObjStruct<DownloadFileData> reply;
    const std::string id = WideToUtf8(docId);
    ZLOG(SOUI::LOG_LEVEL_WARN, "start download url file %s", id.c_str());
    std::wstring segment;
    std::string text;
    if (EncodePathParam(docId, segment))
        text = Get(ApiUrl(L"/printDocConvert/getDownloadURL/" + segment), status);
    ok = ReplySucceeded(text, status, reply);
    if (ok)
        ZLOG(SOUI::LOG_LEVEL_WARN, "download file url %s success", id.c_str());
    else
        ZLOG(SOUI::LOG_LEVEL_WARN, "download file url %s fail", id.c_str());
    return reply;
}

void CServerModule::DownloadPreviewFile(const std::wstring& url, const std::wstring& path, bool& ok,
                                        int& status) {
    ZLOG(SOUI::LOG_LEVEL_WARN, "start download file");
    DownloadFile(url, path, status);
    if (status == 200 && IsPathExist(path.c_str())) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "start download filepath %s", WideToUtf8(path).c_str());
        ok = true;
    } else {
        ZLOG(SOUI::LOG_LEVEL_WARN, "start download filepath fail, status %d", status);
    }
}

void CServerModule::DownloadPoster(int64_t printerId, const std::wstring& path, bool& ok, int& status) {
    const std::wstring url = ApiUrl(L"/printEquipment/getQrCodePoster/" + std::to_wstring(printerId));
    DownloadFile(url, path, status);
    if (status == 200 && IsPathExist(path.c_str())) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "start DownloadPoster filepath %s", WideToUtf8(path).c_str());
        ok = true;
    } else {
        ZLOG(SOUI::LOG_LEVEL_WARN, "start DownloadPoster filepath url=%s fail", WideToUtf8(url).c_str());
    }
}

ResObjStruct<_UploadFileInfo> CServerModule::UploadImageWaterFile(const std::wstring& path, bool& ok,
                                                                  int& status) {
    ok = false;
    ResObjStruct<_UploadFileInfo> reply;
    const std::string text = UploadFile(ApiUrl(L"/common/upload"), path, status);
    ok = ReplySucceeded(text, status, reply);
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "URL_POST_UPLOADFILE error:code=%d,response=%s", status, text.c_str());
    return reply;
}

void CServerModule::DownloadImageWater(const std::wstring& url, const std::wstring& path, bool& ok,
                                       int& status) {
    DownloadFile(url, path, status);
    if (status == 200 && IsPathExist(path.c_str())) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "start DownloadImage filepath %s", WideToUtf8(path).c_str());
        ok = true;
    } else {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "start DownloadImage filepath fail, status %d", status);
    }
}
