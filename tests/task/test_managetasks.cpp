// The management tasks against the local cloud: shares (create, users,
// code images, bind with typed codes, unbind, cancel, remove a user), the
// company scope of a printer (64-bit ids, a failed scope list), the
// templates (lists, add or update after the name check, taken names, 403,
// deletes, watermark images), the advertisement with its picture, and the
// printer tasks (list into the store, placeholder computers, refresh,
// update, delete, alarm, QR codes fetched, renewed and switched).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/fileops.h"
#include "module/hostprintersmodule.h"
#include "module/printermodule.h"
#include "module/servermodule.h"
#include "platform/spooler/fakespooler.h"
#include "socket/websocketclient.h"
#include "task/adverttask.h"
#include "task/companytask.h"
#include "task/printertask.h"
#include "task/sharetask.h"
#include "task/taskreply.h"
#include "task/templatetask.h"
#include "tests/support/tempdir.h"
#include "tests/task/tasktesthelpers.h"

using namespace tasktest;

namespace {

// Returns by value, so the check is an EXPECT: gtest's ASSERT macros need a void function. A
// record that does not parse fails the test with its JSON printed, yet the test goes on with
// whatever was filled in.
_HostPrinterInfo PrinterRecord(const Json::Value& cloud) {
    _HostPrinterInfo p;
    EXPECT_TRUE(p.FromJsonValue(cloud)) << cloud;
    return p;
}

// A PNG as the local cloud draws it: the signature is enough to tell it from
// an error text.
bool IsPng(const std::string& bytes) {
    // Compares from the second byte on, past the leading non-ASCII byte of the signature. The size
    // must exceed 8, so the bare eight-byte signature with nothing behind it does not count as a
    // picture.
    return bytes.size() > 8 && bytes.compare(1, 3, "PNG") == 0;
}

// Adds nothing to the base fixture; it only gives these tests their own suite name.
class ManageTasksTest : public TaskCloudTest {};

// ---- shares -------------------------------------------------------------------------

TEST_F(ManageTasksTest, ASharedPrinterIsBoundWithItsCodeAndLeftAgain) {
    // Plays a whole share through two accounts, so the order matters: the share supplies the code,
    // the code makes the binding, and the binding's id is needed to remove the user.
    const _HostPrinterInfo printer = PrinterRecord(AddPrinter("sn-share"));
    SharePrinterInfo share;
    // The type behind the data pointer depends on the code: the share record in a typed reply on
    // 0, a plain reply otherwise. The share is copied out because the later steps need its code
    // and id.
    RecordingSink created([&](CTask*, int code, void* data) {
        if (code == 0) share = static_cast<ResObjStruct<SharePrinterInfo>*>(data)->data;
        return code == 0 ? std::string() : Envelope(*static_cast<ResStruct*>(data));
    });
    CPrinterCreateShareTask(&created, printer).Run();
    ASSERT_EQ(created.Only().code, TASK_RESULT_OK);
    // An ASSERT, since every later step builds a path or a request from this code.
    ASSERT_FALSE(share.shareCode.IsEmpty());

    // Both code images, under the names the dialogs look for.
    for (bool wechat : {false, true}) {
        RecordingSink sink;
        if (wechat) {
            CPrinterShareWxCodeTask(&sink, share).Run();
        } else {
            CPrinterShareQrCodeTask(&sink, share).Run();
        }
        EXPECT_EQ(sink.Only().code, TASK_RESULT_OK);
        // The name is the equipment id, the share code and a suffix, without an extension: id 12
        // and code ABCD give "12ABCDQrCode" and "12ABCDWxCode". The suffix keeps the two pictures
        // of one share apart.
        const std::wstring path = ShareCodeImagePath(share, wechat);
        EXPECT_EQ(std::filesystem::path(Narrow(path)).filename().string(),
                  std::to_string(share.shareEquipmentId) + Narrow(share.shareCode.str()) +
                      (wechat ? "WxCode" : "QrCode"));
        EXPECT_TRUE(IsPng(ReadFile(path)));
    }

    // Another user binds it with the code as typed (blanks around it).
    SignIn("admin@zarixdemo");
    BindSharePrinterInfo request;
    // Only the outer blanks are forgiven. A blank inside the code is refused, as the test of typed
    // codes shows with "AB CD".
    request.shareCode = L"  " + share.shareCode.str() + L" ";
    request.bindEquipmentAlias = L"Shared desk";
    // Joins the reply's envelope with the equipment id, so one string shows both that the bind
    // succeeded and which printer it reached.
    RecordingSink bound([](CTask*, int, void* data) {
        auto* r = static_cast<ResObjStruct<SharePrinterInfo>*>(data);
        return Envelope(*r) + "|" + std::to_string(r->data.shareEquipmentId);
    });
    CPrinterbindTask(&bound, request).Run();
    const Notice n = bound.Only();
    EXPECT_EQ(n.type, TASK_TYPE_BIND);
    EXPECT_EQ(n.code, TASK_RESULT_OK);
    // The shareEquipmentId of the bound share is the cloud id of the owner's printer, not an id of
    // the share itself.
    EXPECT_EQ(n.data, "0:success|" + std::to_string(printer.id));
    // The cloud keeps its bindings as an object keyed by id. The size is asserted first, because
    // the next step takes the first member name without looking.
    Json::Value bindings = Cloud().State()["bindings"];
    ASSERT_EQ(bindings.size(), 1u);
    const Json::Value binding = bindings[bindings.getMemberNames()[0]];

    // The owner sees the user, removes them; the share ends.
    SignIn("demo");
    // A failure is recorded as "-", so that it cannot be mistaken for a list of no users.
    RecordingSink users([](CTask*, int code, void* data) {
        return code == 0 ? std::to_string(static_cast<ArrayStruct<SharePrinterUserInfo>*>(data)->size())
                         : "-";
    });
    CGetShareUserInfoTask(&users, printer).Run();
    EXPECT_EQ(users.Only().data, "1");
    SharePrinterUserInfo user;
    // The user to remove is named by the id of the binding, not by the id of the account.
    user.id = binding["id"].asInt64();
    RecordingSink removed;
    // Each call is made twice into one sink, and the notices are read by position. The first
    // cancel still succeeds after the only user is gone, so removing a user leaves the share
    // itself in place.
    CPrinterDeleteShareUserTask(&removed, user).Run();
    CPrinterDeleteShareUserTask(&removed, user).Run();
    CPrinterCancelShareTask(&removed, printer).Run();
    CPrinterCancelShareTask(&removed, printer).Run();
    const auto notices = removed.Notices();
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[0].code, TASK_RESULT_OK);
    EXPECT_EQ(notices[1].code, TASK_RESULT_FAILED) << "removed already";
    EXPECT_EQ(notices[2].code, TASK_RESULT_OK);
    EXPECT_EQ(notices[3].code, TASK_RESULT_FAILED) << "no share left";
}

