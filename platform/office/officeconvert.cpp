#include <unistd.h>

#include <algorithm>
#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <exception>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>

#include "platform/fsutil/fsutil.h"
#include "platform/office/officepoolimpl.h"
#include "platform/soui/core/slog.h"

namespace platform {

using officeuno::FileUrl;
using officeuno::FromUtf8;
using officeuno::Prop;
using officeuno::ToSequence;
using officeuno::ToUtf8;

namespace {

// The document a process started ahead converts once (see WarmUp): one page
// of text in the fonts a Chinese document uses, as flat ODF.
constexpr const char* kWarmUpDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
    "office:mimetype=\"application/vnd.oasis.opendocument.text\">"
    "<office:body><office:text><text:p>Warm-up 预热</text:p></office:text></office:body>"
    "</office:document>\n";

OfficeDocKind KindOf(const uno::Reference<lang::XComponent>& doc) {
    uno::Reference<lang::XServiceInfo> info(doc, uno::UNO_QUERY);
    if (!info.is()) return OfficeDocKind::Unknown;
    if (info->supportsService("com.sun.star.text.TextDocument")) return OfficeDocKind::Text;
    if (info->supportsService("com.sun.star.sheet.SpreadsheetDocument")) return OfficeDocKind::Spreadsheet;
    if (info->supportsService("com.sun.star.presentation.PresentationDocument"))
        return OfficeDocKind::Presentation;
    if (info->supportsService("com.sun.star.drawing.DrawingDocument")) return OfficeDocKind::Drawing;
    return OfficeDocKind::Unknown;
}

const char* PdfFilter(OfficeDocKind kind) {
    switch (kind) {
        case OfficeDocKind::Text:
            return "writer_pdf_Export";
        case OfficeDocKind::Spreadsheet:
            return "calc_pdf_Export";
        case OfficeDocKind::Presentation:
            return "impress_pdf_Export";
        case OfficeDocKind::Drawing:
            return "draw_pdf_Export";
        case OfficeDocKind::Unknown:
            break;
    }
    return nullptr;
}

// The import filters of the Microsoft Office formats of each kind, the
// formats that Word, Excel and PowerPoint open as their own.
constexpr std::string_view kTextFilters[] = {
    "MS Word 2007 XML",
    "MS Word 2007 XML Template",
    "MS Word 2007 XML VBA",
    "Office Open XML Text",
    "Office Open XML Text Template",
    "MS Word 97",
    "MS Word 97 Vorlage",
    "MS Word 95",
    "MS Word 95 Vorlage",
    "MS WinWord 6.0",
    "Rich Text Format",
};
constexpr std::string_view kSpreadsheetFilters[] = {
    "Calc MS Excel 2007 XML",
    "Calc MS Excel 2007 XML Template",
    "Calc MS Excel 2007 VBA XML",
    "Calc MS Excel 2007 Binary",
    "Calc Office Open XML",
    "Calc Office Open XML Template",
    "MS Excel 97",
    "MS Excel 97 Vorlage/Template",
    "MS Excel 95",
    "MS Excel 95 Vorlage/Template",
    "MS Excel 5.0/95",
    "MS Excel 5.0/95 Vorlage/Template",
};
constexpr std::string_view kPresentationFilters[] = {
    "Impress MS PowerPoint 2007 XML",
    "Impress MS PowerPoint 2007 XML AutoPlay",
    "Impress MS PowerPoint 2007 XML Template",
    "Impress MS PowerPoint 2007 XML VBA",
    "Impress Office Open XML",
    "Impress Office Open XML Template",
    "Impress Office Open XML AutoPlay",
    "MS PowerPoint 97",
    "MS PowerPoint 97 AutoPlay",
    "MS PowerPoint 97 Vorlage",
};

template <size_t N>
bool Contains(const std::string_view (&list)[N], std::string_view filter) {
    return std::find(std::begin(list), std::end(list), filter) != std::end(list);
}

bool IsImportFilterOf(OfficeDocKind kind, std::string_view filter) {
    switch (kind) {
        case OfficeDocKind::Text:
            return Contains(kTextFilters, filter);
        case OfficeDocKind::Spreadsheet:
            return Contains(kSpreadsheetFilters, filter);
        case OfficeDocKind::Presentation:
            return Contains(kPresentationFilters, filter);
        case OfficeDocKind::Drawing:
        case OfficeDocKind::Unknown:
            break;
    }
    return false;
}

// The document service of a kind, which steers type detection to the
// filters of that kind's module.
const char* DocumentService(OfficeDocKind kind) {
    switch (kind) {
        case OfficeDocKind::Text:
            return "com.sun.star.text.TextDocument";
        case OfficeDocKind::Spreadsheet:
            return "com.sun.star.sheet.SpreadsheetDocument";
        case OfficeDocKind::Presentation:
            return "com.sun.star.presentation.PresentationDocument";
        case OfficeDocKind::Drawing:
            return "com.sun.star.drawing.DrawingDocument";
        case OfficeDocKind::Unknown:
            break;
    }
    return nullptr;
}

// The import filter for a document of the job's expected kind, told from
// the file's content among the filters of that kind's module; empty with
// *error when the file is not of one of the kind's office formats.
std::string DetectImportFilter(const uno::Reference<css::document::XTypeDetection>& detection,
                               const rtl::OUString& url, const OfficeJob& job, std::string* error) {
    std::vector<beans::PropertyValue> detect = {
        Prop("URL", uno::Any(url)),
        Prop("DocumentService", uno::Any(rtl::OUString::createFromAscii(DocumentService(job.expectedKind)))),
    };
    // An encrypted document is only recognised with its password.
    if (!job.password.empty()) detect.push_back(Prop("Password", uno::Any(FromUtf8(job.password))));
    uno::Sequence<beans::PropertyValue> descriptor = ToSequence(detect);
    const std::string type = ToUtf8(detection->queryTypeByDescriptor(descriptor, true));
    std::string filter;
    for (const beans::PropertyValue& p : std::as_const(descriptor)) {
        rtl::OUString name;
        if (p.Name == "FilterName" && (p.Value >>= name)) filter = ToUtf8(name);
    }
    if (IsImportFilterOf(job.expectedKind, filter)) return filter;
    *error = std::string("not a ") + OfficeKindName(job.expectedKind) + " document of an office format (" +
             (type.empty() ? std::string("format unknown") : "detected as " + type) + ")";
    return {};
}

void CloseDocument(const uno::Reference<lang::XComponent>& doc) {
    if (!doc.is()) return;
    try {
        uno::Reference<css::util::XCloseable> closeable(doc, uno::UNO_QUERY);
        if (closeable.is())
            closeable->close(true);
        else
            doc->dispose();
    } catch (const uno::Exception&) {
        // A document that refuses to close, or a process that is gone, leaves
        // nothing for us to clean up here.
    }
}

}  // namespace

const char* OfficeKindName(OfficeDocKind kind) {
    switch (kind) {
        case OfficeDocKind::Text:
            return "text";
        case OfficeDocKind::Spreadsheet:
            return "spreadsheet";
        case OfficeDocKind::Presentation:
            return "presentation";
        case OfficeDocKind::Drawing:
            return "drawing";
        case OfficeDocKind::Unknown:
            break;
    }
    return "unknown";
}

namespace {

// Why the job cannot be converted at all (a path that cannot be used, no
// source file, an empty one); empty when it can.
std::string SourceFault(const OfficeJob& job, const rtl::OUString& sourceUrl,
                        const rtl::OUString& partialUrl) {
    if (job.source.empty() || job.target.empty() || sourceUrl.isEmpty() || partialUrl.isEmpty())
        return "bad source or target path";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(job.source), ec))
        return "the source is not a readable file";
    if (std::filesystem::file_size(std::filesystem::path(job.source), ec) == 0 && !ec)
        return "the document is empty";
    return {};
}

