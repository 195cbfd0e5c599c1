// The peer of the printing benchmarks: a plain libcups client that submits
// documents to a CUPS server on one connection and waits for each job to end
// by polling its state, the way the spooler layer follows a job (first after
// 2 ms, then a quarter longer each time, at most 200 ms apart).
#pragma once

#include <cups/cups.h>

#include <string>
#include <utility>
#include <vector>

namespace zarixtest {

class CupsPeer {
public:
    using Options = std::vector<std::pair<std::string, std::string>>;

    CupsPeer() = default;
    ~CupsPeer();
    CupsPeer(const CupsPeer&) = delete;
    CupsPeer& operator=(const CupsPeer&) = delete;

    // The server to connect to (a host name or address and its port, or a
    // socket's path), in place of the one libcups is pointed at; before the
    // first Submit.
    void SetServer(std::string host, int port);
    // Connects to the server: SetServer's, else the one libcups is pointed
    // at (CUPS_SERVER).
    bool Connect(std::string* error);

    // Creates a job on queue with the options (cupsCreateJob), then sends
    // the file as its only document (cupsStartDocument, cupsWriteRequestData,
    // cupsFinishDocument).  The job id, or 0 with *error.
    int Submit(const std::string& queue, const std::string& path, const std::string& title,
               const Options& options, std::string* error);

    // Polls the job's state until it has ended; true when it completed,
    // false with *error for another end or after 120 s.
    bool WaitCompleted(int jobId, std::string* error);

private:
    std::string host_;  // empty: cupsServer()
    int port_ = 0;
    http_t* http_ = nullptr;
};

}  // namespace zarixtest
