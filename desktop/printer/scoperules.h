// The rules of the printer-scope dialog (CPrinterScopeDlg, scopedlg.h),
// without a window: its routes, the radio button of each scope, the window
// height of each scope, the rows the member tree shows for a search, and
// the scope request built from the members' marks.
//
// Members are identified by their sign-on user id ("ssoUserId") both ways:
// the service lists the allowed users by that id (which marks "permitted"
// when the members are loaded) and the request sends the same id back.  Ids
// stay 64-bit throughout; a tree item carries the position of its record
// (department and member index), never an id cut to the item's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/records/enterpriserecords.h"
#include "desktop/window/routetable.h"
#include "platform/soui/core/sdef.h"

enum class ScopeAction { Close, Apply, Radio, TreeCheck, CompanyCheck, Search };
const RouteTable<ScopeAction>& ScopeRoutes();

// The radio buttons, in scope order (USE_SCOPE_ALL, _COMPANY, _DESIGNATED).
const wchar_t* ScopeRadioName(PrinterUseScope scope);
// The scope of a radio button's name; false for another control.
bool ScopeOfRadio(const std::wstring& name, PrinterUseScope* scope);
// The radio button checked at opening for a printer's useScope: the one of
// "4", "2" or "3", none (null) for any other text (the layout's default
// stays checked, the dialog still opens on the designated members).
const wchar_t* OpeningRadioOf(const SOUI::SStringW& useScope);

// The window's height in dp: the member panel shows only for the
// designated members.
constexpr int kScopeWidthDp = 470;
int ScopeHeightDp(PrinterUseScope scope);

// One row of the member tree: a department (member < 0) or one of its
// members, in tree order.
struct ScopeRow {
    size_t department = 0;
    int member = -1;
    bool checked = false;  // members only
    bool locked = false;   // an administrator: always checked
};
// The rows a search text shows (a plain, case-sensitive substring test;
// empty matches all): a department whose name matches shows all its
// members; another shows only its matching members and is left out when
// none match.  Members are checked when permitted; administrators are
// checked and locked.
std::vector<ScopeRow> ScopeRowsOf(const ArrayStruct<_department>& departments, const std::wstring& search);
bool IsScopeAdmin(const _employee_information& member);

// A member's position as a tree item's data, and back.  The data of a
// department row is kScopeDepartmentData.
constexpr SOUI::LPARAM kScopeDepartmentData = -1;
SOUI::LPARAM ScopeItemData(size_t department, size_t member);
bool ScopeItemPosition(SOUI::LPARAM data, size_t* department, size_t* member);

// The request of OK: the printer, the scope's text and, for the designated
// members only, the user id of every permitted member (administrators
// included), each id once, in department and list order.
device_users_permit ScopeRequestOf(int64_t printerId, PrinterUseScope scope,
                                   const ArrayStruct<_department>& departments);