TEST_F(ManageTasksTest, EachShareEndCallsItsOwnEndpointUnderItsOwnTypeWithThePrinter) {
    _HostPrinterInfo printer;
    // The id does not fit 32 bits: cut down it would read 2705032746, and both the request path
    // and the reported record would show it.
    printer.id = 7000000042LL;
    // One case of the table: the call to make, and the task type and request path expected from
    // it. The call is a std::function because each row builds a different task class.
    struct Row {
        const char* name;
        std::function<void(RecordingSink*)> run;
        int type;
        std::string path;
    };
    // The lambdas hold the printer by reference, so it has to be declared before the table and
    // outlive it.
    const std::vector<Row> rows = {
        {"unbind", [&](RecordingSink* s) { CPrinterUnbindTask(s, printer).Run(); }, TASK_TYPE_UNBIND,
         "/printEquipmentShareBind/unBindEquipment/7000000042"},
        {"cancel share", [&](RecordingSink* s) { CPrinterCancelShareTask(s, printer).Run(); },
         TASK_TYPE_CANCEL_SHARE, "/printEquipmentShare/cancelShare/7000000042"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts each row with an empty request log, so that the count of one below covers this
        // row alone.
        ASSERT_TRUE(Cloud().ClearRequests());
        // The id was made up above and belongs to no printer added here, so the success has to
        // come from a scripted reply.
        ScriptOrFail(Reply(row.path, 0, true));
        // The data is the printer record itself, not a reply around it, so the receiver can tell
        // which printer the result is about.
        RecordingSink sink(
            [](CTask*, int, void* data) { return std::to_string(static_cast<_HostPrinterInfo*>(data)->id); });
        row.run(&sink);
        const Notice n = sink.Only();
        EXPECT_EQ(n.type, row.type);
        EXPECT_EQ(n.code, TASK_RESULT_OK);
        EXPECT_EQ(n.data, "7000000042");
        const Json::Value sent = ApiRequests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["method"].asString(), "DELETE");
        EXPECT_EQ(sent[0]["path"].asString(), row.path);
    }
}

