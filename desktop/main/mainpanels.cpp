/*
 * Decides from records, the account role and plain values what the account, printer, queue and
 * advert parts show, and keeps no state of its own between calls. RoleOf comes first in the chain,
 * since its result feeds the printer detail, scope, more-menu and left-bar rules. For the queue,
 * QueueWithReportedOutcomes merges a fetched list with outcomes stored by the caller and prunes
 * that store, while ViewOfQueueSelection works from counts alone. Web addresses join a host from
 * the build settings to a path, except the advert link, which is passed on whole or dropped.
 */
#include "desktop/main/mainpanels.h"

#include <charconv>

#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "usersystem/loginutil.h"

AccountRole RoleOf(bool signedIn, bool companyUser, const std::string& roleName) {
    // Without a sign-in the role is Personal whatever the other arguments hold, so a leftover
    // company flag can't select an enterprise view.
    if (!signedIn || !companyUser) return AccountRole::Personal;
    // The match is exact: "Admin" or an empty role name gives EnterpriseMember, the role with
    // fewer rights.
    return roleName == "admin" ? AccountRole::EnterpriseAdmin : AccountRole::EnterpriseMember;
}

std::wstring ShownUserName(const std::string& nicknameUtf8, const std::string& userNameUtf8) {
    const std::wstring name = Utf8ToWide(nicknameUtf8.empty() ? userNameUtf8 : nicknameUtf8);
    std::wstring out;
    out.reserve(name.size());
    for (wchar_t c : name) {
        out.push_back(c);
        // "A&B" becomes "A&&B". The reserved size covers the name without doubling, and the string
        // grows when more is needed.
        if (c == L'&') out.push_back(L'&');
    }
    return out;
}

std::wstring UserIdLine(const std::string& userId) {
    return userId.empty() ? std::wstring() : L"ID:" + Utf8ToWide(userId);
}

bool LeftBarHasShareEntry(AccountRole role) {
    return role == AccountRole::Personal;
}

PrinterDetailView ViewOfPrinterDetail(const _HostPrinterInfo& p, AccountRole role) {
    PrinterDetailView v;
    const bool enterprise = role != AccountRole::Personal;
    v.joined = p.equipmentFrom == L"1";
    // A joined printer swaps these five panels for fromPanel, so the two groups are not shown
    // together.
    v.devPanel = v.ipPanel = v.scopePanel = v.qrcodePanel = v.fastCodePanel = !v.joined;
    v.sharePanel = !v.joined && !enterprise;
    v.fromPanel = v.joined;
    // An equipmentFrom other than "0", "1" or "2", such as an empty one, gets the panels of an
    // unjoined printer but not this one.
    v.exceptionPanel = p.equipmentFrom.CompareNoCase(L"0") == 0 || p.equipmentFrom.CompareNoCase(L"2") == 0;
    v.editable = role != AccountRole::EnterpriseMember;
    v.settingsEnabled = v.editable && !v.joined;
    // Narrower than settingsEnabled: a personal account may open the settings of its own printer,
    // yet it sees the scope panel with the scope control disabled.
    v.scopeEnabled = !v.joined && role == AccountRole::EnterpriseAdmin;
    v.alarmText = p.IsAlarmEnabled() ? L"Exception reminder enabled" : L"Exception reminder not enabled";
    v.alarmTip = enterprise
                     ? L"Send SMS reminder when the printer is abnormal"
                     : L"When the printer is abnormal, the official account is pushed to send the message";
    return v;
}

const wchar_t* ScopeTextOf(const _HostPrinterInfo& p, AccountRole role) {
    // Enterprise roles return inside the switch, and an admin's unknown useScope falls back to
    // "-". Personal leaves the switch for the last line, where qrStatus decides and useScope plays
    // no part.
    switch (role) {
        case AccountRole::EnterpriseMember:
            return L"-";
        case AccountRole::EnterpriseAdmin:
            if (p.useScope == L"3") return L"The specified member";
            if (p.useScope == L"4") return L"Unlimited";
            if (p.useScope == L"2") return L"Full use";
            return L"-";
        case AccountRole::Personal:
            break;
    }
    return p.qrStatus == L"enabled" ? L"Scan code sharing" : L"I use";
}

MoreMenu MoreMenuFor(const _HostPrinterInfo& p, AccountRole role) {
    MoreMenu m;
    m.allowed = role != AccountRole::EnterpriseMember;
    const bool joined = p.equipmentFrom == L"1";
    // At most one of the two items is set: delete for an unjoined printer, unbind for a joined
    // one, and neither for an enterprise member.
    m.deleteItem = m.allowed && !joined;
    m.unbindItem = m.allowed && joined;
    return m;
}

namespace {

std::wstring TrimSpaces(const std::wstring& s) {
    const size_t first = s.find_first_not_of(L' ');
    if (first == std::wstring::npos) return std::wstring();
    // For "  ab " first is 2 and the last non-space is 3, so the length is 3 - 2 + 1 = 2. The
    // search for the last one can't fail here, because the check above found a non-space. Tabs and
    // other white space stay.
    return s.substr(first, s.find_last_not_of(L' ') - first + 1);
}

}  // namespace

// current is compared as it stands, without trimming. *alias is written for Rename alone, so the
// caller must not read it after another outcome; a null alias is accepted.
RenameOutcome DecideRename(const std::wstring& typed, const std::wstring& current, std::wstring* alias) {
    const std::wstring name = TrimSpaces(typed);
    if (name.empty()) return RenameOutcome::Refused;
    if (name == current) return RenameOutcome::Unchanged;
    if (alias) *alias = name;
    return RenameOutcome::Rename;
}

SOUI::SStringW ShownPrinterName(const _HostPrinterInfo& p) {
    return p.equipmentAlias.IsEmpty() ? p.equipmentName : p.equipmentAlias;
}

