// Converts one document through CCalvenda, prints the ids of the
// LibreOffice processes it started, and exits without unloading: the test
// then checks that those processes ended with it.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "officeconv/calvenda.h"
#include "platform/soui/core/sconv.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    CCalvenda* calvenda = CCalvenda::LoadCalvenda();
    const std::wstring source = SOUI::Utf8ToWide(argv[1]), target = SOUI::Utf8ToWide(argv[2]);
    const ConversionStatus status = calvenda->DoWordToPdf(source.c_str(), L"", L"", target.c_str());
    std::printf("status %d\n", static_cast<int>(status));
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        int ppid = 0;
        char state = 0;
        if (line.find("(soffice.bin)") != std::string::npos && close != std::string::npos &&
            std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid())
            std::printf("pid %s\n", entry.path().filename().c_str());
    }
    std::fflush(stdout);
    return 0;
}
