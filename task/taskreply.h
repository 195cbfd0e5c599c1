// What the tasks of this folder hand to ITaskSink::OnTaskResult, and the one
// way they call the cloud, judge its reply and report it.
//
// A task calls an endpoint through CallServer, which gives the reply with
// the REST client's flag and the HTTP status beside it, and reports through
// ReportReply, which judges them under a ReplyRule and hands the sink the
// data the task names for that verdict, of the types its class declares.
// The sign-out codes never reach a task as such: the REST client renews the
// token on 401 and asks for the sign-out itself (see module/servermodule.h);
// a task sees a failed call.
#pragma once

#include <concepts>
#include <string>
#include <type_traits>
#include <utility>

#include "common/jsonstruct.h"
#include "common/task/asynctask.h"
#include "module/servermodule.h"

// Result codes of OnTaskResult.
enum TaskResultCode {
    TASK_RESULT_OK = 0,
    TASK_RESULT_FAILED = 1,
    // The call could not be made or its answer could not be read (no
    // network, a refused or unreadable reply), as opposed to an answer that
    // says no.  Given only by the tasks whose header says so.
    TASK_RESULT_CALL_FAILED = 2,
    // The service answered with result code 403 (template tasks).
    TASK_RESULT_FORBIDDEN = 3,
};

// Result codes that this program puts into a reply envelope for a request
// it refused before asking the service.  The service's own codes are never
// negative; -1 is the code of an envelope that nothing was read into.
enum LocalReplyCode {
    REPLY_MIXED_BATCH = -2,         // the jobs of one batch differ in printer or secure printing
    REPLY_INVALID_SHARE_CODE = -3,  // a typed share code that cannot be one
    REPLY_DEADLINE = -4,            // the service did not finish within the deadline
    REPLY_NOT_AN_IMAGE = -5,        // an image endpoint answered with something else
};

// The service's result code for a user who may not use a feature.
inline constexpr int kReplyForbidden = 403;

// A cloud call succeeded: the REST client set its flag and the HTTP status
// was 200.
inline bool CallSucceeded(bool ok, int status) {
    return ok && status == 200;
}

// An envelope holding a code of our own and its message.
inline ResStruct LocalReply(int code, const std::string& msg) {
    ResStruct reply;
    reply.ret = code;
    reply.msg = msg;
    return reply;
}

// How a task judges one call.  The REST client has judged the reply by the
// endpoint's own rule already (its flag); these add what the task asks.
enum class ReplyRule {
    // OK when the call succeeded (CallSucceeded), else FAILED.
    Answered,
    // OK when the call succeeded and the reply's code is 0 (a boolean
    // endpoint: its answer is true), else FAILED.  For the endpoints whose
    // client accepts any code (print orders, cancels, moves).
    CodeZero,
    // As Answered, but a reply with code 403 is FORBIDDEN whatever the
    // flag says.
    ForbiddenApart,
    // As CodeZero, but a call that did not succeed is CALL_FAILED: the
    // sink tells "the service said no" from "no answer".
    CallFailedApart,
};

// The result code (TaskResultCode) of a call: the client's flag, the HTTP
// status and the reply's code (-1 when there is none), under rule.
int JudgeReply(ReplyRule rule, bool ok, int status, int code);

// One call's reply with the REST client's flag and the HTTP status.
// Reply is the endpoint's return type; void for the transfers that return
// nothing (then reply is a bool, always false, never read).
template <class Reply>
struct ServerReply {
    using Value = std::conditional_t<std::is_void_v<Reply>, bool, Reply>;
    Value reply{};
    bool ok = false;
    int status = 0;  // 0 until a transfer completes

    // The reply's result code: an envelope's "code", a boolean endpoint's
    // answer as 0 (true) or 1, else -1 (no code read).
    int Code() const {
        if constexpr (std::is_base_of_v<ResStruct, Value>)
            return reply.ret;
        else if constexpr (std::is_same_v<Value, bool> && !std::is_void_v<Reply>)
            return reply ? 0 : 1;
        else
            return -1;
    }
    bool Succeeded() const { return CallSucceeded(ok, status); }
    int Verdict(ReplyRule rule) const { return JudgeReply(rule, ok, status, Code()); }
    bool Accepted(ReplyRule rule) const { return Verdict(rule) == TASK_RESULT_OK; }
};

// Calls one endpoint: call(server, ok, status) returns the endpoint's
// reply; the flag and status start cleared for every call, so one module
// may serve several calls of a task.
template <class Call>
auto CallServer(CServerModule& server, Call&& call) {
    using Reply = std::invoke_result_t<Call, CServerModule&, bool&, int&>;
    ServerReply<Reply> out;
    if constexpr (std::is_void_v<Reply>)
        call(server, out.ok, out.status);
    else
        out.reply = call(server, out.ok, out.status);
    return out;
}

// The same with a module of its own.
template <class Call>
auto CallServer(Call&& call) {
    CServerModule server;
    return CallServer(server, std::forward<Call>(call));
}

// Judges r under rule and reports the verdict to the task's sink, typed by
// what the task's class declares (common/task/taskreports.h): OK with done,
// FAILED or CALL_FAILED with failed, FORBIDDEN with the envelope that carried
// the code when the task's failure is of its type (or a base of it), else
// with failed.  True for OK.  The data must stay valid during the call
// only.
template <ReportingTask Self, class Reply>
bool ReportReply(Self& task, ServerReply<Reply>& r, ReplyRule rule, typename Self::Reports::Result* done,
                 typename Self::Reports::Failure* failed) {
    using Failure = typename Self::Reports::Failure;
    const int verdict = r.Verdict(rule);
    if (verdict == TASK_RESULT_OK) {
        ReportSuccess(task, done);
    } else if (verdict == TASK_RESULT_FORBIDDEN) {
        if constexpr (std::is_convertible_v<typename ServerReply<Reply>::Value*, Failure*>)
            ReportFailure(task, verdict, &r.reply);
        else
            ReportFailure(task, verdict, failed);
    } else {
        ReportFailure(task, verdict, failed);
    }
    return verdict == TASK_RESULT_OK;
}

// The same with one datum for every verdict, for a task whose success and
// failure report the same type.
template <ReportingTask Self, class Reply>
requires std::same_as<typename Self::Reports::Result, typename Self::Reports::Failure>
bool ReportReply(Self& task, ServerReply<Reply>& r, ReplyRule rule, typename Self::Reports::Result* data) {
    return ReportReply(task, r, rule, data, data);
}
