// The sharing dialogs' rules from tables: what a typed share link or code
// means (links only of the cloud's own web site), the bind request's body,
// the share dialog's states (the 60010 limit, a refused task, late
// results), the picture dialogs' states and their toasts, the picture file
// names, and the routes.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "desktop/share/sharerules.h"
#include "desktop/window/windowkit.h"
#include "task/sharetask.h"
#include "tests/support/tempdir.h"

namespace {

// The links in the rows below are judged against this host. The row with "WWW" in capitals holds
// that the comparison ignores case.
constexpr const char* kWebHost = "www.zarix.test";

TEST(ShareInputTest, LinksOfTheCloudsSiteAndBareCodesGiveTheCode) {
    struct Row {
        const char* label;
        std::wstring input;
        ShareInputKind kind;
        std::wstring code;
    };
    // The percent-encoded row fixes the order of steps: the query is split at "&" first and
    // decoded afterwards. "A%26B%2F%25" gives "A&B/%"; decoding first would turn %26 into a
    // separator and cut the code to "A".
    const Row rows[] = {
        {"bare code", L"AB12CD34", ShareInputKind::Code, L"AB12CD34"},
        {"bare code keeps its blanks", L" AB12 ", ShareInputKind::Code, L" AB12 "},
        {"whole link", L"https://www.zarix.test/share?code=AB12CD34", ShareInputKind::Code, L"AB12CD34"},
        {"link, other keys after", L"https://www.zarix.test/share?code=AB12&from=app", ShareInputKind::Code,
         L"AB12"},
        {"link, code not first", L"https://WWW.zarix.test/share?x=1&code=AB12", ShareInputKind::Code,
         L"AB12"},
        {"link, percent-encoded code", L"https://www.zarix.test/share?code=A%26B%2F%25", ShareInputKind::Code,
         L"A&B/%"},
        {"link with a trailing newline", L"https://www.zarix.test/share?code=AB12\n", ShareInputKind::Code,
         L"AB12"},
        {"link without its scheme", L"www.zarix.test/share?code=AB12", ShareInputKind::Code, L"AB12"},
        {"text after code=", L"code=AB12", ShareInputKind::Code, L"AB12"},
        {"only code=", L"code=", ShareInputKind::Empty, L""},
        {"nothing", L"", ShareInputKind::Empty, L""},
        {"link without a code", L"https://www.zarix.test/share", ShareInputKind::Empty, L""},
        {"link with an empty code", L"https://www.zarix.test/share?code=", ShareInputKind::Empty, L""},
        {"another site", L"https://evil.test/share?code=AB12", ShareInputKind::ForeignLink, L""},
        {"another site, no scheme", L"evil.test/share?code=AB12", ShareInputKind::ForeignLink, L""},
        {"the site as user info", L"https://www.zarix.test@evil.test/share?code=AB12",
         ShareInputKind::ForeignLink, L""},
        {"plain http", L"http://www.zarix.test/share?code=AB12", ShareInputKind::ForeignLink, L""},
        {"another port", L"https://www.zarix.test:8443/share?code=AB12", ShareInputKind::ForeignLink, L""},
        {"space inside a link", L"https://www.zarix.test/sh are?code=AB12", ShareInputKind::BadLink, L""},
        {"backslash host", L"https://www.zarix.test\\@evil.test/?code=AB12", ShareInputKind::BadLink, L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The host is passed in with the call, so the parser needs no settings here, and the check
        // after the loop can pass an empty one.
        const ShareInput got = ParseShareInput(row.input, kWebHost);
        // Compared as integers so that a failure prints readable numbers; GoogleTest has no
        // printer of its own for a scoped enum.
        EXPECT_EQ(static_cast<int>(got.kind), static_cast<int>(row.kind));
        EXPECT_EQ(got.code, row.code);
    }
    // No web host configured: no link is the cloud's.
    EXPECT_EQ(ParseShareInput(L"https://www.zarix.test/share?code=AB12", "").kind,
              ShareInputKind::ForeignLink);
}

// The refusal is worked out from the parser's result, so a row covers the path from the typed text
// to the message. The code is judged before the name: with both missing, the message is the one
// about the code.
TEST(ShareInputTest, ABindIsRefusedForAMissingCodeOrNameOrAForeignLink) {
    struct Row {
        const char* label;
        std::wstring input;
        std::wstring name;
        const wchar_t* refusal;  // null: sent
    };
    const Row rows[] = {
        {"code and name", L"AB12", L"Desk", nullptr},
        {"no code", L"code=", L"Desk", L"The share code cannot be empty"},
        {"no code comes before no name", L"", L"", L"The share code cannot be empty"},
        {"no name", L"AB12", L"", L"The printer name cannot be empty"},
        {"another site", L"https://evil.test/?code=AB12", L"Desk",
         L"The link is not a share link of this service"},
        {"unreadable link", L"https://www.zarix.test/ x?code=AB12", L"Desk", L"The share link is not valid"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const wchar_t* got = ShareBindRefusal(ParseShareInput(row.input, kWebHost), row.name);
        if (!row.refusal) {
            EXPECT_EQ(got, nullptr);
        } else {
            // The check must stop the test here, because building a std::wstring from a null
            // pointer on the next line is undefined.
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(std::wstring(got), row.refusal);
        }
    }
}

// Parses the request's JSON again instead of comparing text, so spacing and escapes don't matter.
// JsonCpp returns member names sorted, which is why the expected list is alphabetical; a missing,
// renamed or additional key fails the comparison.
TEST(ShareBindTest, TheBodyHasAllSevenKeysInOrder) {
    // The flag goes out as the text "yes" or "no", not as a JSON boolean, so both values are
    // tried.
    for (bool makeDefault : {true, false}) {
        BindSharePrinterInfo request = ShareBindRequest(L"AB12", L"前台打印机", makeDefault);
        request.shareEquipmentId = 1024;  // filled by the task from the share
        Json::Value body;
        ASSERT_TRUE(Json::Reader().parse(request.ToJsonString(), body));
        EXPECT_EQ(
            body.getMemberNames(),
            (std::vector<std::string>{"bindAvatar", "bindDefaultFlag", "bindEquipmentAlias", "bindNickName",
                                      "shareCode", "shareEquipmentId", "shareNickName"}));
        EXPECT_EQ(body["shareCode"].asString(), "AB12");
        EXPECT_EQ(body["bindEquipmentAlias"].asString(), "前台打印机");
        EXPECT_EQ(body["bindDefaultFlag"].asString(), makeDefault ? "yes" : "no");
        // The nickname and the picture of the binding user are sent as empty strings; their keys
        // still have to be there, as the list above requires.
        EXPECT_EQ(body["bindNickName"].asString(), "");
        EXPECT_EQ(body["bindAvatar"].asString(), "");
        // The id has to be a JSON number. The type is checked apart from the value so that an id
        // sent as text is reported as such.
        EXPECT_TRUE(body["shareEquipmentId"].isIntegral());
        EXPECT_EQ(body["shareEquipmentId"].asInt64(), 1024);
    }
}

// A toast carries either the reply's own message in text or a fixed wording in source, and in
// these rows exactly one of the two is filled. The code decides first: the "bound" row passes a
// reply that has a message and still expects the success wording. On a failure the reply's message
// wins, and an empty message or a null reply falls back to "Binding failed".
TEST(ShareBindTest, TheToastSaysSuccessOrTheRepliesMessage) {
    ResObjStruct<SharePrinterInfo> reply;
    reply.ret = 60012;
    reply.msg = "The printer is bound already";
    ResObjStruct<SharePrinterInfo> silent;
    silent.ret = 500;
    struct Row {
        const char* label;
        int code;
        const ResObjStruct<SharePrinterInfo>* reply;
        bool success;
        std::wstring text;
        const wchar_t* source;
    };
    const Row rows[] = {
        {"bound", 0, &reply, true, L"", L"Bind succeeded!"},
        {"refused with a message", 1, &reply, false, L"The printer is bound already", nullptr},
        {"refused without one", 1, &silent, false, L"", L"Binding failed"},
        {"no reply", 1, nullptr, false, L"", L"Binding failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const ShareBindToast got = ShareBindToastOf(row.code, row.reply);
        EXPECT_EQ(got.success, row.success);
        EXPECT_EQ(got.text, row.text);
        // A null source is compared as an empty string, since a std::wstring cannot be built from
        // null.
        EXPECT_EQ(got.source ? std::wstring(got.source) : L"", row.source ? std::wstring(row.source) : L"");
    }
}

// ---- the share dialog ---------------------------------------------------------------

// What the presenter asked of its window, in order.
struct ShareWindowFake {
    // What the post callback returns to the presenter. A positive number such as 7 stands for an
    // accepted task, and the "refused task" row sets -1.
    int postAnswer = 7;
    std::vector<std::string> calls;
    SharePrinterInfo shown;
    // The callbacks fill the port by position, so their order has to follow the declaration of
    // CSharePresenter::Port. They capture this, so the fake must outlive the presenter, which the
    // tests get by declaring the fake first. Panels are logged by their enum value: in the rows
    // below panel1 comes on opening, panel0 with a share and panel2 on a failure.
    CSharePresenter::Port Port() {
        return {
            [this] {
                calls.push_back("post");
                return postAnswer;
            },
            [this] { calls.push_back("cancel"); },
            [this](SharePanel p) { calls.push_back("panel" + std::to_string(static_cast<int>(p))); },
            [this](const SharePrinterInfo& s) {
                shown = s;
                calls.push_back("share");
            },
            [this] { calls.push_back("limit"); },
            [this](int code) { calls.push_back("end" + std::to_string(code)); },
        };
    }
};

// The data is filled whatever ret says, so a refused reply carries a link too. A presenter that
// looked at the data instead of the codes would show it and fail the rows.
ResObjStruct<SharePrinterInfo> Reply(int ret) {
    ResObjStruct<SharePrinterInfo> r;
    r.ret = ret;
    r.data.shareLinks = L"https://www.zarix.test/share?code=AB12";
    r.data.invalidTime = L"2026-12-21 10:00:00";
    r.data.shareCode = L"AB12";
    return r;
}

TEST(SharePresenterTest, EachResultLeadsToItsPanel) {
    // The rows hold pointers to these replies, so they have to live as long as the table.
    const ResObjStruct<SharePrinterInfo> ok = Reply(0), limit = Reply(kReplyShareBindLimit),
                                         other = Reply(60011);
    struct Row {
        const char* label;
        int postAnswer;
        int code;
        const ResObjStruct<SharePrinterInfo>* reply;
        CSharePresenter::State state;
        std::vector<std::string> calls;
    };
    using S = CSharePresenter::State;
    // code is the task's result and ret, inside the reply, is the service's. The limit and
    // "another refusal" both come with code 1, so ret alone tells them apart. For the limit the
    // log runs panel1 and post from Open, then panel2, limit, cancel and end2 from the result: the
    // notice is given before the dialog ends.
    const Row rows[] = {
        {"shared", 7, 0, &ok, S::Shared, {"panel1", "post", "panel0", "share"}},
        {"bound users at the limit",
         7,
         1,
         &limit,
         S::Ended,
         {"panel1", "post", "panel2", "limit", "cancel", "end2"}},
        {"another refusal", 7, 1, &other, S::Failed, {"panel1", "post", "panel2"}},
        {"no reply", 7, 1, nullptr, S::Failed, {"panel1", "post", "panel2"}},
        // A create the queue refused (another dialog's still queued) fails
        // at once instead of loading for ever; a stray result changes nothing.
        {"refused task", -1, 0, &ok, S::Failed, {"panel1", "post", "panel2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ShareWindowFake fake;
        // Has to be set before Open, which calls post; the callback reads the field at that
        // moment.
        fake.postAnswer = row.postAnswer;
        CSharePresenter presenter(fake.Port());
        presenter.Open();
        // Called for the refused task as well. Its row passes code 0 with a good reply, which
        // would lead to Shared if the presenter had not already settled on Failed.
        presenter.OnCreateResult(row.code, row.reply);
        EXPECT_EQ(presenter.GetState(), row.state);
        EXPECT_EQ(fake.calls, row.calls);
    }
}

// Before a result the kept share is empty; after a good one it holds the reply's data. Closing is
// then done twice and followed by a late failure, and the log may show one cancel and one end.
TEST(SharePresenterTest, TheShareIsKeptForCopyAndCloseEndsOnceAndDropsLateResults) {
    ShareWindowFake fake;
    CSharePresenter presenter(fake.Port());
    EXPECT_TRUE(presenter.Share().shareLinks.IsEmpty());
    presenter.Open();
    const ResObjStruct<SharePrinterInfo> ok = Reply(0);
    presenter.OnCreateResult(0, &ok);
    EXPECT_EQ(presenter.Share().shareLinks, ok.data.shareLinks);
    EXPECT_EQ(fake.shown.invalidTime, ok.data.invalidTime);
    // Drops what opening and the result logged, so that the last comparison covers the closing
    // calls alone.
    fake.calls.clear();
    presenter.Close();
    presenter.Close();
    presenter.OnCreateResult(1, nullptr);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"cancel", "end2"}));
}

TEST(SharePresenterTest, TheExpiryLineHoldsTheTimeAsReceived) {
    // The time replaces the "%s" of the line and the text around it stays. An empty time leaves
    // the blank before it in place, as the next check shows.
    EXPECT_EQ(ShareExpiryLine(L"链接：%s 前有效", L"2026-12-21 10:00"), L"链接：2026-12-21 10:00 前有效");
    EXPECT_EQ(ShareExpiryLine(L"Link: valid before %s", L""), L"Link: valid before ");
    // A time holding a conversion stays text.
    EXPECT_EQ(ShareExpiryLine(L"Link: valid before %s", L"%s%d"), L"Link: valid before %s%d");
}

// ---- the picture dialogs -------------------------------------------------------------

class ShareCodeTest : public testing::Test {
protected:
    // Points the data folder at a temporary one before a test of this suite asks for the picture
    // folder, so nothing lands in the user's own data. The process id keeps test programs running
    // side by side apart.
    static void SetUpTestSuite() {
        const std::string root = testing::TempDir() + "share-rules-" + std::to_string(getpid());
        testsupport::RemoveAtExit(root);
        setenv("XDG_DATA_HOME", root.c_str(), 1);
    }
    // The id is fixed at 1024, so the file names expected below begin with "1024".
    static SharePrinterInfo Share(const std::wstring& code) {
        SharePrinterInfo s;
        s.shareEquipmentId = 1024;
        s.shareCode = code;
        return s;
    }
};

TEST_F(ShareCodeTest, PicturesAreNamedInsideTheQrcodeFolder) {
    const std::wstring folder = CAppContext::GetInstance().GetQrcodeDir();
    ASSERT_FALSE(folder.empty());
    // The folder may come with or without a slash at its end. Bringing it to one form lets the
    // checks below compare whole paths and cut the file name off by length.
    const std::wstring dir = folder.back() == L'/' ? folder : folder + L"/";
    // A name is the printer's id, the share code and a suffix for the kind of picture, so the two
    // kinds of one share, and two shares of one printer, get different files.
    EXPECT_EQ(ShareCodeImagePath(Share(L"AB12"), false), dir + L"1024AB12QrCode");
    EXPECT_EQ(ShareCodeImagePath(Share(L"AB12"), true), dir + L"1024AB12WxCode");
    EXPECT_NE(ShareCodeImagePath(Share(L"AB12"), false), ShareCodeImagePath(Share(L"CD34"), false));
    // A code from the reply that could leave the folder or hide the file is
    // replaced by its digest.
    for (const wchar_t* hostile : {L"../../x", L"a/b", L".hidden", L"x\ny", L"代码"}) {
        SCOPED_TRACE(WideToUtf8(hostile));
        const std::wstring path = ShareCodeImagePath(Share(hostile), false);
        // rfind with position 0 is a test for "begins with": the path has to stay under the
        // picture folder.
        ASSERT_EQ(path.rfind(dir, 0), 0u);
        const std::wstring name = path.substr(dir.size());
        // For a replaced code the name has 4 characters of id, 32 of digest and 6 of "QrCode", 42
        // in all, whatever the length of the code was.
        EXPECT_EQ(name.size(), std::wstring(L"1024").size() + 32 + 6) << WideToUtf8(name);
        // The permitted characters are the digits, lower-case a to f and the letters of "QrCode".
        // A slash, dot, line break or Chinese character left over from the code fails here.
        EXPECT_EQ(name.find_first_not_of(L"0123456789abcdefQrCode"), std::wstring::npos) << WideToUtf8(name);
    }
}

struct CodeWindowFake {
    int postAnswer = 3;
    // The answer to the presenter's question whether the picture file exists. That question is not
    // logged, so the tests don't fix when or how often it is asked.
    bool fileThere = true;
    std::vector<std::string> calls;
    std::wstring picture;
    CShareCodePresenter::Port Port() {
        return {
            [this] {
                calls.push_back("post");
                return postAnswer;
            },
            [this] { calls.push_back("cancel"); },
            [this](SharePanel p) { calls.push_back("panel" + std::to_string(static_cast<int>(p))); },
            [this](const std::wstring& path) {
                picture = path;
                calls.push_back("picture");
            },
            [this](const std::wstring&) { return fileThere; },
            [this](int code) { calls.push_back("end" + std::to_string(code)); },
        };
    }
};

TEST_F(ShareCodeTest, ThePictureShowsOnlyAfterASuccessfulDownloadWithItsFile) {
    const SharePrinterInfo share = Share(L"AB12");
    struct Row {
        const char* label;
        int postAnswer;
        int code;
        bool fileThere;
        bool withData;
        CShareCodePresenter::State state;
        std::vector<std::string> calls;
    };
    using S = CShareCodePresenter::State;
    // Each failing row differs from the "shown" row in one value, so each condition is tested
    // alone: the post answer, the result code, the file on disk and the data. The refused task
    // also gets a good result afterwards, which must not bring the picture up.
    const Row rows[] = {
        {"shown", 3, 0, true, true, S::Shown, {"panel1", "post", "panel0", "picture"}},
        {"download failed", 3, 1, true, true, S::Failed, {"panel1", "post", "panel2"}},
        {"file gone", 3, 0, false, true, S::Failed, {"panel1", "post", "panel2"}},
        {"no data", 3, 0, true, false, S::Failed, {"panel1", "post", "panel2"}},
        {"task refused", -1, 0, true, true, S::Failed, {"panel1", "post", "panel2"}},
    };
    for (bool wechat : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.label) + (wechat ? " wechat" : " qr"));
            CodeWindowFake fake;
            fake.postAnswer = row.postAnswer;
            fake.fileThere = row.fileThere;
            CShareCodePresenter presenter(share, wechat, fake.Port());
            presenter.Open();
            // The data is passed as null for the "no data" row; a result code of 0 is not enough
            // without it.
            presenter.OnDownloadResult(row.code, row.withData ? &share : nullptr);
            EXPECT_EQ(presenter.GetState(), row.state);
            EXPECT_EQ(fake.calls, row.calls);
            if (row.state == S::Shown) {
                // The presenter works out the path from the share and the kind of picture it was
                // built with, so it has to agree with the function that names the files.
                EXPECT_EQ(fake.picture, ShareCodeImagePath(share, wechat));
            }
            // The overlay follows the pointer only over a shown picture.
            EXPECT_EQ(presenter.MaskShown(true), row.state == S::Shown);
            EXPECT_FALSE(presenter.MaskShown(false));
        }
    }
}

