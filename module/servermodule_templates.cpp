// CServerModule: margin, watermark, page-number, header and footer
// templates.
#include "common/textencoding.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"

namespace {

using BoolReply = ResBaseStruct<bool, JSON_FIELD_BOOL>;

std::wstring IdText(int64_t id) {
    return std::to_wstring(id);
}

// A delete or name check: code 0 and, for deletes, "data" true.
BoolReply NewBoolReply() {
    BoolReply reply;
    reply.data = false;
    return reply;
}

// The path group and the name part of the page-number kinds; false for an
// unknown kind.
bool PageNumGroup(int kind, std::wstring& group, std::wstring& name) {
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
            return false;
    }
}

}  // namespace

// ---- margins ----------------------------------------------------------------

ResArrayStruct<_HostMarginTemplateInfo> CServerModule::GetHostMarginTemplateList(bool& ok, int& status) {
    ok = false;
    ResArrayStruct<_HostMarginTemplateInfo> reply;
    const std::string text = Get(ApiUrl(L"/printMargin/findPrintMarginList"), status);
    ok = ReplySucceeded(text, status, reply);
    if (!ok) ZLOG(SOUI::LOG_LEVEL_ERROR, "code=%d,response=%s", status, text.c_str());
    return reply;
}

ResObjStruct<_HostMarginTemplateInfo> CServerModule::GetMarginTemplateById(int64_t id, bool& ok,
                                                                           int& status) {
    ok = false;
    ResObjStruct<_HostMarginTemplateInfo> reply;
    const std::string text = Get(ApiUrl(L"/printMargin/findPrintMargin/" + IdText(id)), status);
    ok = ReplySucceeded(text, status, reply);
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "URL_GET_MARGINTEMPLATE_SELECT error:code=%d,response=%s", status,
             text.c_str());
    return reply;
}

ResBaseStruct<bool, JSON_FIELD_BOOL> CServerModule::DeleteMarginTemplate(int64_t id, bool& ok, int& status) {
    ok = false;
    BoolReply reply = NewBoolReply();
    const std::string text =
        Delete(ApiUrl(L"/printMargin/deletePrintMargin/" + IdText(id)), status, "", kFormContentType);
    ok = ReplySucceeded(text, status, reply) && reply.data;
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "URL_DELETE_MARGINTEMPLATE_DELETE error:code=%d,response=%s", status,
             text.c_str());
    return reply;
}

ResStruct CServerModule::UpdateMarginTemplate(_HostMarginTemplateInfo tpl, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    const std::string text =
        Put(ApiUrl(L"/printMargin/updatePrintMargin"), FormOf(tpl), status, kFormContentType);
    ok = ReplySucceeded(text, status, reply);
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "URL_PUT_MARGINTEMPLATE_UPDATE error:code=%d,response=%s", status,
             text.c_str());
    return reply;
}

ResStruct CServerModule::AddMarginTemplate(_HostMarginTemplateInfo tpl, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    tpl.AddExcludeKey("id");
    const std::string text =
        Post(ApiUrl(L"/printMargin/addPrintMargin"), FormOf(tpl), status, kFormContentType);
    ok = ReplySucceeded(text, status, reply);
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "MARGINTEMPLATE_ADD error:code=%d,response=%s", status, text.c_str());
    return reply;
}

ResBaseStruct<bool, JSON_FIELD_BOOL> CServerModule::CheckMarginTemplateName(
    const _HostMarginTemplateInfo& tpl, bool& ok, int& status) {
    ok = false;
    BoolReply reply = NewBoolReply();
    _HostCheckMarginTemplateInfo check;
    check.marginId = tpl.id;
    check.marginName = tpl.marginName;
    if (tpl.id <= 0) check.AddExcludeKey("marginId");
    const std::string text =
        Post(ApiUrl(L"/printMargin/checkMarginName"), FormOf(check), status, kFormContentType);
    ok = ReplySucceeded(text, status, reply);
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "URL_GET_MARGINTEMPLATE_CHECK error:code=%d,response=%s", status,
             text.c_str());
    return reply;
}

// ---- watermarks ---------------------------------------------------------------

ResArrayStruct<_HostWaterMarkInfo> CServerModule::GetHostWaterMarklateList(const std::wstring& kind, bool& ok,
                                                                           int& status) {
    ok = false;
    ResArrayStruct<_HostWaterMarkInfo> reply;
    const std::string text =
        Get(ApiUrl(L"/printWatermark/findPrintWatermarkList?watermarkType=" + UrlEncodeW(kind)), status);
    ok = ReplySucceeded(text, status, reply);
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "URL_GET_WATERMARK_LIST error:code=%d,response=%s", status, text.c_str());
    return reply;
}

ResObjStruct<_HostWaterMarkInfo> CServerModule::GetWaterMarkById(int64_t id, bool& ok, int& status) {
    ok = false;
    ResObjStruct<_HostWaterMarkInfo> reply;
    const std::string text = Get(ApiUrl(L"/printWatermark/findPrintWatermark/" + IdText(id)), status);
    ok = ReplySucceeded(text, status, reply);
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "URL_GET_WATERMARK_SELECT error:code=%d,response=%s", status,
             text.c_str());
    return reply;
}

ResBaseStruct<bool, JSON_FIELD_BOOL> CServerModule::DeleteWaterMark(int64_t id, bool& ok, int& status) {
    ok = false;
    BoolReply reply = NewBoolReply();
    const std::string text =
        Delete(ApiUrl(L"/printWatermark/deletePrintWatermark/" + IdText(id)), status, "", kFormContentType);
    ok = ReplySucceeded(text, status, reply) && reply.data;
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "URL_DELETE_WATERMARK_DELETE error:code=%d,response=%s", status,
             text.c_str());
    return reply;
}

