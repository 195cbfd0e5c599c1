#include "platform/component/pdfcomponent.h"

#include <cairo.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "platform/component/pagerender.h"
#include "platform/component/sheetlayout.h"
#include "platform/component/spoolerrequest.h"
#include "platform/component/stamp.h"
#include "platform/component/textutil.h"
#include "platform/soui/core/sconv.h"
#include "platform/soui/core/slog.h"
#include "platform/spooler/cupsspooler.h"

namespace platform::component {

using namespace ZarixComponent;

PdfComponent::PdfComponent() = default;
PdfComponent::~PdfComponent() = default;

void PdfComponent::Release() {
    delete this;
}

int PdfComponent::LoadDocument(const wchar_t* path, const wchar_t* password) {
    m_laidOut.reset();
    m_path.clear();
    m_identity.clear();
    m_modified = false;
    std::string file = Utf8Of(path);
    // The identity is taken before the load: a file rewritten while it
    // loads gets an identity no kept image carries.
    std::string identity = FileIdentity(file);
    int code = m_doc.Load(file, Utf8Of(password));
    if (code == kOk) {
        m_path = file;
        if (identity == FileIdentity(file)) m_identity = std::move(identity);
    }
    return code;
}

void PdfComponent::CloseDocument() {
    m_laidOut.reset();
    m_doc.Close();
    m_path.clear();
    m_identity.clear();
    m_modified = false;
}

int PdfComponent::SaveDocument(const wchar_t* path, int flags) {
    return m_doc.Save(Utf8Of(path),
                      (flags & kSaveWorkingCopy) != 0 ? platform::Flush::Skip : platform::Flush::ToDisk);
}

int PdfComponent::GetPageCount(int* count) {
    if (!count) return kBadArgument;
    *count = m_doc.PageCount();
    return m_doc.IsLoaded() ? kOk : kNoDocument;
}

int PdfComponent::AddWaterMark(const AdvanceFeatureParam* param, int, int, int) {
    if (!param) return kBadArgument;
    m_laidOut.reset();
    int code = platform::component::AddWaterMark(m_doc, *param);
    m_modified = true;
    return code;
}

int PdfComponent::AddPageNumber(const PageNumParam* param, int style, int, int) {
    if (!param) return kBadArgument;
    m_laidOut.reset();
    int code = platform::component::AddPageNumber(m_doc, *param, style);
    m_modified = true;
    return code;
}

int PdfComponent::AddHeaderFooter(const PageNumParam* param, const HeaderFooterTexts* texts, int, int) {
    if (!param || !texts) return kBadArgument;
    m_laidOut.reset();
    int code = platform::component::AddHeaderFooter(m_doc, *param, *texts);
    m_modified = true;
    return code;
}

int PdfComponent::CurrentFile(std::string* path, std::unique_ptr<TempFile>* temp) {
    if (!m_doc.IsLoaded()) return kNoDocument;
    if (!m_modified && !m_path.empty()) {
        *path = m_path;
        return kOk;
    }
    *temp = std::make_unique<TempFile>(".pdf");
    if (!(*temp)->ok()) return kFileError;
    *path = (*temp)->path();
    return m_doc.Save(*path);
}

int PdfComponent::PreviewWaterMark(const wchar_t* outPath, const AdvanceFeatureParam* param, int, int,
                                   void*) {
    if (!param || !outPath) return kBadArgument;
    if (!m_doc.IsLoaded()) return kNoDocument;
    // The watermark goes on the first page of a copy; the loaded document
    // stays as it was.
    std::string bytes;
    int code = m_doc.SaveToMemory(&bytes);
    if (code != kOk) return code;
    PdfDocument copy;
    code = copy.LoadMemory(bytes, "");
    if (code != kOk) return code;
    AdvanceFeatureParam first = *param;
    first.nFirstPage = 0;
    first.nLastPage = 0;
    code = platform::component::AddWaterMark(copy, first);
    if (code != kOk) return code;
    TempFile pdf(".pdf");
    if (!pdf.ok()) return kFileError;
    code = copy.Save(pdf.path());
    if (code != kOk) return code;
    return RenderPageToPng(pdf.path(), 1, 96.0, Utf8Of(outPath));
}

int PdfComponent::SaveFirstPageImage(const wchar_t* imagePath, float scale) {
    if (!imagePath) return kBadArgument;
    if (!std::isfinite(scale) || scale <= 0 || scale > 12.5f) return kBadArgument;
    std::string file;
    std::unique_ptr<TempFile> temp;
    int code = CurrentFile(&file, &temp);
    if (code != kOk) return code;
    return RenderPageToPng(file, 1, 96.0 * scale, Utf8Of(imagePath));
}

namespace {

// Grey as printed: each pixel's luminance.
void MakeGrey(cairo_surface_t* s) {
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            uint32_t p = row[x];
            uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            uint32_t l = (r * 299 + g * 587 + b * 114) / 1000;
            row[x] = (p & 0xFF000000u) | (l << 16) | (l << 8) | l;
        }
    }
    cairo_surface_mark_dirty(s);
}

}  // namespace

