#include "platform/component/pagerender.h"

#include <stdio.h>
#include <sys/stat.h>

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

// The extension pdftocairo adds to the base name it is given.
const char* ExtensionOf(const std::string& format) {
    return format == "tiff" ? ".tif" : ".png";
}

// Runs pdftocairo for one page in format ("png", or "tiff" uncompressed)
// into the file `into`, made beforehand by MakeTempFile with the format's
// extension (TempFile).  pdftocairo opens the name it derives from its
// base for writing and truncates it, so the file keeps the 0600 it was
// made with for the whole render: a file that pdftocairo made itself would
// have the process's umask (0644 as a rule) while the render runs.
int RunPdftocairo(const std::string& pdfPath, int page, double dpi, const std::string& format,
                  const std::string& into) {
    const std::string base = into.substr(0, into.size() - std::string(ExtensionOf(format)).size());
    dpi = std::clamp(dpi, 1.0, 1200.0);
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
    if (!ran || exitCode != 0 || stat(into.c_str(), &st) != 0 || st.st_size == 0) return kRenderFailed;
    // A pdftocairo that replaced the file rather than writing into it made
    // it by the umask: a page of the user's document stays theirs alone
    // when it is moved out of the private folder.
    if ((st.st_mode & 077) != 0 && chmod(into.c_str(), 0600) != 0) return kFileError;
    return kOk;
}

}  // namespace

int RenderPageToPng(const std::string& pdfPath, int page, double dpi, const std::string& pngPath) {
    if (page < 1 || !std::isfinite(dpi) || pngPath.empty()) return kBadArgument;
    // pdftocairo writes into a private temporary file that is then moved to
    // the wanted path.
    TempFile png(ExtensionOf("png"));
    if (!png.ok()) return kFileError;
    int code = RunPdftocairo(pdfPath, page, dpi, "png", png.path());
    if (code != kOk) return code;
    if (!MoveFile(png.path(), pngPath)) return kFileError;
    png.Release();
    return kOk;
}

cairo_surface_t* RenderPageToSurface(const std::string& pdfPath, int page, double dpi, int* code) {
    int ignored = 0;
    if (!code) code = &ignored;
    if (page < 1 || !std::isfinite(dpi)) {
        *code = kBadArgument;
        return nullptr;
    }
    TempFile tiff(ExtensionOf("tiff"));
    if (!tiff.ok()) {
        *code = kFileError;
        return nullptr;
    }
    *code = RunPdftocairo(pdfPath, page, dpi, "tiff", tiff.path());
    if (*code != kOk) return nullptr;
    int loadCode = kOk;
    cairo_surface_t* image = LoadImageSurface(tiff.path(), &loadCode);
    *code = image ? kOk : kRenderFailed;
    return image;
}

}  // namespace platform::component
