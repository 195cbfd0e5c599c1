/*
 * Holds the update window's decisions as functions of plain values: a state, a failure kind or a
 * reply goes in, and the panels to show, the text or the next step comes out. Nothing here touches
 * a control or keeps changing data, so the results depend on the arguments alone. The window asks
 * again at each change of state, retry or close.
 */
#include "desktop/update/updatepresenter.h"

#include "desktop/update/updatethread.h"

const RouteTable<UpdateAction>& UpdateRoutes() {
    // Built at the first call and shared afterwards. Five buttons lead to Close, so they share its
    // forced-upgrade question.
    static const RouteTable<UpdateAction> routes = {
        {kEventCommand, L"btn_min", UpdateAction::Minimise},
        {kEventCommand, L"btn_close", UpdateAction::Close},
        {kEventCommand, L"btn_know", UpdateAction::Close},
        {kEventCommand, L"btn_no_update", UpdateAction::Close},
        {kEventCommand, L"btn_cancel", UpdateAction::Close},
        {kEventCommand, L"btn_cancel1", UpdateAction::Close},
        {kEventCommand, L"btn_update", UpdateAction::StartDownload},
        {kEventCommand, L"btn_retry", UpdateAction::Retry},
    };
    return routes;
}

UpdatePanels PanelsOf(int state) {
    switch (state) {
        case kUpdateOffered:
            // The values follow the field order of UpdatePanels: checking, update, buttons,
            // progress, latest. Reordering the fields would silently change what is shown.
            return {false, true, true, false, false};
        case kUpdateDownloading:
            return {false, true, false, true, false};
        case kUpdateLatest:
            return {false, false, false, false, true};
        default:
            return {true, false, false, false, false};
    }
}

const wchar_t* DownloadFailureText(int kind) {
    switch (kind) {
        case kUpdateFailNetwork:
            return L"Network connection failed, please reload";
        case kUpdateFailVerify:
            return L"File verification fails. Reload the file";
        case kUpdateFailRename:
            return L"Failed to rename the file. Procedure";
        default:
            return L"Download failed, please try again later";
    }
}

namespace {

// format with its first "%d" replaced by value and "%%" by "%"; any other
// "%" stays as it is.
std::wstring ReplaceNumber(const std::wstring& format, int value) {
    std::wstring out;
    bool placed = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == L'%' && i + 1 < format.size()) {
            // Tested before "%d", so that "%%d" gives the text "%d" and not a number. With 42,
            // "Downloading... %d%%" becomes "Downloading... 42%"; a lone "%" at the end is kept.
            if (format[i + 1] == L'%') {
                out += L'%';
                ++i;
                continue;
            }
            // A second "%d" fails this test and is copied as text.
            if (format[i + 1] == L'd' && !placed) {
                out += std::to_wstring(value);
                placed = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

}  // namespace

std::wstring FormatPercentLine(const std::wstring& format, int percent) {
    return ReplaceNumber(format, percent);
}

std::wstring FormatCodeLine(const std::wstring& format, int code) {
    return ReplaceNumber(format, code);
}

std::wstring VersionLineOf(const std::wstring& version) {
    return L"V" + version;
}

RetryStep RetryOf(int state) {
    switch (state) {
        case kUpdateChecking:
            return RetryStep::Recheck;
        case kUpdateOffered:
            return RetryStep::Download;
        case kUpdateDownloading:
            return RetryStep::RestartDownload;
        // State 3 and unknown values land here, unlike in PanelsOf, which treats unknown values as
        // checking.
        default:
            return RetryStep::Nothing;
    }
}

CloseSteps CloseStepsOf(bool skipQuestion, bool forced, int state, bool hasThread) {
    CloseSteps steps{};
    // The question and the quit share one condition, so a forced window that closes without
    // skipQuestion takes the program with it. An offer that is not forced closes in silence.
    steps.askForced = !skipQuestion && forced;
    // A download under way (state 2) is stopped too: its result would come
    // to a window that is gone.
    steps.cancelThread = hasThread && (state == kUpdateOffered || state == kUpdateDownloading);
    steps.quitProgram = !skipQuestion && forced;
    return steps;
}

UpdateResultStep DecideUpdateResult(const ResObjStruct<update_info>* reply) {
    // No reply is told apart from a reply with an unknown code, which gets the error step.
    if (!reply) return UpdateResultStep::NetworkError;
    if (reply->ret == kUpdateCodeOffer) return UpdateResultStep::ShowOffer;
    if (reply->ret == kUpdateCodeNoUpdate) return UpdateResultStep::ShowLatest;
    return UpdateResultStep::ShowError;
}
