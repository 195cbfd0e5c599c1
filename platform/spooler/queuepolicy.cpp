#include "platform/spooler/queuepolicy.h"

#include <cups/cups.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/soui/core/sconv.h"
#include "platform/soui/core/slog.h"
#include "platform/spooler/cupsipp.h"

namespace platform {

namespace {

// The queue's request: its URI and this user's name.
ipp_t* QueueRequest(ipp_op_t op, const std::string& name) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.c_str());
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// Sends request (consumed) to resource on a connection of its own; the
// response when wanted.
SpoolerError Ask(const std::string& server, ipp_t* request, const char* resource, const char* what,
                 const std::string& name, cupsipp::IppPtr* response = nullptr) {
    cupsipp::HttpPtr http = cupsipp::Connect(server, 0);
    if (!http) {
        ippDelete(request);
        return SpoolerError::ServerUnavailable;
    }
    cupsipp::IppPtr answer(cupsDoRequest(http.get(), request, resource));
    SpoolerError error = cupsipp::ErrorFromIpp(cupsLastError());
    if (error == SpoolerError::Ok && !answer) error = SpoolerError::Failed;
    if (error != SpoolerError::Ok && error != SpoolerError::NotFound) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "%s of printer %s failed: %s", what, name.c_str(), cupsLastErrorString());
    }
    if (response) *response = std::move(answer);
    return error;
}

// What the scheduler answered a request sent without authentication.
struct BareAnswer {
    http_status_t http = HTTP_STATUS_ERROR;        // HTTP_STATUS_ERROR: no answer
    ipp_status_t ipp = IPP_STATUS_ERROR_INTERNAL;  // with HTTP 200
    std::string challenge;                         // WWW-Authenticate, with HTTP 401
    int jobId = 0;                                 // the job the request made
};

// Sends request (consumed) and document after it on a connection of its
// own, with no Authorization header, and reads the answer as it comes: a 401
// is read, not answered with credentials as cupsDoRequest would.
BareAnswer SendBare(const std::string& server, ipp_t* request, std::string_view document) {
    const cupsipp::IppPtr owned(request);
    BareAnswer answer;
    const cupsipp::HttpPtr connection = cupsipp::Connect(server, 0);
    http_t* http = connection.get();
    if (!http) return answer;
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    httpSetLength(http, ippLength(request) + document.size());
    if (httpPost(http, "/") != 0) return answer;
    for (ipp_state_t state; (state = ippWrite(http, request)) != IPP_STATE_DATA;)
        if (state == IPP_STATE_ERROR) return answer;
    if (!document.empty() &&
        httpWrite2(http, document.data(), document.size()) != static_cast<ssize_t>(document.size()))
        return answer;
    http_status_t status;
    while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
    }
    if (status == HTTP_STATUS_OK) {
        const cupsipp::IppPtr response(ippNew());
        for (ipp_state_t state; (state = ippRead(http, response.get())) != IPP_STATE_DATA;)
            if (state == IPP_STATE_ERROR) return answer;
        answer.ipp = ippGetStatusCode(response.get());
        if (ipp_attribute_t* a = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER))
            answer.jobId = ippGetInteger(a, 0);
    } else if (status == HTTP_STATUS_UNAUTHORIZED) {
        const char* challenge = httpGetField(http, HTTP_FIELD_WWW_AUTHENTICATE);
        answer.challenge = challenge ? challenge : "";
    }
    answer.http = status;
    return answer;
}

// Whether a WWW-Authenticate value asks for Basic or Negotiate.  The
// scheduler adds "PeerCred" and "Local" (ways for a local client to prove
// who it is) to every 401 of a local client, and names nothing else when
// the policy resolves to AuthType None.  Challenges are separated by
// commas, each beginning with its scheme.
bool AsksForScheme(const std::string& challenge) {
    for (size_t start = 0; start < challenge.size();) {
        size_t end = challenge.find(',', start);
        if (end == std::string::npos) end = challenge.size();
        std::string_view piece(challenge.data() + start, end - start);
        piece.remove_prefix(std::min(piece.find_first_not_of(' '), piece.size()));
        piece = piece.substr(0, piece.find(' '));
        for (const char* scheme : {"Basic", "Negotiate"})
            if (piece.size() == std::strlen(scheme) && ::strncasecmp(piece.data(), scheme, piece.size()) == 0)
                return true;
        start = end + 1;
    }
    return false;
}

