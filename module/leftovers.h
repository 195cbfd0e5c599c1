// What a killed run of either program leaves behind on this computer,
// removed at the next start of either: the temporary files beside the
// user's data files (the data root and the folders below it, the settings
// store) and the temporary folders of ended processes (page renders and
// stamps of the document component among them).  A temporary file names
// the process that made it (platform/fsutil/fsutil.h), so a start never
// takes a file from the other program running beside it.
#pragma once

#include <cstddef>

// Removes the leftovers; answers how many files and folders went.  Call
// at the start of a program, once its data root is known.
size_t RemoveLeftovers();
