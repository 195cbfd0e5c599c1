// CServerModule against the local cloud: every endpoint's request as the
// cloud recorded it (verb, path with its encoded parameters, credentials,
// content type, body) and its reply as the client read it, for a success
// and for an error code; then the rules of the request routine (token
// renewal, non-200 answers, sign-out on 403 from another host), refused
// inputs, uploads and downloads, and where credentials may go.
#include <gtest/gtest.h>
#include <json/json.h>
#include <strings.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/md5.h"
#include "common/textencoding.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"
#include "tests/support/localcloud.h"
#include "tests/support/usesettings.h"
#include "tests/usersystem/usersystemtesthelpers.h"

namespace fs = std::filesystem;
using testsupport::LocalCloudTest;

namespace {

// Header names are compared without regard to case, as HTTP does, and the first match wins. An
// absent header and one with an empty value both give an empty text; where that matters the tests
// use HasHeader.
std::string Header(const Json::Value& request, const std::string& name) {
    for (const auto& h : request["headers"])
        if (strcasecmp(h[0].asCString(), name.c_str()) == 0) return h[1].asString();
    return std::string();
}

bool HasHeader(const Json::Value& request, const std::string& name) {
    for (const auto& h : request["headers"])
        if (strcasecmp(h[0].asCString(), name.c_str()) == 0) return true;
    return false;
}

std::string U(const SOUI::SStringW& s) {
    return WideToUtf8(s.c_str());
}
std::string U(const std::wstring& s) {
    return WideToUtf8(s);
}

// Reads the bodies the cloud recorded and also builds scripted replies, so a reply can stand in
// the table as the JSON text that travels. newCharReader hands over ownership, hence the
// unique_ptr.
Json::Value ParseJson(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    r->parse(text.data(), text.data() + text.size(), &v, &errors);
    return v;
}

// Wraps plain texts in the element type the batch calls take. In the request they come out as a
// JSON array of strings: D1 and D&2 give ["D1","D&2"], with no percent-encoding because the body
// is JSON.
TextIdArray Texts(std::initializer_list<const wchar_t*> items) {
    TextIdArray out;
    for (const wchar_t* s : items)
        out.push_back(CJsonBaseObj<SOUI::SStringW, JSON_FIELD_SSTRING>(SOUI::SStringW(s)));
    return out;
}

// What one call gave back: its success flag, the result code of the
// envelope it returned (kNoEnvelope when it returns none) and one value read
// from the reply's data.
constexpr int kNoEnvelope = -1000;
struct Outcome {
    bool ok = false;
    // -1000 is none of the codes the tests look for (0, -1 and 500), so a call without an envelope
    // cannot pass for one with a code, and the code checks are skipped for it.
    int ret = kNoEnvelope;
    std::string seen;
};

// A row of the endpoint table.
struct Row {
    std::string name;
    std::string method;
    // Compared with what the cloud received and also used as the key for scripting the reply, so
    // it must be spelled with its percent-encoding.
    std::string path;   // raw path as recorded
    std::string query;  // raw query
    std::string contentType;
    std::string body;                                   // exact body, unless checkBody is set
    std::function<void(const std::string&)> checkBody;  // checks in place of the exact body
    // The error reply carries the same data with another code, so a client that looks at the data
    // before the code would be caught.
    Json::Value data;                                   // "data" of the scripted success reply
    std::string seen;                                   // what the client must read from it
    // 'A' success needs code 0; 'F' as A, and a failure returns a fresh
    // envelope; 'B' any code is a read reply; 'C' code 0 and data true; 'D'
    // raw bytes; 'N' no success flag of its own.
    char rule = 'A';
    // Runs up to six times for a row: for the success, the error, three replies with a tail and
    // one with white space after it. It must therefore build its arguments anew and keep nothing
    // between calls. The int takes the HTTP status.
    std::function<Outcome(CServerModule&, int&)> call;
};

// The company id is set so that the rows can show it being left out for a personal account, and
// the name has an "&" that has to come through unchanged in JSON.
_HostPrinterInfo Printer77() {
    _HostPrinterInfo p;
    p.id = 77;
    p.companyId = 9;
    p.equipmentName = L"P&1";
    p.equipmentAlias = L"Desk";
    p.qrStatus = L"1";
    return p;
}

class ServerModuleTest : public LocalCloudTest {
protected:
    static void SetUpTestSuite() {
        LocalCloudTest::SetUpTestSuite();
        ustest::UsePrivateDatabase("servermodule");
    }

