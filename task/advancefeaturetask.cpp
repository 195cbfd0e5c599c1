/*
 * Runs three tasks that stamp watermarks, page numbers, headers and footers into PDF files through
 * CComponentModule, and reports each outcome to the task's sink. One task previews a watermark on
 * a bundled sample, one stamps a watermark into a document, and one chains every chosen template
 * into a single preview. Each stamping step first turns a template into a parameter block and a
 * "stamp" flag, and a cleared flag means there is nothing to draw. Image watermarks need their
 * picture on disk, so the two tasks working on real documents fetch it before they build the
 * parameters.
 */
#include "task/advancefeaturetask.h"

#include <cerrno>
#include <utility>

#include "common/appcontext.h"
#include "common/fileops.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "module/componentmodule.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/sstrutil.h"
#include "platform/soui/core/stranslator.h"
#include "task/taskreply.h"
#include "task/templatetask.h"

namespace {

// Resource number of the sample document, looked up under the type "PDF" by AdvanceSamplePdfPath.
constexpr int kSampleResourceId = 120;

bool IsImageWaterMark(const _HostWaterMarkInfo& waterMark) {
    return waterMark.watermarkType == L"image";
}

// The local picture of an image watermark: fetched into the image-watermark
// folder when it is not there yet.  False when it cannot be had.
bool EnsureWaterMarkImage(_HostWaterMarkInfo* waterMark) {
    // Overwrites whatever imagePath held: the local path is derived from imageUrl alone, so a
    // picture fetched once is found again by later tasks with the same URL.
    waterMark->imagePath = WaterMarkImagePath(waterMark->imageUrl);
    if (waterMark->imagePath.empty()) return false;
    if (IsPathExist(waterMark->imagePath.c_str())) {
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"local print file,wsWaterImagePath=%s", waterMark->imagePath.c_str());
        return true;
    }
    return CallServer([&](CServerModule& server, bool& ok, int& status) {
               server.DownloadImageWater(waterMark->imageUrl, waterMark->imagePath, ok, status);
           })
        .Succeeded();
}

// The page-number "style" as a number; 0 when it is not one.
int StyleNumber(const std::wstring& style) {
    int number = 0;
    // The parsed value counts only when the conversion succeeds, so nothing a failed parse may
    // leave in number gets out.
    return SOUI::StrToIntEx(SOUI::SStringW(style), number) ? number : 0;
}

// Looks the text up in the translator and returns it as UTF-8, the form the reply's msg takes.
std::string Translated(const wchar_t* text) {
    return WideToUtf8(SOUI::TR(SOUI::SStringW(text)).str());
}

}  // namespace

// Path of the sample document, extracted from the program's resources on first need and reused
// while the file exists. Empty when there is no folder or the extraction fails, so callers must
// check it. The file name is appended directly, which relies on the folder ending in a separator.
std::wstring AdvanceSamplePdfPath() {
    const std::wstring folder = CAppContext::GetInstance().GetAdvanceDir();
    if (folder.empty()) return std::wstring();
    const std::wstring path = folder + L"Example.pdf";
    if (!IsPathExist(path.c_str()) && !CUtility::ExtractResourceToFile(path, L"PDF", kSampleResourceId))
        return std::wstring();
    return path;
}

// ---- CPreviewWaterMarkTask ------------------------------------------------------------

CPreviewWaterMarkTask::CPreviewWaterMarkTask(ITaskSink* sink, const _HostWaterMarkInfo& waterMark,
                                             std::wstring outputPath, int dpi)
    : CAdvanceCTask(sink), m_waterMark(waterMark), m_outputPath(std::move(outputPath)), m_dpi(dpi) {
    SetType(TASK_TYPE_PREVIEW_WATERMARK);
}

// Unlike CAddPDFAdvanceTask, a watermark with nothing to stamp is a failure here, because there
// would be no preview to show.
bool CPreviewWaterMarkTask::Run() {
    const std::wstring sample = AdvanceSamplePdfPath();
    bool stamp = false;
    AdvanceFeatureParam param = MakeWaterMarkParam(m_waterMark, 0, &stamp);
    if (sample.empty() || !stamp) {
        ReportResult(*this, TASK_RESULT_FAILED);
        return false;
    }
    CComponentModule component;
    const int code =
        component.PreviewWaterMark(sample.c_str(), m_outputPath.c_str(), L"", param, m_dpi, 0, this);
    if (code != 0) ZLOG(SOUI::LOG_LEVEL_ERROR, "componentModule PreviewWaterMark error code= %d", code);
    ReportResult(*this, code == 0 ? TASK_RESULT_OK : TASK_RESULT_FAILED);
    return code == 0;
}

