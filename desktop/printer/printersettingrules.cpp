/*
 * Translates between a printer record and eight check boxes, and picks the printers to offer,
 * without touching a window. SettingBoxesOf and ApplySettingBoxes are the two directions and share
 * the paper ids and box indexes, so a change to one needs the same change in the other.
 * CheckSettingBoxes is meant to run between them, because ApplySettingBoxes builds a record from
 * whatever boxes it is given. SettingListFor and SettingSelectionValid settle which record the
 * boxes belong to.
 */
#include "desktop/printer/printersettingrules.h"

#include <algorithm>

namespace {

// These ids are looked up in paperSizeIds by SettingBoxesOf and written back by ApplySettingBoxes,
// so both must use the same values.
constexpr int32_t kPaperA3 = 8;
constexpr int32_t kPaperA4 = 9;
constexpr int32_t kPaperA5 = 11;

bool Has(const std::vector<int32_t>& papers, int32_t id) {
    return std::find(papers.begin(), papers.end(), id) != papers.end();
}

}  // namespace

const RouteTable<SettingAction>& SettingRoutes() {
    static const RouteTable<SettingAction> routes = {
        {kEventCommand, L"btn_close", SettingAction::Close},
        {kEventCommand, L"btn_cancel", SettingAction::Close},
        {kEventCommand, L"btn_ok", SettingAction::Apply},
        {kEventComboSelChange, L"printer_combo", SettingAction::Select},
    };
    return routes;
}

// The position of a name must match its SettingBox value, because the dialog finds the control for
// box b at names[b]. The control names are spelled as they are looked up, "duplex_signle"
// included.
const std::array<const wchar_t*, kBoxCount>& SettingBoxNames() {
    static const std::array<const wchar_t*, kBoxCount> names = {
        L"paper_A3",      L"paper_A4",    L"paper_A5",    L"duplex_signle",
        L"duplex_double", L"color_black", L"color_color", L"default_check"};
    return names;
}

SettingBoxes SettingBoxesOf(const _HostPrinterInfo& p) {
    SettingBoxes b{};
    b[kBoxA3] = Has(p.paperSizeIds, kPaperA3);
    b[kBoxA4] = Has(p.paperSizeIds, kPaperA4);
    b[kBoxA5] = Has(p.paperSizeIds, kPaperA5);
    // A printer that states neither side prints one side, as its row
    // ("单面") and the print-settings dialog (one side) show it.
    b[kBoxSingle] = p.supportSingle != 0 || p.supportDouble == 0;
    b[kBoxDouble] = p.supportDouble != 0;
    b[kBoxBlack] = p.supportBlackWhite != 0;
    b[kBoxColour] = p.supportColor != 0;
    // Anything other than "yes", an empty flag included, leaves the box unchecked.
    b[kBoxDefault] = p.defaultFlag == L"yes";
    return b;
}

bool DefaultBoxLocked(size_t printerCount, bool defaultChecked) {
    return printerCount <= 1 || defaultChecked;
}

// Stops at the first empty group: with A4 checked but neither a method nor a mode, the answer is
// NoMethod, and NoMode comes up once a method is chosen. The default box plays no part.
SettingVerdict CheckSettingBoxes(const SettingBoxes& b) {
    if (!b[kBoxA3] && !b[kBoxA4] && !b[kBoxA5]) return SettingVerdict::NoPaper;
    if (!b[kBoxSingle] && !b[kBoxDouble]) return SettingVerdict::NoMethod;
    if (!b[kBoxBlack] && !b[kBoxColour]) return SettingVerdict::NoMode;
    return SettingVerdict::Ok;
}

const wchar_t* SettingVerdictText(SettingVerdict verdict) {
    switch (verdict) {
        case SettingVerdict::NoPaper:
            return L"Choose at least one paper type";
        case SettingVerdict::NoMethod:
            return L"Choose at least one print mode";
        case SettingVerdict::NoMode:
            return L"Choose at least one print model";
        case SettingVerdict::Ok:
            break;
    }
    return L"";
}

_HostPrinterInfo ApplySettingBoxes(_HostPrinterInfo p, const SettingBoxes& b) {
    p.supportSingle = b[kBoxSingle] ? 1 : 0;
    p.supportDouble = b[kBoxDouble] ? 1 : 0;
    p.supportBlackWhite = b[kBoxBlack] ? 1 : 0;
    p.supportColor = b[kBoxColour] ? 1 : 0;
    // The list is rebuilt from empty, so its old order, duplicates and other ids do not carry
    // over: {11, 9, 9} gives boxes A4 and A5 and comes back as {9, 11}.
    p.paperSizeIds.clear();
    if (b[kBoxA3]) p.paperSizeIds.push_back(kPaperA3);
    if (b[kBoxA4]) p.paperSizeIds.push_back(kPaperA4);
    if (b[kBoxA5]) p.paperSizeIds.push_back(kPaperA5);
    p.defaultFlag = b[kBoxDefault] ? L"yes" : L"no";
    // Must stay last, since the options are built from the flags and papers set above.
    p.BuildPrinterOptions();
    return p;
}

// For a list of 3, selections 0 to 2 are valid, while -1 and 3 are not. For an empty list none is.
bool SettingSelectionValid(int selection, size_t count) {
    return selection >= 0 && static_cast<size_t>(selection) < count;
}

SettingList SettingListFor(const _HostPrinterInfo& chosen, const std::vector<_HostPrinterInfo>& local,
                           const std::vector<_HostPrinterInfo>& account) {
    SettingList list;
    if (chosen.id == 0) return list;
    for (size_t i = 0; i < local.size(); ++i) {
        if (local[i].id != chosen.id) continue;
        // The local records are listed, not the chosen one, so the chosen record serves here just
        // for its id. With local ids 4, 7, 9 and 7 chosen, selected is 1 and defaultAmong is 3.
        list.printers = local;
        list.selected = static_cast<int>(i);
        list.defaultAmong = local.size();
        return list;
    }
    // The chosen record goes in first, so the list has its one entry even when the account search
    // below finds no match.
    list.printers.push_back(chosen);
    for (const _HostPrinterInfo& p : account) {
        if (p.id != chosen.id) continue;
        list.printers.front() = p;
        break;
    }
    list.selected = 0;
    // The default is chosen among the whole account although one printer is listed. The minimum of
    // 1 counts the chosen printer when the account list is empty.
    list.defaultAmong = std::max<size_t>(account.size(), 1);
    return list;
}
