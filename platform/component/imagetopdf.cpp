/*
 * Turns a picture file into a PDF, or into a cairo surface for callers that want pixels.
 * ImageToPdf reads the whole file and picks one of three routes: a JPEG whose header ReadJpegInfo
 * accepts goes into the PDF undecoded, a TIFF is decoded page by page, and the rest go through
 * LoadImageSurface and stb_image. The decoded routes share WritePicturePages, which pulls pictures
 * from a callback one at a time. Both writers work on a temporary name handed out by
 * WriteTempThenRename.
 */
#include "platform/component/imagetopdf.h"

#include <cairo-pdf.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <vector>

#include "platform/component/imageload.h"
#include "platform/component/textutil.h"
#include "platform/component/tiffimage.h"
#include "platform/component/zarixcomponent.h"

#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace platform::component {

using namespace ZarixComponent;

namespace {

// 268,435,456 bytes, tested before the buffer is allocated; a length within it also fits the int
// that stb_image takes.
constexpr size_t kMaxImageFileBytes = 256u << 20;

// Takes the size by seeking to the end, where a stream that cannot seek answers -1 and gives
// kFileError. An empty file is kOk with empty data, so callers must handle that themselves.
int ReadFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return kFileError;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0) return kFileError;
    if (static_cast<uint64_t>(size) > kMaxImageFileBytes) return kTooLarge;
    in.seekg(0);
    out->resize(static_cast<size_t>(size));
    if (size > 0 && !in.read(out->data(), size)) return kFileError;
    return kOk;
}

// The size and colour components of a baseline or progressive JPEG, read
// from its first start-of-frame marker.
struct JpegInfo {
    int width = 0, height = 0, components = 0;
    bool adobe = false;  // an Adobe APP14 marker: CMYK is stored inverted
};

// Walks the marker segments from the start of the file up to the frame header, without touching
// compressed data. False does not mean the picture is unreadable: ImageToPdf then tries the
// decoding routes.
bool ReadJpegInfo(const std::string& d, JpegInfo* info) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(d[i]); };
    if (d.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return false;
    size_t i = 2;
    while (i + 4 <= d.size()) {
        if (byte(i) != 0xFF) return false;
        unsigned char marker = byte(i + 1);
        // Extra 0xFF bytes may pad a marker; stepping by one leaves the last of them as the
        // marker's prefix.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        // These markers stand alone with no length field, so reading one would take the next
        // marker's bytes for a length.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            i += 2;
            continue;
        }
        // The big-endian length counts its own two bytes but not the marker: FF E0 00 10 gives 16,
        // and the next marker is 18 bytes on. The check below keeps the whole segment inside the
        // data for the reads that follow.
        size_t len = (static_cast<size_t>(byte(i + 2)) << 8) | byte(i + 3);
        if (len < 2 || i + 2 + len > d.size()) return false;
        if (marker == 0xEE && len >= 7 && d.compare(i + 4, 5, "Adobe") == 0) info->adobe = true;
        // C4, C8 and CC lie in the range of the frame markers but are not frame headers.
        bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            // Length (2), precision (1), height (2), width (2) and component count (1) make 8
            // bytes, the last of them at i + 9.
            if (len < 8) return false;
            info->height = (byte(i + 5) << 8) | byte(i + 6);
            info->width = (byte(i + 7) << 8) | byte(i + 8);
            info->components = byte(i + 9);
            return info->width > 0 && info->height > 0 &&
                   (info->components == 1 || info->components == 3 || info->components == 4);
        }
        // Past a start of scan comes entropy-coded data, which has no segment lengths to step
        // over.
        if (marker == 0xD9 || marker == 0xDA) return false;
        i += 2 + len;
    }
    return false;
}

int JpegToPdf(const std::string& data, const JpegInfo& info, const std::string& pdfPath) {
    // The header's size is all that is tested, since the pixels are not decoded on this route.
    if (!ImageSizeAllowed(info.width, info.height)) return kTooLarge;
    return WriteTempThenRename(pdfPath, [&](const std::string& temp) {
        QPDF q;
        q.emptyPDF();
        QPDFObjectHandle image = QPDFObjectHandle::newStream(&q, data);
        QPDFObjectHandle dict = image.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(info.width));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(info.height));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        const char* space = info.components == 1   ? "/DeviceGray"
                            : info.components == 3 ? "/DeviceRGB"
                                                   : "/DeviceCMYK";
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(space));
        dict.replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
        // The reversed ranges undo the inversion: a stored 0 reads as full ink and 255 as none.
        if (info.components == 4 && info.adobe) {
            dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0 1 0 1 0 1 0]"));
        }
        // 72 points over 96 pixels an inch is 0.75, so 800 by 600 pixels make a page of 600 by 450
        // points.
        double w = info.width * 0.75, h = info.height * 0.75;
        // PDF draws an image into a unit square; the matrix stretches that square over the whole
        // page.
        std::string content = "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 cm /Im0 Do Q\n";
        QPDFObjectHandle page = q.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + std::to_string(w) + " " +
                                    std::to_string(h) + "] /Resources << /XObject << >> >> >>"));
        // The name must match the /Im0 that the content stream draws.
        page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", image);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, content));
        QPDFPageDocumentHelper(q).addPage(QPDFPageObjectHelper(page), false);
        QPDFWriter writer(q, temp.c_str());
        writer.write();
        return true;
    });
}

