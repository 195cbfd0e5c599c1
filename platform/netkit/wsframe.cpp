/*
 * Builds masked client frames and turns the server's byte stream back into messages. Feed collects
 * a header byte by byte, StartFrame checks it and opens the payload, Feed copies the payload into
 * the message or control buffer, and FinishFrame checks the content and calls the sink. That state
 * lives in the reader between calls, so input may be split at any byte. The first failure code is
 * kept in failed_ and ends this and each later Feed.
 */
#include "platform/netkit/wsframe.h"

#include <algorithm>

#include "platform/netkit/utf8.h"

namespace platform {

// The gaps are deliberate: 1004 to 1006 and 1015 are reserved and must not be sent in a frame, and
// 1016 to 2999 are refused as well.
bool IsValidWsCloseCode(uint16_t code) {
    if (code >= 1000 && code <= 1003) return true;
    if (code >= 1007 && code <= 1014) return true;
    return code >= 3000 && code <= 4999;
}

bool IsValidClientWsFrame(bool final, uint8_t rsv, uint8_t opcode, const uint8_t* data, size_t length) {
    if (rsv != 0 || (length > 0 && data == nullptr)) return false;
    switch (opcode) {
        case WS_OP_CONTINUATION:
        case WS_OP_BINARY:
        case WS_OP_PING:
        case WS_OP_PONG:
            break;
        case WS_OP_TEXT:
            // A fragment that is not final goes unchecked, because a multi-byte character may be
            // split between it and the next one.
            if (final && !IsValidUtf8(data, length)) return false;
            break;
        case WS_OP_CLOSE:
            // A status code takes two bytes, so a single byte can be neither an empty payload nor
            // a code.
            if (length == 1) return false;
            if (length >= 2 && (!IsValidWsCloseCode(static_cast<uint16_t>((data[0] << 8) | data[1])) ||
                                !IsValidUtf8(data + 2, length - 2))) {
                return false;
            }
            break;
        default:
            return false;
    }
    return opcode < WS_OP_CLOSE || (final && length <= kWsMaxControlPayload);
}

// Nothing is validated here; excess bits of rsv and opcode are just cut off. data and mask must
// not point into out, which may reallocate while it grows. data may be null when length is 0.
void AppendWsFrame(std::vector<uint8_t>& out, bool final, uint8_t rsv, uint8_t opcode, const uint8_t mask[4],
                   const uint8_t* data, size_t length) {
    out.push_back(static_cast<uint8_t>((final ? 0x80 : 0) | ((rsv & 0x7) << 4) | (opcode & 0xF)));
    if (length <= 125) {
        out.push_back(static_cast<uint8_t>(0x80 | length));
    } else if (length <= 0xFFFF) {
        // The length follows high byte first: 300 is 0x012C, so the bytes are 0xFE, 0x01, 0x2C.
        out.push_back(0x80 | 126);
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(length));
    } else {
        out.push_back(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(length) >> shift));
        }
    }
    out.insert(out.end(), mask, mask + 4);
    const size_t start = out.size();
    out.resize(start + length);
    uint8_t* dst = out.data() + start;
    for (size_t i = 0; i < length; ++i) {
        dst[i] = data[i] ^ mask[i & 3];
    }
}

