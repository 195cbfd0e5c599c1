// CServerModule: margin, watermark, page-number, header and footer
// templates.
#include "common/textencoding.h"
#include "module/servermodule.h"

namespace {

// The path group and the name part of the page-number kinds; false for an
// unknown kind.
bool PageNumGroup(int kind, std::wstring& group, std::wstring& name) {
    // The two parts are joined by the callers, which add the verb: for PAGE_NUM_KIND_HEADER the
    // list path becomes /printPageHeader/findPrintPageHeaderList. A new kind needs a case here and
    // a branch in CheckPageNum.
    switch (kind) {
        case PAGE_NUM_KIND_NUMBER:
            group = L"/printPageNum";
            name = L"PageNum";
            return true;
        case PAGE_NUM_KIND_HEADER:
            group = L"/printPageHeader";
            name = L"PageHeader";
            return true;
        case PAGE_NUM_KIND_FOOTER:
            group = L"/printPageFooter";
            name = L"PageFooter";
            return true;
        default:
            // Neither output is touched here, so callers must test the result before they use
            // group or name.
            return false;
    }
}

}  // namespace

// Each template call logs its own line with the HTTP status and the reply
// text when it fails.

// ---- margins ----------------------------------------------------------------

ResArrayStruct<_HostMarginTemplateInfo> CServerModule::GetHostMarginTemplateList(bool& ok, int& status) {
    return FetchOrLog<ResArrayStruct<_HostMarginTemplateInfo>>(
        Api(REQUEST_GET, L"/printMargin/findPrintMarginList"), ok, status, Rule::CodeZero, "");
}

ResObjStruct<_HostMarginTemplateInfo> CServerModule::GetMarginTemplateById(int64_t id, bool& ok,
                                                                           int& status) {
    // The id ends the path, so template 5 is read from /printMargin/findPrintMargin/5.
    return FetchOrLog<ResObjStruct<_HostMarginTemplateInfo>>(
        Api(REQUEST_GET, L"/printMargin/findPrintMargin/", id), ok, status, Rule::CodeZero,
        "URL_GET_MARGINTEMPLATE_SELECT error");
}

ResBaseStruct<bool, JSON_FIELD_BOOL> CServerModule::DeleteMarginTemplate(int64_t id, bool& ok, int& status) {
    // Deleting is judged by Rule::DataTrue and not by Rule::CodeZero as in the neighbouring calls,
    // because the reply carries a bool that takes part in the result.
    return FetchOrLog<ResBaseStruct<bool, JSON_FIELD_BOOL>>(
        Api(REQUEST_DELETE, L"/printMargin/deletePrintMargin/", id), ok, status, Rule::DataTrue,
        "URL_DELETE_MARGINTEMPLATE_DELETE error");
}

ResStruct CServerModule::UpdateMarginTemplate(_HostMarginTemplateInfo tpl, bool& ok, int& status) {
    // The path holds no id, so the id field in the form is what names the template to change; it
    // must not be excluded as it is in AddMarginTemplate.
    return FetchOrLog<ResStruct>(Api(REQUEST_PUT, L"/printMargin/updatePrintMargin").WithForm(FormOf(tpl)),
                                 ok, status, Rule::CodeZero, "URL_PUT_MARGINTEMPLATE_UPDATE error");
}

ResStruct CServerModule::AddMarginTemplate(_HostMarginTemplateInfo tpl, bool& ok, int& status) {
    // A new template is sent without an id. The key is excluded on the by-value copy, which leaves
    // the caller's object as it was, and it must be done before FormOf builds the text.
    tpl.AddExcludeKey("id");
    return FetchOrLog<ResStruct>(Api(REQUEST_POST, L"/printMargin/addPrintMargin").WithForm(FormOf(tpl)), ok,
                                 status, Rule::CodeZero, "MARGINTEMPLATE_ADD error");
}

// Asks the service about a margin name. The call is judged by Rule::CodeZero, so ok only covers
// the request; the answer about the name is the bool in the returned reply, and the caller needs
// both.
ResBaseStruct<bool, JSON_FIELD_BOOL> CServerModule::CheckMarginTemplateName(
    const _HostMarginTemplateInfo& tpl, bool& ok, int& status) {
    // A separate type is filled because this request uses the keys marginId and marginName, where
    // the template itself keeps its id under "id".
    _HostCheckMarginTemplateInfo check;
    check.marginId = tpl.id;
    check.marginName = tpl.marginName;
    // A template that is not stored yet has no id to send. With id 12 both fields go out; with id
    // 0 only the name does.
    if (tpl.id <= 0) check.AddExcludeKey("marginId");
    return FetchOrLog<ResBaseStruct<bool, JSON_FIELD_BOOL>>(
        Api(REQUEST_POST, L"/printMargin/checkMarginName").WithForm(FormOf(check)), ok, status,
        Rule::CodeZero, "URL_GET_MARGINTEMPLATE_CHECK error");
}

