// The spooler request of a DoPrint: what the spooler is told about a job
// (its printer, name, copies, sides, colour and paper), made from the print
// parameters.  A program that creates the job ahead (ISpooler::CreateJob)
// makes its request here too, so that the job it creates is the job DoPrint
// would have created.  The layout fields (zoom, margins, orientation, pages
// per sheet, range) are not part of it: the component lays the sheets out
// itself.
#pragma once

#include <algorithm>

#include "platform/component/componentparams.h"
#include "platform/spooler/spooler.h"

namespace platform::component {

inline platform::PrintRequest SpoolerRequestFor(const DocPrintParam& param) {
    platform::PrintRequest request;
    request.printerName = param.sPrinterName;
    request.documentName = param.sPrintFileName;
    request.copies = std::clamp(param.nCopy, 1, 9999);
    request.sides = param.nDuplex == 1   ? platform::Sides::OneSided
                    : param.nDuplex == 2 ? platform::Sides::TwoSidedLongEdge
                    : param.nDuplex == 3 ? platform::Sides::TwoSidedShortEdge
                                         : platform::Sides::Default;
    request.color = param.bPrintGray ? platform::ColorMode::Monochrome : platform::ColorMode::Default;
    request.paperId = param.nPaperSize;
    // The sheets are laid out at the paper's size already.
    request.printScaling = "none";
    return request;
}

}  // namespace platform::component
