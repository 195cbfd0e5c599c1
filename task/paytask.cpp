/*
 * Carries out the server side of paying for prints: white list, batch price, pay order, payment
 * page code and order polling. Each task takes its input at construction, makes its calls through
 * CallServer in Run and reports from there, with a ReplyRule deciding which replies count as
 * success. Most tasks end after one pass; the page code task has a second source to fall back on,
 * and the order task loops until its queries are used up or the order's state settles.
 */
#include "task/paytask.h"

#include <utility>

#include "platform/soui/core/slog.h"
#include "task/printtask.h"
#include "task/taskreply.h"
#include "usersystem/ctoken.h"

// ---- CCheckWhiteListTask ----------------------------------------------------------

CCheckWhiteListTask::CCheckWhiteListTask(ITaskSink* sink, ArrayStruct<_PrintInfo> jobs, int64_t printerId)
    : CTask(sink, 0), m_jobs(std::move(jobs)), m_printerId(printerId) {
    SetType(TASK_TYPE_CHECK_WHITE_LIST);
}

bool CCheckWhiteListTask::Run() {
    auto listed = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.CheckWhiteList(m_printerId, ok, status);
    });
    if (!listed.Succeeded())
        ZLOG(SOUI::LOG_LEVEL_ERROR, "white list of printer %lld not read, status=%d",
             static_cast<long long>(m_printerId), listed.status);
    // CallFailedApart keeps a failed call distinct from a plain "not on the list", so a network
    // error is not read as a user who must pay. The data handed over is the task's own jobs, not
    // the server's reply.
    return ReportReply(*this, listed, ReplyRule::CallFailedApart, &m_jobs);
}

// ---- CBatchPrintSettingTask -------------------------------------------------------

CBatchPrintSettingTask::CBatchPrintSettingTask(ITaskSink* sink, ArrayStruct<_PrintInfo> jobs)
    : CTask(sink, 0), m_jobs(std::move(jobs)) {
    SetType(TASK_TYPE_BATCH_PRINT_SETTING);
}

bool CBatchPrintSettingTask::Run() {
    ResObjStruct<PayPrintObject> price;
    ResStruct refusal;
    if (!CheckOneBatch(m_jobs, &refusal)) {
        // The refusal is copied into a price reply because that is the one data type this task
        // reports.
        price.ret = refusal.ret;
        price.msg = refusal.msg;
        ReportFailure(*this, TASK_RESULT_FAILED, &price);
        return false;
    }
    CServerModule server;
    auto settings = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
        return s.BatchSetPrintSetting(m_jobs, ok, status);
    });
    // Here price is still as constructed, since the batch check wrote only to refusal. The
    // server's own settings reply is not passed on.
    if (!settings.Accepted(ReplyRule::CodeZero)) {
        ReportFailure(*this, TASK_RESULT_FAILED, &price);  // code -1, no message
        return false;
    }
    const _PrintInfo& first = m_jobs[0];
    // This call carries only the printer and the print numbers, no page settings, so the settings
    // have to reach the server in the call before it.
    auto priced = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
        return s.CalculatePrice(first.equipmentId, PrintNumbersOf(m_jobs), ok, status);
    });
    // The first job can speak for the whole batch because CheckOneBatch has already turned away
    // jobs of different printers. A failed price reply goes out without these two fields.
    if (priced.Succeeded()) {
        // Named as every page names a printer: its alias, else its name.
        priced.reply.data.printerName =
            first.equipmentAlias.IsEmpty() ? first.equipmentName : first.equipmentAlias;
        priced.reply.data.printerId = first.equipmentId;
    }
    return ReportReply(*this, priced, ReplyRule::Answered, &priced.reply);
}

// ---- CCreatePayOrderTask ----------------------------------------------------------

CCreatePayOrderTask::CCreatePayOrderTask(ITaskSink* sink, int64_t printerId, TextIdArray printNos)
    : CTask(sink, 0), m_printerId(printerId), m_printNos(std::move(printNos)) {
    SetType(TASK_TYPE_CREATE_PAY_ORDER);
}

bool CCreatePayOrderTask::Run() {
    auto order = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.CreateOrder(m_printerId, m_printNos, ok, status);
    });
    return ReportReply(*this, order, ReplyRule::CodeZero, &order.reply);
}

// ---- CPayPageCodeTask -------------------------------------------------------------

CPayPageCodeTask::CPayPageCodeTask(ITaskSink* sink, int64_t orderId) : CTask(sink, 0), m_orderId(orderId) {
    SetType(TASK_TYPE_PAY_PAGE_CODE);
}

