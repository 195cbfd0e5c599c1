// A relay in front of a CUPS server for tests and benchmarks: it listens on
// 127.0.0.1 (an ephemeral port), or on a Unix socket of its own, and
// forwards each connection to the server's Unix socket, reading the HTTP
// requests that go through it.  It
// counts what reaches the server (connections, requests, requests per IPP
// operation), and a test can tell it to drop a request before the server
// sees it, to let the server handle it and drop the answer, to hold a
// request back and deliver it late, or to act (kill the server) at the
// moment the server answers: what a server that dies, or a network that
// fails, does to a client.
//
// A client reaches the server through it with the server name Address()
// (CupsSpooler's server, or CUPS_SERVER of a child process).
//
// One thread of its own serves every connection; the members may be called
// from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zarixtest {

class CupsRelay {
public:
    // Starts relaying to the server's socket from 127.0.0.1, or with
    // listenPath from a Unix socket there (libcups takes a server named by
    // a socket path for the local one, as it takes the server's own; the
    // relay removes the socket file when it ends, unless another socket was
    // bound there meanwhile); Port() is 0 when it could not start.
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
        // The request's head goes to the server, its body is held back by
        // the relay, and once the client has sent the whole request its
        // connection is closed without an answer; the relay's connection to
        // the server stays open, waiting for the body, until ReleaseHeld()
        // sends it on: a request that reaches the server late, after its
        // client has given up on it.  The server's answer then goes nowhere.
        Hold,
    };
    // The next count requests of the IPP operation op (an ipp_op_t; 0: of
    // any operation) are dropped so.  Rules given earlier apply first.
    void DropNext(Drop what, int op = 0, int count = 1);
    // The next request of op is dropped as what says (Request or Answer),
    // and action runs on the relay's thread at the moment of the drop,
    // before the connections are closed: for Request once the request's
    // operation is known (the server has seen nothing of its IPP message),
    // for Answer as soon as the first byte of the server's final answer comes
    // (the server has handled the request whole and not yet done what it
    // does after answering).  A test kills the server there.
    void DropNextAndRun(Drop what, int op, std::function<void()> action);
    // How many drops were asked for and not made yet.
    int DropsPending() const;
    // Sends the bodies of the requests held (Drop::Hold) whose client has
    // given up on them to the server, and waits for its answers; answers how
    // many it answered.
    int ReleaseHeld();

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