TEST_F(ManageTasksTest, TypedShareCodesAreCheckedAndUnknownOnesNeverBind) {
    // The codes in turn: empty, two characters, a path with "..", an inner blank, a query mark, a
    // letter outside ASCII, and 33 characters. Blanks, slashes and query marks would alter a
    // request address if they were put into it as typed.
    for (const wchar_t* code :
         {L"", L"AB", L"abc/../x", L"AB CD", L"ABC?x=1", L"ÄBCD", L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"}) {
        SCOPED_TRACE(Narrow(code));
        ASSERT_TRUE(Cloud().ClearRequests());
        BindSharePrinterInfo request;
        request.shareCode = code;
        RecordingSink sink([](CTask*, int, void* data) { return Envelope(*static_cast<ResStruct*>(data)); });
        CPrinterbindTask(&sink, request).Run();
        const Notice n = sink.Only();
        EXPECT_EQ(n.code, TASK_RESULT_FAILED);
        // The envelope reads "code:message", and the first three characters are compared, which
        // fits a reply code of two characters.
        EXPECT_EQ(n.data.substr(0, 3), std::to_string(REPLY_INVALID_SHARE_CODE) + ":");
        // The refusal is made locally: not even the lookup of the share is sent.
        EXPECT_EQ(ApiRequests().size(), 0u);
    }
    // A well-formed code the service does not know: one lookup, no bind.
    BindSharePrinterInfo request;
    // Eight letters and digits pass the local check, so this time the answer comes from the
    // service.
    request.shareCode = L"NOSUCH12";
    RecordingSink sink([](CTask*, int, void* data) { return Envelope(*static_cast<ResStruct*>(data)); });
    CPrinterbindTask(&sink, request).Run();
    // The service's own code 50005 reaches the sink unchanged, unlike the local code used for
    // malformed input.
    EXPECT_EQ(sink.Only().data.substr(0, 6), "50005:");
    // Binding takes two requests, the lookup and then the bind. The failed lookup must end the
    // task before the second one.
    EXPECT_EQ(ApiRequests("/printEquipmentShare/getShare").size(), 1u);
    EXPECT_EQ(ApiRequests("/printEquipmentShareBind/bindEquipment").size(), 0u);
}

TEST_F(ManageTasksTest, ACodeImageAnswerThatIsNotAnImageWritesNothing) {
    const _HostPrinterInfo printer = PrinterRecord(AddPrinter("sn-codes"));
    SharePrinterInfo share;
    RecordingSink created([&](CTask*, int code, void* data) {
        // Runs the cast only on success, because a failure does not carry a share record.
        if (code == 0) share = static_cast<ResObjStruct<SharePrinterInfo>*>(data)->data;
        return std::string();
    });
    CPrinterCreateShareTask(&created, printer).Run();
    // The code is the last part of the address, so the scripts below meet exactly this share's
    // request.
    const std::string path = "/printEquipmentShare/getShareQrCode/" + Narrow(share.shareCode.str());
    struct Row {
        const char* name;
        Json::Value script;
    };
    // Three of the four answers have status 200, so the status alone proves nothing. The last one
    // even has the image/png type and the first four bytes of the signature, and still must be
    // refused because the signature is incomplete.
    for (const Row& row :
         {Row{"json", Raw("api", path, 200, R"({"code":50005,"msg":"no"})", 1, "application/json")},
          Row{"empty", Raw("api", path, 200, "")}, Row{"lost", Drop(path)},
          Row{"not a picture", Raw("api", path, 200, "\x89PNG but cut short", 1, "image/png")}}) {
        SCOPED_TRACE(row.name);
        // Removes a file left by an earlier step, so that a file found afterwards could only have
        // been written by this run.
        DeletePath(ShareCodeImagePath(share, false).c_str());
        ScriptOrFail(row.script);
        RecordingSink sink;
        CPrinterShareQrCodeTask(&sink, share).Run();
        EXPECT_EQ(sink.Only().code, TASK_RESULT_FAILED);
        EXPECT_FALSE(FileExists(ShareCodeImagePath(share, false)));
    }
    // Creates and user lists of two printers are queued side by side, two
    // for one printer are not.
    CAsyncTask queue;
    queue.SetShutdownWait(1, 1);
    _HostPrinterInfo other = printer;
    other.id = printer.id + 1;
    // PostTask gives a positive number for an accepted task and -1 for one that counts as queued
    // already. The key is made of task type and printer: the third create is refused, while the
    // user list of the same printer is accepted.
    EXPECT_GT(queue.PostTask(new CPrinterCreateShareTask(nullptr, printer), false), 0);
    EXPECT_GT(queue.PostTask(new CPrinterCreateShareTask(nullptr, other), false), 0);
    EXPECT_EQ(queue.PostTask(new CPrinterCreateShareTask(nullptr, printer), false), -1);
    EXPECT_GT(queue.PostTask(new CGetShareUserInfoTask(nullptr, printer), false), 0);
    EXPECT_GT(queue.PostTask(new CGetShareUserInfoTask(nullptr, other), false), 0);
    EXPECT_EQ(queue.PostTask(new CGetShareUserInfoTask(nullptr, printer), false), -1);
    // Ends the queue's work here; the tasks were posted only to see whether they are accepted.
    queue.CancelAll(true);
}

// ---- company scope ------------------------------------------------------------------

TEST_F(ManageTasksTest, TheScopeListMarksEmployeesByTheir64BitIds) {
    // The printer is added for this account, which also has to be signed in to read the
    // departments and save the scope.
    SignIn("admin@zarixdemo");
    _HostPrinterInfo printer =
        PrinterRecord(AddPrinter("sn-scope", Json::Value(Json::objectValue), "admin@zarixdemo"));
    const std::string scopePath = "/printEquipment/useScopeEquipmentUserList/" + std::to_string(printer.id);
    Json::Value departments = Json::Value(Json::arrayValue);
    Json::Value dep;
    dep["id"] = 1;
    dep["name"] = "Head office";
    // The middle id is above 2147483648 and would turn into -1294967296 as a signed 32-bit number.
    // The third id, 9, is left off the scope list below and must stay unmarked.
    for (Json::Int64 id : {Json::Int64(7), Json::Int64(3000000000LL), Json::Int64(9)}) {
        Json::Value e;
        e["ssoUserId"] = id;
        e["nickName"] = "e" + std::to_string(id);
        dep["userList"].append(e);
    }
    departments.append(dep);
    // Runs the task once under the given scope and returns "code/marks", one digit per employee in
    // list order: "0/110" means success with the first two permitted. The department reply is
    // scripted anew for each run, the scope list by the caller.
    auto run = [&](const wchar_t* scope) {
        // Changes the shared record, not a copy, so the tasks further down run with the scope of
        // the last call.
        printer.useScope = scope;
        RecordingSink sink([](CTask*, int, void* data) {
            std::string marks;
            for (const auto& d : *static_cast<ArrayStruct<_department>*>(data))
                for (const auto& e : d.userList) marks += e.permitted ? '1' : '0';
            return marks;
        });
        ScriptOrFail(Reply("/cloudOffice/getDepartmentUsers", 0, departments));
        CCompanyUserInfoTask(&sink, printer).Run();
        const Notice n = sink.Only();
        // Only an EXPECT can stand here, because the lambda returns a value.
        EXPECT_EQ(n.type, TASK_TYPE_COMPANY_USER_INFO);
        return std::to_string(n.code) + "/" + n.data;
    };
    ScriptOrFail(Reply(scopePath, 0, [] {
        Json::Value ids(Json::arrayValue);
        ids.append(7);
        ids.append(Json::Int64(3000000000LL));
        return ids;
    }()));
    // Scope "3" permits just the listed employees: 7 and 3000000000 are on the list, 9 is not.
    EXPECT_EQ(run(L"3"), "0/110") << "ids above 2^31 match too";

    ASSERT_TRUE(Cloud().ClearRequests());
    // Under scope "4", and with no scope set, every employee is marked without a look at a list.
    EXPECT_EQ(run(L"4"), "0/111");
    EXPECT_EQ(run(L""), "0/111");
    EXPECT_EQ(ApiRequests(scopePath).size(), 0u) << "only the listed scope asks for the list";

    // A scope list that cannot be read is a failure, not "nobody".
    ScriptOrFail(Drop(scopePath));
    // The departments loaded, so they are still handed over with the failure, but with no marks
    // set: three employees give "000".
    EXPECT_EQ(run(L"3"), "1/000");
    Json::Value texts(Json::arrayValue);
    // The text "7" would match the first employee if it were converted. Instead the whole list
    // counts as unreadable.
    texts.append("7");
    ScriptOrFail(Reply(scopePath, 0, texts));
    EXPECT_EQ(run(L"3"), "1/000") << "a text id is not an id";
    ScriptOrFail(Drop("/cloudOffice/getDepartmentUsers"));
    // The data is the department list on failure as well, which is why it can be cast without
    // looking at the code.
    RecordingSink failed([](CTask*, int, void* data) {
        return std::to_string(static_cast<ArrayStruct<_department>*>(data)->size());
    });
    CCompanyUserInfoTask(&failed, printer).Run();
    EXPECT_EQ(failed.Only().code, TASK_RESULT_FAILED);

    // Saving the scope: the cloud takes the listed user; a member may not.
    device_users_permit permit;
    // The permit names the printer again, apart from the record given to the task beside it.
    permit.equipmentId = printer.id;
    permit.useScope = L"3";
    // The helper returns the account id as text. It is converted to a 64-bit number because the
    // list is sent as JSON numbers, in keeping with the rule above that a text id is not an id.
    permit.userIdList.push_back(
        CJsonBaseObj<int64_t, JSON_FIELD_INT64>(std::stoll(UserId("member@zarixdemo"))));
    RecordingSink saved([](CTask*, int, void* data) { return Envelope(*static_cast<ResStruct*>(data)); });
    CCompanySetUserPermitInfoTask(&saved, printer, permit).Run();
    SignIn("member@zarixdemo");
    // The same permit is sent under a second account, so only the rights of the signed-in user
    // differ between the two calls.
    CCompanySetUserPermitInfoTask(&saved, printer, permit).Run();
    const auto notices = saved.Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].code, TASK_RESULT_OK);
    EXPECT_EQ(Cloud().State()["printers"][std::to_string(printer.id)]["useScope"].asString(), "3");
    // A 403 is reported here as a plain failure with the reply attached, not with the separate
    // forbidden result that the template tasks use.
    EXPECT_EQ(notices[1].code, TASK_RESULT_FAILED);
    EXPECT_EQ(notices[1].data.substr(0, 4), "403:");
}

// ---- templates ----------------------------------------------------------------------

