// What a start of the desktop program asks of the running one: its own
// start (the first), or a hand-over from a later start.
//
// A second start finds the first one's main window (class
// "ZarixPrinter_Class", title "岚柯智慧打印") through platform/ipc and hands
// it its arguments as a hand-over message (platform::SendHandOver) in one of
// two forms, told apart by the message's form number:
//   kHandOverArguments  the list of arguments, each as its length (4 bytes,
//                       little-endian) and its bytes: what this program's
//                       second start sends.  No argument is ever split or
//                       trimmed again, whatever characters its name holds.
//   kHandOverText       UTF-8 text with its terminating zero byte: one
//                       argument as a whole, never split (what the setup and
//                       the virtual printer send: "-close", a document).
// The receiver refuses a payload larger than kMaxHandOverBytes.
//
// The program's options are "-hide", "-verysilent" and "-close" (any case);
// every other argument names a document.  A start joins each relative name
// to its working folder before it goes on (the running program works in
// another folder).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr const wchar_t* kMainWindowClass = L"ZarixPrinter_Class";
inline constexpr const wchar_t* kMainWindowTitle = L"岚柯智慧打印";
inline constexpr const wchar_t* kSingleInstanceObject = L"{D4B19A2C-FC3A-4A10-ABB0-58D4E6905C8F}";

// The forms of a hand-over (the message's form number).
inline constexpr uint64_t kHandOverText = 0;
inline constexpr uint64_t kHandOverArguments = 1;

// Largest payload the receiver takes, in bytes.
inline constexpr size_t kMaxHandOverBytes = 10240;

// Whether arg is one of the program's options.  Pure.
bool IsProgramOption(const std::string& arg);

// The arguments with each document name that is relative joined to
// workingFolder (the working folder of this process when empty).  Pure
// when workingFolder is given.
std::vector<std::string> AbsoluteArguments(const std::vector<std::string>& args,
                                           const std::string& workingFolder = {});

// The kHandOverArguments payload of a second start (argv[1] onwards), each
// relative name joined to workingFolder (AbsoluteArguments).
std::string BuildHandOverPayload(const std::vector<std::string>& args, const std::string& workingFolder = {});

// What becomes of one argument whose bytes are not UTF-8 (a file name in
// another encoding): the wide text that stands for it, empty to leave it
// out.
using UndecodableArgument = std::function<std::wstring(const std::string& bytes)>;

// What the running program does with a hand-over.
enum class HandOverAction {
    Refused,   // malformed, too large, or nothing in it can be named: ignored
    Activate,  // no argument: bring the window (or the login window) up
    Nothing,   // "-hide" or "-verysilent" alone
    Quit,      // "-close" alone: quit without asking
    Files,     // anything else: activate, then print the documents named
};
struct HandOver {
    HandOverAction action = HandOverAction::Refused;
    std::vector<std::wstring> files;  // Files: the documents, in order (may be none)
};

// What the arguments of a start ask: none -> Activate; one option alone ->
// its action; else Files with every argument that is no option.  An
// argument that is not UTF-8 stands as undecodable gives it (left out when
// that is empty); without undecodable the whole hand-over is Refused, and so
// is one whose every document was left out.  Pure when undecodable is.
HandOver DecideArguments(const std::vector<std::string>& args,
                         const UndecodableArgument& undecodable = nullptr);

// Decides on a received payload of a form (see the top); a form not listed,
// a list whose lengths do not add up to its size, a text without its zero
// byte and a payload larger than kMaxHandOverBytes are Refused.  Pure when
// undecodable is.
HandOver DecideHandOver(uint64_t form, const std::string& payload,
                        const UndecodableArgument& undecodable = nullptr);

// How the program starts, from its own arguments.
struct ProgramStart {
    bool hidden = false;              // "-hide" or "-verysilent": the window stays closed
    bool verySilent = false;          // "-verysilent": started by the service
    std::vector<std::wstring> files;  // documents to print once signed in
};
// The start the arguments (argv[1] onwards, relative names already joined)
// ask for; an argument that is not UTF-8 as in DecideArguments.
ProgramStart StartOf(const std::vector<std::string>& args, const UndecodableArgument& undecodable = nullptr);
