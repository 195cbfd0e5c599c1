// The document component library libZarixComponent.so: its interfaces and
// its three exported factories.  The program reaches it only through
// CComponentModule (module/componentmodule.h), which loads it with dlopen.
//
// Results: 0 success; LoadDocument answers kEncrypted when the document
// needs a password it was not given; the other codes below are this
// library's own.  Strings are passed as pointers to wide characters; the
// library keeps none of them beyond the call.
#pragma once

#include "platform/component/componentparams.h"

typedef struct _cairo cairo_t;

namespace ZarixComponent {

enum ResultCode : int {
    kOk = 0,
    kFileError = 1,     // the file cannot be read or written
    kDamaged = 2,       // not a PDF, or damaged beyond repair
    kEncrypted = 3,     // a password is needed to open it
    kNoDocument = 4,    // no document is loaded
    kBadArgument = 5,   // a parameter out of range, an unreadable image
    kMissingGlyph = 6,  // the font cannot draw a character of the text
    kTooLarge = 7,      // the document or image exceeds the safety limits
    kRenderFailed = 8,  // the page renderer failed or is missing
    kPrintFailed = 9,   // the spooler refused or lost the job
    kCancelled = 10,    // the progress callback stopped the print
    kNotAllowed = 11,   // the document's owner does not allow printing
    kFailed = 12,       // any other failure
    // DocPrintParam::pfnLeaveJob asked to stop following: the spooler holds
    // the whole job and prints it without the caller.
    kLeftWithSpooler = 13,
};

// SaveDocument's flags.  A working copy is a file the caller makes again
// from its source after a crash and removes when its work is done: it is
// written through a temporary file and renamed like any other, but not
// flushed to disk.
inline constexpr int kSaveWorkingCopy = 1;

// The preview's notices to the print dialogs.
class IPrintNotify {
public:
    virtual void OnCurrentPageChanged() = 0;
    virtual void OnPageCountChanged(int count) = 0;
    virtual void OnPrintStart() {}
    virtual void OnPrintPage(int) {}
    virtual void OnPrintEnd(int) {}
    virtual void OnPreviewReady() {}
    virtual bool IsPreviewWanted() { return true; }

protected:
    ~IPrintNotify() = default;
};

// Called while printing with the pages printed so far; false stops the print.
typedef bool (*PrintCallback)(int pagesPrinted, void* context);

// One loaded document.
class IPDFComponent {
public:
    virtual void Release() = 0;
    virtual int LoadDocument(const wchar_t* path, const wchar_t* password) = 0;
    virtual void CloseDocument() = 0;
    virtual int SaveDocument(const wchar_t* path, int flags) = 0;
    virtual int GetPageCount(int* count) = 0;
    virtual int AddWaterMark(const AdvanceFeatureParam* param, int a, int b, int c) = 0;
    virtual int AddPageNumber(const PageNumParam* param, int style, int a, int b) = 0;
    virtual int AddHeaderFooter(const PageNumParam* param, const HeaderFooterTexts* texts, int a, int b) = 0;
    // Writes a PNG of the first page with the watermark; the loaded document
    // stays as it was.
    virtual int PreviewWaterMark(const wchar_t* outPath, const AdvanceFeatureParam* param, int a, int b,
                                 void* context) = 0;
    virtual int DoPrint(const DocPrintParam* param, int* printerStatus, int* jobStatus,
                        PrintCallback callback, void* context) = 0;
    // Lays the document out for a later DoPrint now, on whatever thread
    // prepares the print, so that a DoPrint whose parameters plan the same
    // sheets only sends it.  The lay-out is kept in memory until the
    // document changes; a document too large to keep is laid out as it is
    // sent, as always.
    virtual int LayOutForPrint(const DocPrintParam* param) = 0;
    // Writes a PNG of the first page at scale (1.0 is 96 pixels per inch).
    virtual int SaveFirstPageImage(const wchar_t* imagePath, float scale) = 0;
    // Lays the document out in sheets as param says and reports the sheet
    // count to notify; with a drawing context, draws sheet param->nPageIndex
    // scaled into cx by cy.
    virtual int DrawPreviewPage(cairo_t* cr, const DocPrintParam* param, int cx, int cy,
                                IPrintNotify* notify) = 0;

protected:
    ~IPDFComponent() = default;
};

class IConvertComponent {
public:
    // JPEG is embedded as it stands; other formats are decoded and drawn.
    virtual int ImageToPdf(const wchar_t* imagePath, const wchar_t* pdfPath) = 0;

protected:
    ~IConvertComponent() = default;
};

class IUtilComponent {
public:
    // Appends the family name of each font stamping can use.
    virtual void GetFontList(IZarixVector<std::wstring>* fonts) = 0;

protected:
    ~IUtilComponent() = default;
};

typedef IPDFComponent* (*PDFComponentCreateFn)();
typedef IConvertComponent* (*ConvertComponentCreateFn)();
typedef IUtilComponent* (*UtilComponentCreateFn)();

}  // namespace ZarixComponent

extern "C" {
ZarixComponent::IPDFComponent* ZarixPDFComponentCreate();
// The convert and util components are process-wide objects; callers never
// free them.
ZarixComponent::IConvertComponent* ZarixConvertComponentCreate();
ZarixComponent::IUtilComponent* ZarixUtilComponentCreate();
}