// Loads the job's document hidden and read-only, without macros or link
// updates; null with result.error when it is refused or cannot be opened.
// Throws what UNO throws.
uno::Reference<lang::XComponent> LoadDocument(const Slot& s, const OfficeJob& job,
                                              const rtl::OUString& sourceUrl, OfficeResult& result) {
    std::vector<beans::PropertyValue> load = {
        Prop("Hidden", uno::Any(true)),
        Prop("ReadOnly", uno::Any(true)),
        Prop("MacroExecutionMode", uno::Any(css::document::MacroExecMode::NEVER_EXECUTE)),
        Prop("UpdateDocMode", uno::Any(css::document::UpdateDocMode::NO_UPDATE)),
    };
    if (!job.password.empty()) load.push_back(Prop("Password", uno::Any(FromUtf8(job.password))));
    if (job.expectedKind != OfficeDocKind::Unknown) {
        // Loaded with exactly the filter detected among the expected
        // kind's: no other import ever sees the file.
        const std::string importFilter = DetectImportFilter(s.detection, sourceUrl, job, &result.error);
        if (importFilter.empty()) return {};
        load.push_back(Prop("FilterName", uno::Any(FromUtf8(importFilter))));
    }
    uno::Reference<frame::XComponentLoader> loader(s.desktop, uno::UNO_QUERY_THROW);
    uno::Reference<lang::XComponent> doc =
        loader->loadComponentFromURL(sourceUrl, "_blank", 0, ToSequence(load));
    if (!doc.is()) result.error = "the document could not be opened";
    return doc;
}

