// The requests that the spooler layer makes of a CUPS server, shared by its
// files: cupsspooler.cpp (queues, submitting, single questions),
// cupsfollow.cpp (following a job to its end) and queuepolicy.cpp (a
// queue's operation policy).  Not for callers outside the layer.
#pragma once

#include <cups/cups.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/spooler/cupsspooler.h"

namespace platform::cupsipp {

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
using HttpPtr = std::unique_ptr<http_t, HttpCloser>;

struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// One look at a job.
struct JobState {
    int state = 0;
    std::vector<std::string> reasons;
    int pages = 0;
    std::string message;
    std::string name;     // job-name
    int64_t created = 0;  // time-at-creation; 0 when the server did not say
};

// A connection to the server (host empty: libcups's choice; port 0: the
// default); null when none answers within 30 s.  Never prompts for a
// password.
HttpPtr Connect(const std::string& host, int port);

// The spooler's error for an IPP status (Ok for every successful one).
SpoolerError ErrorFromIpp(ipp_status_t status);

// Reads a job's state.  The server's refusal (NotFound for a job it does not
// know) is returned as such, whether or not it came with a response.
SpoolerError QueryJob(http_t* http, int jobId, JobState* job);

// Whether the job the server shows under an id is the job of that identity
// (a restarted server gives ids out again).  What either side does not know
// is not compared.
bool SameJob(const PrintResult& expected, const JobState& seen);

SpoolerError CancelJobOn(http_t* http, int jobId);

// Reads one printer: the whole record, or with statusOnly only what its
// status word is made of (the state, the reasons, whether it accepts jobs;
// the record's other fields stay empty).
SpoolerError QueryPrinter(http_t* http, const std::string& nameUtf8, LocalPrinter* printer,
                          bool statusOnly = false);

// The printer-state of a queue; 0 when it cannot be read.
int QueryPrinterState(http_t* http, const std::string& nameUtf8);

bool Contains(const std::vector<std::string>& list, const char* value);

// Follows the job start names (its id, and the name and creation time it
// had, when known) on queue, as CupsSpooler::FollowJob describes.
PrintResult FollowCupsJob(const std::string& host, int port, const ServerAwayOptions& away,
                          const std::string& queue, const PrintResult& start, const PrintProgress& progress);

}  // namespace platform::cupsipp