ResStruct CServerModule::UpdateWaterMark(_HostWaterMarkInfo tpl, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    const std::string text =
        Put(ApiUrl(L"/printWatermark/updatePrintWatermark"), FormOf(tpl), status, kFormContentType);
    ok = ReplySucceeded(text, status, reply);
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "URL_PUT_WATERMARK_UPDATE error:code=%d,response=%s", status,
             text.c_str());
    return reply;
}

ResStruct CServerModule::AddWaterMark(_HostWaterMarkInfo tpl, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    tpl.AddExcludeKey("id");
    const std::string text =
        Post(ApiUrl(L"/printWatermark/addPrintWatermark"), FormOf(tpl), status, kFormContentType);
    ok = ReplySucceeded(text, status, reply);
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "URL_POST_WATERMARK_ADD error:code=%d,response=%s", status, text.c_str());
    return reply;
}

ResBaseStruct<bool, JSON_FIELD_BOOL> CServerModule::CheckWaterMarkName(const _HostWaterMarkInfo& tpl,
                                                                       bool& ok, int& status) {
    ok = false;
    BoolReply reply = NewBoolReply();
    _HostCheckWaterMarkInfo check(tpl.id, tpl.watermarkName, tpl.watermarkType);
    if (tpl.id <= 0) check.AddExcludeKey("watermarkId");
    const std::string text =
        Post(ApiUrl(L"/printWatermark/checkWatermarkName"), FormOf(check), status, kFormContentType);
    ok = ReplySucceeded(text, status, reply);
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "URL_GET_WATERMARK_CHECK error:code=%d,response=%s", status,
             text.c_str());
    return reply;
}

// ---- page numbers, headers, footers ---------------------------------------------

ResArrayStruct<_HostPageNumInfo> CServerModule::GetHostPageNumIList(int kind, bool& ok, int& status) {
    ok = false;
    ResArrayStruct<_HostPageNumInfo> reply;
    std::wstring group, name;
    std::string text;
    if (PageNumGroup(kind, group, name)) text = Get(ApiUrl(group + L"/findPrint" + name + L"List"), status);
    ok = ReplySucceeded(text, status, reply);
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "GetHostPageNumIList error:code=%d,response=%s,type=%d", status,
             text.c_str(), kind);
    return reply;
}

ResObjStruct<_HostPageNumInfo> CServerModule::GetPageNumById(int64_t id, int kind, bool& ok, int& status) {
    ok = false;
    ResObjStruct<_HostPageNumInfo> reply;
    std::wstring group, name;
    std::string text;
    if (PageNumGroup(kind, group, name))
        text = Get(ApiUrl(group + L"/findPrint" + name + L"/" + IdText(id)), status);
    ok = ReplySucceeded(text, status, reply);
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "GetPageNumById error:code=%d,response=%s,type=%d", status, text.c_str(),
             kind);
    return reply;
}

ResBaseStruct<bool, JSON_FIELD_BOOL> CServerModule::DeletePageNum(int64_t id, int kind, bool& ok,
                                                                  int& status) {
    ok = false;
    BoolReply reply = NewBoolReply();
    std::wstring group, name;
    std::string text;
    if (PageNumGroup(kind, group, name))
        text =
            Delete(ApiUrl(group + L"/deletePrint" + name + L"/" + IdText(id)), status, "", kFormContentType);
    ok = ReplySucceeded(text, status, reply) && reply.data;
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "DeletePageNum error:code=%d,response=%s,type=%d", status, text.c_str(),
             kind);
    return reply;
}

ResStruct CServerModule::AddPageNum(_HostPageNumInfo tpl, int kind, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    std::wstring group, name;
    std::string text;
    tpl.AddExcludeKey("id");
    if (PageNumGroup(kind, group, name))
        text = Post(ApiUrl(group + L"/addPrint" + name), FormOf(tpl), status, kFormContentType);
    ok = ReplySucceeded(text, status, reply);
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "AddPageNum error:code=%d,response=%s,type=%d", status, text.c_str(),
             kind);
    return reply;
}

ResStruct CServerModule::UpdatePageNum(_HostPageNumInfo tpl, int kind, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    std::wstring group, name;
    std::string text;
    if (PageNumGroup(kind, group, name))
        text = Put(ApiUrl(group + L"/updatePrint" + name), FormOf(tpl), status, kFormContentType);
    ok = ReplySucceeded(text, status, reply);
    if (!ok) ZLOG(SOUI::LOG_LEVEL_ERROR, "UpdatePageNum error:code=%d,response=%s", status, text.c_str());
    return reply;
}

ResBaseStruct<bool, JSON_FIELD_BOOL> CServerModule::CheckPageNum(const _HostPageNumInfo& tpl, int kind,
                                                                 bool& ok, int& status) {
    ok = false;
    BoolReply reply = NewBoolReply();
    std::wstring group, name;
    std::string text;
    if (PageNumGroup(kind, group, name)) {
        _HostCeckPageNumInfo check;
        std::string idKey, nameKey;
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
            check.pageFooterId = tpl.id;
            check.pageFooterName = tpl.pageFooterName;
            idKey = "pageFooterId";
            nameKey = "pageFooterName";
        }
        check.AddIncludeKey(nameKey);
        if (tpl.id > 0) check.AddIncludeKey(idKey);
        text = Post(ApiUrl(group + L"/check" + name + L"Name"), FormOf(check), status, kFormContentType);
    }
    ok = ReplySucceeded(text, status, reply);
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "CheckPageNum error:code=%d,response=%s,type=%d", status, text.c_str(),
             kind);
    return reply;
}
