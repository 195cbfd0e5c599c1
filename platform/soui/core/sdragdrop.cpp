/*
 * Keeps a process-wide map from windows to drop targets and turns reported drag positions into
 * enter, over, leave and drop calls on those targets. Track compares the window under the point
 * with the one remembered from the previous call; DragOver and Drop both go through it, so a
 * target sees Drop only after it has been entered. A mutex guards the map, while the remembered
 * window and target are used without it. Dropped names travel in a data object that gives each
 * receiver its own list. Turning URI text into paths is a separate step that touches none of this
 * state.
 */
#include "platform/soui/core/sdragdrop.h"

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

#include "platform/soui/core/sbackend.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/smsgloop.h"

namespace SOUI {

// ---- file lists ----

UINT DragQueryFile(HDROP hDrop, UINT index, wchar_t* buf, UINT cch) {
    if (!hDrop) return 0;
    if (index == 0xFFFFFFFFu) return static_cast<UINT>(hDrop->files.size());
    if (index >= hDrop->files.size()) return 0;
    const SStringW& f = hDrop->files[index];
    UINT len = static_cast<UINT>(f.GetLength());
    if (!buf || cch == 0) return len;
    // cch counts the terminating zero: a name of 10 characters with cch 4 gives 3 characters, the
    // zero and an answer of 3. A cch of 0 has to be answered before this, or cch - 1 would wrap
    // around.
    UINT n = std::min(len, cch - 1);
    std::copy(f.c_str(), f.c_str() + n, buf);
    buf[n] = 0;
    return n;
}

void DragFinish(HDROP hDrop) {
    delete hDrop;
}

// Clearing the fields makes a second release harmless, since deleting null does nothing. A
// receiver that has already passed hGlobal to DragFinish must not release the medium too.
void ReleaseStgMedium(STGMEDIUM* medium) {
    if (!medium) return;
    DragFinish(medium->hGlobal);
    medium->hGlobal = nullptr;
    medium->tymed = 0;
}

// Tests only the format and one bit of tymed, so a request that offers several media passes if
// TYMED_HGLOBAL is among them.
HRESULT SFileDataObject::QueryGetData(const FORMATETC* f) {
    return f && f->cfFormat == CF_HDROP && (f->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
}

SFileDataObject* SFileDataObject::FromBytes(std::vector<std::string> bytes) {
    std::vector<SStringW> files;
    files.reserve(bytes.size());
    // The wide names must be made before bytes is moved into m_bytes below; entry i of both lists
    // is then the same file.
    for (const std::string& name : bytes) files.emplace_back(name.c_str());
    auto* object = new SFileDataObject(std::move(files));
    object->m_bytes = std::move(bytes);
    return object;
}

HRESULT SFileDataObject::GetData(const FORMATETC* f, STGMEDIUM* medium) {
    if (!medium || QueryGetData(f) != S_OK) return DV_E_FORMATETC;
    medium->tymed = TYMED_HGLOBAL;
    // Copies both lists, so the receiver's list stays valid after this object is gone.
    medium->hGlobal = new SDropFiles{m_files, m_bytes};
    return S_OK;
}

// ---- registrations ----

namespace {

struct Registry {
    std::mutex mu;
    std::map<HWND, SAutoRefPtr<IDropTarget>> targets;
    // The drag in progress (UI thread only).
    HWND overWnd = nullptr;
    SAutoRefPtr<IDropTarget> overTarget;
};

Registry& R() {
    static Registry* r = new Registry;  // never destroyed (windows may outlive statics)
    return *r;
}

// Answers a counted reference, which keeps the target alive after the lock is released even if the
// window is revoked meanwhile. The mutex is not recursive, so a caller must not hold it.
SAutoRefPtr<IDropTarget> TargetOf(HWND h) {
    std::lock_guard<std::mutex> lock(R().mu);
    auto it = R().targets.find(h);
    return it == R().targets.end() ? SAutoRefPtr<IDropTarget>() : it->second;
}

}  // namespace

HRESULT RegisterDragDrop(HWND hWnd, IDropTarget* target) {
    if (!target || !IsWindow(hWnd)) return E_INVALIDARG;
    {
        std::lock_guard<std::mutex> lock(R().mu);
        auto it = R().targets.find(hWnd);
        if (it != R().targets.end()) return it->second.get() == target ? S_OK : DRAGDROP_E_ALREADYREGISTERED;
        R().targets[hWnd] = target;
    }
    // Called after the lock is released, so a backend that calls back into the registry does not
    // deadlock.
    GetWndBackend()->OnDropTargetChanged(hWnd, true);
    return S_OK;
}

HRESULT RevokeDragDrop(HWND hWnd) {
    // Declared outside the locked block so that a last reference is released after the mutex is
    // free; a target's destructor may then use the registry.
    SAutoRefPtr<IDropTarget> old;
    {
        std::lock_guard<std::mutex> lock(R().mu);
        auto it = R().targets.find(hWnd);
        if (it == R().targets.end()) return DRAGDROP_E_NOTREGISTERED;
        old = it->second;
        R().targets.erase(it);
    }
    // A revoked window is forgotten in mid-drag without a DragLeave. If it registers again under
    // the same drag, it starts with DragEnter.
    if (R().overWnd == hWnd) {
        R().overWnd = nullptr;
        R().overTarget = nullptr;
    }
    GetWndBackend()->OnDropTargetChanged(hWnd, false);
    return S_OK;
}

// ---- uri lists ----

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes; false for a malformed escape or a NUL.
bool PercentDecode(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            // Two digits must follow: "%4" at the end of the text is malformed, "%41" gives 'A'.
            if (i + 2 >= in.size()) return false;
            int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so "%00" is refused as well as a raw NUL; either would cut the
        // path short when it is read as a C string.
        if (c == '\0') return false;
        out += c;
    }
    return true;
}

}  // namespace

