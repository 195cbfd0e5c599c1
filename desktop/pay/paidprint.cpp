/*
 * Posts the batch print of paid jobs on the owner's task kit and turns its result into one of two
 * callbacks: printed on success, or showFailure with the reply's message or a translated fallback.
 */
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
    : m_tasks(tasks), m_showFailure(std::move(showFailure)), m_printed(std::move(printed)) {}

int PaidPrintStarter::Start(const TextIdArray& printNos) {
    return m_tasks.Post(std::make_unique<CBatchPrintTaskNoSetting>(CWindowTasks::Sink(), printNos),
                        [this](const TaskResultOf<CBatchPrintTaskNoSetting>& r) {
                            if (r.Succeeded()) {
                                if (m_printed) m_printed();
                            } else if (m_showFailure) {
                                // A result may come without data; the empty string then selects
                                // the generic text.
                                m_showFailure(PaidPrintFailureText(r.data ? r.data->msg : std::string()));
                            }
                        });
}

std::function<void(const TextIdArray&)> PaidPrintStarter::Starter() {
    // The function holds a bare this pointer, as does the result handler in Start, so the starter
    // must outlive both.
    return [this](const TextIdArray& printNos) { Start(printNos); };
}
