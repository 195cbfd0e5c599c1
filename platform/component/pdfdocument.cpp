/*
 * Opens a PDF through qpdf from a path or a buffer, checks that it has usable pages, and writes it
 * out again. Both loads call Close, parse into a local QPDF, move it into m_qpdf only once parsing
 * succeeded, and then run Finish, which fills m_pages or closes everything again. A failed load
 * therefore leaves no document, not even the previous one. Saving writes from the same QPDF, so
 * changes made through the page handles are in the output.
 */
#include "platform/component/pdfdocument.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <exception>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "platform/component/textutil.h"
#include "platform/component/zarixcomponent.h"

namespace platform::component {

using namespace ZarixComponent;

namespace {

// A qpdf failure as a result code: a wrong or missing password, a file that
// cannot be opened, or damage.
int CodeOf(const QPDFExc& e) {
    switch (e.getErrorCode()) {
        case qpdf_e_password:
            return kEncrypted;
        case qpdf_e_system:
            return kFileError;
        default:
            return kDamaged;
    }
}

}  // namespace

int PdfDocument::Load(const std::string& path, const std::string& password) {
    Close();
    struct stat st {};
    // stat follows links, so a link to a regular file passes, while a directory or a pipe is
    // refused before qpdf opens it.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kFileError;
    if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) return kTooLarge;
    auto q = std::make_unique<QPDF>();
    try {
        q->setSuppressWarnings(true);
        q->setAttemptRecovery(true);
        q->processFile(path.c_str(), password.c_str());
    } catch (const QPDFExc& e) {
        return CodeOf(e);
    } catch (const std::exception&) {
        return kDamaged;
    }
    m_qpdf = std::move(q);
    return Finish();
}

int PdfDocument::LoadMemory(const std::string& data, const std::string& password) {
    Close();
    if (data.size() > kMaxFileBytes) return kTooLarge;
    // qpdf does not copy the buffer and reads objects from it on demand, so m_memory has to live
    // as long as m_qpdf.
    m_memory = std::make_shared<std::string>(data);
    auto q = std::make_unique<QPDF>();
    try {
        q->setSuppressWarnings(true);
        q->setAttemptRecovery(true);
        q->processMemoryFile("memory", m_memory->data(), m_memory->size(), password.c_str());
    } catch (const QPDFExc& e) {
        m_memory.reset();
        return CodeOf(e);
    } catch (const std::exception&) {
        m_memory.reset();
        return kDamaged;
    }
    m_qpdf = std::move(q);
    return Finish();
}

// Reads the page tree; a document without a readable page tree, or without
// pages, is damaged.
int PdfDocument::Finish() {
    try {
        QPDFObjectHandle root = m_qpdf->getRoot();
        QPDFObjectHandle tree = root.getKey("/Pages");
        // Thrown only to reach the catch below, which closes the document and returns kDamaged.
        if (!tree.isDictionary()) throw std::runtime_error("no page tree");
        std::vector<QPDFObjectHandle> all = m_qpdf->getAllPages();
        if (all.empty()) throw std::runtime_error("no pages");
        if (all.size() > kMaxPages) {
            Close();
            return kTooLarge;
        }
        // Resources, boxes and rotation on each page itself, so that stamping
        // can change one page without touching the others.
        m_qpdf->pushInheritedAttributesToPage();
        m_pages = m_qpdf->getAllPages();
    } catch (const std::exception&) {
        Close();
        return kDamaged;
    }
    return kOk;
}

// The page handles and the document go first, then the documents and buffers they read from.
// Calling it with nothing loaded is harmless.
void PdfDocument::Close() {
    m_pages.clear();
    m_qpdf.reset();
    m_kept.clear();
    m_keptBuffers.clear();
    m_memory.reset();
}

int PdfDocument::Save(const std::string& path, platform::Flush flush) {
    if (!m_qpdf) return kNoDocument;
    if (path.empty()) return kFileError;
    return WriteTempThenRename(
        path,
        [&](const std::string& temp) {
            // Writes to temp and not to path: qpdf still reads objects from the loaded file while
            // writing, and path may be that very file.
            QPDFWriter w(*m_qpdf, temp.c_str());
            w.setObjectStreamMode(qpdf_o_preserve);
            w.write();
            return true;
        },
        flush);
}

int PdfDocument::SaveToMemory(std::string* out) {
    if (!m_qpdf) return kNoDocument;
    try {
        QPDFWriter w(*m_qpdf);
        w.setOutputMemory();
        w.write();
        // getBuffer passes ownership to the caller, hence the delete. *out is assigned only after
        // a complete write, so it keeps its content when qpdf throws.
        Buffer* b = w.getBuffer();
        out->assign(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
        delete b;
    } catch (const std::exception&) {
        return kFailed;
    }
    return kOk;
}

bool PdfDocument::AllowsPrinting() const {
    if (!m_qpdf) return false;
    try {
        return m_qpdf->allowPrintLowRes();
    } catch (const std::exception&) {
        return false;
    }
}

PageGeometry PdfDocument::Geometry(int index) {
    // at() throws for an index out of range; a negative one becomes huge in the cast and throws
    // too.
    return GeometryOf(m_pages.at(static_cast<size_t>(index)));
}

void PdfDocument::KeepAlive(std::shared_ptr<QPDF> other, std::shared_ptr<std::string> buffer) {
    m_kept.push_back(std::move(other));
    if (buffer) m_keptBuffers.push_back(std::move(buffer));
}

PageGeometry GeometryOf(QPDFObjectHandle page) {
    PageGeometry g;
    QPDFPageObjectHelper ph(page);
    QPDFObjectHandle box = ph.getCropBox(false);
    QPDFObjectHandle::Rectangle r(0, 0, 612, 792);
    if (box.isRectangle()) r = box.getArrayAsRectangle();
    // A box with a zero or absurd size is replaced by US Letter so that no
    // stamp or layout ever divides by zero.
    double w = std::fabs(r.urx - r.llx), h = std::fabs(r.ury - r.lly);
    // The negated form also catches NaN, for which every comparison is false.
    if (!(w >= 1 && h >= 1 && w < 1e6 && h < 1e6)) r = QPDFObjectHandle::Rectangle(0, 0, 612, 792);
    // A box may name any two opposite corners: [612 792 0 0] becomes 0, 0, 612, 792.
    g.box = QPDFObjectHandle::Rectangle(std::min(r.llx, r.urx), std::min(r.lly, r.ury),
                                        std::max(r.llx, r.urx), std::max(r.lly, r.ury));
    int rotate = 0;
    QPDFObjectHandle rot = page.getKey("/Rotate");
    if (rot.isNumber()) {
        double v = rot.getNumericValue();
        // Converting a double outside the range of int is undefined, so such values are left at 0.
        if (std::isfinite(v) && std::fabs(v) < 1e6) rotate = static_cast<int>(v);
    }
    // Brings negative angles into 0 to 359, then rounds down to a quarter turn: -90 becomes 270,
    // and 100 becomes 90.
    rotate = ((rotate % 360) + 360) % 360;
    rotate = rotate - rotate % 90;
    g.rotate = rotate;
    w = g.box.urx - g.box.llx;
    h = g.box.ury - g.box.lly;
    if (rotate == 90 || rotate == 270) std::swap(w, h);
    g.width = w;
    g.height = h;
    return g;
}

}  // namespace platform::component