int CountOnline(const std::vector<_HostPrinterInfo>& printers) {
    int n = 0;
    for (const auto& p : printers) n += p.equipmentStatus == L"online" ? 1 : 0;
    return n;
}

QueueSelectionView ViewOfQueueSelection(size_t rows, size_t selected, size_t excluded) {
    QueueSelectionView v;
    v.batchBar = selected > 0;
    // Excluded rows can't be selected, so they count as covered: with 5 rows and 2 excluded, 3
    // selected rows check the box. This needs the two counts not to overlap. Without the first
    // test, a queue of nothing but excluded rows, or an empty one, would look fully selected.
    v.allChecked = selected > 0 && selected + excluded == rows;
    return v;
}

const wchar_t* ReprintRefusal(const _PrintInfo& job, const std::wstring& signedInUserId) {
    if (job.IsTraceless()) return L"Traceless printing, reprinting is not supported";
    // A job without an order number passes whoever owns it. The traceless test stands first, so a
    // job that meets both conditions gets the traceless text.
    if (!job.orderNo.IsEmpty() && job.userId.str() != signedInUserId)
        return L"Please contact the merchant for operation";
    return nullptr;
}

ArrayStruct<_PrintInfo> QueueWithReportedOutcomes(const ArrayStruct<_PrintInfo>& listed,
                                                  std::map<SOUI::SStringW, ReportedOutcome>* reported) {
    ArrayStruct<_PrintInfo> shown;
    // Collects the outcomes that are still needed. A reported job that is missing from the list,
    // or listed with a final status, isn't copied here and is thereby forgotten at the swap.
    std::map<SOUI::SStringW, ReportedOutcome> pending;
    for (const _PrintInfo& job : listed) {
        const auto it = reported->find(job.printNo);
        const bool stale = job.status == L"0" || job.status == L"1";
        if (it == reported->end() || !stale) {
            shown.push_back(job);
            continue;
        }
        // Comes before the printed job is skipped, because the next list may be just as old and
        // would bring its row back. With A reported "2" and B reported "3", a list showing both as
        // "1" yields B alone, as failed, and both stay pending.
        pending.insert(*it);
        if (it->second.status == L"2") continue;
        shown.push_back(job);
        shown.back().status = it->second.status;
        shown.back().statusDesc = it->second.statusDesc;
    }
    reported->swap(pending);
    return shown;
}

LogoutQuestion LogoutQuestionFor(int runningHostJobs) {
    if (runningHostJobs > 0)
        return {
            L"There is currently a print job in progress. If you exit the account, the print job will be "
            L"aborted. Are you sure to exit?",
            L"Exit and terminate the print job"};
    return {L"Exit the account, unable to print remotely", L"Quit"};
}

std::string MenuPageOf(int command, bool enterprise) {
    // The host is read from the build settings at each call, and path has to begin with a slash.
    const auto page = [](const char* hostKey, const char* path) {
        return "https://" + BuildSettings::Get(hostKey) + path;
    };
    switch (command) {
        case kUserCmdCenter:
            return enterprise ? page("enterpriseHost", "/work/home") : page("accountHost", "/userCenter");
        case kUserCmdWeb:
            return enterprise ? page("enterpriseHost", "/work/printer?") : page("webHost", "/");
        case kSettingCmdContact:
            return page("webHost", "/service/contact");
        case kSettingCmdGuide:
            return page("webHost", "/dayin/help");
        default:
            return {};
    }
}

std::string FeedbackPageOf(const WebPageParams& installation, const std::wstring& version) {
    // Text is converted to UTF-8 before encoding, and the separators are added outside this helper
    // so that they stay unencoded.
    const auto value = [](const std::wstring& text) { return UrlEncode(WideToUtf8(text)); };
    return "https://" + BuildSettings::Get("webHost") + "/feedback?agent=" + value(installation.agent) +
           "&md=menu&productname=" + value(installation.productName) + "&productversion=" + value(version) +
           "&uuid=" + value(installation.uuid);
}

std::string HelpPageOf(const std::wstring& control) {
    // The install page lies on the cloud print site, the help pages on the
    // maker's site; both are the web host here.
    static const struct {
        const wchar_t* control;
        const char* path;
    } kPages[] = {
        {L"btn_solution", "/dayin/help_a/111.html"},
        {L"btn_how_add", "/install"},
        {L"btn_how_print", "/dayin/help_a/112.html"},
        {L"btn_how_share", "/dayin/help_p3319.html"},
    };
    for (const auto& page : kPages)
        if (control == page.control) return "https://" + BuildSettings::Get("webHost") + page.path;
    return {};
}

bool IsAdvertDue(int showType, const std::wstring& lastShownMs, int64_t nowMs) {
    const std::string text = WideToUtf8(lastShownMs);
    int64_t shown = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), shown);
    // from_chars accepts no leading space or plus sign and reports a number beyond int64 as an
    // error. The end check turns down trailing characters, as in "123x".
    const bool never = text.empty() || ec != std::errc() || end != text.data() + text.size();
    if (showType == 2) return never;
    // With nowMs 200000000 the limit is 113600000: a show at 113599999 is due again, one at
    // exactly 113600000 is not. A stored time later than nowMs isn't due either.
    if (showType == 3) {
        // nowMs - shown > kAdvertRepeatMs without overflow for any stored
        // number (nowMs is a clock reading, far from the int64 limits).
        return never || shown < nowMs - kAdvertRepeatMs;
    }
    return true;
}

std::string AdvertPageOf(const std::wstring& hyperLink) {
    const std::string url = WideToUtf8(hyperLink);
    return IsCloudPage(url) ? url : std::string();
}
