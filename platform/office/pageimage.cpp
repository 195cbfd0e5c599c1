/*
 * Counts and renders PDF pages by running poppler's tools, and turns a rendered PNG into a BMP or
 * GIF within this process. Both converters take one path: LoadRgb decodes to packed 3-byte pixels,
 * an encoder builds the complete file in a string, and WriteFile stores it, so a failed encoding
 * leaves the target untouched. EncodeGif maps pixels through GifPaletteIndex to 256 fixed colours
 * and compresses the indices with LZW, packing the codes through GifCodeWriter. GifPaletteIndex
 * and GifPaletteColour are two directions of one palette layout and must change together.
 */
#include "platform/office/pageimage.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/fsutil/fsutil.h"
#include "platform/office/childprocess.h"

namespace platform {

namespace {

const char* const kPdfInfo = "/usr/bin/pdfinfo";
const char* const kPdfToCairo = "/usr/bin/pdftocairo";

struct StbFree {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};

// Loads an image as 8-bit RGB.
std::unique_ptr<unsigned char, StbFree> LoadRgb(const std::string& file, int& w, int& h) {
    int channels = 0;
    // The final 3 forces three channels whatever the file holds, so an alpha channel is dropped. A
    // failed load gives an empty pointer, which callers must test before using w and h.
    return std::unique_ptr<unsigned char, StbFree>(stbi_load(file.c_str(), &w, &h, &channels, 3));
}

// Page images are the user's documents: private to the user (0600) whatever
// the umask, and written whole or not at all.
bool WriteFile(const std::string& path, const std::string& bytes) {
    return WriteFileAtomically(path, bytes, 0600);
}

// GIF data: variable-width codes packed from the lowest bit up, cut into
// sub-blocks of at most 255 bytes.
class GifCodeWriter {
public:
    explicit GifCodeWriter(std::string& out) : out_(out) {}
    // Fewer than 8 bits stay in acc_ between calls, so a 12-bit code always fits. Example: code
    // 256 in 9 bits on an empty accumulator sends the byte 0x00 and keeps a single 1 bit for the
    // next code.
    void Put(unsigned code, int bits) {
        acc_ |= static_cast<unsigned long>(code) << nbits_;
        nbits_ += bits;
        while (nbits_ >= 8) {
            Byte(static_cast<unsigned char>(acc_ & 0xFF));
            acc_ >>= 8;
            nbits_ -= 8;
        }
    }
    void Finish() {
        if (nbits_ > 0) Byte(static_cast<unsigned char>(acc_ & 0xFF));
        acc_ = 0;
        nbits_ = 0;
        Flush();
        out_.push_back('\0');  // block terminator
    }

private:
    void Byte(unsigned char b) {
        block_.push_back(static_cast<char>(b));
        if (block_.size() == 255) Flush();
    }
    void Flush() {
        // An empty block must not go out: its length byte 0 would read as the terminator and end
        // the image data early.
        if (block_.empty()) return;
        out_.push_back(static_cast<char>(block_.size()));
        out_ += block_;
        block_.clear();
    }
    std::string& out_;
    std::string block_;
    unsigned long acc_ = 0;
    int nbits_ = 0;
};

void Put16(std::string& out, int v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// The steps change halfway between two levels: 25 gives (125 + 127) / 255 = 0, while 26 gives (130
// + 127) / 255 = 1.
int Cube(unsigned char v) {
    return (v * 5 + 127) / 255;  // nearest of 0, 51, ..., 255
}

}  // namespace

// Indices 0 to 215 are the cube, 216 to 255 the greys. Example: (128, 128, 128) has cube level 3
// (153, distance 3 * 25 * 25 = 1875) and grey step 20 (130, distance 12), so it becomes 216 + 20 =
// 236. On a tie the cube wins: black is 0, not 216.
int GifPaletteIndex(unsigned char r, unsigned char g, unsigned char b) {
    // The nearer of the cube colour and the grey of the same brightness.
    const int ri = Cube(r), gi = Cube(g), bi = Cube(b);
    const int cr = ri * 51, cg = gi * 51, cb = bi * 51;
    const int cubeDist = (r - cr) * (r - cr) + (g - cg) * (g - cg) + (b - cb) * (b - cb);
    const int lum = (r * 299 + g * 587 + b * 114) / 1000;
    const int gi40 = (lum * 39 + 127) / 255;
    const int grey = gi40 * 255 / 39;
    const int greyDist = (r - grey) * (r - grey) + (g - grey) * (g - grey) + (b - grey) * (b - grey);
    if (greyDist < cubeDist) return 216 + gi40;
    return ri * 36 + gi * 6 + bi;
}

void GifPaletteColour(int index, unsigned char rgb[3]) {
    if (index < 216) {
        rgb[0] = static_cast<unsigned char>(index / 36 * 51);
        rgb[1] = static_cast<unsigned char>(index / 6 % 6 * 51);
        rgb[2] = static_cast<unsigned char>(index % 6 * 51);
    } else {
        const unsigned char v = static_cast<unsigned char>((index - 216) * 255 / 39);
        rgb[0] = rgb[1] = rgb[2] = v;
    }
}

std::string EncodeGif(const unsigned char* rgb, int width, int height) {
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return {};
    std::string out = "GIF89a";
    Put16(out, width);
    Put16(out, height);
    out.push_back(static_cast<char>(0xF7));  // global colour table of 256 entries, 8 bits per primary
    out.push_back('\0');                     // background colour
    out.push_back('\0');                     // no aspect ratio
    for (int i = 0; i < 256; ++i) {
        unsigned char c[3];
        GifPaletteColour(i, c);
        out.append(reinterpret_cast<const char*>(c), 3);
    }
    out.push_back(',');  // image descriptor
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, width);
    Put16(out, height);
    out.push_back('\0');  // no local colour table, not interlaced