void AppendWsCloseFrame(std::vector<uint8_t>& out, uint16_t code, const uint8_t mask[4]) {
    // High byte first: 1000 is 0x03E8 and goes out as 0x03, 0xE8 before masking.
    const uint8_t payload[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    AppendWsFrame(out, true, 0, WS_OP_CLOSE, mask, payload, code ? 2 : 0);
}

// Runs once the header is complete, and sets remaining_ and inPayload_ only when the frame is
// acceptable. Lengths are judged here, before any payload is buffered, so an oversized frame costs
// no memory.
uint16_t CWsFrameReader::StartFrame() {
    const uint8_t b0 = header_[0];
    const uint8_t b1 = header_[1];
    frameFinal_ = (b0 & 0x80) != 0;
    frameOpcode_ = b0 & 0x0F;
    if (b0 & 0x70) return WS_CLOSE_PROTOCOL_ERROR;  // no extension was negotiated
    if (b1 & 0x80) return WS_CLOSE_PROTOCOL_ERROR;  // servers must not mask

    uint64_t len = b1 & 0x7F;
    if (len == 126) {
        len = (uint64_t{header_[2]} << 8) | header_[3];
    } else if (len == 127) {
        len = 0;
        for (int i = 2; i < 10; ++i) len = (len << 8) | header_[i];
        // The top bit of a 64-bit length must be clear, so this is a protocol error rather than a
        // message that is too big.
        if (len >> 63) return WS_CLOSE_PROTOCOL_ERROR;
    }

    switch (frameOpcode_) {
        case WS_OP_CLOSE:
        case WS_OP_PING:
        case WS_OP_PONG:
            if (!frameFinal_ || len > kWsMaxControlPayload) return WS_CLOSE_PROTOCOL_ERROR;
            // Control data has its own buffer because a ping may arrive between two fragments and
            // must leave message_ as it is.
            control_.clear();
            break;
        case WS_OP_TEXT:
        case WS_OP_BINARY:
            if (messageOpen_) return WS_CLOSE_PROTOCOL_ERROR;  // previous message unfinished
            if (len > maxMessageBytes_) return WS_CLOSE_TOO_BIG;
            messageOpen_ = true;
            messageOpcode_ = frameOpcode_;
            message_.clear();
            break;
        case WS_OP_CONTINUATION:
            if (!messageOpen_) return WS_CLOSE_PROTOCOL_ERROR;
            // message_ never exceeds the limit, so the subtraction cannot wrap. With a limit of
            // 1000 and 600 bytes held, a fragment of 400 passes and one of 401 fails.
            if (len > maxMessageBytes_ - message_.size()) return WS_CLOSE_TOO_BIG;
            break;
        default:
            return WS_CLOSE_PROTOCOL_ERROR;  // reserved opcode
    }
    remaining_ = len;
    inPayload_ = true;
    return 0;
}

uint16_t CWsFrameReader::FinishFrame(Sink& sink, bool& stop) {
    inPayload_ = false;
    if (frameOpcode_ >= WS_OP_CLOSE) {
        if (frameOpcode_ != WS_OP_CLOSE) {
            stop = !sink.OnWsControl(frameOpcode_, 0, control_);
            return 0;
        }
        uint16_t code = WS_CLOSE_NO_STATUS;
        std::vector<uint8_t> reason;
        if (control_.size() == 1) return WS_CLOSE_PROTOCOL_ERROR;
        if (control_.size() >= 2) {
            code = static_cast<uint16_t>((control_[0] << 8) | control_[1]);
            if (!IsValidWsCloseCode(code)) return WS_CLOSE_PROTOCOL_ERROR;
            reason.assign(control_.begin() + 2, control_.end());
            if (!IsValidUtf8(reason.data(), reason.size())) return WS_CLOSE_INVALID_PAYLOAD;
        }
        stop = !sink.OnWsControl(WS_OP_CLOSE, code, reason);
        return 0;
    }
    // messageOpen_ stays set, so the next data frame has to be a continuation.
    if (!frameFinal_) return 0;  // more fragments to come
    messageOpen_ = false;
    // The text is checked only when whole, since a character may span fragments. The opcode comes
    // from the first fragment; a continuation carries 0.
    if (messageOpcode_ == WS_OP_TEXT && !IsValidUtf8(message_.data(), message_.size())) {
        return WS_CLOSE_INVALID_PAYLOAD;
    }
    stop = !sink.OnWsMessage(messageOpcode_, message_);
    // The sink may have moved the buffer away; clearing puts it back into a known state.
    message_.clear();
    return 0;
}

uint16_t CWsFrameReader::Feed(const uint8_t* data, size_t length, Sink& sink) {
    size_t pos = 0;
    while (failed_ == 0) {
        if (!inPayload_) {
            if (pos == length) break;
            header_[headerHave_++] = data[pos++];
            if (headerHave_ == 2) {
                const uint8_t len7 = header_[1] & 0x7F;
                // The second byte tells the header's full size: 2 bytes, plus 2 for a 16-bit
                // length or 8 for a 64-bit one. No masking key is counted, as masked frames are
                // refused.
                headerNeed_ = len7 == 126 ? 4 : len7 == 127 ? 10 : 2;
            }
            if (headerHave_ < headerNeed_) continue;
            headerHave_ = 0;
            headerNeed_ = 2;
            if ((failed_ = StartFrame()) != 0) break;
            // An empty frame has no payload to wait for and is finished at once, even when the
            // input ends here.
            if (remaining_ > 0) continue;
        } else {
            if (pos == length) break;
            const size_t take =
                static_cast<size_t>(std::min<uint64_t>(remaining_, static_cast<uint64_t>(length - pos)));
            std::vector<uint8_t>& dst = frameOpcode_ >= WS_OP_CLOSE ? control_ : message_;
            dst.insert(dst.end(), data + pos, data + pos + take);
            pos += take;
            remaining_ -= take;
            if (remaining_ > 0) continue;
        }
        bool stop = false;
        // On a stop the frame is already finished, so the reader stands at a frame boundary and
        // the result is still 0.
        if ((failed_ = FinishFrame(sink, stop)) != 0 || stop) break;
    }
    return failed_;
}

}  // namespace platform
