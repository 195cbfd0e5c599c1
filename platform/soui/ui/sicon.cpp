/*
 * Turns an icon resource into a bitmap: the raw bytes come from the application's resource
 * providers, an .ico container is narrowed to one PNG entry, and the render factory decodes the
 * bytes. A bitmap that does not match the requested size is redrawn into a square target. The text
 * form is split into name and size first and then takes the same path.
 */
#include "platform/soui/ui/sicon.h"

#include <cstdlib>
#include <cstring>

#include "platform/soui/core/slog.h"
#include "platform/soui/core/sstrutil.h"

namespace SOUI {
namespace {

uint32_t Le32(const std::string& d, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(d[at + static_cast<size_t>(i)]);
    return v;
}
uint16_t Le16(const std::string& d, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(d[at]) |
                                 (static_cast<unsigned char>(d[at + 1]) << 8));
}

// The PNG entry of an .ico closest to size (the largest for 0); empty when
// the data is no icon file or has no PNG entry.
std::string IcoPngEntry(const std::string& d, int size) {
    // The header is 6 bytes and each directory entry 16; these two size checks keep the unchecked
    // reads of Le16 and Le32 inside the data.
    if (d.size() < 6 || Le16(d, 0) != 0 || Le16(d, 2) != 1) return std::string();
    size_t count = Le16(d, 4);
    if (d.size() < 6 + count * 16) return std::string();
    std::string best;
    int bestDist = 1 << 30;
    for (size_t i = 0; i < count; ++i) {
        size_t e = 6 + i * 16;
        int w = static_cast<unsigned char>(d[e]);
        // The width is one byte, so the format writes 256 as 0.
        if (w == 0) w = 256;
        uint32_t len = Le32(d, e + 8), off = Le32(d, e + 12);
        // Subtracting after the first test avoids the 32-bit wrap that off + len could have.
        if (off > d.size() || len > d.size() - off || len < 8) continue;
        if (std::memcmp(d.data() + off, "\x89PNG", 4) != 0) continue;  // only PNG entries are decoded
        // With 16 and 32 wide entries, size 20 gives distances 4 and 12 and picks 16; size 0 gives
        // -16 and -32 and picks 32.
        int dist = size > 0 ? std::abs(w - size) : -w;
        if (dist < bestDist) bestDist = dist, best = d.substr(off, len);
    }
    return best;
}

}  // namespace

IBitmap* LoadIconRes(const SStringW& name, int size) {
    SApplication* app = SApplication::getSingletonPtr();
    SRenderFactory* f = GetRenderFactory();
    std::string data;
    if (!app || !f || !app->GetResProviderMgr().GetRawBuffer(L"ICON", name, data)) {
        ZWLOG(LOG_LEVEL_WARN, L"icon %s not found", name.c_str());
        return nullptr;
    }
    std::string png = IcoPngEntry(data, size);
    SAutoRefPtr<IBitmap> img;
    img.Attach(f->LoadBitmapFromMemory(png.empty() ? data : png));
    if (!img) {
        ZWLOG(LOG_LEVEL_WARN, L"icon %s cannot be decoded", name.c_str());
        return nullptr;
    }
    if (size <= 0 || (img->Width() == size && img->Height() == size)) return img.Detach();
    SAutoRefPtr<IRenderTarget> rt;
    rt.Attach(f->CreateRenderTarget(size, size));
    rt->DrawBitmapEx(CRect(0, 0, size, size), img, CRect(0, 0, img->Width(), img->Height()),
                     MakeExpandMode(EM_STRETCH, kFilterHigh));
    return rt->GetCurrentBitmap();
}

IBitmap* LoadIcon2(const SStringW& idAndSize) {
    // The last colon separates the size, so the name itself may contain colons.
    int colon = idAndSize.ReverseFind(L':');
    if (colon < 0) return LoadIconRes(idAndSize, 0);
    int size = 0;
    if (!StrToIntEx(idAndSize.Mid(colon + 1), size) || size < 0 || size > 1024) return nullptr;
    return LoadIconRes(idAndSize.Left(colon), size);
}

}  // namespace SOUI
