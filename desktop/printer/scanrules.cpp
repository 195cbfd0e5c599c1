/*
 * Holds the decisions of scanning and adding printers, free of any window. Local printers are
 * matched against the account's to give the offered items, and those items together with the raw
 * list decide what an empty result says. The panel state selects one view out of a fixed set of
 * controls. For adding, each reply is first classed as an outcome and then taken into the caller's
 * AddRunState, which is the only state that changes across calls.
 */
#include "desktop/printer/scanrules.h"

#include <algorithm>

#include "common/utility.h"
#include "desktop/adapter/adapterbase.h"
#include "platform/soui/core/sstrutil.h"
#include "platform/spooler/spooler.h"

bool IsScannedPrinterOffline(uint32_t status) {
    // Equality, not a bit test: a status that combines the offline bit with another one does not
    // count as offline.
    return status == LOCAL_PRINTER_STATUS_OFFLINE || status == LOCAL_PRINTER_STATUS_SERVER_OFFLINE;
}

namespace {

// Builds the capability line. The "both" flags need the two modes together: color 1 with
// blackWhite 0 is colour capable but does not offer both colours.
std::wstring AbilityOf(const LocalPrinterInfo& p) {
    CUtility::PrinterAbility ability;
    ability.paperIds.assign(p.papers.begin(), p.papers.end());
    ability.colourCapable = p.color != 0;
    ability.bothColours = p.color != 0 && p.blackWhite != 0;
    ability.bothSides = p.duplex != 0 && p.singleSide != 0;
    return std::wstring(CUtility::FormatPrinterAbility(ability, p.duplex != 0).c_str());
}

std::wstring Escaped(const std::wstring& text) {
    return std::wstring(SOUI::XmlEscape(SOUI::SStringW(text.c_str())).c_str());
}

}  // namespace

std::vector<ScanItem> ScanItemsOf(const std::vector<LocalPrinterPtr>& locals,
                                  const std::vector<_HostPrinterInfo>& bound) {
    std::vector<ScanItem> items;
    for (const LocalPrinterPtr& local : locals) {
        if (!local) continue;
        bool isBound = false;
        // Serials are compared, not names, so a renamed queue is still recognised as long as its
        // id stays the same.
        for (const _HostPrinterInfo& p : bound) isBound = isBound || p.equipmentSn == local->printerId;
        if (isBound) continue;
        ScanItem item;
        item.name = local->name.c_str();
        item.ability = AbilityOf(*local);
        // A printer without info2 has no status to judge by and counts as online.
        item.online = !(local->info2 && IsScannedPrinterOffline(local->info2->Status));
        items.push_back(std::move(item));
    }
    return items;
}

// The ampersand is doubled before escaping, so the doubling acts on the real name and not on
// entities that escaping brings in. A queue "R&D" is thus shown from "R&&D", while the tip carries
// "R&D".
std::wstring ScanItemMarkup(const ScanItem& item) {
    return L"<t:g.block><data name=\"" +
           Escaped(adapter::DoubleAmpersands(SOUI::SStringW(item.name.c_str())).c_str()) + L"\" tip=\"" +
           Escaped(item.name) + L"\" ip=\"" + Escaped(item.ability) + L"\" online=\"" +
           (item.online ? L"1" : L"0") + L"\" offline=\"" + (item.online ? L"0" : L"1") + L"\"/></t:g.block>";
}

std::wstring AddButtonText(const std::wstring& countFormat, const std::wstring& plain, int checked,
                           int total) {
    if (checked <= 0) return plain;
    // Filled without a printf-style formatter: a translation brings no
    // conversions of its own.
    std::wstring text = countFormat;
    // Each round fills the first "%d" left, so checked comes before total: "OK to add(%d/%d)" with
    // 2 and 5 becomes "OK to add(2/5)". A format with fewer places just ends the loop early.
    for (int n : {checked, total}) {
        const size_t at = text.find(L"%d");
        if (at == std::wstring::npos) break;
        text.replace(at, 2, std::to_wstring(n));
    }
    return text;
}

