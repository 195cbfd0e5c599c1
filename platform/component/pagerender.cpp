#include "platform/component/pagerender.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/component/imageload.h"
#include "platform/component/textutil.h"
#include "platform/component/zarixcomponent.h"
#include "platform/process/process.h"
#include "platform/soui/core/sformat.h"

namespace platform::component {

using namespace ZarixComponent;

namespace {

// Runs pdftocairo for one page in format ("png", or "tiff" uncompressed)
// into a fresh file beside base ("<base>.png" / "<base>.tif"), *written.
int RunPdftocairo(const std::string& pdfPath, int page, double dpi, const std::string& format,
                  const std::string& base, std::string* written) {
    dpi = std::clamp(dpi, 1.0, 1200.0);
    *written = base + (format == "tiff" ? ".tif" : ".png");
    // "96.000" whatever the locale: pdftocairo reads its numbers in "C".
    std::string dpiText = SOUI::FormatA("%.3f", dpi);
    std::string pageText = std::to_string(page);
    // -cropbox: the page as readers show it, not its whole media box.
    std::vector<std::string> args = {"-" + format, "-singlefile", "-cropbox", "-f",    pageText,
                                     "-l",         pageText,      "-r",       dpiText, "-q"};
    if (format == "tiff") args.insert(args.end(), {"-tiffcompression", "none"});
    args.insert(args.end(), {pdfPath, base});
    platform::SpawnOptions options;
    options.searchPath = true;
    std::string output;
    int exitCode = -1;
    bool ran = platform::RunAndCapture("pdftocairo", args, 60000, &output, &exitCode, options, 64 * 1024);
    struct stat st {};
    if (!ran || exitCode != 0 || stat(written->c_str(), &st) != 0 || st.st_size == 0) {
        unlink(written->c_str());
        return kRenderFailed;
    }
    // pdftocairo creates its file by the umask, inside the private folder
    // of MakeTempFile that no one else may enter; a page of the user's
    // document stays theirs alone when it is moved out of it.
    if (chmod(written->c_str(), 0600) != 0) {
        unlink(written->c_str());
        return kFileError;
    }
    return kOk;
}

}  // namespace

int RenderPageToPng(const std::string& pdfPath, int page, double dpi, const std::string& pngPath) {
    if (page < 1 || !std::isfinite(dpi) || pngPath.empty()) return kBadArgument;
    // pdftocairo adds ".png" to the name it is given; it writes into a
    // private temporary name that is then moved to the wanted path.
    TempFile base("");
    if (!base.ok()) return kFileError;
    std::string written;
    int code = RunPdftocairo(pdfPath, page, dpi, "png", base.path(), &written);
    if (code != kOk) return code;
    if (!MoveFile(written, pngPath)) {
        unlink(written.c_str());
        return kFileError;
    }
    return kOk;
}

cairo_surface_t* RenderPageToSurface(const std::string& pdfPath, int page, double dpi, int* code) {
    int ignored = 0;
    if (!code) code = &ignored;
    if (page < 1 || !std::isfinite(dpi)) {
        *code = kBadArgument;
        return nullptr;
    }
    TempFile base("");
    if (!base.ok()) {
        *code = kFileError;
        return nullptr;
    }
    std::string written;
    *code = RunPdftocairo(pdfPath, page, dpi, "tiff", base.path(), &written);
    if (*code != kOk) return nullptr;
    int loadCode = kOk;
    cairo_surface_t* image = LoadImageSurface(written, &loadCode);
    unlink(written.c_str());
    *code = image ? kOk : kRenderFailed;
    return image;
}

}  // namespace platform::component
