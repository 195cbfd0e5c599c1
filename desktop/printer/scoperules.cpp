/*
 * Holds the decisions of the printer-scope dialog as plain functions over records, keeping no
 * state but one constant route table. ScopeRowsOf turns the departments and a search text into
 * tree rows, ScopeItemData packs a member's position for its tree item, and ScopeItemPosition
 * unpacks it again. The permitted marks stay in the caller's department list, and ScopeRequestOf
 * reads that whole list, so members hidden by a search still count in the request.
 */
#include "desktop/printer/scoperules.h"

#include <algorithm>

namespace {

constexpr int kEventTreeCheck = 15003;
constexpr int kEventManualCheck = 15034;
constexpr int kEventEditNotify = 16000;

// Department and member indexes packed into one item data value: the
// member index in the low 32 bits.  Both stay far below 2^31.
constexpr int kMemberBits = 32;

bool Contains(const SOUI::SStringW& text, const std::wstring& search) {
    return search.empty() || text.str().find(search) != std::wstring::npos;
}

}  // namespace

const RouteTable<ScopeAction>& ScopeRoutes() {
    using A = ScopeAction;
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid.
    static const RouteTable<A> routes = {
        {kEventCommand, L"btn_close", A::Close},
        {kEventCommand, L"btn_cancel", A::Close},
        {kEventCommand, L"btn_ok", A::Apply},
        {kEventStateChanged, L"radioAll", A::Radio},
        {kEventStateChanged, L"radio_company_all", A::Radio},
        {kEventStateChanged, L"radio_range", A::Radio},
        {kEventTreeCheck, L"company_tree", A::TreeCheck},
        {kEventManualCheck, L"company_check", A::CompanyCheck},
        {kEventEditNotify, L"search_edit", A::Search},
    };
    return routes;
}

const wchar_t* ScopeRadioName(PrinterUseScope scope) {
    switch (scope) {
        case USE_SCOPE_ALL:
            return L"radioAll";
        case USE_SCOPE_COMPANY:
            return L"radio_company_all";
        default:
            return L"radio_range";
    }
}

bool ScopeOfRadio(const std::wstring& name, PrinterUseScope* scope) {
    // Asks ScopeRadioName for each scope, so the control names stand in one place only. *scope is
    // left untouched when no name matches.
    for (PrinterUseScope s : {USE_SCOPE_ALL, USE_SCOPE_COMPANY, USE_SCOPE_DESIGNATED}) {
        if (name == ScopeRadioName(s)) {
            *scope = s;
            return true;
        }
    }
    return false;
}

const wchar_t* OpeningRadioOf(const SOUI::SStringW& useScope) {
    for (PrinterUseScope s : {USE_SCOPE_ALL, USE_SCOPE_COMPANY, USE_SCOPE_DESIGNATED})
        if (useScope == UseScopeText(s)) return ScopeRadioName(s);
    return nullptr;
}

int ScopeHeightDp(PrinterUseScope scope) {
    return scope == USE_SCOPE_DESIGNATED ? 533 : 410;
}

bool IsScopeAdmin(const _employee_information& member) {
    return member.roleName == L"admin";
}

std::vector<ScopeRow> ScopeRowsOf(const ArrayStruct<_department>& departments, const std::wstring& search) {
    std::vector<ScopeRow> rows;
    for (size_t d = 0; d < departments.size(); ++d) {
        const _department& department = departments[d];
        const bool wholeDepartment = Contains(department.name, search);
        bool departmentShown = false;
        for (size_t m = 0; m < department.userList.size(); ++m) {
            const _employee_information& member = department.userList[m];
            if (!wholeDepartment && !Contains(member.nickName, search)) continue;
            // The department's row waits for its first matching member, so a department without a
            // hit leaves no empty row. With the search "Li", a department "Sales" holding "Lina"
            // and "Tom" gives two rows: Sales, then Lina.
            if (!departmentShown) {
                rows.push_back(ScopeRow{d, -1, false, false});
                departmentShown = true;
            }
            const bool admin = IsScopeAdmin(member);
            // m counts in the full userList, not among the rows shown, so the position stays right
            // while a search filters the tree.
            rows.push_back(ScopeRow{d, static_cast<int>(m), admin || member.permitted, admin});
        }
        // A matching department without members still shows.
        if (wholeDepartment && !departmentShown) rows.push_back(ScopeRow{d, -1, false, false});
    }
    return rows;
}

SOUI::LPARAM ScopeItemData(size_t department, size_t member) {
    // Department 2, member 5 becomes 0x200000005. Cutting the member to 32 bits keeps it from
    // spilling into the department's half.
    return static_cast<SOUI::LPARAM>((static_cast<uint64_t>(department) << kMemberBits) |
                                     static_cast<uint32_t>(member));
}

bool ScopeItemPosition(SOUI::LPARAM data, size_t* department, size_t* member) {
    // Department rows carry -1, so any negative value is refused before the outputs are written.
    if (data < 0) return false;
    const auto bits = static_cast<uint64_t>(data);
    *department = static_cast<size_t>(bits >> kMemberBits);
    *member = static_cast<size_t>(bits & 0xFFFFFFFFu);
    return true;
}

device_users_permit ScopeRequestOf(int64_t printerId, PrinterUseScope scope,
                                   const ArrayStruct<_department>& departments) {
    device_users_permit request;
    request.equipmentId = printerId;
    request.useScope = UseScopeText(scope);
    if (scope != USE_SCOPE_DESIGNATED) return request;
    std::vector<int64_t> ids;
    for (const _department& department : departments) {
        for (const _employee_information& member : department.userList) {
            const bool allowed = member.permitted || IsScopeAdmin(member);
            // A user listed in several departments is sent once. One allowed record is enough: the
            // id drops out only when none of that user's records is allowed, so clearing a mark
            // must reach all of them.
            if (!allowed || std::find(ids.begin(), ids.end(), member.ssoUserId) != ids.end()) continue;
            ids.push_back(member.ssoUserId);
            request.userIdList.push_back(CJsonBaseObj<int64_t, JSON_FIELD_INT64>(member.ssoUserId));
        }
    }
    return request;
}