    // LZW with 8-bit symbols; codes grow from 9 to 12 bits, and the table
    // starts afresh (clear code) when it is full.
    constexpr int kMinCodeSize = 8;
    constexpr unsigned kClear = 1u << kMinCodeSize, kEnd = kClear + 1;
    out.push_back(static_cast<char>(kMinCodeSize));
    GifCodeWriter writer(out);
    // The prefix is at most 4095 and the symbol at most 255, so the two never overlap in the key.
    // Codes 258 to 4095 make 3838 entries at the most.
    std::unordered_map<unsigned, unsigned> table;  // (prefix code << 8 | symbol) -> code
    table.reserve(8192);
    int codeSize = kMinCodeSize + 1;
    unsigned maxCode = kEnd;
    writer.Put(kClear, codeSize);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    unsigned current = static_cast<unsigned>(GifPaletteIndex(rgb[0], rgb[1], rgb[2]));
    for (size_t i = 1; i < count; ++i) {
        const unsigned char* p = rgb + i * 3;
        const unsigned symbol = static_cast<unsigned>(GifPaletteIndex(p[0], p[1], p[2]));
        const unsigned key = current << 8 | symbol;
        auto it = table.find(key);
        if (it != table.end()) {
            current = it->second;
            continue;
        }
        writer.Put(current, codeSize);
        table.emplace(key, ++maxCode);
        // The width grows as soon as a code that needs it exists, since the next Put may already
        // send it: adding 512 moves from 9 to 10 bits.
        if (maxCode >= (1u << codeSize)) ++codeSize;
        // Stopping at 4095 keeps codeSize from reaching 13, which GIF does not allow. The clear
        // code itself still goes out at the old width; only then does the width fall back to 9.
        if (maxCode == 4095) {
            writer.Put(kClear, codeSize);
            table.clear();
            codeSize = kMinCodeSize + 1;
            maxCode = kEnd;
        }
        current = symbol;
    }
    writer.Put(current, codeSize);
    writer.Put(kClear, codeSize);
    writer.Put(kEnd, kMinCodeSize + 1);
    writer.Finish();
    out.push_back(';');  // trailer
    return out;
}

int PdfPageCount(const std::string& pdf) {
    std::string info;
    if (RunProgram({kPdfInfo, "--", pdf}, std::chrono::milliseconds(30000), &info) != 0) return -1;
    const std::string_view key = "Pages:";
    // The key counts only at the start of the output or of a line, so a title that contains
    // "Pages:" is not taken for it.
    size_t at = info.compare(0, key.size(), key) == 0 ? 0 : info.find("\nPages:");
    if (at == std::string::npos) return -1;
    at += info[at] == '\n' ? key.size() + 1 : key.size();
    while (at < info.size() && info[at] == ' ') ++at;
    long pages = 0;
    size_t digits = 0;
    // Nine digits at most keep the value within an int.
    while (at < info.size() && info[at] >= '0' && info[at] <= '9' && digits < 9) {
        pages = pages * 10 + (info[at++] - '0');
        ++digits;
    }
    return digits ? static_cast<int>(pages) : -1;
}

bool RenderPdfPage(const std::string& pdf, int page, int dpi, PageImageType type, const std::string& outBase,
                   std::chrono::milliseconds timeout) {
    if (page < 1 || dpi < 1 || outBase.empty()) return false;
    const char* flag = type == PageImageType::Png ? "-png" : type == PageImageType::Jpeg ? "-jpeg" : "-tiff";
    // The same number as first and last page selects one page, and -singlefile keeps the page
    // number out of the output name.
    const std::string n = std::to_string(page);
    // "--" keeps names that start with "-" from being read as options.
    return RunProgram({kPdfToCairo, flag, "-r", std::to_string(dpi), "-f", n, "-l", n, "-singlefile", "--",
                       pdf, outBase},
                      timeout) == 0;
}

bool PngToBmp(const std::string& png, const std::string& bmp) {
    int w = 0, h = 0;
    auto pixels = LoadRgb(png, w, h);
    if (!pixels) return false;
    std::string bytes;
    // stb hands over the BMP in pieces through this callback, and the string gathers them.
    const auto append = [](void* out, void* data, int size) {
        static_cast<std::string*>(out)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    return stbi_write_bmp_to_func(append, &bytes, w, h, 3, pixels.get()) != 0 && WriteFile(bmp, bytes);
}

bool PngToGif(const std::string& png, const std::string& gif) {
    int w = 0, h = 0;
    auto pixels = LoadRgb(png, w, h);
    if (!pixels) return false;
    std::string bytes = EncodeGif(pixels.get(), w, h);
    return !bytes.empty() && WriteFile(gif, bytes);
}

}  // namespace platform