// Judges the answer to a probe of operation: Ok, with result->taken set
// when the policy let it through; an error when the answer says neither.
SpoolerError Judge(const BareAnswer& answer, const char* operation, JobAuthentication* result) {
    if (answer.http == HTTP_STATUS_ERROR) return SpoolerError::ServerUnavailable;
    if (answer.http == HTTP_STATUS_UNAUTHORIZED) {
        if (AsksForScheme(answer.challenge)) return SpoolerError::Ok;
        result->taken = operation;
        result->answer = "401 asking for no scheme it verifies (\"" + answer.challenge + "\")";
        return SpoolerError::Ok;
    }
    if (answer.http != HTTP_STATUS_OK) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "probing %s: the print server answered %s", operation,
             httpStatus(answer.http));
        return SpoolerError::Failed;
    }
    if (answer.ipp == IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED) return SpoolerError::Ok;
    if (answer.ipp == IPP_STATUS_ERROR_NOT_FOUND) return SpoolerError::NotFound;
    result->taken = operation;
    result->answer = ippErrorString(answer.ipp);
    return SpoolerError::Ok;
}

// A probe's request: its target, the user it names, and, for a request
// that makes a job, a held job.
ipp_t* ProbeRequest(ipp_op_t op, const char* uriName, const std::string& uri, const std::string& user) {
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, uriName, nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user.c_str());
    if (op == IPP_OP_PRINT_JOB)
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                     "application/pdf");
    if (op == IPP_OP_PRINT_URI || op == IPP_OP_SEND_URI)
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "document-uri", nullptr, "file:///dev/null");
    if (op == IPP_OP_CREATE_JOB || op == IPP_OP_PRINT_JOB || op == IPP_OP_PRINT_URI) {
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "policy check");
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
    }
    return request;
}

// Cancels a job of this user's (authenticated as libcups does it).
void CancelOwnJob(const std::string& server, int jobId) {
    const cupsipp::HttpPtr http = cupsipp::Connect(server, 0);
    const SpoolerError error =
        http ? cupsipp::CancelJobOn(http.get(), jobId) : SpoolerError::ServerUnavailable;
    if (error != SpoolerError::Ok)
        ZLOG(SOUI::LOG_LEVEL_WARN, "cancelling the policy check's job %d failed: %s", jobId,
             SpoolerErrorName(error));
}

// Creates a held job of this user's on the queue, without a document, and
// reads the owner the scheduler gave it.
SpoolerError CreateOwnJob(const std::string& server, const std::string& name, int* jobId,
                          std::string* owner) {
    ipp_t* request = QueueRequest(IPP_OP_CREATE_JOB, name);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "policy check");
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
    cupsipp::IppPtr response;
    SpoolerError error = Ask(server, request, "/", "creating the policy check's job", name, &response);
    if (error != SpoolerError::Ok) return error;
    ipp_attribute_t* id = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER);
    if (!id || (*jobId = ippGetInteger(id, 0)) <= 0) return SpoolerError::Failed;
    request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                 cupsipp::JobUri(*jobId).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "job-originating-user-name");
    error = Ask(server, request, "/", "reading the policy check's job", name, &response);
    const char* user = nullptr;
    if (ipp_attribute_t* a = ippFindAttribute(response.get(), "job-originating-user-name", IPP_TAG_NAME))
        user = ippGetString(a, 0, nullptr);
    if (error == SpoolerError::Ok && !(user && *user)) error = SpoolerError::Failed;
    if (error != SpoolerError::Ok) {
        CancelOwnJob(server, *jobId);
        return error;
    }
    *owner = user;
    return SpoolerError::Ok;
}

}  // namespace

