/*
 * Turns printer records and account state into what the small dialogs show, and gives each dialog
 * the table that maps its button events to actions. Everything here works from its arguments
 * alone; the only lasting data are the route tables, built on first use and then shared by
 * reference. The alarm dialog's opening state builds on the same printer heading that other
 * callers can ask for directly, so a change to the heading's name or icon rule shows there too.
 */
#include "desktop/window/dialogrules.h"

#include <string>

#include "common/utility.h"
#include "desktop/window/windowkit.h"

// One search and one replacement: "%s of %s" with "A" gives "A of %s", and a "%s" inside value
// stays as text. A format without the marker comes back unchanged.
std::wstring FillFirst(const std::wstring& format, const std::wstring& value) {
    std::wstring text = format;
    const size_t at = text.find(L"%s");
    if (at != std::wstring::npos) text.replace(at, 2, value);
    return text;
}

std::wstring FillFirstNumber(const std::wstring& format, int number) {
    std::wstring text = format;
    const size_t at = text.find(L"%d");
    // std::to_wstring of an int is locale-free.
    if (at != std::wstring::npos) text.replace(at, 2, std::to_wstring(number));
    return text;
}

const RouteTable<DeleteAction>& DeleteRoutes() {
    static const RouteTable<DeleteAction> routes = {
        {kEventCommand, L"btn_close", DeleteAction::Keep},
        {kEventCommand, L"btn_ok", DeleteAction::Delete},
    };
    return routes;
}

const RouteTable<AddSuccessAction>& AddSuccessRoutes() {
    static const RouteTable<AddSuccessAction> routes = {
        {kEventCommand, L"btn_close", AddSuccessAction::Close},
        {kEventCommand, L"btn_cancel", AddSuccessAction::Close},
        {kEventCommand, L"btn_ok", AddSuccessAction::SetNow},
        {kEventCommand, L"btn_share", AddSuccessAction::Share},
    };
    return routes;
}

// Exactly one row is shown. companyUser counts only while signed in, so (false, true) still gives
// the normal row.
AddSuccessRows AddSuccessRowsFor(bool signedIn, bool companyUser) {
    const bool enterprise = signedIn && companyUser;
    return AddSuccessRows{enterprise, !enterprise};
}

AddSuccessChoice AddSuccessChoiceOf(AddSuccessAction action) {
    switch (action) {
        case AddSuccessAction::SetNow:
            return {kEndOk, false};
        case AddSuccessAction::Share:
            return {kEndOk, true};
        case AddSuccessAction::Close:
            break;
    }
    // Close leaves the switch to end here, as would a value outside the enum, so only the two
    // named choices end with kEndOk.
    return {kEndCancel, false};
}

const RouteTable<AlarmAction>& AlarmRoutes() {
    static const RouteTable<AlarmAction> routes = {
        {kEventCommand, L"btn_close", AlarmAction::Close},
        {kEventCommand, L"btn_cancel", AlarmAction::Close},
        {kEventCommand, L"btn_ok", AlarmAction::Apply},
    };
    return routes;
}

namespace {

// The dialog's full height with the official account's code, and without.
constexpr int kAlarmHeightDp = 499;
constexpr int kAlarmHeightNoCodeDp = 336;

}  // namespace

AlarmOpening AlarmOpeningOf(const _HostPrinterInfo& printer, bool signedIn, bool companyUser) {
    AlarmOpening o;
    const PrinterHeading heading = PrinterHeadingOf(printer);
    o.name = heading.name;
    o.iconSkin = heading.iconSkin;
    o.openChecked = printer.IsAlarmEnabled();
    // The official account pushes its messages to personal users only.
    o.qrCode = !(signedIn && companyUser);
    // The height must follow qrCode: a signed-in company user gets 336, everyone else 499.
    o.heightDp = o.qrCode ? kAlarmHeightDp : kAlarmHeightNoCodeDp;
    return o;
}

SOUI::SStringW AlarmStatusOf(bool openChecked) {
    return SOUI::SStringW(openChecked ? L"enabled" : L"disabled");
}

const RouteTable<PhonePrintAction>& PhonePrintRoutes() {
    // The layout has no OK button; one added later closes it the same way.
    static const RouteTable<PhonePrintAction> routes = {
        {kEventCommand, L"btn_close", PhonePrintAction::Close},
        {kEventCommand, L"btn_ok", PhonePrintAction::Close},
    };
    return routes;
}

PrinterHeading PrinterHeadingOf(const _HostPrinterInfo& printer) {
    PrinterHeading h;
    // Only an empty alias falls back to the name; an alias of spaces would be shown as it is.
    h.name = printer.equipmentAlias.IsEmpty() ? printer.equipmentName : printer.equipmentAlias;
    const bool online = printer.equipmentStatus == L"online";
    const bool pays = printer.IsChargeable();
    // Any status other than exactly "online", an empty one included, takes the offline icons.
    if (online)
        h.iconSkin = pays ? L"skin_printer_pay_ico_line" : L"skin_printer_ico_line";
    else
        h.iconSkin = pays ? L"skin_printer_pay_ico" : L"skin_printer_offline_ico";
    return h;
}

SOUI::SStringW PrinterSummaryOf(const _HostPrinterInfo& p) {
    CUtility::PrinterAbility ability;
    ability.paperIds.assign(p.paperSizeIds.begin(), p.paperSizeIds.end());
    ability.colourCapable = p.supportColor != 0;
    // Both flags are needed: a printer with colour but no black-and-white is colourCapable, yet
    // bothColours stays false.
    ability.bothColours = p.supportColor != 0 && p.supportBlackWhite != 0;
    ability.bothSides = p.supportDouble != 0 && p.supportSingle != 0;
    // Double-sided support is passed separately because bothSides is false both for double-only
    // and for single-only printers; this argument tells them apart.
    return CUtility::FormatPrinterAbility(ability, p.supportDouble != 0);
}