TEST_F(ManageTasksTest, TemplatesAreSavedAfterTheNameCheckAndTakenNamesAreTold) {
    _HostMarginTemplateInfo margin;
    // In a form body a bare "&" ends the field, so an unescaped name would arrive as "A".
    margin.marginName = L"A&B";
    margin.marginTop = margin.marginLeft = margin.marginRight = margin.marginBottom = 10;
    _HostWaterMarkInfo mark;
    mark.watermarkName = L"Secret";
    mark.watermarkType = L"text";
    // Puts text outside ASCII and an "&" into one field, so both the UTF-8 conversion and the
    // escaping are needed to store it unchanged.
    mark.text = L"机密 & private";
    _HostPageNumInfo footer;
    footer.pageFooterName = L"Foot";
    footer.textCenter = L"page";

    // Run finishes its work before it returns, so a single sink holds the six notices in call
    // order: three adds, then the same three again with their names now taken.
    RecordingSink sink;
    CAddMarginTemplateTask(&sink, margin).Run();
    CAddWaterMarkTask(&sink, mark).Run();
    CAddPageNumTask(&sink, footer, PAGE_NUM_KIND_FOOTER).Run();
    CAddMarginTemplateTask(&sink, margin).Run();
    CAddWaterMarkTask(&sink, mark).Run();
    CAddPageNumTask(&sink, footer, PAGE_NUM_KIND_FOOTER).Run();
    auto notices = sink.Notices();
    ASSERT_EQ(notices.size(), 6u);
    // A taken name is told by a type of its own, not only by the failure code. Page number types
    // depend on the kind, so the footer add is compared as 73, as the footer list is with 72
    // further down.
    const int expectedTypes[] = {
        TASK_TYPE_MARGIN_ADD,        TASK_TYPE_WATERMARK_ADD,        73,
        TASK_TYPE_MARGIN_NAME_TAKEN, TASK_TYPE_WATERMARK_NAME_TAKEN, TASK_TYPE_PAGE_NUM_NAME_TAKEN};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(notices[i].type, expectedTypes[i]) << i;
        EXPECT_EQ(notices[i].code, i < 3 ? TASK_RESULT_OK : TASK_RESULT_FAILED) << i;
    }
    // Watermark results bring the reply of the name check even on success, while a margin add
    // brings no data.
    EXPECT_TRUE(notices[1].hasData) << "watermark results carry the check reply";
    EXPECT_FALSE(notices[0].hasData);
    // The margin task ran twice, but the second run ended at the name check.
    EXPECT_EQ(ApiRequests("/printMargin/addPrintMargin").size(), 1u) << "a taken name sends no add";

    // The names and texts arrive as typed: "&" went as "%26", once.
    const Json::Value templates = Cloud().State()["templates"];
    // Templates are kept per kind and keyed by id. Only one margin was stored, so the first member
    // name is the right one.
    const Json::Value storedMargin = templates["margin"][templates["margin"].getMemberNames()[0]];
    // Escaping twice would leave "A%26B" here, since the service decodes only once.
    EXPECT_EQ(storedMargin["marginName"].asString(), "A&B");
    const Json::Value storedMark = templates["watermark"][templates["watermark"].getMemberNames()[0]];
    EXPECT_EQ(storedMark["text"].asString(), "机密 & private");
    EXPECT_NE(ApiRequests("/printMargin/addPrintMargin")[0]["body"].asString().find("A%26B"),
              std::string::npos);

    // Lists, then an update of a listed watermark.
    ArrayStruct<_HostWaterMarkInfo> marks;
    // The three list tasks hand over different types through the same pointer, so the task's type
    // is checked before the cast.
    RecordingSink listed([&](CTask* task, int, void* data) {
        if (task->GetType() == TASK_TYPE_WATERMARK_LIST)
            marks = static_cast<ResArrayStruct<_HostWaterMarkInfo>*>(data)->data;
        return std::string();
    });
    CWaterMarkListTask(&listed, L"text").Run();
    CMarginTemplateListTask(&listed).Run();
    CPageNumListTask(&listed, PAGE_NUM_KIND_FOOTER).Run();
    // The second watermark list has to replace the first result, not add to it: the size checked
    // below stays 1 after two runs.
    CWaterMarkListTask(&listed, L"text").Run();
    notices = listed.Notices();
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[0].type, TASK_TYPE_WATERMARK_LIST);
    EXPECT_EQ(notices[2].type, 72);
    for (const auto& n : notices) EXPECT_EQ(n.code, TASK_RESULT_OK);
    ASSERT_EQ(marks.size(), 1u);
    // The copy keeps the id that came with the list. That id makes the same task class send an
    // update where a fresh record would be added.
    _HostWaterMarkInfo renamed = marks[0];
    renamed.watermarkName = L"Top secret";
    RecordingSink updated;
    CAddWaterMarkTask(&updated, renamed).Run();
    EXPECT_EQ(updated.Only().type, TASK_TYPE_WATERMARK_UPDATE);
    EXPECT_EQ(updated.Only().code, TASK_RESULT_OK);
    // Index 2 is the third name check: the two adds above made the first two. Searching from
    // position 0 for a match at position 0 is a test for "starts with".
    const std::string check = ApiRequests("/printWatermark/checkWatermarkName")[2]["body"].asString();
    // For an update the id of the template goes with the name, at the front of the body.
    EXPECT_EQ(check.rfind("watermarkId=" + std::to_string(renamed.id) + "&", 0), 0u) << check;

    // Deletes: the template goes; a second delete fails.
    RecordingSink deleted;
    CDeleteWaterMarkTask(&deleted, renamed.id).Run();
    // The second delete finds no such template, and that must come out as a failure and not as a
    // silent success.
    CDeleteWaterMarkTask(&deleted, renamed.id).Run();
    EXPECT_EQ(deleted.Notices()[0].code, TASK_RESULT_OK);
    EXPECT_EQ(deleted.Notices()[1].code, TASK_RESULT_FAILED);
}

