// The reply judge of the tasks: what one call's flag, HTTP status and
// result code come to under each rule, and which datum the sink receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "task/taskreply.h"

namespace {

// What the REST client hands back for one kind of answer.
struct Answer {
    bool ok;
    int status;
    int code;  // the envelope's "code"; -1 when nothing was read
};

constexpr Answer kCodeZero{true, 200, 0};
// The token was renewed and the service kept answering 401: the client
// asked for the sign-out itself and gives the task nothing it could read.
constexpr Answer kSignOut{false, 200, -1};
// An endpoint whose client reads any code (print orders, cancels).
constexpr Answer kOtherCodeRead{true, 200, 500};
// An endpoint whose client wants code 0.
constexpr Answer kOtherCodeRefused{false, 200, 500};
constexpr Answer kForbidden{false, 200, 403};
constexpr Answer kTransportFailure{false, 0, -1};
// 200 with a body that is not one JSON text.
constexpr Answer kMalformed{false, 200, -1};
// The client's flag with a status that is not 200 (a download answered
// with an error page).
constexpr Answer kNot200{true, 404, -1};

struct Sink : ITaskSink {
    std::vector<std::pair<int, void*>> results;
    void OnTaskComplete(CTask*, int, int) override {}
    void OnTaskProgress(CTask*, double, double) override {}
    void OnTaskResult(CTask*, int code, int, void* data) override { results.emplace_back(code, data); }
};

// A task whose failure is an envelope (so a 403 reports the reply itself),
// or of another type than the reply (so a 403 reports its failure datum).
template <class Failure>
struct ProbeTask : CTask, TaskReports<int, Failure> {
    explicit ProbeTask(ITaskSink* sink) : CTask(sink, 0) {}
    bool Run() override { return true; }
};

ServerReply<ResStruct> Reply(const Answer& a) {
    ServerReply<ResStruct> r;
    r.ok = a.ok;
    r.status = a.status;
    r.reply.ret = a.code;
    return r;
}

}  // namespace

