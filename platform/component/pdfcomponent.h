// The PDF component: one loaded document and the operations on it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/component/pageimagecache.h"
#include "platform/component/pdfdocument.h"
#include "platform/component/sheetlayout.h"
#include "platform/component/zarixcomponent.h"
#include "platform/spooler/spooler.h"

namespace platform::component {

class PdfComponent : public ZarixComponent::IPDFComponent {
public:
    PdfComponent();
    virtual ~PdfComponent();

    void Release() override;
    int LoadDocument(const wchar_t* path, const wchar_t* password) override;
    void CloseDocument() override;
    int SaveDocument(const wchar_t* path, int flags) override;
    int GetPageCount(int* count) override;
    int AddWaterMark(const AdvanceFeatureParam* param, int a, int b, int c) override;
    int AddPageNumber(const PageNumParam* param, int style, int a, int b) override;
    int AddHeaderFooter(const PageNumParam* param, const HeaderFooterTexts* texts, int a, int b) override;
    int PreviewWaterMark(const wchar_t* outPath, const AdvanceFeatureParam* param, int a, int b,
                         void* context) override;
    int DoPrint(const DocPrintParam* param, int* printerStatus, int* jobStatus,
                ZarixComponent::PrintCallback callback, void* context) override;
    int LayOutForPrint(const DocPrintParam* param) override;
    // The largest lay-out LayOutForPrint keeps in memory.
    static constexpr size_t kLaidOutMaxBytes = 4u << 20;
    int SaveFirstPageImage(const wchar_t* imagePath, float scale) override;
    int DrawPreviewPage(cairo_t* cr, const DocPrintParam* param, int cx, int cy,
                        ZarixComponent::IPrintNotify* notify) override;

    // The spooler DoPrint hands its jobs to; CUPS unless set.
    void SetSpooler(std::shared_ptr<platform::ISpooler> spooler) { m_spooler = std::move(spooler); }
    PdfDocument& document() { return m_doc; }

private:
    // A file holding the document as it stands now: the loaded file while
    // nothing is stamped, else a temporary copy.
    int CurrentFile(std::string* path, std::unique_ptr<class TempFile>* temp);

    PdfDocument m_doc;
    std::string m_path;
    // The loaded file's identity (FileIdentity) when it was loaded; the key
    // of its preview images while nothing is stamped in memory.
    std::string m_identity;
    bool m_modified = false;
    // Preview images of the files this component loaded, across loads: the
    // advanced dialog shows stamped copies again with one component.
    PageImageCache m_pageImages;
    std::shared_ptr<platform::ISpooler> m_spooler;
    // What LayOutForPrint made: the sheets it planned and their PDF.
    struct LaidOut {
        std::vector<Sheet> sheets;
        std::string pdf;
    };
    std::optional<LaidOut> m_laidOut;
};

}  // namespace platform::component