    void SetUp() override {
        LocalCloudTest::SetUp();
        WriteSettings();
        ustest::ResetUserSystem();
        folder = fs::path(testing::TempDir()) / ("servermodule-files-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }

    void TearDown() override {
        // Shutdown waits for a sign-out still under way, so it comes before the reset; otherwise
        // that sign-out could change the user state after it was cleared for the next test.
        CLoginUtil::GetInstance().Shutdown();
        ustest::ResetUserSystem();
        fs::remove_all(folder);
    }

    // Points the client at the local cloud. Keys in extra replace the defaults, but connectTo
    // entries are added: replacing them would lose the routes that lead the service host names to
    // the local ports.
    void WriteSettings(const Json::Value& extra = Json::Value()) {
        Json::Value s;
        s["caFile"] = Cloud().CaFile();
        s["ssoHost"] = Cloud().Host("sso");
        s["accountHost"] = Cloud().Host("account");
        s["enterpriseHost"] = Cloud().Host("enterprise");
        s["apiHost"] = Cloud().Host("api");
        s["adsHost"] = Cloud().Host("ads");
        for (const auto& e : Cloud().ConnectTo()) s["connectTo"].append(e);
        for (const auto& key : extra.getMemberNames()) {
            if (key == "connectTo")
                for (const auto& e : extra[key]) s["connectTo"].append(e);
            else
                s[key] = extra[key];
        }
        testsupport::UseSettings(s, "servermodule-settings");
    }

    // Makes the account the current user, as a finished sign-on would.
    void SignIn(const std::string& user, const std::string& role) {
        // The ticket of the cloud's own sign-on becomes the user's fid, so the token requests that
        // follow are made with a ticket the cloud knows. The role decides what kind of account it
        // is: the tests pass "" for a personal and "admin" for an enterprise user.
        Json::Value ticket = Cloud().SignOn(user);
        ASSERT_TRUE(ticket["tgt"].isString()) << ticket;
        UserInfo info;
        info.userId = "1";
        info.fid = ticket["tgt"].asString();
        info.roleName = role;
        CUserInfo::SetUserInfo(info, false);
    }

    void ScriptOrFail(const Json::Value& spec) { ASSERT_TRUE(Cloud().Script(spec)) << spec; }

    // The requests to the cloud API other than the token requests.
    Json::Value ApiRequests() {
        Json::Value out(Json::arrayValue);
        // Token requests are left out because their number depends on whether a token is already
        // cached; what remains is what the endpoint calls themselves sent.
        for (const auto& r : Cloud().Requests("api"))
            if (r["path"].asString() != "/user/getToken") out.append(r);
        return out;
    }

    static Json::Value Reply(const std::string& path, int code, const Json::Value& data,
                             const std::string& msg = "") {
        // A JSON envelope with code, message and data. The HTTP status is not set here: these
        // replies travel as 200 even when the code is an error, which is why the tests check the
        // two apart.
        Json::Value s;
        s["service"] = "api";
        s["path"] = path;
        s["code"] = code;
        s["msg"] = msg;
        s["data"] = data;
        return s;
    }

    static Json::Value Raw(const std::string& service, const std::string& path, int status,
                           const std::string& body, int count = 1) {
        // Gives the body byte for byte instead of an envelope, for pictures, broken JSON and odd
        // HTTP statuses. Tests that send JSON this way have to replace the content type. count is
        // the number of requests the script answers.
        Json::Value s;
        s["service"] = service;
        s["path"] = path;
        s["status"] = status;
        s["body"] = body;
        s["contentType"] = "image/png";
        s["count"] = count;
        return s;
    }

    fs::path folder;
};

// ---- the endpoint table -------------------------------------------------------

std::vector<Row> EndpointRows() {
    const std::string form = kFormContentType;
    const std::string json = kJsonContentType;
    std::vector<Row> rows;
    // Row is built from the braces of each call in the order of its members, so a new member in
    // the middle of Row would shift the values of the rows below.
    auto add = [&rows](Row r) { rows.push_back(std::move(r)); };

    // Printers, settings, scope of use.
    add({"AddPrintEquipment", "POST", "/printEquipment/addPrintEquipmentAndOptions", "", json, "",
         [](const std::string& body) {
             Json::Value v = ParseJson(body);
             // The name arrives as typed, since JSON needs no percent-encoding. companyId and id
             // are set in Printer77 and must be missing here: the cloud gives the id, 501 in the
             // reply.
             EXPECT_EQ(v["equipmentName"].asString(), "P&1");
             EXPECT_FALSE(v.isMember("companyId")) << "a personal account sends no enterprise";
             EXPECT_FALSE(v.isMember("id"));
         },
         ParseJson(R"({"id":501,"equipmentAlias":"Desk"})"), "501", 'A',
         [](CServerModule& m, int& st) {
             _HostPrinterInfo p = Printer77();
             bool ok;
             auto r = m.AddPrintEquipment(p, ok, st);
             // The exclusions stay on the caller's record.
             EXPECT_EQ(p.ToJsonString().find("\"companyId\""), std::string::npos);
             return Outcome{ok, r.ret, std::to_string(r.data.id)};
         }});
    add({"DeletePrintEquipment", "DELETE", "/printEquipment/deletePrintEquipment/77", "", form, "", nullptr,
         Json::Value(), "", 'A', [](CServerModule& m, int& st) {
             bool ok;
             bool r = m.DeletePrintEquipment(Printer77(), ok, st);
             // The deletion answers twice, by its result and by ok; both have to agree for success
             // and for error.
             EXPECT_EQ(r, ok);
             return Outcome{ok, kNoEnvelope, ""};
         }});
    add({"UpdatePrintEquipment", "PUT", "/printEquipment/updatePrintEquipmentAndOptions/77", "", json, "",
         [](const std::string& body) {
             Json::Value v = ParseJson(body);
             // Unlike the add request, the update keeps the id in the body although the path names
             // it too; companyId is left out here as well.
             EXPECT_EQ(v["id"].asInt64(), 77);
             EXPECT_FALSE(v.isMember("companyId"));
         },
         Json::Value(), "", 'A',
         [](CServerModule& m, int& st) {
             _HostPrinterInfo p = Printer77();
             bool ok;
             m.UpdatePrintEquipment(p, ok, st);
             return Outcome{ok, kNoEnvelope, ""};
         }});
    add({"GetQrCode", "GET", "/printEquipment/getQrCode/77", "", form, "", nullptr, Json::Value(), "PNG-QR",
         'D', [](CServerModule& m, int& st) {
             bool ok;
             std::string bytes = m.GetQrCode(Printer77(), ok, st);
             return Outcome{ok, kNoEnvelope, bytes};
         }});
    // The status sent is the record's own qrStatus, "1". Rule C asks for more than code 0: data
    // has to be true, or the call counts as failed.
    add({"SetQrCodeStatus", "PUT", "/printEquipment/settingQrCode/77", "", form, "qrStatus=1", nullptr,
         Json::Value(true), "1", 'C', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.SetQrCodeStatus(Printer77(), ok, st);
             return Outcome{ok, r.ret, r.data ? "1" : "0"};
         }});
    add({"RefreshQrCode", "PUT", "/printEquipment/refreshQrCode/77", "", form, "", nullptr, Json::Value(true),
         "1", 'C', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.RefreshQrCode(Printer77(), ok, st);
             return Outcome{ok, r.ret, r.data ? "1" : "0"};
         }});
    add({"GetPrintEquipmentList", "GET", "/printEquipment/findPrintEquipmentList", "", form, "", nullptr,
         ParseJson(R"([{"id":5,"equipmentAlias":"A"},{"id":6}])"), "5,6", 'F', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.GetPrintEquipmentList(ok, st);
             std::string seen;
             // Joins the ids with commas, so order and number of the records are checked by one
             // text: ids 5 and 6 give "5,6".
             for (const auto& p : r.data) seen += (seen.empty() ? "" : ",") + std::to_string(p.id);
             // A failed call gives a fresh envelope, never a partly read one.
             return Outcome{ok, r.ret, seen};
         }});
    add({"GetPrintEquipment", "GET", "/printEquipment/findPrintEquipment/77", "", form, "", nullptr,
         ParseJson(R"({"id":77,"equipmentAlias":"Desk"})"), "Desk", 'F', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.GetPrintEquipment(77, ok, st);
             return Outcome{ok, r.ret, U(r.data.equipmentAlias)};
         }});
    add({"GetPrintSettingList", "GET", "/printSetting/findPrintSettingList", "", form, "", nullptr,
         ParseJson(R"([{"paramKey":"paperSize","paramValue":"[{\"name\":\"A4\",\"value\":\"9\"}]"},
                        {"paramKey":"colorMode","paramValue":"not json"},
                        {"paramKey":"other","paramValue":"[{\"name\":\"X\"}]"}])"),
         "A4/0", 'N', [](CServerModule& m, int&) {
             // paramValue is a text that holds JSON of its own and is parsed a second time. The
             // first setting gives one paper, A4; "not json" leaves colorMode with no entries; the
             // key "other" is passed over. Hence "A4/0".
             Print_Support_Option o = m.GetPrintSettingList();
             std::string seen =
                 o.paperSize.empty() ? "" : U(o.paperSize[0].name) + "/" + std::to_string(o.colorMode.size());
             return Outcome{!o.paperSize.empty(), kNoEnvelope, seen};
         }});
    add({"GetPrintEquipmentOptionsList", "GET", "/printEquipment/findPrintEquipmentOptionsList/SN%201%26x",
         "", form, "", nullptr,
         ParseJson(R"([{"optionKey":"paperSize","optionName":"A4","optionValue":"A4"}])"), "A4", 'N',
         [](CServerModule& m, int&) {
             auto r = m.GetPrintEquipmentOptionsList(L"SN 1&x");
             return Outcome{!r.empty(), kNoEnvelope, r.empty() ? "" : U(r[0].optionValue)};
         }});
    add({"GetUseScopeUserList", "GET", "/printEquipment/useScopeEquipmentUserList/77", "", form, "", nullptr,
         ParseJson("[3,4]"), "3,4", 'A', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.GetUseScopeUserList(Printer77(), ok, st);
             std::string seen;
             for (const auto& v : r) seen += (seen.empty() ? "" : ",") + std::to_string(v.m_value);
             return Outcome{ok, kNoEnvelope, seen};
         }});
    add({"SetUseScope", "PUT", "/printEquipment/useScopePrintEquipment", "", json,
         "{\"equipmentId\":78,\"useScope\":\"3\",\"userIdList\":[3]}\n", nullptr, Json::Value(), "", 'A',
         [](CServerModule& m, int& st) {
             device_users_permit permit;
             // The permit names printer 78 while the printer passed is 77. The body must carry 78,
             // so the permit's own id is the one that counts.
             permit.equipmentId = 78;
             permit.useScope = L"3";
             permit.userIdList.push_back(CJsonBaseObj<int64_t, JSON_FIELD_INT64>(3));
             bool ok = false;
             auto r = m.SetUseScope(Printer77(), permit, ok, st);
             return Outcome{ok, r.ret, ""};
         }});
    add({"SetAlarmStatus", "PUT", "/printEquipment/settingAlarmStatus/77", "", form, "alarmStatus=enabled",
         nullptr, Json::Value(), "", 'A', [](CServerModule& m, int& st) {
             bool ok;
             m.SetAlarmStatus(77, L"enabled", ok, st);
             return Outcome{ok, kNoEnvelope, ""};
         }});
    add({"GetPrintSetting", "GET", "/printSetting/getPrintSetting", "paramKey=iotServiceAddress", form, "",
         nullptr, ParseJson(R"({"creteTime":"t1","paramValue":"wss://iot"})"), "t1|wss://iot", 'A',
         [](CServerModule& m, int& st) {
             bool ok = false;
             auto r = m.GetPrintSetting(ok, st);
             // The reply spells the key creteTime, so the field has to match it letter for letter;
             // another spelling would read nothing.
             return Outcome{ok, r.ret, U(r.data.creteTime) + "|" + U(r.data.paramValue)};
         }});

    // Documents.
    add({"CreateQrCodePoster", "POST", "/printDocConvert/equipmentQrCodePoster", "", form, "equipmentId=77",
         nullptr, ParseJson(R"({"id":"D9","status":6})"), "D9", 'A', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.CreateQrCodePoster(77, ok, st);
             return Outcome{ok, r.ret, U(r.data.id)};
         }});
    add({"GetPrintDocConvert", "GET", "/printDocConvert/getPrintDocConvert/D%201%26%23", "", form, "",
         nullptr, ParseJson(R"({"id":"D 1","status":3})"), "3", 'A', [](CServerModule& m, int& st) {
             bool ok;
             // A space, "&" and "#" in the id have to be encoded: a bare "#" would end the path
             // there and the rest would not be sent.
             auto r = m.GetPrintDocConvert(L"D 1&#", ok, st);
             return Outcome{ok, r.ret, std::to_string(r.data.status)};
         }});
    add({"BatchGetPrintDocConvert", "POST", "/printDocConvert/batchGetPrintDocConvert", "", json,
         "[\"D1\",\"D&2\"]\n", nullptr, ParseJson(R"([{"id":"D1"},{"id":"D&2"}])"), "D1,D&2", 'A',
         [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.BatchGetPrintDocConvert(Texts({L"D1", L"D&2"}), ok, st);
             std::string seen;
             for (const auto& d : r.data) seen += (seen.empty() ? "" : ",") + U(d.id);
             return Outcome{ok, r.ret, seen};
         }});
    add({"CancelPrintDocConvert", "DELETE", "/printDocConvert/cancelPrintDocConvert/D1", "", form, "",
         nullptr, Json::Value(), "", 'A', [](CServerModule& m, int& st) {
             bool ok;
             m.CancelPrintDocConvert(L"D1", ok, st);
             return Outcome{ok, kNoEnvelope, ""};
         }});
    add({"GetDownloadPreviewFile", "GET", "/printDocConvert/getDownloadURL/D1", "", form, "", nullptr,
         ParseJson(R"({"downloadURL":"https://files.example/d/k/a.pdf","fileName":"a.pdf","size":3})"),
         "https://files.example/d/k/a.pdf|3", 'A', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.GetDownloadPreviewFile(L"D1", ok, st);
             return Outcome{ok, r.ret, U(r.data.downloadURL) + "|" + std::to_string(r.data.size)};
         }});

    // Print jobs.
    add({"GetPrintDocPrintingList", "GET", "/printDocPrinting/findPrintDocPrintingList", "", form, "",
         nullptr, ParseJson(R"([{"printNo":"P1"},{"printNo":"P2"}])"), "P1,P2", 'A',
         [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.GetPrintDocPrintingList(ok, st);
             std::string seen;
             for (const auto& j : r) seen += (seen.empty() ? "" : ",") + U(j.printNo);
             return Outcome{ok, kNoEnvelope, seen};
         }});
    add({"GetHostPrintDocPrintingList", "GET", "/printDocPrinting/findPrintDocPrintingList",
         "computerNo=PC%2F1%26x%3Dy", form, "", nullptr, ParseJson(R"([{"printNo":"H1"}])"), "H1", 'A',
         [](CServerModule& m, int& st) {
             bool ok;
             // The computer number is one query value whatever it holds: "PC/1&x=y" goes as
             // PC%2F1%26x%3Dy. Unencoded, the cloud would read a second parameter x and a computer
             // named PC/1.
             auto r = m.GetHostPrintDocPrintingList(L"PC/1&x=y", ok, st);
             return Outcome{ok, kNoEnvelope, r.empty() ? "" : U(r[0].printNo)};
         }});
    add({"GetHostPrintDocPrintingList of this computer", "GET", "/printDocPrinting/findPrintDocPrintingList",
         "computerNo=" + UrlEncode(WideToUtf8(CAppContext::GetInstance().GetDeviceUuid(false).c_str())), form,
         "", nullptr, ParseJson(R"([{"printNo":"H2"}])"), "H2", 'A', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.GetHostPrintDocPrintingList(ok, st);
             return Outcome{ok, kNoEnvelope, r.empty() ? "" : U(r[0].printNo)};
         }});
    add({"SetPrintSetting", "POST", "/printDocPrinting/setting", "", form, "",
         [](const std::string& body) {
             // Registration order, values encoded, the nested setting glued to
             // its key with its pairs following.
             EXPECT_EQ(body.rfind("createTime=&updateTime=&equipmentSn=&", 0), 0u) << body;
             EXPECT_NE(body.find("&equipmentId=77&printNo=P%261&"), std::string::npos) << body;
             EXPECT_NE(body.find("&fileName=a%2Bb%3Dc.pdf&"), std::string::npos) << body;
             // The first "=" of the nested setting is encoded, for it belongs to the value of the
             // key setting; the pairs after it, from marginId=0 on, are plain pairs of the form.
             // The value P&1 is encoded once, as P%261, not twice.
             EXPECT_NE(body.find("&setting=printNo%3DP%261&marginId=0&"), std::string::npos) << body;
             EXPECT_NE(body.find("&pageFooterId=0&highPrint=1&turn=1"), std::string::npos) << body;
         },
         ParseJson(R"({"printNo":"P&1","printingCopies":2})"), "2", 'A',
         [](CServerModule& m, int& st) {
             _PrintInfo job;
             job.equipmentId = 77;
             job.printNo = L"P&1";
             // In form text a bare "+" reads as a space and a bare "=" divides key and value, so
             // the name has to go as a%2Bb%3Dc.pdf.
             job.fileName = L"a+b=c.pdf";
             job.setting.printNo = L"P&1";
             bool ok;
             auto r = m.SetPrintSetting(job, ok, st);
             return Outcome{ok, r.ret, std::to_string(r.data.printingCopies)};
         }});
    add({"BatchSetPrintSetting", "POST", "/printDocPrinting/batchSetting", "", json, "",
         [](const std::string& body) {
             Json::Value v = ParseJson(body);
             ASSERT_TRUE(v.isArray()) << body;
             ASSERT_EQ(v.size(), 2u);
             const Json::Value& s0 = v[0]["setting"];
             EXPECT_EQ(s0["pageHeaderId"].asInt64(), 7);
             // Job P1 sets the header template alone. Template ids left at 0 and the setting's
             // print number are not sent, so the service gets no value for them.
             for (const char* k : {"marginId", "watermarkId", "pageNumId", "pageFooterId", "printNo"})
                 EXPECT_FALSE(s0.isMember(k)) << k;
             const Json::Value& s1 = v[1]["setting"];
             // Job P2 has margin 3 and watermark -1: the margin is sent, while -1 is dropped like
             // an id of 0.
             EXPECT_EQ(s1["marginId"].asInt64(), 3);
             EXPECT_FALSE(s1.isMember("watermarkId")) << "-1 means none";
             EXPECT_EQ(v[0]["printNo"].asString(), "P1") << "the job keeps its own print number";
         },
         ParseJson(R"([{"printNo":"P1"},{"printNo":"P2"}])"), "2", 'A',
         [](CServerModule& m, int& st) {
             ArrayStruct<_PrintInfo> jobs;
             _PrintInfo a;
             a.printNo = L"P1";
             a.setting.printNo = L"P1";
             a.setting.pageHeaderId = 7;
             _PrintInfo b;
             b.printNo = L"P2";
             b.setting.marginId = 3;
             b.setting.watermarkId = -1;
             jobs.push_back(a);
             jobs.push_back(b);
             bool ok;
             // The batch takes its keys away on copies, while AddPrintEquipment does so on the
             // caller's own record; the two differ in what the caller holds afterwards.
             auto r = m.BatchSetPrintSetting(jobs, ok, st);
             // The caller's records keep every key.
             EXPECT_NE(jobs[0].setting.ToJsonString().find("\"marginId\""), std::string::npos);
             return Outcome{ok, r.ret, std::to_string(r.data.size())};
         }});
    // Four calls differ in verb and path alone, so their rows share one body. The method pointer
    // is captured by value, because the row is run long after this helper has returned.
    auto jobRow = [&](const char* name, const char* method, const char* path,
                      ResStruct (CServerModule::*fn)(const std::wstring&, bool&, int&)) {
        add({name, method, path, "", form, "", nullptr, Json::Value(), "", 'B',
             [fn](CServerModule& m, int& st) {
                 bool ok;
                 ResStruct r = (m.*fn)(L"P 1", ok, st);
                 // Rule B: an envelope that could be read makes ok true whatever its code, so the
                 // caller has to look at ret and msg. The message is handed back as seen, where
                 // the error reply must show "busy".
                 return Outcome{ok, r.ret, r.msg};
             }});
    };
    jobRow("PrintDoc", "POST", "/printDocPrinting/print/P%201", &CServerModule::PrintDoc);
    jobRow("RePrintDoc", "PUT", "/printDocPrinting/reprint/P%201", &CServerModule::RePrintDoc);
    jobRow("CancelPrintDoc", "PUT", "/printDocPrinting/cancelPrint/P%201", &CServerModule::CancelPrintDoc);
    jobRow("TopPrintDoc", "PUT", "/printDocPrinting/topSort/P%201", &CServerModule::TopPrintDoc);
    add({"BatchCancelPrintDoc", "POST", "/printDocPrinting/batchCancelPrint", "", json, "[\"P1\",\"P2\"]\n",
         nullptr, Json::Value(), "", 'B', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.BatchCancelPrintDoc(Texts({L"P1", L"P2"}), ok, st);
             return Outcome{ok, r.ret, r.msg};
         }});
    add({"BatchPrintDoc", "POST", "/printDocPrinting/batchPrint", "", json, "[\"P1\"]\n", nullptr,
         Json::Value(), "", 'A', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.BatchPrintDoc(Texts({L"P1"}), ok, st);
             return Outcome{ok, r.ret, ""};
         }});
    add({"UpdatePrintStatus", "POST", "/printDocPrinting/updatePrintStatus/P1", "", form, "", nullptr,
         ParseJson(R"({"status":"2"})"), "2", 'N', [](CServerModule& m, int&) {
             auto r = m.UpdatePrintStatus(L"P1");
             // This call has no ok and no status, so success is worked out from the code, and the
             // HTTP status is not checked for the row.
             return Outcome{r.ret == 0, r.ret, r.data.status};
         }});
    add({"CheckWhiteList", "POST", "/printDocPrinting/checkWhiteList/77", "", form, "", nullptr,
         Json::Value(true), "1", 'A', [](CServerModule& m, int& st) {
             bool ok;
             // ok says whether the question was answered, the result what the answer was; a false
             // result means something only when ok is true.
             bool listed = m.CheckWhiteList(77, ok, st);
             return Outcome{ok, kNoEnvelope, listed ? "1" : "0"};
         }});

    // Pay orders and leaflets.
    add({"CalculatePrice", "POST", "/printPayOrder/calculatePrice/77", "", json, "[\"P1\",\"P2\"]\n", nullptr,
         ParseJson(R"({"payPrice":"1.50"})"), "1.50", 'A', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.CalculatePrice(77, Texts({L"P1", L"P2"}), ok, st);
             return Outcome{ok, r.ret, U(r.data.payPrice)};
         }});
    add({"CreateOrder", "POST", "/printPayOrder/createOrder/77", "", json, "[\"P1\"]\n", nullptr,
         ParseJson(R"({"orderNo":"O1"})"), "O1", 'A', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.CreateOrder(77, Texts({L"P1"}), ok, st);
             return Outcome{ok, r.ret, U(r.data.orderNo)};
         }});
    add({"GetOrderInfo", "GET", "/printPayOrder/orderInfo/O%261", "", form, "", nullptr,
         ParseJson(R"({"orderNo":"O&1","orderPayStatus":1})"), "1", 'A', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.GetOrderInfo(L"O&1", ok, st);
             return Outcome{ok, r.ret, std::to_string(r.data.orderPayStatus)};
         }});
    add({"AddPrintLeaflet", "POST", "/printLeaflet/addPrintDocPrintingLeaflet", "", json,
         "{\"batchNo\":\"B1\",\"equipmentId\":77,\"leafletId\":5,\"printNo\":\"P1\",\"printTotalNum\":2}\n",
         nullptr, Json::Value(), "", 'A', [](CServerModule& m, int& st) {
             // The fields are set in another order than they are sent: the JSON writer sorts the
             // keys, so the expected body begins with batchNo.
             HostAddPrintLeaflet l;
             l.leafletId = 5;
             l.equipmentId = 77;
             l.batchNo = L"B1";
             l.printNo = L"P1";
             l.printTotalNum = 2;
             bool ok;
             m.AddPrintLeaflet(l, ok, st);
             return Outcome{ok, kNoEnvelope, ""};
         }});

    // Enterprise directory and shares.
    add({"GetDepartmentUsers", "GET", "/cloudOffice/getDepartmentUsers", "", form, "", nullptr,
         ParseJson(R"([{"id":1,"name":"Sales","userList":[{"id":3,"nickName":"Li"}]}])"), "Sales/Li", 'A',
         [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.GetDepartmentUsers(ok, st);
             // Both lists are tested before the first entry is read, because the same lambda runs
             // for failed calls, where they may be empty.
             std::string seen = r.data.empty() || r.data[0].userList.empty()
                                    ? ""
                                    : U(r.data[0].name) + "/" + U(r.data[0].userList[0].nickName);
             return Outcome{ok, r.ret, seen};
         }});
    add({"GetCompanyUserInfos", "GET", "/cloudOffice/getCompanyUserInfos", "", form, "", nullptr,
         ParseJson(R"([{"id":3,"nickName":"Li"}])"), "Li", 'A', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.GetCompanyUserInfos(ok, st);
             return Outcome{ok, r.ret, r.data.empty() ? "" : U(r.data[0].nickName)};
         }});
    add({"CreateShare", "POST", "/printEquipmentShare/createShare/77", "", form, "", nullptr,
         ParseJson(R"({"shareCode":"S1","shareEquipmentId":77})"), "S1", 'A', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.CreateShare(Printer77(), ok, st);
             return Outcome{ok, r.ret, U(r.data.shareCode)};
         }});
    add({"GetShare", "GET", "/printEquipmentShare/getShare", "shareCode=A%26B%20C%3D", form, "", nullptr,
         ParseJson(R"({"shareCode":"A&B C=","shareNickName":"Wu"})"), "Wu", 'A',
         [](CServerModule& m, int& st) {
             bool ok;
             // A space in a query value goes as %20 and not as "+": "A&B C=" becomes A%26B%20C%3D.
             auto r = m.GetShare(L"A&B C=", ok, st);
             return Outcome{ok, r.ret, U(r.data.shareNickName)};
         }});
    add({"GetShareQrCode", "GET", "/printEquipmentShare/getShareQrCode/S%201", "download=true", form, "",
         nullptr, Json::Value(), "PNG-SHARE", 'D', [](CServerModule& m, int& st) {
             bool ok;
             std::string bytes = m.GetShareQrCode(L"S 1", ok, st);
             return Outcome{ok, kNoEnvelope, bytes};
         }});
    add({"GetShareWxACode", "GET", "/printEquipmentShare/getShareWxACode/S1", "download=true", form, "",
         nullptr, Json::Value(), "PNG-WX", 'D', [](CServerModule& m, int& st) {
             bool ok;
             std::string bytes = m.GetShareWxACode(L"S1", ok, st);
             return Outcome{ok, kNoEnvelope, bytes};
         }});
    add({"GetBindEquipmentList", "GET", "/printEquipmentShareBind/bindEquipmentList/77", "", form, "",
         nullptr, ParseJson(R"([{"id":42,"bindNickName":"Zhao"}])"), "42", 'A',
         [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.GetBindEquipmentList(Printer77(), ok, st);
             return Outcome{ok, r.ret, r.data.empty() ? "" : std::to_string(r.data[0].id)};
         }});
    add({"BindEquipment", "POST", "/printEquipmentShareBind/bindEquipment", "", json,
         "{\"bindAvatar\":\"\",\"bindDefaultFlag\":\"no\",\"bindEquipmentAlias\":\"Mine\",\"bindNickName\":"
         "\"\","
         "\"shareCode\":\"S1\",\"shareEquipmentId\":77,\"shareNickName\":\"Wu\"}\n",
         nullptr, Json::Value(), "", 'A', [](CServerModule& m, int& st) {
             // Texts that are not set, such as bindAvatar, are sent as empty texts and not left
             // out; the expected body lists them.
             BindSharePrinterInfo b;
             b.shareCode = L"S1";
             b.shareNickName = L"Wu";
             b.shareEquipmentId = 77;
             b.bindEquipmentAlias = L"Mine";
             b.bindDefaultFlag = L"no";
             bool ok;
             m.BindEquipment(b, ok, st);
             return Outcome{ok, kNoEnvelope, ""};
         }});
    // The printer id is in the path, and delete=true goes as a form body although the verb is
    // DELETE. It is part of the exact comparison, so the call has to send a body.
    add({"UnbindEquipment", "DELETE", "/printEquipmentShareBind/unBindEquipment/77", "", form, "delete=true",
         nullptr, Json::Value(), "", 'A', [](CServerModule& m, int& st) {
             bool ok;
             m.UnbindEquipment(77, ok, st);
             return Outcome{ok, kNoEnvelope, ""};
         }});
    // The id to delete goes as a JSON array of one, [42]. Unlike the other JSON bodies compared
    // exactly, this one has no line end.
    add({"DeleteBindEquipment", "DELETE", "/printEquipmentShareBind/deleteBindEquipment", "", json, "[42]",
         nullptr, Json::Value(), "", 'A', [](CServerModule& m, int& st) {
             bool ok;
             m.DeleteBindEquipment(42, ok, st);
             return Outcome{ok, kNoEnvelope, ""};
         }});
    add({"CancelShare", "DELETE", "/printEquipmentShare/cancelShare/77", "", form, "", nullptr, Json::Value(),
         "", 'A', [](CServerModule& m, int& st) {
             bool ok;
             m.CancelShare(77, ok, st);
             return Outcome{ok, kNoEnvelope, ""};
         }});

    // Margin templates.
    add({"GetHostMarginTemplateList", "GET", "/printMargin/findPrintMarginList", "", form, "", nullptr,
         ParseJson(R"([{"id":7,"marginName":"A4"}])"), "A4", 'A', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.GetHostMarginTemplateList(ok, st);
             return Outcome{ok, r.ret, r.data.empty() ? "" : U(r.data[0].marginName)};
         }});
    add({"GetMarginTemplateById", "GET", "/printMargin/findPrintMargin/7", "", form, "", nullptr,
         ParseJson(R"({"id":7,"marginTop":2.5})"), "2.5", 'A', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.GetMarginTemplateById(7, ok, st);
             char buf[16];
             snprintf(buf, sizeof buf, "%.1f", r.data.marginTop);
             return Outcome{ok, r.ret, buf};
         }});
    add({"DeleteMarginTemplate", "DELETE", "/printMargin/deletePrintMargin/7", "", form, "", nullptr,
         Json::Value(true), "", 'C', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.DeleteMarginTemplate(7, ok, st);
             return Outcome{ok, r.ret, ""};
         }});
    // One template for update, add and name check, so the three bodies can be compared: update
    // sends id=7, add leaves the id out, and the check sends it as marginId. The rows copy this
    // lambda, since they run after the function has returned.
    auto margin = [] {
        _HostMarginTemplateInfo t;
        t.id = 7;
        t.marginName = L"A4&B";
        t.marginTop = t.marginLeft = t.marginRight = t.marginBottom = 10;
        return t;
    };
    // Margins go with six decimals, so 10 is sent as 10.000000; the body is compared as text, and
    // another number format would show here.
    add({"UpdateMarginTemplate", "PUT", "/printMargin/updatePrintMargin", "", form,
         "id=7&marginName=A4%26B&marginTop=10.000000&marginLeft=10.000000&marginRight=10.000000&marginBottom="
         "10.000000",
         nullptr, Json::Value(), "", 'A', [margin](CServerModule& m, int& st) {
             bool ok;
             auto r = m.UpdateMarginTemplate(margin(), ok, st);
             return Outcome{ok, r.ret, ""};
         }});
    add({"AddMarginTemplate", "POST", "/printMargin/addPrintMargin", "", form,
         "marginName=A4%26B&marginTop=10.000000&marginLeft=10.000000&marginRight=10.000000&marginBottom=10."
         "000000",
         nullptr, Json::Value(), "", 'A', [margin](CServerModule& m, int& st) {
             bool ok;
             auto r = m.AddMarginTemplate(margin(), ok, st);
             return Outcome{ok, r.ret, ""};
         }});
    add({"CheckMarginTemplateName", "POST", "/printMargin/checkMarginName", "", form,
         "marginId=7&marginName=A4%26B", nullptr, Json::Value(true), "1", 'A',
         [margin](CServerModule& m, int& st) {
             bool ok;
             auto r = m.CheckMarginTemplateName(margin(), ok, st);
             return Outcome{ok, r.ret, r.data ? "1" : "0"};
         }});

    // Watermark templates.
    auto watermark = [] {
        // The "=" in the name and the Chinese text both need encoding. In UTF-8 each of the two
        // characters takes three bytes, so 机密 is sent as %E6%9C%BA%E5%AF%86.
        _HostWaterMarkInfo t;
        t.id = 7;
        t.watermarkName = L"W=1";
        t.watermarkType = L"text";
        t.text = L"机密";
        return t;
    };
    add({"GetHostWaterMarklateList", "GET", "/printWatermark/findPrintWatermarkList", "watermarkType=image",
         form, "", nullptr, ParseJson(R"([{"id":8,"watermarkType":"image"}])"), "8", 'A',
         [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.GetHostWaterMarklateList(L"image", ok, st);
             return Outcome{ok, r.ret, r.data.empty() ? "" : std::to_string(r.data[0].id)};
         }});
    add({"GetWaterMarkById", "GET", "/printWatermark/findPrintWatermark/7", "", form, "", nullptr,
         ParseJson(R"({"id":7,"text":"T"})"), "T", 'A', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.GetWaterMarkById(7, ok, st);
             return Outcome{ok, r.ret, U(r.data.text)};
         }});
    add({"DeleteWaterMark", "DELETE", "/printWatermark/deletePrintWatermark/7", "", form, "", nullptr,
         Json::Value(true), "", 'C', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.DeleteWaterMark(7, ok, st);
             return Outcome{ok, r.ret, ""};
         }});
    add({"UpdateWaterMark", "PUT", "/printWatermark/updatePrintWatermark", "", form, "",
         [](const std::string& body) {
             EXPECT_EQ(body.rfind("id=7&watermarkName=W%3D1&watermarkType=text&text=%E6%9C%BA%E5%AF%86&", 0),
                       0u)
                 << body;
         },
         Json::Value(), "", 'A',
         [watermark](CServerModule& m, int& st) {
             bool ok;
             auto r = m.UpdateWaterMark(watermark(), ok, st);
             return Outcome{ok, r.ret, ""};
         }});
    add({"AddWaterMark", "POST", "/printWatermark/addPrintWatermark", "", form, "",
         [](const std::string& body) {
             EXPECT_EQ(body.rfind("watermarkName=W%3D1&watermarkType=text&", 0), 0u) << body;
             // The template has id 7, yet an add request must not carry it anywhere in the body.
             EXPECT_EQ(body.find("id="), std::string::npos) << body;
         },
         Json::Value(), "", 'A',
         [watermark](CServerModule& m, int& st) {
             bool ok;
             auto r = m.AddWaterMark(watermark(), ok, st);
             return Outcome{ok, r.ret, ""};
         }});
    add({"CheckWaterMarkName", "POST", "/printWatermark/checkWatermarkName", "", form,
         "watermarkId=7&watermarkName=W%3D1&watermarkType=text", nullptr, Json::Value(false), "0", 'A',
         [watermark](CServerModule& m, int& st) {
             bool ok;
             // The scripted data is false and the call still succeeds: for a name check false is
             // an answer. For the deletions, under rule C, the same false would be a failure.
             auto r = m.CheckWaterMarkName(watermark(), ok, st);
             return Outcome{ok, r.ret, r.data ? "1" : "0"};
         }});

    // Page-number, header and footer templates.
    add({"GetHostPageNumIList", "GET", "/printPageHeader/findPrintPageHeaderList", "", form, "", nullptr,
         ParseJson(R"([{"id":12,"pageHeaderName":"H"}])"), "H", 'A', [](CServerModule& m, int& st) {
             bool ok;
             // The kind picks the address: the same methods serve page numbers, headers and
             // footers, under printPageNum, printPageHeader and printPageFooter. The rows of this
             // group use each of the three at least once.
             auto r = m.GetHostPageNumIList(PAGE_NUM_KIND_HEADER, ok, st);
             return Outcome{ok, r.ret, r.data.empty() ? "" : U(r.data[0].pageHeaderName)};
         }});
    add({"GetPageNumById", "GET", "/printPageNum/findPrintPageNum/5", "", form, "", nullptr,
         ParseJson(R"({"id":5,"style":"1/N"})"), "1/N", 'A', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.GetPageNumById(5, PAGE_NUM_KIND_NUMBER, ok, st);
             return Outcome{ok, r.ret, U(r.data.style)};
         }});
    add({"DeletePageNum", "DELETE", "/printPageFooter/deletePrintPageFooter/5", "", form, "", nullptr,
         Json::Value(true), "", 'C', [](CServerModule& m, int& st) {
             bool ok;
             auto r = m.DeletePageNum(5, PAGE_NUM_KIND_FOOTER, ok, st);
             return Outcome{ok, r.ret, ""};
         }});
    add({"AddPageNum", "POST", "/printPageFooter/addPrintPageFooter", "", form, "",
         [](const std::string& body) {
             EXPECT_EQ(body.rfind("pageNumName=&pageHeaderName=&pageFooterName=F%26G&style=&font=", 0), 0u)
                 << body;
             EXPECT_EQ(body.find("id=5"), std::string::npos) << body;
         },
         Json::Value(), "", 'A',
         [](CServerModule& m, int& st) {
             // The record has a name field for each kind. All three are sent, with the footer name
             // filled in here, while the id set to 5 is left out.
             _HostPageNumInfo t;
             t.id = 5;
             t.pageFooterName = L"F&G";
             bool ok;
             auto r = m.AddPageNum(t, PAGE_NUM_KIND_FOOTER, ok, st);
             return Outcome{ok, r.ret, ""};
         }});
    add({"UpdatePageNum", "PUT", "/printPageNum/updatePrintPageNum", "", form, "",
         [](const std::string& body) { EXPECT_EQ(body.rfind("id=5&pageNumName=N&", 0), 0u) << body; },
         Json::Value(), "", 'A',
         [](CServerModule& m, int& st) {
             _HostPageNumInfo t;
             t.id = 5;
             t.pageNumName = L"N";
             bool ok;
             auto r = m.UpdatePageNum(t, PAGE_NUM_KIND_NUMBER, ok, st);
             return Outcome{ok, r.ret, ""};
         }});
    add({"CheckPageNum", "POST", "/printPageHeader/checkPageHeaderName", "", form,
         "pageHeaderId=12&pageHeaderName=H", nullptr, Json::Value(true), "1", 'A',
         [](CServerModule& m, int& st) {
             // Just the name that belongs to the kind is sent: for a header that is
             // pageHeaderName, with the id as pageHeaderId, and the page-number name is not in the
             // body.
             _HostPageNumInfo t;
             t.id = 12;
             t.pageHeaderName = L"H";
             t.pageNumName = L"ignored";
             bool ok;
             auto r = m.CheckPageNum(t, PAGE_NUM_KIND_HEADER, ok, st);
             return Outcome{ok, r.ret, r.data ? "1" : "0"};
         }});
    return rows;
}

