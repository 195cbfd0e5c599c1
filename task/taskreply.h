// What the tasks of this folder hand to ITaskSink::OnTaskResult, and the
// rule by which they judge a cloud call.
#pragma once

#include <string>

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

// The pattern of the tasks that make one call and report it with the same
// data either way: call gets a module and the flag and status to fill, and
// answers the call's own verdict; 0 when that verdict and CallSucceeded
// agree, else 1.
template <class Call>
bool ReportCall(CTask& task, void* data, Call call) {
    CServerModule server;
    bool ok = false;
    int status = 0;
    const bool done = call(server, ok, status) && CallSucceeded(ok, status);
    task.NotifyResult(done ? TASK_RESULT_OK : TASK_RESULT_FAILED, data);
    return done;
}
