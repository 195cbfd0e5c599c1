// The hand-over of a second start's command line to the running program.
//
// A second start finds the first one's main window (class
// "ZarixPrinter_Class", title "岚柯智慧打印") through platform/ipc and sends
// it its arguments as a WM_COPYDATA payload: UTF-8 text with the
// terminating zero byte.  Two or more arguments are each followed by
// "\r\n"; one argument is sent as it stands; none gives the empty text.
// The receiver refuses payloads larger than kMaxHandOverBytes or without a
// terminating zero, so that a long text cannot overrun anything after it.
#pragma once

#include <string>
#include <vector>

#include "platform/soui/core/sstring.h"

inline constexpr const wchar_t* kMainWindowClass = L"ZarixPrinter_Class";
inline constexpr const wchar_t* kMainWindowTitle = L"岚柯智慧打印";
inline constexpr const wchar_t* kSingleInstanceObject = L"{D4B19A2C-FC3A-4A10-ABB0-58D4E6905C8F}";
inline constexpr const wchar_t* kDesktopStartEvent = L"Global\\ZarixPrinterStartEvent";

// Largest payload the receiver takes, in bytes with the zero byte.
inline constexpr size_t kMaxHandOverBytes = 10240;

// The payload of a second start (argv[1] onwards), zero byte included.
std::string BuildHandOverPayload(const std::vector<std::string>& args);

// What the running program does with a payload.
enum class HandOverAction {
    Refused,   // too large, not terminated or not UTF-8: ignored
    Activate,  // empty text: bring the window (or the login window) up
    Nothing,   // "-hide" or "-verysilent" alone
    Quit,      // "-close": quit without asking
    Files,     // anything else: activate, then print the named files
};

// Decides on a received payload; text gets the decoded text for Files.
// Pure.
HandOverAction DecideHandOver(const std::string& payload, SOUI::SStringW* text);
