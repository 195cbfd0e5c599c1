/*
 * Opens the component library at run time, looks up its three factory functions and forwards calls
 * to a PDF component made by the first. The handle and the factories are shared by the whole
 * process, while the component and the availability flag belong to one instance. Methods that use
 * the component check IsAvailable first, which keeps them from calling through a null pointer. The
 * stamping methods come in two forms: those with paths load, stamp and save in one call, the
 * others work on the document already loaded.
 */
#include "module/componentmodule.h"

#include <dlfcn.h>

#include <atomic>
#include <utility>

#include "common/utility.h"
#include "platform/soui/core/sconv.h"

namespace {

// Process-wide: the library's handle and its factories.  Every construction
// stores the same values; atomics keep concurrent constructions well defined.
std::atomic<void*> g_module{nullptr};
// Each factory stays null when its symbol is not found, so it is tested before it is called.
std::atomic<ZarixComponent::PDFComponentCreateFn> g_createPdf{nullptr};
std::atomic<ZarixComponent::ConvertComponentCreateFn> g_createConvert{nullptr};
std::atomic<ZarixComponent::UtilComponentCreateFn> g_createUtil{nullptr};

std::string Utf8(const std::wstring& text) {
    return SOUI::WideToUtf8(text);
}

// Lets callers pass null for a text, since the component then receives a valid empty string.
const wchar_t* Text(const wchar_t* s) {
    return s ? s : L"";
}

}  // namespace

CComponentModule::CComponentModule() : CComponentModule(CUtility::GetProgramDir()) {}

// The folder is kept because Load opens the library from it again.
CComponentModule::CComponentModule(const std::wstring& folder) : m_folder(folder) {
    LoadFrom(folder, true);
}

CComponentModule::~CComponentModule() {
    if (m_pdf) {
        // The library made the component, so it is given back through Release and not deleted
        // here.
        m_pdf->Release();
        m_pdf = nullptr;
    }
}

void CComponentModule::LoadFrom(const std::wstring& folder, bool createComponent) {
    // Cleared first, so that a failed load leaves the instance unavailable even if an earlier one
    // succeeded.
    m_available = 0;
    std::string path = Utf8(folder) + "/" + kLibraryName;
    // RTLD_NOW makes an unresolved function fail the load here instead of at its first call;
    // RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    g_module.store(handle);
    if (handle) {
        g_createPdf.store(
            reinterpret_cast<ZarixComponent::PDFComponentCreateFn>(dlsym(handle, "ZarixPDFComponentCreate")));
        g_createConvert.store(reinterpret_cast<ZarixComponent::ConvertComponentCreateFn>(
            dlsym(handle, "ZarixConvertComponentCreate")));
        g_createUtil.store(reinterpret_cast<ZarixComponent::UtilComponentCreateFn>(
            dlsym(handle, "ZarixUtilComponentCreate")));
        // The PDF factory alone decides availability. A library without one of the other two still
        // loads, and just ImageToPdf or GetFontList answers kUnavailable.
        if (g_createPdf.load()) m_available = 1;
    }
    // Load passes false, which leaves the component this instance already has, or its null,
    // untouched.
    if (createComponent) {
        ZarixComponent::PDFComponentCreateFn create = g_createPdf.load();
        m_pdf = create ? create() : nullptr;
    }
}

int CComponentModule::LoadDocument(const wchar_t* path, const wchar_t* password) {
    if (!IsAvailable()) return kUnavailable;
    return m_pdf->LoadDocument(Text(path), Text(password));
}

void CComponentModule::CloseDocument() {
    if (IsAvailable()) m_pdf->CloseDocument();
}

int CComponentModule::GetPageCount() {
    if (!IsAvailable()) return 0;
    // The component's result code is not looked at; the count starts at 0, so that is the answer
    // when nothing is written to it.
    int count = 0;
    m_pdf->GetPageCount(&count);
    return count;
}

int CComponentModule::DoPrint(const DocPrintParam& param, int* printerStatus, int* jobStatus,
                              ZarixComponent::PrintCallback callback, void* context) {
    if (!IsAvailable()) return kUnavailable;
    return m_pdf->DoPrint(&param, printerStatus, jobStatus, callback, context);
}

int CComponentModule::LayOutForPrint(const DocPrintParam& param) {
    if (!IsAvailable()) return kUnavailable;
    return m_pdf->LayOutForPrint(&param);
}

int CComponentModule::ImageToPdf(const wchar_t* imagePath, const wchar_t* pdfPath) {
    ZarixComponent::ConvertComponentCreateFn create = g_createConvert.load();
    // Tests m_available and not IsAvailable, because converting uses a component of its own and
    // does not need m_pdf. The factory is read once into a local, so the pointer tested is the one
    // called.
    if (!m_available || !create) return kUnavailable;
    ZarixComponent::IConvertComponent* convert = create();
    if (!convert) return kUnavailable;
    return convert->ImageToPdf(Text(imagePath), Text(pdfPath));
}