int PdfComponent::DrawPreviewPage(cairo_t* cr, const DocPrintParam* param, int cx, int cy,
                                  IPrintNotify* notify) {
    if (!param) return kBadArgument;
    if (!m_doc.IsLoaded()) return kNoDocument;
    std::vector<Sheet> sheets;
    int code = PlanSheets(m_doc, *param, &sheets);
    if (code != kOk) return code;
    if (notify) notify->OnPageCountChanged(static_cast<int>(sheets.size()));
    if (!cr) return kOk;
    if (cx <= 0 || cy <= 0 || param->nPageIndex < 0 || param->nPageIndex >= static_cast<int>(sheets.size())) {
        return kBadArgument;
    }
    const Sheet& sheet = sheets[static_cast<size_t>(param->nPageIndex)];
    // A page shown before (the same file, sheet, box and grey) is drawn from
    // its kept image; a document stamped in memory is never kept.
    const std::string key = m_modified || m_identity.empty()
                                ? std::string()
                                : PreviewImageKey(m_identity, sheet, cx, cy, param->bPrintGray != 0);
    cairo_surface_t* image = key.empty() ? nullptr : m_pageImages.Find(key);
    if (!image) {
        TempFile pdf(".pdf");
        if (!pdf.ok()) return kFileError;
        code = WriteSheets(m_doc, sheets, param->nPageIndex, pdf.path());
        if (code != kOk) return code;
        double scale = std::min(cx / sheet.width, cy / sheet.height);
        image = RenderPageToSurface(pdf.path(), 1, 72.0 * scale, &code);
        if (!image) return code;
        if (param->bPrintGray) MakeGrey(image);
        m_pageImages.Put(key, image);
    }
    double iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
    cairo_save(cr);
    cairo_set_source_surface(cr, image, std::floor((cx - iw) / 2), std::floor((cy - ih) / 2));
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
    if (notify) notify->OnCurrentPageChanged();
    return kOk;
}

int PdfComponent::LayOutForPrint(const DocPrintParam* param) {
    m_laidOut.reset();
    if (!param) return kBadArgument;
    if (!m_doc.IsLoaded()) return kNoDocument;
    if (!m_doc.AllowsPrinting()) return kNotAllowed;
    // The sheets hold the pages as they are, so their PDF is about the size
    // of the document's: a larger file is not laid out twice.
    struct stat st {};
    if (!m_modified && !m_path.empty() && stat(m_path.c_str(), &st) == 0 &&
        static_cast<uint64_t>(st.st_size) > kLaidOutMaxBytes) {
        return kOk;
    }
    LaidOut laidOut;
    int code = PlanSheets(m_doc, *param, &laidOut.sheets);
    if (code != kOk) return code;
    code = WriteSheets(m_doc, laidOut.sheets, -1, [&](const char* data, size_t size) {
        if (laidOut.pdf.size() + size > kLaidOutMaxBytes) return false;
        laidOut.pdf.append(data, size);
        return true;
    });
    // Too large after all (kFileError): laid out again as it is sent.
    if (code == kFileError) return kOk;
    if (code != kOk) return code;
    m_laidOut = std::move(laidOut);
    return kOk;
}

