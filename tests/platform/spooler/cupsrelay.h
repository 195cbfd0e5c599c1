// A relay in front of a CUPS server for tests and benchmarks: it listens on
// 127.0.0.1 (an ephemeral port), or on a Unix socket of its own, and
// forwards each connection to the server's Unix socket, reading the HTTP
// requests that go through it.  It
// counts what reaches the server (connections, requests, requests per IPP
// operation), and a test can tell it to drop a request before the server
// sees it, or to let the server handle it and drop the answer: what a
// server that dies, or a network that fails, does to a client.
//
// A client reaches the server through it with the server name Address()
// (CupsSpooler's server, or CUPS_SERVER of a child process).
//
// One thread of its own serves every connection; the members may be called
// from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace zarixtest {

class CupsRelay {
public:
    // Starts relaying to the server's socket from 127.0.0.1, or with
    // listenPath from a Unix socket there (libcups takes a server named by
    // a socket path for the local one, as it takes the server's own);
    // Port() is 0 when it could not start.
    explicit CupsRelay(std::string socketPath, std::string listenPath = {});
    ~CupsRelay();
    CupsRelay(const CupsRelay&) = delete;
    CupsRelay& operator=(const CupsRelay&) = delete;

    int Port() const;  // 1 for a relay on a Unix socket that started
    // "127.0.0.1:<port>", or the Unix socket's path.
    std::string Address() const;

    enum class Drop {
        // The request never reaches the server: once its IPP operation is
        // known, the relay closes the client's connection and its own to the
        // server, neither having had a byte of the request's IPP message.
        Request,
        // The server gets the whole request and handles it; its answer is
        // thrown away and both connections are closed.
        Answer,
    };
    // The next count requests of the IPP operation op (an ipp_op_t; 0: of
    // any operation) are dropped so.  Rules given earlier apply first.
    void DropNext(Drop what, int op = 0, int count = 1);
    // How many drops were asked for and not made yet.
    int DropsPending() const;

    struct Counts {
        int connections = 0;             // accepted from clients
        int requests = 0;                // whose operation the relay read (dropped ones too)
        std::map<int, int> byOperation;  // requests per IPP operation (0: not IPP)
    };
    Counts Counted() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The name of an IPP operation for a report ("Get-Job-Attributes"), or its
// number in hex.
std::string IppOperationName(int op);

}  // namespace zarixtest