TEST_F(ManageTasksTest, ForbiddenRepliesGiveResultThreeWithTheReply) {
    // Builds the service's refusal for a path: envelope code 403 with the message "expired".
    auto forbidden = [](const std::string& path) { return Reply(path, 403, Json::Value(), 1, "expired"); };
    // One case of the table: the request that is refused, the task that makes it, and the result
    // code expected for it.
    struct Row {
        const char* name;
        std::string path;
        std::function<void(RecordingSink*)> run;
        int code;
    };
    _HostMarginTemplateInfo margin;
    margin.marginName = L"M";
    _HostPageNumInfo number;
    number.pageNumName = L"N";
    // The "check" and "add" rows refuse different steps of the same kind of task. In the "add" row
    // the name check is not scripted, so it must pass first for the add to be reached. The last
    // row keeps the plain failure on purpose: deleting a watermark does not turn a 403 into the
    // forbidden result.
    const std::vector<Row> rows = {
        {"list", "/printMargin/findPrintMarginList",
         [](RecordingSink* s) { CMarginTemplateListTask(s).Run(); }, TASK_RESULT_FORBIDDEN},
        {"check", "/printMargin/checkMarginName",
         [&](RecordingSink* s) { CAddMarginTemplateTask(s, margin).Run(); }, TASK_RESULT_FORBIDDEN},
        {"add", "/printPageNum/addPrintPageNum",
         [&](RecordingSink* s) { CAddPageNumTask(s, number, PAGE_NUM_KIND_NUMBER).Run(); },
         TASK_RESULT_FORBIDDEN},
        {"page number delete", "/printPageNum/deletePrintPageNum/5",
         [](RecordingSink* s) { CDeletePageNumTask(s, 5, PAGE_NUM_KIND_NUMBER).Run(); },
         TASK_RESULT_FORBIDDEN},
        {"watermark delete has no such rule", "/printWatermark/deletePrintWatermark/5",
         [](RecordingSink* s) { CDeleteWaterMarkTask(s, 5).Run(); }, TASK_RESULT_FAILED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptOrFail(forbidden(row.path));
        // The data is read only for the forbidden result, which carries the reply. Other results
        // can come without data, and a cast of a null pointer must not be read.
        RecordingSink sink([](CTask*, int code, void* data) {
            return code == TASK_RESULT_FORBIDDEN ? Envelope(*static_cast<ResStruct*>(data)) : std::string();
        });
        row.run(&sink);
        const Notice n = sink.Only();
        EXPECT_EQ(n.code, row.code);
        if (row.code == TASK_RESULT_FORBIDDEN) {
            EXPECT_EQ(n.data, "403:expired");
        }
    }
    // A lost connection: the list fails, a lost name check sends no add.
    ScriptOrFail(Drop("/printMargin/findPrintMarginList"));
    ScriptOrFail(Drop("/printMargin/checkMarginName"));
    RecordingSink lost;
    CMarginTemplateListTask(&lost).Run();
    CAddMarginTemplateTask(&lost, margin).Run();
    // Both tasks report their failure; neither one ends without a notice.
    ASSERT_EQ(lost.Notices().size(), 2u);
    for (const auto& n : lost.Notices()) EXPECT_EQ(n.code, TASK_RESULT_FAILED);
    EXPECT_EQ(ApiRequests("/printMargin/addPrintMargin").size(), 0u);

    // A kind that is none of the three fails without a request.
    ASSERT_TRUE(Cloud().ClearRequests());
    RecordingSink sink;
    // The kinds decide the task type and the address, and 3 is none of them. The caller still gets
    // its notice, under type 0.
    CPageNumListTask(&sink, 3).Run();
    EXPECT_EQ(sink.Only().type, 0);
    EXPECT_EQ(sink.Only().code, TASK_RESULT_FAILED);
    EXPECT_EQ(ApiRequests().size(), 0u);
}

TEST_F(ManageTasksTest, WatermarkImagesAreUploadedAndFetchedOnce) {
    // Only the eight signature bytes are those of a real PNG, the rest is plain text, so neither
    // the upload nor the download may depend on decoding the picture.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "a small picture";
    const std::string local = std::filesystem::path(testing::TempDir()) / "mark.png";
    WriteFile(local, png);
    std::wstring url;
    // The address is taken from the service's reply, because the later download needs the one
    // under which the file was stored.
    RecordingSink uploaded([&](CTask*, int code, void* data) {
        auto* r = static_cast<ResObjStruct<_UploadFileInfo>*>(data);
        if (code == 0) url = r->data.url;
        return Envelope(*r);
    });
    CUploadImageWaterTask(&uploaded, Utf8ToWide(local)).Run();
    ASSERT_EQ(uploaded.Only().code, TASK_RESULT_OK);
    ASSERT_FALSE(url.empty());

    // The local name is derived from the address alone, so an upload and a later download of one
    // picture agree on the file.
    const std::wstring target = WaterMarkImagePath(url);
    EXPECT_EQ(target.rfind(CAppContext::GetInstance().GetImageWaterDir(), 0), 0u);
    // A file already in place would make the task skip the download, and the check of its contents
    // would then prove nothing.
    DeletePath(target.c_str());
    // Maps each picture's address to the local file it is to be stored in.
    std::map<std::wstring, std::wstring> images = {{url, target}};
    RecordingSink fetched;
    CBatchDownImageWaterTask(&fetched, images).Run();
    EXPECT_EQ(fetched.Only().code, TASK_RESULT_OK);
    EXPECT_EQ(ReadFile(target), png);

    // Present files are not fetched again; an empty map is a success.
    ASSERT_TRUE(Cloud().ClearRequests());
    RecordingSink again;
    CBatchDownImageWaterTask(&again, images).Run();
    CBatchDownImageWaterTask(&again, {}).Run();
    EXPECT_EQ(again.Notices().size(), 2u);
    for (const auto& n : again.Notices()) EXPECT_EQ(n.code, TASK_RESULT_OK);
    // Looks at the file host only, since that is where a repeated download would show.
    EXPECT_TRUE(Cloud().Requests("files").empty());

    // A failed download stops at that entry and leaves no file behind.
    const std::wstring missing = url.substr(0, url.find(L"/d/")) + L"/d/nosuchkey/gone.png";
    // The address keeps the real file host and replaces the part from "/d/" on, so only the key is
    // unknown to the server.
    RecordingSink failed;
    CBatchDownImageWaterTask(&failed, {{missing, WaterMarkImagePath(missing)}}).Run();
    EXPECT_EQ(failed.Only().code, TASK_RESULT_FAILED);
    EXPECT_FALSE(FileExists(WaterMarkImagePath(missing)));
}

// A reply far larger than a picture may be is broken off at the limit: no
// file in the pictures' folder (the transfer's own included) ever grows past
// it, whether the size is announced or not.
TEST_F(ManageTasksTest, AWatermarkPictureDownloadStopsAtItsLimit) {
    // 24 << 20 is 25165824 bytes, that is 24 MiB.
    const std::string body(24 << 20, 'x');
    const std::wstring url = Utf8ToWide("https://" + Cloud().Host("files") + "/d/huge/huge.png");
    const std::wstring target = WaterMarkImagePath(url);
    const std::filesystem::path folder = std::filesystem::path(WideToUtf8(target)).parent_path();
    // The folder has to exist before the watcher starts, otherwise its listing would fail and it
    // would see no files.
    std::filesystem::create_directories(folder);
    // With an announced size the download can be refused by the header. In the chunked case no
    // size is given, so the limit can only be kept by counting the bytes that arrive.
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with Content-Length");
        Json::Value script = testsupport::LocalCloud::ScriptRaw("files", "/d/huge/huge.png", 200, body);
        script["chunked"] = chunked;
        ASSERT_TRUE(Cloud().Script(script));
        // Both values are shared with the watcher thread, hence the atomics.
        std::atomic<bool> done{false};
        std::atomic<uintmax_t> largest{0};
        // Polls the folder while the task runs on the test's own thread, because a partial file is
        // gone again once the task has ended. The thread uses local variables by reference and
        // must be joined before they go. No ASSERT may stand between here and the join: its early
        // return would destroy a running thread and end the whole program.
        std::thread watcher([&] {
            while (!done) {
                std::error_code error;
                for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
                    const uintmax_t size = entry.file_size(error);
                    // A file may vanish between the listing and the size query. The size is then
                    // the largest possible number, so the error has to be checked before
                    // comparing. Only this thread writes the value, so a compare followed by a
                    // store is enough.
                    if (!error && size > largest) largest = size;
                }
            }
        });
        RecordingSink sink;
        CBatchDownImageWaterTask(&sink, {{url, target}}).Run();
        // Set only after the task is done, so that the folder is watched during the whole
        // transfer.
        done = true;
        watcher.join();
        EXPECT_EQ(sink.Only().code, TASK_RESULT_FAILED);
        EXPECT_FALSE(FileExists(target));
        // Reaching the limit exactly is allowed, only going past it is not.
        EXPECT_LE(largest.load(), kWaterMarkImageMaxBytes);
        // Drops the script of this round, so the next one is answered by its own.
        ASSERT_TRUE(Cloud().ClearScripts());
    }
}