// ---- CAddPDFAdvanceTask ---------------------------------------------------------------

CAddPDFAdvanceTask::CAddPDFAdvanceTask(ITaskSink* sink, const _HostWaterMarkInfo& waterMark,
                                       SOUI::SStringW source, const PrintFileData& file,
                                       std::wstring destination)
    : CAdvanceCTask(sink),
      m_waterMark(waterMark),
      m_source(std::move(source)),
      m_file(file),
      m_destination(std::move(destination)) {
    SetType(TASK_TYPE_ADD_PDF_ADVANCE);
}

bool CAddPDFAdvanceTask::Run() {
    if (m_source.IsEmpty() || !IsPathExist(m_source.c_str())) {
        ReportFailure(*this, TASK_RESULT_FAILED, &m_file);
        return false;
    }
    CAppContext::GetInstance().GetCacheFileDir();  // made when missing
    // Must come before MakeWaterMarkParam: it fills imagePath in the task's own copy of the
    // watermark, and the parameters are built from that copy.
    if (IsImageWaterMark(m_waterMark) && !EnsureWaterMarkImage(&m_waterMark)) {
        ReportFailure(*this, TASK_RESULT_FAILED, &m_file);
        return false;
    }
    bool stamp = false;
    AdvanceFeatureParam param = MakeWaterMarkParam(m_waterMark, 0, &stamp);
    if (!stamp) {
        // Nothing to stamp: the document stays as it is, and the sink hears
        // so rather than nothing at all.
        ReportSuccess(*this, &m_file);
        return true;
    }
    CComponentModule component;
    const int code = component.AddWaterMark(m_source.c_str(), m_destination.c_str(), L"", param, 0, 0, 1);
    if (code != 0) ZLOG(SOUI::LOG_LEVEL_ERROR, "componentModule AddWaterMark error code= %d", code);
    m_file.convertedPath = m_destination;
    ReportResult(*this, code == 0 ? TASK_RESULT_OK : TASK_RESULT_FAILED, &m_file);
    return code == 0;
}

// ---- CPreviewAdvanceTask --------------------------------------------------------------

CPreviewAdvanceTask::CPreviewAdvanceTask(ITaskSink* sink) : CAdvanceCTask(sink) {
    SetType(TASK_TYPE_PREVIEW_ADVANCE);
}

CPreviewAdvanceTask::CPreviewAdvanceTask(ITaskSink* sink, const AdvancePrintSelection& selection,
                                         SOUI::SStringW source, const PrintFileData& file,
                                         std::wstring outputPath)
    : CAdvanceCTask(sink),
      m_selection(selection),
      m_source(source.str()),
      m_file(file),
      m_outputPath(std::move(outputPath)) {
    SetType(TASK_TYPE_PREVIEW_ADVANCE);
}

// The stamped copies live as long as the task, since each is the source of the next stage and the
// last is copied to the output path. Whoever uses the result must therefore read the output path,
// not a copy.
CPreviewAdvanceTask::~CPreviewAdvanceTask() {
    for (const std::wstring& path : m_stamped) DeletePath(path.c_str());
}

// Reports the failure with the code and the translated message in m_reply. It returns false so
// that Run can leave with "return Fail(...)".
bool CPreviewAdvanceTask::Fail(int code, const wchar_t* message) {
    m_reply.ret = code;
    m_reply.msg = Translated(message);
    ReportFailure(*this, TASK_RESULT_FAILED, &m_reply);
    return false;
}

