// CHttpClient's outgoing side: requests and frames queued by any thread (or
// written straight to the socket), and the I/O thread's flushing of them.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/netkit/httpclientimpl.h"
#include "platform/netkit/wshandshake.h"
#include "platform/soui/core/slog.h"

namespace platform {

// Composes the head without holding mu_, because the cookiesFor callback runs inside
// ComposeHttpRequest and CookieHeaderFor locks mu_ itself; holding it here would deadlock. The
// connection's state is therefore checked only afterwards, under the second lock, and a refusal
// there leaves nothing queued.
bool CHttpClient::Impl::SendRequest(std::string_view method, std::string_view path,
                                    const std::vector<THeader>& headers, const uint8_t* body,
                                    size_t bodyLength) {
    if (bodyLength > 0 && body == nullptr) return false;
    std::string hostHeader;
    {
        std::lock_guard<std::mutex> lock(mu_);
        hostHeader = HostHeaderValue(endpoint_);
    }
    std::function<std::string(std::string_view)> cookiesFor;
    if (useCookie_.load()) cookiesFor = [this](std::string_view target) { return CookieHeaderFor(target); };
    const std::optional<THttpRequestHead> head =
        ComposeHttpRequest(method, path, headers, bodyLength, hostHeader, cookiesFor);
    if (!head) return false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // While upgradeRequested_ is set no further request is taken, so none can be queued behind
        // the handshake.
        if (phase_ != Phase::Connected || upgradeRequested_) return false;
        // The limit counts pending_ alone: bytes PullPending has already moved to out_ no longer
        // weigh on it. Head and body are accepted or refused together.
        if (pending_.size() + head->text.size() + bodyLength > options_.maxQueuedBytes) return false;
        if (head->upgrade) {
            upgradeRequested_ = true;
            expectedAccept_ = head->expectedAccept;
        }
        pending_.insert(pending_.end(), head->text.begin(), head->text.end());
        if (bodyLength > 0) pending_.insert(pending_.end(), body, body + bodyLength);
        // Recorded under the same lock as the bytes, so the order of queuedRequests_ matches the
        // order of requests in the stream.
        queuedRequests_.push_back({head->target, head->upgrade});
    }
    Wake();
    return true;
}

bool CHttpClient::Impl::SendWSMessage(bool final, uint8_t rsv, uint8_t opcode, const uint8_t* data,
                                      size_t length) {
    if (!IsValidClientWsFrame(final, rsv, opcode, data, length)) return false;
    const bool control = opcode >= WS_OP_CLOSE;
    uint8_t mask[4];
    if (!NextMaskingKey(mask)) return false;
    std::vector<uint8_t> frame;
    // 14 is the longest header of a masked frame: 2 fixed bytes, 8 of extended length and 4 of
    // mask.
    frame.reserve(length + 14);
    AppendWsFrame(frame, final, 0, opcode, mask, data, length);
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (phase_ != Phase::Upgraded) return false;
        if (pending_.size() + frame.size() > options_.maxQueuedBytes) return false;
        if (!control) {
            // A continuation is valid exactly while a fragmented message is open. After a text
            // frame with final false, a second text frame is refused and a continuation accepted.
            // Control frames skip this, as they may come between fragments.
            if ((opcode == WS_OP_CONTINUATION) != fragmentOpen_) return false;
            fragmentOpen_ = !final;
        }
        // Writing straight to the socket is allowed only when nothing is ahead of this frame:
        // neither in pending_ nor, as ioWriteBusy_ tells, in the I/O thread's out_. Keeping mu_
        // held during the write stops another sender from slipping bytes into the middle. The lock
        // order is mu_, then streamMu_; FlushOut never holds both.
        if (!control && directOk_ && pending_.empty() && !ioWriteBusy_ && directError_ == 0) {
            size_t done = 0;
            {
                std::lock_guard<std::mutex> io(streamMu_);
                while (done < frame.size() && stream_) {
                    const TIoResult r = stream_->Write(frame.data() + done, frame.size() - done);
                    if (r.status == EnIoStatus::Ok) {
                        done += r.bytes;
                    } else {
                        if (r.status == EnIoStatus::Error || r.status == EnIoStatus::Eof) {
                            // TLS failures can carry -1 and an end of stream carries 0, so EPIPE
                            // stands in to keep directError_ nonzero.
                            directError_ = r.error > 0 ? r.error : EPIPE;
                        }
                        break;
                    }
                }
            }
            // Only counted here; PullPending reports it through OnSend, outside mu_.
            directSent_ += done;
            if (directError_ != 0) {
                Wake();  // the I/O thread ends the connection
                return false;
            }
            if (done == frame.size()) return true;
            // The socket is full: the rest goes first in the queue, and the
            // I/O thread resumes it with the same bytes, as TLS requires.
            frame.erase(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(done));
        }
        if (pending_.empty()) {
            pending_.swap(frame);
        } else {
            pending_.insert(pending_.end(), frame.begin(), frame.end());
        }
        // Moving to Closing under the same lock makes the close frame the last one this method
        // accepts: later calls fail the phase check.
        if (opcode == WS_OP_CLOSE) {
            closeQueued_ = true;
            phase_ = Phase::Closing;
            directOk_ = false;
        }
    }
    Wake();
    return true;
}

// Locks mu_ just to copy the endpoint, so the caller must not hold it. The cookie jar is asked
// after the lock is released.
std::string CHttpClient::Impl::CookieHeaderFor(std::string_view path) const {
    TEndpoint endpoint;
    {
        std::lock_guard<std::mutex> lock(mu_);
        endpoint = endpoint_;
    }
    return jar_.CookieHeader(endpoint.host, path, endpoint.secure);
}

