// The font families stamping can use.
#pragma once

#include <string>
#include <vector>

namespace platform::component {

// The family names of the installed scalable fonts, sorted, each once.
std::vector<std::wstring> ListFontFamilies();

}  // namespace platform::component