TEST_F(ServerModuleTest, EveryEndpointSendsItsRequestAndReadsItsReply) {
    SignIn("demo", "");
    for (const Row& row : EndpointRows()) {
        SCOPED_TRACE(row.name);
        // A success reply.
        ASSERT_TRUE(Cloud().ClearRequests());
        if (row.rule == 'D')
            ScriptOrFail(Raw("api", row.path, 200, row.seen));
        else
            ScriptOrFail(Reply(row.path, 0, row.data));
        // A new module for each call, so no answer can rest on something an earlier call left in
        // it.
        CServerModule module;
        int status = 0;
        Outcome got = row.call(module, status);
        EXPECT_TRUE(got.ok);
        if (row.rule != 'N') {
            EXPECT_EQ(status, 200);
        }
        if (got.ret != kNoEnvelope) {
            EXPECT_EQ(got.ret, 0);
        }
        if (!row.seen.empty()) {
            EXPECT_EQ(got.seen, row.seen);
        }

        Json::Value requests = ApiRequests();
        // Exactly one request: a client that repeated it or called another endpoint on the way
        // would be seen, even if the answer were right.
        ASSERT_EQ(requests.size(), 1u) << requests;
        const Json::Value& r = requests[0];
        EXPECT_EQ(r["method"].asString(), row.method);
        EXPECT_EQ(r["path"].asString(), row.path);
        EXPECT_EQ(r["query"].asString(), row.query);
        // The header must match the token the client holds. The check below it is needed as well,
        // for two empty texts would be equal.
        EXPECT_EQ(Header(r, "token"), CPrintToken::GetInstance().Peek().token);
        EXPECT_FALSE(Header(r, "token").empty());
        EXPECT_EQ(Header(r, "appKey"), Cloud().AppKey());
        EXPECT_EQ(Header(r, "Content-Type"), row.contentType);
        if (row.checkBody)
            row.checkBody(r["body"].asString());
        else
            EXPECT_EQ(r["body"].asString(), row.body);

        // An error reply: the code and message reach the caller; only the
        // read-only rule counts it as a success.
        if (row.rule == 'D')
            ScriptOrFail(Raw("api", row.path, 200, ""));
        else
            ScriptOrFail(Reply(row.path, 500, row.data, "busy"));
        CServerModule again;
        status = 0;
        got = row.call(again, status);
        // An error code fails the call except under rule B. For rule D the error is an empty body,
        // since there is no envelope that could carry a code.
        EXPECT_EQ(got.ok, row.rule == 'B') << "error reply";
        if (row.rule != 'N') {
            EXPECT_EQ(status, 200);
        }
        if (got.ret != kNoEnvelope) {
            // Rule F replaces the envelope with a fresh one, whose code is -1, and so hides the
            // 500; the other calls with an envelope pass the 500 on.
            EXPECT_EQ(got.ret, row.rule == 'F' ? -1 : 500);
        }
        if (row.rule == 'B') {
            EXPECT_EQ(got.seen, "busy");
        }
        if (row.rule == 'D') {
            EXPECT_EQ(got.seen, "");
        }

        // A whole success reply followed by more than white space is no
        // reply: garbage, or a NUL byte and garbage, after the JSON text.
        if (row.rule == 'D') continue;
        // The reply is written out by hand here, because the text needs something after its end,
        // which a scripted envelope cannot have.
        Json::Value envelope;
        envelope["code"] = 0;
        envelope["msg"] = "ok";
        envelope["data"] = row.data;
        Json::StreamWriterBuilder compact;
        compact["indentation"] = "";
        const std::string text = Json::writeString(compact, envelope);
        // The second tail begins with a NUL byte, so its length, 11, is given: without it the
        // string would end before its first character. A client that treats the body as a C string
        // would stop at that NUL and take the reply for whole.
        for (const std::string& tail :
             {std::string(" garbage"), std::string("\0{\"code\":1}", 11), std::string("}")}) {
            Json::Value raw = Raw("api", row.path, 200, text + tail);
            raw["contentType"] = "application/json";
            ScriptOrFail(raw);
            CServerModule trailing;
            status = 0;
            got = row.call(trailing, status);
            EXPECT_FALSE(got.ok) << "reply followed by " << tail.size() << " bytes";
        }
        // White space after it is fine.
        Json::Value spaced = Raw("api", row.path, 200, text + " \r\n\t ");
        spaced["contentType"] = "application/json";
        ScriptOrFail(spaced);
        CServerModule white;
        status = 0;
        EXPECT_TRUE(row.call(white, status).ok) << "white space after the reply";
    }
}

