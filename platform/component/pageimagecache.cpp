/*
 * Builds byte-string keys from a file's stat data and a sheet's layout, and keeps cairo surfaces
 * under them in a list ordered by use. The list owns one reference to each surface, and m_bytes is
 * the sum of their pixel sizes, so entries must leave through Drop.
 */
#include "platform/component/pageimagecache.h"

#include <sys/stat.h>

#include <cstring>

namespace platform::component {

namespace {

// Appends the bytes of a value: exact and the same under any locale.
template <class T>
void Append(std::string* key, const T& value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    key->append(bytes, sizeof(T));
}

// Field by field, so that padding in the struct could not make equal rectangles differ.
void AppendRect(std::string* key, const Rect& r) {
    Append(key, r.x);
    Append(key, r.y);
    Append(key, r.w);
    Append(key, r.h);
}

}  // namespace

std::string FileIdentity(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    std::string id = path;
    // A path cannot contain NUL, so it cannot run into the numbers after it.
    id.push_back('\0');
    Append(&id, st.st_dev);
    Append(&id, st.st_ino);
    Append(&id, st.st_size);
    Append(&id, st.st_mtim.tv_sec);
    Append(&id, st.st_mtim.tv_nsec);
    // The change time also catches a rewrite whose modification time was set back.
    Append(&id, st.st_ctim.tv_sec);
    Append(&id, st.st_ctim.tv_nsec);
    return id;
}

// Each number has a fixed width, so the parts need no separators.
std::string PreviewImageKey(const std::string& fileIdentity, const Sheet& sheet, int cx, int cy, bool grey) {
    std::string key = fileIdentity;
    Append(&key, cx);
    Append(&key, cy);
    key.push_back(grey ? 'g' : 'c');
    Append(&key, sheet.width);
    Append(&key, sheet.height);
    for (const PagePlacement& p : sheet.pages) {
        Append(&key, p.page);
        AppendRect(&key, p.target);
        AppendRect(&key, p.clip);
    }
    return key;
}

PageImageCache::~PageImageCache() {
    Clear();
}

size_t PageImageCache::BytesOf(cairo_surface_t* image) {
    return static_cast<size_t>(cairo_image_surface_get_stride(image)) *
           static_cast<size_t>(cairo_image_surface_get_height(image));
}

void PageImageCache::Drop(std::list<std::pair<std::string, cairo_surface_t*>>::iterator it) {
    // Measured before the destroy below, which may free the surface.
    m_bytes -= BytesOf(it->second);
    cairo_surface_destroy(it->second);
    m_images.erase(it);
}

cairo_surface_t* PageImageCache::Find(const std::string& key) {
    for (auto it = m_images.begin(); it != m_images.end(); ++it) {
        if (it->first != key) continue;
        // Splicing relinks the node without copying, and the entry is then at the front.
        m_images.splice(m_images.begin(), m_images, it);
        // The caller's own reference keeps the image alive if it is evicted meanwhile.
        return cairo_surface_reference(m_images.front().second);
    }
    return nullptr;
}

// An empty key is ignored, which lets DrawPreviewPage call this for images that must not be kept.
void PageImageCache::Put(const std::string& key, cairo_surface_t* image) {
    if (key.empty() || !image || cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE) return;
    for (auto it = m_images.begin(); it != m_images.end(); ++it) {
        if (it->first == key) {
            Drop(it);
            break;
        }
    }
    const size_t bytes = BytesOf(image);
    // Any older image under the key is already gone by now.
    if (bytes > kMaxBytes) return;
    // At the front and within kMaxBytes alone, the new image is never evicted by the loop below,
    // which drops from the back.
    m_images.emplace_front(key, cairo_surface_reference(image));
    m_bytes += bytes;
    while (m_images.size() > kMaxImages || m_bytes > kMaxBytes) Drop(std::prev(m_images.end()));
}

void PageImageCache::Clear() {
    while (!m_images.empty()) Drop(m_images.begin());
}

}  // namespace platform::component
