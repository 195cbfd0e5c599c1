/*
 * Builds the print folder's path and unlinks listed files lying directly in it.
 */
#include "desktop/main/printeddocuments.h"

#include <unistd.h>

#include "common/textencoding.h"

std::string PrintedDocumentFolder(const std::string& runtimeDir) {
    return runtimeDir.empty() ? std::string() : runtimeDir + "/print";
}

size_t RemoveTakenPrintedDocuments(const std::vector<std::wstring>& files, const std::string& printFolder) {
    // An empty folder would make the prefix "/", matching files in the root.
    if (printFolder.empty()) return 0;
    const std::string prefix = printFolder + "/";
    size_t removed = 0;
    for (const std::wstring& file : files) {
        const std::string path = WideToUtf8(file);
        if (path.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string name = path.substr(prefix.size());
        // With folder /run/print, /run/print/a.pdf passes; /run/print/sub/a.pdf and /run/print/..
        // do not.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}
