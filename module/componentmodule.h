// CComponentModule: the program's door to the document component library
// libZarixComponent.so, loaded with dlopen from the program folder.
//
// Each task or dialog builds its own instance for one operation; the
// instance owns one PDF component.  A missing library or interface makes
// every operation answer -3 (GetPageCount 0, CloseDocument nothing).
// Strings are passed as pointers to wide characters (SStringW converts to
// them); a null pointer counts as an empty text.
#pragma once

#include <string>
#include <vector>

#include "platform/component/componentparams.h"
#include "platform/component/zarixcomponent.h"

class CComponentModule {
public:
    static constexpr int kUnavailable = -3;
    static constexpr const char* kLibraryName = "libZarixComponent.so";

    // Loads the library from the program folder.
    CComponentModule();
    // Loads the library from folder (tests, tools).
    explicit CComponentModule(const std::wstring& folder);
    virtual ~CComponentModule();
    CComponentModule(const CComponentModule&) = delete;
    CComponentModule& operator=(const CComponentModule&) = delete;

    bool IsAvailable() const { return m_available != 0 && m_pdf != nullptr; }

    int LoadDocument(const wchar_t* path, const wchar_t* password);
    void CloseDocument();
    int GetPageCount();
    int DoPrint(const DocPrintParam& param, int* printerStatus, int* jobStatus,
                ZarixComponent::PrintCallback callback, void* context);
    // Lays the loaded document out for a DoPrint with param ahead of it
    // (IPDFComponent::LayOutForPrint).
    int LayOutForPrint(const DocPrintParam& param);
    int ImageToPdf(const wchar_t* imagePath, const wchar_t* pdfPath);

    // Stamp chains: load the source, stamp, save to the destination.  The
    // first non-zero result is returned; the document stays loaded.
    int AddWaterMark(const wchar_t* srcPath, const wchar_t* dstPath, const wchar_t* unused,
                     const AdvanceFeatureParam& param, int a, int b, int c);
    int AddWatermarkToFile(const wchar_t* srcPath, const wchar_t* dstPath, const AdvanceFeatureParam& param) {
        return AddWaterMark(srcPath, dstPath, L"", param, 0, 0, 1);
    }
    int AddPageNumber(const wchar_t* srcPath, const wchar_t* dstPath, const wchar_t* password,
                      const PageNumParam& param, int style, int a, int b);
    int AddHeaderFooter(const wchar_t* srcPath, const wchar_t* dstPath, const wchar_t* password,
                        const PageNumParam& param, const HeaderFooterTexts& texts, int a, int b);

    // Stamps on the loaded document (LoadDocument first), kept in memory
    // until SaveDocument: a chain of stamps is loaded and written once.
    int AddWaterMark(const AdvanceFeatureParam& param);
    int AddPageNumber(const PageNumParam& param, int style);
    int AddHeaderFooter(const PageNumParam& param, const HeaderFooterTexts& texts);
    // Writes the loaded document with its stamps to path; flags as
    // IPDFComponent::SaveDocument's (ZarixComponent::kSaveWorkingCopy).
    int SaveDocument(const wchar_t* path, int flags);

    // Loads the source (empty password) and writes a PNG of its first page
    // with the watermark.
    int PreviewWaterMark(const wchar_t* srcPath, const wchar_t* outPath, const wchar_t* unused,
                         const AdvanceFeatureParam& param, int a, int b, void* context);
    // The first page of the loaded document as a PNG at scale (1.0 = 96 dpi).
    int SaveFirstPageImage(const wchar_t* imagePath, float scale);
    // Lays the loaded document out as param says and reports the sheet count
    // to notify; with a drawing context, draws sheet param->nPageIndex into
    // the cx by cy box at the context's origin.  The context is a cairo
    // context until the toolkit's own drawing target exists.
    int DrawPreviewPage(cairo_t* cr, const DocPrintParam* param, int cx, int cy,
                        ZarixComponent::IPrintNotify* notify);

    // Replaces fonts with the family names stamping can use.
    int GetFontList(std::vector<std::wstring>* fonts);

    // Loads the library and resolves the factories without creating a
    // component; true when the PDF factory was found.
    bool Load();
    // Drops this instance's load of the library; returns 1.
    int Unload();

private:
    void LoadFrom(const std::wstring& folder, bool createComponent);

    int m_available = 0;
    ZarixComponent::IPDFComponent* m_pdf = nullptr;
    std::wstring m_folder;
};