std::vector<std::string> ParseUriListBytes(const std::string& text) {
    std::vector<std::string> files;
    std::string list = text.substr(0, std::min(text.size(), kMaxUriListBytes));
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find('\n', pos);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(pos, end - pos);
        // Without a further newline end is list.size(), so pos passes the end and the loop stops
        // after this line.
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // "file:" then "//host/path" or "/path".
        if (line.size() < 6 || line.compare(0, 5, "file:") != 0) continue;
        std::string rest = line.substr(5);
        if (rest.compare(0, 2, "//") == 0) {
            size_t slash = rest.find('/', 2);
            if (slash == std::string::npos) continue;
            std::string host = rest.substr(2, slash - 2);
            if (!host.empty() && host != "localhost") continue;
            rest = rest.substr(slash);
        }
        if (rest.empty() || rest[0] != '/') continue;
        std::string path;
        if (!PercentDecode(rest, path) || path.size() >= PATH_MAX) continue;
        files.push_back(std::move(path));
    }
    return files;
}

std::vector<SStringW> ParseUriList(const std::string& text) {
    std::vector<SStringW> files;
    for (const std::string& path : ParseUriListBytes(text)) files.emplace_back(path.c_str());
    return files;
}

// ---- a drag in progress ----

namespace {

// The registered window under pt that the calling thread owns (targets run
// on their window's thread).
HWND DropWindowAt(POINT pt) {
    // Only the window directly under the point counts; when it has no target, no parent is tried.
    HWND h = WindowFromPoint(pt);
    if (!h || !IsWindowOfCurrentThread(h) || !IsWindowEnabled(h)) return nullptr;
    return TargetOf(h) ? h : nullptr;
}

// Leaves the current target when the drag is elsewhere now; enters the new
// one.  Answers the effect of the target under pt.
DROPEFFECT Track(IDataObject* data, POINT pt, DWORD keyState, bool* entered) {
    Registry& r = R();
    HWND h = DropWindowAt(pt);
    *entered = false;
    if (h != r.overWnd) {
        if (r.overTarget) {
            // The state is cleared before DragLeave is called, so a target that calls back in
            // finds no current target and is not left twice. The local reference keeps it alive
            // during the call.
            SAutoRefPtr<IDropTarget> old = r.overTarget;
            r.overTarget = nullptr;
            r.overWnd = nullptr;
            old->DragLeave();
        }
        if (!h) return DROPEFFECT_NONE;
        r.overWnd = h;
        r.overTarget = TargetOf(h);
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
        *entered = true;
        // The effect goes in as the full set of 7 (copy, move and link) and the target narrows it.
        // A target that fails here stays current, so the next move over it calls DragOver, which
        // may still accept.
        if (r.overTarget->DragEnter(data, keyState, pt, &effect) != S_OK) effect = DROPEFFECT_NONE;
        return effect;
    }
    if (!r.overTarget) return DROPEFFECT_NONE;
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    SAutoRefPtr<IDropTarget> t = r.overTarget;
    if (t->DragOver(keyState, pt, &effect) != S_OK) effect = DROPEFFECT_NONE;
    return effect;
}

}  // namespace

DROPEFFECT SDragDrop::DragOver(IDataObject* data, POINT pt, DWORD keyState) {
    bool entered;
    return Track(data, pt, keyState, &entered);
}

void SDragDrop::DragLeave() {
    Registry& r = R();
    SAutoRefPtr<IDropTarget> t = r.overTarget;
    r.overTarget = nullptr;
    r.overWnd = nullptr;
    if (t) t->DragLeave();
}

DROPEFFECT SDragDrop::Drop(IDataObject* data, POINT pt, DWORD keyState) {
    bool entered;
    // Brings the target up to date at the drop point first; if the window differs from the last
    // one, it gets DragEnter here before its Drop.
    DROPEFFECT effect = Track(data, pt, keyState, &entered);
    Registry& r = R();
    SAutoRefPtr<IDropTarget> t = r.overTarget;
    // Forgotten before the final call, so the next drag starts with DragEnter even over the same
    // window.
    r.overTarget = nullptr;
    r.overWnd = nullptr;
    if (!t) return DROPEFFECT_NONE;
    if (effect == DROPEFFECT_NONE) {
        // A refused drop ends like a drag that leaves.
        t->DragLeave();
        return DROPEFFECT_NONE;
    }
    DWORD dropEffect = effect;
    if (t->Drop(data, keyState, pt, &dropEffect) != S_OK) dropEffect = DROPEFFECT_NONE;
    return dropEffect;
}

DROPEFFECT SDragDrop::DropFiles(const std::vector<SStringW>& files, POINT pt) {
    SAutoRefPtr<IDataObject> data;
    data.Attach(new SFileDataObject(files));
    // Enters the target; Drop then finds the same window, so an accepting target sees DragEnter,
    // DragOver and Drop in that order.
    DragOver(data, pt);
    return Drop(data, pt);
}

}  // namespace SOUI