// ---- watermarks ---------------------------------------------------------------

ResArrayStruct<_HostWaterMarkInfo> CServerModule::GetHostWaterMarklateList(const std::wstring& kind, bool& ok,
                                                                           int& status) {
    // The type stands in the query and is encoded, so characters such as & or a space cannot break
    // the address.
    return FetchOrLog<ResArrayStruct<_HostWaterMarkInfo>>(
        Api(REQUEST_GET, L"/printWatermark/findPrintWatermarkList?watermarkType=" + UrlEncodeW(kind)), ok,
        status, Rule::CodeZero, "URL_GET_WATERMARK_LIST error");
}

ResObjStruct<_HostWaterMarkInfo> CServerModule::GetWaterMarkById(int64_t id, bool& ok, int& status) {
    return FetchOrLog<ResObjStruct<_HostWaterMarkInfo>>(
        Api(REQUEST_GET, L"/printWatermark/findPrintWatermark/", id), ok, status, Rule::CodeZero,
        "URL_GET_WATERMARK_SELECT error");
}

ResBaseStruct<bool, JSON_FIELD_BOOL> CServerModule::DeleteWaterMark(int64_t id, bool& ok, int& status) {
    // As with margins, the bool in the reply decides about success through Rule::DataTrue.
    return FetchOrLog<ResBaseStruct<bool, JSON_FIELD_BOOL>>(
        Api(REQUEST_DELETE, L"/printWatermark/deletePrintWatermark/", id), ok, status, Rule::DataTrue,
        "URL_DELETE_WATERMARK_DELETE error");
}

ResStruct CServerModule::UpdateWaterMark(_HostWaterMarkInfo tpl, bool& ok, int& status) {
    // The id stays in the form here, since the path does not say which watermark is meant.
    return FetchOrLog<ResStruct>(
        Api(REQUEST_PUT, L"/printWatermark/updatePrintWatermark").WithForm(FormOf(tpl)), ok, status,
        Rule::CodeZero, "URL_PUT_WATERMARK_UPDATE error");
}

ResStruct CServerModule::AddWaterMark(_HostWaterMarkInfo tpl, bool& ok, int& status) {
    // Excluded on the local copy before the form is built, as in AddMarginTemplate.
    tpl.AddExcludeKey("id");
    return FetchOrLog<ResStruct>(
        Api(REQUEST_POST, L"/printWatermark/addPrintWatermark").WithForm(FormOf(tpl)), ok, status,
        Rule::CodeZero, "URL_POST_WATERMARK_ADD error");
}

ResBaseStruct<bool, JSON_FIELD_BOOL> CServerModule::CheckWaterMarkName(const _HostWaterMarkInfo& tpl,
                                                                       bool& ok, int& status) {
    // The type is sent along with id and name, which the margin check has no counterpart for. The
    // constructor takes them in the order id, name, type.
    _HostCheckWaterMarkInfo check(tpl.id, tpl.watermarkName, tpl.watermarkType);
    // Id 0 or -1 leaves watermarkId out of the form, while id 3 is sent.
    if (tpl.id <= 0) check.AddExcludeKey("watermarkId");
    return FetchOrLog<ResBaseStruct<bool, JSON_FIELD_BOOL>>(
        Api(REQUEST_POST, L"/printWatermark/checkWatermarkName").WithForm(FormOf(check)), ok, status,
        Rule::CodeZero, "URL_GET_WATERMARK_CHECK error");
}

// ---- page numbers, headers, footers ---------------------------------------------
// An unknown kind names no path: the call is refused before sending.

ResArrayStruct<_HostPageNumInfo> CServerModule::GetHostPageNumIList(int kind, bool& ok, int& status) {
    std::wstring group, name;
    Call call;
    // PAGE_NUM_KIND_NUMBER gives /printPageNum/findPrintPageNumList. For an unknown kind the call
    // keeps its empty address and still goes to FetchOrLog, so the refusal is reported in the same
    // way as other failures.
    if (PageNumGroup(kind, group, name)) call = Api(REQUEST_GET, group + L"/findPrint" + name + L"List");
    return FetchOrLog<ResArrayStruct<_HostPageNumInfo>>(call, ok, status, Rule::CodeZero,
                                                        "GetHostPageNumIList error", kind);
}

