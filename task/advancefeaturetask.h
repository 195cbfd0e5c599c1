// The preview and stamping tasks: advanced-feature templates applied to
// documents through the document component library, away from the UI
// thread.
//
// CPreviewWaterMarkTask renders a PNG of one watermark on the sample page
// "Advance/Example.pdf" (the program's resource "PDF" 120, written there
// when missing).  CPreviewAdvanceTask stamps the chosen watermark, page
// number, header and footer onto a copy of the user's document, one stage
// after the other, and places the final copy at the output path.
// CAddPDFAdvanceTask stamps one watermark onto a PDF.
//
// Outputs are replaced: a file already at the output path does not make a
// preview fail.
#pragma once

#include <string>
#include <vector>

#include "common/jsonstruct.h"
#include "common/records/printjobrecords.h"
#include "common/records/templaterecords.h"
#include "task/advancetask.h"

enum AdvanceFeatureTaskType {
    TASK_TYPE_PREVIEW_WATERMARK = 59,
    TASK_TYPE_ADD_PDF_ADVANCE = 60,
    TASK_TYPE_PREVIEW_ADVANCE = 77,
};

// The advanced choice of one job, as the advanced print-setting dialog hands
// it over.  A template takes part when its id is above 0.
struct AdvancePrintSelection {
    _HostMarginTemplateInfo margin;
    _HostWaterMarkInfo waterMark;
    _HostPageNumInfo pageNum;
    _HostPageNumInfo pageHeader;
    _HostPageNumInfo pageFooter;
    int32_t highPrint = 1;  // 2 high quality
};

// The sample page of the watermark previews, written from the program's
// resource when missing; empty when it cannot be had.
std::wstring AdvanceSamplePdfPath();

// Renders a PNG of the watermark on the sample page at the output path
// (replacing a file there).  0 or 1, no data: 1 also when there is nothing
// to stamp (a text watermark without text, an image watermark whose local
// image is missing: this task never downloads).
class CPreviewWaterMarkTask : public CAdvanceCTask, public TaskReports<NoData> {
public:
    // dpi: handed to the rendering as it is (the main window passes 96).
    CPreviewWaterMarkTask(ITaskSink* sink, const _HostWaterMarkInfo& waterMark, std::wstring outputPath,
                          int dpi);
    bool Run() override;

private:
    _HostWaterMarkInfo m_waterMark;
    std::wstring m_outputPath;
    int m_dpi;
};

// Stamps the watermark onto the source PDF into the destination (an image
// watermark's picture is fetched when missing).  Data: a pointer to the
// PrintFileData, whose "convertedPath" names the destination after a stamp
// (0 on success, 1 on failure), or stays as it came when there was nothing
// to stamp (0).  A missing source or a failed picture download: 1.
class CAddPDFAdvanceTask : public CAdvanceCTask, public TaskReports<PrintFileData> {
public:
    CAddPDFAdvanceTask(ITaskSink* sink, const _HostWaterMarkInfo& waterMark, SOUI::SStringW source,
                       const PrintFileData& file, std::wstring destination);
    bool Run() override;

private:
    _HostWaterMarkInfo m_waterMark;
    SOUI::SStringW m_source;
    PrintFileData m_file;
    std::wstring m_destination;
};

// Stamps the selection's watermark, page number, header and footer (in this
// order, each stage on the previous one's output) onto a copy of the source
// and places the final copy at the output path (replacing a file there).
// Only the templates that stamp take part (WaterMarkStamps,
// PageTemplateStamps with the file's convertPages): a text watermark without
// text, a range that ends before it starts or starts beyond a known page
// count changes nothing.
// Results: 0 with a pointer to the PrintFileData, whose "convertedPath" is
// the output path (left as it came when no template took part); 1 with a
// pointer to a ResStruct whose message tells the failing stage (translated)
// and whose code is the component's result or the system's error number.
// The intermediate copies in the cache folder are deleted with the task.
class CPreviewAdvanceTask : public CAdvanceCTask, public TaskReports<PrintFileData, ResStruct> {
public:
    explicit CPreviewAdvanceTask(ITaskSink* sink);
    CPreviewAdvanceTask(ITaskSink* sink, const AdvancePrintSelection& selection, SOUI::SStringW source,
                        const PrintFileData& file, std::wstring outputPath);
    ~CPreviewAdvanceTask() override;
    bool Run() override;

private:
    // Records a failed stage in the reply and reports it.
    bool Fail(int code, const wchar_t* message);

    AdvancePrintSelection m_selection;
    std::wstring m_source;
    PrintFileData m_file;
    std::wstring m_outputPath;
    std::vector<std::wstring> m_stamped;
    ResStruct m_reply;
};
