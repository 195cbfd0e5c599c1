/*
 * Fetches the advert list, settles the first advert on a local picture, and hands out the font
 * names known to the component library. The advert run goes list, local path, picture, report, and
 * one server module serves both of its requests. The path is worked out before the download
 * because it decides whether a download is needed at all.
 */
#include "task/adverttask.h"

#include "common/appcontext.h"
#include "common/fileops.h"
#include "module/componentmodule.h"
#include "module/servermodule.h"
#include "task/taskreply.h"

std::wstring AdvertImagePath(const AdvertiseInfo& advert) {
    if (advert.url.empty()) return std::wstring();
    const std::wstring folder = CAppContext::GetInstance().GetSettingDir();
    if (folder.empty()) return std::wstring();
    return CServerModule::SafeLocalPath(folder, advert.url);
}

// ---- CGetAdvertiseTask --------------------------------------------------------------

CGetAdvertiseTask::CGetAdvertiseTask(ITaskSink* sink) : CTask(sink, 0) {
    SetType(TASK_TYPE_GET_ADVERTISE);
}

bool CGetAdvertiseTask::Run() {
    CServerModule server;
    auto r = CallServer(server,
                        [](CServerModule& s, bool& ok, int& status) { return s.GetAdvertise(ok, status); });
    if (!r.Succeeded()) return false;
    ResArrayStruct<AdvertiseInfo>& reply = r.reply;
    // A list that arrived but is empty still reports a failure with the reply attached, unlike the
    // failed call above.
    if (reply.data.empty()) {
        ReportFailure(*this, TASK_RESULT_FAILED, &reply);
        return false;
    }
    AdvertiseInfo advert = reply.data[0];
    advert.localImagePath = AdvertImagePath(advert);
    if (advert.localImagePath.empty()) {
        ReportFailure(*this, TASK_RESULT_FAILED, &reply);
        return false;
    }
    // Presence alone decides: an advert whose address yields the same file name reuses the picture
    // already there, without comparing contents.
    if (!IsPathExist(advert.localImagePath.c_str())) {
        auto image = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
            s.DownloadImageWater(advert.url, advert.localImagePath, ok, status);
        });
        if (!image.Succeeded()) {
            ReportFailure(*this, TASK_RESULT_FAILED, &reply);
            return false;
        }
    }
    ReportSuccess(*this, &advert);
    return true;
}

// ---- CZarixComponentFontTask --------------------------------------------------------

CZarixComponentFontTask::CZarixComponentFontTask(ITaskSink* sink) : CTask(sink, 0) {
    SetType(TASK_TYPE_COMPONENT_FONTS);
}

bool CZarixComponentFontTask::Run() {
    std::vector<std::wstring> fonts;
    CComponentModule component;
    component.GetFontList(&fonts);
    // The list goes out as filled, so an empty one still counts as success.
    ReportSuccess(*this, &fonts);
    return true;
}
