/*
 * Submits print jobs over one HTTP connection and polls them to their end. Submit and
 * WaitCompleted both open that connection through Connect when none exists yet, then share it
 * until the destructor closes it. The id Submit returns is what WaitCompleted asks about. Failures
 * come back as 0 or false, with the reason in *error.
 */
#include "tests/platform/spooler/cupspeer.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace zarixtest {

CupsPeer::~CupsPeer() {
    if (http_) httpClose(http_);
}

void CupsPeer::SetServer(std::string host, int port) {
    host_ = std::move(host);
    port_ = port;
}

bool CupsPeer::Connect(std::string* error) {
    // An open connection is kept, so a SetServer call after this point changes nothing.
    if (http_) return true;
    const std::string host = host_.empty() ? std::string(cupsServer()) : host_;
    http_ = httpConnect2(host.c_str(), host_.empty() ? ippPort() : port_, nullptr, AF_UNSPEC,
                         cupsEncryption(), 1, 30000, nullptr);
    if (!http_) *error = "cannot connect to " + host;
    return http_ != nullptr;
}

int CupsPeer::Submit(const std::string& queue, const std::string& path, const std::string& title,
                     const Options& options, std::string* error) {
    if (!Connect(error)) return 0;
    cups_option_t* cupsOptions = nullptr;
    int count = 0;
    for (const auto& [name, value] : options)
        count = cupsAddOption(name.c_str(), value.c_str(), count, &cupsOptions);
    const int job = cupsCreateJob(http_, queue.c_str(), title.c_str(), count, cupsOptions);
    // Freed before the result is checked, so the failure return needs no cleanup of its own.
    cupsFreeOptions(count, cupsOptions);
    if (job <= 0) {
        *error = std::string("cupsCreateJob: ") + cupsLastErrorString();
        return 0;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path;
        return 0;
    }
    // The final 1 marks this as the job's last document, so the server need not wait for more.
    bool ok = cupsStartDocument(http_, queue.c_str(), job, title.c_str(), CUPS_FORMAT_AUTO, 1) ==
              HTTP_STATUS_CONTINUE;
    char buffer[65536];
    while (ok) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Zero is the end of the file and counts as success; a read error leaves ok false.
            ok = n == 0;
            break;
        }
        ok = cupsWriteRequestData(http_, buffer, static_cast<size_t>(n)) == HTTP_STATUS_CONTINUE;
    }
    close(fd);
    // Stands left of the || so that the request is finished even when sending failed.
    if (cupsFinishDocument(http_, queue.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE || !ok) {
        *error = std::string("sending the document: ") + cupsLastErrorString();
        return 0;
    }
    return job;
}

bool CupsPeer::WaitCompleted(int jobId, std::string* error) {
    if (!Connect(error)) return false;
    char uri[HTTP_MAX_URI];
    // The host here only forms the job's name; the request travels over http_, whatever server
    // that reaches.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%d", jobId);
    static const char* const kState[] = {"job-state"};
    int delayMs = 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr,
                      kState);
        ipp_t* response = cupsDoRequest(http_, request, "/");
        ipp_attribute_t* a = response ? ippFindAttribute(response, "job-state", IPP_TAG_ENUM) : nullptr;
        // IPP job states start at 3, so 0 can stand for a missing answer or attribute.
        const int state = a ? ippGetInteger(a, 0) : 0;
        ippDelete(response);
        if (state == 0) {
            *error = "job " + std::to_string(jobId) + ": " + cupsLastErrorString();
            return false;
        }
        // Canceled, aborted and completed are 7, 8 and 9; lower states, such as held or stopped,
        // keep the loop polling.
        if (state >= IPP_JSTATE_CANCELED) {
            if (state == IPP_JSTATE_COMPLETED) return true;
            *error = "job " + std::to_string(jobId) + " ended in state " + std::to_string(state);
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            *error = "job " + std::to_string(jobId) + " did not end within 120 s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // The step is at least 1 because 2 / 4 is 0 and the delay would never grow: 2, 3, 4 and so
        // on to 8, then 10, 12, 15.
        delayMs = std::min(200, delayMs + std::max(1, delayMs / 4));
    }
}

}  // namespace zarixtest
