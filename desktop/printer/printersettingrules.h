// The rules of the printer settings dialog (CPrinterSettingDlg,
// printersettingdlg.h), without a window: which boxes a printer's
// capabilities check, what OK makes of the boxes, and when it refuses.
//
// The boxes are checked before anything is built: no paper, no printing
// method or no printing mode each refuse with their own text (building the
// option list first would turn black-and-white on and hide the last case).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/records/printerrecords.h"
#include "desktop/window/routetable.h"

// The combo box's selection change.
constexpr int kEventComboSelChange = 19000;

enum class SettingAction { Close, Apply, Select };
const RouteTable<SettingAction>& SettingRoutes();

// The eight check boxes, in this order.
enum SettingBox {
    kBoxA3,
    kBoxA4,
    kBoxA5,
    kBoxSingle,
    kBoxDouble,
    kBoxBlack,
    kBoxColour,
    kBoxDefault,
    kBoxCount
};
const std::array<const wchar_t*, kBoxCount>& SettingBoxNames();
using SettingBoxes = std::array<bool, kBoxCount>;

// The boxes a printer's record checks.  A record with neither side flag
// (a printer stored without a sides option) checks one side.
SettingBoxes SettingBoxesOf(const _HostPrinterInfo& printer);
// default_check is checked and disabled with at most one printer or when
// the shown printer is the default; otherwise it keeps its enabled state.
bool DefaultBoxLocked(size_t printerCount, bool defaultChecked);

enum class SettingVerdict { Ok, NoPaper, NoMethod, NoMode };
// The first box group left empty, in the order paper, method, mode.
SettingVerdict CheckSettingBoxes(const SettingBoxes& boxes);
// The toast of a refusal (untranslated source; empty for Ok).
const wchar_t* SettingVerdictText(SettingVerdict verdict);

// The printer with the boxes applied: the four flags, the paper list in
// the order A3, A4, A5, the default flag, and the option list rebuilt from
// them.
_HostPrinterInfo ApplySettingBoxes(_HostPrinterInfo printer, const SettingBoxes& boxes);

// What OK does for a selection of a list of count printers: nothing
// without a valid selection.
bool SettingSelectionValid(int selection, size_t count);

// The printers the dialog lists for the printer the user chose, and which
// it shows first.  A printer hosted here is listed among this computer's
// printers (the user may go on to another of them); any other printer of
// the account is listed alone, as the account's record holds it (the
// chosen record when the account's list lacks it).  A chosen record
// without an id lists nothing: OK then does nothing, it never edits
// another printer.  defaultAmong: the printers the default is chosen among
// (the default box is locked below two).
struct SettingList {
    std::vector<_HostPrinterInfo> printers;
    int selected = -1;
    size_t defaultAmong = 0;
};
SettingList SettingListFor(const _HostPrinterInfo& chosen, const std::vector<_HostPrinterInfo>& local,
                           const std::vector<_HostPrinterInfo>& account);