// A control named in a view must also be listed here: the dialog walks this list, so one that is
// missing would be neither shown nor hidden.
const std::vector<const wchar_t*>& ScanPanelControls() {
    static const std::vector<const wchar_t*> controls = {L"scan_printer_panel",
                                                         L"add_printer_panel",
                                                         L"none_printer_panel",
                                                         L"btn_cancel",
                                                         L"btn_rescan",
                                                         L"btn_none_cancel",
                                                         L"btn_add"};
    return controls;
}

ScanPanelView ScanPanelViewOf(int state) {
    switch (state) {
        case kScanNothing:
            return {{L"none_printer_panel", L"btn_rescan", L"btn_none_cancel"},
                    L"skin_close_gray",
                    L"#666666",
                    L"skin_logo18"};
        case kScanFound:
            return {{L"add_printer_panel", L"btn_add"}, L"skin_close_gray", L"#666666", L"skin_logo18"};
        default:
            return {{L"scan_printer_panel", L"btn_cancel"}, L"skin_close", L"#ffffff", L"skin_logo18_white"};
    }
}

ScanNothingView ScanNothingViewOf(const std::vector<LocalPrinterPtr>& locals,
                                  const std::vector<ScanItem>& offered) {
    // Null entries are ignored, as in ScanItemsOf; otherwise a list of nulls alone would claim
    // that all printers had been added.
    const bool anyPrinter =
        std::any_of(locals.begin(), locals.end(), [](const LocalPrinterPtr& p) { return p != nullptr; });
    if (anyPrinter && offered.empty()) return {L"All printers of this computer have been added", false};
    return {L"No printers were found to add", true};
}

const RouteTable<ScanAction>& ScanRoutes() {
    using A = ScanAction;
    // "btn_ok" closes like the cancel buttons; adding is reached through "btn_add" only.
    static const RouteTable<ScanAction> routes = {
        {kEventCommand, L"btn_close", A::Close},       {kEventCommand, L"btn_cancel", A::Close},
        {kEventCommand, L"btn_none_cancel", A::Close}, {kEventCommand, L"btn_ok", A::Close},
        {kEventCommand, L"btn_rescan", A::Rescan},     {kEventCommand, L"btn_add", A::Add},
        {kEventCommand, L"btn_solution", A::Solution}, {kEventCommand, L"printer_item", A::ItemChecked},
        {kEventCommand, L"retry", A::Retry},
    };
    return routes;
}

std::string ScanHelpPageAddress(const std::string& webHost) {
    if (webHost.empty()) return std::string();
    // Letters, digits, dot, hyphen and colon pass, so a host with a port is accepted. A slash, an
    // "@" or a space gives an empty address, which keeps the setting from adding a path or user
    // part of its own.
    for (char c : webHost) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == ':';
        if (!ok) return std::string();
    }
    return "https://" + webHost + "/dayin/help_a/111.html";
}

AddOutcome AddOutcomeOf(int replyCode, bool ok) {
    // Tested before ok, so a device that exists already is reported as such even when the request
    // counts as failed. Code 0 with ok false is still Failed.
    if (replyCode == kReplyDeviceExists) return AddOutcome::AlreadyAdded;
    if (replyCode != 0 || !ok) return AddOutcome::Failed;
    return AddOutcome::Added;
}

AddResultEffect TakeAddReply(AddRunState& run, const _HostPrinterInfo& request,
                             const ResObjStruct<_HostPrinterInfo>& reply, bool ok) {
    AddResultEffect effect;
    effect.code = reply.ret;
    effect.outcome = AddOutcomeOf(reply.ret, ok);
    // Other outcomes leave run untouched: replies 0, 30002 and 0, all with ok true, end with added
    // at 2 and lastSn from the third request.
    if (effect.outcome != AddOutcome::Added) return effect;
    ++run.added;
    run.lastSn = request.equipmentSn.c_str();
    effect.record = reply.data;
    // The request's options replace those of the reply, and parsing has to follow, since it
    // derives the capabilities from the options in the record.
    effect.record.printEquipmentOptionsList = request.printEquipmentOptionsList;
    effect.record.ParsePrinterOptions();
    return effect;
}
