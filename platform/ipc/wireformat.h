// The bytes exchanged on a window-class socket (internal to platform/ipc; the
// tests build raw frames from it).
//
// A sender writes one RequestHeader and dataLen bytes of payload.  When the
// request has kFlagWantsReply the host answers with one ReplyHeader followed
// by classLen + titleLen bytes (the names, in the answer to kMsgNull only);
// otherwise the host closes the connection once it has read the message.
// Both ends run on one computer, so the numbers are in host byte order.
#pragma once

#include <cstdint>

namespace platform::wire {

constexpr uint32_t kRequestMagic = 0x5A58574D;  // "ZXWM"
constexpr uint32_t kReplyMagic = 0x5A585752;    // "ZXWR"
constexpr uint32_t kFlagWantsReply = 1;

struct RequestHeader {
    uint32_t magic;
    uint32_t flags;
    uint32_t message;
    uint32_t dataLen;
    uint64_t wParam;
    int64_t lParam;
};

struct ReplyHeader {
    uint32_t magic;
    uint32_t classLen;
    uint32_t titleLen;
    uint32_t reserved;
    int64_t result;
};

static_assert(sizeof(RequestHeader) == 32 && sizeof(ReplyHeader) == 24, "fixed frame sizes");

}  // namespace platform::wire
