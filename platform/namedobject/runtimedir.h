// The user's private runtime folder, shared by the named objects and the
// window-class sockets of all our processes of one user.
//
// The folder is $XDG_RUNTIME_DIR/zarixprinter, or /tmp/zarixprinter-<uid>
// when XDG_RUNTIME_DIR is not set.  It is created 0700 when missing; an
// existing folder is used only when it is a real directory (not a symbolic
// link) owned by the effective user, and its mode is narrowed to 0700 when it
// is wider.  Anything else fails closed: the answer is empty and the callers
// refuse to create or find objects.
#pragma once

#include <string>

namespace platform {

// The folder's path without a trailing "/", created and checked; empty when
// it cannot be made safe.  Reads XDG_RUNTIME_DIR on every call, so that tests
// can point it at a temporary folder.
std::string PrivateRuntimeDir();

// Turns an object name into a file-name stem: a leading "Global\" or "Local\"
// is dropped (every object lives in the user's folder), letters, digits and
// "-_.{}" stay, and every other byte of the UTF-8 form becomes "%XX".  A
// leading "." is encoded too, so that no stem is hidden or "..".  Empty for
// an empty name.
std::string ObjectNameToStem(const std::wstring& name);

}  // namespace platform
