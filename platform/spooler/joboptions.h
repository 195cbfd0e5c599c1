// The IPP job options of a print request, checked before anything is sent.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/spooler/spooler.h"

namespace platform {

using JobOptions = std::vector<std::pair<std::string, std::string>>;

// The options of request as name/value texts for libcups (cupsAddOption):
// document-format, copies, sides, print-color-mode, media, page-ranges,
// orientation-requested, number-up, number-up-layout, print-scaling and
// scaling, each only when the request chooses a value.  False with a reason
// in *error when a field is out of range; *options is then unspecified.
bool BuildJobOptions(const PrintRequest& request, JobOptions* options, std::string* error);

// "1-3, 5,8-" as "1-3,5,8-2147483647": ascending, not overlapping ranges of
// pages counted from 1.  False for anything else (empty text included).
bool NormalizePageRanges(const std::string& text, std::string* normalized);

}  // namespace platform