// ---- advertisement --------------------------------------------------------------------

TEST_F(ManageTasksTest, TheFirstAdvertsPictureIsFetchedOnceIntoASafeName) {
    // On success the data is the advert record directly, without a reply around it; on failure it
    // is the reply.
    RecordingSink sink([](CTask*, int code, void* data) {
        if (code != 0) return Envelope(*static_cast<ResStruct*>(data));
        auto* advert = static_cast<AdvertiseInfo*>(data);
        return std::to_string(advert->id) + "|" + Narrow(advert->localImagePath);
    });
    CGetAdvertiseTask(&sink).Run();
    const Notice n = sink.Only();
    ASSERT_EQ(n.code, TASK_RESULT_OK) << n.data;
    // The id is made of digits, so the first "|" is the separator even if the path should contain
    // another one.
    const std::string path = n.data.substr(n.data.find('|') + 1);
    EXPECT_EQ(path.rfind(Narrow(CAppContext::GetInstance().GetSettingDir()), 0), 0u);
    EXPECT_TRUE(IsPng(ReadFile(Utf8ToWide(path))));

    ASSERT_TRUE(Cloud().ClearRequests());
    RecordingSink again;
    CGetAdvertiseTask(&again).Run();
    EXPECT_EQ(again.Only().code, TASK_RESULT_OK);
    EXPECT_TRUE(Cloud().Requests("files").empty()) << "the picture is there already";

    // Picture addresses become base names inside the folder.
    const std::string folder = Narrow(CAppContext::GetInstance().GetSettingDir());
    // In the second address the query is cut off and the ".." parts are dropped with the rest of
    // the path. In the third "%2F" stays undecoded and is thus an ordinary part of the name. The
    // last has no usable base name, so an empty expectation means that only the folder is checked.
    for (const auto& [address, name] : std::vector<std::pair<std::string, std::string>>{
             {"https://ads.example/img/banner.png", "banner.png"},
             {"https://ads.example/d/../../../escape.png?x=1", "escape.png"},
             {"https://ads.example/a/b%2F..%2Fc.png", "b%2F..%2Fc.png"},
             {"https://ads.example/x/..", ""}}) {
        AdvertiseInfo advert;
        advert.url = Utf8ToWide(address);
        const std::string local = Narrow(AdvertImagePath(advert));
        ASSERT_EQ(local.rfind(folder, 0), 0u) << address;
        // The folder ends with a separator, so any further slash behind it would mean a subfolder
        // or a way out.
        EXPECT_EQ(local.find('/', folder.size()), std::string::npos) << local;
        if (!name.empty()) {
            EXPECT_EQ(local.substr(folder.size()), name);
        }
    }

    const Json::Value script =
        testsupport::LocalCloud::ScriptReply("ads", "/advertise/getAdList", 0, Json::Value(Json::arrayValue));
    // An empty list: 1 with the reply; no list at all: no result.
    ScriptOrFail(script);
    RecordingSink empty;
    CGetAdvertiseTask(&empty).Run();
    // A list that arrives empty counts as a failure that is reported.
    EXPECT_EQ(empty.Only().code, TASK_RESULT_FAILED);
    ScriptOrFail(testsupport::LocalCloud::ScriptDrop("ads", "/advertise/getAdList"));
    RecordingSink silent;
    CGetAdvertiseTask(&silent).Run();
    // A lost connection is the one case here in which the task ends without any notice.
    EXPECT_TRUE(silent.Notices().empty());
}

// ---- printers -----------------------------------------------------------------------

// This computer reports a placeholder as its raw device id (the program
// folder's override), so that its final id is derived from the hardware.
class PlaceholderDevice {
public:
    static constexpr const char* kPlaceholder = "00000000-0000-0000-0000-000000000000";
    // The order matters: the files are written first, then the program folder is switched to them,
    // and only then is the remembered device id dropped, so the next query reads the new folder.
    PlaceholderDevice() {
        m_dir.Write("uuid.dll", "");
        m_dir.Write("Config.ini", std::string("[Config]\nuuid=") + kPlaceholder + "\n");
        CUtility::SetProgramDirForTest(Utf8ToWide(m_dir.path()));
        CAppContext::GetInstance().ResetDeviceUuidForTest();
    }
    // Takes back the program folder and drops the id again, so the tests that follow do not see
    // the placeholder. The body runs before m_dir is destroyed, so the folder is no longer in use
    // at that point.
    ~PlaceholderDevice() {
        CUtility::SetProgramDirForTest(L"");
        CAppContext::GetInstance().ResetDeviceUuidForTest();
    }
    // The object stands for a change to process-wide state; a copy would take that change back a
    // second time, and too early.
    PlaceholderDevice(const PlaceholderDevice&) = delete;
    PlaceholderDevice& operator=(const PlaceholderDevice&) = delete;

private:
    testsupport::TempDir m_dir{"zarix-placeholder-device"};
};

