// The print of a paid order, started on a window that outlives the pay
// dialog (the main window), so that its failure is seen: the pay dialog has
// ended by the time the print's result comes.
//
// The owner keeps one PaidPrintStarter beside its task kit and hands
// Starter() to RunPayDialog.  A failed print shows the reply's message (or
// the generic text, translated) through the owner's failure toast; a print
// that succeeded tells the owner, whose queue shows the job only from then
// on (a queue fetched when the pay dialog ends comes before it).
#pragma once

#include <functional>
#include <string>

#include "desktop/window/windowtasks.h"
#include "module/servermodule.h"

// The text a failed paid print shows: the reply's message when it has one,
// else the generic text translated in the pay dialog's context.
std::wstring PaidPrintFailureText(const std::string& replyMessage);
constexpr const wchar_t* kPaidPrintFailedText = L"The order was paid but printing failed";

class PaidPrintStarter {
public:
    // tasks: the owner's task kit; showFailure: the owner's failure toast,
    // given the text to show; printed (may be null): the paid jobs were
    // handed to their printer.
    PaidPrintStarter(CWindowTasks& tasks, std::function<void(const std::wstring& text)> showFailure,
                     std::function<void()> printed = nullptr);

    // Starts the print of the paid jobs (CBatchPrintTaskNoSetting) on the
    // owner's tasks, its result shown as said above; answers the task id,
    // or -1 when it was not started.
    int Start(const TextIdArray& printNos);
    // Start as a function for RunPayDialog.
    std::function<void(const TextIdArray&)> Starter();

private:
    CWindowTasks& m_tasks;
    std::function<void(const std::wstring& text)> m_showFailure;
    std::function<void()> m_printed;
};
