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

#include <functional>
#include <string>
#include <vector>

#include "platform/soui/core/sstring.h"

inline constexpr const wchar_t* kMainWindowClass = L"ZarixPrinter_Class";
inline constexpr const wchar_t* kMainWindowTitle = L"岚柯智慧打印";
inline constexpr const wchar_t* kSingleInstanceObject = L"{D4B19A2C-FC3A-4A10-ABB0-58D4E6905C8F}";
inline constexpr const wchar_t* kDesktopStartEvent = L"Global\\ZarixPrinterStartEvent";

// Largest payload the receiver takes, in bytes with the zero byte.
inline constexpr size_t kMaxHandOverBytes = 10240;

// The payload of a second start (argv[1] onwards), zero byte included.  The
// running program works in another folder, so a relative file name (an
// argument that, after its leading quotes, starts with neither "/" nor "-")
// is sent joined to workingFolder: the sender's working folder when empty.
std::string BuildHandOverPayload(const std::vector<std::string>& args, const std::string& workingFolder = {});
// The arguments with each relative file name joined to workingFolder (the
// working folder of this process when empty), as the payload sends them.  A
// first start uses them before it moves to its own folder.
std::vector<std::string> AbsoluteArguments(const std::vector<std::string>& args,
                                           const std::string& workingFolder = {});

// What the running program does with a payload.
enum class HandOverAction {
    Refused,   // too large, not terminated or not UTF-8: ignored
    Activate,  // empty text: bring the window (or the login window) up
    Nothing,   // "-hide" or "-verysilent" alone
    Quit,      // "-close": quit without asking
    Files,     // anything else: activate, then print the named files
};

// What becomes of one argument whose bytes are not UTF-8 (a file name in
// another encoding): the wide text that stands for it, empty to leave it
// out.
using UndecodableArgument = std::function<std::wstring(const std::string& bytes)>;

// Decides on a received payload; text gets the decoded text for Files.  A
// payload that is not UTF-8 is refused without `undecodable`; with it each
// argument (the pieces between line ends) that is not UTF-8 is replaced by
// what undecodable gives for its bytes (without the double quotes around
// them), and the text lists the arguments each followed by "\r\n".  Pure
// when undecodable is.
HandOverAction DecideHandOver(const std::string& payload, SOUI::SStringW* text,
                              const UndecodableArgument& undecodable = nullptr);
