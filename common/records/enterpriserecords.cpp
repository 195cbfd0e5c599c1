/*
 * Maps scopes to their texts and back, with designated members as the fallback both ways, so an
 * empty or unknown text never selects a wider scope.
 */
#include "common/records/enterpriserecords.h"

const wchar_t* UseScopeText(PrinterUseScope scope) {
    switch (scope) {
        case USE_SCOPE_ALL:
            return L"4";
        case USE_SCOPE_COMPANY:
            return L"2";
        case USE_SCOPE_DESIGNATED:
            break;
    }
    return L"3";
}

PrinterUseScope UseScopeFromText(const SOUI::SStringW& text) {
    if (text == L"4") return USE_SCOPE_ALL;
    if (text == L"2") return USE_SCOPE_COMPANY;
    return USE_SCOPE_DESIGNATED;
}
