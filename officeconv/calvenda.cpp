/*
 * Turns office documents into PDF files or page images by handing jobs to the shared OfficePool.
 * The PDF methods go through PdfWithRetry, which makes a first attempt and, when the LibreOffice
 * process itself failed, calls the matching Wps method for one more on a fresh process. The image
 * methods meet in ToImages, which converts to a PDF in a temporary folder, picks pages with
 * SelectPages and renders them one by one. Conversions use no state of the instance; only the
 * instance pointer and its user count are shared here, under one lock.
 */
#include "officeconv/calvenda.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "officeconv/pagelist.h"
#include "platform/fsutil/fsutil.h"
#include "platform/office/officepool.h"
#include "platform/office/pageimage.h"
#include "platform/soui/core/sconv.h"
#include "platform/soui/core/slog.h"

namespace {

using platform::OfficeJob;
using platform::OfficePool;
using platform::OfficeResult;
using platform::OfficeStatus;

// Resolution of page images, in dots per inch.
constexpr int kImageDpi = 96;

// Held across the count and the pointer together, so g_instance is non-null exactly while g_users
// is above zero.
std::mutex g_lock;
CCalvenda* g_instance = nullptr;  // guarded by g_lock
int g_users = 0;                  // guarded by g_lock

// A null password thus reaches the job as an empty string, the same as an empty one.
std::string Utf8(const wchar_t* text) {
    return text ? SOUI::WideToUtf8(text) : std::string();
}

// There is no default case: a status not listed here leaves the switch and counts as a document
// failure.
ConversionStatus ToStatus(OfficeStatus status) {
    switch (status) {
        case OfficeStatus::Ok:
            return CONVERSION_SUCCESS;
        case OfficeStatus::Unavailable:
            return CONVERSION_APP_FAILED;
        case OfficeStatus::DocumentFailed:
            break;
    }
    return CONVERSION_DOC_FAILED;
}

// The label in what serves only the log line, which leaves the password out. Failures are logged
// here, so callers just map the status.
OfficeResult ConvertToPdf(const char* what, platform::OfficeDocKind kind, const wchar_t* source,
                          const wchar_t* password, const wchar_t* target, bool fresh) {
    OfficeJob job;
    job.expectedKind = kind;
    job.source = Utf8(source);
    job.password = Utf8(password);
    job.target = Utf8(target);
    OfficeResult r = OfficePool::Instance().Convert(job, fresh);
    if (r.status != OfficeStatus::Ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "%s: %s -> %s failed (%d): %s", what, job.source.c_str(),
             job.target.c_str(), static_cast<int>(r.status), r.error.c_str());
    return r;
}

// First attempt; when LibreOffice itself failed, the second one.
template <typename Second>
ConversionStatus PdfWithRetry(const char* what, platform::OfficeDocKind kind, const wchar_t* source,
                              const wchar_t* password, const wchar_t* target, Second second) {
    OfficeResult r = ConvertToPdf(what, kind, source, password, target, false);
    if (r.status == OfficeStatus::Ok) return CONVERSION_SUCCESS;
    // A document that LibreOffice refused (damaged, wrong password, another
    // format) or that made it exceed its time-out or memory bound would fail
    // again: only a failure of the process itself is worth a second try.
    if (!r.processFailed) return CONVERSION_DOC_FAILED;
    // This result is final. It comes through ToStatus, so a pool that is unavailable on the second
    // attempt yields CONVERSION_APP_FAILED.
    return second();
}

// A private temporary folder, removed with everything in it when it goes.
class TempFolder {
public:
    TempFolder() {
        // In the process's private temporary folder, which the next start
        // removes when this process is killed.
        const std::string& parent = platform::ProcessTempFolder();
        const char* tmp = getenv("TMPDIR");
        // The process's own folder comes first, then a non-empty TMPDIR, then /tmp. mkdtemp
        // overwrites the six X characters in place, hence a writable string.
        std::string templ =
            (parent.empty() ? std::string(tmp && *tmp ? tmp : "/tmp") : parent) + "/zarix-calvenda-XXXXXX";
        // On failure path_ stays empty: ToImages tests for that, and the destructor then removes
        // nothing.
        if (mkdtemp(templ.data())) path_ = templ;
    }
    // The error_code overload reports a failed removal through ec instead of throwing
    // filesystem_error out of a destructor.
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A value outside the enumeration gets an empty extension, so SaveBitmap writes to the bare name.
const char* Extension(Image_Format format) {
    switch (format) {
        case IMAGE_PNG:
            return ".png";
        case IMAGE_JPEG:
            return ".jpg";
        case IMAGE_TIFF:
            return ".tif";
        case IMAGE_BMP:
            return ".bmp";
        case IMAGE_GIF:
            return ".gif";
    }
    return "";
}

}  // namespace

// Creation and counting happen under one lock, so threads that load at the same time get the same
// instance. Each load needs its own unload.
CCalvenda* CCalvenda::LoadCalvenda() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_instance) g_instance = new CCalvenda();
    ++g_users;
    return g_instance;
}