SpoolerError GetQueueAdmission(const std::string& server, const std::wstring& queue,
                               QueueAdmission* admission) {
    *admission = {};
    if (queue.empty()) return SpoolerError::NotFound;
    const std::string name = SOUI::WideToUtf8(queue);
    ipp_t* request = QueueRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, name);
    static const char* const kWanted[] = {"printer-op-policy", "printer-is-accepting-jobs"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kWanted)), nullptr, kWanted);
    cupsipp::IppPtr response;
    const SpoolerError error = Ask(server, request, "/", "reading the policy", name, &response);
    if (error != SpoolerError::Ok) return error;
    if (ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-op-policy", IPP_TAG_NAME)) {
        const char* policy = ippGetString(a, 0, nullptr);
        admission->opPolicy = policy ? policy : "";
    }
    if (ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
        admission->accepting = ippGetBoolean(a, 0) != 0;
    return SpoolerError::Ok;
}

SpoolerError SetQueueAccepting(const std::string& server, const std::wstring& queue, bool accepting) {
    if (queue.empty()) return SpoolerError::NotFound;
    const std::string name = SOUI::WideToUtf8(queue);
    return Ask(server, QueueRequest(accepting ? IPP_OP_CUPS_ACCEPT_JOBS : IPP_OP_CUPS_REJECT_JOBS, name),
               "/admin/", accepting ? "accepting jobs" : "refusing jobs", name);
}

SpoolerError PurgeQueueJobs(const std::string& server, const std::wstring& queue) {
    if (queue.empty()) return SpoolerError::NotFound;
    const std::string name = SOUI::WideToUtf8(queue);
    return Ask(server, QueueRequest(IPP_OP_PURGE_JOBS, name), "/admin/", "purging the jobs", name);
}

SpoolerError StartQueue(const std::string& server, const std::wstring& queue) {
    if (queue.empty()) return SpoolerError::NotFound;
    const std::string name = SOUI::WideToUtf8(queue);
    return Ask(server, QueueRequest(IPP_OP_RESUME_PRINTER, name), "/admin/", "starting", name);
}

SpoolerError ProbeJobAuthentication(const std::string& server, const std::wstring& queue,
                                    JobAuthentication* result) {
    *result = {};
    if (queue.empty()) return SpoolerError::NotFound;
    const std::string name = SOUI::WideToUtf8(queue);
    const std::string user = cupsUser();
    const std::string queueUri = cupsipp::QueueUri(name);
    // Just enough of a PDF to be typed as one; the job it would make is held.
    static constexpr std::string_view kDocument = "%PDF-1.4\n%%EOF\n";
    const struct {
        ipp_op_t op;
        std::string_view document;
    } makers[] = {{IPP_OP_CREATE_JOB, {}}, {IPP_OP_PRINT_JOB, kDocument}, {IPP_OP_PRINT_URI, {}}};
    for (const auto& maker : makers) {
        const BareAnswer answer =
            SendBare(server, ProbeRequest(maker.op, "printer-uri", queueUri, user), maker.document);
        if (answer.jobId > 0) CancelOwnJob(server, answer.jobId);
        const SpoolerError error = Judge(answer, ippOpString(maker.op), result);
        if (error != SpoolerError::Ok || !result->taken.empty()) return error;
    }
    // The requests that fill a job name its owner, whom a policy that
    // resolves to AuthType None lets in as "@OWNER".  Without
    // last-document such a request, once taken, is refused as bad before it
    // gives the job anything.
    int jobId = 0;
    std::string owner;
    SpoolerError error = CreateOwnJob(server, name, &jobId, &owner);
    if (error != SpoolerError::Ok) return error;
    for (ipp_op_t op : {IPP_OP_SEND_DOCUMENT, IPP_OP_SEND_URI}) {
        error = Judge(SendBare(server, ProbeRequest(op, "job-uri", cupsipp::JobUri(jobId), owner), {}),
                      ippOpString(op), result);
        if (error != SpoolerError::Ok || !result->taken.empty()) break;
    }
    CancelOwnJob(server, jobId);
    result->authenticates = error == SpoolerError::Ok && result->taken.empty();
    return error;
}

}  // namespace platform