TEST(TaskReply, JudgesEachAnswerUnderEachRule) {
    struct Row {
        const char* label;
        Answer answer;
        int answered, codeZero, forbiddenApart, callFailedApart;
    };
    constexpr int OK = TASK_RESULT_OK, NO = TASK_RESULT_FAILED, CALL = TASK_RESULT_CALL_FAILED,
                  FORBID = TASK_RESULT_FORBIDDEN;
    const Row rows[] = {
        {"code 0", kCodeZero, OK, OK, OK, OK},
        {"sign-out code", kSignOut, NO, NO, NO, CALL},
        {"another code, read", kOtherCodeRead, OK, NO, OK, NO},
        {"another code, refused", kOtherCodeRefused, NO, NO, NO, CALL},
        {"403", kForbidden, NO, NO, FORBID, CALL},
        {"transport failure", kTransportFailure, NO, NO, NO, CALL},
        {"malformed reply", kMalformed, NO, NO, NO, CALL},
        {"flag without 200", kNot200, NO, NO, NO, CALL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const Answer& a = row.answer;
        EXPECT_EQ(JudgeReply(ReplyRule::Answered, a.ok, a.status, a.code), row.answered);
        EXPECT_EQ(JudgeReply(ReplyRule::CodeZero, a.ok, a.status, a.code), row.codeZero);
        EXPECT_EQ(JudgeReply(ReplyRule::ForbiddenApart, a.ok, a.status, a.code), row.forbiddenApart);
        EXPECT_EQ(JudgeReply(ReplyRule::CallFailedApart, a.ok, a.status, a.code), row.callFailedApart);
    }
}

TEST(TaskReply, ReportsTheDatumOfItsVerdict) {
    int done = 0;
    ResStruct failedEnvelope;
    int failedNumber = 0;
    struct Row {
        const char* label;
        Answer answer;
        ReplyRule rule;
        bool envelopeFailure;  // the task's failure is a ResStruct, else an int
        int code;
        const char* datum;  // "done", "failed" or "reply"
    };
    const Row rows[] = {
        {"code 0", kCodeZero, ReplyRule::CodeZero, true, TASK_RESULT_OK, "done"},
        {"sign-out code", kSignOut, ReplyRule::CodeZero, true, TASK_RESULT_FAILED, "failed"},
        {"another code", kOtherCodeRead, ReplyRule::CodeZero, true, TASK_RESULT_FAILED, "failed"},
        {"403 apart", kForbidden, ReplyRule::ForbiddenApart, true, TASK_RESULT_FORBIDDEN, "reply"},
        {"403 apart, a failure of another type than the reply", kForbidden, ReplyRule::ForbiddenApart, false,
         TASK_RESULT_FORBIDDEN, "failed"},
        {"403 not apart", kForbidden, ReplyRule::Answered, true, TASK_RESULT_FAILED, "failed"},
        {"transport failure", kTransportFailure, ReplyRule::CallFailedApart, true, TASK_RESULT_CALL_FAILED,
         "failed"},
        {"malformed reply", kMalformed, ReplyRule::Answered, false, TASK_RESULT_FAILED, "failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Sink sink;
        ServerReply<ResStruct> r = Reply(row.answer);
        bool accepted;
        void* failed;
        if (row.envelopeFailure) {
            ProbeTask<ResStruct> task(&sink);
            accepted = ReportReply(task, r, row.rule, &done, &failedEnvelope);
            failed = &failedEnvelope;
        } else {
            ProbeTask<int> task(&sink);
            accepted = ReportReply(task, r, row.rule, &done, &failedNumber);
            failed = &failedNumber;
        }
        EXPECT_EQ(accepted, row.code == TASK_RESULT_OK);
        ASSERT_EQ(sink.results.size(), 1u);
        EXPECT_EQ(sink.results[0].first, row.code);
        const std::string datum = row.datum;
        void* expected = datum == "done"     ? static_cast<void*>(&done)
                         : datum == "failed" ? failed
                                             : static_cast<void*>(&r.reply);
        EXPECT_EQ(sink.results[0].second, expected);
    }
}

TEST(TaskReply, CallServerPassesClearedFlagsAndKeepsWhatTheCallSet) {
    CServerModule server;
    auto first = CallServer(server, [](CServerModule&, bool& ok, int& status) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(status, 0);
        ok = true;
        status = 200;
        return LocalReply(7, "seven");
    });
    EXPECT_TRUE(first.Succeeded());
    EXPECT_EQ(first.Code(), 7);
    EXPECT_EQ(first.reply.msg, "seven");
    EXPECT_FALSE(first.Accepted(ReplyRule::CodeZero));
    EXPECT_TRUE(first.Accepted(ReplyRule::Answered));

    // A second call on the same module starts from cleared flags again.
    auto second = CallServer(server, [](CServerModule&, bool& ok, int& status) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(status, 0);
        status = 503;
    });
    EXPECT_FALSE(second.Succeeded());
    EXPECT_EQ(second.status, 503);
}

TEST(TaskReply, ABooleanAnswerIsItsCode) {
    CServerModule server;
    for (bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        auto r = CallServer(server, [&](CServerModule&, bool& ok, int& status) {
            ok = true;
            status = 200;
            return answer;
        });
        EXPECT_EQ(r.Verdict(ReplyRule::CodeZero), answer ? TASK_RESULT_OK : TASK_RESULT_FAILED);
        EXPECT_EQ(r.Verdict(ReplyRule::CallFailedApart), answer ? TASK_RESULT_OK : TASK_RESULT_FAILED);
    }
    // A reply with no code (a list, an image) passes only the rules that do
    // not ask for one.
    auto list = CallServer(server, [](CServerModule&, bool& ok, int& status) {
        ok = true;
        status = 200;
        return std::string("image bytes");
    });
    EXPECT_EQ(list.Code(), -1);
    EXPECT_TRUE(list.Accepted(ReplyRule::Answered));
    EXPECT_FALSE(list.Accepted(ReplyRule::CodeZero));
}