// ---- the request routine's rules --------------------------------------------------

TEST_F(ServerModuleTest, ReplyCode401RenewsTheTokenThreeRequestsInAll) {
    SignIn("demo", "");
    const std::string path = "/printEquipment/findPrintEquipmentList";
    // With two scripted 401 replies the third request gets the cloud's own answer and succeeds;
    // with three the client gives up. Both make three requests, which is the limit. The last row
    // puts the code under "ret", where it has to be found as well.
    struct Case {
        int count;        // scripted 401 replies
        const char* key;  // where the code stands
        bool ok;
    } cases[] = {{2, "code", true}, {3, "code", false}, {3, "ret", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + c.key);
        // Drops a token cached before, so the first attempt asks for one too. Otherwise the count
        // of token requests below would be two and not three.
        CPrintToken::GetInstance().Invalidate();
        ASSERT_TRUE(Cloud().ClearRequests());
        Json::Value script = Reply(path, 401, Json::Value());
        script["count"] = c.count;
        script["key"] = c.key;
        ScriptOrFail(script);
        CServerModule module;
        bool ok = false;
        int status = 0;
        auto r = module.GetPrintEquipmentList(ok, status);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(status, 200);
        EXPECT_EQ(r.ret, c.ok ? 0 : -1);
        EXPECT_EQ(Cloud().Requests("api", path).size(), 3u);
        // A fresh token for every attempt.
        EXPECT_EQ(Cloud().Requests("api", "/user/getToken").size(), 3u);
        ASSERT_TRUE(Cloud().ClearScripts());
    }
}

