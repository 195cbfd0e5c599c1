// The preview's page images, kept so that a page shown before is drawn
// again without laying it out and rendering it anew (the advanced dialog
// goes back and forth between stamped copies of one document).
//
// An image is kept under a key naming everything it shows (PreviewImageKey):
// the document file's identity, the sheet's placements, the box and grey.
// A file rewritten in place gets another identity, so an old image is never
// shown for new contents.  The least recently used images go first once the
// cache holds more than kMaxImages or kMaxBytes of pixels.  Not thread-safe:
// one per document component, used by its one caller at a time.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <list>
#include <string>
#include <utility>

#include "platform/component/sheetlayout.h"

namespace platform::component {

// The identity of the file at path as it is now: path, device, inode, size
// and the modification and change times to the nanosecond; empty when it
// cannot be read.
std::string FileIdentity(const std::string& path);

// The key of a sheet's image drawn into a cx by cy box (grey or not) from
// the file with identity fileIdentity (not empty).
std::string PreviewImageKey(const std::string& fileIdentity, const Sheet& sheet, int cx, int cy, bool grey);

class PageImageCache {
public:
    static constexpr size_t kMaxImages = 24;
    static constexpr size_t kMaxBytes = size_t{48} << 20;

    PageImageCache() = default;
    ~PageImageCache();
    PageImageCache(const PageImageCache&) = delete;
    PageImageCache& operator=(const PageImageCache&) = delete;

    // A new reference to the image kept under key (the caller destroys it),
    // or null.  A found image becomes the most recently used.
    cairo_surface_t* Find(const std::string& key);
    // Keeps a reference to image under key (replacing one kept there);
    // an image larger than kMaxBytes alone is not kept.
    void Put(const std::string& key, cairo_surface_t* image);
    void Clear();

    size_t Count() const { return m_images.size(); }
    size_t Bytes() const { return m_bytes; }

private:
    static size_t BytesOf(cairo_surface_t* image);
    void Drop(std::list<std::pair<std::string, cairo_surface_t*>>::iterator it);

    // Most recently used first.
    std::list<std::pair<std::string, cairo_surface_t*>> m_images;
    size_t m_bytes = 0;
};

}  // namespace platform::component