// Stamps in a fixed order: watermark, page number, header, footer. With watermark id 7 and page
// number id 9, source A becomes a copy named from A and 7, then that copy becomes one named from
// it and 9, and only the last reaches the output path. Success hands the sink m_file, while
// failure hands it m_reply.
bool CPreviewAdvanceTask::Run() {
    if (m_source.empty() || !IsPathExist(m_source.c_str())) {
        ReportFailure(*this, TASK_RESULT_FAILED, &m_reply);
        return false;
    }
    CAppContext::GetInstance().GetCacheFileDir();  // made when missing
    CComponentModule component;
    std::wstring stamped;  // the latest stamped copy

    // Each stage stamps the current source into a copy named after it and
    // the template id; the copy becomes the source of the next stage.
    auto stage = [&](int64_t id, const auto& stampInto, const wchar_t* failure, const wchar_t* logFormat) {
        const std::wstring copy = CUtility::GetCacheFilePath(m_source, std::to_wstring(id));
        const int code = stampInto(copy);
        // The failure is reported here, so a caller that gets false must only return and not
        // report again. The log format takes the copy first, then the source.
        if (code != 0) {
            ZWLOG(SOUI::LOG_LEVEL_ERROR, logFormat, copy.c_str(), m_source.c_str());
            Fail(code, failure);
            return false;
        }
        m_stamped.push_back(copy);
        // The stampInto lambdas hold m_source by reference and read it when called, so this
        // assignment is what makes the next stage build on this copy.
        m_source = copy;
        stamped = copy;
        return true;
    };

    // Only what stamps takes part, as the preview's cache key counts it.
    _HostWaterMarkInfo& waterMark = m_selection.waterMark;
    if (WaterMarkStamps(waterMark)) {
        // No component code exists for a failed download, so -1 stands in as the reply's ret.
        if (IsImageWaterMark(waterMark) && !EnsureWaterMarkImage(&waterMark))
            return Fail(-1, L"Watermark preview failed,Failed to download watermark image");
        bool stamp = false;
        AdvanceFeatureParam param = MakeWaterMarkParam(waterMark, 0, &stamp);
        // A cleared stamp flag skips the stage and goes on with the unchanged source; only a stage
        // that ran and failed ends the task.
        if (stamp && !stage(
                         waterMark.id,
                         [&](const std::wstring& copy) {
                             return component.AddWaterMark(m_source.c_str(), copy.c_str(), L"", param, 0, 0,
                                                           1);
                         },
                         L"Watermark preview failed", L"Watermark preview error:TempPath=%s,m_wsSrcPath=%s"))
            return false;
    }

    // An id of 0 switches a template off: the checks below let only positive ids through. The
    // task's own copy of the selection is changed, not the caller's.
    for (_HostPageNumInfo* tpl : {&m_selection.pageNum, &m_selection.pageHeader, &m_selection.pageFooter})
        if (!PageTemplateStamps(*tpl, m_file.convertPages)) tpl->id = 0;

    const _HostPageNumInfo& pageNum = m_selection.pageNum;
    if (pageNum.id > 0) {
        bool stamp = false;
        PageNumParam param = MakePageNumParam(pageNum, &stamp);
        const int style = StyleNumber(pageNum.style);
        if (stamp &&
            !stage(
                pageNum.id,
                [&](const std::wstring& copy) {
                    return component.AddPageNumber(m_source.c_str(), copy.c_str(), L"", param, style, 0, 0);
                },
                L"PageNumber preview failed", L"PageNumber preview error:TempPath=%s,m_wsSrcPath=%s"))
            return false;
    }

    // What differs between the header and the footer stage, so that one loop serves both. tpl
    // refers into m_selection, which outlives the loop.
    struct Band {
        const _HostPageNumInfo& tpl;
        int kind;
        const wchar_t* failure;
        const wchar_t* log;
    };
    for (const Band& band : {Band{m_selection.pageHeader, PAGE_NUM_KIND_HEADER, L"PageHeader preview failed",
                                  L"PageHeader preview error:TempPath=%s,m_wsSrcPath=%s"},
                             Band{m_selection.pageFooter, PAGE_NUM_KIND_FOOTER, L"PageFooter preview failed",
                                  L"PageFooter preview error:TempPath=%s,m_wsSrcPath=%s"}}) {
        if (band.tpl.id <= 0) continue;
        bool stamp = false;
        PageNumParam param = MakePageNumParam(band.tpl, &stamp);
        HeaderFooterTexts texts;
        FillHeaderFooterTexts(band.tpl, band.kind, &texts);
        if (stamp && !stage(
                         band.tpl.id,
                         [&](const std::wstring& copy) {
                             return component.AddHeaderFooter(m_source.c_str(), copy.c_str(), L"", param,
                                                              texts, 0, 0);
                         },
                         band.failure, band.log))
            return false;
    }

    // When no stage ran, nothing is written to the output path and convertedPath keeps the value
    // it came with, yet the task still succeeds.
    if (!stamped.empty()) {
        // Cleared first so that an error left by an earlier call is not taken for the copy's own.
        errno = 0;
        if (!CopyFileReplacing(stamped.c_str(), m_outputPath.c_str())) {
            // Falls back to EIO when the copy failed without setting errno, so that the ret of a
            // failed reply is not 0, the value the stages treat as success.
            const int error = errno != 0 ? errno : EIO;
            ZWLOG(SOUI::LOG_LEVEL_ERROR, L"CopyFile error:TempPath=%s,m_outpath=%s", stamped.c_str(),
                  m_outputPath.c_str());
            return Fail(error, L"Copy file failed");
        }
        m_file.convertedPath = m_outputPath;
    }
    ReportSuccess(*this, &m_file);
    return true;
}