TEST_F(ServerModuleTest, HttpStatusOtherThan200GivesAnEmptyReplyWithoutRenewal) {
    SignIn("demo", "");
    const std::string path = "/printEquipment/findPrintEquipment/5";
    // An HTTP 401 is not the same as code 401 in a reply: it renews no token and is not repeated,
    // so one request is expected for each status.
    for (int httpStatus : {401, 404, 500}) {
        SCOPED_TRACE(httpStatus);
        ASSERT_TRUE(Cloud().ClearRequests());
        Json::Value script;
        script["service"] = "api";
        script["path"] = path;
        script["status"] = httpStatus;
        // The body is a good reply for printer 5. A client that read it in spite of the status
        // would return id 5 and code 0 instead of the fresh envelope.
        script["body"] = "{\"code\":0,\"data\":{\"id\":5}}";
        script["contentType"] = "application/json";
        ScriptOrFail(script);
        CServerModule module;
        // Starts as true, so the check shows that the call wrote false and did not leave the
        // caller's value.
        bool ok = true;
        int status = 0;
        auto r = module.GetPrintEquipment(5, ok, status);
        EXPECT_FALSE(ok);
        EXPECT_EQ(status, httpStatus);
        EXPECT_EQ(r.ret, -1);
        EXPECT_EQ(r.data.id, 0);
        EXPECT_EQ(Cloud().Requests("api", path).size(), 1u);
    }
}

