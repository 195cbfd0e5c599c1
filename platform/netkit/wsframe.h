// WebSocket framing (RFC 6455) for the client side: building masked frames
// and reading the server's unmasked frames back into whole messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Frame operation codes.
enum EnWsOpCode : uint8_t {
    WS_OP_CONTINUATION = 0x0,
    WS_OP_TEXT = 0x1,
    WS_OP_BINARY = 0x2,
    WS_OP_CLOSE = 0x8,
    WS_OP_PING = 0x9,
    WS_OP_PONG = 0xA,
};

// Close status codes used by the kit.
enum EnWsCloseCode : uint16_t {
    WS_CLOSE_NORMAL = 1000,
    WS_CLOSE_GOING_AWAY = 1001,
    WS_CLOSE_PROTOCOL_ERROR = 1002,
    WS_CLOSE_NO_STATUS = 1005,  // never on the wire: the close frame had no code
    WS_CLOSE_ABNORMAL = 1006,   // never on the wire: no close frame at all
    WS_CLOSE_INVALID_PAYLOAD = 1007,
    WS_CLOSE_TOO_BIG = 1009,
    WS_CLOSE_INTERNAL_ERROR = 1011,
};

// Largest payload of a control frame.
constexpr size_t kWsMaxControlPayload = 125;

// True for a status code that may appear in a close frame on the wire.
bool IsValidWsCloseCode(uint16_t code);

// True when a client may send this frame: no reserved bit (no extension is
// ever negotiated), a known opcode, a final text frame that is valid UTF-8, a
// close payload that is empty or a valid status code and UTF-8 reason,
// control frames final and at most kWsMaxControlPayload bytes.  Whether a
// continuation fits the message being sent is the sender's to check.
bool IsValidClientWsFrame(bool final, uint8_t rsv, uint8_t opcode, const uint8_t* data, size_t length);

// Appends one client frame to out: FIN as final says, the three reserved
// bits from rsv (bits 0..2), the opcode, the mask bit set, the 4-byte
// masking key and the payload XORed with it.
void AppendWsFrame(std::vector<uint8_t>& out, bool final, uint8_t rsv, uint8_t opcode, const uint8_t mask[4],
                   const uint8_t* data, size_t length);

// Appends a close frame carrying code (big-endian) and no reason; with code
// 0 the frame has an empty payload.
void AppendWsCloseFrame(std::vector<uint8_t>& out, uint16_t code, const uint8_t mask[4]);

// Incremental reader of the frames a server sends.  Bytes arrive in any
// split; complete messages and control frames come out through Sink.
// Fragmented messages are reassembled, so a data message is always delivered
// whole.  The reader enforces the client side of the protocol: frames from
// the server are unmasked, reserved bits are clear (no extension is ever
// negotiated), control frames are final and at most 125 bytes, fragments
// follow each other properly, text and close reasons are valid UTF-8, and
// no message grows beyond maxMessageBytes.
class CWsFrameReader {
public:
    struct Sink {
        virtual ~Sink() = default;
        // A complete text or binary message.  payload may be moved from.
        // Return false to stop reading (the rest of the input is dropped).
        virtual bool OnWsMessage(uint8_t opcode, std::vector<uint8_t>& payload) = 0;
        // A ping, pong or close frame.  For close, code is the status code
        // (WS_CLOSE_NO_STATUS when the frame had none) and payload holds the
        // reason; for ping and pong, payload is the frame's data.
        virtual bool OnWsControl(uint8_t opcode, uint16_t code, const std::vector<uint8_t>& payload) = 0;
    };

    explicit CWsFrameReader(size_t maxMessageBytes) : maxMessageBytes_(maxMessageBytes) {}

    // Reads length bytes.  Returns 0 while the stream is sound, or the close
    // code the connection must be failed with (1002, 1007, 1009); after a
    // failure the reader stays failed.  Returns 0 as well when the sink asked
    // to stop.
    uint16_t Feed(const uint8_t* data, size_t length, Sink& sink);

    // True while a frame or a fragmented message is incomplete.
    bool InMessage() const { return headerHave_ > 0 || inPayload_ || messageOpen_; }

private:
    uint16_t StartFrame();
    uint16_t FinishFrame(Sink& sink, bool& stop);

    size_t maxMessageBytes_;
    uint16_t failed_ = 0;

    uint8_t header_[14] = {};
    size_t headerHave_ = 0;
    size_t headerNeed_ = 2;

    bool frameFinal_ = false;
    uint8_t frameOpcode_ = 0;
    uint64_t remaining_ = 0;
    bool inPayload_ = false;

    bool messageOpen_ = false;  // a fragmented data message is being assembled
    uint8_t messageOpcode_ = 0;
    std::vector<uint8_t> message_;
    std::vector<uint8_t> control_;
};

}  // namespace platform