TEST_F(ManageTasksTest, ThePrinterListFillsTheStoreAndSetsTheHostFlag) {
    // Comes before any printer is added, so that all computer ids in this test are read under the
    // override.
    const PlaceholderDevice device;
    Json::Value options(Json::arrayValue);
    Json::Value a4;
    a4["optionKey"] = "paperSize";
    a4["optionName"] = "A4";
    a4["optionValue"] = "A4";
    options.append(a4);
    Json::Value here;
    here["options"] = options;
    const int64_t hosted = AddPrinter("sn-here", here)["id"].asInt64();
    Json::Value far;
    // Marks this printer as hosted elsewhere, so it goes into the store but not into the local
    // count.
    far["computerNo"] = "another-computer";
    AddPrinter("sn-far", far);
    // A printer registered under the placeholder that this computer also
    // reports: it is not taken over.
    const std::string raw = Narrow(CAppContext::GetInstance().GetDeviceUuid(true).str());
    // These two checks guard the setup: the raw id really is the placeholder, and the final id of
    // this computer differs from it. Otherwise the absence of a takeover below would prove
    // nothing.
    ASSERT_EQ(raw, PlaceholderDevice::kPlaceholder);
    ASSERT_NE(ComputerNo(), raw);
    Json::Value placeholder;
    placeholder["computerNo"] = PlaceholderDevice::kPlaceholder;
    const int64_t held = AddPrinter("sn-placeholder", placeholder)["id"].asInt64();

    CHostPrintersModule store;
    // Cleared first, so that a set flag afterwards can only come from the list task.
    CAppContext::GetInstance().SetHostPrinterFlag(false);
    RecordingSink sink([](CTask*, int code, void* data) {
        return code == 0 ? std::to_string(static_cast<ArrayStruct<_HostPrinterInfo>*>(data)->size()) : "-";
    });
    // The list gets a store but no local printer module, and must do without the latter.
    CPrinterListTask(&sink, TASK_TYPE_PRINTER_LIST, {&store, nullptr}).Run();
    const Notice n = sink.Only();
    EXPECT_EQ(n.type, TASK_TYPE_PRINTER_LIST);
    EXPECT_EQ(n.data, "3");
    EXPECT_EQ(store.GetPrinters().size(), 3u);
    // Only "sn-here" counts as local: "sn-far" names another computer, and "sn-placeholder"
    // carries the raw id, which is not the final id of this one.
    EXPECT_EQ(store.GetLocalPrinterCount(), 1);
    // The options are turned into ids when the record is stored: the single paper option "A4"
    // becomes the list {9}.
    EXPECT_EQ(store.FindPrinterById(hosted).paperSizeIds, std::vector<int32_t>{9}) << "options parsed";
    EXPECT_TRUE(CAppContext::GetInstance().IsHostPrinter());
    // Taking over a printer would show as an update request for its id, so the log is checked as
    // well as the cloud's state below.
    EXPECT_EQ(ApiRequests("/printEquipment/updatePrintEquipmentAndOptions/" + std::to_string(held)).size(),
              0u)
        << "raw id " << raw;
    EXPECT_EQ(Cloud().State()["printers"][std::to_string(held)]["computerNo"].asString(),
              PlaceholderDevice::kPlaceholder);

    // A failed list leaves the store and the flag.
    ScriptOrFail(Drop("/printEquipment/findPrintEquipmentList"));
    RecordingSink failed;
    CPrinterListTask(&failed, TASK_TYPE_PRINTER_LIST_OTHER, {&store, nullptr}).Run();
    EXPECT_EQ(failed.Only().code, TASK_RESULT_FAILED);
    // A failed list hands over no data, so a receiver must look at the code before it touches the
    // pointer.
    EXPECT_FALSE(failed.Only().hasData);
    EXPECT_EQ(store.GetPrinters().size(), 3u);
    EXPECT_TRUE(CAppContext::GetInstance().IsHostPrinter());

    // One printer refreshed in place.
    _HostPrinterInfo renamed = store.FindPrinterById(hosted);
    // Works on a copy: the store keeps the old alias until the refresh below.
    renamed.equipmentAlias = L"Renamed";
    RecordingSink update;
    // This task is given no store. The new name gets into the store only by way of the cloud, when
    // CPrinterInfoTask reads the printer again.
    CUpdatePrinterTask(&update, renamed).Run();
    EXPECT_EQ(update.Only().code, TASK_RESULT_OK);
    RecordingSink info([](CTask*, int code, void* data) {
        return code == 0 ? Narrow(static_cast<_HostPrinterInfo*>(data)->equipmentAlias.str()) : "-";
    });
    CPrinterInfoTask(&info, hosted, {&store, nullptr}).Run();
    EXPECT_EQ(info.Only().data, "Renamed");
    EXPECT_EQ(store.FindPrinterById(hosted).equipmentAlias, L"Renamed");

    // The queue keeps one list per type id.
    CAsyncTask queue;
    queue.SetShutdownWait(1, 1);
    // For lists the type id alone is the key: the same type is refused while one is queued, and
    // the other type gets its own place.
    EXPECT_GT(queue.PostTask(new CPrinterListTask(nullptr, TASK_TYPE_PRINTER_LIST), false), 0);
    EXPECT_EQ(queue.PostTask(new CPrinterListTask(nullptr, TASK_TYPE_PRINTER_LIST), false), -1);
    EXPECT_GT(queue.PostTask(new CPrinterListTask(nullptr, TASK_TYPE_PRINTER_LIST_OTHER), false), 0);
    queue.CancelAll(true);
}

TEST_F(ManageTasksTest, PrinterWritesReportTheirRecord) {
    _HostPrinterInfo printer = PrinterRecord(AddPrinter("sn-write"));
    // Casts without looking at the code, because these tasks hand over the printer record on
    // failure too.
    auto describe = [](CTask*, int, void* data) {
        return std::to_string(static_cast<_HostPrinterInfo*>(data)->id);
    };
    printer.alarmStatus = L"enabled";
    RecordingSink alarm(describe);
    CSetPrinterAlarmStatusTask(&alarm, printer).Run();
    EXPECT_EQ(alarm.Only().type, TASK_TYPE_PRINTER_ALARM_STATUS);
    EXPECT_EQ(alarm.Only().code, TASK_RESULT_OK);
    EXPECT_EQ(alarm.Only().data, std::to_string(printer.id));
    EXPECT_EQ(Cloud().State()["printers"][std::to_string(printer.id)]["alarmStatus"].asString(), "enabled");

    RecordingSink removed(describe);
    // Three calls in a fixed order: the delete that works, a delete of the missing printer, and an
    // update of it. The last two must fail at the service.
    CDeletePrinterTask(&removed, printer).Run();
    CDeletePrinterTask(&removed, printer).Run();
    CUpdatePrinterTask(&removed, printer).Run();
    const auto notices = removed.Notices();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].code, TASK_RESULT_OK);
    EXPECT_EQ(notices[1].code, TASK_RESULT_FAILED);
    EXPECT_EQ(notices[2].code, TASK_RESULT_FAILED);
    // The record comes with each result, so a receiver can tell which printer a failure belongs
    // to.
    for (const auto& n : notices) EXPECT_EQ(n.data, std::to_string(printer.id));
}

