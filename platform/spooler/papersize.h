// Media names of CUPS and paper ids of the Windows spooler (DMPAPER_*).
//
// A medium is matched by its size, so that every spelling CUPS and PPD files
// use for one size ("iso_a4_210x297mm", "A4", "a4", "A4.Borderless") gives
// the same id.  Sizes match within 1 mm in each direction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The paper id of a medium given by its PWG self-describing name, its PPD or
// legacy name; 0 when the size has no id in our table (custom sizes, ranges,
// sizes the program never offers).
int PaperIdFromMedia(const std::string& media);

// The paper ids of a media-supported list in list order, each id once,
// unknown sizes left out.  May be empty.
std::vector<int32_t> PaperIdsFromMedia(const std::vector<std::string>& media);

// As PaperIdsFromMedia, but a list without any known size gives {9} (A4),
// the id a printer whose driver lists nothing is assumed to take.
std::vector<int32_t> PrinterPaperIds(const std::vector<std::string>& media);

// The PWG self-describing name of a paper id ("iso_a4_210x297mm" for 9);
// empty for an id not in the table.
std::string MediaForPaperId(int paperId);

// The portrait size of a paper id in hundredths of a millimetre (Letter is
// 21590 x 27940); false, nothing written, for an id not in the table.
bool PaperSizeForId(int paperId, int* widthHundredthsMm, int* lengthHundredthsMm);

}  // namespace platform