// Queues a frame from the I/O thread (pong, close answer).
void CHttpClient::Impl::QueueControl(uint8_t opcode, const uint8_t* data, size_t length) {
    uint8_t mask[4] = {0, 0, 0, 0};
    NextMaskingKey(mask);  // on failure the zero key still frames correctly
    // Neither the phase nor maxQueuedBytes is checked, so a control frame is appended even when
    // the queue is at its limit.
    std::lock_guard<std::mutex> lock(mu_);
    AppendWsFrame(pending_, true, 0, opcode, mask, data, length);
    if (opcode == WS_OP_CLOSE) {
        closeQueued_ = true;
        phase_ = Phase::Closing;
        directOk_ = false;
    }
}

void CHttpClient::Impl::QueueClose(uint16_t code) {
    // The code goes out high byte first: 1000 (0x03E8) becomes 03 E8. WS_CLOSE_NO_STATUS must not
    // appear on the wire, so it gives an empty payload instead.
    const uint8_t payload[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    QueueControl(WS_OP_CLOSE, payload, code == WS_CLOSE_NO_STATUS ? 0 : 2);
    closeSent_ = true;
}

// Takes over, under one lock, what the sending threads left behind, and acts on it after
// unlocking. The listener can then send from within OnSend without deadlocking on mu_.
void CHttpClient::Impl::PullPending() {
    bool closeNow = false;
    size_t sent = 0;
    int sendError = 0;
    {
        std::lock_guard<std::mutex> lock(mu_);
        sent = directSent_;
        directSent_ = 0;
        sendError = directError_;
        if (!pending_.empty()) {
            // With out_ fully sent, the buffers are swapped without copying. Otherwise new bytes
            // go behind the unsent rest; this may move the buffer, which TLS accepts on a retried
            // write because of SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER.
            if (outPos_ == out_.size()) {
                out_.clear();
                outPos_ = 0;
                out_.swap(pending_);
            } else {
                out_.insert(out_.end(), pending_.begin(), pending_.end());
                pending_.clear();
            }
        }
        while (!queuedRequests_.empty()) {
            requests_.push_back(std::move(queuedRequests_.front()));
            queuedRequests_.pop_front();
            // A deadline already running is kept, so queueing more requests does not extend it.
            if (!responseDeadline_) {
                responseDeadline_ =
                    SteadyClock::now() + std::chrono::milliseconds(options_.responseTimeoutMs);
            }
        }
        closeNow = closeQueued_;
        // Must be set under the same lock that emptied pending_. Otherwise a sender could find
        // pending_ empty and write its frame ahead of the bytes still in out_.
        ioWriteBusy_ = outPos_ < out_.size();
    }
    if (sent > 0) Call(SO_SEND, [&] { return listener_->OnSend(owner_, sent); });
    if (sendError != 0) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "sending failed: %s", strerror(sendError));
        Fail(SO_SEND, sendError);
    }
    // A close queued by SendWSMessage shows only in closeQueued_. The closing deadline is set
    // once, so later pulls do not postpone it.
    if (closeNow && !closeSent_) closeSent_ = true;
    if (closeSent_ && !closeDeadline_) {
        closeDeadline_ = SteadyClock::now() + std::chrono::milliseconds(options_.closeTimeoutMs);
    }
}

// True does not mean everything was sent: it is also returned when the socket must be waited for,
// and callers compare outPos_ with out_.size(). False means the write failed or Call returned
// false.
bool CHttpClient::Impl::FlushOut() {
    writeWantsRead_ = false;
    const bool hadBytes = outPos_ < out_.size();
    while (outPos_ < out_.size()) {
        TIoResult r;
        {
            std::lock_guard<std::mutex> io(streamMu_);
            r = stream_->Write(out_.data() + outPos_, out_.size() - outPos_);
        }
        if (r.status == EnIoStatus::Ok) {
            outPos_ += r.bytes;
            if (!Call(SO_SEND, [&] { return listener_->OnSend(owner_, r.bytes); })) return false;
            continue;
        }
        if (r.status == EnIoStatus::WantWrite) return true;
        if (r.status == EnIoStatus::WantRead) {
            // TLS may need to read before it can go on writing, so the wait must then be for
            // POLLIN.
            writeWantsRead_ = true;
            return true;
        }
        ZLOG(SOUI::LOG_LEVEL_WARN, "sending failed: %s", strerror(r.error > 0 ? r.error : EPIPE));
        Fail(SO_SEND, r.error > 0 ? r.error : EPIPE);
        return false;
    }
    out_.clear();
    outPos_ = 0;
    // Opens the direct path of SendWSMessage again. Frames queued meanwhile still keep it shut
    // through the pending_ check.
    if (hadBytes) {
        std::lock_guard<std::mutex> lock(mu_);
        ioWriteBusy_ = false;
    }
    return true;
}

// Tries for a short while to get everything queued (a close frame in
// particular) onto the wire before the connection is dropped.
void CHttpClient::Impl::FlushBeforeClose() {
    // One second at most: a closeTimeoutMs of 5000 waits 1000 ms, one of 200 waits 200 ms.
    const TimePoint deadline =
        SteadyClock::now() + std::chrono::milliseconds(std::min(options_.closeTimeoutMs, 1000u));
    const bool wasEnding = ending_;
    ending_ = false;  // let FlushOut report a failure without losing the first cause
    const EnSocketOperation operation = endOperation_;
    const int code = endCode_;
    for (;;) {
        // Pulling on each turn also picks up frames queued during the wait.
        PullPending();
        if (!FlushOut() || outPos_ >= out_.size()) break;
        if (WaitFd(writeWantsRead_ ? POLLIN : POLLOUT, deadline) <= 0) break;
    }
    ending_ = wasEnding;
    endOperation_ = operation;
    endCode_ = code;
}

}  // namespace platform
