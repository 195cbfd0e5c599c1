// The profiles the office pool's processes run on: kept ones in a folder of
// ours, locked while a process uses them, and the settings written into a
// profile at every start.  Shared by the pool's files; not for callers
// outside the layer.
#pragma once

#include <string>

#include "platform/office/officepool.h"

namespace platform::officeprofile {

// The folder of the installation's programs (of settings' program).
std::string ProgramFolder(const std::string& program);

// The installation's version as its configuration states it ("7.4"), from
// share/registry/main.xcd of the installation of programFolder; empty when
// it cannot be found.  Read once per program folder.
std::string InstalledVersion(const std::string& programFolder);

// Writes our settings into the profile's user folder: a new
// registrymodifications.xcu, or, when LibreOffice left one, its content with
// ours appended, so that they win over whatever an earlier run (or anyone)
// set, while LibreOffice's own first-run state stays.  False when the file
// is not of the form LibreOffice writes (the profile is damaged) or cannot
// be written.
bool ApplySettings(const std::string& user, const std::string& version);

// Whether path is a folder (not a link to one) that this user owns.
bool IsOwnFolder(const std::string& path);

// Makes profile with its user folder (both 0700), unless it is there as a
// folder of ours already (*reused then).  Anything else in its place (a
// symbolic link, a file, another user's folder, a profile without its user
// folder) is removed first, never followed; so is an existing profile when
// fresh is set.
bool MakeProfile(const std::string& profile, bool fresh, bool* reused);

// Takes the lock of a kept profile without waiting: its descriptor
// (close-on-exec), or -1 when another holds it or the lock file cannot be
// used.  A descriptor of its own (not fsutil's FileLock), since it is handed
// on to the LibreOffice process.
int TryLockProfile(const std::string& lockPath);

// The folder of the kept profiles: the configured one, or the user's cache.
std::string KeptProfileFolder(const OfficeSettings& cfg);

}  // namespace platform::officeprofile