// Cairo's output callback. A short write becomes an error status on the PDF surface, which
// WritePicturePages reads after finishing it.
cairo_status_t WriteToFile(void* closure, const unsigned char* data, unsigned int length) {
    return fwrite(data, 1, length, static_cast<FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                          : CAIRO_STATUS_WRITE_ERROR;
}

// Pixels per inch that a picture without a resolution of its own is shown at.
constexpr double kScreenDpi = 96;

// One page of a picture: the page is the picture at its resolution.
struct PicturePage {
    cairo_surface_t* image = nullptr;  // owned by the caller of the page source
    double dpiX = kScreenDpi, dpiY = kScreenDpi;
};

// Writes a PDF of count pages, one picture each, fetched in turn from
// page(i, &picture) (which answers a result code); each picture is released
// once drawn, so that only one is decoded at a time.
int WritePicturePages(const std::string& pdfPath, int count,
                      const std::function<int(int, PicturePage*)>& page) {
    // Kept outside the lambda so that the page source's own code outlives the plain false that the
    // lambda returns.
    int code = kOk;
    int written = WriteTempThenRename(pdfPath, [&](const std::string& temp) {
        FILE* f = fopen(temp.c_str(), "wb");
        if (!f) return false;
        // The 1 by 1 size is only a start: each page sets its own before anything is drawn on it.
        cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(WriteToFile, f, 1, 1);
        cairo_t* cr = cairo_create(pdf);
        for (int i = 0; i < count && code == kOk; ++i) {
            PicturePage p;
            code = page(i, &p);
            if (code != kOk) break;
            // Points per pixel: at 300 dpi this is 0.24, so 2480 pixels become 595.2 points.
            double sx = 72.0 / p.dpiX, sy = 72.0 / p.dpiY;
            cairo_pdf_surface_set_size(pdf, cairo_image_surface_get_width(p.image) * sx,
                                       cairo_image_surface_get_height(p.image) * sy);
            cairo_save(cr);
            cairo_scale(cr, sx, sy);
            cairo_set_source_surface(cr, p.image, 0, 0);
            cairo_paint(cr);
            // Undoes the scale, which would otherwise multiply into the next page's, and lets go
            // of the picture as source.
            cairo_restore(cr);
            cairo_show_page(cr);
            cairo_surface_destroy(p.image);
        }
        cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        // Finishing writes the rest of the PDF through WriteToFile, so it must come before fclose,
        // and the surface's status is read only after it.
        cairo_surface_finish(pdf);
        if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(pdf);
        cairo_surface_destroy(pdf);
        // Closed on failure too, hence outside the && chain; buffered bytes that cannot be written
        // show up here.
        bool closed = fclose(f) == 0;
        return code == kOk && status == CAIRO_STATUS_SUCCESS && closed;
    });
    return code != kOk ? code : written;
}

}  // namespace

cairo_surface_t* LoadImageSurface(const std::string& path, int* code) {
    std::string data;
    *code = ReadFile(path, &data);
    if (*code != kOk) return nullptr;
    if (data.empty() || data.size() > static_cast<size_t>(INT32_MAX)) {
        *code = kBadArgument;
        return nullptr;
    }
    // Tested first because stb_image does not read TIFF.
    if (IsTiff(data)) return TiffImage(data).DecodePage(0, code);
    const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
    int len = static_cast<int>(data.size());
    int w = 0, h = 0, n = 0;
    // Reads the header only, so an oversized picture is refused before memory is taken for its
    // pixels.
    if (!stbi_info_from_memory(bytes, len, &w, &h, &n)) {
        *code = kBadArgument;
        return nullptr;
    }
    if (!ImageSizeAllowed(w, h)) {
        *code = kTooLarge;
        return nullptr;
    }
    // The 4 asks for RGBA whatever the file holds; n still reports the file's own channel count.
    stbi_uc* pixels = stbi_load_from_memory(bytes, len, &w, &h, &n, 4);
    if (!pixels) {
        *code = kBadArgument;
        return nullptr;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // Cairo reports failure through an error surface, not null, and that surface is still
    // destroyed.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        stbi_image_free(pixels);
        cairo_surface_destroy(s);
        *code = kTooLarge;
        return nullptr;
    }
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * stride);
        const stbi_uc* src = pixels + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            uint32_t a = src[4 * x + 3];
            // Cairo wants colours premultiplied by alpha: red 200 at alpha 128 is stored as 25600
            // / 255 = 100.
            uint32_t r = src[4 * x] * a / 255, g = src[4 * x + 1] * a / 255, b = src[4 * x + 2] * a / 255;
            // ARGB32 is a native-endian word, so shifts give the right layout under either byte
            // order.
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    stbi_image_free(pixels);
    cairo_surface_mark_dirty(s);
    *code = kOk;
    return s;
}

int ImageToPdf(const std::string& imagePath, const std::string& pdfPath) {
    if (pdfPath.empty()) return kFileError;
    std::string data;
    int code = ReadFile(imagePath, &data);
    if (code != kOk) return code;
    JpegInfo info;
    if (ReadJpegInfo(data, &info)) return JpegToPdf(data, info, pdfPath);

    if (IsTiff(data)) {
        TiffImage tiff(data);
        int pages = tiff.PageCount();
        if (pages <= 0) return kBadArgument;
        return WritePicturePages(pdfPath, pages, [&](int i, PicturePage* p) {
            int result = kOk;
            // Zeros stand for no resolution, which leaves PicturePage's default of 96.
            double dpiX = 0, dpiY = 0;
            p->image = tiff.DecodePage(i, &result, &dpiX, &dpiY);
            // A page names both resolutions or neither counts.
            if (dpiX > 0 && dpiY > 0) p->dpiX = dpiX, p->dpiY = dpiY;
            return p->image ? kOk : result;
        });
    }
    // LoadImageSurface reads the file again from its path and sets code, which is returned when
    // there is no image.
    return WritePicturePages(pdfPath, 1, [&](int, PicturePage* p) {
        p->image = LoadImageSurface(imagePath, &code);
        return p->image ? kOk : code;
    });
}

}  // namespace platform::component