void CCalvenda::UnLoadCalvenda() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_users == 0) return;  // an unload without a load changes nothing
    // Resetting the pointer lets a later load create a new instance. Pointers from earlier loads
    // are dangling from here on. The pool is not touched; CloseConverters does that.
    if (--g_users == 0) {
        delete g_instance;
        g_instance = nullptr;
    }
}

void CCalvenda::PrestartConverters(unsigned documents) {
    OfficePool::Instance().Prestart(documents);
}

void CCalvenda::CloseConverters() {
    OfficePool::Instance().Close();
}

// The lambda borrows the arguments by reference, which works because PdfWithRetry calls it before
// returning. The same holds for the Excel and PowerPoint versions.
ConversionStatus CCalvenda::DoWordToPdf(const wchar_t* source, const wchar_t* password, const wchar_t* unused,
                                        const wchar_t* target) {
    return PdfWithRetry("DoWordToPdf", platform::OfficeDocKind::Text, source, password, target,
                        [&] { return WpsWordToPdf(source, password, unused, target); });
}

ConversionStatus CCalvenda::DoExcelToPdf(const wchar_t* source, const wchar_t* password,
                                         const wchar_t* unused, const wchar_t* target) {
    return PdfWithRetry("DoExcelToPdf", platform::OfficeDocKind::Spreadsheet, source, password, target,
                        [&] { return WpsExcelToPdf(source, password, unused, target); });
}

ConversionStatus CCalvenda::DoPowerPointToPdf(const wchar_t* source, const wchar_t* password,
                                              const wchar_t* unused, const wchar_t* target) {
    return PdfWithRetry("DoPowerPointToPdf", platform::OfficeDocKind::Presentation, source, password, target,
                        [&] { return WpsPowerPointToPdf(source, password, unused, target); });
}

// Passing true for fresh is what sets the second attempt apart from the first. The Wps methods do
// not retry again, so a document gets two attempts at most.
ConversionStatus CCalvenda::WpsWordToPdf(const wchar_t* source, const wchar_t* password, const wchar_t*,
                                         const wchar_t* target) {
    return ToStatus(
        ConvertToPdf("WpsWordToPdf", platform::OfficeDocKind::Text, source, password, target, true).status);
}

ConversionStatus CCalvenda::WpsExcelToPdf(const wchar_t* source, const wchar_t* password, const wchar_t*,
                                          const wchar_t* target) {
    return ToStatus(
        ConvertToPdf("WpsExcelToPdf", platform::OfficeDocKind::Spreadsheet, source, password, target, true)
            .status);
}

ConversionStatus CCalvenda::WpsPowerPointToPdf(const wchar_t* source, const wchar_t* password, const wchar_t*,
                                               const wchar_t* target) {
    return ToStatus(ConvertToPdf("WpsPowerPointToPdf", platform::OfficeDocKind::Presentation, source,
                                 password, target, true)
                        .status);
}

ConversionStatus CCalvenda::DoWordToImage(const wchar_t* source, const wchar_t* password,
                                          const wchar_t* pages, const wchar_t* targetPrefix,
                                          Image_Format format) {
    return ToImages(source, password, pages, targetPrefix, format, Application::Word);
}

ConversionStatus CCalvenda::DoExcelToImage(const wchar_t* source, const wchar_t* password,
                                           const wchar_t* pages, const wchar_t* targetPrefix,
                                           Image_Format format) {
    return ToImages(source, password, pages, targetPrefix, format, Application::Excel);
}

ConversionStatus CCalvenda::DoPowerPointToImage(const wchar_t* source, const wchar_t* password,
                                                const wchar_t* pages, const wchar_t* targetPrefix,
                                                Image_Format format) {
    return ToImages(source, password, pages, targetPrefix, format, Application::PowerPoint);
}

