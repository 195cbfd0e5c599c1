// The push service of bench_push: a small WebSocket server over TLS that
// answers sign-ins and heartbeats as the local cloud's push service does, in
// a few microseconds each, so that the benchmark's rows time the clients and
// not the server (the local cloud's Python service takes longer per message
// than either client).  It checks nothing a benchmark does not need: every
// sign-in is accepted, no state is kept.
//
//   push_echo_peer CERT KEY
//
// Listens on an ephemeral port of 127.0.0.1 with the certificate chain and
// key (the local cloud's certificate of its push host, so that the clients
// verify it as they verify the cloud), prints the port as the first line of
// its standard output, and serves each connection on a thread of its own
// until SIGTERM or SIGINT; then prints "answered <n> messages, <us> us CPU"
// and exits.
//
// A text message {"action": 1 or 2, "trackId": ...} is answered with
//   {"action":A,"code":0,"type":"response","timestamp":"<ms>","trackId":"<id>","data":true}
// (the cloud's envelope, keys in its order); any other message is not
// answered.  Pings are answered with pongs, a close frame with a close frame.
// Fragmented messages and frames over 64 KiB end the connection.
#include <arpa/inet.h>
#include <json/json.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/netkit/wshandshake.h"

namespace {

constexpr size_t kMaxFrame = 64 * 1024;
constexpr size_t kMaxRequestHead = 16 * 1024;

std::atomic<long> g_answered{0};

// One TLS connection, read through a buffer.
class Connection {
public:
    Connection(SSL* ssl, int fd) : ssl_(ssl), fd_(fd) {}
    ~Connection() {
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
        close(fd_);
    }

    void Serve() {
        if (SSL_accept(ssl_) != 1 || !Handshake()) return;
        Json::CharReaderBuilder builder;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string payload;
        for (;;) {
            uint8_t opcode = 0;
            if (!ReadFrame(&opcode, &payload)) return;
            if (opcode == 0x8) {
                SendFrame(0x8, payload.substr(0, 2));
                return;
            }
            if (opcode == 0x9) {
                if (!SendFrame(0xA, payload)) return;
                continue;
            }
            if (opcode != 0x1) continue;
            Json::Value message;
            if (!reader->parse(payload.data(), payload.data() + payload.size(), &message, nullptr) ||
                !message.isObject() || !message["action"].isInt())
                continue;
            const int action = message["action"].asInt();
            if (action != 1 && action != 2) continue;
            const Json::Value& track = message["trackId"];
            const std::string trackId = track.isString()     ? track.asString()
                                        : track.isIntegral() ? track.asString()
                                                             : "";
            const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
            const std::string reply = "{\"action\":" + std::to_string(action) +
                                      ",\"code\":0,\"type\":\"response\",\"timestamp\":\"" +
                                      std::to_string(ms) + "\",\"trackId\":\"" + trackId +
                                      "\",\"data\":true}";
            if (!SendFrame(0x1, reply)) return;
            g_answered.fetch_add(1, std::memory_order_relaxed);
        }
    }

private:
    // Makes n bytes available from in_[pos_].
    bool Fill(size_t n) {
        if (pos_ > 0 && in_.size() - pos_ < n) {
            in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(pos_));
            pos_ = 0;
        }
        uint8_t chunk[16 * 1024];
        while (in_.size() - pos_ < n) {
            const int r = SSL_read(ssl_, chunk, sizeof chunk);
            if (r <= 0) return false;
            in_.insert(in_.end(), chunk, chunk + r);
        }
        return true;
    }

    bool WriteAll(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const int w = SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done));
            if (w <= 0) return false;
            done += static_cast<size_t>(w);
        }
        return true;
    }

    // Reads the opening request and answers it with 101.
    bool Handshake() {
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (head.size() > kMaxRequestHead || !Fill(1)) return false;
            head.append(reinterpret_cast<const char*>(in_.data() + pos_), in_.size() - pos_);
            pos_ = in_.size();
        }
        // Bytes after the head belong to the first frame.
        const size_t end = head.find("\r\n\r\n") + 4;
        const size_t extra = head.size() - end;
        pos_ -= extra;
        std::string key;
        for (size_t at = 0; at < end;) {
            const size_t eol = head.find("\r\n", at);
            const std::string line = head.substr(at, eol - at);
            at = eol + 2;
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            if (name != "sec-websocket-key") continue;
            key = line.substr(colon + 1);
            key.erase(0, key.find_first_not_of(" \t"));
            key.erase(key.find_last_not_of(" \t") + 1);
        }
        const std::string accept = platform::ComputeWebSocketAccept(key);
        if (key.empty() || accept.empty()) return false;
        return WriteAll(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            accept + "\r\n\r\n");
    }

    // One whole, masked client frame.
    bool ReadFrame(uint8_t* opcode, std::string* payload) {
        if (!Fill(2)) return false;
        const uint8_t b0 = in_[pos_], b1 = in_[pos_ + 1];
        if (!(b0 & 0x80) || !(b1 & 0x80)) return false;  // fragment, or not masked
        *opcode = b0 & 0x0F;
        uint64_t length = b1 & 0x7F;
        size_t header = 2;
        if (length == 126 || length == 127) {
            const size_t bytes = length == 126 ? 2 : 8;
            if (!Fill(2 + bytes)) return false;
            length = 0;
            for (size_t i = 0; i < bytes; ++i) length = (length << 8) | in_[pos_ + 2 + i];
            header += bytes;
        }
        if (length > kMaxFrame || !Fill(header + 4 + length)) return false;
        const uint8_t* mask = in_.data() + pos_ + header;
        const uint8_t* data = mask + 4;
        payload->resize(length);
        for (size_t i = 0; i < length; ++i) (*payload)[i] = static_cast<char>(data[i] ^ mask[i % 4]);
        pos_ += header + 4 + length;
        return true;
    }

    // One unmasked server frame, written with one TLS record.
    bool SendFrame(uint8_t opcode, const std::string& payload) {
        std::string frame;
        frame += static_cast<char>(0x80 | opcode);
        if (payload.size() < 126) {
            frame += static_cast<char>(payload.size());
        } else {
            frame += static_cast<char>(126);
            frame += static_cast<char>((payload.size() >> 8) & 0xFF);
            frame += static_cast<char>(payload.size() & 0xFF);
        }
        return WriteAll(frame + payload);
    }

    SSL* ssl_;
    int fd_;
    std::vector<uint8_t> in_;
    size_t pos_ = 0;
};

double CpuUs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: push_echo_peer CERT KEY\n");
        return 2;
    }
    // SIGTERM and SIGINT are taken by sigwait below, on this thread only.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate_chain_file(ctx, argv[1]) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, argv[2], SSL_FILETYPE_PEM) != 1) {
        std::fprintf(stderr, "push_echo_peer: the certificate or key could not be loaded\n");
        return 1;
    }
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::perror("push_echo_peer: listening");
        return 1;
    }
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    std::thread([listener, ctx] {
        for (;;) {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            SSL* ssl = SSL_new(ctx);
            if (!ssl || SSL_set_fd(ssl, fd) != 1) {
                SSL_free(ssl);
                close(fd);
                continue;
            }
            std::thread([ssl, fd] { Connection(ssl, fd).Serve(); }).detach();
        }
    }).detach();

    int signal = 0;
    sigwait(&stops, &signal);
    std::printf("answered %ld messages, %.0f us CPU\n", g_answered.load(), CpuUs());
    std::fflush(stdout);
    _exit(0);
}