bool CPayPageCodeTask::Run() {
    auto code = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.GetPayPageCode(m_orderId, ok, status);
    });
    // Both tests are needed: a reply of code 0 with an empty code is of no use to the page and
    // goes on to the token below.
    if (code.Accepted(ReplyRule::CodeZero) && !code.reply.data.code.empty()) {
        ReportSuccess(*this, &code.reply);
        return true;
    }
    // Checked before the fallback, so a cancelled task neither fetches a token nor reports.
    if (IsCancelled()) return false;
    // No one-time code to be had (a service without them, a refusal, a
    // server error, no network): the page takes the payer's print token
    // instead; one that would expire while the user pays is renewed first.
    ZLOG(SOUI::LOG_LEVEL_WARN,
         "payment page of order %lld: no page code (HTTP %d, code %d); the print token stands in",
         static_cast<long long>(m_orderId), code.status, code.reply.ret);
    CPrintToken& tokens = CPrintToken::GetInstance();
    // Invalidate has to come before GetToken, so that the token fetched next is a renewed one.
    // With 2000 seconds left, or exactly 2100, the token is renewed; with 2101 it is used as it
    // is.
    if (tokens.SecondsToExpiry() <= kPayTokenRenewSeconds) tokens.Invalidate();
    const TokenInfo token = tokens.GetToken(std::string(), false);
    ResObjStruct<PayPageCode> reply;
    if (token.ret != 0 || token.token.empty()) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "payment page of order %lld: no page code and no print token (%d)",
             static_cast<long long>(m_orderId), token.ret);
        ReportFailure(*this, TASK_RESULT_FAILED, &reply);
        return false;
    }
    // No server filled this reply, so its success code is set by hand. The code field stays empty,
    // which tells the receiver to use printToken.
    reply.ret = 0;
    reply.data.printToken = token.token;
    ReportSuccess(*this, &reply);
    return true;
}

// ---- CSelectOrderTask -------------------------------------------------------------

CSelectOrderTask::CSelectOrderTask(ITaskSink* sink, std::wstring orderNo, int queries, int periodMs)
    : CLoopingTask(sink, 0, true), m_orderNo(std::move(orderNo)), m_remaining(queries), m_periodMs(periodMs) {
    SetType(TASK_TYPE_SELECT_ORDER);
}

bool CSelectOrderTask::Run() {
    ResObjStruct<PayPrintOrder> last;
    bool answered = true;  // the last query got a readable answer
    for (;;) {
        // Tested before the wait, so the last query is not followed by an idle period. A count of
        // zero or less fails here without any call, as TASK_RESULT_FAILED because answered starts
        // out true.
        if (m_remaining <= 0) {
            ReportFailure(*this, answered ? TASK_RESULT_FAILED : TASK_RESULT_CALL_FAILED, &last);
            return false;
        }
        if (!WaitNext(m_periodMs)) return false;
        // Counted before the call, so unanswered queries use up the budget too. With 3 queries,
        // one "waiting" reply followed by two unanswered ones ends in TASK_RESULT_CALL_FAILED,
        // with the "waiting" reply as data.
        --m_remaining;
        auto r = CallServer([&](CServerModule& server, bool& ok, int& status) {
            return server.GetOrderInfo(m_orderNo, ok, status);
        });
        // Comes before the reply is examined, so a query cut short by cancelling is not taken for
        // a lost connection.
        if (IsCancelled()) return false;
        const ResObjStruct<PayPrintOrder>& reply = r.reply;
        if (reply.ret == -1) {
            // Nothing readable came back: the network or the service is
            // away for a moment; the user may be paying right now.
            answered = false;
            continue;
        }
        answered = true;
        // Copied because r lives for one turn of the loop, while the report may be made in a later
        // one.
        last = reply;
        // A readable refusal ends the polling at once, unlike an unreadable answer, which only
        // costs one query.
        if (!r.Accepted(ReplyRule::CodeZero)) {
            ZLOG(SOUI::LOG_LEVEL_ERROR, "order error，%s", reply.ToJsonString().c_str());
            ReportFailure(*this, TASK_RESULT_FAILED, &last);
            return false;
        }
        if (reply.data.orderPayStatus == PAY_ORDER_PAID) {
            ReportSuccess(*this, &last);
            return true;
        }
        // Only a waiting order goes round again. Any other unpaid state is final, and its reply
        // goes along so the receiver can see which state it was.
        if (reply.data.orderPayStatus != PAY_ORDER_WAITING) {
            ZLOG(SOUI::LOG_LEVEL_ERROR, "order error，%s", reply.ToJsonString().c_str());
            ReportFailure(*this, TASK_RESULT_FAILED, &last);
            return false;
        }
    }
}
