// CHttpClient's incoming side (I/O thread): reading the socket, HTTP replies
// through llhttp's callbacks, the upgrade check, and WebSocket frames.
#include <cerrno>
#include <cstring>

#include "platform/netkit/httpclientimpl.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/sstrutil.h"

namespace platform {

namespace {

// Turns received bytes into listener events. ReadSome takes them from the stream and passes them
// to ProcessInput, which feeds llhttp until the upgrade and the frame reader afterwards; both call
// back into the methods below. Replies are matched in order with requests_, whose front entry is
// the request being answered. Call and Fail record the end of the connection in ending_, so code
// that runs after a callback checks it before going on.
constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

// Reads until the stream has nothing more, but at most 16 rounds of 64 KiB, 1 MiB in all. Then
// Loop gets its turn to send and to check deadlines even when data keeps pouring in.
void CHttpClient::Impl::ReadSome() {
    // This call is the retry the flag asked for; it is set again below if the read still needs to
    // write.
    readWantsWrite_ = false;
    uint8_t buffer[kReadChunk];
    for (int round = 0; round < 16 && !ending_ && !stop_.load(); ++round) {
        TIoResult r;
        {
            // Held for the read alone. The callbacks that follow may send, and sending can need
            // the same lock.
            std::lock_guard<std::mutex> io(streamMu_);
            r = stream_->Read(buffer, sizeof buffer);
        }
        if (r.status == EnIoStatus::Ok) {
            lastReceive_ = SteadyClock::now();
            if (!Call(SO_RECEIVE, [&] { return listener_->OnReceive(owner_, buffer, r.bytes); })) return;
            ProcessInput(buffer, r.bytes);
            // A read short of the buffer has as good as drained the socket:
            // the wait tells whether more came, which saves a read that
            // finds nothing after every message.  Bytes TLS already took
            // from the socket are not seen by the wait, so they are read on.
            if (r.bytes < sizeof buffer) {
                std::lock_guard<std::mutex> io(streamMu_);
                if (!stream_->HasPending()) return;
            }
            continue;
        }
        if (r.status == EnIoStatus::WantRead) return;
        if (r.status == EnIoStatus::WantWrite) {
            readWantsWrite_ = true;
            return;
        }
        if (r.status == EnIoStatus::Eof) {
            HandleEof();
            return;
        }
        ZLOG(SOUI::LOG_LEVEL_WARN, "receiving failed: %s", strerror(r.error > 0 ? r.error : EIO));
        // An error without an errno becomes EIO, because code 0 with SO_RECEIVE means that the
        // peer ended the connection.
        Fail(SO_RECEIVE, r.error > 0 ? r.error : EIO);
        return;
    }
}

// The order of the tests decides the reason. If the server's close frame carried 1000, the end is
// SO_CLOSE with 1000; if only ours went out, it is SO_CLOSE with 1006.
void CHttpClient::Impl::HandleEof() {
    if (closeReceived_) {
        Fail(SO_CLOSE, peerCloseCode_);
        return;
    }
    if (closeSent_) {
        Fail(SO_CLOSE, WS_CLOSE_ABNORMAL);
        return;
    }
    if (!upgraded_) {
        // A reply without a length ends with the connection.
        const llhttp_errno_t err = llhttp_finish(&parser_);
        // llhttp_finish can complete a reply and so run callbacks, which may have ended the
        // connection with a reason of their own.
        if (ending_ || stop_.load()) return;
        // The connection broke off in the middle of a reply.
        if (err != HPE_OK) {
            Fail(SO_RECEIVE, EPROTO);
            return;
        }
    }
    ZLOG(SOUI::LOG_LEVEL_WARN, "the server ended the connection");
    Fail(SO_RECEIVE, 0);
}

void CHttpClient::Impl::ProcessInput(const uint8_t* data, size_t length) {
    if (upgraded_) {
        if (closeReceived_) return;  // nothing after the server's close counts
        // Feed calls OnWsMessage and OnWsControl as it goes and returns 0, or the close code for a
        // breach of the protocol.
        if (const uint16_t code = reader_.Feed(data, length, *this); code != 0) FailProtocol(code);
        return;
    }
    const char* begin = reinterpret_cast<const char*>(data);
    const llhttp_errno_t err = llhttp_execute(&parser_, begin, length);
    // A callback that returned -1 also makes llhttp report an error. Its reason is already
    // recorded, so it must not be reported again as invalid HTTP.
    if (ending_ || stop_.load()) return;
    if (err == HPE_OK) return;
    if (err == HPE_PAUSED_UPGRADE) {
        // The server may switch protocols only in answer to the opening request.
        const bool wanted = !requests_.empty() && requests_.front().upgrade;
        if (!wanted) {
            Fail(SO_RECEIVE, EPROTO);
            return;
        }
        if (status_ != 101) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "WebSocket upgrade refused with status %d", status_);
            Fail(SO_UPGRADE, status_);
            return;
        }
        if (!CheckUpgradeReply()) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "WebSocket upgrade reply is not a valid acceptance");
            Fail(SO_UPGRADE, 101);
            return;
        }
        // CbMessageComplete leaves the opening request in the queue for the check above, so it is
        // removed here.
        requests_.pop_front();
        responseDeadline_.reset();
        // From now on this thread sends input to the frame reader. phase_ below is the counterpart
        // that the sending threads see.
        upgraded_ = true;
        {
            std::lock_guard<std::mutex> lock(mu_);
            // Moves on only from Connected, so that another phase set in the meantime is not
            // overwritten. It happens before OnUpgrade, so the listener can send frames from
            // inside that callback.
            if (phase_ == Phase::Connected) {
                phase_ = Phase::Upgraded;
                directOk_ = true;
            }
        }
        if (!Call(SO_RECEIVE, [&] { return listener_->OnUpgrade(owner_, HUT_WEB_SOCKET); })) return;
        const char* pos = llhttp_get_error_pos(&parser_);
        const size_t used =
            pos && pos >= begin && pos <= begin + length ? static_cast<size_t>(pos - begin) : length;
        // Goes only one level deep, since upgraded_ now leads to the frame branch.
        if (used < length) ProcessInput(data + used, length - used);
        return;
    }
    const char* reason = llhttp_get_error_reason(&parser_);
    ZLOG(SOUI::LOG_LEVEL_WARN, "invalid HTTP reply: %s", reason ? reason : llhttp_errno_name(err));
    // When the listener answers HR_ERROR, Call has already ended the connection with ECANCELED and
    // EPROTO is not reported on top.
    if (Call(SO_RECEIVE, [&] { return listener_->OnParseError(owner_, err, reason ? reason : ""); })) {
        Fail(SO_RECEIVE, EPROTO);
    }
}

