// LocalPrinterEntry: one printer installed on this computer, as the printer
// module lists it from the print spooler.  The printer record constructor
// (_HostPrinterInfo, printerrecords.h) reads it; nothing else in the core
// services does.  The entry is a plain value: whoever fills it owns it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/soui/core/sstring.h"

// Printer status words of the spooler's level-2 record that mean the printer
// cannot be reached.  The record constructor compares the whole word with
// them: any other combination of bits, these bits included, counts as online.
inline constexpr uint32_t LOCAL_PRINTER_STATUS_OFFLINE = 0x00000080;
inline constexpr uint32_t LOCAL_PRINTER_STATUS_SERVER_OFFLINE = 0x02000000;

// The part of the spooler's level-2 printer record that the program reads.
struct LocalPrinterRecord {
    uint32_t Status = 0;        // printer status bits; 0 is ready
    bool hasDevMode = false;    // the printer has a default device mode
    std::wstring dmDeviceName;  // device name of that default device mode
};

struct LocalPrinterEntry {
    SOUI::SStringW printerName;
    // Identifier of the printer on this computer: MD5 text over its location,
    // driver name and name, computed by the printer module.
    SOUI::SStringW printerId;
    LocalPrinterRecord info2;
    // Paper ids (8 A3, 9 A4, 11 A5, ...) in the order the driver reports
    // them; the printer module puts the single id 9 when the driver reports
    // none.
    std::vector<int32_t> paperIds;
    int32_t supportBlackWhite = 1;  // always 1 for a spooler printer
    int32_t supportColor = 0;       // the driver reports a colour device
    int32_t supportSingle = 1;      // always 1 for a spooler printer
    int32_t supportDouble = 0;      // the driver reports duplex printing
};
