/*
 * Converts between media names and numeric paper ids through one constant table. Going from name
 * to id, libcups turns the name into dimensions and the table is searched by size; going back, the
 * row is found by exact id. A name can therefore change on a round trip: "A4" gives 9, which gives
 * "iso_a4_210x297mm". An id of 0 means no match throughout.
 */
#include "platform/spooler/papersize.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstdlib>

#include "platform/spooler/spooler.h"

namespace platform {

namespace {

// Sizes use the unit of pwg_media_t, so the two compare directly. Each row needs width no greater
// than length, because IdForSize turns its input upright before comparing.
struct PaperRow {
    int id;
    const char* pwg;  // PWG 5101.1 self-describing name
    int width;        // hundredths of a millimetre, portrait
    int length;
};

// The paper ids the program can name, with the sizes the Windows spooler
// gives them.
constexpr PaperRow kPapers[] = {
    {DMPAPER_LETTER, "na_letter_8.5x11in", 21590, 27940},
    {DMPAPER_TABLOID, "na_ledger_11x17in", 27940, 43180},
    {DMPAPER_LEGAL, "na_legal_8.5x14in", 21590, 35560},
    {DMPAPER_STATEMENT, "na_invoice_5.5x8.5in", 13970, 21590},
    {DMPAPER_EXECUTIVE, "na_executive_7.25x10.5in", 18415, 26670},
    {DMPAPER_A3, "iso_a3_297x420mm", 29700, 42000},
    {DMPAPER_A4, "iso_a4_210x297mm", 21000, 29700},
    {DMPAPER_A5, "iso_a5_148x210mm", 14800, 21000},
    {DMPAPER_B4, "jis_b4_257x364mm", 25700, 36400},
    {DMPAPER_B5, "jis_b5_182x257mm", 18200, 25700},
    {DMPAPER_FOLIO, "na_foolscap_8.5x13in", 21590, 33020},
    {DMPAPER_ENV_10, "na_number-10_4.125x9.5in", 10478, 24130},
    {DMPAPER_ENV_DL, "iso_dl_110x220mm", 11000, 22000},
    {DMPAPER_ENV_C5, "iso_c5_162x229mm", 16200, 22900},
    {DMPAPER_ENV_B5, "iso_b5_176x250mm", 17600, 25000},
    {DMPAPER_ENV_MONARCH, "na_monarch_3.875x7.5in", 9843, 19050},
    {DMPAPER_ISO_B4, "iso_b4_250x353mm", 25000, 35300},
    {DMPAPER_JAPANESE_POSTCARD, "jp_hagaki_100x148mm", 10000, 14800},
    {DMPAPER_A2, "iso_a2_420x594mm", 42000, 59400},
    {DMPAPER_A6, "iso_a6_105x148mm", 10500, 14800},
    {DMPAPER_P16K, "prc_16k_146x215mm", 14600, 21500},
    {DMPAPER_P32K, "prc_32k_97x151mm", 9700, 15100},
};

// Absorbs rounding of inch sizes: 3.875 in is 9842.5, stored as 9843. No two rows are within 200
// of each other in both directions, so a size fits at most one row and table order does not
// matter. A closer new row would make the first match win.
constexpr int kToleranceHundredthsMm = 100;

int IdForSize(int width, int length) {
    // 29700 x 21000 becomes 21000 x 29700 and matches A4.
    if (width > length) std::swap(width, length);
    for (const PaperRow& row : kPapers) {
        if (std::abs(row.width - width) <= kToleranceHundredthsMm &&
            std::abs(row.length - length) <= kToleranceHundredthsMm) {
            return row.id;
        }
    }
    return 0;
}

pwg_media_t* LookUp(const std::string& name) {
    if (name.empty()) return nullptr;
    // Custom size ranges name no paper.
    if (name.rfind("custom_min_", 0) == 0 || name.rfind("custom_max_", 0) == 0) return nullptr;
    // The three naming schemes are tried in turn and the first hit wins. The entry belongs to
    // libcups and must not be freed.
    if (pwg_media_t* m = pwgMediaForPWG(name.c_str())) return m;
    if (pwg_media_t* m = pwgMediaForLegacy(name.c_str())) return m;
    return pwgMediaForPPD(name.c_str());
}

int IdForName(const std::string& name) {
    pwg_media_t* m = LookUp(name);
    if (!m || m->width <= 0 || m->length <= 0) return 0;
    return IdForSize(m->width, m->length);
}

}  // namespace

int PaperIdFromMedia(const std::string& media) {
    int id = IdForName(media);
    if (id == 0) {
        // A variant of a size: "A4.Borderless", "na_letter_8.5x11in.FullBleed".
        size_t dot = media.rfind('.');
        // Cutting at the last dot keeps the one inside "8.5x11in". The test for dot > 0 skips a
        // name that would be cut to nothing.
        if (dot != std::string::npos && dot > 0) id = IdForName(media.substr(0, dot));
    }
    return id;
}

std::vector<int32_t> PaperIdsFromMedia(const std::vector<std::string>& media) {
    std::vector<int32_t> ids;
    for (const std::string& name : media) {
        int id = PaperIdFromMedia(name);
        // {"A4", "A4.Borderless", "na_letter_8.5x11in"} gives {9, 1}. The linear search stays
        // cheap, as ids holds at most one entry per table row.
        if (id != 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return ids;
}

std::vector<int32_t> PrinterPaperIds(const std::vector<std::string>& media) {
    std::vector<int32_t> ids = PaperIdsFromMedia(media);
    // Callers can rely on at least one id in the result.
    if (ids.empty()) ids.push_back(DMPAPER_A4);
    return ids;
}

std::string MediaForPaperId(int paperId) {
    for (const PaperRow& row : kPapers) {
        // No row has id 0, so an unmatched paper gives an empty name and BuildJobOptions adds no
        // media option.
        if (row.id == paperId) return row.pwg;
    }
    return {};
}

bool PaperSizeForId(int paperId, int* widthHundredthsMm, int* lengthHundredthsMm) {
    for (const PaperRow& row : kPapers) {
        if (row.id != paperId) continue;
        *widthHundredthsMm = row.width;
        *lengthHundredthsMm = row.length;
        return true;
    }
    return false;
}

}  // namespace platform