bool CHttpClient::Impl::CheckUpgradeReply() const {
    std::string expected;
    {
        std::lock_guard<std::mutex> lock(mu_);
        expected = expectedAccept_;
    }
    return replyUpgrade_.Accepts(expected);
}

// Loop stops flushing once the end is recorded, so the close frame is queued first and then
// written out by FlushBeforeClose. If our close already went out, no second one is queued.
void CHttpClient::Impl::FailProtocol(uint16_t code) {
    ZLOG(SOUI::LOG_LEVEL_WARN, "WebSocket protocol error, closing with %u", static_cast<unsigned>(code));
    if (!closeSent_) QueueClose(code);
    Fail(SO_WS_PROTOCOL, code);
    FlushBeforeClose();
}

// Reports one message as header, body and complete, and stops at the first callback that ends the
// connection. An empty message gets no body call.
bool CHttpClient::Impl::OnWsMessage(uint8_t opcode, std::vector<uint8_t>& payload) {
    if (!Call(SO_RECEIVE,
              [&] { return listener_->OnWSMessageHeader(owner_, true, 0, opcode, payload.size()); })) {
        return false;
    }
    if (!payload.empty() && !Call(SO_RECEIVE, [&] {
            return listener_->OnWSMessageBody(owner_, payload.data(), payload.size());
        })) {
        return false;
    }
    return Call(SO_RECEIVE, [&] { return listener_->OnWSMessageComplete(owner_); });
}