// The arguments of writing the document with filter: the job's sheet
// layout and target password.
std::vector<beans::PropertyValue> StoreArguments(const OfficeJob& job, const std::string& filter) {
    std::vector<beans::PropertyValue> store = {
        Prop("FilterName", uno::Any(FromUtf8(filter))),
        Prop("Overwrite", uno::Any(true)),
    };
    if (job.singlePageSheets) {
        std::vector<beans::PropertyValue> data = {Prop("SinglePageSheets", uno::Any(true))};
        store.push_back(Prop("FilterData", uno::Any(ToSequence(data))));
    }
    if (!job.targetPassword.empty()) {
        // ODF filters take the password, the Microsoft formats their own
        // entry of the encryption data.
        const rtl::OUString pw = FromUtf8(job.targetPassword);
        std::vector<beans::NamedValue> encryption = {{"OOXPassword", uno::Any(pw)},
                                                     {"CryptoType", uno::Any(rtl::OUString("Standard"))}};
        if (filter.find("MS ") == std::string::npos)
            store.push_back(Prop("Password", uno::Any(pw)));
        else
            store.push_back(Prop("EncryptionData", uno::Any(ToSequence(encryption))));
    }
    return store;
}

// The test hooks a conversion calls around its export.
struct ExportHooks {
    std::function<void(pid_t)> before;
    std::function<void(pid_t)> after;
};

// Writes the loaded document to partialUrl through the job's filter, or
// the PDF export of the document's kind; sets result's kind and status (or
// error).  Throws what UNO throws.
void ExportDocument(const Slot& s, const uno::Reference<lang::XComponent>& doc, const OfficeJob& job,
                    const rtl::OUString& partialUrl, const ExportHooks& hooks, OfficeResult& result) {
    result.kind = KindOf(doc);
    std::string filter = job.filter;
    if (filter.empty() && PdfFilter(result.kind)) filter = PdfFilter(result.kind);
    if (filter.empty()) {
        result.error = std::string("no PDF export for a document of kind ") + OfficeKindName(result.kind);
        return;
    }
    if (hooks.before) hooks.before(s.pid);
    uno::Reference<frame::XStorable> storable(doc, uno::UNO_QUERY_THROW);
    storable->storeToURL(partialUrl, ToSequence(StoreArguments(job, filter)));
    result.status = OfficeStatus::Ok;
    if (hooks.after) hooks.after(s.pid);
}

}  // namespace

