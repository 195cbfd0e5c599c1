/*
 * Reduces a call's flag, HTTP status and reply code to one result code; rules that break out of
 * the switch share the last line, which ignores the reply code.
 */
#include "task/taskreply.h"

int JudgeReply(ReplyRule rule, bool ok, int status, int code) {
    const bool succeeded = CallSucceeded(ok, status);
    switch (rule) {
        case ReplyRule::Answered:
            break;
        case ReplyRule::CodeZero:
            return succeeded && code == 0 ? TASK_RESULT_OK : TASK_RESULT_FAILED;
        case ReplyRule::ForbiddenApart:
            // Tested before success, so code 403 gives 3 even when ok is false.
            if (code == kReplyForbidden) return TASK_RESULT_FORBIDDEN;
            break;
        case ReplyRule::CallFailedApart:
            if (!succeeded) return TASK_RESULT_CALL_FAILED;
            return code == 0 ? TASK_RESULT_OK : TASK_RESULT_FAILED;
    }
    return succeeded ? TASK_RESULT_OK : TASK_RESULT_FAILED;
}