ResObjStruct<_HostPageNumInfo> CServerModule::GetPageNumById(int64_t id, int kind, bool& ok, int& status) {
    std::wstring group, name;
    Call call;
    // The closing slash sets this path apart from the list path: footer 5 is read from
    // /printPageFooter/findPrintPageFooter/5.
    if (PageNumGroup(kind, group, name)) call = Api(REQUEST_GET, group + L"/findPrint" + name + L"/", id);
    return FetchOrLog<ResObjStruct<_HostPageNumInfo>>(call, ok, status, Rule::CodeZero,
                                                      "GetPageNumById error", kind);
}

ResBaseStruct<bool, JSON_FIELD_BOOL> CServerModule::DeletePageNum(int64_t id, int kind, bool& ok,
                                                                  int& status) {
    std::wstring group, name;
    Call call;
    // Ids are looked up within the group of their kind, so a wrong but known kind would address a
    // template of another group.
    if (PageNumGroup(kind, group, name))
        call = Api(REQUEST_DELETE, group + L"/deletePrint" + name + L"/", id);
    return FetchOrLog<ResBaseStruct<bool, JSON_FIELD_BOOL>>(call, ok, status, Rule::DataTrue,
                                                            "DeletePageNum error", kind);
}

ResStruct CServerModule::AddPageNum(_HostPageNumInfo tpl, int kind, bool& ok, int& status) {
    std::wstring group, name;
    Call call;
    // This has to come before FormOf below, which reads the exclusions when it builds the form.
    // The copy is local, so the caller's template keeps its id key.
    tpl.AddExcludeKey("id");
    if (PageNumGroup(kind, group, name))
        call = Api(REQUEST_POST, group + L"/addPrint" + name).WithForm(FormOf(tpl));
    return FetchOrLog<ResStruct>(call, ok, status, Rule::CodeZero, "AddPageNum error", kind);
}

ResStruct CServerModule::UpdatePageNum(_HostPageNumInfo tpl, int kind, bool& ok, int& status) {
    std::wstring group, name;
    Call call;
    // The id remains in the form because the path names only the group, not the template.
    if (PageNumGroup(kind, group, name))
        call = Api(REQUEST_PUT, group + L"/updatePrint" + name).WithForm(FormOf(tpl));
    return FetchOrLog<ResStruct>(call, ok, status, Rule::CodeZero, "UpdatePageNum error");
}

// Asks about the name of a page number, header or footer template. One check type serves all three
// kinds, so the method fills the pair of fields for the given kind and then limits the form to
// those keys.
ResBaseStruct<bool, JSON_FIELD_BOOL> CServerModule::CheckPageNum(const _HostPageNumInfo& tpl, int kind,
                                                                 bool& ok, int& status) {
    std::wstring group, name;
    Call call;
    if (PageNumGroup(kind, group, name)) {
        _HostCeckPageNumInfo check;
        std::string idKey, nameKey;
        // The field names differ by kind, and so do the name members read from the template; the
        // id comes from the same member in each branch.
        if (kind == PAGE_NUM_KIND_NUMBER) {
            check.pageNumId = tpl.id;
            check.pageNumName = tpl.pageNumName;
            idKey = "pageNumId";
            nameKey = "pageNumName";
        } else if (kind == PAGE_NUM_KIND_HEADER) {
            check.pageHeaderId = tpl.id;
            check.pageHeaderName = tpl.pageHeaderName;
            idKey = "pageHeaderId";
            nameKey = "pageHeaderName";
        } else {
            // Only the footer kind can get here, because PageNumGroup has already turned unknown
            // kinds away. A kind added there without a branch here would be sent with footer
            // fields.
            check.pageFooterId = tpl.id;
            check.pageFooterName = tpl.pageFooterName;
            idKey = "pageFooterId";
            nameKey = "pageFooterName";
        }
        // Keys are listed for inclusion here, not excluded as in the other checks, so the unused
        // fields of the other two kinds stay out of the form.
        check.AddIncludeKey(nameKey);
        // For a header with id 8 the form holds pageHeaderName and pageHeaderId; with id 0 it
        // holds only the name.
        if (tpl.id > 0) check.AddIncludeKey(idKey);
        // The pieces for a page number join to /printPageNum/checkPageNumName. The included keys
        // must be set by now, since FormOf reads them at this point.
        call = Api(REQUEST_POST, group + L"/check" + name + L"Name").WithForm(FormOf(check));
    }
    // Reached for unknown kinds too, with an empty call. As ok is judged by Rule::CodeZero, the
    // answer about the name has to be read from the bool in the reply.
    return FetchOrLog<ResBaseStruct<bool, JSON_FIELD_BOOL>>(call, ok, status, Rule::CodeZero,
                                                            "CheckPageNum error", kind);
}