OfficeResult OfficePool::Impl::Run(Slot* s, const OfficeJob& job, bool ownDocument) {
    OfficeResult result;
    result.status = OfficeStatus::DocumentFailed;
    ExportHooks hooks;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!ownDocument) hooks = {settings.beforeExport, settings.afterExport};
        s->timedOut = false;
        s->overMemory = false;
        s->deadline = Slot::Clock::now() + settings.convertTimeout;
    }
    ++s->served;
    const rtl::OUString sourceUrl = FileUrl(job.source);
    // Written under a temporary name beside the target and renamed at the
    // end, so that a failed conversion never leaves a partial file there.
    const std::string partial =
        job.target + ".part" + std::to_string(getpid()) + "_" + std::to_string(s->index);
    const rtl::OUString partialUrl = FileUrl(partial);
    result.error = SourceFault(job, sourceUrl, partialUrl);
    if (!result.error.empty()) return result;

    uno::Reference<lang::XComponent> doc;
    try {
        doc = LoadDocument(*s, job, sourceUrl, result);
        if (doc.is()) ExportDocument(*s, doc, job, partialUrl, hooks, result);
    } catch (const lang::DisposedException& e) {
        result.processFailed = true;
        result.error = "LibreOffice went away: " + ToUtf8(e.Message);
    } catch (const uno::Exception& e) {
        result.error = ToUtf8(e.Message);
        if (result.error.empty()) result.error = "LibreOffice reported an error";
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    CloseDocument(doc);
    doc.clear();
    FinishConversion(s, job, partial, result);
    return result;
}

void OfficePool::Impl::FinishConversion(Slot* s, const OfficeJob& job, const std::string& partial,
                                        OfficeResult& result) {
    bool timedOut, overMemory;
    {
        std::lock_guard<std::mutex> guard(lock);
        timedOut = s->timedOut;
        overMemory = s->overMemory;
        s->deadline = Slot::Clock::time_point::max();
    }
    if (timedOut || overMemory) {
        // The document made LibreOffice exceed a bound; it would again.
        result.limitReached = true;
        result.processFailed = false;
        result.status = OfficeStatus::DocumentFailed;
        result.error = timedOut ? "LibreOffice did not finish in time and was killed"
                                : "LibreOffice exceeded its memory bound and was killed";
    } else if (!Alive(s)) {
        result.processFailed = true;
        result.status = OfficeStatus::DocumentFailed;
        result.error = "LibreOffice ended during the conversion";
    }
    std::error_code ec;
    if (result.status == OfficeStatus::Ok) {
        std::filesystem::rename(std::filesystem::path(partial), std::filesystem::path(job.target), ec);
        if (ec) {
            result.status = OfficeStatus::DocumentFailed;
            result.error = "cannot write the target: " + ec.message();
        }
    }
    if (result.status != OfficeStatus::Ok) std::filesystem::remove(std::filesystem::path(partial), ec);
}

bool OfficePool::Impl::WarmUp(Slot* s) {
    std::string base;
    {
        std::lock_guard<std::mutex> guard(lock);
        base = root + "/warmup" + std::to_string(s->index);
    }
    OfficeJob make;
    make.source = base + ".fodt";
    make.target = base + ".docx";
    make.filter = "MS Word 2007 XML";
    OfficeJob convert;
    convert.source = make.target;
    convert.expectedKind = OfficeDocKind::Text;
    convert.target = base + ".pdf";
    OfficeResult result;
    if (!WriteFileAtomically(make.source, kWarmUpDocument, 0600)) {
        result.error = "cannot write " + make.source;
    } else {
        result = Run(s, make, true);
        if (result.status == OfficeStatus::Ok) result = Run(s, convert, true);
    }
    // Our own document: the process still counts as one that served none.
    s->served = 0;
    if (result.status != OfficeStatus::Ok) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "LibreOffice not warmed up: %s", result.error.c_str());
        if (result.processFailed || result.limitReached) StopProcess(s);
    }
    std::error_code ec;
    for (const std::string& file : {make.source, make.target, convert.target})
        std::filesystem::remove(std::filesystem::path(file), ec);
    return result.status == OfficeStatus::Ok;
}

}  // namespace platform
