/*
 * Reads an enterprise's departments, marks which employees may use one printer, and saves that
 * printer's scope of use. The first task gets the departments, then the id list when the scope is
 * the listed one, and marks employees only once both are in hand. The id list is read as all or
 * nothing, so a partly readable reply never leads to partial marks. Saving is a single call whose
 * reply is passed on whole.
 */
#include "task/companytask.h"

#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <memory>
#include <string>

#include "module/servermodule.h"
#include "platform/soui/core/slog.h"
#include "task/taskreply.h"

namespace {

// The ids of the scope list's "data": a JSON array of integers that fit 64
// bits (null for none); false for anything else (a text, a real, an object).
bool ReadUserIds(const std::string& text, std::vector<int64_t>* ids) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    // The parser can throw as well as return false, for instance on input nested too deeply, so
    // both ways end as an unreadable list.
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject())
            return false;
    } catch (const Json::Exception&) {
        return false;
    }
    // The non-const lookup yields null for a missing member, so a reply without "data" counts as
    // no user listed.
    const Json::Value& data = root["data"];
    if (data.isNull()) return true;  // no user listed
    if (!data.isArray()) return false;
    for (const Json::Value& id : data) {
        // The type is tested first because isInt64 also accepts a real with a whole value, such as
        // 5.0. The range test then refuses unsigned values above 9223372036854775807.
        const bool integer = id.type() == Json::intValue || id.type() == Json::uintValue;
        if (!integer || !id.isInt64()) return false;
        ids->push_back(id.asInt64());
    }
    return true;
}

}  // namespace

bool GetUseScopeUserIds(CServerModule& server, const _HostPrinterInfo& printer, std::vector<int64_t>* ids) {
    ids->clear();
    ResStruct reply;
    int status = 0;
    const std::string text = server.Get(
        CServerModule::ApiUrl(L"/printEquipment/useScopeEquipmentUserList/" + std::to_wstring(printer.id)),
        status);
    // The ids are parsed only after the reply itself is accepted. Parsing may stop midway with
    // some ids already added, hence the clear inside.
    if (!ReplySucceeded(text, status, reply) || !ReadUserIds(text, ids)) {
        ids->clear();
        ZLOG(SOUI::LOG_LEVEL_ERROR, "useScopeEquipmentUserList error:code=%d,response=%s", status,
             text.c_str());
        return false;
    }
    return true;
}

void MarkPermittedUsers(ArrayStruct<_department>* departments, const std::wstring& useScope,
                        const std::vector<int64_t>& allowedIds) {
    const bool listed = useScope == kUseScopeListedUsers;
    for (_department& department : *departments) {
        for (_employee_information& employee : department.userList) {
            // Permission is only ever granted here. With ids 7 and 9 listed, employee 7 becomes
            // permitted, while employee 8 keeps the value it came with.
            if (!listed ||
                std::find(allowedIds.begin(), allowedIds.end(), employee.ssoUserId) != allowedIds.end())
                employee.permitted = true;
        }
    }
}

// ---- CCompanyUserInfoTask ---------------------------------------------------------

CCompanyUserInfoTask::CCompanyUserInfoTask(ITaskSink* sink, const _HostPrinterInfo& printer)
    : CTask(sink, 0), m_printer(printer) {
    SetType(TASK_TYPE_COMPANY_USER_INFO);
}

bool CCompanyUserInfoTask::IsSame(CTask* /*other*/) {
    return true;
}

bool CCompanyUserInfoTask::Run() {
    CServerModule server;
    auto r = CallServer(
        server, [](CServerModule& s, bool& ok, int& status) { return s.GetDepartmentUsers(ok, status); });
    ArrayStruct<_department>& departments = r.reply.data;
    if (!r.Succeeded()) return ReportReply(*this, r, ReplyRule::Answered, &departments);
    std::vector<int64_t> allowed;
    // The second request is made for the listed scope alone. For any other scope the id list stays
    // empty and has no effect on the marking.
    if (m_printer.useScope.str() == kUseScopeListedUsers &&
        !GetUseScopeUserIds(server, m_printer, &allowed)) {
        ReportFailure(*this, TASK_RESULT_FAILED, &departments);
        return false;
    }
    // Marking comes last, so both failure paths above hand over departments that nobody here has
    // altered.
    MarkPermittedUsers(&departments, m_printer.useScope.str(), allowed);
    ReportSuccess(*this, &departments);
    return true;
}

// ---- CCompanySetUserPermitInfoTask ------------------------------------------------

CCompanySetUserPermitInfoTask::CCompanySetUserPermitInfoTask(ITaskSink* sink, const _HostPrinterInfo& printer,
                                                             const device_users_permit& permit)
    : CTask(sink, 0), m_printer(printer), m_permit(permit) {
    SetType(TASK_TYPE_COMPANY_SET_USER_PERMIT);
}

bool CCompanySetUserPermitInfoTask::IsSame(CTask* /*other*/) {
    return true;
}

bool CCompanySetUserPermitInfoTask::Run() {
    auto r = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.SetUseScope(m_printer, m_permit, ok, status);
    });
    return ReportReply(*this, r, ReplyRule::Answered, &r.reply);
}