namespace {

// One line for a print that did not complete, at the level it deserves: a
// print its caller stopped did not fail, and one that met a print server that
// went away has not ended (the caller looks at its job again once the server
// answers; it may still print); any other did fail.
void LogNotPrinted(const std::string& printer, const platform::PrintResult& result, bool stopped) {
    const char* outcome = platform::JobOutcomeName(result.outcome);
    if (stopped) {
        ZLOG(SOUI::LOG_LEVEL_INFO, "print on %s: job %d stopped as asked (%s)", printer.c_str(), result.jobId,
             outcome);
    } else if (result.error == platform::SpoolerError::ServerUnavailable) {
        ZLOG(SOUI::LOG_LEVEL_WARN,
             "print on %s: job %d not printed yet, its end to be learnt from the print "
             "server once it answers (%s: %s)",
             printer.c_str(), result.jobId, outcome, result.message.c_str());
    } else {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "print on %s failed: job %d %s: %s", printer.c_str(), result.jobId,
             outcome, result.message.c_str());
    }
}

}  // namespace

int PdfComponent::DoPrint(const DocPrintParam* param, int* printerStatus, int* jobStatus,
                          PrintCallback callback, void* context) {
    if (printerStatus) *printerStatus = 0;
    if (jobStatus) *jobStatus = 0;
    if (!param) return kBadArgument;
    if (!m_doc.IsLoaded()) return kNoDocument;
    if (!m_doc.AllowsPrinting()) return kNotAllowed;
    std::vector<Sheet> sheets;
    int code = PlanSheets(m_doc, *param, &sheets);
    if (code != kOk) return code;

    // Laid out ahead for these very sheets: only sent.
    std::string ahead;
    if (m_laidOut && m_laidOut->sheets == sheets) ahead.swap(m_laidOut->pdf);
    m_laidOut.reset();

    platform::PrintRequest request = SpoolerRequestFor(*param);
    request.createdJobId = param->nCreatedJobId;
    request.createdJobName = param->sCreatedJobName;
    request.createdJobTime = param->nCreatedJobTime;
    // Otherwise the sheets are made as they go to the spooler: no file is
    // written and read back, and no copy of the whole document is held.
    int laidOut = kOk;
    request.writeDocument = [&](const platform::DocumentSink& send) {
        if (!ahead.empty()) return send(ahead.data(), ahead.size());
        laidOut = WriteSheets(m_doc, sheets, -1, send);
        return laidOut == kOk;
    };
    if (param->pfnJobSubmitted) {
        request.onSubmitted = [param, context](const platform::PrintResult& submitted) {
            param->pfnJobSubmitted(submitted.jobId, submitted.jobName.c_str(), submitted.jobCreated, context);
        };
    }

    bool stopped = false;
    platform::PrintProgress progress = [&](int pages) {
        if (param->pfnLeaveJob && param->pfnLeaveJob(context)) return platform::FollowAnswer::Leave;
        if (callback && !callback(pages, context)) stopped = true;
        return stopped ? platform::FollowAnswer::Cancel : platform::FollowAnswer::Continue;
    };
    std::shared_ptr<platform::ISpooler> spooler = m_spooler;
    if (!spooler) spooler = std::make_shared<platform::CupsSpooler>();
    platform::PrintResult result = spooler->PrintDocument(request, progress);
    if (printerStatus) *printerStatus = static_cast<int>(result.printerStatus);
    if (jobStatus) *jobStatus = static_cast<int>(result.jobStatus);
    if (result.outcome == platform::JobOutcome::Completed) {
        if (callback) callback(static_cast<int>(sheets.size()) * request.copies, context);
        return kOk;
    }
    if (result.outcome == platform::JobOutcome::Left) return kLeftWithSpooler;
    LogNotPrinted(SOUI::WideToUtf8(request.printerName), result, stopped);
    if (stopped) return kCancelled;
    // A document that could not be laid out fails as such; the spooler
    // cancelled its job.  The spooler refusing the pieces is its failure.
    return laidOut == kDamaged ? kDamaged : kPrintFailed;
}

}  // namespace platform::component
