// Enterprise directory and scope records: a department with its members
// (_department), a member (_employee_information), and the request that
// limits a printer to members of the enterprise (device_users_permit).
#pragma once

#include <cstdint>

#include "common/jsonstruct.h"
#include "platform/soui/core/sstring.h"

class _employee_information : public CJsonObject {
public:
    ZARIX_RECORD(_employee_information)

    void SetProperties() override {
        AddProperty("departmentId", JSON_FIELD_INT64, &departmentId);
        AddProperty("id", JSON_FIELD_INT64, &id);
        AddProperty("departmentName", JSON_FIELD_SSTRING, &departmentName);
        AddProperty("email", JSON_FIELD_SSTRING, &email);
        AddProperty("nickName", JSON_FIELD_SSTRING, &nickName);
        AddProperty("position", JSON_FIELD_SSTRING, &position);
        AddProperty("ssoUserId", JSON_FIELD_INT64, &ssoUserId);
        AddProperty("status", JSON_FIELD_INT, &status);
        AddProperty("tel", JSON_FIELD_SSTRING, &tel);
        AddProperty("permitted", JSON_FIELD_BOOL, &permitted);
        AddProperty("roleName", JSON_FIELD_SSTRING, &roleName);
    }

    int64_t departmentId = 0;
    int64_t id = 0;  // member id
    SOUI::SStringW departmentName;
    SOUI::SStringW email;
    SOUI::SStringW nickName;
    SOUI::SStringW position;  // a text here, a number in _department
    int64_t ssoUserId = 0;
    int32_t status = 0;
    SOUI::SStringW tel;
    bool permitted = false;  // chosen for the printer being edited
    SOUI::SStringW roleName;
};

class _department : public CJsonObject {
public:
    ZARIX_RECORD(_department)

    void SetProperties() override {
        AddProperty("enterpriseId", JSON_FIELD_INT64, &enterpriseId);
        AddProperty("id", JSON_FIELD_INT64, &id);
        AddProperty("name", JSON_FIELD_SSTRING, &name);
        AddProperty("position", JSON_FIELD_INT, &position);
        AddProperty("userList", JSON_FIELD_ARRAY, &userList);
    }

    int64_t enterpriseId = 0;
    int64_t id = 0;
    SOUI::SStringW name;
    int32_t position = 0;
    ArrayStruct<_employee_information> userList;
};

// The three scopes of use a printer can have within an enterprise.
enum PrinterUseScope : int {
    USE_SCOPE_ALL = 0,         // "4": no limit
    USE_SCOPE_COMPANY = 1,     // "2": every member of the enterprise
    USE_SCOPE_DESIGNATED = 2,  // "3": the members in userIdList
};

// The useScope text of a scope, and the scope a useScope text selects: "4"
// all, "2" the enterprise, anything else designated members.
const wchar_t* UseScopeText(PrinterUseScope scope);
PrinterUseScope UseScopeFromText(const SOUI::SStringW& text);

class device_users_permit : public CJsonObject {
public:
    ZARIX_RECORD(device_users_permit)

    void SetProperties() override {
        AddProperty("userIdList", JSON_FIELD_ARRAY, &userIdList);
        AddProperty("equipmentId", JSON_FIELD_INT64, &equipmentId);
        AddProperty("useScope", JSON_FIELD_SSTRING, &useScope);
    }

    // Members allowed; filled only for the designated-members scope.  An
    // empty list is written as null.
    ArrayStruct<CJsonBaseObj<int64_t, JSON_FIELD_INT64>> userIdList;
    int64_t equipmentId = 0;  // the printer's cloud id
    SOUI::SStringW useScope;  // UseScopeText
};