TEST_F(ServerModuleTest, FailedTemplateCallsLogTheirOwnLine) {
    // Each failed call logs its own text, the HTTP status and the reply, as
    // the endpoint's own line (its function), with the kind where it has one.
    struct Capture : SOUI::ILogMgr {
        // Copies the text into a string, since the pointer is not known to be valid after the
        // call, and locks because log lines may come from other threads.
        void Log(int level, const char*, const char* line) override {
            std::lock_guard<std::mutex> lock(mutex);
            lines.emplace_back(level, line);
        }
        std::mutex mutex;
        std::vector<std::pair<int, std::string>> lines;
    } capture;
    SignIn("demo", "");
    CServerModule module;
    // The expected texts end after the function name. A prefix is compared, because the position
    // in the source follows it and moves with edits. In the second row type=1 is the header kind.
    const struct {
        std::string path;
        std::function<void(bool&, int&)> call;
        std::string line;
    } cases[] = {
        {"/printWatermark/findPrintWatermark/7",
         [&](bool& ok, int& status) { module.GetWaterMarkById(7, ok, status); },
         "URL_GET_WATERMARK_SELECT error:code=200,response={\"code\":5} CServerModule::GetWaterMarkById "},
        {"/printPageHeader/findPrintPageHeader/7",
         [&](bool& ok, int& status) { module.GetPageNumById(7, PAGE_NUM_KIND_HEADER, ok, status); },
         "GetPageNumById error:code=200,response={\"code\":5},type=1 CServerModule::GetPageNumById "},
        {"/printMargin/findPrintMarginList",
         [&](bool& ok, int& status) { module.GetHostMarginTemplateList(ok, status); },
         "code=200,response={\"code\":5} CServerModule::GetHostMarginTemplateList "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Json::Value script;
        script["service"] = "api";
        script["path"] = c.path;
        script["status"] = 200;
        script["body"] = "{\"code\":5}";
        script["contentType"] = "application/json";
        ScriptOrFail(script);
        bool ok = true;
        int status = 0;
        capture.lines.clear();
        // The capture is installed for the one call and taken out before its lines are read. It is
        // a local, so it must not stay installed past the test.
        SOUI::SetLogManager(&capture);
        c.call(ok, status);
        SOUI::SetLogManager(nullptr);
        EXPECT_FALSE(ok);
        EXPECT_EQ(status, 200);
        int found = 0;
        for (const auto& [level, line] : capture.lines) {
            if (line.rfind(c.line, 0) != 0) continue;
            ++found;
            EXPECT_EQ(level, SOUI::LOG_LEVEL_ERROR);
            EXPECT_NE(line.find("servermodule_templates.cpp:"), std::string::npos) << line;
        }
        // Exactly one line must match, so neither silence nor the same text logged twice passes.
        EXPECT_EQ(found, 1) << testing::PrintToString(capture.lines);
    }
}

TEST_F(ServerModuleTest, WithoutASignedInUserNothingIsSent) {
    CServerModule module;
    bool ok = true;
    int status = 0;
    auto list = module.GetHostPrintDocPrintingList(L"PC-1", ok, status);
    EXPECT_FALSE(ok);
    // Status 0 means that no HTTP exchange took place, which callers can tell from a refusal by
    // the server.
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(module.GetQrCode(Printer77(), ok, status), "");
    EXPECT_EQ(status, 0);
    // Counts token requests too, so the client has to see that nobody is signed in before it tries
    // to get a token.
    EXPECT_EQ(Cloud().Requests("api").size(), 0u);
}

TEST_F(ServerModuleTest, Code403FromAnotherHostSignsAnEnterpriseUserOut) {
    // Three conditions have to meet for a sign-out: code 403, an enterprise user and a host other
    // than the API. The first row has them all; the second lacks the other host and the third the
    // enterprise user.
    struct Case {
        const char* user;
        const char* role;
        const char* service;  // who answers 403
        bool signedOut;
    } cases[] = {
        {"admin@zarixdemo", "admin", "ads", true},
        {"admin@zarixdemo", "admin", "api", false},
        {"demo", "", "ads", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.service);
        ustest::ResetUserSystem();
        SignIn(c.user, c.role);
        ASSERT_TRUE(CUserInfo::IsLogin());
        Json::Value script;
        script["service"] = c.service;
        script["code"] = 403;
        script["msg"] = "forbidden";
        bool ok = true;
        int status = 0;
        CServerModule module;
        if (std::string(c.service) == "ads") {
            script["path"] = "/advertise/getAdList";
            ScriptOrFail(script);
            auto r = module.GetAdvertise(ok, status);
            // The advertisement call passes the 403 on to the caller, while the list call, under
            // rule F, gives -1 for the same code.
            EXPECT_EQ(r.ret, 403);
        } else {
            script["path"] = "/printEquipment/findPrintEquipmentList";
            ScriptOrFail(script);
            auto r = module.GetPrintEquipmentList(ok, status);
            EXPECT_EQ(r.ret, -1) << "a failed list is a fresh envelope";
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(status, 200);
        CLoginUtil::GetInstance().Shutdown();  // waits for a sign-out under way
        EXPECT_EQ(CUserInfo::IsLogin(), !c.signedOut);
    }
}

TEST_F(ServerModuleTest, APathParameterIsOneEncodedSegmentAndDotSegmentsAreRefused) {
    SignIn("demo", "");
    // What would change the path itself: no request at all.
    for (const wchar_t* id : {L"", L".", L".."}) {
        SCOPED_TRACE(U(std::wstring(id)));
        CServerModule module;
        bool ok = true;
        int status = 0;
        // Four calls that differ in verb and in kind of reply, so the refusal is shown to be
        // common to them. An empty segment or a dot would name a folder of the path, and ".."
        // would lead to the level above, to another endpoint.
        module.GetPrintDocConvert(id, ok, status);
        EXPECT_FALSE(ok);
        module.CancelPrintDocConvert(id, ok, status);
        EXPECT_FALSE(ok);
        module.GetShareQrCode(id, ok, status);
        EXPECT_FALSE(ok);
        module.PrintDoc(id, ok, status);
        EXPECT_FALSE(ok);
        EXPECT_EQ(status, 0);
    }
    // An unknown template kind names no path either.
    {
        CServerModule module;
        bool ok = true;
        int status = 0;
        // 3 is none of the template kinds, so there is no path to build: the call fails with -1
        // and sends nothing.
        EXPECT_EQ(module.GetPageNumById(5, 3, ok, status).ret, -1);
        EXPECT_FALSE(ok);
    }
    EXPECT_EQ(ApiRequests().size(), 0u);
    // Any other text reaches the endpoint it was meant for, as one segment.
    const struct {
        const wchar_t* id;
        const char* segment;
    } sent[] = {
        {L"a/b", "a%2Fb"}, {L"x?y", "x%3Fy"}, {L"a\\b", "a%5Cb"}, {L"../../admin", "..%2F..%2Fadmin"},
        {L"a..b", "a..b"},
    };
    for (const auto& row : sent) {
        SCOPED_TRACE(row.segment);
        Cloud().ClearRequests();
        CServerModule module;
        bool ok = false;
        int status = 0;
        // No reply is scripted and ok is not looked at: the cloud may not know such an id, and the
        // test is about the path that reaches it.
        module.GetDownloadPreviewFile(row.id, ok, status);
        module.PrintDoc(row.id, ok, status);
        const Json::Value requests = ApiRequests();
        ASSERT_EQ(requests.size(), 2u) << requests;
        EXPECT_EQ(requests[0]["path"].asString(),
                  std::string("/printDocConvert/getDownloadURL/") + row.segment);
        EXPECT_EQ(requests[1]["path"].asString(), std::string("/printDocPrinting/print/") + row.segment);
    }
}

// A boolean reply's "data" must be a JSON boolean: a text or a number that
// would read as true is a failed call, for every boolean reply.
TEST_F(ServerModuleTest, WrongTypedBooleanDataFailsTheCall) {
    SignIn("demo", "");
    // true and false are read as they are; null or no data at all succeeds and reads as false. The
    // rest fail, the text "false" and the number 1 included, so that no value is turned into a
    // boolean by conversion.
    struct Case {
        const char* data;  // JSON of "data"; empty: no "data" at all
        bool ok;
        bool listed;
    } cases[] = {
        {"true", true, true},      {"false", true, false},
        {"null", true, false},     {"", true, false},
        {"\"yes\"", false, false}, {"\"false\"", false, false},
        {"1", false, false},       {"0.5", false, false},
        {"[true]", false, false},  {"{\"v\":true}", false, false},
    };
    const std::string path = "/printDocPrinting/checkWhiteList/77";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        // An empty entry leaves the key data out altogether, which is another case than data being
        // null.
        std::string body = std::string("{\"code\":0,\"msg\":\"ok\"") +
                           (*c.data ? std::string(",\"data\":") + c.data : std::string()) + "}";
        Json::Value raw = Raw("api", path, 200, body, 2);
        raw["contentType"] = "application/json";
        ScriptOrFail(raw);
        CServerModule module;
        // Set to the opposite of what is expected, so the check fails if the call leaves ok alone.
        bool ok = !c.ok;
        int status = 0;
        EXPECT_EQ(module.CheckWhiteList(77, ok, status), c.listed);
        EXPECT_EQ(ok, c.ok);
        // The same reply read by another boolean endpoint.
        Json::Value again = raw;
        again["path"] = "/printMargin/checkMarginName";
        again["count"] = 1;
        ScriptOrFail(again);
        _HostMarginTemplateInfo tpl;
        tpl.marginName = L"n";
        ok = !c.ok;
        module.CheckMarginTemplateName(tpl, ok, status);
        EXPECT_EQ(ok, c.ok);
        // The first script answers twice and one request has used it, so the rest is cleared
        // before the next row scripts the same path.
        ASSERT_TRUE(Cloud().ClearScripts());
    }
}

// The reply cap of the settings holds for every endpoint: a list reply over
// it is a failed call, however valid its JSON.
TEST_F(ServerModuleTest, RepliesOverTheCapAreRefused) {
    Json::Value extra;
    extra["maxReplyBytes"] = "65536";
    WriteSettings(extra);
    SignIn("demo", "");
    Json::Value many(Json::arrayValue);
    // 2000 entries of about 50 bytes make some 100000 bytes, well above the cap of 65536. Ten
    // entries, below, make about 500.
    for (int i = 0; i < 2000; ++i)
        many.append(ParseJson(R"({"id":1,"equipmentAlias":"a printer of the list"})"));
    ScriptOrFail(Reply("/printEquipment/findPrintEquipmentList", 0, many));
    CServerModule module;
    bool ok = true;
    int status = 0;
    auto r = module.GetPrintEquipmentList(ok, status);
    EXPECT_FALSE(ok);
    // Nothing of the list may be handed out: a reply cut at the cap would look like a short but
    // complete list.
    EXPECT_TRUE(r.data.empty());
    // Within the cap the same kind of reply reads.
    many.resize(10);
    ScriptOrFail(Reply("/printEquipment/findPrintEquipmentList", 0, many));
    r = module.GetPrintEquipmentList(ok, status);
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.data.size(), 10u);
}