// The unnamed third argument is ignored: the source is opened with an empty password, unlike in
// the page-number and header chains.
int CComponentModule::AddWaterMark(const wchar_t* srcPath, const wchar_t* dstPath, const wchar_t*,
                                   const AdvanceFeatureParam& param, int a, int b, int c) {
    if (!IsAvailable()) return kUnavailable;
    int code = m_pdf->LoadDocument(Text(srcPath), L"");
    if (code != 0) return code;
    code = m_pdf->AddWaterMark(&param, a, b, c);
    // Saving comes last, so after a failed load or stamp this method does not go on to write
    // dstPath.
    if (code != 0) return code;
    return m_pdf->SaveDocument(Text(dstPath), 0);
}

int CComponentModule::AddPageNumber(const wchar_t* srcPath, const wchar_t* dstPath, const wchar_t* password,
                                    const PageNumParam& param, int style, int a, int b) {
    if (!IsAvailable()) return kUnavailable;
    // Here the caller's password is used to open the source; null counts as an empty one.
    int code = m_pdf->LoadDocument(Text(srcPath), Text(password));
    if (code != 0) return code;
    code = m_pdf->AddPageNumber(&param, style, a, b);
    if (code != 0) return code;
    return m_pdf->SaveDocument(Text(dstPath), 0);
}

int CComponentModule::AddHeaderFooter(const wchar_t* srcPath, const wchar_t* dstPath, const wchar_t* password,
                                      const PageNumParam& param, const HeaderFooterTexts& texts, int a,
                                      int b) {
    if (!IsAvailable()) return kUnavailable;
    int code = m_pdf->LoadDocument(Text(srcPath), Text(password));
    if (code != 0) return code;
    // The page range, font and margins travel in param, the six strings separately in texts, so
    // both must be filled for the same template.
    code = m_pdf->AddHeaderFooter(&param, &texts, a, b);
    if (code != 0) return code;
    return m_pdf->SaveDocument(Text(dstPath), 0);
}

int CComponentModule::AddWaterMark(const AdvanceFeatureParam& param) {
    if (!IsAvailable()) return kUnavailable;
    // The same 0, 0, 1 that AddWatermarkToFile passes, so a watermark is requested alike on either
    // route.
    return m_pdf->AddWaterMark(&param, 0, 0, 1);
}

int CComponentModule::AddPageNumber(const PageNumParam& param, int style) {
    if (!IsAvailable()) return kUnavailable;
    // Nothing is written to disk here; a caller that stops before SaveDocument loses the stamp.
    return m_pdf->AddPageNumber(&param, style, 0, 0);
}

int CComponentModule::AddHeaderFooter(const PageNumParam& param, const HeaderFooterTexts& texts) {
    if (!IsAvailable()) return kUnavailable;
    return m_pdf->AddHeaderFooter(&param, &texts, 0, 0);
}

int CComponentModule::SaveDocument(const wchar_t* path, int flags) {
    if (!IsAvailable()) return kUnavailable;
    return m_pdf->SaveDocument(Text(path), flags);
}

int CComponentModule::PreviewWaterMark(const wchar_t* srcPath, const wchar_t* outPath, const wchar_t*,
                                       const AdvanceFeatureParam& param, int a, int b, void* context) {
    if (!IsAvailable()) return kUnavailable;
    int code = m_pdf->LoadDocument(Text(srcPath), L"");
    // A source that cannot be loaded returns the load's own code, and no preview is asked for.
    if (code != 0) return code;
    return m_pdf->PreviewWaterMark(Text(outPath), &param, a, b, context);
}

int CComponentModule::SaveFirstPageImage(const wchar_t* imagePath, float scale) {
    if (!IsAvailable()) return kUnavailable;
    return m_pdf->SaveFirstPageImage(Text(imagePath), scale);
}

int CComponentModule::DrawPreviewPage(cairo_t* cr, const DocPrintParam* param, int cx, int cy,
                                      ZarixComponent::IPrintNotify* notify) {
    if (!IsAvailable()) return kUnavailable;
    return m_pdf->DrawPreviewPage(cr, param, cx, cy, notify);
}

int CComponentModule::GetFontList(std::vector<std::wstring>* fonts) {
    ZarixComponent::UtilComponentCreateFn create = g_createUtil.load();
    if (!m_available || !create) return kUnavailable;
    ZarixComponent::IUtilComponent* util = create();
    if (!util) return 0;
    std::vector<std::wstring> names;
    // The list fills names through the pointer it is given, so names is declared first and
    // outlives it.
    ZarixComponent::CZarixVector<std::wstring> list(&names);
    util->GetFontList(&list);
    // The names are gathered in a local vector and moved over at the end, which replaces the
    // caller's old content as a whole; fonts may be null.
    if (fonts) *fonts = std::move(names);
    return 0;
}

bool CComponentModule::Load() {
    // Since no component is created, true does not imply IsAvailable: an instance whose m_pdf is
    // null still answers kUnavailable to document calls, while ImageToPdf and GetFontList can
    // work.
    LoadFrom(m_folder, false);
    return m_available != 0;
}

int CComponentModule::Unload() {
    // The exchange hands the shared handle to one caller only, so two Unload calls at once cannot
    // both close it; the later one finds null and skips dlclose.
    void* handle = g_module.exchange(nullptr);
    if (handle) dlclose(handle);
    m_available = 0;
    return 1;
}
