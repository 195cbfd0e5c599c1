// The documents the virtual printer hands to this program.  Its backend
// writes each one into the print folder of the program's runtime folder
// and hands its path over as a document to print (see handover.h); the
// file is of no use once the program has taken it, and the folder would
// otherwise keep every document the user ever printed there.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The print folder of a runtime folder (platform::PrivateRuntimeDir()).
std::string PrintedDocumentFolder(const std::string& runtimeDir);

// Removes each of files that lies directly in printFolder, once the
// program has taken them: a file elsewhere (a document the user chose or
// another start handed over) and anything below a folder in printFolder
// stays.  A link there is removed itself, never what it points to.
// Answers how many were removed.  Nothing when printFolder is empty.
size_t RemoveTakenPrintedDocuments(const std::vector<std::wstring>& files, const std::string& printFolder);
