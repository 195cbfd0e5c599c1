// Desktop shortcuts as freedesktop.org desktop entries (".desktop" files).
//
// A shortcut named "岚柯智慧打印" is the file "岚柯智慧打印.desktop" in the
// folder given by the caller (the user's desktop folder, or the applications
// folder that plays the role of the common desktop; see platform/session).
// The target and its arguments are written in the Exec key with the quoting
// of the desktop-entry format, so that the launcher runs exactly that program
// with exactly those arguments and no shell.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct Shortcut {
    std::string name;               // shown name; also the file name without ".desktop"
    std::string target;             // absolute path of the program
    std::vector<std::string> args;  // its arguments, each one argument
    std::string workingDir;         // Path key; empty for none
    std::string icon;               // Icon key; empty for none
};

// The file a shortcut of that name has in folder; empty when the name cannot
// be a file name ("/" in it, empty, "." or "..").
std::string ShortcutPath(const std::string& folder, const std::string& name);

bool ShortcutExists(const std::string& folder, const std::string& name);

// Writes (replacing) the shortcut's file, 0755 as launchers expect of a
// trusted desktop file.  False when the folder is missing or the file cannot
// be written, or the target is not an absolute path.
bool CreateShortcut(const std::string& folder, const Shortcut& shortcut);

bool RemoveShortcut(const std::string& folder, const std::string& name);

// The text of the Exec key for a program and its arguments: each argument
// quoted when it holds a reserved character, "%" doubled.
std::string DesktopExecLine(const std::string& program, const std::vector<std::string>& args);

// Reads back the target program of a shortcut (the first word of its Exec
// key, unquoted); empty when there is no such shortcut.
std::string ShortcutTarget(const std::string& folder, const std::string& name);

}  // namespace platform