TEST_F(ShareCodeTest, CloseCancelsAndEndsOnceAndNoLaterResultShows) {
    CodeWindowFake fake;
    const SharePrinterInfo share = Share(L"AB12");
    CShareCodePresenter presenter(share, false, fake.Port());
    presenter.Open();
    presenter.Close();
    presenter.Close();
    // This result is a success with data, and the fake says the file exists, so the earlier Close
    // is the one thing that can keep the picture from showing.
    presenter.OnDownloadResult(0, &share);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"panel1", "post", "cancel", "end2"}));
    EXPECT_FALSE(presenter.MaskShown(true));
}

TEST_F(ShareCodeTest, CopyAndSaveToasts) {
    struct Row {
        const char* label;
        ShareCodeToast got;
        const wchar_t* source;
        bool success;
    };
    // The first argument says whether the picture file is there and is judged first: a save with
    // result 1 still reports a missing file. For a save, 1 is done, 0 failed and 2 cancelled by
    // the user. A null source means that no toast is shown.
    const Row rows[] = {
        {"copy of a missing file says nothing", CopyToastOf(false, false), nullptr, false},
        {"copied", CopyToastOf(true, true), L"Copied to clipboard", true},
        {"copy refused", CopyToastOf(true, false), L"Copy to clipboard failed", false},
        {"save of a missing file", SaveToastOf(false, 1),
         L"The current express code does not exist and cannot be saved as", false},
        {"saved", SaveToastOf(true, 1), L"Save as succeeded", true},
        {"save failed", SaveToastOf(true, 0), L"Save as failed", false},
        {"save cancelled says nothing", SaveToastOf(true, 2), nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.got.source ? std::wstring(row.got.source) : L"",
                  row.source ? std::wstring(row.source) : L"");
        EXPECT_EQ(row.got.success, row.success);
    }
}

