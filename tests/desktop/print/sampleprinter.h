// The printer that the print-settings dialog's display test and its
// benchmark open the dialog for: online, shared, paper A4, A3 and A5, one-
// and two-sided, black and white and colour.  Header only.
#pragma once

#include "common/records/printerrecords.h"

namespace printsettingtest {

inline _HostPrinterInfo FrontDeskPrinter() {
    _HostPrinterInfo p;
    p.id = 1;
    p.equipmentName = L"queue-1";
    p.equipmentAlias = L"前台";
    p.equipmentSn = L"SN1";
    p.equipmentStatus = L"online";
    p.shareStatus = L"1";
    p.paperSizeIds = {9, 8, 11};
    p.supportSingle = p.supportDouble = p.supportBlackWhite = p.supportColor = 1;
    return p;
}

}  // namespace printsettingtest