// Credentials go to the API's origin only: its host name on another port
// gets none, and no token is renewed for it.
TEST_F(ServerModuleTest, CredentialsGoOnlyToTheApiOrigin) {
    Json::Value extra;
    // Routes port 8443 of the API's host name to the port where the local API listens, so the
    // request arrives and is recorded though its address is another origin. An origin is scheme,
    // host and port together.
    extra["connectTo"].append(Cloud().Host("api") + ":8443:127.0.0.1:" + std::to_string(Cloud().Port("api")));
    WriteSettings(extra);
    SignIn("demo", "");
    Json::Value raw = Raw("api", "/zz/picture.png", 200, "PNG bytes");
    ScriptOrFail(raw);
    CServerModule module;
    bool ok = false;
    int status = 0;
    const std::wstring target = Utf8ToWide((folder / "picture.png").string());
    module.DownloadImageWater(Utf8ToWide("https://" + Cloud().Host("api") + ":8443/zz/picture.png"), target,
                              ok, status);
    EXPECT_TRUE(ok);
    Json::Value r = Cloud().Requests("api", "/zz/picture.png");
    ASSERT_EQ(r.size(), 1u);
    // The download worked, so the missing headers are not due to a request that failed to arrive.
    // HasHeader is used because an empty header would still be a header.
    EXPECT_FALSE(HasHeader(r[0], "token"));
    EXPECT_FALSE(HasHeader(r[0], "appKey"));
    EXPECT_EQ(Cloud().Requests("api", "/user/getToken").size(), 0u) << "no token is made for it";
}

// ---- against the cloud's own handlers ----------------------------------------------

TEST_F(ServerModuleTest, PrinterAddedForAPersonalAccountComesBackInTheList) {
    SignIn("demo", "");
    CServerModule module;
    _HostPrinterInfo printer;
    // Nothing is scripted in this test: the cloud stores the printer and lists it again. The "&"
    // has to survive the way there and back.
    printer.equipmentName = L"Office & Co";
    printer.equipmentSn = L"sn-1";
    printer.equipmentAlias = L"Office";
    printer.computerNo = L"PC-1";
    printer.equipmentStatus = L"online";
    printer.AddPaperSizeOption(9);
    bool ok = false;
    int status = 0;
    auto added = module.AddPrintEquipment(printer, ok, status);
    ASSERT_TRUE(ok) << added.msg;
    ASSERT_GT(added.data.id, 0);
    auto list = module.GetPrintEquipmentList(ok, status);
    ASSERT_TRUE(ok);
    bool found = false;
    for (const auto& p : list.data)
        if (p.id == added.data.id) found = U(p.equipmentName) == "Office & Co";
    EXPECT_TRUE(found);
}

TEST_F(ServerModuleTest, TemplateNamesWithSeparatorsSurviveTheFormAndTheNameCheck) {
    SignIn("demo", "");
    CServerModule module;
    bool ok = false;
    int status = 0;
    _HostMarginTemplateInfo margin;
    // A name that would fall apart in an unencoded form: "&" would end it after A4, "top=5" would
    // pass for a field and "+" for a space.
    margin.marginName = L"A4&top=5 +x";
    margin.marginTop = 12.5f;
    module.AddMarginTemplate(margin, ok, status);
    ASSERT_TRUE(ok);
    auto list = module.GetHostMarginTemplateList(ok, status);
    ASSERT_TRUE(ok);
    ASSERT_EQ(list.data.size(), 1u);
    EXPECT_EQ(list.data[0].marginName, L"A4&top=5 +x");
    EXPECT_FLOAT_EQ(list.data[0].marginTop, 12.5f);
    // The same name is taken for a new template, free for the stored one.
    EXPECT_TRUE(module.CheckMarginTemplateName(margin, ok, status).data);
    EXPECT_TRUE(ok);
    // data is true when the name is taken. The record from the list has an id, so its own name
    // does not count against it; the new record has none and clashes.
    EXPECT_FALSE(module.CheckMarginTemplateName(list.data[0], ok, status).data);
    EXPECT_TRUE(ok);

    _HostPageNumInfo header;
    header.pageHeaderName = L"H&1";
    module.AddPageNum(header, PAGE_NUM_KIND_HEADER, ok, status);
    ASSERT_TRUE(ok);
    auto headers = module.GetHostPageNumIList(PAGE_NUM_KIND_HEADER, ok, status);
    ASSERT_EQ(headers.data.size(), 1u);
    EXPECT_EQ(headers.data[0].pageHeaderName, L"H&1");
    EXPECT_TRUE(module.CheckPageNum(header, PAGE_NUM_KIND_HEADER, ok, status).data);
    // The deletion takes the id from the list, as the record used for adding has none. The empty
    // list after it shows that the template is really gone, not just that the call was answered.
    EXPECT_TRUE(module.DeletePageNum(headers.data[0].id, PAGE_NUM_KIND_HEADER, ok, status).data);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(module.GetHostPageNumIList(PAGE_NUM_KIND_HEADER, ok, status).data.empty());
}

TEST_F(ServerModuleTest, JobSettingsReachTheCloudAsSent) {
    SignIn("demo", "");
    Json::Value spec;
    spec["user"] = "demo";
    spec["equipmentName"] = "Job printer";
    spec["equipmentSn"] = "sn-job";
    spec["computerNo"] = "PC-1";
    // The printer and the job are set up on the cloud's side, not through the module. The printer
    // comes first, because the job needs its id.
    Json::Value printer = Cloud().CreatePrinter(spec);
    Json::Value jobSpec;
    jobSpec["user"] = "demo";
    jobSpec["equipmentId"] = printer["id"];
    jobSpec["fileName"] = "a&b.pdf";
    jobSpec["text"] = "hello";
    Json::Value created = Cloud().AdminJson("POST", "/admin/jobs", jobSpec);
    const std::wstring printNo = Utf8ToWide(created["printNo"].asString());
    ASSERT_FALSE(printNo.empty()) << created;

    CServerModule module;
    bool ok = false;
    int status = 0;
    ArrayStruct<_PrintInfo> jobs = module.GetPrintDocPrintingList(ok, status);
    ASSERT_TRUE(ok);
    ASSERT_EQ(jobs.size(), 1u);
    // Starts from the job as the cloud listed it and changes a few fields, because the request
    // sends the whole record and fields left empty would be sent empty.
    _PrintInfo job = jobs[0];
    job.printingCopies = 3;
    job.setting.printNo = printNo;
    job.setting.pageHeaderId = 0;
    auto stored = module.SetPrintSetting(job, ok, status);
    ASSERT_TRUE(ok) << stored.msg;
    EXPECT_EQ(stored.data.printingCopies, 3);
    EXPECT_EQ(stored.data.printNo, SOUI::SStringW(printNo.c_str()));

    ArrayStruct<_PrintInfo> batch;
    job.printingCopies = 4;
    batch.push_back(job);
    auto set = module.BatchSetPrintSetting(batch, ok, status);
    ASSERT_TRUE(ok) << set.msg;
    ASSERT_EQ(set.data.size(), 1u);
    EXPECT_EQ(set.data[0].printingCopies, 4);
}

TEST_F(ServerModuleTest, ReplyThatCannotBeConvertedIsAFailure) {
    SignIn("demo", "");
    // A size outside the 32-bit range cannot be held by the record.
    ScriptOrFail(Reply("/common/upload", 0, ParseJson(R"({"docId":"d","size":-3000000000})")));
    // The file has to exist, or the upload would stop before the request with status 0. Status 200
    // below proves that the reply was read and then refused: -3000000000 is less than -2147483648,
    // the lowest 32-bit value.
    fs::path image = folder / "logo.png";
    std::ofstream(image) << "PNG bytes";
    CServerModule module;
    bool ok = true;
    int status = 0;
    module.UploadImageWaterFile(Utf8ToWide(image.string()), ok, status);
    EXPECT_FALSE(ok);
    EXPECT_EQ(status, 200);
}

