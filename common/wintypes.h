// Plain value types that the program's interfaces share with the system it
// was first written for: calendar times, file times and colours.  They are
// data only; the functions that read and write them live with their users
// (CUtility for times and colours).
#pragma once

#include <cstdint>

// A calendar time, field by field.  Which clock it shows (local time or
// UTC) is said by whoever produces it.  wDayOfWeek counts from Sunday = 0.
struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// A count of 100-nanosecond intervals since 1601-01-01 00:00:00 UTC, in
// two halves.
struct FILETIME {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};

// A colour: red in the low byte, then green, then blue; the top byte is 0
// or, where a caller says so, an alpha value.
using COLORREF = uint32_t;
