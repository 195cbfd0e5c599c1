// UTF-8 validation for WebSocket text messages and close reasons, by the
// system's one text codec (platform/soui/core/sconv.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/soui/core/sconv.h"

namespace platform {

// True when [data, data + length) is well-formed UTF-8: no overlong forms,
// no surrogates (U+D800..U+DFFF), nothing above U+10FFFF and no sequence cut
// off at the end.  An empty range is valid.
inline bool IsValidUtf8(const uint8_t* data, size_t length) {
    return SOUI::IsValidUtf8(std::string_view(reinterpret_cast<const char*>(data), length));
}

}  // namespace platform
