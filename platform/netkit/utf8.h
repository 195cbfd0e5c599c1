// UTF-8 validation for WebSocket text messages and close reasons.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// True when [data, data + length) is well-formed UTF-8: no overlong forms,
// no surrogates (U+D800..U+DFFF), nothing above U+10FFFF and no sequence cut
// off at the end.  An empty range is valid.
bool IsValidUtf8(const uint8_t* data, size_t length);

}  // namespace platform
