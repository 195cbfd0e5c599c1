#include "common/records/configrecords.h"

namespace {

// Whether the leading decimal integer of a text (after blanks and a sign) is
// not 0.  Only the digits matter, so any length of number is judged
// correctly without converting it.
bool LeadingIntegerIsNonZero(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (text[i] != '0') return true;
    }
    return false;
}

}  // namespace

bool PrinterLocalConfig::SetValue(const std::string& key, const std::string& value) {
    if (key != "printPoster") return false;
    printPoster = LeadingIntegerIsNonZero(value);
    return true;
}
