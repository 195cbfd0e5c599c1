#include "platform/spooler/queuepolicy.h"

#include <cups/cups.h>

#include "platform/soui/core/sconv.h"
#include "platform/soui/core/slog.h"
#include "platform/spooler/cupsipp.h"

namespace platform {

SpoolerError SetQueueOpPolicy(const std::string& server, const std::wstring& queue,
                              const std::string& policy) {
    if (queue.empty() || policy.empty()) return SpoolerError::BadRequest;
    cupsipp::HttpPtr http = cupsipp::Connect(server, 0);
    if (!http) return SpoolerError::ServerUnavailable;

    const std::string name = SOUI::WideToUtf8(queue);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-op-policy", nullptr, policy.c_str());
    ippDelete(cupsDoRequest(http.get(), request, "/admin/"));
    const SpoolerError error = cupsipp::ErrorFromIpp(cupsLastError());
    if (error != SpoolerError::Ok) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "setting the policy %s of printer %s failed: %s", policy.c_str(),
             name.c_str(), cupsLastErrorString());
    }
    return error;
}

}  // namespace platform
