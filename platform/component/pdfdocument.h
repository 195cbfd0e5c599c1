// One PDF document held in memory by qpdf: loading (with a password), saving
// atomically, and the geometry of its pages as a reader displays them.
//
// Documents come from outside and are treated as hostile: files above
// kMaxFileBytes or with more than kMaxPages pages are refused, qpdf repairs
// what it can, and every qpdf failure becomes a result code, never an
// escaping exception.
#pragma once

#include <cstdint>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <vector>

#include "platform/fsutil/fsutil.h"

namespace platform::component {

inline constexpr uint64_t kMaxFileBytes = 1ull << 30;
inline constexpr size_t kMaxPages = 20000;

// A page as shown: its visible box in user space, its rotation (0, 90, 180
// or 270, clockwise) and the size it shows at after that rotation.
struct PageGeometry {
    QPDFObjectHandle::Rectangle box;
    int rotate = 0;
    double width = 0;   // displayed width in points
    double height = 0;  // displayed height in points
};

class PdfDocument {
public:
    // Results are the codes of ZarixComponent::ResultCode.
    int Load(const std::string& path, const std::string& password);
    // Loads from memory (the fuzzer's entry); the buffer is copied.
    int LoadMemory(const std::string& data, const std::string& password);
    void Close();
    bool IsLoaded() const { return m_qpdf != nullptr; }
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    // Writes the document with everything stamped so far to a temporary
    // file beside path and renames it over path (flushed to disk first
    // unless flush says Skip).
    int Save(const std::string& path, platform::Flush flush = platform::Flush::ToDisk);
    // Writes the document to memory.
    int SaveToMemory(std::string* out);

    // True when the owner allows printing (always true for an unencrypted
    // document).
    bool AllowsPrinting() const;

    QPDF& qpdf() { return *m_qpdf; }
    std::vector<QPDFObjectHandle>& pages() { return m_pages; }
    PageGeometry Geometry(int index);

    // Keeps a document whose objects this one refers to (copied foreign
    // objects are read from their source when the document is written).
    void KeepAlive(std::shared_ptr<QPDF> other, std::shared_ptr<std::string> buffer);

private:
    int Finish();

    std::shared_ptr<std::string> m_memory;
    std::unique_ptr<QPDF> m_qpdf;
    std::vector<QPDFObjectHandle> m_pages;
    std::vector<std::shared_ptr<QPDF>> m_kept;
    std::vector<std::shared_ptr<std::string>> m_keptBuffers;
};

// The geometry of a page object.
PageGeometry GeometryOf(QPDFObjectHandle page);

}  // namespace platform::component