TEST_F(ServerModuleTest, UploadsCarryTheFileItsDigestAndItsNameWithAmpersandsEscaped) {
    SignIn("demo", "");
    // The name has an "&", a space and a "%", and the extension .zarixpdf, which is sent as .pdf.
    // The expected name is "a%26b 100%.pdf": the "%" is not encoded, so this is not full URL
    // encoding and UrlEncode cannot be used for it.
    fs::path cached = folder / "a&b 100%.zarixpdf";
    std::ofstream(cached) << "%PDF-1.4 cached conversion";
    fs::path image = folder / "logo.png";
    std::ofstream(image) << "PNG bytes";
    CServerModule module;
    bool ok = false;
    int status = 0;

    auto one = module.UploadConvert(Utf8ToWide(cached.string()), ok, status);
    EXPECT_TRUE(ok) << one.msg;
    Json::Value r = Cloud().Requests("api", "/printDocConvert/uploadConvert")[0];
    EXPECT_EQ(Header(r, "appKey"), Cloud().AppKey());
    EXPECT_EQ(Header(r, "Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    std::map<std::string, Json::Value> parts;
    for (const auto& p : r["parts"]) parts[p["name"].asString()] = p;
    // The first digest is what the cloud worked out from the bytes it received, the second is the
    // one the client declared; both must equal that of the file on disk.
    EXPECT_EQ(parts["file"]["md5"].asString(), FileMd5A(cached.string()));
    EXPECT_EQ(parts["md5"]["value"].asString(), FileMd5A(cached.string()));
    // "&" goes as "%26", the form the service reads; the rest as it is.
    EXPECT_EQ(parts["fileName"]["value"].asString(), "a%26b 100%.pdf");
    EXPECT_EQ(U(one.data.fileName), "a&b 100%.pdf") << "the service decodes it again";

    auto batch =
        module.BatchUploadConvert({Utf8ToWide(cached.string()), Utf8ToWide(image.string())}, ok, status);
    EXPECT_TRUE(ok) << batch.msg;
    EXPECT_EQ(batch.data.size(), 2u);
    r = Cloud().Requests("api", "/printDocConvert/batchUploadConvert")[0];
    std::vector<std::string> names;
    for (const auto& p : r["parts"]) names.push_back(p["name"].asString());
    // Here order matters as well: each file is followed by its digest, under an index starting at
    // 0, which ties the two together.
    EXPECT_EQ(names, (std::vector<std::string>{"itemList[0].file", "itemList[0].md5", "itemList[1].file",
                                               "itemList[1].md5"}));

    auto stored = module.UploadImageWaterFile(Utf8ToWide(image.string()), ok, status);
    EXPECT_TRUE(ok) << stored.msg;
    EXPECT_FALSE(stored.data.url.empty());
    r = Cloud().Requests("api", "/common/upload")[0];
    names.clear();
    for (const auto& p : r["parts"]) names.push_back(p["name"].asString());
    EXPECT_EQ(names, (std::vector<std::string>{"file", "md5"}));

    // A file that cannot be read is not uploaded.
    ok = true;
    status = 0;
    module.UploadConvert(Utf8ToWide((folder / "missing.pdf").string()), ok, status);
    EXPECT_FALSE(ok);
    EXPECT_EQ(status, 0);
}

// Counts progress calls and can abort the transfer.
struct CountingSink : ILibCurlSink {
    int OnTransferProgress(CLibCurlClient*, void* userValue, double, double) override {
        ++calls;
        lastUserValue = userValue;
        // The transfer goes on while this is 0; another value makes libcurl abort it.
        return answer;
    }
    int calls = 0;
    int answer = 0;
    void* lastUserValue = nullptr;
};

TEST_F(ServerModuleTest, DownloadsFromOtherHostsCarryNoCredentials) {
    SignIn("demo", "");
    Json::Value spec;
    spec["user"] = "demo";
    spec["fileName"] = "report.pdf";
    spec["size"] = 300000;
    Json::Value doc = Cloud().CreateDocument(spec);
    const std::string url = doc["downloadURL"].asString();
    // The address has to be on the files host, or the check for missing credentials would prove
    // nothing about another host.
    ASSERT_EQ(url.rfind(Cloud().BaseUrl("files"), 0), 0u) << doc;

    CServerModule module;
    CountingSink sink;
    module.SetCurlSink(&sink);
    const std::wstring target =
        CServerModule::SafeLocalPath(Utf8ToWide(folder.string()), L"../../report.pdf");
    // The "../../" in a file name is dropped, so the file lands in the folder itself.
    EXPECT_EQ(fs::path(target).parent_path(), folder);
    bool ok = false;
    int status = 0;
    module.DownloadPreviewFile(Utf8ToWide(url), target, ok, status);
    EXPECT_TRUE(ok);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(fs::file_size(target), 300000u);
    // The mask leaves the permission bits for owner, group and others; read and write for the
    // owner must be the only ones set.
    EXPECT_EQ(fs::status(U(target)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << "a downloaded document is the user's data";
    EXPECT_GT(sink.calls, 0);
    // The module passes itself as the user value, so a sink shared by several modules can tell
    // which transfer is reporting.
    EXPECT_EQ(sink.lastUserValue, &module);
    Json::Value files = Cloud().Requests("files");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_FALSE(HasHeader(files[0], "token"));
    EXPECT_FALSE(HasHeader(files[0], "appKey"));

    // The sink aborts: the download fails and leaves no file.
    sink.answer = 1;
    ok = false;
    status = 0;
    const std::wstring second = Utf8ToWide((folder / "second.pdf").string());
    module.DownloadPreviewFile(Utf8ToWide(url), second, ok, status);
    EXPECT_FALSE(ok);
    // The transfer was broken off after it had begun, and a partial file under the final name
    // would look like a finished download.
    EXPECT_FALSE(fs::exists(fs::path(U(second))));

    // Plain http is refused; a folder that does not exist gets nothing.
    sink.answer = 0;
    ASSERT_TRUE(Cloud().ClearRequests());
    std::string plain = url;
    plain.replace(0, 5, "http");
    module.DownloadImageWater(Utf8ToWide(plain), Utf8ToWide((folder / "x.png").string()), ok, status);
    EXPECT_FALSE(ok);
    // The folder "none" is not created by the download. Status 0 shows that the missing target was
    // noticed before a request was answered.
    module.DownloadImageWater(Utf8ToWide(url), Utf8ToWide((folder / "none" / "x.png").string()), ok, status);
    EXPECT_FALSE(ok);
    EXPECT_EQ(status, 0);
}

TEST_F(ServerModuleTest, PosterDownloadFromTheApiHostCarriesTheToken) {
    SignIn("demo", "");
    Json::Value spec;
    spec["user"] = "demo";
    spec["equipmentName"] = "Poster printer";
    spec["equipmentSn"] = "sn-poster";
    spec["computerNo"] = "PC-1";
    Json::Value printer = Cloud().CreatePrinter(spec);
    const int64_t id = printer["id"].asInt64();
    ASSERT_GT(id, 0) << printer;
    CServerModule module;
    bool ok = false;
    int status = 0;
    const std::wstring target = Utf8ToWide((folder / "poster.png").string());
    module.DownloadPoster(id, target, ok, status);
    EXPECT_TRUE(ok);
    EXPECT_GT(fs::file_size(fs::path(U(target))), 0u);
    Json::Value r = Cloud().Requests("api", "/printEquipment/getQrCodePoster/" + std::to_string(id));
    ASSERT_EQ(r.size(), 1u);
    // The counterpart of the download from the files host: the poster lies on the API's own
    // origin, so the token goes along, with the form content type of the other bodiless calls.
    EXPECT_EQ(Header(r[0], "token"), CPrintToken::GetInstance().Peek().token);
    EXPECT_EQ(Header(r[0], "Content-Type"), kFormContentType);
}

TEST_F(ServerModuleTest, AdvertisementsComeWithoutCredentials) {
    SignIn("demo", "");
    CServerModule module;
    bool ok = false;
    int status = 0;
    // No script is set, so the answer is the cloud's own. The advertisements come from a host of
    // their own, and being signed in must not add a token to the request.
    auto ads = module.GetAdvertise(ok, status);
    EXPECT_TRUE(ok) << ads.msg;
    Json::Value r = Cloud().Requests("ads", "/advertise/getAdList");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["query"].asString(), "type=3");
    EXPECT_FALSE(HasHeader(r[0], "token"));
    EXPECT_FALSE(HasHeader(r[0], "appKey"));
}

TEST(ServerModuleHelpers, LocalPathsStayInsideTheirFolder) {
    // The last part of the name is what counts, after "/" or "\" alike, and a query after "?" is
    // cut off: an image address ending in p%20q.png?sig=1 leaves p%20q.png, still encoded. If
    // nothing usable is left, as with ".." or "dir/", the MD5 of the whole name is used.
    struct Case {
        const wchar_t* name;
        const wchar_t* expected;  // empty: the MD5 of the name
    } cases[] = {
        {L"a.png", L"/f/a.png"},
        {L"../../etc/passwd", L"/f/passwd"},
        {L"C:\\x\\..\\y.pdf", L"/f/y.pdf"},
        {L"https://img.example/t/p%20q.png?sig=1", L"/f/p%20q.png"},
        {L"..", nullptr},
        {L"", nullptr},
        {L"dir/", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U(std::wstring(c.name)));
        std::wstring expected = c.expected ? c.expected : L"/f/" + Md5HexW(c.name);
        EXPECT_EQ(CServerModule::SafeLocalPath(L"/f", c.name), expected);
    }
}

TEST(ServerModuleHelpers, ProgressGoesToTheSinkOrNowhere) {
    CServerModule module;
    // Without a sink the answer is 0, which lets a transfer go on; the call must not touch a sink
    // that is not there.
    EXPECT_EQ(module.OnTransferProgress(nullptr, nullptr, 10, 5), 0);
    CountingSink sink;
    sink.answer = 1;
    module.SetCurlSink(&sink);
    // The sink's answer is passed on unchanged, so a sink can abort a transfer through the module.
    EXPECT_EQ(module.OnTransferProgress(nullptr, &module, 10, 5), 1);
    EXPECT_EQ(sink.calls, 1);
}

}  // namespace