TEST(ShareRoutesTest, EachControlHasOneRouteAndOnlyTheWeChatDialogsOkCloses) {
    // Duplicate gives null when no control has two routes; a second route for the same control
    // would leave it unclear which action runs.
    EXPECT_EQ(ShareBindRoutes().Duplicate(), nullptr);
    EXPECT_EQ(ShareRoutes().Duplicate(), nullptr);
    EXPECT_EQ(ShareQrCodeRoutes().Duplicate(), nullptr);
    EXPECT_EQ(ShareWeChatRoutes().Duplicate(), nullptr);
    // Must hold before the next line reads the action through the pointer that Find returns.
    ASSERT_NE(ShareWeChatRoutes().Find(kEventCommand, L"btn_ok"), nullptr);
    EXPECT_EQ(ShareWeChatRoutes().Find(kEventCommand, L"btn_ok")->action, ShareCodeAction::Close);
    EXPECT_EQ(ShareQrCodeRoutes().Find(kEventCommand, L"btn_ok"), nullptr);
    EXPECT_EQ(ShareWeChatRoutes().Find(kEventCommand, L"btn_copy"), nullptr);
    EXPECT_EQ(ShareWeChatRoutes().Find(kEventCommand, L"btn_save"), nullptr);
}

TEST(ShareRoutesTest, TheLimitsHelpPageIsOnTheWebHost) {
    EXPECT_EQ(ShareLimitHelpPage().rfind("https://", 0), 0u);
    EXPECT_NE(ShareLimitHelpPage().find("/dayin/help_m4523.html"), std::string::npos);
}

}  // namespace