ConversionStatus CCalvenda::ToImages(const wchar_t* source, const wchar_t* password, const wchar_t* pages,
                                     const wchar_t* targetPrefix, Image_Format format,
                                     Application application) {
    const std::string prefix = Utf8(targetPrefix);
    // Checked before any work: a null or empty prefix costs neither a folder nor a conversion.
    if (prefix.empty()) return CONVERSION_DOC_FAILED;
    // Must live until the last page is rendered, since each rendering reads the PDF in this
    // folder.
    TempFolder temp;
    if (temp.Path().empty()) return CONVERSION_DOC_FAILED;

    // The document goes through PDF; a spreadsheet with every sheet on one
    // page, so that page n is sheet n.
    OfficeJob job;
    job.expectedKind = application == Application::Word    ? platform::OfficeDocKind::Text
                       : application == Application::Excel ? platform::OfficeDocKind::Spreadsheet
                                                           : platform::OfficeDocKind::Presentation;
    job.source = Utf8(source);
    job.password = Utf8(password);
    job.target = temp.Path() + "/document.pdf";
    job.singlePageSheets = application == Application::Excel;
    // A process failure is not retried here, unlike in the PDF methods; the status goes straight
    // back to the caller.
    OfficeResult r = OfficePool::Instance().Convert(job);
    if (r.status != OfficeStatus::Ok) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "%s: conversion failed: %s", job.source.c_str(), r.error.c_str());
        return ToStatus(r.status);
    }
    const int count = platform::PdfPageCount(job.target);
    if (count <= 0) return CONVERSION_DOC_FAILED;
    // A null pointer may not be used to build a wstring_view, so it becomes an empty view, which
    // selects every page. With five pages, "2-4" gives 2, 3 and 4.
    const std::vector<int> selected =
        SelectPages(pages ? std::wstring_view(pages) : std::wstring_view(), count);
    // Happens when the text names only numbers the document lacks, such as "7-9" with three pages.
    // A plain "0" does not end here, as it selects everything.
    if (selected.empty()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "%s: no selected page among %d", job.source.c_str(), count);
        return CONVERSION_APP_FAILED;
    }
    ConversionStatus status = CONVERSION_SUCCESS;
    // A failed page does not stop the loop: if page 2 of 3 fails, pages 1 and 3 are still
    // attempted and the call returns CONVERSION_DOC_FAILED.
    for (int page : selected) {
        // The name has no extension yet; prefix "out/p" and page 2 give "out/p2", and the format's
        // extension is added further down.
        const std::string name = prefix + std::to_string(page);
        if (!ConvertToBitMap(job.target.c_str(), page, name.c_str(), kImageDpi, format)) {
            ZLOG(SOUI::LOG_LEVEL_ERROR, "page %d of %s: no image written to %s", page, job.source.c_str(),
                 name.c_str());
            status = CONVERSION_DOC_FAILED;
        }
    }
    return status;
}

// PNG, JPEG and TIFF are rendered straight to the target. BMP, GIF and values outside the
// enumeration take the detour through a PNG file and SaveBitmap.
bool CCalvenda::ConvertToBitMap(const char* pdf, int page, const char* target, int dpi, Image_Format format) {
    using platform::PageImageType;
    switch (format) {
        case IMAGE_PNG:
            return platform::RenderPdfPage(pdf, page, dpi, PageImageType::Png, target);
        case IMAGE_JPEG:
            return platform::RenderPdfPage(pdf, page, dpi, PageImageType::Jpeg, target);
        case IMAGE_TIFF:
            return platform::RenderPdfPage(pdf, page, dpi, PageImageType::Tiff, target);
        case IMAGE_BMP:
        case IMAGE_GIF:
            break;
    }
    // Formats that the renderer does not write go through a PNG beside the
    // target.
    const std::string base = std::string(target) + ".render";
    const std::string png = base + ".png";
    bool ok = platform::RenderPdfPage(pdf, page, dpi, PageImageType::Png, base) &&
              SaveBitmap(target, png.c_str(), format);
    // Runs after SaveBitmap has read the file, and also when a step failed, so that no partial PNG
    // stays beside the target. The result is ignored because the file may not exist.
    std::remove(png.c_str());
    return ok;
}

bool CCalvenda::SaveBitmap(const char* target, const char* png, Image_Format format) {
    const std::string name = std::string(target) + Extension(format);
    switch (format) {
        case IMAGE_BMP:
            return platform::PngToBmp(png, name);
        case IMAGE_GIF:
            return platform::PngToGif(png, name);
        case IMAGE_PNG:
        case IMAGE_JPEG:
        case IMAGE_TIFF:
            break;
    }
    // PNG data under the name as it is.
    std::error_code ec;
    // Without overwrite_existing the copy would fail when the target exists from an earlier run.
    std::filesystem::copy_file(png, name, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}