bool CHttpClient::Impl::OnWsControl(uint8_t opcode, uint16_t code, const std::vector<uint8_t>& payload) {
    if (opcode == WS_OP_PING) {
        // No frame may follow our close frame, so later pings go unanswered.
        if (!closeSent_) QueueControl(WS_OP_PONG, payload.data(), payload.size());
        return true;
    }
    if (opcode != WS_OP_CLOSE) return true;  // unsolicited pongs need no answer
    closeReceived_ = true;
    peerCloseCode_ = code;
    if (!closeSent_) QueueClose(code);  // echo the status, as the close handshake asks
    // Now wait (bounded) for the server to end the TCP connection.
    const TimePoint deadline = SteadyClock::now() + std::chrono::milliseconds(options_.closeTimeoutMs);
    // Only ever shortens the wait. With 3,000 ms allowed and a deadline already set for 3,000, a
    // server close at 2,000 would give 5,000, and 3,000 stays.
    if (!closeDeadline_ || *closeDeadline_ > deadline) closeDeadline_ = deadline;
    return false;
}

// ---------------------------------------------------------------- llhttp

bool CHttpClient::Impl::CountHead(size_t length) {
    // Adds up the reason text, header names and values but not the separators: "Upgrade:
    // websocket" counts 7 + 9 = 16.
    headBytes_ += length;
    if (headBytes_ <= options_.maxHeaderBytes) return true;
    ZLOG(SOUI::LOG_LEVEL_WARN, "HTTP reply head larger than %zu bytes", options_.maxHeaderBytes);
    Fail(SO_RECEIVE, EMSGSIZE);
    return false;
}

// Reports the status line, its reason collected in value_ so far.
bool CHttpClient::Impl::EndStatusLine(int status) {
    // A status_ other than 0 also marks the status line as reported, so the callbacks that test
    // for 0 call this once per reply.
    status_ = status;
    const std::string reason = std::move(value_);
    // A moved-from string has no guaranteed content, and the first header's value is collected in
    // the same member.
    value_.clear();
    return Call(SO_RECEIVE, [&] { return listener_->OnStatusLine(owner_, status_, reason); });
}

// Clears what the previous reply left behind, so the size limits count for each reply by itself.
// As in the other callbacks, -1 makes llhttp stop parsing.
int CHttpClient::Impl::CbMessageBegin(llhttp_t* p) {
    Impl* self = Self(p);
    if (self->requests_.empty()) {
        self->Fail(SO_RECEIVE, EPROTO);  // a reply nobody asked for
        return -1;
    }
    self->status_ = 0;
    self->field_.clear();
    self->value_.clear();
    self->inValue_ = false;
    self->headBytes_ = self->bodyBytes_ = 0;
    self->replyUpgrade_ = {};
    return self->Call(SO_RECEIVE, [&] { return self->listener_->OnMessageBegin(self->owner_); }) ? 0 : -1;
}

int CHttpClient::Impl::CbStatus(llhttp_t* p, const char* at, size_t length) {
    Impl* self = Self(p);
    if (!self->CountHead(length)) return -1;
    // The reason can arrive in pieces when it spans two reads, so it is gathered here and reported
    // by EndStatusLine.
    self->value_.append(at, length);
    return 0;
}

int CHttpClient::Impl::CbHeaderField(llhttp_t* p, const char* at, size_t length) {
    Impl* self = Self(p);
    if (!self->CountHead(length)) return -1;
    // The status line is complete once the first header starts.
    if (self->status_ == 0 && !self->EndStatusLine(p->status_code)) return -1;
    // A name can come in pieces too. "Upg" and "rade" are joined because no value came between
    // them; after a value, the next piece starts a new header.
    if (self->inValue_) {
        self->field_.clear();
        self->value_.clear();
        self->inValue_ = false;
    }
    self->field_.append(at, length);
    return 0;
}

int CHttpClient::Impl::CbHeaderValue(llhttp_t* p, const char* at, size_t length) {
    Impl* self = Self(p);
    if (!self->CountHead(length)) return -1;
    self->inValue_ = true;
    self->value_.append(at, length);
    return 0;
}

