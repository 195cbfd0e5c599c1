#include "platform/component/pagerender.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/component/textutil.h"
#include "platform/component/zarixcomponent.h"
#include "platform/process/process.h"
#include "platform/soui/core/sformat.h"

namespace platform::component {

using namespace ZarixComponent;

int RenderPageToPng(const std::string& pdfPath, int page, double dpi, const std::string& pngPath) {
    if (page < 1 || !std::isfinite(dpi) || pngPath.empty()) return kBadArgument;
    dpi = std::clamp(dpi, 1.0, 1200.0);
    // pdftocairo adds ".png" to the name it is given; it writes into a
    // private temporary name that is then moved to the wanted path.
    TempFile base("");
    if (!base.ok()) return kFileError;
    std::string written = base.path() + ".png";
    // "96.000" whatever the locale: pdftocairo reads its numbers in "C".
    std::string dpiText = SOUI::FormatA("%.3f", dpi);
    std::string pageText = std::to_string(page);
    // -cropbox: the page as readers show it, not its whole media box.
    std::vector<std::string> args = {"-png",   "-singlefile", "-cropbox", "-f", pageText, "-l",
                                     pageText, "-r",          dpiText,    "-q", pdfPath,  base.path()};
    platform::SpawnOptions options;
    options.searchPath = true;
    std::string output;
    int exitCode = -1;
    bool ran = platform::RunAndCapture("pdftocairo", args, 60000, &output, &exitCode, options, 64 * 1024);
    struct stat st {};
    if (!ran || exitCode != 0 || stat(written.c_str(), &st) != 0 || st.st_size == 0) {
        unlink(written.c_str());
        return kRenderFailed;
    }
    if (!MoveFile(written, pngPath)) {
        unlink(written.c_str());
        return kFileError;
    }
    return kOk;
}

}  // namespace platform::component
