// Text helpers of the toolkit: number parsing without locale or exceptions,
// splitting at a separator.
#pragma once

#include <vector>

#include "platform/soui/core/sstring.h"

namespace SOUI {

// Reads a whole integer: optional blanks, an optional sign, then decimal
// digits or "0x"/"0X" and hex digits, then optional blanks and nothing else.
// False (out unchanged) for anything else or a value outside int.
bool StrToIntEx(const SStringW& text, int& out);
bool StrToInt64Ex(const SStringW& text, long long& out);

// Reads the leading decimal number of a text such as "16dp" or " -3px":
// blanks, an optional sign, digits; the rest is ignored.  def when there is
// no digit; a value outside int is clamped to its range.
int ParseLeadingInt(const SStringW& text, int def = 0);

// Reads a whole decimal floating-point number ("1.5", "-0.5", "2"), blanks
// around it allowed, in the "C" conventions whatever the locale.
bool StrToDouble(const SStringW& text, double& out);

// Splits text at every sep; empty parts are kept ("a,,b" gives three parts,
// "" gives one empty part).  Answers the number of parts.
int SplitString(const SStringW& text, wchar_t sep, std::vector<SStringW>& out);
int SplitString(const SStringA& text, char sep, std::vector<SStringA>& out);

// The text with the five XML special characters written as entities, for
// values put into markup (for example the data of a template).
SStringW XmlEscape(const SStringW& text);

}  // namespace SOUI
