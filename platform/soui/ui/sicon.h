// Icons from resources: "ICON" resources hold PNG, JPEG, BMP or GIF data,
// or a Windows .ico file whose entries are PNG images.  An icon is a bitmap
// of the size asked for (the resource's closest entry, scaled with the high
// filter when it is not that size).
#pragma once

#include "platform/soui/ui/srender.h"

namespace SOUI {

// "NAME:SIZE" (such as "ICON_LOGO_16:16"); a name without a size keeps the
// image's own size.  Null when the resource is missing or not an image.
IBitmap* LoadIcon2(const SStringW& idAndSize);
// The icon resource NAME at size x size pixels (0: its own size).
IBitmap* LoadIconRes(const SStringW& name, int size);

}  // namespace SOUI