TEST_F(ManageTasksTest, QrCodesAreFetchedRenewedAndSwitchedAndErrorTextsAreNeverImages) {
    _HostPrinterInfo printer = PrinterRecord(AddPrinter("sn-qr"));
    const std::string path = "/printEquipment/getQrCode/" + std::to_string(printer.id);
    RecordingSink fetched;
    CPrinterQrCodeTask(&fetched, printer).Run();
    EXPECT_EQ(fetched.Only().code, TASK_RESULT_OK);
    // The file name is the serial number followed directly by the QR code, both taken from the
    // record as it was before any renewal.
    const std::wstring image = PrinterQrCodeImagePath(printer);
    EXPECT_EQ(std::filesystem::path(Narrow(image)).filename().string(),
              Narrow(printer.equipmentSn.str() + printer.qrCode.str()));
    // Keeps the bytes, not only the fact that a file exists, so that a refused download that
    // emptied or overwrote the picture would be noticed.
    const std::string before = ReadFile(image);
    EXPECT_TRUE(IsPng(before));

    // An error text in place of the picture: both tasks refuse it and the
    // picture already there stays.
    const std::string errorBody = R"({"code":50005,"msg":"printer does not exist"})";
    ScriptOrFail(Raw("api", path, 200, errorBody, 1, "application/json"));
    RecordingSink refused;
    CPrinterQrCodeTask(&refused, printer).Run();
    // Scripted a second time, one error answer for each of the two tasks.
    ScriptOrFail(Raw("api", path, 200, errorBody, 1, "application/json"));
    // Unlike the plain fetch above, this sink reads the reply on failure, to see which reason the
    // renewal gives.
    RecordingSink renewRefused([](CTask*, int code, void* data) {
        return code == 0 ? std::string() : Envelope(*static_cast<ResStruct*>(data));
    });
    CPrinterRefeshQrCodeTask(&renewRefused, printer, false).Run();
    EXPECT_EQ(refused.Only().code, TASK_RESULT_FAILED);
    EXPECT_EQ(renewRefused.Only().code, TASK_RESULT_FAILED);
    // A local code, since the service's own answer had status 200 and the text in it is not passed
    // on as the result.
    EXPECT_EQ(renewRefused.Only().data.substr(0, 3), std::to_string(REPLY_NOT_AN_IMAGE) + ":");
    EXPECT_EQ(ReadFile(image), before);

    // A renewal: a new code in the cloud, the picture under the record's name.
    const std::string oldCode = Cloud().State()["printers"][std::to_string(printer.id)]["qrCode"].asString();
    RecordingSink renewed;
    CPrinterRefeshQrCodeTask(&renewed, printer, false).Run();
    EXPECT_EQ(renewed.Only().code, TASK_RESULT_OK);
    // The new code is compared in the cloud's state, while the local record still holds the old
    // one.
    EXPECT_NE(Cloud().State()["printers"][std::to_string(printer.id)]["qrCode"].asString(), oldCode);
    EXPECT_TRUE(IsPng(ReadFile(image)));

    // Switch: the record on success, the reply on failure.
    printer.qrStatus = L"disabled";
    // The type of the data changes with the code, so it has to be chosen before the cast.
    RecordingSink switched([](CTask*, int code, void* data) {
        return code == 0 ? Narrow(static_cast<_HostPrinterInfo*>(data)->qrStatus.str())
                         : Envelope(*static_cast<ResStruct*>(data));
    });
    CPrinterSetQrCodeTaskStatus(&switched, printer).Run();
    // Not a value the service accepts. The state checked at the end must still be the "disabled"
    // of the first call.
    printer.qrStatus = L"maybe";
    CPrinterSetQrCodeTaskStatus(&switched, printer).Run();
    const auto notices = switched.Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].data, "disabled");
    EXPECT_EQ(notices[1].code, TASK_RESULT_FAILED);
    EXPECT_EQ(Cloud().State()["printers"][std::to_string(printer.id)]["qrStatus"].asString(), "disabled");

    // One renewal per printer at a time.
    CAsyncTask queue;
    queue.SetShutdownWait(1, 1);
    _HostPrinterInfo other = printer;
    other.id += 100;
    // The key is the printer's id. The flag at the end is not part of it: the second task differs
    // only in that flag and is refused, while another id is accepted.
    EXPECT_GT(queue.PostTask(new CPrinterRefeshQrCodeTask(nullptr, printer, false), false), 0);
    EXPECT_EQ(queue.PostTask(new CPrinterRefeshQrCodeTask(nullptr, printer, true), false), -1);
    EXPECT_GT(queue.PostTask(new CPrinterRefeshQrCodeTask(nullptr, other, false), false), 0);
    queue.CancelAll(true);
}

TEST_F(ManageTasksTest, AQrCodeNameFromTheServiceStaysInsideItsFolder) {
    // Both parts of the file name come from the service. Joined as they stand they would read
    // "../../../outside" and lead three folders up from the QR code folder.
    _HostPrinterInfo printer;
    printer.equipmentSn = L"../../";
    printer.qrCode = L"../outside";
    const std::wstring path = PrinterQrCodeImagePath(printer);
    const std::wstring folder = CAppContext::GetInstance().GetQrcodeDir();
    // The start is asserted first, because the search below begins right behind the folder's
    // length.
    ASSERT_EQ(path.rfind(folder, 0), 0u);
    EXPECT_EQ(path.find(L'/', folder.size()), std::wstring::npos) << Narrow(path);
}

// ---- the status loop's messages on the push connection ------------------------------

TEST_F(ManageTasksTest, TheStatusPassReachesThePushService) {
    // The push client is one instance for the whole process, so the test has to close it again at
    // the end.
    CWebSocketClient& client = CWebSocketClient::GetInstance();
    ASSERT_TRUE(client.Connect());
    // The sign-in goes on after Connect has returned. State 3 is waited for, because the messages
    // below are to carry the signed-in user.
    ASSERT_TRUE(ustest::WaitUntil([&] { return client.GetState() == 3; })) << "signed in";
    CWebSocketDeviceStatusSender sender;
    SetDeviceStatusSender(&sender);

    // The spooler is shared between the module and the test, so a status set here is what the
    // module reads on its next pass.
    auto spooler = std::make_shared<platform::FakeSpooler>();
    spooler->PutPrinter(platform::FakeSpooler::MakePrinter(L"Desk"));
    CPrinterModule local(spooler);
    // The name equals that of the spooler's printer, which ties the two together. The cloud starts
    // with "offline" while the local printer is there, so the first pass has a change to report.
    _HostPrinterInfo printer = PrinterRecord(AddPrinter("sn-desk", [] {
        Json::Value e;
        e["equipmentName"] = "Desk";
        e["equipmentStatus"] = "offline";
        return e;
    }()));
    CHostPrintersModule store;
    store.SetPrinters({printer});
    // Needs both sides: the store with the cloud's records and the module with the local printers.
    // There is no sink, as the results go out over the push connection.
    CPrinterStatusTask task(nullptr, {&store, &local});
    task.ReportPrinterStatus(&store, false);
    // 0x10 is the Windows spooler's paper-out bit. It is set between the two passes, so the fault
    // can only be reported by the second.
    spooler->SetPrinterStatus(L"Desk", 0x10);
    task.ReportPrinterStatus(&store, false);

    auto received = [&](int action) { return Cloud().PushMessages(0, action, "in"); };
    // The messages arrive at the service in their own time, so they are waited for: a state
    // message (action 3) from each pass and one fault message (action 10).
    ASSERT_TRUE(ustest::WaitUntil([&] { return received(3).size() >= 2 && received(10).size() >= 1; }));
    // The first state message belongs to the pass before the paper ran out, which is why it says
    // "online".
    const Json::Value state = received(3)[0]["json"]["data"];
    EXPECT_EQ(state["equipmentId"].asInt64(), printer.id);
    EXPECT_EQ(state["equipmentStatus"].asString(), "online");
    // The user id travels as text, the equipment id as a number.
    EXPECT_EQ(state["userId"].asString(), UserId("demo"));
    const Json::Value fault = received(10)[0]["json"]["data"];
    EXPECT_EQ(fault["equipmentId"].asInt64(), printer.id);
    EXPECT_EQ(fault["statusDesc"].asString(), "打印机缺纸");
    // The sender is a local variable registered by its address, so it is taken out again before
    // the test ends and destroys it.
    SetDeviceStatusSender(nullptr);
    client.Close();
}

}  // namespace
