#include "desktop/pay/paidprint.h"

#include <memory>
#include <utility>

#include "common/jsonstruct.h"
#include "common/textencoding.h"
#include "desktop/window/windowkit.h"
#include "task/printtask.h"

std::wstring PaidPrintFailureText(const std::string& replyMessage) {
    return replyMessage.empty() ? std::wstring(TrIn(L"dlg_pay", kPaidPrintFailedText).c_str())
                                : Utf8ToWide(replyMessage);
}

PaidPrintStarter::PaidPrintStarter(CWindowTasks& tasks,
                                   std::function<void(const std::wstring& text)> showFailure,
                                   std::function<void()> printed)
    : m_tasks(tasks) {
    m_tasks.On<ResStruct>(
        TASK_TYPE_BATCH_PRINT,
        [showFailure = std::move(showFailure), printed = std::move(printed)](const TaskResult<ResStruct>& r) {
            if (r.Succeeded()) {
                if (printed) printed();
            } else if (showFailure) {
                showFailure(PaidPrintFailureText(r.data ? r.data->msg : std::string()));
            }
        });
}

int PaidPrintStarter::Start(const TextIdArray& printNos) {
    return m_tasks.Post(std::make_unique<CBatchPrintTaskNoSetting>(CWindowTasks::Sink(), printNos));
}

std::function<void(const TextIdArray&)> PaidPrintStarter::Starter() {
    return [this](const TextIdArray& printNos) { Start(printNos); };
}