int CHttpClient::Impl::CbHeaderValueComplete(llhttp_t* p) {
    Impl* self = Self(p);
    const std::string& name = self->field_;
    const std::string& value = self->value_;
    self->replyUpgrade_.Note(name, value);
    if (SOUI::EqualsNoCaseAscii(name, "Set-Cookie") && self->useCookie_.load()) {
        std::string host;
        {
            // Copied under mu_, which is released again before the listener is called below.
            std::lock_guard<std::mutex> lock(self->mu_);
            host = self->endpoint_.host;
        }
        // The front entry exists, because CbMessageBegin turned away replies without a request and
        // entries are removed only after a reply is complete.
        self->jar_.SetCookie(value, host, self->requests_.front().path);
    }
    const bool ok =
        self->Call(SO_RECEIVE, [&] { return self->listener_->OnHeader(self->owner_, name, value); });
    // Needed for a header with an empty value, where CbHeaderValue may not have set it. The next
    // name would otherwise be appended to this one.
    self->inValue_ = true;  // the next field starts afresh
    return ok ? 0 : -1;
}

int CHttpClient::Impl::CbHeadersComplete(llhttp_t* p) {
    Impl* self = Self(p);
    // A reply without any header: the status line ends here.
    if (self->status_ == 0 && !self->EndStatusLine(p->status_code)) return -1;
    // The result must be 0 or -1, since llhttp takes 1 and 2 from this callback as orders to skip
    // the body.
    return self->Call(SO_RECEIVE, [&] { return self->listener_->OnHeadersComplete(self->owner_); }) ? 0 : -1;
}

int CHttpClient::Impl::CbBody(llhttp_t* p, const char* at, size_t length) {
    Impl* self = Self(p);
    // Counted over all pieces and chunks, so the limit also holds when the reply does not announce
    // its length. Pieces before the one that goes over have already been delivered.
    self->bodyBytes_ += length;
    if (self->bodyBytes_ > self->options_.maxBodyBytes) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "HTTP reply body larger than %zu bytes", self->options_.maxBodyBytes);
        self->Fail(SO_RECEIVE, EMSGSIZE);
        return -1;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(at);
    return self->Call(SO_RECEIVE, [&] { return self->listener_->OnBody(self->owner_, data, length); }) ? 0
                                                                                                       : -1;
}

int CHttpClient::Impl::CbChunkHeader(llhttp_t* p) {
    Impl* self = Self(p);
    // During this callback llhttp keeps the size of the current chunk in content_length, which is
    // 0 for the last chunk.
    const uint64_t length = p->content_length;
    return self->Call(SO_RECEIVE, [&] { return self->listener_->OnChunkHeader(self->owner_, length); }) ? 0
                                                                                                        : -1;
}

int CHttpClient::Impl::CbChunkComplete(llhttp_t* p) {
    Impl* self = Self(p);
    return self->Call(SO_RECEIVE, [&] { return self->listener_->OnChunkComplete(self->owner_); }) ? 0 : -1;
}

int CHttpClient::Impl::CbMessageComplete(llhttp_t* p) {
    Impl* self = Self(p);
    if (!self->Call(SO_RECEIVE, [&] { return self->listener_->OnMessageComplete(self->owner_); })) return -1;
    if (self->requests_.empty()) return 0;
    if (self->requests_.front().upgrade) {
        // A 101 with Upgrade and Connection headers pauses the parser after
        // this call and is checked there; any other complete reply to the
        // opening request (a 101 without them included) refuses the upgrade.
        if (self->status_ == 101 && p->upgrade) return 0;
        ZLOG(SOUI::LOG_LEVEL_WARN, "WebSocket upgrade refused with status %d", self->status_);
        self->Fail(SO_UPGRADE, self->status_);
        return -1;
    }
    self->requests_.pop_front();
    self->responseDeadline_.reset();
    if (!self->requests_.empty()) {
        // The next reply's time starts when this one is complete. With 30,000 ms allowed and the
        // first reply done at 20,000, the second has until 50,000.
        self->responseDeadline_ =
            SteadyClock::now() + std::chrono::milliseconds(self->options_.responseTimeoutMs);
    }
    return 0;
}

}  // namespace platform
